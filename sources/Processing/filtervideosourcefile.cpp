/*
 * Turns a media file into one ordered list of items, filled by the worker thread and emptied by
 * getData. An audio item records only a byte count, its samples lying in m_buffer in the same
 * order; a packet item owns its packet. m_itemLock guards the list, its totals and the ring's
 * positions together. A seek belongs between beginFlush, which halts the worker, and endFlush,
 * which drops the old contents and restarts it unless the node is stopped. m_seekPending then
 * stays set until decoding delivers its first audio or picture.
 */
#include "filtervideosourcefile.h"

#include "videoplayer.h"

#include <QFileInfo>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>

namespace {
constexpr auto kPollSleep = std::chrono::milliseconds(10);
}

FilterVideoSourceFile::FilterVideoSourceFile(QObject* parent)
    : BaseNode(parent)
{
}

FilterVideoSourceFile::~FilterVideoSourceFile()
{
    // The thread goes first: workerLoop uses this class's list, ring and wrapper, which are
    // destroyed before the base class is.
    stopThread();
    clearContentsBuffer();
}

unsigned FilterVideoSourceFile::bytesPerFrame() const
{
    const int bytes = m_format.sampleSize() / 8 * m_format.channelCount();
    return bytes > 0 ? static_cast<unsigned>(bytes) : 0;
}

// Streams are tried in list order until a decoder starts. A file without audio is refused when
// audio is wanted, while one without video still opens, with m_videoStreamIdx at -1.
int FilterVideoSourceFile::open(const QString& path, bool decodeAudio, bool decodeVideo)
{
    m_audioStreamIdx = -1;
    m_videoStreamIdx = -1;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        setError(QStringLiteral("The specified filename is invalid."));
        return 0;
    }
    QString error;
    if (!m_wrapper.openForReading(path, error)) {
        setError(error);
        return -1;
    }
    m_open = true;
    const QList<FFMpegWrapper::FFMpegStreamInfo> streams = m_wrapper.getStreams();
    if (decodeAudio) {
        bool anyAudio = false;
        for (int i = 0; i < streams.size(); ++i) {
            if (streams[i].type != StreamType::Audio)
                continue;
            anyAudio = true;
            if (setBaseAudioStream(static_cast<unsigned>(i), error))
                break;
            setError(error);
        }
        if (!anyAudio)
            return -2;
        if (m_audioStreamIdx == -1)
            return -1;
    }
    if (decodeVideo) {
        bool anyVideo = false;
        for (int i = 0; i < streams.size(); ++i) {
            if (streams[i].type != StreamType::Video)
                continue;
            anyVideo = true;
            if (m_wrapper.initVideoDecoder(static_cast<unsigned>(streams[i].streamIndex), error)) {
                m_videoStreamIdx = i;
                break;
            }
            setError(error);
        }
        if (anyVideo && m_videoStreamIdx == -1)
            return -1;
    }
    return 1;
}

bool FilterVideoSourceFile::setBaseAudioStream(unsigned listIndex, QString& error)
{
    // Every refusal up to the track check leaves the current track untouched, because m_format and
    // the ring change only after it. The ring is reallocated here, so the worker must not be
    // running.
    const QList<FFMpegWrapper::FFMpegStreamInfo> streams = m_wrapper.getStreams();
    if (listIndex >= static_cast<unsigned>(streams.size()) || streams[static_cast<int>(listIndex)].type != StreamType::Audio) {
        error = QStringLiteral("Unexpected error.");
        return false;
    }
    const FFMpegWrapper::FFMpegStreamInfo& record = streams[static_cast<int>(listIndex)];
    QAudioFormat format = record.format;
    format.setCodec(QStringLiteral("audio/pcm"));
    // Other sample sizes, such as 24 bits, are decoded to 32-bit float and take 4 bytes per sample
    // in the ring.
    if (format.sampleSize() != 8 && format.sampleSize() != 16 && format.sampleSize() != 32) {
        format.setSampleType(QAudioFormat::Float);
        format.setSampleSize(32);
    }
    if (!format.isValid()) {
        error = QStringLiteral("Unsupported audio format.");
        return false;
    }
    if (format.channelCount() > kMaxChannels) {
        error = QStringLiteral("The audio track has %1 channels; at most %2 can be processed.")
                    .arg(format.channelCount())
                    .arg(kMaxChannels);
        return false;
    }
    if (m_trackCheck) {
        const QString refusal = m_trackCheck(format);
        if (!refusal.isEmpty()) {
            error = refusal;
            return false;
        }
    }
    m_format = format;
    m_buffer.allocate(static_cast<unsigned>(ringBytes(format)), false);
    if (!m_wrapper.initAudioDecoder(static_cast<unsigned>(record.streamIndex), format, error))
        return false;
    m_audioStreamIdx = static_cast<int>(listIndex);
    return true;
}

