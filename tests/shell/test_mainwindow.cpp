/*
 * Drives a real MainWindow through synthetic clicks and key presses and checks what the user would
 * see: enabled controls, labels, dialog texts, undo entries and files on disk. Tests build a
 * ShownWindow, load a recording into it, and queue answers in a DialogHand before the action that
 * opens the dialog, because such an action may not return until the dialog is answered. Tests that
 * load a recording skip where there is no audio output. The pure calculations of MainWindow are
 * checked first, without any window. The undo history is one process-wide object, so the tests
 * that count its entries depend on what it holds when they begin.
 */
#include "UndoManager.h"
#include "audiooutput.h"
#include "filteraudiounit.h"

#include "damagedrecordings.h"
#include "screenshots.h"
#include "shellfixtures.h"

#include "auviewwrapper.h"
#include "effectuicontainer.h"
#include "fancylineedit.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QTableWidget>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

// Stands outside the unnamed namespace, so unlike the helpers below it has external linkage and
// can be called from other translation units.
QString recordingPath(const char* name)
{
    return fixture(name);
}

namespace {

// The order here is the order of the digits that enabledControls() returns, and the tests compare
// those strings literally. With import sixth, "000001000" means that import alone is enabled; with
// save seventh, "111111011" means that everything but save is. Inserting or moving a name changes
// the meaning of all these strings.
const char* const kControls[] = {"buttonRewind", "buttonBegin", "buttonPlay", "buttonEnd", "buttonForward",
                                 "buttonImport", "buttonSave", "buttonInfo", "scrollerPosition"};

// Which of kControls are enabled, as a string of 0 and 1.
std::string enabledControls(const ShownWindow& window)
{
    // One string rather than nine separate checks: a failure prints the whole pattern, so it shows
    // at once which controls differ.
    std::string out;
    for (const char* name : kControls)
        out += window.child<QWidget>(name)->isEnabled() ? '1' : '0';
    return out;
}

// The gain and level columns draw disabled through their children.
bool outputColumnsEnabled(const ShownWindow& window)
{
    // Both columns must be enabled for true. A false result therefore says that at least one of
    // them is disabled, not that both are.
    return window.child<QWidget>("widgetOutput")->findChild<QSlider*>()->isEnabled()
        && window.child<QWidget>("widgetLevel")->findChild<QWidget*>(QStringLiteral("labelLevel"))->isEnabled();
}

EffectUIContainer* panel(const ShownWindow& window, const char* name)
{
    return window.child<EffectUIContainer>(name);
}

// Finds the entry by its place in the first menu: the tests take 0 for undo and 1 for redo. An
// entry put in front of them would shift both. Returns null when there is no menu or the index is
// past its end, so a caller can assert instead of crashing.
QAction* editAction(const ShownWindow& window, int index)
{
    const QList<QAction*> menus = window->menuBar()->actions();
    if (menus.isEmpty() || !menus.first()->menu())
        return nullptr;
    // Read anew at each call, since the texts and enabled states of the entries change with the
    // undo history.
    const QList<QAction*> entries = menus.first()->menu()->actions();
    return index < entries.size() ? entries[index] : nullptr;
}

// What the window shows where a file would be: compared with a window that
// has just started.
QStringList noFileFace(const ShownWindow& window)
{
    // Everything is turned into text so that two states compare with a single ==, and a mismatch
    // prints the entries that differ. The list holds the controls, the title, both clocks, the
    // visibility of five areas and the range of the position scroller; a leftover in any of these
    // makes the lists unequal.
    QStringList face{QString::fromStdString(enabledControls(window)), window->windowTitle(),
                     window.child<QLabel>("labelCurTime")->text(), window.child<QLabel>("labelTime")->text()};
    for (const char* name : {"widgetVideoPreview", "widgetSplitter", "widgetWaveform", "widgetLatencyWarning",
                             "widgetDragNDrop"})
        face << QStringLiteral("%1 %2").arg(QString::fromLatin1(name)).arg(window.child<QWidget>(name)->isVisible());
    // The maximum is what a loaded file would leave behind in the scroller even after it is
    // disabled, so it is compared in addition to the enabled digit.
    face << QStringLiteral("scroller to %1").arg(window.child<QScrollBar>("scrollerPosition")->maximum());
    return face;
}

bool isPlaying(const ShownWindow& window)
{
    // The pause images replace the play images only while playing.
    return window.child<QPushButton>("buttonPlay")->styleSheet().contains(QStringLiteral("pause-enabled"));
}

// Opens the effect's own window from its panel and makes it the active one.
AUViewWrapper* openEffectWindow(const ShownWindow& window, EffectUIContainer* strip)
{
    // Goes through the panel's own button, so the path a user takes to the window is exercised as
    // well.
    QTest::mouseClick(strip->findChild<QPushButton*>(QStringLiteral("btnEffectUI")), Qt::LeftButton);
    // Takes the first AUViewWrapper below the main window, whichever effect it belongs to. That is
    // unambiguous as long as a test opens the window of one effect, as the tests here do.
    auto* effectWindow = window->findChild<AUViewWrapper*>();
    if (effectWindow == nullptr || !waitUntil([&] { return effectWindow->isVisible(); }))
        return nullptr;
    // Key events and hasFocus() depend on the active window, so being visible is not enough. Null
    // is returned when the window does not become visible or active in time, and the callers
    // assert on it.
    effectWindow->activateWindow();
    return QTest::qWaitForWindowActive(effectWindow) ? effectWindow : nullptr;
}

// A click into a value field, as the user gives it the focus.
void clickInto(FancyLineEdit* field)
{
    // Aims at the centre of the field. A real click, unlike setFocus(), also runs the field's
    // mouse handling, which selects the number so that typing replaces it.
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
    QCoreApplication::processEvents(); // the deferred selection of the number
}

} // namespace

