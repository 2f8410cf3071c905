// The images of the seven effect editor views: the view panels, their knobs,
// slider, meter, buttons and overlays. Every view has the same layout, so the
// geometry below is shared by the background and by the images the widgets
// lay over it; keep both in step when a widget moves.
#include "interfaceimage.h"
#include "style.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cmath>

namespace {

// ---------------------------------------------------------------------------
// Small helpers

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// A point at a distance and an angle in Qt's convention (0° at 3 o'clock,
// counter-clockwise positive, y pointing down on screen).
QPointF polar(const QPointF& centre, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return centre + QPointF(radius * std::cos(a), -radius * std::sin(a));
}

QRectF circleRect(const QPointF& centre, double radius)
{
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

// A piece of a ring; a negative sweep runs clockwise.
QPainterPath ringSector(const QPointF& centre, double inner, double outer, double start, double sweep)
{
    QPainterPath path;
    path.arcMoveTo(circleRect(centre, outer), start);
    path.arcTo(circleRect(centre, outer), start, sweep);
    path.arcTo(circleRect(centre, inner), start + sweep, -sweep);
    path.closeSubpath();
    return path;
}

// A blurred shadow made of a few widening, faint copies of a rounded rect:
// cheap, and smooth enough at both resolutions.
void softShadow(QPainter& p, const QRectF& rect, double radius, double spread, int alpha)
{
    p.save();
    p.setPen(Qt::NoPen);
    const int steps = 5;
    for (int i = steps; i >= 1; --i) {
        const double grow = spread * i / steps;
        p.setBrush(QColor(0, 0, 0, alpha / steps));
        p.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    p.restore();
}

void softCircleShadow(QPainter& p, const QPointF& centre, double radius, double spread, int alpha)
{
    p.save();
    QRadialGradient shadow(centre, radius + spread);
    const double inner = radius / (radius + spread);
    shadow.setColorAt(0.0, QColor(0, 0, 0, alpha));
    shadow.setColorAt(inner * 0.92, QColor(0, 0, 0, alpha));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(circleRect(centre, radius + spread));
    p.restore();
}

// A glow around a path: faint strokes of decreasing width under the fill.
void glow(QPainter& p, const QPainterPath& path, const QColor& colour, double reach, int alpha)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    const int steps = 4;
    for (int i = steps; i >= 1; --i) {
        QPen pen(withAlpha(colour, alpha / steps), 2 * reach * i / steps);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.drawPath(path);
    }
    p.restore();
}

QFont spacedFont(double pixelSize, int weight, double spacing)
{
    QFont font = style::font(pixelSize, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

void text(QPainter& p, const QRectF& rect, const QString& words, const QFont& font, const QColor& colour,
          int flags = Qt::AlignCenter)
{
    p.save();
    p.setFont(font);
    p.setPen(colour);
    p.drawText(rect, flags, words);
    p.restore();
}

// Text on lit accent faces is dark: it reads on every skin's accent, from the
// pale grey-blue to the red.
const QColor kInk{0x14, 0x15, 0x1a};

// ---------------------------------------------------------------------------
// Layout of a view (single-resolution coordinates of the 400 × 536 panel)

// Box edges lie on pixel centres so their hairlines stay sharp at 1x.
constexpr double kBoxTop = 56.5;
constexpr double kBoxBottom = 397.5;
const QRectF kOutputBox(13.5, kBoxTop, 86, kBoxBottom - kBoxTop);
const QRectF kMiddleBox(104.5, kBoxTop, 191, kBoxBottom - kBoxTop);
const QRectF kLevelBox(300.5, kBoxTop, 86, kBoxBottom - kBoxTop);
const QRectF kBandBox(13.5, 402.5, 373, 121);

// The strength knob sits at 136, 50 (128 × 168); its dial centre in the image.
const QPointF kLargeCentre(64, 84);
const QPointF kLargeKnobAt(136, 50);
// The band knobs: 72 × 72 at y 431, dial centre in the image.
const QPointF kSmallCentre(36, 36);
constexpr double kSmallKnobX[3] = {41, 164, 287};
constexpr double kSmallKnobY = 431;

// Output slider scale (the widget lays the 10-px scale at x + 11, y + 17 of
// the 32 × 260 slider at 63, 121) and the level meter at 317, 143.
const QRectF kSliderScale(74, 138, 10, 220);
const QRectF kMeter(317, 143, 10, 206);
// Rows of the scale labels (label top + half its 18-px height).
constexpr double kOutputRows[5] = {143, 196, 250, 304, 358};
constexpr double kLevelRows[6] = {146, 188, 230, 272, 314, 350};

// Large knob: ring of 24 segments from 240° clockwise over 300°.
constexpr double kLargeStart = 240;
constexpr double kLargeSweep = 300;
constexpr int kLargeSegments = 24;
constexpr double kLargeRingInner = 51;
constexpr double kLargeRingOuter = 60;
constexpr double kLargeBody = 44;
constexpr double kLargeFace = 35;
// Small knob: continuous ring from 225° clockwise over 270°.
constexpr double kSmallStart = 225;
constexpr double kSmallSweep = 270;
constexpr double kSmallRing = 31;
constexpr double kSmallRingWidth = 4;
constexpr double kSmallBody = 23;
constexpr double kSmallFace = 17.5;

// ---------------------------------------------------------------------------
// The view's On/Off switch

void drawToggle(QPainter& p, const InterfaceImage& image)
{
    const bool on = image.intParam(QStringLiteral("on")) != 0;
    const QString state = image.param(QStringLiteral("state"), QStringLiteral("enabled"));
    const bool alert = state == QLatin1String("alert");
    const bool disabled = state == QLatin1String("disabled");
    const QColor lit = style::accent(image.param(QStringLiteral("accent"), QStringLiteral("none")));

    const QRectF track(0.5, 0.5, image.size.width() - 1.0, image.size.height() - 1.0);
    const double radius = track.height() / 2;
    const double thumbRadius = radius - 3;
    const QPointF thumbCentre(on ? track.right() - radius : track.left() + radius, track.center().y());

    // Track.
    QLinearGradient fill(track.topLeft(), track.bottomLeft());
    QColor edge;
    if (on) {
        const QColor base = disabled ? mix(lit, style::kControl, 0.65) : lit;
        fill.setColorAt(0.0, base.darker(disabled ? 105 : 112));
        fill.setColorAt(1.0, base.lighter(disabled ? 100 : 108));
        edge = base.darker(160);
    } else if (alert) {
        fill.setColorAt(0.0, mix(style::kViewBox, style::kRed, 0.22));
        fill.setColorAt(1.0, mix(style::kViewBox, style::kRed, 0.32));
        edge = style::kRed;
    } else {
        fill.setColorAt(0.0, style::kViewBox.darker(115));
        fill.setColorAt(1.0, style::kUnlit);
        edge = style::kViewEdge.lighter(110);
    }
    p.setPen(QPen(edge, style::kHairline));
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    // A faint inner shadow along the top makes the track read as a groove.
    {
        p.save();
        QPainterPath inside;
        inside.addRoundedRect(track, radius, radius);
        p.setClipPath(inside);
        p.setPen(QPen(QColor(0, 0, 0, on ? 0x38 : 0x70), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.translated(0, 1.2), radius, radius);
        p.restore();
    }

    // Label on the side away from the thumb.
    const double labelLeft = on ? track.left() + 4 : thumbCentre.x() + thumbRadius + 2;
    const double labelRight = on ? thumbCentre.x() - thumbRadius - 2 : track.right() - 4;
    const QRectF labelRect(labelLeft, track.top(), labelRight - labelLeft, track.height());
    QColor ink;
    if (on)
        ink = disabled ? withAlpha(kInk, 0x90) : kInk;
    else if (alert)
        ink = QColor(0xff, 0xa4, 0xa6);
    else
        ink = QColor(0x9a, 0x9d, 0xa8);
    text(p, labelRect.translated(0, 0.5), on ? QStringLiteral("ON") : QStringLiteral("OFF"),
         spacedFont(11, QFont::Bold, 0.8), ink);

    // Thumb.
    softCircleShadow(p, thumbCentre + QPointF(0, 1), thumbRadius, 2, 0x70);
    QLinearGradient thumb(thumbCentre - QPointF(0, thumbRadius), thumbCentre + QPointF(0, thumbRadius));
    if (on && !disabled) {
        thumb.setColorAt(0.0, QColor(0xfb, 0xfb, 0xfc));
        thumb.setColorAt(1.0, QColor(0xd6, 0xd8, 0xde));
    } else if (alert) {
        thumb.setColorAt(0.0, style::kRed.lighter(125));
        thumb.setColorAt(1.0, style::kRed.darker(115));
    } else {
        thumb.setColorAt(0.0, style::kControlLight.lighter(disabled ? 100 : 115));
        thumb.setColorAt(1.0, style::kControl);
    }
    p.setPen(QPen(QColor(0, 0, 0, 0x70), style::kHairline));
    p.setBrush(thumb);
    p.drawEllipse(circleRect(thumbCentre, thumbRadius));
}

// ---------------------------------------------------------------------------
// Output slider: the scale column and the cap

// Both scale images share these rows; the widget lays the lit one over the
// unlit one from the value down, so they must agree row for row.
constexpr int kScalePitch = 3;

void drawFaderScale(QPainter& p, const InterfaceImage& image)
{
    const QString skin = image.param(QStringLiteral("accent"), QStringLiteral("none"));
    const bool lit = skin != QLatin1String("none");
    const QColor colour = style::accent(skin);
    const int height = image.size.height();
    const double width = image.size.width();

    QLinearGradient ramp(0, height, 0, 0);
    ramp.setColorAt(0.0, colour.darker(135));
    ramp.setColorAt(1.0, colour.lighter(108));
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? QBrush(ramp) : QBrush(style::kUnlit));
    // The bottom segment sits on the last row, so a value at the minimum lights nothing.
    for (int bottom = height; bottom - (kScalePitch - 1) >= 0; bottom -= kScalePitch)
        p.drawRoundedRect(QRectF(1, bottom - (kScalePitch - 1), width - 2, kScalePitch - 1), 0.6, 0.6);
}

void drawFaderKnob(QPainter& p, const InterfaceImage& image)
{
    const QString skin = image.param(QStringLiteral("accent"), QStringLiteral("none"));
    const bool hovered = skin != QLatin1String("none");
    const QColor colour = style::accent(skin);
    const double w = image.size.width();
    const double cy = image.size.height() / 2.0;

    const QRectF cap(3.5, cy - 11.5, w - 7, 23);
    softShadow(p, cap.translated(0, 2), 4, 3, 0xa0);
    style::raisedFace(p, cap, style::kSmallRadius, hovered ? style::kControl.lighter(112) : style::kControl);

    // Two grip grooves.
    for (double y : {cy - 6.5, cy + 6.5}) {
        p.setPen(QPen(QColor(0, 0, 0, 0x70), style::kHairline));
        p.drawLine(QPointF(cap.left() + 5, y), QPointF(cap.right() - 5, y));
        p.setPen(QPen(QColor(0xff, 0xff, 0xff, 0x22), style::kHairline));
        p.drawLine(QPointF(cap.left() + 5, y + 1), QPointF(cap.right() - 5, y + 1));
    }

    // The value line across the middle of the cap.
    const QRectF line(cap.left() + 2, cy - 1, cap.width() - 4, 2);
    if (hovered) {
        QPainterPath path;
        path.addRoundedRect(line, 1, 1);
        glow(p, path, colour, 2.5, 0x90);
        p.setPen(Qt::NoPen);
        p.setBrush(colour.lighter(110));
        p.drawPath(path);
        // An accent rim tells the cap is under the pointer.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(colour, 0xa0), style::kHairline));
        p.drawRoundedRect(cap, style::kSmallRadius, style::kSmallRadius);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf0, 0xf1, 0xf4));
        p.drawRoundedRect(line, 1, 1);
    }
}

// ---------------------------------------------------------------------------
// Knobs

// A raised round body with a satin face and, for a skin, an accent collar.
void drawKnobBody(QPainter& p, const QPointF& centre, double body, double face, const QString& skin)
{
    softCircleShadow(p, centre + QPointF(0, body * 0.07), body, body * 0.16, 0xb0);

    // Skirt.
    QLinearGradient skirt(centre - QPointF(0, body), centre + QPointF(0, body));
    skirt.setColorAt(0.0, QColor(0x62, 0x65, 0x72));
    skirt.setColorAt(0.5, QColor(0x3e, 0x40, 0x4a));
    skirt.setColorAt(1.0, QColor(0x22, 0x23, 0x2a));
    p.setPen(QPen(QColor(0, 0, 0, 0xb0), style::kHairline));
    p.setBrush(skirt);
    p.drawEllipse(circleRect(centre, body - 0.5));

    // Collar between skirt and face.
    const bool accented = skin != QLatin1String("none");
    const QColor collar = accented ? style::accent(skin) : QColor(0x80, 0x83, 0x8f);
    const double collarRadius = (body + face) / 2;
    const double collarWidth = qMax(1.5, (body - face) * 0.22);
    {
        QPainterPath ring;
        ring.addEllipse(circleRect(centre, collarRadius + collarWidth / 2));
        ring.addEllipse(circleRect(centre, collarRadius - collarWidth / 2));
        if (accented)
            glow(p, ring, collar, collarWidth * 0.8, 0x70);
        QLinearGradient shade(centre - QPointF(0, body), centre + QPointF(0, body));
        shade.setColorAt(0.0, accented ? collar.lighter(115) : withAlpha(collar, 0xa0));
        shade.setColorAt(1.0, accented ? collar.darker(135) : withAlpha(collar.darker(130), 0x70));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawPath(ring);
    }

    // Face: lit from above, slightly concave.
    QRadialGradient satin(centre + QPointF(0, -face * 0.55), face * 1.6);
    satin.setColorAt(0.0, QColor(0x5a, 0x5d, 0x6a));
    satin.setColorAt(0.6, QColor(0x3d, 0x3f, 0x49));
    satin.setColorAt(1.0, QColor(0x2c, 0x2e, 0x36));
    p.setPen(QPen(QColor(0, 0, 0, 0xc0), style::kHairline));
    p.setBrush(satin);
    p.drawEllipse(circleRect(centre, face));
    // A bright rim on the upper edge of the face.
    QLinearGradient rim(centre - QPointF(0, face), centre + QPointF(0, face));
    rim.setColorAt(0.0, QColor(0xff, 0xff, 0xff, 0x50));
    rim.setColorAt(0.5, QColor(0xff, 0xff, 0xff, 0x00));
    rim.setColorAt(1.0, QColor(0xff, 0xff, 0xff, 0x10));
    p.setPen(QPen(QBrush(rim), style::kHairline));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circleRect(centre, face - 1));
}

// The pointer at the knob's minimum; the widget turns it about the centre.
void drawKnobMark(QPainter& p, const QPointF& centre, double from, double to, double angle, double width)
{
    const QPointF a = polar(centre, from, angle);
    const QPointF b = polar(centre, to, angle);
    p.setPen(style::pen(QColor(0, 0, 0, 0x90), width + 1.6));
    p.drawLine(a, b);
    QPainterPath line;
    line.moveTo(a);
    line.lineTo(b);
    glow(p, line, QColor(0xff, 0xff, 0xff), width, 0x30);
    p.setPen(style::pen(QColor(0xfa, 0xfa, 0xfc), width));
    p.drawLine(a, b);
}

void drawLargeBody(QPainter& p, const InterfaceImage& image)
{
    drawKnobBody(p, kLargeCentre, kLargeBody, kLargeFace, image.param(QStringLiteral("accent"), QStringLiteral("none")));
}

void drawLargeRing(QPainter& p, const InterfaceImage& image)
{
    const QString skin = image.param(QStringLiteral("accent"), QStringLiteral("none"));
    const bool lit = skin != QLatin1String("none");
    const QColor colour = style::accent(skin);
    const double step = kLargeSweep / kLargeSegments;
    const double gap = 3.5;

    QPainterPath ring;
    for (int i = 0; i < kLargeSegments; ++i) {
        const double start = kLargeStart - i * step - gap / 2;
        ring.addPath(ringSector(kLargeCentre, kLargeRingInner, kLargeRingOuter, start, -(step - gap)));
    }
    if (lit) {
        glow(p, ring, colour, 3.5, 0x70);
        QRadialGradient shade(kLargeCentre, kLargeRingOuter);
        shade.setColorAt(kLargeRingInner / kLargeRingOuter, colour.darker(118));
        shade.setColorAt(1.0, colour.lighter(118));
        p.setBrush(shade);
        QPen edge(colour.lighter(105), 0.8);
        edge.setJoinStyle(Qt::RoundJoin);
        p.setPen(edge);
    } else {
        p.setBrush(style::kUnlit);
        QPen edge(style::kUnlit, 0.8);
        edge.setJoinStyle(Qt::RoundJoin);
        p.setPen(edge);
    }
    p.drawPath(ring);
}

void drawLargeMark(QPainter& p, const InterfaceImage&)
{
    drawKnobMark(p, kLargeCentre, 23, 31, kLargeStart, 3);
}

void drawSmallBody(QPainter& p, const InterfaceImage& image)
{
    drawKnobBody(p, kSmallCentre, kSmallBody, kSmallFace, image.param(QStringLiteral("accent"), QStringLiteral("none")));
}

void drawSmallRing(QPainter& p, const InterfaceImage& image)
{
    const QString skin = image.param(QStringLiteral("accent"), QStringLiteral("none"));
    const bool lit = skin != QLatin1String("none");
    const QColor colour = style::accent(skin);
    // The lit ring is one column wider than the unlit one; both keep the
    // centre of the 72 × 72 knob so they line up when laid at the same spot.
    const QPainterPath ring = ringSector(kSmallCentre, kSmallRing - kSmallRingWidth / 2,
                                         kSmallRing + kSmallRingWidth / 2, kSmallStart, -kSmallSweep);
    if (lit) {
        glow(p, ring, colour, 2.5, 0x70);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(style::kUnlit);
    }
    p.drawPath(ring);
}

void drawSmallMark(QPainter& p, const InterfaceImage&)
{
    drawKnobMark(p, kSmallCentre, 10, 15, kSmallStart, 2.4);
}

// ---------------------------------------------------------------------------
// Level meter

constexpr int kMeterPitch = 4;

void drawLevelBar(QPainter& p, const InterfaceImage& image)
{
    const bool lit = image.intParam(QStringLiteral("lit")) != 0;
    const int height = image.size.height();
    const double width = image.size.width();
    p.setPen(Qt::NoPen);
    int index = 0; // from the top
    for (int top = height % kMeterPitch + 1; top + kMeterPitch - 1 <= height; top += kMeterPitch, ++index) {
        // Red near full scale, yellow below it, green for the body of the bar.
        const QColor zone = index < 3 ? style::kRed : index < 11 ? style::kYellow : style::kGreen;
        p.setBrush(lit ? zone : mix(style::kUnlit, zone, 0.12));
        p.drawRoundedRect(QRectF(1, top, width - 2, kMeterPitch - 1), 0.8, 0.8);
    }
}

// ---------------------------------------------------------------------------
// Plain pieces

void drawVeil(QPainter& p, const InterfaceImage& image)
{
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(image.size)), QColor(0xff, 0xff, 0xff, 0x80));
}

