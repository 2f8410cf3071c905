/*
 * Checks that a signal split into frequency bands and mixed again comes back intact, and pins down
 * the contract between the two calls. The splitter keeps history between blocks, so a stream must
 * be fed in order, with split() and then mix() for each block, and most checks build a fresh
 * splitter. Seeded noise tests reconstruction and a steady tone tests band separation. The
 * windows, the overlap buffer and the assertions that stop bad sizes are covered separately.
 */
#include "BandSplitterFft.h"
#include "BandParameters.h"
#include "WindowFunctions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<float> echoFrequencies()
{
    return {kBandFrequencies.begin(), kBandFrequencies.end()};
}

// A fixed seed repeats the same noise in every run, so a failing sample index can be reproduced.
// Values lie in [-1, 1), which gives the absolute tolerances of the callers their scale.
std::vector<float> randomSignal(std::size_t length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> signal(length);
    for (float& x : signal)
        x = uniform(generator);
    return signal;
}

// Runs `signal` through split and mix block by block; returns the mixed stream.
std::vector<float> runSplitter(BandSplitterFft& splitter, const std::vector<float>& signal, int blockSize,
                               const std::vector<float>& gains)
{
    std::vector<float> output;
    std::vector<float> block(static_cast<std::size_t>(blockSize));
    // Only whole blocks are fed, because split() stops on any other size. A shorter remainder is
    // dropped, so the output may be shorter than the signal.
    for (std::size_t start = 0; start + std::size_t(blockSize) <= signal.size(); start += std::size_t(blockSize)) {
        std::copy_n(signal.begin() + std::ptrdiff_t(start), blockSize, block.begin());
        splitter.split(block);
        const std::vector<float> mixed = splitter.mix(gains);
        EXPECT_EQ(mixed.size(), std::size_t(blockSize));
        output.insert(output.end(), mixed.begin(), mixed.end());
    }
    return output;
}

// Covers the half-open range [from, to), which must not be empty because the sum is divided by its
// length.
double rms(const std::vector<float>& signal, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(signal[i]) * signal[i];
    return std::sqrt(sum / double(to - from));
}

TEST(WindowFunctions, KnownValues)
{
    // A size of 4 yields five values, since both end points are included. They follow a squared
    // sine: entry 1 is sin(22.5 degrees) squared, or 0.146447.
    const std::vector<float> ramp = get_window(4);
    const float expectedRamp[] = {0.0f, 0.146447f, 0.5f, 0.853553f, 1.0f};
    ASSERT_EQ(ramp.size(), 5u);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR(ramp[i], expectedRamp[i], 1e-6) << i;

    // These values are sampled half a step in from the ends, so the window is symmetric and never
    // reaches 0 or 1. Entry 0 takes the squared sine 0.146447, multiplies it by pi/2 and takes the
    // sine again, which gives 0.228014.
    const std::vector<float> window = vorbis(4);
    const float expectedVorbis[] = {0.228014f, 0.973658f, 0.973658f, 0.228014f};
    ASSERT_EQ(window.size(), 4u);
    for (std::size_t i = 0; i < window.size(); ++i)
        EXPECT_NEAR(window[i], expectedVorbis[i], 1e-6) << i;

    // Size zero must give no values at all, even though get_window otherwise returns one more than
    // it is asked for.
    EXPECT_TRUE(vorbis(0).empty());
    EXPECT_TRUE(get_window(0).empty());
}

TEST(WindowFunctions, VorbisIsPowerComplementary)
{
    const std::vector<float> window = vorbis(64);
    // Squares half a window apart must add up to 1, so that a window applied twice with half
    // overlap leaves the level unchanged. In vorbis(4), for example, 0.228014 squared plus
    // 0.973658 squared is 0.052 + 0.948.
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_NEAR(window[i] * window[i] + window[i + 32] * window[i + 32], 1.0f, 1e-5) << i;
}

