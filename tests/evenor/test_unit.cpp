/*
 * Renders synthetic signals through whole Evenor units and compares the output with the input
 * sample by sample or by RMS level. Most tests follow one path: Initialize with a rate and channel
 * count, set parameters, push the signal through renderAll, then look at output index k beside
 * input index k - latency. The latency is one and a half frame lengths, so at 8 kHz, the cheap
 * rate used for long signals, it is 48000 samples. A unit keeps its delay contents and meter
 * between render calls, so comparisons between settings build a new unit for each run.
 */
#include "evenor_signals.h"

#include "ParameterLimits.h"
#include "UndoManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace evenor_test;

namespace {

TEST(Evenor, LatencyFollowsTheFrameLength)
{
    // Frame length and latency are tied: 176400 samples at 44100 Hz are 4 s, and one and a half
    // frames give 6 s. At 32768 Hz the frame is 163840 samples, or 5 s, hence 7.5 s.
    const struct
    {
        int rate;
        double latency;
        std::size_t frame;
    } cases[] = {{44100, 6.0, 176400}, {48000, 6.0, 192000}, {32768, 7.5, 163840}, {32000, 6.0, 128000},
                 {22050, 6.0, 88200},  {11025, 6.0, 44100},  {8000, 6.0, 32000},   {192000, 6.0, 768000}};
    for (const auto& test : cases) {
        Evenor unit;
        EXPECT_EQ(unit.Initialize(floatFormat(test.rate, 2)), 0);
        EXPECT_DOUBLE_EQ(unit.GetLatency(), test.latency) << test.rate;
        EXPECT_DOUBLE_EQ(unit.GetTailTime(), test.latency);
        // The lower-case method reports a single frame in seconds, so 6.0 / 1.5 = 4.0, while the
        // two checks above include the extra half frame.
        EXPECT_DOUBLE_EQ(unit.getLatency(), test.latency / 1.5);
        EXPECT_EQ(Evenor::frameLength(unsigned(test.rate)), test.frame);
    }
}

TEST(Evenor, ParametersAndLimits)
{
    Evenor unit;
    // The undo manager is one instance for the whole process, so entries left by another test
    // would spoil the count below.
    UndoManager::getInstance().clear();
    EXPECT_EQ(unit.effectName(), QStringLiteral("Evenor"));
    EXPECT_EQ(unit.GetParameter(kParameterId_OnOff), 0.0f);
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 80.0f);
    EXPECT_EQ(unit.GetParameter(kParameterId_OutGain), -12.0f);
    EXPECT_TRUE(UndoManager::getInstance().actions(true).isEmpty()) << "defaults make no undo entries";
    EXPECT_EQ(kMinimumValue_OutGainEvenor, -24);
    EXPECT_EQ(kMaximumValue_OutGainEvenor, 0);
    EXPECT_EQ(kDefaultValue_OutGainEvenor, -12);
    EXPECT_EQ(kDefaultValue_StrengthEvenor, 80);

    int viewer = 0;
    // Only the address of viewer matters. It stands for a sender that is neither null nor the
    // unit, which is the kind of change that must leave an undo entry.
    unit.SetParameter(kParameterId_OutGain, -6.0f, &viewer);
    // Fatal on purpose: front() on an empty list is undefined.
    ASSERT_EQ(UndoManager::getInstance().actions(true).size(), 1);
    EXPECT_EQ(UndoManager::getInstance().actions(true).front(), QStringLiteral("Evenor Output gain change"));
    UndoManager::getInstance().clear();
}

