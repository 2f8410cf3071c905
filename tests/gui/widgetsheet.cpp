/*
 * Collects pictures of widgets in titled sections of labelled rows and paints them all into one
 * image. Every picture goes through openRow(), which gives the last row of the last section;
 * heading() and endRow() move that place on by appending a section or a row. compose() walks the
 * sections twice, once to measure and once to draw, and save() writes the image it returns. The
 * two walks must skip and advance alike, since the first one fixes the size the second one draws
 * into.
 */
#include "widgetsheet.h"

#include "screenshots.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// In layout pixels; compose() applies the pixel ratio once, when it creates the image.
const int kMargin = 16;
const int kGap = 16;       // between pictures, and below a row's labels
const int kLabelGap = 2;   // between a picture and its label
const int kHeadingGap = 8; // between a heading and its first row

QFont labelFont()
{
    QFont font;
    font.setPixelSize(10);
    return font;
}

QFont headingFont()
{
    QFont font;
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

// In layout pixels, whatever the pixel ratio it was taken at.
QSize layoutSize(const QImage& picture)
{
    // Rounded up: a picture 101 pixels wide at ratio 2 takes 51 layout pixels.
    const qreal ratio = picture.devicePixelRatio();
    return QSize(static_cast<int>(std::ceil(picture.width() / ratio)),
                 static_cast<int>(std::ceil(picture.height() / ratio)));
}

} // namespace

WidgetSheet& WidgetSheet::kit()
{
    static WidgetSheet sheet;
    return sheet;
}

QColor WidgetSheet::backing()
{
    return QColor(0x26, 0x26, 0x2e);
}

bool WidgetSheet::showsWidget(const QImage& picture, QSize widgetSize)
{
    if (picture.isNull() || layoutSize(picture) != widgetSize)
        return false;
    // Compared with its alpha of 255, so a transparent pixel counts as painted too.
    const QRgb plain = backing().rgb();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != plain)
                return true;
    return false;
}

void WidgetSheet::heading(const QString& text)
{
    m_sections.erase(std::remove_if(m_sections.begin(), m_sections.end(),
                                    [&text](const Section& section) { return section.title == text; }),
                     m_sections.end());
    // The new section goes to the end, even if it replaces an earlier one. It starts with one
    // empty row because openRow() takes rows.last() unchecked.
    m_sections.append({text, {Row()}});
}

QImage WidgetSheet::add(QWidget& widget, const QString& label)
{
    // The widget keeps this palette after the call.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, backing());
    widget.setPalette(palette);
    const QImage picture = widget.grab().toImage();
    add(picture, label);
    return picture;
}

void WidgetSheet::add(const QPixmap& picture, const QString& label)
{
    add(picture.toImage(), label);
}

void WidgetSheet::add(const QImage& picture, const QString& label)
{
    openRow().append({picture, label});
}

void WidgetSheet::endRow()
{
    // An open row without pictures is reused, so a second call in a row adds nothing.
    if (!openRow().isEmpty())
        m_sections.last().rows.append(Row());
}

WidgetSheet::Row& WidgetSheet::openRow()
{
    // Pictures added before any heading go to an untitled section. The returned reference holds
    // until the next section or row is appended.
    if (m_sections.isEmpty())
        m_sections.append({QString(), {Row()}});
    return m_sections.last().rows.last();
}

bool WidgetSheet::isEmpty() const
{
    for (const Section& section : m_sections)
        for (const Row& row : section.rows)
            if (!row.isEmpty())
                return false;
    return true;
}

QImage WidgetSheet::compose() const
{
    const QFontMetrics labelMetrics(labelFont());
    const QFontMetrics headingMetrics(headingFont());
    const int labelHeight = labelMetrics.height();
    // A cell is as wide as its picture or its label, so that no label runs
    // into the next one.
    const auto cellWidth = [&labelMetrics](const Item& item) {
        return std::max(layoutSize(item.picture).width(), labelMetrics.horizontalAdvance(item.label));
    };
    // Pictures 20 and 30 high over labels of 12 give 30 + 2 + 12 + 16 = 60.
    const auto rowHeight = [labelHeight](const Row& row) {
        int tallest = 0;
        for (const Item& item : row)
            tallest = std::max(tallest, layoutSize(item.picture).height());
        return tallest + kLabelGap + labelHeight + kGap;
    };

    // Sized and drawn at the finest pixel ratio of its pictures, so that
    // none of them loses detail.
    qreal ratio = 1;
    int width = 0;
    int height = kMargin;
    for (const Section& section : m_sections) {
        if (!section.title.isEmpty()) {
            width = std::max(width, headingMetrics.horizontalAdvance(section.title));
            height += headingMetrics.height() + kHeadingGap;
        }
        for (const Row& row : section.rows) {
            if (row.isEmpty())
                continue;
            // Starts one gap below zero because each cell adds a gap: cells of 40 and 60 give -16
            // + 56 + 76 = 116.
            int rowWidth = -kGap;
            for (const Item& item : row) {
                rowWidth += cellWidth(item) + kGap;
                ratio = std::max(ratio, item.picture.devicePixelRatio());
            }
            width = std::max(width, rowWidth);
            // The gap under the last row doubles as the bottom margin.
            height += rowHeight(row);
        }
    }
    width += 2 * kMargin;

    QImage sheet(QSize(width, height) * ratio, QImage::Format_ARGB32);
    // Set before the painter starts, so that all drawing below is in layout pixels.
    sheet.setDevicePixelRatio(ratio);
    sheet.fill(backing());
    QPainter painter(&sheet);
    int y = kMargin;
    for (const Section& section : m_sections) {
        if (!section.title.isEmpty()) {
            painter.setFont(headingFont());
            painter.setPen(QColor(0xe8, 0xe8, 0xe8));
            painter.drawText(QRect(kMargin, y, width - kMargin, headingMetrics.height()), Qt::AlignLeft,
                             section.title);
            y += headingMetrics.height() + kHeadingGap;
        }
        painter.setFont(labelFont());
        painter.setPen(QColor(0xc8, 0xc8, 0xc8));
        for (const Row& row : section.rows) {
            if (row.isEmpty())
                continue;
            int x = kMargin;
            for (const Item& item : row) {
                const QSize size = layoutSize(item.picture);
                // Drawn into its layout size, so a picture of a lower ratio than the sheet's is
                // scaled up to match.
                painter.drawImage(QRect(QPoint(x, y), size), item.picture);
                painter.drawText(QRect(x, y + size.height() + kLabelGap, cellWidth(item), labelHeight), Qt::AlignLeft,
                                 item.label);
                x += cellWidth(item) + kGap;
            }
            y += rowHeight(row);
        }
    }
    painter.end();
    return sheet;
}

bool WidgetSheet::save(const QString& name) const
{
    return compose().save(screenshotPath(name));
}
