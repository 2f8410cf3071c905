/*
 * Tests the effect panel, and the window that wraps an effect's own view, against real effect
 * units. The fixture keeps a panel under a plain owner widget beside a node built on a
 * DenoiseUnit, and bind() joins the two and sets the pipeline state. From there the tests push
 * from either side: they click, type or step a control and read the effect's parameters, or write
 * a parameter and read the slider and the field. The undo history is one shared object, so the
 * fixture empties it before and after a test. Deletions may be deferred, so checks on lifetimes
 * flush the queue first.
 */
#include "DeclipUnit.h"
#include "DenoiseUnit.h"
#include "UndoManager.h"
#include "filteraudiounit.h"

#include "auviewwrapper.h"
#include "effectuicontainer.h"
#include "effectviews.h"
#include "fancylineedit.h"
#include "fancyqslider.h"
#include "viewcases.h"
#include "widgetsheet.h"
#include "widgetevents.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Runs the deferred deletions the panel and the window hand out.
void flushDeferredDeletes()
{
    // processEvents() alone leaves DeferredDelete events in the queue, and no event loop runs here
    // that would get to them, so they are sent by name. The null receiver means the pending
    // deletions of all objects in this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A view made by the effect itself, as the panel gets it.
QWidget* viewOf(AUBase& unit)
{
    // Has to come before the property call, which is where the view is made. If the effect
    // supplies none, the pointer stays null and goes back as null, so callers check it.
    registerEffectViews();
    QWidget* view = nullptr;
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &view);
    return view;
}

// One effect with the exact size its window must take. The unit comes from a factory because the
// cases sit in an initializer list, whose elements can be copied but not moved from, and a
// unique_ptr cannot be copied.
struct FrameCase
{
    const char* name;
    std::function<std::unique_ptr<AUBase>()> makeUnit;
    QSize size;
};

} // namespace

// The state before any view is embedded: placeholder title, no embedded widget.
// CustomizeWindowHint turns off the default title bar hints, so the close button has to be asked
// for explicitly, while minimise and maximise stay away by not being named.
TEST(AUViewWrapper, IsAClosableToolWindowWithoutMinimiseOrMaximise)
{
    AUViewWrapper window;
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(window.embeddedWidget(), nullptr);
    auto* titleBar = window.findChild<QWidget*>(QStringLiteral("titleBar"));
    ASSERT_NE(titleBar, nullptr);
    // isHidden() reports the widget's own hidden flag. It can be true here only through an
    // explicit hide, since a child of a window not yet shown does not count as hidden by itself.
    EXPECT_TRUE(titleBar->isHidden());
}

TEST(AUViewWrapper, TakesSizeAndTitleOfTheViewAndHidesOnClose)
{
    isolateSettings();
    const std::vector<FrameCase> cases = {
        {"Evenor", [] { return std::make_unique<Evenor>(); }, QSize(400, 405)},
        {"Hushara", [] { return std::make_unique<DenoiseUnit>(); }, QSize(400, 536)},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        setShowTips(QString::fromLatin1(c.name), false);
        std::unique_ptr<AUBase> unit = c.makeUnit();
        QWidget* view = viewOf(*unit);
        ASSERT_NE(view, nullptr);
        // Watches the view without owning it: the pointer turns null when the view is destroyed,
        // which is how the test tells a kept view from a deleted one.
        QPointer<QWidget> guard(view);
        {
            // The inner block ends the window's life while the unit is still there, so the view
            // goes before the effect that made it.
            AUViewWrapper window;
            window.setEmbeddedWidget(view);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            EXPECT_EQ(window.embeddedWidget(), view);
            EXPECT_EQ(window.windowTitle(), view->windowTitle());
            EXPECT_FALSE(view->windowTitle().isEmpty());
            // Equal minimum and maximum are what pin the size. For the first case the later resize
            // asks for 450 x 455 and is clamped back to 400 x 405.
            EXPECT_EQ(window.minimumSize(), c.size);
            EXPECT_EQ(window.maximumSize(), c.size);
            EXPECT_EQ(window.size(), c.size);
            EXPECT_EQ(view->parentWidget(), window.findChild<QWidget*>(QStringLiteral("widgetView")));
            EXPECT_EQ(view->pos(), QPoint(0, 0));
            EXPECT_TRUE(view->isVisible());

            // A larger size is refused.
            window.resize(c.size + QSize(50, 50));
            EXPECT_EQ(window.size(), c.size);

            // Calls the slot by its name, as a string, so renaming it makes this assertion fail at
            // run time rather than at compile time.
            ASSERT_TRUE(QMetaObject::invokeMethod(&window, "on_buttonClose_clicked"));
            EXPECT_FALSE(window.isVisible());
            // Flushed before the check so that a deletion merely queued by closing would show up
            // here as a null guard.
            flushDeferredDeletes();
            ASSERT_FALSE(guard.isNull()) << "closing must keep the view";
            window.show();
            EXPECT_EQ(window.embeddedWidget(), view);
        }
        flushDeferredDeletes();
        EXPECT_TRUE(guard.isNull()) << "the view goes with its window";
    }
}

