// The uninstaller's window: its look, and the question answered every way,
// with the stand-in pkexec in place of the real one.
#include "boxhand.h"
#include "qstringprint.h"
#include "screenshots.h"
#include "scriptbench.h"
#include "uninstallerwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

namespace {

const QString kQuestion = QStringLiteral("Do you really want to uninstall Tessaly quendal?");
// The fixed start of the failure box's text. Whatever follows the empty line is the reason, which
// answerYes() cuts out by this string's length.
const QString kFailure = QStringLiteral("Could not uninstall Tessaly quendal.\n\n");

// Takes one pixel near the left edge at half height, away from the centred caption. White fails
// because its red is 255, and a dark grey because its green is too low. The widget has to be wider
// than 10 pixels.
bool isGreen(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    const QColor face = image.pixelColor(10, image.height() / 2);
    return face.green() > 150 && face.red() < 120 && face.blue() < 150;
}

// Waits until the window is on screen, so that sizes and colours are read from a laid-out window.
// EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::unique_ptr<UninstallerWindow> shownWindow()
{
    auto window = std::make_unique<UninstallerWindow>();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

TEST(UninstallerWindow, LooksAsAskedWithNoAsTheFilledDefault)
{
    auto window = shownWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Uninstall quendal"));
    EXPECT_EQ(window->size(), QSize(612, 154));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_EQ(window->windowType(), Qt::Dialog);
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    // The widgets are found by object name, so renaming one in the window's form makes the check
    // for null pointers below fail.
    auto* no = window->findChild<QPushButton*>(QStringLiteral("buttonCancel"));
    auto* yes = window->findChild<QPushButton*>(QStringLiteral("buttonOK"));
    auto* logo = window->findChild<QLabel*>(QStringLiteral("label"));
    auto* question = window->findChild<QLabel*>(QStringLiteral("label_2"));
    // Stops here if a widget is missing, since the lines below use all four pointers.
    ASSERT_TRUE(no && yes && logo && question);
    EXPECT_EQ(no->text(), QStringLiteral("NO"));
    EXPECT_EQ(yes->text(), QStringLiteral("YES"));
    EXPECT_TRUE(no->isDefault());
    EXPECT_LT(yes->x(), no->x()) << "YES stands left of NO";
    EXPECT_TRUE(isGreen(no));
    EXPECT_FALSE(isGreen(yes));
    // The double-resolution logo fills its square without spilling over it.
    const QPixmap picture = logo->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(picture.isNull());
    // size() counts device pixels, so it is divided by the ratio: a picture of 160 by 160 at ratio
    // 2 covers 80 by 80.
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(80, 80));
    EXPECT_EQ(question->text(), kQuestion);
    // A label cuts off text that is too wide without any error, so the width of the text is
    // measured in the label's own font.
    EXPECT_LE(question->fontMetrics().horizontalAdvance(kQuestion), question->width()) << "the question is cut off";
    window->grab().save(screenshotPath(QStringLiteral("uninstaller-window.png")));
}

TEST(UninstallerWindow, NoAndTheCloseButtonRunNothing)
{
    // Both ways of saying no go through the same checks.
    const std::function<void(UninstallerWindow&)> answers[] = {
        [](UninstallerWindow& w) { w.findChild<QPushButton*>(QStringLiteral("buttonCancel"))->click(); },
        [](UninstallerWindow& w) { w.close(); },
    };
    for (const auto& answer : answers) {
        ScriptBench bench;
        ASSERT_TRUE(bench.isValid());
        // A script stands ready, so a missing script cannot be the reason that nothing runs.
        bench.writeScript(0);
        auto window = shownWindow();
        // Made before the answer, so that a box raised by the answer would be recorded in seen.
        BoxHand hand(QStringLiteral("CLOSE"));
        answer(*window);
        EXPECT_FALSE(window->isVisible());
        // This also catches a run that is attempted without root: the script would be refused
        // before pkexec starts, but a box would say so.
        EXPECT_TRUE(hand.seen.isEmpty());
        EXPECT_FALSE(bench.pkexecArguments().has_value()) << "pkexec ran";
        EXPECT_FALSE(bench.scriptArguments().has_value()) << "the script ran";
    }
}

// "YES", and what follows.
struct YesCase
{
    const char* what;
    std::function<void(const ScriptBench&)> arrange;
    // Compared only where the script does not run; where it does, the exact arguments of pkexec
    // are compared instead.
    bool pkexecRuns;
    bool scriptRuns;
    QString reason; // exact, when set
    // Must not be a null pointer, as answerYes() reads its first character.
    const char* reasonHolds; // otherwise a part of it; no box when both are empty
    // May be null, and BoxHand then gets a null string for the picture.
    const char* picture;
};

// Plays one case from a fresh bench to the box. A failed ASSERT ends this case alone, and the
// caller's loop goes on with the next.
void answerYes(const YesCase& yesCase)
{
    SCOPED_TRACE(yesCase.what);
    ScriptBench bench;
    ASSERT_TRUE(bench.isValid());
    // No script is written beforehand, so arrange has to write one. The case of the missing script
    // relies on this and does nothing.
    yesCase.arrange(bench);
    auto window = shownWindow();
    BoxHand hand(QStringLiteral("CLOSE"), yesCase.picture ? QString::fromUtf8(yesCase.picture) : QString());
    // The results are read as soon as click() returns, so the window has to be done with pkexec
    // and the box by then.
    window->findChild<QPushButton*>(QStringLiteral("buttonOK"))->click();
    EXPECT_FALSE(window->isVisible()) << "the window stays open";

    // The folder handed to the script is that of the running program, which here is the test
    // program.
    const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).path();
    if (yesCase.scriptRuns) {
        EXPECT_EQ(bench.pkexecArguments(), (QStringList{bench.script(), folder}));
        EXPECT_EQ(bench.scriptArguments(), QStringList{folder});
    } else {
        EXPECT_FALSE(bench.scriptArguments().has_value()) << "the script ran";
        EXPECT_EQ(bench.pkexecArguments().has_value(), yesCase.pkexecRuns);
    }