TEST(Evenor, PropertyTable)
{
    Evenor unit;
    unit.Initialize(floatFormat(44100, 2));
    const struct
    {
        AudioUnitPropertyID id;
        unsigned int size;
        unsigned char writable;
    } cases[] = {{kPropertyId_LevelEvenor, 8, 0},          {kPropertyId_PeakHoldEvenor, 8, 1},
                 {kPropertyId_SnapshotEvenor, 8, 0},       {kPropertyId_SnapshotFramesEvenor, 4, 0},
                 {kPropertyId_FramesPerBarEvenor, 4, 1},   {kPropertyId_SlowWarningEvenor, 1, 0},
                 {kPropertyId_AuxFlagEvenor, 1, 0},        {kPropertyId_ReservedEvenor, 4, 0},
                 {kPropertyId_CreateView, 8, 0},           {kPropertyId_OnOffEnabled, 1, 1}};
    for (const auto& test : cases) {
        // 99 matches no expected size or flag, so a property that goes unanswered shows up as a
        // mismatch instead of passing on a leftover value.
        unsigned int size = 99;
        unsigned char writable = 99;
        EXPECT_EQ(unit.GetPropertyInfo(test.id, 0, 0, size, writable), 0);
        EXPECT_EQ(size, test.size) << test.id;
        EXPECT_EQ(writable, test.writable) << test.id;
    }
    unsigned int size = 99;
    unsigned char writable = 99;
    // An id the unit doesn't answer must leave both arguments as the caller set them, which is why
    // 99 is the expected result here.
    unit.GetPropertyInfo(64005, 0, 0, size, writable);
    EXPECT_EQ(size, 99u) << "64005 is not the leveller's";

    double level = 0;
    unit.GetProperty(kPropertyId_LevelEvenor, 0, 0, &level);
    // -57 is the floor of the meter, reported as long as nothing audible has come out.
    EXPECT_EQ(level, -57.0);
    std::int32_t span = 0;
    unit.GetProperty(kPropertyId_SnapshotFramesEvenor, 0, 0, &span);
    // 441000 frames are 10 s at the 44100 Hz passed to Initialize.
    EXPECT_EQ(span, 441000);
    // Starting from a non-null marker proves that the call writes the null itself. The marker is
    // only compared, never dereferenced.
    WaveformSnapshot* snapshot = reinterpret_cast<WaveformSnapshot*>(1);
    unit.GetProperty(kPropertyId_SnapshotEvenor, 0, 0, &snapshot);
    EXPECT_EQ(snapshot, nullptr) << "nothing output yet";
    QWidget* view = reinterpret_cast<QWidget*>(1);
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &view);
    EXPECT_EQ(view, nullptr) << "no editor view is registered here";

    // The spy starts counting here, and the order below matters: the two silent properties are set
    // and checked for zero signals before ControlsEnabled raises the count to one.
    QSignalSpy announced(&unit, &AUBase::propertyChanged);
    const double held = -10.0;
    unit.SetProperty(kPropertyId_PeakHoldEvenor, 0, 0, &held, sizeof held);
    double readBack = 0;
    unit.GetProperty(kPropertyId_PeakHoldEvenor, 0, 0, &readBack);
    EXPECT_EQ(readBack, -10.0);
    const std::int32_t perBar = 512;
    unit.SetProperty(kPropertyId_FramesPerBarEvenor, 0, 0, &perBar, sizeof perBar);
    EXPECT_EQ(announced.count(), 0) << "peak hold and frames per bar are stored silently";
    const unsigned char flag = 0;
    unit.SetProperty(kPropertyId_ControlsEnabled, 0, 0, &flag, 1);
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.front().front().value<AudioUnitPropertyID>(), AudioUnitPropertyID(kPropertyId_ControlsEnabled));
}

// At strength 0 the output is the input delayed by one and a half frames,
// sample for sample; the first 6 s at 44.1 kHz are silence.
TEST(Evenor, StrengthZeroIsTheExactlyDelayedDryInput)
{
    const int rate = 44100;
    const std::size_t latency = 264600;
    Evenor unit;
    unit.Initialize(floatFormat(rate, 2));
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 0.0f, nullptr);

    // Three seconds beyond the latency leave 132300 samples of real output to compare after the
    // silent prefix.
    const std::size_t frames = latency + 3 * rate;
    const Channels input = testSignal(rate, frames);
    // With blocks of 250, the prefix ends inside a block: 1058 blocks cover 264500 samples, so the
    // next one holds 100 silent samples and then 150 of the delayed input.
    const Channels output = renderAll(unit, input, frames, 250); // blocks straddle the prefix's end
    for (int c = 0; c < 2; ++c) {
        for (std::size_t k = 0; k < latency; ++k)
            ASSERT_EQ(output[c][k], 0.0f) << c << " " << k;
        // Exact equality is intended, because at strength 0 no gain or rounding may touch the
        // samples. The assertion is fatal so that a misalignment stops at its first sample instead
        // of reporting every later one.
        for (std::size_t k = latency; k < frames; ++k)
            ASSERT_EQ(output[c][k], input[c][k - latency]) << c << " " << k;
    }
}

// A call longer than the rings could take is rendered in slices, with the
// same result as blocks of the usual size.
TEST(Evenor, LongCallsMatchShortBlocks)
{
    const int rate = 8000;
    const std::size_t frames = 48000 + 12 * std::size_t(rate);
    const Channels input = testSignal(rate, frames);
    // Each run builds its own unit, so the block size is the only difference between the two
    // results. Strength stays at its default of 80, which brings the processed path into the
    // comparison too.
    auto run = [&](unsigned int block) {
        Evenor unit;
        unit.Initialize(floatFormat(rate, 2));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        return renderAll(unit, input, frames, block);
    };
    const Channels shortBlocks = run(256);
    // 40000 samples are more than the whole 32000-sample frame at 8 kHz.
    const Channels longCalls = run(40000);
    for (int c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < frames; ++k)
            ASSERT_EQ(longCalls[c][k], shortBlocks[c][k]) << c << " " << k;
}