namespace {

// A panel inside a main-window stand-in, bound to a real effect node.
struct PanelFixture : public ::testing::Test
{
    void SetUp() override
    {
        isolateSettings();
        setShowTips(QStringLiteral("Hushara"), false);
        setShowTips(QStringLiteral("Evenor"), false);
        registerEffectViews();
        UndoManager::getInstance().clear();
        owner = std::make_unique<QWidget>();
        panel = new EffectUIContainer(owner.get());
        panel->init(QStringLiteral("hushara"), QStringLiteral("Hushara"), 0, 100, 80, true);
        node = std::make_unique<FilterAudioUnit>(new DenoiseUnit);
    }

    void TearDown() override
    {
        // The order matters: the owner takes the panel and its effect windows with it, the flush
        // finishes deletions still queued, and only then does the node go. With the node first,
        // widgets still bound to its effect would outlive it.
        owner.reset();
        flushDeferredDeletes();
        node.reset();
        UndoManager::getInstance().clear();
    }

    AUBase& effect() { return *node->getAudioUnit(); }
    // Finds a child by type and object name, so both are part of what these tests fix. A miss is
    // reported with EXPECT because ASSERT needs a function returning void; null then goes on to
    // the caller.
    template <class W>
    W* part(const char* name) const
    {
        auto* widget = panel->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* onOff() const { return part<QPushButton>("btnOnOff"); }
    QPushButton* effectUI() const { return part<QPushButton>("btnEffectUI"); }
    QPushButton* sample() const { return part<QPushButton>("btnSample"); }
    QLabel* title() const { return part<QLabel>("labelEffectTitle"); }
    FancyQSlider* slider() const { return part<FancyQSlider>("sliderStrength"); }
    FancyLineEdit* field() const { return part<FancyLineEdit>("editStrength"); }
    // Effect windows are top-level on screen but still descendants of the owner in the object
    // tree, so the search finds them, closed and hidden ones included.
    QList<AUViewWrapper*> windows() const { return owner->findChildren<AUViewWrapper*>(); }

    // On a first call the on/off value is in the effect before the panel is attached. The loops
    // call this again with the same node, so there the value changes while the panel is already
    // bound. The null sender marks the write as coming from no particular widget.
    void bind(PipelineState state, float onOff)
    {
        effect().SetParameter(kParameterId_OnOff, onOff, nullptr);
        panel->resetToDefault(80);
        panel->setAudioUnit(node.get());
        panel->setState(state);
    }

    // Sends the move straight to the panel. That needs neither a visible window nor mouse
    // tracking, without which a real move with no button held would not be delivered.
    void hover()
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(100, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &move);
    }

    std::unique_ptr<QWidget> owner;
    // Owned by the owner widget through Qt's parent link, so it dangles once TearDown has reset
    // the owner.
    EffectUIContainer* panel = nullptr;
    std::unique_ptr<FilterAudioUnit> node;
};

} // namespace

