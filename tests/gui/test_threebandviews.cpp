// The six three-band effect views, each bound to its own effect: what they
// read and write, how a change travels, the veil, reset and on/off.
#include "AUBase.h"
#include "UndoManager.h"

#include "auviewbase.h"
#include "fancybutton.h"
#include "fancydisplay.h"
#include "fancyknob.h"
#include "fancylevelview.h"
#include "fancylineedit.h"
#include "fancyslider.h"
#include "fancywaveform.h"
#include "viewcases.h"
#include "widgetevents.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

namespace {

// Finds a widget by object name at any depth below the view. The result is null when no child has
// both that name and type T, so callers check it before use, or use the null itself as the answer.
template <class T>
T* child(QWidget& view, const char* name)
{
    return view.findChild<T*>(QString::fromLatin1(name));
}

// The view passes its AUViewBase address as the sender of a change. That address can differ from
// the QWidget address of the same object, so the cast must come before the conversion to void*.
void* senderOf(QWidget& view)
{
    return dynamic_cast<AUViewBase*>(&view);
}

// Copies exactly size bytes, zeros included, so that a value can be compared byte for byte with
// what the property log recorded.
QByteArray bytesOf(const void* data, int size)
{
    return QByteArray(static_cast<const char*>(data), size);
}

// Settings and the undo list outlive a single test, so both are put back to a known state around
// each one.
class ThreeBandViewTest : public ::testing::Test
{
protected:
    // The settings are isolated first; the tips choice of each effect is then forgotten, so a test
    // starts as if nobody had dismissed any tips.
    void SetUp() override
    {
        isolateSettings();
        for (const ViewCase& c : viewCases())
            forgetShowTips(c.effect);
        UndoManager::getInstance().clear();
    }

    // The units made in a test body are destroyed by now; entries about them must not stay in the
    // shared undo list.
    void TearDown() override { UndoManager::getInstance().clear(); }
};

// Walks through the case table and checks class, name, title, size, ownership and binding of each
// view against its row.
TEST_F(ThreeBandViewTest, EachEffectHandsOutItsOwnFixedSizeViewBoundToIt)
{
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.effect.toStdString());
        // The unit is declared before the view, so the view is destroyed first and never outlives
        // the effect it is bound to.
        auto unit = c.makeUnit(nullptr);
        auto view = createView(*unit);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(QString::fromLatin1(view->metaObject()->className()), c.viewClass);
        EXPECT_EQ(view->objectName(), c.viewClass);
        EXPECT_EQ(view->windowTitle(), c.title);
        // Equal minimum and maximum sizes are what make the view fixed: neither a layout nor the
        // user can resize it.
        EXPECT_EQ(view->minimumSize(), QSize(400, 536));
        EXPECT_EQ(view->maximumSize(), QSize(400, 536));
        // Without a parent the smart pointer is the one owner; a parent widget would delete the
        // view as well.
        EXPECT_EQ(view->parent(), nullptr);
        ASSERT_NE(dynamic_cast<AUViewBase*>(view.get()), nullptr);
        EXPECT_EQ(dynamic_cast<AUViewBase*>(view.get())->getAU(), unit.get());
        // A zero slowWarning in the table means the effect has no such warning, and then the form
        // must not contain the widget at all.
        EXPECT_EQ(child<FancyDisplay>(*view, "slowWarning") != nullptr, c.slowWarning != 0);
    }
}

TEST_F(ThreeBandViewTest, FieldsTakeTheFocusAndDropsAsEachFormSays)
{
    // Only the classic echo remover's fields take the focus by Tab; only the
    // pops remover's High field takes dropped text.
    const char* fields[] = {"editOutput", "editStrength", "editLow", "editMid", "editHigh"};
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.effect.toStdString());
        auto unit = c.makeUnit(nullptr);
        auto view = createView(*unit);
        ASSERT_NE(view, nullptr);
        const Qt::FocusPolicy expected = c.effect == QLatin1String("Reverix") ? Qt::StrongFocus : Qt::ClickFocus;
        for (const char* name : fields) {
            auto* field = child<FancyLineEdit>(*view, name);
            ASSERT_NE(field, nullptr) << name;
            EXPECT_EQ(field->focusPolicy(), expected) << name;
            // Both conditions must hold, so for the other effects even editHigh has to refuse
            // drops.
            EXPECT_EQ(field->acceptDrops(), c.effect == QLatin1String("Plosik") && QByteArray(name) == "editHigh")
                << name;
        }
        // The Tab chain meets the fields in this order.
        QStringList order;
        // The focus chain is a ring that also holds widgets other than fields, hence the cast and
        // the limit of 200 steps. With a field missing from the ring, the walk would come round
        // and collect a name twice, which fails the comparison instead of looping for ever.
        QWidget* at = child<QWidget>(*view, fields[0]);
        for (int step = 0; step < 200 && order.size() < 5; ++step, at = at->nextInFocusChain())
            if (qobject_cast<FancyLineEdit*>(at) != nullptr)
                order << at->objectName();
        EXPECT_EQ(order, QStringList({"editOutput", "editStrength", "editLow", "editMid", "editHigh"}));
    }
}

