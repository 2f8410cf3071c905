// Image buttons: which mouse gestures are clicks, which image each state
// shows, the red blink of the switch and the Sample button, and the Sample
// button's fade before it reports a later click.
#include "qstringprint.h"
#include "fancybutton.h"
#include "fancycustombutton.h"
#include "fancysamplebutton.h"
#include "widgetevents.h"
#include "widgetsheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// The switch gets these through setImages in this order: off, on, red for hovering and blinking,
// disabled off, disabled on. The expected pictures are built from the same paths.
const QString kToggleOff = QStringLiteral(":/plugins/denoise/toggle-off.png");
const QString kToggleOn = QStringLiteral(":/plugins/zephrin/toggle-on.png");
const QString kToggleRed = QStringLiteral(":/plugins/denoise/toggle-off-red.png");
const QString kToggleDisabledOff = QStringLiteral(":/main/disabled/toggle-off-disabled.png");
const QString kToggleDisabledOn = QStringLiteral(":/plugins/zephrin/toggle-on-disabled.png");

// FancySampleButton has no setImages call in these tests and picks its images itself, so these
// paths have to agree with the ones it uses, or the comparisons fail.
const QString kSampleOff = QStringLiteral(":/plugins/denoise/sample-button-off.png");
const QString kSampleHoverOff = QStringLiteral(":/plugins/denoise/sample-button-hover-off.png");
const QString kSamplePressedOff = QStringLiteral(":/plugins/denoise/sample-button-pressed-off.png");
const QString kSampleRed = QStringLiteral(":/plugins/denoise/sample-button-off-red.png");
const QString kSampleOn = QStringLiteral(":/plugins/denoise/sample-button-on.png");
const QString kSampleHoverOn = QStringLiteral(":/plugins/denoise/sample-button-hover-on.png");

const QString kCloseNormal = QStringLiteral(":/main/close-enabled.png");
const QString kCloseHover = QStringLiteral(":/main/close-hovered.png");
const QString kClosePressed = QStringLiteral(":/main/close-pressed.png");

// At the screen's pixel ratio, so that a scaled screen draws the twins.
QImage backing(QSize size)
{
    // The image gets more pixels on a scaled screen but is still painted in layout units: at ratio
    // 2, a size of 72 by 72 has 144 by 144 pixels and is drawn to as 72 by 72.
    const qreal ratio = qApp->devicePixelRatio();
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, and translucent edges blend with what lies below. Seen
    // and expected pictures match exactly only if both start from the same colour.
    image.fill(WidgetSheet::backing());
    return image;
}

// The widget's own painting over the dark backing.
QImage look(QWidget& widget)
{
    QImage image = backing(widget.size());
    // Empty flags leave out DrawWindowBackground, one of the defaults, which would paint the
    // widget's own background over the backing. render also works on a widget that was never
    // shown, so no window is needed.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Images painted centred one over the other, each at its opacity.
QImage layered(QSize size, const std::vector<std::pair<QString, double>>& layers)
{
    QImage image = backing(size);
    QPainter painter(&image);
    // The first entry is the lowest layer. The opacity is set anew for each one, since the painter
    // would otherwise keep that of the layer before.
    for (const auto& layer : layers) {
        QIcon icon;
        // Loaded through QIcon, which adds the double-resolution twin on a scaled screen; a plain
        // QImage would bring only the named file.
        icon.addFile(layer.first, QSize(), QIcon::Normal, QIcon::Off);
        painter.setOpacity(layer.second);
        icon.paint(&painter, QRect(QPoint(), size), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }
    return image;
}

// The expected picture of a state that shows a single image with nothing laid over it.
QImage plain(QSize size, const QString& path)
{
    return layered(size, {{path, 1.0}});
}

// How far an overlay is laid over the base look, from 0 (base only) to 1
// (overlay at full opacity), measured over all pixels.
double overlayFraction(const QImage& seen, const QImage& base, const QImage& full)
{
    // Blending moves each colour channel from base towards full in proportion to the opacity, so
    // the total change divided by the largest possible change gives the opacity back. With base
    // 40, full 140 and seen 100, that is 60 / 100 = 0.6. The three images need the same size, as
    // the loop runs over the first one's pixels.
    double moved = 0;
    double span = 0;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x) {
            const QColor s = seen.pixelColor(x, y), b = base.pixelColor(x, y), f = full.pixelColor(x, y);
            // Absolute differences, so that channels growing brighter and channels growing darker
            // do not cancel out.
            moved += std::abs(s.red() - b.red()) + std::abs(s.green() - b.green()) + std::abs(s.blue() - b.blue());
            span += std::abs(f.red() - b.red()) + std::abs(f.green() - b.green()) + std::abs(f.blue() - b.blue());
        }
    }
    // If base and full look the same there is nothing to measure, and 0 avoids a division by zero.
    return span > 0 ? moved / span : 0.0;
}

