/*
 * Reduces noise one windowed frame at a time by scaling its spectrum with a gain for each bin.
 * updateModelLocked() transforms the frame, derives the gains from the noise power known so far
 * and then updates the model; applyFilterLocked() weakens or strengthens the gains and transforms
 * back. denoise() runs both in one go, while updateModel() and applyFilter() let the caller hold
 * the spectrum and gains in between. Each frame leaves smoothing values for the next, so frames
 * must arrive in order. One mutex guards the model and the scratch matrices, and getModel() and
 * setModel() carry the model as a blob.
 */
#include "denoise.h"

#include "DebugLogger.h"

#include <boost/math/special_functions/expint.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iostream>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Blob layout: count, then for each matrix its column and row counts and values.
constexpr std::size_t kHeaderBytes = 12;     // count, columns, rows
constexpr std::size_t kMatrixHeaderBytes = 8; // columns, rows

// Copies the bytes because an offset into a char buffer need not be aligned for an integer. The
// caller must have checked that four bytes are there.
std::int32_t readInt32(const std::vector<char>& blob, std::size_t offset)
{
    std::int32_t value;
    std::memcpy(&value, blob.data() + offset, sizeof value);
    return value;
}

void writeInt32(std::vector<char>& blob, std::size_t offset, std::int32_t value)
{
    std::memcpy(blob.data() + offset, &value, sizeof value);
}

// Every power and smoothing value the engine produces is finite and not negative.
bool plausibleValues(const std::vector<char>& blob, std::size_t offset, int count)
{
    for (int i = 0; i < count; ++i) {
        float value;
        std::memcpy(&value, blob.data() + offset + std::size_t(i) * sizeof value, sizeof value);
        if (!std::isfinite(value) || value < 0.0f)
            return false;
    }
    return true;
}

void reportCorruptModel()
{
    std::cout << "The model data is corrupted" << std::endl;
}

} // namespace

Denoise::Denoise(int sampleRate, int frameSize)
    : m_sampleRate(float(sampleRate))
    , m_hop(float(frameSize) * 0.125f)
    , m_frameSize(frameSize)
{
    assert(frameSize >= 2 && frameSize % 2 == 0 && "the model holds frameSize / 2 bins");
    m_hopSeconds = m_hop / m_sampleRate;
    // The weight an old value keeps per hop of an eighth of a frame. After as many hops as fill
    // the time constant it has decayed to 1/e, whatever the sample rate.
    m_priorSmoothing = std::exp(-m_hopSeconds / m_priorTimeConstant);
    m_noiseTracking = std::exp(-m_hopSeconds / m_noiseTimeConstant);
    // learnSeconds / hopSeconds, arranged so that a rate giving exactly half a
    // frame more (32 kHz: 7.5) rounds up instead of falling just below.
    const float learning = m_sampleRate > 0.0f ? m_learnSeconds * m_sampleRate / m_hop : 0.0f;
    // At least one frame, so the noise estimate always starts from a measured spectrum.
    m_learningFrames = std::max(1, int(std::round(learning)));

    m_window.resize(std::size_t(frameSize));
    for (int i = 0; i < frameSize; ++i) {
        // A Hamming-type window, whose root is applied once before the forward transform and once
        // after the inverse, so together they weigh a sample by the bracket: about 0.077 at i = 0
        // and 1 in the middle. Dividing by frameSize makes it periodic, so copies shifted by an
        // eighth of a frame add up to a constant, 8 * 0.53836.
        const float bracket = float(0.53836 - 0.46164 * std::cos(2.0 * kPi * i / frameSize));
        m_window[std::size_t(i)] = std::sqrt(bracket);
    }

    const int bins = frameSize / 2;
    m_forward = cv::hal::DFT2D::create(frameSize, 1, CV_32F, 1, 2,
                                       CV_HAL_DFT_COMPLEX_OUTPUT | CV_HAL_DFT_IS_CONTINUOUS);
    // The scale flag divides by frameSize, so a forward and an inverse pass at unit gain return
    // the windowed frame at its own level.
    m_inverse = cv::hal::DFT2D::create(frameSize, 1, CV_32F, 2, 1,
                                       CV_HAL_DFT_INVERSE | CV_HAL_DFT_SCALE | CV_HAL_DFT_REAL_OUTPUT
                                           | CV_HAL_DFT_IS_CONTINUOUS);
    m_windowed.create(1, frameSize, CV_32F);
    m_spectrum.create(1, frameSize, CV_32FC2);
    m_gains.create(1, bins, CV_32F);
    m_postSnr.create(1, bins, CV_32F);
    m_power.create(1, bins, CV_32F);
    m_resynthesis.create(1, frameSize, CV_32F);
    m_out.assign(std::size_t(frameSize), 0.0f);
    resetState();
}