// A log stands behind the effect, answers chosen property ids with fixed values and records each
// read and write. The test follows one view through binding, hidden idling, polling, a property
// change and a click on the level readout.
TEST_F(ThreeBandViewTest, ViewsReadAndWriteTheirOwnEffectsProperties)
{
    // Static storage lets the capture-free lambdas below take the addresses of these constants.
    static constexpr std::int32_t framesToDraw = 4000;
    // The scale ends at -57, the floor written further down, so -28.5 lies exactly halfway and the
    // meter is expected to show 50.
    static constexpr double level = -28.5; // a half-lit meter
    static constexpr double peak = -3.04;
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.effect.toStdString());
        PropertyLog log;
        // An answer writes the raw value into the caller's buffer, so its type must have the size
        // the view expects: a double here, a 32-bit integer for the frame count.
        log.answers[c.level] = [](void* out) { std::memcpy(out, &level, sizeof level); };
        log.answers[c.peakHold] = [](void* out) { std::memcpy(out, &peak, sizeof peak); };
        log.answers[c.snapshotFrames] = [](void* out) { std::memcpy(out, &framesToDraw, sizeof framesToDraw); };
        // Builds 4000 float samples, a square wave that changes between 0.5 and -0.5 every 25
        // frames, so the strip has something other than silence to draw.
        log.answers[c.snapshot] = [](void* out) {
            QByteArray audio(framesToDraw * int(sizeof(float)), 0);
            float* samples = reinterpret_cast<float*>(audio.data());
            for (int i = 0; i < framesToDraw; ++i)
                samples[i] = (i % 50) < 25 ? 0.5f : -0.5f;
            // The property hands out a new snapshot; the view deletes it.
            auto* snapshot = new WaveformSnapshot{audio, audio};
            // What goes into the buffer is the pointer, not the structure. Each read needs a fresh
            // object because the reader deletes it; a shared one would be deleted twice.
            std::memcpy(out, &snapshot, sizeof snapshot);
        };
        if (c.slowWarning != 0)
            log.answers[c.slowWarning] = [](void* out) { *static_cast<unsigned char*>(out) = 1; };

        // The answers must be in place before this point, because creating the view already reads
        // from the unit. The log is declared earlier so that it outlives both.
        auto unit = c.makeUnit(&log);
        auto view = createView(*unit);
        ASSERT_NE(view, nullptr);

        // Binding: the strip's span read, the frames per bar written back
        // (182 px at a bar step of 5 px: 36 bars), the warning read.
        const std::int32_t perBar = framesToDraw / 36;
        const std::pair<unsigned long, QByteArray> framesPerBarWrite{c.framesPerBar, bytesOf(&perBar, 4)};
        // Exactly one matching write is allowed; a second would mean that the view binds or
        // measures its strip twice.
        EXPECT_EQ(std::count(log.writes.begin(), log.writes.end(), framesPerBarWrite), 1);
        auto* warning = child<FancyDisplay>(*view, "slowWarning");
        if (c.slowWarning != 0) {
            ASSERT_NE(warning, nullptr);
            // isHidden() asks about the widget's own state. isVisible() would be false here in any
            // case, as the view has not been shown yet.
            EXPECT_FALSE(warning->isHidden());
        }

        // Hidden, the view polls nothing.
        const std::size_t readsWhileHidden = log.reads.size();
        QTest::qWait(250);
        EXPECT_EQ(log.reads.size(), readsWhileHidden);

        // Showing the view is what starts the polling. The three widgets then fill from separate
        // properties, so the wait below ends when all of them have arrived.
        view->show();
        auto* readout = child<FancyDisplay>(*view, "displayLevel");
        auto* meter = child<FancyLevelView>(*view, "viewLevel");
        auto* strip = child<FancyWaveform>(*view, "viewWaveform");
        ASSERT_TRUE(readout && meter && strip);
        EXPECT_TRUE(processEventsUntil([&] {
            return readout->textValue() == levelToString(peak) && meter->level() == 50 && strip->layout().showsAudio;
        })) << readout->textValue().toStdString() << " " << meter->level();

        // The warning id of an effect that has one hides the strip when it
        // clears; for the others the same number is no warning.
        if (c.slowWarning != 0) {
            // The answer is changed before the signal, because the view reads the property again
            // when it hears of the change. No events are processed in between, so the warning has
            // to go within the emit itself.
            log.answers[c.slowWarning] = [](void* out) { *static_cast<unsigned char*>(out) = 0; };
            Q_EMIT unit->propertyChanged(c.slowWarning);
            EXPECT_TRUE(warning->isHidden());
        } else {
            // Counts before and after the signal, so that reads made earlier do not matter.
            const std::size_t before = std::count(log.reads.begin(), log.reads.end(), 64007ul);
            Q_EMIT unit->propertyChanged(64007);
            EXPECT_EQ(std::count(log.reads.begin(), log.reads.end(), 64007ul), before);
        }

        // A click on the readout resets the held peak: the view writes the floor back to the
        // effect as an eight-byte double.
        click(readout);
        const double floor = -57.0;
        // Taking the last element of an empty list is undefined, so an empty log has to stop the
        // test here.
        ASSERT_FALSE(log.writes.empty());
        EXPECT_EQ(log.writes.back(), std::make_pair(c.peakHold, bytesOf(&floor, 8)));

        std::set<unsigned long> expected{c.level, c.peakHold, c.snapshot, c.snapshotFrames,
                                         kPropertyId_OnOffEnabled, kPropertyId_ControlsEnabled};
        if (c.slowWarning != 0)
            expected.insert(c.slowWarning);
        expected.insert(c.extraReads.begin(), c.extraReads.end());
        // The set drops repeated polls, so timing has no influence. Equality works both ways: an
        // expected property that was never read fails, and so does a read of one that is not
        // listed.
        EXPECT_EQ(std::set<unsigned long>(log.reads.begin(), log.reads.end()), expected);
        view.reset();
    }
}