long long FilterVideoSourceFile::ringBytes(const QAudioFormat& format)
{
    // Two seconds of audio, in 64 bits (many channels at a high rate
    // overflow an int) and bounded, in whole frames.
    const long long frameBytes = static_cast<long long>(format.channelCount()) * (format.sampleSize() / 8);
    // 44100 Hz stereo float needs 8 * 44100 * 2 = 705600 bytes. 60 float channels at 192000 Hz
    // would need 92160000; they are cut to 67108864 and then to 67108800, a multiple of their
    // 240-byte frame. The inner max keeps the upper bound from falling below the lower, which
    // std::clamp does not allow.
    const long long minimumBytes = frameBytes * 4096;
    const long long bytes =
        std::clamp(frameBytes * format.sampleRate() * 2, minimumBytes, std::max(minimumBytes, kMaxRingBytes));
    return bytes - bytes % frameBytes;
}

QList<FFMpegWrapper::FFMpegStreamInfo> FilterVideoSourceFile::getStreams() const
{
    return m_wrapper.getStreams();
}

double FilterVideoSourceFile::getStartPosition() const
{
    const int rate = m_format.sampleRate();
    if (m_audioStreamIdx == -1 || rate <= 0)
        return m_startPositionSeconds;
    return static_cast<double>(m_startPositionFrames.load()) / rate;
}

bool FilterVideoSourceFile::seek(double seconds)
{
    const int rate = m_format.sampleRate();
    // Stored first for a format without a rate, where seekFrame keeps these seconds. With a rate,
    // seekFrame replaces them by the rounded frame's time: 1.00001 s at 44100 Hz becomes frame
    // 44100 and 1.0 s.
    m_startPositionSeconds = seconds;
    return seekFrame(rate > 0 ? std::llround(seconds * rate) : 0);
}

bool FilterVideoSourceFile::seekFrame(long long frame)
{
    const int rate = m_format.sampleRate();
    if (rate > 0)
        m_startPositionSeconds = static_cast<double>(frame) / rate;
    m_wrapper.seek(m_startPositionSeconds);
    // The target is kept twice: m_startPositionFrames may move to where the audio really begins,
    // while m_seekTargetFrame stays put for audioReadEnd.
    m_startPositionFrames = frame;
    m_seekTargetFrame = frame;
    m_framesHandedOut = 0;
    m_seekPending = true;
    return true;
}

void FilterVideoSourceFile::beginFlush()
{
    // The flag and the ring's flush come before stopThread, so that a worker waiting for room in
    // pushBack gets out and the thread can end. The state is put back because endFlush reads it to
    // decide whether to start the thread again.
    m_flushing = true;
    m_buffer.beginFlush();
    const PlaybackState state = playbackState();
    if (state != PlaybackState::Stopped) {
        stopThread();
        setState(state);
    }
}

