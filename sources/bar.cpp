/*
 * Reduces a block of samples to one waveform bar, measuring the positive and negative halves apart
 * by peak, mean or root mean square. Each function makes a single pass and keeps no state between
 * calls. A NaN sample fails both sign comparisons and is therefore ignored.
 */
#include "bar.h"

#include <cmath>

// Samples 0.5, -0.8 and 0.2 give positive 0.5 and negative 0.8.
void calculateBarExtremum(const std::vector<float>& samples, BAR& bar)
{
    bar = BAR{};
    for (const float sample : samples) {
        if (sample > 0.0f && sample > bar.positive)
            bar.positive = sample;
        else if (sample < 0.0f && -sample > bar.negative)
            bar.negative = -sample;
    }
}

void calculateBarAverage(const std::vector<float>& samples, BAR& bar)
{
    calculateBarAverage(samples.data(), samples.size(), bar);
}

// Each side is divided by its own count, not by the block's length: 0.2, 0.4, 0 and -0.6 give
// positive 0.3 and negative 0.6.
void calculateBarAverage(const float* samples, std::size_t count, BAR& bar)
{
    bar = BAR{};
    float positiveSum = 0.0f;
    float negativeSum = 0.0f;
    unsigned positiveCount = 0;
    unsigned negativeCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        if (sample > 0.0f) {
            positiveSum += sample;
            ++positiveCount;
        } else if (sample < 0.0f) {
            // Subtracting a negative sample adds its magnitude, so the sum stays positive.
            negativeSum -= sample;
            ++negativeCount;
        }
    }
    // Without the check an empty side would compute 0 / 0 and store NaN.
    if (positiveCount > 0)
        bar.positive = positiveSum / static_cast<float>(positiveCount);
    if (negativeCount > 0)
        bar.negative = negativeSum / static_cast<float>(negativeCount);
}

// Louder samples weigh more than in the mean: 0.6 and 0.8 give the root of (0.36 + 0.64) / 2,
// about 0.707, against a mean of 0.7.
void calculateBarRMS(const std::vector<float>& samples, BAR& bar)
{
    bar = BAR{};
    float positiveSquares = 0.0f;
    float negativeSquares = 0.0f;
    unsigned positiveCount = 0;
    unsigned negativeCount = 0;
    for (const float sample : samples) {
        if (sample > 0.0f) {
            positiveSquares += sample * sample;
            ++positiveCount;
        } else if (sample < 0.0f) {
            negativeSquares += sample * sample;
            ++negativeCount;
        }
    }
    if (positiveCount > 0)
        bar.positive = std::sqrt(positiveSquares / static_cast<float>(positiveCount));
    if (negativeCount > 0)
        bar.negative = std::sqrt(negativeSquares / static_cast<float>(negativeCount));
}
