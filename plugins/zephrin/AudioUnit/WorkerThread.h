#pragma once

#include "ThreadFailure.h"

#include <atomic>
#include <thread>
#include <utility>

// The network worker of a neural effect: started by the first render call,
// stopped and joined before the stream's layout or the network changes. The
// owner stops it in its destructor, before the members the worker uses go.
class WorkerThread
{
public:
    ~WorkerThread();

    // Starts `body` unless the worker is already running. An exception that
    // ends `body` also ends the waits that watch stopRequested().
    template <typename Body>
    void ensureRunning(Body&& body)
    {
        if (m_thread.joinable())
            return;
        m_stop.store(false);
        m_thread = std::thread([this, body = std::forward<Body>(body)]() mutable {
            m_failure.run(body, [this] { m_stop.store(true); });
        });
    }
    void stop();
    // What the worker's waits watch to give up.
    const std::atomic<bool>& stopRequested() const { return m_stop; }
    // On the render side: after the worker failed, joins it and throws its
    // exception; the next ensureRunning starts a new worker.
    void rethrowFailure()
    {
        if (!m_failure.failed())
            return;
        stop();
        m_failure.rethrow();
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    ThreadFailure m_failure;
};
