/*
 * Measures the whole Evenor unit from outside with libebur128: a speech-like signal with a 20 dB
 * step is rendered, shifted back by the unit's latency and compared with the input. Loudness is
 * taken separately for the halves before and after the step, then joined to see how far apart the
 * extremes lie. Sample peaks from the same measurement are held against the ceiling that the
 * target level implies.
 */
#include "evenor_signals.h"

#include <ebur128.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace evenor_test;

namespace {

constexpr int kRate = 48000;

// Speech-like programme: bursts of coloured noise shaped like syllables
// (about four a second), with short pauses between phrases. The first half
// is 20 dB quieter than the second.
Channels speechWithStep(std::size_t frames, std::size_t step)
{
    // A fixed seed gives the same noise on each run, so the limits below do not meet a new signal
    // every time.
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    Channels signal(2, std::vector<float>(frames));
    float low = 0.0f, band = 0.0f;
    for (std::size_t k = 0; k < frames; ++k) {
        const double t = double(k) / kRate;
        const double syllable = std::pow(std::fabs(std::sin(kPi * 4.0 * t)), 1.5);
        // The last 0.4 s of every 2.3 s is a pause, kept 40 dB down instead of at digital zero.
        const bool pause = std::fmod(t, 2.3) > 1.9;
        const float level = (k < step ? 0.07f : 0.7f) * float(pause ? 0.01 : syllable);
        // Two one-pole filters make a band of noise around the voice range.
        low += 0.15f * (noise(random) - low);
        band += 0.5f * (low - band);
        // Subtracting the slower filter output from its own input removes the lowest frequencies,
        // and the 140 Hz sine adds a steady voiced part.
        const float voice = (low - band) * 3.0f + float(std::sin(2 * kPi * 140.0 * t)) * 0.3f;
        signal[0][k] = level * voice;
        signal[1][k] = level * (0.8f * voice + 0.2f * noise(random) * 0.1f);
    }
    return signal;
}

struct Loudness
{
    std::vector<double> shortTerm; // one value every 0.1 s, over the last 3 s
    double samplePeak = 0.0;
};

// Uses a new meter for each call, so no 3 s window reaches across the step when the halves are
// measured apart. The range must exceed 3 s to yield a loudness value, and a remainder shorter
// than one hop is left out of both loudness and peak.
Loudness measure(const Channels& audio, std::size_t from, std::size_t to)
{
    // ebur128_destroy takes the address of the pointer, hence the lambda as deleter.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(2, kRate, EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK), [](ebur128_state* s) {
            ebur128_destroy(&s);
        });
    Loudness result;
    const std::size_t hop = kRate / 10;
    std::vector<float> interleaved(2 * hop);
    for (std::size_t start = from; start + hop <= to; start += hop) {
        for (std::size_t k = 0; k < hop; ++k) {
            interleaved[2 * k] = audio[0][start + k];
            interleaved[2 * k + 1] = audio[1][start + k];
        }
        ebur128_add_frames_float(state.get(), interleaved.data(), hop);
        // Earlier readings would cover a window not yet filled with audio and come out too low.
        if (start - from >= 3 * std::size_t(kRate)) {
            double loudness = 0;
            ebur128_loudness_shortterm(state.get(), &loudness);
            result.shortTerm.push_back(loudness);
        }
    }
    for (unsigned int c = 0; c < 2; ++c) {
        double peak = 0;
        ebur128_sample_peak(state.get(), c, &peak);
        result.samplePeak = std::max(result.samplePeak, peak);
    }
    return result;
}

// The list must not be empty, since both iterators are dereferenced.
double spread(const std::vector<double>& values)
{
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    return *highest - *lowest;
}

// A 20 dB step in level is levelled out, and no output sample rises above the
// target's ceiling, measured independently of the unit's own meter.
TEST(EvenorLoudness, LevelsA20DbStepAndKeepsPeaksUnderTheTarget)
{
    const std::size_t latency = 3 * Evenor::frameLength(kRate) / 2;
    const std::size_t programme = 40 * std::size_t(kRate);
    const std::size_t step = programme / 2;
    const Channels input = speechWithStep(programme, step);

    for (float target : {-12.0f, 0.0f}) {
        Evenor unit;
        unit.Initialize(floatFormat(kRate, 2));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_OutGain, target, nullptr);
        double longestCall = 0.0;
        // The extra latency frames let the end of the programme come out; the same number is cut
        // from the front below, which lines output up with input.
        const Channels rendered = renderAll(unit, input, programme + latency, 256, &longestCall);
        ASSERT_LT(longestCall, 2.0) << "the processed audio came in time, not from the fallback";
        Channels output(2);
        for (int c = 0; c < 2; ++c)
            output[c].assign(rendered[c].begin() + std::ptrdiff_t(latency), rendered[c].end());

        // Short-term loudness within each half, away from the step.
        const Loudness inQuiet = measure(input, 0, step);
        const Loudness inLoud = measure(input, step, programme);
        const Loudness outQuiet = measure(output, 0, step);
        const Loudness outLoud = measure(output, step, programme);
        std::vector<double> inAll = inQuiet.shortTerm, outAll = outQuiet.shortTerm;
        // Joining the halves makes the spread include the difference between them, which neither
        // half shows alone.
        inAll.insert(inAll.end(), inLoud.shortTerm.begin(), inLoud.shortTerm.end());
        outAll.insert(outAll.end(), outLoud.shortTerm.begin(), outLoud.shortTerm.end());

        EXPECT_GT(spread(inAll), 18.0) << "the input has its 20 dB step";
        EXPECT_LT(spread(outAll), 6.0) << "target " << target;
        EXPECT_LT(spread(outAll), spread(inAll) - 12.0) << "target " << target;

        // The limiter's ceiling of 1/1.2 times its 1.2023 gain lets peaks pass the target by a
        // factor of 1.0019: about 1.002 at 0 dB and 0.252 at -12 dB, with 1e-4 added for rounding.
        const double ceiling = std::pow(10.0, target / 20.0) * (1.2023 / 1.2) + 1e-4;
        EXPECT_LE(std::max(outQuiet.samplePeak, outLoud.samplePeak), ceiling) << "target " << target;
        EXPECT_GT(outLoud.samplePeak, 0.5 * ceiling) << "the loud half reaches near the target";
    }
}

} // namespace
