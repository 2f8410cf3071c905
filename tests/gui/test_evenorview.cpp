// The leveller's editor view: which properties it reads and writes, how user
// changes reach the effect and changes of others come back, the veil while a
// file is written, reset and undo, on/off, the target's range, and pictures
// of the view on a running leveller.
#include "DeclipUnit.h"
#include "ParameterLimits.h"
#include "UndoManager.h"

#include "effectviews.h"
#include "evenorview.h"
#include "fancybutton.h"
#include "fancydisplay.h"
#include "fancyknob.h"
#include "fancylevelview.h"
#include "fancylineedit.h"
#include "fancyslider.h"
#include "fancywaveformevenor.h"
#include "screenshots.h"
#include "viewcases.h"

#include <QApplication>
#include <QAudioFormat>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Settings group under which the view keeps whether its tips are shown; the tests set it before
// creating a view so that they do not depend on an earlier run.
const QString kGroup = QStringLiteral("Evenor");

template <typename Widget>
Widget* part(QWidget& view, const char* name)
{
    // Looks up by object name and type together, so a control of another class also counts as
    // missing. The failure is reported here, but null is still returned to the caller.
    auto* widget = view.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

struct Ids
{
    // The order matters: the case table fills these by position, and swapping two of them would
    // compile without a warning.
    AudioUnitPropertyID level, peakHold, snapshot, snapshotFrames, framesPerBar, slowWarning;
};

// Values the test chooses for the ids of the meter, the readout, the strip
// and the warning, answered through the unit's log, so that a view reading a
// neighbour's id shows the wrong value.
struct Readings
{
    // The meter runs from -57 to 0 dB, so (-28.5 + 57) / 57 gives 50 percent.
    double level = -28.5; // half the meter
    double peakHold = -6.0;
    // Kept apart from snapshotFrames so that a snapshot can be emptied while the reported span,
    // and with it the frames per bar, stays the same.
    std::int32_t spanFrames = 4500;
    int snapshotFrames = 4500;
    bool slow = true;

    // The answers capture this object and read its fields when the view asks. A test can therefore
    // change a field and wait for the next reading, and the object has to live as long as the log
    // is used.
    void answerIn(PropertyLog& log, const Ids& ids)
    {
        // The destination is an untyped pointer, so the number of bytes copied must match the type
        // the reader expects: double for the levels, 32 bits for the span, one byte for the
        // warning.
        log.answers[ids.level] = [this](void* data) { std::memcpy(data, &level, sizeof level); };
        log.answers[ids.peakHold] = [this](void* data) { std::memcpy(data, &peakHold, sizeof peakHold); };
        log.answers[ids.snapshotFrames] = [this](void* data) { std::memcpy(data, &spanFrames, sizeof spanFrames); };
        log.answers[ids.slowWarning] = [this](void* data) { *static_cast<unsigned char*>(data) = slow ? 1 : 0; };
        log.answers[ids.snapshot] = [this](void* data) {
            std::unique_ptr<WaveformSnapshot> snapshot;
            // With no frames a null snapshot is handed over, which is how "nothing to draw" is
            // announced.
            if (snapshotFrames > 0) {
                snapshot = std::make_unique<WaveformSnapshot>();
                std::vector<float> in(snapshotFrames), out(snapshotFrames);
                for (int k = 0; k < snapshotFrames; ++k) {
                    // A sine with a peak of 0.5, and an output at 0.4 of it, so a peak of 0.2.
                    // Input and output differ, and neither is silent.
                    in[k] = 0.5f * float(std::sin(k * 0.05));
                    out[k] = 0.4f * in[k];
                }
                // The byte array copies the samples, so the vectors may end with this block. Four
                // bytes a float make 18000 bytes for 4500 frames.
                snapshot->input = QByteArray(reinterpret_cast<const char*>(in.data()), int(in.size() * 4));
                snapshot->output = QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size() * 4));
            }
            WaveformSnapshot* handedOver = snapshot.release(); // the caller deletes it
            std::memcpy(data, &handedOver, sizeof handedOver);
        };
    }
};

std::size_t readsOf(const PropertyLog& log, AudioUnitPropertyID id)
{
    // Counts how often the view asked for one id, which shows whether it is polling at all.
    return std::size_t(std::count(log.reads.begin(), log.reads.end(), id));
}

struct EvenorCase
{
    const char* name;
    std::function<std::unique_ptr<AUViewBase>()> create;
    // The unit gets the log as a reference, so the log has to be declared before the unit and
    // outlive it.
    std::function<std::unique_ptr<AUBase>(PropertyLog&)> makeUnit;
    Ids ids;
};

const EvenorCase kViewCases[] = {
    {"EvenorView", []() -> std::unique_ptr<AUViewBase> { return std::make_unique<EvenorView>(nullptr); },
     [](PropertyLog& log) -> std::unique_ptr<AUBase> { return std::make_unique<ScriptedUnit<Evenor>>(log); },
     {kPropertyId_LevelEvenor, kPropertyId_PeakHoldEvenor, kPropertyId_SnapshotEvenor,
      kPropertyId_SnapshotFramesEvenor, kPropertyId_FramesPerBarEvenor, kPropertyId_SlowWarningEvenor}},
};

