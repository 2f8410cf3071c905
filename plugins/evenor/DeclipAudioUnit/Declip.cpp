/*
 * Finds samples at or beyond a clipping level in the middle half of a frame and has them
 * re-estimated under weights drawn from the frame's own spectrum. The constructor tabulates the
 * edges of a band one Bark wide around each bin, so that the smoothing step only has to walk those
 * tables. A repair runs in a fixed order: window, transform, smooth, reconstruct, add noise,
 * window again.
 */
#include "Declip.h"

#include <algorithm>
#include <cmath>

namespace {

float bark(float f)
{
    return 13.1f * std::atan(0.00074f * f) + 2.24f * std::atan(1.85e-8f * f * f) + 0.0001f * f;
}

// Back from Bark to Hz.
float barkToHz(float z)
{
    return 102.0f * z - 2.0f * z * z + 0.4f * z * z * z + std::pow(1.46f, z) - 1.0f;
}

// Nearest integer, ties to even.
std::int32_t roundEven(float value)
{
    return std::int32_t(std::nearbyint(value));
}

// The squares at i and count - i add up to 1, since sin² + cos² = 1 holds for s and again for the
// outer sine. For count = 2 and i = 1, s² is 0.5, the value 0.707 and its square 0.5.
float halfWindowValue(int i, int count)
{
    const float s = float(std::sin(double(i) * 1.570796327 / double(count)));
    return float(std::sin(double(s * s) * 3.141592654 * 0.5));
}

} // namespace

std::vector<float> window_get(int count)
{
    std::vector<float> values;
    if (count < 0)
        return values;
    values.resize(std::size_t(count) + 1);
    for (int i = 0; i <= count; ++i)
        values[std::size_t(i)] = count > 0 ? halfWindowValue(i, count) : 0.0f;
    return values;
}

Declip::Declip(int frameSize, int sampleRate, float noiseLevel)
    : m_frameSize(frameSize)
    , m_sampleRate(sampleRate)
    , m_halfWindow(window_get(frameSize / 2))
    , m_lower(std::size_t(frameSize))
    , m_upper(std::size_t(frameSize))
    , m_reconstruct(2 * frameSize, noiseLevel)
{
    const float binsPerHz = float(2 * frameSize) / float(sampleRate);
    // The constant is barkToHz(-0.5), the lowest band edge; the offset moves that edge, widened by
    // one bin, to index 0. With frameSize 2048 at 48000 Hz: -51.72 · 0.0853 = -4.41, rounded -4,
    // offset 5, and m_lower[0] = -4 - 1 + 5 = 0.
    m_offset = float(1 - roundEven(-51.722393f * binsPerHz));
    m_topIndex = float(roundEven(barkToHz(bark(float(sampleRate) / 2.0f) + m_halfBandWidth) * binsPerHz)) + m_offset;
    const std::int32_t offset = std::int32_t(m_offset);
    for (int k = 0; k < frameSize; ++k) {
        const auto hz = std::int64_t(sampleRate) * k / (2 * std::int64_t(frameSize));
        const float z = bark(float(hz));
        m_lower[std::size_t(k)] = roundEven(barkToHz(z - m_halfBandWidth) * binsPerHz) - 1 + offset;
        m_upper[std::size_t(k)] = roundEven(barkToHz(z + m_halfBandWidth) * binsPerHz) + 1 + offset;
    }
}

bool Declip::isActual(int frameSize, int sampleRate, float noiseLevel) const
{
    return frameSize == m_frameSize && sampleRate == m_sampleRate && noiseLevel == m_reconstruct.noiseLevel();
}

void Declip::apply_window_inplace(float* values, bool squared) const
{
    const std::int64_t half = m_frameSize / 2;
    for (std::int64_t k = 0; k < m_frameSize; ++k) {
        // Mirrors the falling half: for 2048, k = 1024 reads entry 1024, the peak, and k = 2047
        // reads entry 1. The frame size has to be even, or the middle index would run past the
        // table.
        const float w = m_halfWindow[std::size_t(k < half ? k : m_frameSize - k)];
        values[k] *= squared ? w * w : w;
    }
}

