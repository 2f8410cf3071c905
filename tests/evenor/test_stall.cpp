#include "evenor_signals.h"

#include "Declip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace evenor_test;

// Stalls the unit's worker threads, as a saturated processor would, and
// shortens the render thread's wait for processed audio.
class EvenorProbe
{
public:
    static void holdWorkers(Evenor& unit, bool hold) { unit.m_holdWorkers.store(hold); }
    static void setOutputWait(Evenor& unit, std::chrono::milliseconds wait) { unit.m_outputWait = wait; }
    static std::uint64_t owedFrames(const Evenor& unit) { return unit.m_owedFrames; }
    static const Declip* declip(const Evenor& unit) { return unit.m_declip.get(); }
    static unsigned int analysisFree(Evenor& unit, std::size_t channel)
    {
        return unit.m_analysisRings[channel].getFreeSpace(&unit.m_analysisMutex);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 8000;
constexpr std::size_t kLatency = 48000;
constexpr unsigned int kBlock = 256;

// Late processed audio is replaced by the delayed dry input, in every channel
// at once, and the late frames are skipped when they come; an analysis ring
// without room holds the render call back instead of losing the block in one
// channel; the worker threads never drop a hand-over. Afterwards the output is
// sample for sample that of a run without the stall.
TEST(EvenorStall, LateAudioFallsBackToDryAndRealignsEveryChannel)
{
    const std::size_t frames = 1440 * kBlock; // 46 s, whole blocks
    const Channels input = testSignal(kRate, frames, 0.2f);

    auto prepare = [](Evenor& unit) {
        unit.Initialize(floatFormat(kRate, 2));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_OutGain, 0.0f, nullptr);
    };
    Evenor reference;
    prepare(reference);
    const Channels expected = renderAll(reference, input, frames, kBlock);

    Evenor unit;
    prepare(unit);
    EvenorProbe::setOutputWait(unit, std::chrono::milliseconds(20));
    // Announced from the render and the meter thread, so noted atomically.
    std::atomic<bool> warned{false};
    QObject::connect(&unit, &AUBase::propertyChanged, [&warned](AudioUnitPropertyID id) {
        if (id == kPropertyId_SlowWarningEvenor)
            warned.store(true);
    });

    Channels output(2, std::vector<float>(frames, 0.0f));
    std::vector<std::vector<float>> inBlock(2, std::vector<float>(kBlock));
    std::vector<AudioBuffer> in(2), out(2);
    std::vector<bool> fellBack(frames / kBlock + 1, false);
    const std::size_t stallFrom = kLatency + 10 * std::size_t(kRate);
    std::atomic<bool> analysisFull{false};
    std::thread releaser;
    double longestRender = 0.0;

    for (std::size_t start = 0, block = 0; start < frames; start += kBlock, ++block) {
        if (start == stallFrom) {
            EvenorProbe::holdWorkers(unit, true);
            // Lets the workers go on again a while after the render call had to wait for room.
            releaser = std::thread([&] {
                while (!analysisFull.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EvenorProbe::holdWorkers(unit, false);
            });
        }
        if (releaser.joinable() && !analysisFull.load()
            && std::min(EvenorProbe::analysisFree(unit, 0), EvenorProbe::analysisFree(unit, 1)) < 4 * kBlock)
            analysisFull.store(true);

        for (int c = 0; c < 2; ++c) {
            std::copy_n(input[c].begin() + std::ptrdiff_t(start), kBlock, inBlock[c].begin());
            in[c].data = inBlock[c].data();
            out[c].data = output[c].data() + start;
        }
        const std::uint64_t owedBefore = EvenorProbe::owedFrames(unit);
        const auto began = Clock::now();
        unit.Render(in, out, AudioTimeStamp{double(start)}, kBlock);
        longestRender = std::max(longestRender, std::chrono::duration<double>(Clock::now() - began).count());
        fellBack[block] = EvenorProbe::owedFrames(unit) > owedBefore;
    }
    releaser.join();

    std::size_t fallbacks = 0;
    for (std::size_t start = 0, block = 0; start < frames; start += kBlock, ++block) {
        if (fellBack[block])
            ++fallbacks;
        for (int c = 0; c < 2; ++c) {
            for (std::size_t k = start; k < start + kBlock; ++k) {
                if (fellBack[block]) {
                    // A block can straddle the end of the silent prefix: its first
                    // frames stay silent whatever the rest of it falls back to.
                    const float dry = k < kLatency ? 0.0f : input[c][k - kLatency];
                    ASSERT_EQ(output[c][k], dry) << "delayed dry, channel " << c << " frame " << k;
                } else {
                    ASSERT_EQ(output[c][k], expected[c][k]) << "channel " << c << " frame " << k;
                }
            }
        }
    }
    EXPECT_GT(fallbacks, 20u) << "the stall outlasted what the output rings held";
    EXPECT_GT(longestRender, 0.25) << "a full analysis ring held the render call back";
    EXPECT_EQ(EvenorProbe::owedFrames(unit), 0u) << "every late frame was skipped";

    EXPECT_TRUE(warned.load()) << "late audio raises the slow-processing warning";
}

// While the host renders a file, held worker threads hold the render call back
// instead of being covered by the delayed dry input, so the output is that of
// a run without the hold, sample for sample. Played, the same hold falls back.
TEST(EvenorStall, RenderingAFileWaitsOutHeldWorkers)
{
    constexpr unsigned int block = 1024;
    const std::size_t frames = 112 * std::size_t(block); // 14 s
    const std::size_t holdFrom = kLatency + kRate;
    Channels input = testSignal(kRate, frames, 0.2f);
    auto prepare = [](Evenor& unit, bool offline) {
        unit.Initialize(floatFormat(kRate, 2));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_OutGain, 0.0f, nullptr);
        const unsigned char flag = offline ? 1 : 0;
        unit.SetProperty(kPropertyId_OfflineRender, 0, 0, &flag, 1);
    };
    Evenor reference;
    prepare(reference, false);
    const Channels expected = renderAll(reference, input, frames, block);

    struct HoldCase
    {
        bool offline;
        bool fallsBack;
    };
    for (const HoldCase test : {HoldCase{true, false}, HoldCase{false, true}}) {
        SCOPED_TRACE(test.offline ? "rendering a file" : "playing");
        Evenor unit;
        prepare(unit, test.offline);
        EvenorProbe::setOutputWait(unit, std::chrono::milliseconds(10));

        // The workers go on again once a render call has been held back a
        // while, however fast or loaded the machine: rendering a file it waits
        // for the processed audio; playing it falls back until the analysis
        // ring is full, then waits for room.
        std::atomic<Clock::rep> callBegan{0}; // 0 between calls
        std::atomic<bool> releasedByAWait{false};
        std::thread releaser;
        Channels output(2, std::vector<float>(frames, 0.0f));
        std::vector<AudioBuffer> in(2), out(2);
        std::size_t fallbacks = 0;
        for (std::size_t start = 0; start < frames; start += block) {
            if (start >= holdFrom && !releaser.joinable()) {
                EvenorProbe::holdWorkers(unit, true);
                releaser = std::thread([&] {
                    const auto giveUp = Clock::now() + std::chrono::seconds(20);
                    while (Clock::now() < giveUp) {
                        const Clock::rep began = callBegan.load();
                        if (began != 0 && Clock::now() - Clock::time_point(Clock::duration(began))
                                              >= std::chrono::milliseconds(200)) {
                            releasedByAWait.store(true);
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    EvenorProbe::holdWorkers(unit, false);
                });
            }
            for (int c = 0; c < 2; ++c) {
                in[c].data = input[c].data() + start;
                out[c].data = output[c].data() + start;
            }
            const std::uint64_t owedBefore = EvenorProbe::owedFrames(unit);
            callBegan.store(Clock::now().time_since_epoch().count());
            unit.Render(in, out, AudioTimeStamp{double(start)}, block);
            callBegan.store(0);
            fallbacks += EvenorProbe::owedFrames(unit) > owedBefore;
        }
        releaser.join();
        EXPECT_TRUE(releasedByAWait.load()) << "a render call was held back by the workers";

        std::size_t differing = 0;
        for (int c = 0; c < 2; ++c)
            for (std::size_t k = 0; k < frames; ++k)
                differing += output[c][k] != expected[c][k];
        if (test.fallsBack) {
            EXPECT_GT(fallbacks, 0u);
            EXPECT_GT(differing, 0u);
        } else {
            EXPECT_EQ(fallbacks, 0u);
            EXPECT_EQ(differing, 0u);
        }
    }
}

// Switched off, a late read clears the warning instead of raising it, and the
// meter thread clears a raised warning once reads are on time for a second.
TEST(EvenorStall, SlowWarningRaisedByLateReadsAndCleared)
{
    Evenor unit;
    unit.Initialize(floatFormat(kRate, 1));
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    EvenorProbe::setOutputWait(unit, std::chrono::milliseconds(5));
    const Channels input = testSignal(kRate, kLatency + 4 * kRate);
    const Channels mono(1, input[0]);
    renderAll(unit, mono, kLatency + 2 * kRate);

    auto warning = [&] {
        unsigned char raised = 9;
        unit.GetProperty(kPropertyId_SlowWarningEvenor, 0, 0, &raised);
        return raised;
    };
    EvenorProbe::holdWorkers(unit, true);
    for (int i = 0; i < 200 && EvenorProbe::owedFrames(unit) == 0; ++i)
        renderAll(unit, mono, kBlock);
    ASSERT_GT(EvenorProbe::owedFrames(unit), 0u);
    EXPECT_EQ(warning(), 1);

    unit.SetParameter(kParameterId_OnOff, 0.0f, nullptr);
    renderAll(unit, mono, kBlock);
    EXPECT_EQ(warning(), 0) << "a late read while switched off clears the warning";

    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    renderAll(unit, mono, kBlock);
    EXPECT_EQ(warning(), 1);
    EvenorProbe::holdWorkers(unit, false);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (warning() != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(warning(), 0) << "cleared a second after the last late read";
}

// The leveller builds its de-clipper on the first render call and keeps it;
// no audio passes through it.
TEST(EvenorStall, BuildsItsDeclipperOnceForItsRate)
{
    Evenor unit;
    unit.Initialize(floatFormat(kRate, 1));
    EXPECT_EQ(EvenorProbe::declip(unit), nullptr);
    const Channels input = testSignal(kRate, kRate);
    const Channels mono(1, input[0]);
    renderAll(unit, mono, kBlock);
    const Declip* declip = EvenorProbe::declip(unit);
    ASSERT_NE(declip, nullptr);
    EXPECT_TRUE(declip->isActual(2048, kRate, 1.0f / 70.0f));
    EXPECT_FALSE(declip->isActual(2048, 44100, 1.0f / 70.0f));
    renderAll(unit, mono, 4 * kBlock);
    EXPECT_EQ(EvenorProbe::declip(unit), declip);
}

} // namespace
