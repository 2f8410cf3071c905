#pragma once

#include <QAudioFormat>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

enum class PlaybackState : int
{
    Stopped = 0,
    Playing = 1,
    Paused = 2,
};

// Base of every node of the processing graph. The node's own thread repeats
// workerLoop() while the node plays or pauses; the engine's processing thread
// moves data between nodes with putData and getData. State and flags are
// written by one thread and polled by the others, hence atomics.
//
// A concrete node must call stopThread() in its own destructor: by the time
// ~BaseNode runs, the node's workerLoop no longer exists.
class BaseNode : public QThread
{
    Q_OBJECT

public:
    explicit BaseNode(QObject* parent = nullptr);
    ~BaseNode() override;

    virtual bool setup(const QAudioFormat& format);
    virtual QAudioFormat getAudioFormat() const;
    virtual bool play();
    virtual bool pause();
    virtual void stop();
    virtual bool seek(double seconds) = 0;
    virtual void beginFlush();
    virtual void endFlush(long long startFrame);
    // decodedAudio false: `data` points to an AVPacket* of another stream.
    virtual bool putData(const void* data, unsigned bytes, bool decodedAudio, int streamIndex, bool eos) = 0;
    virtual bool getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex, bool& eos) = 0;
    virtual long long getCurrentPosition() = 0;
    virtual long long getDuration() = 0;
    virtual double GetLatency() = 0;

    QString getError() const;
    void setAbort(bool abort) { m_abort = abort; }
    void enableSkimming(bool enable) { m_skimming = enable; }
    void setPauseAfterSeek(bool enable) { m_pauseAfterSeek = enable; }

    // One step of the node thread; true when it did work. Called only by the
    // node's own thread.
    virtual bool workerLoop() = 0;

    PlaybackState playbackState() const { return static_cast<PlaybackState>(m_state.load()); }
    bool isFlushing() const { return m_flushing; }
    bool eosReached() const { return m_eosReached; }
    // The node's thread met an error it cannot go on from (memory); it idles
    // from then on, the reason in getError(), until the next flush ends.
    bool failed() const { return m_failed; }
    // The reason a failed allocation gives.
    static constexpr const char* kOutOfMemory = "There is not enough memory to process the audio.";
    long long startFrame() const { return m_startFrame; }

protected:
    void run() override;

    // Sets the state to stopped and joins the node thread.
    void stopThread();
    // One step's hold on `mutex`, which a flush takes in beginFlush and keeps
    // until endFlush. Not owned while a flush has begun: a step waiting for
    // the mutex would wait until endFlush, and stop() between the two joins
    // the thread that waits.
    std::unique_lock<std::mutex> lockStep(std::mutex& mutex) const;
    void setState(PlaybackState state) { m_state = static_cast<int>(state); }
    void setError(const QString& error);
    // Sets the error and marks the node failed.
    void fail(const QString& error);
    // Lets whoever waits for room in the node's rings give up: a failed node
    // empties them no more. The next flush makes them usable again.
    virtual void releaseWaits() {}
    bool isAborted() const { return m_abort; }
    bool isSkimming() const { return m_skimming; }

    QAudioFormat m_format;
    std::atomic<bool> m_flushing{false};
    std::atomic<bool> m_eosReached{false};
    std::atomic<bool> m_skimming{false};
    std::atomic<bool> m_pauseAfterSeek{false};
    std::mutex m_stateMutex; // for subclasses that gate their output
    std::atomic<long long> m_startFrame{0};

private:
    bool startIfStopped(PlaybackState newState);

    mutable std::mutex m_errorMutex; // the error text is a QString, not a word
    QString m_error;
    std::atomic<int> m_state{static_cast<int>(PlaybackState::Stopped)};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_failed{false};
};