void Declip::sliding_bark_average_inplace(cv::Mat& spectrum, float) const
{
    const int bins = int(m_frameSize);
    const int offset = int(m_offset);

    // Each bin's magnitude spreads as a triangle over its Bark band, written as
    // the triangle's second difference and integrated twice below.
    int top = int(m_topIndex);
    for (int i = 0; i < bins; ++i)
        top = std::max({top, m_upper[std::size_t(i)], i + offset});
    std::vector<double> accumulator(std::size_t(top) + 1, 0.0);
    for (int i = 0; i < bins; ++i) {
        const cv::Vec2f bin = spectrum.at<cv::Vec2f>(i);
        const double magnitude = std::hypot(double(bin[0]), double(bin[1]));
        const int lo = std::max(0, m_lower[std::size_t(i)]);
        const int hi = m_upper[std::size_t(i)];
        // The triangle climbs from lo to a peak of d at i + offset and is back at zero at hi. With
        // lo 0, hi 10 and offset 5, bin 0 gets a rise and a fall of d / 5 each.
        const double d = magnitude / double(hi - lo);
        const double rise = d / double(i - lo + offset);
        const double fall = d / double(hi - i - offset);
        accumulator[std::size_t(lo)] += rise;
        accumulator[std::size_t(i + offset)] -= rise + fall;
        accumulator[std::size_t(hi)] += fall;
    }

    double slope = 0.0;
    double sum = 0.0;
    for (int j = 0; j < offset; ++j) {
        slope += accumulator[std::size_t(j)];
        sum += slope;
    }
    // The weight is taken before the entry at j + offset is added, because at that point bin j's
    // own triangle contributes exactly its peak d.
    for (int j = 0; j < bins; ++j) {
        const float weight = float(1.0 / (sum * sum));
        spectrum.at<cv::Vec2f>(j) = cv::Vec2f(weight, weight);
        slope += accumulator[std::size_t(j + offset)];
        sum += slope;
    }
    // The edge tables end at bin frameSize - 1, so the last bin borrows its neighbour's weight.
    spectrum.at<cv::Vec2f>(bins) = spectrum.at<cv::Vec2f>(bins - 1);
}

void Declip::declip(std::vector<float>& frame, float threshold, float tolerance, float iterationShare, float unused)
{
    const std::size_t n = std::size_t(m_frameSize);
    const std::size_t begin = n / 2;
    const std::size_t end = begin + n;
    const float theta = std::min(threshold, kMaxThreshold);

    std::vector<float> mask(2 * n, 0.0f);
    std::size_t marked = 0;
    for (std::size_t k = begin; k < end; ++k) {
        if (frame[k] >= theta || frame[k] <= -theta) {
            mask[k] = 1.0f;
            ++marked;
        }
    }

    float* middle = frame.data() + begin;
    // The squared window equals the two single passes of the repair path, so repaired and
    // untouched frames overlap-add alike.
    if (marked == 0) {
        apply_window_inplace(middle, true);
        return;
    }

    apply_window_inplace(middle, false);
    cv::Mat spectrum;
    cv::dft(cv::Mat(int(2 * n), 1, CV_32F, frame.data()), spectrum, cv::DFT_COMPLEX_OUTPUT);
    sliding_bark_average_inplace(spectrum, 0.0f);

    m_reconstruct.reconstruct(frame, spectrum, mask, tolerance,
                              std::max(10, int(float(m_frameSize) * iterationShare)), unused);

    const std::vector<float>& dither = m_reconstruct.dither();
    const float noise = m_reconstruct.noiseLevel() * theta;
    for (std::size_t k = begin; k < end; ++k)
        if (mask[k] != 0.0f)
            frame[k] += dither[k] * noise;
    apply_window_inplace(middle, false);
}
