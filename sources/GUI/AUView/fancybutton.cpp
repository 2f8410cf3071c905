/*
 * A checkable image button that blinks its hover image over the off image until it is hovered or
 * checked. BlinkCycle supplies the timing and the opacity; the mouse handlers and paintEvent
 * supply the look.
 */
#include "fancybutton.h"

#include "iconsize.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {


} // namespace

FancyButton::FancyButton(QWidget* parent)
    : QPushButton(parent)
{
    setCheckable(true);
    setMouseTracking(true);
    // The button is the cycle's QObject parent, which deletes it. The predicate matches the last
    // branch of paintEvent; if the two drift apart, steps go unpainted or cause needless repaints.
    m_blink = new BlinkCycle(this, [this] { return !m_hovered && !isChecked(); });
    startBlinking();
}

void FancyButton::setImages(const QString& off, const QString& on, const QString& hover, const QString& disabledOff,
                            const QString& disabledOn)
{
    m_offImage = imageIcon(off);
    m_onImage = imageIcon(on);
    m_hoverImage = imageIcon(hover);
    m_disabledOffImage = imageIcon(disabledOff);
    m_disabledOnImage = imageIcon(disabledOn);
    update();
}

void FancyButton::startBlinking()
{
    m_blink->start();
}

void FancyButton::blinkingFunction()
{
    m_blink->step();
}

void FancyButton::mouseMoveEvent(QMouseEvent* event)
{
    // While a mouse button is held, moves keep arriving from outside the widget, so the position
    // has to be tested.
    const bool hovered = rect().contains(event->pos());
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void FancyButton::leaveEvent(QEvent* /*event*/)
{
    if (m_hovered) {
        m_hovered = false;
        update();
    }
}

void FancyButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRect area(0, 0, width(), height());
    const auto draw = [&](const QIcon& image) {
        image.paint(&painter, area, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    };
    if (!isEnabled()) {
        draw(isChecked() ? m_disabledOnImage : m_disabledOffImage);
    } else if (isChecked()) {
        draw(m_onImage);
    } else if (m_hovered) {
        draw(m_hoverImage);
    } else {
        draw(m_offImage);
        // Set after the off image is drawn, so that only the overlay fades; at 0.4 the hover image
        // covers it at 40 percent.
        painter.setOpacity(m_blink->opacity());
        draw(m_hoverImage);
    }
}

bool FancyButton::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}
