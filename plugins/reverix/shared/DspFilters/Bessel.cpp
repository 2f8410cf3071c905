#include "Bessel.h"

#include <cmath>
#include <complex>

namespace Dsp {
namespace Bessel {

namespace {
// Bilinear map of an analogue pole of the unit-cutoff prototype, scaled by the
// prewarped cutoff.
std::complex<double> digitalPole(std::complex<double> analogPole, double warped)
{
    const std::complex<double> s = analogPole * warped;
    return (1.0 + s) / (1.0 - s);
}
} // namespace

LowPass::LowPass(int order, double sampleRate, double cutoffFrequency)
    : m_order(order < 2 ? 1 : 2)
{
    const double warped = std::tan(M_PI * cutoffFrequency / sampleRate);
    if (m_order == 1) {
        // Prototype 1 / (s + 1).
        const double pole = digitalPole({-1.0, 0.0}, warped).real();
        const double a1 = -pole;
        const double b0 = (1.0 + a1) / 2.0;
        m_section = Biquad(b0, b0, 0.0, a1, 0.0);
    } else {
        // Prototype 3 / (s^2 + 3 s + 3): poles -1.5 +- j sqrt(3)/2.
        const std::complex<double> pole = digitalPole({-1.5, std::sqrt(3.0) / 2.0}, warped);
        const double a1 = -2.0 * pole.real();
        const double a2 = std::norm(pole);
        const double b0 = (1.0 + a1 + a2) / 4.0;
        m_section = Biquad(b0, 2.0 * b0, b0, a1, a2);
    }
}

} // namespace Bessel
} // namespace Dsp
