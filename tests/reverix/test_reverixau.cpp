/*
 * Drives a ReverixAU as a host would: Initialize, parameters, then noise, bursts or constant
 * signals streamed through Render, with samples, properties and undo entries checked afterwards.
 * The stream tests rest on one alignment, output frame 10240 + t belonging to input frame t after
 * leading silence. Expected samples come from the input itself, because strength 0 gives it back
 * delayed, or from processedReference, which runs a separate deverberator on the same block
 * schedule. Signals and random call sizes are seeded, so a failing frame can be reproduced. The
 * undo manager is shared by the process, so tests that inspect it clear it first.
 */
#include "ReverixTestSupport.h"

#include "BandParameters.h"
#include "UndoManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <thread>

namespace {

using namespace reverixtest;
using namespace std::chrono_literals;

// The value is 10240 frames, five blocks of 2048. Adding it to an input index gives the output
// index that carries the same instant.
constexpr std::size_t kLatency = ReverixAU::kLatencyFrames;

// Each call seeds its own generator, so equal arguments give equal samples. Using different seeds
// for the channels of one stream lets a mix-up between them show.
std::vector<float> noise(std::size_t length, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> signal(length);
    for (float& x : signal)
        x = uniform(generator);
    return signal;
}

// The generator sits behind a shared pointer because std::function copies its target: copies of
// the returned function continue one common sequence instead of each replaying it from the start.
// Both bounds are inclusive.
std::function<unsigned()> randomCallSizes(unsigned seed, unsigned smallest = 1, unsigned largest = 256)
{
    auto generator = std::make_shared<std::mt19937>(seed);
    return [generator, smallest, largest] {
        return std::uniform_int_distribution<unsigned>(smallest, largest)(*generator);
    };
}

std::function<unsigned()> fixedCallSize(unsigned frames)
{
    return [frames] { return frames; };
}

// A new unit is off, with strength 80 and output gain 0, so a test that expects processing has to
// raise the switch first. The gain stays as it was.
void switchOn(ReverixAU& unit, float strength)
{
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, strength, nullptr);
}

// What the unit should hand out: the channel in 2048-sample blocks through a
// dereverberator of its own, the first block four times, the first five
// results dropped. Element t is processed input frame t.
std::vector<float> processedReference(const std::vector<float>& input, int sampleRate, float strength)
{
    deverberator::Settings settings;
    settings.attack = 40.0f;
    settings.release = 400.0f;
    settings.ratioAmount = 0.2f;
    // Ratio defaults are divided by 1000 while volume defaults go in unscaled. The unit's samples
    // are compared with this reference for exact equality, so every setting here has to agree with
    // what the unit uses.
    for (const BandParameter& ratio : kRatioParameters)
        settings.ratios.push_back(ratio.defaultValue / 1000.0f);
    for (const BandParameter& volume : kVolumeParameters)
        settings.volumes.push_back(volume.defaultValue);
    deverberator reference(2048, sampleRate, deverberator::SplitterFft, true, 2, settings);

    // Strength runs against the ratio amount: 0 gives 1, 80 gives 0.2 and 100 gives 0. The
    // arithmetic is done in double and narrowed once at the end, since a different rounding could
    // break the exact comparison.
    const float ratioAmount = float(1.0 - double(strength) / 100.0);
    std::vector<float> output;
    std::vector<float> block(2048);
    int calls = 0;
    for (std::size_t start = 0; start + 2048 <= input.size(); start += 2048) {
        for (int copy = 0; copy < (start == 0 ? 4 : 1); ++copy) {
            // process overwrites the block with its result, so each of the four copies has to be
            // filled from the input again.
            std::copy_n(input.begin() + std::ptrdiff_t(start), 2048, block.begin());
            reference.process(block, 40, 400, ratioAmount, 1, 1, 1, 0, &settings.ratios, &settings.volumes);
            // The first block makes calls 1 to 4 and the second makes call 5, so the first kept
            // result comes from call 6, which feeds the third block and returns the first one
            // processed. Twenty input blocks make 23 calls and leave 18 blocks of output.
            if (++calls > 5)
                output.insert(output.end(), block.begin(), block.end());
        }
    }
    return output;
}

