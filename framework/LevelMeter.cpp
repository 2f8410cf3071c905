/*
 * Turns each render call's peak into decibels and stamps the time, while a polling thread drops
 * the level to the floor once that stamp is as old as the hold time. The thread lowers only the
 * level and leaves the peak hold alone.
 */
#include "LevelMeter.h"

#include "AUBase.h"

#include <cmath>

using Clock = std::chrono::steady_clock;

LevelMeter::~LevelMeter()
{
    stop();
}

void LevelMeter::update(float peak)
{
    // A thread ended by an exception is still joinable, so it must be joined here or start() would
    // take it for running.
    if (m_failure.failed()) {
        stop();
        m_failure.rethrow();
    }
    double level = peak != 0.0f ? double(20.0f * std::log10(peak)) : kLevelFloorDb;
    if (level < kLevelFloorDb)
        level = kLevelFloorDb;

    std::lock_guard<std::mutex> lock(m_mutex);
    m_level.store(level);
    if (level > m_peakHold.load())
        m_peakHold.store(level);
    m_lastUpdate = Clock::now();
}

void LevelMeter::start(unsigned int frames, double sampleRate, Tick onTick)
{
    if (running())
        return;
    const double callSeconds = sampleRate > 0 ? frames / sampleRate : 0.0;
    const double holdSeconds = callSeconds > 0.2 ? 2.0 * callSeconds : 0.4;
    m_onTick = std::move(onTick);
    m_stop.store(false);
    const auto hold =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(holdSeconds));
    m_thread = std::thread([this, hold] { m_failure.run([this, hold] { run(hold); }, [] {}); });
}

void LevelMeter::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.store(true);
    m_thread.join();
}

void LevelMeter::run(std::chrono::nanoseconds hold)
{
    using namespace std::chrono_literals;
    while (!m_stop.load()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Checked and stored under the lock, so a level just written by update() is not
            // overwritten by the floor.
            if (Clock::now() - m_lastUpdate >= hold)
                m_level.store(kLevelFloorDb);
        }
        if (m_onTick)
            m_onTick();
        // 100 ms between checks, in slices so that stopping stays prompt.
        for (int slice = 0; slice < 10 && !m_stop.load(); ++slice)
            std::this_thread::sleep_for(10ms);
    }
}