TEST_F(PanelFixture, InitShowsTitleRangeValueAndSample)
{
    EXPECT_EQ(title()->text(), QStringLiteral("Hushara"));
    EXPECT_EQ(slider()->minimum(), 0);
    EXPECT_EQ(slider()->maximum(), 100);
    EXPECT_EQ(slider()->value(), 80);
    // The field pads to three digits: 80 reads 080%.
    EXPECT_EQ(field()->text(), QStringLiteral("080%"));
    EXPECT_FALSE(sample()->isHidden());
    EXPECT_EQ(sample()->text(), QStringLiteral("SAMPLE"));
    EXPECT_EQ(panel->findChild<QLayout*>(QStringLiteral("horizontalLayout_2"))->contentsMargins(),
              QMargins(12, 0, 20, 0));

    // A second panel without the sample button, whose right margin drops from 20 to 0. It lives on
    // the stack and leaves the owner's child list when the test body ends, before TearDown deletes
    // the owner, so it is not deleted twice.
    EffectUIContainer plain(owner.get());
    plain.init(QStringLiteral("evenor"), QStringLiteral("Evenor"), 0, 100, 80, false);
    EXPECT_TRUE(plain.findChild<QPushButton*>(QStringLiteral("btnSample"))->isHidden());
    EXPECT_EQ(plain.findChild<QLayout*>(QStringLiteral("horizontalLayout_2"))->contentsMargins(),
              QMargins(12, 0, 0, 0));
}

TEST_F(PanelFixture, UnboundPanelChangesNothingAndShowsNoButtons)
{
    // Before the first calcVisibility the buttons are enabled: the clicks
    // themselves must do nothing.
    effect().SetParameter(kParameterId_OnOff, 0.0f, nullptr);
    // click() does nothing on a disabled button, so these calls test the handlers only while the
    // buttons are enabled. The effect starts at 0, so a stray toggle would show up as 1.
    onOff()->click();
    effectUI()->click();
    sample()->click();
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_EQ(effect().GetParameter(kParameterId_OnOff), 0.0f);
    hover();
    EXPECT_TRUE(onOff()->isHidden());
    EXPECT_TRUE(effectUI()->isHidden());

    panel->calcVisibility();
    // The list type is spelled out because the accessors return different widget classes, from
    // which no common element type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{onOff(), effectUI(), sample(), title(), slider(), field()})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(PanelFixture, HoverShowsButtonsOnlyWhileBound)
{
    bind(PipelineState::Idle, 1.0f);
    hover();
    // The owner is never shown in this test, so isVisible() would be false throughout; isHidden()
    // still tells what the panel did to the button itself.
    EXPECT_FALSE(onOff()->isHidden());
    EXPECT_FALSE(effectUI()->isHidden());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel, &leave);
    EXPECT_TRUE(onOff()->isHidden());
    EXPECT_TRUE(effectUI()->isHidden());
}

namespace {

// Expected locks in three groups: window covers the effect window button and the title,
// onOffAndSample those two buttons, strength the slider and the field.
struct LockCase
{
    const char* name;
    PipelineState state;
    float onOff;
    bool window, onOffAndSample, strength;
};

} // namespace

TEST_F(PanelFixture, EnabledControlsFollowStateAndOnOff)
{
    // The fractional rows fix where "on" begins for the strength controls. 0.6 counts as off,
    // which rules out both a non-zero test and rounding; 1.7 counts as on, which rules out
    // comparing with exactly 1. While writing, strength is locked even with the effect on.
    const LockCase cases[] = {
        {"idle, on", PipelineState::Idle, 1.0f, true, true, true},
        {"idle, off", PipelineState::Idle, 0.0f, true, true, false},
        {"idle, on above one", PipelineState::Idle, 1.7f, true, true, true},
        {"idle, off below one", PipelineState::Idle, 0.6f, true, true, false},
        {"writing, on", PipelineState::Writing, 1.0f, true, false, false},
        {"writing, off", PipelineState::Writing, 0.0f, true, false, false},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Panel and node are reused from row to row, so a row also checks that locks left by the
        // one before are lifted.
        bind(c.state, c.onOff);
        EXPECT_EQ(effectUI()->isEnabled(), c.window);
        EXPECT_EQ(title()->isEnabled(), c.window);
        EXPECT_EQ(onOff()->isEnabled(), c.onOffAndSample);
        EXPECT_EQ(sample()->isEnabled(), c.onOffAndSample);
        EXPECT_EQ(slider()->isEnabled(), c.strength);
        EXPECT_EQ(field()->isEnabled(), c.strength);
    }
}

