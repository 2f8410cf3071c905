// The two image sliders: FancySlider's lit scale, knob, drag and wheel, and
// FancyQSlider's geometry, its press rule and the slider handling it keeps.
#include "fancyqslider.h"
#include "fancyslider.h"
#include "widgetevents.h"
#include "widgetsheet.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// With its children, unpremultiplied for reading colours.
QImage sliderImage(QWidget& slider)
{
    // Without DrawWindowBackground in the flags only what the slider itself paints reaches the
    // image, so a row that nothing covers reads as clear. The scale tests and the check that
    // nothing is painted both rely on that.
    return rendered(slider, QWidget::DrawChildren).convertToFormat(QImage::Format_ARGB32);
}

// ----- FancySlider -----

// The wind remover's output gain: 32 x 260, -24 to 24 dB. With the 32 x 48
// knob the pointer travels 212 px, and the scale is (11, 17, 10, 220).
std::unique_ptr<FancySlider> makeOutputSlider(double value, const QString& filled, const QString& empty,
                                              const QString& knob, const QString& hovered)
{
    // The value goes in last because setCurValue clamps to the range in force when it is called.
    // Set before the range, -24 or 24 could be cut to other limits, and a later, wider range would
    // not bring it back.
    auto slider = std::make_unique<FancySlider>();
    slider->resize(32, 260);
    slider->setImages(filled, empty, knob, hovered);
    slider->setMinValue(-24);
    slider->setMaxValue(24);
    slider->setCurValue(value);
    return slider;
}

// In the view's own images.
std::unique_ptr<FancySlider> makeOutputSlider(double value, const QString& accent = QStringLiteral("zephrin"))
{
    // The accent picks the filled scale and the hovered knob only. The empty scale and the knob at
    // rest are the same files for each accent.
    return makeOutputSlider(value, QStringLiteral(":/plugins/%1/slider-filled.png").arg(accent),
                            QStringLiteral(":/plugins/denoise/slider-empty.png"),
                            QStringLiteral(":/plugins/denoise/slider-button-off.png"),
                            QStringLiteral(":/plugins/%1/slider-button-on.png").arg(accent));
}

// Solid colours that tell the parts apart: an empty scale in blue, a filled
// scale red above its middle row and magenta below, a green knob (yellow
// when hovered) with a clear band down its middle through which the scale
// shows. Same sizes as the real images, so the geometry is the real one.
class SliderFixtureImages
{
public:
    // The checks are EXPECT rather than ASSERT because a fatal assertion returns from its
    // function, which googletest does not allow in a constructor. A failed save is reported here
    // and the test goes on.
    SliderFixtureImages()
    {
        EXPECT_TRUE(m_dir.isValid());
        QImage empty(10, 220, QImage::Format_ARGB32);
        empty.fill(Qt::blue);
        QImage filled(10, 220, QImage::Format_ARGB32);
        filled.fill(Qt::red);
        // Row 110 is the first magenta one. With the scale's top at row 17 the colours therefore
        // meet at widget row 127, which shows whether the filled image was cropped or stretched.
        for (int y = 110; y < 220; ++y)
            for (int x = 0; x < 10; ++x)
                filled.setPixel(x, y, qRgb(255, 0, 255));
        // PNG keeps the colours exact and the alpha channel intact, and the knob's clear band
        // needs both.
        EXPECT_TRUE(empty.save(path("empty.png")));
        EXPECT_TRUE(filled.save(path("filled.png")));
        EXPECT_TRUE(knob(Qt::green).save(path("knob.png")));
        EXPECT_TRUE(knob(Qt::yellow).save(path("hovered.png")));
    }

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // The output slider, in these images.
    std::unique_ptr<FancySlider> slider(double value) const
    {
        // The four files last only as long as this object. A test declares its SliderFixtureImages
        // before any slider made from it, so the slider is destroyed first.
        return makeOutputSlider(value, path("filled.png"), path("empty.png"), path("knob.png"), path("hovered.png"));
    }

private:
    static QImage knob(Qt::GlobalColor colour)
    {
        QImage image(32, 48, QImage::Format_ARGB32);
        image.fill(colour);
        // Columns 8 to 23 are cleared, which is wider than the scale's columns 11 to 20. Column 15
        // can then be read as pure scale at any knob position, and column 2 as pure knob.
        for (int y = 0; y < 48; ++y)
            for (int x = 8; x < 24; ++x)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
        return image;
    }

    // Removes the directory and the images in it when the object is destroyed.
    QTemporaryDir m_dir;
};

// What one pixel belongs to. Other covers clear pixels as well as colours that match none of the
// fixture's parts.
enum class Part { Other, Unlit, LitUpper, LitLower, Knob, KnobHovered };

// Sorts a pixel by thresholds instead of exact colours, so slight smoothing from drawing does not
// change the answer. It only makes sense for images drawn with the fixture's colours, not for the
// real ones.
Part partAt(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    if (c.alpha() < 200)
        return Part::Other;
    // Yellow also has a high red, so the low green is what keeps a hovered knob from counting as
    // lit. Blue then splits the rest: 255 in magenta, 0 in red.
    if (c.red() > 200 && c.green() < 60)
        return c.blue() > 128 ? Part::LitLower : Part::LitUpper;
    if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
        return Part::Unlit;
    if (c.green() > 200)
        return c.red() > 200 ? Part::KnobHovered : Part::Knob;
    return Part::Other;
}

