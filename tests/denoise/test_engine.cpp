/*
 * Tests the Denoise engine frame by frame: how it learns a noise model, what it does to the
 * samples, and which saved models it takes back. Many checks look inside through getModel, whose
 * bytes parse splits into a count of learnt frames and a noise power and smoothing value per bin;
 * setInt and setFloat patch the same bytes to build bad or extreme models. A denoise call can
 * change the model, so the order of calls within a test matters. powerOf recomputes the spectrum
 * with OpenCV as a reference.
 */
#include "denoise.h"
#include "signals.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace testsignals;

constexpr int kFrame = 2048;
// A real frame of 2048 samples has 1025 distinct bins; the model keeps 0 to 1023 and leaves out
// the topmost.
constexpr int kBins = kFrame / 2;

struct Model
{
    std::int32_t count = 0;
    std::vector<float> noise;
    std::vector<float> smoothing;
};

// Splits a blob by its fixed layout: the count at byte 0, a column and a row count at 4 and 8,
// 1024 noise floats from 12, a second pair of counts at 4108, and 1024 smoothing floats from 4116
// up to 8212. It checks nothing, so the blob must hold all 8212 bytes.
Model parse(const std::vector<char>& blob)
{
    Model model;
    std::memcpy(&model.count, blob.data(), 4);
    model.noise.resize(kBins);
    model.smoothing.resize(kBins);
    std::memcpy(model.noise.data(), blob.data() + 12, 4 * kBins);
    std::memcpy(model.smoothing.data(), blob.data() + 4116, 4 * kBins);
    return model;
}

Model modelOf(const Denoise& engine)
{
    std::vector<char> blob;
    engine.getModel(blob);
    return parse(blob);
}

std::vector<float> frameOf(const std::vector<float>& signal, std::size_t frameIndex)
{
    const auto begin = signal.begin() + std::ptrdiff_t(frameIndex * kFrame);
    return std::vector<float>(begin, begin + kFrame);
}

// A Hamming window, 0.0767 at i = 0 and 1 at i = 1024. powerOf applies its root before the
// transform, and an engine that removes nothing returns the frame times this full value.
float windowSquared(int i)
{
    return float(0.53836 - 0.46164 * std::cos(2.0 * kPi * i / kFrame));
}

// Power per bin of the windowed frame, computed independently of the engine.
std::vector<float> powerOf(const std::vector<float>& frame)
{
    cv::Mat windowed(1, kFrame, CV_32F);
    for (int i = 0; i < kFrame; ++i)
        windowed.at<float>(i) = frame[std::size_t(i)] * std::sqrt(windowSquared(i));
    cv::Mat spectrum;
    cv::dft(windowed, spectrum, cv::DFT_COMPLEX_OUTPUT);
    std::vector<float> power(kBins);
    // The transform is full length, but for real input the upper half only mirrors the lower.
    for (int k = 0; k < kBins; ++k) {
        const cv::Vec2f value = spectrum.at<cv::Vec2f>(k);
        power[std::size_t(k)] = value[0] * value[0] + value[1] * value[1];
    }
    return power;
}

