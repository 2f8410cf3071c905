/*
 * Evens out loudness in half-overlapping frames and joins them again by windowed addition. step()
 * takes a frame from each input ring, builds one peak track from the loudest channel at every
 * sample and passes it to analyse(). That measures short blocks, groups them into passages, shifts
 * the passages to target levels and turns the change into a smoothed gain curve. applyGains()
 * scales each channel with this shared curve, relying on m_measured and m_smoothed from the latest
 * analyse(). ready() must have returned true before step() runs.
 */
#include "Leveler.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {
constexpr unsigned int kSampleBytes = sizeof(float);

// Gain smoothing kernel over the blocks d = -3 .. +4 around each block; it sums
// to 1 and is centred half a block ahead, where the linear ramp is heading.
constexpr int kKernelFirst = -3;
constexpr float kKernel[] = {0.1183f, 0.1239f, 0.1279f, 0.1299f, 0.1299f, 0.1279f, 0.1239f, 0.1183f};

// Stays in place for a block that no passage covers; relevel() turns it into an rms of 0.00001.
constexpr float kUnsetLevelDb = -100.0f;
} // namespace

// The block length is truncated to whole frames: 48000 Hz gives 2400, 22050 Hz gives 1102.
LevelerSettings LevelerSettings::forRate(unsigned int sampleRate)
{
    LevelerSettings settings;
    settings.blockFrames = std::int32_t(0.05 * sampleRate);
    settings.sampleRate = std::int32_t(sampleRate);
    return settings;
}

// Must follow the constructor: m_frames and m_accumulators exist per channel, m_window and m_peaks
// once. The short per-block lists are not counted.
MemoryNeed Leveler::need(std::size_t frameLength)
{
    // A frame and half a frame per channel; the window and the peaks once.
    return MemoryNeed::eachChannel(MemoryNeed::floats(frameLength + frameLength / 2))
        + MemoryNeed::once(MemoryNeed::floats(2 * frameLength));
}

Leveler::Leveler(unsigned int sampleRate, std::size_t frameLength, std::size_t channels)
    : m_settings(LevelerSettings::forRate(sampleRate))
    , m_frameLength(frameLength)
    , m_window(frameLength)
    , m_frames(channels, std::vector<float>(frameLength, 0.0f))
    , m_accumulators(channels, std::vector<float>(frameLength / 2, 0.0f))
    , m_peaks(frameLength, 0.0f)
{
    const double pi = 3.14159265358979323846;
    // A raised cosine whose halves, laid over each other, add up to a nearly constant 1.077, so
    // the overlapped frames join without a dip.
    for (std::size_t j = 0; j < frameLength; ++j)
        m_window[j] = float(0.53836 - 0.46164 * std::cos(2.0 * pi * double(j) / double(frameLength - 1)));

    // The analysis runs every step; size its work space once.
    const std::size_t maxBlocks = m_settings.blockFrames > 0 ? frameLength / m_settings.blockFrames + 2 : 2;
    m_measured.reserve(maxBlocks);
    m_current.reserve(maxBlocks);
    m_newLevels.reserve(maxBlocks);
    m_passages.reserve(maxBlocks);
    // One more than the blocks, for the end point analyse() appends.
    m_gains.reserve(maxBlocks + 1);
    m_smoothed.reserve(maxBlocks + 1);
}

// Checks all rings before anything moves, so step() never advances some channels and leaves others
// behind. Input needs a whole frame, output only half of one, because that is what a step hands
// over.
bool Leveler::ready(std::vector<RingBuffer>& in, std::vector<RingBuffer>& out, std::mutex& mutex) const
{
    const unsigned int frameBytes = unsigned(m_frameLength) * kSampleBytes;
    const unsigned int handOverBytes = unsigned(m_frameLength / 2) * kSampleBytes;
    for (const RingBuffer& ring : in)
        if (ring.getDataSize(&mutex) < frameBytes)
            return false;
    for (const RingBuffer& ring : out)
        if (ring.getFreeSpace(&mutex) < handOverBytes)
            return false;
    return true;
}

