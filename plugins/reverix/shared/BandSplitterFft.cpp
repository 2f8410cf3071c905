#include "BandSplitterFft.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {
// designWeights() also holds this number as 64.0, which is twice 32, and as 0.03125, its
// reciprocal; change all three together.
constexpr int kSubBinsPerBin = 32;

// Real transforms in OpenCV's packed layout: Re0, Re1, Im1, ..., Re(N/2).
cv::Ptr<cv::hal::DFT1D> makeDft(int length, bool inverse)
{
    // No scale flag is set, so a forward and an inverse run together multiply the data by the
    // transform length. split() and realiseZeroPhase() divide that out.
    int flags = CV_HAL_DFT_REAL_OUTPUT;
    if (inverse)
        flags |= CV_HAL_DFT_INVERSE;
    return cv::hal::DFT1D::create(length, 1, CV_32F, flags);
}

void apply(cv::hal::DFT1D& dft, const std::vector<float>& in, std::vector<float>& out)
{
    dft.apply(reinterpret_cast<const uchar*>(in.data()), reinterpret_cast<uchar*>(out.data()));
}
} // namespace

MemoryNeed BandSplitterFft::need(int blockSize, int bandCount, int divisor)
{
    const std::size_t hop = std::size_t(divisor > 0 ? blockSize / divisor : blockSize);
    const std::size_t n = 4 * hop;
    const std::size_t bands = std::size_t(bandCount);
    const std::size_t block = std::size_t(blockSize);
    // Spectra of a block's frames, the frame and design buffers, band outputs
    // of three blocks, each band's weights, spectrum and result, the window,
    // the overlap of two blocks, and a complex work area per transform.
    return MemoryNeed::once(MemoryNeed::floats((block / hop) * n + 3 * n + bands * 3 * block + 3 * bands * n
                                               + hop + 1 + 2 * block + (bands + 1) * 2 * n));
}

// A block of 2048 with a divisor of 4 gives a hop of 512, a transform of 2048 and 4 frames a
// block. m_bandCount must be declared before m_frequencies, whose initialiser moves the vector
// away.
BandSplitterFft::BandSplitterFft(int sampleRate, int blockSize, std::vector<float> frequencies, int divisor)
    : m_blockSize(blockSize)
    , m_hop(divisor > 0 ? blockSize / divisor : blockSize)
    , m_bandLength(3 * blockSize)
    , m_binsPerBand(2 * m_hop)
    , m_dftLength(cv::getOptimalDFTSize(4 * m_hop))
    , m_bandCount(int(frequencies.size()))
    , m_overlap(blockSize, m_hop)
    , m_frequencies(std::move(frequencies))
{
    // The weights are bins of a 4 x hop transform; other lengths are never used.
    assert(m_dftLength == 4 * m_hop);

    const std::size_t n = std::size_t(m_dftLength);
    m_spectra.assign(std::size_t(blockSize / m_hop), std::vector<float>(n, 0.0f));
    m_frame.assign(n, 0.0f);
    m_designTime.assign(n, 0.0f);
    m_designSpectrum.assign(n, 0.0f);

    m_bandOutputs.assign(std::size_t(m_bandCount), std::vector<float>(std::size_t(m_bandLength), 0.0f));
    m_window.resize(std::size_t(m_hop) + 1);
    // Rising half of a sine-squared window, which split() mirrors for the falling half. Frames one
    // hop apart then add up to one, as sine squared meets cosine squared.
    for (int k = 0; k <= m_hop; ++k) {
        const float s = float(std::sin(M_PI * k / (2.0 * m_hop)));
        m_window[std::size_t(k)] = s * s;
    }

    m_forward = makeDft(m_dftLength, false);
    m_bandWeights.resize(std::size_t(m_bandCount));
    for (int band = 0; band < m_bandCount; ++band) {
        std::vector<float> weights = designWeights(sampleRate, band);
        realiseZeroPhase(weights);
        m_bandWeights[std::size_t(band)] = std::move(weights);
        m_inverse.push_back(makeDft(m_dftLength, true));
    }
    m_bandSpectra.assign(std::size_t(m_bandCount), std::vector<float>(n, 0.0f));
    m_bandResults.assign(std::size_t(m_bandCount), std::vector<float>(n, 0.0f));
}

