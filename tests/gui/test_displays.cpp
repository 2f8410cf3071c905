// Read-outs: the clickable display, the bar meter and the LED meter.
#include "fancydiscretelevelview.h"
#include "fancydisplay.h"
#include "fancylevelview.h"
#include "widgetevents.h"
#include "widgetsheet.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace {

// The smallest rectangle holding every pixel that is not plain black.
QRect inkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// ---------------------------------------------------------------- FancyDisplay

TEST(FancyDisplay, WithoutBackgroundIsBlackAndAPictureIsCentred)
{
    FancyDisplay display;
    display.resize(56, 28);
    QImage image = rendered(display);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(55, 27), qRgb(0, 0, 0));
    EXPECT_EQ(inkBounds(image), QRect()) << "no text, nothing drawn over the black";

    display.setTextValue(QString());
    EXPECT_EQ(rendered(display), image);

    // A smaller picture sits in the middle; the rest stays unpainted.
    display.setBackground(QIcon(QStringLiteral(":/plugins/denoise/display-small.png")));
    image = rendered(display);
    const QImage picture = QImage(QStringLiteral(":/plugins/denoise/display-small.png"))
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.copy(8, 5, 40, 18), picture);
    EXPECT_EQ(qAlpha(image.pixel(7, 14)), 0);
    EXPECT_EQ(qAlpha(image.pixel(48, 14)), 0);
    EXPECT_EQ(qAlpha(image.pixel(28, 4)), 0);
    EXPECT_EQ(qAlpha(image.pixel(28, 23)), 0);
}

TEST(FancyDisplay, TextIsCentredInTheReadoutFontWhateverTheWidgetsFont)
{
    QFont readout(QStringLiteral("PT Mono"));
    readout.setPixelSize(10);
    const struct
    {
        const char* text;
        QSize size;
    } cases[] = {{"--", {56, 28}}, {"-12.5dB", {56, 28}}, {"+0.0", {40, 18}}, {"100%", {120, 41}}};
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        FancyDisplay display;
        display.resize(c.size);
        display.setTextValue(text);
        EXPECT_EQ(display.textValue(), text);

        const QFontMetrics metrics(readout);
        const QRect box = metrics.boundingRect(text);
        const int x = static_cast<int>((c.size.width() - box.width()) * 0.5);
        const int baseline = static_cast<int>((box.height() + c.size.height() - metrics.descent()) * 0.5);
        QImage expected(c.size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::black);
        QPainter painter(&expected);
        painter.setFont(readout);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(x, baseline), text);
        painter.end();
        const QImage image = rendered(display);
        EXPECT_EQ(image, expected) << c.text;
        EXPECT_FALSE(inkBounds(image).isEmpty()) << c.text;

        // A form may give the display its own font, colours and style sheet.
        FancyDisplay styled;
        styled.resize(c.size);
        styled.setTextValue(text);
        QFont large(QStringLiteral("DejaVu Sans"), 20, QFont::Bold, true);
        large.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        styled.setFont(large);
        QPalette palette = styled.palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        styled.setPalette(palette);
        styled.setStyleSheet(QStringLiteral("color: red; font: 18pt \"DejaVu Serif\";"));
        styled.ensurePolished();
        EXPECT_EQ(rendered(styled), image) << c.text;
    }
}

TEST(FancyDisplay, ALeftPressClicksOnReleaseWhereverThePointerIs)
{
    const struct
    {
        Qt::MouseButton press;
        Qt::MouseButton release;
        QPoint releaseAt;
        int clicks;
    } cases[] = {
        {Qt::LeftButton, Qt::LeftButton, {20, 10}, 1},
        {Qt::LeftButton, Qt::LeftButton, {300, -40}, 1}, // released outside
        {Qt::LeftButton, Qt::RightButton, {20, 10}, 1},  // any release ends a left press
        {Qt::RightButton, Qt::RightButton, {20, 10}, 0},
        {Qt::MiddleButton, Qt::MiddleButton, {20, 10}, 0},
        {Qt::NoButton, Qt::LeftButton, {20, 10}, 0},     // a release without a press
    };
    for (const auto& c : cases) {
        FancyDisplay display;
        display.resize(56, 28);
        QSignalSpy clicks(&display, &FancyDisplay::clicked);
        if (c.press != Qt::NoButton)
            sendMouse(display, QEvent::MouseButtonPress, QPoint(20, 10), c.press);
        EXPECT_EQ(clicks.count(), 0) << "nothing happens on the press";
        sendMouse(display, QEvent::MouseButtonRelease, c.releaseAt, c.release);
        EXPECT_EQ(clicks.count(), c.clicks) << "press " << c.press << " release " << c.release;
        // The press is spent: a second release does nothing.
        sendMouse(display, QEvent::MouseButtonRelease, c.releaseAt, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), c.clicks) << "press " << c.press << " release " << c.release;
    }
}

