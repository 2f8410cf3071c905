// The band-limited resampler: no delay of its own, linear phase, a flat pass
// band and a deep stop band, and whole blocks that start afresh.
#include "BandLimitedResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct RateCase
{
    double from, to;
    std::size_t impulseAt; // lands on a whole output sample
};

// Index of the largest absolute sample.
std::size_t peakIndex(const std::vector<float>& x)
{
    // The first index wins a tie, and an empty vector gives 0.
    return std::size_t(std::max_element(x.begin(), x.end(), [](float a, float b) {
                           return std::fabs(a) < std::fabs(b);
                       }) -
                       x.begin());
}

TEST(BandLimitedResampler, ImpulseComesOutAtItsOwnInstantWithASymmetricResponse)
{
    // Each position converts without a fraction: 4410 at 44100 Hz is 0.1 s, which is output sample
    // 3200 at 32000 Hz. A peak between two samples would have neither a definite index nor a
    // mirrored response.
    const RateCase cases[] = {
        {44100, 32000, 4410}, {48000, 32000, 3000}, {96000, 32000, 6000},
        {32000, 44100, 3200}, {32000, 48000, 3000}, {32000, 96000, 2000},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.from << " -> " << test.to << " Hz");
        const std::size_t inputLength = 3 * test.impulseAt;
        std::vector<float> input(inputLength, 0.0f);
        input[test.impulseAt] = 1.0f;
        const std::size_t outputLength = std::size_t(double(inputLength) * test.to / test.from);
        std::vector<float> output(outputLength, 0.0f);
        BandLimitedResampler resampler(test.from, test.to, inputLength);
        resampler.convertBlock(input.data(), inputLength, output.data(), outputLength);

        const std::size_t centre = std::size_t(double(test.impulseAt) * test.to / test.from);
        EXPECT_EQ(peakIndex(output), centre) << "output sample 0 belongs to input sample 0";
        // Linear phase: the response is even about the impulse.
        double asymmetry = 0.0;
        // The smallest centre is 2000 and each output is three times its centre long, so 499
        // samples on either side stay in range.
        for (std::size_t j = 1; j < 500; ++j)
            asymmetry = std::max(asymmetry, double(std::fabs(output[centre - j] - output[centre + j])));
        EXPECT_LT(asymmetry, 1e-6);
    }
}

// Level in dB of a unit sine of `frequency` after conversion, measured in the
// middle of the output.
double toneLevel(double from, double to, double frequency)
{
    // The length is the rate itself, so input and output both span one second whatever the two
    // rates are.
    const std::size_t inputLength = std::size_t(from); // one second
    std::vector<float> input(inputLength);
    for (std::size_t i = 0; i < inputLength; ++i)
        input[i] = float(std::sin(2.0 * M_PI * frequency * double(i) / from));
    const std::size_t outputLength = std::size_t(to);
    std::vector<float> output(outputLength);
    BandLimitedResampler resampler(from, to, 4096);
    resampler.convertBlock(input.data(), inputLength, output.data(), outputLength);
    double energy = 0.0;
    // Only the middle half counts, which keeps the abrupt start and end of the tone out of the
    // level. That is half a second, a whole number of periods for each passing tone, such as 7750
    // at 15500 Hz.
    for (std::size_t i = outputLength / 4; i < 3 * outputLength / 4; ++i)
        energy += double(output[i]) * output[i];
    // A unit sine has a mean square of 0.5, so doubling it puts an unchanged tone at 0 dB. The
    // tiny addend keeps the logarithm finite when the output is all zero.
    return 10.0 * std::log10(2.0 * energy / double(outputLength / 2) + 1e-300);
}

TEST(BandLimitedResampler, FlatPassBandAndSteepDeepStopBand)
{
    struct ToneCase
    {
        double from, to, frequency;
        bool passes;
    };
    // With 32000 Hz output the limit is 16000 Hz, so 15500 must pass while 16300 must already be
    // gone. What leaks through folds back, 20000 Hz to 12000 Hz for example, and still counts
    // because the level takes in all output energy.
    const ToneCase cases[] = {
        {48000, 32000, 1000, true},  {48000, 32000, 15500, true}, {44100, 32000, 15000, true},
        {48000, 32000, 16300, false}, {48000, 32000, 20000, false}, {96000, 32000, 30000, false},
        {32000, 48000, 15500, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.frequency << " Hz, " << test.from << " -> " << test.to);
        const double level = toneLevel(test.from, test.to, test.frequency);
        if (test.passes)
            EXPECT_NEAR(level, 0.0, 0.01);
        else
            EXPECT_LT(level, -140.0);
    }
}

TEST(BandLimitedResampler, EveryBlockStartsAfreshAndSurplusIsDropped)
{
    // 22580 samples at 44100 Hz span 16384.6 samples at 32000 Hz, just enough for the 16384
    // requested below.
    std::vector<float> input(22580);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(std::sin(0.05 * double(i)) * 0.5);
    BandLimitedResampler resampler(44100, 32000, 2 * input.size());
    std::vector<float> first(16384, -1.0f), second(16384, -1.0f), shorter(1000, -1.0f);
    resampler.convertBlock(input.data(), input.size(), first.data(), first.size());
    resampler.convertBlock(input.data(), input.size(), second.data(), second.size());
    // Exact equality shows that the second block carries no filter history over from the first.
    EXPECT_EQ(first, second);
    // The same input with room for only 1000 samples must give the start of the full block, and
    // the rest must not spill into a later call.
    resampler.convertBlock(input.data(), input.size(), shorter.data(), shorter.size());
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), first.begin()));

    // Streaming in pieces gives the same samples as the block, up to where
    // the input has been seen.
    std::vector<float> streamed(16384, 0.0f);
    // Counts the samples written so far, which is both the next write position and what is taken
    // off the remaining room.
    std::size_t produced = 0;
    // No reset comes before this loop, so the match with the first block also relies on
    // convertBlock leaving no history behind. The last of the 23 pieces holds 580 samples.
    for (std::size_t fed = 0; fed < input.size(); fed += 1000) {
        const std::size_t piece = std::min<std::size_t>(1000, input.size() - fed);
        produced += resampler.process(input.data() + fed, piece, streamed.data() + produced, 16384 - produced);
    }
    // Without this lower bound the comparison below would pass even if streaming produced nothing.
    ASSERT_GT(produced, 10000u);
    for (std::size_t i = 0; i < produced; ++i)
        ASSERT_NEAR(streamed[i], first[i], 1e-6f) << i;
}

} // namespace