bool allFinite(const std::vector<float>& values)
{
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

TEST(DenoiseEngine, LearningLengthFollowsTheSampleRate)
{
    const struct
    {
        int rate;
        int frames;
    } cases[] = {{44100, 10}, {48000, 11}, {32000, 8}, {8000, 2}, {0, 1}};
    for (const auto& test : cases)
        EXPECT_EQ(Denoise(test.rate, kFrame).learningFrames(), test.frames) << test.rate;
}

TEST(DenoiseEngine, StrengthZeroReturnsTheFrameTimesTheSquaredWindow)
{
    Denoise engine(44100, kFrame);
    const std::vector<float> signal = whiteNoise(kFrame, 0.2f, 1);
    const std::vector<float> out = engine.denoise(signal, 0.0f);
    ASSERT_EQ(out.size(), std::size_t(kFrame));
    for (int i = 0; i < kFrame; ++i)
        ASSERT_NEAR(out[std::size_t(i)], signal[std::size_t(i)] * windowSquared(i), 2e-6f) << i;
}

TEST(DenoiseEngine, LearnsTheMeanNoisePowerThenTracksOnlyNoiseFrames)
{
    Denoise engine(44100, kFrame);
    const int learning = engine.learningFrames();
    // Ten learning frames at 44100 Hz, one for the tracking step below, and one to spare.
    const std::vector<float> noise = whiteNoise(std::size_t(kFrame) * (learning + 2), 0.1f, 7);

    std::vector<double> mean(kBins, 0.0);
    for (int f = 0; f < learning; ++f) {
        const std::vector<float> frame = frameOf(noise, std::size_t(f));
        const std::vector<float> power = powerOf(frame);
        for (int k = 0; k < kBins; ++k)
            mean[std::size_t(k)] += power[std::size_t(k)] / learning;
        const std::vector<float> out = engine.denoise(frame, 1.0f);
        EXPECT_EQ(modelOf(engine).count, f + 1);
        ASSERT_TRUE(allFinite(out));
    }
    Model learnt = modelOf(engine);
    for (int k = 0; k < kBins; ++k)
        ASSERT_NEAR(learnt.noise[std::size_t(k)], mean[std::size_t(k)], 1e-4 * mean[std::size_t(k)] + 1e-9) << k;

    // A noise frame: the estimate moves towards it with beta = exp(-hop / 0.5 s).
    const std::vector<float> next = frameOf(noise, std::size_t(learning));
    const std::vector<float> power = powerOf(next);
    // 256 / 44100 is 5.8 ms, so beta is about 0.9885 and one noise frame moves the estimate some
    // 1.2 % of the way.
    const float beta = std::exp(-(256.0f / 44100.0f) / 0.5f);
    engine.denoise(next, 1.0f);
    Model tracked = modelOf(engine);
    EXPECT_EQ(tracked.count, learning) << "the count stops at the learning length";
    for (int k = 0; k < kBins; ++k) {
        const float expected = beta * learnt.noise[std::size_t(k)] + (1.0f - beta) * power[std::size_t(k)];
        ASSERT_NEAR(tracked.noise[std::size_t(k)], expected, 1e-4f * expected) << k;
    }

    // Neither a loud tone (speech-like likelihood) nor a near-silent frame moves it.
    const struct
    {
        const char* name;
        std::vector<float> frame;
    } untracked[] = {{"loud tone", tone(kFrame, 1000.0, 0.8, 44100)},
                     {"near silence", whiteNoise(kFrame, 1e-6f, 9)}};
    for (const auto& test : untracked) {
        // Taken anew for each case, so a change is pinned on the frame just fed. The comparison is
        // exact: an untracked frame must not shift a bin even by rounding.
        const Model before = modelOf(engine);
        engine.denoise(test.frame, 1.0f);
        EXPECT_EQ(modelOf(engine).noise, before.noise) << test.name;
    }
}

// Learning from silence gives a noise power of 0 in every bin, where a signal-to-noise ratio has
// no finite value. The output must stay finite all the same, and later frames must pass at full
// strength with hardly any change.
TEST(DenoiseEngine, SilentNoiseSampleLeavesTheSignalAlone)
{
    Denoise engine(44100, kFrame);
    const std::vector<float> silence(kFrame, 0.0f);
    for (int f = 0; f < engine.learningFrames(); ++f) {
        const std::vector<float> out = engine.denoise(silence, 1.0f);
        ASSERT_TRUE(allFinite(out));
    }
    EXPECT_EQ(modelOf(engine).noise, std::vector<float>(kBins, 0.0f));

    const std::vector<float> signal = whiteNoise(std::size_t(kFrame) * 6, 0.1f, 3);
    std::vector<float> out;
    // Only the sixth frame is kept for the comparison, so the five before it can settle the
    // engine's state.
    for (int f = 0; f < 6; ++f)
        out = engine.denoise(frameOf(signal, std::size_t(f)), 1.0f);
    EXPECT_EQ(modelOf(engine).noise, std::vector<float>(kBins, 0.0f)) << "nothing counts as noise";
    const std::vector<float> last = frameOf(signal, 5);
    double error = 0.0;
    double energy = 0.0;
    for (int i = 0; i < kFrame; ++i) {
        const double expected = last[std::size_t(i)] * windowSquared(i);
        error += (out[std::size_t(i)] - expected) * (out[std::size_t(i)] - expected);
        energy += expected * expected;
    }
    EXPECT_LT(std::sqrt(error / energy), 0.01) << "gains stay near 1";
}

TEST(DenoiseEngine, NewEngineModelBlob)
{
    Denoise engine(44100, kFrame);
    // Three stale bytes show that getModel replaces the buffer's content rather than adding to it.
    std::vector<char> blob(3, 'x');
    engine.getModel(blob);
    ASSERT_EQ(blob.size(), 8212u);
    ASSERT_EQ(Denoise::modelSize(kFrame), 8212u);
    std::int32_t header[3];
    std::memcpy(header, blob.data(), sizeof header);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], 1);
    EXPECT_EQ(header[2], 1024);
    std::memcpy(header, blob.data() + 4108, 8);
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[1], 1024);
    const Model model = parse(blob);
    EXPECT_EQ(model.noise, std::vector<float>(kBins, 0.0f));
    EXPECT_EQ(model.smoothing, std::vector<float>(kBins, 1.0f));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(engine.setModel(blob));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// An engine that has learnt a noise and processed a few frames past it.
