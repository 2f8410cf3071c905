// Numeric fields: the validators' grammar, forms and steps, and the field's
// edit and display forms as a user focuses it, types, steps and leaves it.
#include "qstringprint.h"
#include "fancylineedit.h"
#include "lowmidhighvalidator.h"
#include "outputvalidator.h"
#include "strengthvalidator.h"
#include "widgetsheet.h"
#include "widgetevents.h"

#include <QApplication>
#include <QAction>
#include <QMenu>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Runs tables of texts and numbers through three validators, and through a line edit that uses
// them, and compares states, texts and reported values with what the rows expect. makeValidator
// turns a row's kind and range into a validator. The validator tests call it directly, while most
// widget tests attach it to the field of a FieldForm, a shown window that takes real key and focus
// events. FieldForm stores what can be read at each editingFinished, so a test sets a value,
// focuses the field, sends keys, leaves it and then looks at the stored reports. The widget tests
// need a QApplication that already exists.
enum class Kind { Strength, Band, Output };

// Both ends belong to the range, since inRange compares with >= and <=. The ranges below have
// whole-number ends, so the casts to int in describe lose nothing.
struct Range
{
    double minimum;
    double maximum;
};

// The ranges the program uses, and two that keep 0 out, for the texts that
// read 0 (empty, a lone sign).
constexpr Range kPercent{0, 100};
// A range on both sides of 0, so a text that reads 0 is accepted and the sign decides which end a
// repair goes to: "30" becomes +24.0dB and "-30" becomes -24.0dB.
constexpr Range kGain{-24, 24};
constexpr Range kTarget{-24, 0}; // the leveller's target level
// The minimum has two digits, so "5" is too small yet may still grow into "50". It must be
// Intermediate rather than Invalid, or 50 could not be typed.
constexpr Range kNarrow{10, 50};
// Here 0 lies above the maximum, so a lone "+" reads 0 and is repaired to the nearest end,
// -06.0dB.
constexpr Range kBelowZero{-24, -6};

// Each Kind needs a case in the switch, because the pointer is dereferenced right after it and
// would still be null for a kind without one. With a parent, the caller must release() the result
// to leave it to that parent; otherwise the unique_ptr deletes the validator when it goes out of
// scope.
std::unique_ptr<BaseValidator> makeValidator(Kind kind, Range range, QObject* parent = nullptr)
{
    std::unique_ptr<BaseValidator> validator;
    switch (kind) {
    case Kind::Strength:
        validator = std::make_unique<StrengthValidator>(parent);
        break;
    case Kind::Band:
        validator = std::make_unique<LowMidHighValidator>(parent);
        break;
    case Kind::Output:
        validator = std::make_unique<OutputValidator>(parent);
        break;
    }
    validator->setRange(range.minimum, range.maximum);
    return validator;
}

// Names the failing row in a message, for example: strength [0, 100] "150".
std::string describe(Kind kind, Range range, const QString& text)
{
    // Indexed by the value of Kind, so the names must stay in the order of the enumerators, and a
    // new kind needs its name at the same position.
    static const char* const names[] = {"strength", "band", "output"};
    return std::string(names[static_cast<int>(kind)]) + " [" + std::to_string(int(range.minimum)) + ", " +
           std::to_string(int(range.maximum)) + "] \"" + text.toStdString() + "\"";
}

// Takes the text by value because QValidator::validate wants a reference it may write through. The
// caller's string stays as it was, and temporaries can be passed.
QValidator::State validate(const BaseValidator& validator, QString text)
{
    // The cursor position is an in and out argument that validate requires; its value afterwards
    // is not looked at.
    int pos = 0;
    return validator.validate(text, pos);
}

// The number a text stands for, as the field reads it.
double numberOf(const BaseValidator& validator, QString text)
{
    validator.editValue(text);
    return text.toDouble();
}

// A NaN gives false, since both comparisons fail for it.
bool inRange(double value, Range range)
{
    return value >= range.minimum && value <= range.maximum;
}

// QLineEdit finishes editing with an Acceptable text as it stands, lets an Intermediate one be
// typed but asks fixup to repair it at the end, and refuses a key that would make the text
// Invalid. The tables below rest on these three meanings.
constexpr auto A = QValidator::Acceptable;
constexpr auto I = QValidator::Intermediate;
constexpr auto X = QValidator::Invalid;

