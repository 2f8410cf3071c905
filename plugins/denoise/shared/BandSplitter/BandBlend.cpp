/*
 * Runs both signals through identical crossovers and sums them with complementary shares: a low
 * share of 0.25 gives 0.25 of the processed low band plus 0.75 of the unprocessed one.
 */
#include "BandBlend.h"

#include <algorithm>

BandBlend::BandBlend(int sampleRate, int blockSize)
    : m_unprocessed(sampleRate, blockSize, std::vector<double>{500.0, 4000.0})
    , m_processed(sampleRate, blockSize, std::vector<double>{500.0, 4000.0})
    , m_block(std::size_t(blockSize), 0.0f)
    , m_shares(3, 0.0f)
{
}

void BandBlend::blend(const float* unprocessed, float* processed, float low, float mid, float high)
{
    std::copy_n(unprocessed, m_block.size(), m_block.begin());
    m_unprocessed.split(m_block);
    std::copy_n(processed, m_block.size(), m_block.begin());
    m_processed.split(m_block);

    m_shares = {low, mid, high}; // same length: no allocation
    // Overwrites the caller's input, so both splits must be done by now.
    m_processed.mixInto(m_shares, processed);
    m_shares = {1.0f - low, 1.0f - mid, 1.0f - high};
    m_unprocessed.mixInto(m_shares, m_block.data());
    for (std::size_t i = 0; i < m_block.size(); ++i)
        processed[i] += m_block[i];
}
