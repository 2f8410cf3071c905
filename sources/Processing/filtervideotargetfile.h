#pragma once

#include "basenode.h"
#include "ffmpegwrapper.h"
#include "ringbuffersync.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

// Writes the repaired copy: the packets of every other listed stream are
// copied as they come, the chain's audio is cut into whole encoder frames,
// stamped from the frames written and encoded. The audio's end drains the
// encoder, writes the trailer, closes the file and puts it in place of the
// target; all inside putData on the processing thread. A save that fails,
// is cancelled or is stopped before its end leaves the target as it was.
class FilterVideoTargetFile : public BaseNode
{
    Q_OBJECT

public:
    explicit FilterVideoTargetFile(QObject* parent = nullptr);
    ~FilterVideoTargetFile() override;

    // Stores the path; the file is created by the first play or pause.
    bool open(const QString& path);
    // The source's streams and what it says about them and itself, which the copy keeps.
    void setStreams(const QList<FFMpegWrapper::FFMpegStreamInfo>& streams, const MediaTags& tags, int streamToEncode);
    // The source frame at which the re-encoded audio begins, so its time
    // stamps line up with the copied streams (MPEG-TS audio starts late).
    void setAudioStartFrame(long long frame) { m_audioStartFrame = frame; }
    // Writing cannot go on (a failed write, or a source that could not be
    // read to its end): the partial output goes and the end is reported.
    // Always false.
    bool abandonOutput(const QString& reason);

    bool play() override;
    bool pause() override;
    void stop() override;
    bool seek(double) override { return false; }
    void beginFlush() override;
    void endFlush(long long startFrame) override;
    bool putData(const void* data, unsigned bytes, bool decodedAudio, int streamIndex, bool eos) override;
    bool getData(void*, unsigned, unsigned&, bool&, int&, bool&) override { return false; }
    // Frames of the re-encoded stream handed to the encoder so far.
    long long getCurrentPosition() override;
    long long getDuration() override { return 0; }
    double GetLatency() override { return 0.0; }
    bool workerLoop() override { return false; }

private:
    bool openOutput();
    // The output is whole: it replaces the target.
    bool complete();
    void abandon();
    bool encodeAvailable();

    RingBufferSync m_ring{524288, false};
    FFMpegWrapper m_wrapper;
    QString m_path;
    std::mutex m_ringLock;
    QList<FFMpegWrapper::FFMpegStreamInfo> m_streams;
    MediaTags m_tags;
    int m_streamIdxToEncode = -1;
    unsigned m_frameSize = 1024;
    QByteArray m_chunk;
    std::atomic<long long> m_framesWritten{0};
    std::atomic<long long> m_audioStartFrame{0};
    std::atomic<bool> m_outputOpen{false};
    bool m_opened = false; // once finished, the file is never opened (truncated) again
};
