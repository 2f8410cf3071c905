#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

// Least-squares amplitude of a sine of known frequency in x[from, to): exact
// over any window, whole periods or not. Sample i has the phase of time
// (i - phaseOrigin) / rate.
inline double sineAmplitude(const std::vector<float>& x, std::size_t from, std::size_t to, double frequency,
                            double rate, double phaseOrigin = 0.0)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2.0 * M_PI * frequency * (double(i) - phaseOrigin) / rate;
        const double s = std::sin(phase), c = std::cos(phase);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((xs * cc - xc * sc) / det, (xc * ss - xs * sc) / det);
}

} // namespace testsupport