// Found by the test framework through the namespace of the type; without it a failing case would
// be printed as raw bytes.
void PrintTo(const EvenorCase& c, std::ostream* os)
{
    *os << c.name;
}

// Parameterised by the case alone; each test builds its own log, unit and view.
class ViewProperties : public ::testing::TestWithParam<EvenorCase>
{
};

// Meter, peak readout, strip, frames per bar, peak reset and slow warning,
// each through the effect's own id.
TEST_P(ViewProperties, ReadsAndWritesTheEffectsOwnIds)
{
    setShowTips(kGroup, false);
    const Ids& ids = GetParam().ids;
    PropertyLog log;
    Readings readings;
    // The answers have to be in place before setAU, because binding already reads the span and the
    // warning.
    readings.answerIn(log, ids);
    const std::unique_ptr<AUBase> unit = GetParam().makeUnit(log);
    const std::unique_ptr<AUViewBase> view = GetParam().create();
    // Binding makes the view work out its frames per bar and write them to the unit, which is the
    // single write checked next.
    view->setAU(unit.get());

    // The strip of 182 px holds 45 bars of 2 + 2 px: 4500 frames are 100 a bar.
    ASSERT_EQ(log.writes.size(), 1u);
    EXPECT_EQ(log.writes[0].first, ids.framesPerBar);
    std::int32_t framesPerBar = 0;
    ASSERT_EQ(log.writes[0].second.size(), int(sizeof framesPerBar));
    // Copied out, since the logged bytes carry no promise of alignment for a 32-bit integer.
    std::memcpy(&framesPerBar, log.writes[0].second.constData(), sizeof framesPerBar);
    EXPECT_EQ(framesPerBar, 100);
    auto* warning = part<FancyDisplay>(*view, "slowWarning");
    // The view is not shown yet, so the warning's own hidden flag is asked and not its visibility.
    EXPECT_FALSE(warning->isHidden()) << "raised when bound";

    // Hidden, the view reads nothing.
    processEventsUntil([] { return false; }, 250);
    // The predicate above never holds, so that call simply lets the event loop run for 250 ms. A
    // timer running in a hidden view would have read the level by then.
    EXPECT_EQ(readsOf(log, ids.level), 0u);

    // Showing the view is what starts the periodic reading.
    view->show();
    auto* meter = part<FancyLevelView>(*view, "viewLevel");
    auto* readout = part<FancyDisplay>(*view, "displayLevel");
    auto* strip = part<FancyWaveformEvenor>(*view, "viewWaveform");
    // The three displays may be filled by different readings, so the wait ends when all of them
    // are right together.
    EXPECT_TRUE(processEventsUntil([&] {
        return meter->level() == 50u && readout->textValue() == levelToString(-6.0) && strip->layout().showsAudio;
    })) << meter->level() << " " << readout->textValue().toStdString();
    // 4500 frames at 100 a bar make 45 bars, a full strip.
    EXPECT_EQ(strip->layout().input.size(), 45u);

    // A click on the readout resets the held peak.
    QTest::mouseClick(readout, Qt::LeftButton);
    ASSERT_EQ(log.writes.size(), 2u);
    // The reset is written through the same id that the held peak is read from.
    EXPECT_EQ(log.writes[1].first, ids.peakHold);
    double written = 0.0;
    ASSERT_EQ(log.writes[1].second.size(), int(sizeof written));
    std::memcpy(&written, log.writes[1].second.constData(), sizeof written);
    // -57 is the bottom of the meter's scale, the level at which the readout shows "--".
    EXPECT_EQ(written, -57.0);

    // The warning follows its own id, announced from another thread, and no other.
    readings.slow = false;
    // join ensures that the signal was emitted, not that the view has handled it: coming from
    // another thread, it is queued until this thread's event loop runs, hence the wait below. The
    // later emissions come from this thread and take effect at once.
    std::thread([&unit, id = ids.slowWarning] { Q_EMIT unit->propertyChanged(id); }).join();
    EXPECT_TRUE(processEventsUntil([&] { return warning->isHidden(); }));
    readings.slow = true;
    // The answer is already true again, so a view that reacted to a neighbouring id would raise
    // the warning here.
    Q_EMIT unit->propertyChanged(ids.slowWarning + 1);
    Q_EMIT unit->propertyChanged(ids.level);
    EXPECT_TRUE(warning->isHidden());
    Q_EMIT unit->propertyChanged(ids.slowWarning);
    EXPECT_FALSE(warning->isHidden());

    // A snapshot of nothing leaves the strip as it was.
    readings.snapshotFrames = 0;
    // Long enough for further readings, which now get a null snapshot; the bars must survive them.
    processEventsUntil([] { return false; }, 250);
    EXPECT_EQ(strip->layout().input.size(), 45u);
}

// The case name becomes part of the test name, so it may hold letters, digits and underscores but
// no spaces.
INSTANTIATE_TEST_SUITE_P(EffectViews, ViewProperties, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<EvenorCase>& info) { return info.param.name; });

