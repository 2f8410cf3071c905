#pragma once

#include <algorithm>
#include <cmath>

// One channel's step of a worker unit's output on its way out: adds it to the
// display's mix as one of `channels` and applies the output `gain`. Returns
// the larger of `peak` and the step's own peak after the gain.
inline float mixGainAndPeak(float* samples, unsigned int frames, float* mix, unsigned int channels, float gain,
                            float peak)
{
    // The peak stays in a register: kept in memory that might alias the
    // samples, it would be stored and reloaded for every sample.
    for (unsigned int i = 0; i < frames; ++i) {
        float& sample = samples[i];
        mix[i] += sample / float(channels);
        if (gain != 1.0f)
            sample *= gain;
        peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}