// The layout size: the single-resolution file's.
QSize imageSize(const QString& path)
{
    return QImage(path).size();
}

// A move is not caused by a button, so its button is none; held tells which ones are down
// meanwhile, as in a drag.
void moveTo(QWidget& widget, QPoint at, Qt::MouseButtons held = Qt::NoButton)
{
    sendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, held);
}

void click(QWidget& widget)
{
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, widget.rect().center());
}

// Calls the slot by name, so it need not be public, and a direct connection runs it before
// returning. An unknown name makes invokeMethod return false. The ASSERT leaves only this helper;
// the calling test goes on.
void tick(QObject& button, const char* slot)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&button, slot, Qt::DirectConnection)) << slot;
}

// One blink: five ticks up to full, one held at full, five down to nothing.
const double kBlink[] = {0.2, 0.4, 0.6, 0.8, 1.0, 1.0, 0.8, 0.6, 0.4, 0.2, 0.0};

// A button under test for the click rules, with what a click did to it.
struct ClickTarget
{
    const char* name;
    // Builds a fresh button for each gesture, since a click leaves some of them checked.
    std::function<std::unique_ptr<QWidget>()> make;
    std::function<int(QWidget&, QSignalSpy&)> clicks; // clicks seen, after checking their side effects
    // Given as signature text because the buttons differ here: two report clicked(bool), one
    // clicked() without an argument.
    const char* clickedSignal;
};

