#pragma once

#include "MemoryNeed.h"
#include "RingBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// The running state of the look-ahead peak limiter.
struct LimiterState
{
    LimiterState(std::size_t channels, unsigned int sampleRate, float lookAheadFraction);
    static std::uint32_t windowFor(unsigned int sampleRate, float lookAheadFraction);

    std::uint32_t windowLength;    // Lw: the look-ahead delay and peak window
    std::uint32_t averageLength;   // La = Lw / 2: each of the two running means
    std::vector<std::vector<float>> delayLines;
    std::vector<float> windowPeaks;
    std::uint32_t position = 0;    // i, shared by the delay lines and the window ring
    std::vector<double> average1;
    std::vector<double> average2;
    std::uint32_t averagePosition = 0; // j
    // The running sums add and remove millions of terms; in single precision
    // their drift lets peaks slip past the ceiling.
    double sum1 = 0.0;
    double sum2 = 0.0;
    float heldPeak = 0.0f;
    std::int32_t holdCounter = 0;
    float envelope = 0.0f;         // gain reduction, 0 = none
    std::int32_t sampleRate;
    float release;                 // per-sample decay of the reduction (0.1 s time constant)
};

// The limiter step: holds the peaks of the levelled signal (the largest
// magnitude over the channels) under 1/1.2 with a look-ahead of Lw samples,
// applies the target gain, and hands the result on.
//
// Each step passes only the chunk it has just read through the delay lines,
// so the limiter is one continuous stream delayed by Lw; the first Lw output
// values (the delay lines' initial zeros) are never handed on, which keeps the
// output stream aligned sample for sample with the input stream.
class Limiter
{
public:
    static constexpr float kCeilingFactor = 1.2f;
    static constexpr float kLookAheadFraction = 0.2f;

    Limiter(std::size_t channels, unsigned int sampleRate, std::size_t chunkFrames);
    // What the constructor allocates.
    static MemoryNeed need(unsigned int sampleRate, std::size_t chunkFrames);

    std::size_t chunkFrames() const { return m_chunkFrames; }
    const LimiterState& state() const { return m_state; }

    // Whether a whole chunk waits in every input ring and every output ring
    // has room for it, so that the step never waits on a ring.
    bool ready(std::vector<RingBuffer>& in, std::mutex& inMutex, std::vector<RingBuffer>& out,
               std::mutex& outMutex) const;
    // One step over a chunk per channel. Call only when ready().
    void step(std::vector<RingBuffer>& in, std::mutex& inMutex, std::vector<RingBuffer>& out,
              std::mutex& outMutex, float targetGain);

    // The per-sample limiter over `count` positions of every channel, in place:
    // each value is replaced by the value Lw positions earlier in the stream,
    // reduced and multiplied by `targetGain`. `peaks` holds the largest
    // magnitude over the channels at each position.
    void process(float* const* channels, const float* peaks, std::size_t count, float targetGain);

    // Forgets the audio in the delay lines and the reduction.
    void reset();

private:
    LimiterState m_state;
    std::size_t m_chunkFrames;
    std::vector<std::vector<float>> m_frames;
    std::vector<float*> m_framePointers;
    std::vector<float> m_peaks;
    std::size_t m_primingLeft; // delayed output values still to be dropped
};
