/*
 * Drives AUBase through a minimal derived unit and watches three results of each change: the
 * stored value, the parameterChanged or propertyChanged signal, and the entry in the shared undo
 * manager. Who is passed as sender decides between them: a view both records and signals, null
 * only signals, and the unit itself creates new ids silently but records changes to existing ones.
 * The remaining tests cover level formatting, property access, view creation through ViewFactory,
 * and parameter reads from a second thread.
 */
#include "AUBase.h"
#include "UndoManager.h"
#include "ViewFactory.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// The smallest unit: creates parameters 0, 1, 3 and 4 like a real unit's constructor.
class TestUnit : public AUBase
{
public:
    // Passing this as sender creates the entries without undo records or signals. Mid and High are
    // left out, and the tests below rely on that when they need an id the unit doesn't have yet.
    TestUnit()
    {
        // This name begins each undo label and is also the key under which the view test registers
        // its creator.
        m_effectName = QStringLiteral("Zephrin");
        SetParameter(kParameterId_OnOff, 0.0f, this);
        SetParameter(kParameterId_Strength, 80.0f, this);
        SetParameter(kParameterId_OutGain, 0.0f, this);
        SetParameter(kParameterId_Low, 100.0f, this);
    }
    // The overrides do nothing, since the tests look only at behaviour that AUBase itself
    // provides.
    int Initialize(QAudioFormat) override { return 0; }
    int Render(const std::vector<AudioBuffer>&, const std::vector<AudioBuffer>&, const AudioTimeStamp&,
               unsigned int) override
    {
        return 0;
    }
    double GetLatency() override { return 0.0; }
    double GetTailTime() override { return 0.0; }
    void resetData() override {}
};

class AUBaseTest : public ::testing::Test
{
protected:
    // The undo manager outlives each test, so it is emptied on both sides: before, so that counts
    // start at zero, and after, so that nothing leaks into the next test.
    void SetUp() override { UndoManager::getInstance().clear(); }
    void TearDown() override { UndoManager::getInstance().clear(); }

    // Passing true lists the entries that can be undone; false lists those that can be redone.
    QStringList undoLabels() const { return UndoManager::getInstance().actions(true); }

    int view = 0; // stands for a view or panel passed as sender
};

TEST(LevelToString, FormatsWithZeroFillAfterTheSign)
{
    // The number is rounded to one decimal and its whole part filled to two digits after any sign:
    // 7.26 becomes 07.3 and -3.04 becomes -03.0. The -0.5 row makes sure the sign survives when
    // the whole part is zero.
    const struct
    {
        double dB;
        const char* text;
    } cases[] = {
        {0.0, "00.0dB"},   {7.26, "07.3dB"},   {-3.04, "-03.0dB"}, {-57.0, "-57.0dB"},
        {100.0, "100.0dB"}, {12.5, "12.5dB"},  {-12.34, "-12.3dB"}, {-0.5, "-00.5dB"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(levelToString(test.dB), QString(test.text)) << test.dB;
}

TEST_F(AUBaseTest, ConstructorCreatesParametersSilently)
{
    TestUnit unit;
    EXPECT_TRUE(undoLabels().isEmpty());
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 80.0f);
}

TEST_F(AUBaseTest, SettingTheCurrentValueDoesNothing)
{
    TestUnit unit;
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    // The sender is a view, which would normally both record and signal, so the silence can only
    // come from the value being equal.
    unit.SetParameter(kParameterId_Strength, 80.0f, &view);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(undoLabels().isEmpty());
}

TEST_F(AUBaseTest, AChangeByAViewRecordsOneEntryAndSignals)
{
    TestUnit unit;
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    unit.SetParameter(kParameterId_Low, 50.0f, &view);

    EXPECT_EQ(undoLabels(), QStringList{"Zephrin Low change"});
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the id, the new value and the sender, in that order. The sender lets a
    // receiver recognise its own change.
    EXPECT_EQ(changed[0][0].toInt(), kParameterId_Low);
    EXPECT_EQ(changed[0][1].toFloat(), 50.0f);
    EXPECT_EQ(changed[0][2].value<void*>(), static_cast<void*>(&view));
    EXPECT_EQ(unit.GetParameter(kParameterId_Low), 50.0f);

    // The entry holds {4, 100}: undoing brings 100 back.
    UndoManager::getInstance().undo();
    EXPECT_EQ(unit.GetParameter(kParameterId_Low), 100.0f);
}

TEST_F(AUBaseTest, LabelsNameTheParameterOrValue)
{
    // A label is the effect name, the parameter's name and the word change. Ids without a name of
    // their own, such as 42, fall back to value.
    const struct
    {
        int id;
        const char* label;
    } cases[] = {
        {kParameterId_OnOff, "Zephrin On/Off change"},
        {kParameterId_Strength, "Zephrin Strength change"},
        {kParameterId_Sample, "Zephrin value change"},
        {kParameterId_OutGain, "Zephrin Output gain change"},
        {kParameterId_Mid, "Zephrin Mid change"},
        {kParameterId_High, "Zephrin High change"},
        {42, "Zephrin value change"},
    };
    for (const auto& test : cases) {
        UndoManager::getInstance().clear();
        TestUnit unit;
        // 1.5 differs from every default set in the constructor, so each row is a real change. The
        // ids the unit lacks show that a view's first write to a new id is recorded as well.
        unit.SetParameter(test.id, 1.5f, &view);
        EXPECT_EQ(undoLabels(), QStringList{test.label}) << test.id;
    }
}

TEST_F(AUBaseTest, TheUnitAsSenderCreatesSilentlyButRecordsChanges)
{
    TestUnit unit;
    QSignalSpy changed(&unit, &AUBase::parameterChanged);

    unit.SetParameter(kParameterId_High, 100.0f, &unit); // new id
    EXPECT_TRUE(undoLabels().isEmpty());

    unit.SetParameter(kParameterId_Strength, 20.0f, &unit); // existing id
    EXPECT_EQ(undoLabels(), QStringList{"Zephrin Strength change"});
    // Covers both calls above: with the unit as sender, neither the new id nor the changed one
    // signals.
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(AUBaseTest, ANullSenderSignalsWithoutAnEntry)
{
    TestUnit unit;
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    unit.SetParameter(kParameterId_Strength, 30.0f, nullptr);
    EXPECT_TRUE(undoLabels().isEmpty());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][2].value<void*>(), nullptr);
}

