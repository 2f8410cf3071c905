/*
 * Feeds sines and noise through BandSplitterLr in fixed-size blocks and checks the separate bands
 * as well as their weighted sum. The helper measure() does the work for the tone tests: it builds
 * a new splitter with crossovers at 500 and 4000 Hz, runs 40 phase-continuous blocks, and measures
 * only the last one. split() must come before mix(), which combines the bands of the latest split.
 * The remaining tests compare block sizes and pass inputs of the wrong length.
 */
#include "BandSplitterLr.h"
#include "SineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

// offset continues the phase from one block to the next; without it, each block boundary would be
// a jump that spreads energy into other bands.
std::vector<float> sine(double frequency, int length, int offset = 0)
{
    std::vector<float> out(length);
    for (int i = 0; i < length; ++i)
        out[i] = float(std::sin(2.0 * M_PI * frequency * (i + offset) / kRate));
    return out;
}

double rms(const std::vector<float>& x)
{
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    return std::sqrt(sum / x.size());
}

// Runs a sine through the splitter long enough to settle; returns the RMS of
// each band and of the unit-gain mix over the last block.
struct Measured
{
    std::vector<double> bands;
    double mixed;
    // A sine fit instead of an RMS, because a block may hold a broken number of periods. At 50 Hz,
    // 512 samples are only about 0.58 of a period, so the RMS would depend on the phase.
    double mixedAmplitude;
};

Measured measure(double frequency, const std::vector<float>& gains = {1, 1, 1})
{
    BandSplitterLr splitter(kRate, kBlock, std::vector<double>{500.0, 4000.0});
    Measured result;
    for (int b = 0; b < 40; ++b) {
        auto& bands = splitter.split(sine(frequency, kBlock, b * kBlock));
        // 39 blocks, or 19968 samples, have passed by now, about 0.45 s for the filters to settle.
        if (b == 39) {
            for (const auto& band : bands)
                result.bands.push_back(rms(band));
            const std::vector<float> mixed = splitter.mix(gains);
            result.mixed = rms(mixed);
            result.mixedAmplitude = testsupport::sineAmplitude(mixed, 0, mixed.size(), frequency, kRate, -double(b * kBlock));
        }
    }
    return result;
}

TEST(BandSplitterLr, EachToneLandsInItsBand)
{
    // The RMS of a sine with amplitude 1, about 0.707. The tone's own band must exceed 0.636 and
    // the others stay under 0.141.
    const double input = std::sqrt(0.5);
    const struct
    {
        double frequency;
        int band;
    } cases[] = {{100.0, 0}, {1000.0, 1}, {10000.0, 2}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.frequency);
        const Measured m = measure(test.frequency);
        ASSERT_EQ(m.bands.size(), 3u);
        EXPECT_GT(m.bands[test.band], 0.9 * input);
        for (int other = 0; other < 3; ++other) {
            if (other != test.band) {
                EXPECT_LT(m.bands[other], 0.2 * input);
            }
        }
    }
}

TEST(BandSplitterLr, UnitGainMixIsFlat)
{
    // The bands share one phase response, so their sum keeps the magnitude at
    // every frequency, crossover regions included.
    for (double frequency : {50.0, 300.0, 500.0, 700.0, 1500.0, 3000.0, 4000.0, 5500.0, 12000.0}) {
        const Measured m = measure(frequency);
        // 0.005 dB allows an amplitude error of only about 0.06 percent.
        EXPECT_NEAR(20 * std::log10(m.mixedAmplitude), 0.0, 0.005) << frequency << " Hz";
    }
}

TEST(BandSplitterLr, GainsSelectBands)
{
    const Measured silent = measure(1000.0, {0, 0, 0});
    EXPECT_EQ(silent.mixed, 0.0);
    const Measured low = measure(100.0, {1, 0, 0});
    // With only the low gain set, the mix must be the low band itself.
    EXPECT_NEAR(low.mixed, low.bands[0], 1e-6);
    const Measured lowOfHighTone = measure(10000.0, {1, 0, 0});
    EXPECT_LT(lowOfHighTone.mixed, 0.01);
}

TEST(BandSplitterLr, ConsecutiveBlocksFilterAsOneSignal)
{
    std::vector<float> noise(2 * kBlock);
    unsigned seed = 12345;
    for (float& v : noise) {
        seed = seed * 1103515245u + 12345u;
        // Takes 16 bits of the generator and maps 0 to 65535 onto -1 up to just below 1. The fixed
        // seed makes every run use the same noise.
        v = float((seed >> 8) & 0xffff) / 32768.0f - 1.0f;
    }
    const std::vector<float> first(noise.begin(), noise.begin() + kBlock);
    const std::vector<float> second(noise.begin() + kBlock, noise.end());

    // Crossovers are given as float here and as double elsewhere, so both constructors are used.
    BandSplitterLr halves(kRate, kBlock, std::vector<float>{500.0f, 4000.0f});
    BandSplitterLr whole(kRate, 2 * kBlock, std::vector<float>{500.0f, 4000.0f});
    const auto bandsOfFirst = halves.split(first); // copy: the next split overwrites
    const auto& bandsOfSecond = halves.split(second);
    const auto& bandsOfWhole = whole.split(noise);

    for (int band = 0; band < 3; ++band)
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_FLOAT_EQ(bandsOfFirst[band][i], bandsOfWhole[band][i]);
            // The second half matches only if the filter state carries over from one split to the
            // next.
            ASSERT_FLOAT_EQ(bandsOfSecond[band][i], bandsOfWhole[band][kBlock + i]);
        }
}

TEST(BandSplitterLr, MalformedCallsStayInsideTheVectors)
{
    BandSplitterLr splitter(kRate, kBlock, std::vector<double>{1000.0});
    const auto& bands = splitter.split(std::vector<float>(10, 1.0f)); // short block
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].size(), size_t(kBlock));
    EXPECT_EQ(splitter.mix({1.0f}).size(), size_t(kBlock)); // short gains
    EXPECT_EQ(splitter.alignDelay(123), 0);

    BandSplitterLr none(kRate, 4, std::vector<double>{});
    const auto& single = none.split({1, 2, 3, 4});
    ASSERT_EQ(single.size(), 1u);
    // Without crossovers the single band is the input itself, so exact equality is expected.
    EXPECT_EQ(none.mix({1.0f}), (std::vector<float>{1, 2, 3, 4}));
}

} // namespace