void train(Denoise& engine, std::uint32_t seed)
{
    // Fourteen frames outlast the 10 learning frames at 44100 Hz and the 11 at 48000 Hz, so the
    // engine is past learning at both rates.
    const std::vector<float> noise = whiteNoise(std::size_t(kFrame) * 14, 0.05f, seed);
    for (int f = 0; f < 14; ++f)
        engine.denoise(frameOf(noise, std::size_t(f)), 1.0f);
}

// Overwrites four bytes in place; offset + 4 must lie within the blob. memcpy is used because a
// position in a char buffer need not suit the alignment of the type.
void setInt(std::vector<char>& blob, std::size_t offset, std::int32_t value)
{
    std::memcpy(blob.data() + offset, &value, 4);
}

void setFloat(std::vector<char>& blob, std::size_t offset, float value)
{
    std::memcpy(blob.data() + offset, &value, 4);
}

TEST(DenoiseEngine, SetModelRefusesMalformedAndImplausibleBlobs)
{
    Denoise engine(48000, kFrame);
    train(engine, 11);
    std::vector<char> valid;
    engine.getModel(valid);
    // A different model for the blobs to carry, so an accepted blob would show.
    Denoise other(48000, kFrame);
    train(other, 12);
    std::vector<char> incoming;
    other.getModel(incoming);

    using Edit = std::function<void(std::vector<char>&)>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each edit spoils one thing in an otherwise valid blob. The offsets follow the layout: 12 + 4
    // * 100 is the noise power of bin 100, and 4116 + 4 * 1023 = 8208 is the last smoothing value,
    // so the ends of the matrices are probed as well as the middle.
    const struct
    {
        const char* name;
        Edit edit;
    } refused[] = {
        {"11 bytes", [](std::vector<char>& b) { b.resize(11); }},
        {"first column count 2", [](std::vector<char>& b) { setInt(b, 4, 2); }},
        {"first row count 512", [](std::vector<char>& b) { setInt(b, 8, 512); }},
        {"first row count negative", [](std::vector<char>& b) { setInt(b, 8, -1024); }},
        {"cut inside the first matrix", [](std::vector<char>& b) { b.resize(12 + 100); }},
        {"cut inside the second header", [](std::vector<char>& b) { b.resize(4108 + 6); }},
        {"second column count 2", [](std::vector<char>& b) { setInt(b, 4108, 2); }},
        {"second row count 512", [](std::vector<char>& b) { setInt(b, 4112, 512); }},
        {"cut after the second header", [](std::vector<char>& b) { b.resize(4116); }},
        {"cut inside the second matrix", [](std::vector<char>& b) { b.resize(6000); }},
        {"one byte short", [](std::vector<char>& b) { b.resize(8211); }},
        {"negative learnt count", [](std::vector<char>& b) { setInt(b, 0, -5); }},
        {"absurd learnt count", [](std::vector<char>& b) { setInt(b, 0, 0x7fffffff); }},
        {"NaN noise power", [nan](std::vector<char>& b) { setFloat(b, 12 + 4 * 100, nan); }},
        {"infinite noise power", [inf](std::vector<char>& b) { setFloat(b, 12 + 4 * 1023, inf); }},
        {"negative noise power", [](std::vector<char>& b) { setFloat(b, 12, -1.0f); }},
        {"NaN smoothing state", [nan](std::vector<char>& b) { setFloat(b, 4116 + 4 * 7, nan); }},
        {"infinite smoothing state", [inf](std::vector<char>& b) { setFloat(b, 4116, -inf); }},
        {"negative smoothing state", [](std::vector<char>& b) { setFloat(b, 4116 + 4 * 1023, -0.5f); }},
    };
    for (const auto& test : refused) {
        std::vector<char> blob = incoming;
        test.edit(blob);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(engine.setModel(blob)) << test.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "The model data is corrupted\n") << test.name;
        std::vector<char> after;
        // The whole blob must be unchanged: a fault found in the second matrix must not leave the
        // first one already replaced.
        engine.getModel(after);
        EXPECT_EQ(after, valid) << test.name << ": the model stays";
    }

    // Of these blobs only the empty one leaves the model as it was. The count need not match this
    // engine's 11 learning frames: 3 and 90 both come back unaltered.
    const struct
    {
        const char* name;
        Edit edit;
        bool changes;
    } accepted[] = {
        {"empty", [](std::vector<char>& b) { b.clear(); }, false},
        {"longer than the model", [](std::vector<char>& b) { b.resize(9000, 'z'); }, true},
        {"count below the learning length", [](std::vector<char>& b) { setInt(b, 0, 3); }, true},
        {"count from a faster rate", [](std::vector<char>& b) { setInt(b, 0, 90); }, true},
    };
    for (const auto& test : accepted) {
        std::vector<char> blob = incoming;
        test.edit(blob);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(engine.setModel(blob)) << test.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << test.name;
        std::vector<char> after;
        engine.getModel(after);
        // after holds 8212 bytes, so for the 9000-byte blob only that leading part is compared and
        // the padding is ignored.
        if (test.changes)
            EXPECT_TRUE(std::equal(after.begin(), after.end(), blob.begin())) << test.name;
        else
            EXPECT_EQ(after, valid) << test.name;
        // Puts the trained model back so that each case starts from the same state.
        ASSERT_TRUE(engine.setModel(valid));
    }
}

