#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

// The one look of every interface image: a dark grey application, one accent
// colour per effect skin, the program's green for actions. Everything that
// more than one drawing shares lives here, so the images agree.
namespace style {

// Surfaces.
inline const QColor kWindow{0x32, 0x32, 0x32};     // the main window
inline const QColor kWorkArea{0x14, 0x14, 0x14};   // drop zone, waveform
inline const QColor kViewFrame{0x26, 0x26, 0x2e};  // effect window frame
inline const QColor kViewPanel{0x1f, 0x20, 0x27};  // effect view background
inline const QColor kViewBox{0x15, 0x16, 0x1b};    // recessed boxes of a view
inline const QColor kViewEdge{0x3a, 0x3c, 0x47};   // their edges
inline const QColor kControl{0x4a, 0x4c, 0x57};    // raised control faces
inline const QColor kControlLight{0x6b, 0x6e, 0x7b};
inline const QColor kTick{0x8a, 0x8d, 0x99};       // scale ticks
inline const QColor kUnlit{0x2c, 0x2e, 0x37};      // unlit segments and rings

// The program's action colour and the meter colours.
inline const QColor kGreen{0x4f, 0xcd, 0x7f};
inline const QColor kYellow{0xf9, 0xa8, 0x00};
inline const QColor kRed{0xe5, 0x48, 0x4d};
inline const QColor kTipYellow{0xff, 0xd5, 0x4f};

// Glyph and text colours by button state (as the style sheets colour text).
QColor stateColour(const QString& state);

// The accent of an effect skin ("zephrin", "plosik", "frisset", "denoise",
// "reverix", "reverix_ai", "evenor"); "none" and "disabled" give neutral greys.
QColor accent(const QString& skin);

// Rounded-rectangle radii and strokes, in single-resolution pixels.
constexpr double kSmallRadius = 4.0;
constexpr double kBoxRadius = 8.0;
constexpr double kHairline = 1.0;
constexpr double kGlyphStroke = 1.6;

// The family baked into images that carry text (the program names
// "Montserrat", which is not packaged here; PT Sans comes with fonts-paratype).
QFont font(double pixelSize, int weight = QFont::Normal);

// A recessed box: dark fill with a faint lighter lower edge.
void recessedBox(QPainter& painter, const QRectF& rect, double radius = kBoxRadius);
// A raised face with a soft vertical gradient.
void raisedFace(QPainter& painter, const QRectF& rect, double radius, const QColor& base);
// A thin pen of the given colour and width, round caps and joins.
QPen pen(const QColor& colour, double width = kGlyphStroke);

} // namespace style
