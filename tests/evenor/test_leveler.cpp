/*
 * Checks the gain curve that Leveler computes from a frame of peak levels, and the conditions
 * under which it moves audio between ring buffers. The analysis cases pass a constructed
 * four-second frame to analyse() on a fresh Leveler, then look at the per-block gains and the
 * smoothed curve which that call produces. The last case goes through ready() and step() instead,
 * where the bytes held by the input and output rings decide whether a step may run.
 */
#include "Leveler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr unsigned int kRate = 44100;
constexpr std::size_t kFrame = 176400; // 4 s at 44.1 kHz
// 50 ms at 44.1 kHz, so a frame spans 176400 / 2205 = 80 blocks.
constexpr std::size_t kBlock = 2205;

// Builds a frame of peaks that is flat within each block. The integer division maps samples 0 to
// 2204 to block 0, 2205 to 4409 to block 1, and so on up to block 79.
std::vector<float> envelope(const std::function<float(std::size_t block)>& level)
{
    std::vector<float> peaks(kFrame);
    for (std::size_t j = 0; j < kFrame; ++j)
        peaks[j] = level(j / kBlock);
    return peaks;
}

// Amplitude decibels to a factor: -20 dB gives 0.1 and 10 dB gives about 3.162.
float fromDb(float dB)
{
    return std::pow(10.0f, dB / 20.0f);
}

TEST(Leveler, SettingsAndBlocks)
{
    Leveler leveler(kRate, kFrame, 1);
    EXPECT_EQ(leveler.settings().blockFrames, 2205);
    EXPECT_FLOAT_EQ(leveler.settings().maxGain, 17.0f);

    const std::vector<float> silence(kFrame, 0.0f);
    leveler.analyse(silence.data(), silence.size());
    EXPECT_EQ(leveler.blockCount(), 79u) << "the last whole block of a frame forms no block";

    // At this rate 50 ms is 1102.5 samples, so blocks of whole samples cannot divide the frame
    // evenly as they do at 44.1 kHz. Code that assumed one fixed block count per frame would fail
    // one of the two checks.
    Leveler slow(22050, 88200, 1);
    const std::vector<float> shortSilence(88200, 0.0f);
    slow.analyse(shortSilence.data(), shortSilence.size());
    EXPECT_EQ(slow.blockCount(), 80u);
}

TEST(Leveler, DigitalSilenceKeepsUnityGainWithTaperedEnds)
{
    Leveler leveler(kRate, kFrame, 1);
    const std::vector<float> silence(kFrame, 0.0f);
    const std::vector<float>& smoothed = leveler.analyse(silence.data(), silence.size());

    for (float gain : leveler.blockGains())
        EXPECT_FLOAT_EQ(gain, 1.0f);
    ASSERT_EQ(smoothed.size(), 80u);
    // The taper is symmetric: entry 77 repeats entry 0, and entries 77 and 79 lie equally far from
    // the 0.5 at entry 78, since 0.6299 + 0.3701 = 1.
    const float head[] = {0.6299f, 0.7578f, 0.8817f};
    const float tail[] = {0.8817f, 0.7578f, 0.6299f, 0.5f, 0.3701f};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(smoothed[k], head[k], 1e-4) << k;
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(smoothed[75 + k], tail[k], 1e-4) << k;
    for (int k = 3; k < 75; ++k)
        EXPECT_NEAR(smoothed[k], 1.0f, 1e-5) << k;
}

TEST(Leveler, PassageGains)
{
    const struct
    {
        std::string name;
        std::function<float(std::size_t)> level;
        // Both ends are included. Ranges that stop at 76 leave out the last two blocks, which
        // return to unity gain, and the quiet part of the step stops at 38 because block 39
        // already takes the lower gain of block 40.
        std::size_t from, to; // blocks whose gain is checked
        float gain;
    } cases[] = {
        // No block at or under -40 dB: the loudest block moves to -10 dB.
        {"-20 dB raised by 10 dB", [](std::size_t) { return fromDb(-20.0f); }, 0, 76, fromDb(10.0f)},
        {"-3 dB lowered by 7 dB", [](std::size_t) { return fromDb(-3.0f); }, 0, 76, fromDb(-7.0f)},
        // Active but under the gate: needs +28 dB, capped at the maximum gain.
        {"-38 dB capped at 17", [](std::size_t) { return fromDb(-38.0f); }, 0, 76, 17.0f},
        // Too quiet to be active: the measured levels stay.
        {"-60 dB left alone", [](std::size_t) { return fromDb(-60.0f); }, 0, 78, 1.0f},
        // A 20 dB step starts a new passage; each is moved on its own.
        {"step, quiet part", [](std::size_t b) { return fromDb(b < 40 ? -30.0f : -10.0f); }, 0, 38, fromDb(20.0f)},
        {"step, loud part", [](std::size_t b) { return fromDb(b < 40 ? -30.0f : -10.0f); }, 40, 76, 1.0f},
    };
    for (const auto& test : cases) {
        Leveler leveler(kRate, kFrame, 1);
        const std::vector<float> peaks = envelope(test.level);
        leveler.analyse(peaks.data(), peaks.size());
        const std::vector<float>& gains = leveler.blockGains();
        // The tolerance is relative, 0.1 percent of the expected gain: 0.017 at the cap of 17, but
        // only about 0.00045 at -7 dB.
        for (std::size_t k = test.from; k <= test.to; ++k)
            ASSERT_NEAR(gains[k], test.gain, test.gain * 1e-3) << test.name << " block " << k;
    }
}