// The meter's scale and the readout's "--" at their edges.
TEST(EvenorViewLevels, MeterAndPeakReadoutAtTheirEdges)
{
    setShowTips(kGroup, false);
    PropertyLog log;
    Readings readings;
    // The readings are changed row by row in the loop below, and the running view picks them up by
    // itself, so one view serves for all rows.
    readings.answerIn(log, kViewCases[0].ids);
    const std::unique_ptr<AUBase> unit = kViewCases[0].makeUnit(log);
    EvenorView view;
    view.setAU(unit.get());
    view.show();
    auto* meter = part<FancyLevelView>(view, "viewLevel");
    auto* readout = part<FancyDisplay>(view, "displayLevel");

    struct Case
    {
        double level;
        unsigned int meter;
        double peak;
        QString text;
    };
    // The percentage is cut, not rounded: -0.1 dB gives 56.9 / 57, or 99.8, and shows 99, while
    // -56.9 dB gives 0.17 and shows 0. Values outside the scale stop at its ends, and a level that
    // is not a number counts as the bottom. The peak readout turns to "--" at -57 and below.
    const Case cases[] = {
        {-57.0, 0u, -57.0, QStringLiteral("--")},
        {-80.0, 0u, -90.0, QStringLiteral("--")},
        {-56.9, 0u, -56.9, levelToString(-56.9)},
        {-0.1, 99u, -0.1, levelToString(-0.1)},
        {0.0, 100u, 0.0, levelToString(0.0)},
        {6.0, 100u, 6.0, levelToString(6.0)},
        {std::nan(""), 0u, -57.0, QStringLiteral("--")},
    };
    for (const Case& c : cases) {
        readings.level = c.level;
        readings.peakHold = c.peak;
        EXPECT_TRUE(processEventsUntil([&] { return meter->level() == c.meter && readout->textValue() == c.text; }))
            << "level " << c.level << " shows " << meter->level() << ", peak " << c.peak << " shows "
            << readout->textValue().toStdString();
    }
}

// Counts the view's synchronisations, which an echo of its own change would add.
class CountingEvenorView : public EvenorView
{
public:
    // The call is virtual, so this override is reached both at binding and when a change from
    // elsewhere arrives. It counts first and then does the real work, so the controls still
    // follow.
    void synchronizeUIWithParameterValues() override
    {
        ++syncs;
        EvenorView::synchronizeUIWithParameterValues();
    }
    int syncs = 0;
};

void typeInto(QWidget& view, FancyLineEdit* field, const QString& text)
{
    // A widget gets keyboard focus only in the active window, which a test run does not ensure by
    // itself.
    QApplication::setActiveWindow(&view);
    field->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    // Done after the focus has settled, so that what happens on focusing cannot undo the
    // selection; the typed text then replaces the old value.
    field->selectAll();
    QTest::keyClicks(field, text);
    // Return commits the entry, which makes the field report its value.
    QTest::keyClick(field, Qt::Key_Return);
}

struct ControlCase
{
    const char* name;
    // Performs the user's action on the given view; it is a function because the view is created
    // anew for each case.
    std::function<void(QWidget& view)> act;
    int parameter;
    float expected;
    const char* undoLabel;
    // The paired control's value, or the field's display form.
    std::function<bool(QWidget& view)> pairedShows;
};

// One wheel notch moves either control by 1: the knob goes from 50 to 51, and two notches take the
// slider from -12 to -10. Entries outside the range are limited to it before they reach the
// effect, so 150 becomes 100, 5 becomes 0 and -30 becomes -24. The paired control is checked as
// well, because each value has two controls that must agree.
const ControlCase kControlCases[] = {
    {"strength knob", [](QWidget& v) { turnWheel(part<FancyKnob>(v, "knobStrength"), QPoint(64, 50), 1); },
     kParameterId_Strength, 51.0f, "Evenor Strength change",
     [](QWidget& v) { return part<FancyLineEdit>(v, "editStrength")->text() == QStringLiteral("051%"); }},
    {"target slider", [](QWidget& v) { turnWheel(part<FancySlider>(v, "sliderOutput"), QPoint(16, 130), 2); },
     kParameterId_OutGain, -10.0f, "Evenor Output gain change",
     [](QWidget& v) { return part<FancyLineEdit>(v, "editOutput")->text() == QStringLiteral("-10.0dB"); }},
    {"strength field", [](QWidget& v) { typeInto(v, part<FancyLineEdit>(v, "editStrength"), "42"); },
     kParameterId_Strength, 42.0f, "Evenor Strength change",
     [](QWidget& v) { return part<FancyKnob>(v, "knobStrength")->curValue() == 42.0; }},
    {"strength field beyond 100", [](QWidget& v) { typeInto(v, part<FancyLineEdit>(v, "editStrength"), "150"); },
     kParameterId_Strength, 100.0f, "Evenor Strength change",
     [](QWidget& v) { return part<FancyKnob>(v, "knobStrength")->curValue() == 100.0; }},
    {"target field", [](QWidget& v) { typeInto(v, part<FancyLineEdit>(v, "editOutput"), "-7.5"); },
     kParameterId_OutGain, -7.5f, "Evenor Output gain change",
     [](QWidget& v) { return part<FancySlider>(v, "sliderOutput")->curValue() == -7.5; }},
    {"target field above 0 dB", [](QWidget& v) { typeInto(v, part<FancyLineEdit>(v, "editOutput"), "5"); },
     kParameterId_OutGain, 0.0f, "Evenor Output gain change",
     [](QWidget& v) { return part<FancySlider>(v, "sliderOutput")->curValue() == 0.0; }},
    {"target field below -24 dB", [](QWidget& v) { typeInto(v, part<FancyLineEdit>(v, "editOutput"), "-30"); },
     kParameterId_OutGain, -24.0f, "Evenor Output gain change",
     [](QWidget& v) { return part<FancySlider>(v, "sliderOutput")->curValue() == -24.0; }},
};