// At unit gains the bands add up to the input, delayed by exactly two blocks.
TEST(BandSplitterFft, UnitGainsGiveTheInputTwoBlocksLate)
{
    const struct
    {
        int sampleRate;
        int blockSize;
        int divisor;
    } cases[] = {{44100, 2048, 2}, {48000, 2048, 2}, {48000, 1024, 2}, {44100, 2048, 4}, {32000, 2048, 2}};
    for (const auto& test : cases) {
        std::vector<float> frequencies;
        // Frequencies at or above half the sample rate are left out. At 32000 Hz only those below
        // 16000 are passed on, and the gains must have the same count.
        for (float f : kBandFrequencies)
            if (f < test.sampleRate / 2)
                frequencies.push_back(f);
        BandSplitterFft splitter(test.sampleRate, test.blockSize, frequencies, test.divisor);
        const std::vector<float> gains(frequencies.size(), 1.0f);
        const std::vector<float> input = randomSignal(std::size_t(test.blockSize) * 12, 7);
        const std::vector<float> output = runSplitter(splitter, input, test.blockSize, gains);

        // With blocks of 2048 the delay is 4096 samples. Of the twelve blocks fed, the first two
        // outputs are silence and the other ten are compared with input blocks 0 to 9.
        const std::size_t delay = 2 * std::size_t(test.blockSize);
        for (std::size_t i = 0; i < delay; ++i)
            ASSERT_NEAR(output[i], 0.0f, 1e-6) << "before the first block, at " << i;
        float worst = 0.0f;
        for (std::size_t i = delay; i < output.size(); ++i)
            worst = std::max(worst, std::fabs(output[i] - input[i - delay]));
        EXPECT_LT(worst, 2e-5f) << test.sampleRate << " Hz, block " << test.blockSize << ", divisor "
                                << test.divisor;
    }
}

TEST(BandSplitterFft, FinalWeightsSumToOneInEveryBin)
{
    BandSplitterFft splitter(44100, 2048, echoFrequencies(), 2);
    ASSERT_EQ(splitter.bandCount(), 9);
    EXPECT_EQ(splitter.hop(), 1024);
    EXPECT_EQ(splitter.dftLength(), 4096);
    // Twice the hop is 2048 bins, half the transform length of 4096, so the loop covers every bin
    // below the Nyquist frequency. A sum other than 1 would colour the signal even at unit gains.
    for (int bin = 0; bin < 2 * splitter.hop(); ++bin) {
        float sum = 0.0f;
        for (int band = 0; band < splitter.bandCount(); ++band)
            sum += splitter.bandWeights(band)[std::size_t(bin)];
        ASSERT_NEAR(sum, 1.0f, 1e-5) << bin;
    }
    // The first band reaches down to 0 Hz, the last up to the Nyquist frequency.
    EXPECT_NEAR(splitter.bandWeights(0)[0], 1.0f, 0.02);
    // Bin 2047 is the last one below Nyquist, at 2047 * 44100 / 4096, or about 22039 Hz.
    EXPECT_NEAR(splitter.bandWeights(8)[2047], 1.0f, 1e-3);
    EXPECT_NEAR(splitter.bandWeights(8)[0], 0.0f, 1e-3);
}

TEST(BandSplitterFft, OneBandAloneKeepsItsTone)
{
    const int rate = 44100;
    const int blockSize = 2048;
    std::vector<float> tone(std::size_t(blockSize) * 10);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(std::sin(2.0 * M_PI * 1000.0 * double(i) / rate));

    const struct
    {
        // The 1000 Hz tone belongs to band 4. Its direct neighbours may pass at most 2 percent of
        // the amplitude, about -34 dB, and the outermost bands 0.1 percent.
        int band; // index into the nine frequencies
        double minimum, maximum;
    } cases[] = {{4, 0.95, 1.05}, {3, 0.0, 0.02}, {5, 0.0, 0.02}, {0, 0.0, 1e-3}, {8, 0.0, 1e-3}};
    for (const auto& test : cases) {
        // A new splitter for each case keeps the previous case's history out of the measurement.
        BandSplitterFft splitter(rate, blockSize, echoFrequencies(), 2);
        std::vector<float> gains(9, 0.0f);
        gains[std::size_t(test.band)] = 1.0f;
        const std::vector<float> output = runSplitter(splitter, tone, blockSize, gains);
        // Measuring starts at the fifth block, after the two blocks of delay and the onset of the
        // tone. The tone is steady, so its level over the full length serves as the reference.
        const double level = rms(output, 4 * std::size_t(blockSize), output.size()) / rms(tone, 0, tone.size());
        EXPECT_GE(level, test.minimum) << "band " << test.band;
        EXPECT_LE(level, test.maximum) << "band " << test.band;
    }
}

