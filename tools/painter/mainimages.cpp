// The images of the main window: toolbar and transport glyphs, the effect
// panels' buttons and strength sliders, the output gain slider and meter,
// the drop zone, the brand marks and the dialogs' button faces.
//
// Everything is vector drawing in single-resolution coordinates; lines that
// must stay sharp sit on half pixels (1-px strokes) or whole pixels (2-px
// strokes and fills), so the @2x twins are just as crisp.
#include "interfaceimage.h"
#include "style.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace {

using namespace style;

// Greys of the main window (its sheets use neutral greys, not the views' blue-greys).
const QColor kMainTick{0x8c, 0x8c, 0x8c};
const QColor kDropGreen{0x48, 0xcf, 0x7c}; // the drop zone's frame colour while dragging

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

void strokePath(QPainter& p, const QPainterPath& path, const QColor& colour, double width)
{
    p.save();
    p.setPen(pen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void fillPath(QPainter& p, const QPainterPath& path, const QColor& colour)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
    p.restore();
}

// Text as a filled outline of the given height (of its ink), centred on a point:
// scales exactly with the painter and does not depend on hinting.
QPainterPath textPath(const QString& text, double capHeight, int weight, const QPointF& centre)
{
    QPainterPath path;
    path.addText(0, 0, font(100, weight), text);
    const QRectF bounds = path.boundingRect();
    const double scale = capHeight / bounds.height();
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform.map(path);
}

// ---------------------------------------------------------------- glyphs

// Collects a glyph's strokes and fills into one outline that is filled once,
// so where parts meet a translucent state colour is not laid twice.
class Ink
{
public:
    void stroke(const QPainterPath& path, double width, Qt::PenCapStyle cap = Qt::RoundCap)
    {
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setCapStyle(cap);
        stroker.setJoinStyle(Qt::RoundJoin);
        add(stroker.createStroke(path));
    }
    void line(const QPointF& from, const QPointF& to, double width, Qt::PenCapStyle cap = Qt::RoundCap)
    {
        QPainterPath path(from);
        path.lineTo(to);
        stroke(path, width, cap);
    }
    void circle(const QPointF& centre, double radius, double width)
    {
        QPainterPath path;
        path.addEllipse(centre, radius, radius);
        stroke(path, width);
    }
    void disc(const QPointF& centre, double radius)
    {
        QPainterPath path;
        path.addEllipse(centre, radius, radius);
        add(path);
    }
    // A filled polygon whose corners are rounded by the given amount.
    void polygon(const QPolygonF& points, double rounding)
    {
        QPainterPath path;
        path.addPolygon(points);
        path.closeSubpath();
        add(path);
        stroke(path, rounding);
    }
    void add(QPainterPath path)
    {
        path.setFillRule(Qt::WindingFill);
        m_shape = m_shape.isEmpty() ? path : m_shape.united(path);
    }
    void transform(const QTransform& transform) { m_shape = transform.map(m_shape); }
    void paint(QPainter& p, const QColor& colour) const { fillPath(p, m_shape, colour); }

private:
    QPainterPath m_shape;
};

// Mirrors left and right within a square glyph of the given side.
QTransform mirror(double side)
{
    return QTransform(-1, 0, 0, 1, side, 0);
}

// The effect panel's on/off: the power symbol.
void drawTurnOff(Ink& ink)
{
    const QRectF ring(5, 5.5, 14, 14);
    QPainterPath arc;
    arc.arcMoveTo(ring, 90 + 42);
    arc.arcTo(ring, 90 + 42, 360 - 84);
    ink.stroke(arc, kGlyphStroke + 0.2);
    ink.line(QPointF(12, 3.5), QPointF(12, 11), kGlyphStroke + 0.2);
}

// Opens the effect's own window: a window with an arrow leaving it.
void drawMaximise(Ink& ink)
{
    QPainterPath frame;
    frame.moveTo(11, 5.5);
    frame.lineTo(7.5, 5.5);
    frame.quadTo(5.5, 5.5, 5.5, 7.5);
    frame.lineTo(5.5, 16.5);
    frame.quadTo(5.5, 18.5, 7.5, 18.5);
    frame.lineTo(16.5, 18.5);
    frame.quadTo(18.5, 18.5, 18.5, 16.5);
    frame.lineTo(18.5, 13);
    ink.stroke(frame, kGlyphStroke);
    QPainterPath arrow;
    arrow.moveTo(11.5, 12.5);
    arrow.lineTo(19.5, 4.5);
    arrow.moveTo(14.5, 4.5);
    arrow.lineTo(19.5, 4.5);
    arrow.lineTo(19.5, 9.5);
    ink.stroke(arrow, kGlyphStroke);
}

// Brings a file in: an arrow down into a folder.
void drawImport(Ink& ink)
{
    QPainterPath folder;
    folder.moveTo(3.5, 8);
    folder.lineTo(3.5, 6.5);
    folder.quadTo(3.5, 5, 5, 5);
    folder.lineTo(9, 5);
    folder.lineTo(11, 7);
    folder.lineTo(19, 7);
    folder.quadTo(20.5, 7, 20.5, 8.5);
    folder.lineTo(20.5, 18);
    folder.quadTo(20.5, 19.5, 19, 19.5);
    folder.lineTo(5, 19.5);
    folder.quadTo(3.5, 19.5, 3.5, 18);
    folder.closeSubpath();
    ink.stroke(folder, kGlyphStroke);
    QPainterPath arrow;
    arrow.moveTo(12, 9.75);
    arrow.lineTo(12, 16.25);
    arrow.moveTo(9, 13.25);
    arrow.lineTo(12, 16.25);
    arrow.lineTo(15, 13.25);
    ink.stroke(arrow, kGlyphStroke);
}

// Writes the result: an arrow down into a tray.
void drawSave(Ink& ink)
{
    QPainterPath tray;
    tray.moveTo(4.5, 14);
    tray.lineTo(4.5, 18);
    tray.quadTo(4.5, 19.5, 6, 19.5);
    tray.lineTo(18, 19.5);
    tray.quadTo(19.5, 19.5, 19.5, 18);
    tray.lineTo(19.5, 14);
    ink.stroke(tray, kGlyphStroke);
    QPainterPath arrow;
    arrow.moveTo(12, 4);
    arrow.lineTo(12, 15);
    arrow.moveTo(8, 11);
    arrow.lineTo(12, 15);
    arrow.lineTo(16, 11);
    ink.stroke(arrow, kGlyphStroke);
}

void drawInfo(Ink& ink)
{
    ink.circle(QPointF(12, 12), 8.5, kGlyphStroke);
    ink.disc(QPointF(12, 7.9), 1.25);
    ink.line(QPointF(12, 11), QPointF(12, 16.5), kGlyphStroke + 0.3);
}

// The export toolbar's Cancel: a cross in a circle.
void drawCancel(Ink& ink)
{
    ink.circle(QPointF(12, 12), 8.5, kGlyphStroke);
    ink.line(QPointF(9, 9), QPointF(15, 15), kGlyphStroke);
    ink.line(QPointF(15, 9), QPointF(9, 15), kGlyphStroke);
}

// Title-bar buttons (12 × 12 on #5F5F5F): 2-px bars on whole pixels around
// the centre, so they stay sharp at 1x.
void drawMinimise(Ink& ink)
{
    QPainterPath bar;
    bar.addRect(3, 5, 6, 2);
    ink.add(bar);
}

void drawZoom(Ink& ink)
{
    QPainterPath plus;
    plus.addRect(3, 5, 6, 2);
    plus.addRect(5, 3, 2, 6);
    ink.add(plus);
}

void drawClose(Ink& ink)
{
    ink.line(QPointF(3.3, 3.3), QPointF(8.7, 8.7), 1.8, Qt::FlatCap);
    ink.line(QPointF(8.7, 3.3), QPointF(3.3, 8.7), 1.8, Qt::FlatCap);
}

// Back or forward by ten seconds: a circular arrow around "10".
void drawJump(Ink& ink, bool forward)
{
    const QPointF centre(16, 16);
    const double radius = 10.5;
    const QRectF ring(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // Back: the arrow runs anticlockwise and ends at the top, pointing left.
    Ink arrow;
    QPainterPath arc;
    arc.arcMoveTo(ring, 90 + 50);
    arc.arcTo(ring, 90 + 50, 360 - 50 - 8);
    arrow.stroke(arc, 2.0);
    const QPointF top(centre.x(), centre.y() - radius);
    arrow.polygon(polygon({QPointF(top.x() - 5.0, top.y()), QPointF(top.x() + 0.5, top.y() - 4.2),
                           QPointF(top.x() + 0.5, top.y() + 4.2)}),
                  1.2);
    // Forward is its mirror image; the digits read the same way in both.
    if (forward)
        arrow.transform(mirror(32));
    ink = arrow;
    ink.add(textPath(QStringLiteral("10"), 8.2, QFont::Bold, QPointF(16, 16.6)));
}

// Go to the start or the end: a bar and a triangle.
void drawSkip(Ink& ink, bool toEnd)
{
    QPainterPath bar;
    bar.addRoundedRect(QRectF(8.5, 9, 2.5, 14), 1, 1);
    ink.add(bar);
    ink.polygon(polygon({QPointF(13.2, 16), QPointF(23.2, 9.8), QPointF(23.2, 22.2)}), 1.6);
    if (toEnd)
        ink.transform(mirror(32));
}

// The transport's anchor: a green disc. Hovered lighter, pressed darker,
// disabled a neutral grey. Returns the colour of the symbol on it.
QColor transportDisc(QPainter& p, const QString& state)
{
    QColor base = kGreen;
    QColor symbol(0xff, 0xff, 0xff);
    if (state == QLatin1String("hovered"))
        base = kGreen.lighter(110);
    else if (state == QLatin1String("pressed")) {
        base = kGreen.darker(130);
        symbol = QColor(0xe6, 0xe6, 0xe6);
    } else if (state == QLatin1String("disabled")) {
        base = QColor(0x5a, 0x5a, 0x5a);
        symbol = QColor(0x9a, 0x9a, 0x9a);
    }
    const QPointF centre(24, 24);
    p.save();
    QLinearGradient gradient(0, 1, 0, 47);
    gradient.setColorAt(0, base.lighter(108));
    gradient.setColorAt(1, base.darker(108));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(centre, 23, 23);
    // A faint rim keeps the disc's edge defined on the dark toolbar.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xff, 0xff, 0xff, 0x26), 1.0));
    p.drawEllipse(centre, 22, 22);
    p.restore();
    return symbol;
}

void drawPlay(QPainter& p, const QString& state)
{
    const QColor symbol = transportDisc(p, state);
    // Centred on the triangle's centroid, not its bounding box, so it looks centred.
    const double h = 17, w = 15;
    const double cx = 24 + 1.5;
    Ink ink;
    ink.polygon(polygon({QPointF(cx - w / 3, 24 - h / 2), QPointF(cx + 2 * w / 3, 24), QPointF(cx - w / 3, 24 + h / 2)}),
                2.4);
    ink.paint(p, symbol);
}

void drawPause(QPainter& p, const QString& state)
{
    const QColor symbol = transportDisc(p, state);
    QPainterPath bars;
    bars.addRoundedRect(QRectF(17, 15, 5, 18), 1.5, 1.5);
    bars.addRoundedRect(QRectF(26, 15, 5, 18), 1.5, 1.5);
    fillPath(p, bars, symbol);
}

// The ends of the zoom slider: a magnifier with minus or plus.
void drawMagnifier(Ink& ink, bool plus)
{
    ink.circle(QPointF(10.5, 10.5), 6.5, kGlyphStroke);
    ink.line(QPointF(15.5, 15.5), QPointF(20, 20), 2.4);
    ink.line(QPointF(7.5, 10.5), QPointF(13.5, 10.5), kGlyphStroke);
    if (plus)
        ink.line(QPointF(10.5, 7.5), QPointF(10.5, 13.5), kGlyphStroke);
}

void drawGlyph(QPainter& p, const InterfaceImage& image)
{
    const QString glyph = image.param(QStringLiteral("glyph"));
    const QString state = image.param(QStringLiteral("state"), QStringLiteral("enabled"));
    // The transport's centre button carries its own colours.
    if (glyph == QLatin1String("play"))
        return drawPlay(p, state);
    if (glyph == QLatin1String("pause"))
        return drawPause(p, state);

    Ink ink;
    if (glyph == QLatin1String("turnoff"))
        drawTurnOff(ink);
    else if (glyph == QLatin1String("maximise"))
        drawMaximise(ink);
    else if (glyph == QLatin1String("import"))
        drawImport(ink);
    else if (glyph == QLatin1String("save"))
        drawSave(ink);
    else if (glyph == QLatin1String("info"))
        drawInfo(ink);
    else if (glyph == QLatin1String("cancel"))
        drawCancel(ink);
    else if (glyph == QLatin1String("minimise"))
        drawMinimise(ink);
    else if (glyph == QLatin1String("zoom"))
        drawZoom(ink);
    else if (glyph == QLatin1String("close"))
        drawClose(ink);
    else if (glyph == QLatin1String("rewind-left"))
        drawJump(ink, false);
    else if (glyph == QLatin1String("rewind-right"))
        drawJump(ink, true);
    else if (glyph == QLatin1String("previous"))
        drawSkip(ink, false);
    else if (glyph == QLatin1String("next"))
        drawSkip(ink, true);
    else if (glyph == QLatin1String("zoom-out"))
        drawMagnifier(ink, false);
    else if (glyph == QLatin1String("zoom-in"))
        drawMagnifier(ink, true);
    else
        qWarning("%s: unknown glyph %s", qPrintable(image.path), qPrintable(glyph));
    ink.paint(p, stateColour(state));
}

// ---------------------------------------------------------------- button faces

// Faces under text Qt draws: the panel's outlined SAMPLE pill and the file
// inspector's filled CLOSE pill. Flat fill and a plain border, because the
// style stretches them.
void drawFace(QPainter& p, const InterfaceImage& image)
{
    const QString state = image.param(QStringLiteral("state"), QStringLiteral("enabled"));
    const bool filled = image.intParam(QStringLiteral("fill")) != 0;
    const double radius = image.intParam(QStringLiteral("radius"), image.size.height() / 2);
    const QRectF outer(0, 0, image.size.width(), image.size.height());
    p.save();
    if (filled) {
        // The same steps as the message boxes' filled buttons.
        int alpha = 0xcc;
        if (state == QLatin1String("hovered"))
            alpha = 0xff;
        else if (state == QLatin1String("pressed"))
            alpha = 0x99;
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(kGreen, alpha));
        p.drawRoundedRect(outer, radius, radius);
    } else {
        QColor border(0xff, 0xff, 0xff, 0xcc);
        QColor fill(0, 0, 0, 0);
        if (state == QLatin1String("hovered")) {
            border = QColor(0xff, 0xff, 0xff);
            fill = QColor(0xff, 0xff, 0xff, 0x14);
        } else if (state == QLatin1String("pressed")) {
            border = QColor(0xff, 0xff, 0xff, 0x80);
            fill = QColor(0, 0, 0, 0x40);
        } else if (state == QLatin1String("disabled")) {
            border = QColor(0x7c, 0x7c, 0x7c, 0xb0);
        }
        p.setPen(QPen(border, kHairline));
        p.setBrush(fill);
        p.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    p.restore();
}

// ---------------------------------------------------------------- small parts

// The zoom slider's handle: a light disc with a soft edge.
void drawHandle(QPainter& p, const InterfaceImage& image)
{
    const QString state = image.param(QStringLiteral("state"), QStringLiteral("enabled"));
    QColor face(0xd6, 0xd6, 0xd6);
    if (state == QLatin1String("hovered"))
        face = QColor(0xff, 0xff, 0xff);
    else if (state == QLatin1String("pressed"))
        face = QColor(0xa6, 0xa6, 0xa6);
    else if (state == QLatin1String("disabled"))
        face = QColor(0x5c, 0x5c, 0x5c);
    const QPointF centre(8, 8);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x50));
    p.drawEllipse(centre, 7.5, 7.5);
    QLinearGradient gradient(0, 1, 0, 15);
    gradient.setColorAt(0, face.lighter(106));
    gradient.setColorAt(1, face.darker(110));
    p.setBrush(gradient);
    p.drawEllipse(centre, 6.5, 6.5);
    p.restore();
}