    if (yesCase.reason.isNull() && *yesCase.reasonHolds == '\0') {
        EXPECT_TRUE(hand.seen.isEmpty());
        return;
    }
    // ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(hand.seen.size(), 1);
    const BoxHand::Seen& box = hand.seen.front();
    EXPECT_EQ(box.title, QStringLiteral("Uninstall quendal"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.modality, Qt::WindowModal);
    EXPECT_EQ(box.buttonTexts, QStringList{QStringLiteral("CLOSE")});
    EXPECT_EQ(box.buttonNames, QStringList{QStringLiteral("CLOSE")});
    EXPECT_TRUE(box.greenButton) << "CLOSE takes the window's filled look";
    // The reason is cut off by length below, which makes sense only after this start has matched:
    // the text has 38 characters, so the reason begins at index 38.
    ASSERT_TRUE(box.text.startsWith(kFailure)) << box.text.toStdString();
    const QString reason = box.text.mid(kFailure.size());
    if (!yesCase.reason.isNull())
        EXPECT_EQ(reason, yesCase.reason);
    else
        EXPECT_TRUE(reason.contains(QString::fromUtf8(yesCase.reasonHolds))) << reason.toStdString();
}

TEST(UninstallerWindow, YesRunsARootScriptAndReportsHowItEnded)
{
    // The window asks for a script of root's; the tests' files are root's
    // only when the tests run as root.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to own the script";
    const YesCase cases[] = {
        {"the script succeeds", [](const ScriptBench& b) { b.writeScript(0); }, true, true, QString(), "", nullptr},
        {"the password request is dismissed",
         [](const ScriptBench& b) {
             // The script would be accepted and could run, so the dismissed request alone stops
             // it. The box then shows a text of the window's own, as pkexec gives none here.
             b.writeScript(0);
             b.answerPkexec(126);
         },
         true, false, QStringLiteral("The administrator password is required to do this."), "", "uninstaller-declined.png"},
        {"the script fails",
         [](const ScriptBench& b) { b.writeScript(1, QStringLiteral("rm: cannot remove '/opt/quendal': Busy")); },
         true, true, QStringLiteral("rm: cannot remove '/opt/quendal': Busy"), "", nullptr},
        {"pkexec is missing",
         [](const ScriptBench& b) {
             b.writeScript(0);
             // The script passes its check first, so the reason has to come from the missing
             // pkexec.
             b.removePkexec();
         },
         false, false, QString(), "pkexec was not found", nullptr},
    };
    for (const YesCase& yesCase : cases)
        answerYes(yesCase);
}

// Needs no root: both cases end before pkexec starts, whoever runs the tests.
TEST(UninstallerWindow, YesRefusesAScriptItMayNotRun)
{
    const YesCase cases[] = {
        {"the script is missing", [](const ScriptBench&) {}, false, false, QString(), "does not exist",
         "uninstaller-missing.png"},
        {"the script is not root's",
         [](const ScriptBench& b) {
             b.writeScript(0);
             // Root gives it away; anybody else owns it already.
             if (::getuid() == 0) {
                 // Changes the owner and, with -1, leaves the group. A failed ASSERT leaves the
                 // lambda alone, so answerYes() still goes on.
                 ASSERT_EQ(::chown(QFile::encodeName(b.script()).constData(), 65534, -1), 0);
             }
         },
         false, false, QString(), "belongs to", nullptr},
    };
    for (const YesCase& yesCase : cases)
        answerYes(yesCase);
}

} // namespace
