#pragma once

#include <QIcon>
#include <QRect>
#include <QSlider>
#include <QString>

#include <cstdint>

// A QSlider whose groove and handle are images. Value, range, signals, keys
// and the wheel stay the slider's own; a press away from the knob does
// nothing, so a click on the groove neither pages nor jumps.
class FancyQSlider : public QSlider
{
    Q_OBJECT

public:
    explicit FancyQSlider(QWidget* parent = nullptr);

    void setImages(const QString& filledScale, const QString& emptyScale, const QString& knobEnabled,
                   const QString& knobHovered, const QString& knobDisabled);
    // Moves the knob right of the groove's centre line (for a scale drawn
    // beside the groove) and narrows its press area by as much on every side.
    void setKnobOffsetX(unsigned int offset);
    int knobOffsetX() const { return m_knobOffsetX; }

    QRect knobRect() const;
    QRect barsRect() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_knobHoveredImage;
    QIcon m_knobEnabledImage;
    QIcon m_knobDisabledImage;
    QIcon m_filledScaleImage;
    QIcon m_emptyScaleImage;
    std::int32_t m_knobOffsetX = 0;
    bool m_hovered = false;
};