// "Buffering audio": an amber warning triangle with the "!" cut out.
void drawAlert(QPainter& p, const InterfaceImage&)
{
    QPainterPath triangle;
    triangle.moveTo(12, 3);
    triangle.lineTo(22, 20.5);
    triangle.lineTo(2, 20.5);
    triangle.closeSubpath();
    // Round the corners by growing the outline with a round-joined stroke.
    QPainterPathStroker stroker;
    stroker.setWidth(2.4);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath shape = triangle.united(stroker.createStroke(triangle)).simplified();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(10.9, 8.2, 2.2, 7.6), 1.1, 1.1);
    mark.addEllipse(QPointF(12, 18.1), 1.3, 1.3);
    fillPath(p, shape.subtracted(mark), kYellow);
}

// One LED of the output meter. Unlit ones stay visible as dark slots.
void drawLed(QPainter& p, const InterfaceImage& image)
{
    const QString colour = image.param(QStringLiteral("colour"));
    const QRectF rect(0, 0, 10, 4);
    p.save();
    p.setPen(Qt::NoPen);
    if (colour == QLatin1String("black") || colour == QLatin1String("disabled")) {
        const bool disabled = colour == QLatin1String("disabled");
        p.setBrush(disabled ? QColor(0x48, 0x48, 0x48) : QColor(0x1a, 0x1a, 0x1a));
        p.drawRoundedRect(rect, 1, 1);
        p.setBrush(disabled ? QColor(0xff, 0xff, 0xff, 0x0c) : QColor(0xff, 0xff, 0xff, 0x10));
        p.drawRect(QRectF(1, 3, 8, 1));
    } else {
        QColor lit = kGreen;
        if (colour == QLatin1String("yellow"))
            lit = kYellow;
        else if (colour == QLatin1String("red"))
            lit = kRed;
        p.setBrush(lit);
        p.drawRoundedRect(rect, 1, 1);
        // A lighter upper row gives the lit segment a little glow.
        p.setBrush(withAlpha(lit.lighter(135), 0xb0));
        p.drawRect(QRectF(1, 1, 8, 1));
    }
    p.restore();
}