// Sums squares over the half-open range from 'from' to 'to'. An end beyond the signal is cut to
// its size, and a range starting beyond it gives 0.
double energy(const std::vector<float>& signal, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, signal.size()); ++i)
        sum += double(signal[i]) * signal[i];
    return sum;
}

TEST(ReverixAU, ConstructorDefaultsWithoutUndoEntries)
{
    // Removes entries left by tests that ran earlier in the process. The empty list expected below
    // then shows that constructing the unit recorded nothing.
    UndoManager::getInstance().clear();
    ReverixAU unit;
    EXPECT_EQ(unit.effectName(), QStringLiteral("Reverix"));
    const struct
    {
        int id;
        float value;
    } defaults[] = {{kParameterId_OnOff, 0}, {kParameterId_Strength, 80}, {kParameterId_Sample, 0},
                    {kParameterId_OutGain, 0}, {kParameterId_Low, 100}, {kParameterId_Mid, 100},
                    {kParameterId_High, 100}};
    for (const auto& parameter : defaults)
        EXPECT_EQ(unit.GetParameter(parameter.id), parameter.value) << parameter.id;
    EXPECT_TRUE(UndoManager::getInstance().actions(true).isEmpty());
    EXPECT_EQ(unit.GetLatency(), 0.0) << "no rate before Initialize";
}

TEST(ReverixAU, ParameterChangesAreUndoable)
{
    UndoManager::getInstance().clear();
    ReverixAU unit;
    int view = 0;
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    // The step from 80 to 50 has to give exactly one undo entry, named after effect and parameter,
    // and one signal. Undo must then bring back 80, the value the constructor set.
    unit.SetParameter(kParameterId_Strength, 50.0f, &view);
    ASSERT_EQ(UndoManager::getInstance().actions(true), QStringList{QStringLiteral("Reverix Strength change")});
    EXPECT_EQ(changed.count(), 1);
    UndoManager::getInstance().undo();
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 80.0f);
    UndoManager::getInstance().clear();
}

TEST(ReverixAU, LatencyIsTenThousandFramesAtAnyRate)
{
    for (int rate : {44100, 48000, 96000}) {
        ReverixAU unit;
        EXPECT_EQ(unit.Initialize(floatFormat(rate, 2)), 0);
        // The latency is fixed in frames, so in seconds it shrinks as the rate grows: about 0.213
        // s at 48000 Hz and 0.107 s at 96000 Hz.
        EXPECT_DOUBLE_EQ(unit.GetLatency(), 10240.0 / rate);
        EXPECT_DOUBLE_EQ(unit.GetTailTime(), unit.GetLatency());
    }
}

// Output frame 10240 + t is processed input frame t, whatever the call sizes.
TEST(ReverixAU, OutputIsTheProcessedInputTenThousandFramesLate)
{
    for (int rate : {44100, 48000}) {
        ReverixAU unit;
        unit.Initialize(floatFormat(rate, 2));
        switchOn(unit, 80.0f);
        // The channels differ in seed and level, so swapped buffers or state shared between them
        // would fail the exact comparison. Each channel gets a reference run of its own.
        const Channels input = {noise(2048 * 20, 1), noise(2048 * 20, 2, 0.1f)};
        const Channels output = renderStream(unit, input, randomCallSizes(unsigned(rate)));

        for (std::size_t c = 0; c < input.size(); ++c) {
            for (std::size_t t = 0; t < kLatency; ++t)
                ASSERT_EQ(output[c][t], 0.0f) << "leading silence, frame " << t;
            const std::vector<float> expected = processedReference(input[c], rate, 80.0f);
            // Keeps a short reference from ending the comparison early. After the latency 30720
            // output frames remain and the reference holds 36864, so 15 blocks are compared, above
            // the 14 demanded below.
            ASSERT_GE(expected.size(), output[c].size() - kLatency - 2048);
            std::size_t compared = 0;
            for (std::size_t t = 0; t + kLatency < output[c].size() && t < expected.size(); ++t, ++compared)
                ASSERT_EQ(output[c][kLatency + t], expected[t]) << rate << " Hz, channel " << c << ", frame " << t;
            EXPECT_GT(compared, 2048u * 14);
        }
    }
}

