#pragma once

#include <vector>

// n + 1 values of a rising half Hann ramp, sin^2(k pi / (2n)) for k = 0 .. n.
std::vector<float> get_window(int n);

// The Vorbis power-complementary window of n values.
std::vector<float> vorbis(unsigned n);