// Runs ten changes in a row on one view, five by wheel and five by typing. Each must give one
// signal, one undo entry and an updated partner; after that, changes from elsewhere must bring the
// view up to date.
TEST_F(ThreeBandViewTest, AChangeReachesTheEffectOnceAndOnlyOtherSendersResynchronise)
{
    // With the tips dismissed for good, a synchronisation hides the tips that
    // btnInfo shows for the moment: that tells whether one ran.
    struct Change
    {
        const char* control;
        // The parameter the effect must report as changed.
        int parameter;
        int notches;        // a wheel turn, or
        const char* typed;  // a value typed and confirmed with Return
        // The value after the change, counted from the starting values set below: Strength starts
        // at 80, so one notch up gives 81.
        float expected;
        const char* partner; // the paired control that follows
    };
    // The order matters. Each typed row replaces what the wheel row for the same parameter left,
    // so Strength goes from 80 to 81 to 42, and 42 is the value the undo at the end has to return
    // to.
    const Change changes[] = {
        {"knobStrength", kParameterId_Strength, 1, nullptr, 81.0f, "editStrength"},
        {"sliderOutput", kParameterId_OutGain, 1, nullptr, 1.0f, "editOutput"},
        {"smallKnobLow", kParameterId_Low, -1, nullptr, 99.0f, "editLow"},
        {"smallKnobMid", kParameterId_Mid, -2, nullptr, 98.0f, "editMid"},
        {"smallKnobHigh", kParameterId_High, -3, nullptr, 97.0f, "editHigh"},
        {"editStrength", kParameterId_Strength, 0, "42", 42.0f, "knobStrength"},
        {"editOutput", kParameterId_OutGain, 0, "-6.5", -6.5f, "sliderOutput"},
        {"editLow", kParameterId_Low, 0, "10", 10.0f, "smallKnobLow"},
        {"editMid", kParameterId_Mid, 0, "20", 20.0f, "smallKnobMid"},
        {"editHigh", kParameterId_High, 0, "30", 30.0f, "smallKnobHigh"},
    };
    // Reads the number a control shows, whichever kind it is. Controls and partners in the table
    // must be knobs, sliders or line edits, since the last cast is used unchecked.
    auto shownValue = [](QWidget* control) -> double {
        if (auto* knob = qobject_cast<FancyKnob*>(control))
            return knob->curValue();
        if (auto* slider = qobject_cast<FancySlider*>(control))
            return slider->curValue();
        return qobject_cast<FancyLineEdit*>(control)->floatValue();
    };

    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.effect.toStdString());
        // Stored before the view exists, so that it starts with hidden tips and any
        // synchronisation hides them again.
        setShowTips(c.effect, false);
        auto unit = c.makeUnit(nullptr);
        // These are the baselines of the wheel rows. The effect must be on, as the controls are
        // disabled while it is off.
        setQuietly(*unit, {{kParameterId_OnOff, 1}, {kParameterId_Strength, 80}, {kParameterId_OutGain, 0},
                           {kParameterId_Low, 100}, {kParameterId_Mid, 100}, {kParameterId_High, 100}});
        auto view = createView(*unit);
        ASSERT_NE(view, nullptr);
        auto* tips = child<FancyDisplay>(*view, "viewTips");
        auto* info = child<QPushButton>(*view, "btnInfo");
        ASSERT_TRUE(tips && info);
        EXPECT_TRUE(tips->isHidden());
        // Emptied after the setup, so that the entry count below starts at zero.
        UndoManager::getInstance().clear();
        QSignalSpy changed(unit.get(), &AUBase::parameterChanged);

        int undoEntries = 0;
        for (const Change& change : changes) {
            SCOPED_TRACE(change.control);
            auto* control = child<QWidget>(*view, change.control);
            auto* partner = child<QWidget>(*view, change.partner);
            ASSERT_TRUE(control && partner);
            // Sets the marker anew for each row. The tips may still be up from the row before;
            // btnInfo shows them and does not toggle them.
            click(info);
            ASSERT_FALSE(tips->isHidden());
            // Forgets whatever came before, so the single signal expected below can come from this
            // row's control alone.
            changed.clear();

            if (change.typed != nullptr) {
                auto* field = qobject_cast<FancyLineEdit*>(control);
                // Selecting all makes the typed text replace the formatted value; otherwise the
                // keys would be inserted into something like 081%.
                field->selectAll();
                QTest::keyClicks(field, QString::fromLatin1(change.typed));
                QTest::keyClick(field, Qt::Key_Return);
            } else {
                turnWheel(control, change.notches);
            }

            // Setting the partner must not send the value back to the effect, which would show as
            // a second signal. The assertion also guards the at(0) calls that follow.
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0).at(0).toInt(), change.parameter);
            EXPECT_FLOAT_EQ(changed.at(0).at(1).toFloat(), change.expected);
            // The view signs the change with its own address; this is how it can tell its own
            // changes from those of others.
            EXPECT_EQ(changed.at(0).at(2).value<void*>(), senderOf(*view));
            EXPECT_FLOAT_EQ(unit->GetParameter(change.parameter), change.expected);
            EXPECT_DOUBLE_EQ(shownValue(partner), change.expected);
            // A turn of several notches is still one step for the user: three notches down on High
            // go from 100 to 97 with a single entry.
            EXPECT_EQ(UndoManager::getInstance().actions(true).size(), ++undoEntries);
            EXPECT_FALSE(tips->isHidden()) << "the view resynchronised on its own change";
        }

        // The effect panel, then undo: both update the view.
        int panel = 0;
        click(info);
        // With a foreign sender the view must synchronise, which hides the tips and moves the
        // knob. The change is also recorded, so it can be undone next.
        unit->SetParameter(kParameterId_Strength, 55.0f, &panel);
        EXPECT_TRUE(tips->isHidden());
        EXPECT_DOUBLE_EQ(child<FancyKnob>(*view, "knobStrength")->curValue(), 55.0);
        click(info);
        // Takes back the panel's 55 and returns to the typed 42. The view has to treat undo as a
        // foreign change too.
        UndoManager::getInstance().undo();
        EXPECT_TRUE(tips->isHidden());
        EXPECT_DOUBLE_EQ(child<FancyKnob>(*view, "knobStrength")->curValue(), 42.0);
        EXPECT_EQ(child<FancyLineEdit>(*view, "editStrength")->text(), QStringLiteral("042%"));
    }
}

