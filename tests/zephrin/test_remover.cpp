// The neural removers end to end: latency, transparency, the strength rules,
// the band mix, a missing model, late worker output and the slow-processing
// warning. Tests that need the network to return its input give the unit
// pass-through weights; the others run the compiled-in network, whatever it
// has learnt.
#include "Frisset.h"
#include "Plosik.h"
#include "Zephrin.h"

#include "NeuralDefaults.h"
#include "PassThroughNetwork.h"
#include "RemoverHarness.h"
#include "SineFit.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

enum class Kind
{
    Zephrin,
    Plosik,
    Frisset,
};

const char* name(Kind kind)
{
    switch (kind) {
    case Kind::Zephrin:
        return "Zephrin";
    case Kind::Plosik:
        return "Plosik";
    default:
        return "Frisset";
    }
}

const char* networkOf(Kind kind)
{
    switch (kind) {
    case Kind::Zephrin:
        return "zephrin";
    case Kind::Plosik:
        return "plosik";
    default:
        return "frisset";
    }
}

std::unique_ptr<AUBase> makeUnit(Kind kind)
{
    switch (kind) {
    case Kind::Zephrin:
        return std::make_unique<Zephrin>();
    case Kind::Plosik:
        return std::make_unique<Plosik>();
    default:
        return std::make_unique<Frisset>();
    }
}

NeuralRemover& removerOf(AUBase& unit, Kind kind)
{
    switch (kind) {
    case Kind::Zephrin:
        return static_cast<Zephrin&>(unit).remover();
    case Kind::Plosik:
        return static_cast<Plosik&>(unit).remover();
    default:
        return static_cast<Frisset&>(unit).remover();
    }
}

void switchOn(AUBase& unit, float strength)
{
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, strength, nullptr);
}

std::size_t latencyOf(unsigned int rate)
{
    return std::size_t(std::ceil(2.0 * rate));
}

// Worker cycles the input of `frames` frames allows: the first block needs the
// margin's lead-in plus one block, each further cycle one hop.
std::size_t cyclesFor(std::size_t frames, unsigned int rate)
{
    const std::size_t block = std::size_t(std::ceil(rate * 0.37151927437641724));
    const std::size_t margin = std::size_t(rate * 0.047619047619047616);
    const std::size_t hop = block - 2 * margin;
    return frames + margin < block ? 0 : (frames + margin - block) / hop + 1;
}

// Waits until the worker has made `expected` passes (however loaded the
// machine), then a little longer so that an extra pass would show too.
int passesOnceDrained(const std::atomic<int>& counter, int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (counter.load() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    return counter.load();
}

struct StreamCase
{
    Kind kind;
    unsigned int rate;
    unsigned int channels;
};

TEST(NeuralRemover, LatencyIsZerosThenStrengthZeroReturnsTheInput)
{
    const StreamCase cases[] = {
        {Kind::Zephrin, 44100, 1}, {Kind::Zephrin, 44100, 2}, {Kind::Zephrin, 48000, 1},
        {Kind::Zephrin, 48000, 2}, {Kind::Plosik, 48000, 2},  {Kind::Frisset, 44100, 2},
        // A rate whose block does not map exactly onto the network's 16384 samples.
        {Kind::Zephrin, 8000, 2},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << name(test.kind) << " " << test.rate << " Hz, " << test.channels << " ch");
        auto unit = makeUnit(test.kind);
        EXPECT_EQ(unit->GetLatency(), 2.0);
        switchOn(*unit, 0.0f);
        const std::size_t latency = latencyOf(test.rate);
        RemoverHarness host(*unit, test.rate, test.channels, latency + test.rate, 1);
        host.renderAll();
        for (unsigned int c = 0; c < test.channels; ++c) {
            const auto& out = host.output()[c];
            ASSERT_TRUE(std::all_of(out.begin(), out.begin() + latency, [](float s) { return s == 0.0f; }));
            for (std::size_t k = 0; k + latency < out.size(); ++k)
                ASSERT_EQ(out[latency + k], host.input()[c][k]) << "channel " << c << " frame " << k;
        }
    }
}