// Calls the calculation with plain numbers, so no window or layout is needed. Negative dy takes
// height from the preview and gives it to the waveform; the result is the waveform's stretch
// relative to the preview's, kept between 40 and 200.
TEST(MainWindowMaths, DividerSharesTheHeightWithinBounds)
{
    struct Case
    {
        int previewStretch, previewHeight, waveformHeight, dy, stretch;
    };
    // Second row traced: the preview goes from 400 to 300, the waveform from 160 to 260, and 100 *
    // 260 / 300 is 86 after the fraction is dropped. At dy = 100 the waveform would have 60 of
    // 500, a stretch of 12, which is raised to 40. At dy = -400 the preview's height would be 0
    // and the division impossible, hence the one pixel it keeps.
    const Case cases[] = {
        {100, 400, 160, 0, 40},      // as laid out: 100 * 160 / 400
        {100, 400, 160, -100, 86},   // preview shrinks: 100 * 260 / 300
        {100, 400, 160, -350, 200},  // would be 1020, held at the top
        {100, 400, 160, -400, 200},  // past the preview's height: it keeps one pixel
        {100, 400, 160, -5000, 200}, // far past it
        {100, 400, 160, 100, 40},    // waveform shrinks below the floor
        {0, 0, 500, 30, 40},         // no video: the preview takes no share
    };
    for (const Case& c : cases) {
        // Names the dy of the failing row, which is different in each row of the table.
        SCOPED_TRACE(c.dy);
        EXPECT_EQ(MainWindow::dividedStretch(c.previewStretch, c.previewHeight, c.waveformHeight, c.dy), c.stretch);
    }
}

TEST(MainWindowMaths, PinchMovesTheZoomByPageSteps)
{
    struct Case
    {
        double factor;
        int value;
    };
    // From 50 with a page step of 10.
    const Case cases[] = {{2.0, 70}, {0.5, 30}, {1.0, 40}, {1.5, 65}, {4.0, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(MainWindow::pinchZoomValue(50, c.factor, 10), c.value);
    }
}

// The slider runs against the scale: its maximum shows one frame per bar, its minimum the whole
// file. The arguments are the slider value, its minimum, its maximum and the length in seconds.
TEST(MainWindowMaths, ZoomSliderSpansOneFramePerBarToTheWholeFile)
{
    // Slider maximum = frames / bars; the scale value is frames per bar.
    EXPECT_EQ(MainWindow::scaleValue(685, 1, 685, 10.0), 1);
    // This end is held to a range, not to one number: the curve may stop up to 14 frames short of
    // 685 but must not go past it, as there are no more frames per bar to show.
    const long long wholeFile = MainWindow::scaleValue(1, 1, 685, 10.0);
    EXPECT_GT(wholeFile, 670);
    EXPECT_LE(wholeFile, 685);
    // Logarithmic: half-way on the slider is far closer to one frame per bar.
    EXPECT_LT(MainWindow::scaleValue(342, 1, 685, 10.0), 685 / 10);
    // Starts one above the largest expected scale so that the first comparison, at value 1,
    // passes. From there the scale may stay level or fall as the slider moves up, but not rise,
    // and it may not drop below one frame per bar.
    long long previous = wholeFile + 1;
    for (int value = 1; value <= 685; value += 17) {
        const long long scale = MainWindow::scaleValue(value, 1, 685, 10.0);
        EXPECT_LE(scale, previous) << value;
        EXPECT_GE(scale, 1) << value;
        previous = scale;
    }
    // Fewer frames than bars: the range collapses to 0..0 and one frame per bar.
    EXPECT_EQ(MainWindow::scaleValue(0, 0, 0, 0.01), 1);
    // A file shorter than a fifteenth of a second still gives a whole range.
    EXPECT_EQ(MainWindow::scaleValue(3, 1, 3, 0.05), 1);
    // The two ends of the three-step slider: its maximum gives 1 frame per bar and its minimum all
    // 3, so rounding must not lose the far end even for 0.05 seconds.
    EXPECT_EQ(MainWindow::scaleValue(1, 1, 3, 0.05), 3);
}

// Fractions of a second are cut, not rounded, so 59.999 stays at 59 seconds. 3725.4 is 3600 + 2 *
// 60 + 5, hence 01:02:05. The clock wraps after a day: 86400 + 61 seconds reads as 00:01:01.
TEST(MainWindowMaths, ClockShowsHoursMinutesSeconds)
{
    const std::pair<double, const char*> cases[] = {
        {0.0, "00:00:00"}, {59.999, "00:00:59"}, {3725.4, "01:02:05"}, {86400.0 + 61.0, "00:01:01"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(MainWindow::clockText(seconds), QString::fromLatin1(text)) << seconds;
}

// The share is the position less the first frame, divided by the duration and held between 0 and
// 1. For example (67200 + 48000 - 67200) / 96000 is 0.5. Without subtracting the start, the same
// position would show 1.2. A duration of 0 must give 0 and not a division by zero.
TEST(MainWindowMaths, SaveProgressCountsFromTheAudiosFirstFrameAndStopsAtTheEnd)
{
    struct Case
    {
        long long position, start, duration;
        double share;
    };
    const Case cases[] = {
        {0, 0, 96000, 0.0},
        {48000, 0, 96000, 0.5},
        {67200 + 48000, 67200, 96000, 0.5}, // a transport stream's audio starts at 1.4 s
        {67200 + 96000, 67200, 96000, 1.0},
        {67200 + 99000, 67200, 96000, 1.0}, // the last block runs past the duration
        {1000, 67200, 96000, 0.0},          // before the first frame
        {5000, 0, 0, 0.0},                  // nothing to save
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MainWindow::saveShare(c.position, c.start, c.duration), c.share) << c.position;
}

// Needs no audio output, since nothing is loaded. The state checked here is the one that failed
// and cancelled imports must return to.
TEST(MainWindowStartUp, ShowsAnEmptyWindowWhereOnlyImportWorks)
{
    ShownWindow window;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("quendal"));
    auto* title = window.child<QLabel>("labelLoadedFile");
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("quendal"));
    EXPECT_FALSE(window.child<QWidget>("buttonClose")->isVisible());
    EXPECT_FALSE(window.child<QWidget>("widgetExportToolbar")->isVisible());
    EXPECT_FALSE(window.child<QWidget>("widgetLatencyWarning")->isVisible());
    EXPECT_FALSE(window.child<QWidget>("widgetWaveform")->isVisible());
    EXPECT_TRUE(window.child<QWidget>("widgetDragNDrop")->isVisible());
    EXPECT_TRUE(window.child<QLabel>("labelCurTime")->text().isEmpty());
    // The sixth digit is import, the one control of the nine that works without a file.
    EXPECT_EQ(enabledControls(window), "000001000");
    EXPECT_FALSE(outputColumnsEnabled(window));

    // Paired with the titles below by index, so both lists must keep the same order and length as
    // the loop's count of 7.
    const char* const panels[] = {"widgetZephrin", "widgetPlosik",    "widgetFrisset", "widgetHushara",
                                  "widgetReverix", "widgetReverixAI", "widgetEvenor"};
    const char* const titles[] = {"Remove wind noise", "Remove pops and plosives", "Remove mic rustle",
                                  "Remove room noise", "Remove echo", "Remove echo AI", "Set level automatically"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(panels[i]);
        EffectUIContainer* strip = panel(window, panels[i]);
        // Fatal, because the lines below dereference the strip and a missing panel would crash the
        // whole test program.
        ASSERT_NE(strip, nullptr);
        auto* label = strip->findChild<QLabel*>(QStringLiteral("labelEffectTitle"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(titles[i]));
        EXPECT_FALSE(strip->findChild<QPushButton*>(QStringLiteral("btnOnOff"))->isEnabled());
        // Of the seven panels the one at index 3, room noise, offers the sample button.
        // isVisibleTo() asks whether the button would show within its strip, so the answer does
        // not depend on whether the strip itself is on screen.
        EXPECT_EQ(strip->findChild<QWidget*>(QStringLiteral("btnSample"))->isVisibleTo(strip), i == 3);
    }

    QAction* undo = editAction(window, 0);
    QAction* redo = editAction(window, 1);
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(window->menuBar()->actions().first()->text(), QStringLiteral("&Edit"));
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo"));
    EXPECT_EQ(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    // Every key exists once: a second definition would make it ambiguous.
    QStringList keys;
    // Collects the QShortcut objects alone. Undo and redo are shortcuts of menu actions and are
    // checked separately; Space does not appear because it is no QShortcut. The application-wide
    // context lets these keys work while an effect's own window is active.
    for (const QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        EXPECT_EQ(shortcut->context(), Qt::ApplicationShortcut);
        keys << shortcut->key().toString();
    }
    // The order in which findChildren() returns the objects is not part of the check, so the names
    // are sorted first. A key defined twice would appear twice and make the lists differ.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("Ctrl+I"), QStringLiteral("Home"), QStringLiteral("Left"),
                                 QStringLiteral("Right"), QStringLiteral("Up")}));
    EXPECT_EQ(undo->shortcutContext(), Qt::ApplicationShortcut);
}