TEST(ReverixAU, StrengthZeroIsTheInputDelayed)
{
    for (int rate : {44100, 48000}) {
        // Besides small random calls there is a size of 20000 frames, longer than the latency and
        // spanning more than nine blocks, so a single call has to take in and hand out several of
        // them.
        for (const auto& callSizes : {randomCallSizes(7), fixedCallSize(20000)}) {
            ReverixAU unit;
            unit.Initialize(floatFormat(rate, 1));
            switchOn(unit, 0.0f);
            const Channels input = {noise(2048 * 16, 3)};
            const Channels output = renderStream(unit, input, callSizes);
            float worst = 0.0f;
            for (std::size_t t = 0; t + kLatency < input[0].size(); ++t)
                worst = std::max(worst, std::fabs(output[0][kLatency + t] - input[0][t]));
            EXPECT_LT(worst, 2e-5f) << rate;
        }
    }
}

TEST(ReverixAU, OutputGainScalesTheOutput)
{
    // The factors are 10 to the power of dB / 20, so 6 dB gives 1.9952623 and -12 dB gives
    // 0.25118864. At strength 0 the gain is the remaining difference between the delayed input and
    // the output.
    const struct
    {
        float gainDb;
        float factor;
    } cases[] = {{0.0f, 1.0f}, {6.0f, 1.9952623f}, {-12.0f, 0.25118864f}};
    for (const auto& test : cases) {
        ReverixAU unit;
        unit.Initialize(floatFormat(48000, 1));
        switchOn(unit, 0.0f);
        unit.SetParameter(kParameterId_OutGain, test.gainDb, nullptr);
        const Channels input = {noise(2048 * 10, 4, 0.2f)};
        const Channels output = renderStream(unit, input, fixedCallSize(256));
        // A step of 97 shares no factor with 256 or 2048, so the sampled frames fall at changing
        // positions within calls and blocks.
        for (std::size_t t = 0; t + kLatency < input[0].size(); t += 97)
            ASSERT_NEAR(output[0][kLatency + t], input[0][t] * test.factor, 1e-4) << test.gainDb;
    }
}

// Blocks handed on while the effect is off come out unprocessed, at the same
// place where their processed version would have, and without output gain.
TEST(ReverixAU, BlocksCompletedWhileOffComeOutUnprocessedInPlace)
{
    const int rate = 44100;
    ReverixAU unit;
    unit.Initialize(floatFormat(rate, 1));
    switchOn(unit, 100.0f);
    unit.SetParameter(kParameterId_OutGain, 6.0f, nullptr);
    const Channels input = {noise(2048 * 24, 9)};
    // The switch goes off at frame 14636 and on again at 27624, both in the middle of a block.
    // Blocks 5 to 10 complete in between, at frames 16384 to 26624, which makes six unprocessed
    // blocks.
    const std::size_t offFrom = 2048 * 7 + 300;
    const std::size_t offTo = 2048 * 13 + 1000;

    // Which calls were off, by the last frame they carried.
    std::vector<std::pair<std::size_t, bool>> calls;
    const Channels output = renderStream(unit, input, randomCallSizes(21), [&](std::size_t first, unsigned frames) {
        // A call is on or off as a whole, judged by its first frame, so one that straddles offFrom
        // still counts as on. The number recorded with it is one past its last frame.
        const bool off = first >= offFrom && first < offTo;
        unit.SetParameter(kParameterId_OnOff, off ? 0.0f : 1.0f, nullptr);
        calls.emplace_back(first + frames, off);
    });

    const std::vector<float> processed = processedReference(input[0], rate, 100.0f);
    const float gain = 1.9952623f;
    int offBlocks = 0;
    for (std::size_t block = 0; (block + 1) * 2048 + kLatency <= input[0].size(); ++block) {
        // The dereverberator hands block b back when block b + 2 completes;
        // the call in which that block's last frame arrived decides.
        const std::size_t completedAt = (block + 3) * 2048;
        // Calls are stored in stream order, so the first one that ends at or beyond completedAt
        // brought the deciding frame. For block 5 that is the call reaching frame 16384, inside
        // the off span.
        bool off = false;
        for (const auto& call : calls)
            if (call.first >= completedAt) {
                off = call.second;
                break;
            }
        offBlocks += off;
        for (std::size_t k = 0; k < 2048; ++k) {
            const std::size_t t = block * 2048 + k;
            // Block b is decided at (b + 3) * 2048 but comes out from (b + 5) * 2048, when the
            // switch may have changed again. Both branches therefore accept the sample with or
            // without gain.
            const float out = output[0][kLatency + t];
            if (off) {
                // Handed out by an on call it gets the gain, by an off call not.
                ASSERT_TRUE(out == input[0][t] || out == input[0][t] * gain) << "block " << block << " frame " << k;
            } else {
                ASSERT_TRUE(out == processed[t] || out == processed[t] * gain) << "block " << block << " frame " << k << " out " << out << " processed " << processed[t] << " input " << input[0][t];
            }
        }
    }
    // Fails a run in which too few blocks were judged off for the unprocessed branch to mean
    // anything.
    EXPECT_GE(offBlocks, 5);
}