// The playhead's grip over the waveform; the widget draws the line below
// it, on the image's centre column.
void drawPlayhead(QPainter& p, const InterfaceImage& image)
{
    const bool disabled = image.param(QStringLiteral("state")) == QLatin1String("disabled");
    const QColor face = disabled ? QColor(0xc0, 0xc0, 0xc0) : QColor(0xff, 0xff, 0xff);
    const double cx = 11.5;
    QPainterPath marker;
    marker.moveTo(cx - 5, 2);
    marker.lineTo(cx + 5, 2);
    marker.quadTo(cx + 7, 2, cx + 7, 4);
    marker.lineTo(cx + 7, 11.5);
    marker.quadTo(cx + 7, 12.6, cx + 6.2, 13.4);
    marker.lineTo(cx + 0.9, 19.3);
    marker.quadTo(cx, 20.2, cx - 0.9, 19.3);
    marker.lineTo(cx - 6.2, 13.4);
    marker.quadTo(cx - 7, 12.6, cx - 7, 11.5);
    marker.lineTo(cx - 7, 4);
    marker.quadTo(cx - 7, 2, cx - 5, 2);
    marker.closeSubpath();
    p.save();
    // A dark halo keeps the white grip apart from a bright waveform behind it.
    p.setPen(QPen(QColor(0, 0, 0, 0x70), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(marker);
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawPath(marker);
    // The stem joins the tip to the line below.
    p.fillRect(QRectF(11, 19, 1, 4), face);
    // Grip ridges.
    p.setBrush(QColor(0, 0, 0, 0x48));
    p.drawRect(QRectF(9, 5, 1, 6));
    p.drawRect(QRectF(11, 5, 1, 6));
    p.drawRect(QRectF(13, 5, 1, 6));
    p.restore();
}

// ---------------------------------------------------------------- drop zone

// A film strip card centred on the origin.
void filmStrip(QPainter& p, double w, double h, const QColor& edge, const QColor& fill, const QColor& detail)
{
    const QRectF card(-w / 2, -h / 2, w, h);
    p.setPen(QPen(edge, 1.5));
    p.setBrush(fill);
    p.drawRoundedRect(card, 5, 5);
    const double band = 11;
    p.setPen(Qt::NoPen);
    p.setBrush(detail);
    const int holes = 10;
    const double pitch = (w - 12) / holes;
    for (int i = 0; i < holes; ++i) {
        const double x = card.left() + 6 + i * pitch + (pitch - 5.5) / 2;
        p.drawRoundedRect(QRectF(x, card.top() + 3, 5.5, 5), 1.2, 1.2);
        p.drawRoundedRect(QRectF(x, card.bottom() - 8, 5.5, 5), 1.2, 1.2);
    }
    const int frames = 3;
    const double gap = 5;
    const double frameW = (w - 12 - gap * (frames - 1)) / frames;
    for (int i = 0; i < frames; ++i) {
        const QRectF frame(card.left() + 6 + i * (frameW + gap), card.top() + band + 1, frameW, h - 2 * band - 2);
        p.setPen(QPen(detail, 1.2));
        p.setBrush(withAlpha(detail, 0x30));
        p.drawRoundedRect(frame, 2.5, 2.5);
    }
}

// A page with a folded corner and a sound wave on it, centred on the origin.
void waveDocument(QPainter& p, double w, double h, const QColor& edge, const QColor& fill, const QColor& wave)
{
    const double fold = 14;
    const QRectF page(-w / 2, -h / 2, w, h);
    QPainterPath outline;
    outline.moveTo(page.left() + 4, page.top());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.right(), page.bottom() - 4);
    outline.quadTo(page.right(), page.bottom(), page.right() - 4, page.bottom());
    outline.lineTo(page.left() + 4, page.bottom());
    outline.quadTo(page.left(), page.bottom(), page.left(), page.bottom() - 4);
    outline.lineTo(page.left(), page.top() + 4);
    outline.quadTo(page.left(), page.top(), page.left() + 4, page.top());
    outline.closeSubpath();
    QPen edgePen(edge, 1.5);
    edgePen.setJoinStyle(Qt::RoundJoin);
    p.setPen(edgePen);
    p.setBrush(fill);
    p.drawPath(outline);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold - 3);
    corner.quadTo(page.right() - fold, page.top() + fold, page.right() - fold + 3, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    p.setBrush(Qt::NoBrush);
    p.drawPath(corner);
    // The sound wave: bars of a short phrase, loud in the middle.
    static const double heights[] = {0.18, 0.34, 0.62, 0.44, 0.86, 1.0, 0.7, 0.92, 0.52, 0.3, 0.46, 0.2};
    const int bars = int(sizeof heights / sizeof heights[0]);
    const double barW = 2.4, pitch = (w - 16) / bars;
    const double mid = page.top() + h * 0.56;
    const double maxH = h * 0.46;
    p.setPen(Qt::NoPen);
    p.setBrush(wave);
    for (int i = 0; i < bars; ++i) {
        const double bh = qMax(barW, heights[i] * maxH);
        const double x = page.left() + 8 + i * pitch + (pitch - barW) / 2;
        p.drawRoundedRect(QRectF(x, mid - bh / 2, barW, bh), barW / 2, barW / 2);
    }
}

// The drop zone's picture: a film strip and a sound document. While a file
// is dragged over the zone they fan out a little, grow and take the green.
void drawFiles(QPainter& p, const InterfaceImage& image)
{
    const bool hover = image.param(QStringLiteral("state")) == QLatin1String("hover");
    const double sx = image.size.width() / 208.0, sy = image.size.height() / 106.0;
    const double scale = qMin(sx, sy);
    p.save();
    p.translate(image.size.width() / 2.0, image.size.height() / 2.0);
    p.scale(scale, scale);
    p.translate(-104, -53);

    const QColor edge = hover ? QColor(0xb4, 0xb4, 0xb4) : QColor(0x6e, 0x6e, 0x6e);
    const QColor detail = hover ? QColor(0x70, 0x70, 0x70) : QColor(0x48, 0x48, 0x48);

    p.save();
    p.translate(hover ? 80 : 84, hover ? 56 : 55);
    p.rotate(hover ? -10 : -7);
    filmStrip(p, 112, 64, edge, QColor(0x1e, 0x1e, 0x1e), detail);
    p.restore();

    p.save();
    p.translate(hover ? 150 : 146, hover ? 51 : 52);
    p.rotate(hover ? 9 : 6);
    waveDocument(p, 62, 82, hover ? kDropGreen : QColor(0x8a, 0x8a, 0x8a), QColor(0x26, 0x26, 0x26),
                 hover ? kDropGreen : QColor(0x84, 0x84, 0x84));
    p.restore();

    if (hover) {
        // "Drop here": a green badge with an arrow into the stack.
        const QPointF badge(176, 84);
        p.setPen(QPen(kWorkArea, 2.5));
        p.setBrush(kDropGreen);
        p.drawEllipse(badge, 11, 11);
        QPainterPath arrow;
        arrow.moveTo(badge.x(), badge.y() - 5.5);
        arrow.lineTo(badge.x(), badge.y() + 5);
        arrow.moveTo(badge.x() - 4.2, badge.y() + 1);
        arrow.lineTo(badge.x(), badge.y() + 5);
        arrow.lineTo(badge.x() + 4.2, badge.y() + 1);
        strokePath(p, arrow, QColor(0xff, 0xff, 0xff), 2.0);
    }
    p.restore();
}

// ---------------------------------------------------------------- bottom strip

// A faint, low waveform along the bottom of the work area. Tiled side by
// side when the window is wider, so every wave repeats a whole number of
// times over the width and the bars keep one pitch across the seam.
void drawBottom(QPainter& p, const InterfaceImage& image)
{
    const int width = image.size.width();
    const double baseline = 46;
    const double tallest = 24;
    const int pitch = 4, barW = 2;
    const int bars = width / pitch;
    QPainterPath upper, reflection;
    for (int i = 0; i < bars; ++i) {
        const double t = double(i) / bars;
        const double envelope = 0.42 + 0.22 * std::sin(2 * M_PI * 2 * t + 0.6) + 0.16 * std::sin(2 * M_PI * 5 * t + 1.9)
            + 0.12 * std::sin(2 * M_PI * 11 * t + 0.3);
        // A fixed scatter per bar gives the texture of real audio.
        quint32 hash = quint32(i) * 0x9e3779b9u;
        hash ^= hash >> 15;
        hash *= 0x85ebca6bu;
        hash ^= hash >> 13;
        const double jitter = 0.5 + 0.5 * ((hash & 0xffff) / 65535.0);
        const double up = qMax(1.0, std::round(qBound(0.0, envelope, 1.0) * jitter * tallest));
        const double x = i * pitch + 1;
        upper.addRect(QRectF(x, baseline - up, barW, up));
        reflection.addRect(QRectF(x, baseline + 1, barW, std::round(up * 0.5)));
    }
    p.save();
    p.setPen(Qt::NoPen);
    // Strongest at the baseline, fading upwards and, mirrored, into the edge.
    QLinearGradient rise(0, baseline - tallest, 0, baseline);
    rise.setColorAt(0, withAlpha(kGreen, 0x10));
    rise.setColorAt(1, withAlpha(kGreen, 0x3c));
    p.setBrush(rise);
    p.drawPath(upper);
    QLinearGradient fall(0, baseline + 1, 0, baseline + 1 + tallest / 2);
    fall.setColorAt(0, withAlpha(kGreen, 0x1c));
    fall.setColorAt(1, withAlpha(kGreen, 0x00));
    p.setBrush(fall);
    p.drawPath(reflection);
    p.restore();
}

// ---------------------------------------------------------------- brand

// The program's mark: a rough sound wave that comes out smooth, on a dark
// rounded tile. Drawn into any square; the strokes thicken when it is small.
void brandMark(QPainter& p, const QRectF& box)
{
    const double s = box.width();
    const bool small = s < 40;
    const double radius = s * 0.24;
    p.save();
    QLinearGradient tile(box.topLeft(), box.bottomLeft());
    tile.setColorAt(0, QColor(0x24, 0x26, 0x27));
    tile.setColorAt(1, QColor(0x12, 0x13, 0x14));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(box, radius, radius);
    p.setBrush(Qt::NoBrush);
    const double edge = small ? 1.0 : s / 80.0;
    p.setPen(QPen(withAlpha(kGreen, 0x80), edge));
    p.drawRoundedRect(box.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2), radius - edge / 2, radius - edge / 2);

    // In unit coordinates: noise spikes on the left settle into one calm sine period.
    auto at = [&](double x, double y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    QPainterPath wave;
    wave.moveTo(at(0.17, 0.50));
    // Fewer, wider spikes when small, so they stay apart at 1x.
    static const QVector<QPointF> fine{{0.21, 0.37}, {0.25, 0.65}, {0.29, 0.31}, {0.33, 0.66}, {0.37, 0.40}, {0.405, 0.57}};
    static const QVector<QPointF> coarse{{0.235, 0.33}, {0.305, 0.67}, {0.375, 0.38}};
    for (const QPointF& spike : small ? coarse : fine)
        wave.lineTo(at(spike.x(), spike.y()));
    const double x0 = 0.44, x1 = 0.83, amplitude = 0.17;
    wave.lineTo(at(x0, 0.5));
    for (int i = 1; i <= 48; ++i) {
        const double t = i / 48.0;
        wave.lineTo(at(x0 + t * (x1 - x0), 0.5 - amplitude * std::sin(2 * M_PI * t)));
    }
    // The rough part is dimmer: the mark reads as noise going in, clean sound coming out.
    QLinearGradient ink(at(0.17, 0), at(0.47, 0));
    ink.setColorAt(0, withAlpha(kGreen, small ? 0xa0 : 0x80));
    ink.setColorAt(1, kGreen);
    QPen wavePen(QBrush(ink), small ? qMax(1.7, s * 0.075) : s * 0.055);
    wavePen.setCapStyle(Qt::RoundCap);
    wavePen.setJoinStyle(Qt::RoundJoin);
    p.setPen(wavePen);
    p.drawPath(wave);
    p.restore();
}

void drawBrandmark(QPainter& p, const InterfaceImage& image)
{
    const double side = qMin(image.size.width(), image.size.height()) - 6.0;
    const QRectF box((image.size.width() - side) / 2, (image.size.height() - side) / 2, side, side);
    // A soft shadow lifts the tile off the dialog.
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 0x12));
        p.drawRoundedRect(box.adjusted(-i * 0.5, -i * 0.5 + 1, i * 0.5, i * 0.5 + 1), side * 0.24 + i * 0.5,
                          side * 0.24 + i * 0.5);
    }
    p.restore();
    brandMark(p, box);
}

