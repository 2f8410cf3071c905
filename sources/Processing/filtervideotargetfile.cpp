/*
 * Receives packets and audio through putData and writes both to one output file. The path, streams
 * and format must be in place before the first play or pause, which opens the output. Packets go
 * straight to the wrapper, while audio gathers in m_ring until encodeAvailable can cut a whole
 * chunk. The output ends either in complete, which commits it, or in abandon, which discards it;
 * both clear m_outputOpen, after which putData refuses data.
 */
#include "filtervideotargetfile.h"

#include <cassert>

FilterVideoTargetFile::FilterVideoTargetFile(QObject* parent)
    : BaseNode(parent)
{
}

FilterVideoTargetFile::~FilterVideoTargetFile()
{
    stopThread();
    abandon();
}

bool FilterVideoTargetFile::open(const QString& path)
{
    m_path = path;
    return true;
}

void FilterVideoTargetFile::setStreams(const QList<FFMpegWrapper::FFMpegStreamInfo>& streams, const MediaTags& tags,
                                       int streamToEncode)
{
    m_streams = streams;
    m_tags = tags;
    m_streamIdxToEncode = streamToEncode;
}

bool FilterVideoTargetFile::openOutput()
{
    if (m_opened)
        return true;
    QString error;
    unsigned frameSize = 1024;
    if (!m_wrapper.openForWriting(m_path, m_streams, m_tags, m_streamIdxToEncode, m_format, frameSize, error)) {
        setError(error);
        return false;
    }
    // A reported size of 0 falls back to 1024 frames, because an empty m_chunk makes putData
    // ignore the audio. For 16-bit stereo, 1024 frames make a chunk of 4096 bytes.
    m_frameSize = frameSize > 0 ? frameSize : 1024;
    m_outputOpen = true;
    m_opened = true;
    if (m_format.isValid()) {
        m_framesWritten = 0;
        m_chunk.resize(static_cast<int>(m_frameSize * static_cast<unsigned>(m_format.sampleSize() / 8 * m_format.channelCount())));
    }
    return true;
}

bool FilterVideoTargetFile::play()
{
    if (!openOutput())
        return false;
    return BaseNode::play();
}

bool FilterVideoTargetFile::pause()
{
    if (!openOutput())
        return false;
    return BaseNode::pause();
}

bool FilterVideoTargetFile::complete()
{
    // Both flags change before the commit, so the end shows even when the commit fails; the return
    // value and the error tell the difference.
    m_eosReached = true;
    m_outputOpen = false;
    QString error;
    if (!m_wrapper.commit(error)) {
        setError(error);
        return false;
    }
    return true;
}

bool FilterVideoTargetFile::abandonOutput(const QString& error)
{
    setError(error);
    m_eosReached = true;
    abandon();
    return false;
}

void FilterVideoTargetFile::abandon()
{
    // Whatever was not completed goes; the target keeps what it held.
    m_wrapper.close(false);
    m_outputOpen = false;
}

void FilterVideoTargetFile::stop()
{
    abandon();
    BaseNode::stop();
}

void FilterVideoTargetFile::beginFlush()
{
    BaseNode::beginFlush();
    m_ring.beginFlush();
}

void FilterVideoTargetFile::endFlush(long long startFrame)
{
    // Old bytes go before the ring accepts data again. m_framesWritten is kept, so the time stamps
    // go on from where they were.
    m_ring.reset(&m_ringLock);
    m_ring.endFlush();
    BaseNode::endFlush(startFrame);
}

long long FilterVideoTargetFile::getCurrentPosition()
{
    return m_outputOpen ? m_framesWritten.load() : 0;
}

