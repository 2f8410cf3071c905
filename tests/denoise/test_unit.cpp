/*
 * Drives a DenoiseUnit the way a plug-in host would: Initialize with a format, SetParameter,
 * Render in blocks, then GetProperty to see what came of it. The render helper slices whole
 * signals into blocks, so a test can compare output frame i with input frame i - 2048, the delay
 * that bypassed and processed audio share. A second group of tests follows the noise model, an
 * 8212-byte blob that appears with the engine, can be read, written or refused, and is dropped by
 * a new sample or a new channel count. State lives in the unit between Render calls, so the order
 * of calls inside a test matters.
 */
#include "DenoiseUnit.h"
#include "denoise.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace testsignals;

// Counted in frames, so it holds at each sample rate used here, while the delay in seconds changes
// with the rate.
constexpr std::size_t kLatency = 2048;

// 32-bit float samples, matching the float vectors that render() hands over without conversion.
QAudioFormat floatFormat(int rate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleType(QAudioFormat::Float);
    format.setSampleSize(32);
    return format;
}

// Renders whole signals through a unit in blocks of `block` frames.
std::vector<std::vector<float>> render(DenoiseUnit& unit, std::vector<std::vector<float>> in, std::size_t block,
                                       std::size_t from = 0, std::size_t to = 0)
{
    // The first channel sets the length for all of them, so there must be at least one channel and
    // none may be shorter than the first.
    const std::size_t length = in.front().size();
    // 0 stands for "to the end of the signal", which lets most callers leave out the range.
    if (to == 0)
        to = length;
    // -9 lies far outside the test signals, so a frame that Render fails to write stands out.
    // Frames outside [from, to) keep this value too.
    std::vector<std::vector<float>> out(in.size(), std::vector<float>(length, -9.0f));
    for (std::size_t offset = from; offset < to; offset += block) {
        // The last block may be short: 20000 frames in blocks of 256 give 78 full blocks and one
        // of 32 frames.
        const unsigned int frames = unsigned(std::min(block, to - offset));
        std::vector<AudioBuffer> inBuffers;
        std::vector<AudioBuffer> outBuffers;
        for (std::size_t c = 0; c < in.size(); ++c) {
            // The buffers only point into the vectors. `in` is this function's own copy, so the
            // caller's signal is untouched whatever Render does with its input.
            inBuffers.push_back(AudioBuffer{in[c].data() + offset});
            outBuffers.push_back(AudioBuffer{out[c].data() + offset});
        }
        unit.Render(inBuffers, outBuffers, AudioTimeStamp{}, frames);
    }
    return out;
}

std::vector<char> readModel(DenoiseUnit& unit)
{
    // Five filler bytes make an emptied vector distinguishable from one the unit never touched.
    std::vector<char> blob(5, 'q');
    unit.GetProperty(kPropertyId_NoiseModelHushara, 0, 0, &blob);
    return blob;
}

unsigned int modelInfoSize(DenoiseUnit& unit)
{
    // Both start values are ones the unit is not expected to report, so a call that writes nothing
    // is noticed.
    unsigned int size = 12345;
    unsigned char writable = 0;
    unit.GetPropertyInfo(kPropertyId_NoiseModelHushara, 0, 0, size, writable);
    // Writable is reported as 1 even while there is no model and the size is 0.
    EXPECT_EQ(writable, 1);
    return size;
}

// A model whose noise lies far below any test signal: gains stay at ~1.
std::vector<char> negligibleNoiseModel(int rate)
{
    // A throwaway engine supplies a blob of the right layout, and only the parts that matter are
    // overwritten below.
    Denoise engine(rate, 2048);
    std::vector<char> blob;
    engine.getModel(blob);
    // The number at offset 0 is how many frames have been learned. Setting it to the full learning
    // length marks the model as complete.
    const std::int32_t count = engine.learningFrames();
    std::memcpy(blob.data(), &count, 4);
    const float power = 1e-12f;
    const float smoothing = 1000.0f;
    // Two arrays of 1024 floats: the powers fill bytes 12 to 4107, the smoothing values fill 4116
    // to 8211, which gives the total of 8212. The bytes around them keep what the engine wrote.
    for (std::size_t k = 0; k < 1024; ++k) {
        std::memcpy(blob.data() + 12 + 4 * k, &power, 4);
        std::memcpy(blob.data() + 4116 + 4 * k, &smoothing, 4);
    }
    return blob;
}

