// What two views add to the three-band design: the neural echo remover's
// check boxes and the noise reducer's Sample button.
#include "DenoiseUnit.h"
#include "ReverixAI.h"

#include "UndoManager.h"

#include "fancysamplebutton.h"
#include "viewcases.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Any non-zero byte counts as set. The starting 2 is neither of the two values setFlag writes, so
// it also reads as set if the call leaves the byte alone.
bool flagOf(AUBase& unit, unsigned long id)
{
    unsigned char flag = 2;
    unit.GetProperty(id, 0, 0, &flag);
    return flag != 0;
}

// The property takes a single byte, 0 or 1, so the bool is converted first and the size passed is
// 1.
void setFlag(AUBase& unit, unsigned long id, bool value)
{
    const unsigned char flag = value ? 1 : 0;
    unit.SetProperty(id, 0, 0, &flag, 1);
}

class ViewExtrasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        isolateSettings();
        UndoManager::getInstance().clear();
    }
    void TearDown() override { UndoManager::getInstance().clear(); }
};

// Tries the four combinations of both options. They are set on the unit before the view exists, so
// the boxes can have them only from reading the effect.
TEST_F(ViewExtrasTest, NeuralEchoCheckBoxesShowTheEffectsOptions)
{
    const struct
    {
        bool enableHighs;
        bool highMixType2;
    } states[] = {{true, true}, {true, false}, {false, false}, {false, true}};
    for (const auto& state : states) {
        SCOPED_TRACE(testing::Message() << "highs " << state.enableHighs << ", mix 2 " << state.highMixType2);
        ReverixAI unit;
        EXPECT_TRUE(flagOf(unit, kPropertyId_EnableHighs)) << "a fresh unit";
        EXPECT_TRUE(flagOf(unit, kPropertyId_HighMixType2)) << "a fresh unit";
        setFlag(unit, kPropertyId_EnableHighs, state.enableHighs);
        setFlag(unit, kPropertyId_HighMixType2, state.highMixType2);
        auto view = createView(unit);
        ASSERT_NE(view, nullptr);
        auto* highs = view->findChild<QCheckBox*>(QStringLiteral("checkEnableHighs"));
        auto* mix = view->findChild<QCheckBox*>(QStringLiteral("checkHighMixType2"));
        ASSERT_TRUE(highs && mix);
        EXPECT_EQ(highs->isChecked(), state.enableHighs);
        EXPECT_EQ(mix->isChecked(), state.highMixType2);
        // "Enable highs" can be chosen only while mix 2 is off. With both options on it is checked
        // but grey, so the check mark and the enabled state are tested apart.
        EXPECT_EQ(highs->isEnabled(), !state.highMixType2);
        EXPECT_TRUE(mix->isEnabled());
        // Reading them back wrote nothing new.
        EXPECT_EQ(flagOf(unit, kPropertyId_EnableHighs), state.enableHighs);
        EXPECT_EQ(flagOf(unit, kPropertyId_HighMixType2), state.highMixType2);
    }
}

// One long sequence on a single view: each step starts from the options the last one left, so the
// order of the clicks matters.
TEST_F(ViewExtrasTest, NeuralEchoCheckBoxesWriteTheirOptionsAndNothingElse)
{
    ReverixAI unit;
    // A null sender marks this as setup rather than an edit by the view.
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    auto view = createView(unit);
    ASSERT_NE(view, nullptr);
    view->show();
    auto* highs = view->findChild<QCheckBox*>(QStringLiteral("checkEnableHighs"));
    auto* mix = view->findChild<QCheckBox*>(QStringLiteral("checkHighMixType2"));
    ASSERT_TRUE(highs && mix);
    UndoManager::getInstance().clear();
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    // Clicks near the left edge, because a QCheckBox reacts on its indicator and label and not on
    // the empty space to the right of them.
    auto clickBox = [](QCheckBox* box) { clickAt(box, QPoint(8, box->height() / 2)); };

    // Mix 2 off frees "Enable highs" with its choice intact.
    clickBox(mix);
    EXPECT_FALSE(flagOf(unit, kPropertyId_HighMixType2));
    EXPECT_TRUE(highs->isEnabled());
    EXPECT_TRUE(highs->isChecked());
    EXPECT_TRUE(flagOf(unit, kPropertyId_EnableHighs));

    clickBox(highs);
    EXPECT_FALSE(flagOf(unit, kPropertyId_EnableHighs));

    // Mix 2 on greys "Enable highs", which keeps showing the stored choice.
    clickBox(mix);
    EXPECT_TRUE(flagOf(unit, kPropertyId_HighMixType2));
    EXPECT_FALSE(highs->isEnabled());
    EXPECT_FALSE(highs->isChecked());
    EXPECT_FALSE(flagOf(unit, kPropertyId_EnableHighs));

    // Off, or locked by playback, the boxes still work.
    unit.SetParameter(kParameterId_OnOff, 0.0f, nullptr);
    const unsigned char playing = 0;
    unit.SetProperty(kPropertyId_OnOffEnabled, 0, 0, &playing, 1);
    // Drops the signal of the on/off change just made, so the count below covers the clicks alone.
    changed.clear();
    EXPECT_TRUE(mix->isEnabled());
    clickBox(mix);
    EXPECT_FALSE(flagOf(unit, kPropertyId_HighMixType2));
    EXPECT_TRUE(highs->isEnabled());
    clickBox(highs);
    EXPECT_TRUE(flagOf(unit, kPropertyId_EnableHighs));

    // Five clicks have been made by now and none may leave an undo entry: the options are
    // properties, not parameters.
    EXPECT_TRUE(UndoManager::getInstance().actions(true).isEmpty());
    EXPECT_EQ(changed.count(), 0);

    // Reset and undo leave the options alone.
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    // Moves Strength off its default so that the reset has something to change and the undo
    // something to take back.
    unit.SetParameter(kParameterId_Strength, 20.0f, &unit);
    click(view->findChild<QPushButton*>(QStringLiteral("btnReset")));
    UndoManager::getInstance().undo();
    // The state left by the last two clicks, highs on and mix 2 off, in the effect as well as in
    // the boxes.
    EXPECT_TRUE(flagOf(unit, kPropertyId_EnableHighs));
    EXPECT_FALSE(flagOf(unit, kPropertyId_HighMixType2));
    EXPECT_TRUE(highs->isChecked());
    EXPECT_FALSE(mix->isChecked());
}