// Half strength is half processed and half dry, so the dry and the processed
// path must be aligned; switched off, the unit outputs the delayed dry input.
TEST(Evenor, StrengthMixesProcessedAndDelayedDry)
{
    const int rate = 8000;
    const std::size_t latency = 48000;
    const std::size_t frames = latency + 20 * rate;
    const Channels input = testSignal(rate, frames, 0.05f);

    auto run = [&](float strength, float onOff) {
        Evenor unit;
        unit.Initialize(floatFormat(rate, 2));
        unit.SetParameter(kParameterId_OnOff, onOff, nullptr);
        unit.SetParameter(kParameterId_Strength, strength, nullptr);
        // The default of -12 would lower the processed signal by 12 dB. That is about the factor
        // of 4 that the last check of this test asks for.
        unit.SetParameter(kParameterId_OutGain, 0.0f, nullptr);
        // Full and half are only comparable if both contain the processed audio. Had the fallback
        // stepped in during one of the runs, the mix check below would compare different material,
        // so each run also reports its longest render call.
        double longestCall = 0.0;
        Channels output = renderAll(unit, input, frames, 256, &longestCall);
        EXPECT_LT(longestCall, 2.0) << "the processed audio came in time, not from the fallback";
        return output;
    };
    const Channels full = run(80.0f, 1.0f);
    const Channels half = run(40.0f, 1.0f);
    const Channels off = run(80.0f, 0.0f);
    for (int c = 0; c < 2; ++c) {
        // Starting at latency also keeps k - latency from wrapping around, as both are unsigned.
        for (std::size_t k = latency; k < frames; ++k) {
            const float dry = input[c][k - latency];
            // Strength 80 is fully processed, so 40 weighs both paths by 0.5: dry 0.02 and full
            // 0.10 must give 0.06. The small tolerance covers float rounding in the mix, whereas
            // the switched-off output below has no arithmetic to excuse and must match exactly.
            ASSERT_NEAR(half[c][k], 0.5f * dry + 0.5f * full[c][k], 1e-6f) << c << " " << k;
            ASSERT_EQ(off[c][k], dry) << c << " " << k;
        }
    }
    EXPECT_GT(rms(full[0], latency, frames), 4 * rms(input[0], 0, frames - latency)) << "quiet input is raised";
}

// The processed path of input frame x comes out at frame x + 1.5 frames, also
// at the rates where the limiter's delay is not a whole number of blocks.
TEST(Evenor, ProcessedPathIsAlignedWithTheLatency)
{
    for (int rate : {44100, 22050}) {
        const std::size_t latency = 3 * Evenor::frameLength(unsigned(rate)) / 2;
        // The extra 123 samples keep the click off any whole-second position. At 44100 Hz it sits
        // at 220623 and must come out at 485223, well before the end at 617400.
        const std::size_t click = 5 * std::size_t(rate) + 123;
        const std::size_t frames = latency + 8 * std::size_t(rate);
        Channels input(2, std::vector<float>(frames, 0.0f));
        // The quiet sine gives the unit a programme to work on, while the click is 50 times larger
        // and so remains the clear maximum. Strength is left at 80, so the peak found can only
        // come from the processed path.
        for (std::size_t k = 0; k < frames; ++k)
            input[0][k] = input[1][k] = 0.01f * float(std::sin(0.3 * double(k)));
        input[0][click] = 0.5f;
        // Opposite signs in the two channels are why the search below compares absolute values.
        input[1][click] = -0.5f;

        Evenor unit;
        unit.Initialize(floatFormat(rate, 2));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        const Channels output = renderAll(unit, input, frames);
        for (int c = 0; c < 2; ++c) {
            std::size_t loudest = 0;
            for (std::size_t k = 0; k < frames; ++k)
                if (std::fabs(output[c][k]) > std::fabs(output[c][loudest]))
                    loudest = k;
            EXPECT_EQ(loudest, click + latency) << rate << " channel " << c;
        }
    }
}