void Leveler::step(std::vector<RingBuffer>& in, std::vector<RingBuffer>& out, std::mutex& mutex)
{
    const std::size_t half = m_frameLength / 2;
    const unsigned int frameBytes = unsigned(m_frameLength) * kSampleBytes;
    const unsigned int halfBytes = unsigned(half) * kSampleBytes;
    const std::size_t channels = std::min({m_frames.size(), in.size(), out.size()});

    // ready() saw a whole frame in every ring, and this is their only reader.
    for (std::size_t c = 0; c < channels; ++c) {
        const bool read = in[c].readFront(m_frames[c].data(), frameBytes, 0, &mutex);
        // Only half is dropped; the second half stays queued and becomes the first half of the
        // next frame.
        const bool removed = in[c].popFront(halfBytes, 0, &mutex);
        assert(read && removed && "the levelling step starts only with a whole frame in every channel");
        (void)read;
        (void)removed;
    }

    // Taking the maximum over the channels gives them one common gain curve, which preserves the
    // balance between them.
    std::fill(m_peaks.begin(), m_peaks.end(), 0.0f);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t j = 0; j < m_frameLength; ++j)
            m_peaks[j] = std::max(m_peaks[j], std::fabs(m_frames[c][j]));

    analyse(m_peaks.data(), m_frameLength);

    const std::size_t quarter = m_frameLength / 4;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float>& frame = m_frames[c];
        std::vector<float>& accumulator = m_accumulators[c];
        applyGains(frame.data(), m_frameLength);

        // An empty accumulator (fresh buffers, or a silent second half) takes
        // the first half as it is instead of its windowed rise.
        if (accumulator[0] == 0.0f && accumulator[10] == 0.0f && accumulator[quarter] == 0.0f) {
            std::copy_n(frame.begin(), half, accumulator.begin());
        } else {
            for (std::size_t k = 0; k < half; ++k)
                accumulator[k] += frame[k] * m_window[k];
        }

        // ready() saw room in every output ring, and this is their only writer.
        const bool pushed = out[c].pushBack(accumulator.data(), halfBytes, 0, &mutex);
        assert(pushed && "the levelling step starts only with room in every channel");
        (void)pushed;

        // Saves the falling half of this frame for the next step, which adds its own rising half
        // over the same samples. It must come after the push, since it overwrites what was just
        // sent.
        for (std::size_t k = 0; k < half; ++k)
            accumulator[k] = frame[half + k] * m_window[half + k];
    }
}

// Fills m_measured with one entry per block. The loop also ends when exactly one whole block
// remains, so 192000 peaks in blocks of 2400 give 79 entries, not 80.
void Leveler::measure(const float* peaks, std::size_t count)
{
    const std::size_t blockFrames = std::size_t(std::max(1, m_settings.blockFrames));
    m_measured.clear();
    float gatedEnergy = 0.0f;
    std::int32_t gatedCount = 0;
    std::size_t position = 0;
    while (position < count) {
        const std::size_t taken = std::min(blockFrames, count - position);
        float sum = 0.0f;
        for (std::size_t k = 0; k < taken; ++k)
            sum += peaks[position + k] * peaks[position + k];
        BlockStat block;
        // The tiny offset keeps digital silence at a finite -80 dB.
        block.meanSquare = float(double(sum / float(taken)) + 1e-8);
        block.rms = std::sqrt(block.meanSquare);
        block.levelDb = 20.0f * std::log10(block.rms);
        if (block.levelDb > m_settings.gateDb) {
            gatedEnergy += block.meanSquare;
            ++gatedCount;
        }
        // Running totals, so findPassages() gets the energy of any stretch by subtracting two
        // entries.
        block.gatedEnergy = gatedEnergy;
        block.gatedCount = gatedCount;
        m_measured.push_back(block);
        position += taken;
        // The remainder of a frame shorter than a further whole block stays unmeasured.
        if (count - position <= blockFrames)
            break;
    }
}

// Splits m_current into stretches of similar loudness. Each further block joins the current
// passage if it lies below the gate or within jumpDb of the passage's mean gated level; otherwise
// it opens a new one.
void Leveler::findPassages()
{
    const int blocks = int(m_current.size());
    const int blocksPerSecond = m_settings.sampleRate / std::max(1, m_settings.blockFrames);
    m_passages.clear();
    // A passage starts with a second of blocks after its first one, without comparison: at 20
    // blocks per second this is 0 to 20, cut at the last block.
    m_passages.push_back({0, std::min(blocks - 1, int(float(m_settings.sampleRate) / float(m_settings.blockFrames)))});

    int i = m_passages.back().last;
    while (i < blocks - 2) {
        Segment& passage = m_passages.back();
        const int j = i + 1;
        const float level = m_current[j].levelDb;
        if (level < m_settings.gateDb) {
            passage.last = j;
        } else {
            float energy = m_current[i].gatedEnergy;
            float count = float(m_current[i].gatedCount);
            if (passage.first > 0) {
                energy -= m_current[passage.first - 1].gatedEnergy;
                count -= float(m_current[passage.first - 1].gatedCount);
            }
            const float passageDb = 20.0f * std::log10(std::sqrt(energy / count));
            // A passage without a gated block yet has no loudness to compare with.
            if (std::isfinite(passageDb) && std::fabs(passageDb - level) < m_settings.jumpDb)
                passage.last = j;
            else
                m_passages.push_back({j, std::min(j + blocksPerSecond, blocks - 1)});
        }
        // Read through back() again, because push_back() may have moved the list and left the
        // passage reference dangling.
        i = m_passages.back().last;
    }
}

