/*
 * Generators for the test signals, with two level measures to judge results by. Each generator
 * builds a fresh vector from its arguments alone and keeps no state between calls, so a test can
 * rebuild the same input at will. pinkNoise filters the output of whiteNoise, while rms and
 * decibels turn sample blocks into levels to compare.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Test signals made on the spot, reproducible from their seeds.
namespace testsignals {

constexpr double kPi = 3.14159265358979323846;

inline std::vector<float> whiteNoise(std::size_t count, float rms, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    // With a mean of zero the standard deviation equals the RMS level.
    std::normal_distribution<float> normal(0.0f, rms);
    std::vector<float> samples(count);
    for (float& sample : samples)
        sample = normal(generator);
    return samples;
}

// White noise through an approximate -3 dB/octave filter, scaled to `rms`.
inline std::vector<float> pinkNoise(std::size_t count, float rms, std::uint32_t seed)
{
    std::vector<float> white = whiteNoise(count, 1.0f, seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    double energy = 0.0;
    std::vector<float> pink(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double w = white[i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double value = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        // Stored after the sum, so this term enters the output one sample late.
        b6 = w * 0.115926;
        pink[i] = float(value);
        energy += value * value;
    }
    // Measured over the whole block, so the result meets the asked level whatever the filter's own
    // gain.
    const double scale = rms / std::sqrt(energy / double(count));
    for (float& sample : pink)
        sample = float(sample * scale);
    return pink;
}

inline std::vector<float> tone(std::size_t count, double frequency, double amplitude, int sampleRate)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = float(amplitude * std::sin(2.0 * kPi * frequency * double(i) / sampleRate));
    return samples;
}

// Voiced syllables: a 140 Hz harmonic series with falling harmonics, gated
// on and off four times a second with smooth edges.
inline std::vector<float> speechLike(std::size_t count, double amplitude, int sampleRate)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / sampleRate;
        double voiced = 0.0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic)
            voiced += std::sin(2.0 * kPi * 140.0 * harmonic * t + harmonic) / harmonic;
        const double syllable = std::sin(kPi * 4.0 * t);
        // The sine is positive for a quarter second, then negative for the next. Clamping makes
        // the pauses and keeps pow from a negative base, which would yield NaN.
        const double envelope = syllable > 0.0 ? std::pow(syllable, 0.5) : 0.0;
        samples[i] = float(amplitude * 0.5 * voiced * envelope);
    }
    return samples;
}

inline double rms(const float* samples, std::size_t count)
{
    double energy = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        energy += double(samples[i]) * samples[i];
    // An empty block counts as 0 instead of dividing by zero.
    return count ? std::sqrt(energy / double(count)) : 0.0;
}

inline double decibels(double ratio)
{
    // For amplitudes, not powers: a ratio of 0.1 gives -20, and 0 gives minus infinity.
    return 20.0 * std::log10(ratio);
}

} // namespace testsignals