// Walks one window through loaded, playing, paused, saving and loaded again, and reads the
// controls after each change. The order matters: each step starts from the state the one before
// left.
TEST(MainWindowStates, ControlsFollowTheEngine)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    QTemporaryDir folder;
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("clip one.mp4")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("clip one.mp4"));
    EXPECT_EQ(window.child<QLabel>("labelLoadedFile")->text(), QStringLiteral("clip one.mp4"));
    EXPECT_EQ(enabledControls(window), "111111111") << "loaded, paused";
    EXPECT_TRUE(outputColumnsEnabled(window));
    EXPECT_TRUE(window.child<QWidget>("widgetWaveform")->isVisible());
    EXPECT_EQ(window.child<QLabel>("labelTime")->text(), QStringLiteral("00:00:06"));

    QTest::mouseClick(window.child<QPushButton>("buttonPlay"), Qt::LeftButton);
    EXPECT_TRUE(isPlaying(window));
    EXPECT_EQ(enabledControls(window), "111111011") << "playing: no save";
    QTest::mouseClick(window.child<QPushButton>("buttonPlay"), Qt::LeftButton);
    EXPECT_FALSE(isPlaying(window));

    // Saving, through the dialog as a person does.
    DialogHand hand;
    const QString target = folder.filePath(QStringLiteral("repaired.mp4"));
    // Queued before the click, because the file dialog opens inside it. When the click returns,
    // the target has been chosen and the save is running, which the next check relies on.
    hand.then(DialogHand::choose(target));
    QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
    // While writing, the info button and the position scroller, the last two digits, stay enabled.
    // Import, playback and a second save are shut off until the closing box has been answered.
    EXPECT_EQ(enabledControls(window), "000000011") << "writing";
    EXPECT_FALSE(outputColumnsEnabled(window));
    EXPECT_TRUE(window.child<QWidget>("widgetExportToolbar")->isVisible());
    EXPECT_FALSE(window.child<QWidget>("widgetToolbar")->isVisible());

    // The answer for the closing box, which appears when the save has ended. waitUntil() keeps the
    // event loop running so that the save can report and the box can open.
    hand.then(DialogHand::click(QStringLiteral("CLOSE")));
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }, 30000));
    EXPECT_EQ(hand.texts, QStringList{QStringLiteral("File saving finished sucessfully.")});
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(enabledControls(window), "111111111") << "after the save";
    EXPECT_TRUE(window.child<QWidget>("widgetToolbar")->isVisible());
    // After the save the position reads as the start of the file.
    EXPECT_EQ(window.child<QLabel>("labelCurTime")->text(), QStringLiteral("00:00:00"));
}

