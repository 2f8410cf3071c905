/*
 * Streams a WAV file to the next node through a ring. The node's thread runs workerLoop, which
 * reads one block and pushes it, waiting while the ring is full; getData takes bytes out on the
 * consumer's side and passes the end on. A successful open must come first, since both give up
 * without a reader. m_readMutex covers one read-and-push step, so a flush can hold it to keep the
 * thread out.
 */
#include "filteraudiosourcefile.h"

#include "audiofilereadWAV.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {
constexpr unsigned kRingBytes = 524288;
constexpr unsigned kBlockFrames = 1024;
} // namespace

FilterAudioSourceFile::FilterAudioSourceFile(QObject* parent)
    : BaseNode(parent)
    , m_ring(kRingBytes, false)
{
}

FilterAudioSourceFile::~FilterAudioSourceFile()
{
    FilterAudioSourceFile::stop();
}

void FilterAudioSourceFile::releaseReader()
{
    if (!m_reader)
        return;
    m_reader->close();
    m_reader->deleteLater();
    m_reader = nullptr;
}

int FilterAudioSourceFile::open(const QString& path)
{
    // The old reader goes first, so a failed open leaves the node without one rather than with the
    // previous file.
    releaseReader();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return 0;
    if (info.suffix().toLower() != QLatin1String("wav"))
        return -1;
    auto* reader = new AudioFileReadWAV(this);
    if (!reader->open(path)) {
        reader->deleteLater();
        return -1;
    }
    m_reader = reader;
    m_format = reader->audioFormat();
    return 1;
}

bool FilterAudioSourceFile::setup(const QAudioFormat&)
{
    return true; // the format comes from the file
}

// The end mark is saved and put back, so a stop after the end of the file does not set workerLoop
// reading again.
void FilterAudioSourceFile::stop()
{
    // A step waiting for room in the ring would never see the stop: release it.
    const bool ended = m_ring.isEOS();
    m_ring.beginFlush();
    BaseNode::stop();
    m_ring.endFlush();
    if (ended)
        m_ring.setEOS();
}

bool FilterAudioSourceFile::seek(double seconds)
{
    if (!m_reader)
        return false;
    // Negative times clamp to the start; 1.5 s at 44100 Hz gives frame 66150.
    const auto frame = static_cast<unsigned long long>(std::max(0.0, m_format.sampleRate() * seconds));
    m_reader->setPostition(frame);
    m_ring.reset(&m_ringMutex);
    return true;
}

void FilterAudioSourceFile::beginFlush()
{
    BaseNode::beginFlush();
    m_ring.beginFlush();
    // Locked only after the ring is told to flush, because a step waiting for room holds this
    // mutex. The ownership test keeps a repeated beginFlush from blocking on its own lock.
    if (!m_flushLock.owns_lock())
        m_flushLock = std::unique_lock<std::mutex>(m_readMutex);
}

void FilterAudioSourceFile::endFlush(long long startFrame)
{
    m_ring.reset(&m_ringMutex);
    m_ring.endFlush();
    BaseNode::endFlush(startFrame);
    if (m_flushLock.owns_lock())
        m_flushLock.unlock();
}

bool FilterAudioSourceFile::putData(const void*, unsigned, bool, int, bool)
{
    return false;
}

bool FilterAudioSourceFile::getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex,
                                    bool& eos)
{
    bytes = 0;
    if (!m_reader || m_flushing)
        return false;
    if (m_eosReached) {
        eos = true;
        return true;
    }
    isAudio = true;
    streamIndex = 0;
    unsigned read = 0;
    bool ended = false;
    // A request beyond the ring's size could only be met by the end mark.
    if (!m_ring.readFront(data, std::min(maxBytes, m_ring.getSize()), -1, &m_ringMutex, read, ended))
        return false;
    m_eosReached = ended;
    eos = ended;
    m_ring.popFront(read, 0, &m_ringMutex);
    bytes = read;
    return true;
}

long long FilterAudioSourceFile::getCurrentPosition()
{
    return m_reader ? static_cast<long long>(m_reader->position()) : 0;
}

long long FilterAudioSourceFile::getDuration()
{
    return m_reader ? static_cast<long long>(m_reader->duration()) : 0;
}

bool FilterAudioSourceFile::workerLoop()
{
    if (!m_reader || m_ring.isEOS())
        return false;
    const std::unique_lock<std::mutex> lock = lockStep(m_readMutex);
    if (!lock.owns_lock())
        return false; // flushing
    const unsigned frames = m_reader->readData(m_block, kBlockFrames);
    const unsigned bytes = frames * static_cast<unsigned>(m_format.sampleSize() / 8 * m_format.channelCount());
    if (!m_ring.pushBack(m_block.constData(), bytes, -1, &m_ringMutex))
        return false; // flushed: the block is dropped with the rest
    // A short block marks the end: 2500 frames arrive as 1024, 1024 and 452. With exactly 2048
    // frames, a third read of 0 frames sets the mark.
    if (frames < kBlockFrames) {
        m_ring.setEOS();
        return false;
    }
    return true;
}
