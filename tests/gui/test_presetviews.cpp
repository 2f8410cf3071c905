// The views' preset buttons driven as a user drives them: the real file
// dialogs get a typed name or are cancelled, the boxes get a button press.
// Checked: what lands in the file and in the effect, the dialogs' and boxes'
// texts, the extension rule, the question before replacing a file, refused
// and unreadable files changing nothing, and the noise reducer's fresh sample.
#include "AudioUnit.h"
#include "DeclipUnit.h"
#include "DenoiseUnit.h"
#include "Frisset.h"
#include "Plosik.h"
#include "ReverixAI.h"
#include "Zephrin.h"

#include "boundsocket.h"
#include "fancylineedit.h"
#include "viewcases.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ---- What the user saw, and how the user answers ----

struct Seen
{
    // Stays false for a window that is neither a file dialog nor a message box, in which case the
    // record holds little more than its title and modality.
    bool fileDialog = false;
    bool box = false;
    bool expected = true; // false: a window the test had no answer for
    QString title;
    QString text;
    QString directory;
    QStringList filters;
    // Tells what the view asked for, not what the platform showed: it is true whenever the dialog
    // lacks the option that rules out a native one.
    bool nativeDialog = false;
    QStringList buttonTexts;
    QStringList buttonNames;
    QMessageBox::StandardButtons standardButtons;
    bool windowModal = false;
};

using Answer = std::function<void(QWidget*)>;

// Gets rid of a window of unknown kind. QMessageBox is itself a QDialog, so it has to be tested
// first, or each box would take the plain reject path and no button would be clicked.
void dismiss(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // The first button need not be a harmless one. On the replace question it is REPLACE, so a
        // test that wants the old file kept has to answer with press(QMessageBox::No) and not
        // leave the box to this function.
        if (!box->buttons().isEmpty())
            box->buttons().first()->click();
        else
            box->reject();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

// Copies everything the tests look at while the window is still open. It has to run before the
// answer does, because the answer may close the window and its owner may then delete it.
Seen describe(QWidget* modal)
{
    Seen seen;
    seen.title = modal->windowTitle();
    seen.windowModal = modal->windowModality() == Qt::WindowModal;
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        seen.fileDialog = true;
        // Made absolute so that it can be compared with folder() as plain text.
        seen.directory = QDir(dialog->directory()).absolutePath();
        seen.filters = dialog->nameFilters();
        seen.nativeDialog = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.box = true;
        seen.text = box->text();
        seen.standardButtons = box->standardButtons();
        for (QAbstractButton* button : box->buttons()) {
            seen.buttonTexts << button->text();
            seen.buttonNames << button->objectName();
        }
    }
    return seen;
}

// Runs `action`, answering each modal window it opens with the next answer;
// a window beyond the answers, or one an answer leaves open, is closed so
// that a fault shows as a failed expectation rather than a hanging test.
std::vector<Seen> answering(const std::function<void()>& action, std::vector<Answer> answers)
{
    // One record per window in the order they appeared, so seen[0] is usually the file dialog and
    // seen[1] the box after it. Its size is what tells a test that no further window came up.
    std::vector<Seen> seen;
    std::size_t next = 0;
    // A QPointer clears itself when the window is destroyed. With a plain pointer, a new window
    // created at the same address would pass for the one already answered and would get no answer.
    QPointer<QWidget> answered;
    QElapsedTimer since;
    QTimer poll;
    // Polling is used because the action blocks inside the window's own event loop, and a timer
    // still fires there. Each window is noticed about 10 ms after it appears.
    poll.setInterval(10);
    // The lambda works on this function's locals by reference. That holds because the timer is a
    // local too, and its connection ends with it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        if (modal == answered) {
            // An answer gets five seconds to close its window. After that each tick dismisses it
            // again until it is gone, so an answer that has no effect costs a delay and not the
            // whole run.
            if (since.elapsed() > 5000)
                dismiss(modal);
            return;
        }
        answered = modal;
        since.start();
        // The record is made before the answer is scheduled, so it shows the window untouched, for
        // example before a name is typed.
        seen.push_back(describe(modal));
        // Answers are used up in order and dismiss fills in when they run out. With one answer and
        // two windows, the second window is dismissed, its record has expected set to false, and
        // the result has size 2.
        Answer answer = dismiss;
        if (next < answers.size())
            answer = answers[next++];
        else
            seen.back().expected = false;
        // Answered after this slot returns: a window the answer opens runs
        // its own loop, in which this timer would not fire again.
        QTimer::singleShot(0, modal, [modal, answer] { answer(modal); });
    });
    poll.start();
    // The action has to block until its windows are closed, as a modal exec does. The timer fires
    // only while an event loop runs inside this call, and a window that outlived it would get no
    // answer.
    action();
    poll.stop();
    return seen;
}

