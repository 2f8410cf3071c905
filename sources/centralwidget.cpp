#include "centralwidget.h"

#include "iconsize.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

CentralWidget::CentralWidget(QWidget* parent)
    : QWidget(parent)
    , m_bottomIcon(imageIcon(QStringLiteral(":/main/bottom.png")))
{
}

void CentralWidget::paintEvent(QPaintEvent* /*event*/)
{
    const QSize nominal = iconSize(m_bottomIcon, 1);
    if (nominal.isEmpty())
        return;
    const QPixmap pixmap = devicePixmap(m_bottomIcon, iconSize(m_bottomIcon, devicePixelRatio()));

    // Wider windows repeat the strip, each piece from the image's left edge.
    // The source is measured in the pixmap's own pixels: a screen of ratio 3
    // gets the double-size image, and piece x ratio would run past its edge.
    QPainter painter(this);
    int x = 0;
    int remaining = width();
    while (remaining > 0) {
        const int piece = std::min(remaining, nominal.width());
        painter.drawPixmap(QRect(x, height() - nominal.height(), piece, nominal.height()), pixmap,
                           QRect(0, 0, piece * pixmap.width() / nominal.width(), pixmap.height()));
        x += piece;
        remaining -= piece;
    }
}
