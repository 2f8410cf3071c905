#pragma once

#include "AUBase.h"
#include "Deverberator.h"
#include "DisplayRings.h"
#include "LevelMeter.h"
#include "MemoryNeed.h"
#include "RingBuffer.h"

#include <QAudioFormat>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

enum ReverixPropertyId : AudioUnitPropertyID
{
    kPropertyId_ReservedReverix = 64001,
    kPropertyId_LevelReverix = 64002,
    kPropertyId_PeakHoldReverix = 64003,
    kPropertyId_SnapshotReverix = 64004,
    kPropertyId_SnapshotFramesReverix = 64005,
    kPropertyId_FramesPerBarReverix = 64007,
};

// The classic echo remover: one dereverberator per channel, fed with blocks
// of 2048 samples, plus the output gain, a level meter with peak hold and the
// waveform display rings. Output frame 10240 + t is processed input frame t.
class ReverixAU : public AUBase
{
    Q_OBJECT

public:
    static constexpr int kBlockFrames = 2048;
    static constexpr int kLatencyFrames = 10240;

    ReverixAU();
    ~ReverixAU() override;

    // 0, or -1 when the channel records cannot be built (memory).
    int Initialize(QAudioFormat format) override;
    int GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element, unsigned int& size,
                        unsigned char& writable) override;
    int GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data) override;
    int SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                    unsigned int size) override;
    // Never throws: a call that fails (memory) hands its input through.
    int Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp& time,
               unsigned int frames) override;
    double GetLatency() override;
    double GetTailTime() override;
    void resetData() override;

    void cleanChannelsInfo();

    // What the unit allocates for a stream of this rate.
    static MemoryNeed memoryNeed(unsigned int sampleRate);

private:
    struct ChannelInfo
    {
        int startupCountdown = -1; // -1 until the first block, then 3 discarded start-up outputs
        RingBuffer input;
        RingBuffer oOutputWindow;
        RingBuffer bypassHistory; // the last three input blocks, the output while the effect is off
        std::unique_ptr<deverberator> dereverberator;
        std::vector<float> block; // one block on its way through the dereverberator
    };

    struct CallParameters
    {
        bool on;
        float gainFactor;
        float ratioAmount;
        float lowAmount;
        float midAmount;
        float highAmount;
    };

    static std::size_t displayFrames(std::uint32_t sampleRate);
    void createMissingDereverberators();
    void renderSlice(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, unsigned int offset,
                     unsigned int frames, const CallParameters& parameters, float& peak);
    void processBlocks(ChannelInfo& channel, const CallParameters& parameters);

    QAudioFormat m_format;
    deverberator::Settings m_settings;
    std::atomic<std::uint32_t> m_sampleRate{0}; // also read by the views' property calls
    LevelMeter m_meter;
    DisplayRings m_display;
    std::vector<float> m_inputMix;
    std::vector<float> m_outputMix;
    std::uint64_t m_framesRendered = 0;
    std::vector<std::unique_ptr<ChannelInfo>> m_channels;
    std::mutex m_renderMutex;
};
