#pragma once

#include "BandSplitterLr.h"

#include <vector>

// Keeps a processed signal in each of three bands (below 500 Hz, 500 to
// 4000 Hz, above) by its own share, and the unprocessed signal in the rest.
// Both go through matching crossovers: shares of one give the processed signal
// and shares of zero the unprocessed one, through the same all-pass. Each
// blend carries the crossovers' state on, so the blocks must be consecutive.
class BandBlend
{
public:
    BandBlend(int sampleRate, int blockSize);

    // Whether blend() at these shares would differ from the processed signal.
    static bool changes(float low, float mid, float high) { return low < 1.0f || mid < 1.0f || high < 1.0f; }

    // `processed` and `unprocessed` hold blockSize samples; `processed`
    // becomes the blend. Allocates nothing.
    void blend(const float* unprocessed, float* processed, float low, float mid, float high);

private:
    BandSplitterLr m_unprocessed;
    BandSplitterLr m_processed;
    std::vector<float> m_block;
    std::vector<float> m_shares;
};