// Types `name` into the file dialog's name field and presses Save or Open.
Answer typeName(const QString& name)
{
    // The two object names belong to the widgets of Qt's own file dialog. A native dialog or a
    // message box does not have them, so the lookup fails and the window is dismissed without a
    // name being typed.
    return [name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")) : nullptr;
        if (field == nullptr || buttons == nullptr) {
            dismiss(modal);
            return;
        }
        // The text goes in before the button is looked at, since the dialog decides from the typed
        // name whether the button can be pressed.
        field->setText(name);
        QPushButton* accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                              : QDialogButtonBox::Open);
        // A click on a disabled button does nothing and would leave the dialog open until the five
        // second limit. This happens, for instance, when a file to open does not exist.
        if (accept == nullptr || !accept->isEnabled()) {
            dismiss(modal);
            return;
        }
        accept->click();
    };
}

// Types `name` and presses Enter in the name field, which opens any name
// that exists, also one the dialog does not list (a pipe, a socket, a device).
Answer typeNameAndEnter(const QString& name)
{
    // Unlike typeName it looks at no button, so the dialog's accept button being disabled does not
    // stop it. If Enter does not close the dialog, the time limit in answering does.
    return [name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (field == nullptr) {
            dismiss(modal);
            return;
        }
        field->setText(name);
        QTest::keyClick(field, Qt::Key_Return);
    };
}

Answer cancelDialog()
{
    // Clicks the real Cancel button, so the view sees what a user's cancel gives it. Rejecting
    // through dismiss is only the fallback when there is no such button.
    return [](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")) : nullptr;
        QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
        if (cancel == nullptr) {
            dismiss(modal);
            return;
        }
        cancel->click();
    };
}

Answer press(QMessageBox::StandardButton which)
{
    // Finds the button by its standard role and not by its text, so press(QMessageBox::No) works
    // on a button labelled CANCEL. If the box lacks the role, its first button is clicked instead,
    // which is why tests also check standardButtons or the button texts.
    return [which](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QAbstractButton* button = box ? box->button(which) : nullptr;
        if (button == nullptr) {
            dismiss(modal);
            return;
        }
        button->click();
    };
}

// ---- Effects, their views and values ----

using Values = std::vector<float>;

// The order matters: position i here goes with position i in the value lists and with field i of
// the preset file. Reordering the ids would break the file checks, which read value i at byte 4 +
// 4 * i.
const std::vector<int> kBandIds = {kParameterId_Strength, kParameterId_OutGain, kParameterId_Low, kParameterId_Mid,
                                   kParameterId_High};
const std::vector<int> kEvenorIds = {kParameterId_Strength, kParameterId_OutGain};

// Low and High far apart, so that a swap shows.
const Values kBandValues = {37.0f, -5.0f, 12.0f, 56.0f, 91.0f};
// Differs from kBandValues in every position, so a parameter that an import skipped, or one that a
// refused import changed, shows in a comparison of the two.
const Values kOtherBandValues = {80.0f, 0.0f, 100.0f, 100.0f, 100.0f};
const Values kEvenorValues = {33.0f, -7.0f};
// Both values differ from those in kEvenorValues, for the same reason as in the longer lists.
const Values kOtherEvenorValues = {80.0f, -12.0f};

// Evenor has two values where the other effects here have five, so this choice decides the id
// list, the value lists and the size of a preset.
bool isEvenor(const QString& effect)
{
    return effect == QLatin1String("Evenor");
}

