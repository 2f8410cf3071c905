/*
 * Picks among an icon's sizes and renders it at an exact pixel size, so callers can lay out by the
 * narrowest image and draw from a wider one.
 */
#include "iconsize.h"

QSize iconSize(const QIcon& icon, int mode)
{
    const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    if (sizes.isEmpty())
        return QSize(0, 0);
    QSize result = sizes.first();
    if (mode < 1)
        return result;
    for (const QSize& size : sizes) {
        // Widths decide; the earlier of two equal widths stays.
        if ((mode >= 2 && size.width() > result.width()) || (mode == 1 && size.width() < result.width()))
            result = size;
    }
    return result;
}

QIcon imageIcon(const QString& file)
{
    QIcon icon;
    icon.addFile(file, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

QPixmap devicePixmap(const QIcon& icon, const QSize& size)
{
    QPixmap pixmap = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    // QIcon does not enlarge its images, so a request above the largest one comes back smaller and
    // is stretched here; a null pixmap stays null.
    if (!pixmap.isNull() && pixmap.size() != size)
        pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}
