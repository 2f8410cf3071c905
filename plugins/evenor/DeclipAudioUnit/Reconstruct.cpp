/*
 * Fills in marked samples of a frame by solving a linear system with conjugate gradients.
 * reconstruct() splits the frame into fixed and unknown parts and applies the system through
 * AtWA(), while precondition() speeds up convergence with a rough inverse. Both work in the
 * frequency domain and return through realInverse(). The constructor separately prepares a frame
 * of shaped noise, which the solver does not use.
 */
#include "Reconstruct.h"

#include <cassert>
#include <cmath>

namespace {

// Makes bins above rows/2 the conjugates of their mirror bins, so that the
// inverse transform of the spectrum is real.
void mirrorUpperHalf(cv::Mat& spectrum)
{
    const int rows = spectrum.rows;
    // Bins 0 and rows/2 have no partner and stay as they are. With 8 rows, bin 5 is taken from 3,
    // 6 from 2 and 7 from 1.
    for (int k = rows / 2 + 1; k < rows; ++k) {
        const cv::Vec2f mirror = spectrum.at<cv::Vec2f>(rows - k);
        spectrum.at<cv::Vec2f>(k) = cv::Vec2f(mirror[0], -mirror[1]);
    }
}

cv::Mat realInverse(cv::Mat& spectrum)
{
    mirrorUpperHalf(spectrum);
    cv::Mat result;
    // Without cv::DFT_SCALE, a forward and an inverse pass multiply by the row count. That factor
    // is on both sides of the system, so the solution does not change.
    cv::idft(spectrum, result, cv::DFT_REAL_OUTPUT);
    return result;
}

} // namespace

cv::Mat addChannel(const cv::Mat& m)
{
    cv::Mat planes[] = {m, cv::Mat::zeros(m.size(), CV_32F)};
    cv::Mat merged;
    cv::merge(planes, 2, merged);
    return merged;
}

cv::Mat AtWA(const cv::Mat& x, const cv::Mat& weights)
{
    cv::Mat spectrum;
    cv::dft(x, spectrum, cv::DFT_COMPLEX_OUTPUT);
    // An element-wise product, not a complex one: each part is scaled by its own channel, so a
    // real weight must stand in both channels.
    spectrum = spectrum.mul(weights);
    return realInverse(spectrum);
}

cv::Mat precondition(const cv::Mat& x, const cv::Mat& weights)
{
    cv::Mat spectrum;
    cv::dft(x, spectrum, cv::DFT_COMPLEX_OUTPUT);
    const int half = spectrum.rows / 2;
    cv::Mat lower = spectrum.rowRange(0, half);
    // `lower` shares its data with the spectrum, so the quotients land there directly. Bin rows/2
    // is left alone, matching the weight of 1 that reconstruct() gives it.
    cv::divide(lower, weights.rowRange(0, half), lower);
    return realInverse(spectrum);
}

Reconstruct::Reconstruct(int frameLength, float noiseLevel)
    : m_frameLength(frameLength)
    , m_dither(std::size_t(frameLength))
    , m_noiseLevel(noiseLevel)
{
    const int half = frameLength / 2;
    cv::Mat noise(frameLength, 1, CV_32F);
    cv::randn(noise, 0.0, 1.0);

    cv::Mat spectrum;
    cv::dft(addChannel(noise), spectrum, cv::DFT_COMPLEX_OUTPUT);
    for (int k = 0; k < frameLength; ++k) {
        float scale = 1.0f / std::sqrt(float(k + 1));
        if (k < half)
            scale *= float(k) / float(half);
        spectrum.at<cv::Vec2f>(k) *= scale;
    }
    cv::Mat shaped;
    cv::idft(spectrum, shaped, cv::DFT_COMPLEX_OUTPUT);
    cv::Mat real;
    // The scales are not symmetric, so the inverse is complex. Keeping the real part gives each
    // bin the mean of its own and its mirror's scale: with 8 bins, bin 1 gets (0.177 + 0.354) / 2
    // = 0.265.
    cv::extractChannel(shaped, real, 0);

    real -= cv::mean(real)[0];
    const double rms = std::sqrt(real.dot(real) / frameLength);
    if (rms > 0)
        real /= rms;
    for (int k = 0; k < frameLength; ++k)
        m_dither[std::size_t(k)] = real.at<float>(k);
}

void Reconstruct::reconstruct(std::vector<float>& frame, cv::Mat weights, std::vector<float>& mask,
                              float tolerance, int maxIterations, float)
{
    const int length = m_frameLength;
    const int half = length / 2;
    assert(int(frame.size()) == length && int(mask.size()) == length && weights.rows == length);

    // A cv::Mat passed by value still shares its data, so the clone protects the caller's weights
    // from the changes below.
    weights = weights.clone();
    // These bins count twice in the operator, once themselves and once as mirrors; half the weight
    // makes each pair count once.
    for (int k = 1; k < half; ++k)
        weights.at<cv::Vec2f>(k) *= 0.5f;
    for (int k = half; k < length; ++k)
        weights.at<cv::Vec2f>(k) = cv::Vec2f(1.0f, 1.0f);

    const cv::Mat m(length, 1, CV_32F, mask.data());
    const cv::Mat x0(length, 1, CV_32F, frame.data());
    // For samples (3, 5) with mask (0, 1) this is (-3, 0), and the unknown part starts as (0, 5).
    const cv::Mat known = x0.mul(m - 1.0f); // minus the fixed samples

    auto apply = [&](const cv::Mat& v) -> cv::Mat { return m.mul(AtWA(v, weights)); };

    cv::Mat unknown = x0.mul(m);
    const cv::Mat rhs = apply(known);
    cv::Mat r = rhs - apply(unknown);
    cv::Mat z = m.mul(precondition(r, weights));
    cv::Mat p = z.clone();
    double delta = r.dot(z);
    const double delta0 = delta;
    // delta is quadratic in the residual, so the tolerance is squared as well: 0.001 becomes
    // 0.000001.
    const double goal = double(tolerance) * double(tolerance);

    if (goal < 1.0 && maxIterations > 0 && delta0 != 0.0) {
        for (int iteration = 0; iteration < maxIterations; ++iteration) {
            const cv::Mat q = apply(p);
            const double pq = p.dot(q);
            if (pq == 0.0)
                break;
            const double alpha = delta / pq;
            unknown += alpha * p;
            // Refresh the residual now and then against accumulated rounding.
            if ((iteration & 63) == 63)
                r = rhs - apply(unknown);
            else
                r -= alpha * q;
            r = r.mul(m);
            z = m.mul(precondition(r, weights));
            const double next = r.dot(z);
            if (std::fabs(next / delta0) <= goal)
                break;
            p = z + (next / delta) * p;
            delta = next;
        }
    }

    // Fixed samples are not written, so they keep their exact values.
    for (int k = 0; k < length; ++k)
        if (mask[std::size_t(k)] != 0.0f)
            frame[std::size_t(k)] = unknown.at<float>(k);
}