// Shifts each passage as a whole, so its loudest block lands on the target and the differences
// inside it survive: -30 and -24 dB with a target of -20 become -26 and -20.
void Leveler::relevel()
{
    findPassages();

    m_newLevels.assign(m_current.size(), kUnsetLevelDb);
    for (const Segment& passage : m_passages) {
        int active = 0;
        float loudest = -10000.0f;
        for (int k = passage.first; k <= passage.last; ++k) {
            if (m_current[k].levelDb > m_settings.activityDb)
                ++active;
            loudest = std::max(loudest, m_current[k].levelDb);
        }
        const float silentShare = 1.0f - float(active) / float(passage.last - passage.first + 1);
        if (active < 3 || silentShare > 0.95f) {
            // Too little activity to judge: keep what was measured.
            for (int k = passage.first; k <= passage.last; ++k)
                m_newLevels[k] = m_measured[k].levelDb;
        } else {
            // Slides from the loud target, when every block is active, towards the quiet one as
            // the share of inactive blocks grows.
            const float target =
                silentShare * (m_settings.quietTargetDb - m_settings.loudTargetDb) + m_settings.loudTargetDb;
            for (int k = passage.first; k <= passage.last; ++k)
                m_newLevels[k] = m_current[k].levelDb - loudest + target;
        }
    }

    // The totals are rebuilt from the new levels because the next findPassages() call reads them.
    float gatedEnergy = 0.0f;
    std::int32_t gatedCount = 0;
    for (std::size_t k = 0; k < m_current.size(); ++k) {
        BlockStat& block = m_current[k];
        block.levelDb = m_newLevels[k];
        block.rms = std::pow(10.0f, m_newLevels[k] / 20.0f);
        block.meanSquare = block.rms * block.rms;
        if (block.levelDb > m_settings.gateDb) {
            gatedEnergy += block.meanSquare;
            ++gatedCount;
        }
        block.gatedEnergy = gatedEnergy;
        block.gatedCount = gatedCount;
    }
}

// The second relevel() regroups the already shifted levels, so passages that now match can merge.
// The returned reference is to m_smoothed, which the next call overwrites.
const std::vector<float>& Leveler::analyse(const float* peaks, std::size_t count)
{
    measure(peaks, count);
    m_current = m_measured;
    relevel();
    relevel();

    const std::size_t blocks = m_current.size();
    m_gains.resize(blocks);
    for (std::size_t k = 0; k < blocks; ++k) {
        // Gain is the final rms over the measured one, covering both passes at once. The divisor
        // cannot be zero, as measure() keeps it at about 0.0001 or above.
        if (m_current[k].levelDb < m_settings.floorDb)
            m_gains[k] = 1.0f;
        else
            m_gains[k] = std::min(m_settings.maxGain, m_current[k].rms / m_measured[k].rms);
    }
    // A falling gain takes effect one block early, so the ramp is down in time.
    for (std::size_t k = 0; k + 1 < blocks; ++k)
        m_gains[k] = std::min(m_gains[k], m_gains[k + 1]);
    // Ramps run from point k to k + 1, so there must be one point more than blocks.
    m_gains.push_back(0.0f);

    const int points = int(m_gains.size());
    m_smoothed.resize(m_gains.size());
    for (int k = 0; k < points; ++k) {
        float sum = 0.0f;
        for (int t = 0; t < int(std::size(kKernel)); ++t) {
            const int index = k + kKernelFirst + t;
            // Neighbours outside the list add nothing, so the curve sinks at both ends: with all
            // block gains at 1, the first point is about 0.63 and the last about 0.37.
            if (index >= 0 && index < points)
                sum += kKernel[t] * m_gains[index];
        }
        m_smoothed[k] = sum;
    }
    // blockGains() reports the block gains without the appended end point.
    m_gains.pop_back();
    return m_smoothed;
}

// Ramps linearly across each measured block; samples beyond the last one keep their value.
void Leveler::applyGains(float* values, std::size_t count) const
{
    const std::size_t blockFrames = std::size_t(std::max(1, m_settings.blockFrames));
    const std::size_t blocks = m_measured.size();
    for (std::size_t k = 0; k < blocks; ++k) {
        const double from = m_smoothed[k];
        const double to = m_smoothed[k + 1];
        for (std::size_t i = 0; i < blockFrames; ++i) {
            const std::size_t x = k * blockFrames + i;
            if (x >= count)
                return;
            // Reaches the end value on the block's last sample, where the next block starts; a
            // one-frame block avoids dividing by zero.
            const double ramp = blockFrames > 1 ? double(i) / double(blockFrames - 1) : 0.0;
            values[x] *= float(from + (to - from) * ramp);
        }
    }
}
