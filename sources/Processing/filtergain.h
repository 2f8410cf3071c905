#pragma once

#include "basenode.h"
#include "ringbuffersync.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// Applies the main output gain to the chain's float result, clips it to
// [-1, 1] and measures the peak level for the level display. The work
// happens in putData on the processing thread; a level-decay thread lets the
// level fall back to the floor when no audio was measured for 0.4 s.
class FilterGain : public BaseNode
{
    Q_OBJECT

public:
    explicit FilterGain(QObject* parent = nullptr);
    ~FilterGain() override;

    void setOutGainDb(double dB);
    double getAudioLevelDb() const { return m_level; }

    bool seek(double) override { return false; }
    void beginFlush() override;
    void endFlush(long long startFrame) override;
    bool putData(const void* data, unsigned bytes, bool decodedAudio, int streamIndex, bool eos) override;
    bool getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex, bool& eos) override;
    long long getCurrentPosition() override { return m_position; }
    long long getDuration() override { return 0; }
    double GetLatency() override { return 0.0; }
    bool workerLoop() override { return false; }

private:
    void decayLoop();

    RingBufferSync m_ring{176400, false};
    std::vector<float> m_scratch;
    std::mutex m_ringMutex;
    std::atomic<long long> m_position{0};
    std::atomic<double> m_gain{1.0};
    std::atomic<double> m_level;
    std::thread m_decayThread;
    std::mutex m_levelMutex;
    std::atomic<bool> m_stopDecay{false};
    std::chrono::steady_clock::time_point m_lastLevelTime;
};