// A change in the view reaches the effect once, as one undo entry, and does
// not come back to the view; the same kind of change from another sender, or
// its undo, does.
TEST(EvenorViewControls, ChangesGoOutOnceAndOthersComeBack)
{
    setShowTips(kGroup, false);
    for (const ControlCase& c : kControlCases) {
        SCOPED_TRACE(c.name);
        Evenor unit;
        // None of the expected values equals its start of 50 or -12, so a change that is lost
        // cannot pass.
        setQuietly(unit, {{kParameterId_OnOff, 1.0f}, {kParameterId_Strength, 50.0f}, {kParameterId_OutGain, -12.0f}});
        CountingEvenorView view;
        view.setAU(&unit);
        view.show();
        UndoManager::getInstance().clear();

        int fromView = 0;
        int fromOthers = 0;
        // The parameter's id is ignored on purpose: a stray write to another parameter would raise
        // the count as well.
        QObject::connect(&unit, &AUBase::parameterChanged, &view, [&](int, float, void* sender) {
            ++(sender == &view ? fromView : fromOthers);
        });
        // Binding has already synchronised the view, so later counts are measured from here.
        const int syncsBefore = view.syncs;
        c.act(view);
        QCoreApplication::processEvents();
        // Losing focus is a second occasion for a field to commit. It is forced before counting,
        // so that one entry sent twice would be noticed.
        part<FancyLineEdit>(view, "editStrength")->clearFocus();
        part<FancyLineEdit>(view, "editOutput")->clearFocus();
        QCoreApplication::processEvents();

        EXPECT_EQ(unit.GetParameter(c.parameter), c.expected);
        // One notification, and with the history check below one undo entry, for the whole action,
        // even when the typed value had to be limited.
        EXPECT_EQ(fromView, 1);
        EXPECT_EQ(fromOthers, 0);
        EXPECT_EQ(view.syncs, syncsBefore) << "the view's own change came back";
        EXPECT_EQ(UndoManager::getInstance().actions(true), QStringList{QString::fromLatin1(c.undoLabel)});
        EXPECT_TRUE(c.pairedShows(view));

        // Another sender (the effect panel), then undo; the history starts
        // afresh, as the panel's entry would merge into the view's.
        UndoManager::getInstance().clear();
        // Only its address is used: a sender that is neither the view nor null.
        int panel = 0;
        // 33 and -3 differ from each value the view has set, so the change is a real one and must
        // come back.
        unit.SetParameter(c.parameter, c.parameter == kParameterId_Strength ? 33.0f : -3.0f, &panel);
        EXPECT_EQ(view.syncs, syncsBefore + 1);
        if (c.parameter == kParameterId_Strength) {
            EXPECT_EQ(part<FancyKnob>(view, "knobStrength")->curValue(), 33.0);
            EXPECT_EQ(part<FancyLineEdit>(view, "editStrength")->text(), QStringLiteral("033%"));
        } else {
            EXPECT_EQ(part<FancySlider>(view, "sliderOutput")->curValue(), -3.0);
            // The gain field shows a sign and two digits before the point: -3 becomes -03.0dB.
            EXPECT_EQ(part<FancyLineEdit>(view, "editOutput")->text(), QStringLiteral("-03.0dB"));
        }
        // Goes back to the value the view had set, since the history was emptied after it. The
        // undo is not taken for the view's own change, so it synchronises once more.
        UndoManager::getInstance().undo();
        EXPECT_EQ(view.syncs, syncsBefore + 2);
        EXPECT_TRUE(c.pairedShows(view)) << "undo shows the view's value again";
        UndoManager::getInstance().clear();
    }
}

// The form: fixed size, title, the tab order, and the target's range.
TEST(EvenorViewForm, SizeTitleTabOrderAndRanges)
{
    setShowTips(kGroup, false);
    EvenorView view;
    EXPECT_EQ(view.size(), QSize(400, 405));
    // Equal minimum and maximum keep the editor from being resized.
    EXPECT_EQ(view.minimumSize(), QSize(400, 405));
    EXPECT_EQ(view.maximumSize(), QSize(400, 405));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Evenor"));
    EXPECT_EQ(part<QLabel>(view, "labelOutput")->text(), QStringLiteral("Target"));
    // Tab goes from the target to the strength.
    EXPECT_EQ(part<FancyLineEdit>(view, "editOutput")->nextInFocusChain(), part<FancyLineEdit>(view, "editStrength"));
    EXPECT_EQ(part<FancySlider>(view, "sliderOutput")->minValue(), -24.0);
    EXPECT_EQ(part<FancySlider>(view, "sliderOutput")->maxValue(), 0.0);
    EXPECT_EQ(part<FancyKnob>(view, "knobStrength")->minValue(), 0.0);
    EXPECT_EQ(part<FancyKnob>(view, "knobStrength")->maxValue(), 100.0);
    // These names must not turn up in this view; a match would mean that controls for a band had
    // found their way in.
    for (const char* band : {"smallKnobLow", "editLow", "labelLow"})
        EXPECT_EQ(view.findChild<QWidget*>(QString::fromLatin1(band)), nullptr) << band;

    auto* target = part<FancyLineEdit>(view, "editOutput");
    // Zero gets a plus sign, like a positive gain.
    target->setFloatValue(0.0f);
    EXPECT_EQ(target->text(), QStringLiteral("+00.0dB"));
}