TEST(ImageButtons, OnlyALeftPressReleasedOnTheButtonClicks)
{
    struct Step
    {
        QEvent::Type type;
        Qt::MouseButton button;
        // The buttons down after the event, which is how Qt reports them: a left press includes
        // the left button, its release no longer does.
        Qt::MouseButtons held;
        QPoint at; // {-1, -1}: the centre; x -2: beside the button
    };
    const QEvent::Type press = QEvent::MouseButtonPress, release = QEvent::MouseButtonRelease,
                       move = QEvent::MouseMove;
    // The negative points are marks, not positions: the widget's size is not known yet, so the
    // loop at the end replaces them. The corner is a real point, the first pixel that belongs to
    // the button.
    const QPoint centre(-1, -1), corner(0, 0), beside(-2, 5);
    const struct
    {
        const char* gesture;
        bool enabled;
        std::vector<Step> steps;
        // The two mixed gestures separate the rules. A left release after a right press is no
        // click, as no left press came before it; a right click in the middle of a left press must
        // not make the button forget that press.
        int clicks;
    } cases[] = {
        {"left click", true,
         {{press, Qt::LeftButton, Qt::LeftButton, centre}, {release, Qt::LeftButton, Qt::NoButton, centre}}, 1},
        {"left click on the corner", true,
         {{press, Qt::LeftButton, Qt::LeftButton, corner}, {release, Qt::LeftButton, Qt::NoButton, corner}}, 1},
        {"right click", true,
         {{press, Qt::RightButton, Qt::RightButton, centre}, {release, Qt::RightButton, Qt::NoButton, centre}}, 0},
        {"middle click", true,
         {{press, Qt::MiddleButton, Qt::MiddleButton, centre}, {release, Qt::MiddleButton, Qt::NoButton, centre}},
         0},
        {"left press released beside", true,
         {{press, Qt::LeftButton, Qt::LeftButton, centre},
          {move, Qt::NoButton, Qt::LeftButton, beside},
          {release, Qt::LeftButton, Qt::NoButton, beside}},
         0},
        {"left press dragged out and back", true,
         {{press, Qt::LeftButton, Qt::LeftButton, centre},
          {move, Qt::NoButton, Qt::LeftButton, beside},
          {move, Qt::NoButton, Qt::LeftButton, centre},
          {release, Qt::LeftButton, Qt::NoButton, centre}},
         1},
        {"right press, left release", true,
         {{press, Qt::RightButton, Qt::RightButton, centre}, {release, Qt::LeftButton, Qt::RightButton, centre}}, 0},
        {"right click during a left press", true,
         {{press, Qt::LeftButton, Qt::LeftButton, centre},
          {press, Qt::RightButton, Qt::LeftButton | Qt::RightButton, centre},
          {release, Qt::RightButton, Qt::LeftButton, centre},
          {release, Qt::LeftButton, Qt::NoButton, centre}},
         1},
        {"left click while disabled", false,
         {{press, Qt::LeftButton, Qt::LeftButton, centre}, {release, Qt::LeftButton, Qt::NoButton, centre}}, 0},
    };

    const ClickTarget targets[] = {
        {"FancyButton",
         [] {
             auto button = std::make_unique<FancyButton>();
             button->setImages(kToggleOff, kToggleOn, kToggleRed, kToggleDisabledOff, kToggleDisabledOn);
             button->resize(imageSize(kToggleOff));
             return std::unique_ptr<QWidget>(std::move(button));
         },
         [](QWidget& widget, QSignalSpy& spy) {
             // A click switches it: checked, reported as checked.
             const bool checked = static_cast<FancyButton&>(widget).isChecked();
             // Ties the state to the signal in the cases without a click too: a switch that
             // changed silently, or reported without changing, would fail here.
             EXPECT_EQ(checked, spy.count() == 1);
             if (!spy.isEmpty()) {
                 EXPECT_TRUE(spy.first().first().toBool());
             }
             return spy.count();
         },
         SIGNAL(clicked(bool))},
        {"FancySampleButton",
         [] {
             auto button = std::make_unique<FancySampleButton>();
             button->resize(imageSize(kSampleOff));
             return std::unique_ptr<QWidget>(std::move(button));
         },
         [](QWidget& widget, QSignalSpy& spy) {
             // The first click checks it and reports clicked(false) at once.
             const bool checked = static_cast<FancySampleButton&>(widget).isChecked();
             // The same tie as for the switch, but the signal's argument is false although the
             // button is checked by now, so a receiver can't read the state from it.
             EXPECT_EQ(checked, spy.count() == 1);
             if (!spy.isEmpty()) {
                 EXPECT_FALSE(spy.first().first().toBool());
             }
             return spy.count();
         },
         SIGNAL(clicked(bool))},
        {"FancyCustomButton",
         [] {
             auto button = std::make_unique<FancyCustomButton>();
             button->setImages(kCloseNormal, kCloseHover, kClosePressed);
             button->resize(imageSize(kCloseNormal));
             return std::unique_ptr<QWidget>(std::move(button));
         },
         [](QWidget&, QSignalSpy& spy) { return spy.count(); }, SIGNAL(clicked())},
    };

    for (const ClickTarget& target : targets) {
        for (const auto& c : cases) {
            // The spy is attached after the setup, so it counts only what the gesture causes.
            const std::unique_ptr<QWidget> widget = target.make();
            widget->setEnabled(c.enabled);
            QSignalSpy spy(widget.get(), target.clickedSignal);
            for (const Step& step : c.steps) {
                QPoint at = step.at;
                // Turns the marks into points. Beside is 5 pixels past the right edge at half
                // height, so the position alone tells the button that the pointer is outside.
                if (at == centre)
                    at = widget->rect().center();
                else if (at.x() == -2)
                    at = QPoint(widget->width() + 5, widget->height() / 2);
                sendMouse(*widget, step.type, at, step.button, step.held);
            }
            EXPECT_EQ(target.clicks(*widget, spy), c.clicks) << target.name << ": " << c.gesture;
        }
    }
}

