#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// The red blink that draws the eye to an image button: after a pause of
// 1.5 s the overlay's opacity rises and falls in steps of 0.2 every 50 ms,
// twice, then the pause begins again. The owner paints the overlay at
// opacity() and is repainted on every step while `visible` says it shows it.
class BlinkCycle : public QObject
{
public:
    BlinkCycle(QWidget* owner, std::function<bool()> visible);

    // Starts a burst after a pause, unless a pause is already running.
    void start();
    // Holds the next burst back by a whole pause from now.
    void pause();
    // One step of the opacity; the timer calls it, tests may too.
    void step();
    double opacity() const { return m_opacity; }

private:
    QWidget* m_owner;
    std::function<bool()> m_visible;
    double m_opacity = 0.0;
    double m_step = 0.0;
    int m_blinks = 0;
    bool m_waiting = false;
    QTimer m_stepTimer;
    QTimer m_pauseTimer;
};