// A unit of the effect with its view, the effect on and `values` set.
struct Bench
{
    // Parameters are set before the view is created, so the view starts out on a unit that already
    // holds the values. If the name matches no effect, both pointers stay null, and a test has to
    // check view before it presses a button.
    Bench(const QString& effect, const Values& values)
        : ids(isEvenor(effect) ? kEvenorIds : kBandIds)
    {
        isolateSettings();
        if (isEvenor(effect)) {
            unit = std::make_unique<ScriptedUnit<Evenor>>(log);
        } else {
            // The loop does not stop at a match, so if several cases carried the same effect, the
            // unit of the last one would be kept.
            for (const ViewCase& c : viewCases()) {
                if (c.effect == effect)
                    unit = c.makeUnit(&log);
            }
        }
        if (unit == nullptr)
            return;
        // The effect has to be on for the import tests that click the button, because the Load
        // button is disabled while it is off.
        setQuietly(*unit, {{kParameterId_OnOff, 1.0f}});
        set(values);
        view = createView(*unit);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    void set(const Values& values)
    {
        // Stops at the shorter of the two lists, so a list of the wrong length sets fewer
        // parameters without any error.
        for (std::size_t i = 0; i < ids.size() && i < values.size(); ++i)
            setQuietly(*unit, {{ids[i], values[i]}});
    }

    // Reads from the unit and not from the view, in the order of ids, so the result can be
    // compared directly with a list such as kBandValues.
    Values values() const
    {
        Values result;
        for (int id : ids)
            result.push_back(unit->GetParameter(id));
        return result;
    }

    // Gives null for a name the view does not have. The view itself must not be null.
    QWidget* button(const char* name) const { return view->findChild<QWidget*>(QString::fromLatin1(name)); }

    // Returns when the click has returned, so the file dialog and any box after it are closed by
    // then and the file can be checked at once.
    std::vector<Seen> exporting(std::vector<Answer> answers)
    {
        return answering([this] { click(button("btnSave")); }, std::move(answers));
    }

    // Needs an enabled Load button; when the effect is off, the slot has to be invoked directly
    // instead.
    std::vector<Seen> importing(std::vector<Answer> answers)
    {
        return answering([this] { click(button("btnLoad")); }, std::move(answers));
    }

    std::vector<int> ids;
    // Declared before the unit, which is built with access to it. Members go in reverse order, so
    // the log outlives the unit.
    PropertyLog log;
    std::unique_ptr<AUBase> unit; // before the view: the view goes first
    std::unique_ptr<QWidget> view;
};

// A file that is missing or cannot be opened gives an empty array, the same as an empty file.
// Callers check the size or the exact bytes, so neither passes unnoticed.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncation matters when the file exists already, since a longer old content would otherwise
// leave its tail behind. A short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Assembles the bytes lowest first, whatever the machine's own order: 01 00 00 00 gives 1. Four
// bytes must exist from the offset on, so the tests assert the size before they call it.
std::uint32_t u32At(const QByteArray& bytes, int offset)
{
    std::uint32_t value = 0;
    // The cast to an unsigned byte comes first because char may be signed. A byte of 0x80 would
    // otherwise widen to 0xFFFFFF80 and set every higher bit.
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(std::uint8_t(bytes.at(offset + i))) << (8 * i);
    return value;
}

// The bits are copied and not converted: 0x3F800000 becomes 1.0, where a cast would give the
// integer's value. A memcpy is the permitted way to view the same bits as another type.
float f32At(const QByteArray& bytes, int offset)
{
    const std::uint32_t bits = u32At(bytes, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Builds a file by hand, independent of the code under test: the version, then each value as four
// bytes, lowest first. Five values give 4 + 5 * 4 = 24 bytes and two give 12. Hushara's further
// four bytes are left to the caller.
QByteArray presetBytes(std::uint32_t version, const Values& values)
{
    QByteArray bytes;
    auto put = [&bytes](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(char((value >> shift) & 0xFFu));
    };
    put(version);
    for (float value : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        put(bits);
    }
    return bytes;
}

// The user's Documents folder is a temporary one holding the maker's folder.
class PresetViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here returns from SetUp, and the test body is then not run.
        ASSERT_TRUE(m_home.isValid());
        m_oldHome = qgetenv("HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        // An unset variable and an empty one both read back as an empty array. The flag keeps them
        // apart, so that TearDown can unset what was not set before.
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // Qt looks in the configuration folder for the user's own choice of Documents folder.
        // Without this line a setting on the machine could lead the test out of the temporary
        // home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.config")));
        // Confirms that the redirection took effect before a test writes or deletes anything under
        // that path.
        ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                  m_home.path() + QStringLiteral("/Documents"));
        ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral("Documents/Tessaly")));
    }

    void TearDown() override
    {
        // The environment belongs to the whole process, so it is put back for the tests that
        // follow in the same program.
        qputenv("HOME", m_oldHome);
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    QString folder() const { return m_home.path() + QStringLiteral("/Documents/Tessaly"); }
    QString inFolder(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    // Hidden files are included so that a leftover temporary file with a leading dot fails a
    // comparison. Pipes and sockets are not listed, since that would need the QDir::System filter.
    QStringList filesInFolder() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }

    // The box keeps its standard Close role while its text and object name are both CLOSE, and
    // both sides are checked: press finds the button by role, the user sees the text.
    void expectProgramBox(const Seen& seen, const QString& title, const QString& text) const
    {
        EXPECT_TRUE(seen.box);
        EXPECT_EQ(seen.title, title);
        EXPECT_EQ(seen.text, text);
        EXPECT_EQ(seen.standardButtons, QMessageBox::StandardButtons(QMessageBox::Close));
        EXPECT_EQ(seen.buttonTexts, QStringList{QStringLiteral("CLOSE")});
        EXPECT_EQ(seen.buttonNames, QStringList{QStringLiteral("CLOSE")});
        EXPECT_TRUE(seen.windowModal);
    }

    // The title is fixed because ReverixAI is the only effect the tests expect such a box from.
    // The button varies between Close and Ok, so the caller passes it.
    void expectToolkitBox(const Seen& seen, const QString& text, QMessageBox::StandardButton button) const
    {
        EXPECT_TRUE(seen.box);
        EXPECT_EQ(seen.title, QStringLiteral("ReverixAI"));
        EXPECT_EQ(seen.text, text);
        EXPECT_EQ(seen.standardButtons, QMessageBox::StandardButtons(button));
        // Fatal, because front() on an empty list is undefined. It leaves only this helper, and
        // the calling test goes on.
        ASSERT_EQ(seen.buttonTexts.size(), 1);
        EXPECT_NE(seen.buttonTexts.front(), QStringLiteral("CLOSE")) << "the toolkit's own text";
        EXPECT_NE(seen.buttonNames.front(), QStringLiteral("CLOSE"));
        EXPECT_FALSE(seen.windowModal);
    }

    // Each test gets a new fixture and with it a new, empty home, which is deleted together with
    // the fixture.
    QTemporaryDir m_home;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
    bool m_hadConfig = false;
};