// The grammar decides what is Invalid, and the range then splits the rest. For a percentage from 0
// to 100, "101" has the right shape but is too large, so it is Intermediate, while "1000" has a
// fourth digit and is Invalid. For decibels from -24 to 24, "24.1" is Intermediate and "1.23" is
// Invalid for its second decimal.
TEST(Validators, ValidateSortsTextsByGrammarAndRange)
{
    const struct
    {
        Kind kind;
        Range range;
        const char* text;
        QValidator::State expected;
    } cases[] = {
        // Whole percentages: three digits, nothing else.
        {Kind::Strength, kPercent, "", A}, // reads 0
        {Kind::Strength, kPercent, "0", A},
        {Kind::Strength, kPercent, "5", A},
        {Kind::Strength, kPercent, "100", A},
        {Kind::Strength, kPercent, "101", I},
        {Kind::Strength, kPercent, "999", I},
        {Kind::Strength, kPercent, "1000", X},
        {Kind::Strength, kPercent, "-1", X},
        {Kind::Strength, kPercent, "+5", X},
        {Kind::Strength, kPercent, "55.5", X},
        {Kind::Strength, kPercent, "5a", X},
        {Kind::Strength, kPercent, " 5", X},
        // The display form is what fixup gives, so it passes.
        {Kind::Strength, kPercent, "080%", A},
        {Kind::Strength, kPercent, "150%", I},
        {Kind::Strength, kPercent, "%", X},
        {Kind::Strength, kPercent, "8%0", X},
        {Kind::Strength, kPercent, "80%%", X},
        // Short values and empty texts face the range too.
        {Kind::Strength, kNarrow, "5", I},
        {Kind::Strength, kNarrow, "", I},
        {Kind::Strength, kNarrow, "9", I},
        {Kind::Strength, kNarrow, "10", A},
        {Kind::Strength, kNarrow, "50", A},
        {Kind::Strength, kNarrow, "51", I},
        {Kind::Band, kPercent, "080", A},
        {Kind::Band, kPercent, "100", A},
        {Kind::Band, kPercent, "101", I},
        {Kind::Band, kPercent, "80%", X},
        {Kind::Band, kPercent, "1000", X},
        {Kind::Band, kNarrow, "5", I},
        // Decibels: digits, one separator with one digit after it, a leading sign.
        {Kind::Output, kGain, "24", A},
        {Kind::Output, kGain, "24.0", A},
        {Kind::Output, kGain, "24.1", I},
        {Kind::Output, kGain, "-24", A},
        {Kind::Output, kGain, "-24.0", A},
        {Kind::Output, kGain, "-24.1", I},
        {Kind::Output, kGain, "30", I},
        {Kind::Output, kGain, "+12.5", A},
        {Kind::Output, kGain, "1,5", A},
        {Kind::Output, kGain, "1.23", X},
        {Kind::Output, kGain, "+12.50", X},
        {Kind::Output, kGain, "123456", X},
        {Kind::Output, kGain, "abc", X},
        {Kind::Output, kGain, "5-", X},
        {Kind::Output, kGain, "+-1", X},
        {Kind::Output, kGain, "1.,", X},
        {Kind::Output, kGain, "1.", A},
        {Kind::Output, kGain, ".5", A},
        {Kind::Output, kGain, "-", A}, // reads 0
        {Kind::Output, kGain, "+", A},
        {Kind::Output, kGain, "", A},
        {Kind::Output, kGain, "+03.5dB", A},
        {Kind::Output, kGain, "-24.0dB", A},
        {Kind::Output, kGain, "+30.0dB", I},
        {Kind::Output, kGain, "dB", X},
        {Kind::Output, kGain, "3.5d", X},
        {Kind::Output, kGain, "3dB5", X},
        // The leveller's target never takes a positive level, however short.
        {Kind::Output, kTarget, "5", I},
        {Kind::Output, kTarget, "1", I},
        {Kind::Output, kTarget, "0", A},
        {Kind::Output, kTarget, "0.1", I},
        {Kind::Output, kTarget, "-", A},
        {Kind::Output, kTarget, "-5", A},
        {Kind::Output, kTarget, "-24", A},
        {Kind::Output, kTarget, "-25", I},
        {Kind::Output, kBelowZero, "-", I},
        {Kind::Output, kBelowZero, "", I},
        {Kind::Output, kBelowZero, "-6", A},
        {Kind::Output, kBelowZero, "-5", I},
    };
    // A new validator for each row keeps one row's range from reaching the next.
    for (const auto& c : cases) {
        const auto validator = makeValidator(c.kind, c.range);
        EXPECT_EQ(validate(*validator, QString::fromUtf8(c.text)), c.expected)
            << describe(c.kind, c.range, QString::fromUtf8(c.text));
    }
}

// The failure message prints the operation as its number, so Fixup shows as 0 and Decrement as 3.
enum class Op { Fixup, EditValue, Increment, Decrement };

