/*
 * Runs audio through an AUBase unit on the node's own thread and hides the unit's latency from the
 * rest of the chain. putData fills an input ring, workerLoop takes blocks from it, renders them
 * and pushes the result to an output ring, and getData empties that one. The first latencyFrames()
 * of output are dropped and as many zero frames are fed after the input ends, so the output is as
 * long as the input and lines up with it. A flush holds m_flushMutex from beginFlush to endFlush,
 * which keeps render steps out while the rings and counters are reset.
 */
#include "filteraudiounit.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

FilterAudioUnit::FilterAudioUnit(AUBase* unit, QObject* parent)
    : BaseNode(parent)
    , m_unit(unit)
    , m_flushLock(m_flushMutex, std::defer_lock)
{
}

FilterAudioUnit::~FilterAudioUnit()
{
    // The thread has to end before the members it uses are destroyed. If a flush is still open,
    // stop() leaves its lock held, so it is released here.
    stop();
    if (m_flushLock.owns_lock())
        m_flushLock.unlock();
}

double FilterAudioUnit::GetLatency()
{
    return m_unit ? m_unit->GetLatency() : 0.0;
}

// Rounds to the nearest frame: 0.01 s at 44100 Hz gives floor(441.5) = 441.
unsigned FilterAudioUnit::latencyFrames()
{
    if (!m_unit || m_format.sampleRate() <= 0)
        return 0;
    return static_cast<unsigned>(std::floor(m_unit->GetLatency() * m_format.sampleRate() + 0.5));
}

// Whatever sample type comes in, the chain runs on 32-bit float, because workerLoop reads the
// ring's bytes as floats.
bool FilterAudioUnit::setup(const QAudioFormat& format)
{
    QAudioFormat chain = format;
    chain.setSampleType(QAudioFormat::Float);
    chain.setSampleSize(32);
    if (!BaseNode::setup(chain) || !m_unit)
        return false;
    if (m_unit->Initialize(chain) != 0)
        return false;
    const int channels = chain.channelCount();
    m_inChannels.assign(static_cast<size_t>(channels), std::vector<float>(kBlockFrames, 0.0f));
    m_outChannels.assign(static_cast<size_t>(channels), std::vector<float>(kBlockFrames, 0.0f));
    m_inRefs.resize(static_cast<size_t>(channels));
    m_outRefs.resize(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        // The refs point straight into the channel vectors, so these must not be resized without
        // setting the refs again.
        m_inRefs[static_cast<size_t>(c)].data = m_inChannels[static_cast<size_t>(c)].data();
        m_outRefs[static_cast<size_t>(c)].data = m_outChannels[static_cast<size_t>(c)].data();
    }
    m_block = QByteArray(static_cast<int>(kBlockFrames * sizeof(float) * static_cast<unsigned>(channels)), '\0');
    m_headFrames = m_tailFrames = latencyFrames();
    return true;
}

void FilterAudioUnit::setOnOffEnabled(bool enabled)
{
    if (m_unit)
        m_unit->SetProperty(kPropertyId_OnOffEnabled, 0, 0, &enabled, 1);
}

bool FilterAudioUnit::play()
{
    BaseNode::play();
    setOnOffEnabled(false);
    return true;
}

bool FilterAudioUnit::pause()
{
    BaseNode::pause();
    setOnOffEnabled(true);
    return true;
}

void FilterAudioUnit::stop()
{
    // A step waiting for a whole block of input, or for room in the output,
    // keeps the thread from ending until a flush lets it go. The engine stops
    // its nodes inside a flush; a node stopped on its own takes one here.
    const bool flushHere = !m_flushLock.owns_lock();
    if (flushHere)
        beginFlush();
    BaseNode::stop();
    if (flushHere)
        endFlush(m_position);
    setOnOffEnabled(true);
}

void FilterAudioUnit::beginFlush()
{
    BaseNode::beginFlush();
    m_inBuffer.beginFlush();
    m_outBuffer.beginFlush();
    // Taken last: a step blocked on a ring holds this mutex, and only the ring flushes above let
    // it go. Locking first would wait forever.
    m_flushLock.lock();
}

// Empties both rings and rearms the head and tail counters while the mutex still keeps steps out.
// The lock is released at the end, so the next step sees only the new state.
void FilterAudioUnit::endFlush(long long startFrame)
{
    m_inBuffer.reset(&m_inMutex);
    m_outBuffer.reset(&m_outMutex);
    m_inBuffer.endFlush();
    m_outBuffer.endFlush();
    m_position = startFrame;
    m_headFrames = m_tailFrames = latencyFrames();
    BaseNode::endFlush(startFrame);
    if (m_flushLock.owns_lock())
        m_flushLock.unlock();
}

