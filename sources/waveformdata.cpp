/*
 * Turns the audio of a source into bars for drawing, on one background thread with two block
 * caches, mono samples and finished bars. A call to waveform() copies out whatever bars exist and
 * queues the pieces still lacking; the worker takes a piece, reads its samples, mixes them to
 * mono, reduces them to bars and emits waveformReady, after which a new call finds them.
 * m_cacheLock guards both caches, their covered ranges and the zoom, while m_queueLock guards the
 * queue and the hold timer. Where both are held, m_cacheLock is taken first. Methods ending in
 * Locked expect the caller to hold m_cacheLock.
 */
#include "waveformdata.h"

#include "audioprocessor.h"

#include <QAudioFormat>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>

namespace {

constexpr long long kSampleBlockFrames = 65536; // 256 KB of mono samples
constexpr unsigned kMaxSampleBlocks = 256;      // 64 MB: about six minutes at 48 kHz
constexpr long long kBarBlockBars = 16384;      // 128 KB of bars
constexpr unsigned kMaxBarBlocks = 256;         // 32 MB
// How many bars a view asks for ahead of itself: what the bar budget holds,
// with room for the blocks a span only touches at its ends.
constexpr long long kMaxRequestBars = (kMaxBarBlocks - 2) * kBarBlockBars;
// An upper bound per read: requestBlock rounds it down to whole frames, so 7 float channels (28
// bytes a frame) read 47992 bytes at a time.
constexpr unsigned kReadChunkBytes = 48000;
constexpr qint64 kHoldMs = 2000;
// In microseconds, as framesForDuration takes it. It sets the size of one queued piece and so how
// much audio is read between two waveformReady signals.
constexpr qint64 kSmallBlockUs = 2000000;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long long distance(long long a, long long b)
{
    return a > b ? a - b : b - a;
}

} // namespace

