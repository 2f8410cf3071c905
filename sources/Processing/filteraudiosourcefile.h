#pragma once

#include "basenode.h"
#include "ringbuffersync.h"

#include <QByteArray>

#include <mutex>

class IAudioFileRead;

// Source node over a WAV file: its thread reads blocks of 1024 frames into
// the node's ring; getData hands them out.
class FilterAudioSourceFile : public BaseNode
{
    Q_OBJECT

public:
    explicit FilterAudioSourceFile(QObject* parent = nullptr);
    ~FilterAudioSourceFile() override;

    // 1 opened, 0 no such file, -1 not a readable WAV file.
    int open(const QString& path);

    bool setup(const QAudioFormat& format) override;
    void stop() override;
    bool seek(double seconds) override;
    void beginFlush() override;
    void endFlush(long long startFrame) override;
    bool putData(const void* data, unsigned bytes, bool decodedAudio, int streamIndex, bool eos) override;
    bool getData(void* data, unsigned maxBytes, unsigned& bytes, bool& isAudio, int& streamIndex, bool& eos) override;
    long long getCurrentPosition() override;
    long long getDuration() override;
    double GetLatency() override { return 0.0; }
    bool workerLoop() override;

private:
    void releaseReader();

    RingBufferSync m_ring;
    IAudioFileRead* m_reader = nullptr; // child of this node
    std::mutex m_readMutex;
    std::unique_lock<std::mutex> m_flushLock; // the read mutex, held from beginFlush to endFlush
    std::mutex m_ringMutex;
    QByteArray m_block;
};
