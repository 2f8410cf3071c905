#pragma once

#include "AUBase.h"

#include <cstdint>
#include <random>
#include <vector>

// Drives an effect unit the way the host does: Initialize with a float format,
// then Render calls of 1 to 256 frames over a prepared input.
class RemoverHarness
{
public:
    RemoverHarness(AUBase& unit, unsigned int rate, unsigned int channels, std::size_t frames, unsigned int seed);

    // Renders `frames` more frames (less at the end of the input) in calls of
    // random sizes; returns false at the end of the input.
    bool render(std::size_t frames);
    void renderAll() { render(m_input[0].size()); }

    // One channel per vector.
    std::vector<std::vector<float>>& input() { return m_input; }
    const std::vector<std::vector<float>>& output() const { return m_output; }
    std::size_t rendered() const { return m_position; }
    double longestCallSeconds() const { return m_longestCall; }

    // Mean of the channels, summed as the units sum their mono mix.
    std::vector<float> monoInput() const;

    static std::vector<float> noise(std::size_t frames, unsigned int seed, float amplitude = 0.5f);

private:
    AUBase& m_unit;
    std::vector<std::vector<float>> m_input;
    std::vector<std::vector<float>> m_output;
    std::size_t m_position = 0;
    std::mt19937 m_random;
    double m_longestCall = 0.0;
};
