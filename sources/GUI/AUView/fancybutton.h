#pragma once

#include <QIcon>
#include <QPushButton>
#include <QTimer>

#include "blinkcycle.h"

// The On/Off switch of the effect views: a checkable button drawn from five
// images. While it is off and not hovered a red overlay (the hover image)
// blinks twice every few seconds to draw the eye. Pressing, releasing and
// checking are QPushButton's, so only a left click released on the button
// switches it.
class FancyButton : public QPushButton
{
    Q_OBJECT

public:
    explicit FancyButton(QWidget* parent = nullptr);

    void setImages(const QString& off, const QString& on, const QString& hover, const QString& disabledOff,
                   const QString& disabledOn);

    // Starts a burst of two blinks after a pause, unless a pause is running.
    void startBlinking();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The whole image is the button.
    bool hitButton(const QPoint& pos) const override;

private Q_SLOTS:
    void blinkingFunction();

private:
    QIcon m_offImage;
    QIcon m_onImage;
    QIcon m_hoverImage;
    QIcon m_disabledOffImage;
    QIcon m_disabledOnImage;
    bool m_hovered = false;
    BlinkCycle* m_blink;
};
