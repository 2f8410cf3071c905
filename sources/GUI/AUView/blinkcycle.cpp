#include "blinkcycle.h"

#include <QWidget>

#include <cmath>

namespace {
constexpr int kStepMs = 50;
constexpr int kPauseMs = 1500;
constexpr double kOpacityStep = 0.2;
constexpr int kBlinksPerBurst = 2;
} // namespace

BlinkCycle::BlinkCycle(QWidget* owner, std::function<bool()> visible)
    : QObject(owner)
    , m_owner(owner)
    , m_visible(std::move(visible))
    , m_stepTimer(this)
    , m_pauseTimer(this)
{
    m_stepTimer.setInterval(kStepMs);
    connect(&m_stepTimer, &QTimer::timeout, this, &BlinkCycle::step);
    m_pauseTimer.setSingleShot(true);
    connect(&m_pauseTimer, &QTimer::timeout, this, [this] {
        m_waiting = false;
        m_stepTimer.start(kStepMs);
    });
}

void BlinkCycle::start()
{
    if (m_waiting)
        return;
    m_opacity = 0.0;
    m_step = kOpacityStep;
    m_blinks = 0;
    m_waiting = true;
    m_pauseTimer.start(kPauseMs);
}

void BlinkCycle::pause()
{
    m_pauseTimer.start(kPauseMs);
}

void BlinkCycle::step()
{
    m_opacity += m_step;
    // Five steps of 0.2 do not add up to exactly 0 again in floating point.
    if (std::abs(m_opacity) <= 1e-5) {
        m_opacity = 0.0;
        m_step = kOpacityStep;
        if (++m_blinks >= kBlinksPerBurst) {
            m_stepTimer.stop();
            start();
        }
    }
    if (m_opacity > 1.0) {
        m_opacity = 1.0;
        m_step = -kOpacityStep;
    }
    // The cycle runs in every state; only the owner's plain look shows it.
    if (m_visible())
        m_owner->update();
}
