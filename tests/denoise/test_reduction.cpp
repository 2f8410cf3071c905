/*
 * Measures, end to end through DenoiseUnit, how far steady noise falls and whether a tone or
 * speech-like signal over it keeps its level. Each combination of sample time, noise and signal
 * gets a new unit and one mono buffer, rendered in blocks of 256 frames. Afterwards the output is
 * compared with the known noise and clean signal, shifted by kLatency because the unit delivers
 * its audio that much later.
 */
#include "DenoiseUnit.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace testsignals;

constexpr int kRate = 48000;
constexpr std::size_t kLatency = 2048;

// Noise alone for 2.5 seconds, the sample taken on it at the very start (where
// the unit primes itself) or after half a second of playback, then the wanted
// signal over the same noise for three seconds, then noise alone again.
TEST(DenoiseReduction, StationaryNoiseDropsWhileTheWantedSignalKeepsItsLevel)
{
    using Maker = std::function<std::vector<float>(std::size_t)>;
    const struct
    {
        const char* name;
        Maker noise;
    } noises[] = {
        {"white", [](std::size_t n) { return whiteNoise(n, 0.01f, 100); }},
        {"pink", [](std::size_t n) { return pinkNoise(n, 0.01f, 101); }},
    };
    const struct
    {
        const char* name;
        Maker signal;
    } signals[] = {
        {"tone", [](std::size_t n) { return tone(n, 440.0, 0.25, kRate); }},
        {"speech-like", [](std::size_t n) { return speechLike(n, 0.25, kRate); }},
    };

    // The second time is 23808 rather than 24000: the render loop compares offset only at
    // multiples of 256, so a time off that grid would never match.
    const std::size_t sampleTimes[] = {0, kRate / 2 / 256 * 256}; // at block boundaries
    // 120000 frames of noise, then 144000 with the signal and 48000 of noise again, 312000 in all.
    const std::size_t noiseOnly = 5 * kRate / 2;
    const std::size_t withSignal = 3 * kRate;
    const std::size_t length = noiseOnly + withSignal + kRate;
    for (const std::size_t sampleAt : sampleTimes) {
    for (const auto& noiseCase : noises) {
        for (const auto& signalCase : signals) {
            const std::vector<float> noise = noiseCase.noise(length);
            std::vector<float> clean(length, 0.0f);
            const std::vector<float> wanted = signalCase.signal(withSignal);
            std::copy(wanted.begin(), wanted.end(), clean.begin() + std::ptrdiff_t(noiseOnly));
            std::vector<float> in(length);
            for (std::size_t i = 0; i < length; ++i)
                in[i] = clean[i] + noise[i];

            DenoiseUnit unit;
            QAudioFormat format;
            format.setSampleRate(kRate);
            format.setChannelCount(1);
            ASSERT_EQ(unit.Initialize(format), 0);
            unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
            unit.SetParameter(kParameterId_Strength, 100.0f, nullptr);

            std::vector<float> out(length, 0.0f);
            for (std::size_t offset = 0; offset < length; offset += 256) {
                // The value read from the unit is handed back as the parameter before the block at
                // sampleAt is rendered.
                if (offset == sampleAt) {
                    std::int32_t taken = 0;
                    unit.GetProperty(kPropertyId_NewNoiseSample, 0, 0, &taken);
                    unit.SetParameter(kParameterId_Sample, float(taken), nullptr);
                }
                const std::vector<AudioBuffer> inBuffers{AudioBuffer{in.data() + offset}};
                const std::vector<AudioBuffer> outBuffers{AudioBuffer{out.data() + offset}};
                // 312000 is no multiple of 256, so the last block has 192 frames.
                unit.Render(inBuffers, outBuffers, AudioTimeStamp{}, unsigned(std::min<std::size_t>(256, length - offset)));
            }

            const std::string name = std::string(noiseCase.name) + " noise, " + signalCase.name
                                     + ", sample at frame " + std::to_string(sampleAt);
            // Noise floor: the noise-only stretches, a second past the sample
            // (the estimate settles) and away from the signal's edges; the output
            // runs 2048 frames late.
            const struct
            {
                std::size_t begin, end;
            } floors[] = {{sampleAt + kRate, noiseOnly - kRate / 10},
                          {noiseOnly + withSignal + kRate / 4, length - kRate / 10}};
            // Both stretches stop 4800 frames early, which leaves room for the shift of 2048
            // inside the buffer. The limit of -15 dB asks for less than about 0.18 of the noise's
            // amplitude: a level of 0.01 must fall below 0.0018.
            for (const auto& stretch : floors) {
                const double before = rms(noise.data() + stretch.begin, stretch.end - stretch.begin);
                const double after = rms(out.data() + stretch.begin + kLatency, stretch.end - stretch.begin);
                EXPECT_LT(decibels(after / before), -15.0) << name << ", noise from " << stretch.begin;
            }

            // Wanted signal: the part of the output that follows the clean signal.
            const std::size_t begin = noiseOnly + kRate / 4;
            const std::size_t end = noiseOnly + withSignal - kRate / 4;
            // cross / energy is the gain that best fits the output to the clean signal. Leftover
            // noise is unrelated to that signal and almost averages out; an output at half level
            // would give 0.5, or -6 dB.
            double cross = 0.0;
            double energy = 0.0;
            for (std::size_t i = begin; i < end; ++i) {
                cross += double(out[i + kLatency]) * clean[i];
                energy += double(clean[i]) * clean[i];
            }
            EXPECT_NEAR(decibels(cross / energy), 0.0, 1.0) << name << ": level of the wanted signal";
            // The overall level also takes in leftover noise and distortion, which the fitted gain
            // hardly shows.
            EXPECT_NEAR(decibels(rms(out.data() + begin + kLatency, end - begin) / rms(clean.data() + begin, end - begin)),
                        0.0, 1.0)
                << name << ": level of the output while the signal plays";
        }
    }
    }
}

} // namespace