// The toolbar's logo: the mark and the program's name.
void drawWordmark(QPainter& p, const InterfaceImage& image)
{
    const double h = image.size.height();
    const double side = 24;
    const QRectF box(0.5, (h - side) / 2, side, side);
    brandMark(p, box);

    const QString name = QStringLiteral("quendal");
    QPainterPath text;
    text.addText(0, 0, font(100, QFont::Bold), name);
    // The name fills the width beside the mark.
    const QRectF bounds = text.boundingRect();
    const double left = box.right() + 5;
    const double available = image.size.width() - left - 0.5;
    const double scale = available / bounds.width();
    // The middle of the x-height on the mark's centre line, so the lower-case
    // name sits optically centred beside it whatever its ascenders and descenders.
    QTransform transform;
    QPainterPath x;
    x.addText(0, 0, font(100, QFont::Bold), QStringLiteral("x"));
    const double xMiddle = x.boundingRect().center().y();
    transform.translate(left, h / 2);
    transform.scale(scale, scale);
    transform.translate(-bounds.left(), -xMiddle);
    fillPath(p, transform.map(text), QColor(0xee, 0xee, 0xee));
}

// ---------------------------------------------------------------- sliders

// The output gain slider's groove with its scale. Stretched vertically to
// the slider, so it carries no text; the knob's centre line is x = 26.
void drawGainGroove(QPainter& p, const InterfaceImage& image)
{
    const double h = image.size.height();
    const double cx = 26;
    p.save();
    p.setPen(Qt::NoPen);
    // Recessed track: a dark 4-px channel with a faint 2-px light inside.
    p.setBrush(QColor(0x12, 0x12, 0x12));
    p.drawRoundedRect(QRectF(cx - 2, 0, 4, h), 2, 2);
    p.setBrush(QColor(0xff, 0xff, 0xff, 0x2c));
    p.drawRoundedRect(QRectF(cx - 1, 1, 2, h - 2), 1, 1);
    // Ticks every 3 dB from +24 to -24; 0 dB longest, every 6 dB longer.
    const int steps = 16;
    for (int i = 0; i <= steps; ++i) {
        double y = std::floor(h * i / steps) + 0.5;
        y = qBound(0.5, y, h - 0.5);
        double left = 14;
        QColor colour = withAlpha(kMainTick, 0x90);
        if (i == steps / 2) {
            left = 4;
            colour = kMainTick.lighter(125);
        } else if (i % 2 == 0) {
            left = 10;
            colour = kMainTick;
        }
        p.fillRect(QRectF(left, y - 0.5, 18 - left, 1), colour);
    }
    p.restore();
}

