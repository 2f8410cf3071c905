#pragma once

#include "AUBase.h"
#include "DisplayRings.h"
#include "LevelMeter.h"
#include "MemoryNeed.h"
#include "RingBuffer.h"
#include "SlowWarning.h"
#include "ThreadFailure.h"

#include <QAudioFormat>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Declip;
class Leveler;
class Limiter;

enum EvenorPropertyId : AudioUnitPropertyID
{
    kPropertyId_LevelEvenor = 64001,          // double dB, read
    kPropertyId_PeakHoldEvenor = 64002,       // double dB, read-write
    kPropertyId_SnapshotEvenor = 64003,       // WaveformSnapshot*, read; the caller deletes it
    kPropertyId_SnapshotFramesEvenor = 64004, // int32, read
    kPropertyId_FramesPerBarEvenor = 64006,   // int32, write
    kPropertyId_SlowWarningEvenor = 64007,    // bool, read
    kPropertyId_AuxFlagEvenor = 64008,        // bool, read
    kPropertyId_ReservedEvenor = 64009,       // int32, read, not answered
};

// The loudness leveller: rides the gain of the programme towards a steady
// level and limits its peaks to the target level. Render hands each block to
// a levelling thread through per-channel rings and takes the finished audio of
// the block one and a half analysis frames earlier back from a limiter thread,
// mixed with a delayed copy of the dry input; that delay is its latency.
class Evenor : public AUBase
{
    Q_OBJECT

public:
    Evenor();
    ~Evenor() override;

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

    // Hands one block, pre-gained, to every channel's analysis ring.
    void inputLevel(const std::vector<AudioBuffer>& in, unsigned int frames);
    // One step of the levelling thread and of the limiter thread.
    void leveler();
    void limiter(unsigned int bytes);

    // The analysis frame in whole seconds.
    double getLatency() const;
    bool initInputCache(int channel);

    // The analysis frame length in whole seconds (4, or 5 at multiples of
    // 2048 Hz) and in frames.
    static unsigned int frameSeconds(unsigned int sampleRate);
    static std::size_t frameLength(unsigned int sampleRate);

    // What the unit allocates for a stream of this rate, at its largest.
    static MemoryNeed memoryNeed(unsigned int sampleRate);

private:
    friend class EvenorProbe; // lets the tests stall the worker threads

    struct ChannelInfo
    {
        RingBuffer dryDelay; // the newest 1.5 frames of input, overwrite mode
    };

    void build(std::size_t channels, unsigned int sampleRate, unsigned int frames);
    // Sizes of build()'s rings and display for an analysis frame.
    static unsigned int dryDelayBytes(std::size_t frame);
    static unsigned int ringBytes(std::size_t frame);
    static std::size_t displayInputFrames(std::size_t frame, unsigned int sampleRate);
    static std::size_t displayOutputFrames(unsigned int sampleRate);
    void startWorkers();
    void stopWorkers();
    // After a worker failed: stops both, so that the next call builds and
    // starts them afresh, and throws the failure.
    void rethrowWorkerFailure();
    void levelingLoop();
    void limiterLoop();
    // Takes `frames` of processed audio from every channel's output ring, or
    // none; waits up to m_outputWait for it, offline until the workers stop.
    bool readProcessed(const std::vector<AudioBuffer>& out, std::size_t channels, unsigned int offset,
                       unsigned int frames, bool offline);
    void discardOwedFrames(std::size_t channels);
    std::uint64_t silentPrefixFrames() const;

    QAudioFormat m_format;
    unsigned int m_sampleRate = 0;
    unsigned int m_builtRate = 0;

    float m_mix = 1.0f;
    float m_preGain = 1.0f;
    std::atomic<float> m_targetGain{1.0f};

    std::thread m_levelingThread;
    std::thread m_limiterThread;
    std::atomic<bool> m_levelingStop{false};
    std::atomic<bool> m_limiterStop{false};
    std::atomic<bool> m_holdWorkers{false};
    ThreadFailure m_workerFailure;

    std::mutex m_analysisMutex; // analysis and levelled rings
    std::mutex m_outputMutex;   // output rings

    SlowWarning m_slowWarning;
    std::atomic<bool> m_auxFlag{false};
    LevelMeter m_meter; // after the warning its tick clears, so it is destroyed first
    DisplayRings m_display;

    std::vector<float> m_inputMix;
    std::vector<float> m_outputMix;
    std::vector<float> m_dryWork;
    std::vector<float> m_levelWork;
    std::vector<AudioBuffer> m_sliceIn;
    std::vector<AudioBuffer> m_sliceOut;

    std::uint64_t m_total = 0;
    // Processed frames still to be skipped for blocks that were filled with the
    // dry signal because the processed audio did not arrive in time.
    std::uint64_t m_owedFrames = 0;
    std::chrono::milliseconds m_outputWait{3000};

    std::vector<ChannelInfo> m_channels;
    std::vector<RingBuffer> m_analysisRings;
    std::vector<RingBuffer> m_levelledRings;
    std::vector<RingBuffer> m_outputRings;

    std::unique_ptr<Leveler> m_leveler;
    std::unique_ptr<Limiter> m_limiter;
    std::unique_ptr<Declip> m_declip;
};
