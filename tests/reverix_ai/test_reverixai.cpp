// The neural echo remover end to end: latency, alignment of both paths, the
// mix options, the band mix, a stalled worker, the properties and the
// dereverberation itself. Tests that follow the network's result give the
// unit pass-through weights (output sample k carries input sample k + 4);
// the others run the compiled-in network, whatever it has learnt.
#include "PassThroughNetwork.h"
#include "ReverixAIHarness.h"
#include "SineFit.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

void setFlag(ReverixAI& unit, AudioUnitPropertyID id, bool value)
{
    const unsigned char byte = value ? 1 : 0;
    unit.SetProperty(id, 0, 0, &byte, 1);
}

std::size_t latencyOf(unsigned int rate)
{
    return 4096 + 2 * std::size_t(rate);
}

TEST(ReverixAI, LatencyInWholeFramesMatchesWhatTheHostRemoves)
{
    ReverixAI unit;
    for (unsigned int rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 176400u, 192000u}) {
        SCOPED_TRACE(rate);
        ReverixAIHarness host(unit, rate, {std::vector<float>(1)}, 1);
        EXPECT_EQ(unit.getLatencyInFrames(), latencyOf(rate));
        EXPECT_EQ(ReverixAI::latencyFrames(rate), latencyOf(rate));
        // The effect node rounds latency x rate to the nearest frame.
        EXPECT_EQ(std::llround(unit.GetLatency() * rate), (long long)latencyOf(rate));
        EXPECT_DOUBLE_EQ(unit.GetLatency(), 4096.0 / rate + 2.0);
        EXPECT_EQ(unit.GetTailTime(), unit.GetLatency());
    }
}

// The unit's first window holds the stream's first block repeated before the
// stream; the converters see that context in the first frames, where a
// conversion of the stream in one piece sees silence.
constexpr std::size_t kStreamStartContext = 2048;

// A signal converted to 32000 Hz and back, in one piece.
std::vector<float> roundTrip(const std::vector<float>& signal, unsigned int rate)
{
    if (rate == ReverixAI::kNetworkRate)
        return signal;
    const std::size_t networkLength = std::size_t(double(signal.size()) * ReverixAI::kNetworkRate / rate);
    std::vector<float> network(networkLength), back(signal.size());
    BandLimitedResampler(rate, ReverixAI::kNetworkRate, 65536)
        .convertBlock(signal.data(), signal.size(), network.data(), networkLength);
    BandLimitedResampler(ReverixAI::kNetworkRate, rate, 65536)
        .convertBlock(network.data(), networkLength, back.data(), back.size());
    return back;
}

enum class Expect
{
    Input,       // the raw input, unchanged (effect off)
    Stage,       // each channel's dereverberated stream
    StageMono,   // the mono mix of the dereverberated streams, exactly
    NetworkMono, // the mono mix through the 32000 Hz network path
};

struct StreamCase
{
    unsigned int rate;
    unsigned int channels;
    bool on;
    float strength;
    bool highMixType2;
    bool enableHighs;
    bool failingNetwork;
    Expect expect;
};

