#pragma once

#include <cstdint>
#include <vector>

// Linear interpolation of a block of fixed length from one rate to another.
// Output i takes the input at i / outputRate * inputRate, and the input's last
// sample once that lies past it. The positions are worked out once per pair
// of rates, so a block costs two loads and a blend per sample rather than a
// division and a branch.
class LinearResampler
{
public:
    void configure(unsigned int inputRate, unsigned int inputFrames, unsigned int outputRate,
                   unsigned int outputFrames);
    // `output` gets the configured number of frames from `input`'s.
    void run(const float* input, float* output) const;

private:
    // For the outputs that fall between two input samples: the earlier one
    // and the distance past it.
    std::vector<std::uint32_t> m_index;
    std::vector<double> m_fraction;
    unsigned int m_inputFrames = 0;
    unsigned int m_outputFrames = 0;
};
