#pragma once

#include "AUBase.h"
#include "DisplayRings.h"
#include "IBandSplitter.h"
#include "LevelMeter.h"
#include "MemoryNeed.h"
#include "RingBuffer.h"

#include <QAudioFormat>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Denoise;

enum DenoisePropertyId : AudioUnitPropertyID
{
    kPropertyId_ReservedHushara = 64001,
    kPropertyId_LevelHushara = 64002,          // double, dB, read-only
    kPropertyId_PeakHoldHushara = 64003,       // double, dB, writable
    kPropertyId_SnapshotHushara = 64004,       // WaveformSnapshot*, read-only, caller deletes
    kPropertyId_SnapshotFramesHushara = 64005, // int32, read-only
    kPropertyId_FramesPerBarHushara = 64007,   // int32, write-only
    // The noise model blob. GetProperty takes a std::vector<char>* and fills it
    // with the whole blob (empty without a model), so the read can never
    // overrun the caller's storage. SetProperty takes the blob's bytes.
    kPropertyId_NoiseModelHushara = 64008,
};

// The room-noise reducer ("Hushara"): cuts each channel into frames of 2048
// samples at a hop of 256, lets the Denoise engine reduce the noise of each
// frame and overlap-adds the results. Until a noise sample is taken it passes
// the audio through, delayed like the processed audio (2048 frames). After the
// sample, the processed audio is mixed with the dry audio per band (Low, Mid,
// High) and by strength, and the output gain applies.
class DenoiseUnit : public AUBase
{
    Q_OBJECT

public:
    static constexpr int kFrameSize = 2048;
    static constexpr int kHop = 256;
    // Status of SetProperty for a blob the engine refuses, and for a write too short for its type.
    static constexpr int kModelRefused = -2;
    static constexpr int kInvalidPropertyValue = -1;
    // Format Initialize cannot work with.
    static constexpr int kFormatNotSupported = -1;

    DenoiseUnit();
    ~DenoiseUnit() override;

    int Initialize(QAudioFormat format) override;
    int GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element, unsigned int& size,
                        unsigned char& writable) override;
    int GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data) override;
    int SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                    unsigned int size) override;
    int Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp& time,
               unsigned int frames) override;
    double GetLatency() override;
    double GetTailTime() override;
    void resetData() override;

    // What the unit allocates for a stream of this rate.
    static MemoryNeed memoryNeed(unsigned int sampleRate);

private:
    static std::size_t displayWindow(unsigned int sampleRate);

    struct ChannelInfo
    {
        int warmUp = -1; // -1: not primed; otherwise hops still to run before output
        RingBuffer inRing;
        RingBuffer outRing;
        std::vector<float> overlap; // element 0 is the next output sample
        std::unique_ptr<IBandSplitter> drySplitter;
        std::unique_ptr<IBandSplitter> wetSplitter;
    };

    struct Mix
    {
        bool active;
        double strength;
        float low;
        float mid;
        float high;
    };

    void cleanChannelsInfo();
    // One Render step of at most kMaxStepFrames frames; returns its output peak.
    float renderStep(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, unsigned int offset,
                     unsigned int frames, const Mix& mix, bool applyGain, float gain);
    void processChannel(ChannelInfo& channel, const Mix& mix);
    void emitHop(ChannelInfo& channel, const Mix& mix);

    // Render works in steps of at most this many frames, so its buffers are sized once.
    static constexpr unsigned int kMaxStepFrames = 4096;

    QAudioFormat m_format;
    std::mutex m_mutex; // Render against the model properties, Initialize and resetData
    std::vector<float> m_frame;
    std::vector<char> m_scratch;
    std::atomic<unsigned int> m_sampleRate{0}; // read by the property calls without the lock
    LevelMeter m_meter;
    DisplayRings m_display;
    std::vector<float> m_inputMix;
    std::vector<float> m_outputMix;
    std::vector<float> m_processed; // one engine frame
    std::vector<float> m_dryBlock;  // one hop for the band splitters
    std::vector<float> m_wetBlock;
    std::uint64_t m_framesRendered = 0;
    std::vector<std::unique_ptr<ChannelInfo>> m_channels;
    std::unique_ptr<Denoise> m_denoise;
};
