// The rotary knob: pointer angles, the snapped lit arc, circular dragging,
// the wheel and the glide toward values set by the program.
#include "fancyknob.h"
#include "widgetevents.h"
#include "widgetsheet.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Checks a rotary knob widget by driving it directly and comparing its value, its signals and its
// rendered picture with what they should be. Each test builds a knob in one of two setups, runs
// any glide to its end by firing the timer by hand, and then sends setters, mouse events or wheel
// events. What a knob draws is judged against pictures of other knobs at rest at known values, so
// a knob must be settled before it serves as a reference. The last test puts both setups on a
// sheet shared with the program's main function, which saves it once the tests have run.
enum class KnobKind { Band, Strength };

// As the wind remover's view sets up its knobs.
std::unique_ptr<FancyKnob> makeKnob(KnobKind kind, const QString& accent = QStringLiteral("zephrin"))
{
    auto knob = std::make_unique<FancyKnob>();
    if (kind == KnobKind::Strength) {
        knob->resize(128, 168);
        knob->setImages(QStringLiteral(":/plugins/%1/largeknob.png").arg(accent),
                        QStringLiteral(":/plugins/denoise/largeknob-indicator-off.png"),
                        QStringLiteral(":/plugins/%1/largeknob-indicator-on.png").arg(accent),
                        QStringLiteral(":/plugins/denoise/largeknob-mark.png"));
        // In order: start angle, sweep, inner radius, outer radius and number of segments. Angles
        // run anticlockwise from three o'clock, so the arc starts at 240 degrees and goes down by
        // 300 to -60.
        knob->setConfiguration(240, 300, 10, 66, 24);
    } else {
        knob->resize(72, 72);
        knob->setImages(QStringLiteral(":/plugins/denoise/smallknob.png"),
                        QStringLiteral(":/plugins/denoise/wheel-small-base-empty.png"),
                        QStringLiteral(":/plugins/%1/wheel-small-base-filled.png").arg(accent),
                        QStringLiteral(":/plugins/denoise/smallknob-mark.png"));
        // With zero segments the lit arc is continuous and does not snap. It runs from 225 down by
        // 270 to -45.
        knob->setConfiguration(225, 270, 5, 58, 0);
    }
    // With this range one unit is 2.7 degrees on the small knob and 3 on the strength knob. The
    // expected angles and drag distances in the tests below rest on that.
    knob->setMinValue(0);
    knob->setMaxValue(100);
    return knob;
}

// Looks the timer up by type among the knob's children, so it relies on the glide timer being the
// one QTimer there. A second one could be returned in its place.
QTimer* glideTimer(FancyKnob& knob)
{
    QTimer* timer = knob.findChild<QTimer*>();
    EXPECT_NE(timer, nullptr);
    return timer;
}

// One 30 ms step of the glide, without waiting for it.
void tick(FancyKnob& knob)
{
    // Emits the timer's signal by name, and the connected slots run before the call returns. The
    // timer itself is left as it was, so it stops being active only if the knob stops it.
    QMetaObject::invokeMethod(glideTimer(knob), "timeout");
}

void settle(FancyKnob& knob)
{
    // The bound turns a glide that does not end into a failure instead of a hang. At 20 units a
    // tick, the whole range of 0 to 100 takes five.
    for (int i = 0; i < 100 && glideTimer(knob)->isActive(); ++i)
        tick(knob);
    ASSERT_FALSE(glideTimer(knob)->isActive());
}

// Gives a knob at rest, with its drawn value equal to its set value. Callers attach their signal
// spies afterwards, so nothing from this preparation is counted.
std::unique_ptr<FancyKnob> settledKnob(KnobKind kind, double value, double minimum = 0, double maximum = 100)
{
    auto knob = makeKnob(kind);
    // The range goes first because a set value is held to the limits in force: 150 on a range of 0
    // to 100 ends at 100. The value must meet its final limits.
    knob->setMinValue(minimum);
    knob->setMaxValue(maximum);
    knob->setCurValue(value);
    settle(*knob);
    return knob;
}

