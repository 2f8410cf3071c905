#pragma once

#include "AUBase.h"
#include "MemoryNeed.h"
#include "RingBuffer.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

// The recent input and output mono mixes an effect's view draws as its
// waveform strip. The input ring receives the unit's latency worth of frames
// more than the output ring and is that much larger, and both lose the same
// amounts from their fronts, so their oldest samples belong to the same
// instant and a snapshot shows input and output of one stretch of audio.
class DisplayRings
{
public:
    // Capacities in frames; a snapshot spans at most `windowFrames`.
    void allocate(std::size_t inputFrames, std::size_t outputFrames, unsigned int windowFrames);
    // What allocate() takes for these capacities.
    static MemoryNeed need(std::size_t inputFrames, std::size_t outputFrames);
    void reset();

    // One render call's mixes. Once the view has set frames per bar, whole
    // bars are dropped so the window moves bar by bar.
    void push(const float* inputMix, unsigned int inputFrames, const float* outputMix,
              unsigned int outputFrames);

    // The oldest window of both rings, or null while no output is buffered.
    std::unique_ptr<WaveformSnapshot> snapshot();

    unsigned int windowFrames() const { return m_windowFrames.load(); }
    int framesPerBar() const { return m_framesPerBar.load(); }
    void setFramesPerBar(int frames) { m_framesPerBar.store(frames); }

private:
    std::mutex m_mutex;
    RingBuffer m_input;
    RingBuffer m_output;
    std::atomic<unsigned int> m_windowFrames{0};
    std::atomic<int> m_framesPerBar{0};
};