// The veil and the tips are the same widget, viewTips. The test therefore runs with the tips both
// wanted and dismissed, and checks that the veil leaves that choice untouched.
TEST_F(ThreeBandViewTest, WhileAFileIsWrittenTheVeilCoversTheViewAndTakesEveryClick)
{
    // The first sixteen names exist in each form; the last three belong to particular effects.
    const char* controls[] = {"knobStrength", "sliderOutput", "smallKnobLow", "smallKnobMid", "smallKnobHigh",
                              "editStrength", "editOutput",   "editLow",      "editMid",      "editHigh",
                              "btnToggle",    "btnSave",      "btnLoad",      "btnReset",     "btnInfo",
                              "displayLevel", "btnSample",    "checkEnableHighs", "checkHighMixType2"};
    for (const ViewCase& c : viewCases()) {
        for (const bool showTips : {true, false}) {
            SCOPED_TRACE(c.effect.toStdString() + (showTips ? " with tips" : " without tips"));
            setShowTips(c.effect, showTips);
            auto unit = c.makeUnit(nullptr);
            setQuietly(*unit, {{kParameterId_OnOff, 1}});
            auto view = createView(*unit);
            ASSERT_NE(view, nullptr);
            // The view must be shown, because isVisible() and childAt() take no account of widgets
            // that are not on display.
            view->show();
            auto* tips = child<FancyDisplay>(*view, "viewTips");
            ASSERT_NE(tips, nullptr);
            EXPECT_EQ(tips->isVisible(), showTips);

            const unsigned char off = 0;
            // A zero byte disables the controls, which raises the veil even when the tips have
            // been dismissed.
            unit->SetProperty(kPropertyId_ControlsEnabled, 0, 0, &off, 1);
            ASSERT_TRUE(tips->isVisible());
            EXPECT_TRUE(tips->geometry().contains(view->rect()));
            int covered = 0;
            for (const char* name : controls) {
                auto* control = child<QWidget>(*view, name);
                if (control == nullptr)
                    continue; // not every form has every control
                // childAt() returns the topmost visible child at a point, so getting the veil
                // shows that it lies above the control and receives its clicks.
                EXPECT_EQ(view->childAt(control->geometry().center()), tips) << name;
                ++covered;
            }
            // Missing controls are skipped silently above; this minimum keeps the loop from
            // passing with hardly anything checked.
            EXPECT_GE(covered, 16);
            // White at half opacity over everything: no dark pixel anywhere.
            const QImage picture = view->grab().toImage();
            // Four points sit just inside the corners of the 400 by 536 view and three lie within
            // it.
            for (const QPoint at : {QPoint(2, 2), QPoint(397, 2), QPoint(2, 533), QPoint(397, 533), QPoint(200, 130),
                                    QPoint(200, 330), QPoint(340, 200)})
                EXPECT_GE(qGray(picture.pixel(at * picture.devicePixelRatio())), 120) << at.x() << "," << at.y();

            click(tips);
            EXPECT_TRUE(tips->isVisible()) << "the veil cannot be dismissed";
            // The click must not reach the stored choice either, or the tips would be gone once
            // the veil lifts.
            EXPECT_EQ(showTipsSetting(c.effect), QVariant(showTips));

            const unsigned char on = 1;
            unit->SetProperty(kPropertyId_ControlsEnabled, 0, 0, &on, 1);
            // With the controls enabled again, the widget falls back to its role as tips and
            // follows the stored choice.
            EXPECT_EQ(tips->isVisible(), showTips);
            if (showTips) {
                click(tips);
                EXPECT_FALSE(tips->isVisible()) << "the tips are dismissed again";
                EXPECT_EQ(showTipsSetting(c.effect), QVariant(false));
            }
        }
    }
}