TEST_F(PanelFixture, PlayingLocksOnOffAndSampleButKeepsStrengthState)
{
    for (float on : {1.0f, 0.0f}) {
        SCOPED_TRACE(on);
        // Idle comes first to settle the strength controls, enabled for 1 and disabled for 0.
        // Playing must then leave them so, unlike Writing, which locks them in both cases.
        bind(PipelineState::Idle, on);
        panel->setState(PipelineState::Playing);
        EXPECT_FALSE(onOff()->isEnabled());
        EXPECT_FALSE(sample()->isEnabled());
        EXPECT_TRUE(effectUI()->isEnabled());
        EXPECT_EQ(slider()->isEnabled(), on != 0.0f);
        EXPECT_EQ(field()->isEnabled(), on != 0.0f);
        // A change of the on/off value while playing leaves them as they are.
        effect().SetParameter(kParameterId_OnOff, on != 0.0f ? 0.0f : 1.0f, nullptr);
        EXPECT_EQ(slider()->isEnabled(), on != 0.0f);
    }
}

TEST_F(PanelFixture, OnOffButtonTogglesTheEffectAndTheStrengthControls)
{
    bind(PipelineState::Idle, 0.0f);
    onOff()->click();
    EXPECT_EQ(effect().GetParameter(kParameterId_OnOff), 1.0f);
    EXPECT_TRUE(slider()->isEnabled());
    onOff()->click();
    EXPECT_EQ(effect().GetParameter(kParameterId_OnOff), 0.0f);
    EXPECT_FALSE(slider()->isEnabled());
    // Any value other than 1 switches on.
    effect().SetParameter(kParameterId_OnOff, 2.0f, nullptr);
    // The button compares with exactly 1, so from 2 the click writes 1 instead of 0, although the
    // strength controls already treat values above one as on.
    onOff()->click();
    EXPECT_EQ(effect().GetParameter(kParameterId_OnOff), 1.0f);
}

TEST_F(PanelFixture, SliderActionsWriteOncePerStepAndTheFieldFollows)
{
    bind(PipelineState::Idle, 1.0f);
    effect().SetParameter(kParameterId_Strength, 80.0f, nullptr);
    std::vector<float> written;
    // Connected after the 80 is set, so that write is not recorded. The sender check proves that
    // the writes come from the panel, and an echo from slider or field back into the effect would
    // appear as an extra entry in the list.
    QObject::connect(&effect(), &AUBase::parameterChanged, panel, [&](int id, float value, void* sender) {
        EXPECT_EQ(sender, panel);
        if (id == kParameterId_Strength)
            written.push_back(value);
    });
    slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(written, (std::vector<float>{81.0f, 82.0f, 81.0f}));
    EXPECT_EQ(slider()->value(), 81);
    EXPECT_EQ(field()->text(), QStringLiteral("081%"));
    EXPECT_EQ(effect().GetParameter(kParameterId_Strength), 81.0f);
}

namespace {

// One expected value serves both sides; it is cast to int for the slider.
struct TypedCase
{
    const char* typed;
    float strength; // what the effect and the slider get
};

} // namespace

TEST_F(PanelFixture, TypedStrengthReachesEffectAndSlider)
{
    // The field takes digits only: a decimal point is refused, and the
    // three digits left over are repaired into the range.
    const TypedCase cases[] = {{"55", 55.0f}, {"7", 7.0f}, {"55.5", 100.0f}, {"100", 100.0f}};
    owner->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.typed);
        bind(PipelineState::Idle, 1.0f);
        // 30 differs from every expected result, so a case cannot pass on a value left in place.
        effect().SetParameter(kParameterId_Strength, 30.0f, nullptr);
        field()->setFocus();
        field()->selectAll();
        // Typing replaces the selected text. For "55.5" the point is dropped, the field holds 555,
        // and Return brings that down to the maximum, 100.
        QTest::keyClicks(field(), QString::fromLatin1(c.typed));
        EXPECT_FALSE(field()->text().contains(QLatin1Char('.')));
        QTest::keyClick(field(), Qt::Key_Return);
        EXPECT_EQ(effect().GetParameter(kParameterId_Strength), c.strength);
        EXPECT_EQ(slider()->value(), static_cast<int>(c.strength));
    }
}

TEST_F(PanelFixture, ChangesFromElsewhereAndUndoMoveSliderAndField)
{
    bind(PipelineState::Idle, 1.0f);
    effect().SetParameter(kParameterId_Strength, 33.0f, nullptr);
    EXPECT_EQ(slider()->value(), 33);
    EXPECT_EQ(field()->text(), QStringLiteral("033%"));

    // Empties the history so that the undo below can take back nothing but the slider's step.
    UndoManager::getInstance().clear();
    slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const int moved = slider()->value();
    // The size of a page step is left open; it only has to move the slider, or the undo would
    // prove nothing.
    ASSERT_NE(moved, 33);
    UndoManager::getInstance().undo();
    EXPECT_EQ(effect().GetParameter(kParameterId_Strength), 33.0f);
    EXPECT_EQ(slider()->value(), 33);
    EXPECT_EQ(field()->text(), QStringLiteral("033%"));

    // Another sender's change does not arrive once unbound.
    panel->setAudioUnit(nullptr);
    effect().SetParameter(kParameterId_Strength, 44.0f, nullptr);
    EXPECT_EQ(slider()->value(), 33);
}