TEST(Evenor, DigitalSilenceStaysSilence)
{
    // The first 48000 of the 240000 samples would be silent whatever the input, so the remaining
    // 192000 are the real test. Strength 100 adds the extra gain ahead of the analysis, and an
    // exact comparison with zero also catches noise and NaN.
    const int rate = 8000;
    for (float strength : {80.0f, 100.0f}) {
        Evenor unit;
        unit.Initialize(floatFormat(rate, 2));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_Strength, strength, nullptr);
        unit.SetParameter(kParameterId_OutGain, 0.0f, nullptr);
        const std::size_t frames = 30 * std::size_t(rate);
        const Channels output = renderAll(unit, Channels(2, std::vector<float>(frames, 0.0f)), frames);
        for (int c = 0; c < 2; ++c)
            for (std::size_t k = 0; k < frames; ++k)
                ASSERT_EQ(output[c][k], 0.0f) << strength << " " << c << " " << k;
    }
}

// A steady -20 dB programme is brought up; a very quiet but active one (-38 dB)
// gets at most the largest gain (17, times the overlap sum 1.0767 and the 0 dB target gain).
TEST(Evenor, QuietPassagesAreRaisedWithinTheMaximumGain)
{
    const int rate = 8000;
    const std::size_t latency = 48000;
    const std::size_t frames = latency + 30 * std::size_t(rate);
    // For -20 dB the expected gain is 10 dB up to the levelled programme plus 0.64 and 1.6, about
    // 12.2 dB, inside 11 to 13. For -38 dB, reaching -10 would take 28 dB, but a factor of 17 is
    // only 24.6 dB, so with the same two additions the ceiling is about 26.9 dB.
    const struct
    {
        float inputDb;
        double minGainDb, maxGainDb;
    } cases[] = {{-20.0f, 11.0f, 13.0f}, {-38.0f, 25.0f, dB(17.0 * 1.0767 * 1.2023) + 0.05}};
    for (const auto& test : cases) {
        Channels input(2, std::vector<float>(frames));
        // The levels are RMS values, and a sine's peak is sqrt(2) times its RMS: -20 dB gives 0.1
        // RMS and a peak of about 0.141.
        const float amplitude = std::pow(10.0f, test.inputDb / 20.0f) * std::sqrt(2.0f);
        for (std::size_t k = 0; k < frames; ++k)
            input[0][k] = input[1][k] = amplitude * float(std::sin(2 * kPi * 200.0 * double(k) / rate));
        Evenor unit;
        unit.Initialize(floatFormat(rate, 2));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_OutGain, 0.0f, nullptr);
        const Channels output = renderAll(unit, input, frames);

        // A steady stretch well inside the programme, whole seconds apart.
        for (std::size_t second = 10; second < 25; ++second) {
            const std::size_t from = latency + second * rate;
            // The input window lies one latency earlier, so both levels describe the same
            // material. One second holds 200 whole periods of the 200 Hz tone, so the RMS doesn't
            // depend on where the window starts.
            const double gainDb = dB(rms(output[0], from, from + rate)) - dB(rms(input[0], from - latency, from - latency + rate));
            EXPECT_GT(gainDb, test.minGainDb) << test.inputDb << " dB, second " << second;
            EXPECT_LT(gainDb, test.maxGainDb) << test.inputDb << " dB, second " << second;
        }
    }
}

// The levelled programme sits at -10 dB (plus the +0.64 dB of the overlap sum)
// before the target gain 10^((T + 1.6) / 20); strengths above 80 raise the
// analysis input by up to 24 dB, so material the leveller would leave alone
// as silence (at or under -40 dB) takes part.
TEST(Evenor, TargetAndPreGainSetTheOutputLevel)
{
    const int rate = 8000;
    const std::size_t latency = 48000;
    const std::size_t frames = latency + 20 * std::size_t(rate);
    // The first row works out as -10 + 0.64 - 12 + 1.6 = -19.76 dB. The last two rows share an
    // input of -50 dB: at strength 80 it stays below the -40 dB limit and ends at -47.76, while 24
    // dB more lifts it to -26, so it is levelled to -7.76.
    const struct
    {
        float strength, target, inputDb;
        double outputDb;
    } cases[] = {
        {80.0f, -12.0f, -20.0f, -10.0 + 0.64 - 12.0 + 1.6},
        {80.0f, -24.0f, -20.0f, -10.0 + 0.64 - 24.0 + 1.6},
        {80.0f, 0.0f, -20.0f, -10.0 + 0.64 + 0.0 + 1.6},
        {80.0f, 0.0f, -50.0f, -50.0 + 0.64 + 0.0 + 1.6}, // inactive: left alone
        {100.0f, 0.0f, -50.0f, -10.0 + 0.64 + 0.0 + 1.6}, // +24 dB: now active and levelled
    };
    for (const auto& test : cases) {
        Channels input(2, std::vector<float>(frames));
        const float amplitude = std::pow(10.0f, test.inputDb / 20.0f) * std::sqrt(2.0f);
        for (std::size_t k = 0; k < frames; ++k)
            input[0][k] = input[1][k] = amplitude * float(std::sin(2 * kPi * 200.0 * double(k) / rate));
        Evenor unit;
        unit.Initialize(floatFormat(rate, 2));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_Strength, test.strength, nullptr);
        unit.SetParameter(kParameterId_OutGain, test.target, nullptr);
        const Channels output = renderAll(unit, input, frames);
        // The measurement skips the first 8 s after the latency and then spans 8 s, which is two
        // whole frames at 8 kHz.
        const std::size_t from = latency + 8 * std::size_t(rate);
        EXPECT_NEAR(dB(rms(output[1], from, from + 8 * std::size_t(rate))), test.outputDb, 0.5)
            << "strength " << test.strength << " target " << test.target << " input " << test.inputDb;
    }
}