TEST(FancySlider, LightsTheScaleFromTheBottomAndPlacesTheKnob)
{
    const SliderFixtureImages images;
    // The lit rows equal 16 plus the whole part of 220 * (24 - value) / 48: value 12 gives 16 + 55
    // = 71. The knob tops equal the whole part of 216 * (24 - value) / 48: value 12 gives 54, and
    // -23.5 gives 213.
    const struct
    {
        double value;
        bool enabled;
        int litTop;  // first lit row, -1 for none; the scale ends at row 236
        int knobTop; // first row of the painted knob
    } cases[] = {
        {-24, true, -1, 216}, // the minimum: nothing lit
        {-23.5, true, 233, 213},
        {0, true, 126, 108},
        {12, true, 71, 54},
        {24, true, 16, 0}, // the maximum: all lit, knob at the top
        {12, false, -1, 216}, // disabled: drawn at the minimum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << (c.enabled ? "" : ", disabled"));
        const auto slider = images.slider(c.value);
        // Disabling changes the drawing only. The value of 12 stays stored, yet the picture must
        // equal that of -24.
        slider->setEnabled(c.enabled);
        const QImage image = sliderImage(*slider);

        // The scale's column, seen through the knob's clear band.
        int firstLit = -1;
        int firstLower = -1;
        for (int y = 0; y < image.height(); ++y) {
            const Part part = partAt(image, 15, y);
            const bool lit = part == Part::LitUpper || part == Part::LitLower;
            if (lit && firstLit < 0)
                firstLit = y;
            if (part == Part::LitLower && firstLower < 0)
                firstLower = y;
            // Row 16 is the border. It is checked when the lit part is expected to start there, as
            // at value 24, and otherwise left open, since the unlit rows are only required from 17
            // on.
            if (y < 16 || y > 236) {
                EXPECT_EQ(part, Part::Other) << "row " << y << " lies beyond the scale";
            } else if (c.litTop >= 0 && y >= c.litTop) {
                EXPECT_TRUE(lit) << "row " << y;
            } else if (y >= 17) {
                EXPECT_EQ(part, Part::Unlit) << "row " << y;
            }
        }
        EXPECT_EQ(firstLit, c.litTop);
        // Stretching the filled image into the lit part would move the colour border with the
        // value: at 12 the lit rows run from 71 to 236 and the border would fall near row 154. The
        // case at -23.5 is left out because its lit part starts below the middle and shows magenta
        // only.
        if (c.litTop >= 0 && c.litTop <= 126) {
            // The lit part shows the filled image's rows where they lie on the
            // scale: its middle row stays at 17 + 110, whatever the value.
            EXPECT_GE(firstLower, 126);
            EXPECT_LE(firstLower, 127);
        }

        // The knob's solid edge column.
        int knobTop = -1;
        int knobRows = 0;
        for (int y = 0; y < image.height(); ++y) {
            if (partAt(image, 2, y) == Part::Knob) {
                knobTop = knobTop < 0 ? y : knobTop;
                ++knobRows;
            }
        }
        EXPECT_EQ(knobTop, c.knobTop);
        // The painted knob may run past the widget's lower edge and is cut there. At the minimum
        // it starts at row 216, so 260 - 216 = 44 of its 48 rows show; at -23.5 it is 47.
        EXPECT_EQ(knobRows, std::min(48, 260 - c.knobTop));
    }
}