// The expected angle is the start angle minus the screen's clockwise angle, brought into 0 to 360.
// At twelve o'clock, 225 - 270 = -45 becomes 315.
TEST(FancyKnob, PointerAngleFallsClockwiseFromTheStartAngle)
{
    // Small knob: centre (35, 35), start 225, radii 5 and 58. The screen's
    // clockwise angle of each point is in the comment.
    const auto knobOwner = makeKnob(KnobKind::Band);
    const FancyKnob& knob = *knobOwner;
    const struct
    {
        QPointF point;
        // Lifts the outer limit only. A point inside the inner radius has no angle either way, as
        // the case 3 px from the centre shows.
        bool ignoreOuterRadius;
        double expected;
    } cases[] = {
        {{45, 35}, false, 225},   // 0: three o'clock
        {{45, 45}, false, 180},   // 45
        {{35, 45}, false, 135},   // 90
        {{25, 45}, false, 90},    // 135
        {{25, 35}, false, 45},    // 180
        {{25, 25}, false, 0},     // 225: the start angle itself
        {{35, 25}, false, 315},   // 270
        {{45, 25}, false, 270},   // 315
        {{45, 34}, false, 225 + std::atan(0.1) * 180 / M_PI},   // just above three o'clock
        {{45, 36}, false, 225 - std::atan(0.1) * 180 / M_PI},   // just below
        {{35, 38}, true, FancyKnob::kNoAngle},                  // 3 px: inside the inner radius
        {{35, 40}, false, 135},                                 // on the inner radius
        {{93, 35}, false, 225},                                 // on the outer radius
        {{94, 35}, false, FancyKnob::kNoAngle},                 // beyond it
        {{94, 35}, true, 225},                                  // beyond it, while dragging
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(knob.calcAngle(c.point, c.ignoreOuterRadius), c.expected, 1e-4)
            << "at " << c.point.x() << "," << c.point.y();
    }
}

// The end before snapping is the start angle minus the value's share of the sweep: for 2 on the
// strength knob, 240 - 6 = 234. Snap positions lie 12.604 degrees apart, so the next one below
// 241.98 is 229.375. A snapped end past the start is brought back to 240, which is an empty arc.
// Between 80 and 81 the end goes from 2.5 to -12.604, a jump of 15.1 degrees.
TEST(FancyKnob, TheLitArcEndsAtTheSnappedSegment)
{
    // Strength knob: 24 segments of (300 + 2.5) / 24 = 12.604 degrees. The
    // first values snap just past the start and so light nothing; the snap
    // jumps by more than a segment where the end crosses 0 degrees.
    const auto strength = makeKnob(KnobKind::Strength);
    const auto band = makeKnob(KnobKind::Band);
    auto offsetRange = makeKnob(KnobKind::Band);
    // The share is counted from the minimum and not from zero: (35 - 10) / (60 - 10) is one half,
    // and 225 - 135 gives 90.
    offsetRange->setMaxValue(60);
    offsetRange->setMinValue(10);
    const struct
    {
        const FancyKnob* knob;
        double value;
        double expected;
    } cases[] = {
        {strength.get(), 0, 240},        // snaps to 241.98: empty
        {strength.get(), 1, 240},        // end 237, still 241.98: empty
        {strength.get(), 2, 229.375},    // end 234: one segment lit
        {strength.get(), 50, 90.729},
        {strength.get(), 80, 2.5},       // end 0
        {strength.get(), 81, -12.604},   // end -3
        {strength.get(), 100, -63.021},  // a sweep of 303 degrees
        {band.get(), 0, 225},            // continuous
        {band.get(), 50, 90},
        {band.get(), 100, -45},
        {offsetRange.get(), 35, 90},     // halfway through 10 to 60
    };
    // The value is passed in as an argument, so these knobs need no settling and their own current
    // value plays no part.
    for (const auto& c : cases)
        EXPECT_NEAR(c.knob->litArcEndAngle(c.value), c.expected, 1e-3) << "value " << c.value;
}

