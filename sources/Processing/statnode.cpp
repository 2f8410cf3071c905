/*
 * Hands audio from the processing thread to a reader through a ring: putData appends blocks and
 * getData removes them, advancing m_position in frames. That count is relative to m_startFrame,
 * and seekFrame uses their sum to skip ahead within buffered data. The end mark travels through
 * the ring, so the reader meets it after the last samples. A flush releases both sides, and
 * endFlush restarts with an empty ring.
 */
#include "statnode.h"

#include <cassert>
#include <cmath>

StatNode::StatNode(unsigned capacity, QObject* parent)
    : BaseNode(parent)
    , m_buffer(capacity, false)
{
}

StatNode::~StatNode()
{
    // The thread must end while the ring and its mutex still exist; they are destroyed before the
    // base class.
    stopThread();
}

unsigned StatNode::frameBytes() const
{
    // Two channels of 32 bits make 8 bytes. Callers check for 0 before dividing.
    const int bytes = m_format.channelCount() * m_format.sampleSize() / 8;
    return bytes > 0 ? static_cast<unsigned>(bytes) : 0;
}

bool StatNode::putData(const void* data, unsigned bytes, bool, int, bool eos)
{
    if (m_flushing)
        return false;
    // Waits without limit for room, so a reader that stops reading holds up the caller until a
    // flush.
    if (!m_buffer.pushBack(data, bytes, -1, &m_ringMutex))
        return false;
    // Marked after the push, so the reader cannot see the end before the last block is in.
    if (eos)
        m_buffer.setEOS();
    return true;
}

bool StatNode::getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex, bool& eos)
{
    if (m_flushing)
        return false;
    assert(maxBytes <= m_buffer.getSize() && "size <= m_buffer.getSize()");
    streamIndex = 0;
    isAudio = true;
    // Once the end was delivered, further calls return at once with no bytes and eos set.
    if (m_eosReached) {
        bytes = 0;
        eos = true;
        return true;
    }
    unsigned read = 0;
    bool end = false;
    bool done = false;
    while (!m_flushing) {
        // The short timeout lets the loop look at m_flushing again between attempts.
        if (m_buffer.readFront(data, maxBytes, 10, &m_ringMutex, read, end)) {
            m_buffer.popFront(read, -1, &m_ringMutex);
            if (frameBytes() > 0)
                m_position += read / frameBytes();
            done = true;
            break;
        }
    }
    if (!done)
        return false;
    bytes = read;
    m_eosReached = end;
    eos = end;
    return true;
}

bool StatNode::seek(double seconds)
{
    return seekFrame(static_cast<long long>(std::floor(seconds * m_format.sampleRate())));
}

// Moves forward only: at frame 1200 with 500 frames buffered, targets 1200 to 1700 succeed, and
// 1500 discards 300. Other targets return false and leave the ring untouched.
bool StatNode::seekFrame(long long target)
{
    const unsigned bytesPerFrame = frameBytes();
    const long long at = m_startFrame + m_position;
    if (at > target || bytesPerFrame == 0)
        return false;
    const long long buffered = m_buffer.getDataSize(&m_ringMutex) / bytesPerFrame;
    if (at + buffered < target)
        return false;
    const long long skip = target - at;
    m_buffer.popFront(static_cast<unsigned>(skip * bytesPerFrame), -1, &m_ringMutex);
    m_position += skip;
    return true;
}

void StatNode::beginFlush()
{
    BaseNode::beginFlush();
    m_buffer.beginFlush();
}

void StatNode::endFlush(long long startFrame)
{
    // Emptied before the ring's flush flag is lowered, so normal waiting resumes without samples
    // from the old place.
    m_buffer.reset(&m_ringMutex);
    m_buffer.endFlush();
    m_position = 0;
    BaseNode::endFlush(startFrame);
}
