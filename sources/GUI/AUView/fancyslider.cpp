/*
 * Maps a double value to a knob position and back, with the maximum at the top. Painting, hit
 * testing and dragging each do their own mapping from m_value, the range and the widget's height,
 * so a change to one usually needs a matching change in the others. A press records where the knob
 * was grabbed, moves go through handleMove to either moveKnob or the hover test, and the release
 * ends the drag. Knob geometry is taken from the hovered image throughout, so the knob keeps its
 * size and place when the image switches.
 */
#include "fancyslider.h"

#include "iconsize.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The scale image starts this far above the knob's reference line.
constexpr int kScaleLead = 8;
// The painted knob travels this much further down than the hit area.
constexpr int kPaintedTravelExtra = 4;

} // namespace

FancySlider::FancySlider(QWidget* parent)
    : QWidget(parent)
    , m_topOffset(25)
{
    setMouseTracking(true);
}

void FancySlider::setImages(const QString& filled, const QString& empty, const QString& knob,
                            const QString& knobHovered)
{
    m_filledScaleImage = imageIcon(filled);
    m_emptyScaleImage = imageIcon(empty);
    m_knobImage = imageIcon(knob);
    m_knobHoveredImage = imageIcon(knobHovered);
    update();
}

double FancySlider::clamped(double value) const
{
    return std::min(m_maximum, std::max(m_minimum, value));
}

// The value is clamped to the range in force at the time, so the range has to be set first: 150
// under the default maximum of 100 is stored as 100 and stays there when the maximum is raised
// later.
void FancySlider::setCurValue(double value)
{
    if (value == m_value)
        return;
    m_value = clamped(value);
    update();
}

void FancySlider::setMinValue(double value)
{
    m_minimum = value;
    if (m_value < value)
        m_value = value;
    update(); // the knob's place depends on the range
}

void FancySlider::setMaxValue(double value)
{
    m_maximum = value;
    if (m_value > value)
        m_value = value;
    update();
}

double FancySlider::hitTop() const
{
    const double span = m_maximum - m_minimum;
    const int knobHeight = iconSize(m_knobHoveredImage, 1).height();
    const double travel = height() - knobHeight;
    // With a height of 200, a knob of 40 and a range of 0 to 100 the travel is 160, so value 75
    // puts the top at 25 * 160 / 100 = 40. An empty range parks the knob at the bottom instead of
    // dividing by zero.
    return span > 0.0 ? (m_maximum - m_value) * travel / span : travel;
}

QRect FancySlider::hitRect() const
{
    const QSize knob = iconSize(m_knobHoveredImage, 1);
    const int x = static_cast<int>((width() - knob.width()) * 0.5f);
    return QRect(x, static_cast<int>(hitTop()), knob.width(), knob.height());
}

void FancySlider::moveKnob(QPoint point)
{
    const int travel = height() - iconSize(m_knobHoveredImage, 1).height();
    if (travel <= 0)
        return; // no room to move in
    // Signed: above the top offset the pointer lies beyond the maximum.
    const double fromTop = point.y() - static_cast<double>(m_topOffset);
    // With a travel of 160, a top offset of 25 and a range of 0 to 100, y = 25 gives 100, y = 105
    // gives 50 and y = 185 gives 0. At y = 9 the result is 110: m_value stops at 100, but the
    // signal carries 110.
    const double value = m_minimum + (m_maximum - m_minimum) * (travel - fromTop) / travel;
    if (value != m_value) {
        m_value = clamped(value);
        update();
    }
    Q_EMIT valueChanged(value);
}

void FancySlider::processMouseMove(QPoint point)
{
    const bool hovered = hitRect().contains(point);
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void FancySlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    if (hitRect().contains(event->pos())) {
        const int knobHeight = iconSize(m_knobHoveredImage, 1).height();
        // Keeps the knob from jumping to the pointer, as moves subtract this offset and so pass on
        // the knob's centre plus 2, shifted by the distance dragged. For a 46-pixel knob at the
        // top, a press at y = 30 stores 30 - 23 - 2 = 5; a move at y = 30 then yields 25, which
        // moveKnob maps to the maximum.
        m_grabOffset = event->pos().y() - (hitTop() + knobHeight * 0.5) - 2.0;
    }
    event->accept();
}