void FilterVideoSourceFile::endFlush(long long startFrame)
{
    clearContentsBuffer();
    m_readFailed = false;
    m_buffer.endFlush();
    BaseNode::endFlush(startFrame);
    const PlaybackState state = playbackState();
    if (state != PlaybackState::Stopped)
        start(QThread::InheritPriority);
}

void FilterVideoSourceFile::clearContentsBuffer()
{
    // Queued packets still belong to the list and are freed here. The ring is given no mutex to
    // lock, since m_itemLock is already held and is not recursive.
    std::lock_guard<std::mutex> lock(m_itemLock);
    for (BufferItem& item : m_items)
        FFMpegWrapper::releasePacket(&item.packet);
    m_items.clear();
    m_queuedPackets = 0;
    m_queuedPacketBytes = 0;
    // Under the item lock the ring's positions are not in use by anyone.
    m_buffer.reset(nullptr);
}

void FilterVideoSourceFile::setPacketQueueLimits(unsigned packets, long long bytes)
{
    m_maxQueuedPackets = packets;
    m_maxQueuedPacketBytes = bytes;
}

size_t FilterVideoSourceFile::queuedPacketCount() const
{
    std::lock_guard<std::mutex> lock(m_itemLock);
    return m_queuedPackets;
}

// Hands out one item per call, or part of one, and waits while the list is empty. For a packet,
// data receives the AVPacket pointer and the caller becomes its owner.
bool FilterVideoSourceFile::getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex,
                                    bool& eos)
{
    if (!m_open || m_flushing)
        return false;
    assert(maxBytes <= m_buffer.getSize() && "size <= m_buffer.getSize()");
    streamIndex = -1;
    isAudio = false;
    if (m_eosReached) {
        bytes = 0;
        eos = true;
        return true;
    }
    while (!m_flushing) {
        std::unique_lock<std::mutex> lock(m_itemLock);
        if (m_items.empty()) {
            // The worker lists its last item before it marks the end, so an empty list seen under
            // the lock together with the mark proves that nothing more will come.
            if (m_buffer.isEOS()) {
                eos = true;
                m_eosReached = true;
                return true;
            }
            lock.unlock();
            std::this_thread::sleep_for(kPollSleep);
            continue;
        }
        BufferItem item = m_items.front();
        m_items.pop_front();
        if (item.kind == 1) {
            --m_queuedPackets;
            m_queuedPacketBytes -= item.packet ? item.packet->size : 0;
            *static_cast<AVPacket**>(data) = item.packet;
            streamIndex = item.packet ? item.packet->stream_index : -1;
            return true;
        }
        assert(item.kind == 0 && "false");
        assert(m_audioStreamIdx != -1);
        assert(m_buffer.getDataSize(nullptr) >= item.itemSize);
        unsigned take = item.itemSize;
        if (take > maxBytes) {
            // An item larger than the caller's buffer is split: 4096 bytes with maxBytes 1024
            // leave 3072 at the front, ahead of later packets, so the order holds.
            BufferItem rest = item;
            rest.itemSize = item.itemSize - maxBytes;
            m_items.push_front(rest);
            take = maxBytes;
        }
        unsigned read = 0;
        bool ringEnd = false;
        // The bytes are there (the item says so); the lock is already held.
        if (!m_buffer.readFront(data, take, 0, nullptr, read, ringEnd) || read != take)
            return false;
        m_buffer.popFront(take, 0, nullptr);
        m_framesHandedOut += take / bytesPerFrame();
        bytes = take;
        isAudio = true;
        streamIndex = m_audioStreamIdx;
        return true;
    }
    return false;
}

bool FilterVideoSourceFile::endedEarly()
{
    // At 44100 Hz a declared 10 s (441000 frames) may lack 22050 frames, so an end below 418950
    // counts as early. Beyond 50 s the 1 % is the larger allowance.
    const int rate = m_format.sampleRate();
    const long long declared = getDuration();
    if (!m_eosReached || m_audioStreamIdx == -1 || rate <= 0 || declared <= 0)
        return false;
    const long long tolerance = std::max(static_cast<long long>(rate) / 2, declared / 100);
    return audioReadEnd() < declared - tolerance;
}

