/*
 * Draws each bar as up to three stacked pieces instead of two overlaid bars. The base class's
 * paintBase supplies background, centre band and bar values; paintEvent then compares input and
 * output separately for each half, draws a sufficiently large excess in the louder signal's colour
 * and finishes with the shared part in m_innerColor.
 */
#include "fancywaveformevenor.h"

#include <QPainter>

#include <algorithm>

void FancyWaveformEvenor::setInnerColor(const QColor& color)
{
    m_innerColor = color;
    update();
}

void FancyWaveformEvenor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Layout strip = paintBase(painter);
    if (!strip.showsAudio)
        return;

    painter.setPen(Qt::NoPen);
    const float centre = static_cast<float>(strip.centreY);
    const auto scaled = [&](float value) { return value * centre * strip.gain; };
    const qreal width = barWidth();
    const auto drawPart = [&](qreal x, float from, float to, const QColor& colour) {
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(x, from, width, to - from), 2, 2, Qt::AbsoluteSize);
    };
    // An excess of a pixel or less is not worth a colour of its own.
    constexpr float kVisibleExcess = 1.0f;
    // Matches the corner radius of 2 in drawPart, so the inner bar reaches across the rounded
    // corners.
    constexpr float kOverlap = 2.0f;

    for (size_t i = 0; i < strip.input.size(); ++i) {
        const qreal x = strip.firstBarX + static_cast<qreal>(i) * strip.barStep;
        const BAR& in = strip.input[i];
        const BAR& out = strip.output[i];
        // In this strip the positive half hangs below the centre.
        const float positiveShared = scaled(std::min(in.positive, out.positive));
        const float positiveLouder = scaled(std::max(in.positive, out.positive));
        const float negativeShared = scaled(std::min(in.negative, out.negative));
        const float negativeLouder = scaled(std::max(in.negative, out.negative));

        float positiveOverlap = 0.0f;
        // With a centre of 40, a gain of 1, input 0.5 and output 0.25, the shared part is 10
        // pixels and the louder 20. The input's colour then fills 50 to 60, and the inner bar is
        // stretched from 50 to 52.
        if (positiveLouder - positiveShared > kVisibleExcess) {
            drawPart(x, centre + positiveShared, centre + positiveLouder,
                     out.positive > in.positive ? outputColor() : inputColor());
            positiveOverlap = kOverlap;
        }
        float negativeOverlap = 0.0f;
        if (negativeLouder - negativeShared > kVisibleExcess) {
            drawPart(x, centre - negativeLouder, centre - negativeShared,
                     out.negative > in.negative ? outputColor() : inputColor());
            negativeOverlap = kOverlap;
        }
        // Over the excess parts' rounded inner ends.
        drawPart(x, centre - negativeShared - negativeOverlap, centre + positiveShared + positiveOverlap,
                 m_innerColor);
    }
}