TEST(NeuralRemover, NewStreamFormatStartsTheLatencyOver)
{
    Frisset unit;
    switchOn(unit, 0.0f);
    {
        RemoverHarness first(unit, 44100, 1, latencyOf(44100) + 30000, 10);
        first.renderAll();
    }
    RemoverHarness second(unit, 48000, 2, latencyOf(48000) + 48000, 11);
    second.renderAll();
    const std::size_t latency = latencyOf(48000);
    for (unsigned int c = 0; c < 2; ++c) {
        const auto& out = second.output()[c];
        ASSERT_TRUE(std::all_of(out.begin(), out.begin() + latency, [](float s) { return s == 0.0f; }));
        for (std::size_t k = 0; k + latency < out.size(); ++k)
            ASSERT_EQ(out[latency + k], second.input()[c][k]) << "channel " << c << " frame " << k;
    }
}

TEST(NeuralRemover, SwitchedOffTheWorkerPassesEachChannelWithoutANetworkPass)
{
    constexpr unsigned int rate = 48000;
    Zephrin unit;
    std::atomic<int> passes{0};
    unit.remover().network().setPassHook([&] { ++passes; });
    unit.SetParameter(kParameterId_Strength, 100.0f, nullptr);
    const std::size_t latency = latencyOf(rate);
    RemoverHarness host(unit, rate, 2, latency + rate, 12);
    // The host stops calling a switched-off effect, but a call can race the switch.
    host.renderAll();
    for (unsigned int c = 0; c < 2; ++c)
        for (std::size_t k = 0; k + latency < host.output()[c].size(); ++k)
            ASSERT_EQ(host.output()[c][latency + k], host.input()[c][k]) << "channel " << c << " frame " << k;
    EXPECT_EQ(passes.load(), 0);
}

TEST(NeuralRemover, FullStrengthGivesEveryChannelTheSameMonoSignal)
{
    for (unsigned int rate : {44100u, 48000u}) {
        SCOPED_TRACE(rate);
        Zephrin unit;
        unit.remover().useNetwork(passThroughNetwork("zephrin"));
        switchOn(unit, 100.0f);
        const std::size_t latency = latencyOf(rate);
        RemoverHarness host(unit, rate, 2, latency + rate, 2);
        host.renderAll();
        const std::vector<float> mono = host.monoInput();
        double error = 0.0;
        for (std::size_t k = 0; k + latency < mono.size(); ++k) {
            ASSERT_EQ(host.output()[0][latency + k], host.output()[1][latency + k]) << k;
            error = std::max(error, double(std::fabs(host.output()[0][latency + k] - mono[k])));
        }
        // At the network's rate nothing is resampled; otherwise the mono mix
        // makes a round trip through linear interpolation.
        if (rate == 44100)
            EXPECT_EQ(error, 0.0);
        else
            EXPECT_LT(error, 0.5);
    }
}

TEST(NeuralRemover, StrengthRuleAndSecondPass)
{
    struct RuleCase
    {
        Kind kind;
        float strength;
        double dryShare; // of each channel's own input in its output
        int passesPerCycle;
    };
    const float below = 79.99f / 100.0f;
    const RuleCase cases[] = {
        {Kind::Zephrin, 80.0f, 1.0 - double(0.8f), 1},
        {Kind::Zephrin, 100.0f, 0.0, 1},
        {Kind::Plosik, 79.99f, 1.0 - double(below / 0.8f), 1},
        {Kind::Frisset, 79.99f, 1.0 - double(below), 1},
        {Kind::Plosik, 80.0f, 0.0, 1},  // the first pass alone: 0.8f's second share is 1e-7
        {Kind::Frisset, 80.0f, 0.0, 1},
        {Kind::Plosik, 81.0f, 0.0, 2},  // the first pass replaces the dry side
        {Kind::Frisset, 81.0f, 0.0, 2},
        {Kind::Plosik, 100.0f, 0.0, 2},
        {Kind::Frisset, 100.0f, 0.0, 2},
    };
    constexpr unsigned int rate = 44100;
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << name(test.kind) << " at " << test.strength);
        auto unit = makeUnit(test.kind);
        removerOf(*unit, test.kind).useNetwork(passThroughNetwork(networkOf(test.kind)));
        std::atomic<int> passes{0};
        removerOf(*unit, test.kind).network().setPassHook([&] { ++passes; });
        switchOn(*unit, test.strength);
        const std::size_t latency = latencyOf(rate);
        RemoverHarness host(*unit, rate, 2, latency + rate, 3);
        host.renderAll();

        // With a transparent network the processed signal is the mono mix, so
        // out = a x_c + (1 - a) mono; fit a on the left channel.
        const std::vector<float> mono = host.monoInput();
        double numerator = 0.0, denominator = 0.0;
        for (std::size_t k = 0; k + latency < mono.size(); ++k) {
            const double own = host.input()[0][k] - mono[k];
            numerator += (host.output()[0][latency + k] - mono[k]) * own;
            denominator += own * own;
        }
        EXPECT_NEAR(numerator / denominator, test.dryShare, 1e-4);

        const int expected = int(cyclesFor(host.rendered(), rate)) * test.passesPerCycle;
        EXPECT_EQ(passesOnceDrained(passes, expected), expected);
    }
}