TEST_F(PresetViews, ExportThenImportRestoresEachValueToItsOwnParameter)
{
    Bench bench(QStringLiteral("Zephrin"), kBandValues);
    ASSERT_NE(bench.view, nullptr);

    const std::vector<Seen> saving = bench.exporting({typeName(QStringLiteral("mine"))});
    ASSERT_EQ(saving.size(), 1u);
    EXPECT_TRUE(saving[0].fileDialog);
    EXPECT_EQ(saving[0].title, QStringLiteral("Export Presets"));
    EXPECT_EQ(saving[0].directory, folder());
    EXPECT_EQ(saving[0].filters, QStringList{QStringLiteral("Zephrin preset (*.zppreset)")});
    EXPECT_FALSE(saving[0].nativeDialog);

    const QByteArray file = contents(inFolder(QStringLiteral("mine.zppreset")));
    // Four bytes of version and five values of four bytes. The assertion is fatal because the
    // reads below would otherwise run past the end of a shorter file.
    ASSERT_EQ(file.size(), 24);
    EXPECT_EQ(u32At(file, 0), 1u);
    // Field i starts at byte 4 + 4 * i, so Low, at i = 2, is read at byte 12 and must be 12.0.
    // Exact comparison works because the bytes are copied and not computed.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f32At(file, 4 + 4 * i), kBandValues[std::size_t(i)]) << "field " << i;

    // Every parameter is moved away first. Otherwise an import that did nothing would still find
    // the exported values in place.
    bench.set(kOtherBandValues);
    // The full name is typed because opening needs a file that exists, and only the exporting side
    // adds the extension.
    const std::vector<Seen> loading = bench.importing({typeName(QStringLiteral("mine.zppreset"))});
    ASSERT_EQ(loading.size(), 1u);
    EXPECT_EQ(loading[0].title, QStringLiteral("Import Presets"));
    EXPECT_EQ(loading[0].directory, folder());
    EXPECT_EQ(loading[0].filters, QStringList{QStringLiteral("Zephrin preset (*.zppreset)")});
    EXPECT_EQ(bench.values(), kBandValues);

    // The view shows what it set, though it does not follow its own changes.
    const std::array<std::pair<const char*, float>, 5> fields = {{{"editStrength", kBandValues[0]},
                                                                  {"editOutput", kBandValues[1]},
                                                                  {"editLow", kBandValues[2]},
                                                                  {"editMid", kBandValues[3]},
                                                                  {"editHigh", kBandValues[4]}}};
    for (const auto& [name, value] : fields) {
        auto* field = bench.view->findChild<FancyLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(field->floatValue(), value) << name;
    }
}

TEST_F(PresetViews, AWindPresetLoadsInTheOtherNeuralViews)
{
    Bench wind(QStringLiteral("Zephrin"), kBandValues);
    ASSERT_NE(wind.view, nullptr);
    // The result is not looked at here; the check for the file on the next line covers a failed
    // export.
    wind.exporting({typeName(QStringLiteral("shared"))});
    ASSERT_TRUE(QFile::exists(inFolder(QStringLiteral("shared.zppreset"))));

    for (const char* effect : {"Plosik", "Frisset", "ReverixAI"}) {
        SCOPED_TRACE(effect);
        // Starts from the other values, so equality with kBandValues at the end can only come from
        // the shared file.
        Bench other(QString::fromLatin1(effect), kOtherBandValues);
        ASSERT_NE(other.view, nullptr);
        const std::vector<Seen> seen = other.importing({typeName(QStringLiteral("shared.zppreset"))});
        ASSERT_EQ(seen.size(), 1u) << "no error box";
        EXPECT_EQ(seen[0].filters, QStringList{QString::fromLatin1(effect) + QStringLiteral(" preset (*.zppreset)")});
        EXPECT_EQ(other.values(), kBandValues);
    }
}

