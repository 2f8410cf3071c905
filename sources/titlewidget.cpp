/*
 * Loads the logo once at construction and works out the positions of line and logo from the
 * current size at each paint, so resizing needs no stored layout.
 */
#include "titlewidget.h"

#include "iconsize.h"

#include <QColor>
#include <QPainter>

TitleWidget::TitleWidget(QWidget* parent)
    : QWidget(parent)
    , m_logoIcon(imageIcon(QStringLiteral(":/main/logo.png")))
{
}

void TitleWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(QColor(0x67, 0x67, 0x67));
    painter.drawLine(0, height() - 1, width(), height() - 1);

    const QSize logo = iconSize(m_logoIcon, 1);
    // A logo larger than the widget gets a negative offset and is cropped about evenly on both
    // sides.
    const QRect target((width() - logo.width()) / 2, (height() - logo.height()) / 2, logo.width(), logo.height());
    m_logoIcon.paint(&painter, target, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}