TEST(BandSplitterFft, SplitReturnsTheSameBandsEveryCall)
{
    BandSplitterFft splitter(48000, 2048, echoFrequencies(), 2);
    const std::vector<float> block(2048, 0.25f);
    // The address is kept to show that split() hands out the splitter's own storage. A caller may
    // hold on to the reference, but the next split() overwrites the contents.
    std::vector<std::vector<float>>* first = &splitter.split(block);
    splitter.mix(std::vector<float>(9, 1.0f));
    EXPECT_EQ(first, &splitter.split(block));
    ASSERT_EQ(first->size(), 9u);
    // Each band holds three blocks, 6144 entries: the current block first, then the look-ahead.
    EXPECT_EQ((*first)[0].size(), 3u * 2048u);
}

// Entries beyond the block are look-ahead: what a caller reads there at call m
// is what entries 0 .. B - 1 hold at call m + 1, final for the first hop.
TEST(BandSplitterFft, LookAheadEntriesAreTheNextCallsBand)
{
    BandSplitterFft splitter(44100, 2048, echoFrequencies(), 2);
    // A delay of 459 comes back as it is, not rounded to the hop of 1024.
    EXPECT_EQ(splitter.alignDelay(459), 459);
    EXPECT_EQ(splitter.alignDelay(0), 0);

    const std::vector<float> input = randomSignal(2048 * 8, 3);
    std::vector<float> block(2048);
    std::vector<float> ahead;
    for (int call = 0; call < 8; ++call) {
        std::copy_n(input.begin() + call * 2048, 2048, block.begin());
        std::vector<std::vector<float>>& bands = splitter.split(block);
        if (!ahead.empty()) {
            for (int k = 0; k < 1024; ++k)
                ASSERT_NEAR(bands[4][std::size_t(k)], ahead[std::size_t(k)], 1e-6) << call << " " << k;
        }
        // Copied out because the next split() reuses this storage. Entry 2048 + k of this call
        // must match entry k of the next, checked for the 1024 entries of one hop.
        ahead.assign(bands[4].begin() + 2048, bands[4].begin() + 2048 + 1024);
        splitter.mix(std::vector<float>(9, 1.0f));
    }
}

// A caller may lower a band in place between split and mix.
TEST(BandSplitterFft, MixReadsTheBandsAsTheCallerLeftThem)
{
    BandSplitterFft splitter(44100, 2048, echoFrequencies(), 2);
    const std::vector<float> input = randomSignal(2048 * 6, 11);
    std::vector<float> block(2048);
    for (int call = 0; call < 6; ++call) {
        std::copy_n(input.begin() + call * 2048, 2048, block.begin());
        std::vector<std::vector<float>>& bands = splitter.split(block);
        std::vector<float> expected(2048, 0.0f);
        for (int band = 0; band < 9; ++band)
            for (int k = 0; k < 2048; ++k) {
                bands[std::size_t(band)][std::size_t(k)] *= 0.5f;
                // The sum uses the halved values, so it shows whether mix() sees the change. A
                // value of 0.3 becomes 0.15 and contributes 0.3 at gain 2; a mix that had kept the
                // earlier values would contribute 0.6.
                expected[std::size_t(k)] += bands[std::size_t(band)][std::size_t(k)] * 2.0f;
            }
        const std::vector<float> mixed = splitter.mix(std::vector<float>(9, 2.0f));
        for (int k = 0; k < 2048; ++k)
            ASSERT_NEAR(mixed[std::size_t(k)], expected[std::size_t(k)], 1e-5);
    }
}

