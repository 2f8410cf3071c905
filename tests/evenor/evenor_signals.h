/*
 * Supplies the Evenor tests with input, a way to play it and measures for the result. testSignal
 * builds two channels, renderAll feeds them to a unit in blocks and returns what came out, and rms
 * and dB turn a stretch of that into a level. The helpers keep no state of their own, but the unit
 * passed to renderAll does, so a second call continues where the first one stopped.
 */
#pragma once

#include "DeclipUnit.h"

#include <QAudioFormat>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace evenor_test {

using Channels = std::vector<std::vector<float>>;

constexpr double kPi = 3.14159265358979323846;

// The codec is set as well because QAudioFormat::isValid() is false while it is empty.
inline QAudioFormat floatFormat(int rate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    return format;
}

// Renders `frames` frames of `input` (shorter channels read as zeros) block by
// block. `longestCall` receives the longest render call in seconds: the unit
// gives up waiting for processed audio only after 3 s.
inline Channels renderAll(Evenor& unit, const Channels& input, std::size_t frames, unsigned int block = 256,
                          double* longestCall = nullptr)
{
    const std::size_t channels = input.size();
    Channels output(channels, std::vector<float>(frames, 0.0f));
    // Scratch space reused for each block. It keeps the const input out of the unit's reach and
    // gives room for the zero padding.
    std::vector<std::vector<float>> inBlock(channels, std::vector<float>(block));
    std::vector<AudioBuffer> in(channels), out(channels);
    for (std::size_t start = 0; start < frames; start += block) {
        const unsigned int n = unsigned(std::min<std::size_t>(block, frames - start));
        for (std::size_t c = 0; c < channels; ++c) {
            // Asking for more frames than the input has feeds silence, which pushes delayed audio
            // out of the unit.
            for (unsigned int k = 0; k < n; ++k)
                inBlock[c][k] = start + k < input[c].size() ? input[c][start + k] : 0.0f;
            in[c].data = inBlock[c].data();
            out[c].data = output[c].data() + start;
        }
        // A steady clock cannot jump when the system time is adjusted. Only the Render call is
        // timed, not the copying.
        const auto began = std::chrono::steady_clock::now();
        unit.Render(in, out, AudioTimeStamp{double(start)}, n);
        // The value is only ever raised, so the caller must initialize it, and one variable can
        // collect the maximum over several runs.
        if (longestCall)
            *longestCall = std::max(*longestCall,
                                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    return output;
}

// Two different channels: a sine in each with a slowly moving level and a little noise.
inline Channels testSignal(int rate, std::size_t frames, float level = 0.3f, unsigned seed = 7)
{
    // The fixed seed makes the signal repeatable. Both channels draw in turn from one generator,
    // so their noise differs.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    Channels signal(2, std::vector<float>(frames));
    for (std::size_t k = 0; k < frames; ++k) {
        const double t = double(k) / rate;
        // Swings between 0.2 and 1.0 times the level, so from 0.06 to 0.3 by default, with one
        // cycle taking about 3.3 s.
        const float envelope = level * float(0.6 + 0.4 * std::sin(2 * kPi * 0.3 * t));
        signal[0][k] = envelope * float(std::sin(2 * kPi * 220.0 * t)) + noise(random) * level;
        signal[1][k] = envelope * float(std::sin(2 * kPi * 347.0 * t + 1.0)) + noise(random) * level;
    }
    return signal;
}

// Measures the half-open range [from, to), which must not be empty: the sum is divided by its
// length.
inline double rms(const std::vector<float>& values, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k)
        sum += double(values[k]) * values[k];
    return std::sqrt(sum / double(to - from));
}

// Expects an amplitude ratio above zero: 0.5 gives about -6.02, and 0 gives minus infinity.
inline double dB(double value)
{
    return 20.0 * std::log10(value);
}

} // namespace evenor_test
