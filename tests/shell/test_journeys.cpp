// The user's journeys through the real main window on a real X server:
// files come through the file dialogs and the drop zone, every action is a
// click or a key, saved files are read back with ffprobe and ffmpeg, and a
// picture of the screen is left in the build folder after each step.
#include "UndoManager.h"
#include "audiooutput.h"

#include "screenshots.h"
#include "shellfixtures.h"

#include "auviewwrapper.h"
#include "effectuicontainer.h"
#include "fancydisplay.h"
#include "fancylineedit.h"
#include "widgetdragndrop.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTime>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The whole X screen, as the user sees it.
void snap(const char* journey, int step, const char* what)
{
    // Waiting here runs the event loop, so pending paints and newly opened windows reach the X
    // server before the grab. The image is then named from the arguments: snap("1", 1,
    // "first-start") gives journey-1-01-first-start.png.
    QTest::qWait(100);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_FALSE(screen.isNull());
    screen.save(screenshotPath(QStringLiteral("journey-%1-%2-%3.png")
                                   .arg(QString::fromLatin1(journey))
                                   .arg(step, 2, 10, QLatin1Char('0'))
                                   .arg(QString::fromLatin1(what))));
}

// Blocks until the tool ends, for two minutes at most. A timeout, a program that can't start or a
// non-zero exit comes back as text beginning "failed: " and not as an empty string, so the tool's
// own error message shows up in the failed comparison.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// "index,type,codec" per stream, in file order.
QString streamList(const QString& path)
{
    return run(QStringLiteral("ffprobe"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                QStringLiteral("stream=index,codec_type,codec_name"), QStringLiteral("-of"),
                QStringLiteral("csv=p=0"), path});
}

// A hash of every packet of one stream, payloads as stored.
QString packetHash(const QString& path, const QString& stream)
{
    // The stream argument is an ffmpeg specifier without its input number: "a:1" becomes "0:a:1",
    // the second audio stream of the only input. Copying without decoding makes the hash depend on
    // the stored packets, so a re-encoded stream gets a different one.
    return run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                          QStringLiteral("-map"), QStringLiteral("0:") + stream,
                                          QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                                          QStringLiteral("md5"), QStringLiteral("-")});
}

