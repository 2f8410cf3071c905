// The kit's base: icon sizes, the scroll bar's jump and wheel, the elided label.
#include "elidedlabel.h"
#include "fancyscrollbar.h"
#include "iconsize.h"
#include "widgetevents.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// The order of the list is kept in the icon and matters, as some modes and ties go by the first
// size. The fill is needed because a new pixmap's content is undefined.
QIcon pixmapIcon(const QList<QSize>& sizes)
{
    QIcon icon;
    for (const QSize& size : sizes) {
        QPixmap pixmap(size);
        pixmap.fill(Qt::red);
        icon.addPixmap(pixmap);
    }
    return icon;
}

TEST(IconSize, PicksTheNarrowestTheWidestOrTheFirst)
{
    // Widths decide; a tie keeps the earlier size.
    const QIcon icon = pixmapIcon({QSize(10, 5), QSize(20, 3), QSize(10, 8), QSize(5, 9)});
    // Mode 1 takes the narrowest, 2 and 3 the widest, 0 and -1 the first. Height plays no part: 5
    // by 9 is the narrowest although it is the tallest.
    const struct
    {
        int mode;
        QSize expected;
    } cases[] = {{1, QSize(5, 9)}, {2, QSize(20, 3)}, {3, QSize(20, 3)}, {0, QSize(10, 5)}, {-1, QSize(10, 5)}};
    for (const auto& c : cases)
        EXPECT_EQ(iconSize(icon, c.mode), c.expected) << "mode " << c.mode;
    // An icon without sizes gives 0 by 0.
    EXPECT_EQ(iconSize(QIcon(), 1), QSize(0, 0));
    EXPECT_EQ(iconSize(pixmapIcon({QSize(10, 5), QSize(10, 8)}), 2), QSize(10, 5));
}

TEST(IconSize, ACompiledInImageAndItsTwinFollowTheDevicePixelRatio)
{
    // Qt adds the twin that suits the screen's ratio, so a scaled screen
    // draws the double-resolution file (this test runs once more with
    // QT_SCALE_FACTOR=2).
    QIcon icon;
    icon.addFile(QStringLiteral(":/plugins/denoise/smallknob.png"), QSize(), QIcon::Normal, QIcon::Off);
    QWidget widget;
    const int ratio = widget.devicePixelRatio();
    // Makes sure that the scaled run really has a ratio of 2; at 1 it would only repeat the
    // ordinary run.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2")) {
        EXPECT_EQ(ratio, 2);
    }
    EXPECT_EQ(iconSize(icon, 1), QSize(72, 72)) << "the layout size does not scale";
    // The ratio serves as the mode here: 1 picks the narrowest size, 72, and 2 the widest, the
    // twin's 144.
    EXPECT_EQ(iconSize(icon, ratio), QSize(72, 72) * ratio);
    EXPECT_EQ(iconSize(icon, 0), icon.availableSizes().first());
}

// A left click at the point.
void press(QWidget& widget, QPoint at)
{
    sendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton);
}