// The leveller's view property gives a bound EvenorView, owned by the caller.
TEST(EvenorViewCreation, TheLevellerCreatesItsOwnBoundView)
{
    setShowTips(kGroup, false);
    // Without the registration the property has no view to hand out.
    registerEffectViews();
    Evenor unit;
    QWidget* created = nullptr;
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &created);
    // Takes charge at once, so that a failed assertion below does not leak the view. It is
    // declared after the unit and is thus destroyed first, while the unit it is bound to still
    // exists.
    std::unique_ptr<QWidget> owned(created);
    auto* view = qobject_cast<EvenorView*>(created);
    ASSERT_NE(view, nullptr);
    // No parent, so nobody else deletes the view.
    EXPECT_EQ(view->parent(), nullptr);
    EXPECT_EQ(view->getAU(), &unit);

    // Bound means synchronised: the unit's values are on the controls.
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    // The effect has been switched on first; while it is off the knob rests at its bottom and
    // would show 0 in place of 65.
    unit.SetParameter(kParameterId_Strength, 65.0f, nullptr);
    EXPECT_EQ(part<FancyKnob>(*view, "knobStrength")->curValue(), 65.0);
}

struct OnOffCase
{
    float value;
    // What the value has to count as once its fraction is dropped.
    bool on;
};

// Off shows the knob and slider at their bottoms with the fields keeping
// their values; 0.5 counts as off.
TEST(EvenorViewOnOff, TruncatedValueDecidesAndOffParksTheControls)
{
    setShowTips(kGroup, false);
    // The rows lie close to the border: 0.99 is cut to 0 and is off, 1.0 and above are on.
    const OnOffCase cases[] = {{0.0f, false}, {0.5f, false}, {0.99f, false}, {1.0f, true}, {1.5f, true}};
    for (const OnOffCase& c : cases) {
        SCOPED_TRACE(c.value);
        Evenor unit;
        // Starts switched on with values away from the bottoms, so that parking the controls is a
        // visible move.
        setQuietly(unit, {{kParameterId_OnOff, 1.0f}, {kParameterId_Strength, 40.0f}, {kParameterId_OutGain, -6.0f}});
        EvenorView view;
        view.setAU(&unit);
        int panel = 0;
        // Comes from a foreign sender, so the view synchronises itself.
        unit.SetParameter(kParameterId_OnOff, c.value, &panel);

        EXPECT_EQ(part<FancyButton>(view, "btnToggle")->isChecked(), c.on);
        // Parking changes only what is shown: the knob drops to 0 and the slider to -24, the lower
        // ends of their ranges.
        EXPECT_EQ(part<FancyKnob>(view, "knobStrength")->curValue(), c.on ? 40.0 : 0.0);
        EXPECT_EQ(part<FancySlider>(view, "sliderOutput")->curValue(), c.on ? -6.0 : -24.0);
        // The fields still show the real values, so a user can see what switching on will bring
        // back.
        EXPECT_EQ(part<FancyLineEdit>(view, "editStrength")->text(), QStringLiteral("040%"));
        EXPECT_EQ(part<FancyLineEdit>(view, "editOutput")->text(), QStringLiteral("-06.0dB"));
        for (const char* name :
             {"editStrength", "knobStrength", "editOutput", "sliderOutput", "btnLoad", "btnSave", "btnReset"})
            EXPECT_EQ(part<QWidget>(view, name)->isEnabled(), c.on) << name;
        // The toggle has to stay usable, or the effect could not be switched on again from here.
        EXPECT_TRUE(part<QWidget>(view, "btnInfo")->isEnabled());
        EXPECT_TRUE(part<QWidget>(view, "btnToggle")->isEnabled());
    }
}

// The toggle switches the effect with one undo entry; while playing only
// the toggle is locked.
TEST(EvenorViewOnOff, ToggleSwitchesAndPlaybackLocksOnlyTheToggle)
{
    setShowTips(kGroup, false);
    Evenor unit;
    unit.SetParameter(kParameterId_Strength, 40.0f, nullptr);
    EvenorView view;
    view.setAU(&unit);
    UndoManager::getInstance().clear();
    auto* toggle = part<FancyButton>(view, "btnToggle");
    // A new unit is off, so the first click brings 1.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(unit.GetParameter(kParameterId_OnOff), 1.0f);
    EXPECT_EQ(UndoManager::getInstance().actions(true), QStringList{QStringLiteral("Evenor On/Off change")});
    // The knob leaves its parked position for the value the unit held all along.
    EXPECT_EQ(part<FancyKnob>(view, "knobStrength")->curValue(), 40.0);
    EXPECT_TRUE(part<QWidget>(view, "knobStrength")->isEnabled());

    const bool no = false;
    // The property takes a single byte, read from the address of the bool.
    unit.SetProperty(kPropertyId_OnOffEnabled, 0, 0, &no, 1);
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(part<QWidget>(view, "knobStrength")->isEnabled());
    UndoManager::getInstance().clear();
}

