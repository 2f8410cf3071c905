#pragma once

#include "ThreadFailure.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// An effect's output level with peak hold, and the thread that lets the level
// fall back to the floor once the host stops rendering. The render thread
// calls update() after each call; views read level() and peakHold() from the
// user-interface thread without waiting.
class LevelMeter
{
public:
    using Tick = std::function<void()>;

    LevelMeter() = default;
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;
    ~LevelMeter();

    // `peak` is the largest absolute sample the call handed out. Throws what
    // ended the decay thread, which the next start() begins again.
    void update(float peak);

    double level() const { return m_level.load(); }
    double peakHold() const { return m_peakHold.load(); }
    void setPeakHold(double dB) { m_peakHold.store(dB); }

    // Starts the decay thread unless it runs. Its hold time follows the first
    // call's length: twice that when it is longer than 0.2 s, else 0.4 s.
    // `onTick` runs on the thread every 100 ms (the slow warning's timeout).
    void start(unsigned int frames, double sampleRate, Tick onTick = {});
    bool running() const { return m_thread.joinable(); }
    void stop();

private:
    void run(std::chrono::nanoseconds hold);

    std::atomic<double> m_level{-57.0};
    std::atomic<double> m_peakHold{-57.0};
    std::mutex m_mutex; // the level update against the decay
    std::chrono::steady_clock::time_point m_lastUpdate = std::chrono::steady_clock::now();
    std::atomic<bool> m_stop{false};
    Tick m_onTick;
    std::thread m_thread;
    ThreadFailure m_failure;
};
