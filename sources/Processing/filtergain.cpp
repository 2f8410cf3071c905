/*
 * Scales each block of float samples in putData, clips it and stores it in a ring that getData
 * empties from the other side. The same pass finds the block's peak, which becomes the level that
 * getAudioLevelDb returns. The decay thread shares that level and its time stamp with putData
 * under m_levelMutex. A flush empties the ring and restarts the position at the given frame.
 */
#include "filtergain.h"

#include "AUBase.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {
constexpr auto kDecayAfter = std::chrono::milliseconds(400);
constexpr auto kDecayPoll = std::chrono::milliseconds(100);
}

FilterGain::FilterGain(QObject* parent)
    : BaseNode(parent)
    , m_level(kLevelFloorDb)
    , m_lastLevelTime(std::chrono::steady_clock::now())
{
}

FilterGain::~FilterGain()
{
    // The node's thread goes first, then the decay thread is joined, since destroying a joinable
    // std::thread ends the program. The join may wait for one poll of 100 ms.
    stopThread();
    m_stopDecay = true;
    if (m_decayThread.joinable())
        m_decayThread.join();
}

void FilterGain::setOutGainDb(double dB)
{
    // 0 dB gives a factor of 1, -20 dB gives 0.1.
    m_gain = std::pow(10.0, dB / 20.0);
}

void FilterGain::beginFlush()
{
    BaseNode::beginFlush();
    m_ring.beginFlush();
}

void FilterGain::endFlush(long long startFrame)
{
    m_ring.reset(&m_ringMutex);
    m_ring.endFlush();
    m_position = startFrame;
    BaseNode::endFlush(startFrame);
}

bool FilterGain::putData(const void* data, unsigned bytes, bool decodedAudio, int, bool eos)
{
    if (m_flushing)
        return false;
    assert(decodedAudio == true);
    assert(m_format.sampleSize() == 32 || !m_format.isValid());
    const size_t samples = bytes / sizeof(float);
    if (m_scratch.size() < samples)
        m_scratch.resize(samples); // grows to the largest block once
    const float* in = static_cast<const float*>(data);
    const double gain = m_gain;
    float peak = 0.0f;
    for (size_t i = 0; i < samples; ++i) {
        const float x = in[i];
        if (std::isnan(x)) {
            m_scratch[i] = x;
            continue;
        }
        // The peak is taken after clipping, so the level cannot exceed 0 dB: 0.8 at gain 2 is 1.6,
        // stored as 1.0.
        const float y = std::clamp(static_cast<float>(x * gain), -1.0f, 1.0f);
        m_scratch[i] = y;
        peak = std::max(peak, std::fabs(y));
    }
    if (!m_ring.pushBack(m_scratch.data(), static_cast<unsigned>(samples * sizeof(float)), -1, &m_ringMutex))
        return false;
    if (eos)
        m_ring.setEOS();
    if (playbackState() == PlaybackState::Playing || isSkimming()) {
        std::lock_guard<std::mutex> lock(m_levelMutex);
        // Silence takes the floor directly because the logarithm of 0 is minus infinity; a peak of
        // 0.5 reads about -6 dB.
        const double dB = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : kLevelFloorDb;
        m_level = dB < kLevelFloorDb ? kLevelFloorDb : dB;
        m_lastLevelTime = std::chrono::steady_clock::now();
    }
    if (!m_decayThread.joinable()) {
        m_stopDecay = false;
        m_decayThread = std::thread([this] { decayLoop(); });
    }
    return true;
}

bool FilterGain::getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex, bool& eos)
{
    if (m_flushing)
        return false;
    if (m_eosReached) {
        eos = true;
        bytes = 0;
        return true;
    }
    isAudio = true;
    streamIndex = 0;
    const unsigned available = m_ring.getDataSize(&m_ringMutex);
    if (available == 0) {
        bytes = 0;
        return true; // eos stays as the caller passed it
    }
    unsigned read = 0;
    bool end = false;
    if (!m_ring.readFront(data, std::min(available, maxBytes), -1, &m_ringMutex, read, end)) {
        bytes = 0;
        return false;
    }
    m_ring.popFront(read, -1, &m_ringMutex);
    const int frameBytes = m_format.channelCount() * static_cast<int>(sizeof(float));
    // Counted in frames: 4096 bytes of stereo float advance the position by 512.
    if (frameBytes > 0)
        m_position += read / static_cast<unsigned>(frameBytes);
    // Remembered so that later calls report the end at once with zero bytes.
    m_eosReached = end;
    eos = end;
    bytes = read;
    return true;
}

void FilterGain::decayLoop()
{
    while (!m_stopDecay) {
        {
            std::lock_guard<std::mutex> lock(m_levelMutex);
            if (std::chrono::steady_clock::now() - m_lastLevelTime >= kDecayAfter)
                m_level = kLevelFloorDb;
        }
        std::this_thread::sleep_for(kDecayPoll);
    }
}