TEST_F(AUBaseTest, NaNIsAlwaysAChange)
{
    TestUnit unit;
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    unit.SetParameter(kParameterId_Strength, nan, nullptr);
    // NaN compares unequal even to itself, so the test for an unchanged value can't filter out
    // this second call.
    unit.SetParameter(kParameterId_Strength, nan, nullptr);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(std::isnan(unit.GetParameter(kParameterId_Strength)));
}

TEST_F(AUBaseTest, UnknownIdsReadAsZero)
{
    TestUnit unit;
    EXPECT_EQ(unit.GetParameter(kParameterId_Mid), 0.0f);
    // Without this read, the write by the unit below would be the first use of 1234 and would
    // create it silently, leaving no entry.
    EXPECT_EQ(unit.GetParameter(1234), 0.0f);
    // Reading created the entry, so a later change by the unit is recorded.
    unit.SetParameter(1234, 2.0f, &unit);
    EXPECT_EQ(undoLabels(), QStringList{"Zephrin value change"});
}

TEST_F(AUBaseTest, UndoRestoresWithNullSenderAndRedoReturns)
{
    TestUnit unit;
    unit.SetParameter(kParameterId_Strength, 55.0f, &view);
    // Created after the first change, so the single signal counted below belongs to the undo
    // alone.
    QSignalSpy changed(&unit, &AUBase::parameterChanged);

    UndoManager::getInstance().undo();
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 80.0f);
    ASSERT_EQ(changed.count(), 1);
    // Undo applies the old value with a null sender, which signals to every listener but records
    // nothing, so undoing adds no entry of its own.
    EXPECT_EQ(changed[0][2].value<void*>(), nullptr);
    EXPECT_EQ(UndoManager::getInstance().actions(false), QStringList{"Zephrin Strength change"});

    UndoManager::getInstance().redo();
    EXPECT_EQ(unit.GetParameter(kParameterId_Strength), 55.0f);
}

TEST_F(AUBaseTest, DestroyingAUnitDropsItsEntries)
{
    {
        TestUnit unit;
        unit.SetParameter(kParameterId_Strength, 10.0f, &view);
        ASSERT_EQ(undoLabels().size(), 1);
    }
    // The unit left scope just above, and its entry must go with it, because undoing it later
    // would write to a destroyed object.
    EXPECT_TRUE(undoLabels().isEmpty());
    UndoManager::getInstance().undo(); // must not reach the destroyed unit
}

