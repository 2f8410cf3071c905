#pragma once

#include "Biquad.h"

namespace Dsp {
namespace Bessel {

// Bessel low-pass of order 1 or 2 from the delay-normalised analogue
// prototype, by the bilinear transform with the cutoff prewarped, normalised
// to unity gain at DC. The single section holds the design: for order 2 its
// numerator is b0 x (1, 2, 1); for order 1, b0 x (1, 1, 0) with the pole -a1.
class LowPass
{
public:
    LowPass(int order, double sampleRate, double cutoffFrequency);

    int order() const { return m_order; }
    const Biquad& section() const { return m_section; }
    void process(float* samples, std::size_t count) { m_section.process(samples, count); }

private:
    int m_order;
    Biquad m_section;
};

} // namespace Bessel
} // namespace Dsp
