/*
 * Designs second-order filter sections and runs them over sample blocks in place. The three
 * designs share the cosine and alpha terms, then one division by a0, which lets process() leave a0
 * out. Two state values carry the signal between calls; reset() zeroes them and keeps the
 * coefficients.
 */
#include "Biquad.h"

#include <cmath>

namespace Dsp {

namespace {
struct Prewarp
{
    double cosW0;
    double alpha;
};

Prewarp prewarp(double sampleRate, double frequency, double q)
{
    const double w0 = 2.0 * M_PI * frequency / sampleRate;
    return {std::cos(w0), std::sin(w0) / (2.0 * q)};
}

// Divides every coefficient by a0.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return Biquad(b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0);
}
} // namespace

Biquad::Biquad(double b0, double b1, double b2, double a1, double a2)
    : m_b0(b0), m_b1(b1), m_b2(b2), m_a1(a1), m_a2(a2)
{
}

Biquad Biquad::lowPass(double sampleRate, double frequency, double q)
{
    const auto [c, alpha] = prewarp(sampleRate, frequency, q);
    // At a quarter of the sample rate with q = 0.5, c is about 0 and alpha 1, giving b = 0.25,
    // 0.5, 0.25 and a1, a2 near 0.
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::highPass(double sampleRate, double frequency, double q)
{
    const auto [c, alpha] = prewarp(sampleRate, frequency, q);
    return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::allPass(double sampleRate, double frequency, double q)
{
    const auto [c, alpha] = prewarp(sampleRate, frequency, q);
    // The numerator is the denominator reversed, so the gain is one at every frequency and only
    // the phase changes.
    return normalised(1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha);
}

void Biquad::process(float* samples, std::size_t count)
{
    double w1 = m_w1;
    double w2 = m_w2;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = samples[i] - m_a1 * w1 - m_a2 * w2;
        samples[i] = static_cast<float>(m_b0 * w + m_b1 * w1 + m_b2 * w2);
        // w2 takes the old w1 before w1 is overwritten.
        w2 = w1;
        w1 = w;
    }
    m_w1 = w1;
    m_w2 = w2;
}

void Biquad::reset()
{
    m_w1 = 0.0;
    m_w2 = 0.0;
}

} // namespace Dsp