TEST_F(PresetViews, TheExtensionIsAddedUnlessTheNameEndsInItExactly)
{
    const struct
    {
        const char* typed;
        const char* written;
    } cases[] = {
        {"plain", "plain.zppreset"},
        {"kept.zppreset", "kept.zppreset"},
        {"x.ZPPRESET", "x.ZPPRESET.zppreset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each round starts with an empty folder, so the listing below holds just what this round
        // wrote and an earlier file cannot bring up the replace question.
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        Bench bench(QStringLiteral("Zephrin"), kBandValues);
        const std::vector<Seen> seen = bench.exporting({typeName(QString::fromLatin1(c.typed))});
        // Only the file dialog may appear. A second window would mean an error box or a question
        // about replacing.
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(filesInFolder(), QStringList{QString::fromLatin1(c.written)});
        EXPECT_EQ(contents(inFolder(QString::fromLatin1(c.written))).size(), 24);
    }
}

TEST_F(PresetViews, ExportingOverAnExistingFileAsksFirst)
{
    const QByteArray old = QByteArrayLiteral("an older preset");
    ASSERT_TRUE(writeFile(inFolder(QStringLiteral("mine.zppreset")), old));
    Bench bench(QStringLiteral("Zephrin"), kBandValues);

    // The name typed has no extension: the question is about the file the
    // extension makes.
    std::vector<Seen> seen = bench.exporting({typeName(QStringLiteral("mine")), press(QMessageBox::No)});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].box);
    EXPECT_EQ(seen[1].title, QStringLiteral("Zephrin"));
    EXPECT_TRUE(seen[1].text.contains(QStringLiteral("mine.zppreset"))) << seen[1].text.toStdString();
    EXPECT_EQ(seen[1].buttonTexts, (QStringList{QStringLiteral("REPLACE"), QStringLiteral("CANCEL")}));
    EXPECT_TRUE(seen[1].windowModal);
    EXPECT_EQ(contents(inFolder(QStringLiteral("mine.zppreset"))), old) << "kept when the user says no";

    seen = bench.exporting({typeName(QStringLiteral("mine")), press(QMessageBox::Yes)});
    EXPECT_EQ(seen.size(), 2u);
    const QByteArray replaced = contents(inFolder(QStringLiteral("mine.zppreset")));
    ASSERT_EQ(replaced.size(), 24) << "replaced when the user agrees";
    // Byte 12 holds Low, the third value. The size alone would not show that the new values were
    // written.
    EXPECT_EQ(f32At(replaced, 12), kBandValues[2]);
    // Neither a bare file called mine nor a temporary or backup file may be left behind.
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("mine.zppreset")});

    // A name with the extension is asked about once, by the view alone.
    seen = bench.exporting({typeName(QStringLiteral("mine.zppreset")), press(QMessageBox::No)});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, QStringLiteral("Zephrin"));
    EXPECT_EQ(seen[1].buttonTexts, (QStringList{QStringLiteral("REPLACE"), QStringLiteral("CANCEL")}));

    // A new name is not asked about.
    seen = bench.exporting({typeName(QStringLiteral("fresh"))});
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PresetViews, ADamagedFileIsRefusedAndChangesNothing)
{
    // The short files are one byte below the full size: 23 of 24, 27 of 28 for Hushara and 11 of
    // 12 for Evenor. The later.zppreset case has the full size, so only its version 2 can cause
    // the refusal. The title is kept apart because some boxes say more than the effect's name, as
    // in Reverix 2.
    const struct
    {
        const char* effect;
        const char* name;
        int size;
        std::uint32_t version;
        const char* title;
        bool toolkitBox;
    } cases[] = {
        {"Zephrin", "short.zppreset", 23, 1, "Zephrin", false},
        {"Zephrin", "later.zppreset", 24, 2, "Zephrin", false},
        {"Plosik", "short.zppreset", 23, 1, "Plosik", false},
        {"Frisset", "short.zppreset", 23, 1, "Frisset", false},
        {"ReverixAI", "short.zppreset", 23, 1, "ReverixAI", true},
        {"Reverix", "short.rxpreset", 23, 1, "Reverix 2", false},
        {"Hushara", "short.hapreset", 27, 1, "Hushara 2", false},
        {"Evenor", "short.evpreset", 11, 1, "Evenor", false},
    };
    const QString versionError = QStringLiteral("Could not load preset.\n\nUnsupported preset version.");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " " + c.name);
        const QString effect = QString::fromLatin1(c.effect);
        const Values current = isEvenor(effect) ? kOtherEvenorValues : kOtherBandValues;
        const Values inFile = isEvenor(effect) ? kEvenorValues : kBandValues;
        // Valid values in every field the file holds, so that only its size
        // or version makes it unusable.
        QByteArray bytes = presetBytes(c.version, inFile);
        // The padding makes sure that there is enough to cut from. Hushara's 27 bytes take the 24
        // built above and three of these zeros; without them left() would return only 24.
        bytes.append(QByteArray(8, '\0'));
        ASSERT_TRUE(writeFile(inFolder(QString::fromLatin1(c.name)), bytes.left(c.size)));

        Bench bench(effect, current);
        ASSERT_NE(bench.view, nullptr);
        // Cleared after the view exists, so that anything read or written while it was being built
        // does not count against the import.
        bench.log.reads.clear();
        bench.log.writes.clear();
        const std::vector<Seen> seen =
            bench.importing({typeName(QString::fromLatin1(c.name)), press(QMessageBox::Close)});
        ASSERT_EQ(seen.size(), 2u);
        if (c.toolkitBox)
            expectToolkitBox(seen[1], versionError, QMessageBox::Close);
        else
            expectProgramBox(seen[1], QString::fromLatin1(c.title), versionError);

        // Checked against the values set before the import. The file holds different ones in every
        // field, so even a partly applied preset would show.
        EXPECT_EQ(bench.values(), current);
        EXPECT_EQ(bench.unit->GetParameter(kParameterId_OnOff), 1.0f);
        EXPECT_TRUE(bench.log.writes.empty()) << "no model written";
        EXPECT_EQ(std::count(bench.log.reads.begin(), bench.log.reads.end(), kPropertyId_NewNoiseSample), 0)
            << "the learnt model stays";
    }
}