// The rows fix two orders of work. A step is taken before the result is clamped: 150 down is 149,
// which becomes 100, where clamping first would give 99. Percentages drop their fraction, so
// "99.99" becomes 099% and never 100%, while decibels are brought to one decimal, so "3.14159"
// becomes +03.1dB.
TEST(Validators, FormsAndStepsStayInsideTheRange)
{
    const struct
    {
        Kind kind;
        Range range;
        Op op;
        const char* text;
        const char* expected;
    } cases[] = {
        {Kind::Strength, kPercent, Op::Fixup, "80", "080%"},
        {Kind::Strength, kPercent, Op::Fixup, "5", "005%"},
        {Kind::Strength, kPercent, Op::Fixup, "100", "100%"},
        {Kind::Strength, kPercent, Op::Fixup, "150", "100%"},
        {Kind::Strength, kPercent, Op::Fixup, "999", "100%"},
        {Kind::Strength, kPercent, Op::Fixup, "55.5", "055%"},
        {Kind::Strength, kPercent, Op::Fixup, "99.99", "099%"},
        {Kind::Strength, kPercent, Op::Fixup, "-3", "000%"},
        {Kind::Strength, kPercent, Op::Fixup, "", "000%"},
        {Kind::Strength, kPercent, Op::Fixup, "150%", "100%"},
        {Kind::Strength, kNarrow, Op::Fixup, "5", "010%"},
        {Kind::Strength, kPercent, Op::EditValue, "080%", "80"},
        {Kind::Strength, kPercent, Op::EditValue, "000%", "0"},
        {Kind::Strength, kPercent, Op::EditValue, "80", "80"},
        {Kind::Strength, kPercent, Op::Increment, "80", "81"},
        {Kind::Strength, kPercent, Op::Increment, "99", "100"},
        {Kind::Strength, kPercent, Op::Increment, "100", "100"},
        {Kind::Strength, kPercent, Op::Increment, "", "1"},
        {Kind::Strength, kPercent, Op::Decrement, "1", "0"},
        {Kind::Strength, kPercent, Op::Decrement, "0", "0"},
        {Kind::Strength, kPercent, Op::Decrement, "150", "100"},
        {Kind::Strength, kNarrow, Op::Decrement, "5", "10"},
        {Kind::Strength, kNarrow, Op::Increment, "50", "50"},
        {Kind::Band, kPercent, Op::Fixup, "80", "080"},
        {Kind::Band, kPercent, Op::Fixup, "150", "100"},
        {Kind::Band, kPercent, Op::Fixup, "99.9", "099"},
        {Kind::Band, kPercent, Op::Fixup, "", "000"},
        {Kind::Band, kNarrow, Op::Fixup, "5", "010"},
        {Kind::Band, kPercent, Op::EditValue, "080", "80"},
        {Kind::Band, kPercent, Op::Increment, "100", "100"},
        {Kind::Band, kPercent, Op::Decrement, "0", "0"},
        {Kind::Band, kPercent, Op::Decrement, "080", "79"},
        {Kind::Output, kGain, Op::Fixup, "3.5", "+03.5dB"},
        {Kind::Output, kGain, Op::Fixup, "12", "+12.0dB"},
        {Kind::Output, kGain, Op::Fixup, "0", "+00.0dB"},
        {Kind::Output, kGain, Op::Fixup, "-3.5", "-03.5dB"},
        {Kind::Output, kGain, Op::Fixup, "-24", "-24.0dB"},
        {Kind::Output, kGain, Op::Fixup, "30", "+24.0dB"},
        {Kind::Output, kGain, Op::Fixup, "-30", "-24.0dB"},
        {Kind::Output, kGain, Op::Fixup, "-", "+00.0dB"},
        {Kind::Output, kGain, Op::Fixup, "1,5", "+01.5dB"},
        {Kind::Output, kGain, Op::Fixup, "-0.04", "+00.0dB"}, // no minus before a shown zero
        {Kind::Output, kGain, Op::Fixup, "3.14159", "+03.1dB"},
        {Kind::Output, kGain, Op::Fixup, "+30.0dB", "+24.0dB"},
        {Kind::Output, kTarget, Op::Fixup, "5", "+00.0dB"},
        {Kind::Output, kBelowZero, Op::Fixup, "+", "-06.0dB"},
        {Kind::Output, kGain, Op::EditValue, "+03.5dB", "3.5"},
        {Kind::Output, kGain, Op::EditValue, "-24.0dB", "-24.0"},
        {Kind::Output, kGain, Op::EditValue, "+00.0dB", "0.0"},
        {Kind::Output, kGain, Op::EditValue, "3", "3.0"},
        {Kind::Output, kGain, Op::EditValue, "1,5", "1.5"},
        {Kind::Output, kGain, Op::EditValue, "-", "0.0"},
        {Kind::Output, kGain, Op::Increment, "24.0", "24.0"},
        {Kind::Output, kGain, Op::Increment, "23.9", "24.0"},
        {Kind::Output, kGain, Op::Increment, "-0.1", "0.0"},
        {Kind::Output, kGain, Op::Increment, "1,5", "1.6"},
        {Kind::Output, kGain, Op::Increment, "-", "0.1"},
        {Kind::Output, kGain, Op::Decrement, "3.5", "3.4"},
        {Kind::Output, kGain, Op::Decrement, "0", "-0.1"},
        {Kind::Output, kGain, Op::Decrement, "-24.0", "-24.0"},
        {Kind::Output, kTarget, Op::Increment, "0.0", "0.0"},
        {Kind::Output, kTarget, Op::Increment, "5", "0.0"},
    };
    for (const auto& c : cases) {
        const auto validator = makeValidator(c.kind, c.range);
        // The operations rewrite this string in place, so it starts as a fresh copy of the row's
        // text.
        QString text = QString::fromUtf8(c.text);
        switch (c.op) {
        case Op::Fixup:
            validator->fixup(text);
            break;
        case Op::EditValue:
            validator->editValue(text);
            break;
        case Op::Increment:
            validator->increment(text);
            break;
        case Op::Decrement:
            validator->decrement(text);
            break;
        }
        // Built from c.text, since text already holds the result by now.
        const std::string row = describe(c.kind, c.range, QString::fromUtf8(c.text)) + " op " +
                                std::to_string(static_cast<int>(c.op));
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << row;
        // EditValue rows are compared by text alone; the other three operations must also leave
        // something the validator accepts. If a repair were not Acceptable, QLineEdit could not
        // finish editing with it.
        if (c.op != Op::EditValue) {
            // What QLineEdit's repair shows, and what a step leaves, must pass.
            EXPECT_EQ(validate(*validator, text), A) << row << " gives \"" << text.toStdString() << "\"";
        }
    }
}

