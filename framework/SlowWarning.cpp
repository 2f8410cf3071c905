/*
 * Tracks slow reads under a mutex and signals only when the flag really changes.
 */
#include "SlowWarning.h"

void SlowWarning::setLocked(bool raised)
{
    if (m_raised.exchange(raised) != raised)
        Q_EMIT m_unit.propertyChanged(m_id);
}

void SlowWarning::onSlowRead(bool effectOn, bool enoughToRaise)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!effectOn) {
        setLocked(false);
        return;
    }
    if (enoughToRaise)
        setLocked(true);
    // Noted even when the read is too mild to raise, so it still delays the clearing.
    m_lastSlow = std::chrono::steady_clock::now();
}

void SlowWarning::clearIfQuietFor(std::chrono::steady_clock::duration quiet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_raised.load() && std::chrono::steady_clock::now() - m_lastSlow >= quiet)
        setLocked(false);
}