bool FilterAudioUnit::putData(const void* data, unsigned bytes, bool decodedAudio, int, bool eos)
{
    assert(decodedAudio == true);
    if (!m_unit || m_flushing)
        return false;
    m_inBuffer.pushBack(data, bytes, -1, &m_inMutex);
    if (eos)
        m_inBuffer.setEOS();
    return true;
}

// Does not wait for data: an empty ring gives true with 0 bytes. Once the end has been handed out,
// m_eosReached repeats it on each call until it is cleared.
bool FilterAudioUnit::getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex,
                              bool& eos)
{
    if (!m_unit || m_flushing)
        return false;
    if (m_eosReached) {
        eos = true;
        bytes = 0;
        return true;
    }
    isAudio = true;
    streamIndex = 0;
    // The end flag is read before the size: it is raised only after the last
    // push, so a ring seen empty after it really has nothing more to give.
    const bool ended = m_outBuffer.isEOS();
    const unsigned available = m_outBuffer.getDataSize(&m_outMutex);
    if (available == 0) {
        bytes = 0;
        eos = ended;
        m_eosReached = ended;
        return true;
    }
    unsigned read = 0;
    bool end = false;
    if (!m_outBuffer.readFront(data, std::min(available, maxBytes), -1, &m_outMutex, read, end)) {
        bytes = 0;
        return false;
    }
    m_eosReached = end;
    eos = end;
    m_outBuffer.popFront(read, -1, &m_outMutex);
    bytes = read;
    return true;
}

bool FilterAudioUnit::workerLoop()
{
    if (!m_unit || m_inChannels.empty())
        return false;
    // The input has ended and every frame of the tail has left: nothing to do.
    if (m_inBuffer.isEOS() && m_tailFrames == 0 && m_outBuffer.isEOS())
        return false;

    const std::unique_lock<std::mutex> step = lockStep(m_flushMutex);
    if (!step.owns_lock())
        return false; // flushing
    const unsigned channels = static_cast<unsigned>(m_inChannels.size());
    const unsigned frameBytes = channels * sizeof(float);
    float* block = reinterpret_cast<float*>(m_block.data());
    std::memset(block, 0, static_cast<size_t>(m_block.size()));

    unsigned read = 0;
    bool inputEnded = false;
    // Waits for a full block or the end of the input; a flush makes it return false. The last
    // block may be short.
    if (!m_inBuffer.readFront(block, kBlockFrames * frameBytes, -1, &m_inMutex, read, inputEnded))
        return false;
    m_inBuffer.popFront(read, -1, &m_inMutex);
    unsigned frames = read / frameBytes;
    if (read == 0) {
        // The input has ended: feed zeros so the delayed output comes out.
        const unsigned long long k = std::min<unsigned long long>(m_tailFrames, kBlockFrames);
        m_tailFrames -= k;
        frames = static_cast<unsigned>(k);
    }

    if (frames > 0) {
        for (unsigned f = 0; f < frames; ++f)
            for (unsigned c = 0; c < channels; ++c)
                m_inChannels[c][f] = block[f * channels + c];
        AudioTimeStamp time;
        time.framePosition = static_cast<double>(m_position.load());
        m_position += frames;
        m_unit->Render(m_inRefs, m_outRefs, time, frames);

        // With 441 frames of latency and a 1024-frame block, the first 441 rendered frames are
        // dropped and 583 move to the front of the block. At the end 441 zeros bring out the
        // missing 441. Input shorter than the latency works too: after 100 frames the head is
        // still 341, so the tail drops 341 and gives 100.
        if (m_headFrames >= frames) {
            m_headFrames -= frames;
        } else {
            const unsigned head = static_cast<unsigned>(m_headFrames);
            m_headFrames = 0;
            for (unsigned f = head; f < frames; ++f)
                for (unsigned c = 0; c < channels; ++c)
                    block[(f - head) * channels + c] = m_outChannels[c][f];
            if (!m_outBuffer.pushBack(block, (frames - head) * frameBytes, -1, &m_outMutex))
                return false;
        }
    }
    // Raised only after the tail's last push, the order getData counts on.
    if (inputEnded && m_tailFrames == 0)
        m_outBuffer.setEOS();
    return true;
}