// Every text of up to four characters from the alphabet (and, for the units,
// with the unit after it): whatever the validator accepts reads as a value in
// the range, and the repair of whatever may be typed is accepted and in range.
TEST(Validators, EveryAcceptedTextAndEveryRepairLiesInTheRange)
{
    // The alphabets mix digits with signs and separators, so the generated texts include
    // well-formed numbers inside and outside the range as well as malformed ones.
    const struct
    {
        Kind kind;
        Range range;
        const char* alphabet;
        const char* unit;
    } cases[] = {
        {Kind::Strength, kPercent, "0159-.", "%"}, {Kind::Strength, kNarrow, "0159-.", "%"},
        {Kind::Band, kPercent, "0159-.", ""},      {Kind::Band, kNarrow, "0159-.", ""},
        {Kind::Output, kGain, "0359.,-+", "dB"},   {Kind::Output, kTarget, "0359.,-+", "dB"},
        {Kind::Output, kBelowZero, "0359.,-+", "dB"},
    };
    for (const auto& c : cases) {
        const auto validator = makeValidator(c.kind, c.range);
        const QString alphabet = QString::fromUtf8(c.alphabet);
        // Starts with the null string and grows while the loop below walks it, shorter texts
        // first. Six symbols give 1 + 6 + 36 + 216 + 1296 = 1555 texts, and eight give 1 + 8 + 64
        // + 512 + 4096 = 4681.
        std::vector<QString> texts{QString()};
        // Goes by index because push_back may move the elements, which would invalidate an
        // iterator or a range-for. The loop ends because texts of four characters are not
        // extended.
        for (size_t from = 0; from < texts.size(); ++from) {
            if (texts[from].size() < 4) {
                for (QChar symbol : alphabet)
                    texts.push_back(texts[from] + symbol);
            }
        }
        // The two counters keep the test from passing on nothing: a validator that called
        // everything Invalid would skip all the checks below.
        int accepted = 0;
        int repaired = 0;
        for (const QString& bare : texts) {
            for (const QString& text : {bare, bare + QString::fromUtf8(c.unit)}) {
                const QValidator::State state = validate(*validator, text);
                // A text that is Invalid cannot be typed into the field, so neither repair nor
                // step has to cope with it.
                if (state == X)
                    continue;
                if (state == A) {
                    ++accepted;
                    // Ties the state to the value read. With the range from -24 to -6, a lone "-"
                    // reads 0, so accepting it would fail here.
                    EXPECT_TRUE(inRange(numberOf(*validator, text), c.range)) << describe(c.kind, c.range, text);
                } else {
                    ++repaired;
                }
                // The repair runs on accepted texts too, since the field also uses it to build the
                // display form. It works on a copy because the steps below start again from the
                // same text.
                QString fixed = text;
                validator->fixup(fixed);
                // Stops the whole test at the first bad repair, while the EXPECT checks around it
                // let the loop go on and collect failures.
                ASSERT_EQ(validate(*validator, fixed), A) << describe(c.kind, c.range, text);
                EXPECT_TRUE(inRange(numberOf(*validator, fixed), c.range)) << describe(c.kind, c.range, text);
                // Steps also start from texts outside the range. "999" stepped up is 1000, which
                // has too many digits to be valid, so the result must be clamped to 100 before it
                // is written.
                for (const bool up : {true, false}) {
                    QString stepped = text;
                    up ? validator->increment(stepped) : validator->decrement(stepped);
                    EXPECT_EQ(validate(*validator, stepped), A) << describe(c.kind, c.range, text);
                }
            }
        }
        // The alphabet reaches both sides of the range.
        EXPECT_GT(accepted, 10) << describe(c.kind, c.range, QString());
        EXPECT_GT(repaired, 10) << describe(c.kind, c.range, QString());
    }
}

// A window with the field under test and a second field to move the focus to;
// it records what the owner reads on every editingFinished.
class FieldForm
{
public:
    // A copy taken at the moment of the signal. Reading the field later would give the display
    // form, such as 081% instead of 81.
    struct Report
    {
        QString text;
        float value;
    };

    // Makes a field without a validator, which some tests use as it is. Both widgets are children
    // of the window and are deleted with it.
    FieldForm()
        : field(new FancyLineEdit(&window))
        , other(new QLineEdit(&window))
    {
        window.resize(200, 80);
        field->setGeometry(10, 10, 56, 28);
        field->setAlignment(Qt::AlignCenter);
        other->setGeometry(10, 45, 100, 24);
        // The handler holds this, so the form must stay where it was built. The window is the
        // context object, which ends the connection when the window is destroyed.
        QObject::connect(field, &QLineEdit::editingFinished, &window,
                         [this] { reports.push_back({field->text(), field->floatValue()}); });
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus counts only in an active window, so hasFocus in the helpers below would be false
        // without this wait. It is an EXPECT because the ASSERT macros return from the function,
        // which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // The window gives the focus to its first field; the tests give it.
        other->setFocus(Qt::OtherFocusReason);
        // Runs what is still queued from showing the window, so that it does not arrive in the
        // middle of a test.
        QCoreApplication::processEvents();
    }

    // The other constructor has finished by the time the body runs, so the validator reaches a
    // field that is shown but not focused.
    FieldForm(Kind kind, Range range)
        : FieldForm()
    {
        // setValidator does not take ownership, and without release() the validator would be
        // deleted at the end of this statement. As a child of the window it lasts as long as the
        // form.
        field->setValidator(makeValidator(kind, range, &window).release()); // the window owns it
    }

    // The reports go before the window, which makes a focused field report.
    ~FieldForm() { FancyLineEdit::disconnectFields(&window); }

    // Call it after setFloatValue and before sending keys. A failed ASSERT returns from this
    // helper alone, and the calling test goes on.
    void focusField()
    {
        field->setFocus(Qt::MouseFocusReason);
        // Until the queued selection has run, typed keys would go into the old number instead of
        // replacing it: "42" typed at 80 would not give "42".
        QCoreApplication::processEvents(); // the deferred selectAll
        ASSERT_TRUE(field->hasFocus());
    }

    // Moving the focus is what finishes the edit: the field reports if it was edited, and then
    // changes to its display form.
    void leaveField()
    {
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_FALSE(field->hasFocus());
    }

    // Declared first because the two widgets below are constructed with its address as their
    // parent.
    QWidget window;
    FancyLineEdit* field;
    QLineEdit* other;
    std::vector<Report> reports;
};

// Follows one value through both forms: 80 is shown as 080%, becomes "80" on focus, "81" after Up,
// and 081% once the field is left. Return and leaving report separately, so this single edit gives
// two reports with the same value.
TEST(FancyLineEdit, TheFieldHoldsTheEditFormOnlyWhileFocused)
{
    FieldForm form(Kind::Strength, kPercent);
    form.field->setFloatValue(80);
    EXPECT_EQ(form.field->text(), QStringLiteral("080%"));
    form.focusField();
    EXPECT_EQ(form.field->text(), QStringLiteral("80"));
    EXPECT_EQ(form.field->selectedText(), QStringLiteral("80")) << "the whole number, ready to be typed over";

    QTest::keyClick(form.field, Qt::Key_Up);
    EXPECT_EQ(form.field->text(), QStringLiteral("81"));
    EXPECT_TRUE(form.reports.empty()) << "a step is reported on Return or when the field is left";

    // Return reports the value but leaves the focus in the field, so the edit form stays.
    QTest::keyClick(form.field, Qt::Key_Return);
    ASSERT_EQ(form.reports.size(), 1u);
    EXPECT_EQ(form.reports[0].text, QStringLiteral("81"));
    EXPECT_FLOAT_EQ(form.reports[0].value, 81);

    form.leaveField();
    ASSERT_EQ(form.reports.size(), 2u);
    EXPECT_EQ(form.reports[1].text, QStringLiteral("81")) << "reported before the display form is shown";
    EXPECT_FLOAT_EQ(form.reports[1].value, 81);
    EXPECT_EQ(form.field->text(), QStringLiteral("081%"));
    // Counted again after the display form has appeared, since writing that form must not count as
    // another edit.
    EXPECT_EQ(form.reports.size(), 2u);
}

