#pragma once

#include <QIcon>
#include <QPointF>
#include <QString>
#include <QWidget>

class QTimer;

// A rotary control drawn from four images: an unlit ring, the same ring lit
// along an arc up to the value, the knob body and a pointer mark rotated with
// the value. It turns by circular dragging and by the wheel; values set by the
// program are reached by a short glide of 20 units every 30 ms.
class FancyKnob : public QWidget
{
    Q_OBJECT

public:
    // Stands for "the pointer gives no angle" in calcAngle's results.
    static constexpr double kNoAngle = 1000.0;

    explicit FancyKnob(QWidget* parent = nullptr);

    void setImages(const QString& knob, const QString& ringUnlit, const QString& ringLit, const QString& mark);
    // Angles in degrees counter-clockwise from three o'clock; the knob turns
    // clockwise by angleRange from startAngle. Radii in px from the centre.
    void setConfiguration(double startAngle, double angleRange, double innerRadius, double outerRadius,
                          int segmentCount);

    // None of the setters emits valueChanged.
    void setCurValue(double value);
    void setMinValue(double value);
    void setMaxValue(double value);
    double curValue() const { return m_value; }
    double minValue() const { return m_minimum; }
    double maxValue() const { return m_maximum; }

    // Pointer angle in degrees for a point in widget coordinates, falling as
    // the point turns clockwise; kNoAngle inside the inner radius and, unless
    // ignoreOuterRadius, beyond the outer one. Only differences matter.
    double calcAngle(const QPointF& point, bool ignoreOuterRadius) const;
    // Where the lit arc ends (Qt's arc degrees) when `shownValue` is drawn,
    // snapped to the segments; the start angle means an empty arc.
    double litArcEndAngle(double shownValue) const;

Q_SIGNALS:
    void valueChanged(double value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void glideTick();
    bool isGliding() const { return m_shownValue > m_minimum - 1.0; }
    void startGlide(double target);
    QPoint centre() const;

    QIcon m_knobImage;
    QIcon m_ringUnlitImage;
    QIcon m_ringLitImage;
    QIcon m_markImage;

    double m_value = 0.0;
    double m_maximum = 0.0;
    double m_minimum = 0.0;
    double m_shownValue = -1.0;
    double m_glideStep = 0.0;

    // Until the owner configures the knob: a three-quarter turn over the
    // whole widget, continuous.
    double m_startAngle = 225.0;
    double m_angleRange = 270.0;
    double m_innerRadius = 0.0;
    double m_outerRadius = 1.0e9;
    int m_segmentCount = 0;
    double m_lastAngle = kNoAngle;

    QTimer* m_glideTimer = nullptr;
};