std::vector<float> BandSplitterFft::designWeights(double sampleRate, int band) const
{
    const int n = m_binsPerBand;
    const int subBins = kSubBinsPerBin * n;
    const double perHertz = 64.0 * n / sampleRate;
    std::vector<float> sub(std::size_t(subBins), 0.0f);
    auto at = [&](long index) -> float& {
        assert(index >= 0 && index < subBins);
        return sub[std::size_t(index)];
    };

    const long c = std::lround(m_frequencies[std::size_t(band)] * perHertz);
    if (band == 0) {
        for (long i = 0; i < std::min<long>(c, subBins); ++i)
            at(i) = 1.0f;
    } else {
        const long l = std::lround(m_frequencies[std::size_t(band) - 1] * perHertz);
        // The band below falls over these same rounded sub-bins as cosine squared, so the two add
        // up to one, with 0.5 each halfway. Centres that round to the same sub-bin skip the slope,
        // which avoids a division by zero.
        for (long i = 0; l < c && i < c - l; ++i) {
            const double s = std::sin(double(i) / double(c - l) * M_PI / 2.0);
            at(l + i) = float(s * s);
        }
    }
    if (band == m_bandCount - 1) {
        for (long i = std::max<long>(c, 0); i < subBins; ++i)
            at(i) = 1.0f;
    } else {
        const long h = std::lround(m_frequencies[std::size_t(band) + 1] * perHertz);
        for (long i = 0; c < h && i < h - c; ++i) {
            const double s = std::sin(double(h - c - i) / double(h - c) * M_PI / 2.0);
            at(c + i) = float(s * s);
        }
    }

    std::vector<float> weights(std::size_t(n), 0.0f);
    for (int j = 0; j < n; ++j) {
        float sum = 0.0f;
        for (int s = 0; s < kSubBinsPerBin; ++s)
            sum += sub[std::size_t(j * kSubBinsPerBin + s)];
        weights[std::size_t(j)] = sum * 0.03125f;
    }
    return weights;
}

// Turns designed bin weights into those of a zero-phase FIR filter short
// enough that filtering a 2H-sample frame fits the transform without wrapping.
void BandSplitterFft::realiseZeroPhase(std::vector<float>& weights)
{
    const int hop = m_hop;
    const int n = m_binsPerBand; // bins 0 .. 2H - 1; bin 2H is the Nyquist bin
    // Real parts with zero imaginary parts give a response symmetric about time 0, whose negative
    // times sit at the end of the buffer.
    std::fill(m_designSpectrum.begin(), m_designSpectrum.end(), 0.0f);
    m_designSpectrum[0] = weights[0];
    for (int j = 1; j < n; ++j)
        m_designSpectrum[std::size_t(2 * j - 1)] = weights[std::size_t(j)];
    // The Nyquist bin takes the weight of the bin below it, so the bands still sum to one there.
    m_designSpectrum[std::size_t(m_dftLength - 1)] = weights[std::size_t(n - 1)];

    const cv::Ptr<cv::hal::DFT1D> inverse = makeDft(m_dftLength, true);
    apply(*inverse, m_designSpectrum, m_designTime);

    // Falls from 1 at t = 0 through about 0.707 at half a hop to 0 at one hop. The weights of all
    // bands together form a single impulse at t = 0, which the factor of 1 leaves alone, so the
    // tapered bands still sum to one.
    auto taper = [hop](int t) {
        const float c = float(std::cos(M_PI * t / (2.0 * hop)));
        const float inner = float(std::sin(M_PI / 2.0 * double(c * c)));
        return float(std::sin(M_PI / 2.0 * double(inner * inner)));
    };
    for (int t = 0; t < m_dftLength; ++t) {
        float factor = 0.0f;
        if (t < hop)
            factor = taper(t);
        else if (t >= 3 * hop)
            factor = taper(m_dftLength - t);
        m_designTime[std::size_t(t)] *= factor;
    }

    apply(*m_forward, m_designTime, m_designSpectrum);
    const float scale = float(4 * hop);
    weights[0] = m_designSpectrum[0] / scale;
    for (int j = 1; j < n; ++j)
        weights[std::size_t(j)] = m_designSpectrum[std::size_t(2 * j - 1)] / scale;
}

std::vector<std::vector<float>>& BandSplitterFft::split(const std::vector<float>& block)
{
    return split(block, BandTask());
}

