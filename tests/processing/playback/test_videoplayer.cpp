/*
 * Checks how a video node paces pushed pictures against an external clock, and how its bounded
 * queue holds up and lets go the thread that pushes. Tests push tiny pictures with time stamps,
 * and a recorder connected to the node's signals collects which were shown and how late the
 * dropped ones were. The signals arrive from another thread, so tests wait for a number of events
 * before they look at the lists. Where a push is expected to wait for room, it runs on a second
 * thread so that the test itself can go on.
 */
#include "videoplayer.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Pictures carry their time stamp in their size, so that the recorder can
// tell which one arrived.
QImage picture(int id)
{
    // Width 0 would make a null QImage, so picture 0 is one pixel wide; the recorder takes the one
    // off again.
    return QImage(id + 1, 1, QImage::Format_RGB888);
}

struct Recorder
{
    explicit Recorder(VideoPlayer& node)
    {
        // A direct connection runs the lambda on the emitting thread, so the test needs no event
        // loop and can simply sleep; in return the lists need the lock. The lambda keeps a pointer
        // to this recorder, which must stay in place while the node can emit.
        QObject::connect(&node, &VideoPlayer::newFrame, &node,
                         [this](QImage frame) {
                             std::lock_guard<std::mutex> lock(mutex);
                             shown.push_back(frame.width() - 1);
                         },
                         Qt::DirectConnection);
        QObject::connect(&node, &VideoPlayer::frameDrop, &node,
                         [this](double lag) {
                             std::lock_guard<std::mutex> lock(mutex);
                             drops.push_back(lag);
                         },
                         Qt::DirectConnection);
    }
    size_t shownCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return shown.size();
    }
    size_t dropCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return drops.size();
    }
    // Waits until `count` events (shown plus dropped) arrived or the time is up.
    bool waitFor(size_t count, int ms = 1000)
    {
        // The lock must not be held here, since both counts take it and std::mutex is not
        // recursive. The lists only grow, so a sum of two separate readings is never too high.
        for (int waited = 0; waited < ms; waited += 5) {
            if (shownCount() + dropCount() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return shownCount() + dropCount() >= count;
    }

    std::mutex mutex;
    std::vector<int> shown;
    std::vector<double> drops;
};

enum class Outcome { Shown, Held, Dropped };

struct PacingCase
{
    double clock;
    double stamp;
    Outcome outcome;
    // Clock minus stamp, in seconds: 10.0 - 9.79 = 0.21.
    double lag; // for drops
};

class VideoPacing : public ::testing::TestWithParam<PacingCase>
{
};

TEST_P(VideoPacing, PictureAgainstTheClock)
{
    const PacingCase c = GetParam();
    VideoPlayer node;
    Recorder recorder(node);
    node.setExternalClock(c.clock);
    ASSERT_TRUE(node.play());
    // A new node shows its first picture at once; after it the clock rules.
    node.pushFrame(0.0, picture(0));
    ASSERT_TRUE(recorder.waitFor(1));

    node.pushFrame(c.stamp, picture(1));
    switch (c.outcome) {
    case Outcome::Shown:
        ASSERT_TRUE(recorder.waitFor(2));
        EXPECT_EQ(recorder.shown, (std::vector<int>{0, 1}));
        EXPECT_TRUE(recorder.drops.empty());
        break;
    case Outcome::Dropped:
        ASSERT_TRUE(recorder.waitFor(2));
        EXPECT_EQ(recorder.shown, (std::vector<int>{0}));
        ASSERT_EQ(recorder.drops.size(), 1u);
        EXPECT_NEAR(recorder.drops[0], c.lag, 1e-9);
        // An empty queue reports 0.0, so the dropped picture has left it.
        EXPECT_EQ(node.getNextFrameTimestamp(), 0.0);
        break;
    case Outcome::Held:
        // A drop counts as an event too, so running out of time here means the picture was neither
        // shown nor dropped.
        EXPECT_FALSE(recorder.waitFor(2, 200));
        EXPECT_DOUBLE_EQ(node.getNextFrameTimestamp(), c.stamp);
        // The clock reaching it releases it.
        node.setExternalClock(c.stamp);
        ASSERT_TRUE(recorder.waitFor(2));
        EXPECT_EQ(recorder.shown, (std::vector<int>{0, 1}));
        break;
    }
    node.stop();
}

// The stamps lie on both sides of two limits: 0.04 early is shown but 0.06 early waits, 0.15 late
// is shown but 0.21 late is dropped.
INSTANTIATE_TEST_SUITE_P(Clock10, VideoPacing,
                         ::testing::Values(PacingCase{10.0, 10.04, Outcome::Shown, 0.0},
                                           PacingCase{10.0, 10.06, Outcome::Held, 0.0},
                                           PacingCase{10.0, 9.85, Outcome::Shown, 0.0},
                                           PacingCase{10.0, 9.79, Outcome::Dropped, 0.21}));

TEST(VideoPlayer, AfterASeekTheFirstPictureIsShownWhateverTheClockAndState)
{
    VideoPlayer node;
    Recorder recorder(node);
    node.setExternalClock(10.0);

    // Paused: exactly one picture after each seek, then it holds.
    ASSERT_TRUE(node.pause());
    node.pushFrame(0.0, picture(0));
    ASSERT_TRUE(recorder.waitFor(1));
    node.pushFrame(10.0, picture(1)); // due, but the node is paused
    EXPECT_FALSE(recorder.waitFor(2, 150));

    node.beginFlush();
    node.setNextFrameFirst();
    node.endFlush(0);
    EXPECT_EQ(node.getNextFrameTimestamp(), 0.0) << "a flush empties the queue";
    node.pushFrame(3.0, picture(2)); // seven seconds late, shown all the same
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.shown, (std::vector<int>{0, 2}));

    // Playing: the late picture after a seek is shown, the next one follows the clock.
    ASSERT_TRUE(node.play());
    // No flush this time: the request alone lets picture 3 through six seconds late. That uses it
    // up, so picture 4 is judged by the clock.
    node.setNextFrameFirst();
    node.pushFrame(4.0, picture(3));
    node.pushFrame(4.04, picture(4));
    // Four events: pictures 0, 2 and 3 shown, picture 4 dropped. Picture 1 went with the flush,
    // which reports no drop.
    ASSERT_TRUE(recorder.waitFor(4));
    EXPECT_EQ(recorder.shown, (std::vector<int>{0, 2, 3}));
    ASSERT_EQ(recorder.drops.size(), 1u);
    EXPECT_NEAR(recorder.drops[0], 10.0 - 4.04, 1e-9);
    node.stop();
}