TEST_F(PresetViews, FilesThatCannotBeWrittenOrReadAreReported)
{
    // Larger than any preset, so the file is not read at all.
    const QString huge = inFolder(QStringLiteral("huge.zppreset"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Gives a length of 67108865 bytes, one more than 64 MiB, without writing them out. The
        // cast keeps the product in 64 bits.
        ASSERT_TRUE(file.resize(qint64(64) * 1024 * 1024 + 1));
    }
    const QString saveFailed = QStringLiteral("Failed to save the file.\nPlease check the path is correct.");
    const QString loadFailed = QStringLiteral("Failed to load the file.\nPlease check the path is correct.");
    const QString couldNotOpen = QStringLiteral("Could not open file.");
    // The name missing/p points into a folder that does not exist, so the export cannot create its
    // file. ReverixAI's box has Close after a failed export but Ok after a failed import.
    const struct
    {
        const char* effect;
        bool exporting;
        const char* typed;
        QString text;
        QMessageBox::StandardButton toolkitButton; // NoButton: the program's box
    } cases[] = {
        {"Zephrin", true, "missing/p", saveFailed, QMessageBox::NoButton},
        {"ReverixAI", true, "missing/p", couldNotOpen, QMessageBox::Close},
        {"Zephrin", false, "huge.zppreset", loadFailed, QMessageBox::NoButton},
        {"ReverixAI", false, "huge.zppreset", couldNotOpen, QMessageBox::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " " + c.typed);
        Bench bench(QString::fromLatin1(c.effect), kOtherBandValues);
        // NoButton only marks the program's own box in the table. The button to press there is
        // Close.
        const QMessageBox::StandardButton close =
            c.toolkitButton == QMessageBox::NoButton ? QMessageBox::Close : c.toolkitButton;
        const std::vector<Answer> answers = {typeName(QString::fromLatin1(c.typed)), press(close)};
        const std::vector<Seen> seen = c.exporting ? bench.exporting(answers) : bench.importing(answers);
        ASSERT_EQ(seen.size(), 2u);
        if (c.toolkitButton == QMessageBox::NoButton)
            expectProgramBox(seen[1], QString::fromLatin1(c.effect), c.text);
        else
            expectToolkitBox(seen[1], c.text, c.toolkitButton);
        EXPECT_EQ(bench.values(), kOtherBandValues);
        // A failed export must leave no new file, and the oversized one must still be there after
        // a failed import.
        EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("huge.zppreset")});
    }
}

