/*
 * Moves float audio between a render thread and a worker thread through byte rings, while
 * positions count frames. On the render side makeInputRoom comes before pushInput, and readOutput
 * collects the result or falls back on what keepInput stored. The worker waits for input, copies
 * overlapping blocks with takeBlocks, returns audio through pushOutput and ends the round with
 * cycleDone. Input and output have separate mutexes and no method holds both, so the two
 * directions cannot deadlock each other. The cycle counter tells a stalled render side when
 * waiting is worthwhile again.
 */
#include "WorkerExchange.h"

#include <algorithm>
#include <cassert>
#include <iostream>
#include <thread>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {
constexpr unsigned int kSampleBytes = sizeof(float);
constexpr auto kOutputPushWait = 3s;
// Waits end as soon as the other side moves audio; this bounds how long a
// worker being stopped, which nobody notifies, takes to notice.
constexpr auto kStopCheck = 10ms;

// Waits on `changed` until `deadline` or the next check for a stop.
void waitForChange(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Clock::time_point deadline)
{
    // Returning proves nothing: it may be a signal, a timeout or a spurious wake-up, so callers
    // loop and test their condition again. The minimum also turns an unlimited deadline into a
    // series of short waits.
    changed.wait_until(lock, std::min(deadline, Clock::now() + kStopCheck));
}
} // namespace

MemoryNeed WorkerExchange::need(std::size_t ringFrames, std::uint64_t latencyFrames, unsigned int maxFrames)
{
    // Mirrors the allocations in configure for one channel: two rings of ringFrames and one delay
    // line. The two must change together.
    return MemoryNeed::eachChannel(MemoryNeed::floats(2 * ringFrames + latencyFrames + maxFrames));
}

// Rebuilds the channels without taking either mutex, so neither thread may be exchanging audio
// meanwhile.
void WorkerExchange::configure(unsigned int channels, std::size_t ringFrames, std::uint64_t latencyFrames,
                               int leadIn, unsigned int maxFrames)
{
    m_channels.clear();
    for (unsigned int c = 0; c < channels; ++c) {
        auto channel = std::make_unique<Channel>();
        channel->input.allocate(unsigned(ringFrames * kSampleBytes), false);
        channel->output.allocate(unsigned(ringFrames * kSampleBytes), false);
        // The ring's first frame counts as position -leadIn: with a lead-in of 1024, the frame at
        // index 1024 is position 0.
        channel->inputFront = -leadIn;
        channel->outputEnd = 0;
        // Long enough that a step of maxFrames can be written while the frames up to latencyFrames
        // before it stay readable.
        channel->delayed.assign(latencyFrames + maxFrames, 0.0f);
        m_channels.push_back(std::move(channel));
    }
    m_stalled = false;
}

void WorkerExchange::markStalled()
{
    // The count from the first timeout is kept. Overwriting it during a stall could swallow a
    // cycle completed since readOutput last compared, and the stall would outlast it.
    if (m_stalled)
        return;
    m_stalled = true;
    m_stallCycles = m_cycles.load();
}

void WorkerExchange::makeInputRoom(unsigned int frames, const std::atomic<bool>& stop)
{
    const unsigned int bytes = frames * kSampleBytes;
    const bool offline = m_offline.load();
    // During a stall the deadline has already passed, so a live call gets one look at the rings
    // and then drops at once.
    const auto deadline = Clock::now() + (m_stalled ? Clock::duration::zero() : Clock::duration(m_outputWait));
    std::unique_lock<std::mutex> lock(m_inputMutex);
    for (;;) {
        // The fullest ring decides, because the same amount must fit in all of them. Without
        // channels the value stays at its maximum and the call returns immediately.
        unsigned int freeBytes = ~0u;
        for (const auto& channel : m_channels)
            freeBytes = std::min(freeBytes, channel->input.getFreeSpace(nullptr));
        if (freeBytes >= bytes)
            return;
        if (offline ? stop.load() : Clock::now() >= deadline) {
            // All channels alike, so their blocks stay aligned; the output
            // fills the dropped frames with the delayed input.
            const unsigned int drop = bytes - freeBytes;
            for (const auto& channel : m_channels) {
                channel->input.popFront(drop, 0, nullptr);
                // The front moves with the dropped data, or later blocks would carry wrong
                // positions. A step of 512 frames (2048 bytes) with 1024 bytes free drops 1024
                // bytes, so the front advances by 256.
                channel->inputFront += drop / kSampleBytes;
            }
            markStalled();
            return;
        }
        waitForChange(m_inputChanged, lock, offline ? Clock::time_point::max() : deadline);
    }
}

