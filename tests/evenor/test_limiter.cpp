/*
 * Checks that the limiter keeps peaks under a ceiling of 1/1.2 times the target gain, and that it
 * delays the stream without shifting or altering it otherwise. The signal cases push chunks into
 * input rings, step the limiter and collect what reaches the output rings, so that output frame k
 * can be compared with input frame k. The remaining cases look at the constants derived from the
 * sample rate and at the ring fill levels that ready() requires.
 */
#include "Limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned int kRate = 44100;
constexpr std::size_t kChunk = 2048;

// Runs whole streams through the limiter step by step, as the limiter thread
// does, and returns what it handed on.
struct LimiterRig
{
    LimiterRig(std::size_t channels, unsigned int rate)
        : limiter(channels, rate, kChunk)
        , in(channels)
        , out(channels)
    {
        for (std::size_t c = 0; c < channels; ++c) {
            // Four chunks of 4-byte floats. run() empties the output ring after each step, so the
            // fill stays well below this.
            in[c].allocate(unsigned(4 * kChunk * 4), false);
            out[c].allocate(unsigned(4 * kChunk * 4), false);
        }
    }

    // The channels must match the constructor's count and be equally long, since input[0] sets the
    // length for all. A last partial chunk is not fed, so callers pass whole multiples of kChunk.
    // The limiter and rings live in the rig, so a second call would continue the same stream.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input, float gain)
    {
        const std::size_t channels = input.size();
        std::vector<std::vector<float>> output(channels);
        std::vector<float> chunk(kChunk);
        for (std::size_t start = 0; start + kChunk <= input[0].size(); start += kChunk) {
            for (std::size_t c = 0; c < channels; ++c)
                in[c].pushBack(input[c].data() + start, unsigned(4 * kChunk), 0, &inMutex);
            // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns
            // void.
            EXPECT_TRUE(limiter.ready(in, inMutex, out, outMutex));
            limiter.step(in, inMutex, out, outMutex, gain);
            for (std::size_t c = 0; c < channels; ++c) {
                // The size is asked for after each step because the limiter holds back its
                // look-ahead at the start, so a step need not hand on a full chunk.
                const unsigned int bytes = out[c].getDataSize(&outMutex);
                chunk.resize(bytes / 4);
                out[c].readFront(chunk.data(), bytes, 0, &outMutex);
                out[c].popFront(bytes, 0, &outMutex);
                output[c].insert(output[c].end(), chunk.begin(), chunk.end());
            }
        }
        return output;
    }

    Limiter limiter;
    std::mutex inMutex, outMutex;
    std::vector<RingBuffer> in, out;
};

// The 0.5 radian offset makes the channels differ, so swapped or mixed channels show up. The pitch
// is 1 kHz at kRate only; run at 22050 Hz, the same samples stand for 500 Hz.
std::vector<std::vector<float>> sines(std::size_t frames, float amplitude)
{
    std::vector<std::vector<float>> signal(2, std::vector<float>(frames));
    for (std::size_t k = 0; k < frames; ++k) {
        signal[0][k] = amplitude * float(std::sin(2 * kPi * 1000.0 * double(k) / kRate));
        signal[1][k] = amplitude * float(std::sin(2 * kPi * 1000.0 * double(k) / kRate + 0.5));
    }
    return signal;
}

TEST(Limiter, StateFollowsTheRate)
{
    const struct
    {
        unsigned int rate;
        std::uint32_t window;
        std::uint32_t average;
    } cases[] = {{44100, 8820, 4410}, {48000, 9600, 4800}, {22050, 4410, 2205}, {8000, 1600, 800}};
    // The window is 0.2 s and the average 0.1 s: at 8000 Hz that is 1600 and 800 frames.
    for (const auto& test : cases) {
        const Limiter limiter(2, test.rate, kChunk);
        EXPECT_EQ(limiter.state().windowLength, test.window) << test.rate;
        EXPECT_EQ(limiter.state().averageLength, test.average) << test.rate;
    }
    // A 0.1 s time constant as a factor per frame: exp(-1 / 4410) is about 0.99977.
    EXPECT_NEAR(Limiter(1, 44100, kChunk).state().release, 0.99977f, 1e-5);
}

// Below the ceiling the limiter only applies the target gain, and what it hands
// on is the stream it read, sample for sample, in every channel.
TEST(Limiter, HandsOnTheStreamItReadAligned)
{
    for (unsigned int rate : {44100u, 22050u, 11025u}) {
        LimiterRig rig(2, rate);
        // An amplitude of 0.5 stays below the ceiling of about 0.833, so no reduction may show. At
        // 44.1 kHz, 81920 frames go in and 81920 - 8820 = 73100 must come out.
        const auto input = sines(40 * kChunk, 0.5f);
        const auto output = rig.run(input, 0.75f);
        const std::size_t delay = rig.limiter.state().windowLength;
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(output[c].size(), input[c].size() - delay) << "only the priming is held back";
            for (std::size_t k = 0; k < output[c].size(); ++k)
                ASSERT_FLOAT_EQ(output[c][k], input[c][k] * 0.75f) << rate << " channel " << c << " frame " << k;
        }
    }
}

