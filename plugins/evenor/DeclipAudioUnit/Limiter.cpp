/*
 * Limits the peaks of a stream passed chunk by chunk from one set of rings to another. Once
 * ready() agrees, step() pulls a chunk per channel, reduces it to one peak per position and lets
 * process() delay and scale the samples in place. One gain drives all channels, so their balance
 * stays as it was. What carries over between chunks sits in m_state, whose rings, positions and
 * sums must change together, and in the count of start-up values still to drop.
 */
#include "Limiter.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {
constexpr unsigned int kSampleBytes = sizeof(float);
}

// The initialisers lean on declaration order: windowLength must be set before the buffers sized
// from it. At 48000 Hz it is 9600 samples, averageLength is 4800 and release is exp(-1/4800), so a
// reduction left alone falls to about 37 % in 4800 samples.
LimiterState::LimiterState(std::size_t channels, unsigned int rate, float lookAheadFraction)
    : windowLength(windowFor(rate, lookAheadFraction))
    , averageLength(windowLength / 2)
    , delayLines(channels, std::vector<float>(windowLength, 0.0f))
    , windowPeaks(windowLength, 0.0f)
    , average1(averageLength, 0.0)
    , average2(averageLength, 0.0)
    , sampleRate(std::int32_t(rate))
    , release(std::exp(-1.0f / (float(rate) * 0.2f * 0.5f)))
{
}

std::uint32_t LimiterState::windowFor(unsigned int sampleRate, float lookAheadFraction)
{
    return std::uint32_t(float(sampleRate) * lookAheadFraction);
}

MemoryNeed Limiter::need(unsigned int sampleRate, std::size_t chunkFrames)
{
    // The same windowFor() sizes the real buffers, so the estimate follows a change of the window
    // rule. At 48000 Hz the two running means take 2 * 8 * 4800 = 76800 bytes.
    const std::uint64_t window = LimiterState::windowFor(sampleRate, kLookAheadFraction);
    // Per channel a delay line and a chunk; once the window's peaks, the two
    // running means in double precision and the chunk's peaks.
    return MemoryNeed::eachChannel(MemoryNeed::floats(window + chunkFrames))
        + MemoryNeed::once(MemoryNeed::floats(window + chunkFrames) + 2 * sizeof(double) * (window / 2));
}

Limiter::Limiter(std::size_t channels, unsigned int sampleRate, std::size_t chunkFrames)
    : m_state(channels, sampleRate, kLookAheadFraction)
    , m_chunkFrames(chunkFrames)
    , m_frames(channels, std::vector<float>(chunkFrames, 0.0f))
    , m_framePointers(channels)
    , m_peaks(chunkFrames, 0.0f)
    , m_primingLeft(m_state.windowLength)
{
    // These pointers lead straight into the buffers of m_frames, so those vectors must not be
    // resized afterwards.
    for (std::size_t c = 0; c < channels; ++c)
        m_framePointers[c] = m_frames[c].data();
}

void Limiter::reset()
{
    for (auto& line : m_state.delayLines)
        std::fill(line.begin(), line.end(), 0.0f);
    std::fill(m_state.windowPeaks.begin(), m_state.windowPeaks.end(), 0.0f);
    std::fill(m_state.average1.begin(), m_state.average1.end(), 0.0);
    std::fill(m_state.average2.begin(), m_state.average2.end(), 0.0);
    m_state.position = 0;
    m_state.averagePosition = 0;
    // The sums must match the contents of the two average rings, so they are cleared together; a
    // leftover would stay in the reduction for good.
    m_state.sum1 = m_state.sum2 = 0.0;
    m_state.heldPeak = 0.0f;
    m_state.holdCounter = 0;
    m_state.envelope = 0.0f;
    m_primingLeft = m_state.windowLength;
}

bool Limiter::ready(std::vector<RingBuffer>& in, std::mutex& inMutex, std::vector<RingBuffer>& out,
                    std::mutex& outMutex) const
{
    const unsigned int chunkBytes = unsigned(m_chunkFrames) * kSampleBytes;
    for (const RingBuffer& ring : out)
        if (ring.getFreeSpace(&outMutex) < chunkBytes)
            return false;
    for (const RingBuffer& ring : in)
        if (ring.getDataSize(&inMutex) < chunkBytes)
            return false;
    return true;
}