// Compares with exact equality, so even a rounding difference fails. An ASSERT in here leaves only
// this helper, and the calling test runs on with its next channel or block size.
void expectDelayedCopy(const std::vector<float>& out, const std::vector<float>& in, const char* what)
{
    for (std::size_t i = 0; i < kLatency; ++i)
        ASSERT_EQ(out[i], 0.0f) << what << ": frame " << i;
    for (std::size_t i = kLatency; i < out.size(); ++i)
        ASSERT_EQ(out[i], in[i - kLatency]) << what << ": frame " << i;
}

TEST(DenoiseUnit, DefaultsAndLatency)
{
    DenoiseUnit unit;
    EXPECT_EQ(unit.effectName(), "Hushara");
    // The values are whole numbers that a float holds exactly, so EXPECT_EQ is enough.
    const struct
    {
        int id;
        float value;
    } defaults[] = {{kParameterId_OnOff, 0}, {kParameterId_Strength, 80}, {kParameterId_Sample, 0},
                    {kParameterId_OutGain, 0}, {kParameterId_Low, 100}, {kParameterId_Mid, 100},
                    {kParameterId_High, 100}};
    for (const auto& parameter : defaults)
        EXPECT_EQ(unit.GetParameter(parameter.id), parameter.value) << parameter.id;
    ASSERT_EQ(unit.Initialize(floatFormat(48000, 2)), 0);
    // 2048 frames at 48000 Hz are about 42.7 ms, and the tail is as long as the latency.
    EXPECT_DOUBLE_EQ(unit.GetLatency(), 2048.0 / 48000.0);
    EXPECT_DOUBLE_EQ(unit.GetTailTime(), unit.GetLatency());
    // A zero rate and a zero channel count are each refused after a valid format was accepted, so
    // the latency check below can show that the earlier rate survives.
    EXPECT_EQ(unit.Initialize(floatFormat(0, 2)), DenoiseUnit::kFormatNotSupported);
    EXPECT_EQ(unit.Initialize(floatFormat(48000, 0)), DenoiseUnit::kFormatNotSupported);
    EXPECT_DOUBLE_EQ(unit.GetLatency(), 2048.0 / 48000.0) << "a refused format changes nothing";
}

TEST(DenoiseUnit, BypassDelaysByExactly2048FramesWithoutGain)
{
    // 256 divides the latency evenly, 100 does not, 1 is the smallest block, and 5000 is longer
    // than the whole delay, so one call must both fill and drain it.
    const std::size_t blocks[] = {256, 100, 1, 5000};
    for (std::size_t block : blocks) {
        DenoiseUnit unit;
        ASSERT_EQ(unit.Initialize(floatFormat(44100, 2)), 0);
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        // Sample keeps its default of 0, which leaves the unit in bypass although OnOff is 1. The
        // 6 dB would show as a factor of about 2 if the gain reached this path.
        unit.SetParameter(kParameterId_OutGain, 6.0f, nullptr);
        const std::vector<std::vector<float>> in{whiteNoise(20000, 0.3f, 1), tone(20000, 440.0, 0.5, 44100)};
        const auto out = render(unit, in, block);
        for (std::size_t c = 0; c < 2; ++c)
            expectDelayedCopy(out[c], in[c], ("block " + std::to_string(block)).c_str());
    }
}