// Covers the direct path and a symbolic link to the same file. A comparison of path names alone
// would miss the link, and saving through it would overwrite the recording while it is being read.
TEST(MainWindowSaving, TheLoadedFileIsNeverTheTarget)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("source.wav"));
    ASSERT_TRUE(QFile::copy(fixture("tone.wav"), source));
    const QString link = folder.filePath(QStringLiteral("link to source.wav"));
    ASSERT_TRUE(QFile::link(source, link));
    // Read before a window opens the file, so that the last check compares against bytes nothing
    // here has touched.
    const QByteArray original = [&] {
        QFile file(source);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    ShownWindow window;
    ASSERT_TRUE(window.load(source));
    for (const QString& target : {source, link}) {
        SCOPED_TRACE(target.toStdString());
        // A new hand for each target, so that answers and texts of the first round cannot leak
        // into the second.
        DialogHand hand;
        hand.then(DialogHand::choose(target));
        hand.then(DialogHand::click(QStringLiteral("Yes"))); // replace it?
        hand.then(DialogHand::click(QStringLiteral("CLOSE")));
        QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
        // The last text is the refusal; the question about replacing the file came before it.
        // Saying yes to that question must not be enough to overwrite the source.
        EXPECT_TRUE(hand.texts.last().startsWith(QStringLiteral("The repaired copy cannot replace")));
        EXPECT_EQ(enabledControls(window), "111111111");
    }
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
}

// Saves several times from one loaded file into one folder. The name typed without a suffix gets
// that of the source, .wav.
TEST(MainWindowSaving, SuffixAddedToANameTypedWithout)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("source.wav"));
    ASSERT_TRUE(QFile::copy(fixture("tone.wav"), source));
    ShownWindow window;
    ASSERT_TRUE(window.load(source));
    struct Case
    {
        const char* typed;
        const char* replaceQuestion; // null: the dialog asks nothing
        const char* outcome;
    };
    // The suffix comes before the replace question: that asks about the
    // file that would be written.
    const Case cases[] = {
        {"clip-fixed", nullptr, "File saving finished sucessfully."},
        {"clip-fixed", "clip-fixed.wav already exists.", "File saving finished sucessfully."},
        {"source", "source.wav already exists.", "The repaired copy cannot replace"},
        {"clip.mkv", nullptr, "File saving finished sucessfully."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DialogHand hand;
        hand.then(DialogHand::choose(folder.filePath(QString::fromLatin1(c.typed))));
        if (c.replaceQuestion)
            hand.then(DialogHand::click(QStringLiteral("Yes")));
        hand.then(DialogHand::click(QStringLiteral("CLOSE")));
        QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return hand.done(); }, 30000));
        // Counts the boxes that were shown; choosing the file adds no text. Fatal, since first()
        // and last() below need at least one entry. Exactly one is expected when nothing is
        // replaced, so a needless question fails here.
        ASSERT_EQ(hand.texts.size(), c.replaceQuestion ? 2 : 1) << hand.texts.join(QLatin1Char('|')).toStdString();
        if (c.replaceQuestion) {
            EXPECT_TRUE(hand.texts.first().startsWith(QString::fromLatin1(c.replaceQuestion))) << hand.texts.first().toStdString();
        }
        EXPECT_TRUE(hand.texts.last().startsWith(QString::fromLatin1(c.outcome))) << hand.texts.last().toStdString();
        EXPECT_EQ(enabledControls(window), "111111111");
    }
    // A name with a suffix of its own keeps it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("clip-fixed.wav"), QStringLiteral("clip.mkv"), QStringLiteral("source.wav")}));
}

TEST(MainWindowSaving, AFailedWriteIsReportedAsAFailure)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    // A name that leads to a full disk: the write fails half-way.
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("full.wav"));
    // On Linux /dev/full can be opened, but writes to it fail with "no space left". The link gives
    // it a .wav name in the test's folder. As the target already exists, the replace question
    // comes up and needs its own answer.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), target));
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("tone.wav")));
    DialogHand hand;
    hand.then(DialogHand::choose(target));
    hand.then(DialogHand::click(QStringLiteral("Yes"))); // replace it?
    QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
    hand.then(DialogHand::click(QStringLiteral("CLOSE")));
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }, 30000));
    // The failure text may go on after these words, so the start alone is compared. Afterwards the
    // recording is still loaded and all nine controls work, so the user can save elsewhere.
    EXPECT_TRUE(hand.texts.last().startsWith(QStringLiteral("Transcoding failed."))) << hand.texts.last().toStdString();
    EXPECT_EQ(enabledControls(window), "111111111");
    EXPECT_TRUE(window.child<QWidget>("widgetToolbar")->isVisible());
}

// A cut or damaged recording: the save keeps what could be read and its
// closing box says that the source ended early, where and of how much; a
// whole recording ends as usual.
using MainWindowSaveEndsEarly = DamagedRecordingTest;