// The source is kept as a plain pointer and the worker reads from it, so it must outlive this
// object. No thread starts here; the first queued request does that.
WaveformData::WaveformData(AudioProcessor* source, bool slow, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_slow(slow)
{
    double seconds = 0.0;
    // A negative duration becomes 0, which leaves no sample blocks and makes waveform() return
    // before it queues anything.
    m_duration = std::max(0LL, m_source->duration(seconds));
    const QAudioFormat format = m_source->audioFormat();
    m_channels = format.channelCount();
    m_sampleRate = format.sampleRate();
    m_framesPerSmallBlock2s = format.isValid() ? format.framesForDuration(kSmallBlockUs) : 0;
    // Rounded up, so a partly filled last block has its slot: 100000 frames need 2 blocks. Only
    // the slots are made here; the sample memory comes when a block is first written.
    const size_t blocks = static_cast<size_t>((m_duration + kSampleBlockFrames - 1) / kSampleBlockFrames);
    m_sampleBlocks.resize(blocks);
    m_sampleBlockUse.assign(blocks, 0);
}

// The worker looks at m_stop only between requests and sleeps, so the join can last as long as the
// piece in progress.
WaveformData::~WaveformData()
{
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

// Never waits for audio to be read: bars not yet calculated come back as BAR{}, which looks the
// same as a bar that was stored as zero. The vector grows but never shrinks, and entries past the
// end of the file keep their old content, as do all of them on an early return.
void WaveformData::waveform(long long startPos, long long durationInFrames, unsigned barCount, std::vector<BAR>& bars)
{
    if (barCount == 0 || durationInFrames <= 0)
        return;
    // The zoom is identified by this whole number of frames per bar. It is 0 when there are more
    // bars than frames, and nothing is drawn then.
    const auto framesPerBar = static_cast<uint32_t>(durationInFrames / barCount);
    if (framesPerBar == 0)
        return;
    // Bars lie on a fixed grid from frame 0, so that views at different positions share the same
    // stored bars.
    assert(startPos % framesPerBar == 0 && "startPos % framesPerBar == 0");
    assert(durationInFrames % framesPerBar == 0 && "durationInFrames % framesPerBar == 0");

    std::lock_guard<std::mutex> cache(m_cacheLock);
    // Bars of another width are useless, so a new zoom drops them with their ranges and the queue.
    // The samples stay and are reduced again without another read.
    if (framesPerBar != m_framesPerBar) {
        {
            // Held only for this block: addRequestToQueueLocked takes the same non-recursive mutex
            // further down.
            std::lock_guard<std::mutex> queue(m_queueLock);
            m_queue.clear();
        }
        m_framesPerBar = framesPerBar;
        m_barRanges.clear();
        clearBarsLocked();
        // One more than the whole bars, for a partial bar at the end: 100000 frames at 480 per bar
        // give 208 + 1.
        const long long barsInFile = m_duration / framesPerBar + 1;
        m_barBlocks.resize(static_cast<size_t>((barsInFile + kBarBlockBars - 1) / kBarBlockBars));
    }
    const long long b = framesPerBar;
    // Set before the early return, since storeBarsLocked measures from it which bar block to give
    // up.
    m_viewBar = startPos / b;
    if (startPos >= m_duration)
        return;

    // The request runs from the view's start towards the end of the file, beyond what is shown, so
    // that scrolling forward finds bars ready. It is capped at what the bar cache can hold;
    // otherwise the later bars would push out the earlier ones.
    const long long wholeBars = (m_duration - startPos) / b;
    const bool endsInside = startPos + durationInFrames <= m_duration;
    const long long requestBars = std::min(endsInside ? wholeBars + 1 : wholeBars,
                                           std::max<long long>(kMaxRequestBars, barCount));
    addRequestToQueueLocked(startPos, requestBars * b);

    const size_t count = endsInside ? barCount : static_cast<size_t>(wholeBars);
    if (bars.size() < count)
        bars.resize(count);
    const long long first = startPos / b;
    for (size_t i = 0; i < count; ++i) {
        const long long index = first + static_cast<long long>(i);
        const size_t block = static_cast<size_t>(index / kBarBlockBars);
        const BAR* stored = block < m_barBlocks.size() ? m_barBlocks[block].get() : nullptr;
        bars[i] = stored ? stored[index % kBarBlockBars] : BAR{};
    }
}

// Setting the zoom to 0 is what discards the bars: the next waveform() call sees a different width
// and clears bars, ranges and queue. Until then the worker throws away each request it takes.
void WaveformData::reset()
{
    std::lock_guard<std::mutex> cache(m_cacheLock);
    m_sampleRanges.clear();
    for (auto& block : m_sampleBlocks)
        block.reset();
    m_sampleBlocksInUse = 0;
    m_framesPerBar = 0;
    m_source->setCurrentPosition(0.0, false, false);
}

// Each call restarts the hold, so the worker resumes kHoldMs after the last one. The queue is
// kept, and a piece already being worked on is still finished.
void WaveformData::pauseForaWhile()
{
    std::lock_guard<std::mutex> queue(m_queueLock);
    m_holdTimer.start();
}

void WaveformData::addRequestToQueue(long long start, long long length)
{
    std::lock_guard<std::mutex> cache(m_cacheLock);
    addRequestToQueueLocked(start, length);
}

void WaveformData::addRequestToQueueLocked(long long start, long long length)
{
    if (m_paused)
        return;
    const long long b = m_framesPerBar;
    if (b == 0)
        return;
    std::list<std::pair<long long, long long>> gaps;
    m_barRanges.gaps(start, length, gaps);

    // About two seconds, rounded down to whole bars but at least one. At 48 kHz that is 96000
    // frames: 1000 frames per bar give 96 bars, 7 give 13714 bars or 95998 frames.
    const long long smallBlock = std::max(1LL, m_framesPerSmallBlock2s / b) * b;
    assert(smallBlock % b == 0 && "framesPerSmallBlock % m_framesPerBar == 0");
    std::lock_guard<std::mutex> queue(m_queueLock);
    // Only the newest request counts. Pieces dropped here are not lost, as their bars remain gaps
    // and are queued again when a later request covers them.
    m_queue.clear();
    for (const auto& gap : gaps) {
        // One bar more than the whole bars of the gap, so that a gap that
        // does not start on a bar boundary is still covered.
        long long position = gap.first / b * b;
        // A gap of 96000 frames at 1000 per bar becomes 97 bars, queued as pieces of 96000 and
        // 1000 frames. Reaching past the end of the file does no harm, since requestBlock and
        // calculateBars cut at m_duration.
        long long remaining = (gap.second / b + 1) * b;
        while (remaining > 0) {
            const long long piece = std::min(smallBlock, remaining);
            m_queue.emplace_back(position, piece);
            position += piece;
            remaining -= piece;
        }
    }
    // A thread that has ended stays joinable until joined, so at most one worker is ever started.
    if (!m_worker.joinable()) {
        m_stop = false;
        m_worker = std::thread([this] {
            // An exception leaving the thread would end the program; the
            // waveform keeps the bars it has instead.
            try {
                workerMain();
            } catch (const std::exception&) {
            }
        });
    }
}

void WaveformData::workerMain()
{
    QString error;
    // Same rate and sample format on both sides: only the channels are reduced to one.
    if (m_channels > 0 && m_sampleRate > 0)
        m_monoConverter.init(static_cast<unsigned>(m_sampleRate), static_cast<unsigned>(m_channels), AV_SAMPLE_FMT_FLT,
                             static_cast<unsigned>(m_sampleRate), 1, AV_SAMPLE_FMT_FLT, error);
    // Without the converter the mix is the mean of the channels (below).

    while (!m_stop) {
        std::pair<long long, long long> request;
        {
            std::unique_lock<std::mutex> queue(m_queueLock);
            if (m_holdTimer.isValid()) {
                if (m_holdTimer.elapsed() < kHoldMs) {
                    // Unlocked before sleeping, so that callers can queue or extend the hold
                    // meanwhile. The short sleep keeps m_stop noticed during a long hold.
                    queue.unlock();
                    sleepMs(100);
                    continue;
                }
                m_holdTimer.invalidate();
            }
            if (m_queue.empty()) {
                queue.unlock();
                sleepMs(10);
                continue;
            }
            request = m_queue.front();
            m_queue.pop_front();
        }
        uint32_t framesPerBar = 0;
        {
            std::lock_guard<std::mutex> cache(m_cacheLock);
            // Read after the queue lock is released, because taking m_cacheLock inside it would
            // reverse the order used by waveform() and could deadlock.
            framesPerBar = m_framesPerBar;
        }
        if (framesPerBar == 0) {
            sleepMs(1);
            continue;
        }
        // After a failed read no bars are marked as covered, so a later request asks for this
        // piece again.
        if (rawData(request.first, request.second))
            calculateBars(request.first, request.second);
        if (m_slow)
            sleepMs(100);
    }
}

// Makes the samples of a piece available, reading only what the cache lacks. The lock is held just
// to list the gaps, so waveform() is not blocked while the source is read.
bool WaveformData::rawData(long long start, long long length)
{
    if (m_paused)
        return false;
    std::list<std::pair<long long, long long>> gaps;
    {
        std::lock_guard<std::mutex> cache(m_cacheLock);
        m_sampleRanges.gaps(start, length, gaps);
    }
    for (const auto& gap : gaps) {
        bool endReached = false;
        if (!requestBlock(gap.first, gap.second, endReached))
            return false;
        // Nothing can be read beyond the end, and copySamplesLocked supplies zeros there, so the
        // piece still counts as available.
        if (endReached)
            break;
    }
    return true;
}

bool WaveformData::requestBlock(long long start, long long length, bool& endReached)
{
    endReached = false;
    if (length <= 0)
        return false;
    if (start >= m_duration) {
        endReached = true;
        return true;
    }
    const long long frames = std::min(length, m_duration - start);
    const unsigned frameBytes = static_cast<unsigned>(m_channels) * sizeof(float);
    if (frames <= 0 || frameBytes == 0) {
        endReached = true;
        return true;
    }

    std::vector<float> block(static_cast<size_t>(frames) * static_cast<size_t>(m_channels));
    const size_t bytes = block.size() * sizeof(float);
    // Whole frames only, so that position advances exactly with the bytes received; at least one
    // frame, however many channels there are.
    const unsigned chunk = std::max(frameBytes, kReadChunkBytes / frameBytes * frameBytes);
    auto* destination = reinterpret_cast<char*>(block.data());
    size_t got = 0;
    long long position = start;
    bool streamEnded = false;
    while (got < bytes) {
        const auto toGet = static_cast<unsigned>(std::min<size_t>(chunk, bytes - got));
        unsigned outSize = 0;
        if (!m_source->getStatData(position, destination + got, toGet, outSize, streamEnded))
            return false;
        got += outSize;
        position += outSize / frameBytes;
        if (streamEnded)
            break;
        if (outSize != toGet)
            return false; // the tap gives less only at the end; anything else is a broken read
    }
    // From here on n is the number of frames received, which is below the number asked for when
    // the stream ends early.
    const long long n = static_cast<long long>(got / frameBytes);
    // A duration taken from the container can reach past the last decoded
    // frame. What lies beyond the end is silence: it counts as read, so that
    // later requests do not make the engine seek there again.
    const auto markTailLocked = [&] {
        if (streamEnded && start + n < m_duration)
            m_sampleRanges.addRange(start + n, m_duration - (start + n));
    };
    if (n == 0) {
        std::lock_guard<std::mutex> cache(m_cacheLock);
        markTailLocked();
        endReached = true;
        return true;
    }

    std::vector<float> mono(static_cast<size_t>(n), 0.0f);
    int mixed = -1;
    if (m_monoConverter.initialized()) {
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(mono.data())};
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(block.data())};
        mixed = m_monoConverter.convert(out, in, static_cast<int>(n));
    }
    if (mixed < 0) {
        for (long long i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < m_channels; ++c)
                sum += block[static_cast<size_t>(i * m_channels + c)];
            mono[static_cast<size_t>(i)] = sum / static_cast<float>(m_channels);
        }
    }

    // The mix keeps the block's multichannel peak.
    float peak = 0.0f;
    // Averaging lowers a sound present in one channel only: 0.8 on the left and silence on the
    // right mix to 0.4. The factor 0.8 / 0.4 = 2 restores the height. An all-zero mix is left
    // alone, as it would divide by zero.
    for (size_t i = 0; i < static_cast<size_t>(n * m_channels); ++i)
        peak = std::max(peak, std::fabs(block[i]));
    float monoPeak = 0.0f;
    for (const float sample : mono)
        monoPeak = std::max(monoPeak, std::fabs(sample));
    if (monoPeak > 0.0f) {
        const float scale = peak / monoPeak;
        for (float& sample : mono)
            sample *= scale;
    }

    std::lock_guard<std::mutex> cache(m_cacheLock);
    // Stored before the range is added, under one lock, so that no range claims samples that are
    // not yet there.
    storeSamplesLocked(start, mono.data(), n);
    m_sampleRanges.addRange(start, n);
    markTailLocked();
    return true;
}

