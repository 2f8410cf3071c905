#pragma once

#include "AUBase.h"
#include "MemoryNeed.h"
#include "basenode.h"
#include "ringbuffersync.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <vector>

// Runs one effect unit on the node's own thread, in blocks of at most 256
// frames of interleaved float audio. The unit's latency is compensated: the
// first L output frames are dropped and L zero frames follow the input's end,
// so the output is as long as the input and aligned with it.
class FilterAudioUnit : public BaseNode
{
    Q_OBJECT

public:
    // Takes ownership of the unit.
    FilterAudioUnit(AUBase* unit, QObject* parent = nullptr);
    ~FilterAudioUnit() override;

    AUBase* getAudioUnit() const { return m_unit.get(); }

    bool setup(const QAudioFormat& format) override;
    bool play() override;
    bool pause() override;
    void stop() override;
    bool seek(double) override { return false; }
    void beginFlush() override;
    void endFlush(long long startFrame) override;
    bool putData(const void* data, unsigned bytes, bool decodedAudio, int streamIndex, bool eos) override;
    bool getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex, bool& eos) override;
    long long getCurrentPosition() override { return m_position; }
    long long getDuration() override { return 0; }
    double GetLatency() override;
    bool workerLoop() override;

    static constexpr unsigned kBlockFrames = 256;
    static constexpr unsigned kRingBytes = 176400;
    // What the node itself takes beside its unit: its two rings and a block
    // of every channel on each side of the unit.
    static MemoryNeed nodeNeed()
    {
        return MemoryNeed::once(2ull * kRingBytes) + MemoryNeed::eachChannel(MemoryNeed::floats(3 * kBlockFrames));
    }

protected:
    void releaseWaits() override { m_inBuffer.beginFlush(); }

private:
    unsigned latencyFrames();
    void setOnOffEnabled(bool enabled);

    std::unique_ptr<AUBase> m_unit;
    RingBufferSync m_inBuffer{kRingBytes, false};
    RingBufferSync m_outBuffer{kRingBytes, false};
    std::mutex m_flushMutex;
    std::unique_lock<std::mutex> m_flushLock; // held from beginFlush to endFlush
    std::mutex m_inMutex;
    std::mutex m_outMutex;
    std::vector<std::vector<float>> m_inChannels;
    std::vector<std::vector<float>> m_outChannels;
    std::vector<AudioBuffer> m_inRefs;
    std::vector<AudioBuffer> m_outRefs;
    QByteArray m_block;
    std::atomic<long long> m_position{0};
    unsigned long long m_tailFrames = 0;
    unsigned long long m_headFrames = 0;
};
