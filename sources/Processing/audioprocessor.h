#pragma once

#include "basenode.h"
#include "ffmpegwrapper.h"

#include <QAudioFormat>
#include <QList>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Forward declarations suffice for the pointers here, but a unique_ptr needs the full type
// wherever it deletes its object.
class FilterAudioPlayer;
class FilterAudioUnit;
class FilterGain;
class FilterVideoSourceFile;
class FilterVideoTargetFile;
class StatNode;
class VideoPlayer;

// The processing engine: owns the source node and the graph behind it,
// starts, pauses, seeks and stops them together, and runs the processing
// thread (run()) that moves each item from the source through the switched-on
// effects, the gain and the taps to the audio output and the output file.
class AudioProcessor : public QThread
{
    Q_OBJECT

public:
    explicit AudioProcessor(QObject* parent = nullptr);
    // Defined out of line because the owned node types are incomplete here. The thread must have
    // finished before the QThread base is destroyed.
    ~AudioProcessor() override;

    bool setSourceFile(const QString& path, bool decodeAudio, bool decodeVideo);
    QList<FFMpegWrapper::FFMpegStreamInfo> getStreams() const;
    bool setStreamToDecode(int index);
    int getStreamToDecode() const { return m_streamToDecode; }
    QAudioFormat audioFormat() const;
    long long duration(double& seconds) const;

    FilterVideoSourceFile* getSourceNode() const { return m_source.get(); }
    FilterAudioPlayer* getAudioPlayerNode() const;
    VideoPlayer* getVideoPlayerNode() const;
    // These effect pointers start null, so check them before use; the caller must not delete them.
    FilterAudioUnit* getZephrinWrapper() const { return m_zephrin; }
    FilterAudioUnit* getPlosikWrapper() const { return m_plosik; }
    FilterAudioUnit* getFrissetWrapper() const { return m_frisset; }
    FilterAudioUnit* getHusharaWrapper() const { return m_hushara; }
    FilterAudioUnit* getReverixWrapper() const { return m_reverix; }
    FilterAudioUnit* getReverixAIWrapper() const { return m_reverixAI; }
    FilterAudioUnit* getEvenorWrapper() const { return m_evenor; }

    bool initNodes(bool withPlayer, bool withSourceStat, bool withResultStat, bool withEffects);
    bool play();
    bool pause();
    void stop();
    void abort();
    void setCurrentPosition(double seconds, bool skimming, bool pauseAfterSeek);
    void setCurrentPosition(long long frame, bool skimming, bool pauseAfterSeek);
    // A literal 0 would otherwise fit both forms equally well.
    void setCurrentPosition(int frame, bool skimming, bool pauseAfterSeek)
    {
        setCurrentPosition(static_cast<long long>(frame), skimming, pauseAfterSeek);
    }
    long long currentPosition(double& seconds) const;
    int state() const { return m_state; }
    QString getError() const;
    bool getStatData(long long startFrame, void* data, unsigned maxBytes, unsigned& bytes, bool& eos);
    long long getStartFrame(double* seconds) const;
    // After a run whose source ended before the length it declares (a cut
    // or damaged file): how far its audio could be read and that length.
    // False for a source that ended where it said, and until a run ends.
    bool sourceEndedEarly(double& readSeconds, double& declaredSeconds) const;

    bool setTargetFile(const QString& path);
    bool isWriterEnabled() const { return m_writer != nullptr; }
    void disableWriter();
    // Only stores the flag: no node is created, destroyed, started or stopped by this call.
    void enablePlayer(bool enable) { m_playerEnabled = enable; }
    void setOutGainDb(double dB);
    double getAudioLevelDb() const;

    void addAudioUnit(FilterAudioUnit* node);

    // What the heaviest graph this engine builds for a track takes: the
    // source's ring, the seven effects with their nodes and the waveform tap.
    static std::uint64_t memoryNeed(const QAudioFormat& format);
    // Tracks needing more are refused when the file is opened, so that no
    // save can exhaust the machine's memory half-way.
    static constexpr std::uint64_t kMemoryBudget = 3ull << 30;

Q_SIGNALS:
    void endOfStream();
    void error();
    void processingLatency(double progress);
    void anyParameterChanged();
    void externalClock(double clock);

public Q_SLOTS:
    // With automatic connections, slots run in the thread this object lives in, which is the
    // creating one and not the one executing run().
    void onEffectParamChanged(int paramIndex, float value, void* sender);
    void onFrameDrop(double lag);
    void checkAudioDevices();

protected:
    // The processing thread; no exception leaves it.
    void run() override;

private:
    struct EffectKind;
    static const std::vector<EffectKind>& effectKinds();

    bool startRun(bool playing);
    void beginFlush();
    void endFlush();
    void stopLocked();
    void setCurrentFrameLocked(long long frame, bool skimming, bool pauseAfterSeek);
    long long sourceStartFrame() const;
    void releaseGraph();
    void setUnitFlag(unsigned long propertyId, bool value);
    void setControlsEnabled(bool enabled);
    // "Transcoding failed." followed by the writer's cause.
    void setWriteFailed();
    void setError(const QString& text);
    void processItems();
    // The reason the first node that failed gave, or nothing.
    QString nodeFailure() const;
    void updateFilling(unsigned floatBytes, int channels, int rate);
    std::vector<BaseNode*> sinksAndTaps() const;

    std::unique_ptr<FilterVideoSourceFile> m_source;
    std::vector<std::unique_ptr<FilterAudioUnit>> m_chain;
    std::unique_ptr<FilterVideoTargetFile> m_writer;
    std::unique_ptr<BaseNode> m_player; // a FilterAudioPlayer
    std::unique_ptr<FilterGain> m_gain;
    FilterAudioUnit* m_hushara = nullptr;
    FilterAudioUnit* m_reverix = nullptr;
    FilterAudioUnit* m_reverixAI = nullptr;
    FilterAudioUnit* m_evenor = nullptr;
    FilterAudioUnit* m_zephrin = nullptr;
    FilterAudioUnit* m_plosik = nullptr;
    FilterAudioUnit* m_frisset = nullptr;
    std::unique_ptr<StatNode> m_sourceStat;
    std::unique_ptr<StatNode> m_resultStat;
    std::unique_ptr<BaseNode> m_video; // a VideoPlayer
    std::atomic<int> m_streamToDecode{-1};
    std::atomic<int> m_sinkCount{0};
    std::atomic<bool> m_playerEnabled{true};
    std::mutex m_stateMutex;
    std::mutex m_seekMutex;
    std::atomic<int> m_state{static_cast<int>(PlaybackState::Stopped)};
    mutable std::mutex m_errorMutex;
    QString m_error;
    // Frames of audio the last run's source could read when it ended early; -1 otherwise.
    std::atomic<long long> m_sourceEarlyEnd{-1};
    std::atomic<double> m_chainLatency{0.0};
    std::atomic<double> m_elapsed{0.0};
    std::atomic<double> m_lastRatio{0.0};
    QTimer m_deviceTimer;
    QString m_deviceName;
    // Counts the user's transport calls, so that a resume scheduled after a
    // frame drop knows whether the user paused or stopped in the meantime.
    std::atomic<unsigned> m_transportGeneration{0};
};