TEST(FancyDisplay, PicturesFromAWorkerThreadReachTheScreenOnTheInterfaceThread)
{
    // As the video preview: frames made and handed over on another thread
    // while the interface thread keeps painting.
    const QSize size(160, 90);
    FancyDisplay display;
    display.resize(size);
    display.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
    // What the window shows, as the screen has it: only a repaint that
    // reached the window changes it.
    const auto onScreen = [&display] {
        return display.screen()->grabWindow(display.winId()).toImage().pixel(20, 10);
    };
    EXPECT_TRUE(waitUntil([&] { return onScreen() == qRgb(0, 0, 0); }));

    std::atomic<bool> finished{false};
    std::thread pacing([&] {
        for (int frame = 0; frame < 20000; ++frame) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(frame % 2 ? Qt::red : Qt::blue);
            display.setBackground(QIcon(QPixmap::fromImage(image)));
        }
        QImage last(size, QImage::Format_RGB32);
        last.fill(Qt::green);
        display.setBackground(QIcon(QPixmap::fromImage(last)));
        finished = true;
    });
    do {
        const QRgb shown = picture(display).pixel(20, 10);
        // Each paint shows a whole frame, never a freed or half-replaced one.
        EXPECT_TRUE(shown == qRgb(0, 0, 0) || shown == qRgb(255, 0, 0) || shown == qRgb(0, 0, 255) ||
                    shown == qRgb(0, 255, 0))
            << std::hex << shown;
        QCoreApplication::processEvents();
    } while (!finished);
    pacing.join();

    EXPECT_TRUE(waitUntil([&] { return onScreen() == qRgb(0, 255, 0); })) << std::hex << onScreen();
}

// ------------------------------------------------------------- FancyLevelView

// Rows of the bar meter that show a lit segment (the lit image is bright, the
// unlit one dark), and whether any lies outside the inner columns.
struct LitRows
{
    int first = -1;
    int last = -1;
    bool outsideColumns = false;
};

LitRows litRows(const QImage& image)
{
    LitRows rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 128)
                continue;
            if (rows.first < 0)
                rows.first = y;
            rows.last = y;
            if (x < 1 || x > image.width() - 2)
                rows.outsideColumns = true;
        }
    return rows;
}

TEST(FancyLevelView, LightsFromTheBottomUpToTheLevel)
{
    // The views' meter, 10 x 206: the lit part spans from row
    // (100 - level) * 206 / 100 + 1 to row 203, inset a pixel at each side;
    // its first segment starts within the 4-row pitch of the image.
    const struct
    {
        unsigned int level;
        unsigned int stored;
        int top; // -1: nothing lit
    } cases[] = {
        {0, 0, -1}, {1, 1, -1}, {2, 2, 202}, {50, 50, 104}, {99, 99, 3}, {100, 100, 1}, {150, 100, 1},
    };
    for (const auto& c : cases) {
        FancyLevelView meter;
        meter.resize(10, 206);
        meter.setLevel(c.level);
        EXPECT_EQ(meter.level(), c.stored);
        const QImage image = rendered(meter);
        const LitRows rows = litRows(image);
        if (c.top < 0) {
            EXPECT_EQ(rows.first, -1) << "level " << c.level << " lights nothing";
            continue;
        }
        EXPECT_GE(rows.first, c.top) << "level " << c.level;
        EXPECT_LE(rows.first, c.top + 3) << "level " << c.level;
        EXPECT_LE(rows.last, 203) << "level " << c.level;
        EXPECT_GE(rows.last, 200) << "level " << c.level;
        EXPECT_FALSE(rows.outsideColumns) << "level " << c.level;
    }

    FancyLevelView full;
    full.resize(10, 206);
    full.setLevel(100);
    FancyLevelView over;
    over.resize(10, 206);
    over.setLevel(150);
    EXPECT_EQ(rendered(over), rendered(full));
    FancyLevelView zero;
    zero.resize(10, 206);
    zero.setLevel(0);
    EXPECT_EQ(litRows(rendered(zero)).first, -1);
    EXPECT_NE(inkBounds(rendered(zero)), QRect()) << "the unlit image is drawn";
}

