#pragma once

#include "ReverixAI.h"

#include <cstdint>
#include <random>
#include <vector>

using Channels = std::vector<std::vector<float>>;

// Drives the unit the way the host does: Initialize with a float format, then
// calls of 1 to 256 frames over the given input.
class ReverixAIHarness
{
public:
    ReverixAIHarness(ReverixAI& unit, unsigned int rate, Channels input, unsigned int seed);

    // Renders `frames` more frames (less at the end); false at the end of the input.
    bool render(std::size_t frames);
    void renderAll() { render(m_input[0].size()); }

    const Channels& input() const { return m_input; }
    const Channels& output() const { return m_output; }
    std::size_t rendered() const { return m_position; }
    double longestCallSeconds() const { return m_longestCall; }
    int failedCalls() const { return m_failedCalls; }

private:
    ReverixAI& m_unit;
    Channels m_input;
    Channels m_output;
    std::size_t m_position = 0;
    std::mt19937 m_random;
    double m_longestCall = 0.0;
    int m_failedCalls = 0;
};

// A sum of sines below `maxFrequency`, different for every seed.
std::vector<float> tones(std::size_t frames, unsigned int rate, unsigned int seed, double maxFrequency = 6000.0);

// What the unit's dereverberator stage makes of one channel: the
// dereverberated stream from its first sample, in whole blocks.
std::vector<float> stageOutput(const std::vector<float>& channel, unsigned int rate);

// Mean of the channels, summed as the unit sums its mono mix.
std::vector<float> monoOf(const Channels& channels);