TEST(DenoiseUnit, StrengthZeroGivesTheDelayedDrySignal)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(48000, 1)), 0);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    // With Sample at 1 the audio takes the processed path, and Strength 0 must still give back the
    // dry samples bit for bit, not just closely.
    unit.SetParameter(kParameterId_Sample, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 0.0f, nullptr);
    std::vector<float> signal = whiteNoise(30000, 0.1f, 2);
    const std::vector<float> wanted = tone(30000, 700.0, 0.4, 48000);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] += wanted[i];
    const auto out = render(unit, {signal}, 256);
    expectDelayedCopy(out[0], signal, "strength 0");
}

TEST(DenoiseUnit, ProcessedPathHasUnityGainWhenNoiseIsNegligible)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(48000, 1)), 0);
    // The blob goes in before the first Render. The temporary vector lives until the end of the
    // expression that calls SetProperty, so the pointer stays valid for the whole call.
    ASSERT_EQ(unit.SetProperty(kPropertyId_NoiseModelHushara, 0, 0, negligibleNoiseModel(48000).data(), 8212), 0);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Sample, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 100.0f, nullptr);
    std::vector<float> signal = tone(48000, 300.0, 0.3, 48000);
    const std::vector<float> second = tone(48000, 2500.0, 0.2, 48000);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] += second[i];
    // Strength is 100 here, so nothing dry hides an error in the processed path, unlike in the
    // strength 0 test.
    const auto out = render(unit, {signal}, 256);
    for (std::size_t i = 0; i < kLatency; ++i)
        ASSERT_EQ(out[0][i], 0.0f);
    // Past the first frames, the output is the input delayed, at the same level.
    double error = 0.0;
    double energy = 0.0;
    // Starts at frame 6144: 2048 silent frames of latency and then 4096 more for the processing to
    // settle.
    for (std::size_t i = 3 * kLatency; i < signal.size(); ++i) {
        const double expected = signal[i - kLatency];
        error += (out[0][i] - expected) * (out[0][i] - expected);
        energy += expected * expected;
    }
    // The error is relative to the signal, and 0.01 means it lies at least 40 dB below it. Exact
    // equality is not expected because the gains are only close to 1.
    EXPECT_LT(std::sqrt(error / energy), 0.01);
}

TEST(DenoiseUnit, BandAmountsBlendComplementaryBands)
{
    // With gains of ~1 the processed path equals the dry one, so any blend of
    // the bands keeps a tone's level, whichever band it falls in.
    const struct
    {
        // Percentages per band, where 0 leaves a band dry and 100 takes it fully processed. {100,
        // 0, 100} therefore switches between the two paths at both band edges.
        float low, mid, high;
    } amounts[] = {{0, 0, 0}, {50, 50, 50}, {100, 0, 100}, {0, 100, 0}, {30, 60, 90}};
    const double frequencies[] = {150.0, 1000.0, 3000.0, 9000.0};
    for (const auto& amount : amounts) {
        for (double frequency : frequencies) {
            // A fresh unit for each of the 20 combinations keeps the filter and ring contents of
            // one run out of the next.
            DenoiseUnit unit;
            ASSERT_EQ(unit.Initialize(floatFormat(48000, 1)), 0);
            ASSERT_EQ(unit.SetProperty(kPropertyId_NoiseModelHushara, 0, 0, negligibleNoiseModel(48000).data(),
                                       8212),
                      0);
            unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
            unit.SetParameter(kParameterId_Sample, 1.0f, nullptr);
            unit.SetParameter(kParameterId_Strength, 100.0f, nullptr);
            unit.SetParameter(kParameterId_Low, amount.low, nullptr);
            unit.SetParameter(kParameterId_Mid, amount.mid, nullptr);
            unit.SetParameter(kParameterId_High, amount.high, nullptr);
            const std::vector<float> in = tone(48000, frequency, 0.5, 48000);
            const auto out = render(unit, {in}, 256);
            // A quarter of a second at 48000 Hz, well past the latency, so the silent start does
            // not pull the measured level down.
            const std::size_t settled = 12000;
            // An rms ratio ignores phase and delay, so input and output can be measured over the
            // same frames although the output lags by 2048. The limit of 0.3 dB allows about 3.5
            // percent.
            const double level = decibels(rms(out[0].data() + settled, out[0].size() - settled)
                                          / rms(in.data() + settled, in.size() - settled));
            EXPECT_NEAR(level, 0.0, 0.3) << "Low " << amount.low << " Mid " << amount.mid << " High "
                                         << amount.high << ", " << frequency << " Hz";
        }
    }
}