TEST(FancyKnob, PaintsTheRingLitClockwiseFromTheStartToTheArcsEnd)
{
    // Samples the ring every 5 degrees: lit (as at the maximum) inside the
    // arc, unlit (as at the minimum) outside it.
    for (const KnobKind kind : {KnobKind::Band, KnobKind::Strength}) {
        SCOPED_TRACE(kind == KnobKind::Band ? "small knob" : "strength knob");
        // These two pictures are the whole reference: a pixel belongs to the lighting part of the
        // ring exactly where they differ.
        const QImage unlit = picture(*settledKnob(kind, 0));
        const QImage lit = picture(*settledKnob(kind, 100));
        const double startAngle = kind == KnobKind::Band ? 225 : 240;
        // Dial centre and the ring's mid radius on the centre row.
        const int edge = (unlit.height() - unlit.width()) / 2;
        // The dial is a square as wide as the knob, centred in its height. For 128 by 168 the
        // margin is 20 and the centre (63, 83); for 72 by 72 it is (35, 35).
        const QPoint centre((unlit.width() - 1) / 2, (2 * edge + unlit.width() - 1) / 2);
        // Walks in from the left edge along the centre row. The first differing pixel is the
        // ring's outer edge and the next equal one lies just inside the ring. This works because
        // nine o'clock is within the travel of both setups.
        int outer = 0;
        while (outer < centre.x() && unlit.pixel(outer, centre.y()) == lit.pixel(outer, centre.y()))
            ++outer;
        int inner = outer;
        while (inner < centre.x() && unlit.pixel(inner, centre.y()) != lit.pixel(inner, centre.y()))
            ++inner;
        ASSERT_LT(outer, centre.x()) << "the ring lights up at the maximum";
        // The ring covers the pixels from outer to inner - 1, so their mean is its middle. With
        // outer 10 and inner 16 that is 12.5.
        const double radius = centre.x() - (outer + inner - 1) / 2.0;

        for (const double value : {0.0, 1.0, 2.0, 25.0, 50.0, 81.0, 100.0}) {
            const auto knob = settledKnob(kind, value);
            const QImage image = picture(*knob);
            // The sweep comes from the same function the previous test checks by number, so this
            // test concerns only whether the painting follows it.
            const double sweep = startAngle - knob->litArcEndAngle(value);
            int sampled = 0;
            for (int theta = 0; theta < 360; theta += 5) {
                // Turns an anticlockwise screen angle into degrees travelled clockwise from the
                // start. The 720 keeps the dividend positive, since fmod keeps its sign: with
                // start 225 and theta 355, 590 becomes 230.
                const double clockwise = std::fmod(startAngle - theta + 720.0, 360.0);
                if (clockwise < 4 || clockwise > 356 || std::abs(clockwise - sweep) < 4)
                    continue; // too near an edge of the arc
                // The sine is subtracted because y grows downward on the screen while theta grows
                // anticlockwise.
                const QPoint at(qRound(centre.x() + radius * std::cos(theta * M_PI / 180)),
                                qRound(centre.y() - radius * std::sin(theta * M_PI / 180)));
                if (unlit.pixel(at) == lit.pixel(at))
                    continue; // between segments, or beyond the knob's travel
                ++sampled;
                const QRgb expected = clockwise < sweep ? lit.pixel(at) : unlit.pixel(at);
                EXPECT_EQ(image.pixel(at), expected) << "value " << value << ", " << theta << " degrees";
            }
            // Guards against an empty pass: if the two skips above dropped nearly every sample,
            // the comparisons would prove nothing.
            EXPECT_GT(sampled, 20);
        }
    }
}

