// The main window's output columns: the gain control with its undo entries
// and the level meter with its held peak.
#include "outputgainwidget.h"
#include "outputlevelwidget.h"

#include "AUBase.h"
#include "UndoManager.h"
#include "fancydiscretelevelview.h"
#include "fancydisplay.h"
#include "fancylineedit.h"
#include "fancyqslider.h"
#include "outputvalidator.h"
#include "widgetevents.h"
#include "widgetsheet.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The text under which the history lists a gain change; the tests compare whole lists of it, so
// they check the number of entries as well.
const QString kLabel = QStringLiteral("Main output gain change");

// A state is the bare bytes of one float. The copy reads four bytes without looking at the size,
// so callers first assert that the state holds that many.
float stateValue(const std::vector<char>& state)
{
    float value = 0.0f;
    std::memcpy(&value, state.data(), sizeof(float));
    return value;
}

// Keeps the states the history hands back, to see what an entry holds.
class RecordingGainWidget : public OutputGainWidget
{
public:
    using OutputGainWidget::OutputGainWidget;

    // Called by the history with isUndo true for an undo and false for a redo. The state is
    // recorded before it is moved on to the base class, because afterwards the local vector no
    // longer reliably holds it.
    void setState(std::vector<char> state, bool isUndo) override
    {
        states.push_back(state);
        undoFlags.push_back(isUndo);
        OutputGainWidget::setState(std::move(state), isUndo);
    }

    // Runs parallel to undoFlags: the same index in both belongs to the same call.
    std::vector<std::vector<char>> states;
    std::vector<bool> undoFlags;
};

// The history's merge window on a clock the test moves.
class OutputGainTest : public ::testing::Test
{
protected:
    // The history is one instance shared by all tests, so it is emptied before the widget exists.
    // The slider and the field are found by object name and belong to the widget. The spy comes
    // last, so it counts only what a test causes.
    void SetUp() override
    {
        UndoManager::getInstance().clear();
        // The clock reads a member of this fixture and must be replaced before the fixture is
        // gone, which TearDown does.
        UndoManager::getInstance().setClockForTesting([this] { return m_nowMs; });
        widget = std::make_unique<RecordingGainWidget>();
        widget->resize(70, 567);
        widget->show();
        slider = widget->findChild<FancyQSlider*>(QStringLiteral("sliderGain"));
        field = widget->findChild<FancyLineEdit*>(QStringLiteral("editGain"));
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(field, nullptr);
        spy = std::make_unique<QSignalSpy>(widget.get(), &OutputGainWidget::valueChanged);
    }

    // The spy goes before the widget it watches, and the widget before the history is cleared. The
    // clock is replaced last, so whatever the widget does while it is destroyed still finds a
    // working one.
    void TearDown() override
    {
        spy.reset();
        widget.reset();
        UndoManager::getInstance().clear();
        // Static, so the replacement clock outlives the fixture. It is started once only:
        // restarting it for each test would make its time jump back.
        static QElapsedTimer realClock;
        if (!realClock.isValid())
            realClock.start();
        UndoManager::getInstance().setClockForTesting([] { return realClock.elapsed(); });
    }

    // Moves the history's clock without sleeping, so merging depends on the numbers in a test and
    // not on the speed of the machine.
    void wait(qint64 ms) { m_nowMs += ms; }

    // A drag through the slider's own handling: down, moves, up.
    void drag(std::initializer_list<int> positions, qint64 stepMs = 100)
    {
        // While the slider is down, each setSliderPosition counts as a move by the user and, with
        // tracking on, changes the value at once. The clock advances before each move, so the
        // first one also lies stepMs after whatever came before.
        slider->setSliderDown(true);
        for (const int position : positions) {
            wait(stepMs);
            slider->setSliderPosition(position);
        }
        slider->setSliderDown(false);
    }