TEST(NeuralRemover, AReplacedNetworkServesEveryLaterPass)
{
    // Replaced between render calls: the worker stops and the next call
    // starts it again on the new model, where the stream left off.
    constexpr unsigned int rate = 44100;
    Zephrin unit;
    switchOn(unit, 100.0f);
    std::atomic<int> first{0}, second{0};
    unit.remover().network().setPassHook([&] { ++first; });
    const std::size_t latency = latencyOf(rate);
    RemoverHarness host(unit, rate, 1, latency + 2 * rate, 13);
    host.render(rate);
    const int firstPasses = int(cyclesFor(rate, rate));
    ASSERT_EQ(passesOnceDrained(first, firstPasses), firstPasses);

    unit.remover().useNetwork(passThroughNetwork("zephrin"));
    unit.remover().network().setPassHook([&] { ++second; });
    host.renderAll();
    const int secondPasses = int(cyclesFor(host.rendered(), rate)) - firstPasses;
    EXPECT_EQ(passesOnceDrained(second, secondPasses), secondPasses);
    EXPECT_EQ(first.load(), firstPasses) << "the first model is no longer used";
    // Whether the new model or the delayed input supplied them, the frames
    // after the switch are the input, in place.
    const auto& out = host.output()[0];
    for (std::size_t k = rate; k + latency < out.size(); ++k)
        ASSERT_EQ(out[latency + k], host.input()[0][k]) << k;
}

TEST(NeuralRemover, BandAmountsKeepTheLevelWithATransparentNetwork)
{
    struct BandCase
    {
        float low, mid, high;
        double frequency;
    };
    const BandCase cases[] = {
        {100, 0, 100, 350}, {100, 0, 100, 1000}, {0, 100, 100, 350}, {0, 100, 100, 200},
        {100, 100, 0, 3000}, {0, 0, 0, 700}, {50, 30, 70, 4500},
    };
    constexpr unsigned int rate = 44100;
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "bands " << test.low << "/" << test.mid << "/" << test.high << " at "
                                        << test.frequency << " Hz");
        Zephrin unit;
        unit.remover().useNetwork(passThroughNetwork("zephrin"));
        switchOn(unit, 100.0f);
        unit.SetParameter(kParameterId_Low, test.low, nullptr);
        unit.SetParameter(kParameterId_Mid, test.mid, nullptr);
        unit.SetParameter(kParameterId_High, test.high, nullptr);
        const std::size_t latency = latencyOf(rate);
        RemoverHarness host(unit, rate, 1, latency + 2 * rate, 4);
        for (std::size_t i = 0; i < host.input()[0].size(); ++i)
            host.input()[0][i] = float(0.5 * std::sin(2.0 * M_PI * test.frequency * double(i) / rate));
        host.renderAll();
        const double gain = testsupport::sineAmplitude(host.output()[0], latency + rate / 2, host.output()[0].size(), test.frequency,
                                      rate, latency) /
                            0.5;
        EXPECT_NEAR(20.0 * std::log10(gain), 0.0, 0.1);
    }
}

// A remover whose network resources do not exist.
class UnitWithoutNetwork : public AUBase
{
public:
    UnitWithoutNetwork()
        : m_remover(*this, QStringLiteral("nonexistent"), StrengthRule::Direct)
    {
        m_effectName = QStringLiteral("Zephrin");
        setNeuralDefaults(*this);
    }
    int Initialize(QAudioFormat format) override { return m_remover.Initialize(format); }
    int Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp&,
               unsigned int frames) override
    {
        return m_remover.Render(in, out, frames);
    }
    double GetLatency() override { return m_remover.GetLatency(); }
    double GetTailTime() override { return GetLatency(); }
    void resetData() override {}

private:
    NeuralRemover m_remover;
};

