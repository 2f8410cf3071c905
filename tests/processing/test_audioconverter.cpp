/*
 * Runs known blocks of samples through an FFMpegAudioConverter and compares what comes out with
 * values that can be worked out by hand. Each test calls init with a source and a target rate,
 * channel count and sample format, sizes its output buffer for the block, and passes convert raw
 * plane pointers into its own vectors. The parameterised tests repeat this for 1 to 24 channels;
 * the plain ones pin down mixing weights, buffer sizes, rate conversion and what a repeated init
 * leaves behind. No converter is shared, so the tests can run in any order.
 */
#include "ffmpegaudioconverter.h"
#include "qstringprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kFrames = 1000;

// Interleaved 16-bit block whose channel c holds the constant (c + 1) * 1000.
std::vector<int16_t> makeS16(unsigned channels)
{
    std::vector<int16_t> data(static_cast<size_t>(kFrames) * channels);
    // The values must fit 16 bits: channel 23 of 24 holds 24000, but a 33rd channel would need
    // 33000, above the limit of 32767. A distinct value per channel makes swapped or dropped
    // channels show up.
    for (int f = 0; f < kFrames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            data[static_cast<size_t>(f) * channels + c] = static_cast<int16_t>((c + 1) * 1000);
    return data;
}

class ChannelCounts : public ::testing::TestWithParam<unsigned>
{
};

// Every channel count must work, including those without a standard layout.
TEST_P(ChannelCounts, PackedIntegerToPackedFloatKeepsEveryChannel)
{
    const unsigned channels = GetParam();
    FFMpegAudioConverter converter;
    QString error;
    ASSERT_TRUE(converter.init(48000, channels, AV_SAMPLE_FMT_S16, 48000, channels, AV_SAMPLE_FMT_FLT, error))
        << error.toStdString();

    const auto input = makeS16(channels);
    std::vector<float> output(static_cast<size_t>(converter.getDstFramesAmount(kFrames)) * channels);
    // Packed samples lie in one plane, so the pointer array has a single entry whatever the
    // channel count.
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(input.data())};
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(output.data())};
    ASSERT_EQ(converter.convert(out, in, kFrames), kFrames);
    // A stride of 97 checks 11 frames, 0 to 970, across the block. Full scale is 32768, so channel
    // 2 must read 3000 / 32768, about 0.0916.
    for (int f = 0; f < kFrames; f += 97)
        for (unsigned c = 0; c < channels; ++c)
            ASSERT_FLOAT_EQ(output[static_cast<size_t>(f) * channels + c], (c + 1) * 1000 / 32768.0f)
                << "frame " << f << " channel " << c;
}

TEST_P(ChannelCounts, PlanarFloatToPackedIntegerKeepsEveryChannel)
{
    const unsigned channels = GetParam();
    FFMpegAudioConverter converter;
    QString error;
    ASSERT_TRUE(converter.init(44100, channels, AV_SAMPLE_FMT_FLTP, 44100, channels, AV_SAMPLE_FMT_S16, error))
        << error.toStdString();

    // All planes are allocated before their addresses are taken below, because growing a plane
    // later would leave a stale pointer in the input list.
    std::vector<std::vector<float>> planes(channels, std::vector<float>(kFrames));
    std::vector<const uint8_t*> in;
    for (unsigned c = 0; c < channels; ++c) {
        // Dividing by a power of two is exact in float here, so scaling back gives precisely 1000,
        // 2000 and so on, and the result can be compared for equality.
        std::fill(planes[c].begin(), planes[c].end(), (c + 1) * 1000 / 32768.0f);
        in.push_back(reinterpret_cast<const uint8_t*>(planes[c].data()));
    }
    std::vector<int16_t> output(static_cast<size_t>(converter.getDstFramesAmount(kFrames)) * channels);
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(output.data())};
    ASSERT_EQ(converter.convert(out, in.data(), kFrames), kFrames);
    // Looking at the last frame shows that the block was filled to its end.
    for (unsigned c = 0; c < channels; ++c)
        ASSERT_EQ(output[static_cast<size_t>(kFrames - 1) * channels + c], static_cast<int16_t>((c + 1) * 1000));
}

