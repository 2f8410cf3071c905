#pragma once

#include "basenode.h"
#include "ringbuffersync.h"

#include <atomic>
#include <mutex>

// A tap on the audio path: the processing thread puts a copy of each float
// block in, a reader on another thread takes the samples out in order, in
// blocks of the size it asks for. Never played; it only follows flushes.
class StatNode : public BaseNode
{
    Q_OBJECT

public:
    explicit StatNode(unsigned capacity, QObject* parent = nullptr);
    ~StatNode() override;

    bool seek(double seconds) override;
    // Discards up to `frame` when it lies within the buffered samples ahead.
    bool seekFrame(long long frame);
    void beginFlush() override;
    void endFlush(long long startFrame) override;
    bool putData(const void* data, unsigned bytes, bool decodedAudio, int streamIndex, bool eos) override;
    bool getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex, bool& eos) override;
    long long getCurrentPosition() override { return m_position; }
    long long getDuration() override { return 0; }
    double GetLatency() override { return 0.0; }
    bool workerLoop() override { return false; }

private:
    unsigned frameBytes() const;

    RingBufferSync m_buffer;
    std::mutex m_ringMutex;
    std::atomic<long long> m_position{0};
};