struct ResetCase
{
    float strength;
    float target;
    // Undo labels expected after the reset, in the order the history lists them.
    QStringList entries;
};

// Reset brings Strength 80 and Target -12 with an undo entry for each value
// that changes, leaves On/Off alone, and undo takes the entries back one by one.
TEST(EvenorViewReset, DefaultsWithAnEntryPerChangedValue)
{
    setShowTips(kGroup, false);
    const QString strength = QStringLiteral("Evenor Strength change");
    const QString target = QStringLiteral("Evenor Output gain change");
    // All four combinations of a changed and an unchanged value; in the last one both are already
    // at their defaults, so no entry may appear.
    const ResetCase cases[] = {
        {30.0f, -3.0f, {strength, target}},
        {80.0f, -3.0f, {target}},
        {30.0f, -12.0f, {strength}},
        {80.0f, -12.0f, {}},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.entries.join(QStringLiteral(", ")).toStdString());
        Evenor unit;
        setQuietly(unit, {{kParameterId_OnOff, 1.0f},
                          {kParameterId_Strength, c.strength},
                          {kParameterId_OutGain, c.target}});
        CountingEvenorView view;
        view.setAU(&unit);
        UndoManager::getInstance().clear();
        const int syncs = view.syncs;

        QTest::mouseClick(part<QPushButton>(view, "btnReset"), Qt::LeftButton);
        EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 80.0f);
        EXPECT_EQ(unit.GetParameter(kParameterId_OutGain), -12.0f);
        EXPECT_EQ(unit.GetParameter(kParameterId_OnOff), 1.0f);
        EXPECT_EQ(UndoManager::getInstance().actions(true), c.entries);
        // Two parameters may change, but the view synchronises once for the reset as a whole; it
        // does not react to each of its own writes.
        EXPECT_EQ(view.syncs, syncs + 1) << "synchronised once, even when nothing changed";
        EXPECT_EQ(part<FancyKnob>(view, "knobStrength")->curValue(), 80.0);
        EXPECT_EQ(part<FancySlider>(view, "sliderOutput")->curValue(), -12.0);

        // Everything is at its default now, so this second click is the "nothing changed" case for
        // each row.
        QTest::mouseClick(part<QPushButton>(view, "btnReset"), Qt::LeftButton);
        EXPECT_EQ(UndoManager::getInstance().actions(true), c.entries) << "a second reset adds nothing";

        // One undo for each expected entry. In the row without entries the loop does nothing, and
        // the values compared below are still the defaults.
        for (int i = 0; i < c.entries.size(); ++i)
            UndoManager::getInstance().undo();
        EXPECT_EQ(unit.GetParameter(kParameterId_Strength), c.strength);
        EXPECT_EQ(unit.GetParameter(kParameterId_OutGain), c.target);
        EXPECT_EQ(part<FancyKnob>(view, "knobStrength")->curValue(), double(c.strength));
        EXPECT_EQ(part<FancySlider>(view, "sliderOutput")->curValue(), double(c.target));
        UndoManager::getInstance().clear();
    }
}

void setControlsEnabled(AUBase& unit, bool enabled)
{
    // Setting this to false is how the tests announce that a file is being written.
    unit.SetProperty(kPropertyId_ControlsEnabled, 0, 0, &enabled, 1);
}