// The waveform engine mixes any channel count down to mono.
TEST_P(ChannelCounts, MixesDownToMonoFrameForFrame)
{
    const unsigned channels = GetParam();
    FFMpegAudioConverter converter;
    QString error;
    ASSERT_TRUE(converter.init(48000, channels, AV_SAMPLE_FMT_FLT, 48000, 1, AV_SAMPLE_FMT_FLT, error))
        << error.toStdString();

    const std::vector<float> input(static_cast<size_t>(kFrames) * channels, 0.25f);
    std::vector<float> output(static_cast<size_t>(converter.getDstFramesAmount(kFrames)));
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(input.data())};
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(output.data())};
    ASSERT_EQ(converter.convert(out, in, kFrames), kFrames);
    // The level depends on the mixing weights of the layout, so only a positive, finite result is
    // required for every count.
    EXPECT_GT(output[kFrames / 2], 0.0f);
    EXPECT_TRUE(std::isfinite(output[kFrames / 2]));
}

// The end of the range is exclusive: 25u makes 24 the last count.
INSTANTIATE_TEST_SUITE_P(OneToTwentyFour, ChannelCounts, ::testing::Range(1u, 25u));

TEST(AudioConverter, MixOfCountsWithoutStandardLayoutIsTheMean)
{
    FFMpegAudioConverter converter;
    QString error;
    ASSERT_TRUE(converter.init(48000, 10, AV_SAMPLE_FMT_FLT, 48000, 1, AV_SAMPLE_FMT_FLT, error));
    std::vector<float> input(static_cast<size_t>(kFrames) * 10);
    // Frames are all alike but channels differ, from 0.00 to 0.09. The sum 0.45 over 10 channels
    // gives 0.045, which copying any single channel could not produce.
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < 10; ++c)
            input[static_cast<size_t>(f) * 10 + c] = c * 0.01f; // mean 0.045
    std::vector<float> output(kFrames);
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(input.data())};
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(output.data())};
    ASSERT_EQ(converter.convert(out, in, kFrames), kFrames);
    EXPECT_NEAR(output[10], 0.045f, 1e-6);
}

TEST(AudioConverter, EqualRatesGiveAsManyFramesAsInput)
{
    FFMpegAudioConverter converter;
    QString error;
    ASSERT_TRUE(converter.init(44100, 2, AV_SAMPLE_FMT_FLT, 44100, 2, AV_SAMPLE_FMT_FLT, error));
    EXPECT_EQ(converter.getDstFramesAmount(1024), 1024);
}

TEST(AudioConverter, HonoursTheRatePair)
{
    FFMpegAudioConverter converter;
    QString error;
    ASSERT_TRUE(converter.init(22050, 1, AV_SAMPLE_FMT_S16, 44100, 1, AV_SAMPLE_FMT_S16, error));
    // Doubling the rate turns 1000 frames into 2000, so a smaller estimate would leave the buffer
    // too short.
    EXPECT_GE(converter.getDstFramesAmount(1000), 2000);
    std::vector<int16_t> input(1000, 1000);
    std::vector<int16_t> output(static_cast<size_t>(converter.getDstFramesAmount(1000)));
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(input.data())};
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(output.data())};
    const int written = converter.convert(out, in, 1000);
    // The resampling filter may hold back some frames at the end of a block, so slightly fewer
    // than 2000 are accepted. The upper bound matters because the call passes no output capacity.
    EXPECT_GT(written, 1900);
    EXPECT_LE(written, static_cast<int>(output.size()));
}

TEST(AudioConverter, ReinitReplacesAndFailedReinitLeavesNone)
{
    FFMpegAudioConverter converter;
    QString error;
    EXPECT_FALSE(converter.initialized());
    ASSERT_TRUE(converter.init(48000, 2, AV_SAMPLE_FMT_S16, 48000, 2, AV_SAMPLE_FMT_FLT, error));
    ASSERT_TRUE(converter.init(48000, 6, AV_SAMPLE_FMT_FLT, 48000, 1, AV_SAMPLE_FMT_FLT, error));

    // The second layout is in force: six channels in, one out.
    const std::vector<float> input(60, 0.5f);
    std::vector<float> output(10);
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(input.data())};
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(output.data())};
    EXPECT_EQ(converter.convert(out, in, 10), 10);

    // AV_SAMPLE_FMT_NB is the number of formats and not a format itself, so init must fail. The
    // working six-channel setup from before must be gone afterwards, not silently kept.
    EXPECT_FALSE(converter.init(48000, 2, AV_SAMPLE_FMT_NB, 48000, 2, AV_SAMPLE_FMT_FLT, error));
    EXPECT_FALSE(converter.initialized());
    EXPECT_EQ(error, QStringLiteral("Could not allocate resampler context."));
}

} // namespace
