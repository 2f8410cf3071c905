/*
 * Drives the thread handling of BaseNode through a minimal subclass whose worker step only sleeps
 * and counts. The tests call play, pause, stop, beginFlush and endFlush from their own thread and
 * watch two atomic counters, one for steps and one for thread starts, to see whether the worker
 * runs, rests or has ended. Conditions that should come true are polled with a time limit;
 * conditions that should stay unchanged are checked after a fixed sleep.
 */
#include "basenode.h"
#include "qstringprint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <thread>

namespace {

// A node whose step only counts; it reports work on every other step.
class CountingNode : public BaseNode
{
public:
    CountingNode()
    {
        // The signal comes from the new thread. A direct connection runs the lambda there; a
        // queued one would wait for an event loop that the test thread doesn't run.
        connect(this, &QThread::started, this, [this] { ++threadStarts; }, Qt::DirectConnection);
    }
    // The thread has to end here, while the workerLoop override and the counters still exist; in
    // the base destructor they would already be gone.
    ~CountingNode() override { stopThread(); }

    bool seek(double) override { return false; }
    bool putData(const void*, unsigned, bool, int, bool) override { return false; }
    bool getData(void*, unsigned, unsigned&, bool&, int&, bool&) override { return false; }
    long long getCurrentPosition() override { return 0; }
    long long getDuration() override { return 0; }
    double GetLatency() override { return 0.0; }
    bool workerLoop() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The first step returns false and the second true, so the base loop meets both answers in
        // turn.
        return (++steps % 2) == 0;
    }

    void raiseEos() { m_eosReached = true; }

    std::atomic<int> steps{0};
    std::atomic<int> threadStarts{0};
};

// Polls for at least a second, 200 sleeps of 5 ms, then gives up with false.
bool waitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(BaseNode, StopOnANodeNeverStartedReturnsAtOnce)
{
    CountingNode node;
    node.stop();
    EXPECT_EQ(node.playbackState(), PlaybackState::Stopped);
    EXPECT_FALSE(node.isRunning());
}

TEST(BaseNode, PlayTwiceAndPauseKeepOneThreadUntilStop)
{
    CountingNode node;
    ASSERT_TRUE(node.play());
    ASSERT_TRUE(node.play());
    ASSERT_TRUE(waitUntil([&] { return node.steps > 3; }));
    ASSERT_TRUE(node.pause());
    EXPECT_EQ(node.playbackState(), PlaybackState::Paused);
    ASSERT_TRUE(node.play());
    // Resuming from pause must reuse the thread that the first play started.
    EXPECT_EQ(node.threadStarts, 1);

    node.stop();
    EXPECT_FALSE(node.isRunning());
    EXPECT_EQ(node.playbackState(), PlaybackState::Stopped);
    const int stepsAtStop = node.steps;
    // Thirty milliseconds leave room for many 1 ms steps, so a surviving worker would move the
    // counter.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(node.steps, stepsAtStop);

    // A stopped node starts a fresh thread.
    ASSERT_TRUE(node.pause());
    // The counter rises in the new thread, possibly after pause has returned, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return node.threadStarts == 2; }));
    node.stop();
}

TEST(BaseNode, FlushHoldsTheStepsButKeepsTheThread)
{
    CountingNode node;
    // Starting with the end flag set lets the test see endFlush clear it.
    node.raiseEos();
    ASSERT_TRUE(node.play());
    ASSERT_TRUE(waitUntil([&] { return node.steps > 0; }));
    node.beginFlush();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a step under way ends
    const int held = node.steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(node.steps, held);
    EXPECT_TRUE(node.isRunning());

    node.endFlush(4800);
    EXPECT_FALSE(node.eosReached());
    EXPECT_EQ(node.startFrame(), 4800);
    EXPECT_TRUE(waitUntil([&] { return node.steps > held; }));
}

TEST(BaseNode, SetupRefusesAnInvalidFormat)
{
    CountingNode node;
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    ASSERT_TRUE(node.setup(format));
    // A default-constructed format is invalid. Refusing it must leave the format accepted before
    // in place.
    EXPECT_FALSE(node.setup(QAudioFormat()));
    EXPECT_EQ(node.getError(), QStringLiteral("Unsupported audio format."));
    EXPECT_EQ(node.getAudioFormat(), format);
}

TEST(BaseNode, DestroyingAPlayingNodeJoinsItsThread)
{
    auto node = std::make_unique<CountingNode>();
    // The flag is shared with the lambda by value, so it can still be read after the node is
    // destroyed.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(node.get(), &QThread::finished, [finished] { *finished = true; });
    ASSERT_TRUE(node->play());
    ASSERT_TRUE(waitUntil([&] { return node->steps > 0; }));
    node.reset(); // must not leave a thread running on freed memory
    EXPECT_TRUE(*finished);
}

} // namespace
