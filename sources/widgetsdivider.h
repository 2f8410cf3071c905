#pragma once

#include <QWidget>

// The bar between the video preview and the waveform; dragging it shares the
// height between them. It reports distances only; the window does the sharing.
class WidgetsDivider : public QWidget
{
    Q_OBJECT

public:
    explicit WidgetsDivider(QWidget* parent = nullptr);

Q_SIGNALS:
    void widgetDragStarted();
    // Screen pixels from the press point, positive downward.
    void widgetDragged(int dy);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool m_dragging = false;
    // Screen coordinates: the divider itself moves while it is dragged.
    QPoint m_pressPoint;
};
