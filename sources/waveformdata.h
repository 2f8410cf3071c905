#pragma once

#include "bar.h"
#include "ffmpegaudioconverter.h"
#include "rangemanager.h"

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class AudioProcessor;

// Computes the waveform bars of an engine's source audio on one worker
// thread. A view asks with waveform(): it gets at once what is known (zeros
// elsewhere), and the missing bars, from the view's start towards the end of
// the file, are computed in blocks of about two seconds, each announced by
// waveformReady.
//
// Samples and bars are cached in fixed-size blocks allocated when first
// written, within fixed budgets, so that a film of several hours does not
// cost memory in proportion to its length: the least recently written sample
// blocks and the bar blocks farthest from the view make room for new ones, and
// evicted pieces are read or computed again when a view needs them.
class WaveformData : public QObject
{
    Q_OBJECT

public:
    WaveformData(AudioProcessor* source, bool slow, QObject* parent = nullptr);
    ~WaveformData() override;

    // startPos and durationInFrames are whole multiples of
    // durationInFrames / barCount; `bars` is grown, never shrunk.
    void waveform(long long startPos, long long durationInFrames, unsigned barCount, std::vector<BAR>& bars);
    void reset();
    void pause(bool paused) { m_paused = paused; }
    // The worker takes no request for the next two seconds.
    void pauseForaWhile();

    // Replaces the request queue by the missing bars of the span.
    void addRequestToQueue(long long start, long long length);
    // Worker steps of one request.
    bool rawData(long long start, long long length);
    bool requestBlock(long long start, long long length, bool& endReached);
    void calculateBars(long long start, long long length);

Q_SIGNALS:
    void waveformReady(long long startFrame, long long durationInFrames);

private:
    void workerMain();
    void addRequestToQueueLocked(long long start, long long length);
    // Cache helpers; the caller holds m_cacheLock.
    void storeSamplesLocked(long long start, const float* samples, long long count);
    void copySamplesLocked(long long start, long long count, std::vector<float>& out) const;
    void clearBarsLocked();
    bool storeBarsLocked(long long firstBar, const std::vector<BAR>& bars);

    AudioProcessor* m_source; // not owned
    long long m_duration = 0;
    int m_channels = 0;
    int m_sampleRate = 0;
    long long m_framesPerSmallBlock2s = 0; // frames of two seconds at the engine's rate

    // Mono samples in blocks of kSampleBlockFrames, null until written.
    std::vector<std::unique_ptr<float[]>> m_sampleBlocks;
    std::vector<uint64_t> m_sampleBlockUse; // when each block was last written
    unsigned m_sampleBlocksInUse = 0;
    uint64_t m_useClock = 0;
    RangeManager m_sampleRanges;

    std::thread m_worker;
    std::mutex m_queueLock;
    std::atomic<bool> m_stop{false};
    std::list<std::pair<long long, long long>> m_queue;

    // Bars of the current size in blocks of kBarBlockBars, indexed by
    // frame / m_framesPerBar, null until computed.
    std::vector<std::unique_ptr<BAR[]>> m_barBlocks;
    unsigned m_barBlocksInUse = 0;
    long long m_viewBar = 0; // first bar of the newest view; eviction keeps what is near it
    uint32_t m_framesPerBar = 0;
    RangeManager m_barRanges;
    mutable std::mutex m_cacheLock;

    FFMpegAudioConverter m_monoConverter;
    std::atomic<bool> m_paused{false};
    QElapsedTimer m_holdTimer; // under m_queueLock
    bool m_slow;
};
