/*
 * Supplies the colours, font, pens and box shapes that the image drawings share. Colours are
 * looked up by state or skin name and fall back to a default for unknown names. The two box
 * painters save and restore the painter, so the caller's pen and brush survive.
 */
#include "style.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace style {

QColor stateColour(const QString& state)
{
    if (state == QLatin1String("hovered"))
        return QColor(0xff, 0xff, 0xff);
    if (state == QLatin1String("pressed"))
        return QColor(0xad, 0xad, 0xad);
    if (state == QLatin1String("disabled"))
        return QColor(0x7f, 0x7f, 0x7f, 0xb0);
    // States without a case, such as "enabled" or "alert", get white at 80% opacity (0xcc of
    // 0xff).
    return QColor(0xff, 0xff, 0xff, 0xcc);
}

QColor accent(const QString& skin)
{
    if (skin == QLatin1String("zephrin"))
        return QColor(0x5c, 0xb8, 0xf5); // light blue
    if (skin == QLatin1String("plosik"))
        return QColor(0xf2, 0x7e, 0xac); // pink
    if (skin == QLatin1String("frisset"))
        return QColor(0x2f, 0xc0, 0x85); // green
    if (skin == QLatin1String("denoise") || skin == QLatin1String("hushara"))
        return QColor(0xf0, 0x7a, 0x2e); // orange
    if (skin == QLatin1String("reverix"))
        return QColor(0xf5, 0xa6, 0x23); // amber
    if (skin == QLatin1String("reverix_ai"))
        return QColor(0x9d, 0xb6, 0xd3); // light grey-blue
    if (skin == QLatin1String("evenor"))
        return QColor(0xe0, 0x5d, 0x5f); // red
    if (skin == QLatin1String("disabled"))
        return QColor(0x5a, 0x5c, 0x63);
    // Reached by "none" and also by a misspelled skin, which turns grey without an error.
    return QColor(0xb4, 0xb7, 0xc2); // neutral
}

QFont font(double pixelSize, int weight)
{
    QFont font(QStringLiteral("PT Sans"));
    // Qt needs a pixel size above zero: 12.6 becomes 13, while 0.4 rounds to 0 and is raised to 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void recessedBox(QPainter& painter, const QRectF& rect, double radius)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xff, 0xff, 0x10));
    // Drawn first and one pixel lower, so the opaque box painted next leaves just its bottom edge
    // showing.
    painter.drawRoundedRect(rect.translated(0, 1), radius, radius);
    painter.setBrush(kViewBox);
    painter.setPen(QPen(QColor(0, 0, 0, 0x90), kHairline));
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void raisedFace(QPainter& painter, const QRectF& rect, double radius, const QColor& base)
{
    painter.save();
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.0, base.lighter(125));
    gradient.setColorAt(1.0, base.darker(115));
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor(0, 0, 0, 0x80), kHairline));
    painter.drawRoundedRect(rect, radius, radius);
    painter.setPen(QPen(QColor(0xff, 0xff, 0xff, 0x30), kHairline));
    painter.setBrush(Qt::NoBrush);
    // Inset by one pixel with the radius reduced by one, so the highlight's corners run parallel
    // to the outline's.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter.restore();
}

QPen pen(const QColor& colour, double width)
{
    QPen result(colour, width);
    // Round caps reach half the width past each end: a 1.6 stroke gains 0.8 per side.
    result.setCapStyle(Qt::RoundCap);
    result.setJoinStyle(Qt::RoundJoin);
    return result;
}

} // namespace style