// A dry signal in a synthetic room: the late reverberation falls clearly at
// strength 100 while the direct sound keeps its level.
TEST(ReverixAU, RemovesLateReverberationAndKeepsTheDirectSound)
{
    const int rate = 48000;
    const double burstSeconds = 0.15;
    const double periodSeconds = 1.0;
    const int bursts = 5;
    // The extra half second keeps the last late window complete after the latency is cut off:
    // 264000 - 10240 leaves 253760 frames, and that window ends at 240000.
    const std::size_t length = std::size_t((bursts * periodSeconds + 0.5) * rate);

    std::vector<float> dry(length, 0.0f);
    const std::vector<float> source = noise(length, 17, 0.5f);
    // Each burst takes its own 7200 frames of the noise. The rest of every second stays silent, so
    // what is heard there comes from the room.
    for (int b = 0; b < bursts; ++b)
        for (std::size_t i = 0; i < std::size_t(burstSeconds * rate); ++i) {
            const std::size_t at = std::size_t(b * periodSeconds * rate) + i;
            dry[at] = source[at];
        }

    // The room: the direct path, then exponentially decaying noise from 3 ms
    // on with a reverberation time of 0.8 s.
    const std::size_t roomLength = std::size_t(0.8 * rate);
    std::vector<float> room(roomLength, 0.0f);
    room[0] = 1.0f;
    const std::vector<float> diffuse = noise(roomLength, 23, 1.0f);
    // exp(-6.9) is about 0.001, so the tail has fallen by 60 dB at 0.8 s, which is the usual
    // meaning of reverberation time.
    for (std::size_t i = std::size_t(0.003 * rate); i < roomLength; ++i)
        room[i] = 0.035f * diffuse[i] * float(std::exp(-6.9 * double(i) / rate / 0.8));

    // Convolution through the spectra.
    const int n = cv::getOptimalDFTSize(int(length + roomLength));
    // Multiplying spectra convolves circularly. Padding both signals with zeros to at least length
    // + roomLength, 302400 samples, keeps the tail from wrapping round into the beginning.
    cv::Mat a = cv::Mat::zeros(1, n, CV_32F), h = cv::Mat::zeros(1, n, CV_32F);
    std::copy(dry.begin(), dry.end(), a.ptr<float>());
    std::copy(room.begin(), room.end(), h.ptr<float>());
    cv::Mat spectrumA, spectrumH, product, wet;
    cv::dft(a, spectrumA);
    cv::dft(h, spectrumH);
    cv::mulSpectrums(spectrumA, spectrumH, product, 0);
    // DFT_SCALE divides by n; without it the wet signal would come out n times too large.
    cv::dft(product, wet, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    const Channels input = {std::vector<float>(wet.ptr<float>(), wet.ptr<float>() + length)};

    ReverixAU unit;
    unit.Initialize(floatFormat(rate, 1));
    switchOn(unit, 100.0f);
    Channels output = renderStream(unit, input, fixedCallSize(256));
    // With the latency removed, input and output share the same indices in the windows below.
    output[0].erase(output[0].begin(), output[0].begin() + std::ptrdiff_t(kLatency));

    double directBefore = 0, directAfter = 0, lateBefore = 0, lateAfter = 0;
    // The first burst warms the envelopes up; measure the others.
    for (int b = 1; b < bursts; ++b) {
        const std::size_t start = std::size_t(b * periodSeconds * rate);
        const std::size_t end = start + std::size_t(burstSeconds * rate);
        directBefore += energy(input[0], start, end);
        directAfter += energy(output[0], start, end);
        // The late window opens 0.1 s after the burst, which leaves out the early decay, and
        // closes where the next burst begins. For burst 1 it covers frames 60000 to 96000.
        const std::size_t lateFrom = end + std::size_t(0.1 * rate);
        const std::size_t lateTo = start + std::size_t(periodSeconds * rate);
        lateBefore += energy(input[0], lateFrom, lateTo);
        lateAfter += energy(output[0], lateFrom, lateTo);
    }
    // These are ratios of energies, hence 10 and not 20 times the logarithm. Staying within 3 dB
    // means a factor of about two at most, and -8 dB means less than 16 percent of the late energy
    // is left.
    const double directChange = 10.0 * std::log10(directAfter / directBefore);
    const double lateChange = 10.0 * std::log10(lateAfter / lateBefore);
    EXPECT_NEAR(directChange, 0.0, 3.0);
    EXPECT_LT(lateChange, -8.0);
}

TEST(ReverixAU, PropertiesAnsweredByTheUnit)
{
    ReverixAU unit;
    unit.Initialize(floatFormat(44100, 2));
    const struct
    {
        AudioUnitPropertyID id;
        unsigned int size;
        unsigned char writable;
    } infos[] = {{kPropertyId_ReservedReverix, 4, 0},  {kPropertyId_LevelReverix, 8, 0},
                 {kPropertyId_PeakHoldReverix, 8, 1}, {kPropertyId_SnapshotReverix, 8, 0},
                 {kPropertyId_SnapshotFramesReverix, 4, 0}, {kPropertyId_FramesPerBarReverix, 4, 1},
                 {kPropertyId_CreateView, 8, 0}};
    for (const auto& info : infos) {
        // 99 is none of the expected values, so a query that leaves its outputs untouched fails.
        unsigned int size = 99;
        unsigned char writable = 99;
        EXPECT_EQ(unit.GetPropertyInfo(info.id, 0, 0, size, writable), 0);
        EXPECT_EQ(size, info.size) << info.id;
        EXPECT_EQ(writable, info.writable) << info.id;
    }

    std::int32_t value = 0;
    unit.GetProperty(kPropertyId_ReservedReverix, 0, 0, &value);
    EXPECT_EQ(value, 1);
    unit.GetProperty(kPropertyId_SnapshotFramesReverix, 0, 0, &value);
    EXPECT_EQ(value, 4 * 44100);
    value = 1234;
    unit.GetProperty(kPropertyId_FramesPerBarReverix, 0, 0, &value);
    EXPECT_EQ(value, 1234) << "frames per bar is written only";

    // Starts as a non-null pointer, so the null expected afterwards has to be written by
    // GetProperty.
    void* view = &value;
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &view);
    EXPECT_EQ(view, nullptr) << "no view is registered";

    QSignalSpy announced(&unit, &AUBase::propertyChanged);
    const double reset = -57.0;
    unit.SetProperty(kPropertyId_PeakHoldReverix, 0, 0, &reset, sizeof reset);
    const std::int32_t bar = 100;
    unit.SetProperty(kPropertyId_FramesPerBarReverix, 0, 0, &bar, sizeof bar);
    EXPECT_EQ(announced.count(), 0) << "the unit's own writable properties are not announced";
    // The spy counts from its creation, so a total of 1 here belongs to this call alone. The two
    // writes in scope 0 added nothing.
    unit.SetProperty(kPropertyId_PeakHoldReverix, 1, 0, &reset, sizeof reset);
    EXPECT_EQ(announced.count(), 1) << "another scope goes to the base";
}

