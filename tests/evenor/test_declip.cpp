/*
 * Checks the declipping code from its parts up to a full repair: band tables, window, dither, and
 * then whole frames passed through declip(). A frame holds 4096 samples, twice kFrameSize, and
 * declip() rewrites only the middle 2048 of them, leaving them weighted by the squared window. The
 * frame tests therefore either build the same windowed result themselves or divide the window out
 * again. Dither is drawn from OpenCV's global generator during construction, so tests that need
 * two equal objects set its state before creating each one.
 */
#include "Declip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFrameSize = 2048;

TEST(Declip, BarkTablesFollowTheRate)
{
    const struct
    {
        // The offset depends on the rate and is added to the bin number before the comparison with
        // the band edges: at 44100 Hz, bin 0 is looked up as 6.
        int rate;
        float offset;
    } cases[] = {{44100, 6.0f}, {48000, 5.0f}, {22050, 11.0f}};
    for (const auto& test : cases) {
        const Declip declip(kFrameSize, test.rate, 1.0f / 70.0f);
        EXPECT_EQ(declip.offset(), test.offset) << test.rate;
        const auto& lower = declip.lowerEdges();
        const auto& upper = declip.upperEdges();
        ASSERT_EQ(lower.size(), std::size_t(kFrameSize));
        for (int k = 0; k < kFrameSize; ++k) {
            ASSERT_GE(lower[k], 0) << k;
            // Every bin lies strictly inside its band, offset included.
            ASSERT_LT(lower[k], k + int(test.offset)) << k;
            ASSERT_GT(upper[k], k + int(test.offset)) << k;
            if (k > 0) {
                ASSERT_GE(upper[k], upper[k - 1]) << "bands move up with the bins";
            }
        }
    }
}

// Each of the three false cases changes a single argument, so a comparison that skipped one of
// them would be caught.
TEST(Declip, IsActualComparesAllThreeExactly)
{
    const Declip declip(kFrameSize, 44100, 1.0f / 70.0f);
    EXPECT_TRUE(declip.isActual(kFrameSize, 44100, 1.0f / 70.0f));
    EXPECT_FALSE(declip.isActual(kFrameSize, 48000, 1.0f / 70.0f));
    EXPECT_FALSE(declip.isActual(1024, 44100, 1.0f / 70.0f));
    EXPECT_FALSE(declip.isActual(kFrameSize, 44100, 1.0f / 69.0f));
}

TEST(Declip, Windows)
{
    EXPECT_TRUE(window_get(-1).empty());
    // The argument is the last index, not the size: 4 gives five values rising from 0 to 1.
    const std::vector<float> half = window_get(4);
    ASSERT_EQ(half.size(), 5u);
    EXPECT_FLOAT_EQ(half[0], 0.0f);
    EXPECT_FLOAT_EQ(half[4], 1.0f);
    // At the midpoint s² is 0.5, so the value is sin(π/4), about 0.707.
    EXPECT_NEAR(half[2], std::sin(0.5 * kPi * 0.5), 1e-6) << "sin(s² π/2) with s = sin(π/4)";

    const Declip declip(kFrameSize, 44100, 1.0f / 70.0f);
    // Applied to ones, the window leaves its own values in the array. The flag chooses between the
    // plain and the squared window.
    std::vector<float> ones(kFrameSize, 1.0f), squared(kFrameSize, 1.0f);
    declip.apply_window_inplace(ones.data(), false);
    declip.apply_window_inplace(squared.data(), true);
    EXPECT_FLOAT_EQ(ones[0], 0.0f);
    EXPECT_FLOAT_EQ(ones[kFrameSize / 2], 1.0f);
    // Starts at 1 because bin 0 has no partner: its mirror would be index 2048, just past the end.
    for (int k = 1; k < kFrameSize; ++k) {
        ASSERT_FLOAT_EQ(ones[k], ones[kFrameSize - k]) << "symmetric, " << k;
        ASSERT_FLOAT_EQ(squared[k], ones[k] * ones[k]);
    }
    // Overlapping by half, the squared windows add up to one.
    for (int k = 0; k < kFrameSize / 2; ++k)
        ASSERT_NEAR(squared[k] + squared[k + kFrameSize / 2], 1.0f, 1e-5) << k;
}

TEST(Declip, DitherHasZeroMeanAndUnitRmsForAnySeed)
{
    for (std::uint64_t seed : {1u, 42u, 12345u}) {
        // Must be set before the constructor runs, since that is where the dither is drawn.
        cv::theRNG().state = seed;
        const Reconstruct reconstruct(2 * kFrameSize, 1.0f / 70.0f);
        const std::vector<float>& dither = reconstruct.dither();
        ASSERT_EQ(dither.size(), std::size_t(2 * kFrameSize));
        // The start value 0.0 makes accumulate sum in double. With an integer 0 each partial sum
        // would be cut to an int.
        const double mean = std::accumulate(dither.begin(), dither.end(), 0.0) / dither.size();
        const double power = std::inner_product(dither.begin(), dither.end(), dither.begin(), 0.0) / dither.size();
        // The mean of 4096 random values of unit rms would typically be off by about 1/64, so a
        // limit of 1e-5 holds only if the mean is removed explicitly.
        EXPECT_NEAR(mean, 0.0, 1e-5) << seed;
        EXPECT_NEAR(std::sqrt(power), 1.0, 1e-4) << seed;
    }
}

