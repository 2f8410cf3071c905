/*
 * Keeps a value within a range and shows it as a clipped arc and a rotated mark. Dragging turns
 * differences between pointer angles into value changes, the wheel adds whole steps, and both emit
 * valueChanged. The program's setters go through startGlide instead, where a timer moves a
 * separate shown value towards the real one. That shown value doubles as the state of the glide:
 * at one below the minimum or lower, no glide is running and paintEvent draws the real value.
 */
#include "fancyknob.h"

#include "iconsize.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGlideStep = 20.0;
constexpr int kGlideIntervalMs = 30;

} // namespace

FancyKnob::FancyKnob(QWidget* parent)
    : QWidget(parent)
    , m_glideTimer(new QTimer(this))
{
    setMouseTracking(true);
    connect(m_glideTimer, &QTimer::timeout, this, &FancyKnob::glideTick);
}

void FancyKnob::setImages(const QString& knob, const QString& ringUnlit, const QString& ringLit, const QString& mark)
{
    m_knobImage = imageIcon(knob);
    m_ringUnlitImage = imageIcon(ringUnlit);
    m_ringLitImage = imageIcon(ringLit);
    m_markImage = imageIcon(mark);
    update();
}

void FancyKnob::setConfiguration(double startAngle, double angleRange, double innerRadius, double outerRadius,
                                 int segmentCount)
{
    m_startAngle = startAngle;
    m_angleRange = angleRange;
    m_innerRadius = innerRadius;
    m_outerRadius = outerRadius;
    m_segmentCount = segmentCount;
}

// The value takes the target at once, so curValue() already reports it while the drawing still
// catches up. The direction is fixed here from the shown value, and glideTick relies on it to tell
// when the target has been passed.
void FancyKnob::startGlide(double target)
{
    // A running glide turns round from where it is drawn now.
    if (!isGliding())
        m_shownValue = m_value;
    m_glideStep = m_shownValue > target ? -kGlideStep : kGlideStep;
    m_value = target;
    m_glideTimer->start(kGlideIntervalMs);
    update();
}

void FancyKnob::setCurValue(double value)
{
    if (value == m_value)
        return;
    // The maximum is applied last, so it wins if the limits are crossed while a range is being set
    // one end at a time; std::clamp would be undefined there.
    startGlide(std::min(m_maximum, std::max(m_minimum, value)));
}

void FancyKnob::setMinValue(double value)
{
    // Must be stored before the shown value is reset, because isGliding() measures idleness from
    // the new minimum.
    m_minimum = value;
    m_shownValue = value - 1.0; // idle: a new range ends any glide
    if (value > m_value)
        startGlide(std::min(m_maximum, value));
    else
        update(); // the arc's proportions changed
}

void FancyKnob::setMaxValue(double value)
{
    m_maximum = value;
    if (m_value > value)
        startGlide(value);
    else
        update();
}

void FancyKnob::glideTick()
{
    if (!isGliding()) {
        m_glideTimer->stop();
        return;
    }
    // The last step may overshoot: a glide from 0 to 50 shows 20 and 40, then reaches 60, which
    // counts as arrived. The shown value goes idle before the repaint, so 50 is drawn and never
    // 60.
    m_shownValue += m_glideStep;
    const bool arrived = m_glideStep > 0 ? m_shownValue >= m_value : m_shownValue <= m_value;
    if (arrived) {
        m_shownValue = m_minimum - 1.0;
        m_glideTimer->stop();
    }
    update();
}

QPoint FancyKnob::centre() const
{
    return QPoint((width() - 1) / 2, (height() - 1) / 2);
}

double FancyKnob::calcAngle(const QPointF& point, bool ignoreOuterRadius) const
{
    const QPoint c = centre();
    const float dx = static_cast<float>(point.x()) - static_cast<float>(c.x());
    const float dy = static_cast<float>(point.y()) - static_cast<float>(c.y());
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (distance < m_innerRadius || (!ignoreOuterRadius && distance > m_outerRadius))
        return kNoAngle;

    // Clockwise on screen from the positive x axis; whole turns apart from
    // the usual [0, 360) in two quadrants, which the callers' differences
    // absorb.
    double phi = 0.0;
    if (dx == 0.0f) {
        phi = dy > 0.0f ? 90.0 : (dy < 0.0f ? 270.0 : 0.0);
    } else if (dy == 0.0f) {
        phi = dx > 0.0f ? 0.0 : 180.0;
    } else {
        phi = std::atan(static_cast<double>(dy) / dx) * 180.0 / M_PI;
        if (dx < 0.0f)
            phi += 180.0;
        if (dx > 0.0f && dy > 0.0f)
            phi += 360.0;
    }
    // With a start angle of 225, a point up and to the right has phi -45 and gives 270, and one
    // down and to the right has phi 405 and gives 180. Just above and just below the positive x
    // axis both give about 225, so crossing it causes no jump.
    const double fromStart = phi - m_startAngle;
    return fromStart > 0.0 ? 360.0 - fromStart : -fromStart;
}

double FancyKnob::litArcEndAngle(double shownValue) const
{
    // An empty or reversed range has no proportion to show, and returning here also avoids
    // dividing by zero.
    if (m_maximum <= m_minimum)
        return m_startAngle;
    const double end = m_startAngle - (shownValue - m_minimum) / (m_maximum - m_minimum) * m_angleRange;
    if (m_segmentCount <= 0)
        return end;
    // Snap to whole segments of the ring image; a snap that lands just past
    // the start (the first few values) leaves the arc empty.
    const double segment = (m_angleRange + 2.5) / m_segmentCount;
    // Truncation rounds towards zero, so negative angles need the extra -1 to move on to the next
    // segment. With start 225, range 270 and 30 segments, a segment is 9.08 degrees: a half-way
    // value ends at 90 and snaps to 93.3, the maximum ends at -45 and snaps to -45.4.
    const double snapped = end >= 0.0 ? std::trunc((end + 5.0) / segment) * segment + 2.5
                                      : (std::trunc((end + 7.0) / segment) - 1.0) * segment;
    return (snapped > m_startAngle && snapped < 270.0) ? m_startAngle : snapped;
}