TEST_P(MainWindowSaveEndsEarly, TheClosingBoxSaysHowMuchCouldBeRead)
{
    // Runs once for each entry of kDamagedRecordings. What is expected depends on the entry's
    // reading: refused at import, failed in the save, ended early or read whole. The source file
    // and the folder come from the fixture class.
    const DamagedRecording c = GetParam();
    ShownWindow window;
    DialogHand hand;
    // Handled before the skip below, so refused files are checked on machines without an audio
    // output too. The import shows one box and leaves the window without a file.
    if (c.reading == Reading::Refused) {
        hand.then(DialogHand::click(QStringLiteral("CLOSE")));
        window->importFile(source);
        ASSERT_TRUE(waitUntil([&] { return hand.done(); }));
        EXPECT_EQ(hand.texts.size(), 1);
        EXPECT_EQ(enabledControls(window), "000001000") << "nothing loaded";
        return;
    }
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ASSERT_TRUE(window.load(source));
    hand.then(DialogHand::choose(folder.filePath(QStringLiteral("copy.") + suffixOf(c))));
    // Wraps the usual click on CLOSE to take a picture of the box while it is still open. It hands
    // on the click's result, so the hand sees the same answer as without the wrapper.
    hand.then([&](QWidget* box) {
        if (c.reading == Reading::EndsEarly) {
            EXPECT_TRUE(box->grab().save(screenshotPath(QStringLiteral("save-ends-early-%1.png").arg(c.name))));
        }
        return DialogHand::click(QStringLiteral("CLOSE"))(box);
    });
    QTest::mouseClick(window.child<QPushButton>("buttonSave"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hand.done(); }, 30000));
    ASSERT_EQ(hand.texts.size(), 1);
    const QString text = hand.texts.first();
    switch (c.reading) {
    case Reading::Whole:
        EXPECT_EQ(text, QStringLiteral("File saving finished sucessfully."));
        break;
    case Reading::Fails:
        EXPECT_EQ(text, QStringLiteral("Failed to read the file."));
        break;
    case Reading::EndsEarly: {
        // The digit for the seconds is captured; the rest of the sentence, including the full
        // length of ten seconds, must match to the letter. The pattern is anchored at both ends,
        // so extra text fails too.
        const QRegularExpression said(QStringLiteral("^The source ended early: only 00:00:0(\\d) of its 00:00:10 could "
                                                     "be read\\. The copy was saved with what could be read\\.$"));
        const QRegularExpressionMatch match = said.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        // The box shows whole seconds while readSeconds may have a fraction, hence the tolerance
        // of one second: a text that says 4 passes for 4.6 seconds.
        EXPECT_NEAR(match.captured(1).toDouble(), c.readSeconds, 1.0);
        break;
    }
    case Reading::Refused:
        break;
    }
    EXPECT_EQ(enabledControls(window), "111111111");
}

INSTANTIATE_TEST_SUITE_P(Recordings, MainWindowSaveEndsEarly, ::testing::ValuesIn(kDamagedRecordings), caseName);

// Starts from an empty window, so the only box is the error. The hand is done as soon as
// importFile() returns, which shows that the box was answered within that call.
TEST(MainWindowStates, AFailedImportLeavesNoFileLoaded)
{
    ShownWindow window;
    DialogHand hand;
    hand.then(DialogHand::click(QStringLiteral("CLOSE")));
    window->importFile(fixture("videoonly.mp4"));
    EXPECT_TRUE(hand.done());
    EXPECT_EQ(hand.texts, QStringList{QStringLiteral("The selected video file doesn't contain audio tracks.")});
    EXPECT_EQ(enabledControls(window), "000001000");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("quendal"));
}

TEST(MainWindowStates, FailedImportResetsTheWindowToItsStartUpLook)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ShownWindow window;
    // Lets the window finish laying out and painting, since the face and the picture taken next
    // are the reference for all that follows.
    QTest::qWait(100);
    const QStringList started = noFileFace(window);
    auto* zone = window.child<QWidget>("widgetDragNDrop");
    const QImage startedZone = zone->grab().toImage();
    struct Ending
    {
        const char* what;
        const char* file;
        DialogHand::Answer last;
    };
    // Three ways for an import to end without a file. The last is no error but the user's own
    // choice, and it must leave the same window behind.
    const Ending endings[] = {
        {"no audio track", "videoonly.mp4", DialogHand::click(QStringLiteral("CLOSE"))},
        {"damaged file", "damaged.mp4", DialogHand::click(QStringLiteral("CLOSE"))},
        {"track chooser cancelled", "twoaudio.mkv", DialogHand::cancel()},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        ASSERT_TRUE(window.load(fixture("clip one.mp4")));
        // Proves that loading did change the face. Without this the comparison after the failed
        // import could pass on a window that never changed.
        ASSERT_NE(noFileFace(window), started);
        DialogHand hand;
        // Answers the question that comes up because a file is already loaded. The test above,
        // which starts with an empty window, gets no such question.
        hand.then(DialogHand::click(QStringLiteral("LOAD")));
        hand.then(ending.last);
        window->importFile(fixture(ending.file));
        EXPECT_TRUE(hand.done());
        QTest::qWait(100);
        EXPECT_EQ(noFileFace(window), started);
        const QImage failedZone = zone->grab().toImage();
        // Saved before the comparison, so the picture is there to look at when the check fails.
        failedZone.save(screenshotPath(QStringLiteral("mainwindow-failed-import-%1.png").arg(ending.file)));
        // Compared pixel for pixel with the picture from the same window, so fonts and themes of
        // the machine play no part.
        EXPECT_TRUE(failedZone == startedZone) << "the drop zone's invitation, as at start-up";
    }
}