    // Selecting everything makes the keys replace the old text, and Return commits the edit.
    void type(const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // NaN equals nothing, so a comparison with the last signal fails when no signal came, instead
    // of matching a plausible 0.
    float lastSignal() const { return spy->isEmpty() ? std::nanf("") : spy->last().at(0).toFloat(); }

    QStringList undoList() const { return UndoManager::getInstance().actions(true); }
    QStringList redoList() const { return UndoManager::getInstance().actions(false); }

    // Owns the slider and the field below; both pointers dangle once a test resets the widget.
    std::unique_ptr<RecordingGainWidget> widget;
    FancyQSlider* slider = nullptr;
    FancyLineEdit* field = nullptr;
    std::unique_ptr<QSignalSpy> spy;

private:
    // The time in milliseconds that the history sees; only wait() advances it.
    qint64 m_nowMs = 1000000;
};

TEST_F(OutputGainTest, StartsAtZeroWithNothingRecorded)
{
    // The slider counts tenths of a decibel, so ±240 stands for ±24 dB.
    EXPECT_EQ(slider->minimum(), -240);
    EXPECT_EQ(slider->maximum(), 240);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(slider->orientation(), Qt::Vertical);
    EXPECT_EQ(slider->knobOffsetX(), 6);
    EXPECT_EQ(slider->focusPolicy(), Qt::NoFocus);
    EXPECT_FLOAT_EQ(field->floatValue(), 0.0f);
    EXPECT_FALSE(field->text().isEmpty());
    EXPECT_FLOAT_EQ(widget->value(), 0.0f);
    EXPECT_TRUE(undoList().isEmpty());
    EXPECT_EQ(widget->width(), 70);
    EXPECT_EQ(slider->width(), 40);
    EXPECT_EQ(field->size(), QSize(56, 24));
}

// Both ends of the range belong to it: 24 passes and 24.1 does not.
TEST_F(OutputGainTest, FieldAcceptsOnlyTheGainRange)
{
    const auto* validator = dynamic_cast<const OutputValidator*>(field->validator());
    ASSERT_NE(validator, nullptr);
    const struct
    {
        const char* text;
        bool acceptable;
    } cases[] = {
        {"0", true},    {"24", true},     {"-24", true},  {"12.5", true}, {"-24.0", true},
        {"24.1", false}, {"-24.1", false}, {"30", false}, {"-100", false},
    };
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.text);
        // validate() takes the text and the cursor position by reference and may change them,
        // hence a fresh copy of both for each case. Only Acceptable counts as a yes; Invalid and
        // Intermediate are not told apart.
        int pos = text.size();
        EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.acceptable) << c.text;
    }
}

TEST_F(OutputGainTest, SetValueMovesBothWithoutEntryOrSignal)
{
    const struct
    {
        float dB;
        int tenths;
    } cases[] = {{6.0f, 60}, {12.5f, 125}, {-0.1f, -1}, {-24.0f, -240}, {24.0f, 240}, {0.19f, 1}, {-0.19f, -1}, {0.0f, 0}};
    for (const auto& c : cases) {
        widget->setValue(c.dB);
        EXPECT_EQ(slider->value(), c.tenths) << c.dB;
        EXPECT_NEAR(field->floatValue(), c.dB, 0.051) << c.dB;
        EXPECT_FLOAT_EQ(widget->value(), c.tenths / 10.0f) << c.dB;
    }
    // Checked after all the cases, so not one of the calls may have signalled or left an entry.
    EXPECT_EQ(spy->count(), 0);
    EXPECT_TRUE(undoList().isEmpty());
}

