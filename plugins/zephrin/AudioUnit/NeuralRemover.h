#pragma once

// OpenCV before Qt, so Qt's macros stay out of its headers.
#include "NetworkModel.h"

#include "AUBase.h"
#include "BandBlend.h"
#include "DisplayRings.h"
#include "LevelMeter.h"
#include "LinearResampler.h"
#include "NeuralControls.h"
#include "SlowReadRule.h"
#include "SlowWarning.h"
#include "WorkerExchange.h"
#include "WorkerThread.h"

#include <QAudioFormat>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

// How a remover turns its strength into the share of the network's result.
enum class StrengthRule
{
    Direct,              // ratio = strength
    SecondPassScaled,    // up to 80 %: strength / 0.8; above: a second pass
    SecondPass,          // up to 80 %: strength; above: a second pass
};

// The engine of the neural wind, pop and rustle removers. The unit's render
// call only exchanges audio with a worker thread through per-channel rings;
// the worker mixes blocks of about 0.37 s to mono, runs them through the
// network at 44100 Hz (four blocks a pass while a file is rendered), blends
// the result with the input per band and by the strength, and hands the same
// mono result to every channel. The unit adds a fixed latency of 2 s.
class NeuralRemover
{
public:
    // Per-unit property ids; every neural remover uses the same numbers.
    enum PropertyId : AudioUnitPropertyID
    {
        kLevel = 64001,
        kPeakHold = 64002,
        kSnapshot = 64003,
        kSnapshotFrames = 64004,
        kFramesPerBar = 64006,
        kSlowWarning = 64007,
        kAuxFlag = 64008,
    };

    static constexpr double kLatencySeconds = 2.0;

    // `network` names the resource folder; the unit's parameters are read
    // through `unit`, and the slow warning is announced on it.
    NeuralRemover(AUBase& unit, const QString& network, StrengthRule rule);
    ~NeuralRemover();
    NeuralRemover(const NeuralRemover&) = delete;
    NeuralRemover& operator=(const NeuralRemover&) = delete;

    int Initialize(const QAudioFormat& format);
    int Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, unsigned int frames);
    double GetLatency() const { return kLatencySeconds; }
    std::uint64_t latencyFrames() const;
    // What the remover allocates for a stream of this rate, at its largest.
    static MemoryNeed memoryNeed(unsigned int sampleRate);

    // Property calls in scope 0; false when the id is the base's to answer.
    bool propertyInfo(AudioUnitPropertyID id, unsigned long scope, unsigned int& size, unsigned char& writable);
    bool getProperty(AudioUnitPropertyID id, unsigned long scope, void* data);
    bool setProperty(AudioUnitPropertyID id, unsigned long scope, const void* data, unsigned int size);

    NetworkModel& network() { return m_network; }
    // Test seam: runs `model` in place of the compiled-in network. Called from
    // the render thread, before or between render calls: the worker, which
    // reads the model without a lock, is stopped first and the next render
    // call starts it again.
    void useNetwork(NetworkModel model);
    // Test seam: how long a render call waits for the worker's output.
    void setOutputWait(std::chrono::milliseconds wait) { m_exchange.setOutputWait(wait); }

private:
    void setStreamFormat(unsigned int channels, unsigned int sampleRate);
    void renderChunk(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, unsigned int offset,
                     unsigned int frames, bool effectOn, float& peak);

    void process();
    // One network pass over the blocks in m_inputBlob into m_netOutput.
    void processData();
    // A block at the stream's rate to the network's, and the network's result back into m_resampled.
    void toNetworkRate(const float* mono, float* networkInput) const;
    void resampleBack(const float* network);

    AUBase& m_unit;
    const StrengthRule m_rule;
    QAudioFormat m_format;
    std::atomic<int> m_formatRate{0}; // for property calls from the user-interface thread

    WorkerThread m_worker;
    WorkerExchange m_exchange;
    NeuralControls m_controls;

    BandBlend m_bandBlend;
    unsigned int m_sampleRate = 0;
    int m_margin = 0;
    std::vector<float> m_resampled;
    LinearResampler m_toNetwork;
    LinearResampler m_fromNetwork;
    std::vector<float> m_netInputCopy; // the blocks of one pass, one after another
    std::vector<float> m_netOutput;    // likewise

    LevelMeter m_meter;
    SlowWarning m_slowWarning;
    SlowReadRule m_slowRule;
    std::atomic<bool> m_auxFlag{false};

    cv::Mat m_inputBlob;
    NetworkModel m_network;
    std::uint64_t m_renderedFrames = 0;
    DisplayRings m_display;
    std::vector<float> m_inMix;
    std::vector<float> m_outMix;
};
