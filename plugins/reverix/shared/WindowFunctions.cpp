/*
 * Computes two sine-based windows; a count of zero gives an empty one.
 */
#include "WindowFunctions.h"

#include <cmath>

std::vector<float> get_window(int n)
{
    std::vector<float> window;
    if (n < 1)
        return window;
    window.reserve(std::size_t(n) + 1);
    for (int k = 0; k <= n; ++k) {
        const float s = float(std::sin(k * M_PI / (2.0 * n)));
        // Squaring makes mirrored values sum to one: n = 2 gives 0, 0.5, 1.
        window.push_back(s * s);
    }
    return window;
}

std::vector<float> vorbis(unsigned n)
{
    std::vector<float> window(n);
    for (unsigned i = 0; i < n; ++i) {
        // The half-sample offset keeps the window symmetric, with no zero at its ends.
        const float s = std::sin(float(M_PI) * ((float(i) + 0.5f) / float(n)));
        window[i] = std::sin(float(M_PI / 2.0) * s * s);
    }
    return window;
}