// State that shaped the output but was missing from the blob would make the two engines drift
// apart. Their outputs over four frames of tone plus noise must therefore be exactly equal, and so
// must their final models.
TEST(DenoiseEngine, ModelRoundTripRestoresTheSameProcessing)
{
    Denoise source(44100, kFrame);
    train(source, 21);
    std::vector<char> blob;
    source.getModel(blob);

    Denoise restored(44100, kFrame);
    ASSERT_TRUE(restored.setModel(blob));
    const std::vector<float> next = whiteNoise(std::size_t(kFrame) * 4, 0.05f, 22);
    const std::vector<float> signal = tone(std::size_t(kFrame) * 4, 440.0, 0.3, 44100);
    for (int f = 0; f < 4; ++f) {
        std::vector<float> frame = frameOf(next, std::size_t(f));
        for (int i = 0; i < kFrame; ++i)
            frame[std::size_t(i)] += signal[std::size_t(f * kFrame + i)];
        EXPECT_EQ(source.denoise(frame, 1.0f), restored.denoise(frame, 1.0f)) << f;
    }
    std::vector<char> a;
    std::vector<char> b;
    source.getModel(a);
    restored.getModel(b);
    EXPECT_EQ(a, b);
}

// Starts engines from extremes that setModel accepts and feeds them silent, normal and overloaded
// frames. With powers at FLT_MAX a sum or product can overflow to infinity, and infinity over
// infinity or times zero is NaN, which could then persist in the model.
TEST(DenoiseEngine, NoAcceptedModelOrInputMakesNaN)
{
    const float huge = FLT_MAX;
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The count selects the phase: at 44100 Hz, 0, 3 and 5 are still learning, while 10 has
    // finished.
    const struct
    {
        const char* name;
        std::int32_t count;
        float noise;
        float smoothing;
    } models[] = {
        {"largest powers, still learning", 0, huge, 1.0f},
        {"largest powers, learning part-way", 5, huge, 1.0f},
        {"largest powers, tracking", 10, huge, huge},
        {"zero powers, tracking", 10, 0.0f, 0.0f},
        {"denormal powers", 3, tiny, tiny},
        {"largest smoothing state", 10, 1e-3f, huge},
        {"largest stored count", Denoise::kMaxStoredFrameCount, 1e-3f, 1.0f},
    };
    const struct
    {
        const char* name;
        std::vector<float> frame;
    } frames[] = {
        {"silence", std::vector<float>(kFrame, 0.0f)},
        {"noise", whiteNoise(kFrame, 0.1f, 5)},
        {"full-scale tone", tone(kFrame, 997.0, 1.0, 44100)},
        {"overloaded", whiteNoise(kFrame, 1e4f, 6)},
    };
    for (const auto& model : models) {
        std::vector<char> blob(8212);
        setInt(blob, 0, model.count);
        setInt(blob, 4, 1);
        setInt(blob, 8, kBins);
        setInt(blob, 4108, 1);
        setInt(blob, 4112, kBins);
        for (int k = 0; k < kBins; ++k) {
            setFloat(blob, 12 + 4 * std::size_t(k), model.noise);
            setFloat(blob, 4116 + 4 * std::size_t(k), model.smoothing);
        }
        Denoise engine(44100, kFrame);
        ASSERT_TRUE(engine.setModel(blob)) << model.name;
        // Repeating the rounds lets each frame also meet the state that the others left behind.
        for (int round = 0; round < 3; ++round)
            for (const auto& frame : frames)
                ASSERT_TRUE(allFinite(engine.denoise(frame.frame, 1.0f))) << model.name << ", " << frame.name;
        const Model after = modelOf(engine);
        // Only NaN is ruled out for the model; the output above has to be finite as well.
        for (int k = 0; k < kBins; ++k)
            ASSERT_FALSE(std::isnan(after.noise[std::size_t(k)]) || std::isnan(after.smoothing[std::size_t(k)]))
                << model.name << ", bin " << k;
    }
}

// One NaN sample spreads to every bin through the transform, so a single bad frame could spoil the
// entire noise estimate. The output of that frame is not checked; the twelve clean frames after it
// must come out finite, which carries the engine past its 10 learning frames.
TEST(DenoiseEngine, NonFiniteInputDoesNotPoisonTheModel)
{
    Denoise engine(44100, kFrame);
    std::vector<float> frame = whiteNoise(kFrame, 0.1f, 8);
    frame[100] = std::numeric_limits<float>::quiet_NaN();
    frame[200] = std::numeric_limits<float>::infinity();
    engine.denoise(frame, 1.0f);
    const std::vector<float> noise = whiteNoise(std::size_t(kFrame) * 12, 0.1f, 10);
    for (int f = 0; f < 12; ++f)
        ASSERT_TRUE(allFinite(engine.denoise(frameOf(noise, std::size_t(f)), 1.0f))) << f;
    const Model model = modelOf(engine);
    EXPECT_TRUE(allFinite(model.noise));
    EXPECT_TRUE(allFinite(model.smoothing));
}

} // namespace