// Starts from the defaults with some values altered, presses Reset and compares the undo list, the
// signals, the effect and the view.
TEST_F(ThreeBandViewTest, ResetRecordsOneUndoEntryPerChangedValueInOrder)
{
    struct Start
    {
        // Values laid over the defaults before the reset; an empty list means there is nothing to
        // reset.
        std::initializer_list<std::pair<int, float>> values;
        QStringList expected; // labels after the effect name
    };
    // The expected order is fixed and independent of how a row lists its values: the third row
    // names Mid first, yet the output gain entry is expected first.
    const Start starts[] = {
        {{}, {}},
        {{{kParameterId_Strength, 50}}, {"Strength change"}},
        {{{kParameterId_Mid, 10}, {kParameterId_OutGain, -3}}, {"Output gain change", "Mid change"}},
        {{{kParameterId_Low, 1}, {kParameterId_Mid, 2}, {kParameterId_High, 3}, {kParameterId_OutGain, 4},
          {kParameterId_Strength, 5}},
         {"Strength change", "Output gain change", "High change", "Mid change", "Low change"}},
    };
    for (const ViewCase& c : viewCases()) {
        for (const Start& start : starts) {
            SCOPED_TRACE(c.effect.toStdString() + " resetting " + start.expected.join(", ").toStdString());
            auto unit = c.makeUnit(nullptr);
            setQuietly(*unit, {{kParameterId_OnOff, 1}, {kParameterId_Strength, 80}, {kParameterId_OutGain, 0},
                               {kParameterId_Low, 100}, {kParameterId_Mid, 100}, {kParameterId_High, 100}});
            // Applied after the defaults, so these win. Being set quietly, they leave no trace in
            // the undo list.
            setQuietly(*unit, start.values);
            auto view = createView(*unit);
            ASSERT_NE(view, nullptr);
            UndoManager::getInstance().clear();
            QSignalSpy changed(unit.get(), &AUBase::parameterChanged);

            click(child<QPushButton>(*view, "btnReset"));

            QStringList expected;
            // Each entry carries the effect's name in front, as in "Reverix Strength change".
            for (const QString& label : start.expected)
                expected << c.effect + QLatin1Char(' ') + label;
            EXPECT_EQ(UndoManager::getInstance().actions(true), expected);
            // One signal per entry: a value already at its default is not set again, so the empty
            // row gives no signal at all.
            EXPECT_EQ(changed.count(), expected.size());
            EXPECT_EQ(unit->GetParameter(kParameterId_Strength), 80.0f);
            EXPECT_EQ(unit->GetParameter(kParameterId_OutGain), 0.0f);
            for (int band : {kParameterId_Low, kParameterId_Mid, kParameterId_High})
                EXPECT_EQ(unit->GetParameter(band), 100.0f);
            // Reset must not touch the on/off state.
            EXPECT_EQ(unit->GetParameter(kParameterId_OnOff), 1.0f);
            // The view shows the defaults whether or not anything changed.
            EXPECT_EQ(child<FancyKnob>(*view, "knobStrength")->curValue(), 80.0);
            EXPECT_EQ(child<FancySlider>(*view, "sliderOutput")->curValue(), 0.0);
            EXPECT_EQ(child<FancyKnob>(*view, "smallKnobLow")->curValue(), 100.0);
            EXPECT_EQ(child<FancyLineEdit>(*view, "editHigh")->floatValue(), 100.0f);
        }
    }
}

