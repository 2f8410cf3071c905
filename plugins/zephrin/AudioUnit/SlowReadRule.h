#pragma once

#include "SlowWarning.h"

#include <cstdint>

// Decides from a neural unit's waits for its worker when to raise the slow
// warning. A render call is slow when its wait took 4.2 times the audio it
// returns, or when the worker could not deliver at all; the warning goes up
// once the slow calls in a row have returned more than 0.1 s worth of sample
// bytes. After a hop arrives the calls that follow are fast even when the
// worker falls behind, so only a whole latency of fast audio in a row resets
// the count.
class SlowReadRule
{
public:
    explicit SlowReadRule(SlowWarning& warning) : m_warning(warning) {}

    void reset(unsigned int sampleRate, std::uint64_t latencyFrames);
    void afterRead(bool effectOn, unsigned int frames, double waitedSeconds, bool late);

private:
    SlowWarning& m_warning;
    unsigned int m_sampleRate = 0;
    std::uint64_t m_latencyFrames = 0;
    std::uint64_t m_slowBytes = 0;
    std::uint64_t m_fastFrames = 0;
};
