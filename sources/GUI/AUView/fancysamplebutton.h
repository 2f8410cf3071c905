#pragma once

#include <QIcon>
#include <QPushButton>
#include <QTimer>

#include "blinkcycle.h"

// The noise reducer's Sample button, drawn from six fixed images. Unchecked it
// blinks red; the first click checks it and reports clicked(false) at once,
// every later click plays a short fade and reports clicked(false) at its end.
// Only a left press released on the button is a click: each click makes the
// owner drop the learnt noise model. The button never unchecks itself; its
// owner sets the checked state.
class FancySampleButton : public QPushButton
{
    Q_OBJECT

public:
    explicit FancySampleButton(QWidget* parent = nullptr);

    // Starts a burst of two blinks after a pause, unless a pause is running.
    void startBlinking();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // QPushButton's own activation (the keyboard) may check the button but
    // never unchecks it.
    void nextCheckState() override;

private Q_SLOTS:
    void blinkingFunction();
    void alphaTransFunction();

private:
    QIcon m_hoverOffImage;
    QIcon m_offImage;
    QIcon m_redImage;
    QIcon m_hoverOnImage;
    QIcon m_onImage;
    QIcon m_pressedOffImage;
    bool m_active = false;
    bool m_hovered = false;
    // A left press on the button that its release may turn into a click.
    bool m_leftPressed = false;
    double m_fadeOpacity = 0.0;
    double m_fadeStep = 0.0;
    BlinkCycle* m_blink;
    QTimer m_fadeTimer{this};
};
