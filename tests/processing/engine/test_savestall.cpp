// A save on a busy machine: workers that fall far behind, which would make
// playback fall back to the delayed input, must leave the saved file as it
// is on a quiet machine.
#include "DeclipUnit.h"
#include "Zephrin.h"

#include "enginefixtures.h"
#include "filteraudiounit.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// Reaches the leveller's worker threads, as the leveller's own tests do.
class EvenorProbe
{
public:
    static void holdWorkers(Evenor& unit, bool hold) { unit.m_holdWorkers.store(hold); }
    static void setOutputWait(Evenor& unit, std::chrono::milliseconds wait) { unit.m_outputWait = wait; }
};

namespace {

using namespace std::chrono_literals;

// The wind remover and the leveller on; with `stalled`, one network pass
// takes 600 ms and the leveller's workers stand still meanwhile, far past the
// waits that playback allows them.
QByteArray savedWith(bool stalled, const QString& target, int& stalls)
{
    std::atomic<int> passes{0}; // outlives the engine and its workers
    AudioProcessor engine;
    openMainEngine(engine, fixture("noise_av.mp4"));
    auto* wind = static_cast<Zephrin*>(engine.getZephrinWrapper()->getAudioUnit());
    auto* leveller = static_cast<Evenor*>(engine.getEvenorWrapper()->getAudioUnit());
    wind->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    leveller->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    if (stalled) {
        wind->remover().setOutputWait(50ms);
        EvenorProbe::setOutputWait(*leveller, 10ms);
        wind->remover().network().setPassHook([&passes, &stalls, leveller] {
            if (++passes != 3)
                return;
            ++stalls;
            EvenorProbe::holdWorkers(*leveller, true);
            std::this_thread::sleep_for(600ms);
            EvenorProbe::holdWorkers(*leveller, false);
        });
    }
    const SaveOutcome outcome = save(engine, target);
    EXPECT_TRUE(outcome.played) << outcome.error.toStdString();
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_EQ(outcome.error, QString());
    return contents(target);
}

TEST(SaveStall, StalledWorkersLeaveTheSavedFileAsOnAQuietMachine)
{
    QTemporaryDir dir;
    int stalls = 0;
    const QByteArray quiet = savedWith(false, dir.filePath(QStringLiteral("quiet.mp4")), stalls);
    const QByteArray busy = savedWith(true, dir.filePath(QStringLiteral("busy.mp4")), stalls);
    ASSERT_GT(quiet.size(), 10000);
    EXPECT_EQ(stalls, 1) << "the stall never happened";
    EXPECT_TRUE(busy == quiet) << "the stalled save differs";
}

} // namespace