TEST(NeuralRemover, MissingModelIsReportedAndTheUnitStillPassesAudio)
{
    testing::internal::CaptureStderr();
    {
        UnitWithoutNetwork unit;
        switchOn(unit, 100.0f);
        constexpr unsigned int rate = 44100;
        const std::size_t latency = latencyOf(rate);
        RemoverHarness host(unit, rate, 1, latency + rate, 5);
        host.renderAll();
        const auto& out = host.output()[0];
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + latency, [](float s) { return s == 0.0f; }));
        for (std::size_t k = 0; k + latency < out.size(); ++k)
            ASSERT_EQ(out[latency + k], host.input()[0][k]) << k;
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Can't load nonexistent/model.prototxt\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Can't load nonexistent/model.caffemodel\n"), std::string::npos);
    EXPECT_NE(messages.find("Can't load network by using the following files: \n"), std::string::npos);
    EXPECT_NE(messages.find("Exception: "), std::string::npos) << "each failed pass is reported";
}

TEST(NeuralRemover, LateWorkerOutputNeitherRepeatsStaleSamplesNorShiftsTheStream)
{
    constexpr unsigned int rate = 44100;
    Zephrin unit;
    unit.remover().useNetwork(passThroughNetwork("zephrin"));
    switchOn(unit, 100.0f);
    std::atomic<int> passes{0};
    std::atomic<bool> stallOver{false};
    unit.remover().setOutputWait(500ms);
    unit.remover().network().setPassHook([&] {
        if (++passes == 3) { // one pass takes far longer than the render call waits
            std::this_thread::sleep_for(2500ms);
            stallOver = true;
        }
    });

    const std::size_t latency = latencyOf(rate);
    RemoverHarness host(unit, rate, 2, latency + 40 * rate, 6);
    testing::internal::CaptureStdout();
    // Paced lightly, as a host would be, so the input outlasts the stall.
    while (!stallOver && host.render(256))
        std::this_thread::sleep_for(1ms);
    const bool stallEnded = stallOver.load();
    const double longestCall = host.longestCallSeconds();
    // A real-time host gives the worker time to catch up; wait for it to
    // finish two more passes, and from then on let the host wait as long as it
    // needs, so that a loaded machine cannot pass for a stalled worker.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (passes.load() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    unit.remover().setOutputWait(60s);
    host.render(3 * rate);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stallEnded) << "the input ran out before the stall ended";
    EXPECT_NE(printed.find("readFront - buffer is empty"), std::string::npos);
    EXPECT_LT(longestCall, 1.5) << "a call waits about 500 ms at most";

    // With a transparent network at full strength every processed frame is
    // the mono mix; a frame the worker missed is the channel's own input.
    // Either way it belongs to the input frame one latency earlier.
    const std::vector<float> mono = host.monoInput();
    std::size_t ownInput = 0, processedAtEnd = 0;
    const std::size_t end = host.rendered();
    for (std::size_t t = latency; t < end; ++t) {
        const std::size_t k = t - latency;
        for (std::size_t c = 0; c < 2; ++c) {
            const float out = host.output()[c][t];
            const bool processed = out == mono[k];
            const bool passed = out == host.input()[c][k];
            ASSERT_TRUE(processed || passed) << "frame " << t << " channel " << c;
            if (!processed)
                ++ownInput;
            if (processed && t + rate >= end)
                ++processedAtEnd;
        }
    }
    EXPECT_GT(ownInput, 0u) << "the stall was covered by the delayed input";
    EXPECT_EQ(processedAtEnd, 2 * std::size_t(rate)) << "processing resumed after the stall";
}

// Frames, over all channels, where two renders of the same input differ.
std::size_t differingFrames(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    std::size_t count = 0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t k = 0; k < a[c].size(); ++k)
            count += a[c][k] != b[c][k];
    return count;
}