// The reduction runs on a private copy without the lock, so the zoom may change meanwhile and is
// checked again before storing.
void WaveformData::calculateBars(long long start, long long length)
{
    long long b = 0;
    {
        std::lock_guard<std::mutex> cache(m_cacheLock);
        b = m_framesPerBar;
    }
    // A piece queued for an earlier zoom may not fit the new grid. Going from 480 to 1000 frames
    // per bar, a piece at 96000 of 96000 frames still fits and is used; one starting at 480 is
    // dropped.
    if (b == 0 || start % b != 0 || length % b != 0 || start >= m_duration)
        return;
    const long long span = std::min(length, m_duration - start);
    std::vector<float> samples;
    {
        std::lock_guard<std::mutex> cache(m_cacheLock);
        copySamplesLocked(start, span, samples);
    }
    const long long count = span / b;
    if (count == 0)
        return;
    std::vector<BAR> bars(static_cast<size_t>(count));
    std::vector<float> barSamples(static_cast<size_t>(b));
    for (long long i = 0; i < count; ++i) {
        std::copy_n(samples.begin() + i * b, b, barSamples.begin());
        calculateBarExtremum(barSamples, bars[static_cast<size_t>(i)]);
    }

    bool stored = false;
    {
        std::lock_guard<std::mutex> cache(m_cacheLock);
        if (m_framesPerBar == b && storeBarsLocked(start / b, bars)) {
            // The last partial bar of the file stays zero but counts as covered.
            m_barRanges.addRange(start, span);
            stored = true;
        }
    }
    // Emitted after the lock is released: a directly connected slot calling waveform() would
    // otherwise wait for a mutex its own thread holds.
    if (stored)
        Q_EMIT waveformReady(start, span);
}

