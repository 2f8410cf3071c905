/*
 * Checks an undo manager that keeps saved states on an undo and a redo stack and merges changes
 * that follow each other closely. A Counter pushes its old value before it takes a new one; on
 * undo or redo the manager hands a saved state back through setState, which first pushes the
 * present value for the opposite direction. The manager is one shared instance, so the fixture
 * empties it around each test and gives it a clock that the tests move by hand.
 */
#include "BaseUndo.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// An undoable integer; its state is the 4-byte value.
class Counter : public BaseUndo
{
public:
    explicit Counter(QString label) : m_label(std::move(label)) {}

    // The entry holds the value to return to, so it is pushed before the new one is stored:
    // change(1) on a fresh counter saves 0.
    void change(int newValue)
    {
        UndoManager::getInstance().addToStack(this, m_label, encode(value), UndoManager::NewAction);
        value = newValue;
    }

    // Called by the manager on undo and redo. Pushing the present value first makes the step
    // reversible: at 2 with a saved 1, an undo pushes 2 for redo and then sets 1.
    void setState(std::vector<char> state, bool isUndo) override
    {
        // Decoded first, because the next line reuses state for the present value.
        const int restored = decode(state);
        state = encode(value);
        UndoManager::getInstance().addToStack(this, m_label, state,
                                              isUndo ? UndoManager::PushRedo : UndoManager::PushUndo);
        value = restored;
    }

    static std::vector<char> encode(int v)
    {
        std::vector<char> bytes(sizeof v);
        std::memcpy(bytes.data(), &v, sizeof v);
        return bytes;
    }
    // Needs at least sizeof(int) bytes, as memcpy reads that many whatever the vector's size.
    static int decode(const std::vector<char>& bytes)
    {
        int v = 0;
        std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    }

    int value = 0;

private:
    QString m_label;
};

class UndoManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        undo().clear();
        // The clock reads the member of this fixture. Each test gets a new fixture object, so the
        // clock has to be set again each time.
        undo().setClockForTesting([this] { return now; });
    }
    void TearDown() override { undo().clear(); }

    static UndoManager& undo() { return UndoManager::getInstance(); }

    // Fake time in milliseconds. It stands still until a test moves it, so changes made without an
    // advance happen at the same instant.
    qint64 now = 0;
};

TEST_F(UndoManagerTest, ChangesWithinTheMergeWindowMakeOneEntry)
{
    Counter c("Knob change");
    c.change(1);
    now += 100;
    c.change(2);
    now += 100;
    c.change(3);
    // The three changes saved 0, 1 and 2. Merging keeps the oldest state, so the single entry
    // holds 0.
    ASSERT_EQ(undo().actions(true), QStringList{"Knob change"});

    undo().undo();
    EXPECT_EQ(c.value, 0) << "one undo restores the value from before the first change";
}

TEST_F(UndoManagerTest, EachMergeRestartsTheWindow)
{
    Counter c("Knob change");
    for (int step = 1; step <= 10; ++step) {
        c.change(step);
        // The changes span 3600 ms but lie only 400 apart. Measured from the first change instead
        // of the latest, the window of 500 ms would split them.
        now += 400;
    }
    EXPECT_EQ(undo().actions(true).size(), 1) << "a long drag with close steps is one entry";
}

