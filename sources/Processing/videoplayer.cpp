/*
 * Passes pictures from the decoder thread to the display through a bounded queue. pushFrame fills
 * it, and workerLoop looks at the front picture on each call, comparing its time with the clock
 * last given to setExternalClock. One mutex guards the queue and the clock. Pictures are taken
 * strictly in queue order, so the decoder must push them in display order.
 */
#include "videoplayer.h"

#include <chrono>
#include <thread>

namespace {
constexpr size_t kMaxQueued = 11;
constexpr double kLateLimit = 0.2;  // seconds behind the clock before a picture is dropped
constexpr double kEarlyLimit = 0.05; // seconds ahead of the clock at which a picture is shown
constexpr auto kFullWait = std::chrono::milliseconds(10);
} // namespace

VideoPlayer::VideoPlayer(QObject* parent)
    : BaseNode(parent)
{
}

VideoPlayer::~VideoPlayer()
{
    // Stops the thread before the queue and mutex that workerLoop uses are destroyed.
    stopThread();
}

void VideoPlayer::pushFrame(double timestamp, QImage frame)
{
    for (;;) {
        if (m_flushing)
            return;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (m_queue.size() < kMaxQueued) {
                m_queue.emplace_back(timestamp, std::move(frame));
                return;
            }
        }
        // Sleeps with the lock released, or the worker could not take a picture out to make room.
        std::this_thread::sleep_for(kFullWait);
    }
}

double VideoPlayer::getNextFrameTimestamp() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // An empty queue gives 0.0, which a caller cannot tell from a picture stamped 0.
    return m_queue.empty() ? 0.0 : m_queue.front().first;
}

void VideoPlayer::setExternalClock(double seconds)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_clock = seconds;
}

void VideoPlayer::endFlush(long long startFrame)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
        m_dropping = false;
    }
    BaseNode::endFlush(startFrame);
}

bool VideoPlayer::getData(void*, unsigned, unsigned& bytes, bool&, int&, bool&)
{
    bytes = 0;
    return false;
}

// Handles at most one picture per call; true means one was taken, false that there is nothing to
// do yet.
bool VideoPlayer::workerLoop()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty() || (playbackState() != PlaybackState::Playing && !m_nextFrameFirst))
        return false;

    const double t = m_queue.front().first;
    const double c = m_clock;
    // With the clock at 10.0, a picture at 9.7 is dropped with a lag of 0.3, those at 9.9 and
    // 10.04 are shown, and one at 10.2 stays queued.
    if (t < c - kLateLimit && !m_nextFrameFirst) {
        m_queue.pop_front();
        Q_EMIT frameDrop(c - t);
        return true;
    }
    m_dropping = false;
    if (t <= c + kEarlyLimit || m_nextFrameFirst) {
        // The request counts for one picture; the next one follows the clock and playback state
        // again.
        m_nextFrameFirst = false;
        QImage picture = std::move(m_queue.front().second);
        m_queue.pop_front();
        Q_EMIT newFrame(picture);
        return true;
    }
    return false;
}
