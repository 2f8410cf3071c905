#pragma once

#include "MemoryNeed.h"
#include "RingBuffer.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Constants of the gain riding, fixed per sample rate.
struct LevelerSettings
{
    std::int32_t blockFrames = 0; // one measuring block, 50 ms
    std::int32_t sampleRate = 0;
    float gateDb = -36.6f;         // only louder blocks count for a passage's loudness
    float jumpDb = 10.0f;          // this far from the passage's loudness starts a new passage
    float maxGain = 17.0f;         // largest gain of a block (about +24.6 dB)
    float quietTargetDb = -12.0f;  // loudest block of a passage that is all but silent
    float loudTargetDb = -10.0f;   // loudest block of a passage without silent blocks
    float activityDb = -40.0f;     // a louder block counts as active
    float floorDb = -92.0f;        // a block whose new level lies below keeps unity gain

    static LevelerSettings forRate(unsigned int sampleRate);
};

struct BlockStat
{
    float rms = 0.0f;
    float levelDb = 0.0f;
    float meanSquare = 0.0f;
    float gatedEnergy = 0.0f;   // meanSquare summed over this and earlier gated blocks
    std::int32_t gatedCount = 0;
};

// A passage of blocks of similar loudness, `last` inclusive.
struct Segment
{
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// The levelling step: cuts each channel's stream into half-overlapping frames,
// measures the loudness of short blocks of the frame's peak envelope, moves
// every passage of similar loudness to a fixed level and overlap-adds the
// levelled frames into the next stage's rings.
class Leveler
{
public:
    Leveler(unsigned int sampleRate, std::size_t frameLength, std::size_t channels);
    // What the constructor allocates for a frame length.
    static MemoryNeed need(std::size_t frameLength);

    std::size_t frameLength() const { return m_frameLength; }
    const LevelerSettings& settings() const { return m_settings; }

    // Whether a whole frame waits in every input ring and every output ring
    // has room for its hand-over, so that the step never waits on a ring.
    bool ready(std::vector<RingBuffer>& in, std::vector<RingBuffer>& out, std::mutex& mutex) const;
    // One step: reads a frame per channel, advances by half a frame, levels
    // the frame and hands half a frame per channel on. Call only when ready().
    void step(std::vector<RingBuffer>& in, std::vector<RingBuffer>& out, std::mutex& mutex);

    // The gain analysis of one peak envelope: returns the smoothed gains, one
    // per block plus one (the curve's end point); each block's gain ramps
    // linearly to the next one's.
    const std::vector<float>& analyse(const float* peaks, std::size_t count);
    // The block gains before smoothing, of the last analyse().
    const std::vector<float>& blockGains() const { return m_gains; }
    std::size_t blockCount() const { return m_measured.size(); }
    // Multiplies `count` values by the gain curve of the last analyse().
    void applyGains(float* values, std::size_t count) const;

private:
    void measure(const float* peaks, std::size_t count);
    void relevel();
    void findPassages();

    LevelerSettings m_settings;
    std::size_t m_frameLength;
    std::vector<float> m_window;
    std::vector<std::vector<float>> m_frames;
    std::vector<std::vector<float>> m_accumulators;
    std::vector<float> m_peaks;

    std::vector<BlockStat> m_measured;
    std::vector<BlockStat> m_current;
    std::vector<float> m_newLevels;
    std::vector<Segment> m_passages;
    std::vector<float> m_gains;
    std::vector<float> m_smoothed;
};