TEST(ReverixAI, LeadingSilenceThenEveryPathAlignedWithItsInput)
{
    const StreamCase cases[] = {
        // High mix type 2 at 100: the dereverberated channel; at 50: the network's result.
        {48000, 2, true, 100.0f, true, true, false, Expect::Stage},
        {48000, 2, true, 50.0f, true, true, false, Expect::NetworkMono},
        {44100, 1, true, 50.0f, true, true, false, Expect::NetworkMono},
        {96000, 1, true, 50.0f, true, true, false, Expect::NetworkMono},
        {96000, 2, true, 100.0f, true, true, false, Expect::Stage},
        // Without type 2 at 100: the round trip r, plus x - r with the highs.
        {48000, 2, true, 100.0f, false, true, false, Expect::Stage},
        {48000, 2, true, 100.0f, false, false, false, Expect::NetworkMono},
        // At 32000 Hz and below r is the mono window itself, highs or not.
        {32000, 2, true, 100.0f, false, true, false, Expect::StageMono},
        {22050, 2, true, 100.0f, false, false, false, Expect::StageMono},
        {32000, 1, true, 50.0f, true, true, false, Expect::NetworkMono},
        // A failed pass hands its input through, aligned.
        {48000, 2, true, 50.0f, true, true, true, Expect::NetworkMono},
        // Switched off: both stages pass their input in time.
        {48000, 2, false, 80.0f, true, true, false, Expect::Input},
        // Many channels at a low rate: one window per channel is enough.
        {8000, 16, true, 50.0f, true, true, false, Expect::NetworkMono},
    };
    unsigned int seed = 1;
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.rate << " Hz, " << test.channels << " ch, on " << test.on
                                        << ", strength " << test.strength << ", type 2 " << test.highMixType2
                                        << ", highs " << test.enableHighs << ", failing " << test.failingNetwork);
        ReverixAI unit;
        unit.SetParameter(kParameterId_OnOff, test.on ? 1.0f : 0.0f, nullptr);
        unit.SetParameter(kParameterId_Strength, test.strength, nullptr);
        setFlag(unit, kPropertyId_HighMixType2, test.highMixType2);
        setFlag(unit, kPropertyId_EnableHighs, test.enableHighs);
        if (test.expect == Expect::NetworkMono)
            unit.useNetwork(passThroughNetwork("reverix_ai"));
        if (test.failingNetwork)
            unit.network().setPassHook([] { throw std::runtime_error("seam"); });

        const std::size_t latency = latencyOf(test.rate);
        const std::size_t length = latency + test.rate;
        Channels input;
        for (unsigned int c = 0; c < test.channels; ++c)
            input.push_back(tones(length, test.rate, 100 * seed + c));
        ++seed;
        ReverixAIHarness host(unit, test.rate, input, seed);
        host.renderAll();

        Channels stage;
        for (const auto& channel : input)
            stage.push_back(stageOutput(channel, test.rate));
        const std::vector<float> stageMono = monoOf(stage);
        const std::size_t compared = length - latency;
        ASSERT_GE(stage[0].size(), compared);
        // The network path sees the mono mix as 32000 Hz holds it.
        const std::vector<float> networkMono = roundTrip(stageMono, test.rate);

        for (unsigned int c = 0; c < test.channels; ++c) {
            const auto& out = host.output()[c];
            ASSERT_TRUE(std::all_of(out.begin(), out.begin() + std::ptrdiff_t(latency), [](float s) { return s == 0.0f; }));
            double error = 0.0, energy = 0.0;
            for (std::size_t t = 0; t < compared; ++t) {
                const float y = out[latency + t];
                float expected = 0.0f;
                switch (test.expect) {
                case Expect::Input:
                    ASSERT_EQ(y, input[c][t]) << "channel " << c << " frame " << t;
                    continue;
                case Expect::Stage:
                    expected = stage[c][t];
                    break;
                case Expect::StageMono:
                    expected = stageMono[t];
                    break;
                case Expect::NetworkMono:
                    expected = networkMono[t];
                    break;
                }
                if (test.expect != Expect::NetworkMono) {
                    ASSERT_NEAR(y, expected, 2e-6f) << "channel " << c << " frame " << t;
                } else if (t < kStreamStartContext) {
                    continue;
                }
                error += double(y - expected) * double(y - expected);
                energy += double(expected) * double(expected);
            }
            if (test.expect == Expect::NetworkMono) {
                // Misaligned by four samples at 32000 Hz, the difference
                // would be about as loud as the signal.
                EXPECT_LT(10.0 * std::log10(error / energy), -80.0) << "channel " << c;
            }
        }
    }
}

