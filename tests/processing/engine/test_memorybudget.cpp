// What a track costs in memory: each effect states what it allocates, a
// track the chain cannot afford is refused when the file is opened, and an
// allocation that fails during a save ends the save with the reason, leaves
// no copy and keeps the engine usable. Allocations are weighed and failed
// through operator new, which this executable replaces (it runs on its own,
// so no other test allocates through it).

// Effect units first: some of their headers bring TBB, which must precede Qt.
#include "AudioUnit.h"
#include "DeclipUnit.h"
#include "DenoiseUnit.h"
#include "Frisset.h"
#include "Plosik.h"
#include "ReverixAI.h"
#include "Zephrin.h"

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

// Bytes held in blocks of operator new, on every thread.
std::atomic<std::int64_t> g_liveBytes{0};

void weighBlock(std::ptrdiff_t bytes)
{
    g_liveBytes.fetch_add(bytes, std::memory_order_relaxed);
}

// What a unit holds for `channels` channels at `rate` after its set-up and
// three seconds of offline rendering, its workers' first passes included (a
// render call offline waits for them).
std::int64_t heldBy(std::unique_ptr<AUBase> (*make)(), unsigned channels, int rate)
{
    const unsigned block = 256;
    std::vector<std::vector<float>> samples(channels, std::vector<float>(block, 0.1f));
    std::vector<AudioBuffer> buffers(channels);
    for (unsigned c = 0; c < channels; ++c)
        buffers[c].data = samples[c].data();
    std::unique_ptr<AUBase> unit = make();
    unit->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    const bool offline = true;
    unit->SetProperty(kPropertyId_OfflineRender, 0, 0, &offline, 1);

    blockHook = weighBlock;
    const std::int64_t before = g_liveBytes.load();
    unit->Initialize(pcmFormat(rate, static_cast<int>(channels), QAudioFormat::Float, 32));
    for (int done = 0; done < 3 * rate; done += block)
        unit->Render(buffers, buffers, AudioTimeStamp{double(done)}, block);
    const std::int64_t held = g_liveBytes.load() - before;
    unit.reset();
    blockHook = nullptr;
    return held;
}

template <typename Unit>
std::unique_ptr<AUBase> makeUnit()
{
    return std::make_unique<Unit>();
}

struct EffectCase
{
    const char* name;
    std::unique_ptr<AUBase> (*make)();
    MemoryNeed (*need)(unsigned int sampleRate);
};

// The budget holds only while what each effect states for a channel is what
// its code allocates for one: the channels are what a large track multiplies.
TEST(MemoryBudget, EachEffectStatesWhatItAllocatesForAChannel)
{
    const EffectCase effects[] = {
        {"Zephrin", makeUnit<Zephrin>, Zephrin::memoryNeed},
        {"Plosik", makeUnit<Plosik>, Plosik::memoryNeed},
        {"Frisset", makeUnit<Frisset>, Frisset::memoryNeed},
        {"DenoiseUnit", makeUnit<DenoiseUnit>, DenoiseUnit::memoryNeed},
        {"ReverixAU", makeUnit<ReverixAU>, ReverixAU::memoryNeed},
        {"ReverixAI", makeUnit<ReverixAI>, ReverixAI::memoryNeed},
        {"Evenor", makeUnit<Evenor>, Evenor::memoryNeed},
    };
    for (const int rate : {44100, 192000}) {
        for (const EffectCase& effect : effects) {
            SCOPED_TRACE(testing::Message() << effect.name << " at " << rate << " Hz");
            const double perChannel =
                static_cast<double>(heldBy(effect.make, 4, rate) - heldBy(effect.make, 1, rate)) / 3;
            const double stated = static_cast<double>(effect.need(static_cast<unsigned>(rate)).perChannel);
            EXPECT_GE(stated, 0.95 * perChannel);
            EXPECT_LE(stated, 1.25 * perChannel);
        }
    }
}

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
        {"tracks_64x192000.wav", 64, 192000, false}, {"tracks_64x768000.wav", 64, 768000, false},
    };
    for (const TrackCase& track : cases) {
        SCOPED_TRACE(track.file);
        AudioProcessor engine;
        const bool opened = engine.setSourceFile(fixture(track.file), true, false);
        EXPECT_EQ(opened, track.admitted) << engine.getError().toStdString();
        if (track.admitted) {
            EXPECT_EQ(engine.audioFormat().channelCount(), track.channels);
            continue;
        }
        const QString error = engine.getError();
        EXPECT_TRUE(error.startsWith(QStringLiteral("The audio track has %1 channels at %2 Hz: processing it would "
                                                    "take ")
                                         .arg(track.channels)
                                         .arg(track.rate)))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(" GB of memory, more than the 3.2 GB allowed.")))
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
