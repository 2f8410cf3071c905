/*
 * Derives cutoff and delay from one time constant: 40 ms gives 12.5 Hz and, at 48000 Hz, 499
 * samples.
 */
#include "IirFilter.h"

#include <algorithm>
#include <cmath>

IirFilter::IirFilter(int sampleRate, int, float milliseconds, bool, int order)
    : m_lowPass(std::min(order, 2), sampleRate, 0.5 / (milliseconds / 1000.0))
    , m_delay(int(std::lround(sampleRate * 0.26 * milliseconds / 1000.0)))
{
}
