#pragma once

// What the widget tests send to a widget and how they look at it: events
// delivered straight to the widget, as the window system would, without a
// shown window or a real pointer.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QPoint>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

inline void sendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// A one-button gesture: the button is held after its press and nothing is
// held after a release or a move.
inline void sendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button)
{
    sendMouse(widget, type, at, button, type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton);
}

// A click into the middle of the widget, as a user gives it the focus; the
// event loop then runs once (a value field selects its number after the
// click). Returns whether the widget has the focus.
inline bool clickInto(QWidget& widget)
{
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, widget.rect().center());
    QCoreApplication::processEvents();
    return widget.hasFocus();
}

// Returns whether the widget took the turn; one it leaves goes to its parent.
inline bool sendWheel(QWidget& widget, QPoint at, QPoint angleDelta)
{
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    event.setAccepted(false);
    QCoreApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

inline void sendLeave(QWidget& widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &event);
}

// What the widget shows, its background included.
inline QImage picture(QWidget& widget)
{
    return widget.grab().toImage();
}

// The widget's own painting on a transparent image: nothing behind it.
inline QImage rendered(QWidget& widget, QWidget::RenderFlags flags = QWidget::RenderFlags())
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), flags);
    return image;
}

// Runs the event loop until the condition holds; false if the time ran out.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 1000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Counts the paints of a widget, to tell a repaint from none.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget& widget)
        : m_widget(widget)
    {
        widget.installEventFilter(this);
    }

    // Shows the widget and counts from once its first paints are done;
    // false if it never reached the screen.
    bool showWidget()
    {
        m_widget.show();
        if (!QTest::qWaitForWindowExposed(&m_widget))
            return false;
        QCoreApplication::processEvents();
        paints = 0;
        return true;
    }

    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QWidget& m_widget;
};