// The view counts as on when the integer part of the parameter is at least 1: 0.99 is still off,
// 1.5 is on.
TEST_F(ThreeBandViewTest, OnOffFollowsTheTruncatedParameterAndParksTheControls)
{
    const char* editing[] = {"editStrength", "knobStrength", "editOutput", "sliderOutput", "editLow",
                             "smallKnobLow", "editMid",      "smallKnobMid", "editHigh",  "smallKnobHigh",
                             "btnLoad",      "btnSave",      "btnReset"};
    const struct
    {
        float onOff;
        bool on;
    } states[] = {{0.0f, false}, {0.5f, false}, {0.99f, false}, {1.0f, true}, {1.5f, true}};
    for (const ViewCase& c : viewCases()) {
        for (const auto& state : states) {
            SCOPED_TRACE(c.effect.toStdString() + " at " + std::to_string(state.onOff));
            auto unit = c.makeUnit(nullptr);
            // The view is created while the effect is on, so that its fields take up these values
            // before the state changes.
            setQuietly(*unit, {{kParameterId_OnOff, 1}, {kParameterId_Strength, 42}, {kParameterId_OutGain, 6},
                               {kParameterId_Low, 10}, {kParameterId_Mid, 20}, {kParameterId_High, 30}});
            auto view = createView(*unit);
            ASSERT_NE(view, nullptr);
            // Switches under a live view. Here the knobs and the slider have to move to their off
            // positions while the parameters keep their values.
            setQuietly(*unit, {{kParameterId_OnOff, state.onOff}});

            auto* toggle = child<FancyButton>(*view, "btnToggle");
            EXPECT_EQ(toggle->isChecked(), state.on);
            // These two stay usable when the effect is off; without the toggle there would be no
            // way to switch it on again from the view.
            EXPECT_TRUE(toggle->isEnabled());
            EXPECT_TRUE(child<QPushButton>(*view, "btnInfo")->isEnabled());
            for (const char* name : editing)
                EXPECT_EQ(child<QWidget>(*view, name)->isEnabled(), state.on) << name;
            // Not each form has this button, so a missing one is no failure.
            if (auto* sample = child<QPushButton>(*view, "btnSample")) {
                EXPECT_EQ(sample->isEnabled(), state.on);
            }

            // The off positions come from the case table, since the effects do not all have to
            // park their controls alike.
            const double knobs = state.on ? 42.0 : c.offKnobs;
            EXPECT_EQ(child<FancyKnob>(*view, "knobStrength")->curValue(), knobs);
            EXPECT_EQ(child<FancySlider>(*view, "sliderOutput")->curValue(), state.on ? 6.0 : c.offOutput);
            EXPECT_EQ(child<FancyKnob>(*view, "smallKnobLow")->curValue(), state.on ? 10.0 : c.offKnobs);
            EXPECT_EQ(child<FancyKnob>(*view, "smallKnobHigh")->curValue(), state.on ? 30.0 : c.offKnobs);
            // The fields keep what they showed.
            EXPECT_EQ(child<FancyLineEdit>(*view, "editStrength")->text(), QStringLiteral("042%"));
            EXPECT_EQ(child<FancyLineEdit>(*view, "editOutput")->text(), QStringLiteral("+06.0dB"));
        }
    }
}