TEST(DenoiseUnit, OutputGainAppliesAfterTheDisplayMix)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(48000, 1)), 0);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Sample, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 0.0f, nullptr);
    unit.SetParameter(kParameterId_OutGain, 20.0f, nullptr);
    const std::vector<float> in = tone(24000, 1000.0, 0.05, 48000);
    const auto out = render(unit, {in}, 256);
    // The tone has a period of 48 frames and 97 is 2 * 48 + 1, so successive checks move through
    // the period one frame at a time. 20 dB is a factor of 10.
    for (std::size_t i = kLatency; i < in.size(); i += 97)
        ASSERT_NEAR(out[0][i], in[i - kLatency] * float(std::pow(10.0, 1.0)), 1e-5f) << i;

    double level = 0.0;
    unit.GetProperty(kPropertyId_LevelHushara, 0, 0, &level);
    // The peak of 0.05 times 10 is 0.5, about -6 dB. Read before the gain it would be about -26
    // dB.
    EXPECT_NEAR(level, 20.0 * std::log10(0.5), 0.1) << "the level reads the output after the gain";

    WaveformSnapshot* raw = nullptr;
    unit.GetProperty(kPropertyId_SnapshotHushara, 0, 0, &raw);
    // The unit hands out the snapshot through a raw pointer, and the unique_ptr takes over freeing
    // it.
    std::unique_ptr<WaveformSnapshot> snapshot(raw);
    ASSERT_NE(snapshot, nullptr);
    // The snapshot stores raw float samples in a byte array, so the byte count is divided by the
    // size of a float.
    const auto* shown = reinterpret_cast<const float*>(snapshot->output.constData());
    const std::size_t count = std::size_t(snapshot->output.size()) / sizeof(float);
    // 24000 - 2048 = 21952 frames: the silence of the latency is not part of the display.
    ASSERT_EQ(count, in.size() - kLatency);
    float largest = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, std::fabs(shown[i]));
    EXPECT_NEAR(largest, 0.05f, 1e-3f) << "the display shows the signal before the gain";
}

TEST(DenoiseUnit, SnapshotHoldsTimeAlignedInputAndOutput)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(8000, 2)), 0);
    // A non-null start value, never dereferenced, proves that the unit itself writes the null.
    WaveformSnapshot* raw = reinterpret_cast<WaveformSnapshot*>(1);
    unit.GetProperty(kPropertyId_SnapshotHushara, 0, 0, &raw);
    EXPECT_EQ(raw, nullptr) << "nothing buffered yet";

    std::int32_t frames = 0;
    unit.GetProperty(kPropertyId_SnapshotFramesHushara, 0, 0, &frames);
    // Four seconds at 8000 Hz, and the answer is there before any audio has been rendered.
    EXPECT_EQ(frames, 32000);

    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    // 50000 frames are more than the 32000 a snapshot holds. The check of mix[10] against input
    // frame 10 shows that it begins with the earliest frames, not the latest.
    const std::vector<std::vector<float>> in{whiteNoise(50000, 0.2f, 5), whiteNoise(50000, 0.2f, 6)};
    render(unit, in, 256);
    unit.GetProperty(kPropertyId_SnapshotHushara, 0, 0, &raw);
    std::unique_ptr<WaveformSnapshot> snapshot(raw);
    ASSERT_NE(snapshot, nullptr);
    // QByteArray::size() counts bytes, so 32000 mono floats make 128000.
    ASSERT_EQ(snapshot->input.size(), 32000 * 4);
    ASSERT_EQ(snapshot->output, snapshot->input) << "bypass: the output shows the input of the same instant";
    const auto* mix = reinterpret_cast<const float*>(snapshot->input.constData());
    EXPECT_FLOAT_EQ(mix[10], (in[0][10] + in[1][10]) / 2.0f) << "the mean of the channels, oldest first";
}

