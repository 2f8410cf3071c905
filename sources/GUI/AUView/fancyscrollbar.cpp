#include "fancyscrollbar.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

void FancyScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const bool horizontal = orientation() == Qt::Horizontal;
        const int length = horizontal ? width() : height();
        // From the bottom when vertical, so that the top is the maximum.
        const int pos = horizontal ? event->pos().x() : height() - event->pos().y();
        if (length > 0) {
            // In 64 bits: the timeline's range counts audio frames, and
            // position times range passes 32 bits within a minute of audio.
            const long long range = static_cast<long long>(maximum()) - minimum();
            const long long target = std::clamp<long long>(minimum() + static_cast<long long>(pos) * range / length,
                                                           minimum(), maximum());
            const double fraction = maximum() != 0 ? static_cast<double>(value()) / maximum() : 0.0;
            const long long start = static_cast<long long>(value() - fraction * pageStep());
            if (target < start || target > start + pageStep()) {
                event->accept();
                setValue(static_cast<int>(target));
            }
        }
    }
    QScrollBar::mousePressEvent(event);
}

void FancyScrollBar::wheelEvent(QWheelEvent* event)
{
    if (!isEnabled())
        return;
    // A trackpad scrolls by its pixels, a wheel by 30 steps a notch.
    const int steps = event->source() == Qt::MouseEventSynthesizedBySystem ? event->pixelDelta().y()
                                                                           : event->angleDelta().y() / 4;
    setValue(value() + steps * singleStep());
    event->accept();
}