TEST_F(PresetViews, TheNoiseReducersPresetWithoutAModelTakesAFreshSample)
{
    Bench bench(QStringLiteral("Hushara"), kBandValues);
    ASSERT_NE(bench.view, nullptr);
    const std::vector<Seen> saving = bench.exporting({typeName(QStringLiteral("room"))});
    ASSERT_EQ(saving.size(), 1u);
    EXPECT_EQ(saving[0].filters, QStringList{QStringLiteral("Hushara preset (*.hapreset)")});
    const QByteArray file = contents(inFolder(QStringLiteral("room.hapreset")));
    // The 24 bytes of version and values are followed by a four-byte number, which the next check
    // expects to be zero.
    ASSERT_EQ(file.size(), 28) << "no model learnt yet";
    EXPECT_EQ(u32At(file, 24), 0u);
    EXPECT_EQ(f32At(file, 20), kBandValues[4]);

    // With the effect off the Load button is disabled; the slot itself runs
    // as the button's click would.
    bench.set(kOtherBandValues);
    // Sample is set to zero here so that the value of at least 1 found after the import must come
    // from the import itself.
    setQuietly(*bench.unit, {{kParameterId_OnOff, 0.0f}, {kParameterId_Sample, 0.0f}});
    bench.log.reads.clear();
    bench.log.writes.clear();
    // Called by name, the slot runs at once in this thread and blocks in its dialog, as answering
    // needs. If no slot of that name existed, no window would open and the count below would fail.
    const std::vector<Seen> loading = answering(
        [&bench] { QMetaObject::invokeMethod(bench.view.get(), "loadPressed"); },
        {typeName(QStringLiteral("room.hapreset"))});
    ASSERT_EQ(loading.size(), 1u) << "no error box";
    EXPECT_EQ(bench.values(), kBandValues);
    EXPECT_EQ(bench.unit->GetParameter(kParameterId_OnOff), 1.0f) << "switched on";
    EXPECT_GE(bench.unit->GetParameter(kParameterId_Sample), 1.0f);
    // Exactly one read, counted since the log was cleared: none would mean no fresh sample was
    // asked for, two that it was asked for twice.
    EXPECT_EQ(std::count(bench.log.reads.begin(), bench.log.reads.end(), kPropertyId_NewNoiseSample), 1);
    // Finds the first write of the model property. The check that it was found has to come before
    // the entry is used, since the end iterator must not be dereferenced.
    const auto model = std::find_if(bench.log.writes.begin(), bench.log.writes.end(),
                                    [](const auto& write) { return write.first == kPropertyId_NoiseModelHushara; });
    ASSERT_NE(model, bench.log.writes.end());
    EXPECT_TRUE(model->second.isEmpty());
    auto* sample = qobject_cast<QAbstractButton*>(bench.button("btnSample"));
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->isChecked());
    EXPECT_TRUE(sample->isEnabled());
}

TEST_F(PresetViews, TheLevellersPresetRoundTrips)
{
    Bench bench(QStringLiteral("Evenor"), kEvenorValues);
    ASSERT_NE(bench.view, nullptr);
    const std::vector<Seen> saving = bench.exporting({typeName(QStringLiteral("level"))});
    ASSERT_EQ(saving.size(), 1u);
    EXPECT_EQ(saving[0].filters, QStringList{QStringLiteral("Evenor preset (*.evpreset)")});
    const QByteArray file = contents(inFolder(QStringLiteral("level.evpreset")));
    // Four bytes of version and two values, so Strength lies at byte 4 and OutGain at byte 8.
    ASSERT_EQ(file.size(), 12);
    EXPECT_EQ(f32At(file, 4), kEvenorValues[0]);
    EXPECT_EQ(f32At(file, 8), kEvenorValues[1]);

    bench.set(kOtherEvenorValues);
    const std::vector<Seen> loading = bench.importing({typeName(QStringLiteral("level.evpreset"))});
    EXPECT_EQ(loading.size(), 1u);
    EXPECT_EQ(bench.values(), kEvenorValues);
    auto* target = bench.view->findChild<FancyLineEdit*>(QStringLiteral("editOutput"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->floatValue(), kEvenorValues[1]);
}

TEST_F(PresetViews, CancellingEitherDialogChangesNothing)
{
    const struct
    {
        const char* effect;
        bool exporting;
        const char* present; // a usable preset in the folder
    } cases[] = {
        {"Zephrin", true, "other.zppreset"}, {"Zephrin", false, "other.zppreset"},
        {"Hushara", true, "other.hapreset"}, {"Hushara", false, "other.hapreset"},
        {"Evenor", true, "other.evpreset"},  {"Evenor", false, "other.evpreset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + (c.exporting ? " export" : " import"));
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        const QString effect = QString::fromLatin1(c.effect);
        const Values current = isEvenor(effect) ? kOtherEvenorValues : kOtherBandValues;
        // The preset present is valid and differs from the current values, so a view that loaded
        // it in spite of the cancel would be caught.
        QByteArray preset = presetBytes(1, isEvenor(effect) ? kEvenorValues : kBandValues);
        // Adds the trailing zero number that a Hushara preset without a model carries, which
        // brings the file from 24 to 28 bytes.
        if (effect == QLatin1String("Hushara"))
            preset.append(QByteArray(4, '\0'));
        ASSERT_TRUE(writeFile(inFolder(QString::fromLatin1(c.present)), preset));

        Bench bench(effect, current);
        bench.log.reads.clear();
        bench.log.writes.clear();
        const std::vector<Seen> seen =
            c.exporting ? bench.exporting({cancelDialog()}) : bench.importing({cancelDialog()});
        ASSERT_EQ(seen.size(), 1u) << "nothing shown after the dialog";
        EXPECT_TRUE(seen[0].fileDialog);
        EXPECT_EQ(filesInFolder(), QStringList{QString::fromLatin1(c.present)});
        // The name alone would not reveal a file that an export had overwritten, so the bytes are
        // compared as well.
        EXPECT_EQ(contents(inFolder(QString::fromLatin1(c.present))), preset);
        EXPECT_EQ(bench.values(), current);
        EXPECT_TRUE(bench.log.writes.empty());
        EXPECT_EQ(std::count(bench.log.reads.begin(), bench.log.reads.end(), kPropertyId_NewNoiseSample), 0);
    }
}

// Holds the writing end of a named pipe with a preset in it. A view that
// opens the pipe would wait in its read for the writer to finish; the writer
// finishes once released or after a deadline, so that such a fault shows as
// a loaded preset rather than a hanging test.
class PipeWriter
{
public:
    // Opening for both reading and writing lets the call succeed on Linux with no reader there
    // yet; a non-blocking open for writing alone would fail. The few bytes of a preset fit in the
    // pipe's buffer, so the write needs no reader either.
    PipeWriter(const QString& path, const QByteArray& bytes)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC))
    {
        if (m_fd >= 0)
            m_wrote = ::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
        // Started last, when the descriptor and the write result are already set, so the thread
        // sees both without taking the lock for them.
        m_finisher = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The condition is tested before waiting and after each wake-up, so a release that
            // comes before the thread gets here is not missed and a spurious wake-up does not end
            // the wait early.
            m_releasedChanged.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
            if (m_fd >= 0)
                ::close(m_fd);
        });
    }
    ~PipeWriter()
    {
        {
            // The flag changes under the lock, so the change cannot fall between the thread's test
            // of it and the start of its wait, where the notification would be lost.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_releasedChanged.notify_one();
        // The join is required: destroying a thread that is still joinable ends the program, and
        // the thread uses the mutex and the condition until it is done.
        m_finisher.join();
    }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    bool wrote() const { return m_wrote; }

private:
    // Holds both ends of the pipe, so it stays open and keeps its content while no view has it
    // open. It is negative if the open failed, and then nothing is written or closed.
    const int m_fd;
    bool m_wrote = false;
    std::mutex m_mutex;
    std::condition_variable m_releasedChanged;
    bool m_released = false;
    std::thread m_finisher;
};