// Keys are refused one at a time, so a row's typed text can differ from its keys. For "55.5" in a
// percentage the point is refused and the last 5 is still taken, which gives "555"; that is over
// 100, so the owner reads 100.
TEST(FancyLineEdit, TypedValuesReachTheOwnerInsideTheRange)
{
    const struct
    {
        Kind kind;
        Range range;
        float start;
        const char* keys;
        const char* typed;       // the field refuses what its validator calls Invalid
        float reported;          // what the owner reads
        // An accepted text is left as typed, so "1,5" keeps its comma and a lone "-" stays. A
        // repaired one returns in the edit form, "24.0" rather than +24.0dB, because the field
        // still has the focus.
        const char* afterReturn; // the edit form, repaired where it was out of range
        const char* shown;       // the display form after the field is left
        // Rows that leave this out get true.
        bool edits = true;       // false: every key was refused, so nothing is reported
    } cases[] = {
        {Kind::Strength, kPercent, 80, "150", "150", 100, "100", "100%"},
        {Kind::Strength, kPercent, 80, "55.5", "555", 100, "100", "100%"}, // no point in a percentage
        {Kind::Strength, kPercent, 80, "7", "7", 7, "7", "007%"},
        {Kind::Strength, kPercent, 80, "-5", "5", 5, "5", "005%"},
        {Kind::Strength, kNarrow, 30, "5", "5", 10, "10", "010%"},
        {Kind::Band, kPercent, 100, "150", "150", 100, "100", "100"},
        {Kind::Band, kPercent, 100, "42", "42", 42, "42", "042"},
        {Kind::Output, kGain, 0, "30", "30", 24, "24.0", "+24.0dB"},
        {Kind::Output, kGain, 0, "1.23", "1.2", 1.2f, "1.2", "+01.2dB"},
        {Kind::Output, kGain, 0, "-3.5", "-3.5", -3.5f, "-3.5", "-03.5dB"},
        {Kind::Output, kGain, 0, "1,5", "1,5", 1.5f, "1,5", "+01.5dB"},
        {Kind::Output, kGain, 0, "5-", "5", 5, "5", "+05.0dB"},
        {Kind::Output, kGain, 3.5f, "abc", "3.5", 3.5f, "3.5", "+03.5dB", false},
        {Kind::Output, kTarget, -12, "5", "5", 0, "0.0", "+00.0dB"},
        {Kind::Output, kTarget, -12, "-", "-", 0, "-", "+00.0dB"},
        {Kind::Output, kTarget, -12, "-30", "-30", -24, "-24.0", "-24.0dB"},
        {Kind::Output, kBelowZero, -12, "+", "+", -6, "-6.0", "-06.0dB"},
    };
    for (const auto& c : cases) {
        // Leaving without Return must repair and report just as Return does, so each row runs both
        // ways, with a new form because the reports add up.
        for (const bool withReturn : {true, false}) {
            const std::string row = describe(c.kind, c.range, QString::fromUtf8(c.keys)) +
                                    (withReturn ? " then Return" : " then leaving");
            FieldForm form(c.kind, c.range);
            // The start value lies inside the range and is selected on focus, so the first
            // accepted key replaces it. In the row where all keys are refused it stays as it was.
            form.field->setFloatValue(c.start);
            form.focusField();
            QTest::keyClicks(form.field, QString::fromUtf8(c.keys));
            EXPECT_EQ(form.field->text(), QString::fromUtf8(c.typed)) << row;
            const size_t reportsPerFinish = c.edits ? 1u : 0u;
            if (withReturn) {
                QTest::keyClick(form.field, Qt::Key_Return);
                ASSERT_EQ(form.reports.size(), reportsPerFinish) << row;
                EXPECT_EQ(form.field->text(), QString::fromUtf8(c.afterReturn)) << row;
            }
            form.leaveField();
            // Return and leaving give one report each, so an edited row has two reports with
            // Return and one without. The factor makes both counts 0 when no key was accepted.
            ASSERT_EQ(form.reports.size(), (withReturn ? 2u : 1u) * reportsPerFinish) << row;
            for (const auto& report : form.reports) {
                // Holds for the report on Return as well as the one on leaving, so the owner is
                // never handed the 150 that was typed, not even for a moment.
                EXPECT_FLOAT_EQ(report.value, c.reported) << row;
                EXPECT_TRUE(inRange(report.value, c.range)) << row;
            }
            EXPECT_EQ(form.field->text(), QString::fromUtf8(c.shown)) << row;
        }
    }
}