Denoise::~Denoise()
{
    // The engine's trace ends here (a new sample or the unit going away).
    DebugLogger::flushInstance();
}

void Denoise::resetState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int bins = m_frameSize / 2;
    m_learnedFrames = 0;
    // Zero noise makes the next frame count every bin at the highest signal-to-noise ratio, and
    // the first learned frame then replaces the zeros entirely.
    m_noisePower = cv::Mat::zeros(bins, 1, CV_32F);
    m_prevGainSnr = cv::Mat::ones(bins, 1, CV_32F);
}

std::vector<float> Denoise::denoise(std::vector<float> frame, float strength)
{
    std::vector<float> out(std::size_t(m_frameSize), 0.0f);
    denoise(frame, strength, out);
    return out;
}

void Denoise::denoise(const std::vector<float>& frame, float strength, std::vector<float>& out, bool learn)
{
    assert(frame.size() == std::size_t(m_frameSize) && out.size() == std::size_t(m_frameSize));
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::clock_t start = std::clock();
    updateModelLocked(frame, m_spectrum, m_gains, learn);
    std::fill(out.begin(), out.end(), 0.0f);
    applyFilterLocked(m_spectrum, m_gains, strength, out.data());
    const std::clock_t end = std::clock();
    // Still under the engine's lock, so the record shows the model exactly as this frame left it.
    // The logger takes its own mutex inside this one; keep that order.
    DebugLogger::getInstance()->storeDenoise(static_cast<unsigned long>(start), static_cast<unsigned long>(end),
                                             frame, m_learnedFrames, m_noisePower, m_prevGainSnr);
}

void Denoise::updateModel(const std::vector<float>& frame, cv::Mat* spectrum, cv::Mat* gains)
{
    assert(frame.size() == std::size_t(m_frameSize));
    std::lock_guard<std::mutex> lock(m_mutex);
    // updateModelLocked() writes through raw pointers and relies on these shapes. create() keeps
    // the storage when the shape already fits, so reusing the same matrices allocates nothing.
    spectrum->create(1, m_frameSize, CV_32FC2);
    gains->create(1, m_frameSize / 2, CV_32F);
    updateModelLocked(frame, *spectrum, *gains);
}

void Denoise::applyFilter(cv::Mat* spectrum, const cv::Mat& gains, float strength, std::vector<float>* out)
{
    assert(out->size() == std::size_t(m_frameSize));
    assert(spectrum->type() == CV_32FC2 && spectrum->total() == std::size_t(m_frameSize) && spectrum->isContinuous());
    // Needed although spectrum and gains belong to the caller, because m_resynthesis is shared
    // scratch. The spectrum is scaled in place, so filtering it again would apply the gains twice.
    std::lock_guard<std::mutex> lock(m_mutex);
    applyFilterLocked(*spectrum, gains, strength, out->data());
}