// The six moves are 100 ms apart, and each falls into the merge window of the one before.
// Listeners still hear every move, so there are six signals but a single entry.
TEST_F(OutputGainTest, OneDragIsOneEntryUndoneAndRedoneThroughSetState)
{
    drag({10, 20, 30, 40, 50, 60});
    EXPECT_EQ(slider->value(), 60);
    EXPECT_FLOAT_EQ(field->floatValue(), 6.0f);
    EXPECT_EQ(undoList(), QStringList{kLabel});
    ASSERT_EQ(spy->count(), 6);
    EXPECT_FLOAT_EQ(spy->at(0).at(0).toFloat(), 1.0f);
    EXPECT_FLOAT_EQ(lastSignal(), 6.0f);

    // Undo hands the entry's state to setState, which moves slider and field and signals the new
    // gain, so the spy goes from 6 to 7. The entry then changes over to the redo list.
    UndoManager::getInstance().undo();
    ASSERT_EQ(widget->states.size(), 1u);
    ASSERT_EQ(widget->states[0].size(), 4u);
    EXPECT_FLOAT_EQ(stateValue(widget->states[0]), 0.0f); // the gain before the drag
    EXPECT_TRUE(widget->undoFlags[0]);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_FLOAT_EQ(field->floatValue(), 0.0f);
    EXPECT_EQ(spy->count(), 7);
    EXPECT_FLOAT_EQ(lastSignal(), 0.0f);
    EXPECT_TRUE(undoList().isEmpty());
    EXPECT_EQ(redoList(), QStringList{kLabel});

    UndoManager::getInstance().redo();
    ASSERT_EQ(widget->states.size(), 2u);
    ASSERT_EQ(widget->states[1].size(), 4u);
    // The redo state holds the gain at the end of the drag, not that of its first move.
    EXPECT_FLOAT_EQ(stateValue(widget->states[1]), 6.0f);
    EXPECT_FALSE(widget->undoFlags[1]);
    EXPECT_EQ(slider->value(), 60);
    EXPECT_FLOAT_EQ(field->floatValue(), 6.0f);
    EXPECT_FLOAT_EQ(lastSignal(), 6.0f);
    EXPECT_EQ(undoList(), QStringList{kLabel});
    EXPECT_TRUE(redoList().isEmpty());
}

// The second move comes 700 ms after the first, 600 from wait() and 100 from the drag's own step,
// which is outside the merge window. Each undo therefore goes back one drag: from -50 to 30, then
// to 0.
TEST_F(OutputGainTest, MovesFarApartAreSeparateSteps)
{
    drag({30});
    wait(600);
    drag({-50});
    EXPECT_EQ(undoList(), (QStringList{kLabel, kLabel}));

    UndoManager::getInstance().undo();
    EXPECT_EQ(slider->value(), 30);
    UndoManager::getInstance().undo();
    EXPECT_EQ(slider->value(), 0);
    EXPECT_FLOAT_EQ(lastSignal(), 0.0f);
}

// Only 20 ms pass between the two moves, well inside the merge window, yet the new move must not
// join the entry that was undone. It gets an entry of its own, starting from 0, and the redo list
// is emptied.
TEST_F(OutputGainTest, AMoveAfterAnUndoStartsANewEntry)
{
    drag({40});
    UndoManager::getInstance().undo();
    wait(10);
    drag({-20}, 10);
    EXPECT_EQ(undoList(), QStringList{kLabel});
    EXPECT_TRUE(redoList().isEmpty());
    UndoManager::getInstance().undo();
    EXPECT_EQ(slider->value(), 0);
}

TEST_F(OutputGainTest, StepsAndAMouseDragReachTheHistory)
{
    // One step is one tenth, 0.1 dB, and reaches the history without the slider ever being held
    // down.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_FLOAT_EQ(lastSignal(), 0.1f);
    EXPECT_EQ(undoList(), QStringList{kLabel});
    // The cleared history and the 600 ms keep the step from merging with the mouse drag. The
    // slider itself stays at 1, which is why the undo at the end returns to 1 and not to 0.
    UndoManager::getInstance().clear();
    wait(600);

    // Up from the knob's centre: the maximum is at the top.
    const QPoint from = slider->knobRect().center();
    // The moves name no button of their own but report the left one as held, as real mouse moves
    // do. The clock stands still during the drag, so all the moves merge into one entry.
    sendMouse(*slider, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int dy = 10; dy <= 60; dy += 10)
        sendMouse(*slider, QEvent::MouseMove, from - QPoint(0, dy), Qt::NoButton, Qt::LeftButton);
    sendMouse(*slider, QEvent::MouseButtonRelease, from - QPoint(0, 60), Qt::LeftButton);
    EXPECT_GT(slider->value(), 1);
    EXPECT_EQ(undoList(), QStringList{kLabel});
    EXPECT_FLOAT_EQ(lastSignal(), slider->value() / 10.0f);
    UndoManager::getInstance().undo();
    EXPECT_EQ(slider->value(), 1);
}