TEST(ReverixAU, LevelPeakHoldAndDecay)
{
    ReverixAU unit;
    unit.Initialize(floatFormat(48000, 2));
    switchOn(unit, 0.0f);
    double level = 0.0;
    unit.GetProperty(kPropertyId_LevelReverix, 0, 0, &level);
    EXPECT_EQ(level, -57.0);

    // A constant 0.5 in both channels reads about -6 dB once it comes out.
    const Channels input(2, std::vector<float>(48000, 0.5f));
    // One second is 48000 frames, so the constant fills the output once the 10240 frames of
    // leading silence have passed. 20 * log10(0.5) is -6.02 dB.
    renderStream(unit, input, fixedCallSize(256));
    unit.GetProperty(kPropertyId_LevelReverix, 0, 0, &level);
    EXPECT_NEAR(level, -6.02, 0.05);
    double peakHold = 0.0;
    unit.GetProperty(kPropertyId_PeakHoldReverix, 0, 0, &peakHold);
    EXPECT_NEAR(peakHold, -6.02, 0.05);

    const Channels quiet(2, std::vector<float>(2048, 0.0f));
    // The first 10240 frames out still carry the old 0.5. The silence behind them lasts long
    // enough for the reading to reach the floor, which is exactly -57.
    renderStream(unit, Channels(2, std::vector<float>(48000, 0.0f)), fixedCallSize(256));
    unit.GetProperty(kPropertyId_LevelReverix, 0, 0, &level);
    EXPECT_EQ(level, -57.0) << "silence";
    unit.GetProperty(kPropertyId_PeakHoldReverix, 0, 0, &peakHold);
    EXPECT_NEAR(peakHold, -6.02, 0.05) << "the hold stays until reset";
    const double reset = -57.0;
    unit.SetProperty(kPropertyId_PeakHoldReverix, 0, 0, &reset, sizeof reset);
    unit.GetProperty(kPropertyId_PeakHoldReverix, 0, 0, &peakHold);
    EXPECT_EQ(peakHold, -57.0);

    // Without calls the level falls back to the floor after 0.4 s.
    renderStream(unit, input, fixedCallSize(256));
    // Polling with a limit lets a slow machine pass, while a level that never falls ends in a
    // failed check instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    do {
        std::this_thread::sleep_for(20ms);
        unit.GetProperty(kPropertyId_LevelReverix, 0, 0, &level);
    } while (level != -57.0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(level, -57.0);
}

