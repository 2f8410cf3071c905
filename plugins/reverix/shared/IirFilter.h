#pragma once

#include "Bessel.h"

// One Bessel low-pass smoother whose cutoff follows a time constant:
// 0.5 / seconds Hz, with the delay it roughly adds (0.26 x the time constant).
class IirFilter
{
public:
    // The second argument and the flag are not used.
    IirFilter(int sampleRate, int, float milliseconds, bool, int order);

    const Dsp::Bessel::LowPass& lowPass() const { return m_lowPass; }
    int delay() const { return m_delay; }
    void process(float* samples, std::size_t count) { m_lowPass.process(samples, count); }

private:
    Dsp::Bessel::LowPass m_lowPass;
    int m_delay;
};