void Denoise::updateModelLocked(const std::vector<float>& frame, cv::Mat& spectrum, cv::Mat& gains, bool learn)
{
    const int n = m_frameSize;
    const int bins = n / 2;

    float* windowed = m_windowed.ptr<float>();
    double frameLevel = 0.0;
    for (int i = 0; i < n; ++i) {
        // A non-finite sample would poison the shared noise estimate for good.
        const float sample = std::isfinite(frame[std::size_t(i)]) ? frame[std::size_t(i)] : 0.0f;
        windowed[i] = sample * m_window[std::size_t(i)];
        frameLevel += std::fabs(double(windowed[i]));
    }
    m_forward->apply(m_windowed.data, m_windowed.step, spectrum.data, spectrum.step);

    const cv::Vec2f* bin = spectrum.ptr<cv::Vec2f>();
    float* noise = m_noisePower.ptr<float>();
    float* smoothing = m_prevGainSnr.ptr<float>();
    float* power = m_power.ptr<float>();
    float* postSnr = m_postSnr.ptr<float>();
    float* wiener = gains.ptr<float>(); // holds H until the gains replace it
    const float alpha = m_priorSmoothing;
    // Keeps the fresh part of the prior from going negative in bins that lie below the noise
    // estimate.
    const float innerFloor = std::max(0.0f, m_postSnrOffset - 1.0f);

    double likelihood = 0.0;
    for (int k = 0; k < bins; ++k) {
        power[k] = bin[k][0] * bin[k][0] + bin[k][1] * bin[k][1];
        // A bin without a noise estimate takes the upper limit, which also avoids dividing by
        // zero.
        const float ratio = noise[k] > 0.0f ? power[k] / noise[k] : m_maxPostSnr;
        const float gamma = std::max(std::min(ratio, m_maxPostSnr), m_minPostSnr);
        // The decision-directed estimate: mostly what the previous frame let through (smoothing),
        // plus a small part of this frame's excess over the noise. The slow blend keeps the gains
        // from flickering between frames, and the floor keeps the prior from vanishing.
        const float prior = std::max(alpha * m_priorWeight * smoothing[k]
                                         + (1.0f - alpha) * std::max(gamma - 1.0f, innerFloor),
                                     m_minPriorSnr);
        const float h = prior / (1.0f + prior);
        postSnr[k] = gamma;
        wiener[k] = h;
        // The log likelihood ratio of speech against noise alone, summed over the bins. With gamma
        // = 4 and prior = 3, h is 0.75 and the bin adds 3 - ln 4, about 1.61.
        likelihood += double(gamma * h - std::log(1.0f + prior));
    }

    // The ratios above used the estimate from before this frame.
    const int counted = m_learnedFrames;
    // A plain running mean while learning, whether or not the frame holds speech. With three
    // frames counted, the old mean keeps 0.75 and the new power adds a quarter; with none counted,
    // keep is 0 and the old values drop out.
    if (learn && counted < m_learningFrames) {
        const int added = 1;
        const float total = float(counted + added);
        const float keep = float(counted) / total; // N * c / (c + r) without overflowing N * c
        for (int k = 0; k < bins; ++k)
            noise[k] = noise[k] * keep + power[k] / total;
        m_learnedFrames = counted + added;
    } else if (learn && frameLevel >= double(n) * 0.001 && float(likelihood) < m_speechThreshold * float(bins)) {
        // After learning, the estimate follows only frames that look like noise: the likelihood
        // averaged over the bins is below the threshold. The level test, a mean windowed magnitude
        // of at least 0.001, stops near silence from dragging the estimate towards zero.
        const float beta = m_noiseTracking;
        for (int k = 0; k < bins; ++k)
            noise[k] = beta * noise[k] + (1.0f - beta) * power[k];
    }

    for (int k = 0; k < bins; ++k) {
        const float h = wiener[k];
        const float gamma = postSnr[k];
        float v = h * gamma;
        // The exponential integral diverges at zero, so v is held 1e-8 away from it.
        if (std::fabs(v) < 1e-8f)
            v = v < 0.0f ? -1e-8f : 1e-8f;
        // Ei(-v) = -E1(v): G = H exp(E1(v) / 2), the log-spectral-amplitude gain.
        const float ei = boost::math::expint(-v);
        // E1 is positive, so the gain lies above h and nears it as v grows. With h = 0.75 and
        // gamma = 4, v is 3, E1(3) is about 0.013 and the gain about 0.755.
        const float gain = h * std::exp(-0.5f * ei);
        wiener[k] = gain;
        // Stored for the next frame's prior, even when learn is false, and only now that this
        // frame's prior has used the old value. The example above gives 4 * 0.755 * 0.755, about
        // 2.28.
        smoothing[k] = gamma * gain * gain;
    }
}

void Denoise::applyFilterLocked(cv::Mat& spectrum, const cv::Mat& gains, float strength, float* out)
{
    const int n = m_frameSize;
    const int bins = n / 2;
    cv::Vec2f* bin = spectrum.ptr<cv::Vec2f>();
    const float* gain = gains.ptr<float>();
    for (int k = 0; k < bins; ++k) {
        // Strength 0 leaves the bin alone and 1 applies the gain as computed. A gain of 0.2
        // becomes 0.6 at strength 0.5, and at strength 2 it would be -0.6, which the clamp turns
        // into 0. The upper limit also catches gains above one, which the formula can yield for
        // weak bins.
        const float g = std::min(1.0f, std::max(0.0f, (gain[k] - 1.0f) * strength + 1.0f));
        bin[k][0] *= g;
        bin[k][1] *= g;
    }
    // The real inverse reads the whole row: make it the conjugate-symmetric
    // spectrum that bins 0..K describe, so the gains act on both halves.
    bin[0][1] = 0.0f;
    // Like bin 0, the middle bin of a real signal has no imaginary part. Its real part passes
    // unscaled, since the gains cover only the bins below it.
    bin[bins][1] = 0.0f;
    // With n = 8, bins 1, 2 and 3 are mirrored to 7, 6 and 5.
    for (int k = 1; k < bins; ++k) {
        bin[n - k][0] = bin[k][0];
        bin[n - k][1] = -bin[k][1];
    }
    m_inverse->apply(spectrum.data, spectrum.step, m_resynthesis.data, m_resynthesis.step);
    const float* resynthesis = m_resynthesis.ptr<float>();
    // The second pass of the root window fades the frame's edges, where changed gains would
    // otherwise leave steps. The window's weight is not divided out here.
    for (int i = 0; i < n; ++i)
        out[i] = resynthesis[i] * m_window[std::size_t(i)];
}