// A step is 1 for the whole-number kinds and 0.1 for decibels, and it stops at the ends of the
// range. From -0.1 one step up must read "0.0", without a minus sign. The keypad modifier must not
// block a step, because some platforms set it for the ordinary arrow keys.
TEST(FancyLineEdit, UpAndDownStepInsideTheRangeWithoutReporting)
{
    const struct
    {
        Kind kind;
        Range range;
        float start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    } cases[] = {
        {Kind::Strength, kPercent, 80, Qt::Key_Up, Qt::NoModifier, "81"},
        {Kind::Strength, kPercent, 80, Qt::Key_Down, Qt::NoModifier, "79"},
        {Kind::Strength, kPercent, 100, Qt::Key_Up, Qt::NoModifier, "100"},
        {Kind::Strength, kPercent, 0, Qt::Key_Down, Qt::NoModifier, "0"},
        {Kind::Strength, kPercent, 80, Qt::Key_Up, Qt::KeypadModifier, "81"},
        // Any other modifier leaves the keys to QLineEdit, which ignores them.
        {Kind::Strength, kPercent, 80, Qt::Key_Up, Qt::ShiftModifier, "80"},
        {Kind::Strength, kPercent, 80, Qt::Key_Down, Qt::ControlModifier, "80"},
        {Kind::Band, kPercent, 100, Qt::Key_Up, Qt::NoModifier, "100"},
        {Kind::Band, kPercent, 5, Qt::Key_Down, Qt::NoModifier, "4"},
        {Kind::Output, kGain, 24, Qt::Key_Up, Qt::NoModifier, "24.0"},
        {Kind::Output, kGain, 3.5f, Qt::Key_Down, Qt::NoModifier, "3.4"},
        {Kind::Output, kGain, -24, Qt::Key_Down, Qt::NoModifier, "-24.0"},
        {Kind::Output, kGain, 0, Qt::Key_Down, Qt::NoModifier, "-0.1"},
        {Kind::Output, kGain, -0.1f, Qt::Key_Up, Qt::NoModifier, "0.0"},
        {Kind::Output, kTarget, 0, Qt::Key_Up, Qt::NoModifier, "0.0"},
    };
    for (const auto& c : cases) {
        FieldForm form(c.kind, c.range);
        form.field->setFloatValue(c.start);
        form.focusField();
        QTest::keyClick(form.field, c.key, c.modifiers);
        const std::string row = describe(c.kind, c.range, QString::number(c.start)) + " key " +
                                std::to_string(c.key) + " modifiers " + std::to_string(int(c.modifiers));
        EXPECT_EQ(form.field->text(), QString::fromUtf8(c.expected)) << row;
        // The step changes the text but is not yet a finished edit, so an owner hears nothing
        // while the user is still stepping.
        EXPECT_TRUE(form.reports.empty()) << row;
    }
}

// Numbers set by the program are clamped and formatted like typed ones: 1e10 ends at 100%, minus
// infinity at -24.0dB, and NaN reads as 0. The field never has the focus here, so the display form
// is expected at once.
TEST(FancyLineEdit, SetFloatValueShowsTheDisplayFormWithoutSignals)
{
    const struct
    {
        Kind kind;
        Range range;
        float value;
        const char* shown;
    } cases[] = {
        {Kind::Strength, kPercent, 80, "080%"},
        {Kind::Strength, kPercent, 55.5f, "055%"},
        {Kind::Strength, kPercent, 1e10f, "100%"}, // "1e+10" reads as the number
        {Kind::Strength, kPercent, -7, "000%"},
        {Kind::Strength, kPercent, std::numeric_limits<float>::quiet_NaN(), "000%"},
        {Kind::Band, kPercent, 100, "100"},
        {Kind::Band, kPercent, 1e10f, "100"},
        {Kind::Output, kGain, 0, "+00.0dB"},
        {Kind::Output, kGain, 30, "+24.0dB"},
        {Kind::Output, kGain, -12, "-12.0dB"},
        {Kind::Output, kGain, 3.14159f, "+03.1dB"},
        {Kind::Output, kGain, -std::numeric_limits<float>::infinity(), "-24.0dB"},
        {Kind::Output, kTarget, 5, "+00.0dB"},
    };
    for (const auto& c : cases) {
        // Declared before the field so that it is destroyed after it. In the other order the owner
        // would try to delete a child that lives on the stack.
        QWidget owner;
        FancyLineEdit field(&owner);
        field.setValidator(makeValidator(c.kind, c.range, &owner).release());
        // Both signals stand for something the user did. If setting a value sent them, an owner
        // that updates its field from a report could start a new report.
        QSignalSpy finished(&field, &QLineEdit::editingFinished);
        QSignalSpy edited(&field, &QLineEdit::textEdited);
        field.setFloatValue(c.value);
        const std::string row = describe(c.kind, c.range, QString::number(c.value));
        EXPECT_EQ(field.text(), QString::fromUtf8(c.shown)) << row;
        // Counts cannot be negative, so a sum of 0 means that neither signal was sent.
        EXPECT_EQ(finished.count() + edited.count(), 0) << row;
    }
}

// Without a validator there is a single form, so 55.5 reads the same before, during and after the
// focus, and nothing is rounded or clamped.
TEST(FancyLineEdit, AFieldWithoutValidatorKeepsItsTextAndLeavesTheKeysToQLineEdit)
{
    FieldForm form;
    form.field->setFloatValue(55.5f);
    EXPECT_EQ(form.field->text(), QStringLiteral("55.5"));
    form.focusField();
    EXPECT_EQ(form.field->text(), QStringLiteral("55.5"));
    // Drops the selection made on focus, so the Up that follows meets a plain cursor at the end of
    // the text.
    QTest::keyClick(form.field, Qt::Key_End);
    QTest::keyClick(form.field, Qt::Key_Up);
    EXPECT_EQ(form.field->text(), QStringLiteral("55.5"));
    form.leaveField();
    EXPECT_EQ(form.field->text(), QStringLiteral("55.5"));
    EXPECT_TRUE(form.reports.empty()) << "nothing was typed";
    EXPECT_FLOAT_EQ(form.field->floatValue(), 55.5f);
}