void clickInWindow(QWidget& view, const QPoint& at)
{
    // The click goes to the native window, and Qt finds the widget under it as for a real mouse.
    // Sent to a button directly, it would bypass the veil. The view has to be shown first, as it
    // has no window handle before that.
    QTest::mouseClick(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
}

QPoint centreOf(QWidget* widget)
{
    // Geometry is relative to the parent, so the point fits the view's coordinates only for its
    // direct children.
    return widget->geometry().center();
}

// White at half opacity over an opaque pixel.
bool veiled(QRgb under, QRgb over)
{
    const QColor below(under), above(over);
    for (const auto& [u, o] : {std::pair{below.red(), above.red()}, std::pair{below.green(), above.green()},
                               std::pair{below.blue(), above.blue()}}) {
        // Half white lies midway between the pixel and 255: a channel of 40 should become 147. Up
        // to 4 steps either way are allowed for rounding.
        if (std::abs(o - (u + 255) / 2) > 4)
            return false;
    }
    return true;
}

// While a file is written the veil covers the whole view, corners included,
// and clicks anywhere do nothing; afterwards the same clicks work again and
// the tips answer their click once more.
TEST(EvenorViewVeil, CoversTheWholeViewAndSwallowsClicksWhileAFileIsWritten)
{
    setShowTips(kGroup, false);
    Evenor unit;
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    // 30 is away from the default of 80, so a reset that slipped through the veil would show.
    unit.SetParameter(kParameterId_Strength, 30.0f, nullptr);
    EvenorView view;
    view.setAU(&unit);
    view.show();
    // Both the window clicks and the grabs need a view that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    UndoManager::getInstance().clear();
    auto* tips = part<FancyDisplay>(view, "viewTips");
    EXPECT_TRUE(tips->isHidden());
    // The knob moves to its value over some time. If it were still moving, the two pictures would
    // differ by more than the veil.
    processEventsUntil([] { return false; }, 200); // the knob's glide
    const QImage open = view.grab().toImage();

    setControlsEnabled(unit, false);
    // The veil uses the tips' own widget, which was hidden because the tips are switched off.
    EXPECT_FALSE(tips->isHidden());
    EXPECT_EQ(tips->geometry(), view.rect());
    const QImage covered = view.grab().toImage();
    // Pixels are compared at equal positions, which makes sense only for pictures of equal size.
    ASSERT_EQ(covered.size(), open.size());
    // In device pixels: on a scaled screen the veil is the double-size image.
    const int right = covered.width() - 1;
    const int bottom = covered.height() - 1;
    // The four corners, a point near the middle of each edge, and the centre, so that a veil which
    // is too small or shifted is caught.
    const QPoint points[] = {{0, 0},         {right, 0},          {0, bottom},     {right, bottom},
                             {3, bottom / 2}, {right - 3, bottom / 2}, {right / 2, 2}, {right / 2, bottom - 2},
                             {right / 2, bottom / 2}};
    for (const QPoint& p : points)
        EXPECT_TRUE(veiled(open.pixel(p), covered.pixel(p)))
            << p.x() << "," << p.y() << ": " << std::hex << open.pixel(p) << " -> " << covered.pixel(p);

    // Reset, the toggle and the peak readout lie under the veil.
    auto* reset = part<QPushButton>(view, "btnReset");
    for (QWidget* target : {static_cast<QWidget*>(reset), part<QWidget>(view, "btnToggle"),
                            part<QWidget>(view, "displayLevel"), part<QWidget>(view, "btnInfo")}) {
        // childAt returns the topmost child at a point, so this checks the stacking order before
        // the click tries it out.
        EXPECT_EQ(view.childAt(centreOf(target)), tips) << target->objectName().toStdString();
        clickInWindow(view, centreOf(target));
    }
    // A reset would have given 80 and the toggle 0.
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 30.0f);
    EXPECT_EQ(unit.GetParameter(kParameterId_OnOff), 1.0f);
    EXPECT_TRUE(UndoManager::getInstance().actions(true).isEmpty());
    EXPECT_FALSE(tips->isHidden()) << "the veil is not dismissed by a click";

    // A parameter change while veiled keeps the veil.
    int panel = 0;
    // This synchronises the view, which must not bring the hidden tips state back while the veil
    // is needed.
    unit.SetParameter(kParameterId_Strength, 35.0f, &panel);
    EXPECT_FALSE(tips->isHidden());

    setControlsEnabled(unit, true);
    // The tips are off in the settings, so lifting the veil hides the shared widget again.
    EXPECT_TRUE(tips->isHidden());
    clickInWindow(view, centreOf(reset));
    // The same click at the same place now resets the strength from 35 to 80, so it was the veil
    // that stopped it before.
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 80.0f);

    // The tips are back with their click, connected once more.
    clickInWindow(view, centreOf(part<QWidget>(view, "btnInfo")));
    EXPECT_FALSE(tips->isHidden());
    // Set to true first, so that the false read below can only come from the click that dismisses
    // the tips.
    setShowTips(kGroup, true);
    clickInWindow(view, QPoint(200, 150));
    EXPECT_TRUE(tips->isHidden());
    EXPECT_EQ(showTipsSetting(kGroup), QVariant(false));
    UndoManager::getInstance().clear();
}

// With tips on, the veil takes their place and gives it back.
TEST(EvenorViewVeil, TheTipsReturnWhenTheFileIsWritten)
{
    setShowTips(kGroup, true);
    Evenor unit;
    EvenorView view;
    view.setAU(&unit);
    auto* tips = part<FancyDisplay>(view, "viewTips");
    EXPECT_FALSE(tips->isHidden());
    setControlsEnabled(unit, false);
    // Tips and veil share one widget, so it is visible before, during and after the writing; only
    // its reaction to a click tells the two apart.
    EXPECT_FALSE(tips->isHidden());
    QTest::mouseClick(tips, Qt::LeftButton);
    // The veil must leave the setting alone, since it decides whether the tips come back
    // afterwards.
    EXPECT_EQ(showTipsSetting(kGroup), QVariant(true)) << "a click on the veil is no click on the tips";
    setControlsEnabled(unit, true);
    EXPECT_FALSE(tips->isHidden());
    // With the veil gone, the click hides the tips again and stores that choice.
    QTest::mouseClick(tips, Qt::LeftButton);
    EXPECT_TRUE(tips->isHidden());
    EXPECT_EQ(showTipsSetting(kGroup), QVariant(false));
}

