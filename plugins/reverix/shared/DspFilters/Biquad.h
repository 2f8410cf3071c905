#pragma once

#include <cstddef>

namespace Dsp {

// One second-order section with normalised coefficients (a0 = 1), run in
// direct form II in double precision. The state persists across calls, so
// consecutive blocks are filtered as one continuous signal.
class Biquad
{
public:
    Biquad() = default;
    Biquad(double b0, double b1, double b2, double a1, double a2);

    // RBJ Audio EQ Cookbook designs.
    static Biquad lowPass(double sampleRate, double frequency, double q);
    static Biquad highPass(double sampleRate, double frequency, double q);
    static Biquad allPass(double sampleRate, double frequency, double q);

    void process(float* samples, std::size_t count);
    void reset();

    double b0() const { return m_b0; }
    double b1() const { return m_b1; }
    double b2() const { return m_b2; }
    double a1() const { return m_a1; }
    double a2() const { return m_a2; }

private:
    double m_b0 = 1.0, m_b1 = 0.0, m_b2 = 0.0, m_a1 = 0.0, m_a2 = 0.0;
    double m_w1 = 0.0, m_w2 = 0.0;
};

} // namespace Dsp