TEST(Evenor, MeterAndSnapshotFollowTheOutput)
{
    const int rate = 8000;
    const std::size_t latency = 48000;
    Evenor unit;
    unit.Initialize(floatFormat(rate, 2));
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    const std::int32_t perBar = 100;
    unit.SetProperty(kPropertyId_FramesPerBarEvenor, 0, 0, &perBar, sizeof perBar);

    const Channels input = testSignal(rate, latency + 12 * rate);
    // 47000 samples stop short of the 48000-sample prefix, so neither the meter nor the snapshot
    // has seen any output.
    renderAll(unit, input, latency - 1000);
    double level = 0;
    unit.GetProperty(kPropertyId_LevelEvenor, 0, 0, &level);
    EXPECT_EQ(level, -57.0) << "blocks inside the silent prefix";
    WaveformSnapshot* snapshot = nullptr;
    unit.GetProperty(kPropertyId_SnapshotEvenor, 0, 0, &snapshot);
    EXPECT_EQ(snapshot, nullptr);

    // The unit is not reset, so this call carries on from sample 47000: its first 1000 samples
    // finish the prefix, and the other 95000 carry sound.
    renderAll(unit, input, 12 * rate);
    unit.GetProperty(kPropertyId_LevelEvenor, 0, 0, &level);
    EXPECT_GT(level, -45.0);
    double hold = 0;
    unit.GetProperty(kPropertyId_PeakHoldEvenor, 0, 0, &hold);
    EXPECT_GE(hold, level);

    unit.GetProperty(kPropertyId_SnapshotEvenor, 0, 0, &snapshot);
    ASSERT_NE(snapshot, nullptr);
    // The caller owns the snapshot it is handed, so it is wrapped at once and freed even if a
    // later check fails.
    std::unique_ptr<WaveformSnapshot> owned(snapshot);
    EXPECT_EQ(owned->input.size(), owned->output.size());
    EXPECT_LE(owned->output.size(), int(4 * 10 * rate));
    EXPECT_GT(owned->output.size(), 0);

    // Without audio the level falls back to the floor; the hold stays.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The meter falls with real time and not with rendered samples, so the test polls. The
    // deadline ends the loop if the floor is never reached, and the check after it then reports
    // the failure.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unit.GetProperty(kPropertyId_LevelEvenor, 0, 0, &level);
    } while (level != -57.0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(level, -57.0);
    unit.GetProperty(kPropertyId_PeakHoldEvenor, 0, 0, &hold);
    EXPECT_GT(hold, -57.0);
}

TEST(Evenor, ResetStartsOverWithTheSilentPrefix)
{
    const int rate = 8000;
    const std::size_t latency = 48000;
    Evenor unit;
    unit.Initialize(floatFormat(rate, 1));
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 0.0f, nullptr);
    const Channels input = testSignal(rate, latency + 4 * rate);
    const Channels first(1, input[0]);
    // Fills the unit with old audio so that the reset has something to clear. Without the reset,
    // the next render would begin with first[0][32000], since 80000 samples went in and the delay
    // is 48000.
    renderAll(unit, first, latency + 4 * rate);

    unit.resetData();
    const Channels output = renderAll(unit, first, latency + 4 * rate);
    for (std::size_t k = 0; k < latency; ++k)
        ASSERT_EQ(output[0][k], 0.0f) << k;
    for (std::size_t k = latency; k < output[0].size(); ++k)
        ASSERT_EQ(output[0][k], first[0][k - latency]) << k;
}

} // namespace