// Covers two different locks: switching the effect off disables the editing controls, while
// playback disables the toggle and leaves editing free.
TEST_F(ThreeBandViewTest, TheToggleSwitchesTheEffectAndPlaybackLocksOnlyTheToggle)
{
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.effect.toStdString());
        auto unit = c.makeUnit(nullptr);
        setQuietly(*unit, {{kParameterId_OnOff, 1}});
        auto view = createView(*unit);
        ASSERT_NE(view, nullptr);
        UndoManager::getInstance().clear();
        auto* toggle = child<FancyButton>(*view, "btnToggle");
        auto* knob = child<FancyKnob>(*view, "knobStrength");

        click(toggle);
        EXPECT_EQ(unit->GetParameter(kParameterId_OnOff), 0.0f);
        // Switching counts as an ordinary change, with one entry that the undo below takes back,
        // in the effect and in the view.
        EXPECT_EQ(UndoManager::getInstance().actions(true), QStringList{c.effect + " On/Off change"});
        EXPECT_FALSE(knob->isEnabled());
        UndoManager::getInstance().undo();
        EXPECT_TRUE(toggle->isChecked());
        EXPECT_TRUE(knob->isEnabled());

        // The property says whether the toggle is enabled, so playing is the zero and paused the
        // one.
        const unsigned char playing = 0;
        unit->SetProperty(kPropertyId_OnOffEnabled, 0, 0, &playing, 1);
        EXPECT_FALSE(toggle->isEnabled());
        EXPECT_TRUE(knob->isEnabled());
        EXPECT_TRUE(child<QWidget>(*view, "editStrength")->isEnabled());
        const unsigned char paused = 1;
        unit->SetProperty(kPropertyId_OnOffEnabled, 0, 0, &paused, 1);
        EXPECT_TRUE(toggle->isEnabled());
    }
}

// The choice is stored under each effect's own name and must outlast the view in which it was
// made.
TEST_F(ThreeBandViewTest, DismissedTipsStayDismissedForThatEffect)
{
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.effect.toStdString());
        auto unit = c.makeUnit(nullptr);
        setQuietly(*unit, {{kParameterId_OnOff, 1}});
        {
            // The inner scope destroys this view before the second one is created, so the second
            // can know of the dismissal from the settings alone.
            auto first = createView(*unit);
            ASSERT_NE(first, nullptr);
            auto* tips = child<FancyDisplay>(*first, "viewTips");
            EXPECT_FALSE(tips->isHidden());
            click(tips);
            EXPECT_TRUE(tips->isHidden());
        }
        EXPECT_EQ(showTipsSetting(c.effect), QVariant(false));
        for (const ViewCase& other : viewCases()) {
            if (other.effect != c.effect) {
                // An invalid variant means that nothing was stored, which is more than finding a
                // stored value of true.
                EXPECT_FALSE(showTipsSetting(other.effect).isValid()) << other.effect.toStdString();
            }
        }

        auto second = createView(*unit);
        auto* tips = child<FancyDisplay>(*second, "viewTips");
        EXPECT_TRUE(tips->isHidden());
        // btnInfo shows the tips for the moment without changing the stored choice, so the next
        // change by another sender hides them again.
        click(child<QPushButton>(*second, "btnInfo"));
        EXPECT_FALSE(tips->isHidden());
        int panel = 0;
        unit->SetParameter(kParameterId_Mid, 3.0f, &panel);
        EXPECT_TRUE(tips->isHidden());
        // Needed for the next round, which expects no stored choice for any effect but its own.
        forgetShowTips(c.effect);
    }
}