TEST_F(OutputGainTest, TypedValues)
{
    type(QStringLiteral("12.5"));
    EXPECT_EQ(slider->value(), 125);
    EXPECT_EQ(undoList(), QStringList{kLabel});
    // One signal for the whole edit: the single keystrokes of "12.5" send none, only the commit
    // does.
    ASSERT_EQ(spy->count(), 1);
    EXPECT_FLOAT_EQ(lastSignal(), 12.5f);

    // The value the slider already holds is no new action.
    wait(600);
    // The 600 ms before this rule out merging, so an unchanged list means that no entry was made.
    type(QStringLiteral("12.5"));
    EXPECT_EQ(undoList(), QStringList{kLabel});
    EXPECT_EQ(slider->value(), 125);

    wait(600);
    type(QStringLiteral("-3.7"));
    EXPECT_EQ(slider->value(), -37);
    EXPECT_EQ(undoList(), (QStringList{kLabel, kLabel}));
    UndoManager::getInstance().undo();
    EXPECT_EQ(slider->value(), 125);
    // Undo restores the field as well as the slider, not just the control that was last used.
    EXPECT_FLOAT_EQ(field->floatValue(), 12.5f);
    UndoManager::getInstance().undo();
    EXPECT_EQ(slider->value(), 0);
}

// Merging goes by time and not by control: the typed 8 dB comes 100 ms after the slider's 2 dB and
// extends that entry. One undo goes back past both, to 0.
TEST_F(OutputGainTest, AnEditRightAfterAMoveMergesWithIt)
{
    drag({20});
    wait(100);
    type(QStringLiteral("8"));
    EXPECT_EQ(slider->value(), 80);
    EXPECT_EQ(undoList(), QStringList{kLabel});
    UndoManager::getInstance().undo();
    EXPECT_EQ(slider->value(), 0);
}

// An entry calls back into its widget, so the widget's entries have to leave the history when it
// is destroyed.
TEST_F(OutputGainTest, EntriesLeaveWithTheWidget)
{
    drag({20});
    EXPECT_EQ(undoList(), QStringList{kLabel});
    spy.reset();
    widget.reset();
    EXPECT_TRUE(undoList().isEmpty());
    UndoManager::getInstance().undo(); // nothing left to call back
}

TEST_F(OutputGainTest, ViewGoesWithFocus)
{
    // The widget as a window of its own, which goes while its field holds an
    // edit: the field's last word must not reach a widget already half gone
    // (its history part among them).
    QApplication::setActiveWindow(widget.get());
    // The field can only hold the keyboard focus in an active window, and the case depends on that
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get()));
    ASSERT_TRUE(clickInto(*field));
    // The old text is replaced but Return is left out, so the edit is still uncommitted when the
    // widget is destroyed.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("6"));
    ASSERT_EQ(field->text(), QStringLiteral("6"));
    spy.reset();
    widget.reset();
    EXPECT_TRUE(undoList().isEmpty());
}

// Callers may rely on the widget itself staying enabled. A child of a disabled parent reports
// itself as disabled too, so each control is checked by name.
TEST_F(OutputGainTest, EnableReachesTheControlsOnly)
{
    const char* const names[] = {"label", "label_2", "label_3", "label_4", "label_5", "label_6", "label_7",
                                 "sliderGain", "editGain"};
    // Off first and then on, so the second pass shows that the controls come back.
    for (const bool enabled : {false, true}) {
        widget->enable(enabled);
        EXPECT_TRUE(widget->isEnabled());
        for (const char* name : names) {
            const auto* child = widget->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(child, nullptr) << name;
            EXPECT_EQ(child->isEnabled(), enabled) << name;
        }
    }
}

// ----- the level meter -----