long long FilterVideoSourceFile::getCurrentPosition()
{
    return m_open ? m_wrapper.getPosition() : 0;
}

long long FilterVideoSourceFile::getDuration()
{
    return m_open ? m_wrapper.getDuration() : 0;
}

bool FilterVideoSourceFile::appendAudio(const char* data, unsigned bytes)
{
    // A decoded frame may hold more than the whole ring (long PCM packets):
    // it goes in pieces, each recorded as soon as it is in, so the reader
    // drains while the rest waits for room.
    const unsigned frameBytes = bytesPerFrame();
    unsigned piece = m_buffer.getSize() / 4;
    if (frameBytes > 0)
        piece -= piece % frameBytes;
    if (piece == 0)
        piece = bytes;
    while (bytes > 0) {
        const unsigned n = std::min(bytes, piece);
        // pushBack takes the lock itself, so it must not be held here. The item follows its bytes:
        // if it were listed first, getData would look for samples that are not in the ring yet.
        if (!m_buffer.pushBack(data, n, -1, &m_itemLock))
            return false; // a flush began
        {
            std::lock_guard<std::mutex> lock(m_itemLock);
            BufferItem item;
            item.kind = 0;
            item.itemSize = n;
            m_items.push_back(item);
        }
        data += n;
        bytes -= n;
    }
    return true;
}

void FilterVideoSourceFile::handleAudioFrame(const AVFrame* frame, bool trim)
{
    const QByteArray decoded = m_wrapper.audioframe2data(frame);
    const unsigned frameBytes = bytesPerFrame();
    if (decoded.isEmpty() || frameBytes == 0)
        return;
    const char* data = decoded.constData();
    unsigned bytes = static_cast<unsigned>(decoded.size());
    const long long frameStart = m_wrapper.getPosition();
    // With target 1000 and a frame covering 512 to 1535, 488 frames are cut, 536 remain and the
    // start stays 1000. A frame that ends by the target is dropped and the flag stays set for the
    // next one. Audio that begins after the target moves the start to its own. The flag is true
    // from construction, so the first audio of a fresh file passes through here too.
    if (m_seekPending) {
        if (trim) {
            const long long target = m_startPositionFrames;
            const long long frames = bytes / frameBytes;
            if (target >= frameStart + frames)
                return; // wholly before the seek target
            if (target > frameStart) {
                const unsigned cut = static_cast<unsigned>(target - frameStart) * frameBytes;
                data += cut;
                bytes -= cut;
            } else {
                m_startPositionFrames = frameStart;
            }
        } else {
            m_startPositionFrames = frameStart;
        }
        m_seekPending = false;
    }
    appendAudio(data, bytes);
}

void FilterVideoSourceFile::queuePacket(AVPacketPtr packet)
{
    // The index is remapped only here, after workerLoop and handleVideoPacket have compared it in
    // the file's own numbering. The size is counted before release() empties the pointer; from
    // then on the list owns the packet.
    packet->stream_index = m_wrapper.getMappedStreamIdx(packet->stream_index);
    std::lock_guard<std::mutex> lock(m_itemLock);
    BufferItem item;
    item.kind = 1;
    item.itemSize = sizeof(AVPacket*);
    m_queuedPacketBytes += packet->size;
    item.packet = packet.release();
    m_items.push_back(item);
    ++m_queuedPackets;
}

void FilterVideoSourceFile::pushPicture(const AVFrame* frame, double seconds)
{
    if (m_lastPictureTime > 0.0)
        m_videoFrameDuration = seconds - m_lastPictureTime;
    m_lastPictureTime = seconds;
    m_videoPlayer->pushFrame(seconds, m_wrapper.videoframe2image(frame));
    // While the player reports dropping, decoding resumes at the next key frame, which needs no
    // earlier picture.
    if (m_videoPlayer->isDropping())
        m_skipToKeyFrame = true;
}