// ----------------------------------------------------- FancyDiscreteLevelView

QImage ledImage(const char* colour)
{
    return QImage(QStringLiteral(":/main/led-%1.png").arg(QLatin1String(colour)))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Each drawn row as a letter: . off, G green, Y yellow, R red, D disabled,
// ? anything else; both LEDs of a row must agree. Also counts the painted
// pixels, so that nothing is drawn outside the rows.
struct LedRows
{
    std::string rows;
    int paintedPixels = 0;
};

LedRows readLeds(FancyDiscreteLevelView& meter, int rowsToRead)
{
    const struct
    {
        char letter;
        QImage image;
    } leds[] = {{'.', ledImage("black")}, {'G', ledImage("green")}, {'Y', ledImage("yellow")},
                {'R', ledImage("red")},   {'D', ledImage("disabled")}};
    const QImage image = rendered(meter);
    LedRows result;
    const int left = (meter.width() - 24) / 2;
    for (int row = 0; row < rowsToRead; ++row) {
        const int y = meter.height() - 4 - 8 * row;
        char letters[2] = {'?', '?'};
        for (int column = 0; column < 2; ++column) {
            const QImage led = image.copy(left + 14 * column, y, 10, 4);
            for (const auto& candidate : leds)
                if (led == candidate.image)
                    letters[column] = candidate.letter;
        }
        result.rows += letters[0] == letters[1] ? letters[0] : '?';
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            result.paintedPixels += qAlpha(image.pixel(x, y)) != 0;
    return result;
}

TEST(FancyDiscreteLevelView, RowsAndColoursByHeightAndLevel)
{
    // Rows read from the bottom. The colour thresholds count the rows of
    // the formula, which for heights of 8n + 1 to 8n + 3 include one that
    // does not fit and is not drawn.
    const struct
    {
        int width;
        int height;
        float level;
        const char* rows;
    } cases[] = {
        {24, 80, 0.0f, ".........."},
        {24, 80, 50.0f, "GGGGG....."},
        {24, 80, 50.5f, "GGGGGG...."},
        {24, 80, 70.0f, "GGGGGGG..."},
        {24, 80, 95.0f, "GGGGGGGGYR"}, // 7/10 in single precision lies just below 0.7
        {24, 80, 100.0f, "GGGGGGGGYR"},
        {24, 80, 250.0f, "GGGGGGGGYR"},
        {24, 80, -20.0f, ".........."},
        {24, 84, 95.0f, "GGGGGGGGYR"},  // 84 px: still 10 rows, starting 4 px lower
        {24, 81, 95.0f, "GGGGGGGGYY"},  // 11 rows for the thresholds, 10 drawn
        {40, 88, 95.0f, "GGGGGGGGYYR"}, // 11 rows; row 10 at y = 4
        {41, 16, 45.0f, "G."},
        {41, 16, 60.0f, "GG"},
        {30, 12, 100.0f, "G"},
        {24, 7, 100.0f, ""},            // too short for a whole row
    };
    for (const auto& c : cases) {
        FancyDiscreteLevelView meter;
        meter.resize(c.width, c.height);
        meter.setLevel(c.level);
        EXPECT_EQ(meter.level(), std::min(c.level, 100.0f));
        const int drawn = static_cast<int>(std::string(c.rows).size());
        const LedRows leds = readLeds(meter, drawn);
        EXPECT_EQ(leds.rows, c.rows) << c.width << "x" << c.height << " level " << c.level;
        EXPECT_EQ(leds.paintedPixels, drawn * 2 * 40) << c.width << "x" << c.height << " level " << c.level;
    }
}

TEST(FancyDiscreteLevelView, RowPositionsOfAn80PixelMeter)
{
    FancyDiscreteLevelView meter;
    meter.resize(24, 80);
    meter.setLevel(100.0f);
    const QImage image = rendered(meter);
    const auto painted = [&image](int y) { return qAlpha(image.pixel(2, y)) != 0; };
    for (int y : {76, 77, 78, 79, 4, 5, 6, 7, 68, 71})
        EXPECT_TRUE(painted(y)) << "row at y " << y;
    for (int y : {0, 3, 8, 72, 75})
        EXPECT_FALSE(painted(y)) << "gap at y " << y;
    // Columns: 0 to 9 and 14 to 23, with the 4 px gap between.
    for (int x : {0, 9, 14, 23})
        EXPECT_NE(qAlpha(image.pixel(x, 77)), 0) << x;
    for (int x : {10, 13})
        EXPECT_EQ(qAlpha(image.pixel(x, 77)), 0) << x;
}

TEST(FancyDiscreteLevelView, DisabledShowsEveryLedDisabled)
{
    for (float level : {0.0f, 60.0f, 100.0f}) {
        FancyDiscreteLevelView meter;
        meter.resize(24, 80);
        meter.setLevel(level);
        meter.setEnabled(false);
        EXPECT_EQ(readLeds(meter, 10).rows, "DDDDDDDDDD") << level;
    }
}

// ---------------------------------------------------------------- screenshots

TEST(DisplaysScreenshots, Sheet)
{
    WidgetSheet& sheet = WidgetSheet::kit();
    const auto add = [&sheet](QWidget& widget, const QString& label) {
        EXPECT_TRUE(WidgetSheet::showsWidget(sheet.add(widget, label), widget.size())) << label.toStdString();
    };

    sheet.heading(QStringLiteral("FancyDisplay"));
    const struct
    {
        const char* label;
        QSize size;
        const char* background; // null: none
        const char* text;       // null: none
    } displays[] = {
        {"empty", {56, 28}, nullptr, nullptr},
        {"\"--\"", {56, 28}, ":/plugins/zephrin/display.png", "--"},
        {"-8.2dB", {56, 28}, ":/plugins/denoise/display.png", "-8.2dB"},
        {"widest text", {56, 28}, ":/plugins/reverix/display.png", "-57.0dB"},
        {"small", {40, 18}, ":/plugins/denoise/display-small.png", "+0.0"},
    };
    for (const auto& c : displays) {
        FancyDisplay display;
        display.resize(c.size);
        if (c.background)
            display.setBackground(QIcon(QString::fromLatin1(c.background)));
        if (c.text)
            display.setTextValue(QString::fromLatin1(c.text));
        add(display, QString::fromLatin1(c.label));
    }
    sheet.endRow();

    sheet.heading(QStringLiteral("FancyLevelView"));
    for (const unsigned int level : {0u, 1u, 2u, 50u, 80u, 150u}) {
        FancyLevelView meter;
        meter.resize(10, 206);
        meter.setLevel(level);
        add(meter, QStringLiteral("bar %1").arg(level));
    }
    sheet.endRow();

    sheet.heading(QStringLiteral("FancyDiscreteLevelView"));
    const float ledLevels[] = {0.0f, 50.0f, 70.0f, 95.0f, 100.0f, 100.0f};
    for (int i = 0; i < 6; ++i) {
        FancyDiscreteLevelView leds;
        leds.resize(24, 206);
        leds.setLevel(ledLevels[i]);
        leds.setEnabled(i < 5);
        add(leds, i < 5 ? QStringLiteral("LED %1").arg(ledLevels[i]) : QStringLiteral("disabled"));
    }
    sheet.endRow();
}

} // namespace