TEST(VideoPlayer, AFullQueueHoldsTheDecoderUntilAFlushBegins)
{
    VideoPlayer node; // never played: nothing leaves the queue
    EXPECT_EQ(node.getNextFrameTimestamp(), 0.0);
    // These pushes run on the test's own thread, so the queue must take eleven pictures without
    // waiting, or the test would hang here.
    for (int i = 0; i < 11; ++i)
        node.pushFrame(1.0 + i, picture(i));
    EXPECT_DOUBLE_EQ(node.getNextFrameTimestamp(), 1.0);

    std::atomic<bool> returned{false};
    std::thread decoder([&] {
        node.pushFrame(20.0, picture(11));
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned) << "the twelfth picture must wait for room";

    // Has to come before the join: nothing else makes the waiting push return.
    node.beginFlush();
    for (int i = 0; i < 100 && !returned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(returned);
    decoder.join();
    node.endFlush(0);
    // The picture whose push was cut short must not turn up after the flush either.
    EXPECT_EQ(node.getNextFrameTimestamp(), 0.0);
}

TEST(VideoPlayer, AShownPictureMakesRoomForAWaitingDecoder)
{
    VideoPlayer node;
    Recorder recorder(node);
    node.setExternalClock(0.0);
    for (int i = 0; i < 11; ++i)
        node.pushFrame(1.0 + i, picture(i));
    std::atomic<bool> returned{false};
    std::thread decoder([&] {
        node.pushFrame(20.0, picture(11));
        returned = true;
    });
    // The decoder's push may start before or after this; either way the first picture frees one
    // place and the twelfth takes it.
    ASSERT_TRUE(node.play()); // shows the first (next frame first), the rest are early
    ASSERT_TRUE(recorder.waitFor(1));
    for (int i = 0; i < 100 && !returned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(returned);
    decoder.join();
    // The clock stands at 0.0, so the picture stamped 2.0 is still early and stays at the head.
    EXPECT_DOUBLE_EQ(node.getNextFrameTimestamp(), 2.0);
    node.stop();
}

} // namespace