double audioSeconds(const QString& path, int audioStream = 0)
{
    return run(QStringLiteral("ffprobe"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                QStringLiteral("a:%1").arg(audioStream), QStringLiteral("-show_entries"),
                QStringLiteral("stream=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path})
        .toDouble();
}

// Drags files over the drop zone and lets go, as the window system
// delivers a drop from a file manager.
void dropFiles(QWidget* zone, const QStringList& paths)
{
    // The events below carry only a pointer to this object. sendEvent() returns after the event
    // was handled, so a local that outlives the three calls is enough.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint centre = zone->rect().center();
    // The order matters: QApplication remembers the widget that accepts the enter event and passes
    // the following move and drop to that one. A drop without an accepted enter would not arrive.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    QDragMoveEvent move(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &move);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &drop);
}

// The search starts at the panel because the effect panels use the same object name for their
// buttons; from the window it could find another panel's button. The name must belong to an
// existing EffectUIContainer, as the result of the first lookup is used directly.
QPushButton* onOffOf(const ShownWindow& window, const char* panel)
{
    return window.child<EffectUIContainer>(panel)->findChild<QPushButton*>(QStringLiteral("btnOnOff"));
}

bool playing(const ShownWindow& window)
{
    // The state is read from what the user sees: while playing, the button wears its pause
    // picture. Renaming that picture in the style sheet means changing this text too.
    return window.child<QPushButton>("buttonPlay")->styleSheet().contains(QStringLiteral("pause-enabled"));
}

// The whole seconds a clock label reads ("hh:mm:ss"); -1 for any other text.
int clockSeconds(const QLabel& clock)
{
    // For example "00:01:05" gives 65. The -1 for unreadable text is below every bound the tests
    // use, so a wait for one second or more simply goes on.
    const QTime time = QTime::fromString(clock.text(), QStringLiteral("hh:mm:ss"));
    return time.isValid() ? QTime(0, 0).secsTo(time) : -1;
}

// Whether the preview paints a frame: its middle differs from its bare corner.
bool showsAPicture(QWidget& preview)
{
    const QImage image = preview.grab().toImage();
    return !image.isNull() && image.pixel(image.rect().center()) != image.pixel(0, 0);
}

// Generous: the journeys run beside the rest of the suite on a busy machine.
constexpr int kPlaybackPatienceMs = 30000;

// Saves through the Save... button and the file dialog; true when the
// success box came.
bool saveAs(ShownWindow& window, DialogHand& hand, const QString& target)
{
    // The file dialog runs inside the click on Save..., and the click returns only after the
    // dialog is closed. Its answer must therefore be queued first.
    hand.then(DialogHand::choose(target));
    QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
    // Queued before the wait begins: done() is then false until the box at the end of the save has
    // been answered, and the wait can't end early.
    hand.then(DialogHand::click(QStringLiteral("CLOSE")));
    const bool ended = waitUntil([&] { return hand.done(); }, 120000);
    // The texts are looked at only if the wait succeeded; last() must not be called on an empty
    // list.
    return ended && hand.texts.last() == QStringLiteral("File saving finished sucessfully.");
}

// Gives each journey an empty folder of its own and an empty undo history. A fatal failure in
// SetUp() keeps the test body from running.
class Journeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "these tests drive real windows; ./test.sh runs them on Xvfb";
        SKIP_WITHOUT_AUDIO_OUTPUT();
        // The undo manager is one object for the whole process. Steps left by an earlier test
        // would upset the counts that the undo journey checks.
        UndoManager::getInstance().clear();
    }

    // Unique to one test and removed with it, so a directory listing shows just what that test
    // wrote. The window is a local of the test body and is gone before the folder is removed.
    QTemporaryDir folder;
};

} // namespace

TEST_F(Journeys, ImportPlaySeeAndHear)
{
    ShownWindow window;
    snap("1", 1, "first-start");
    DialogHand hand;
    hand.then(DialogHand::choose(fixture("av.mp4")));
    QTest::keyClick(window.window.get(), Qt::Key_I, Qt::ControlModifier);
    // The import goes on after the key press has returned; the enabled play button is the sign
    // that the file is ready.
    ASSERT_TRUE(waitUntil([&] { return window.child<QWidget>("buttonPlay")->isEnabled(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("av.mp4"));
    auto* preview = window.child<FancyDisplay>("widgetVideoPreview");
    EXPECT_TRUE(waitUntil([&] { return showsAPicture(*preview); }, kPlaybackPatienceMs)) << "the first picture";
    snap("1", 2, "imported");

    // Taken while still paused, as the reference for "the picture moved on" below.
    const QImage before = preview->grab().toImage();
    // A reference to the live label, so each call of clockSeconds() reads the text of that moment.
    const QLabel& clock = *window.child<QLabel>("labelCurTime");
    const auto* peak = window.child<QWidget>("widgetLevel")->findChild<FancyDisplay*>(QStringLiteral("labelLevel"));
    QElapsedTimer sincePlay;
    QTest::mouseClick(window.child<QPushButton>("buttonPlay"), Qt::LeftButton);
    sincePlay.start();
    EXPECT_TRUE(playing(window));
    EXPECT_TRUE(waitUntil([&] { return clockSeconds(clock) >= 1; }, kPlaybackPatienceMs))
        << clock.text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return preview->grab().toImage() != before; }, kPlaybackPatienceMs))
        << "the picture moved on";
    // The output level's peak hold shows what was heard.
    EXPECT_TRUE(waitUntil([&] { return peak->textValue() != QStringLiteral("--"); }, kPlaybackPatienceMs));
    snap("1", 3, "playing");
    QTest::mouseClick(window.child<QPushButton>("buttonPlay"), Qt::LeftButton);
    // Read after the pausing click, so the time includes all the playing between the two clicks.
    // With 2.4 s measured, the limit below is 3.4: a clock at 3 passes, one at 4 fails.
    const double playedSeconds = sincePlay.elapsed() / 1000.0;
    EXPECT_FALSE(playing(window));
    // The clock follows what was heard: it keeps it when paused, and the
    // output's buffer puts it no more than a second ahead of the wall clock.
    EXPECT_GE(clockSeconds(clock), 1) << clock.text().toStdString();
    EXPECT_LE(clockSeconds(clock), playedSeconds + 1.0)
        << clock.text().toStdString() << " after " << playedSeconds << " s";
}