// A slider knob face: light grey, hovered brighter, disabled dark grey.
QColor knobFace(const QString& state)
{
    if (state == QLatin1String("hovered"))
        return QColor(0xec, 0xec, 0xec);
    if (state == QLatin1String("disabled"))
        return QColor(0x5e, 0x5e, 0x5e);
    return QColor(0xc4, 0xc4, 0xc4);
}

void knobBody(QPainter& p, const QRectF& rect, const QColor& face)
{
    p.save();
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, face.lighter(108));
    gradient.setColorAt(1, face.darker(112));
    p.setPen(QPen(QColor(0, 0, 0, 0x90), kHairline));
    p.setBrush(gradient);
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kSmallRadius, kSmallRadius);
    p.restore();
}

// The output gain knob: a horizontal cap with a green centre line.
void drawGainKnob(QPainter& p, const InterfaceImage& image)
{
    const QString state = image.param(QStringLiteral("state"), QStringLiteral("enabled"));
    const double w = image.size.width(), h = image.size.height();
    knobBody(p, QRectF(0, 0, w, h), knobFace(state));
    const QColor line = state == QLatin1String("disabled") ? QColor(0x3a, 0x3a, 0x3a) : kGreen.darker(108);
    p.fillRect(QRectF(4, h / 2 - 1, w - 8, 2), line);
}