void Limiter::step(std::vector<RingBuffer>& in, std::mutex& inMutex, std::vector<RingBuffer>& out,
                   std::mutex& outMutex, float targetGain)
{
    const unsigned int chunkBytes = unsigned(m_chunkFrames) * kSampleBytes;
    const std::size_t channels = std::min({m_frames.size(), in.size(), out.size()});

    // ready() saw a whole chunk in every ring, and this is their only reader.
    for (std::size_t c = 0; c < channels; ++c) {
        const bool read = in[c].readFront(m_frames[c].data(), chunkBytes, 0, &inMutex);
        const bool removed = in[c].popFront(chunkBytes, 0, &inMutex);
        assert(read && removed && "the limiter step starts only with a whole chunk in every channel");
        (void)read;
        (void)removed;
    }

    std::fill(m_peaks.begin(), m_peaks.end(), 0.0f);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t p = 0; p < m_chunkFrames; ++p)
            m_peaks[p] = std::max(m_peaks[p], std::fabs(m_frames[c][p]));

    process(m_framePointers.data(), m_peaks.data(), m_chunkFrames, targetGain);

    // With a window of 9600 and chunks of 4096, the first three steps drop 4096, 4096 and 1408
    // values, and the third hands on its last 2688.
    const std::size_t skip = std::min(m_primingLeft, m_chunkFrames);
    m_primingLeft -= skip;
    const unsigned int handOverBytes = unsigned(m_chunkFrames - skip) * kSampleBytes;
    for (std::size_t c = 0; c < channels; ++c) {
        // ready() saw room in every output ring, and this is their only writer.
        const bool pushed = out[c].pushBack(m_frames[c].data() + skip, handOverBytes, 0, &outMutex);
        assert(pushed && "the limiter step starts only with room in every channel");
        (void)pushed;
    }
}

void Limiter::process(float* const* channels, const float* peaks, std::size_t count, float targetGain)
{
    LimiterState& s = m_state;
    const std::size_t channelCount = s.delayLines.size();
    const float averageLength = float(s.averageLength);
    const float ceilingFactor = kCeilingFactor;

    for (std::size_t p = 0; p < count; ++p) {
        const float peak = peaks[p];
        s.windowPeaks[s.position] = peak;

        // The held peak lasts Lw samples after it was last raised or rescanned,
        // so the full window scan runs only when it expires.
        if (s.holdCounter > 0) {
            if (peak > s.heldPeak) {
                s.heldPeak = peak;
                s.holdCounter = std::int32_t(s.windowLength);
            } else {
                // A smaller peak is not lost here: it is stored in windowPeaks, where the scan
                // after the hold finds it.
                --s.holdCounter;
            }
        } else {
            s.heldPeak = *std::max_element(s.windowPeaks.begin(), s.windowPeaks.end());
            s.holdCounter = std::int32_t(s.windowLength);
        }

        // A held peak of 2.0 gives 1 - 1 / 2.4 = 0.583, so the gain is 0.417 and the peak comes
        // out at 0.833, which is 1 / 1.2.
        const float wanted = ceilingFactor * s.heldPeak > 1.0f ? 1.0f - 1.0f / (ceilingFactor * s.heldPeak) : 0.0f;

        // Two running means of La samples make a smooth ramp of Lw samples that
        // is complete when the peak leaves the delay line.
        const double a = double(wanted) / averageLength;
        // Takes off the term stored averageLength samples ago, so it must be read before the next
        // line overwrites it.
        s.sum1 = s.sum1 + a - s.average1[s.averagePosition];
        s.average1[s.averagePosition] = a;
        const double b = s.sum1 / averageLength;
        s.sum2 = s.sum2 + b - s.average2[s.averagePosition];
        s.average2[s.averagePosition] = b;

        // The reduction rises with the ramp but never falls faster than the release allows, which
        // avoids a sudden jump back in gain.
        s.envelope = std::max(float(s.sum2), std::max(0.0f, s.release * s.envelope));
        // The target gain comes after the limiting, so the output's ceiling is targetGain / 1.2.
        const float gain = (1.0f - s.envelope) * targetGain;

        for (std::size_t c = 0; c < channelCount; ++c) {
            float& slot = s.delayLines[c][s.position];
            const float delayed = slot;
            slot = channels[c][p];
            channels[c][p] = delayed * gain;
        }

        if (++s.position == s.windowLength)
            s.position = 0;
        if (++s.averagePosition == s.averageLength)
            s.averagePosition = 0;
    }
}