// Makes three undoable changes in the main window, then undoes and redoes the last one with the
// keyboard focus in a separate effect window, to show that both windows work on the same history.
TEST_F(Journeys, EffectsOnUndoFromTheEffectWindowAndRedo)
{
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("av.mp4")));
    QTest::mouseClick(onOffOf(window, "widgetZephrin"), Qt::LeftButton);
    QTest::mouseClick(onOffOf(window, "widgetEvenor"), Qt::LeftButton);
    auto* strength =
        window.child<EffectUIContainer>("widgetZephrin")->findChild<FancyLineEdit*>(QStringLiteral("editStrength"));
    QTest::mouseClick(strength, Qt::LeftButton);
    strength->selectAll();
    QTest::keyClicks(strength, QStringLiteral("55"));
    QTest::keyClick(strength, Qt::Key_Return);
    // Takes the focus out of the edit. A line edit can report the end of editing on Return and
    // again on losing the focus; the count below shows that the two together leave one undo step.
    window->setFocus();
    EXPECT_EQ(strength->text(), QStringLiteral("055%"));
    snap("2", 1, "effects-on");
    // Two switches and one strength change. The test stops here on any other count, because the
    // undo below would then take back something else.
    ASSERT_EQ(UndoManager::getInstance().actions(true).size(), 3);

    QTest::mouseClick(window.child<EffectUIContainer>("widgetZephrin")->findChild<QPushButton*>(
                          QStringLiteral("btnEffectUI")),
                      Qt::LeftButton);
    auto* effectWindow = window->findChild<AUViewWrapper*>();
    ASSERT_NE(effectWindow, nullptr);
    ASSERT_TRUE(waitUntil([&] { return effectWindow->isVisible(); }));
    // Shortcuts are matched against the active window, so the effect window has to be active
    // before the keys are sent. Activation is up to the window system and takes time, hence the
    // wait.
    effectWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(effectWindow));
    snap("2", 2, "effect-window");
    // Takes back the newest step only: the count drops from 3 to 2 and the strength returns from
    // 055% to 080%, while both effects stay on.
    QTest::keyClick(effectWindow, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(UndoManager::getInstance().actions(true).size(), 2);
    EXPECT_EQ(strength->text(), QStringLiteral("080%")) << "the strength change undone";
    snap("2", 3, "undone");
    QTest::keyClick(effectWindow, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(strength->text(), QStringLiteral("055%")) << "and redone";
    effectWindow->close();
}

TEST_F(Journeys, SaveARepairedCopyThatKeepsEveryStream)
{
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("av.mp4")));
    QTest::mouseClick(onOffOf(window, "widgetEvenor"), Qt::LeftButton);
    DialogHand hand;
    // The accent and the space take the path through the dialog, the save and the command line
    // tools in a form plain names would not test.
    const QString target = folder.filePath(QStringLiteral("Répaired clip.mp4"));
    hand.then(DialogHand::choose(target));
    // The steps of saveAs() are written out here so that a picture can be taken between the file
    // dialog and the success box.
    QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
    snap("3", 1, "saving");
    hand.then(DialogHand::click(QStringLiteral("CLOSE")));
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }, 120000));
    EXPECT_EQ(hand.texts.last(), QStringLiteral("File saving finished sucessfully."));
    snap("3", 2, "saved");

    EXPECT_EQ(streamList(target), streamList(fixture("av.mp4")));
    // Video and subtitles must come through packet for packet. The audio is checked the other way
    // round below: an equal hash would mean that the repair never reached the file.
    for (const char* stream : {"v:0", "s:0"})
        EXPECT_EQ(packetHash(target, QString::fromLatin1(stream)),
                  packetHash(fixture("av.mp4"), QString::fromLatin1(stream)))
            << stream;
    EXPECT_NE(packetHash(target, QStringLiteral("a:0")), packetHash(fixture("av.mp4"), QStringLiteral("a:0")))
        << "the audio is the repaired one";
    // The tolerance is 1024 samples at 48000 per second, about 21 ms.
    EXPECT_NEAR(audioSeconds(target), audioSeconds(fixture("av.mp4")), 1024.0 / 48000.0);
    // Nothing was played, and the save must not have moved the play position.
    EXPECT_EQ(window.child<QLabel>("labelCurTime")->text(), QStringLiteral("00:00:00"));
}