TEST(DenoiseUnit, PropertyTable)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(44100, 1)), 0);
    const struct
    {
        AudioUnitPropertyID id;
        unsigned int size;
        unsigned char writable;
    } table[] = {{kPropertyId_ReservedHushara, 4, 0},      {kPropertyId_LevelHushara, 8, 0},
                 {kPropertyId_PeakHoldHushara, 8, 1},      {kPropertyId_SnapshotHushara, 8, 0},
                 {kPropertyId_SnapshotFramesHushara, 4, 0}, {kPropertyId_FramesPerBarHushara, 4, 1},
                 {kPropertyId_NoiseModelHushara, 0, 1},    {kPropertyId_CreateView, 8, 0},
                 {kPropertyId_ControlsEnabled, 1, 1}};
    for (const auto& entry : table) {
        unsigned int size = 777;
        unsigned char writable = 9;
        EXPECT_EQ(unit.GetPropertyInfo(entry.id, 0, 0, size, writable), 0);
        EXPECT_EQ(size, entry.size) << entry.id;
        EXPECT_EQ(writable, entry.writable) << entry.id;
    }
    unsigned int size = 777;
    unsigned char writable = 9;
    // This id still answers GetProperty, as the tests of the noise sample show. It is only missing
    // from the size table.
    unit.GetPropertyInfo(kPropertyId_NewNoiseSample, 0, 0, size, writable);
    EXPECT_EQ(size, 777u) << "not listed: left untouched";

    // Both ids are listed in the table above, yet reading them writes nothing. Frames per bar can
    // be set but not read back.
    std::int32_t untouched = 42;
    unit.GetProperty(kPropertyId_ReservedHushara, 0, 0, &untouched);
    unit.GetProperty(kPropertyId_FramesPerBarHushara, 0, 0, &untouched);
    EXPECT_EQ(untouched, 42);

    void* view = reinterpret_cast<void*>(1);
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &view);
    EXPECT_EQ(view, nullptr) << "no view creator is registered in this test";

    // Writes too short for their type are refused.
    const char byte = 0;
    EXPECT_EQ(unit.SetProperty(kPropertyId_PeakHoldHushara, 0, 0, &byte, 1), DenoiseUnit::kInvalidPropertyValue);
    EXPECT_EQ(unit.SetProperty(kPropertyId_FramesPerBarHushara, 0, 0, &byte, 1),
              DenoiseUnit::kInvalidPropertyValue);
}

TEST(DenoiseUnit, LevelAndPeakHold)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(48000, 1)), 0);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    double level = 0.0;
    double peak = 0.0;
    unit.GetProperty(kPropertyId_LevelHushara, 0, 0, &level);
    unit.GetProperty(kPropertyId_PeakHoldHushara, 0, 0, &peak);
    // -57 is the reading before any audio has passed, and also the value written further down to
    // reset the hold.
    EXPECT_EQ(level, -57.0);
    EXPECT_EQ(peak, -57.0);

    // Single-sample peaks in silence: 0.5 at frame 10, then 0.05 at frames 8010 and 20000. Each
    // falls into a block of its own, so level and hold must differ at the end.
    std::vector<float> loud(8000, 0.0f);
    loud[10] = 0.5f;
    std::vector<float> quiet(8000, 0.0f);
    quiet[10] = 0.05f;
    std::vector<float> in = loud;
    in.insert(in.end(), quiet.begin(), quiet.end());
    in.resize(30000, 0.0f);
    in[20000] = 0.05f;
    // 22272 is 87 * 256. The sample at 20000 leaves the unit at 20000 + 2048 = 22048, inside the
    // last block, which spans 22016 to 22271.
    render(unit, {in}, 256, 0, 22272); // the last block holds in[20000]
    unit.GetProperty(kPropertyId_LevelHushara, 0, 0, &level);
    unit.GetProperty(kPropertyId_PeakHoldHushara, 0, 0, &peak);
    EXPECT_NEAR(level, 20.0 * std::log10(0.05), 0.01);
    EXPECT_NEAR(peak, 20.0 * std::log10(0.5), 0.01) << "the hold keeps the loudest block";

    const double reset = -57.0;
    // Writing the hold replaces it outright, even with a lower value, whereas rendering only ever
    // raised it here.
    EXPECT_EQ(unit.SetProperty(kPropertyId_PeakHoldHushara, 0, 0, &reset, sizeof reset), 0);
    unit.GetProperty(kPropertyId_PeakHoldHushara, 0, 0, &peak);
    EXPECT_EQ(peak, -57.0);
}