std::vector<std::vector<float>>& BandSplitterFft::split(const std::vector<float>& block, const BandTask& eachBand)
{
    m_overlap.put(block);

    // Every frame's spectrum first, so that the bands then go through all
    // frames in one parallel loop rather than one loop a frame.
    const int hop = m_hop;
    const float norm = float(0.25 / hop);
    const int frames = int(m_spectra.size());
    for (int frame = 0; frame < frames; ++frame) {
        std::fill(m_frame.begin(), m_frame.end(), 0.0f);
        const float* source = m_overlap.ptr - 2 * hop + frame * hop;
        for (int k = 0; k < 2 * hop; ++k) {
            const float w = k <= hop ? m_window[std::size_t(k)] : m_window[std::size_t(2 * hop - k)];
            // The hop of zeros on either side gives the filter room to spread by up to hop - 1
            // samples each way inside the 4-hop transform.
            m_frame[std::size_t(hop + k)] = source[k] * (w * norm);
        }
        apply(*m_forward, m_frame, m_spectra[std::size_t(frame)]);
    }

    if (m_bandCount > 0) {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, m_bandCount, 1),
            [this, frames, &eachBand](const tbb::blocked_range<int>& range) {
                for (int band = range.begin(); band != range.end(); ++band) {
                    // Frames must run in ascending order: each one adds to hops that the frame
                    // before it has already overwritten.
                    for (int frame = 0; frame < frames; ++frame)
                        processBand(band, frame);
                    if (eachBand)
                        eachBand(band, m_bandOutputs[std::size_t(band)]);
                }
            },
            tbb::auto_partitioner());
    }
    // One shift per frame, held back until here because the frames above are found by their offset
    // from a ptr that must not move meanwhile.
    for (int frame = 0; frame < frames; ++frame)
        m_overlap.shift();
    return m_bandOutputs;
}

// Task body: reads the frame's shared spectrum and the weights, writes only its own band.
void BandSplitterFft::processBand(int band, int frame)
{
    const std::vector<float>& weights = m_bandWeights[std::size_t(band)];
    std::vector<float>& spectrum = m_bandSpectra[std::size_t(band)];
    std::vector<float>& result = m_bandResults[std::size_t(band)];
    const std::vector<float>& input = m_spectra[std::size_t(frame)];
    const int n = m_binsPerBand;

    // The packed layout keeps bin j's real part at 2j - 1 and its imaginary part at 2j. Both take
    // the same real weight, so the phase is unchanged.
    spectrum[0] = input[0] * weights[0];
    for (int j = 1; j < n; ++j) {
        const std::size_t re = std::size_t(2 * j - 1);
        spectrum[re] = input[re] * weights[std::size_t(j)];
        spectrum[re + 1] = input[re + 1] * weights[std::size_t(j)];
    }
    const std::size_t nyquist = std::size_t(m_dftLength - 1);
    spectrum[nyquist] = input[nyquist] * weights[std::size_t(n - 1)];
    apply(*m_inverse[std::size_t(band)], spectrum, result);

    // Overlap-add; the last hop is one no earlier frame reached, so it is
    // overwritten, which also clears what a previous block left there.
    const int hop = m_hop;
    // With blocks of 2048 and a hop of 512, frame 0 covers entries 2560 to 4607 and frame 3 covers
    // 4096 to 6143, the end of the buffer.
    float* out = m_bandOutputs[std::size_t(band)].data() + 2 * m_blockSize + hop * (frame - 3);
    for (int t = 0; t < 3 * hop; ++t)
        out[t] += result[std::size_t(t)];
    std::copy(result.begin() + 3 * hop, result.begin() + 4 * hop, out + 3 * hop);
}

std::vector<float> BandSplitterFft::mix(const std::vector<float>& gains)
{
    std::vector<float> out;
    mixInto(gains, out);
    return out;
}

void BandSplitterFft::mixInto(const std::vector<float>& gains, std::vector<float>& out)
{
    assert(gains.size() >= std::size_t(m_bandCount));
    const std::size_t blockSize = std::size_t(m_blockSize);
    out.assign(blockSize, 0.0f);
    for (int band = 0; band < m_bandCount; ++band) {
        std::vector<float>& values = m_bandOutputs[std::size_t(band)];
        const float gain = gains[std::size_t(band)];
        for (std::size_t k = 0; k < blockSize; ++k)
            out[k] += values[k] * gain;
        // Advance by one block; the last block is overwritten by the next split.
        std::copy(values.begin() + std::ptrdiff_t(blockSize), values.end(), values.begin());
    }
}

// The filters are zero-phase and the bands share one delay, so a look-ahead in samples needs no
// correction.
int BandSplitterFft::alignDelay(int samples)
{
    return samples;
}