// The pointer starts as a non-null dummy, so a null result proves that GetProperty wrote it. The
// caller owns the snapshot and the returned unique_ptr deletes it.
std::unique_ptr<WaveformSnapshot> takeSnapshot(ReverixAU& unit)
{
    WaveformSnapshot* snapshot = reinterpret_cast<WaveformSnapshot*>(std::uintptr_t(1));
    unit.GetProperty(kPropertyId_SnapshotReverix, 0, 0, &snapshot);
    return std::unique_ptr<WaveformSnapshot>(snapshot);
}

// The strips show input and output of the same instants, also once whole bars are dropped.
TEST(ReverixAU, SnapshotShowsAlignedInputAndOutput)
{
    const int rate = 8000;
    for (std::int32_t framesPerBar : {0, 1000}) {
        ReverixAU unit;
        unit.Initialize(floatFormat(rate, 2));
        switchOn(unit, 0.0f);
        unit.SetProperty(kPropertyId_FramesPerBarReverix, 0, 0, &framesPerBar, sizeof framesPerBar);
        // 256 frames are far short of the latency, so just leading silence has come out and no
        // snapshot may be offered.
        renderStream(unit, Channels(2, std::vector<float>(256, 0.1f)), fixedCallSize(256));
        EXPECT_EQ(takeSnapshot(unit), nullptr) << "no output yet";

        const Channels input = {noise(70000, 31), noise(70000, 32)};
        renderStream(unit, input, randomCallSizes(5));
        const std::unique_ptr<WaveformSnapshot> snapshot = takeSnapshot(unit);
        ASSERT_NE(snapshot, nullptr);
        // Four seconds at 8000 Hz are 32000 floats of four bytes, 128000 bytes per strip. The
        // 70000 frames rendered cover that span more than twice.
        ASSERT_EQ(snapshot->input.size(), 4 * 4 * rate);
        ASSERT_EQ(snapshot->output.size(), snapshot->input.size());
        const float* in = reinterpret_cast<const float*>(snapshot->input.constData());
        const float* out = reinterpret_cast<const float*>(snapshot->output.constData());
        // At strength 0 the output is the delayed input, so the strips agree when the snapshot
        // makes up for the latency. With noise, a shift by a single frame would already exceed the
        // bound.
        float worst = 0.0f;
        for (int k = 0; k < 4 * rate; ++k)
            worst = std::max(worst, std::fabs(in[k] - out[k]));
        EXPECT_LT(worst, 1e-4f) << "frames per bar " << framesPerBar;
    }
}