TEST(FancyScrollBar, ALeftClickBesideTheHandleJumpsThere)
{
    // The jump comes first; the scroll bar's own press handling follows it.
    const struct
    {
        Qt::Orientation orientation;
        QSize size;
        int maximum;
        int value;
        // The expected value is the click's share of the range. 20 of 200 pixels is a tenth, so
        // 100 of 1000; 180 down a 200 pixel bar leaves 20 from the bottom, again 100. In the last
        // case 450 * 100000000 is 45000000000, far beyond 32 bits.
        QPoint click;
        int firstValue; // -1: the press leaves the value to the scroll bar
    } cases[] = {
        {Qt::Horizontal, {200, 12}, 1000, 500, {100, 6}, -1}, // inside the handle's span: a drag starts
        {Qt::Horizontal, {200, 12}, 1000, 500, {20, 6}, 100},
        {Qt::Vertical, {12, 200}, 1000, 500, {6, 180}, 100},  // measured from the bottom
        // Audio frames of a long file: position times range passes 32 bits.
        {Qt::Horizontal, {900, 12}, 100000000, 0, {450, 6}, 50000000},
    };
    for (const auto& c : cases) {
        FancyScrollBar bar(c.orientation);
        bar.resize(c.size);
        bar.setRange(0, c.maximum);
        // The page step sets the handle's length in proportion to the range, and so decides which
        // clicks land beside it.
        bar.setPageStep(c.maximum / 10);
        bar.setValue(c.value);
        // Made after the setup, so that the first recorded change comes from the press.
        QSignalSpy moves(&bar, &QScrollBar::valueChanged);
        press(bar, c.click);
        if (c.firstValue < 0) {
            EXPECT_EQ(bar.value(), c.value) << "click at " << c.click.x() << "," << c.click.y();
        } else {
            ASSERT_FALSE(moves.isEmpty()) << "click at " << c.click.x() << "," << c.click.y();
            EXPECT_EQ(moves.first().first().toInt(), c.firstValue);
        }
    }
    FancyScrollBar bar(Qt::Horizontal);
    bar.resize(200, 12);
    bar.setRange(0, 1000);
    bar.setValue(500);
    // The same spot where a left click jumps to 100.
    QMouseEvent right(QEvent::MouseButtonPress, QPoint(20, 6), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&bar, &right);
    EXPECT_EQ(bar.value(), 500) << "only the left button jumps";
}

TEST(FancyScrollBar, TheWheelMovesBySingleStepsAndATrackpadByItsPixels)
{
    FancyScrollBar bar(Qt::Horizontal);
    bar.resize(200, 12);
    bar.setRange(0, 1000);
    bar.setSingleStep(2);
    bar.setValue(500);
    // One notch is 120 units of angle and moves 30 single steps, here 500 + 60 = 560. The pixel
    // distance is left empty, as with an ordinary wheel.
    QWheelEvent notch(QPointF(10, 6), QPointF(10, 6), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&bar, &notch);
    EXPECT_EQ(bar.value(), 500 + 30 * 2);
    // A pixel distance takes the place of the angle: 7 pixels are 7 steps of 2, so 560 becomes
    // 546. Going by the angle, -56 would be 14 steps and give 532.
    QWheelEvent trackpad(QPointF(10, 6), QPointF(10, 6), QPoint(0, -7), QPoint(0, -56), Qt::NoButton,
                         Qt::NoModifier, Qt::ScrollUpdate, false, Qt::MouseEventSynthesizedBySystem);
    QCoreApplication::sendEvent(&bar, &trackpad);
    EXPECT_EQ(bar.value(), 560 - 7 * 2);
    bar.setEnabled(false);
    QCoreApplication::sendEvent(&bar, &notch);
    EXPECT_EQ(bar.value(), 546) << "a disabled bar ignores the wheel";
}

TEST(ElidedLabel, ElisionIsSignalledOnceEachWay)
{
    ElidedLabel label(QStringLiteral("A long path to a file: /home/someone/Videos/holiday/2026/beach/evening/"
                                     "the sunset over the sea with the wind in the microphone.mp4"));
    label.resize(220, 400);
    QSignalSpy spy(&label, &ElidedLabel::elisionChanged);
    // Elision is worked out while painting, so each resize needs a grab before the signal and
    // isElided can be checked.
    label.grab(); // paints
    EXPECT_EQ(spy.count(), 0) << "every line fits";
    EXPECT_FALSE(label.isElided());

    // Two lines of height are too few for the text. The second grab paints the same state again
    // and must not send another signal.
    label.resize(220, label.fontMetrics().lineSpacing() * 2);
    label.grab();
    label.grab();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(label.isElided());

    label.resize(220, 400);
    label.grab();
    label.grab();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(1).at(0).toBool());
    EXPECT_FALSE(label.isElided());
}

} // namespace
