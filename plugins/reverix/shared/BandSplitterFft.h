#pragma once

#include "IBandSplitter.h"
#include "MemoryNeed.h"
#include "Overlap.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

#include <functional>
#include <vector>

// Spectral band splitter: each band is the input through a zero-phase FIR
// filter of at most 2 x hop - 1 taps, run as short-time Fourier transforms
// with overlap-add. Neighbouring bands cross over with complementary
// sine-squared slopes, so at unit gains the bands add up to the input delayed
// by exactly two blocks.
//
// Band outputs are 3 blocks long: entries 0 .. B - 1 are this call's band
// samples, the entries beyond carry the band's continuation, which callers
// may read as look-ahead (alignDelay).
class BandSplitterFft : public IBandSplitter
{
public:
    // `frequencies` ascending, every one below sampleRate / 2; hop = blockSize / divisor.
    BandSplitterFft(int sampleRate, int blockSize, std::vector<float> frequencies, int divisor);
    // What the constructor allocates, transforms included.
    static MemoryNeed need(int blockSize, int bandCount, int divisor);
    BandSplitterFft(const BandSplitterFft&) = delete;
    BandSplitterFft& operator=(const BandSplitterFft&) = delete;

    // Work on one band's finished output for this call, run in that band's task.
    using BandTask = std::function<void(int band, std::vector<float>& values)>;

    // `block` must hold exactly blockSize samples.
    std::vector<std::vector<float>>& split(const std::vector<float>& block) override;
    // As split(), and `eachBand` then runs on each band in the task that made
    // it: per-band work needs no parallel loop of its own. `eachBand` must
    // touch nothing another band's call writes.
    std::vector<std::vector<float>>& split(const std::vector<float>& block, const BandTask& eachBand);
    std::vector<float> mix(const std::vector<float>& gains) override;
    // As mix(), into `out` (resized to the block size), so a caller that
    // keeps `out` allocates nothing.
    void mixInto(const std::vector<float>& gains, std::vector<float>& out);
    int alignDelay(int samples) override;

    int blockSize() const { return m_blockSize; }
    int hop() const { return m_hop; }
    int dftLength() const { return m_dftLength; }
    int bandLength() const { return m_bandLength; }
    int bandCount() const { return m_bandCount; }
    const std::vector<float>& bandWeights(int band) const { return m_bandWeights[band]; }

private:
    std::vector<float> designWeights(double sampleRate, int band) const;
    void realiseZeroPhase(std::vector<float>& weights);
    void processBand(int band, int frame);

    int m_blockSize;
    int m_hop;
    int m_bandLength;
    int m_binsPerBand;
    int m_dftLength;
    int m_bandCount;
    std::vector<std::vector<float>> m_bandWeights;
    std::vector<std::vector<float>> m_spectra; // one per frame of a block
    std::vector<float> m_frame;
    std::vector<float> m_designTime;
    std::vector<float> m_designSpectrum;
    std::vector<float> m_window;
    std::vector<std::vector<float>> m_bandOutputs;
    Overlap m_overlap;
    std::vector<float> m_frequencies;

    // Transform plans and per-band scratch are made once, so a split neither
    // allocates nor shares writable state between the band tasks.
    cv::Ptr<cv::hal::DFT1D> m_forward;
    std::vector<cv::Ptr<cv::hal::DFT1D>> m_inverse; // one per band
    std::vector<std::vector<float>> m_bandSpectra;
    std::vector<std::vector<float>> m_bandResults;
};
