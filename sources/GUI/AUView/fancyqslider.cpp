/*
 * Draws a slider from images while QSlider keeps the value and does the dragging. knobRect() is
 * the shared geometry: painting, the press test and the proxy style all use it, so the knob seen
 * is the knob that is grabbed. The style passes that rectangle to QSlider's own handling, and a
 * press that misses the knob never reaches it.
 */
#include "fancyqslider.h"

#include "iconsize.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionSlider>

namespace {

// Tells the slider's own press and drag handling where the painted knob is
// and how far it travels, so that a drag keeps the knob under the pointer
// whatever handle size the application's style would use.
class KnobGeometryStyle : public QProxyStyle
{
public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget) const override
    {
        const auto* slider = qobject_cast<const FancyQSlider*>(widget);
        if (control == CC_Slider && slider) {
            if (subControl == SC_SliderHandle)
                return slider->knobRect();
            if (subControl == SC_SliderGroove) {
                // The span the knob's left (top) edge moves over, plus its size.
                const QRect area = slider->rect();
                // QSlider takes the travel as the groove's length less the handle's. A horizontal
                // knob is drawn shifted by the offset, so the groove shifts too; on a vertical
                // slider the offset is sideways and leaves the travel alone.
                return slider->orientation() == Qt::Horizontal ? area.translated(slider->knobOffsetX(), 0) : area;
            }
        }
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
};

// One for all sliders, owned by the application.
QStyle* knobGeometryStyle()
{
    // setStyle() does not take ownership, so the application object is made the parent. When that
    // deletes the style the pointer clears itself, and a later call builds a new one instead of
    // using a dangling pointer.
    static QPointer<KnobGeometryStyle> style;
    if (!style) {
        style = new KnobGeometryStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

FancyQSlider::FancyQSlider(QWidget* parent)
    : QSlider(parent)
{
    setMouseTracking(true);
    setStyle(knobGeometryStyle());
}

void FancyQSlider::setImages(const QString& filledScale, const QString& emptyScale, const QString& knobEnabled,
                             const QString& knobHovered, const QString& knobDisabled)
{
    m_filledScaleImage = imageIcon(filledScale);
    m_emptyScaleImage = imageIcon(emptyScale);
    m_knobEnabledImage = imageIcon(knobEnabled);
    m_knobHoveredImage = imageIcon(knobHovered);
    m_knobDisabledImage = imageIcon(knobDisabled);
    update();
}

void FancyQSlider::setKnobOffsetX(unsigned int offset)
{
    // Stored signed so that it can be mixed with widths and coordinates without unsigned
    // wrap-around.
    m_knobOffsetX = static_cast<std::int32_t>(offset);
    update();
}

QRect FancyQSlider::knobRect() const
{
    // The hovered image sets the size in every state, so the knob neither moves nor changes size
    // when the state does.
    const QSize knob = iconSize(m_knobHoveredImage, 1);
    // Subtracted as doubles because the span of two extreme int limits would overflow. On a width
    // of 100 with a 20 px knob, the value 5 of 0 to 10 puts the left edge at 40 of 80. An empty
    // range rests the knob at the minimum's end: left, or bottom when vertical.
    const double range = static_cast<double>(maximum()) - minimum();
    if (orientation() == Qt::Horizontal) {
        // The maximum on the right.
        const double travel = width() - knob.width();
        const double left = range > 0.0 ? travel * (value() - static_cast<double>(minimum())) / range : 0.0;
        return QRect(static_cast<int>(m_knobOffsetX + left), static_cast<int>((height() - knob.height()) * 0.5f),
                     knob.width(), knob.height());
    }
    // The maximum at the top.
    const double travel = height() - knob.height();
    const double top = range > 0.0 ? travel * (maximum() - static_cast<double>(value())) / range : travel;
    return QRect(static_cast<int>(m_knobOffsetX + (width() - knob.width()) * 0.5f), static_cast<int>(top),
                 knob.width(), knob.height());
}

QRect FancyQSlider::barsRect() const
{
    const QSize knob = iconSize(m_knobHoveredImage, 1);
    const QSize scale = iconSize(m_filledScaleImage, 1);
    if (orientation() == Qt::Horizontal) {
        // Inset by half a knob at both ends, so that without an offset the knob's centre runs from
        // one end of the groove to the other: 10 to 90 for a width of 100 and a 20 px knob.
        return QRect(static_cast<int>(knob.width() * 0.5f), static_cast<int>((height() - scale.height()) * 0.5f),
                     width() - knob.width(), scale.height());
    }
    return QRect(static_cast<int>((width() - scale.width()) * 0.5f), static_cast<int>(knob.height() * 0.5f),
                 scale.width(), height() - knob.height());
}

void FancyQSlider::mousePressEvent(QMouseEvent* event)
{
    const int o = m_knobOffsetX;
    // The offset also trims the grab area on all four sides: with an offset of 2, a 20 px square
    // knob responds on its inner 16 px.
    if (knobRect().adjusted(o, o, -o, -o).contains(event->pos()))
        QSlider::mousePressEvent(event);
    else
        event->accept(); // dropped: the groove neither pages nor jumps
}

void FancyQSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Hovering counts over the whole widget, not just the knob, and ends during a drag once the
    // pointer leaves the widget.
    const bool hovered = rect().contains(event->pos());
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
    QSlider::mouseMoveEvent(event);
}

void FancyQSlider::leaveEvent(QEvent* event)
{
    if (m_hovered) {
        m_hovered = false;
        update();
    }
    QSlider::leaveEvent(event);
}

void FancyQSlider::paintEvent(QPaintEvent* event)
{
    // The knob and groove rectangles are measured from these two images, so there is nothing to
    // lay out before setImages has supplied them.
    if (m_knobHoveredImage.isNull() || m_filledScaleImage.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The groove is drawn whole; only the knob shows the value.
    const QIcon& groove = isEnabled() ? m_filledScaleImage : m_emptyScaleImage;
    // Both grooves use the filled image's size, so enabling or disabling the slider does not
    // change the groove's dimensions.
    const QSize groovePixels = iconSize(m_filledScaleImage, devicePixelRatio());
    painter.drawPixmap(barsRect(), devicePixmap(groove, groovePixels));

    const QIcon& knob = !isEnabled() ? m_knobDisabledImage : (m_hovered ? m_knobHoveredImage : m_knobEnabledImage);
    knob.paint(&painter, knobRect(), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    event->accept();
}