TEST_F(Journeys, CancelHalfWayKeepsTheOldFile)
{
    const QString target = folder.filePath(QStringLiteral("long repaired.wav"));
    {
        // The inner scope closes the file, which writes its content to disk before the window gets
        // to see it.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the user's older file");
    }
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("long.wav")));
    // The wind remover makes the save take its time.
    QTest::mouseClick(onOffOf(window, "widgetZephrin"), Qt::LeftButton);
    DialogHand hand;
    // Two dialogs follow each other within one click: the file dialog, then its question because
    // the target exists. That both were answered by the time the click returns is asserted below.
    hand.then(DialogHand::choose(target));
    hand.then(DialogHand::click(QStringLiteral("Yes"))); // replace it?
    QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
    ASSERT_TRUE(hand.done()) << hand.texts.join(QLatin1Char('|')).toStdString();
    auto* progress = window.child<QProgressBar>("progressExport");
    // Cancelling makes sense only once the save has really begun. No answer is queued for a
    // success box, so a save that ended before the cancel would be caught as an unanswered dialog.
    ASSERT_TRUE(waitUntil([&] { return progress->value() > 0; }, 60000));
    snap("4", 1, "saving");
    EXPECT_TRUE(window.child<QLabel>("labelExportProgress")->text().startsWith(QStringLiteral("Saving ")));
    QTest::mouseClick(window.child<QPushButton>("btnCancel"), Qt::LeftButton);
    snap("4", 2, "cancelled");
    EXPECT_TRUE(window.child<QWidget>("widgetToolbar")->isVisible());
    // Hidden files are listed too, so a temporary file left behind under a dot name would also
    // fail the test.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("long repaired.wav")});
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The old bytes must survive, which holds only if a save leaves the target alone until it is
    // complete.
    EXPECT_EQ(old.readAll(), QByteArray("the user's older file"));
    EXPECT_TRUE(window.child<QWidget>("buttonSave")->isEnabled());
}

