#pragma once

class AUBase;

// The parameters every neural remover starts with: off, strength 80, no gain,
// all bands at 100 - set with the unit as sender, so no undo entries or signals.
void setNeuralDefaults(AUBase& unit);
