#pragma once

#include <cstddef>
#include <vector>

// One waveform bar: the level of its samples above 0 and, as a magnitude, of
// its samples below 0 (linear, 1.0 = full scale). A plain value record.
struct BAR
{
    float positive = 0.0f;
    float negative = 0.0f;
};

// Each sets both fields to 0 first; samples equal to 0 count for neither side,
// and a side without samples stays 0. Single-precision arithmetic in sample order.
// Largest sample above 0 and largest magnitude below 0.
void calculateBarExtremum(const std::vector<float>& samples, BAR& bar);
// Mean of the samples above 0 and mean magnitude of those below 0.
void calculateBarAverage(const std::vector<float>& samples, BAR& bar);
void calculateBarAverage(const float* samples, std::size_t count, BAR& bar);
// Root mean square of the samples above 0 and of those below 0.
void calculateBarRMS(const std::vector<float>& samples, BAR& bar);