void WorkerExchange::pushInput(unsigned int channel, const float* samples, unsigned int frames)
{
    bool complete = false;
    {
        std::lock_guard<std::mutex> lock(m_inputMutex);
        const bool pushed = m_channels[channel]->input.pushBack(samples, frames * kSampleBytes, 0, nullptr);
        assert(pushed && "makeInputRoom leaves room for the step");
        (void)pushed;
        // Channels are pushed one at a time, so this turns true only once the last channel lacking
        // data has caught up.
        complete = m_inputWanted > 0 && holdsInput(m_inputWanted);
    }
    if (complete)
        m_inputChanged.notify_all();
}

bool WorkerExchange::holdsInput(unsigned int frames) const
{
    return std::all_of(m_channels.begin(), m_channels.end(), [&](const auto& channel) {
        return channel->input.getDataSize(nullptr) >= frames * kSampleBytes;
    });
}

void WorkerExchange::keepInput(unsigned int channel, const float* samples, unsigned int frames,
                               std::uint64_t position)
{
    std::vector<float>& delayed = m_channels[channel]->delayed;
    // At most two pieces: up to the end of the line, then from its start.
    for (unsigned int copied = 0; copied < frames;) {
        // With a line of 1000 frames, 300 frames at position 900 go to indexes 900 to 999 and then
        // 0 to 199.
        const std::size_t at = std::size_t((position + copied) % delayed.size());
        const std::size_t piece = std::min<std::size_t>(frames - copied, delayed.size() - at);
        std::copy_n(samples + copied, piece, delayed.begin() + std::ptrdiff_t(at));
        copied += unsigned(piece);
    }
}

void WorkerExchange::fillDelayed(const Channel& channel, float* dst, std::int64_t position,
                                 unsigned int frames) const
{
    const std::size_t size = channel.delayed.size();
    for (unsigned int i = 0; i < frames; ++i)
        dst[i] = channel.delayed[std::size_t(position + i) % size];
}

bool WorkerExchange::readOutput(unsigned int index, float* dst, std::int64_t position, unsigned int frames,
                                double& waited, const std::atomic<bool>& stop)
{
    Channel& channel = *m_channels[index];
    const bool offline = m_offline.load();
    // The only place a stall ends: a cycle completed since the timeout shows that the worker is
    // moving again, so this call may wait the full time.
    if (m_stalled && m_cycles.load() != m_stallCycles)
        m_stalled = false;
    const auto start = Clock::now();
    const auto deadline = start + (m_stalled ? Clock::duration::zero() : Clock::duration(m_outputWait));
    unsigned int filled = 0;
    bool complete = true;
    std::unique_lock<std::mutex> lock(m_outputMutex);
    for (;;) {
        {
            unsigned int available = channel.output.getDataSize(nullptr) / kSampleBytes;
            // The front is derived, not stored, which holds only because pushOutput keeps the
            // ring's contents contiguous. With outputEnd 1040 and 80 frames available it is 960; a
            // read needing 1000 skips 40 and takes the other 40.
            std::int64_t front = channel.outputEnd - available;
            const std::int64_t needed = position + filled;
            if (front < needed) { // output that arrived too late for its frames
                const unsigned int skip = unsigned(std::min<std::int64_t>(available, needed - front));
                channel.output.popFront(skip * kSampleBytes, 0, nullptr);
                available -= skip;
                front += skip;
            }
            if (front > needed) { // frames the worker will never deliver
                // If 100 frames are needed from 1000 and the ring starts at 1050, the first 50
                // come from the delay line and the rest from the ring in the same round.
                const unsigned int gap = unsigned(std::min<std::int64_t>(frames - filled, front - needed));
                fillDelayed(channel, dst + filled, needed, gap);
                filled += gap;
                complete = false;
            }
            if (filled < frames && available > 0 && front == position + filled) {
                const unsigned int take = std::min(available, frames - filled);
                channel.output.readFront(dst + filled, take * kSampleBytes, 0, nullptr);
                channel.output.popFront(take * kSampleBytes, 0, nullptr);
                filled += take;
                // Reading made room, which a worker waiting in pushOutput may need.
                m_outputChanged.notify_all();
            }
        }
        if (filled == frames)
            break;
        // Offline the worker's output is worth any wait; only a stopping
        // worker, which delivers no more, ends it.
        if (offline ? stop.load() : Clock::now() >= deadline) {
            // Released first, so that neither the console output nor the copying holds up the
            // worker. The message appears once per stall.
            lock.unlock();
            if (!m_stalled)
                std::cout << "readFront - buffer is empty" << std::endl;
            markStalled();
            fillDelayed(channel, dst + filled, position + filled, frames - filled);
            complete = false;
            break;
        }
        waitForChange(m_outputChanged, lock, offline ? Clock::time_point::max() : deadline);
    }
    if (lock.owns_lock())
        lock.unlock();
    // Counted from before the mutex was requested, so time spent getting the lock is included.
    waited = std::chrono::duration<double>(Clock::now() - start).count();
    return complete;
}