// Values finer than the fields show them (037%, -05.3dB), as knobs, presets
// and other senders leave them.
const std::pair<int, float> kFineValues[] = {{kParameterId_OnOff, 1},       {kParameterId_Strength, 37.46f},
                                             {kParameterId_OutGain, -5.25f}, {kParameterId_Low, 12.5f},
                                             {kParameterId_Mid, 62.51f},     {kParameterId_High, 99.9f}};

// The view as a window of its own, active, with the fine values in its effect.
std::unique_ptr<QWidget> shownViewWithFineValues(AUBase& unit)
{
    // On/off comes first in the table, so the effect is on before the other values arrive.
    for (const auto& [parameter, value] : kFineValues)
        setQuietly(unit, {{parameter, value}});
    auto view = createView(unit);
    if (view == nullptr)
        return view;
    view->show();
    QApplication::setActiveWindow(view.get());
    // The keyboard focus works only in an active window. This is an EXPECT because the ASSERT
    // macros cannot be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    return view;
}

// Compares exactly, not within a tolerance: a field that wrote its rounded text back would turn
// 37.46 into 37. The undo list must have been cleared after the setup.
void expectFineValuesKept(AUBase& unit)
{
    for (const auto& [parameter, value] : kFineValues)
        EXPECT_EQ(unit.GetParameter(parameter), value) << "parameter " << parameter;
    EXPECT_TRUE(UndoManager::getInstance().actions(true).isEmpty());
}

// The fields in the order of the Tab chain.
const char* const kFields[] = {"editOutput", "editStrength", "editLow", "editMid", "editHigh"};

// Moves the focus through all fields without typing. Leaving or confirming an unedited field must
// not replace the finer value in the effect by the rounded one on display.
TEST_F(ThreeBandViewTest, UntouchedFieldSetsNothing)
{
    for (const ViewCase& c : viewCases()) {
        SCOPED_TRACE(c.effect.toStdString());
        setShowTips(c.effect, false);
        auto unit = c.makeUnit(nullptr);
        auto view = shownViewWithFineValues(*unit);
        ASSERT_NE(view, nullptr);
        UndoManager::getInstance().clear();
        QSignalSpy changed(unit.get(), &AUBase::parameterChanged);
        // The classic echo remover's window gives its first field the focus
        // itself; the clicks go from field to field, with Return once, and
        // out onto the form.
        for (const char* name : kFields) {
            auto* field = child<FancyLineEdit>(*view, name);
            ASSERT_NE(field, nullptr) << name;
            // Each click also takes the focus from the field before, which is the moment an
            // unwanted write would happen.
            ASSERT_TRUE(clickInto(*field)) << name;
            if (QByteArray(name) == "editMid")
                QTest::keyClick(field, Qt::Key_Return);
        }
        // The last field needs to lose the focus as well, so the final click goes to the bare form
        // near its corner.
        clickAt(view.get(), QPoint(2, 2));
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), view.get());
        EXPECT_EQ(changed.count(), 0);
        expectFineValuesKept(*unit);
        // The text stays rounded to one decimal while the effect keeps -5.25.
        EXPECT_EQ(child<FancyLineEdit>(*view, "editOutput")->text(), QStringLiteral("-05.3dB"));
        forgetShowTips(c.effect);
    }
}

// Destroys the view while a field has the focus and holds an edit that was not confirmed. That
// edit must be dropped, not written.
TEST_F(ThreeBandViewTest, ViewGoesWithFocus)
{
    for (const ViewCase& c : viewCases()) {
        for (const char* name : kFields) {
            SCOPED_TRACE(c.effect.toStdString() + " " + name);
            setShowTips(c.effect, false);
            // Each field needs a new unit and view, because the view is destroyed at the end of
            // the round.
            auto unit = c.makeUnit(nullptr);
            auto view = shownViewWithFineValues(*unit);
            ASSERT_NE(view, nullptr);
            UndoManager::getInstance().clear();
            auto* field = child<FancyLineEdit>(*view, name);
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(clickInto(*field));
            // Selects the old text so that the 4 replaces it. Without Return, the edit is still
            // open when the view goes.
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QStringLiteral("4"));
            ASSERT_EQ(field->text(), QStringLiteral("4"));
            // The edit goes with the view: the field's last word would reach
            // a view whose own parts are already destroyed.
            view.reset();
            // The unit is still alive here and can be asked whether the 4 ever arrived.
            expectFineValuesKept(*unit);
            forgetShowTips(c.effect);
        }
    }
}

} // namespace
