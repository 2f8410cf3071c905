#pragma once

#include "basenode.h"
#include "ffmpegwrapper.h"
#include "ringbuffersync.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>

class VideoPlayer;

// One element of the source node's ordered list: decoded audio bytes waiting
// at the front of the ring, or a packet of another stream.
struct BufferItem
{
    int kind = 0; // 0 audio bytes in the ring, 1 packet
    unsigned itemSize = 0;
    AVPacket* packet = nullptr; // owned while queued
};

// First node of every engine: its thread reads the file in order, decodes the
// chosen audio stream into the ring, hands pictures of the chosen video
// stream to the pacing node, and queues every other packet. getData hands
// audio and packets out in file order.
class FilterVideoSourceFile : public BaseNode
{
    Q_OBJECT

public:
    explicit FilterVideoSourceFile(QObject* parent = nullptr);
    ~FilterVideoSourceFile() override;

    // 1 opened, 0 invalid file name, -1 failure, -2 no audio stream.
    int open(const QString& path, bool decodeAudio, bool decodeVideo);
    bool setBaseAudioStream(unsigned listIndex, QString& error);
    QList<FFMpegWrapper::FFMpegStreamInfo> getStreams() const;
    const MediaTags& getTags() const { return m_wrapper.getTags(); }
    int getBaseAudioStream() const { return m_audioStreamIdx; }
    void setVideoPlayer(VideoPlayer* player) { m_videoPlayer = player; }

    // The last read ended on an error rather than at the end of the file;
    // cleared when reading starts again after a flush.
    bool readFailed() const { return m_readFailed; }
    // How far the audio could be read: the last seek's target plus the
    // frames handed out since.
    long long audioReadEnd() const { return m_seekTargetFrame + m_framesHandedOut; }
    // The end has been handed out and the audio it ends falls short of the
    // length the file declares, by more than half a second or 1 %, whichever
    // is larger: the file is cut or damaged.
    bool endedEarly();

    // The sample converter handles at most this many channels.
    static constexpr int kMaxChannels = 64;
    // Tells why a track cannot be processed, or nothing when it can; asked
    // before anything is built for the track.
    using TrackCheck = std::function<QString(const QAudioFormat&)>;
    void setTrackCheck(TrackCheck check) { m_trackCheck = std::move(check); }
    // Bound of the decoded-audio ring, which otherwise holds two seconds.
    static constexpr long long kMaxRingBytes = 64LL * 1024 * 1024;
    // The decoded-audio ring's size for a track of this format.
    static long long ringBytes(const QAudioFormat& format);

    double getVideoframeDuration() const { return m_videoFrameDuration; }
    bool isSeekPending() const { return m_seekPending; }
    // Where the delivered audio starts, in seconds and in whole frames of the
    // node's rate; the frame count is the exact one, the seconds follow it.
    double getStartPosition() const;
    long long getStartFrame() const { return m_startPositionFrames; }

    bool setup(const QAudioFormat&) override { return true; }
    bool seek(double seconds) override;
    // Frame-exact seek, so a position survives no round trip through seconds.
    bool seekFrame(long long frame);
    void beginFlush() override;
    void endFlush(long long startFrame) override;
    bool putData(const void*, unsigned, bool, int, bool) override { return false; }
    bool getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex, bool& eos) override;
    long long getCurrentPosition() override;
    long long getDuration() override;
    double GetLatency() override { return 0.0; }
    bool workerLoop() override;

    void clearContentsBuffer();

    // Packets of other streams that may wait in the list at once; the decoder
    // holds back while either bound is reached, so a paused engine stays flat.
    static constexpr unsigned kMaxQueuedPackets = 2048;
    static constexpr long long kMaxQueuedPacketBytes = 32LL * 1024 * 1024;
    void setPacketQueueLimits(unsigned packets, long long bytes);
    size_t queuedPacketCount() const;

private:
    void handleAudioFrame(const AVFrame* frame, bool trim);
    bool appendAudio(const char* data, unsigned bytes);
    void handleVideoPacket(AVPacketPtr& packet);
    void pushPicture(const AVFrame* frame, double seconds);
    void queuePacket(AVPacketPtr packet);
    void drainDecoders();
    unsigned bytesPerFrame() const;

    RingBufferSync m_buffer{524288, false};
    mutable std::mutex m_itemLock;
    std::list<BufferItem> m_items;
    size_t m_queuedPackets = 0;       // under the item lock
    std::atomic<unsigned> m_maxQueuedPackets{kMaxQueuedPackets};
    std::atomic<long long> m_maxQueuedPacketBytes{kMaxQueuedPacketBytes};
    long long m_queuedPacketBytes = 0; // under the item lock
    FFMpegWrapper m_wrapper;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_readFailed{false};
    std::atomic<int> m_audioStreamIdx{-1};
    std::atomic<int> m_videoStreamIdx{-1};
    VideoPlayer* m_videoPlayer = nullptr;
    TrackCheck m_trackCheck;
    std::atomic<long long> m_startPositionFrames{0};
    std::atomic<long long> m_seekTargetFrame{0};
    std::atomic<long long> m_framesHandedOut{0};
    std::atomic<double> m_startPositionSeconds{0.0}; // for engines without audio
    std::atomic<bool> m_seekPending{true};
    bool m_skipToKeyFrame = false;
    std::atomic<double> m_videoFrameDuration{0.0};
    double m_lastPictureTime = -1.0;
};