TEST(DenoiseUnit, NoiseModelPropertyNeverOverrunsTheReader)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(44100, 2)), 0);
    EXPECT_EQ(modelInfoSize(unit), 0u) << "no engine before the first Render";
    EXPECT_TRUE(readModel(unit).empty()) << "no model: the reader's vector is emptied";

    // The size was queried while there was no model; one appears before the read.
    const unsigned int queried = modelInfoSize(unit);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    // One block of 256 silent frames is enough to create the engine, long before a whole frame of
    // 2048 has been collected.
    render(unit, {std::vector<float>(256, 0.0f), std::vector<float>(256, 0.0f)}, 256);
    // `queried` is 0, so the vector starts empty. A read that trusted this size and copied the
    // 8212 bytes into it would write past its end.
    std::vector<char> blob(queried);
    EXPECT_EQ(unit.GetProperty(kPropertyId_NoiseModelHushara, 0, 0, &blob), 0);
    EXPECT_EQ(blob.size(), 8212u) << "the read sizes the caller's vector itself";
    EXPECT_EQ(modelInfoSize(unit), 8212u);

    std::int32_t taken = 0;
    // This read has a side effect: it starts a new noise sample as well as reporting 1.
    EXPECT_EQ(unit.GetProperty(kPropertyId_NewNoiseSample, 0, 0, &taken), 0);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(modelInfoSize(unit), 0u) << "the sample drops the model until the next Render";
    EXPECT_TRUE(readModel(unit).empty());
}

TEST(DenoiseUnit, NoiseModelWriteInstallsOrRefuses)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(44100, 1)), 0);
    const std::vector<char> model = negligibleNoiseModel(44100);
    EXPECT_EQ(unit.SetProperty(kPropertyId_NoiseModelHushara, 0, 0, model.data(), unsigned(model.size())), 0);
    // The comparison covers the whole blob, so the bytes between the arrays must survive the round
    // trip as well.
    EXPECT_EQ(readModel(unit), model) << "a write before any Render creates the engine";

    std::vector<char> corrupt = model;
    const float nan = std::nanf("");
    // Offset 12 is the power of the first bin. A single NaN there is enough to have the entire
    // blob refused.
    std::memcpy(corrupt.data() + 12, &nan, 4);
    // Captures the two messages so they can be compared below: each refused write prints one line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(unit.SetProperty(kPropertyId_NoiseModelHushara, 0, 0, corrupt.data(), unsigned(corrupt.size())),
              DenoiseUnit::kModelRefused);
    // The second refusal passes just 100 of the 8212 bytes.
    EXPECT_EQ(unit.SetProperty(kPropertyId_NoiseModelHushara, 0, 0, corrupt.data(), 100),
              DenoiseUnit::kModelRefused);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The model data is corrupted\nThe model data is corrupted\n");
    EXPECT_EQ(readModel(unit), model) << "a refused blob leaves the model";
    EXPECT_EQ(unit.SetProperty(kPropertyId_NoiseModelHushara, 0, 0, nullptr, 0), 0) << "empty: nothing changes";
    EXPECT_EQ(readModel(unit), model);
}