TEST_F(PanelFixture, SampleSwitchesOnAndRecordsOneUndoStep)
{
    bind(PipelineState::Idle, 0.0f);
    effect().SetParameter(kParameterId_Sample, 0.0f, nullptr);
    // Both parameters start at 0 and the history is empty, so the single entry checked below has
    // to cover both changes, and one undo has to restore both.
    UndoManager::getInstance().clear();
    sample()->click();
    EXPECT_EQ(effect().GetParameter(kParameterId_OnOff), 1.0f);
    EXPECT_EQ(effect().GetParameter(kParameterId_Sample), 1.0f);
    EXPECT_EQ(UndoManager::getInstance().actions(true), QStringList{QStringLiteral("Hushara sample")});
    EXPECT_TRUE(slider()->isEnabled());

    UndoManager::getInstance().undo();
    EXPECT_EQ(effect().GetParameter(kParameterId_OnOff), 0.0f);
    EXPECT_EQ(effect().GetParameter(kParameterId_Sample), 0.0f);
    EXPECT_FALSE(slider()->isEnabled());
}

TEST_F(PanelFixture, SampleTwiceIsOneUndoStepAndRelearnsEachTime)
{
    owner->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    bind(PipelineState::Idle, 0.0f);
    UndoManager::getInstance().clear();
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        SoundFeeder(effect()).feed(0.3);
        // A model must exist before the press, or finding it empty afterwards would prove nothing.
        // In the second round this also shows that the effect has learnt again since the first
        // press.
        ASSERT_GT(noiseModelSize(effect()), 0u) << "the effect learns from what it renders";
        QTest::mouseClick(sample(), Qt::LeftButton);
        // On the second press both parameters are already 1, so no value changes, yet the model
        // must still go. Dropping it therefore cannot hang on a parameter change.
        EXPECT_EQ(noiseModelSize(effect()), 0u) << "every press drops the learnt model";
        EXPECT_EQ(effect().GetParameter(kParameterId_OnOff), 1.0f);
        EXPECT_EQ(effect().GetParameter(kParameterId_Sample), 1.0f);
        EXPECT_EQ(UndoManager::getInstance().actions(true), QStringList{QStringLiteral("Hushara sample")})
            << "the second press changes nothing to undo";
    }
    // One undo empties the history, which confirms that two presses left a single step.
    UndoManager::getInstance().undo();
    EXPECT_EQ(effect().GetParameter(kParameterId_OnOff), 0.0f);
    EXPECT_EQ(effect().GetParameter(kParameterId_Sample), 0.0f);
    EXPECT_TRUE(UndoManager::getInstance().actions(true).isEmpty());
}

TEST_F(PanelFixture, WritingLeavesOnlyTheEffectWindowUsable)
{
    bind(PipelineState::Writing, 1.0f);
    // Both buttons are locked in this state, so the clicks have no effect: on/off stays 1 instead
    // of toggling to 0, and no sampling starts.
    onOff()->click();
    sample()->click();
    EXPECT_EQ(effect().GetParameter(kParameterId_OnOff), 1.0f);
    EXPECT_EQ(effect().GetParameter(kParameterId_Sample), 0.0f);
    effectUI()->click();
    ASSERT_EQ(windows().size(), 1);
    EXPECT_TRUE(windows().front()->isVisible());
}

