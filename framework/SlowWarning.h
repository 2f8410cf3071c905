#pragma once

#include "AUBase.h"

#include <atomic>
#include <chrono>
#include <mutex>

// The "processing too slowly" flag an effect publishes as a read-only bool
// property. Raised and cleared by the render thread, cleared by the meter
// thread once no slow read has happened for a while; every change is
// announced with the unit's propertyChanged(id).
class SlowWarning
{
public:
    SlowWarning(AUBase& unit, AudioUnitPropertyID id) : m_unit(unit), m_id(id) {}

    bool raised() const { return m_raised.load(); }

    // After a slow read. With the effect on: raise when `enoughToRaise` and
    // note the time; with the effect off: clear.
    void onSlowRead(bool effectOn, bool enoughToRaise);
    // Clears the flag once `quiet` has passed since the last slow read.
    void clearIfQuietFor(std::chrono::steady_clock::duration quiet);

private:
    void setLocked(bool raised);

    AUBase& m_unit;
    const AudioUnitPropertyID m_id;
    std::mutex m_mutex;
    std::atomic<bool> m_raised{false};
    std::chrono::steady_clock::time_point m_lastSlow{};
};