TEST(FancySlider, TheHoveredKnobFollowsThePointerOverTheHitArea)
{
    // The hit area spans the knob's height from (24 - value) * 212 / 48,
    // up to 4 px above the painted knob toward the minimum.
    const SliderFixtureImages images;
    // Each value is probed on both sides of a border. For 0 the area starts at 24 * 212 / 48 = 106
    // and is 48 rows high, so 106 and 153 hit while 105 and 154 miss. The painted knob starts at
    // 108, so row 106 hovers although the pointer is still above the picture.
    const struct
    {
        double value;
        QPoint at;
        bool hovered;
    } cases[] = {
        {-24, {16, 212}, true}, {-24, {16, 211}, false}, {-24, {16, 259}, true},
        {24, {16, 47}, true},   {24, {16, 48}, false},   {24, {0, 20}, true},
        {24, {31, 20}, true},   {0, {16, 105}, false},   {0, {16, 106}, true},
        {0, {16, 153}, true},   {0, {16, 154}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " at " << c.at.x() << "," << c.at.y());
        const auto slider = images.slider(c.value);
        // A move with no button held is a plain hover. The slider has to act on it without a press
        // before it.
        sendMouse(*slider, QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        const QImage image = sliderImage(*slider);
        int hoveredRows = 0;
        // Column 2 lies in the knob's solid edge, so a single yellow row there is enough to tell
        // that the hovered image was used.
        for (int y = 0; y < image.height(); ++y)
            hoveredRows += partAt(image, 2, y) == Part::KnobHovered ? 1 : 0;
        EXPECT_EQ(hoveredRows > 0, c.hovered);
    }
}

TEST(FancySlider, LeavingDropsTheHoverExceptDuringADrag)
{
    const auto slider = makeOutputSlider(0);
    const QImage plain = sliderImage(*slider);
    // At value 0 the hit area covers rows 106 to 153, so row 130 is well inside it.
    const QPoint onKnob(16, 130);
    sendMouse(*slider, QEvent::MouseMove, onKnob, Qt::NoButton, Qt::NoButton);
    const QImage hovered = sliderImage(*slider);
    // Guards the comparisons that follow: if both knob images looked alike, the checks for a
    // dropped hover would pass without proving anything.
    EXPECT_NE(hovered, plain);
    sendLeave(*slider);
    EXPECT_EQ(sliderImage(*slider), plain);

    // The leave has just dropped the hover, so the pointer is brought back onto the knob before
    // the press.
    sendMouse(*slider, QEvent::MouseMove, onKnob, Qt::NoButton, Qt::NoButton);
    sendMouse(*slider, QEvent::MouseButtonPress, onKnob, Qt::LeftButton, Qt::LeftButton);
    sendLeave(*slider);
    EXPECT_EQ(sliderImage(*slider), hovered) << "the dragged knob stays lit";
    // x = 60 is outside the 32 px wide slider although the row is still the knob's. The release
    // has to work out the hover from its own position, because no further leave event follows to
    // clear it.
    sendMouse(*slider, QEvent::MouseButtonRelease, QPoint(60, 130), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(sliderImage(*slider), plain) << "released off the knob";
}

TEST(FancySlider, DraggingTheKnobFollowsThePointerAndClampsTheValue)
{
    // Value 0: the knob's hit area spans rows 106 to 153. A press at row 130
    // grabs it 2 px above the reference point, so the pointer at row y
    // stands for -24 + 48 * (212 - (y + 2 - 25)) / 212.
    enum class Act { Hover, Press, PressRight, Move, Release };
    // One pointer event in slider coordinates. Which buttons are held is not part of the step; the
    // loop below carries it from one step to the next.
    struct Step
    {
        Act act;
        QPoint at;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        double value;
        // The value each signal carries, in order. During a drag this is the unclamped pointer
        // value: at row -50 it is -24 + 48 * 285 / 212 = 40.528, while curValue stops at 24. A
        // listener cannot assume that the number lies within the range.
        std::vector<double> signalled;
    } cases[] = {
        {"up by 20 px", {{Act::Hover, {16, 130}}, {Act::Press, {16, 130}}, {Act::Move, {16, 110}}}, 4.30189, {4.30189}},
        {"grabbed lower down, the same 20 px",
         {{Act::Hover, {16, 150}}, {Act::Press, {16, 150}}, {Act::Move, {5, 130}}},
         4.30189,
         {4.30189}},
        {"past the top: held at the maximum, the pointer's value signalled",
         {{Act::Hover, {16, 130}}, {Act::Press, {16, 130}}, {Act::Move, {16, -50}}},
         24,
         {40.52830}},
        {"past the bottom",
         {{Act::Hover, {16, 130}}, {Act::Press, {16, 130}}, {Act::Move, {16, 400}}},
         -24,
         {-61.35849}},
        {"out and back at once",
         {{Act::Hover, {16, 130}}, {Act::Press, {16, 130}}, {Act::Move, {16, -50}}, {Act::Move, {16, 110}}},
         4.30189,
         {40.52830, 4.30189}},
        {"after the release the pointer moves freely",
         {{Act::Hover, {16, 130}},
          {Act::Press, {16, 130}},
          {Act::Move, {16, 110}},
          {Act::Release, {16, 110}},
          {Act::Move, {16, 40}}},
         4.30189,
         {4.30189}},
        {"a press beside the knob moves nothing",
         {{Act::Hover, {16, 20}}, {Act::Press, {16, 20}}, {Act::Move, {16, 30}}, {Act::Move, {16, 60}}},
         0,
         {}},
        {"the right button moves nothing",
         {{Act::Hover, {16, 130}}, {Act::PressRight, {16, 130}}, {Act::Move, {16, 110}}},
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new slider for each case, so neither a grab nor a value carries over. Value 0 puts the
        // hit area where the steps expect it.
        const auto slider = makeOutputSlider(0);
        QSignalSpy spy(slider.get(), &FancySlider::valueChanged);
        // Qt reports the button that caused an event apart from the buttons held during it. A move
        // is caused by none, so this state is all that tells a drag from a hover.
        Qt::MouseButtons held = Qt::NoButton;
        // The grip taken at the press holds for the whole drag. Pressed at row 150 it is 150 - 132
        // = 18 px below the reference point, so row 130 stands for the same value as row 110 does
        // after a press at 130. Running past an end does not alter it, which is why out and back
        // ends at 4.30189.
        for (const Step& step : c.steps) {
            switch (step.act) {
            case Act::Hover:
                sendMouse(*slider, QEvent::MouseMove, step.at, Qt::NoButton, Qt::NoButton);
                break;
            case Act::Press:
            case Act::PressRight: {
                const Qt::MouseButton button = step.act == Act::Press ? Qt::LeftButton : Qt::RightButton;
                held = button;
                sendMouse(*slider, QEvent::MouseButtonPress, step.at, button, held);
                break;
            }
            case Act::Move:
                sendMouse(*slider, QEvent::MouseMove, step.at, Qt::NoButton, held);
                break;
            case Act::Release:
                sendMouse(*slider, QEvent::MouseButtonRelease, step.at, Qt::LeftButton, Qt::NoButton);
                // Later moves then arrive as plain hovers, as they would from a real mouse.
                held = Qt::NoButton;
                break;
            }
        }
        // The table's numbers are rounded to five decimals, so an exact comparison would fail.
        EXPECT_NEAR(slider->curValue(), c.value, 1e-4);
        // Has to be fatal, since the loop below reads both lists by the same index.
        ASSERT_EQ(spy.count(), static_cast<int>(c.signalled.size()));
        for (int i = 0; i < spy.count(); ++i)
            EXPECT_NEAR(spy.at(i).first().toDouble(), c.signalled[i], 1e-4) << "signal " << i;
    }
}

TEST(FancySlider, TheWheelMovesOneUnitPerNotch)
{
    // The results fit Qt's eighths of a degree rounded first to whole degrees and then to steps of
    // 15. A delta of 60 is 7.5, rounded to 8, and 8 / 15 rounds to 1; -60 is -7.5, rounded to -7,
    // which gives 0. A delta of 4 becomes one degree and signals without a step, while 3 becomes
    // zero degrees and is dropped.
    const struct
    {
        double start;
        QPoint delta;
        double expected;
        int signalCount;
    } cases[] = {
        {0, {0, 120}, 1, 1},     {0, {0, -120}, -1, 1}, {0, {0, 360}, 3, 1},
        {0, {0, 60}, 1, 1},      {0, {0, -60}, 0, 1},   // degrees round halves upward
        {0, {0, 4}, 0, 1},       // half a degree: no step, still signalled
        {0, {0, 3}, 0, 0},       // rounds to no turn at all
        {0, {120, 0}, 0, 1},     // sideways
        {24, {0, 120}, 24, 1},   {-24, {0, -240}, -24, 1},
        {23.5, {0, 120}, 24, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", delta " << c.delta.x() << "," << c.delta.y());
        const auto slider = makeOutputSlider(c.start);
        QSignalSpy spy(slider.get(), &FancySlider::valueChanged);
        // Row 20 is far from the knob when the value is 0, so the wheel must work anywhere on the
        // slider and not just over the knob.
        sendWheel(*slider, QPoint(16, 20), c.delta);
        EXPECT_DOUBLE_EQ(slider->curValue(), c.expected);
        ASSERT_EQ(spy.count(), c.signalCount);
        if (c.signalCount > 0) {
            // Unlike a drag, the wheel signals the clamped value: one notch up from 23.5 reports
            // 24, not 24.5.
            EXPECT_DOUBLE_EQ(spy.first().first().toDouble(), c.expected);
        }
    }
}

TEST(FancySlider, ADisabledSliderIgnoresThePointerAndTheWheel)
{
    const auto slider = makeOutputSlider(0);
    slider->setEnabled(false);
    QSignalSpy spy(slider.get(), &FancySlider::valueChanged);
    // A complete hover, press, drag and release, which would raise the value and signal on an
    // enabled slider. QWidget itself discards mouse and wheel events while it is disabled.
    sendMouse(*slider, QEvent::MouseMove, QPoint(16, 130), Qt::NoButton, Qt::NoButton);
    sendMouse(*slider, QEvent::MouseButtonPress, QPoint(16, 130), Qt::LeftButton, Qt::LeftButton);
    sendMouse(*slider, QEvent::MouseMove, QPoint(16, 60), Qt::NoButton, Qt::LeftButton);
    sendMouse(*slider, QEvent::MouseButtonRelease, QPoint(16, 60), Qt::LeftButton, Qt::NoButton);
    sendWheel(*slider, QPoint(16, 20), QPoint(0, 120));
    EXPECT_DOUBLE_EQ(slider->curValue(), 0);
    EXPECT_EQ(spy.count(), 0);
}

TEST(FancySlider, SettersClampSilently)
{
    const auto slider = makeOutputSlider(0);
    PaintCounter counter(*slider);
    // A hidden widget is never painted, so without this the check for no repaint would pass on any
    // slider. The count has to stand at 0 once the slider is on screen.
    ASSERT_TRUE(counter.showWidget());
    QSignalSpy spy(slider.get(), &FancySlider::valueChanged);

    slider->setCurValue(0);
    // QWidget::update only queues a paint, so the events must run before the count means anything.
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "the same value does not repaint";

    // The steps share one slider and build on each other. The minimum of -6 lifts the value from
    // -24 to -6, the maximum of -10 takes it down to -10, and raising the maximum to 24 leaves it
    // there. Changing the order changes the expected values.
    const struct
    {
        const char* call;
        void (FancySlider::*setter)(double);
        double arg;
        double value;
    } steps[] = {
        {"setCurValue above the maximum", &FancySlider::setCurValue, 99, 24},
        {"setCurValue below the minimum", &FancySlider::setCurValue, -99, -24},
        {"setMinValue above the value", &FancySlider::setMinValue, -6, -6},
        {"setMaxValue below the value", &FancySlider::setMaxValue, -10, -10},
        {"setMaxValue above the value", &FancySlider::setMaxValue, 24, -10},
    };
    for (const auto& step : steps) {
        (slider.get()->*step.setter)(step.arg);
        EXPECT_DOUBLE_EQ(slider->curValue(), step.value) << step.call;
    }
    QApplication::processEvents();
    // Qt merges updates queued before the event loop runs, so five calls may give a single paint
    // and only the presence of one can be required.
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(spy.count(), 0) << "setters never signal";
}

// ----- FancyQSlider -----

enum class QSliderKind { Panel, Gain };

// The effect panel's strength slider (240 x 40, 0 to 100, groove 224 x 24,
// knob 16 x 28) and the main window's gain slider (40 wide, -240 to 240,
// groove 40 x 440, knob 24 x 16 moved 6 px right).
std::unique_ptr<FancyQSlider> makeQSlider(QSliderKind kind, int value, const QString& skin = QStringLiteral("zephrin"))
{
    auto slider = std::make_unique<FancyQSlider>();
    if (kind == QSliderKind::Panel) {
        slider->setOrientation(Qt::Horizontal);
        // The length is the groove plus one knob width, 224 + 16. The groove therefore starts 8 px
        // in, and the knob's centre can reach both of its ends.
        slider->resize(240, 40);
        slider->setImages(QStringLiteral(":/main/%1/slider+scale-filled.png").arg(skin),
                          QStringLiteral(":/main/disabled/slider+scale-empty.png"),
                          QStringLiteral(":/main/%1/knob-enabled.png").arg(skin),
                          QStringLiteral(":/main/%1/knob-hovered.png").arg(skin),
                          QStringLiteral(":/main/disabled/knob-disabled.png"));
        slider->setRange(0, 100);
    } else {
        slider->setOrientation(Qt::Vertical);
        slider->resize(40, 456);
        // The filled and the empty groove are the same picture here, so disabling this slider
        // changes only its knob.
        slider->setImages(QStringLiteral(":/main/slider+scale.png"), QStringLiteral(":/main/slider+scale.png"),
                          QStringLiteral(":/main/knob-enabled.png"), QStringLiteral(":/main/knob-hovered.png"),
                          QStringLiteral(":/main/knob-disabled.png"));
        slider->setRange(-240, 240);
        // Centred, the 24 px knob would start at (40 - 24) / 2 = 8; the offset moves it to the 14
        // that the geometry test expects.
        slider->setKnobOffsetX(6);
    }
    // After setRange, because QAbstractSlider bounds a value to the current range. In its default
    // range of 0 to 99 a gain of -240 would turn into 0 and stay there.
    slider->setValue(value);
    return slider;
}

TEST(FancyQSlider, KnobAndGrooveGeometry)
{
    // Positions are cut to whole pixels. Panel 33 is 224 * 33 / 100 = 73.92 and lands at 73; gain
    // 100 is 440 * (240 - 100) / 480 = 128.33 and lands at 128. The gain slider counts from its
    // top, where the maximum is.
    const struct
    {
        QSliderKind kind;
        int value;
        QRect knob;
    } cases[] = {
        {QSliderKind::Panel, 0, {0, 6, 16, 28}},       {QSliderKind::Panel, 33, {73, 6, 16, 28}},
        {QSliderKind::Panel, 50, {112, 6, 16, 28}},    {QSliderKind::Panel, 100, {224, 6, 16, 28}},
        {QSliderKind::Gain, 240, {14, 0, 24, 16}},     {QSliderKind::Gain, 100, {14, 128, 24, 16}},
        {QSliderKind::Gain, 0, {14, 220, 24, 16}},     {QSliderKind::Gain, -240, {14, 440, 24, 16}},
    };
    for (const auto& c : cases) {
        const auto slider = makeQSlider(c.kind, c.value);
        EXPECT_EQ(slider->knobRect(), c.knob) << "value " << c.value;
        // The groove's rectangle depends on the kind of slider alone and must be the same at each
        // value.
        EXPECT_EQ(slider->barsRect(), c.kind == QSliderKind::Panel ? QRect(8, 8, 224, 24) : QRect(0, 8, 40, 440));
    }
}

TEST(FancyQSlider, OnlyAPressOnTheKnobActs)
{
    // The gain knob at 0 lies at (14, 220, 24, 16); its press area is that
    // less 6 px on every side: (20, 226) to (31, 229).
    const struct
    {
        const char* name;
        QSliderKind kind;
        int value;
        QPoint press;
        bool grabbed;
    } cases[] = {
        {"panel groove left of the knob", QSliderKind::Panel, 50, {30, 20}, false},
        {"panel groove right of the knob", QSliderKind::Panel, 50, {200, 20}, false},
        {"panel knob", QSliderKind::Panel, 50, {120, 20}, true},
        {"panel knob's edge", QSliderKind::Panel, 50, {112, 6}, true},
        {"gain groove above", QSliderKind::Gain, 0, {26, 60}, false},
        {"gain groove below", QSliderKind::Gain, 0, {26, 400}, false},
        {"gain knob, trimmed edge", QSliderKind::Gain, 0, {15, 227}, false},
        {"gain knob, top trimmed", QSliderKind::Gain, 0, {26, 222}, false},
        {"gain knob", QSliderKind::Gain, 0, {26, 227}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto slider = makeQSlider(c.kind, c.value);
        QSignalSpy values(slider.get(), &QSlider::valueChanged);
        // A plain QSlider answers a press on its groove with a page step or a jump, depending on
        // the style. Either would show up in this spy even where the value ended up unchanged.
        QSignalSpy actions(slider.get(), &QSlider::actionTriggered);
        sendMouse(*slider, QEvent::MouseButtonPress, c.press, Qt::LeftButton, Qt::LeftButton);
        // Has to be read before the release, which lifts the slider again.
        EXPECT_EQ(slider->isSliderDown(), c.grabbed);
        sendMouse(*slider, QEvent::MouseButtonRelease, c.press, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(slider->value(), c.value);
        EXPECT_EQ(values.count(), 0);
        if (!c.grabbed) {
            EXPECT_EQ(actions.count(), 0) << "no page step, no jump";
        }
    }
}

TEST(FancyQSlider, ADraggedKnobStaysUnderThePointer)
{
    // Panel: 56 px * 100 / 224 = 25 steps, so 50 becomes 75. Gain: 55 px * 480 / 440 = 60 steps,
    // counted upwards. The panel drag to the left also moves 10 px down, which must not matter on
    // a horizontal slider.
    const struct
    {
        const char* name;
        QSliderKind kind;
        int value;
        QPoint press;
        QPoint to;
        int expected;
    } cases[] = {
        // 224 px of travel for 100 steps.
        {"panel, 56 px right", QSliderKind::Panel, 50, {120, 20}, {176, 20}, 75},
        {"panel, 112 px left", QSliderKind::Panel, 50, {115, 20}, {3, 30}, 0},
        {"panel, past the right end", QSliderKind::Panel, 50, {120, 20}, {400, 20}, 100},
        // 440 px for 480 steps, the maximum at the top.
        {"gain, 55 px up", QSliderKind::Gain, 0, {26, 227}, {26, 172}, 60},
        {"gain, past the bottom", QSliderKind::Gain, 0, {26, 227}, {26, 900}, -240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto slider = makeQSlider(c.kind, c.value);
        QSignalSpy actions(slider.get(), &QSlider::actionTriggered);
        QSignalSpy moved(slider.get(), &QSlider::sliderMoved);
        // Taken before the press, as the knob's rectangle moves with the value.
        const QRect before = slider->knobRect();
        sendMouse(*slider, QEvent::MouseButtonPress, c.press, Qt::LeftButton, Qt::LeftButton);
        sendMouse(*slider, QEvent::MouseMove, c.to, Qt::NoButton, Qt::LeftButton);
        sendMouse(*slider, QEvent::MouseButtonRelease, c.to, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(slider->value(), c.expected);
        ASSERT_FALSE(moved.isEmpty());
        // The last sliderMoved must agree with the final value, also when the pointer ran past an
        // end: it reports the bounded 100 or -240.
        EXPECT_EQ(moved.last().first().toInt(), c.expected);
        EXPECT_FALSE(actions.isEmpty()) << "the owners hear a drag through actionTriggered";
        // Inside the range the knob is drawn where the pointer holds it.
        if (c.expected != slider->minimum() && c.expected != slider->maximum()) {
            // At an end the knob stops while the pointer goes on. Dragged to x = 400 the pointer
            // has moved 280 px and the knob only 112, so the two cannot be compared there.
            const bool horizontal = c.kind == QSliderKind::Panel;
            const int knobMoved = horizontal ? slider->knobRect().left() - before.left()
                                             : slider->knobRect().top() - before.top();
            const int pointerMoved = horizontal ? c.to.x() - c.press.x() : c.to.y() - c.press.y();
            // One pixel of play, because the value is a whole number of steps and its position is
            // cut to a whole pixel.
            EXPECT_NEAR(knobMoved, pointerMoved, 1);
        }
    }
}

TEST(FancyQSlider, KeysAndTheWheelStayTheSlidersOwn)
{
    // QAbstractSlider moves one single step per scroll line for each notch of 120. The number of
    // lines is a desktop setting, so it is asked for here instead of written into the table.
    const int notch = QApplication::wheelScrollLines();
    const struct
    {
        QSliderKind kind;
        int start;
        int key;         // 0: a wheel turn instead
        int wheelDelta;
        int expected;
    } cases[] = {
        {QSliderKind::Panel, 50, Qt::Key_Right, 0, 51},    {QSliderKind::Panel, 50, Qt::Key_Left, 0, 49},
        {QSliderKind::Panel, 50, Qt::Key_Up, 0, 51},       {QSliderKind::Panel, 50, Qt::Key_Down, 0, 49},
        {QSliderKind::Panel, 50, Qt::Key_PageUp, 0, 60},   {QSliderKind::Panel, 50, Qt::Key_PageDown, 0, 40},
        {QSliderKind::Panel, 50, Qt::Key_Home, 0, 0},      {QSliderKind::Panel, 50, Qt::Key_End, 0, 100},
        {QSliderKind::Panel, 100, Qt::Key_Right, 0, 100},  {QSliderKind::Gain, 0, Qt::Key_Up, 0, 1},
        {QSliderKind::Gain, 0, Qt::Key_Down, 0, -1},       {QSliderKind::Gain, 0, Qt::Key_End, 0, 240},
        {QSliderKind::Panel, 50, 0, 120, 50 + notch},      {QSliderKind::Panel, 50, 0, -120, 50 - notch},
        {QSliderKind::Gain, 0, 0, 120, notch},             {QSliderKind::Gain, 239, 0, 120, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", key " << c.key << ", wheel " << c.wheelDelta);
        const auto slider = makeQSlider(c.kind, c.start);
        QSignalSpy actions(slider.get(), &QSlider::actionTriggered);
        if (c.key != 0)
            QTest::keyClick(slider.get(), static_cast<Qt::Key>(c.key));
        else
            sendWheel(*slider, QPoint(5, 5), QPoint(0, c.wheelDelta));
        EXPECT_EQ(slider->value(), c.expected);
        // One action for each input, even when the value cannot move, as with the right arrow at
        // 100. An owner must expect actions that change nothing.
        EXPECT_EQ(actions.count(), 1);

        slider->setEnabled(false);
        // The first input has already moved the slider, so the disabled half compares with the
        // value reached and not with the start.
        const int before = slider->value();
        if (c.key != 0)
            QTest::keyClick(slider.get(), static_cast<Qt::Key>(c.key));
        else
            sendWheel(*slider, QPoint(5, 5), QPoint(0, c.wheelDelta));
        EXPECT_EQ(slider->value(), before) << "disabled";
    }
}

TEST(FancyQSlider, TheProgramsChangesTriggerNoAction)
{
    // The owners listen to actionTriggered, which only the user causes.
    const auto slider = makeQSlider(QSliderKind::Panel, 50);
    // setRange pulls 70 down to 60 and setMinimum leaves that alone; setValue(5) is then raised to
    // 10. The value changes several times, and none of it may look like a user's action.
    QSignalSpy actions(slider.get(), &QSlider::actionTriggered);
    slider->setValue(70);
    slider->setRange(0, 60);
    slider->setMinimum(10);
    slider->setValue(5);
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(actions.count(), 0);
}

// Every opaque pixel of `expected` shows at `at` in `image`.
void expectImageAt(const QImage& image, const QImage& expected, QPoint at, const char* what)
{
    // The fatal check leaves only this function, so the caller goes on with its next comparison.
    // It catches a misspelt resource path, which would otherwise give an image with no pixels to
    // compare.
    ASSERT_FALSE(expected.isNull()) << what;
    int compared = 0;
    int wrong = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            // Partly clear pixels are blended with what lies beneath, so their final colour is not
            // the one in the file. Pixels that fall outside the image are skipped as well.
            if (qAlpha(expected.pixel(x, y)) != 255 || !image.rect().contains(at + QPoint(x, y)))
                continue;
            ++compared;
            // Differences are counted and reported once; a check for each pixel could flood the
            // log with thousands of failures.
            wrong += image.pixel(at + QPoint(x, y)) != expected.pixel(x, y) ? 1 : 0;
        }
    }
    // If each pixel was skipped, zero differences would prove nothing.
    EXPECT_GT(compared, 0) << what;
    EXPECT_EQ(wrong, 0) << what << ": " << wrong << " of " << compared << " pixels differ";
}

QImage resourceImage(const QString& path)
{
    // A path that does not load gives a null image, and the conversion keeps it null for
    // expectImageAt to report. ARGB32 matches the format of sliderImage.
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

TEST(FancyQSlider, PaintsTheGrooveWholeAndTheKnobOfItsState)
{
    // The strength slider's groove is drawn 1:1 into (8, 8, 224, 24).
    const QString filled = QStringLiteral(":/main/zephrin/slider+scale-filled.png");
    const QString empty = QStringLiteral(":/main/disabled/slider+scale-empty.png");
    enum class State { Enabled, Hovered, HoveredThenLeft, Disabled };
    const struct
    {
        const char* name;
        State state;
        QString groove;
        QString knob;
    } cases[] = {
        {"enabled", State::Enabled, filled, QStringLiteral(":/main/zephrin/knob-enabled.png")},
        {"hovered", State::Hovered, filled, QStringLiteral(":/main/zephrin/knob-hovered.png")},
        {"left again", State::HoveredThenLeft, filled, QStringLiteral(":/main/zephrin/knob-enabled.png")},
        {"disabled", State::Disabled, empty, QStringLiteral(":/main/disabled/knob-disabled.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One value on each side of the middle puts the knob at x = 44 and x = 179. A groove that
        // changed its picture at the value would show the wrong one in a long stretch in at least
        // one of the two.
        for (const int value : {20, 80}) {
            const auto slider = makeQSlider(QSliderKind::Panel, value);
            // (230, 38) is off the knob at both values, as the knob covers rows 6 to 33 and ends
            // at x = 194 at most. So this slider lights its knob for a pointer anywhere over it,
            // where FancySlider asks for its hit area.
            if (c.state == State::Hovered || c.state == State::HoveredThenLeft)
                sendMouse(*slider, QEvent::MouseMove, QPoint(230, 38), Qt::NoButton, Qt::NoButton);
            if (c.state == State::HoveredThenLeft)
                sendLeave(*slider);
            if (c.state == State::Disabled)
                slider->setEnabled(false);
            const QImage image = sliderImage(*slider);
            const QImage groove = resourceImage(c.groove);
            const QPoint bars = slider->barsRect().topLeft();
            // The groove is whole on both sides of the knob: it does not split
            // at the value.
            const int knobLeft = slider->knobRect().left() - bars.x();
            expectImageAt(image, groove.copy(0, 0, knobLeft, groove.height()), bars, "groove left of the knob");
            const int knobEnd = knobLeft + slider->knobRect().width();
            expectImageAt(image, groove.copy(knobEnd, 0, groove.width() - knobEnd, groove.height()),
                          bars + QPoint(knobEnd, 0), "groove right of the knob");
            // The knob lies over the groove, so its opaque pixels must show unchanged. The
            // groove's columns behind it were left out above for that reason.
            expectImageAt(image, resourceImage(c.knob), slider->knobRect().topLeft(), "knob");
        }
    }
}

TEST(FancyQSlider, WithoutItsImagesPaintsNothing)
{
    const QString groove = QStringLiteral(":/main/zephrin/slider+scale-filled.png");
    const QString knob = QStringLiteral(":/main/zephrin/knob-hovered.png");
    // In each case at least one of the filled groove and the hovered knob is missing while the
    // other three images are given. The slider must then draw nothing at all, not just the parts
    // it has, even though the hovered knob is not needed at this moment.
    const struct
    {
        QString filled;
        QString hovered;
    } cases[] = {{QString(), QString()}, {groove, QString()}, {QString(), knob}};
    for (const auto& c : cases) {
        FancyQSlider slider;
        slider.setOrientation(Qt::Horizontal);
        slider.resize(240, 40);
        slider.setImages(c.filled, groove, knob, c.hovered, knob);
        const QImage image = sliderImage(slider);
        bool painted = false;
        // Both loops stop at the first pixel that is not fully clear.
        for (int y = 0; y < image.height() && !painted; ++y)
            for (int x = 0; x < image.width() && !painted; ++x)
                painted = qAlpha(image.pixel(x, y)) != 0;
        EXPECT_FALSE(painted);
    }
}

TEST(Sliders, Screenshot)
{
    // Holds the slider through its QWidget base, so both kinds fit one list; QWidget's virtual
    // destructor makes that deletion correct. A Shot can only be moved, which is why the lists are
    // filled with push_back.
    struct Shot
    {
        QString caption;
        std::unique_ptr<QWidget> widget;
    };
    std::vector<Shot> output;
    for (const double value : {-24.0, -12.0, 0.0, 12.0, 24.0})
        output.push_back({QStringLiteral("%1 dB").arg(value), makeOutputSlider(value)});
    {
        auto hovered = makeOutputSlider(6);
        // At value 6 the hit area starts at 18 * 212 / 48 = 79.5 and is 48 px high, so row 110 is
        // on the knob. A change of the value here needs a new row.
        sendMouse(*hovered, QEvent::MouseMove, QPoint(16, 110), Qt::NoButton, Qt::NoButton);
        output.push_back({QStringLiteral("hovered"), std::move(hovered)});
    }
    output.push_back({QStringLiteral("evenor 6"), makeOutputSlider(6, QStringLiteral("evenor"))});
    {
        auto disabled = makeOutputSlider(12);
        // Will appear at the minimum, since a disabled FancySlider does not show its value.
        disabled->setEnabled(false);
        output.push_back({QStringLiteral("disabled"), std::move(disabled)});
    }
    std::vector<Shot> gain;
    for (const int value : {240, 0, -240}) {
        gain.push_back({QStringLiteral("gain %1").arg(value), makeQSlider(QSliderKind::Gain, value)});
    }
    {
        auto disabled = makeQSlider(QSliderKind::Gain, 60);
        disabled->setEnabled(false);
        gain.push_back({QStringLiteral("disabled"), std::move(disabled)});
    }
    // Three to a row: the panel sliders are wide.
    std::vector<Shot> panel;
    for (const int value : {0, 50, 100})
        panel.push_back({QStringLiteral("strength %1").arg(value), makeQSlider(QSliderKind::Panel, value)});
    std::vector<Shot> panelStates;
    {
        auto hovered = makeQSlider(QSliderKind::Panel, 80);
        // The knob for 80 is at x = 179, far from this point; hovering anywhere over the slider is
        // enough.
        sendMouse(*hovered, QEvent::MouseMove, QPoint(5, 20), Qt::NoButton, Qt::NoButton);
        panelStates.push_back({QStringLiteral("hovered"), std::move(hovered)});
    }
    panelStates.push_back(
        {QStringLiteral("evenor 30"), makeQSlider(QSliderKind::Panel, 30, QStringLiteral("evenor"))});
    {
        auto disabled = makeQSlider(QSliderKind::Panel, 80);
        disabled->setEnabled(false);
        panelStates.push_back({QStringLiteral("disabled"), std::move(disabled)});
    }

    WidgetSheet& sheet = WidgetSheet::kit();
    // Adds the sliders from left to right and then closes the row. Each add is checked against the
    // widget's own size, and a failure names its caption without stopping the rest of the sheet.
    const auto addRow = [&sheet](std::vector<Shot>& shots) {
        for (Shot& shot : shots) {
            EXPECT_TRUE(WidgetSheet::showsWidget(sheet.add(*shot.widget, shot.caption), shot.widget->size()))
                << shot.caption.toStdString();
        }
        sheet.endRow();
    };
    // Calls on the sheet follow the reading order: a heading first, then the rows that belong to
    // it.
    sheet.heading(QStringLiteral("FancySlider"));
    addRow(output);
    sheet.heading(QStringLiteral("FancyQSlider"));
    addRow(gain);
    addRow(panel);
    addRow(panelStates);
}

} // namespace
