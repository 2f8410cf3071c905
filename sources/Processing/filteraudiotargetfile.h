#pragma once

#include "basenode.h"
#include "ringbuffersync.h"

#include <QByteArray>
#include <QString>

#include <mutex>

class IAudioFileWrite;

// Output node that writes the audio it receives to a WAV file; its thread
// moves blocks of 1024 frames from the ring to the file.
class FilterAudioTargetFile : public BaseNode
{
    Q_OBJECT

public:
    explicit FilterAudioTargetFile(QObject* parent = nullptr);
    ~FilterAudioTargetFile() override;

    // Stores the path; true when it names a .wav file. The file is created by play or pause.
    bool open(const QString& path);

    bool play() override;
    bool pause() override;
    void stop() override;
    bool seek(double) override { return false; }
    void beginFlush() override;
    void endFlush(long long startFrame) override;
    bool putData(const void* data, unsigned bytes, bool decodedAudio, int streamIndex, bool eos) override;
    bool getData(void*, unsigned, unsigned& bytes, bool&, int&, bool&) override;
    long long getCurrentPosition() override;
    long long getDuration() override { return 0; }
    double GetLatency() override { return 0.0; }
    bool workerLoop() override;

private:
    bool ensureWriter();
    void releaseWriter();

    RingBufferSync m_ring;
    IAudioFileWrite* m_writer = nullptr; // child of this node
    QString m_path;
    std::mutex m_writeMutex;
    std::unique_lock<std::mutex> m_flushLock; // the write mutex, held from beginFlush to endFlush
    std::mutex m_ringMutex;
    QByteArray m_chunk;
};