// Spreads the samples over the fixed-size blocks, allocating as needed. The budget limits
// allocated blocks, not the length of the file.
void WaveformData::storeSamplesLocked(long long start, const float* samples, long long count)
{
    const size_t firstBlock = static_cast<size_t>(start / kSampleBlockFrames);
    const size_t lastBlock = static_cast<size_t>((start + count - 1) / kSampleBlockFrames);
    for (size_t block = firstBlock; block <= lastBlock && block < m_sampleBlocks.size(); ++block) {
        if (!m_sampleBlocks[block]) {
            if (m_sampleBlocksInUse >= kMaxSampleBlocks) {
                // The least recently written block outside this write makes room.
                size_t oldest = m_sampleBlocks.size();
                for (size_t i = 0; i < m_sampleBlocks.size(); ++i) {
                    if (!m_sampleBlocks[i] || (i >= firstBlock && i <= lastBlock))
                        continue;
                    if (oldest == m_sampleBlocks.size() || m_sampleBlockUse[i] < m_sampleBlockUse[oldest])
                        oldest = i;
                }
                assert(oldest < m_sampleBlocks.size());
                m_sampleBlocks[oldest].reset();
                --m_sampleBlocksInUse;
                // The evicted frames must stop counting as covered, or they would be taken for
                // silence instead of being read again.
                m_sampleRanges.removeRange(static_cast<long long>(oldest) * kSampleBlockFrames, kSampleBlockFrames);
            }
            m_sampleBlocks[block] = std::make_unique<float[]>(static_cast<size_t>(kSampleBlockFrames));
            ++m_sampleBlocksInUse;
        }
        m_sampleBlockUse[block] = ++m_useClock;
        const long long blockStart = static_cast<long long>(block) * kSampleBlockFrames;
        // The part of the write that falls in this block. Writing 96000 frames from 60000 puts
        // 5536 in block 0, 65536 in block 1 and 24928 in block 2.
        const long long from = std::max(start, blockStart);
        const long long to = std::min(start + count, blockStart + kSampleBlockFrames);
        std::memcpy(m_sampleBlocks[block].get() + (from - blockStart), samples + (from - start),
                    static_cast<size_t>(to - from) * sizeof(float));
    }
}