TEST_F(PanelFixture, EffectWindowIsCreatedOnceShownAgainAndDroppedOnRebinding)
{
    bind(PipelineState::Idle, 1.0f);
    effectUI()->click();
    ASSERT_EQ(windows().size(), 1);
    // Weak pointers, since the panel may delete window and view later in this test and the checks
    // below must notice that.
    QPointer<AUViewWrapper> window = windows().front();
    QPointer<QWidget> view = window->embeddedWidget();
    ASSERT_FALSE(view.isNull());
    // The QByteArray makes this a comparison of text; two plain char pointers would be compared by
    // address.
    EXPECT_EQ(view->metaObject()->className(), QByteArray("HusharaView"));
    EXPECT_EQ(window->windowTitle(), view->windowTitle());
    EXPECT_TRUE(window->isVisible());

    effectUI()->click();
    EXPECT_EQ(windows().size(), 1);

    // Closing only hides the window, so the next click brings back the same window with the same
    // view.
    window->close();
    EXPECT_FALSE(window->isVisible());
    effectUI()->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->embeddedWidget(), view.data());

    // Another import: the old window and its view go.
    auto other = std::make_unique<FilterAudioUnit>(new DenoiseUnit);
    panel->setAudioUnit(other.get());
    // Right after rebinding the old window may be gone already or still wait for deletion. Either
    // is accepted as long as it is not on screen; after the flush it must be gone.
    EXPECT_FALSE(window.isNull() ? false : window->isVisible());
    flushDeferredDeletes();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(view.isNull());

    effectUI()->click();
    ASSERT_EQ(windows().size(), 1);
    EXPECT_NE(windows().front()->embeddedWidget(), nullptr);
    // The second node is local and ends with the test body, before TearDown deletes the panel, so
    // the panel has to let go of it here. Unbinding must also drop the window just opened.
    panel->setAudioUnit(nullptr);
    flushDeferredDeletes();
    EXPECT_TRUE(windows().isEmpty());
}

TEST_F(PanelFixture, ResetShowsTheValueWithoutWriting)
{
    bind(PipelineState::Idle, 1.0f);
    effect().SetParameter(kParameterId_Strength, 40.0f, nullptr);
    EXPECT_EQ(slider()->value(), 40);
    // Moves the display only: the panel reads 80 while the effect keeps 40. bind() leans on this,
    // as it resets the panel while an earlier binding may still be live.
    panel->resetToDefault(80);
    EXPECT_EQ(slider()->value(), 80);
    EXPECT_EQ(field()->text(), QStringLiteral("080%"));
    EXPECT_EQ(effect().GetParameter(kParameterId_Strength), 40.0f);
}

// The panel as the main window's column shows it: unbound, bound and hovered
// with the effect on, switched off, and locked while a file is written.
TEST_F(PanelFixture, Screenshot)
{
    // Sized before the first picture, because each one is checked against the panel's size.
    panel->resize(313, 64);
    WidgetSheet& sheet = WidgetSheet::kit();
    sheet.heading(QStringLiteral("EffectUIContainer"));
    const auto shoot = [&](const QString& label) {
        const QImage picture = sheet.add(*panel, label);
        EXPECT_TRUE(WidgetSheet::showsWidget(picture, panel->size())) << label.toStdString();
    };
    // Has to come before the first bind(), as this is the one picture of a panel without an
    // effect.
    shoot(QStringLiteral("unbound"));
    bind(PipelineState::Idle, 1.0f);
    hover();
    shoot(QStringLiteral("on, hovered"));
    bind(PipelineState::Idle, 0.0f);
    shoot(QStringLiteral("off"));
    bind(PipelineState::Writing, 1.0f);
    hover();
    shoot(QStringLiteral("writing a file"));
    sheet.endRow();
}

TEST_F(PanelFixture, UntouchedFieldSetsNothing)
{
    owner->show();
    // Focus events reach a widget only in an active window, and without them clearFocus() below
    // would not count as leaving the field.
    QApplication::setActiveWindow(owner.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner.get()));
    bind(PipelineState::Idle, 1.0f);
    effect().SetParameter(kParameterId_Strength, 37.46f, nullptr); // a knob's value, finer than 037%
    UndoManager::getInstance().clear();
    ASSERT_EQ(field()->text(), QStringLiteral("037%"));

    ASSERT_TRUE(clickInto(*field()));
    // Return and losing focus are the two ways a line edit finishes editing, so both are tried.
    // Writing back the shown text on either would turn 37.46 into 37 and add an undo step.
    QTest::keyClick(field(), Qt::Key_Return);
    field()->clearFocus();
    EXPECT_EQ(effect().GetParameter(kParameterId_Strength), 37.46f);
    EXPECT_TRUE(UndoManager::getInstance().actions(true).isEmpty());
    EXPECT_EQ(field()->text(), QStringLiteral("037%"));
}
