/*
 * Reports vertical drags of a divider as signals and moves nothing itself; a left press opens the
 * drag and the release ends it.
 */
#include "widgetsdivider.h"

#include <QMouseEvent>

WidgetsDivider::WidgetsDivider(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::SplitVCursor);
}

void WidgetsDivider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Screen coordinates stay valid if the divider itself moves during the drag.
    m_pressPoint = event->screenPos().toPoint();
    Q_EMIT widgetDragStarted();
}

void WidgetsDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The offset counts from the press, not from the last move: pressed at 300, positions 340 and
    // 350 emit 40 and 50.
    Q_EMIT widgetDragged(event->screenPos().toPoint().y() - m_pressPoint.y());
}

void WidgetsDivider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
}