void drawDisplay(QPainter& p, const InterfaceImage& image)
{
    const QRectF all(QPointF(0, 0), QSizeF(image.size));
    const QColor colour = style::accent(image.param(QStringLiteral("accent"), QStringLiteral("none")));
    const bool small = image.size.height() < 24;
    const double radius = small ? 2.5 : 3.5;
    // The field paints black under the image, so the corners stay black too.
    p.fillRect(all, Qt::black);
    const QRectF inner = all.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient glass(inner.topLeft(), inner.bottomLeft());
    glass.setColorAt(0.0, QColor(0x03, 0x03, 0x05));
    glass.setColorAt(1.0, QColor(0x0c, 0x0d, 0x11));
    p.setBrush(glass);
    p.setPen(QPen(withAlpha(colour, small ? 0x60 : 0x70), style::kHairline));
    p.drawRoundedRect(inner, radius, radius);
    // A faint glint along the lower inner edge.
    p.setPen(QPen(withAlpha(colour, 0x22), style::kHairline));
    p.drawLine(QPointF(inner.left() + radius, inner.bottom() - 1), QPointF(inner.right() - radius, inner.bottom() - 1));
}

void drawStrip(QPainter& p, const InterfaceImage& image)
{
    const QRectF all(QPointF(0, 0), QSizeF(image.size));
    const QColor colour = style::accent(image.param(QStringLiteral("accent"), QStringLiteral("none")));
    const QRectF box = all.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0.0, QColor(0x0c, 0x0d, 0x11));
    fill.setColorAt(1.0, QColor(0x12, 0x13, 0x18));
    p.setBrush(fill);
    p.setPen(QPen(QColor(0x2a, 0x2c, 0x35), style::kHairline));
    p.drawRoundedRect(box, style::kSmallRadius, style::kSmallRadius);

    // Faint grid: quarter heights and every six bar slots from the middle out.
    const QColor grid = withAlpha(mix(QColor(0xff, 0xff, 0xff), colour, 0.5), 0x14);
    p.setPen(QPen(grid, style::kHairline));
    const double w = all.width();
    const double h = all.height();
    for (double y : {std::floor(h / 4) + 0.5, std::floor(3 * h / 4) + 0.5})
        p.drawLine(QPointF(3, y), QPointF(w - 3, y));
    const double middle = std::floor(w / 2) + 0.5;
    for (double dx = 30; middle + dx < w - 4; dx += 30) {
        p.drawLine(QPointF(middle - dx, 3), QPointF(middle - dx, h - 3));
        p.drawLine(QPointF(middle + dx, 3), QPointF(middle + dx, h - 3));
    }
    p.drawLine(QPointF(middle, 3), QPointF(middle, h - 3));
    // A thin accent line along the bottom ties the strip to the skin.
    p.setPen(QPen(withAlpha(colour, 0x50), style::kHairline));
    p.drawLine(QPointF(style::kSmallRadius + 2, h - 1.5), QPointF(w - style::kSmallRadius - 2, h - 1.5));
}