void WorkerExchange::skipStaleInput(std::int64_t position, int context)
{
    if (m_offline.load())
        return;
    std::lock_guard<std::mutex> lock(m_inputMutex);
    for (const auto& channel : m_channels) {
        // For position 5000, context 1000 and a front at 3500, 500 frames are stale. The drop is
        // limited to what the ring holds.
        const std::int64_t stale = position - context - channel->inputFront;
        if (stale <= 0)
            continue;
        const unsigned int drop =
            unsigned(std::min<std::int64_t>(stale, channel->input.getDataSize(nullptr) / kSampleBytes));
        channel->input.popFront(drop * kSampleBytes, 0, nullptr);
        channel->inputFront += drop;
    }
}

bool WorkerExchange::waitForInput(unsigned int frames, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(m_inputMutex);
    const bool ready = [&] {
        // Stop is tested before the input, so a stopping worker gets false even when enough frames
        // are there.
        while (!stop.load()) {
            if (holdsInput(frames))
                return true;
            // Set under the mutex that pushInput takes, so the push that completes the input sees
            // it and notifies.
            m_inputWanted = frames;
            waitForChange(m_inputChanged, lock, Clock::time_point::max());
        }
        return false;
    }();
    m_inputWanted = 0;
    return ready;
}

int WorkerExchange::waitForBlocks(unsigned int blockFrames, unsigned int hop, int offlineBlocks,
                                  const std::atomic<bool>& stop)
{
    const int count = m_offline.load() ? offlineBlocks : 1;
    // Blocks overlap, so further ones add only a hop: four blocks of 4096 with hop 1024 need 7168
    // frames.
    return waitForInput(blockFrames + unsigned(count - 1) * hop, stop) ? count : 0;
}

void WorkerExchange::passThrough(const std::vector<std::vector<float>>& spans, unsigned int frames,
                                 unsigned int margin, const std::vector<std::int64_t>& positions,
                                 const std::atomic<bool>& stop)
{
    // The margin shifts samples and position alike, so the audio keeps its place in the stream.
    for (unsigned int c = 0; c < channels(); ++c)
        pushOutput(c, spans[c].data() + margin, frames, positions[c] + margin, stop);
    cycleDone();
}

void WorkerExchange::takeBlocks(std::vector<std::vector<float>>& blocks, unsigned int blockFrames,
                                unsigned int hop, std::vector<std::int64_t>& positions)
{
    {
        std::lock_guard<std::mutex> lock(m_inputMutex);
        for (std::size_t c = 0; c < m_channels.size(); ++c) {
            Channel& channel = *m_channels[c];
            channel.input.readFront(blocks[c].data(), blockFrames * kSampleBytes, 0, nullptr);
            // Only the hop is consumed; the remaining blockFrames - hop frames open the next
            // block. The caller must have waited for the input beforehand.
            channel.input.popFront(hop * kSampleBytes, 0, nullptr);
            positions[c] = channel.inputFront;
            channel.inputFront += hop;
        }
    }
    m_inputChanged.notify_all();
}

void WorkerExchange::pushOutput(unsigned int index, const float* samples, unsigned int frames,
                                std::int64_t position, const std::atomic<bool>& stop)
{
    Channel& channel = *m_channels[index];
    const unsigned int bytes = frames * kSampleBytes;
    const auto deadline = Clock::now() + kOutputPushWait;
    {
        std::unique_lock<std::mutex> lock(m_outputMutex);
        for (;;) {
            // After dropped input the stream resumes later; what the ring
            // holds is older than the gap.
            if (position != channel.outputEnd) {
                channel.output.reset(nullptr);
                channel.outputEnd = position;
            }
            const unsigned int freeBytes = channel.output.getFreeSpace(nullptr);
            // Read again each round, so a switch of mode takes effect during a wait.
            const bool offline = m_offline.load();
            if (freeBytes >= bytes || stop.load() || (!offline && Clock::now() >= deadline)) {
                // Nobody read for the whole wait: the oldest output goes, so
                // the ring keeps one contiguous run of positions.
                if (freeBytes < bytes)
                    channel.output.popFront(bytes - freeBytes, 0, nullptr);
                // Reached on timeout and stop as well: the new samples are still stored, at the
                // expense of the oldest.
                channel.output.pushBack(samples, bytes, 0, nullptr);
                channel.outputEnd += frames;
                break;
            }
            waitForChange(m_outputChanged, lock, offline ? Clock::time_point::max() : deadline);
        }
    }
    m_outputChanged.notify_all();
}