// A steady sine above the ceiling at a 0 dB target (gain 1.2023) must come out
// with one steady amplitude: no chunk may see the reduction of another.
TEST(Limiter, SteadySineAtZeroDbTargetKeepsOneAmplitude)
{
    LimiterRig rig(2, kRate);
    const float gain = std::pow(10.0f, 1.6f / 20.0f);
    // A peak of 0.9 has to come down to 0.833, which the gain then raises to about 1.002. Without
    // any reduction it would reach 1.082.
    const auto output = rig.run(sines(200 * kChunk, 0.9f), gain);

    // Peak of every chunk once the reduction has settled (after 1 s).
    float lowest = 10.0f, highest = 0.0f;
    // The sine repeats exactly every 441 frames, so each stretch of 2048 contains the same highest
    // sample, and a difference between stretches can only come from the gain.
    for (std::size_t start = kRate; start + kChunk <= output[0].size(); start += kChunk) {
        float peak = 0.0f;
        for (std::size_t k = start; k < start + kChunk; ++k)
            peak = std::max(peak, std::fabs(output[0][k]));
        lowest = std::min(lowest, peak);
        highest = std::max(highest, peak);
    }
    EXPECT_LE(highest, gain / 1.2f * 1.0005f) << "peaks held at the ceiling times the target gain";
    EXPECT_GT(lowest, gain / 1.2f * 0.995f) << "no more reduction than the peak needs";
    EXPECT_LT(highest - lowest, 1e-3f * highest) << "no pumping from chunk to chunk";
}

TEST(Limiter, LooksAheadAtAPeakAndReleasesAfterIt)
{
    LimiterRig rig(1, kRate);
    const std::size_t frames = 60 * kChunk;
    std::vector<std::vector<float>> input(1, std::vector<float>(frames));
    for (std::size_t k = 0; k < frames; ++k)
        input[0][k] = 0.2f * float(std::sin(2 * kPi * 300.0 * double(k) / kRate));
    const std::size_t burst = 40000;
    // 200 frames hold more than one 147-frame period of the 300 Hz sine, so the burst does reach
    // its full peaks.
    for (std::size_t k = burst; k < burst + 200; ++k)
        input[0][k] *= 10.0f; // peaks of 2.0
    const auto output = rig.run(input, 1.0f);

    float peak = 0.0f;
    for (float value : output[0])
        peak = std::max(peak, std::fabs(value));
    EXPECT_LE(peak, 1.0f / 1.2f * 1.0005f);

    // Mean gain over 441 frames, which is three whole periods. Summing magnitudes avoids dividing
    // by samples near a zero crossing.
    auto ratioAt = [&](std::size_t k) {
        double in = 0, out = 0;
        for (std::size_t j = k; j < k + 441; ++j) {
            in += std::fabs(input[0][j]);
            out += std::fabs(output[0][j]);
        }
        return out / in;
    };
    // The look-ahead is 8820 frames: 1000 frames before the burst lies inside it and 12000 lies
    // outside.
    EXPECT_LT(ratioAt(burst - 1000), 0.9) << "the reduction starts before the peak arrives";
    EXPECT_GT(ratioAt(burst - 12000), 0.999) << "but not earlier than the look-ahead";
    // 30000 frames are about 6.8 time constants, after which roughly 0.1 percent of the reduction
    // is left.
    EXPECT_GT(ratioAt(burst + 200 + 8820 + 30000), 0.99) << "released with a 0.1 s time constant";
}

TEST(Limiter, StepsOnlyWhenEveryChannelCanBeServed)
{
    Limiter limiter(2, kRate, kChunk);
    std::mutex inMutex, outMutex;
    std::vector<RingBuffer> in(2), out(2);
    for (int c = 0; c < 2; ++c) {
        in[c].allocate(4 * kChunk * 2, false);
        out[c].allocate(4 * kChunk * 2, false);
    }
    const std::vector<float> chunk(kChunk, 0.25f);
    in[0].pushBack(chunk.data(), 4 * kChunk, 0, &inMutex);
    EXPECT_FALSE(limiter.ready(in, inMutex, out, outMutex)) << "channel 1 has no chunk yet";
    in[1].pushBack(chunk.data(), 4 * kChunk, 0, &inMutex);
    EXPECT_TRUE(limiter.ready(in, inMutex, out, outMutex));
    out[1].pushBack(chunk.data(), 4 * kChunk, 0, &outMutex);
    // One sample more than a chunk leaves 2047 free places in a ring of two chunks, one too few.
    // Both inputs still hold their chunk, as no step has run.
    out[1].pushBack(chunk.data(), 4, 0, &outMutex);
    EXPECT_FALSE(limiter.ready(in, inMutex, out, outMutex)) << "channel 1's output has no room";
}

} // namespace