std::size_t Denoise::modelSize(int frameSize)
{
    const std::size_t bins = std::size_t(frameSize / 2);
    // kHeaderBytes already includes the first matrix's header, so only the second is added. A
    // frame size of 1024 gives 12 + 8 + 4 * (512 + 512) = 4116 bytes.
    return kHeaderBytes + kMatrixHeaderBytes + sizeof(float) * (bins + bins);
}

void Denoise::getModel(std::vector<char>& blob) const
{
    const int bins = m_frameSize / 2;
    // Held over the whole copy, so the count and both matrices come from the same frame.
    std::lock_guard<std::mutex> lock(m_mutex);
    blob.resize(modelSize());
    std::size_t offset = 0;
    writeInt32(blob, offset, m_learnedFrames);
    offset += 4;
    for (const cv::Mat* matrix : {&m_noisePower, &m_prevGainSnr}) {
        writeInt32(blob, offset, matrix->cols);
        writeInt32(blob, offset + 4, matrix->rows);
        offset += kMatrixHeaderBytes;
        std::memcpy(blob.data() + offset, matrix->ptr<float>(), sizeof(float) * std::size_t(bins));
        offset += sizeof(float) * std::size_t(bins);
    }
}

bool Denoise::setModel(const std::vector<char>& blob)
{
    // An empty blob counts as nothing to restore: the current model stays and the call succeeds.
    if (blob.empty())
        return true;

    const int bins = m_frameSize / 2;
    const std::size_t matrixBytes = sizeof(float) * std::size_t(bins);
    const std::size_t firstValues = kHeaderBytes;
    const std::size_t secondHeader = firstValues + matrixBytes;
    const std::size_t secondValues = secondHeader + kMatrixHeaderBytes;

    // The order matters: each size test comes before the reads that depend on it, and && stops at
    // the first failure. The row counts must equal bins, so a model saved at another frame size is
    // refused; extra bytes at the end are ignored.
    const bool wellFormed = blob.size() >= kHeaderBytes && readInt32(blob, 4) == 1 && readInt32(blob, 8) == bins
                            && blob.size() >= secondValues && readInt32(blob, secondHeader) == 1
                            && readInt32(blob, secondHeader + 4) == bins && blob.size() >= secondValues + matrixBytes;
    if (!wellFormed) {
        reportCorruptModel();
        return false;
    }
    // The blob comes from preset files: take only what an engine could have written.
    const std::int32_t count = readInt32(blob, 0);
    // A count of -1, for instance, would make the learning mean divide by zero, and a NaN in the
    // noise power would survive each later update.
    if (count < 0 || count > kMaxStoredFrameCount || !plausibleValues(blob, firstValues, bins)
        || !plausibleValues(blob, secondValues, bins)) {
        reportCorruptModel();
        return false;
    }

    // Filled before the lock is taken, which keeps the time that denoise() may have to wait short.
    cv::Mat noise(bins, 1, CV_32F);
    cv::Mat smoothing(bins, 1, CV_32F);
    std::memcpy(noise.ptr<float>(), blob.data() + firstValues, matrixBytes);
    std::memcpy(smoothing.ptr<float>(), blob.data() + secondValues, matrixBytes);

    std::lock_guard<std::mutex> lock(m_mutex);
    m_learnedFrames = count;
    noise.copyTo(m_noisePower); // same shape: reuses the storage
    smoothing.copyTo(m_prevGainSnr);
    return true;
}

bool Denoise::isActual(int sampleRate, int frameSize) const
{
    // The constructor derives the window, transforms and smoothing factors from these two values.
    // It converts the rate to float in the same way, so the exact comparison holds for equal
    // rates.
    return frameSize == m_frameSize && float(sampleRate) == m_sampleRate;
}