TEST(ReverixAI, SwitchingOffAndOnMidStreamKeepsEveryFrameInPlace)
{
    constexpr unsigned int rate = 44100;
    ReverixAI unit;
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 100.0f, nullptr); // on: the dereverberated channel
    const std::size_t latency = latencyOf(rate);
    const std::size_t length = latency + 3 * rate;
    ReverixAIHarness host(unit, rate, {tones(length, rate, 21), tones(length, rate, 22)}, 11);
    // A call can race the host's test of the switch, so the unit may see it
    // off; paced, so the worker sees both states too.
    bool on = true;
    while (host.render(rate / 4)) {
        on = !on;
        unit.SetParameter(kParameterId_OnOff, on ? 1.0f : 0.0f, nullptr);
        std::this_thread::sleep_for(100ms);
    }

    std::size_t raw = 0, processed = 0;
    for (std::size_t c = 0; c < 2; ++c) {
        const std::vector<float> stage = stageOutput(host.input()[c], rate);
        const auto& out = host.output()[c];
        ASSERT_TRUE(std::all_of(out.begin(), out.begin() + std::ptrdiff_t(latency), [](float s) { return s == 0.0f; }));
        for (std::size_t t = 0; t + latency < length && t < stage.size(); ++t) {
            const float y = out[latency + t];
            // Off in the stage, its blocks are the raw input; on in the
            // worker, strength 100 hands the window back to rounding.
            const bool passed = std::fabs(y - host.input()[c][t]) <= 2e-6f;
            const bool dereverberated = std::fabs(y - stage[t]) <= 2e-6f;
            ASSERT_TRUE(passed || dereverberated) << "channel " << c << " frame " << t;
            raw += passed && !dereverberated;
            processed += dereverberated && !passed;
        }
    }
    EXPECT_GT(raw, rate / 2);
    EXPECT_GT(processed, rate / 2);
}

TEST(ReverixAI, BandMixSwapsBandsAtTheSameCrossoversOnBothSides)
{
    struct BandCase
    {
        float low, mid, high;
        double frequency;
    };
    // With a transparent network the input's and the result's bands add up
    // to the signal itself only when both splitters cross over at 500 and 4000 Hz.
    const BandCase cases[] = {
        {0, 100, 100, 350}, {0, 100, 100, 200}, {100, 0, 100, 1000}, {100, 0, 100, 350},
        {100, 100, 0, 6000}, {0, 0, 0, 700}, {50, 30, 70, 3000},
    };
    constexpr unsigned int rate = 48000;
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "bands " << test.low << "/" << test.mid << "/" << test.high << " at "
                                        << test.frequency << " Hz");
        ReverixAI unit;
        unit.useNetwork(passThroughNetwork("reverix_ai"));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_Strength, 50.0f, nullptr); // the network's result alone
        unit.SetParameter(kParameterId_Low, test.low, nullptr);
        unit.SetParameter(kParameterId_Mid, test.mid, nullptr);
        unit.SetParameter(kParameterId_High, test.high, nullptr);
        const std::size_t latency = latencyOf(rate);
        std::vector<float> tone(latency + rate);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.3 * std::sin(2.0 * M_PI * test.frequency * double(i) / rate));
        ReverixAIHarness host(unit, rate, {tone}, 4);
        host.renderAll();
        const std::vector<float> stage = stageOutput(tone, rate);
        std::vector<float> out(host.output()[0].begin() + std::ptrdiff_t(latency), host.output()[0].end());
        const double gain = testsupport::sineAmplitude(out, rate / 4, out.size(), test.frequency, rate) /
                            testsupport::sineAmplitude(stage, rate / 4, out.size(), test.frequency, rate);
        EXPECT_NEAR(20.0 * std::log10(gain), 0.0, 0.1);
    }
}

