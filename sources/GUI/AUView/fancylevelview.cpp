#include "fancylevelview.h"

#include "iconsize.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

FancyLevelView::FancyLevelView(QWidget* parent)
    : QWidget(parent)
    , m_lit(QStringLiteral(":/plugins/denoise/levelbar_on.png"))
    , m_unlit(QStringLiteral(":/plugins/denoise/levelbar_off.png"))
{
}

void FancyLevelView::setLevel(unsigned int level)
{
    m_level = std::min(level, 100u);
    update();
}

void FancyLevelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_unlit.paint(&painter, rect(), Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    // Signed on purpose: at the lowest levels the lit height is negative,
    // which unsigned arithmetic would turn into a full bar.
    const int level = static_cast<int>(m_level);
    const int w = width();
    const int h = height();
    const int top = (100 - level) * h / 100;
    const QRect target(1, top + 1, w - 2, h - 3 - top);
    if (target.height() <= 0 || target.width() <= 0)
        return;

    // The same share of the image's own rows, so each lit segment keeps its
    // place whatever the level.
    const QPixmap lit = m_lit.pixmap(iconSize(m_lit, devicePixelRatio()));
    const int sourceTop = (100 - level) * lit.height() / 100;
    painter.drawPixmap(target, lit, QRect(0, sourceTop, lit.width(), lit.height() - sourceTop));
}
