#pragma once

#include "basenode.h"
#include "ffmpegaudioconverter.h"
#include "ringbuffersync.h"

#include <QAudio>
#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QAudioOutput;
class QIODevice;

// Plays the engine's result on an audio device (push mode). Blocks are
// converted to 16-bit samples with the device's channel count when the source
// differs, buffered in a ring, and the node thread writes whole device periods.
// The frames written are the engine's playback position; the device buffer is
// kept short so that this position stays close to what is heard.
//
// The gate keeps the node thread from writing during a flush and, after a seek
// with pause-after-seek, until the first video picture has been shown
// (resumeThread, called from the video pacing thread).
//
// A device that cannot be started, or fails while playing, makes play()/pause()
// return false, raises deviceFailed() with the error text, raises the end of the
// stream and makes putData refuse, so the engine can end the run instead of
// waiting for a sink that will never drain.
class FilterAudioPlayer : public BaseNode
{
    Q_OBJECT

public:
    explicit FilterAudioPlayer(QObject* parent = nullptr);
    ~FilterAudioPlayer() override;

    static QAudioDeviceInfo defDevice();
    static QList<QAudioDeviceInfo> devices();
    // Used by the next setup.
    void setDevice(const QAudioDeviceInfo& device);

    bool setup(const QAudioFormat& format) override;
    QAudioFormat getAudioFormat() const override;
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
    double GetLatency() override;
    bool workerLoop() override;

    // The device could not be started or stopped working; getError() tells why.
    bool deviceFailed() const { return m_deviceFailed; }

public Q_SLOTS:
    void resumeThread();
    void handleStateChanged(QAudio::State state);

protected:
    void releaseWaits() override { m_buffer.beginFlush(); }

private:
    void releaseOutput();
    bool startDevice();
    void stopDevice();
    void markDeviceFailed(const QString& error);
    // Gate helpers; the caller holds m_stateMutex.
    void waitForWriteStepLocked(std::unique_lock<std::mutex>& lock);
    void openGateLocked();

    RingBufferSync m_buffer;
    std::condition_variable m_gateChanged;
    bool m_gateClosed = false;   // under m_stateMutex
    bool m_holdPending = false;  // closed by a pause-after-seek hold; under m_stateMutex
    bool m_writing = false;      // a write step holds the gate; under m_stateMutex
    std::mutex m_ringMutex;
    QAudioOutput* m_output = nullptr; // child of this node
    std::atomic<QIODevice*> m_device{nullptr};
    std::atomic<long long> m_position{0};
    std::atomic<bool> m_skimPass{false};
    std::atomic<bool> m_deviceFailed{false};
    QAudioDeviceInfo m_deviceInfo;
    FFMpegAudioConverter m_converter;
    QAudioFormat m_outputFormat;
    QByteArray m_scratch;              // one converted block
    std::unique_ptr<char[]> m_period;  // one device period on its way from the ring to the device
};
