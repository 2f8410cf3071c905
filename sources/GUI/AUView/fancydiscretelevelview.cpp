/*
 * Paints a level as two equal columns of LED images, working up from the bottom edge of the
 * widget. setLevel stores the capped value and requests a repaint; paintEvent derives the number
 * of rows from the height, gives each row a threshold in percent and picks one image for both of
 * its LEDs.
 */
#include "fancydiscretelevelview.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kRowPitch = 8;
constexpr int kLedWidth = 10;
constexpr int kLedHeight = 4;
constexpr int kColumnGap = 4;
constexpr int kBlockWidth = 2 * kLedWidth + kColumnGap;

} // namespace

FancyDiscreteLevelView::FancyDiscreteLevelView(QWidget* parent)
    : QWidget(parent)
    , m_off(QStringLiteral(":/main/led-black.png"))
    , m_green(QStringLiteral(":/main/led-green.png"))
    , m_yellow(QStringLiteral(":/main/led-yellow.png"))
    , m_red(QStringLiteral(":/main/led-red.png"))
    , m_disabled(QStringLiteral(":/main/led-disabled.png"))
{
}

void FancyDiscreteLevelView::setLevel(float level)
{
    m_level = std::min(level, 100.0f);
    update();
}

void FancyDiscreteLevelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();

    // A part row of 4 px or more at the top does not count; one of 1 to 3 px
    // counts for the colour thresholds but is not drawn.
    int rows = (h + kRowPitch - 1) / kRowPitch;
    const int shortfall = kRowPitch * rows - h;
    if (shortfall >= 1 && shortfall <= 4)
        --rows;

    const int left = (w - kBlockWidth) / 2;
    for (int row = 0; row < rows; ++row) {
        // Row 0 sits on the bottom edge. At a height of 97 there are 13 rows and the last would
        // start at -3, so the loop ends there, yet the thresholds still divide by 13.
        const int y = h - kLedHeight - kRowPitch * row;
        if (y < 0)
            break;
        const QIcon* led = &m_disabled;
        if (isEnabled()) {
            // With 13 rows and a level of 50, rows 0 to 6 light up, since 6/13 is 46.2 and 7/13 is
            // 53.8. The negated test below also leaves the rows unlit for a NaN level, which
            // std::min lets through.
            const float share = static_cast<float>(row) / static_cast<float>(rows);
            const float threshold = share * 100.0f;
            if (!(m_level > threshold))
                led = &m_off;
            else if (share < 0.7)
                led = &m_green;
            else if (share < 0.87)
                led = &m_yellow;
            else
                led = &m_red;
        }
        led->paint(&painter, QRect(left, y, kLedWidth, kLedHeight), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        led->paint(&painter, QRect(left + kLedWidth + kColumnGap, y, kLedWidth, kLedHeight), Qt::AlignCenter,
                   QIcon::Normal, QIcon::Off);
    }
}