TEST(MainWindowStates, TheChosenTrackIsTheOneRepairedAndADropMeanwhileIsIgnored)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ShownWindow window;
    DialogHand hand;
    bool chooserSeen = false;
    // Returning false says that this is not the track chooser; returning true says that the dialog
    // has been dealt with. chooserSeen records that the checks inside really ran, as a load
    // without any chooser would otherwise go unnoticed.
    hand.then([&](QWidget* modal) {
        auto* table = modal->findChild<QTableWidget*>(QStringLiteral("tableChannels"));
        if (!table)
            return false;
        chooserSeen = true;
        EXPECT_EQ(table->rowCount(), 2);
        // A file dropped while the chooser asks would start a second import
        // inside the first.
        window->importFile(fixture("tone.wav"));
        // The drop must open no dialog on top of the chooser. The title checked after the load is
        // the second half of the proof: it names twoaudio.mkv, not tone.wav.
        EXPECT_EQ(QApplication::activeModalWidget(), modal);
        // Rows count from 0, so this is the second of the two tracks. Picking the first would not
        // tell a working choice from a default.
        table->selectRow(1);
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return true;
    });
    ASSERT_TRUE(window.load(fixture("twoaudio.mkv")));
    EXPECT_TRUE(chooserSeen);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("twoaudio.mkv"));

    // The inspector reports the track the engine decodes: the second one, Opus.
    hand.then([&](QWidget* modal) {
        const QList<QLabel*> labels = modal->findChildren<QLabel*>();
        const bool opus = std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text().contains(QStringLiteral("opus"), Qt::CaseInsensitive);
        });
        EXPECT_TRUE(opus);
        static_cast<QDialog*>(modal)->accept();
        return true;
    });
    QTest::mouseClick(window.child<QPushButton>("buttonInfo"), Qt::LeftButton);
    EXPECT_TRUE(hand.done());

    // Cancelling the chooser leaves no file loaded and says nothing.
    hand.then(DialogHand::click(QStringLiteral("LOAD")));
    hand.then(DialogHand::cancel());
    window->importFile(fixture("twoaudio.mkv"));
    EXPECT_TRUE(hand.done());
    EXPECT_EQ(enabledControls(window), "000001000");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("quendal"));
}

TEST(MainWindowKeys, UndoAndRedoActOnceFromEveryWindow)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("tone.wav")));
    EffectUIContainer* wind = panel(window, "widgetZephrin");
    // Taken once and kept: the same two action objects are expected to change their text and state
    // as the history changes.
    QAction* undo = editAction(window, 0);
    QAction* redo = editAction(window, 1);
    // actions(true) lists what can be undone, actions(false) what can be redone. Reading the
    // shared history directly shows a key that acts twice, which the menu entries alone would not.
    const auto undoCount = [] { return UndoManager::getInstance().actions(true).size(); };

    // Two effects switched on: two entries (quick changes of one value merge).
    for (const char* name : {"widgetZephrin", "widgetPlosik"})
        QTest::mouseClick(panel(window, name)->findChild<QPushButton*>(QStringLiteral("btnOnOff")), Qt::LeftButton);
    // An exact count, so the history must have been empty when the first effect was switched on.
    // Everything below counts down from 2.
    ASSERT_EQ(undoCount(), 2);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_TRUE(undo->text().startsWith(QStringLiteral("&Undo ")));
    EXPECT_TRUE(undo->text().endsWith(QStringLiteral(" change"))) << undo->text().toStdString();
    EXPECT_FALSE(redo->isEnabled());

    QTest::keyClick(window.window.get(), Qt::Key_Z, Qt::ControlModifier);
    // Going from 2 to 0 here would mean that two handlers took the same key press.
    EXPECT_EQ(undoCount(), 1) << "one key press, one undo";
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("&Redo ") + UndoManager::getInstance().actions(false).last());

    // From the effect's own window.
    AUViewWrapper* effectWindow = openEffectWindow(window, wind);
    ASSERT_NE(effectWindow, nullptr);
    // The same key sent to another top-level window must reach the same history: 1 to 0, and back
    // to 1 with Shift. With nothing left to undo, the menu entry loses the name of the change.
    QTest::keyClick(effectWindow, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undoCount(), 0);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo"));
    QTest::keyClick(effectWindow, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(undoCount(), 1);
    effectWindow->close();
}