TEST_F(UndoManagerTest, WhenANewEntryIsMade)
{
    struct Case
    {
        const char* what;
        qint64 gapMs;
        bool sameObject;
        QString secondLabel;
        int expectedEntries;
    };
    const Case cases[] = {
        {"499 ms apart", 499, true, "Knob change", 1},
        {"exactly 500 ms apart", 500, true, "Knob change", 2},
        {"600 ms apart", 600, true, "Knob change", 2},
        {"another label", 10, true, "Other change", 2},
        {"another object", 10, false, "Knob change", 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Counter a("Knob change");
        Counter b("Knob change");
        now += 1000;
        a.change(1);
        now += test.gapMs;
        // Pushed directly instead of through change(), so that the object and the label can vary
        // independently.
        undo().addToStack(test.sameObject ? &a : &b, test.secondLabel, Counter::encode(1),
                          UndoManager::NewAction);
        EXPECT_EQ(undo().actions(true).size(), test.expectedEntries);
        undo().clear();
    }
}

TEST_F(UndoManagerTest, StateOfAnotherSizeIsNotMerged)
{
    Counter c("Knob change");
    c.change(1);
    now += 10;
    // Object and label match and only 10 ms have passed, so the size, 8 bytes against 4, is what
    // keeps the entries apart.
    undo().addToStack(&c, "Knob change", std::vector<char>(8), UndoManager::NewAction);
    EXPECT_EQ(undo().actions(true).size(), 2);
}

TEST_F(UndoManagerTest, AfterAnUndoTheNextChangeIsNewAndEmptiesRedo)
{
    Counter c("Knob change");
    c.change(1);
    now += 10;
    undo().undo();
    ASSERT_EQ(undo().actions(false).size(), 1);
    now += 10;
    // The undo took away the only entry, so there is nothing to merge into. Redo has to go,
    // because the value it holds no longer follows from the present one.
    c.change(5);
    EXPECT_EQ(undo().actions(true).size(), 1);
    EXPECT_TRUE(undo().actions(false).isEmpty());
}

TEST_F(UndoManagerTest, AChangeRightAfterARedoMergesAndStillEmptiesRedo)
{
    Counter c("Knob change");
    c.change(1);
    now += 600;
    c.change(2);
    now += 600;
    undo().undo(); // value 1, redo holds 2
    undo().undo(); // value 0, redo holds 1, 2
    undo().redo(); // value 1, redo holds 2
    ASSERT_EQ(c.value, 1);
    ASSERT_EQ(undo().actions(false).size(), 1);

    now += 100;
    c.change(7); // merged into the entry the redo pushed
    EXPECT_EQ(undo().actions(true).size(), 1);
    EXPECT_TRUE(undo().actions(false).isEmpty()) << "a merged action is still a new action";

    // The redo had pushed 0 for undo and the merge kept it, so one undo leads from 7 straight to 0
    // and not to 1.
    undo().undo();
    EXPECT_EQ(c.value, 0);
}

TEST_F(UndoManagerTest, UndoAndRedoMoveEntriesBetweenStacks)
{
    Counter c("Knob change");
    c.change(1);
    now += 600;
    c.change(2);
    undo().undo();
    EXPECT_EQ(c.value, 1);
    undo().redo();
    EXPECT_EQ(c.value, 2);
    undo().undo();
    undo().undo();
    EXPECT_EQ(c.value, 0);
    undo().undo(); // empty: nothing
    EXPECT_EQ(c.value, 0);
    undo().redo();
    undo().redo();
    EXPECT_EQ(c.value, 2);
    undo().redo();
    EXPECT_EQ(c.value, 2);
}

TEST_F(UndoManagerTest, AGroupIsUndoneAndRedoneInOneStep)
{
    Counter x("X change");
    Counter y("Y change");
    undo().startUndoGroup("Hushara sample");
    x.change(1);
    y.change(2);
    undo().endUndoGroup();
    ASSERT_EQ(undo().actions(true), QStringList{"Hushara sample"});

    undo().undo();
    EXPECT_EQ(x.value, 0);
    EXPECT_EQ(y.value, 0);
    EXPECT_TRUE(undo().actions(true).isEmpty());
    EXPECT_EQ(undo().actions(false), QStringList{"Hushara sample"});

    undo().redo();
    EXPECT_EQ(x.value, 1);
    EXPECT_EQ(y.value, 2);
    EXPECT_EQ(undo().actions(true), QStringList{"Hushara sample"});
    EXPECT_TRUE(undo().actions(false).isEmpty());
}

TEST_F(UndoManagerTest, GroupReplayOrderIsNewestFirstOnUndoOldestFirstOnRedo)
{
    // Two changes of the same counter inside a group: the order of replay
    // decides which value wins.
    Counter c("C change");
    undo().startUndoGroup("G");
    c.change(1);
    // Past the merge window, so that the group holds two entries, 0 and 1, and has an order to
    // check. Applying 1 and then 0 ends at 0; the reverse would end at 1.
    now += 600;
    c.change(2);
    undo().endUndoGroup();

    undo().undo();
    EXPECT_EQ(c.value, 0) << "newest undone first, so the oldest state is applied last";
    undo().redo();
    EXPECT_EQ(c.value, 2) << "oldest redone first, so the newest state is applied last";
}

TEST_F(UndoManagerTest, ActionsListAGroupOnce)
{
    Counter a("A"), x("x"), y("y"), b("B");
    a.change(1);
    undo().startUndoGroup("G");
    x.change(1);
    y.change(1);
    undo().endUndoGroup();
    b.change(1);
    EXPECT_EQ(undo().actions(true), (QStringList{"A", "G", "B"}));
}

TEST_F(UndoManagerTest, DestroyedObjectsLeaveEmptyGroupMarkers)
{
    Counter keep("Keep");
    keep.change(1);
    {
        // Entries refer to their object by pointer, so those of a destroyed counter have to leave
        // the stack, or an undo would call setState on a dead object. The group's two markers
        // stay.
        Counter gone("Gone");
        undo().startUndoGroup("G");
        gone.change(5);
        undo().endUndoGroup();
    }
    EXPECT_EQ(undo().actions(true), (QStringList{"Keep", "G"}));
    // The empty group still takes one undo of its own, which changes no value; the next one
    // reaches the older entry.
    undo().undo(); // the two markers move to redo
    EXPECT_EQ(keep.value, 1);
    EXPECT_EQ(undo().actions(true), QStringList{"Keep"});
    EXPECT_EQ(undo().actions(false), QStringList{"G"});
    undo().undo();
    EXPECT_EQ(keep.value, 0);
}

TEST_F(UndoManagerTest, GroupCallsWithoutAGroupDoNothing)
{
    undo().startUndoGroup("");
    undo().endUndoGroup();
    EXPECT_TRUE(undo().actions(true).isEmpty());

    undo().startUndoGroup("G");
    undo().clear();
    undo().endUndoGroup(); // clear() forgot the open group
    EXPECT_TRUE(undo().actions(true).isEmpty());
}

TEST_F(UndoManagerTest, ALoneMarkerIsDropped)
{
    undo().startUndoGroup("G"); // an opening marker with nothing below it
    // The marker is removed and not handed to redo, which would otherwise offer a group that does
    // nothing.
    undo().undo();
    EXPECT_TRUE(undo().actions(true).isEmpty());
    EXPECT_TRUE(undo().actions(false).isEmpty());
}

} // namespace