TEST(FancyButton, EachStateShowsItsImage)
{
    // Being disabled wins over the rest, and the on look wins over hovering, so the red image
    // shows only on an enabled switch that is off.
    const struct
    {
        bool checked;
        bool enabled;
        bool hovered;
        QString image;
    } cases[] = {
        {false, true, false, kToggleOff}, {false, true, true, kToggleRed},
        {true, true, false, kToggleOn},   {true, true, true, kToggleOn},
        {false, false, false, kToggleDisabledOff}, {true, false, false, kToggleDisabledOn},
        {false, false, true, kToggleDisabledOff},
    };
    for (const auto& c : cases) {
        FancyButton button;
        button.setImages(kToggleOff, kToggleOn, kToggleRed, kToggleDisabledOff, kToggleDisabledOn);
        button.resize(imageSize(kToggleOff));
        button.setChecked(c.checked);
        // Hovered before it is disabled, because a disabled widget ignores mouse moves. The last
        // case thus checks a switch that is turned off under the pointer.
        if (c.hovered)
            moveTo(button, button.rect().center());
        button.setEnabled(c.enabled);
        EXPECT_EQ(look(button), plain(button.size(), c.image))
            << "checked " << c.checked << " enabled " << c.enabled << " hovered " << c.hovered;
    }

    // The pointer leaving, or moving off the button, ends the hover look.
    FancyButton button;
    button.setImages(kToggleOff, kToggleOn, kToggleRed, kToggleDisabledOff, kToggleDisabledOn);
    button.resize(imageSize(kToggleOff));
    moveTo(button, QPoint(3, 3));
    EXPECT_EQ(look(button), plain(button.size(), kToggleRed));
    sendLeave(button);
    EXPECT_EQ(look(button), plain(button.size(), kToggleOff));
    moveTo(button, QPoint(3, 3));
    // While a mouse button is held, a widget goes on receiving moves from outside its edges, so
    // the position has to end the hover look without a Leave event.
    moveTo(button, QPoint(button.width() + 3, 3), Qt::LeftButton);
    EXPECT_EQ(look(button), plain(button.size(), kToggleOff));
}

TEST(FancyButton, TheRedOverlayBlinksTwicePerBurstOnlyOverTheOffLook)
{
    FancyButton button;
    button.setImages(kToggleOff, kToggleOn, kToggleRed, kToggleDisabledOff, kToggleDisabledOn);
    button.resize(imageSize(kToggleOff));
    const QImage off = plain(button.size(), kToggleOff);
    // The blink paints the red image over the off image and does not replace it. Translucent
    // pixels of both add up, so the full look is built from two layers and not from the red image
    // alone.
    const QImage full = layered(button.size(), {{kToggleOff, 1.0}, {kToggleRed, 1.0}});
    EXPECT_EQ(look(button), off);

    // The timers' ticks, driven by hand: no event loop runs here.
    for (int blink = 0; blink < 2; ++blink) {
        for (size_t step = 0; step < std::size(kBlink); ++step) {
            tick(button, "blinkingFunction");
            // The tolerance covers the rounding of colours and is far below the step of 0.2, so a
            // tick too many or too few on a slope is noticed.
            EXPECT_NEAR(overlayFraction(look(button), off, full), kBlink[step], 0.03)
                << "blink " << blink << " tick " << step + 1;
        }
    }

    // The two blinks took 22 ticks and ended at nothing, so three more climb to 0.2, 0.4 and 0.6.
    // The checks below need this half-way state.
    for (int step = 0; step < 3; ++step)
        tick(button, "blinkingFunction");
    ASSERT_NEAR(overlayFraction(look(button), off, full), 0.6, 0.03);
    // Mid-blink, every other look stays clean.
    button.setChecked(true);
    EXPECT_EQ(look(button), plain(button.size(), kToggleOn));
    button.setChecked(false);
    moveTo(button, button.rect().center());
    EXPECT_EQ(look(button), plain(button.size(), kToggleRed));
    sendLeave(button);
    button.setEnabled(false);
    EXPECT_EQ(look(button), plain(button.size(), kToggleDisabledOff));
    button.setEnabled(true);
    // The blink kept its place while other looks covered it: no tick was sent in between, so the
    // opacity is 0.6 as before.
    EXPECT_NEAR(overlayFraction(look(button), off, full), 0.6, 0.03);
}

