/*
 * Keeps a tally of slow reads and reports each one to m_warning; a sample rate of zero turns the
 * rule off.
 */
#include "SlowReadRule.h"

void SlowReadRule::reset(unsigned int sampleRate, std::uint64_t latencyFrames)
{
    m_sampleRate = sampleRate;
    m_latencyFrames = latencyFrames;
    m_slowBytes = 0;
    m_fastFrames = 0;
}

void SlowReadRule::afterRead(bool effectOn, unsigned int frames, double waitedSeconds, bool late)
{
    if (m_sampleRate == 0)
        return;
    const double bytes = double(frames) * sizeof(float);
    const bool slow = late || waitedSeconds >= 1.05 * bytes / m_sampleRate;
    if (!slow) {
        m_fastFrames += frames;
        // Only an unbroken run of fast reads longer than the latency clears the tally; a slow read
        // restarts the run.
        if (m_fastFrames > m_latencyFrames)
            m_slowBytes = 0;
        return;
    }
    m_fastFrames = 0;
    m_slowBytes += std::uint64_t(bytes);
    m_warning.onSlowRead(effectOn, double(m_slowBytes) / m_sampleRate > 0.1);
}
