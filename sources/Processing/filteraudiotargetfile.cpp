/*
 * Writes incoming audio to a WAV file through a ring, so that the sender does not wait for the
 * disk unless the ring is full. play or pause creates the writer, putData fills the ring, and
 * workerLoop moves blocks to the file until it has taken the end mark. stop closes the file, and a
 * later play opens the same path again.
 */
#include "filteraudiotargetfile.h"

#include "audiofilewriteWAV.h"

#include <QFileInfo>

#include <cassert>

namespace {
constexpr unsigned kRingBytes = 524288;
constexpr unsigned kBlockFrames = 1024;
} // namespace

FilterAudioTargetFile::FilterAudioTargetFile(QObject* parent)
    : BaseNode(parent)
    , m_ring(kRingBytes, false)
{
}

FilterAudioTargetFile::~FilterAudioTargetFile()
{
    FilterAudioTargetFile::stop();
}

bool FilterAudioTargetFile::open(const QString& path)
{
    m_path = path;
    return QFileInfo(path).suffix().toLower() == QLatin1String("wav");
}

bool FilterAudioTargetFile::ensureWriter()
{
    if (m_writer)
        return true;
    auto* writer = new AudioFileWriteWAV(this);
    if (!writer->open(m_path)) {
        writer->deleteLater();
        setError(QStringLiteral("Could not open output file '%1'").arg(m_path));
        return false;
    }
    if (!writer->setAudioFormat(m_format)) {
        writer->close();
        writer->deleteLater();
        setError(QStringLiteral("Unsupported audio format."));
        return false;
    }
    // Stored only once the file is open and the format accepted, so a non-null m_writer can take
    // blocks at once.
    m_writer = writer;
    m_eosReached = false; // a new file has not seen the end yet
    // One full block, for example 2 * 2 * 1024 = 4096 bytes for 16-bit stereo.
    m_chunk.resize(static_cast<int>(m_format.sampleSize() / 8 * m_format.channelCount() * kBlockFrames));
    return true;
}

void FilterAudioTargetFile::releaseWriter()
{
    if (!m_writer)
        return;
    m_writer->close(); // finished now, before any new writer opens the same path
    m_writer->deleteLater();
    m_writer = nullptr;
}

bool FilterAudioTargetFile::play()
{
    // The writer must exist before the thread starts, since workerLoop gives up without one.
    return ensureWriter() && BaseNode::play();
}

bool FilterAudioTargetFile::pause()
{
    return ensureWriter() && BaseNode::pause();
}

void FilterAudioTargetFile::stop()
{
    // The thread goes first: it may be inside the writer or waiting in the ring.
    m_ring.beginFlush();
    BaseNode::stop();
    releaseWriter();
    // Whatever the thread had not yet taken from the ring is dropped here, not written.
    m_ring.reset(&m_ringMutex);
    m_ring.endFlush();
}

void FilterAudioTargetFile::beginFlush()
{
    BaseNode::beginFlush();
    m_ring.beginFlush();
    if (!m_flushLock.owns_lock())
        m_flushLock = std::unique_lock<std::mutex>(m_writeMutex);
}

void FilterAudioTargetFile::endFlush(long long startFrame)
{
    // Emptied while m_writeMutex still keeps the thread out, so no old block reaches the file
    // after the flush.
    m_ring.reset(&m_ringMutex);
    m_ring.endFlush();
    BaseNode::endFlush(startFrame);
    if (m_flushLock.owns_lock())
        m_flushLock.unlock();
}

bool FilterAudioTargetFile::putData(const void* data, unsigned bytes, bool decodedAudio, int, bool eos)
{
    if (!m_writer || m_flushing)
        return false;
    assert(decodedAudio && "the WAV target takes decoded audio only");
    if (!m_ring.pushBack(data, bytes, -1, &m_ringMutex))
        return false;
    // Marked after the push, so the thread cannot see the end before the last bytes.
    if (eos)
        m_ring.setEOS();
    return true;
}

bool FilterAudioTargetFile::getData(void*, unsigned, unsigned& bytes, bool&, int&, bool&)
{
    bytes = 0;
    return false;
}

long long FilterAudioTargetFile::getCurrentPosition()
{
    return m_writer ? static_cast<long long>(m_writer->position()) : 0;
}

bool FilterAudioTargetFile::workerLoop()
{
    if (!m_writer || m_eosReached)
        return false;
    const std::unique_lock<std::mutex> lock = lockStep(m_writeMutex);
    if (!lock.owns_lock())
        return false; // flushing
    unsigned read = 0;
    bool ended = false;
    if (!m_ring.readFront(m_chunk.data(), static_cast<unsigned>(m_chunk.size()), -1, &m_ringMutex, read, ended))
        return false;
    m_ring.popFront(read, 0, &m_ringMutex);
    const unsigned frameBytes = static_cast<unsigned>(m_format.sampleSize() / 8 * m_format.channelCount());
    // The last block may be short: 1808 bytes of 16-bit stereo are 452 frames, and the rest of
    // m_chunk is stale.
    m_writer->appenData(m_chunk, read / frameBytes);
    m_eosReached = ended;
    return true;
}