TEST(ReverixAI, StalledWorkerKeepsTheStreamLengthAndAlignment)
{
    constexpr unsigned int rate = 48000;
    ReverixAI unit;
    unit.useNetwork(passThroughNetwork("reverix_ai"));
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 50.0f, nullptr); // the network's mono result
    unit.setOutputWait(500ms);
    std::atomic<int> passes{0};
    std::atomic<bool> stallOver{false};
    unit.network().setPassHook([&] {
        if (++passes == 3) { // one pass takes far longer than the render call waits
            std::this_thread::sleep_for(3s);
            stallOver = true;
        }
    });

    const std::size_t latency = latencyOf(rate);
    const std::size_t length = latency + 30 * rate;
    ReverixAIHarness host(unit, rate, {tones(length, rate, 7), tones(length, rate, 8)}, 6);
    testing::internal::CaptureStdout();
    // Paced lightly, as a host would be, so the input outlasts the stall.
    while (!stallOver && host.render(256))
        std::this_thread::sleep_for(1ms);
    const bool stallEnded = stallOver.load();
    const double longestCall = host.longestCallSeconds();
    const int failedCalls = host.failedCalls();
    // A real-time host gives the worker time to catch up; wait for it to
    // finish two more passes, and from then on let the host wait as long as it
    // needs, so that a loaded machine cannot pass for a stalled worker.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (passes.load() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    unit.setOutputWait(60s);
    host.render(3 * rate);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stallEnded) << "the input ran out before the stall ended";
    EXPECT_NE(printed.find("readFront - buffer is empty"), std::string::npos);
    EXPECT_LT(longestCall, 1.5) << "a call waits about 500 ms at most";
    EXPECT_GT(failedCalls, 0) << "calls the worker could not serve report it";

    // Every frame after the latency belongs to the input frame one latency
    // earlier: the network's mono result, or where the worker missed it the
    // channel's own dereverberated signal; never silence, never shifted.
    const std::size_t end = host.rendered();
    Channels stage;
    for (const auto& channel : host.input())
        stage.push_back(stageOutput(std::vector<float>(channel.begin(), channel.begin() + std::ptrdiff_t(end)), rate));
    const std::vector<float> mono = roundTrip(monoOf(stage), rate);
    std::size_t fallback = 0, processedAtEnd = 0;
    for (std::size_t t = latency + kStreamStartContext; t < std::min(end, latency + stage[0].size()); ++t) {
        const std::size_t k = t - latency;
        for (std::size_t c = 0; c < 2; ++c) {
            const float y = host.output()[c][t];
            const bool processed = std::fabs(y - mono[k]) < 1e-4f;
            const bool passed = y == stage[c][k];
            ASSERT_TRUE(processed || passed) << "frame " << t << " channel " << c << ": " << y;
            if (!processed)
                ++fallback;
            if (processed && t + rate >= end)
                ++processedAtEnd;
        }
    }
    EXPECT_GT(fallback, 0u) << "the stall was covered by the dereverberated input";
    EXPECT_GT(processedAtEnd, rate) << "processing resumed after the stall";
}

// Frames, over all channels, where two renders of the same input differ.
std::size_t differingFrames(const Channels& a, const Channels& b)
{
    std::size_t count = 0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t k = 0; k < a[c].size(); ++k)
            count += a[c][k] != b[c][k];
    return count;
}