TEST(DenoiseUnit, SampleAtTheStartLearnsFromBothChannelsButNotFromThePrimingHops)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(44100, 2)), 0);
    std::int32_t taken = 0;
    // Takes the sample before any audio has arrived, so learning begins with the first frames the
    // unit processes.
    unit.GetProperty(kPropertyId_NewNoiseSample, 0, 0, &taken);
    unit.SetParameter(kParameterId_Sample, float(taken), nullptr);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);

    const std::vector<std::vector<float>> in{whiteNoise(8192, 0.1f, 40), whiteNoise(8192, 0.1f, 41)};
    // Renders only the block that ends at `frames` and then reads the learned count from the
    // blob's first four bytes. The unit carries its state along, so the calls must go up in steps
    // of 256 without a gap.
    auto countAfter = [&](std::size_t frames) {
        render(unit, in, 256, frames - 256, frames);
        // -1 is no valid count, so it cannot be mistaken for the expected 0.
        std::int32_t count = -1;
        const std::vector<char> blob = readModel(unit);
        std::memcpy(&count, blob.data(), 4);
        return count;
    };
    for (std::size_t frames = 256; frames < 2048; frames += 256)
        EXPECT_EQ(countAfter(frames), 0) << "nothing processed before a whole frame";
    // The first whole frame primes each channel: its eight priming hops see
    // the duplicated first frame and teach nothing; the ninth is real.
    EXPECT_EQ(countAfter(2048), 2);
    EXPECT_EQ(countAfter(2304), 4) << "one real frame per channel and hop";
    EXPECT_EQ(countAfter(2560), 6);
    EXPECT_EQ(countAfter(2816), 8);
    EXPECT_EQ(countAfter(3072), 10);
    EXPECT_EQ(countAfter(3328), 10) << "the count stops at the learning length";
}

TEST(DenoiseUnit, SameChannelCountKeepsTheStateAndResizesTheDisplay)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(44100, 1)), 0);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    const std::vector<float> in = whiteNoise(10000, 0.1f, 50);
    render(unit, {in}, 256);
    ASSERT_EQ(modelInfoSize(unit), 8212u);

    // Only the rate changes, from 44100 to 48000, while the channel count stays at 1.
    ASSERT_EQ(unit.Initialize(floatFormat(48000, 1)), 0);
    EXPECT_EQ(modelInfoSize(unit), 8212u) << "same channel count: the engine stays";
    WaveformSnapshot* raw = nullptr;
    unit.GetProperty(kPropertyId_SnapshotHushara, 0, 0, &raw);
    EXPECT_EQ(raw, nullptr) << "the display rings were emptied";
    const auto out = render(unit, {in}, 256);
    // The first output frame of the second pass is frame 7952 of the first one, which was still
    // waiting in the delay. A cleared ring would give 0.
    EXPECT_EQ(out[0][0], in[10000 - 2048]) << "the frame count and the channel rings carry on";

    ASSERT_EQ(unit.Initialize(floatFormat(48000, 2)), 0);
    EXPECT_EQ(modelInfoSize(unit), 0u) << "a new channel count drops the engine";
}

TEST(DenoiseUnit, RenderBeforeInitializeOutputsSilence)
{
    DenoiseUnit unit;
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    // The vectors from render() start at -9, so zeros here mean that Render wrote them and did not
    // simply return early.
    const auto out = render(unit, {whiteNoise(1000, 0.5f, 60)}, 256);
    EXPECT_EQ(out[0], std::vector<float>(1000, 0.0f));
}

TEST(DenoiseUnit, ResetDataReturnsToTheUnprimedState)
{
    DenoiseUnit unit;
    ASSERT_EQ(unit.Initialize(floatFormat(44100, 1)), 0);
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    render(unit, {whiteNoise(9000, 0.5f, 70)}, 256);
    unit.resetData();
    // A different seed from the first signal: if resetData left old samples in the rings, they
    // would appear in the first 2048 frames, where zeros are required.
    const std::vector<float> in = whiteNoise(9000, 0.5f, 71);
    const auto out = render(unit, {in}, 256);
    expectDelayedCopy(out[0], in, "after resetData");
    EXPECT_EQ(modelInfoSize(unit), 8212u) << "the engine stays";
}

} // namespace