// The band task runs once per band after all of the call's frames reached it:
// it sees what split() alone returns, and what it changes is what mix() reads.
TEST(BandSplitterFft, TheBandTaskSeesEachFinishedBandOnce)
{
    constexpr int kBlock = 1024;
    constexpr int kDivisor = 4; // four frames a block, so a task run early would miss three
    BandSplitterFft withTask(48000, kBlock, echoFrequencies(), kDivisor);
    BandSplitterFft plain(48000, kBlock, echoFrequencies(), kDivisor);
    const std::size_t bandCount = echoFrequencies().size();
    const std::vector<float> gains(bandCount, 1.0f);
    const std::vector<float> input = randomSignal(kBlock * 6, 5);
    std::vector<float> block(kBlock);
    std::vector<std::vector<float>> seen(bandCount);
    // The counters are atomic, and each task call writes only to its own band's entries, so calls
    // for different bands may overlap in time.
    std::vector<std::atomic<int>> calls(bandCount);
    for (int call = 0; call < 6; ++call) {
        std::copy_n(input.begin() + call * kBlock, kBlock, block.begin());
        for (auto& count : calls)
            count = 0;
        withTask.split(block, [&](int band, std::vector<float>& values) {
            // The copy must come before the halving, since it is compared with the untouched bands
            // of the other splitter.
            seen[std::size_t(band)] = values;
            ++calls[std::size_t(band)];
            for (int k = 0; k < kBlock; ++k)
                values[std::size_t(k)] *= 0.5f;
        });
        std::vector<std::vector<float>>& bands = plain.split(block);
        for (std::size_t band = 0; band < bandCount; ++band) {
            ASSERT_EQ(calls[band], 1) << call << " " << band;
            ASSERT_EQ(seen[band], bands[band]) << call << " " << band;
            for (int k = 0; k < kBlock; ++k)
                bands[band][std::size_t(k)] *= 0.5f;
        }
        // Exact equality is expected because both splitters get the same blocks and the same
        // halving, once inside the task and once after split().
        ASSERT_EQ(withTask.mix(gains), plain.mix(gains)) << call;
    }
}

using BandSplitterFftDeathTest = ::testing::Test;

TEST(BandSplitterFftDeathTest, RejectsBadBlocksAndDivisors)
{
    // In this style each death check runs the test program anew in a child process, which suits
    // code that may have other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BandSplitterFft splitter(44100, 2048, echoFrequencies(), 2);
    EXPECT_DEATH(splitter.split(std::vector<float>(2047)), "block.size\\(\\) == std::size_t\\(blocksize\\)");
    EXPECT_DEATH(splitter.split(std::vector<float>(2049)), "block.size\\(\\) == std::size_t\\(blocksize\\)");
    // The patterns quote the asserted expressions, so renaming a variable there breaks these
    // checks. A divisor of 1 gives a shift of 2048, not smaller than the block; a divisor of 3
    // gives 682, which leaves a remainder of 2.
    EXPECT_DEATH(BandSplitterFft(44100, 2048, echoFrequencies(), 1), "blocksize > shift_size");
    EXPECT_DEATH(BandSplitterFft(44100, 2048, echoFrequencies(), 3), "blocksize % shift_size == 0");
}

TEST(OverlapDeathTest, ShiftPastTheEndStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A new buffer starts with its read position at the end, so put() has to come before the first
    // shift().
    Overlap overlap(8, 4);
    EXPECT_EQ(overlap.ptr, overlap.iend);
    EXPECT_DEATH(overlap.shift(), "iend > ptr");
}

TEST(Overlap, PutKeepsThePreviousBlockInFront)
{
    Overlap overlap(4, 2);
    overlap.put({1, 2, 3, 4});
    // Two shifts use up the first block, and only then does the next put() follow. It moves 1 to 4
    // to the front half and sets the read position back to the middle, where 5 begins.
    overlap.shift();
    overlap.shift();
    overlap.put({5, 6, 7, 8});
    EXPECT_EQ(overlap.data, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(overlap.ptr, overlap.middle);
}

} // namespace