// Only a picture before the seek target uses its packet up. Every other path leaves the packet in
// place, decoded or not, and workerLoop then queues it.
void FilterVideoSourceFile::handleVideoPacket(AVPacketPtr& packet)
{
    const int videoIdx = m_videoStreamIdx;
    if (!m_videoPlayer || videoIdx == -1)
        return;
    const QList<FFMpegWrapper::FFMpegStreamInfo> streams = m_wrapper.getStreams();
    if (packet->stream_index != streams[videoIdx].streamIndex)
        return;
    if (m_skipToKeyFrame && !(packet->flags & AV_PKT_FLAG_KEY))
        return;
    m_skipToKeyFrame = false;
    AVFramePtr frame;
    double seconds = 0.0;
    if (!m_wrapper.decodeVideoPacket(packet.get(), frame, seconds))
        return;
    if (m_seekPending) {
        if (seconds < m_startPositionSeconds) {
            if (m_lastPictureTime > 0.0)
                m_videoFrameDuration = seconds - m_lastPictureTime;
            m_lastPictureTime = seconds;
            packet.reset(); // before the target: neither shown nor copied
            return;
        }
        m_startPositionSeconds = seconds;
        m_seekPending = false;
    }
    pushPicture(frame.get(), seconds);
}

// A null packet makes a decoder give up what it still holds. With a seek still pending, these last
// pictures and samples are delivered even if they lie before the target, and the start position
// moves to theirs.
void FilterVideoSourceFile::drainDecoders()
{
    if (m_videoPlayer && m_videoStreamIdx != -1) {
        AVFramePtr frame;
        double seconds = 0.0;
        while (!m_flushing && m_wrapper.decodeVideoPacket(nullptr, frame, seconds)) {
            if (m_seekPending) {
                m_startPositionSeconds = seconds;
                m_seekPending = false;
            }
            pushPicture(frame.get(), seconds);
        }
    }
    if (m_audioStreamIdx != -1) {
        AVFramePtr frame;
        double seconds = 0.0;
        while (m_wrapper.decodeAudioPacket(nullptr, frame, seconds))
            handleAudioFrame(frame.get(), false);
    }
}

bool FilterVideoSourceFile::workerLoop()
{
    if (!m_open || m_flushing || m_buffer.isEOS())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        // Checked before the read, so the byte total can pass its limit by one packet. Audio is
        // not counted; a full ring holds it back in pushBack.
        if (m_queuedPackets >= m_maxQueuedPackets || m_queuedPacketBytes >= m_maxQueuedPacketBytes)
            return false; // the reader has not caught up yet
    }
    AVPacketPtr packet;
    bool endOfFile = false;
    if (!m_wrapper.readStreamPacket(packet, endOfFile)) {
        // The decoders are emptied before setEOS, since getData reports the end once the list is
        // empty and the mark is set.
        drainDecoders();
        if (m_flushing)
            return false; // the drain was cut short; a seek follows
        if (!endOfFile) {
            setError(QStringLiteral("Failed to read the file."));
            m_readFailed = true; // before the end shows, so a reader of the end sees it
        }
        m_buffer.setEOS();
        return false;
    }
    // Packets of the chosen audio stream never enter the list, only their decoded samples do; a
    // packet that yields no frame is dropped.
    if (m_audioStreamIdx != -1 && packet->stream_index == m_wrapper.streamToDecode()) {
        AVFramePtr frame;
        double seconds = 0.0;
        if (m_wrapper.decodeAudioPacket(packet.get(), frame, seconds))
            handleAudioFrame(frame.get(), true);
        return true;
    }
    handleVideoPacket(packet);
    if (packet)
        queuePacket(std::move(packet));
    return true;
}