void FancyKnob::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press inside the inner circle or beyond the outer one stores kNoAngle. The first move that
    // yields an angle then only sets the reference, and turning begins with the move after it.
    m_lastAngle = calcAngle(event->pos(), false);
    event->accept();
}

void FancyKnob::mouseMoveEvent(QMouseEvent* event)
{
    if (!isEnabled() || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The drag may leave the outer circle; the inner one gives no angle, and
    // tracking resumes from the first angle after it without a jump.
    const double current = calcAngle(event->pos(), true);
    if (m_lastAngle > 360.0 || current > 360.0) {
        m_lastAngle = current;
        return;
    }
    // Angles fall clockwise, so a clockwise move gives a positive delta. Passing the zero point
    // from 5 to 355 gives -350, which the correction turns into the 10 degrees really moved.
    double delta = m_lastAngle - current;
    if (delta > 180.0)
        delta -= 360.0;
    else if (delta < -180.0)
        delta += 360.0;
    m_lastAngle = current;

    const double span = m_maximum - m_minimum;
    if (span != 0.0 && m_angleRange > 0.0) {
        // Works in degrees of knob travel: on a range of 0 to 100 over 270 degrees, a value of 50
        // is 135, and a delta of 27 makes it 162, or 60. Movement past either end is dropped, so
        // turning back takes effect at once.
        const double angle = std::clamp((m_value - m_minimum) * m_angleRange / span + delta, 0.0, m_angleRange);
        m_value = std::clamp(angle * span / m_angleRange + m_minimum, m_minimum, m_maximum);
    }
    update();
    Q_EMIT valueChanged(m_value);
}

void FancyKnob::wheelEvent(QWheelEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QPoint c = centre();
    const double dx = at.x() - c.x();
    const double dy = at.y() - c.y();
    if (!isEnabled() || std::sqrt(dx * dx + dy * dy) > m_outerRadius) {
        event->ignore(); // the surrounding view scrolls instead
        return;
    }
    // Qt reports wheel movement in eighths of a degree. A usual notch of 120 is 15 degrees and one
    // step; a fine movement of 40 is 5 degrees and rounds to none, though valueChanged is still
    // emitted.
    const int degreesX = qRound(event->angleDelta().x() / 8.0);
    const int degreesY = qRound(event->angleDelta().y() / 8.0);
    const int steps = (degreesX == 0 && degreesY == 0) ? 0 : qRound(degreesY / 15.0);
    m_value = std::min(m_maximum, std::max(m_minimum, m_value + steps));
    update();
    Q_EMIT valueChanged(m_value);
    event->accept();
}

void FancyKnob::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area = rect();
    m_ringUnlitImage.paint(&painter, area, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    // A glide takes precedence even on a disabled knob; once it is over, a disabled knob rests at
    // the minimum whatever its value.
    double shown = m_value;
    if (isGliding())
        shown = m_shownValue;
    else if (!isEnabled())
        shown = m_minimum;

    const double span = m_maximum - m_minimum;
    if (span > 0.0) {
        const QSize ring = iconSize(m_ringUnlitImage, 1);
        const int edge = (ring.height() - ring.width()) / 2;
        // The arc's circle is as wide as the ring image and centred in its height: a ring of 56 by
        // 60 gives an edge of 2 and a 56 px square starting at y = 2.
        const QRectF dial(0, edge, ring.width(), ring.width());
        const QPointF dialCentre((ring.width() - 1) / 2, (2 * edge + ring.width() - 1) / 2);
        const double end = litArcEndAngle(shown);
        QPainterPath litArc;
        litArc.moveTo(dialCentre);
        // The sweep runs counter-clockwise from the end back to the start, so an end of 90 with a
        // start of 225 covers 135 degrees.
        litArc.arcTo(dial, end, m_startAngle - end);
        litArc.closeSubpath();
        painter.setClipPath(litArc, Qt::ReplaceClip);
        m_ringLitImage.paint(&painter, area, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        // The clip has to go before the knob body and the mark are drawn, or they would be cut to
        // the lit arc.
        painter.setClipPath(QPainterPath(), Qt::NoClip);
    }

    m_knobImage.paint(&painter, area, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    const QSize markSize = iconSize(m_markImage, devicePixelRatio());
    if (!markSize.isEmpty()) {
        QPixmap rotated(markSize);
        // A new pixmap's contents are undefined, and whatever is not transparent here would cover
        // the knob beneath.
        rotated.fill(Qt::transparent);
        QPainter markPainter(&rotated);
        markPainter.setRenderHint(QPainter::SmoothPixmapTransform);
        markPainter.setRenderHint(QPainter::Antialiasing);
        const double turned = span != 0.0 ? (shown - m_minimum) * m_angleRange / span : 0.0;
        // The transforms apply to the image in reverse order: its centre moves to the origin, it
        // turns clockwise, then it moves back. Without the two shifts it would swing round its top
        // left corner.
        markPainter.translate(markSize.width() / 2.0, markSize.height() / 2.0);
        markPainter.rotate(turned);
        markPainter.translate(-markSize.width() / 2.0, -markSize.height() / 2.0);
        markPainter.drawPixmap(QRect(QPoint(0, 0), markSize), devicePixmap(m_markImage, markSize));
        markPainter.end();
        painter.drawPixmap(area, rotated);
    }
    event->accept();
}
