/*
 * Checks the low-pass coefficients by evaluating the biquad's frequency response directly, then
 * runs a step through the filter itself. Gain and delay near DC come from that response, and the
 * coefficient relations are checked separately for first and second order.
 */
#include "Bessel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

std::complex<double> response(const Dsp::Biquad& s, double frequency, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    // The leading denominator coefficient is taken as 1 and a1 and a2 are added, so a first-order
    // pole lies at -a1.
    return (s.b0() + s.b1() * z1 + s.b2() * z1 * z1) / (1.0 + s.a1() * z1 + s.a2() * z1 * z1);
}

// Group delay in samples near DC, from the phase slope.
double groupDelayAtDc(const Dsp::Biquad& s, double rate)
{
    const double f = 0.01;
    // Both frequencies are so low that the phase stays far from wrapping, and the difference is a
    // plain slope.
    const double dPhase = std::arg(response(s, 2 * f, rate)) - std::arg(response(s, f, rate));
    return -dPhase / (2.0 * M_PI * f / rate);
}

TEST(BesselLowPass, DelayNormalisedDesigns)
{
    // The delay-normalised Bessel prototype delays DC by 1 / (2 pi cutoff)
    // seconds, the defining property of the envelope smoothers' time constant.
    const struct
    {
        int order;
        double rate;
        double cutoff;
    } cases[] = {{1, 44100, 12.5}, {2, 44100, 12.5}, {2, 48000, 1.25}, {1, 22050, 1.25}, {2, 96000, 100}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "order " << test.order << " at " << test.cutoff << " Hz");
        const Dsp::Bessel::LowPass filter(test.order, test.rate, test.cutoff);
        const Dsp::Biquad& s = filter.section();
        EXPECT_NEAR(std::abs(response(s, 0.0, test.rate)), 1.0, 1e-12) << "unity gain at DC";
        // In samples: 44100 / (2 pi 12.5) is about 561.5. The check uses the ratio, so the 1
        // percent tolerance scales with the delay.
        const double expected = test.rate / (2.0 * M_PI * test.cutoff);
        EXPECT_NEAR(groupDelayAtDc(s, test.rate) / expected, 1.0, 0.01);
        if (test.order == 2) {
            // b0, 2 b0, b0 is a double zero at half the sample rate.
            EXPECT_DOUBLE_EQ(s.b1(), 2.0 * s.b0());
            EXPECT_DOUBLE_EQ(s.b2(), s.b0());
        } else {
            EXPECT_DOUBLE_EQ(s.b1(), s.b0());
            EXPECT_EQ(s.a2(), 0.0);
            EXPECT_GT(-s.a1(), 0.0);
            EXPECT_LT(-s.a1(), 1.0) << "a stable pole";
        }
    }
}

TEST(BesselLowPass, FiltersAStepSmoothly)
{
    Dsp::Bessel::LowPass filter(2, 48000, 100);
    // 4800 samples are 0.1 s, over 60 times the 1.6 ms delay of this design, so the last value has
    // settled.
    std::vector<float> step(4800, 1.0f);
    filter.process(step.data(), step.size());
    EXPECT_NEAR(step.back(), 1.0f, 1e-4);
    for (float v : step)
        EXPECT_LT(v, 1.01f) << "a Bessel step response barely overshoots";
}

} // namespace