// A 441 Hz sine, 100 samples per period, plus its third harmonic at 30 percent. The harmonic
// flattens the top, so the peak is about 0.92 times the amplitude.
std::vector<float> sineFrame(float amplitude)
{
    std::vector<float> frame(2 * kFrameSize);
    for (std::size_t k = 0; k < frame.size(); ++k)
        frame[k] = amplitude * float(std::sin(2 * kPi * 441.0 * double(k) / 44100.0)
                                     + 0.3 * std::sin(2 * kPi * 1323.0 * double(k) / 44100.0));
    return frame;
}

TEST(Declip, FrameWithoutClippedSamplesIsOnlyWindowedSquared)
{
    Declip declip(kFrameSize, 44100, 1.0f / 70.0f);
    const std::vector<float> original = sineFrame(0.5f);
    std::vector<float> frame = original;
    // The frame peaks at about 0.46, well below the threshold of 0.9, so no sample counts as
    // clipped.
    declip.declip(frame, 0.9f, 1e-3f, 0.1f, 0.0f);

    std::vector<float> expected(original.begin() + kFrameSize / 2, original.begin() + 3 * kFrameSize / 2);
    declip.apply_window_inplace(expected.data(), true);
    // Samples 1024 to 3071 carry the squared window, and the outer quarters must come back
    // unchanged. Equality is exact because both sides use the same window function.
    for (int k = 0; k < 2 * kFrameSize; ++k) {
        const bool middle = k >= kFrameSize / 2 && k < 3 * kFrameSize / 2;
        ASSERT_EQ(frame[k], middle ? expected[k - kFrameSize / 2] : original[k]) << k;
    }
}

TEST(Declip, ThresholdAboveTheLimitActsAsTheLimit)
{
    std::vector<float> frame = sineFrame(1.2f); // peaks at 1.1
    std::vector<float> other = frame;
    // The same generator state before each constructor gives both objects the same dither, without
    // which the results could not be compared exactly.
    cv::theRNG().state = 5;
    Declip first(kFrameSize, 44100, 1.0f / 70.0f);
    cv::theRNG().state = 5;
    Declip second(kFrameSize, 44100, 1.0f / 70.0f);
    // The peaks of 1.1 lie between the limit and 1.5. Taken literally, 1.5 would mark no sample as
    // clipped.
    first.declip(frame, 1.5f, 1e-3f, 0.05f, 0.0f);
    second.declip(other, Declip::kMaxThreshold, 1e-3f, 0.05f, 0.0f);
    EXPECT_EQ(frame, other);

    // The same frame with windowing alone. Differing from it proves that the two equal results
    // above were not both left unrepaired.
    std::vector<float> windowed = sineFrame(1.2f);
    Declip plain(kFrameSize, 44100, 1.0f / 70.0f);
    plain.apply_window_inplace(windowed.data() + kFrameSize / 2, true);
    EXPECT_NE(frame, windowed) << "samples at or above 0.99426 were repaired";
}

// Clipped peaks are re-estimated much closer to the original waveform.
TEST(Declip, RepairsClippedPeaks)
{
    Declip declip(kFrameSize, 44100, 1.0f / 70.0f);
    const std::vector<float> original = sineFrame(1.2f); // peaks at 1.1
    const float threshold = 0.9f;
    std::vector<float> clipped = original;
    // Flattens the peaks at exactly ±0.9, which makes those samples easy to find again below.
    for (float& value : clipped)
        value = std::max(-threshold, std::min(threshold, value));

    std::vector<float> repaired = clipped;
    declip.declip(repaired, threshold, 1e-4f, 0.2f, 0.0f);

    // Compare inside the middle, where the window is away from zero.
    std::vector<float> window(kFrameSize, 1.0f);
    // declip() leaves its result weighted by the squared window, so the same weights are needed to
    // divide it out.
    declip.apply_window_inplace(window.data(), true);
    double clipError = 0, repairError = 0;
    int marked = 0;
    // Samples 1536 to 2559, the central half of the window. The squared weight is at least about
    // 0.5 there, so the division magnifies errors by no more than two.
    for (int k = kFrameSize / 2 + kFrameSize / 4; k < kFrameSize / 2 + 3 * kFrameSize / 4; ++k) {
        // Only flattened samples count. They equal the threshold exactly, so they are not skipped.
        if (std::fabs(clipped[k]) < threshold)
            continue;
        ++marked;
        const float w = window[k - kFrameSize / 2];
        clipError += std::pow(clipped[k] - original[k], 2);
        repairError += std::pow(repaired[k] / w - original[k], 2);
    }
    // Without enough clipped samples the comparison of the two sums would prove little, or nothing
    // at all if both were 0.
    ASSERT_GT(marked, 50);
    // The sums are of squares, so a quarter means that the rms error is at least halved.
    EXPECT_LT(repairError, 0.25 * clipError) << "clip " << clipError << " repair " << repairError;
}

} // namespace
