#pragma once

#include <atomic>
#include <exception>
#include <mutex>

// Carries an exception out of a unit's own thread to its render call, where
// the host catches and reports it: an exception leaving a std::thread would
// end the program.
class ThreadFailure
{
public:
    // Runs `body`; an exception it throws is kept and `onFailure` runs, to end
    // the waits for the thread's work.
    template <typename Body, typename OnFailure>
    void run(Body&& body, OnFailure&& onFailure) noexcept
    {
        try {
            body();
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_exception = std::current_exception();
            }
            m_failed.store(true);
            onFailure();
        }
    }

    bool failed() const { return m_failed.load(); }

    // Throws the kept exception, once; cheap while there is none.
    void rethrow()
    {
        if (!m_failed.load() || !m_failed.exchange(false))
            return;
        std::exception_ptr exception;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            exception = std::move(m_exception);
        }
        std::rethrow_exception(exception);
    }

private:
    std::mutex m_mutex;
    std::exception_ptr m_exception;
    std::atomic<bool> m_failed{false};
};