bool FilterVideoTargetFile::putData(const void* data, unsigned bytes, bool decodedAudio, int streamIndex, bool eos)
{
    if (!m_outputOpen || m_flushing) {
        // A packet handed over is ours to free, also when it is refused.
        if (!decodedAudio && streamIndex != -1) {
            AVPacket* packet = *static_cast<AVPacket* const*>(data);
            FFMpegWrapper::releasePacket(&packet);
        }
        return false;
    }
    QString error;
    if (!decodedAudio) {
        if (streamIndex == -1) {
            // The source's end marker: with an encoded stream the audio's own
            // end finishes the file, which may still carry the effects' tail.
            if (m_streamIdxToEncode != -1)
                return true;
            return complete();
        }
        AVPacket* packet = *static_cast<AVPacket* const*>(data);
        // A null packet is passed on as the end of its stream. The packet is freed before rc is
        // checked, so a failed write does not leak it.
        const int rc = m_wrapper.writeStreamPacket(static_cast<unsigned>(streamIndex), packet, nullptr,
                                                   packet == nullptr, error);
        FFMpegWrapper::releasePacket(&packet);
        if (rc != 0)
            return abandonOutput(error);
        return true;
    }

    assert(streamIndex == m_streamIdxToEncode && "streamIndex == m_streamIdxToEncode");
    if (m_streamIdxToEncode == -1 || m_chunk.isEmpty())
        return true; // nothing is re-encoded
    // The end is marked before encodeAvailable runs, so a rest shorter than a chunk is still
    // encoded within this call.
    if (eos)
        m_ring.setEOS();
    if (bytes > 0 && !m_ring.pushBack(data, bytes, -1, &m_ringLock))
        return true; // a flush began
    if (m_flushing)
        return true;
    return encodeAvailable();
}

// With 4096-byte chunks, 10000 bytes give two chunks and 1808 wait for more. At the end those 1808
// go out as a short frame, then null frames drain the encoder until rc is 1 and the file is
// completed. An rc of 2 is a failure; other values continue the loop.
bool FilterVideoTargetFile::encodeAvailable()
{
    const unsigned frameBytes = static_cast<unsigned>(m_format.sampleSize() / 8 * m_format.channelCount());
    const AVRational timeBase = m_streams.value(m_streamIdxToEncode).timeBase;
    const long long rate = m_format.sampleRate();
    QString error;
    while (!m_flushing) {
        const unsigned chunkBytes = static_cast<unsigned>(m_chunk.size());
        const unsigned available = m_ring.getDataSize(&m_ringLock);
        const bool ended = m_ring.isEOS();
        if (available < chunkBytes && !ended)
            return true; // wait for a whole encoder frame
        int rc = 0;
        if (available > 0) {
            unsigned read = 0;
            bool end = false;
            m_ring.readFront(m_chunk.data(), chunkBytes, 0, &m_ringLock, read, end);
            m_ring.popFront(read, 0, &m_ringLock);
            AVFramePtr frame = m_wrapper.audiodata2frame(m_chunk.constData(), read);
            if (!frame)
                return abandonOutput(QStringLiteral("Could not allocate audio data buffers"));
            // Counted in whole frames from the stream's own start; the time
            // base of the source stream, truncating as the stamps always have.
            const long long at = m_audioStartFrame + m_framesWritten;
            // Frame 1024 at 48000 Hz in a 1/90000 time base gets 1024 * 90000 / 48000 = 1920.
            // Multiplying first keeps the precision, and starting from the running total keeps
            // truncation from adding up. Without a usable time base or rate the frame number
            // itself is the stamp.
            const long long pts = timeBase.num > 0 && rate > 0 ? at * timeBase.den / timeBase.num / rate : at;
            frame->pts = pts;
            frame->pkt_dts = pts;
            // Counted after stamping, so a stamp marks the first sample of its frame.
            m_framesWritten += read / frameBytes;
            rc = m_wrapper.writeStreamPacket(static_cast<unsigned>(m_streamIdxToEncode), nullptr, frame.get(),
                                             false, error);
        } else {
            rc = m_wrapper.writeStreamPacket(static_cast<unsigned>(m_streamIdxToEncode), nullptr, nullptr, true,
                                             error);
        }
        if (rc == 1)
            return complete(); // false when the trailer or the last buffered data did not reach the disk
        if (rc == 2)
            return abandonOutput(error);
    }
    return true;
}