// Sampling drops the learnt model, marks the effect as sampled and switches it on. The undo list
// gets one entry for both parameters together, and none if both were already 1.
TEST_F(ViewExtrasTest, SampleRecordsAGroupOnlyWhenItChangesSomething)
{
    struct SampleCase
    {
        const char* what;
        float sample; // before
        float onOff;
        bool byClick; // otherwise as the preset import calls it
        QStringList expected;
    };
    // In the third row only on/off changes and in the fourth both parameters do, yet each expects
    // the same single entry.
    const SampleCase cases[] = {
        {"first click", 0.0f, 1.0f, true, {"Hushara sample"}},
        {"click while sampled", 1.0f, 1.0f, true, {}},
        {"import with the effect off", 1.0f, 0.0f, false, {"Hushara sample"}},
        {"import, never sampled, effect off", 0.0f, 0.0f, false, {"Hushara sample"}},
        {"import while sampled and on", 1.0f, 1.0f, false, {}},
    };
    for (const SampleCase& test : cases) {
        SCOPED_TRACE(test.what);
        DenoiseUnit unit;
        unit.SetParameter(kParameterId_Sample, test.sample, nullptr);
        unit.SetParameter(kParameterId_OnOff, test.onOff, nullptr);
        SoundFeeder(unit).feed(0.3);
        // The model must hold something first, or the wait for zero below would succeed without
        // any sampling.
        ASSERT_GT(noiseModelSize(unit), 0u) << "the unit learns from what it renders";
        auto view = createView(unit);
        ASSERT_NE(view, nullptr);
        view->show();
        auto* button = view->findChild<FancySampleButton*>(QStringLiteral("btnSample"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isChecked(), test.sample >= 1.0f);
        EXPECT_EQ(button->isEnabled(), test.onOff >= 1.0f);
        // Cleared after the setup, so that the list holds just what the sampling records.
        UndoManager::getInstance().clear();

        if (test.byClick)
            click(button); // a sampled button fades first and reports the click at the end
        else
            QMetaObject::invokeMethod(view.get(), "samplePressed");
        // The click may be reported late because of the fading, so the test waits for the model to
        // empty instead of checking at once.
        ASSERT_TRUE(processEventsUntil([&] { return noiseModelSize(unit) == 0; }))
            << "every sample drops the learnt model";

        EXPECT_EQ(UndoManager::getInstance().actions(true), test.expected);
        EXPECT_EQ(unit.GetParameter(kParameterId_Sample), 1.0f);
        EXPECT_EQ(unit.GetParameter(kParameterId_OnOff), 1.0f);
        EXPECT_TRUE(button->isChecked());
        EXPECT_TRUE(button->isEnabled());

        // Undo takes back the parameters (the model stays dropped).
        UndoManager::getInstance().undo();
        // Where an entry was recorded, one undo restores both parameters. In the other rows there
        // is nothing to undo, and the values equal the starting ones anyway.
        EXPECT_EQ(unit.GetParameter(kParameterId_Sample), test.sample);
        EXPECT_EQ(unit.GetParameter(kParameterId_OnOff), test.onOff);
        EXPECT_EQ(button->isChecked(), test.sample >= 1.0f);
        EXPECT_TRUE(UndoManager::getInstance().actions(true).isEmpty());
    }
}

// Reset brings Strength from 30 back to 80 but must leave the sample mark, the button and the
// learnt model as they were.
TEST_F(ViewExtrasTest, ResetLeavesTheNoiseSampleAlone)
{
    DenoiseUnit unit;
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Sample, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 30.0f, nullptr);
    SoundFeeder(unit).feed(0.3);
    // Remembers the size before the reset; the same number afterwards shows that the model was
    // neither dropped nor extended.
    const std::uint32_t model = noiseModelSize(unit);
    ASSERT_GT(model, 0u);
    auto view = createView(unit);
    ASSERT_NE(view, nullptr);
    click(view->findChild<QPushButton*>(QStringLiteral("btnReset")));
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 80.0f);
    EXPECT_EQ(unit.GetParameter(kParameterId_Sample), 1.0f);
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("btnSample"))->isChecked());
    EXPECT_EQ(noiseModelSize(unit), model);
}

} // namespace
