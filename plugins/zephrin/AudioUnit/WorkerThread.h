#pragma once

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

    // Starts `body` unless the worker is already running.
    template <typename Body>
    void ensureRunning(Body&& body)
    {
        if (m_thread.joinable())
            return;
        m_stop.store(false);
        m_thread = std::thread(std::forward<Body>(body));
    }
    void stop();
    // What the worker's waits watch to give up.
    const std::atomic<bool>& stopRequested() const { return m_stop; }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};
