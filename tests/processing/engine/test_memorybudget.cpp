// What a track costs in memory: a track the chain cannot afford is refused
// when the file is opened, and an allocation that fails during a save ends
// the save with the reason, leaves no copy and keeps the engine usable. The
// failure comes from operator new, which this executable replaces (it runs
// on its own, so no other test allocates through it).
#include "ReplacedNew.h"
#include "enginefixtures.h"
#include "filteraudiounit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// While armed, the first allocation of at least this many bytes made off the
// arming thread fails, late enough that the audio behind it has filled every
// ring before it (as on a machine that swaps).
std::atomic<std::size_t> g_failFrom{0};
std::atomic<std::thread::id> g_armingThread{};
std::atomic<int> g_failedAllocations{0};

void failOnce(std::size_t bytes)
{
    const std::size_t from = g_failFrom.load();
    if (bytes < from || std::this_thread::get_id() == g_armingThread.load())
        return;
    std::size_t expected = from;
    if (!g_failFrom.compare_exchange_strong(expected, SIZE_MAX))
        return;
    ++g_failedAllocations;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    throw std::bad_alloc();
}

class FailingAllocation
{
public:
    explicit FailingAllocation(std::size_t fromBytes)
    {
        g_armingThread = std::this_thread::get_id();
        g_failFrom = fromBytes;
        allocationHook = failOnce;
    }
    ~FailingAllocation() { allocationHook = nullptr; }
};

struct TrackCase
{
    const char* file;
    int channels;
    int rate;
    bool admitted;
};

TEST(MemoryBudget, TracksBeyondTheBudgetAreRefusedWhenOpened)
{
    const TrackCase cases[] = {
        {"tracks_2x768000.wav", 2, 768000, true},     {"tracks_8x384000.wav", 8, 384000, true},
        {"tracks_8x768000.wav", 8, 768000, false},    {"tracks_32x192000.wav", 32, 192000, true},
        {"tracks_32x384000.wav", 32, 384000, false},  {"tracks_64x96000.wav", 64, 96000, true},
        {"tracks_64x192000.wav", 64, 192000, false},
    };
    for (const TrackCase& track : cases) {
        SCOPED_TRACE(track.file);
        AudioProcessor engine;
        const bool opened = engine.setSourceFile(fixture(track.file), true, false);
        EXPECT_EQ(opened, track.admitted) << engine.getError().toStdString();
        if (track.admitted) {
            EXPECT_EQ(engine.audioFormat().channelCount(), track.channels);
            EXPECT_LE(AudioProcessor::memoryNeed(engine.audioFormat()), AudioProcessor::kMemoryBudget);
            continue;
        }
        const QString error = engine.getError();
        EXPECT_TRUE(error.startsWith(QStringLiteral("The audio track has %1 channels at %2 Hz: processing it would "
                                                    "take ")
                                         .arg(track.channels)
                                         .arg(track.rate)))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(" GB of memory, more than the 3.0 GB allowed.")))
            << error.toStdString();
        // Nothing was built to save from.
        EXPECT_FALSE(engine.initNodes(false, false, false, true));
    }
}

TEST(MemoryBudget, AnAllocationFailingInAnEffectEndsTheSaveCleanly)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("keep.ts"));
    writeFile(target, "an earlier file");
    AudioProcessor engine;
    ASSERT_TRUE(engine.setSourceFile(fixture("noise_av.ts"), true, false));
    ASSERT_TRUE(engine.initNodes(false, false, false, true));
    engine.getEvenorWrapper()->getAudioUnit()->SetParameter(kParameterId_OnOff, 1.0f, nullptr);

    SaveOutcome outcome;
    {
        // The leveller's rings, built by its first render call on the effect's thread.
        const FailingAllocation failing(1 << 20);
        outcome = save(engine, target);
    }
    EXPECT_EQ(g_failedAllocations.load(), 1) << "the failure was never met";
    expectSaveAbandoned(outcome, QStringLiteral("There is not enough memory to process the audio."), dir, target,
                        "an earlier file");
    // With the memory there, the same engine saves as usual.
    expectSavesAgain(engine, target);
}

} // namespace
