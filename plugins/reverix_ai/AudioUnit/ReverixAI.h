#pragma once

// TBB and OpenCV before Qt (Qt's keywords break their headers).
#include "Deverberator.h"
#include "NetworkModel.h"

#include "AUBase.h"
#include "BandLimitedResampler.h"
#include "BandBlend.h"
#include "DisplayRings.h"
#include "LevelMeter.h"
#include "NeuralControls.h"
#include "RingBuffer.h"
#include "SlowReadRule.h"
#include "SlowWarning.h"
#include "WorkerExchange.h"
#include "WorkerThread.h"

#include <QAudioFormat>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

enum ReverixAIPropertyId : AudioUnitPropertyID
{
    kPropertyId_LevelReverixAI = 64001,
    kPropertyId_PeakHoldReverixAI = 64002,
    kPropertyId_SnapshotReverixAI = 64003,
    kPropertyId_SnapshotFramesReverixAI = 64004,
    kPropertyId_FramesPerBarReverixAI = 64006,
    kPropertyId_SlowWarningReverixAI = 64007,
    kPropertyId_AuxFlagReverixAI = 64008,
};

// The neural echo remover. On the render thread every channel first passes a
// dereverberator in blocks of 2048 samples; a worker thread then takes blocks
// of 0.512 s, converts their mono mix to 32000 Hz, runs the reverix_ai network
// over 16384 samples, converts the result back and mixes it into every
// channel by the strength and the two high-band options. Output frame L + t
// belongs to input frame t, L = 4096 + 2 x rate.
class ReverixAI : public AUBase
{
    Q_OBJECT

public:
    static constexpr unsigned int kNetworkRate = 32000;
    static constexpr int kDereverbBlock = 2048;

    ReverixAI();
    ~ReverixAI() override;

    int Initialize(QAudioFormat format) override;
    int GetPropertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned long element, unsigned int& size,
                        unsigned char& writable) override;
    int GetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, void* data) override;
    int SetProperty(AudioUnitPropertyID id, unsigned long scope, unsigned long element, const void* data,
                    unsigned int size) override;
    // 0, or -2 when the worker could not deliver every frame in time (those
    // frames carry the dereverberator stage's output instead). While the host
    // renders a file the call waits for the worker, so -2 then means only that
    // the worker was being stopped.
    int Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp& time,
               unsigned int frames) override;
    double GetLatency() override;
    double GetTailTime() override;
    void resetData() override;

    double getLatency() const;
    std::uint64_t getLatencyInFrames() const;
    // Latency in frames at `sampleRate`: 4096 + 2 x rate, the frames the host
    // removes for GetLatency() at that rate.
    static std::uint64_t latencyFrames(unsigned int sampleRate);
    // What the unit allocates for a stream of this rate, at its largest.
    static MemoryNeed memoryNeed(unsigned int sampleRate);

    // The dereverberator stage's fixed settings.
    static deverberator::Settings stageSettings();

    // Test and measurement seams.
    NetworkModel& network() { return m_network; }
    // Runs `model` in place of the compiled-in network. Waits for a render
    // call in progress; the worker, which reads the model without a lock, is
    // stopped first and the next render call starts it again.
    void useNetwork(NetworkModel model);
    void setOutputWait(std::chrono::milliseconds wait) { m_exchange.setOutputWait(wait); }

private:
    struct ChannelInfo
    {
        int startupCountdown = -1; // -1 until two blocks are buffered, then the start-up outputs to discard
        RingBuffer dereverbInput;  // input not yet taken as blocks
        RingBuffer history;        // the last three blocks handed to the dereverberator
        std::unique_ptr<deverberator> dereverberator;
        bool leadInPushed = false;    // the worker's first window has its left margin
        std::int64_t stagePosition = 0; // stream position of the stage's next output block
        std::vector<float> block;       // the block handed to the dereverberator, in place
        std::vector<float> firstBlocks; // buffered input while the first blocks are repeated
    };

    void setStreamFormat(unsigned int channels, unsigned int sampleRate);
    void renderChunk(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, unsigned int offset,
                     unsigned int frames, bool effectOn, float& peak, bool& late);
    unsigned int stageFramesDue(const ChannelInfo& channel, unsigned int frames) const;
    void runStage(unsigned int index, bool effectOn);
    void handToWorker(unsigned int index);

    void process();
    // One network pass over the `batch` windows in m_inputBlob into m_netOutput.
    void processData(int batch);

    QAudioFormat m_format;
    std::atomic<int> m_formatRate{0}; // for property calls from the user-interface thread
    deverberator::Settings m_settings;

    WorkerThread m_worker;
    WorkerExchange m_exchange;
    NeuralControls m_controls;

    // Blends 32000 Hz material, so it is designed for that rate.
    BandBlend m_bandBlend;

    unsigned int m_sampleRate = 0;
    unsigned int m_window = 0; // W: the network block at the stream rate
    unsigned int m_margin = 0; // M: context on either side of the hop
    std::uint64_t m_latency = 0;
    // The windows of one pass, one after another:
    std::vector<float> m_netInputCopy;
    std::vector<float> m_netRaw;     // the network's own output, offset by four samples
    std::vector<float> m_netOutput;  // aligned with the network input
    // What each window of a pass is converted with and into.
    struct WindowConverters
    {
        std::unique_ptr<BandLimitedResampler> toNetwork;
        std::unique_ptr<BandLimitedResampler> fromNetwork;
        std::vector<float> processed; // the network result back at the stream rate
        std::vector<float> roundTrip; // the mono mix as the 32000 Hz path sees it
        std::vector<float> results;   // each channel's hop of output, one after another
    };
    std::vector<WindowConverters> m_converters;

    LevelMeter m_meter;
    SlowWarning m_slowWarning;
    SlowReadRule m_slowRule;
    std::atomic<bool> m_auxFlag{false};

    cv::Mat m_inputBlob;
    NetworkModel m_network;
    std::vector<std::unique_ptr<ChannelInfo>> m_channels;
    std::uint64_t m_renderedFrames = 0;
    DisplayRings m_display;
    std::vector<float> m_inMix;
    std::vector<float> m_outMix;
    std::mutex m_renderMutex;

    std::atomic<bool> m_enableHighs{true};
    std::atomic<bool> m_highMixType2{true};
};