TEST(Leveler, GainNeverAboveMaximumAndDropsOneBlockEarly)
{
    Leveler leveler(kRate, kFrame, 1);
    // Quiet active material, then a loud burst from block 50 on.
    const std::vector<float> peaks = envelope([](std::size_t b) { return fromDb(b < 50 ? -45.0f : -5.0f); });
    const std::vector<float>& smoothed = leveler.analyse(peaks.data(), peaks.size());
    const std::vector<float>& gains = leveler.blockGains();
    for (float gain : gains)
        EXPECT_LE(gain, 17.0f);
    for (float gain : smoothed)
        EXPECT_LE(gain, 17.0f);
    // Moving the -5 dB burst to -10 dB takes a gain of about 0.56, whereas the quiet blocks call
    // for a boost. Near equality with block 50 shows that the whole drop is taken early, not a
    // part of it.
    EXPECT_LT(gains[49], 1.0f) << "the block before the burst already takes its lower gain";
    EXPECT_NEAR(gains[49], gains[50], 1e-6);
}

TEST(Leveler, BlockAfterTheLastPassageKeepsUnityGain)
{
    Leveler leveler(kRate, kFrame, 1);
    const std::vector<float> peaks = envelope([](std::size_t) { return fromDb(-20.0f); });
    leveler.analyse(peaks.data(), peaks.size());
    const std::vector<float>& gains = leveler.blockGains();
    EXPECT_FLOAT_EQ(gains[78], 1.0f);
    EXPECT_FLOAT_EQ(gains[77], 1.0f) << "the drop to the last block's gain comes one block early";
}

// The step serves every channel or none: a frame missing from one channel
// must not let the others run ahead of it.
TEST(Leveler, StepsOnlyWhenEveryChannelCanBeServed)
{
    const unsigned int rate = 8000;
    const std::size_t frame = 32000;
    Leveler leveler(rate, frame, 2);
    std::mutex mutex;
    std::vector<RingBuffer> in(2), out(2);
    for (int c = 0; c < 2; ++c) {
        // Ring sizes are in bytes, so 8 * frame has room for two frames of 4-byte floats.
        in[c].allocate(unsigned(8 * frame), false);
        out[c].allocate(unsigned(8 * frame), false);
    }
    std::vector<float> left(frame), right(frame);
    for (std::size_t k = 0; k < frame; ++k) {
        left[k] = 0.1f * float(std::sin(0.05 * double(k)));
        // An exact mirror image: if one gain multiplies both channels, the outputs differ only in
        // sign and can be compared without a tolerance.
        right[k] = -left[k];
    }

    in[0].pushBack(left.data(), unsigned(4 * frame), 0, &mutex);
    EXPECT_FALSE(leveler.ready(in, out, mutex)) << "channel 1 has no frame yet";
    in[1].pushBack(right.data(), unsigned(4 * frame), 0, &mutex);
    ASSERT_TRUE(leveler.ready(in, out, mutex));

    leveler.step(in, out, mutex);
    const unsigned int half = unsigned(4 * frame / 2);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(out[c].getDataSize(&mutex), half) << c;
        EXPECT_EQ(in[c].getDataSize(&mutex), half) << "a step advances half a frame";
    }
    std::vector<float> first(frame / 2), second(frame / 2);
    out[0].readFront(first.data(), half, 0, &mutex);
    out[1].readFront(second.data(), half, 0, &mutex);
    for (std::size_t k = 0; k < frame / 2; ++k)
        ASSERT_EQ(first[k], -second[k]) << "one gain curve for all channels, " << k;

    // An output ring without room for a hand-over holds the step back.
    std::vector<float> filler(frame * 2 - frame / 2 - 10);
    // The half frame read above is still in the ring, because readFront does not remove it. 16000
    // + 47990 of 64000 samples are then taken, which leaves room for 10. Both inputs get another
    // full frame next, so output space is the only ground for refusing.
    out[1].pushBack(filler.data(), unsigned(4 * filler.size()), 0, &mutex);
    in[0].pushBack(left.data(), unsigned(4 * frame), 0, &mutex);
    in[1].pushBack(right.data(), unsigned(4 * frame), 0, &mutex);
    EXPECT_FALSE(leveler.ready(in, out, mutex));
}

} // namespace
