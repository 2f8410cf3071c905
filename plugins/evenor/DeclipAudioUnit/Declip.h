#pragma once

#include "Reconstruct.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// The count + 1 rising half-window values sin(s² · π/2), s = sin(i · π/2 / count).
std::vector<float> window_get(int count);

// Repairs clipped stretches of a frame: marks the samples whose magnitude
// reaches a threshold, weights the frame's spectrum by the inverse square of
// its Bark-smoothed magnitude and re-estimates the marked samples with
// Reconstruct; a little shaped noise is added at the repaired samples.
class Declip
{
public:
    Declip(int frameSize, int sampleRate, float noiseLevel);

    bool isActual(int frameSize, int sampleRate, float noiseLevel) const;

    // Multiplies frameSize values by the full window (or its square).
    void apply_window_inplace(float* values, bool squared) const;
    // Turns bins 0 .. frameSize of a complex spectrum into weights. The float is not used.
    void sliding_bark_average_inplace(cv::Mat& spectrum, float) const;
    // Repairs a frame of 2 · frameSize samples in place; its middle half is
    // the part examined and windowed. The last argument is not used.
    void declip(std::vector<float>& frame, float threshold, float tolerance, float iterationShare, float);

    float offset() const { return m_offset; }
    float topIndex() const { return m_topIndex; }
    const std::vector<std::int32_t>& lowerEdges() const { return m_lower; }
    const std::vector<std::int32_t>& upperEdges() const { return m_upper; }
    const Reconstruct& reconstruction() const { return m_reconstruct; }

    static constexpr float kMaxThreshold = 0.99426f;

private:
    std::int64_t m_frameSize;
    std::int64_t m_sampleRate;
    std::vector<float> m_halfWindow;
    std::vector<std::int32_t> m_lower;
    std::vector<std::int32_t> m_upper;
    float m_offset;
    float m_topIndex;
    float m_halfBandWidth = 0.5f;
    Reconstruct m_reconstruct;
};
