#pragma once

#include "Biquad.h"
#include "IBandSplitter.h"
#include "MemoryNeed.h"

#include <vector>

// A chain of 4th-order Linkwitz-Riley crossovers. Every band passes, once,
// either the crossover filters or the matching all-pass of every crossover, so
// all bands share one phase response and their unit-gain sum is an all-pass.
class BandSplitterLr : public IBandSplitter
{
public:
    BandSplitterLr(int sampleRate, int blockSize, const std::vector<double>& crossovers);
    BandSplitterLr(int sampleRate, int blockSize, const std::vector<float>& crossovers);
    // The band buffers a splitter of this block size and crossover count takes.
    static MemoryNeed need(int blockSize, std::size_t crossovers);

    std::vector<std::vector<float>>& split(const std::vector<float>& block) override;
    std::vector<float> mix(const std::vector<float>& gains) override;
    // As mix(), into `out` (blockSize samples), allocating nothing.
    void mixInto(const std::vector<float>& gains, float* out) const;
    int alignDelay(int samples) override;

private:
    struct LrCrossover
    {
        int sampleRate;
        float frequency;
        Dsp::Biquad lowPass[2];
        Dsp::Biquad highPass[2];
    };

    void design(int sampleRate, const std::vector<float>& crossovers);

    std::vector<LrCrossover> m_crossovers;
    // m_allPasses[k][j]: the all-pass at crossover k's frequency for band j (< k).
    std::vector<std::vector<Dsp::Biquad>> m_allPasses;
    int m_blockSize;
    std::vector<std::vector<float>> m_bands;
};
