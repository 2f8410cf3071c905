#pragma once

#include "basenode.h"

#include <QImage>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

// Shows decoded video pictures against the audio clock: the node thread emits
// newFrame for each picture that is due and drops pictures more than 0.2 s
// late, reporting the lag with frameDrop. After a seek the first picture is
// shown at once, whatever the clock, so a paused preview shows the new place.
//
// Both signals are emitted on the node thread with the queue lock held:
// directly connected receivers must not call back into this node.
class VideoPlayer : public BaseNode
{
    Q_OBJECT

public:
    explicit VideoPlayer(QObject* parent = nullptr);
    ~VideoPlayer() override;

    // Called by the decoder thread; waits while the queue is full and gives
    // the picture up when a flush begins.
    void pushFrame(double timestamp, QImage frame);
    void setNextFrameFirst() { m_nextFrameFirst = true; }
    double getNextFrameTimestamp() const;
    bool isDropping() const { return m_dropping; }

    bool seek(double) override { return false; }
    void endFlush(long long startFrame) override;
    bool putData(const void*, unsigned, bool, int, bool) override { return false; }
    bool getData(void*, unsigned, unsigned& bytes, bool&, int&, bool&) override;
    long long getCurrentPosition() override { return 0; }
    long long getDuration() override { return 0; }
    double GetLatency() override { return 0.0; }
    bool workerLoop() override;

public Q_SLOTS:
    void setExternalClock(double seconds);

Q_SIGNALS:
    void newFrame(QImage frame);
    void frameDrop(double lag);

private:
    std::atomic<bool> m_nextFrameFirst{true};
    double m_clock = 0.0; // under m_queueMutex
    std::atomic<bool> m_dropping{false};
    mutable std::mutex m_queueMutex;
    std::deque<std::pair<double, QImage>> m_queue;
};
