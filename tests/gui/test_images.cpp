// Every interface image of the list is compiled in at both resolutions with
// the size its widget lays out, and a contact sheet shows them all at once.
#include "interfaceimage.h"
#include "screenshots.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QVector<InterfaceImage> imageList()
{
    QVector<InterfaceImage> images;
    QString error;
    EXPECT_TRUE(readImageList(QStringLiteral(QUENDAL_IMAGE_LIST), images, error)) << error.toStdString();
    return images;
}

QString twinOf(const QString& path)
{
    return QString(path).replace(QRegularExpression(QStringLiteral("\\.png$")), QStringLiteral("@2x.png"));
}

TEST(InterfaceImages, EveryListedImageIsCompiledInAtBothResolutions)
{
    const QVector<InterfaceImage> images = imageList();
    ASSERT_GT(images.size(), 200);
    for (const InterfaceImage& image : images) {
        SCOPED_TRACE(image.path.toStdString());
        const QImage single(QLatin1Char(':') + image.path);
        const QImage twin(QLatin1Char(':') + twinOf(image.path));
        ASSERT_FALSE(single.isNull());
        ASSERT_FALSE(twin.isNull());
        EXPECT_EQ(single.size(), image.size);
        EXPECT_EQ(twin.size(), image.size * 2);
        // An image that is all transparent was never painted.
        bool painted = false;
        for (int y = 0; y < single.height() && !painted; ++y)
            for (int x = 0; x < single.width() && !painted; ++x)
                painted = qAlpha(single.pixel(x, y)) > 0;
        EXPECT_TRUE(painted);
    }
}

TEST(InterfaceImages, AnIconOfAListedImageFindsTheTwinOfTheScreensRatio)
{
    // How the widgets load them: one file; Qt adds the twin of the screen's
    // ratio beside it (this test runs once more with QT_SCALE_FACTOR=2).
    const int ratio = qRound(qApp->devicePixelRatio());
    for (const InterfaceImage& image : imageList()) {
        QIcon icon;
        icon.addFile(QLatin1Char(':') + image.path, QSize(), QIcon::Normal, QIcon::Off);
        const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
        EXPECT_TRUE(sizes.contains(image.size) && sizes.contains(image.size * ratio)) << image.path.toStdString();
    }
}

// One sheet of every image at single resolution on the window's grey, each
// with its path beneath, for a person to judge the set at a glance.
TEST(InterfaceImages, ContactSheet)
{
    const QVector<InterfaceImage> images = imageList();
    const int sheetWidth = 2600;
    const int gap = 14;
    const int label = 14;
    // Lay out rows first, to know the height.
    struct Placed
    {
        const InterfaceImage* image;
        QPoint at;
    };
    QVector<Placed> placed;
    int x = gap;
    int y = gap;
    int rowHeight = 0;
    for (const InterfaceImage& image : images) {
        const int width = std::max(image.size.width(), 90);
        if (x + width + gap > sheetWidth) {
            x = gap;
            y += rowHeight + label + gap;
            rowHeight = 0;
        }
        placed.append({&image, QPoint(x, y)});
        x += width + gap;
        rowHeight = std::max(rowHeight, image.size.height());
    }
    QImage sheet(sheetWidth, y + rowHeight + label + gap, QImage::Format_ARGB32);
    sheet.fill(QColor(0x32, 0x32, 0x32));
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(QColor(0xc8, 0xc8, 0xc8));
    for (const Placed& item : placed) {
        painter.drawImage(item.at, QImage(QLatin1Char(':') + item.image->path));
        const QString name = item.image->path.section(QLatin1Char('/'), -2);
        painter.drawText(QRect(item.at.x(), item.at.y() + item.image->size.height() + 1, 140, label),
                         Qt::AlignLeft | Qt::AlignTop, name);
    }
    painter.end();
    EXPECT_TRUE(sheet.save(screenshotPath(QStringLiteral("interface-images.png"))));
}

} // namespace