QAudioFormat floatFormat(int rate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    // 32-bit float samples, matching the float buffers the feeder renders.
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    format.setCodec(QStringLiteral("audio/pcm"));
    return format;
}

// Feeds a leveller with a short spoken-like sound (tone bursts that swell
// and fade) from a thread of its own: first fast enough to fill its latency
// and part of the strip, then at about the playing speed so that the meter
// does not fall back.
class Feeder
{
public:
    static constexpr int kRate = 8000;
    // At 8000 frames a second a block of 256 lasts 32 ms.
    static constexpr unsigned int kBlock = 256;

    explicit Feeder(Evenor& unit)
        : m_unit(unit)
        , m_thread([this] { run(); })
    {
    }
    ~Feeder()
    {
        // The flag is set before joining, or the loop would not end. The thread sees it after its
        // current block, at most one 25 ms pause later. Destroying a thread that is still joinable
        // would end the program.
        m_stop.store(true);
        m_thread.join();
    }

private:
    void run()
    {
        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        // The buffers point into the vectors above, which therefore must not be resized inside the
        // loop.
        const std::vector<AudioBuffer> in{{left.data()}, {right.data()}};
        const std::vector<AudioBuffer> out{{outLeft.data()}, {outRight.data()}};
        // 13 seconds of sound, 104000 frames, are rendered without a pause.
        const std::size_t preRoll = 13 * std::size_t(kRate);
        for (std::size_t start = 0; !m_stop.load(); start += kBlock) {
            for (unsigned int k = 0; k < kBlock; ++k) {
                // Time runs on from block to block, so the waves have no jumps at the borders of a
                // block.
                const double t = double(start + k) / kRate;
                // A squared sine gives bursts that fall to zero, and the slow factor varies them
                // between 0.05 and 0.65. With the tone reaching at most 1.4, the left channel
                // stays below 0.65 x 1.4 x 0.6, about 0.55, and does not clip.
                const double syllable = std::pow(std::sin(3.1 * t), 2.0) * (0.35 + 0.3 * std::sin(0.7 * t));
                const double tone = std::sin(2 * 3.14159265 * 180.0 * t) + 0.4 * std::sin(2 * 3.14159265 * 410.0 * t);
                left[k] = float(syllable * tone * 0.6);
                right[k] = float(syllable * tone * 0.5);
            }
            // The time stamp counts frames and advances by one block each time, without gaps.
            m_unit.Render(in, out, AudioTimeStamp{double(start)}, kBlock);
            // A pause of 25 ms for 32 ms of sound keeps the feed slightly ahead of real time, with
            // room for the rendering itself.
            if (start > preRoll)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    Evenor& m_unit;
    // Written by the test's thread and read by the feeding one, hence atomic.
    std::atomic<bool> m_stop{false};
    // Declared last because members are initialised in this order: the thread starts running at
    // once and already reads the stop flag and the unit.
    std::thread m_thread;
};

// Pictures of the view on a running leveller, plain, with its tips and under
// the veil.
TEST(EvenorViewScreenshot, OnARunningLeveller)
{
    setShowTips(kGroup, false);
    Evenor unit;
    // The leveller has to know rate and channels before the first block is rendered.
    unit.Initialize(floatFormat(Feeder::kRate, 2));
    setQuietly(unit, {{kParameterId_OnOff, 1.0f},
                      {kParameterId_Strength, float(kDefaultValue_StrengthEvenor)},
                      {kParameterId_OutGain, float(kDefaultValue_OutGainEvenor)}});
    EvenorView view;
    view.setAU(&unit);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto* meter = part<FancyLevelView>(view, "viewLevel");
    auto* readout = part<FancyDisplay>(view, "displayLevel");
    auto* strip = part<FancyWaveformEvenor>(view, "viewWaveform");
    {
        // Lives in an inner block, so the thread is stopped and joined before the view and the
        // unit are destroyed.
        Feeder feeder(unit);
        // Waits for real signs of signal in all three displays, with up to 30 seconds for a slow
        // machine, as a fixed delay could give an empty picture.
        EXPECT_TRUE(processEventsUntil(
            [&] { return meter->level() > 0u && readout->textValue() != QStringLiteral("--") &&
                         strip->layout().input.size() > 20u; },
            30000))
            << meter->level() << " " << readout->textValue().toStdString() << " " << strip->layout().input.size();
        // Lets the displays run on a little, so that the picture does not show the very first
        // reading.
        processEventsUntil([] { return false; }, 300);
        EXPECT_TRUE(view.grab().save(screenshotPath(QStringLiteral("view-evenor.png"))));

        QTest::mouseClick(part<QPushButton>(view, "btnInfo"), Qt::LeftButton);
        EXPECT_TRUE(view.grab().save(screenshotPath(QStringLiteral("view-evenor-tips.png"))));
        // Puts the tips away again, so that the last picture shows the veil appearing over the
        // plain view.
        QTest::mouseClick(part<FancyDisplay>(view, "viewTips"), Qt::LeftButton);

        // The sound keeps running under the veil; only the controls are locked.
        setControlsEnabled(unit, false);
        EXPECT_TRUE(view.grab().save(screenshotPath(QStringLiteral("view-evenor-veil.png"))));
    }
}

} // namespace