// While the host renders a file, a stalled worker holds the render call back
// instead of being covered by the delayed input, so the output is that of a
// run without the stall, sample for sample. Played, the same stall falls back.
TEST(NeuralRemover, RenderingAFileWaitsOutAStalledWorker)
{
    constexpr unsigned int rate = 44100;
    constexpr auto stall = 600ms;
    const std::size_t frames = latencyOf(rate) + 2 * rate;
    struct Run
    {
        std::vector<std::vector<float>> output;
        std::string printed;
        double longestCall = 0.0;
    };
    // Two different channels, so that a channel's own input, which covers a
    // missed frame, differs from the network's mono result.
    auto render = [&](bool offline, bool stalled) {
        std::atomic<int> passes{0}; // outlives the unit's worker
        Zephrin unit;
        unit.remover().useNetwork(passThroughNetwork("zephrin"));
        switchOn(unit, 100.0f);
        const unsigned char flag = offline ? 1 : 0;
        unit.SetProperty(kPropertyId_OfflineRender, 0, 0, &flag, 1);
        if (stalled) {
            unit.remover().setOutputWait(50ms);
            // The second pass: a file render's passes take four blocks each,
            // and its third already lies beyond the clip's output.
            unit.remover().network().setPassHook([&passes, stall] {
                if (++passes == 2)
                    std::this_thread::sleep_for(stall);
            });
        }
        RemoverHarness host(unit, rate, 2, frames, 21);
        testing::internal::CaptureStdout();
        host.renderAll(); // unpaced: the render call is always ahead of the worker
        Run run;
        run.printed = testing::internal::GetCapturedStdout();
        run.output = host.output();
        run.longestCall = host.longestCallSeconds();
        return run;
    };

    const Run reference = render(false, false);
    ASSERT_EQ(reference.printed, "") << "the reference run fell back";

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
            EXPECT_GT(differingFrames(run.output, reference.output), 0u);
        } else {
            EXPECT_EQ(run.printed, "");
            EXPECT_GT(run.longestCall, 0.3) << "a render call waited out the stall";
            EXPECT_EQ(differingFrames(run.output, reference.output), 0u);
        }
    }
}

// A save runs several blocks through one network pass; playback runs one at a
// time. With the compiled-in networks, both give the same audio, sample for
// sample, through every path a block takes: one pass, the second pass on its
// own and blended with the first, and the band mix.
TEST(NeuralRemover, ASavedFileSoundsAsPlaybackWithTheCompiledInNetworks)
{
    struct SaveCase
    {
        Kind kind;
        float strength;
        unsigned int rate;
        float low; // the mid and high amounts stay full
    };
    const SaveCase cases[] = {
        {Kind::Zephrin, 80.0f, 48000, 100.0f}, {Kind::Zephrin, 100.0f, 44100, 40.0f},
        {Kind::Plosik, 80.0f, 48000, 100.0f},  {Kind::Plosik, 90.0f, 44100, 100.0f},
        {Kind::Frisset, 100.0f, 48000, 100.0f}, {Kind::Frisset, 90.0f, 32000, 40.0f},
    };
    for (const SaveCase& test : cases) {
        SCOPED_TRACE(testing::Message() << name(test.kind) << " at " << test.strength << " %, " << test.rate
                                        << " Hz, low band " << test.low);
        auto render = [&](bool offline) {
            auto unit = makeUnit(test.kind);
            switchOn(*unit, test.strength);
            unit->SetParameter(kParameterId_Low, test.low, nullptr);
            const unsigned char flag = offline ? 1 : 0;
            unit->SetProperty(kPropertyId_OfflineRender, 0, 0, &flag, 1);
            RemoverHarness host(*unit, test.rate, 2, latencyOf(test.rate) + 3 * test.rate, 5);
            testing::internal::CaptureStdout();
            host.renderAll(); // unpaced, so playback never falls back either
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            return host.output();
        };
        EXPECT_EQ(differingFrames(render(true), render(false)), 0u);
    }
}

// The user's way: listen first, then save, with the same units. The save
// must sound as one from units that never played.
TEST(NeuralRemover, ASaveAfterPlaybackSoundsAsASaveAlone)
{
    for (Kind kind : {Kind::Zephrin, Kind::Plosik, Kind::Frisset}) {
        SCOPED_TRACE(name(kind));
        auto save = [](AUBase& unit) {
            const unsigned char offline = 1;
            unit.SetProperty(kPropertyId_OfflineRender, 0, 0, &offline, 1);
            RemoverHarness host(unit, 48000, 2, latencyOf(48000) + 2 * 48000, 3);
            host.renderAll();
            return host.output();
        };
        auto alone = makeUnit(kind);
        switchOn(*alone, 80.0f);
        const auto expected = save(*alone);

        auto listened = makeUnit(kind);
        switchOn(*listened, 80.0f);
        {
            // Another rate, so the save starts a stream of its own.
            RemoverHarness playback(*listened, 44100, 2, latencyOf(44100) + 44100, 4);
            playback.renderAll();
        }
        EXPECT_EQ(differingFrames(save(*listened), expected), 0u);
    }
}