void FancySlider::handleMove(QMouseEvent* event)
{
    // The hover flag is not recomputed during a drag, so the drag goes on when the pointer slips
    // off the knob.
    if (m_pressed && m_hovered)
        moveKnob(QPoint(event->pos().x(), static_cast<int>(event->pos().y() - m_grabOffset)));
    else
        processMouseMove(event->pos());
    event->accept();
}

void FancySlider::mouseMoveEvent(QMouseEvent* event)
{
    handleMove(event);
}

void FancySlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before handleMove, which then takes its hover branch: a release moves nothing and
    // emits nothing.
    m_pressed = false;
    m_grabOffset = 0.0;
    // The hover flag follows the pointer again.
    handleMove(event);
}

void FancySlider::wheelEvent(QWheelEvent* event)
{
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    // Qt reports eighths of a degree, so a notch of 120 is 15 degrees and one step. A turn of 40
    // is 5 degrees and rounds to no step, yet still emits the unchanged value.
    const int degreesX = qRound(event->angleDelta().x() / 8.0);
    const int degreesY = qRound(event->angleDelta().y() / 8.0);
    if (degreesX != 0 || degreesY != 0) {
        // One value unit per 15-degree notch; a sideways turn moves nothing.
        const int steps = qRound(degreesY / 15.0);
        if (steps != 0) {
            m_value = clamped(m_value + steps);
            update();
        }
        Q_EMIT valueChanged(m_value);
    }
    // The knob may have moved under a resting pointer, so hover is tested again.
    processMouseMove(event->position().toPoint());
    event->accept();
}

void FancySlider::leaveEvent(QEvent* event)
{
    // A drag keeps its knob lit when the pointer strays off the widget.
    if (!m_pressed && m_hovered) {
        m_hovered = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void FancySlider::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize knob = iconSize(m_knobHoveredImage, 1);
    const int emptyWidth = iconSize(m_emptyScaleImage, 1).width();
    const QSize scalePixels = iconSize(m_emptyScaleImage, devicePixelRatio());

    const QRect scale(static_cast<int>((width() - emptyWidth) * 0.5f), static_cast<int>(m_topOffset) - kScaleLead,
                      emptyWidth, height() - knob.height() + kScaleLead);
    if (!scalePixels.isEmpty())
        painter.drawPixmap(scale, devicePixmap(m_emptyScaleImage, scalePixels));

    // A disabled slider is drawn at its minimum, with nothing lit, while m_value keeps the real
    // value.
    const double shown = isEnabled() ? m_value : m_minimum;
    const double span = m_maximum - m_minimum;
    if (shown > m_minimum && span > 0.0 && !scalePixels.isEmpty()) {
        // Each image row keeps its place on the scale; only rows below the
        // value are lit.
        const int bottom = scale.y() + scale.height();
        const int top = static_cast<int>(bottom - 1 - (shown - m_minimum) * scale.height() / span);
        // Source rows are image pixels, target rows widget units. At value 75 of 0 to 100, an
        // image 336 pixels tall is read from row 84 down.
        const int sourceY = static_cast<int>((m_maximum - shown) * scalePixels.height() / span);
        const QRect source(0, sourceY, scalePixels.width(), scalePixels.height() - sourceY);
        const QRect target(scale.x(), top, emptyWidth, bottom - top);
        painter.drawPixmap(target, devicePixmap(m_filledScaleImage, scalePixels), source);
    }

    const double travel = height() - knob.height() + kPaintedTravelExtra;
    // Painted and hit positions agree at the maximum and drift apart to 4 pixels at the minimum.
    const double knobTop = span > 0.0 ? (m_maximum - shown) * travel / span : travel;
    const QRect knobRect(static_cast<int>((width() - knob.width()) * 0.5f), static_cast<int>(knobTop), knob.width(),
                         knob.height());
    const QIcon& knobImage = (m_hovered && isEnabled()) ? m_knobHoveredImage : m_knobImage;
    knobImage.paint(&painter, knobRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    event->accept();
}