TEST_F(Journeys, TheSecondOfTwoTracksIsRepairedAndSaved)
{
    ShownWindow window;
    DialogHand hand;
    // The answer returns false for a dialog without the track table, which tells the hand that it
    // was not handled.
    hand.then([](QWidget* modal) {
        auto* table = modal->findChild<QTableWidget*>(QStringLiteral("tableChannels"));
        if (!table)
            return false;
        snap("5", 1, "track-chooser");
        // Rows count from 0, so row 1 is the second track. visualRect() is in the viewport's
        // coordinates, which is why the click goes to the viewport and not to the table.
        const QRect row = table->visualRect(table->model()->index(1, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QTest::mouseClick(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return true;
    });
    dropFiles(window.child<QWidget>("widgetDragNDrop"), {fixture("twoaudio.mkv")});
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
    ASSERT_TRUE(waitUntil([&] { return window.child<QWidget>("buttonPlay")->isEnabled(); }));
    QTest::mouseClick(onOffOf(window, "widgetEvenor"), Qt::LeftButton);
    const QString target = folder.filePath(QStringLiteral("two tracks.mkv"));
    ASSERT_TRUE(saveAs(window, hand, target));
    snap("5", 2, "saved");

    // The chosen track must be replaced in its own place: same streams in the same order, a:0
    // untouched and a:1 changed.
    EXPECT_EQ(streamList(target), streamList(fixture("twoaudio.mkv")));
    EXPECT_EQ(packetHash(target, QStringLiteral("a:0")), packetHash(fixture("twoaudio.mkv"), QStringLiteral("a:0")))
        << "the first track is copied";
    EXPECT_NE(packetHash(target, QStringLiteral("a:1")), packetHash(fixture("twoaudio.mkv"), QStringLiteral("a:1")))
        << "the second is the repaired one";
}

TEST_F(Journeys, DropsReplaceTheFileAndBadFilesSayWhy)
{
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("av.mp4")));
    auto* zone = window.child<QWidget>("widgetDragNDrop");
    DialogHand hand;

    // A file is already loaded, so the drop first asks whether to replace it.
    hand.then(DialogHand::click(QStringLiteral("LOAD")));
    dropFiles(zone, {fixture("tone.wav")});
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
    ASSERT_TRUE(waitUntil([&] { return window->windowTitle() == QStringLiteral("tone.wav"); }));
    EXPECT_TRUE(waitUntil([&] { return window.child<QWidget>("widgetVideoPreview")->height() <= 1; }))
        << "no picture, no preview share";
    snap("6", 1, "replaced");

    hand.then(DialogHand::click(QStringLiteral("LOAD")));
    // Wraps the usual answer to take the picture while the box is still open; click() only builds
    // the answer, and the trailing (modal) runs it.
    hand.then([](QWidget* modal) {
        snap("6", 2, "no-audio");
        return DialogHand::click(QStringLiteral("CLOSE"))(modal);
    });
    dropFiles(zone, {fixture("videoonly.mp4")});
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
    EXPECT_EQ(hand.texts.last(), QStringLiteral("The selected video file doesn't contain audio tracks."));
    // The failed file has also unloaded tone.wav, and the title is back to the program's name.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("quendal"));

    // Just one answer this time: with nothing loaded there is no question about replacing, and the
    // error box is the first to appear.
    hand.then([](QWidget* modal) {
        snap("6", 3, "damaged");
        return DialogHand::click(QStringLiteral("CLOSE"))(modal);
    });
    dropFiles(zone, {fixture("damaged.mp4")});
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
    EXPECT_FALSE(hand.texts.last().isEmpty());
    EXPECT_TRUE(window.child<QWidget>("buttonImport")->isEnabled());

    // The window keeps working.
    ASSERT_TRUE(window.load(fixture("av.mp4")));
    QTest::mouseClick(window.child<QPushButton>("buttonPlay"), Qt::LeftButton);
    EXPECT_TRUE(playing(window));
    QTest::qWait(300);
    QTest::mouseClick(window.child<QPushButton>("buttonPlay"), Qt::LeftButton);
    snap("6", 4, "working-again");
}

namespace {

// Answers a box from the keyboard, as a person does: the key goes to the
// window that has the focus, and the button that has it is noted.
DialogHand::Answer pressKey(Qt::Key key, QStringList& focusedButtons)
{
    return [key, &focusedButtons](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        // The result is not checked here. If the box never gets the focus, "none" is noted instead
        // of a button text and the comparison at the end of the test fails.
        waitUntil([&] { return QGuiApplication::focusWindow() == box->windowHandle(); }, 3000);
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        focusedButtons << (button && button->window() == box ? button->text() : QStringLiteral("none"));
        // Sent to whichever window has the focus, not to the box itself. A box that failed to take
        // the focus would thus stay unanswered, as it would for a user.
        if (QWindow* window = QGuiApplication::focusWindow())
            QTest::keyClick(window, key);
        return true;
    };
}

} // namespace

TEST_F(Journeys, BoxTakesFocusSoReturnAndEscapeAnswerIt)
{
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("long.wav")));
    // Declared before the hand, so it is destroyed after it.
    QStringList focused;
    DialogHand hand;

    // Quitting during a save: Return and Escape both keep the save going.
    QTest::mouseClick(onOffOf(window, "widgetZephrin"), Qt::LeftButton);
    hand.then(DialogHand::choose(folder.filePath(QStringLiteral("long repaired.wav"))));
    QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
    ASSERT_TRUE(window.child<QWidget>("widgetExportToolbar")->isVisible());
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // The answer is queued before close(), which brings up the question about the running
        // save.
        hand.then(pressKey(key, focused));
        window->close();
        ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
        ASSERT_TRUE(window->isVisible()) << "the window stays";
        EXPECT_TRUE(window.child<QWidget>("widgetExportToolbar")->isVisible()) << "and goes on saving";
    }
    // Ends the save, so that the drops below meet the question about the loaded file and not a
    // window busy saving.
    QTest::mouseClick(window.child<QPushButton>("btnCancel"), Qt::LeftButton);

    // Another file: Escape keeps the loaded one, Return loads it.
    auto* zone = window.child<QWidget>("widgetDragNDrop");
    hand.then(pressKey(Qt::Key_Escape, focused));
    dropFiles(zone, {fixture("tone.wav")});
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("long.wav"));
    hand.then(pressKey(Qt::Key_Return, focused));
    dropFiles(zone, {fixture("tone.wav")});
    ASSERT_TRUE(waitUntil([&] { return window->windowTitle() == QStringLiteral("tone.wav"); }));

    // The preset error box of an effect window.
    const QString broken = folder.filePath(QStringLiteral("broken.hapreset"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a preset");
    }
    QTest::mouseClick(onOffOf(window, "widgetHushara"), Qt::LeftButton); // presets load while on
    QTest::mouseClick(window.child<EffectUIContainer>("widgetHushara")->findChild<QPushButton*>(
                          QStringLiteral("btnEffectUI")),
                      Qt::LeftButton);
    auto* effectWindow = window->findChild<AUViewWrapper*>();
    ASSERT_NE(effectWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(effectWindow));
    // One click on the load button leads to two dialogs: the file dialog, then the error about the
    // file's content.
    hand.then(DialogHand::choose(broken));
    hand.then([&](QWidget* modal) {
        snap("7", 1, "preset-error");
        return pressKey(Qt::Key_Return, focused)(modal);
    });
    QTest::mouseClick(effectWindow->findChild<QPushButton*>(QStringLiteral("btnLoad")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Return closed the box";
    // In order: two attempts to quit, two drops and the preset error. Escape on the first drop
    // also notes LOAD, since the focus is noted before the key is pressed.
    EXPECT_EQ(focused, (QStringList{QStringLiteral("NO"), QStringLiteral("NO"), QStringLiteral("LOAD"),
                                    QStringLiteral("LOAD"), QStringLiteral("CLOSE")}))
        << "each box has the focus on its default button";
    effectWindow->close();
}

namespace {

// A click on the drop zone's "Browse for file", as the user aims at it.
void clickBrowseLink(QWidget* zone)
{
    // The link is painted, not a widget, so it is hit by position: 30 right of the frame's centre
    // and 288 below its top. A frame from x 100 to 500 with its top at 50 gives (330, 338). A
    // change in the drop zone's layout has to be followed here.
    const QRect frame = static_cast<WidgetDragNDrop*>(zone)->dropzoneRect();
    QTest::mouseClick(zone, Qt::LeftButton, Qt::NoModifier, QPoint(frame.center().x() + 30, frame.top() + 288));
}

} // namespace

TEST_F(Journeys, FailedImportResetsTheWindowToTheDropZone)
{
    ShownWindow window;
    auto* zone = window.child<QWidget>("widgetDragNDrop");
    QTest::qWait(200);
    // The drop zone before any import, compared pixel by pixel with its look after each failure.
    const QImage invitation = zone->grab().toImage();
    DialogHand hand;
    hand.then(DialogHand::choose(fixture("av.mp4")));
    QTest::keyClick(window.window.get(), Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return window.child<QWidget>("buttonPlay")->isEnabled(); }));

    // Everything an import changes must be back at its start value. The wait lets the last repaint
    // finish, so the grab is comparable with the first one.
    const auto looksStarted = [&](int step, const char* what) {
        QTest::qWait(200);
        snap("8", step, what);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("quendal"));
        EXPECT_FALSE(window.child<QWidget>("widgetVideoPreview")->isVisible());
        EXPECT_FALSE(window.child<QWidget>("widgetWaveform")->isVisible());
        EXPECT_TRUE(window.child<QLabel>("labelTime")->text().isEmpty());
        EXPECT_FALSE(window.child<QWidget>("buttonPlay")->isEnabled());
        EXPECT_TRUE(zone->grab().toImage() == invitation) << "the drop zone invites as at start-up";
    };

    // A file without sound replaces the loaded one and fails.
    hand.then(DialogHand::choose(fixture("videoonly.mp4")));
    hand.then(DialogHand::click(QStringLiteral("LOAD")));
    hand.then(DialogHand::click(QStringLiteral("CLOSE")));
    QTest::mouseClick(window.child<QPushButton>("buttonImport"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
    EXPECT_EQ(hand.texts.last(), QStringLiteral("The selected video file doesn't contain audio tracks."));
    looksStarted(1, "failed-import");

    // The drop zone's link works again; the track chooser is cancelled.
    hand.then(DialogHand::choose(fixture("twoaudio.mkv")));
    hand.then([](QWidget* modal) {
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        // Both parts must be there, so that another dialog with a button box is not cancelled by
        // mistake.
        if (!buttons || !modal->findChild<QTableWidget*>())
            return false;
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        return true;
    });
    clickBrowseLink(zone);
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
    looksStarted(2, "chooser-cancelled");

    hand.then(DialogHand::choose(fixture("av.mp4")));
    clickBrowseLink(zone);
    ASSERT_TRUE(waitUntil([&] { return window->windowTitle() == QStringLiteral("av.mp4"); }));
    EXPECT_TRUE(window.child<QWidget>("widgetVideoPreview")->isVisible());
    snap("8", 3, "imported-again");
}

TEST_F(Journeys, SuffixAddedToASavedNameTypedWithout)
{
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("av.mp4")));
    QTest::mouseClick(onOffOf(window, "widgetEvenor"), Qt::LeftButton);
    DialogHand hand;
    // The name is typed without a suffix; the file must appear as clip-fixed.mp4, with the suffix
    // of the loaded file.
    ASSERT_TRUE(saveAs(window, hand, folder.filePath(QStringLiteral("clip-fixed"))));
    snap("9", 1, "saved");
    const QString saved = folder.filePath(QStringLiteral("clip-fixed.mp4"));
    // Exactly one entry: neither a file under the bare name nor a leftover may remain beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("clip-fixed.mp4")});
    EXPECT_EQ(streamList(saved), streamList(fixture("av.mp4")));
    EXPECT_EQ(packetHash(saved, QStringLiteral("v:0")), packetHash(fixture("av.mp4"), QStringLiteral("v:0")));

    // The same name again: the dialog asks about the file with the suffix.
    hand.then(DialogHand::choose(folder.filePath(QStringLiteral("clip-fixed"))));
    // Without this question the user would overwrite a file whose full name was never typed.
    hand.then(DialogHand::click(QStringLiteral("Yes")));
    QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
    hand.then(DialogHand::click(QStringLiteral("CLOSE")));
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }, 120000));
    // The hand has served both saves, so its texts add up: 0 is the first success box, 1 the
    // question about replacing, 2 the second success box. The size is asserted first because the
    // index below must exist.
    ASSERT_GE(hand.texts.size(), 3);
    EXPECT_TRUE(hand.texts[1].startsWith(QStringLiteral("clip-fixed.mp4 already exists."))) << hand.texts[1].toStdString();
    EXPECT_EQ(hand.texts.last(), QStringLiteral("File saving finished sucessfully."));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("clip-fixed.mp4")});
}
