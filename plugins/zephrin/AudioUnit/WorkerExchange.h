#pragma once

#include "MemoryNeed.h"
#include "RingBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The audio a neural unit's render call exchanges with its worker thread: one
// input and one output ring per channel.
//
// Every frame carries its stream position. The render call asks for the
// positions it needs: worker output that arrives too late for its frames is
// dropped, and frames the worker cannot deliver in time are filled with the
// input delayed by the latency, so the output never shifts and never repeats
// stale samples. A wait for the worker is bounded; after one ran out, the
// render call stops waiting until the worker completes another cycle.
//
// While a file is rendered (setOffline) there is no deadline: the render call
// waits for room and for the worker's output as long as it takes, and no
// input or output is dropped or replaced, so the output is the same however
// loaded the machine. Those waits end only when the worker is being stopped.
// Every wait ends as soon as the other side moves audio, not on a timer.
class WorkerExchange
{
public:
    // `leadIn` frames precede the stream's first frame in every input ring
    // (the first block's left context); `maxFrames` bounds one render step.
    void configure(unsigned int channels, std::size_t ringFrames, std::uint64_t latencyFrames, int leadIn,
                   unsigned int maxFrames);
    // What configure() takes for these sizes.
    static MemoryNeed need(std::size_t ringFrames, std::uint64_t latencyFrames, unsigned int maxFrames);
    unsigned int channels() const { return unsigned(m_channels.size()); }
    // How long the render call waits for the worker (10 s; tests shorten it).
    void setOutputWait(std::chrono::milliseconds wait) { m_outputWait = wait; }

    // Render side.
    // Set by the render call before it exchanges any audio; the worker's
    // hand-over follows it from then on.
    void setOffline(bool offline) { m_offline.store(offline); }
    // Makes room for `frames` more input in every channel, dropping the oldest
    // unprocessed input alike in all channels when the worker does not consume
    // in time (offline: only once `stop` is set).
    void makeInputRoom(unsigned int frames, const std::atomic<bool>& stop);
    void pushInput(unsigned int channel, const float* samples, unsigned int frames);
    // Records the stream's input from `position` on, the source of frames the
    // worker cannot deliver.
    void keepInput(unsigned int channel, const float* samples, unsigned int frames, std::uint64_t position);
    // Fills `dst` with the output of positions [position, position + frames);
    // reports the seconds spent waiting and returns whether the worker
    // delivered every frame. Offline it gives up waiting only once `stop` is set.
    bool readOutput(unsigned int channel, float* dst, std::int64_t position, unsigned int frames, double& waited,
                    const std::atomic<bool>& stop);
    // Drops input whose output would only arrive after `position` has been
    // played, keeping `context` frames before it; offline nothing is stale.
    void skipStaleInput(std::int64_t position, int context);

    // Worker side.
    // Waits until every channel holds `frames` of input; false once `stop` is set.
    bool waitForInput(unsigned int frames, const std::atomic<bool>& stop);
    // Waits for the blocks of the next network pass, `hop` apart: while a file
    // is rendered `offlineBlocks` of them, else one. Returns how many, 0 once
    // `stop` is set.
    int waitForBlocks(unsigned int blockFrames, unsigned int hop, int offlineBlocks, const std::atomic<bool>& stop);
    // Copies `blockFrames` from the front of every channel, consumes `hop` of
    // them and reports each block's stream position; all channels in one lock.
    void takeBlocks(std::vector<std::vector<float>>& blocks, unsigned int blockFrames, unsigned int hop,
                    std::vector<std::int64_t>& positions);
    // Hands every channel's `frames` from `spans` + `margin` on unchanged and
    // completes the cycle.
    void passThrough(const std::vector<std::vector<float>>& spans, unsigned int frames, unsigned int margin,
                     const std::vector<std::int64_t>& positions, const std::atomic<bool>& stop);
    // Hands the render call `frames` of output starting at stream `position`;
    // offline it waits for room until `stop` is set.
    void pushOutput(unsigned int channel, const float* samples, unsigned int frames, std::int64_t position,
                    const std::atomic<bool>& stop);
    void cycleDone() { m_cycles.fetch_add(1); }

private:
    struct Channel
    {
        RingBuffer input;            // guarded by m_inputMutex
        RingBuffer output;           // guarded by m_outputMutex
        std::int64_t inputFront = 0; // stream position of the input ring's first frame
        std::int64_t outputEnd = 0;  // stream position just after the output ring's last frame
        std::vector<float> delayed;  // the input, indexed by position modulo its size
    };

    void fillDelayed(const Channel& channel, float* dst, std::int64_t position, unsigned int frames) const;
    // Whether every input ring holds `frames`; under m_inputMutex.
    bool holdsInput(unsigned int frames) const;
    void markStalled();

    std::vector<std::unique_ptr<Channel>> m_channels;
    std::mutex m_inputMutex;
    std::mutex m_outputMutex;
    // Signalled when room appears in the input rings and when the input the
    // worker waits for is complete.
    std::condition_variable m_inputChanged;
    // Signalled whenever audio or room appears in the output rings.
    std::condition_variable m_outputChanged;
    // The frames every channel must hold before the waiting worker can go on,
    // 0 while it does not wait; guarded by m_inputMutex. A render step brings
    // a few hundred frames and a pass takes tens of thousands: waking the
    // worker for each step would cost both threads a switch for nothing.
    unsigned int m_inputWanted = 0;
    std::atomic<std::uint64_t> m_cycles{0};
    std::atomic<bool> m_offline{false}; // written by the render call, read by the worker too
    // Render thread only.
    bool m_stalled = false;
    std::uint64_t m_stallCycles = 0;
    std::chrono::milliseconds m_outputWait{10000};
};