// While the host renders a file, a stalled worker holds the render call back
// instead of being covered by the dereverberated input, so the output is that
// of a run without the stall, sample for sample. Played, the same stall falls
// back.
TEST(ReverixAI, RenderingAFileWaitsOutAStalledWorker)
{
    constexpr unsigned int rate = 32000;
    constexpr auto stall = 600ms;
    const std::size_t length = latencyOf(rate) + rate;
    struct Run
    {
        Channels output;
        std::string printed;
        double longestCall = 0.0;
        int failedCalls = 0;
    };
    // Two different channels, so that a channel's own dereverberated signal,
    // which covers a missed frame, differs from the network's mono result.
    auto render = [&](bool offline, bool stalled) {
        std::atomic<int> passes{0}; // outlives the unit's worker
        ReverixAI unit;
        unit.useNetwork(passThroughNetwork("reverix_ai"));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_Strength, 50.0f, nullptr); // the network's mono result
        setFlag(unit, kPropertyId_OfflineRender, offline);
        if (stalled) {
            unit.setOutputWait(50ms);
            // The second pass: a file render's passes take four windows
            // each, and its third already lies beyond the clip's output.
            unit.network().setPassHook([&passes, stall] {
                if (++passes == 2)
                    std::this_thread::sleep_for(stall);
            });
        }
        ReverixAIHarness host(unit, rate, {tones(length, rate, 51), tones(length, rate, 52)}, 14);
        testing::internal::CaptureStdout();
        host.renderAll(); // unpaced: the render call is always ahead of the worker
        Run run;
        run.printed = testing::internal::GetCapturedStdout();
        run.output = host.output();
        run.longestCall = host.longestCallSeconds();
        run.failedCalls = host.failedCalls();
        return run;
    };

    const Run reference = render(false, false);
    ASSERT_EQ(reference.failedCalls, 0) << "the reference run fell back";

    struct StallCase
    {
        bool offline;
        bool fallsBack;
    };
    for (const StallCase test : {StallCase{true, false}, StallCase{false, true}}) {
        SCOPED_TRACE(test.offline ? "rendering a file" : "playing");
        const Run run = render(test.offline, true);
        if (test.fallsBack) {
            EXPECT_NE(run.printed.find("readFront - buffer is empty"), std::string::npos);
            EXPECT_GT(run.failedCalls, 0);
            EXPECT_GT(differingFrames(run.output, reference.output), 0u);
        } else {
            EXPECT_EQ(run.printed, "");
            EXPECT_EQ(run.failedCalls, 0);
            EXPECT_GT(run.longestCall, 0.3) << "a render call waited out the stall";
            EXPECT_EQ(differingFrames(run.output, reference.output), 0u);
        }
    }
}

// A save runs several windows through one network pass; playback runs one at
// a time. With the compiled-in network both give the same audio, sample for
// sample, with and without the band mix and the 32000 Hz round trip.
TEST(ReverixAI, ASavedFileSoundsAsPlaybackWithTheCompiledInNetwork)
{
    struct SaveCase
    {
        unsigned int rate;
        float strength;
        float low; // the mid and high amounts stay full
        bool highMixType2;
    };
    for (const SaveCase test : {SaveCase{48000, 50.0f, 100.0f, true}, SaveCase{48000, 80.0f, 100.0f, false},
                                SaveCase{44100, 80.0f, 40.0f, false}, SaveCase{32000, 100.0f, 100.0f, true},
                                SaveCase{22050, 70.0f, 100.0f, false}}) {
        SCOPED_TRACE(testing::Message() << test.rate << " Hz at " << test.strength << " %, low band " << test.low
                                        << ", high mix type " << (test.highMixType2 ? 2 : 1));
        const std::size_t length = latencyOf(test.rate) + 3 * test.rate;
        auto render = [&](bool offline) {
            ReverixAI unit;
            unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
            unit.SetParameter(kParameterId_Strength, test.strength, nullptr);
            unit.SetParameter(kParameterId_Low, test.low, nullptr);
            setFlag(unit, kPropertyId_HighMixType2, test.highMixType2);
            setFlag(unit, kPropertyId_OfflineRender, offline);
            ReverixAIHarness host(unit, test.rate, {tones(length, test.rate, 61), tones(length, test.rate, 62)}, 15);
            host.renderAll(); // unpaced, so playback never falls back either
            EXPECT_EQ(host.failedCalls(), 0);
            return host.output();
        };
        EXPECT_EQ(differingFrames(render(true), render(false)), 0u);
    }
}

// Waits until `counter` has not moved for half a second.
int settled(const std::atomic<int>& counter)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int seen = counter.load();
    do {
        seen = counter.load();
        std::this_thread::sleep_for(500ms);
    } while (counter.load() != seen && std::chrono::steady_clock::now() < deadline);
    return seen;
}