TEST(ReverixAU, SecondInitializeKeepsTheStreamUnlessTheChannelsChange)
{
    ReverixAU unit;
    unit.Initialize(floatFormat(48000, 1));
    switchOn(unit, 0.0f);
    const Channels first = {noise(20000, 41)};
    renderStream(unit, first, fixedCallSize(256));

    unit.Initialize(floatFormat(48000, 1));
    const Channels second = {noise(4096, 42)};
    Channels output = renderStream(unit, second, fixedCallSize(256));
    // Frame 20000 + t of the stream carries input frame 20000 + t - 10240, from the first part.
    EXPECT_NEAR(output[0][0], first[0][20000 - kLatency], 2e-5);
    // 20000 + 4095 - 10240 is 13855, still inside the first part: the second part is shorter than
    // the latency, so none of its own frames have come out yet.
    EXPECT_NEAR(output[0][4095], first[0][20000 + 4095 - kLatency], 2e-5);

    unit.Initialize(floatFormat(48000, 2));
    // These 4096 frames are fewer than the latency, so silence is expected throughout. A stream
    // that had been kept would hand out its delayed noise here.
    output = renderStream(unit, Channels(2, second[0]), fixedCallSize(256));
    for (const std::vector<float>& channel : output)
        for (float x : channel)
            ASSERT_EQ(x, 0.0f) << "a new channel layout starts with leading silence again";
}

TEST(ReverixAU, ResetDataStartsTheStreamAgain)
{
    ReverixAU unit;
    unit.Initialize(floatFormat(44100, 1));
    switchOn(unit, 0.0f);
    // Leaves noise waiting in the stream. Anything that survived resetData would break the leading
    // silence checked below.
    renderStream(unit, {noise(30000, 51)}, randomCallSizes(3));
    unit.resetData();
    const Channels input = {noise(2048 * 8, 52)};
    const Channels output = renderStream(unit, input, randomCallSizes(4));
    for (std::size_t t = 0; t < kLatency; ++t)
        ASSERT_EQ(output[0][t], 0.0f);
    for (std::size_t t = 0; t + kLatency < input[0].size(); ++t)
        ASSERT_NEAR(output[0][kLatency + t], input[0][t], 2e-5);
}

// A host that hands fewer buffers than channels, or calls before Initialize,
// gets its input back instead of a crash.
TEST(ReverixAU, MismatchedCallsPassTheInputThrough)
{
    ReverixAU unit;
    std::vector<float> in(64, 0.25f), out(64, 0.0f);
    std::vector<AudioBuffer> inBuffers{{in.data()}}, outBuffers{{out.data()}};
    unit.Render(inBuffers, outBuffers, AudioTimeStamp{}, 64);
    EXPECT_EQ(out, in) << "before Initialize";

    unit.Initialize(floatFormat(44100, 2));
    // Zeroed before each case, so a match with the input cannot be left over from the case before.
    std::fill(out.begin(), out.end(), 0.0f);
    unit.Render(inBuffers, outBuffers, AudioTimeStamp{}, 64);
    EXPECT_EQ(out, in) << "one buffer for two channels";

    ReverixAU rateless;
    rateless.Initialize(floatFormat(0, 1));
    std::fill(out.begin(), out.end(), 0.0f);
    // 300 calls carry 19200 frames, more than nine blocks, so the pass-through has to hold well
    // beyond the latency and not just for the first call.
    for (int call = 0; call < 300; ++call)
        rateless.Render(inBuffers, outBuffers, AudioTimeStamp{}, 64);
    EXPECT_EQ(out, in) << "no sample rate";
}

// Rates too low for most bands still run: the bands that fit are used.
TEST(ReverixAU, VeryLowRatesRun)
{
    for (int rate : {100, 200, 400}) {
        ReverixAU unit;
        unit.Initialize(floatFormat(rate, 1));
        switchOn(unit, 100.0f);
        // Eight blocks leave 6144 frames after the latency, so processed samples are checked as
        // well as the leading silence.
        const Channels input = {noise(2048 * 8, 61)};
        const Channels output = renderStream(unit, input, fixedCallSize(256));
        for (float x : output[0])
            ASSERT_TRUE(std::isfinite(x)) << rate;
    }
}

} // namespace