struct LevelColumn
{
    // Both children are looked up by object name and may be null if a name changes; StartsEmpty
    // asserts that they are found.
    LevelColumn()
    {
        widget.resize(70, 567);
        widget.show();
        leds = widget.findChild<FancyDiscreteLevelView*>(QStringLiteral("viewLevel"));
        readout = widget.findChild<FancyDisplay*>(QStringLiteral("labelLevel"));
    }

    // A press and a release in the middle of the readout, which is what resets the held peak.
    void click()
    {
        const QPoint at = readout->rect().center();
        sendMouse(*readout, QEvent::MouseButtonPress, at, Qt::LeftButton);
        sendMouse(*readout, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    }

    OutputLevelWidget widget;
    FancyDiscreteLevelView* leds = nullptr;
    FancyDisplay* readout = nullptr;
};

TEST(OutputLevel, StartsEmpty)
{
    LevelColumn column;
    ASSERT_NE(column.leds, nullptr);
    ASSERT_NE(column.readout, nullptr);
    EXPECT_FLOAT_EQ(column.leds->level(), 0.0f);
    EXPECT_EQ(column.readout->textValue(), QStringLiteral("--"));
    EXPECT_EQ(column.leds->width(), 32);
    EXPECT_EQ(column.readout->size(), QSize(56, 24));
    // Centred under the column.
    EXPECT_NEAR(column.readout->geometry().center().x(), column.widget.width() / 2, 2);
}

// The bar is dB * 100 / 57 + 100 cut to a whole number: -30 gives 47.4 and so 47, and -0.5 gives
// 99. Readings above 0 stop at 100 with a peak of 0, and NaN counts as silence. At -56.9 the bar
// is already 0 while the peak still shows, since only -57 and below count as empty.
TEST(OutputLevel, OneReadingOnAFreshMeter)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float dB;
        float bar;
        double shownPeak; // below -57: "--"
    } cases[] = {
        {-57.0f, 0.0f, -100.0}, {-80.0f, 0.0f, -100.0}, {-inf, 0.0f, -100.0}, {nan, 0.0f, -100.0},
        {0.0f, 100.0f, 0.0},    {-56.9f, 0.0f, -56.9},  {-28.5f, 50.0f, -28.5}, {-30.0f, 47.0f, -30.0},
        {-0.5f, 99.0f, -0.5},   {6.0f, 100.0f, 0.0},    {inf, 100.0f, 0.0},
    };
    for (const auto& c : cases) {
        // A new meter for each case, because a held peak would carry over and hide the lower
        // readings that follow.
        LevelColumn column;
        column.widget.setLevel(c.dB);
        EXPECT_FLOAT_EQ(column.leds->level(), c.bar) << c.dB;
        // The -100 in the table is no reading but a marker for "no peak".
        const QString text = c.shownPeak < -57.0 ? QStringLiteral("--") : levelToString(c.shownPeak);
        EXPECT_EQ(column.readout->textValue(), text) << c.dB;
    }
}

// The bar follows the latest reading, while the readout keeps the highest one since the last
// click.
TEST(OutputLevel, HoldsThePeakUntilClicked)
{
    LevelColumn column;
    column.widget.setLevel(-10.0f);
    column.widget.setLevel(-30.0f);
    EXPECT_FLOAT_EQ(column.leds->level(), 47.0f);
    EXPECT_EQ(column.readout->textValue(), levelToString(-10.0));

    // The import's empty reading drops the bar only.
    column.widget.setLevel(-57.0f);
    EXPECT_FLOAT_EQ(column.leds->level(), 0.0f);
    EXPECT_EQ(column.readout->textValue(), levelToString(-10.0));

    column.widget.setLevel(-20.0f);
    // The click drops the bar together with the peak. The next -20 then shows as the peak although
    // -10 came earlier, so nothing of the old peak remains.
    column.click();
    EXPECT_FLOAT_EQ(column.leds->level(), 0.0f);
    EXPECT_EQ(column.readout->textValue(), QStringLiteral("--"));

    column.widget.setLevel(-20.0f);
    EXPECT_EQ(column.readout->textValue(), levelToString(-20.0));
    // The value is about 64.9 and is cut to 64, in the same float arithmetic as the bar is
    // expected to use.
    EXPECT_FLOAT_EQ(column.leds->level(), static_cast<float>(static_cast<int>(-20.0f * 100.0f / 57.0f + 100.0f)));
}