// A QLineEdit normally takes Ctrl+Z for undoing its own typing. In these value fields the key must
// reach the application's history instead, and the field must show the restored value although it
// keeps the focus.
TEST(MainWindowKeys, UndoKeysInFields)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("tone.wav")));
    EffectUIContainer* wind = panel(window, "widgetZephrin");
    QTest::mouseClick(wind->findChild<QPushButton*>(QStringLiteral("btnOnOff")), Qt::LeftButton);
    const auto undoCount = [] { return UndoManager::getInstance().actions(true).size(); };
    ASSERT_EQ(undoCount(), 1);

    auto* strength = wind->findChild<FancyLineEdit*>(QStringLiteral("editStrength"));
    clickInto(strength);
    ASSERT_TRUE(strength->hasFocus());
    // Replaces the number that clickInto() left selected. Return commits it, which adds the second
    // entry after the one for switching the effect on.
    QTest::keyClicks(strength, QStringLiteral("42"));
    QTest::keyClick(strength, Qt::Key_Return);
    ASSERT_EQ(undoCount(), 2);

    // Both keys while the panel's field keeps the focus, then in the same
    // field of the effect's window.
    AUViewWrapper* effectWindow = nullptr;
    // The panel's round ends with the redo, at two entries and 42 %, which is exactly what the
    // round in the effect's window starts from.
    for (const bool inEffectWindow : {false, true}) {
        SCOPED_TRACE(inEffectWindow ? "effect window" : "panel");
        if (inEffectWindow) {
            effectWindow = openEffectWindow(window, wind);
            ASSERT_NE(effectWindow, nullptr);
            strength = effectWindow->findChild<FancyLineEdit*>(QStringLiteral("editStrength"));
            ASSERT_NE(strength, nullptr);
            clickInto(strength);
            ASSERT_TRUE(strength->hasFocus());
        }
        QTest::keyClick(strength, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(undoCount(), 1);
        // Undo brings back 80, the strength from before the typing, in the three-digit display
        // form. The redo then shows 042% again.
        EXPECT_EQ(strength->text(), QStringLiteral("080%"));
        QTest::keyClick(strength, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(undoCount(), 2);
        EXPECT_EQ(strength->text(), QStringLiteral("042%"));
    }
    effectWindow->close();
}

// Up is an application-wide shortcut back to the start, but inside a value field it must step the
// value. The test first moves the position away from zero, so that a shortcut firing by mistake
// would be visible.
TEST(MainWindowKeys, UpInFields)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("tone.wav")));
    auto* position = window.child<QLabel>("labelCurTime");
    // Polls instead of reading once, since the label may follow the key press with a delay.
    const auto showsPosition = [&](const char* text) {
        return waitUntil([&] { return position->text() == QLatin1String(text); });
    };
    for (int step = 0; step < 2; ++step)
        QTest::keyClick(window.window.get(), Qt::Key_Right);
    ASSERT_TRUE(showsPosition("00:00:02"));

    // Up and Down step the panel's field and a field of the effect's window.
    EffectUIContainer* wind = panel(window, "widgetZephrin");
    QTest::mouseClick(wind->findChild<QPushButton*>(QStringLiteral("btnOnOff")), Qt::LeftButton);
    AUViewWrapper* effectWindow = nullptr;
    FancyLineEdit* field = nullptr;
    for (const bool inEffectWindow : {false, true}) {
        SCOPED_TRACE(inEffectWindow ? "effect window" : "panel");
        if (inEffectWindow) {
            effectWindow = openEffectWindow(window, wind);
            ASSERT_NE(effectWindow, nullptr);
        }
        // The two branches have different pointer types, so one is cast to their common base,
        // QWidget, for the conditional to compile.
        field = (inEffectWindow ? static_cast<QWidget*>(effectWindow) : wind)
                    ->findChild<FancyLineEdit*>(QStringLiteral("editStrength"));
        ASSERT_NE(field, nullptr);
        clickInto(field);
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Up);
        // A field being edited shows the bare number, 81, without the padding and percent sign of
        // its display form. Down restores 80, so the second round starts from the same value.
        EXPECT_EQ(field->text(), QStringLiteral("81"));
        QTest::keyClick(field, Qt::Key_Down);
        EXPECT_EQ(field->text(), QStringLiteral("80"));
    }

    // The position stayed where it was: one step on from there.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window.get()));
    // Takes the focus away from the value field, so that Right reaches the main window's shortcut
    // and does not move a text cursor.
    window->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(window.window.get(), Qt::Key_Right);
    // From 2 seconds one step leads to 3. Had one of the Up presses in the fields jumped to the
    // start, this step would end at 1.
    EXPECT_TRUE(showsPosition("00:00:03")) << position->text().toStdString();

    // Outside the fields Up is the way back to the start, in the effect's window too.
    effectWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(effectWindow));
    QWidget* view = effectWindow->embeddedWidget();
    ASSERT_NE(view, nullptr);
    // A click near the corner of the view moves the focus off the value field. The assertion after
    // it matters: with the focus still there, Up would step the value and prove nothing about the
    // shortcut.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    ASSERT_FALSE(field->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_TRUE(showsPosition("00:00:00")) << position->text().toStdString();
    effectWindow->close();
}

// The window goes while its gain field holds an edit: the field's last word
// must not reach a main window already half destroyed.
TEST(MainWindowKeys, ViewGoesWithFocusInTheGainField)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("tone.wav")));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window.get()));
    auto* gain = window.child<QWidget>("widgetOutput")->findChild<FancyLineEdit*>();
    ASSERT_NE(gain, nullptr);
    clickInto(gain);
    ASSERT_TRUE(gain->hasFocus());
    // Selects the old value and types over it without pressing Return, so the edit is still
    // pending when the window is destroyed.
    QTest::keyClick(gain, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(gain, QStringLiteral("6"));
    // Counted after the typing, so the comparison below covers the destruction alone. Losing the
    // focus could commit the pending edit, which would show up as one more entry.
    const auto undoCount = UndoManager::getInstance().actions(true).size();
    window.window.reset();
    EXPECT_EQ(UndoManager::getInstance().actions(true).size(), undoCount);
}

// Goes through the kinds of target Space can have: the main window with and without a file, with a
// modifier held, a plain text field and an effect's value field.
TEST(MainWindowKeys, SpaceTogglesPlaybackButLeavesTextToTextFields)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ShownWindow window;
    QTest::keyClick(window.window.get(), Qt::Key_Space);
    EXPECT_FALSE(isPlaying(window)) << "nothing loaded";
    ASSERT_TRUE(window.load(fixture("tone.wav")));

    QTest::keyClick(window.window.get(), Qt::Key_Space);
    EXPECT_TRUE(isPlaying(window));
    QTest::keyClick(window.window.get(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(isPlaying(window)) << "a modifier keeps Space from the filter";
    QTest::keyClick(window.window.get(), Qt::Key_Space);
    EXPECT_FALSE(isPlaying(window));

    // A plain text field, as in a file dialog: the space is typed.
    QLineEdit field;
    // A top-level window of its own, so it must be active before it can take the focus. The space
    // inside "my clip" is the key under test: it has to be typed and must not start playback.
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("my clip"));
    EXPECT_EQ(field.text(), QStringLiteral("my clip"));
    EXPECT_FALSE(isPlaying(window));
    field.close();

    // An effect's value field gives Space up: it loses the focus and
    // playback toggles.
    EffectUIContainer* wind = panel(window, "widgetZephrin");
    QTest::mouseClick(wind->findChild<QPushButton*>(QStringLiteral("btnOnOff")), Qt::LeftButton);
    auto* strength = wind->findChild<FancyLineEdit*>(QStringLiteral("editStrength"));
    // The separate field took the activation, so the main window needs it back before the strength
    // field can report that it has the focus.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window.get()));
    strength->setFocus();
    ASSERT_TRUE(strength->hasFocus());
    QTest::keyClick(strength, Qt::Key_Space);
    EXPECT_TRUE(isPlaying(window));
    EXPECT_FALSE(strength->hasFocus());
    EXPECT_EQ(strength->text(), QStringLiteral("080%")) << "no space typed, display form back";
    QTest::keyClick(window.window.get(), Qt::Key_Space);
    EXPECT_FALSE(isPlaying(window));
}