// Opening a menu takes the focus away for a while, but the edit is not over. If the field changed
// to 042% at that point, a menu action such as Paste would work on the display form instead of on
// "42".
TEST(FancyLineEdit, TheContextMenuKeepsTheNumberBeingEdited)
{
    FieldForm form(Kind::Strength, kPercent);
    form.field->setFloatValue(80);
    form.focusField();
    QTest::keyClicks(form.field, QStringLiteral("42"));
    // The field is the menu's parent, which is how a line edit tells its own context menu from
    // some other popup.
    QMenu menu(form.field);
    menu.addAction(QStringLiteral("Paste"));
    menu.popup(form.field->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.field->text(), QStringLiteral("42")) << "no display form under the menu";
    menu.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.field->text(), QStringLiteral("42"));
    form.leaveField();
    EXPECT_EQ(form.field->text(), QStringLiteral("042%"));
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // reported.
    ASSERT_FALSE(form.reports.empty());
    EXPECT_FLOAT_EQ(form.reports.back().value, 42);
}

// A value shown at display precision (037%, -05.3dB) stands for a finer one
// (37.46, -5.25): a field only clicked into and left, or confirmed as it
// stands, must not hand the rounded text to its owner.
TEST(FancyLineEdit, UntouchedFieldSetsNothing)
{
    enum class Finish { Leave, Return, ReturnThenLeave, MenuThenLeave };
    // Each value differs from the number shown for it. Were 037% reported, the owner's 37.46 would
    // turn into 37; were -05.3dB reported, -5.25 would turn into -5.3.
    const struct
    {
        Kind kind;
        Range range;
        float value;
        const char* shown;
    } fields[] = {
        {Kind::Strength, kPercent, 37.46f, "037%"},
        {Kind::Band, kPercent, 99.9f, "099"},
        {Kind::Output, kGain, -5.25f, "-05.3dB"},
        {Kind::Output, kTarget, -12.04f, "-12.0dB"},
    };
    for (const auto& f : fields) {
        for (const Finish finish : {Finish::Leave, Finish::Return, Finish::ReturnThenLeave, Finish::MenuThenLeave}) {
            const std::string row =
                describe(f.kind, f.range, QString::fromUtf8(f.shown)) + " finish " + std::to_string(int(finish));
            FieldForm form(f.kind, f.range);
            form.field->setFloatValue(f.value);
            ASSERT_EQ(form.field->text(), QString::fromUtf8(f.shown)) << row;
            // Stops the test if the click fails, since an empty report list proves nothing about a
            // field that was never entered.
            ASSERT_TRUE(clickInto(*form.field)) << row;
            if (finish == Finish::Return || finish == Finish::ReturnThenLeave)
                QTest::keyClick(form.field, Qt::Key_Return);
            if (finish == Finish::MenuThenLeave) {
                QMenu menu(form.field);
                menu.addAction(QStringLiteral("Paste"));
                menu.popup(form.field->mapToGlobal(QPoint(5, 5)));
                QCoreApplication::processEvents();
                menu.close();
                QCoreApplication::processEvents();
            }
            if (finish != Finish::Return) {
                ASSERT_TRUE(clickInto(*form.other)) << row;
            }
            EXPECT_TRUE(form.reports.empty()) << row;
            // After Return alone the field still has the focus and so its edit form; the display
            // form can be compared only once the field has been left.
            if (finish != Finish::Return) {
                EXPECT_EQ(form.field->text(), QString::fromUtf8(f.shown)) << row;
            }
        }
    }

    // A step is an edit, even one that comes back to the value shown.
    FieldForm form(Kind::Output, kGain);
    // The text goes from "-5.3" on focus to "-5.2" and back to "-5.3". It ends as it began, but
    // the keys made it an edit, so the report carries -5.3 and not the -5.25 that was set.
    form.field->setFloatValue(-5.25f);
    form.focusField();
    QTest::keyClick(form.field, Qt::Key_Up);
    QTest::keyClick(form.field, Qt::Key_Down);
    form.leaveField();
    // The two steps are reported together, once, when the field is left.
    ASSERT_EQ(form.reports.size(), 1u);
    EXPECT_EQ(form.reports[0].text, QStringLiteral("-5.3"));
}

// The program's Up (back to the start) and its undo and redo keys act from
// every window, as application shortcuts.
class ApplicationKeys
{
public:
    // The shortcut and the actions are children of the window, which deletes them. The handlers
    // count into this object, so it must exist for as long as keys are sent to the window.
    explicit ApplicationKeys(QWidget& window)
        : up(new QShortcut(QKeySequence(Qt::Key_Up), &window))
        , undo(new QAction(&window))
        , redo(new QAction(&window))
    {
        // Makes the shortcut act from any window of the application, so a field keeps the key for
        // itself only by claiming it before the shortcut is tried.
        up->setContext(Qt::ApplicationShortcut);
        QObject::connect(up, &QShortcut::activated, [this] { ++ups; });
        undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
        redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
        for (QAction* action : {undo, redo}) {
            action->setShortcutContext(Qt::ApplicationShortcut);
            // A QAction's shortcut works only once the action has been added to a widget.
            window.addAction(action);
        }
        QObject::connect(undo, &QAction::triggered, [this] { ++undos; });
        QObject::connect(redo, &QAction::triggered, [this] { ++redos; });
    }

    QShortcut* up;
    QAction* undo;
    QAction* redo;
    int ups = 0;
    int undos = 0;
    int redos = 0;
};

