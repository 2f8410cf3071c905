/*
 * Peels a block into bands from the lowest crossover upward: each step low-passes what is left
 * into one band and high-passes a copy for the next step. The lower bands then go through the
 * all-passes of the crossovers they skipped, and mixing sums the stored bands by gain. The filters
 * run on from block to block, so blocks must arrive in stream order.
 */
#include "BandSplitterLr.h"

#include <algorithm>

namespace {
// Butterworth sections; two in cascade make the Linkwitz-Riley pair.
constexpr double kCrossoverQ = 0.70710677f;
// The unit-gain sum of a Linkwitz-Riley pair is the 2nd-order all-pass with
// the Butterworth Q, so that is the phase the bands below a crossover need.
constexpr double kAllPassQ = kCrossoverQ;
} // namespace

BandSplitterLr::BandSplitterLr(int sampleRate, int blockSize, const std::vector<double>& crossovers)
    : m_blockSize(std::max(0, blockSize))
{
    design(sampleRate, std::vector<float>(crossovers.begin(), crossovers.end()));
}

BandSplitterLr::BandSplitterLr(int sampleRate, int blockSize, const std::vector<float>& crossovers)
    : m_blockSize(std::max(0, blockSize))
{
    design(sampleRate, crossovers);
}

MemoryNeed BandSplitterLr::need(int blockSize, std::size_t crossovers)
{
    return MemoryNeed::once(MemoryNeed::floats((crossovers + 1) * std::size_t(blockSize)));
}

void BandSplitterLr::design(int sampleRate, const std::vector<float>& crossovers)
{
    // Crossovers must be in ascending order, because split() takes each band out of what the
    // previous high-pass left.
    const std::size_t n = crossovers.size();
    for (float frequency : crossovers) {
        LrCrossover crossover{sampleRate, frequency, {}, {}};
        for (auto& section : crossover.lowPass)
            section = Dsp::Biquad::lowPass(sampleRate, frequency, kCrossoverQ);
        for (auto& section : crossover.highPass)
            section = Dsp::Biquad::highPass(sampleRate, frequency, kCrossoverQ);
        m_crossovers.push_back(crossover);
        // Each band gets its own copy, since a filter's state belongs to one signal; split() uses
        // only the copies with j < k.
        m_allPasses.emplace_back(n, Dsp::Biquad::allPass(sampleRate, frequency, kAllPassQ));
    }
    m_bands.assign(n + 1, std::vector<float>(m_blockSize, 0.0f));
}

std::vector<std::vector<float>>& BandSplitterLr::split(const std::vector<float>& block)
{
    const std::size_t n = m_crossovers.size();
    const std::size_t size = m_blockSize;
    // A short block is padded with zeros and a long one cut, so the filters always advance by
    // m_blockSize samples.
    const std::size_t count = std::min(size, block.size());
    auto load = [&](std::vector<float>& band) {
        std::copy_n(block.begin(), count, band.begin());
        std::fill(band.begin() + count, band.end(), 0.0f);
    };

    // Without crossovers there is only one band, so m_bands[1] below would not exist.
    if (n == 0) {
        load(m_bands[0]);
        return m_bands;
    }

    load(m_bands[0]);
    load(m_bands[1]);
    for (auto& section : m_crossovers[0].lowPass)
        section.process(m_bands[0].data(), size);
    for (auto& section : m_crossovers[0].highPass)
        section.process(m_bands[1].data(), size);

    for (std::size_t k = 1; k < n; ++k) {
        // The copy must come before the low-pass, which overwrites band k in place.
        m_bands[k + 1] = m_bands[k]; // same size: no allocation
        for (auto& section : m_crossovers[k].lowPass)
            section.process(m_bands[k].data(), size);
        for (auto& section : m_crossovers[k].highPass)
            section.process(m_bands[k + 1].data(), size);
    }

    // With three crossovers, band 0 takes all-passes 1 and 2, band 1 takes 2, and bands 2 and 3
    // take none.
    for (std::size_t j = 0; j + 1 < n; ++j)
        for (std::size_t k = j + 1; k < n; ++k)
            m_allPasses[k][j].process(m_bands[j].data(), size);

    return m_bands;
}

std::vector<float> BandSplitterLr::mix(const std::vector<float>& gains)
{
    std::vector<float> result(m_blockSize);
    mixInto(gains, result.data());
    return result;
}

void BandSplitterLr::mixInto(const std::vector<float>& gains, float* out) const
{
    std::fill_n(out, m_blockSize, 0.0f);
    // Bands without a gain stay out of the sum; surplus gains are ignored.
    const std::size_t bands = std::min(gains.size(), m_bands.size());
    for (std::size_t i = 0; i < bands; ++i) {
        const float gain = gains[i];
        const std::vector<float>& band = m_bands[i];
        for (int s = 0; s < m_blockSize; ++s)
            out[s] += band[s] * gain;
    }
}

int BandSplitterLr::alignDelay(int)
{
    return 0;
}
