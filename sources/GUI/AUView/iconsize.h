#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// Picks one of the sizes an icon offers: mode 1 the narrowest (an image's
// layout size), 2 or more the widest (the pixmap to draw at that device pixel
// ratio), any other mode the first. An icon without sizes gives 0 x 0.
QSize iconSize(const QIcon& icon, int mode);

// An icon of one compiled-in image file; Qt adds the twin of the screen's
// ratio ("name@2x.png") beside it.
QIcon imageIcon(const QString& file);

// The icon's pixmap at exactly `size` device pixels, to be drawn 1:1 or into
// a rectangle of the caller's choice.
QPixmap devicePixmap(const QIcon& icon, const QSize& size);