// Both the field and the application want Up. A field with a validator must win even at the top of
// its range, where 100 stays 100; otherwise holding the key down would step to the end and then
// set off the application's action.
TEST(FancyLineEdit, UpInFields)
{
    const struct
    {
        Kind kind;
        Range range;
        float value;
        Qt::Key key;
        const char* stepped;
    } cases[] = {
        {Kind::Strength, kPercent, 80, Qt::Key_Up, "81"},
        {Kind::Strength, kPercent, 80, Qt::Key_Down, "79"},
        {Kind::Band, kPercent, 100, Qt::Key_Up, "100"}, // at the top: still the field's key
        {Kind::Output, kGain, 3.5f, Qt::Key_Up, "3.6"},
        {Kind::Output, kGain, 3.5f, Qt::Key_Down, "3.4"},
    };
    for (const auto& c : cases) {
        const std::string row = describe(c.kind, c.range, QString::number(c.value)) + " key " + std::to_string(c.key);
        FieldForm form(c.kind, c.range);
        ApplicationKeys keys(form.window);
        form.field->setFloatValue(c.value);
        form.focusField();
        QTest::keyClick(form.field, c.key);
        EXPECT_EQ(form.field->text(), QString::fromUtf8(c.stepped)) << row;
        EXPECT_EQ(keys.ups, 0) << row;
        // The same key marked as a keypad key steps the field again. Here it matters only that the
        // application still does not get it.
        QTest::keyClick(form.field, c.key, Qt::KeypadModifier);
        EXPECT_EQ(keys.ups, 0) << row;

        // Outside the field Up is the application's again.
        form.leaveField();
        // The key is Up in every row, even those that stepped with Down, because the application
        // has no shortcut for Down.
        QTest::keyClick(form.other, Qt::Key_Up);
        EXPECT_EQ(keys.ups, 1) << row;
    }

    // A field without a validator has no steps: Up stays the application's.
    FieldForm form;
    ApplicationKeys keys(form.window);
    form.focusField();
    QTest::keyClick(form.field, Qt::Key_Up);
    // Shows that the field claims the key because of its validator and not merely because it has
    // the focus.
    EXPECT_EQ(keys.ups, 1);
}

// A line edit normally takes the undo and redo keys for its own text. Here they must reach the
// application's actions while the typed "42" stays.
TEST(FancyLineEdit, UndoKeysInFields)
{
    FieldForm form(Kind::Strength, kPercent);
    ApplicationKeys keys(form.window);
    form.field->setFloatValue(80);
    form.focusField();
    QTest::keyClicks(form.field, QStringLiteral("42"));
    ASSERT_EQ(form.field->text(), QStringLiteral("42"));

    QTest::keyClick(form.field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(keys.undos, 1);
    EXPECT_EQ(form.field->text(), QStringLiteral("42")) << "the text is not undone";
    QTest::keyClick(form.field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(keys.redos, 1);
    // Still 1, so the key with Shift set off redo alone and not undo as well.
    EXPECT_EQ(keys.undos, 1);
    EXPECT_EQ(form.field->text(), QStringLiteral("42"));

    // With nothing to undo or redo the keys do nothing at all.
    keys.undo->setEnabled(false);
    keys.redo->setEnabled(false);
    QTest::keyClick(form.field, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(form.field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form.field->text(), QStringLiteral("42"));
    // One undo and one redo from before; the disabled actions add nothing.
    EXPECT_EQ(keys.undos + keys.redos, 2);
    EXPECT_TRUE(form.field->hasFocus());
}

TEST(FancyLineEdit, Screenshots)
{
    // Owns the validators, because several of the forms below use the same one and each form is
    // gone before the next is made.
    QWidget owner;
    const auto strength = makeValidator(Kind::Strength, kPercent, &owner).release();
    const auto band = makeValidator(Kind::Band, kPercent, &owner).release();
    const auto gain = makeValidator(Kind::Output, kGain, &owner).release();
    const auto target = makeValidator(Kind::Output, kTarget, &owner).release();

    WidgetSheet& sheet = WidgetSheet::kit();
    sheet.heading(QStringLiteral("FancyLineEdit"));
    // Adds the field to the sheet and checks that the picture shows it at the field's own size.
    const auto add = [&sheet](FancyLineEdit& field, const char* label) {
        EXPECT_TRUE(WidgetSheet::showsWidget(sheet.add(field, QString::fromUtf8(label)), field.size())) << label;
    };
    // The form lives only for this call, so the picture has to be taken before it returns. The
    // focus stays in the second field, so these pictures show the display form.
    const auto shoot = [&](const char* label, QValidator* validator, const QString& image, const QString& selection,
                           QSize size, float value, bool enabled) {
        FieldForm form;
        form.field->setValidator(validator);
        // A null image leaves the field in its default style, as in the row that passes QString().
        if (!image.isNull())
            form.field->setStyle(image, selection);
        form.field->resize(size);
        // Comes after setValidator, so the number is clamped and formatted by it: 5 with the
        // target range is drawn as +00.0dB.
        form.field->setFloatValue(value);
        form.field->setEnabled(enabled);
        add(*form.field, label);
    };
    const QString display = QStringLiteral(":/plugins/zephrin/display.png");
    const QString small = QStringLiteral(":/plugins/zephrin/display-small.png");
    const QString orange = QStringLiteral("dd9363");
    shoot("strength 80", strength, display, orange, {56, 28}, 80, true);
    shoot("strength disabled", strength, display, orange, {56, 28}, 80, false);
    shoot("band 100", band, small, orange, {40, 18}, 100, true);
    shoot("band 5", band, small, orange, {40, 18}, 5, true);
    shoot("output 3.5", gain, display, orange, {56, 28}, 3.5f, true);
    shoot("output -24", gain, display, orange, {56, 28}, -24, true);
    sheet.endRow();
    shoot("target 5 (clamped)", target, QStringLiteral(":/plugins/evenor/display.png"), orange, {56, 28}, 5, true);
    shoot("panel strength", strength, QStringLiteral(""), QStringLiteral("7f7f7f"), {48, 24}, 80, true);
    shoot("default style", nullptr, QString(), QString(), {56, 28}, 55.5f, true);
    {
        // Built by hand because shoot never gives its field the focus. This picture shows the edit
        // form, "80", with the number selected.
        FieldForm form(Kind::Strength, kPercent);
        form.field->setFloatValue(80);
        form.focusField();
        add(*form.field, "strength focused");
    }
    sheet.endRow();
}

} // namespace