TEST(NeuralRemover, SlowWarningAppearsWhenTheWorkerCannotKeepUpAndClearsAfterASecond)
{
    for (unsigned int channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        constexpr unsigned int rate = 44100;
        Zephrin unit;
        switchOn(unit, 80.0f);
        // Each pass takes longer than the 0.28 s of audio a cycle delivers.
        unit.remover().network().setPassHook([] { std::this_thread::sleep_for(400ms); });
        QSignalSpy announced(&unit, &AUBase::propertyChanged);

        auto warning = [&] {
            unsigned char raised = 0xff;
            unit.GetProperty(kPropertyId_SlowWarningZephrin, 0, 0, &raised);
            return raised;
        };
        EXPECT_EQ(warning(), 0);
        RemoverHarness host(unit, rate, channels, latencyOf(rate) + 30 * rate, 7);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (warning() == 0 && std::chrono::steady_clock::now() < deadline && host.render(256)) {
        }
        EXPECT_EQ(warning(), 1);
        EXPECT_GE(announced.count(), 1);
        EXPECT_EQ(announced.first().at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(64007));

        std::this_thread::sleep_for(1500ms); // no slow read for over a second
        EXPECT_EQ(warning(), 0);
    }
}

TEST(NeuralRemover, NoWarningWhileTheWorkerKeepsUp)
{
    constexpr unsigned int rate = 48000;
    Zephrin unit;
    switchOn(unit, 80.0f);
    RemoverHarness host(unit, rate, 2, latencyOf(rate) + 3 * rate, 8);
    // A real-time host: the worker has the whole latency to deliver each hop.
    while (host.render(rate / 10))
        std::this_thread::sleep_for(100ms);
    unsigned char raised = 0xff;
    unit.GetProperty(kPropertyId_SlowWarningZephrin, 0, 0, &raised);
    EXPECT_EQ(raised, 0);
}

TEST(NeuralRemover, MeterSnapshotAndViewProperties)
{
    constexpr unsigned int rate = 44100;
    Plosik unit;
    switchOn(unit, 0.0f);
    RemoverHarness host(unit, rate, 2, latencyOf(rate) + rate, 9);

    WaveformSnapshot* snapshot = reinterpret_cast<WaveformSnapshot*>(1);
    unit.GetProperty(kPropertyId_SnapshotPlosik, 0, 0, &snapshot);
    EXPECT_EQ(snapshot, nullptr) << "nothing before any audio";
    std::int32_t frames = 0;
    unit.GetProperty(kPropertyId_SnapshotFramesPlosik, 0, 0, &frames);
    EXPECT_EQ(frames, std::int32_t(4 * rate));
    void* view = reinterpret_cast<void*>(1);
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &view);
    EXPECT_EQ(view, nullptr) << "no editor view is registered in this build";

    host.renderAll();
    double level = 0.0, peakHold = 0.0;
    unit.GetProperty(kPropertyId_LevelPlosik, 0, 0, &level);
    unit.GetProperty(kPropertyId_PeakHoldPlosik, 0, 0, &peakHold);
    EXPECT_GT(level, -20.0) << "noise of amplitude 0.5 passes";
    EXPECT_GE(peakHold, level);

    unit.GetProperty(kPropertyId_SnapshotPlosik, 0, 0, &snapshot);
    ASSERT_NE(snapshot, nullptr);
    std::unique_ptr<WaveformSnapshot> owned(snapshot);
    EXPECT_EQ(owned->input.size(), owned->output.size());
    EXPECT_EQ(owned->output.size(), int(rate * sizeof(float))) << "one second of output so far";

    QSignalSpy announced(&unit, &AUBase::propertyChanged);
    const double reset = -57.0;
    unit.SetProperty(kPropertyId_PeakHoldPlosik, 0, 0, &reset, sizeof reset);
    unit.GetProperty(kPropertyId_PeakHoldPlosik, 0, 0, &peakHold);
    EXPECT_EQ(peakHold, -57.0);
    EXPECT_EQ(announced.count(), 0) << "the peak hold is stored silently";

    std::this_thread::sleep_for(600ms);
    unit.GetProperty(kPropertyId_LevelPlosik, 0, 0, &level);
    EXPECT_EQ(level, -57.0) << "the level falls once rendering stops";
}

} // namespace