// The effect panel's strength groove: an accent track over the whole travel
// (the groove is not split at the value) with ticks at every quarter below.
void drawStrengthGroove(QPainter& p, const InterfaceImage& image)
{
    const QString skin = image.param(QStringLiteral("accent"), QStringLiteral("none"));
    const bool disabled = skin == QLatin1String("disabled");
    const QColor lit = accent(skin);
    const double w = image.size.width(), h = image.size.height();
    const double cy = h / 2;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x12, 0x12));
    p.drawRoundedRect(QRectF(0, cy - 2, w, 4), 2, 2);
    p.setBrush(lit);
    p.drawRoundedRect(QRectF(1, cy - 1, w - 2, 2), 1, 1);
    const QColor tick = disabled ? QColor(0x5c, 0x5c, 0x5c) : kMainTick;
    for (int i = 0; i <= 4; ++i) {
        double x = std::floor(w * i / 4) + 0.5;
        x = qBound(0.5, x, w - 0.5);
        const double length = (i % 2 == 0) ? 5 : 3;
        p.fillRect(QRectF(x - 0.5, cy + 5, 1, length), tick);
    }
    p.restore();
}

// The strength knob: an upright cap with the skin's accent down its middle.
void drawStrengthKnob(QPainter& p, const InterfaceImage& image)
{
    const QString state = image.param(QStringLiteral("state"), QStringLiteral("enabled"));
    const QString skin = image.param(QStringLiteral("accent"), QStringLiteral("none"));
    const double w = image.size.width(), h = image.size.height();
    knobBody(p, QRectF(0, 0, w, h), knobFace(state));
    const QColor line = state == QLatin1String("disabled") ? QColor(0x3a, 0x3a, 0x3a) : accent(skin).darker(105);
    p.fillRect(QRectF(w / 2 - 1, 5, 2, h - 10), line);
}

} // namespace

void registerMainImages(DrawRegistry& registry)
{
    registry.insert(QStringLiteral("glyph"), drawGlyph);
    registry.insert(QStringLiteral("face"), drawFace);
    registry.insert(QStringLiteral("handle"), drawHandle);
    registry.insert(QStringLiteral("alert"), drawAlert);
    registry.insert(QStringLiteral("led"), drawLed);
    registry.insert(QStringLiteral("playhead"), drawPlayhead);
    registry.insert(QStringLiteral("files"), drawFiles);
    registry.insert(QStringLiteral("bottom"), drawBottom);
    registry.insert(QStringLiteral("wordmark"), drawWordmark);
    registry.insert(QStringLiteral("brandmark"), drawBrandmark);
    registry.insert(QStringLiteral("gain-groove"), drawGainGroove);
    registry.insert(QStringLiteral("gain-knob"), drawGainKnob);
    registry.insert(QStringLiteral("strength-groove"), drawStrengthGroove);
    registry.insert(QStringLiteral("strength-knob"), drawStrengthKnob);
}
