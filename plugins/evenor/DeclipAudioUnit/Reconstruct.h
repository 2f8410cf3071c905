#pragma once

#include <opencv2/core.hpp>

#include <vector>

// The inverse transform (real output, unscaled) of x's spectrum weighted bin by
// bin. The weights of bins 0 .. rows/2 define the operator; the upper bins
// mirror them, which keeps the operator real and symmetric.
cv::Mat AtWA(const cv::Mat& x, const cv::Mat& weights);
// x's spectrum with its first rows/2 bins divided by the weights, transformed
// back (real output, unscaled): the approximate inverse of AtWA.
cv::Mat precondition(const cv::Mat& x, const cv::Mat& weights);
// A two-channel matrix holding m as the real part and zeros as the imaginary part.
cv::Mat addChannel(const cv::Mat& m);

// Re-estimates the marked samples of a frame as the values that minimise the
// frame's weighted spectral energy, by preconditioned conjugate gradients;
// also keeps the shaped dither noise added at repaired samples.
class Reconstruct
{
public:
    // Builds the dither noise from OpenCV's global random generator.
    Reconstruct(int frameLength, float noiseLevel);

    int frameLength() const { return m_frameLength; }
    float noiseLevel() const { return m_noiseLevel; }
    // Mean 0, RMS 1, falling towards high frequencies.
    const std::vector<float>& dither() const { return m_dither; }

    // `weights`: the frame's spectral weights (complex, frameLength bins);
    // `mask`: 1 at the samples to re-estimate, 0 elsewhere. The last argument
    // is not used.
    void reconstruct(std::vector<float>& frame, cv::Mat weights, std::vector<float>& mask, float tolerance,
                     int maxIterations, float);

private:
    int m_frameLength;
    std::vector<float> m_dither;
    float m_noiseLevel;
};