TEST_F(AUBaseTest, SharedBoolProperties)
{
    TestUnit unit;
    QSignalSpy announced(&unit, &AUBase::propertyChanged);

    unsigned int size = 99;
    unsigned char writable = 99;
    unit.GetPropertyInfo(kPropertyId_OnOffEnabled, 0, 0, size, writable);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(writable, 1);

    // 7 is neither of the two flag values, so reading 1 proves that the property was written.
    unsigned char value = 7;
    unit.GetProperty(kPropertyId_ControlsEnabled, 0, 0, &value);
    EXPECT_EQ(value, 1);

    const unsigned char off = 0;
    EXPECT_EQ(unit.SetProperty(kPropertyId_ControlsEnabled, 0, 0, &off, 1), 0);
    unit.GetProperty(kPropertyId_ControlsEnabled, 0, 0, &value);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(unit.controlsEnabled());
    EXPECT_TRUE(unit.onOffEnabled());

    // Another scope stores nothing but is still announced.
    unit.SetProperty(kPropertyId_OnOffEnabled, 1, 0, &off, 1);
    EXPECT_TRUE(unit.onOffEnabled());
    // One signal came from ControlsEnabled and one from the write in scope 1, which was announced
    // although the flag kept its value.
    ASSERT_EQ(announced.count(), 2);
    EXPECT_EQ(announced[1][0].value<AudioUnitPropertyID>(), AudioUnitPropertyID(kPropertyId_OnOffEnabled));
}

TEST_F(AUBaseTest, UnansweredPropertiesLeaveTheCallersValues)
{
    TestUnit unit;
    unsigned int size = 99;
    unsigned char writable = 99;
    // The return value is 0 even for an unknown id, so a caller can't detect one by the result. It
    // has to preset its variables and see whether they changed.
    EXPECT_EQ(unit.GetPropertyInfo(64999, 0, 0, size, writable), 0);
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(writable, 99);

    double data = 3.5;
    EXPECT_EQ(unit.GetProperty(64999, 0, 0, &data), 0);
    EXPECT_EQ(data, 3.5);
}

TEST_F(AUBaseTest, CreateViewHandsOutWhatTheRegisteredCreatorMakes)
{
    TestUnit unit;
    QWidget* view = reinterpret_cast<QWidget*>(&unit); // any non-null marker
    // Starts non-null so that the null expected below must have been written by the call.
    void* handedOut = &unit;
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &handedOut);
    EXPECT_EQ(handedOut, nullptr) << "no view before the user interface registers one";

    AUBase* boundTo = nullptr;
    // The creator receives the unit that was asked for the view, so the view can be bound to it.
    ViewFactory::registerCreator("Zephrin", [&](AUBase* u) {
        boundTo = u;
        return view;
    });
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &handedOut);
    EXPECT_EQ(handedOut, static_cast<void*>(view));
    EXPECT_EQ(boundTo, &unit);
    // The factory outlives this test, while the lambda holds references to its locals, so the
    // creator must be replaced before they go out of scope.
    ViewFactory::registerCreator("Zephrin", nullptr);
}

TEST_F(AUBaseTest, RenderThreadsReadParametersWhileTheUserInterfaceWrites)
{
    // Readers of the fixed ids must never see a map being rebuilt, whatever
    // other ids the user-interface thread creates meanwhile (run under the
    // sanitizer build to catch a regression).
    TestUnit unit;
    // Both are atomic because the two threads share them without a lock.
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const float strength = unit.GetParameter(kParameterId_Strength);
            ASSERT_GE(strength, 0.0f);
            ASSERT_LE(strength, 100.0f);
            unit.GetParameter(kParameterId_OnOff);
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // i % 101 runs from 0 to 100, exactly the range that the reader asserts.
        unit.SetParameter(kParameterId_Strength, float(i % 101), nullptr);
        unit.GetParameter(1000 + i); // creates new ids
    }
    // Keeps the test from finishing before the reader thread has done a fair amount of work.
    while (reads.load() < 1000)
        std::this_thread::yield();
    stop = true;
    // The reader uses unit and the counters by reference, so it must end before they are
    // destroyed.
    reader.join();
}

} // namespace