TEST(OutputLevel, EnableReachesTheControlsOnly)
{
    LevelColumn column;
    const char* const names[] = {"label",   "label_2", "label_3",   "label_4",   "label_5",
                                 "label_6", "label_7", "label_8", "viewLevel", "labelLevel"};
    for (const bool enabled : {false, true}) {
        column.widget.enable(enabled);
        EXPECT_TRUE(column.widget.isEnabled());
        for (const char* name : names) {
            const auto* child = column.widget.findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(child, nullptr) << name;
            EXPECT_EQ(child->isEnabled(), enabled) << name;
        }
    }
}

// The LEDs are compared before and after a full-scale reading, and a single differing pixel inside
// their area is enough. Positions are scaled by the picture's width over 70 and its height over
// 567, so the test also holds when the picture has more pixels than the widget has units.
TEST(OutputColumns, LitLedsShowInTheColumnAndTheRightEdgeIsBlack)
{
    LevelColumn column;
    const QRect leds = column.leds->geometry();
    const QImage dark = picture(column.widget);
    column.widget.setLevel(0.0f);
    const QImage lit = picture(column.widget);
    bool changed = false;
    for (int y = leds.top(); y <= leds.bottom() && !changed; ++y)
        for (int x = leds.left(); x <= leds.right() && !changed; ++x)
            changed = dark.pixelColor(x * dark.width() / 70, y * dark.height() / 567) !=
                      lit.pixelColor(x * lit.width() / 70, y * lit.height() / 567);
    EXPECT_TRUE(changed);

    OutputGainWidget gain;
    gain.resize(70, 567);
    // The casts give the list one element type, so both columns go through the same check. Column
    // 69 and row 566 are the last ones of a 70 by 567 widget, and they are used unscaled here.
    for (QWidget* w : {static_cast<QWidget*>(&column.widget), static_cast<QWidget*>(&gain)}) {
        const QImage image = rendered(*w);
        for (const int y : {0, 100, 300, 566})
            EXPECT_EQ(image.pixelColor(69, y), QColor(0, 0, 0)) << y;
    }
}

// The pictures go onto the shared sheet, which main() saves after all tests have run; nothing is
// written here.
TEST(OutputColumnsScreenshots, Sheet)
{
    WidgetSheet& sheet = WidgetSheet::kit();
    // Each picture is checked as it is added, so a widget that does not show on the sheet fails
    // under its own label.
    const auto add = [&sheet](QWidget& widget, const QString& label) {
        EXPECT_TRUE(WidgetSheet::showsWidget(sheet.add(widget, label), widget.size())) << label.toStdString();
    };
    sheet.heading(QStringLiteral("OutputGainWidget and OutputLevelWidget"));
    const struct
    {
        float gain;
        float level;
        bool enabled;
        const char* label;
    } cases[] = {
        {0.0f, -57.0f, true, "0 dB, silence"},
        {6.0f, -12.0f, true, "+6 dB, -12 dB"},
        {-24.0f, 0.0f, true, "-24 dB, full scale"},
        {3.5f, -30.0f, false, "disabled"},
    };
    for (const auto& c : cases) {
        OutputGainWidget gain;
        gain.resize(70, 567);
        // The gain is set before the column is disabled, so the "disabled" pictures show a value
        // and a lit bar and not the empty start.
        gain.setValue(c.gain);
        gain.enable(c.enabled);
        add(gain, QStringLiteral("gain: %1").arg(QString::fromLatin1(c.label)));
        OutputLevelWidget level;
        level.resize(70, 567);
        level.setLevel(c.level);
        level.enable(c.enabled);
        add(level, QStringLiteral("level: %1").arg(QString::fromLatin1(c.label)));
    }
    sheet.endRow();
}

} // namespace