using BlockingFile = PresetViews;

// Only a regular file is read as a preset. A pipe would hold the window until
// some writer finished, a device may never end, a socket cannot be opened:
// each gets the load refusal with its reason, and the effect keeps its values.
TEST_F(BlockingFile, AnythingButARegularFileIsRefusedWithAReasonAndChangesNothing)
{
    const QByteArray preset = presetBytes(1, kBandValues);
    const QString pipe = inFolder(QStringLiteral("pipe.zppreset"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const BoundSocket socket(inFolder(QStringLiteral("socket.zppreset")));
    ASSERT_TRUE(socket.isBound());
    // The link's name has the preset extension, but opening it reaches a device that delivers
    // zeros without end.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), inFolder(QStringLiteral("zero.zppreset"))));
    const QString refusal = QStringLiteral("Could not load preset.\n\nThe chosen path is not a regular file.");
    const struct
    {
        const char* effect;
        const char* name;
        bool toolkitBox;
    } cases[] = {
        {"Zephrin", "socket.zppreset", false}, {"ReverixAI", "socket.zppreset", true},
        {"Zephrin", "zero.zppreset", false},  {"ReverixAI", "zero.zppreset", true},
        {"Zephrin", "pipe.zppreset", false},  {"ReverixAI", "pipe.zppreset", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " " + c.name);
        // A new writer for each round, since closing the pipe drops what was not read. It is
        // declared before the bench, so it is released only after the view and the unit are gone.
        const PipeWriter writer(pipe, preset);
        ASSERT_TRUE(writer.wrote());
        Bench bench(QString::fromLatin1(c.effect), kOtherBandValues);
        // Enter is used instead of the Open button because the dialog does not list files of these
        // kinds.
        const std::vector<Seen> seen =
            bench.importing({typeNameAndEnter(QString::fromLatin1(c.name)), press(QMessageBox::Close)});
        // Comes before the fatal check on the number of windows, so a preset that was loaded from
        // the pipe is reported even when no box appeared.
        EXPECT_EQ(bench.values(), kOtherBandValues);
        ASSERT_EQ(seen.size(), 2u);
        if (c.toolkitBox)
            expectToolkitBox(seen[1], refusal, QMessageBox::Close);
        else
            expectProgramBox(seen[1], QString::fromLatin1(c.effect), refusal);
    }
}

} // namespace
