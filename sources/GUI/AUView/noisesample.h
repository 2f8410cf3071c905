#pragma once

class AUBase;

// Makes the noise reducer learn a new noise model from the audio that
// follows: the learnt model is dropped, the effect switched on and its
// Sample parameter set. The two parameters are one undo step, and a press
// that changes neither (the second of two) records none; the model is
// dropped on every press.
void takeNoiseSample(AUBase& effect, void* sender);