TEST(MainWindowKeys, ArrowsAndHomeMoveThePausedPosition)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ShownWindow window;
    ASSERT_TRUE(window.load(fixture("tone.wav")));
    auto* position = window.child<QLabel>("labelCurTime");
    // Sends the key, gives the label 50 ms to follow and returns its text. Playback is never
    // started here, so a changed clock can come only from the key.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(window.window.get(), key);
        QTest::qWait(50);
        return position->text();
    };
    // The steps build on each other: Right twice leads to 2 seconds and Left back to 1. Down and
    // End must leave it there, and Home and Up both return to 0, where a further Left must not go
    // below the start.
    EXPECT_EQ(press(Qt::Key_Right), QStringLiteral("00:00:01"));
    EXPECT_EQ(press(Qt::Key_Right), QStringLiteral("00:00:02"));
    EXPECT_EQ(press(Qt::Key_Left), QStringLiteral("00:00:01"));
    EXPECT_EQ(press(Qt::Key_Down), QStringLiteral("00:00:01")) << "Down has no key";
    EXPECT_EQ(press(Qt::Key_End), QStringLiteral("00:00:01")) << "End has no key";
    EXPECT_EQ(press(Qt::Key_Home), QStringLiteral("00:00:00"));
    press(Qt::Key_Right);
    EXPECT_EQ(press(Qt::Key_Up), QStringLiteral("00:00:00"));
    EXPECT_EQ(press(Qt::Key_Left), QStringLiteral("00:00:00")) << "held at the start";
}

TEST(MainWindowLifetime, ClosingWithAFileLoadedJoinsEveryThread)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    // The window is destroyed when the lambda returns, after close(). A failed ASSERT in here
    // leaves only the lambda, not the test.
    const auto playAndClose = [] {
        ShownWindow window;
        ASSERT_TRUE(window.load(fixture("clip one.mp4")));
        QTest::mouseClick(window.child<QPushButton>("buttonPlay"), Qt::LeftButton);
        QTest::qWait(300);
        // Shows that there are many threads to join in the first place; otherwise the comparison
        // below would pass without having tested anything.
        EXPECT_GT(threadCount(), 10) << "engines, decoders, effects and the waveform worker run";
        window->close();
    };
    // The first round starts what stays for the whole process (the thread
    // pools of the network library and the sound server's connection).
    playAndClose();
    // Gives threads that are still ending time to go, because counting them in would raise the
    // limit and could hide a leak.
    QTest::qWait(200);
    const int before = threadCount();
    // Two rounds against the same limit: threads left over from the first would still be counted
    // in the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        playAndClose();
        // None of the engines', workers' or effects' threads may stay.
        EXPECT_TRUE(waitUntil([&] { return threadCount() <= before; }, 3000))
            << threadCount() << " threads, " << before << " before";
    }
}

TEST(MainWindowLifetime, QuittingDuringASaveAsksFirst)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("long copy.wav"));
    // Held by pointer so the test can destroy the window before it looks into the folder. An arrow
    // on the pointer reaches ShownWindow, while (*window)-> goes on to the main window.
    auto window = std::make_unique<ShownWindow>();
    // A long recording, so that the save is still running while both questions are asked and
    // answered.
    ASSERT_TRUE(window->load(fixture("long.wav")));
    DialogHand hand;
    hand.then(DialogHand::choose(target));
    QTest::mouseClick(window->child<QPushButton>("buttonSave"), Qt::LeftButton);
    ASSERT_TRUE(window->window->isVisible());
    ASSERT_EQ(enabledControls(*window), "000000011");

    // Queued first, as the question opens inside close(). The false result means that the close
    // was turned down, and the window stays visible.
    hand.then(DialogHand::click(QStringLiteral("NO")));
    EXPECT_FALSE((*window)->close());
    EXPECT_EQ(hand.texts.last(),
              QStringLiteral("Are you sure you want to quit? The save in progress will not be completed."));
    EXPECT_TRUE((*window)->isVisible());

    hand.then(DialogHand::click(QStringLiteral("YES")));
    EXPECT_TRUE((*window)->close());
    window.reset();
    // The abandoned save must take its output with it. Hidden files are listed as well, so a
    // temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "no partial output";
}

// The empty window comes before the skip, so its width and picture are checked without an audio
// output too.
TEST(MainWindowScreenshots, EmptyAndWithAClip)
{
    ShownWindow window;
    QTest::qWait(100);
    EXPECT_EQ(window->size().width(), 1280);
    EXPECT_TRUE(window->grab().save(screenshotPath(QStringLiteral("main-window-empty.png"))));
    SKIP_WITHOUT_AUDIO_OUTPUT();
    ASSERT_TRUE(window.load(fixture("clip one.mp4")));
    QTest::mouseClick(window.child<QPushButton>("buttonPlay"), Qt::LeftButton);
    // Plays for a little over a second and pauses again, so the picture shows a position past the
    // start and a window that no longer changes.
    QTest::qWait(1200);
    QTest::mouseClick(window.child<QPushButton>("buttonPlay"), Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_TRUE(window->grab().save(screenshotPath(QStringLiteral("main-window-clip.png"))));
}