TEST(ReverixAI, AReplacedNetworkServesEveryLaterPass)
{
    // Replaced between render calls: the worker stops and the next call
    // starts it again on the new model, where the stream left off.
    constexpr unsigned int rate = 48000;
    ReverixAI unit;
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 50.0f, nullptr); // the network's mono result
    std::atomic<int> first{0}, second{0};
    unit.network().setPassHook([&] { ++first; });
    const std::size_t latency = latencyOf(rate);
    const std::size_t length = latency + 2 * rate;
    ReverixAIHarness host(unit, rate, {tones(length, rate, 41), tones(length, rate, 42)}, 13);
    host.render(rate);
    const int firstPasses = settled(first);
    ASSERT_GT(firstPasses, 0);

    unit.useNetwork(passThroughNetwork("reverix_ai"));
    unit.network().setPassHook([&] { ++second; });
    host.renderAll();
    EXPECT_GT(settled(second), 0);
    EXPECT_EQ(first.load(), firstPasses) << "the first model is no longer used";

    // Input rendered after the switch comes out as the pass-through network's
    // mono result, or where the worker missed it as the channel's own
    // dereverberated signal; never silence, never shifted.
    Channels stage;
    for (const auto& channel : host.input())
        stage.push_back(stageOutput(channel, rate));
    const std::vector<float> mono = roundTrip(monoOf(stage), rate);
    std::size_t processed = 0;
    for (std::size_t k = rate; k + latency < length && k < stage[0].size(); ++k) {
        for (std::size_t c = 0; c < 2; ++c) {
            const float y = host.output()[c][latency + k];
            const bool fromNetwork = std::fabs(y - mono[k]) < 1e-4f;
            ASSERT_TRUE(fromNetwork || y == stage[c][k]) << "frame " << k << " channel " << c << ": " << y;
            processed += fromNetwork;
        }
    }
    EXPECT_GT(processed, std::size_t(rate)) << "the new model served the later frames";
}

