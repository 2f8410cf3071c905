/*
 * Resamples blocks from a table: configure() works out the source positions and run() only reads
 * them, so configure() has to come first.
 */
#include "LinearResampler.h"

#include <algorithm>
#include <cstddef>

void LinearResampler::configure(unsigned int inputRate, unsigned int inputFrames, unsigned int outputRate,
                                unsigned int outputFrames)
{
    m_inputFrames = inputFrames;
    m_outputFrames = outputFrames;
    m_index.clear();
    m_fraction.clear();
    // The positions only grow, so the outputs that interpolate come first.
    for (unsigned int i = 0; i < outputFrames; ++i) {
        // From 3 frames at 2 Hz to 4 Hz, output 3 lands at 1.5: index 1, fraction 0.5. Output 4
        // lands on the last frame and ends the table.
        const double p = double(i) / outputRate * inputRate;
        const std::size_t k = std::size_t(p);
        if (k + 1 >= inputFrames)
            break;
        m_index.push_back(std::uint32_t(k));
        m_fraction.push_back(p - double(k));
    }
}

void LinearResampler::run(const float* input, float* output) const
{
    const std::size_t interpolated = m_index.size();
    for (std::size_t i = 0; i < interpolated; ++i) {
        const std::uint32_t k = m_index[i];
        const float difference = input[k + 1] - input[k];
        output[i] = float(double(input[k]) + double(difference) * m_fraction[i]);
    }
    // With no input there is no last sample to repeat, so `output` stays untouched.
    if (m_inputFrames > 0)
        std::fill(output + interpolated, output + m_outputFrames, input[m_inputFrames - 1]);
}
