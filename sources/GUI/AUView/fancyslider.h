#pragma once

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

// A vertical slider over a double range, drawn from images: a scale lit from
// the bottom up to the value and a knob the user drags or turns with the wheel.
class FancySlider : public QWidget
{
    Q_OBJECT

public:
    explicit FancySlider(QWidget* parent = nullptr);

    void setImages(const QString& filled, const QString& empty, const QString& knob, const QString& knobHovered);

    // None of the setters emits valueChanged.
    void setCurValue(double value);
    void setMinValue(double value);
    void setMaxValue(double value);
    double curValue() const { return m_value; }
    double minValue() const { return m_minimum; }
    double maxValue() const { return m_maximum; }

Q_SIGNALS:
    // After each drag step (with the pointer's value, which may lie beyond the
    // range; curValue() holds the clamped one) and each wheel turn.
    void valueChanged(double value);

protected:
    void moveKnob(QPoint point);
    void processMouseMove(QPoint point);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double clamped(double value) const;
    // Where a press or hover finds the knob; its top, untruncated.
    double hitTop() const;
    QRect hitRect() const;
    void handleMove(QMouseEvent* event);

    QIcon m_knobHoveredImage;
    QIcon m_knobImage;
    QIcon m_filledScaleImage;
    QIcon m_emptyScaleImage;

    // Places the scale and maps the pointer to a value.
    const std::uint32_t m_topOffset;

    // Until the owner sets its range.
    double m_value = 0.0;
    double m_maximum = 100.0;
    double m_minimum = 0.0;

    bool m_pressed = false;
    bool m_hovered = false;
    double m_grabOffset = 0.0;
};