void warningTriangle(QPainter& p, const QPointF& centre, double size)
{
    const double h = size * 0.87;
    QPainterPath tri;
    tri.moveTo(centre + QPointF(0, -h / 2));
    tri.lineTo(centre + QPointF(size / 2, h / 2));
    tri.lineTo(centre + QPointF(-size / 2, h / 2));
    tri.closeSubpath();
    QPen rounded(style::kYellow, 1.6);
    rounded.setJoinStyle(Qt::RoundJoin);
    p.setPen(rounded);
    p.setBrush(style::kYellow);
    p.drawPath(tri);
    p.setPen(style::pen(kInk, 1.6));
    p.drawLine(centre + QPointF(0, -h / 2 + 4.2), centre + QPointF(0, h / 2 - 4.2));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(circleRect(centre + QPointF(0, h / 2 - 1.9), 0.95));
}

void drawWarning(QPainter& p, const InterfaceImage& image)
{
    const double w = image.size.width();
    const double h = image.size.height();
    p.fillRect(QRectF(0, 0, w, h), QColor(0x0e, 0x0f, 0x13, 0xf2));
    p.setPen(QPen(withAlpha(style::kYellow, 0x70), style::kHairline));
    p.drawLine(QPointF(0, 0.5), QPointF(w, 0.5));
    warningTriangle(p, QPointF(24, h / 2 + 0.5), 14);
    text(p, QRectF(38, 0, w - 44, h), QStringLiteral("Processing is slower than playback: the sound may lag"),
         style::font(12), QColor(0xe4, 0xe5, 0xea), Qt::AlignLeft | Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------
// Buttons

void drawViewButton(QPainter& p, const InterfaceImage& image)
{
    const QString glyph = image.param(QStringLiteral("glyph"));
    const QString state = image.param(QStringLiteral("state"), QStringLiteral("enabled"));
    const bool pressed = state == QLatin1String("pressed");
    const double w = image.size.width();
    const double h = image.size.height();

    // The four buttons overlap by a few pixels; the inset keeps a gap between faces.
    const QRectF face(3.5, 1.5, w - 7, h - 4);
    if (!pressed)
        softShadow(p, face.translated(0, 1), style::kSmallRadius, 1.5, 0x70);
    style::raisedFace(p, face, style::kSmallRadius, pressed ? style::kControl.darker(135) : style::kControl);

    // Centred on a whole row, so the tray's base falls on a pixel row at 1x.
    const QPointF c(w / 2, std::round(face.center().y()) + (pressed ? 0.5 : 0));
    const QColor ink = style::stateColour(state);
    p.setPen(style::pen(ink));
    p.setBrush(Qt::NoBrush);
    if (glyph == QLatin1String("save") || glyph == QLatin1String("load")) {
        // Tray.
        QPainterPath tray;
        tray.moveTo(c + QPointF(-6, 1.5));
        tray.lineTo(c + QPointF(-6, 5.5));
        tray.lineTo(c + QPointF(6, 5.5));
        tray.lineTo(c + QPointF(6, 1.5));
        p.drawPath(tray);
        const bool down = glyph == QLatin1String("save");
        const QPointF tip = down ? c + QPointF(0, 2.5) : c + QPointF(0, -6.5);
        const QPointF tail = down ? c + QPointF(0, -6.5) : c + QPointF(0, 2.5);
        const double back = down ? -3.5 : 3.5;
        p.drawLine(tail, tip);
        QPainterPath head;
        head.moveTo(tip + QPointF(-3.5, back));
        head.lineTo(tip);
        head.lineTo(tip + QPointF(3.5, back));
        p.drawPath(head);
    } else if (glyph == QLatin1String("reset")) {
        const double r = 5.5;
        const QRectF circle = circleRect(c, r);
        // Open at the top; the arrow ends at the upper right, turning back.
        p.drawArc(circle, 115 * 16, 290 * 16);
        const double end = 115 + 290; // = 45°
        const QPointF at = polar(c, r, end);
        const double a = qDegreesToRadians(double(end));
        const QPointF tangent(-std::sin(a), -std::cos(a)); // direction of travel on screen
        const QPointF normal(tangent.y(), -tangent.x());
        QPainterPath head;
        head.moveTo(at + tangent * 3.2);
        head.lineTo(at - tangent * 0.6 + normal * 2.8);
        head.lineTo(at - tangent * 0.6 - normal * 2.8);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(head);
    } else if (glyph == QLatin1String("info")) {
        p.setPen(style::pen(ink, 1.3));
        p.drawEllipse(circleRect(c, 7));
        p.setPen(style::pen(ink, 1.8));
        p.drawLine(c + QPointF(0, -0.8), c + QPointF(0, 3.8));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(circleRect(c + QPointF(0, -3.6), 1.15));
    }
}

void drawViewMark(QPainter& p, const InterfaceImage& image)
{
    const QPointF c(image.size.width() / 2.0, image.size.height() / 2.0);
    const double r = 11;
    // A ring with a wave that settles as it crosses: sound made calm.
    QLinearGradient ringShade(c - QPointF(0, r), c + QPointF(0, r));
    ringShade.setColorAt(0.0, QColor(0xd8, 0xdb, 0xe3));
    ringShade.setColorAt(1.0, QColor(0x8a, 0x8d, 0x99));
    p.setPen(QPen(QBrush(ringShade), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circleRect(c, r));

    QPainterPath wave;
    const double left = c.x() - r + 3;
    const double right = c.x() + r - 3;
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double x = left + (right - left) * t;
        const double amplitude = 5.2 * (1 - t) * (1 - t) + 0.2;
        const double y = c.y() - amplitude * std::sin(t * 2.5 * 2 * M_PI);
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setPen(style::pen(QColor(0xfa, 0xfa, 0xfc), 1.7));
    p.drawPath(wave);
}

void drawSampleButton(QPainter& p, const InterfaceImage& image)
{
    const bool on = image.intParam(QStringLiteral("on")) != 0;
    const QString state = image.param(QStringLiteral("state"), QStringLiteral("enabled"));
    const bool pressed = state == QLatin1String("pressed");
    const bool hovered = state == QLatin1String("hovered");
    const bool alert = state == QLatin1String("alert");
    const QColor orange = style::accent(QStringLiteral("denoise"));
    const double w = image.size.width();
    const double h = image.size.height();
    const double radius = 6;
    const QRectF face(1.5, 1.5, w - 3, h - 4);
    const double drop = pressed ? 0.5 : 0;

    if (!pressed)
        softShadow(p, face.translated(0, 1), radius, 1.5, 0x80);
    QColor ink;
    QColor mark;
    if (on) {
        const QColor base = hovered ? orange.lighter(112) : orange;
        QLinearGradient fill(face.topLeft(), face.bottomLeft());
        fill.setColorAt(0.0, base.lighter(112));
        fill.setColorAt(1.0, base.darker(118));
        QPainterPath shape;
        shape.addRoundedRect(face, radius, radius);
        glow(p, shape, base, 1.5, hovered ? 0xb0 : 0x60);
        p.setPen(QPen(base.darker(170), style::kHairline));
        p.setBrush(fill);
        p.drawRoundedRect(face, radius, radius);
        p.setPen(QPen(QColor(0xff, 0xff, 0xff, 0x50), style::kHairline));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        ink = kInk;
        mark = kInk;
    } else if (alert) {
        style::raisedFace(p, face, radius, mix(style::kControl, style::kRed, 0.6));
        p.setPen(QPen(style::kRed.lighter(115), style::kHairline));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(face, radius, radius);
        ink = QColor(0xff, 0xff, 0xff);
        mark = ink;
    } else {
        const QColor base = pressed ? style::kControl.darker(135)
                          : hovered ? style::kControl.lighter(118) : style::kControl;
        style::raisedFace(p, face, radius, base);
        ink = style::stateColour(state);
        mark = hovered ? ink : withAlpha(ink, 0x90);
    }

    // An indicator at the left: an empty ring until a sample is taken, then a check.
    const QPointF dot(face.left() + 20, face.center().y() + drop);
    if (on) {
        QPainterPath check;
        check.moveTo(dot + QPointF(-4.5, 0.2));
        check.lineTo(dot + QPointF(-1.3, 3.4));
        check.lineTo(dot + QPointF(4.8, -3.6));
        p.setPen(style::pen(mark, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    } else {
        p.setPen(style::pen(mark, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circleRect(dot, 4.5));
    }
    const QRectF label(face.left() + 30, face.top() + drop, face.width() - 60, face.height());
    text(p, label.translated(0, 0.5), QStringLiteral("SAMPLE NOISE"), spacedFont(13, QFont::Bold, 1.2), ink);
}

// ---------------------------------------------------------------------------
// The view panel

void tick(QPainter& p, double x1, double x2, double y, const QColor& colour)
{
    // Ticks fall on pixel rows so they stay sharp at single resolution.
    const double row = std::floor(y) + 0.5;
    p.setPen(QPen(colour, style::kHairline, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(x1, row), QPointF(x2, row));
}

void slot(QPainter& p, const QRectF& rect)
{
    p.save();
    p.setPen(QPen(QColor(0xff, 0xff, 0xff, 0x0c), style::kHairline));
    p.setBrush(QColor(0x0c, 0x0d, 0x10));
    p.drawRoundedRect(rect.adjusted(-2.5, -2.5, 2.5, 2.5), 3, 3);
    p.restore();
}

void knobWell(QPainter& p, const QPointF& centre, double radius)
{
    p.save();
    QRadialGradient well(centre, radius);
    well.setColorAt(0.0, QColor(0x13, 0x14, 0x18));
    well.setColorAt(0.85, QColor(0x10, 0x11, 0x15));
    well.setColorAt(1.0, QColor(0x0c, 0x0d, 0x10));
    p.setBrush(well);
    p.setPen(QPen(QColor(0xff, 0xff, 0xff, 0x0e), style::kHairline));
    p.drawEllipse(circleRect(centre, radius));
    p.restore();
}

void drawBackground(QPainter& p, const InterfaceImage& image)
{
    const QColor colour = style::accent(image.param(QStringLiteral("accent"), QStringLiteral("none")));
    const bool bands = image.intParam(QStringLiteral("bands"), 1) != 0;
    const double w = image.size.width();
    const double h = image.size.height();

    // Panel, with a faint wash of the skin's colour from the top.
    QLinearGradient panel(0, 0, 0, h);
    panel.setColorAt(0.0, style::kViewPanel.lighter(108));
    panel.setColorAt(1.0, style::kViewPanel.darker(106));
    p.fillRect(QRectF(0, 0, w, h), panel);
    QRadialGradient wash(QPointF(w / 2, -40), 220);
    wash.setColorAt(0.0, withAlpha(colour, 0x1c));
    wash.setColorAt(1.0, withAlpha(colour, 0x00));
    p.fillRect(QRectF(0, 0, w, 180), wash);
    p.setPen(QPen(QColor(0xff, 0xff, 0xff, 0x12), style::kHairline));
    p.drawLine(QPointF(0, 0.5), QPointF(w, 0.5));

    // The title label sits at 136, 20 (128 × 20); a short accent bar under it.
    p.setPen(Qt::NoPen);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(w / 2 - 16, 45, 32, 2), 1, 1);
    glow(p, bar, colour, 2, 0x50);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(bar);

    style::recessedBox(p, kOutputBox);
    style::recessedBox(p, kMiddleBox);
    style::recessedBox(p, kLevelBox);
    if (bands)
        style::recessedBox(p, kBandBox);

    // Output column: a slot for the scale and ticks at the label rows.
    slot(p, kSliderScale);
    for (int i = 0; i < 5; ++i) {
        tick(p, 48, 58, kOutputRows[i], style::kTick);
        if (i < 4)
            tick(p, 52, 58, (kOutputRows[i] + kOutputRows[i + 1]) / 2, withAlpha(style::kTick, 0x80));
    }

    // Level column: a slot for the meter and ticks at its label rows.
    slot(p, kMeter);
    for (int i = 0; i < 6; ++i) {
        tick(p, 331, 341, kLevelRows[i], style::kTick);
        if (i < 5)
            tick(p, 331, 336, (kLevelRows[i] + kLevelRows[i + 1]) / 2, withAlpha(style::kTick, 0x80));
    }

    // Strength: a well for the knob, with dots at both ends of its travel.
    const QPointF large = kLargeKnobAt + kLargeCentre;
    knobWell(p, large, 64);
    p.setPen(Qt::NoPen);
    p.setBrush(style::kTick);
    for (double angle : {kLargeStart, kLargeStart - kLargeSweep})
        p.drawEllipse(circleRect(polar(large, 67.5, angle), 1.3));

    if (bands) {
        for (double x : kSmallKnobX) {
            const QPointF small = QPointF(x, kSmallKnobY) + kSmallCentre;
            knobWell(p, small, 36);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(style::kTick, 0xc0));
            for (double angle : {kSmallStart, kSmallStart - kSmallSweep})
                p.drawEllipse(circleRect(polar(small, 38.5, angle), 1.1));
        }
        // Hairlines between the three bands.
        for (double x : {138.5, 261.5}) {
            QLinearGradient fade(0, kBandBox.top(), 0, kBandBox.bottom());
            fade.setColorAt(0.0, QColor(0xff, 0xff, 0xff, 0x00));
            fade.setColorAt(0.5, QColor(0xff, 0xff, 0xff, 0x14));
            fade.setColorAt(1.0, QColor(0xff, 0xff, 0xff, 0x00));
            p.setPen(QPen(QBrush(fade), style::kHairline));
            p.drawLine(QPointF(x, kBandBox.top() + 10), QPointF(x, kBandBox.bottom() - 10));
        }
    }
}

// ---------------------------------------------------------------------------
// Tips overlay

// One yellow note: a text on a dark backing, with thin leaders to what it explains.
class TipPainter
{
public:
    explicit TipPainter(QPainter& painter)
        : p(painter), font(style::font(12, QFont::Bold)), metrics(font)
    {
    }

    // The box of a text whose reference point is `at`, placed by `align`;
    // rounded to the pixel grid so its hairline edge stays sharp.
    QRectF box(const QString& words, const QPointF& at, Qt::Alignment align) const
    {
        const double width = std::ceil(metrics.horizontalAdvance(words)) + 12;
        const double height = 17;
        double x = at.x();
        if (align & Qt::AlignHCenter)
            x -= width / 2;
        else if (align & Qt::AlignRight)
            x -= width;
        double y = at.y();
        if (align & Qt::AlignVCenter)
            y -= height / 2;
        else if (align & Qt::AlignBottom)
            y -= height;
        return QRectF(std::round(x) + 0.5, std::round(y) + 0.5, width, height);
    }

    // A leader through the points; the last one gets a dot on the target.
    void leader(const QVector<QPointF>& points)
    {
        QPainterPath path;
        path.moveTo(points.first());
        for (int i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0, 0x90), 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPath(path);
        p.setPen(QPen(style::kTipYellow, style::kHairline, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPath(path);
        p.setPen(QPen(QColor(0, 0, 0, 0xa0), 1));
        p.setBrush(style::kTipYellow);
        p.drawEllipse(circleRect(points.last(), 2.5));
    }

    void note(const QString& words, const QRectF& rect)
    {
        p.setPen(QPen(withAlpha(style::kTipYellow, 0x90), style::kHairline));
        p.setBrush(QColor(0x0a, 0x0a, 0x0c, 0xd8));
        p.drawRoundedRect(rect, 3, 3);
        p.setFont(font);
        p.setPen(style::kTipYellow);
        p.drawText(rect, Qt::AlignCenter, words);
    }

private:
    QPainter& p;
    QFont font;
    QFontMetricsF metrics;
};

// Pixel-centre of a coordinate, for hairline leaders.
double px(double v)
{
    return std::floor(v) + 0.5;
}

void drawTips(QPainter& p, const InterfaceImage& image)
{
    const bool bands = image.intParam(QStringLiteral("bands"), 1) != 0;
    TipPainter tips(p);
    const QPointF large = kLargeKnobAt + kLargeCentre;

    // Strength: under the dial, in place of its label.
    const QString strength = QStringLiteral("Strength: how much is removed");
    const QRectF strengthBox = tips.box(strength, QPointF(large.x(), 199), Qt::AlignHCenter | Qt::AlignTop);
    tips.leader({QPointF(px(large.x()), strengthBox.top()), QPointF(px(large.x()), large.y() + 30)});
    tips.note(strength, strengthBox);

    // Output slider and level meter: over their column labels, leaders down the
    // outer side of each column to the middle of the scale.
    const double scaleRow = 200.5;
    const QString output = bands ? QStringLiteral("Output gain") : QStringLiteral("Target level");
    const QRectF outputBox = tips.box(output, QPointF(15, 67), Qt::AlignLeft | Qt::AlignTop);
    const double outputX = px(kOutputBox.right() - 3);
    tips.leader({QPointF(outputBox.right(), px(outputBox.center().y())), QPointF(outputX, px(outputBox.center().y())),
                 QPointF(outputX, scaleRow), QPointF(kSliderScale.right(), scaleRow)});
    tips.note(output, outputBox);

    const QString level = QStringLiteral("Output level");
    const QRectF levelBox = tips.box(level, QPointF(385, 67), Qt::AlignRight | Qt::AlignTop);
    const double levelX = px(kLevelBox.left() + 3);
    tips.leader({QPointF(levelBox.left(), px(levelBox.center().y())), QPointF(levelX, px(levelBox.center().y())),
                 QPointF(levelX, scaleRow), QPointF(kMeter.left(), scaleRow)});
    tips.note(level, levelBox);

    // Waveform strip and the buttons under it: stacked inside the strip, the
    // buttons' notes nearest to their buttons.
    const QString waveform = QStringLiteral("Input and result");
    tips.note(waveform, tips.box(waveform, QPointF(large.x(), 297), Qt::AlignHCenter | Qt::AlignTop));

    const double buttonTop = 369;
    const QString presets = QStringLiteral("Save and load presets");
    const QRectF presetsBox = tips.box(presets, QPointF(111, 324), Qt::AlignLeft | Qt::AlignTop);
    for (double centre : {132.0, 177.0})
        tips.leader({QPointF(px(centre), presetsBox.bottom()), QPointF(px(centre), buttonTop + 0.5)});
    tips.note(presets, presetsBox);

    const QString reset = QStringLiteral("Back to defaults");
    const QRectF resetBox = tips.box(reset, QPointF(289, 346), Qt::AlignRight | Qt::AlignTop);
    tips.leader({QPointF(px(223), resetBox.bottom()), QPointF(px(223), buttonTop + 0.5)});
    tips.note(reset, resetBox);

    // Band knobs: in place of the "Mid" label, leaders to the three rings.
    if (bands) {
        const QString perBand = QStringLiteral("Strength per band");
        const QRectF bandBox = tips.box(perBand, QPointF(large.x(), 408), Qt::AlignHCenter | Qt::AlignTop);
        const double ringTop = kSmallKnobY + kSmallCentre.y() - kSmallRing;
        const QPointF lowRing = polar(QPointF(kSmallKnobX[0], kSmallKnobY) + kSmallCentre, kSmallRing, 45);
        const QPointF highRing = polar(QPointF(kSmallKnobX[2], kSmallKnobY) + kSmallCentre, kSmallRing, 135);
        const double row = px(bandBox.center().y());
        tips.leader({QPointF(bandBox.left(), row), QPointF(px(lowRing.x() + 10), row), lowRing});
        tips.leader({QPointF(bandBox.right(), row), QPointF(px(highRing.x() - 10), row), highRing});
        tips.leader({QPointF(px(large.x()), bandBox.bottom()), QPointF(px(large.x()), ringTop)});
        tips.note(perBand, bandBox);
    }
}

} // namespace

void registerViewImages(DrawRegistry& registry)
{
    registry.insert(QStringLiteral("toggle"), drawToggle);
    registry.insert(QStringLiteral("fader-scale"), drawFaderScale);
    registry.insert(QStringLiteral("fader-knob"), drawFaderKnob);
    registry.insert(QStringLiteral("large-body"), drawLargeBody);
    registry.insert(QStringLiteral("large-ring"), drawLargeRing);
    registry.insert(QStringLiteral("large-mark"), drawLargeMark);
    registry.insert(QStringLiteral("small-body"), drawSmallBody);
    registry.insert(QStringLiteral("small-ring"), drawSmallRing);
    registry.insert(QStringLiteral("small-mark"), drawSmallMark);
    registry.insert(QStringLiteral("levelbar"), drawLevelBar);
    registry.insert(QStringLiteral("veil"), drawVeil);
    registry.insert(QStringLiteral("view-button"), drawViewButton);
    registry.insert(QStringLiteral("viewmark"), drawViewMark);
    registry.insert(QStringLiteral("sample-button"), drawSampleButton);
    registry.insert(QStringLiteral("display"), drawDisplay);
    registry.insert(QStringLiteral("strip"), drawStrip);
    registry.insert(QStringLiteral("warning"), drawWarning);
    registry.insert(QStringLiteral("background"), drawBackground);
    registry.insert(QStringLiteral("tips"), drawTips);
}
