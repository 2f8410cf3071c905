// The main engine playing on the default output (a null sink under test.sh):
// play, pause, seek and the end of the stream, counted in frames.
#include "audioprocessor.h"
#include "audiooutput.h"
#include "filteraudioplayer.h"
#include "mediafixtures.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

constexpr long long kPcmFrames = 88200; // pcm.wav: two seconds at 44100 Hz

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (condition())
            return true;
        QTest::qWait(5);
    }
    return condition();
}

long long position(const AudioProcessor& engine)
{
    double seconds = 0.0;
    return engine.currentPosition(seconds);
}

TEST(EnginePlayback, PlaysPausesSeeksAndEndsOnTheDefaultOutput)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();

    AudioProcessor engine;
    ASSERT_TRUE(engine.setSourceFile(fixture("pcm.wav"), true, false)) << engine.getError().toStdString();
    ASSERT_TRUE(engine.initNodes(true, false, false, false)) << engine.getError().toStdString();
    ASSERT_NE(engine.getAudioPlayerNode(), nullptr);
    std::atomic<int> ended{0};
    QObject::connect(&engine, &AudioProcessor::endOfStream, &engine, [&ended] { ++ended; }, Qt::DirectConnection);

    // Paused: the graph fills, nothing is heard.
    ASSERT_TRUE(engine.pause());
    QTest::qWait(300);
    EXPECT_EQ(position(engine), 0);

    ASSERT_TRUE(engine.play());
    ASSERT_TRUE(waitUntil([&] { return position(engine) > 4410; }, 10000));
    ASSERT_TRUE(engine.pause());
    QTest::qWait(100);
    const long long held = position(engine);
    QTest::qWait(300);
    EXPECT_EQ(position(engine), held) << "a paused engine stands still";
    EXPECT_LT(held, kPcmFrames / 2);

    // A seek while paused: the position is the target at once, and from there
    // exactly the rest of the file is played.
    engine.setCurrentPosition(44100LL, false, false);
    EXPECT_EQ(position(engine), 44100);
    EXPECT_EQ(engine.state(), static_cast<int>(PlaybackState::Paused));
    ASSERT_TRUE(engine.play());
    ASSERT_TRUE(waitUntil([&] { return ended.load() > 0; }, 20000)) << "position " << position(engine);
    EXPECT_EQ(position(engine), kPcmFrames);
    QTest::qWait(200);
    EXPECT_EQ(ended.load(), 1);
    engine.stop();
    EXPECT_EQ(engine.state(), static_cast<int>(PlaybackState::Stopped));
}

} // namespace