// Each tick moves the drawn value by at most 20 and the last step is cut to land on the target.
// Turned round at 40 with a target of 10, it draws 20 and then 10. Setting a minimum during a
// glide makes the next tick draw the target at once.
TEST(FancyKnob, GlidesTwentyUnitsPerTickTowardValuesSetByTheProgram)
{
    enum class Op { SetValue, SetMin, SetMax, Tick };
    struct Step
    {
        Op op;
        double arg; // the value set, or for a tick the value drawn after it
    };
    const struct
    {
        const char* name;
        double start;
        std::vector<Step> steps;
        double finalValue;
    } cases[] = {
        {"from 0 to 80",
         0,
         {{Op::SetValue, 80}, {Op::Tick, 20}, {Op::Tick, 40}, {Op::Tick, 60}, {Op::Tick, 80}},
         80},
        {"turned round from where it is drawn",
         0,
         {{Op::SetValue, 80}, {Op::Tick, 20}, {Op::Tick, 40}, {Op::SetValue, 10}, {Op::Tick, 20}, {Op::Tick, 10}},
         10},
        {"beyond the maximum, in five ticks",
         0,
         {{Op::SetValue, 150}, {Op::Tick, 20}, {Op::Tick, 40}, {Op::Tick, 60}, {Op::Tick, 80}, {Op::Tick, 100}},
         100},
        {"down to a lowered maximum",
         100,
         {{Op::SetMax, 50}, {Op::Tick, 80}, {Op::Tick, 60}, {Op::Tick, 50}},
         50},
        {"a new minimum ends the glide",
         0,
         {{Op::SetValue, 80}, {Op::Tick, 20}, {Op::SetMin, 10}, {Op::Tick, 80}},
         80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto knob = settledKnob(KnobKind::Band, c.start);
        QSignalSpy spy(knob.get(), &FancyKnob::valueChanged);
        int ticks = 0;
        for (const Step& step : c.steps) {
            switch (step.op) {
            case Op::SetValue:
                knob->setCurValue(step.arg);
                break;
            case Op::SetMin:
                knob->setMinValue(step.arg);
                break;
            case Op::SetMax:
                knob->setMaxValue(step.arg);
                break;
            case Op::Tick:
                tick(*knob);
                ++ticks;
                // Comparing addresses finds the last step, so each case must end with a tick. The
                // timer has to run on after the earlier ticks and stop with the one that reaches
                // the target.
                EXPECT_EQ(glideTimer(*knob)->isActive(), &step != &c.steps.back()) << "tick " << ticks;
                // A glide from above a lowered maximum draws beyond the range,
                // which no knob at rest shows.
                if (step.arg <= knob->maxValue()) {
                    // The reference takes the range as it is now, because a changed limit moves
                    // the angle at which the same value is drawn.
                    const auto reference = settledKnob(KnobKind::Band, step.arg, knob->minValue(), knob->maxValue());
                    EXPECT_EQ(picture(*knob), picture(*reference)) << "tick " << ticks << " draws " << step.arg;
                }
                break;
            }
            if (step.op == Op::SetValue) {
                EXPECT_TRUE(glideTimer(*knob)->isActive());
                EXPECT_EQ(glideTimer(*knob)->interval(), 30);
            }
        }
        EXPECT_DOUBLE_EQ(knob->curValue(), c.finalValue);
        EXPECT_EQ(spy.count(), 0) << "setters never signal";
    }
}

TEST(FancyKnob, SettingTheCurrentValueChangesNothing)
{
    const auto knob = settledKnob(KnobKind::Band, 40);
    PaintCounter counter(*knob);
    ASSERT_TRUE(counter.showWidget());
    QSignalSpy spy(knob.get(), &FancyKnob::valueChanged);

    knob->setCurValue(40);
    // Repaints are posted to the event loop, so one wrongly asked for would be counted only once
    // the events are processed.
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_FALSE(glideTimer(*knob)->isActive());

    // The counterpart to the check above: a real change must paint, which shows that the counter
    // would have seen a repaint.
    knob->setCurValue(41);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(spy.count(), 0);

    // A minimum above the value moves the value up to it, silently.
    knob->setMinValue(60);
    // Read without a tick or event processing in between, so the value has to move at once.
    EXPECT_DOUBLE_EQ(knob->curValue(), 60);
    EXPECT_EQ(spy.count(), 0);
}

TEST(FancyKnob, TurnsWithACircularDrag)
{
    // Small knob, centre (35, 35), 0 to 100 over 270 degrees: a quarter turn
    // is 33.33. The points lie on the axes and diagonals 14 to 20 px out.
    const double quarter = 100.0 / 3.0;
    const struct
    {
        const char* name;
        double start;
        Qt::MouseButton button;
        QPoint press;
        // Each move turns the knob by the angle since the previous one, taken the short way round.
        // From (35, 15) to (21, 21) the angle goes from 315 to 0; the raw -315 counts as 45
        // anticlockwise, or 16.67 units. A difference of exactly 180 keeps its sign, so half a
        // turn and its return cancel out.
        std::vector<QPoint> moves;
        double expected;
        // Counts the moves that have both an angle and an earlier angle to measure from, not
        // changes of value. A knob held at its end still signals, hence four in that case. A press
        // or move without an angle clears the starting point, so the next valid point only sets a
        // new one.
        int signalCount;
    } cases[] = {
        {"clockwise", 50, Qt::LeftButton, {35, 15}, {{49, 21}, {55, 35}}, 50 + quarter, 2},
        {"anticlockwise", 50, Qt::LeftButton, {55, 35}, {{49, 21}, {35, 15}}, 50 - quarter, 2},
        {"anticlockwise over the start angle", 50, Qt::LeftButton, {35, 15}, {{21, 21}, {15, 35}}, 50 - quarter, 2},
        {"clockwise over the start angle", 50, Qt::LeftButton, {15, 35}, {{21, 21}, {35, 15}}, 50 + quarter, 2},
        {"anticlockwise over three o'clock", 50, Qt::LeftButton, {35, 55}, {{49, 49}, {55, 35}}, 50 - quarter, 2},
        {"clockwise over twelve o'clock", 50, Qt::LeftButton, {21, 21}, {{35, 15}, {49, 21}}, 50 + quarter, 2},
        {"half a turn in one move counts clockwise", 0, Qt::LeftButton, {55, 35}, {{15, 35}}, 2 * quarter, 1},
        {"and back", 100, Qt::LeftButton, {15, 35}, {{55, 35}}, 100 - 2 * quarter, 1},
        {"held at the end, then turned back at once",
         50,
         Qt::LeftButton,
         {35, 15},
         {{55, 35}, {35, 55}, {15, 35}, {35, 55}},
         100 - quarter,
         4},
        {"pressed in the inner circle: turns once outside it",
         50,
         Qt::LeftButton,
         {35, 35},
         {{35, 33}, {35, 15}, {55, 35}},
         50 + quarter,
         1},
        {"through the inner circle: pauses, no jump",
         50,
         Qt::LeftButton,
         {35, 15},
         {{35, 33}, {35, 55}, {15, 35}},
         50 + quarter,
         1},
        {"beyond the outer radius while dragging", 50, Qt::LeftButton, {35, 15}, {{105, 35}}, 50 + quarter, 1},
        {"pressed beyond the outer radius", 50, Qt::LeftButton, {35, -25}, {{55, 35}, {35, 55}}, 50 + quarter, 1},
        {"the right button", 50, Qt::RightButton, {35, 15}, {{55, 35}, {35, 55}}, 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto knob = settledKnob(KnobKind::Band, c.start);
        QSignalSpy spy(knob.get(), &FancyKnob::valueChanged);
        sendMouse(*knob, QEvent::MouseButtonPress, c.press, c.button, c.button);
        // In a move no button changes state, so the held button is passed only in the set of
        // pressed ones, as Qt reports it.
        for (const QPoint& at : c.moves)
            sendMouse(*knob, QEvent::MouseMove, at, Qt::NoButton, c.button);
        sendMouse(*knob, QEvent::MouseButtonRelease, c.moves.back(), c.button, Qt::NoButton);
        EXPECT_NEAR(knob->curValue(), c.expected, 1e-6);
        // Stops the case on a wrong count, so that reading the last signal below cannot reach into
        // an empty list.
        ASSERT_EQ(spy.count(), c.signalCount);
        if (c.signalCount > 0) {
            EXPECT_NEAR(spy.last().first().toDouble(), c.expected, 1e-6);
        }
        EXPECT_FALSE(glideTimer(*knob)->isActive()) << "a drag does not glide";
    }
}

// A notch is 120 eighths of a degree, or 15 degrees. A delta of 60 is 7.5 degrees, rounded to 8,
// which is nearer one step than none; -60 becomes -7, which is nearer none.
TEST(FancyKnob, TurnsOneUnitPerWheelNotchWithinTheOuterRadius)
{
    // Degrees are rounded halves upward before the steps: half a notch up
    // is one step, half a notch down none.
    const struct
    {
        KnobKind kind;
        double start;
        // The outer radius itself still counts: (63, 149) is 66 px from the strength knob's centre
        // and turns it, while (63, 150) is 67 px away and does not.
        QPoint at;
        QPoint delta;
        double expected;
        // Depends on where the pointer is and not on whether the value changes. A turn against the
        // end of the range is taken and signalled with the same value.
        bool taken;
    } cases[] = {
        {KnobKind::Band, 50, {35, 20}, {0, 120}, 51, true},
        {KnobKind::Band, 50, {35, 20}, {0, -120}, 49, true},
        {KnobKind::Band, 50, {35, 20}, {0, 360}, 53, true},
        {KnobKind::Band, 50, {35, 20}, {0, 60}, 51, true},
        {KnobKind::Band, 50, {35, 20}, {0, -60}, 50, true},
        {KnobKind::Band, 50, {35, 20}, {0, 4}, 50, true},
        {KnobKind::Band, 50, {35, 20}, {120, 0}, 50, true}, // sideways: signalled, unchanged
        {KnobKind::Band, 100, {35, 20}, {0, 120}, 100, true},
        {KnobKind::Band, 0, {35, 20}, {0, -120}, 0, true},
        // Strength knob: centre (63, 83), outer radius 66.
        {KnobKind::Strength, 50, {63, 149}, {0, 120}, 51, true},
        {KnobKind::Strength, 50, {63, 150}, {0, 120}, 50, false},
        {KnobKind::Strength, 50, {63, 2}, {0, -120}, 50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", delta " << c.delta.x() << "," << c.delta.y()
                                        << " at " << c.at.x() << "," << c.at.y());
        const auto knob = settledKnob(c.kind, c.start);
        QSignalSpy spy(knob.get(), &FancyKnob::valueChanged);
        EXPECT_EQ(sendWheel(*knob, c.at, c.delta), c.taken) << "an untaken turn is left to the parent";
        EXPECT_DOUBLE_EQ(knob->curValue(), c.expected);
        ASSERT_EQ(spy.count(), c.taken ? 1 : 0);
        if (c.taken) {
            EXPECT_DOUBLE_EQ(spy.first().first().toDouble(), c.expected);
        }
    }
}

// Disabling changes the drawing but not the value: the knob looks as it would at 0 and still holds
// 80.
TEST(FancyKnob, ADisabledKnobDrawsTheMinimumAndIgnoresThePointer)
{
    for (const KnobKind kind : {KnobKind::Band, KnobKind::Strength}) {
        const auto knob = settledKnob(kind, 80);
        const QImage enabled = picture(*knob);
        knob->setEnabled(false);
        EXPECT_EQ(picture(*knob), picture(*settledKnob(kind, 0)));
        // Shows that 80 and the minimum do look different, without which the comparison above
        // would pass for any drawing.
        EXPECT_NE(picture(*knob), enabled);

        QSignalSpy spy(knob.get(), &FancyKnob::valueChanged);
        // Both points are about 20 px from the centre, between the inner and outer radii of either
        // setup, so an enabled knob would turn.
        const QPoint top(knob->width() / 2, knob->height() / 2 - 20);
        const QPoint right(knob->width() / 2 + 20, knob->height() / 2);
        sendMouse(*knob, QEvent::MouseButtonPress, top, Qt::LeftButton, Qt::LeftButton);
        sendMouse(*knob, QEvent::MouseMove, right, Qt::NoButton, Qt::LeftButton);
        sendMouse(*knob, QEvent::MouseButtonRelease, right, Qt::LeftButton, Qt::NoButton);
        sendWheel(*knob, top, QPoint(0, 120));
        EXPECT_DOUBLE_EQ(knob->curValue(), 80);
        EXPECT_EQ(spy.count(), 0);
    }
}

TEST(FancyKnob, Screenshot)
{
    struct Shot
    {
        QString caption;
        std::unique_ptr<FancyKnob> knob;
    };
    std::vector<Shot> strength;
    std::vector<Shot> band;
    // Includes the snapping cases: 0 and 1 show an empty arc and 2 shows the first lit segment.
    for (const double value : {0.0, 1.0, 2.0, 50.0, 100.0})
        strength.push_back({QStringLiteral("strength %1").arg(value), settledKnob(KnobKind::Strength, value)});
    {
        // Built by hand because settledKnob has no parameter for the accent.
        auto other = makeKnob(KnobKind::Strength, QStringLiteral("plosik"));
        other->setCurValue(80);
        settle(*other);
        strength.push_back({QStringLiteral("plosik 80"), std::move(other)});
    }
    {
        auto disabled = settledKnob(KnobKind::Strength, 80);
        disabled->setEnabled(false);
        strength.push_back({QStringLiteral("disabled at 80"), std::move(disabled)});
    }
    for (const double value : {0.0, 25.0, 50.0, 75.0, 100.0})
        band.push_back({QStringLiteral("band %1").arg(value), settledKnob(KnobKind::Band, value)});
    {
        // Left unsettled on purpose: two ticks of 20 from 0 draw the knob at 40 on its way to 100.
        auto gliding = settledKnob(KnobKind::Band, 0);
        gliding->setCurValue(100);
        tick(*gliding);
        tick(*gliding);
        band.push_back({QStringLiteral("gliding at 40"), std::move(gliding)});
    }
    {
        auto disabled = settledKnob(KnobKind::Band, 80);
        disabled->setEnabled(false);
        band.push_back({QStringLiteral("disabled at 80"), std::move(disabled)});
    }

    WidgetSheet& sheet = WidgetSheet::kit();
    sheet.heading(QStringLiteral("FancyKnob"));
    // Goes through pointers because an initializer list copies its elements, and a row that owns
    // its knobs cannot be copied.
    for (std::vector<Shot>* row : {&strength, &band}) {
        for (Shot& shot : *row) {
            EXPECT_TRUE(WidgetSheet::showsWidget(sheet.add(*shot.knob, shot.caption), shot.knob->size()))
                << shot.caption.toStdString();
        }
        sheet.endRow();
    }
}

} // namespace