TEST(FancySampleButton, EachStateShowsItsImage)
{
    FancySampleButton button;
    button.resize(imageSize(kSampleOff));
    const QSize size = button.size();
    const QPoint inside = button.rect().center();
    EXPECT_EQ(look(button), plain(size, kSampleOff));
    moveTo(button, inside);
    EXPECT_EQ(look(button), plain(size, kSampleHoverOff));
    sendMouse(button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(look(button), plain(size, kSamplePressedOff)) << "pressing shows over hovering";
    // The pointer leaves with the button still down, so the release arrives from outside and must
    // not count as a click.
    moveTo(button, QPoint(-5, 5), Qt::LeftButton);
    sendMouse(button, QEvent::MouseButtonRelease, QPoint(-5, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(look(button), plain(size, kSampleOff)) << "a release beside only ends the pressed look";
    EXPECT_FALSE(button.isChecked());

    // The press comes without a move before it, so the hover look does not appear either.
    sendMouse(button, QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(look(button), plain(size, kSampleOff)) << "a right press is no press";
    sendMouse(button, QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);

    button.setChecked(true);
    EXPECT_EQ(look(button), plain(size, kSampleOn));
    moveTo(button, inside);
    EXPECT_EQ(look(button), plain(size, kSampleHoverOn));
    // This press is not released before the Leave event, so there is no click, and no fade
    // disturbs the last comparison.
    sendMouse(button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(look(button), plain(size, kSampleHoverOn)) << "a checked button shows no pressed image";
    sendLeave(button);
    EXPECT_EQ(look(button), plain(size, kSampleOn));
}

TEST(FancySampleButton, TheRedBlinkShowsOnlyWhileUncheckedAndIdle)
{
    FancySampleButton button;
    button.resize(imageSize(kSampleOff));
    const QImage off = plain(button.size(), kSampleOff);
    const QImage full = layered(button.size(), {{kSampleOff, 1.0}, {kSampleRed, 1.0}});
    for (int blink = 0; blink < 2; ++blink) {
        for (size_t step = 0; step < std::size(kBlink); ++step) {
            tick(button, "blinkingFunction");
            EXPECT_NEAR(overlayFraction(look(button), off, full), kBlink[step], 0.03)
                << "blink " << blink << " tick " << step + 1;
        }
    }
    // Four ticks stop at 0.8 on the way up, with the overlay still clearly visible, so that a look
    // which fails to hide it would differ.
    for (int step = 0; step < 4; ++step)
        tick(button, "blinkingFunction");
    ASSERT_NEAR(overlayFraction(look(button), off, full), 0.8, 0.03);
    sendMouse(button, QEvent::MouseButtonPress, button.rect().center(), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(look(button), plain(button.size(), kSamplePressedOff));
    // Released outside to end the press without a click; a click would check the button by itself
    // and leave setChecked nothing to do.
    sendMouse(button, QEvent::MouseButtonRelease, QPoint(-5, 5), Qt::LeftButton, Qt::NoButton);
    button.setChecked(true);
    EXPECT_EQ(look(button), plain(button.size(), kSampleOn));
    // The owner unchecks it: the blink shows again.
    button.setChecked(false);
    EXPECT_NEAR(overlayFraction(look(button), off, full), 0.8, 0.03);
}

TEST(FancySampleButton, LaterClicksAreReportedAtTheEndOfTheirFade)
{
    FancySampleButton button;
    button.resize(imageSize(kSampleOff));
    QSignalSpy clicks(&button, &QAbstractButton::clicked);

    click(button);
    ASSERT_EQ(clicks.count(), 1) << "the first click is reported at once";
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(look(button), plain(button.size(), kSampleOn));

    // On a button that is already checked, a click only starts the fade. The report is held back,
    // so the count stays at 1 for now.
    click(button);
    EXPECT_EQ(clicks.count(), 1) << "not before the fade has run";
    // The fade begins with the hover image at full opacity over the pressed one, which is also the
    // look it returns to.
    EXPECT_EQ(look(button), layered(button.size(), {{kSamplePressedOff, 1.0}, {kSampleHoverOn, 1.0}}));
    // The fade dips to the pressed image and rises back; its ticks by hand.
    const QImage pressed = plain(button.size(), kSamplePressedOff);
    // With the pressed image as the zero point and both layers as the full look, the measured
    // fraction is the opacity of the upper image itself.
    const QImage full = layered(button.size(), {{kSamplePressedOff, 1.0}, {kSampleHoverOn, 1.0}});
    // Five ticks down and five up. After the tenth the picture is complete again, but the click is
    // only reported by one more tick.
    const double fade[] = {0.8, 0.6, 0.4, 0.2, 0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    for (size_t step = 0; step < std::size(fade); ++step) {
        tick(button, "alphaTransFunction");
        EXPECT_NEAR(overlayFraction(look(button), pressed, full), fade[step], 0.03) << "tick " << step + 1;
    }
    EXPECT_EQ(clicks.count(), 1);
    tick(button, "alphaTransFunction");
    ASSERT_EQ(clicks.count(), 2) << "the eleventh tick ends the fade";
    EXPECT_FALSE(clicks.last().first().toBool());
    EXPECT_TRUE(button.isChecked()) << "the button never unchecks itself";
    EXPECT_EQ(look(button), plain(button.size(), kSampleOn));

    // A click during a fade starts nothing new: the running fade ends on
    // its own eleventh tick, with one click.
    click(button);
    for (int step = 0; step < 5; ++step)
        tick(button, "alphaTransFunction");
    // Comes after five ticks, at the lowest point. If it restarted the fade, the eleventh tick
    // below would be only the sixth of the new one and the count would stay at 2.
    click(button);
    for (int step = 0; step < 5; ++step)
        tick(button, "alphaTransFunction");
    EXPECT_EQ(clicks.count(), 2);
    tick(button, "alphaTransFunction");
    EXPECT_EQ(clicks.count(), 3);
    // A tick after the end must do nothing, or a late one would report the same click twice.
    tick(button, "alphaTransFunction");
    EXPECT_EQ(clicks.count(), 3);

    // The same on the timers.
    click(button);
    // The second of two quick clicks falls into the running fade and has to be swallowed, so the
    // count may rise by one only.
    click(button);
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_TRUE(waitUntil([&] { return clicks.count() == 4; }, 3000));
    // Lets the event loop run on for a while, so that a surplus report would have time to arrive
    // before the count is checked again.
    QTest::qWait(400);
    EXPECT_EQ(clicks.count(), 4);
    EXPECT_TRUE(button.isChecked());

    // Unchecked by its owner, the next click counts at once again.
    button.setChecked(false);
    click(button);
    EXPECT_EQ(clicks.count(), 5);
    EXPECT_TRUE(button.isChecked());
}

TEST(FancySampleButton, TheKeyboardNeverUnchecksIt)
{
    FancySampleButton button;
    button.resize(imageSize(kSampleOff));
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(clicks.count(), 1);
    // Space would switch off an ordinary checkable button that is on. Here it stays checked, and
    // the click is reported at once, without the wait for a fade that a mouse click has.
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(clicks.count(), 2);
}

TEST(BlinkingButtons, ANewButtonStartsBlinkingOnItsOwnAndKeepsOnBlinking)
{
    FancyButton toggle;
    toggle.setImages(kToggleOff, kToggleOn, kToggleRed, kToggleDisabledOff, kToggleDisabledOn);
    toggle.resize(imageSize(kToggleOff));
    FancySampleButton sample;
    sample.resize(imageSize(kSampleOff));
    const QImage toggleOff = plain(toggle.size(), kToggleOff);
    const QImage sampleOff = plain(sample.size(), kSampleOff);
    EXPECT_EQ(look(toggle), toggleOff);
    EXPECT_EQ(look(sample), sampleOff);

    // Any difference from the off picture counts as red. Both buttons stay unchecked and enabled,
    // with no pointer over them, so only the blink can change their look.
    const auto red = [](QWidget& widget, const QImage& off) { return look(widget) != off; };
    // A pause of 1.5 s comes first; generous limits, no timing is asserted.
    EXPECT_TRUE(waitUntil([&] { return red(sample, sampleOff); }, 5000));
    // The switch: red, then a quiet spell longer than the dip between two
    // blinks (the pause), then red again.
    QElapsedTimer clock;
    clock.start();
    // -1 stands for no red seen yet. Without the test for it below, the very first red could pass
    // for one that follows a pause.
    qint64 lastRed = -1;
    bool redAfterPause = false;
    while (!redAfterPause && clock.elapsed() < 8000) {
        if (red(toggle, toggleOff)) {
            // Measured against the previous red moment, so this has to come before lastRed is
            // updated; the other way round the gap would be about zero. During a blink red is seen
            // again and again, so the gap stays small until a real pause.
            redAfterPause = lastRed >= 0 && clock.elapsed() - lastRed > 700;
            lastRed = clock.elapsed();
        }
        // Runs the event loop so that the blink timers can fire; a loop that only compared
        // pictures would see the same one until its time was up.
        QTest::qWait(10);
    }
    EXPECT_GE(lastRed, 0) << "the switch blinks";
    EXPECT_TRUE(redAfterPause) << "and blinks again after a pause";
}

TEST(FancyCustomButton, HoverShowsOverPressAndOnlyAReleaseOverItClicks)
{
    FancyCustomButton button;
    button.setImages(kCloseNormal, kCloseHover, kClosePressed);
    button.resize(imageSize(kCloseNormal));
    const QSize size = button.size();
    const QPoint inside = button.rect().center();
    const QPoint outside(size.width() + 4, 2);
    QSignalSpy clicks(&button, &FancyCustomButton::clicked);

    EXPECT_EQ(look(button), plain(size, kCloseNormal));
    // The Enter event alone brings up the hover look; no move has to follow.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(look(button), plain(size, kCloseHover));
    sendMouse(button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(look(button), plain(size, kCloseHover)) << "hovering takes precedence";
    // Outside with the button still down, the hover ends and the pressed image shows, which
    // hovering had covered until now.
    moveTo(button, outside, Qt::LeftButton);
    EXPECT_EQ(look(button), plain(size, kClosePressed));
    // In and out once more before the release. A button that only remembered having been entered
    // again would click here by mistake; the place of the release decides.
    moveTo(button, inside, Qt::LeftButton);
    moveTo(button, outside, Qt::LeftButton);
    sendMouse(button, QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(look(button), plain(size, kCloseNormal));

    // Released over it even though no move was seen there.
    sendLeave(button);
    sendMouse(button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    sendMouse(button, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks.count(), 1);
    // The Leave event had ended the hover, yet after this click the hover look is back without an
    // Enter event or a move: the pointer must be over the button to click it.
    EXPECT_EQ(look(button), plain(size, kCloseHover));
}

TEST(ImageButtons, Screenshots)
{
    WidgetSheet& sheet = WidgetSheet::kit();
    // As the views show them: over the backing, at the screen's pixel ratio.
    const auto shoot = [&sheet](const char* label, QWidget& button) {
        const QImage image = look(button);
        // An EXPECT and not an ASSERT, so a picture that fails the check is still added to the
        // sheet and can be looked at.
        EXPECT_TRUE(WidgetSheet::showsWidget(image, button.size())) << label;
        sheet.add(image, QString::fromUtf8(label));
    };

    sheet.heading(QStringLiteral("FancyButton"));
    {
        const auto toggle = [](bool checked, bool enabled) {
            auto button = std::make_unique<FancyButton>();
            button->setImages(kToggleOff, kToggleOn, kToggleRed, kToggleDisabledOff, kToggleDisabledOn);
            button->resize(imageSize(kToggleOff));
            button->setChecked(checked);
            button->setEnabled(enabled);
            return button;
        };
        // The button returned by the helper lives until the end of this statement, which is long
        // enough for shoot to paint it. The blinking and the hovered one get names because they
        // need more steps first.
        shoot("switch off", *toggle(false, true));
        auto blinking = toggle(false, true);
        // Three ticks bring the red overlay to 0.6, enough to tell it from the plain off look.
        for (int step = 0; step < 3; ++step)
            tick(*blinking, "blinkingFunction");
        shoot("switch blinking", *blinking);
        auto hovered = toggle(false, true);
        moveTo(*hovered, hovered->rect().center());
        shoot("switch hovered", *hovered);
        shoot("switch on", *toggle(true, true));
        shoot("switch disabled off", *toggle(false, false));
        shoot("switch disabled on", *toggle(true, false));
    }
    sheet.endRow();
    sheet.heading(QStringLiteral("FancySampleButton"));
    {
        // One button passes through all the looks, so the order of the steps matters: the first
        // click has to leave it checked before the second can start a fade.
        FancySampleButton button;
        button.resize(imageSize(kSampleOff));
        const QPoint inside = button.rect().center();
        shoot("sample off", button);
        for (int step = 0; step < 4; ++step)
            tick(button, "blinkingFunction");
        shoot("sample blinking", button);
        // The blink still stands at 0.8 here, and the hover image has to show without the red.
        moveTo(button, inside);
        shoot("sample hovered", button);
        sendMouse(button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
        shoot("sample pressed", button);
        // The first click checks the button at once, without a fade; the pointer is still over it,
        // hence the hover look.
        sendMouse(button, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
        shoot("sample on, hovered", button);
        sendLeave(button);
        shoot("sample on", button);
        click(button);
        // The click above met a checked button and started the fade. Three ticks take the hover
        // image down to 0.4 over the pressed one.
        for (int step = 0; step < 3; ++step)
            tick(button, "alphaTransFunction");
        shoot("sample fading", button);
    }
    sheet.endRow();
    sheet.heading(QStringLiteral("FancyCustomButton"));
    {
        FancyCustomButton button;
        button.setImages(kCloseNormal, kCloseHover, kClosePressed);
        button.resize(imageSize(kCloseNormal));
        shoot("close", button);
        // Pressed before any move or Enter event, as hovering takes precedence and would hide the
        // pressed image. The move below then brings up the hover look with the button still held.
        sendMouse(button, QEvent::MouseButtonPress, button.rect().center(), Qt::LeftButton, Qt::LeftButton);
        shoot("close pressed", button);
        moveTo(button, button.rect().center(), Qt::LeftButton);
        shoot("close hovered", button);
    }
    sheet.endRow();
}

} // namespace
