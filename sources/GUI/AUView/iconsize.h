#pragma once

#include <QIcon>
#include <QSize>

// Picks one of the sizes an icon offers: mode 1 the narrowest (an image's
// layout size), 2 or more the widest (the pixmap to draw at that device pixel
// ratio), any other mode the first. An icon without sizes gives 0 x 0.
QSize iconSize(const QIcon& icon, int mode);