TEST(ReverixAI, SlowWarningWhileTheWorkerFallsBehindClearsAfterASecond)
{
    constexpr unsigned int rate = 44100;
    ReverixAI unit;
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    // Each pass takes longer than the 0.137 s of audio a cycle delivers.
    unit.network().setPassHook([] { std::this_thread::sleep_for(400ms); });
    QSignalSpy announced(&unit, &AUBase::propertyChanged);
    auto warning = [&] {
        unsigned char raised = 0xff;
        unit.GetProperty(kPropertyId_SlowWarningReverixAI, 0, 0, &raised);
        return raised;
    };
    EXPECT_EQ(warning(), 0);
    ReverixAIHarness host(unit, rate, {tones(latencyOf(rate) + 30 * rate, rate, 31)}, 12);
    testing::internal::CaptureStdout();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (warning() == 0 && std::chrono::steady_clock::now() < deadline && host.render(256)) {
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(warning(), 1);
    ASSERT_GE(announced.count(), 1);
    EXPECT_EQ(announced.first().at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(kPropertyId_SlowWarningReverixAI));

    std::this_thread::sleep_for(1500ms); // no slow read for over a second
    EXPECT_EQ(warning(), 0);
}

TEST(ReverixAI, PropertiesOfTheUnitAndUnknownIds)
{
    ReverixAI unit;
    EXPECT_EQ(unit.effectName(), QStringLiteral("ReverixAI"));
    EXPECT_EQ(unit.GetParameter(kParameterId_OnOff), 0.0f);
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 80.0f);

    struct InfoCase
    {
        AudioUnitPropertyID id;
        unsigned int size;
        unsigned char writable;
    };
    const InfoCase infos[] = {
        {64001, 8, 0}, {64002, 8, 1}, {64003, 8, 0}, {64004, 4, 0}, {64006, 4, 1},
        {64007, 1, 0}, {64008, 1, 0}, {65000, 8, 0}, {65004, 1, 1}, {65005, 1, 1}, {65006, 1, 1},
    };
    for (const auto& info : infos) {
        unsigned int size = 0;
        unsigned char writable = 0xff;
        EXPECT_EQ(unit.GetPropertyInfo(info.id, 0, 0, size, writable), 0);
        EXPECT_EQ(size, info.size) << info.id;
        EXPECT_EQ(writable, info.writable) << info.id;
    }

    // The view comes from the base; this build registers none.
    void* view = reinterpret_cast<void*>(1);
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &view);
    EXPECT_EQ(view, nullptr);

    QSignalSpy announced(&unit, &AUBase::propertyChanged);
    for (AudioUnitPropertyID id : {kPropertyId_EnableHighs, kPropertyId_HighMixType2}) {
        unsigned char value = 0xff;
        unit.GetProperty(id, 0, 0, &value);
        EXPECT_EQ(value, 1) << "on by default: " << id;
        testing::internal::CaptureStdout();
        setFlag(unit, id, false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        unit.GetProperty(id, 0, 0, &value);
        EXPECT_EQ(value, 0) << id;
    }
    const double peak = -12.5;
    const std::int32_t bar = 300;
    testing::internal::CaptureStdout();
    unit.SetProperty(kPropertyId_PeakHoldReverixAI, 0, 0, &peak, sizeof peak);
    unit.SetProperty(kPropertyId_FramesPerBarReverixAI, 0, 0, &bar, sizeof bar);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    double peakHold = 0.0;
    unit.GetProperty(kPropertyId_PeakHoldReverixAI, 0, 0, &peakHold);
    EXPECT_EQ(peakHold, -12.5);
    EXPECT_EQ(announced.count(), 0) << "the unit's own writable ids are stored silently";

    // Any other id in scope 0 is named on standard output, then the base
    // stores what it knows and announces the id.
    const unsigned char off = 0;
    testing::internal::CaptureStdout();
    unit.SetProperty(kPropertyId_OnOffEnabled, 0, 0, &off, 1);
    unit.SetProperty(kPropertyId_LevelReverixAI, 0, 0, &peak, sizeof peak);
    unit.SetProperty(kPropertyId_OnOffEnabled, 1, 0, &off, 1); // another scope: straight to the base
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown property 65002\nUnknown property 64001\n");
    EXPECT_FALSE(unit.onOffEnabled());
    ASSERT_EQ(announced.count(), 3);
    EXPECT_EQ(announced.at(0).at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(65002));
    EXPECT_EQ(announced.at(1).at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(64001));

    // The host's file-render switch is the base's to keep, and no stranger.
    testing::internal::CaptureStdout();
    setFlag(unit, kPropertyId_OfflineRender, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(unit.offlineRender());
    unsigned char offline = 0;
    unit.GetProperty(kPropertyId_OfflineRender, 0, 0, &offline);
    EXPECT_EQ(offline, 1);
    ASSERT_EQ(announced.count(), 4);
    EXPECT_EQ(announced.at(3).at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(kPropertyId_OfflineRender));
}

TEST(ReverixAI, SnapshotFramesLevelAndSnapshot)
{
    constexpr unsigned int rate = 44100;
    ReverixAI unit;
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    const std::size_t latency = latencyOf(rate);
    ReverixAIHarness host(unit, rate, {tones(latency + rate / 2, rate, 3)}, 9);
    WaveformSnapshot* snapshot = reinterpret_cast<WaveformSnapshot*>(1);
    unit.GetProperty(kPropertyId_SnapshotReverixAI, 0, 0, &snapshot);
    EXPECT_EQ(snapshot, nullptr) << "nothing before any audio";
    std::int32_t frames = 0;
    unit.GetProperty(kPropertyId_SnapshotFramesReverixAI, 0, 0, &frames);
    EXPECT_EQ(frames, std::int32_t(4 * rate));

    host.renderAll();
    double level = 0.0;
    unit.GetProperty(kPropertyId_LevelReverixAI, 0, 0, &level);
    EXPECT_GT(level, -20.0);
    unit.GetProperty(kPropertyId_SnapshotReverixAI, 0, 0, &snapshot);
    ASSERT_NE(snapshot, nullptr);
    std::unique_ptr<WaveformSnapshot> owned(snapshot);
    EXPECT_EQ(owned->input.size(), owned->output.size());
    EXPECT_EQ(owned->output.size(), int(rate / 2 * sizeof(float))) << "the output after the latency";
}

double energy(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return sum;
}

// A dry signal in a synthetic room: at full strength the late reverberation
// falls while the direct sound keeps its level. Full strength with high mix
// type 2 is the dereverberator stage's result, whatever the network returns.
TEST(ReverixAI, RemovesLateReverberationAtFullStrength)
{
    const unsigned int rate = 48000;
    const double burstSeconds = 0.15, periodSeconds = 1.0;
    const int bursts = 5;
    const std::size_t length = std::size_t((bursts * periodSeconds + 0.5) * rate);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> dry(length, 0.0f);
    for (int b = 0; b < bursts; ++b)
        for (std::size_t i = 0; i < std::size_t(burstSeconds * rate); ++i)
            dry[std::size_t(b * periodSeconds * rate) + i] = sample(random);
    // The room: the direct path, then exponentially decaying noise from 3 ms
    // on with a reverberation time of 0.8 s.
    const std::size_t roomLength = std::size_t(0.8 * rate);
    std::vector<float> room(roomLength, 0.0f);
    room[0] = 1.0f;
    for (std::size_t i = std::size_t(0.003 * rate); i < roomLength; ++i)
        room[i] = 0.035f * 2.0f * sample(random) * float(std::exp(-6.9 * double(i) / rate / 0.8));
    const int n = cv::getOptimalDFTSize(int(length + roomLength));
    cv::Mat a = cv::Mat::zeros(1, n, CV_32F), h = cv::Mat::zeros(1, n, CV_32F);
    std::copy(dry.begin(), dry.end(), a.ptr<float>());
    std::copy(room.begin(), room.end(), h.ptr<float>());
    cv::Mat spectrumA, spectrumH, product, wet;
    cv::dft(a, spectrumA);
    cv::dft(h, spectrumH);
    cv::mulSpectrums(spectrumA, spectrumH, product, 0);
    cv::dft(product, wet, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    const std::size_t latency = latencyOf(rate);
    std::vector<float> input(wet.ptr<float>(), wet.ptr<float>() + length);
    input.resize(length + latency, 0.0f);

    ReverixAI unit;
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 100.0f, nullptr);
    ReverixAIHarness host(unit, rate, {input}, 5);
    host.renderAll();
    const std::vector<float> out(host.output()[0].begin() + std::ptrdiff_t(latency), host.output()[0].end());

    double directBefore = 0, directAfter = 0, lateBefore = 0, lateAfter = 0;
    for (int b = 1; b < bursts; ++b) { // the first burst warms the envelopes up
        const std::size_t start = std::size_t(b * periodSeconds * rate);
        const std::size_t end = start + std::size_t(burstSeconds * rate);
        directBefore += energy(input, start, end);
        directAfter += energy(out, start, end);
        const std::size_t lateFrom = end + std::size_t(0.1 * rate);
        const std::size_t lateTo = start + std::size_t(periodSeconds * rate);
        lateBefore += energy(input, lateFrom, lateTo);
        lateAfter += energy(out, lateFrom, lateTo);
    }
    const double directChange = 10.0 * std::log10(directAfter / directBefore);
    const double lateChange = 10.0 * std::log10(lateAfter / lateBefore);
    // The stage works at a ratio amount of 0.68, a gentle setting: about 1.4 dB
    // less tail here, while the bursts keep their level.
    EXPECT_NEAR(directChange, 0.0, 0.3);
    EXPECT_LT(lateChange, -1.0);
}

} // namespace