void WaveformData::copySamplesLocked(long long start, long long count, std::vector<float>& out) const
{
    // Zeroed first, so frames without a block, such as the silence marked after an early stream
    // end, come out as silence.
    out.assign(static_cast<size_t>(count), 0.0f);
    for (long long position = start; position < start + count;) {
        const size_t block = static_cast<size_t>(position / kSampleBlockFrames);
        const long long blockStart = static_cast<long long>(block) * kSampleBlockFrames;
        const long long to = std::min(start + count, blockStart + kSampleBlockFrames);
        if (block < m_sampleBlocks.size() && m_sampleBlocks[block])
            std::memcpy(out.data() + (position - start), m_sampleBlocks[block].get() + (position - blockStart),
                        static_cast<size_t>(to - position) * sizeof(float));
        position = to;
    }
}

void WaveformData::clearBarsLocked()
{
    for (auto& block : m_barBlocks)
        block.reset();
    m_barBlocksInUse = 0;
}

// Returns false when the bars lie outside the grid or are not worth a place; the caller then
// neither marks them as covered nor signals them. All blocks are secured before any bar is
// written.
bool WaveformData::storeBarsLocked(long long firstBar, const std::vector<BAR>& bars)
{
    if (bars.empty())
        return true;
    const long long b = m_framesPerBar;
    const size_t firstBlock = static_cast<size_t>(firstBar / kBarBlockBars);
    const size_t lastBlock = static_cast<size_t>((firstBar + static_cast<long long>(bars.size()) - 1) / kBarBlockBars);
    const long long viewBlock = m_viewBar / kBarBlockBars;
    for (size_t block = firstBlock; block <= lastBlock; ++block) {
        if (block >= m_barBlocks.size())
            return false;
        if (m_barBlocks[block])
            continue;
        if (m_barBlocksInUse >= kMaxBarBlocks) {
            // The block farthest from the newest view makes room, unless this one is farther.
            size_t farthest = m_barBlocks.size();
            for (size_t i = 0; i < m_barBlocks.size(); ++i) {
                if (!m_barBlocks[i] || (i >= firstBlock && i <= lastBlock))
                    continue;
                // With the view in block 0 and block 253 the farthest one held, a bar block 300 is
                // refused, while a block 100 replaces 253. An equal distance also replaces.
                if (farthest == m_barBlocks.size()
                    || distance(static_cast<long long>(i), viewBlock)
                           > distance(static_cast<long long>(farthest), viewBlock))
                    farthest = i;
            }
            if (farthest == m_barBlocks.size()
                || distance(static_cast<long long>(farthest), viewBlock)
                       < distance(static_cast<long long>(block), viewBlock))
                return false;
            m_barBlocks[farthest].reset();
            --m_barBlocksInUse;
            // Ranges are kept in frames, so the block's bars are multiplied by the width. Without
            // this the evicted bars would never be calculated again at this zoom.
            m_barRanges.removeRange(static_cast<long long>(farthest) * kBarBlockBars * b, kBarBlockBars * b);
        }
        m_barBlocks[block] = std::make_unique<BAR[]>(static_cast<size_t>(kBarBlockBars));
        ++m_barBlocksInUse;
    }
    for (size_t i = 0; i < bars.size(); ++i) {
        const long long index = firstBar + static_cast<long long>(i);
        m_barBlocks[static_cast<size_t>(index / kBarBlockBars)][index % kBarBlockBars] = bars[i];
    }
    return true;
}
