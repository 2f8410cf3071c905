/*
 * Turns mouse events into two flags, pressed and hovered, from which paintEvent picks one of three
 * images. A left press arms the button, moves and enter or leave events keep the hover flag
 * current, and the release tests the position once more before it decides on clicked(). The
 * handlers only request a repaint with update().
 */
#include "fancycustombutton.h"

#include "iconsize.h"

#include <QMouseEvent>
#include <QPainter>

FancyCustomButton::FancyCustomButton(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
}

void FancyCustomButton::setImages(const QString& normal, const QString& hover, const QString& pressed)
{
    m_normalImage = imageIcon(normal);
    m_hoverImage = imageIcon(hover);
    m_pressedImage = imageIcon(pressed);
    update();
}

void FancyCustomButton::mousePressEvent(QMouseEvent* event)
{
    // Right and middle presses are left to the parent, as a push button does.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
}

void FancyCustomButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    // Where the button is released, not where the last move was seen.
    setHovered(rect().contains(event->pos()));
    update();
    // The signal comes last, when both flags are already settled, so a slot that looks at or
    // disables the button meets it in its released state.
    if (m_hovered)
        Q_EMIT clicked();
}

void FancyCustomButton::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(rect().contains(event->pos()));
}

void FancyCustomButton::enterEvent(QEvent* /*event*/)
{
    m_hovered = true;
    update();
}

void FancyCustomButton::leaveEvent(QEvent* /*event*/)
{
    m_hovered = false;
    update();
}

void FancyCustomButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // Because hover wins, the pressed image appears only while a held press has been dragged off
    // the button.
    const QIcon& image = m_hovered ? m_hoverImage : m_pressed ? m_pressedImage : m_normalImage;
    image.paint(&painter, QRect(0, 0, width(), height()), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}

void FancyCustomButton::setHovered(bool hovered)
{
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}
