/*
 * Ties the form's widgets to the engines that play, show and save one media file. importFile
 * builds a main engine for sound and saving, a second one for pictures when the file has video,
 * and a third that feeds the waveform; a seek goes to the first two together. Whether a file is
 * loaded or being written is read from the main engine, and calcVisibility turns that into enabled
 * controls. Engines are stopped and unbound from the widgets before they are released, and slots
 * test for a missing engine. The last part asks a service for a newer version and starts the
 * installer.
 */
#include "ParameterLimits.h"
#include "UndoManager.h"
#include "filteraudioplayer.h"
#include "filteraudiounit.h"
#include "filtervideosourcefile.h"
#include "videoplayer.h"

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "filedownloader.h"
#include "infodlg.h"
#include "messagebox.h"
#include "selectaudiotrackdialog.h"
#include "updatedlg.h"
#include "versionstring.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGestureEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScopeGuard>
#include <QPinchGesture>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTime>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const char kTitle[] = "quendal";

const QString kPauseStyle = QStringLiteral(
    "QPushButton\n{\nborder-image: url(:/main/pause-enabled.png) 0 0 0 0;\n}\n"
    "QPushButton:hover\n{\nborder-image: url(:/main/pause-hovered.png) 0 0 0 0;\n}\n"
    "QPushButton:pressed\n{\nborder-image: url(:/main/pause-pressed.png);\n}");
const QString kLatencyHiddenStyle = QStringLiteral(
    "QProgressBar {\nborder: 0px;\nbackground-color: #141414;\n}\n\n"
    "QProgressBar::chunk {\nbackground-color: #141414;\nwidth: 1px;\n}\n");
const QString kLatencyShownStyle = QStringLiteral(
    "QProgressBar {\nborder: 0px;\nbackground-color: #979797;\n}\n\n"
    "QProgressBar::chunk {\nbackground-color: #f9a800;\nwidth: 1px;\n}\n");

// Where both file dialogs start: the last imported or saved file.
QSettings userSettings()
{
    // QSettings cannot be copied; returning the temporary by value works because C++17 builds it
    // directly in the caller's place.
    return QSettings(QSettings::UserScope, QStringLiteral("tessaly"), QStringLiteral("quendal_settings"));
}

QString defaultDir()
{
    return userSettings()
        .value(QStringLiteral("default_dir"),
               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .toString();
}

void rememberDir(const QString& path)
{
    // The file's whole path is stored, not just its folder. A relative path is resolved against
    // the current directory first, so that it still holds when the program is next started from
    // elsewhere.
    userSettings().setValue(QStringLiteral("default_dir"), QDir(QDir::currentPath()).absoluteFilePath(path));
}

// Hands an engine to the event loop for deletion: it may still be the
// sender of a signal being delivered.
void releaseLater(std::unique_ptr<AudioProcessor>& engine)
{
    // release() empties the caller's pointer at once, so tests such as !m_processor already see no
    // engine, while the object itself lives until control returns to the event loop.
    if (engine)
        engine.release()->deleteLater();
}

// A widget that takes typed text: a space typed there is the user's.
bool takesText(const QWidget* widget)
{
    // Qt sets this attribute on widgets that accept text input, so the test needs no list of
    // widget classes.
    return widget && widget->testAttribute(Qt::WA_InputMethodEnabled);
}

// The seven panels in chain order with what each is bound to.
struct PanelSetup
{
    EffectUIContainer* panel;
    const char* skin;
    const char* title;
    int minimum;
    int maximum;
    int value;
    bool sampleButton;
    // A pointer to the getter, not the unit itself: the units belong to an engine, and each import
    // builds a new one. importFile calls it on the new engine to bind the panel.
    FilterAudioUnit* (AudioProcessor::*unit)() const;
};

// The titles are only marked for translation here; the constructor passes them through tr(). The
// table holds plain pointers into the form and is cheap enough to be built anew by each caller.
std::vector<PanelSetup> panelsOf(const Ui::MainWindow& ui)
{
    return {
        {ui.widgetZephrin, "zephrin", QT_TRANSLATE_NOOP("MainWindow", "Remove wind noise"),
         kMinimumValue_StrengthZephrin, kMaximumValue_StrengthZephrin, kDefaultValue_StrengthZephrin, false,
         &AudioProcessor::getZephrinWrapper},
        {ui.widgetPlosik, "plosik", QT_TRANSLATE_NOOP("MainWindow", "Remove pops and plosives"),
         kMinimumValue_StrengthPlosik, kMaximumValue_StrengthPlosik, kDefaultValue_StrengthPlosik, false,
         &AudioProcessor::getPlosikWrapper},
        {ui.widgetFrisset, "frisset", QT_TRANSLATE_NOOP("MainWindow", "Remove mic rustle"),
         kMinimumValue_StrengthFrisset, kMaximumValue_StrengthFrisset, kDefaultValue_StrengthFrisset, false,
         &AudioProcessor::getFrissetWrapper},
        {ui.widgetHushara, "hushara", QT_TRANSLATE_NOOP("MainWindow", "Remove room noise"),
         kMinimumValue_StrengthHushara, kMaximumValue_StrengthHushara, kDefaultValue_StrengthHushara, true,
         &AudioProcessor::getHusharaWrapper},
        {ui.widgetReverix, "reverix", QT_TRANSLATE_NOOP("MainWindow", "Remove echo"),
         kMinimumValue_StrengthReverix, kMaximumValue_StrengthReverix, kDefaultValue_StrengthReverix, false,
         &AudioProcessor::getReverixWrapper},
        {ui.widgetReverixAI, "reverix", QT_TRANSLATE_NOOP("MainWindow", "Remove echo AI"),
         kMinimumValue_StrengthReverixAI, kMaximumValue_StrengthReverixAI, kDefaultValue_StrengthReverixAI, false,
         &AudioProcessor::getReverixAIWrapper},
        {ui.widgetEvenor, "evenor", QT_TRANSLATE_NOOP("MainWindow", "Set level automatically"),
         kMinimumValue_StrengthEvenor, kMaximumValue_StrengthEvenor, kDefaultValue_StrengthEvenor, false,
         &AudioProcessor::getEvenorWrapper},
    };
}

} // namespace

// The order matters: setupUi creates the widgets that all later steps use, and showNoFile comes
// after the panels' init because it ends in calcVisibility, which calls into them.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::MainWindow>())
{
    m_ui->setupUi(this);
    // The form's own style is the play look. It is kept because the pause look replaces the
    // button's whole style sheet, and setPlayPauseSkin needs this text to go back.
    m_playStyle = m_ui->buttonPlay->styleSheet();
    grabGesture(Qt::PinchGesture);
    createShortcuts();

    MainWaveform* waveform = m_ui->widgetWaveform;
    waveform->setColors(QColor(0xFF, 0xCB, 0x66), QColor(0x4A, 0x90, 0xE2), QColor(0x14, 0x14, 0x14));
    waveform->setBarsWidth(1, 0);

    connect(waveform, &MainWaveform::playheadOutOfView, this, &MainWindow::syncWaveformPosition);
    connect(waveform, &MainWaveform::playheadClicked, this, &MainWindow::changePlayhead);
    connect(waveform, &MainWaveform::playheadDragged, this, &MainWindow::startChangingPlayhead);
    connect(waveform, &MainWaveform::playheadStopDraging, this, &MainWindow::stopChangingPlayhead);
    connect(waveform, &MainWaveform::waveformSizeChanged, this, &MainWindow::updateSliders);
    connect(waveform, &MainWaveform::zoomInOut, this, &MainWindow::zoomInOut);
    connect(m_ui->widgetDragNDrop, &WidgetDragNDrop::dropZoneClicked, this, &MainWindow::on_buttonImport_clicked);
    // Queued: the import asks questions in dialogs of its own, and the
    // application the file was dragged from waits until the drop is over.
    connect(m_ui->widgetDragNDrop, &WidgetDragNDrop::importFile, this, &MainWindow::importFile,
            Qt::QueuedConnection);
    connect(m_ui->widgetDragNDrop, &WidgetDragNDrop::hideChildren, this, &MainWindow::hidePreviews);
    connect(m_ui->widgetSplitter, &WidgetsDivider::widgetDragStarted, this, &MainWindow::previewSplitterDragStarted);
    connect(m_ui->widgetSplitter, &WidgetsDivider::widgetDragged, this, &MainWindow::previewSplitterDragged);
    connect(m_ui->widgetOutput, &OutputGainWidget::valueChanged, this, &MainWindow::on_outputGain_changed);

    m_ui->sliderScale->setMinimum(1);

    // Asking for the id makes Qt create the native window now instead of at the first show.
    winId();
    for (QPushButton* button : {m_ui->buttonMinimize, m_ui->buttonMaximize, m_ui->buttonClose}) {
        button->setFlat(true);
        button->hide();
    }
    m_ui->labelLoadedFile->hide();
    setupTitle();

    connect(&m_positionTimer, &QTimer::timeout, this, &MainWindow::updatePosition);
    // This timer runs for the window's whole life, and updatePosition returns at once while no
    // engine exists. The level timer below is only prepared; a successful import starts it.
    m_positionTimer.setInterval(10);
    m_positionTimer.start();
    connect(&m_levelTimer, &QTimer::timeout, this, &MainWindow::updateLevel);
    m_levelTimer.setInterval(100);

    m_ui->widgetExportToolbar->hide();

    createMenu();

    for (const PanelSetup& setup : panelsOf(*m_ui))
        setup.panel->init(QString::fromLatin1(setup.skin), tr(setup.title), setup.minimum, setup.maximum, setup.value,
                          setup.sampleButton);

    m_ui->widgetOutput->setValue(0);
    showNoFile();

    // screenAt gives null when the position lies on no screen, hence the fallback to the primary
    // one. That can be null too, and then the window stays where it is.
    const QScreen* screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        move((available.width() - width()) / 2, (available.height() - height()) / 2);
    }
    // Polishes every child with the window's rules, the message box
    // buttons' included.
    setStyleSheet(styleSheet());

    // The delay is read here, so setUpdateService must run before the window is built to change
    // it. The address and the timeout are read later, when the check itself starts.
    QTimer::singleShot(updateCheckDelayMs(), this, SLOT(checkForUpdates()));
}

MainWindow::~MainWindow()
{
    // No engine thread, waveform worker or effect window may outlive what
    // it reads: stop the engines, unbind what refers to them, then delete
    // them here rather than in an event loop that has already ended.
    stopEngines();
    // A gain field that loses the focus as the window goes reports its edit:
    // it must not reach a window that is already half destroyed.
    disconnect(m_ui->widgetOutput, nullptr, this, nullptr);
    m_levelTimer.stop();
    m_positionTimer.stop();
    m_ui->widgetWaveform->setWaveformData(nullptr, nullptr);
    for (const PanelSetup& setup : panelsOf(*m_ui))
        setup.panel->setAudioUnit(nullptr);
    // Engines handed over by releaseLater in an earlier import, and the waveform data just
    // unbound, may still wait for their deferred deletion. Delivering it now removes them before
    // the engines below go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_waveformProcessor.reset();
    m_resultProcessor.reset();
    // The picture engine goes before the main one: its player calls the main engine's audio player
    // directly through a connection made in importFile.
    m_videoProcessor.reset();
    m_processor.reset();
}

// Gives the waveform's layout stretch after the divider moved by dy, so that the two heights
// relate as (waveform - dy) to (preview + dy). With stretch 100, preview 300, waveform 200 and dy
// 50 it is 100 * 150 / 350 = 42; with dy 100 it would be 25 and is held at 40.
int MainWindow::dividedStretch(int previewStretch, int previewHeight, int waveformHeight, int dy)
{
    // Keeps the divisor at 1 or more: for a preview of 300, a dy of -300 or beyond becomes -299.
    const int d = dy > -previewHeight ? dy : 1 - previewHeight;
    const int stretch = previewStretch * (waveformHeight - d) / (d + previewHeight);
    return std::clamp(stretch, 40, 200);
}

// Turns a pinch into slider pages counted from the value at its start. With start 300 and a page
// of 100, a factor of 1.5 gives 450, and 0.5 gives -2 pages, so 100. The result may lie outside
// the slider's range; setValue clamps it.
int MainWindow::pinchZoomValue(int startValue, double totalScaleFactor, int pageStep)
{
    const double steps = totalScaleFactor > 1.0 ? totalScaleFactor : -1.0 / totalScaleFactor;
    return static_cast<int>(startValue + steps * pageStep);
}

// Maps the zoom slider to frames per bar: the slider's right end gives 1, its left end nearly the
// whole file. The curve is bent by the file's length so that the fine zooms get more of the
// slider's travel. For 60 seconds, minimum 1 and maximum 1000, d is 900: value 1 gives 995, value
// 500 gives 34 and value 1000 gives 1.
long long MainWindow::scaleValue(int value, int minimum, int maximum, double durationSeconds)
{
    // The maximum is 0 for a file with fewer frames than the view has bars, and for no file at
    // all; one frame per bar then also avoids dividing by zero.
    if (maximum <= 0)
        return 1;
    const double p = static_cast<double>(value) / maximum;
    const double d = 15.0 * durationSeconds;
    // Below a fifteenth of a second the curve has no room to bend.
    const double r = d > 1.0 ? (1.0 - std::pow(d, -p)) / (1.0 - 1.0 / d) : p;
    const long long k = std::clamp(static_cast<long long>(maximum * r), static_cast<long long>(minimum),
                                   static_cast<long long>(maximum));
    return maximum - k + 1;
}

// Share of the file already written, for the progress display: position 1500 with start 500 and
// 4000 frames gives 0.25. Positions before the start or past the end are held at 0 and 1, and an
// unknown length counts as nothing done.
double MainWindow::saveShare(long long position, long long startFrame, long long durationFrames)
{
    if (durationFrames <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(position - startFrame) / static_cast<double>(durationFrames), 0.0, 1.0);
}

// Whole seconds are shown and the fraction is dropped, not rounded: 3725.9 becomes 01:02:05.
QString MainWindow::clockText(double seconds)
{
    const QTime time = QTime(0, 0, 0, 0).addMSecs(static_cast<int>(seconds * 1000.0));
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

// --- Start-up furniture ----------------------------------------------------

void MainWindow::createShortcuts()
{
    // Undo and redo take their keys from their menu entries alone: a second
    // definition of the same key would make both ambiguous.
    const std::pair<QKeySequence, void (MainWindow::*)()> keys[] = {
        {QKeySequence(QStringLiteral("Ctrl+I")), &MainWindow::on_buttonImport_clicked},
        {QKeySequence(Qt::Key_Up), &MainWindow::on_buttonBegin_clicked},
        {QKeySequence(Qt::Key_Home), &MainWindow::on_buttonBegin_clicked},
        {QKeySequence(Qt::Key_Left), &MainWindow::on_buttonStepLeft_clicked},
        {QKeySequence(Qt::Key_Right), &MainWindow::on_buttonStepRight_clicked},
    };
    for (const auto& [key, slot] : keys) {
        auto* shortcut = new QShortcut(key, this);
        // These keys work in every window of the application and do not depend on the buttons
        // being enabled. Each slot therefore has to test for itself whether an engine exists and
        // whether a file is being written.
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    }
}

void MainWindow::createMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Edit"));
    m_undoAction = new QAction(tr("&Undo"), this);
    m_undoAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    m_redoAction = new QAction(tr("&Redo"), this);
    m_redoAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    for (QAction* action : {m_undoAction, m_redoAction}) {
        // As the other keys: also while an effect window has the focus.
        action->setShortcutContext(Qt::ApplicationShortcut);
        // Both start disabled because there is nothing to undo yet; updateUndoRedoMenu later sets
        // their state and text together.
        action->setEnabled(false);
        menu->addAction(action);
    }
    connect(m_undoAction, &QAction::triggered, this, &MainWindow::on_buttonUndo_clicked);
    connect(m_redoAction, &QAction::triggered, this, &MainWindow::on_buttonRedo_clicked);
}

// The window manager draws the title bar here: the form's own title row
// shows the loaded file's name, and the window is made taller by that row
// and the menu bar, which a desktop menu would otherwise hold.
void MainWindow::setupTitle()
{
    // The row's right margin leaves room for the custom window buttons,
    // which stay hidden here: without it the name sits in the middle.
    m_ui->labelLoadedFile->setStyleSheet(
        m_ui->labelLoadedFile->styleSheet().replace(QStringLiteral("margin-right: 70px;"), QStringLiteral("margin-right: 0px;")));
    m_ui->labelLoadedFile->show();
    const int extra = m_ui->labelLoadedFile->minimumHeight() + menuBar()->sizeHint().height();
    // The minimum and the current height grow by the same amount, so the content below the added
    // rows keeps the height the form gave it.
    setMinimumHeight(minimumHeight() + extra);
    resize(width(), height() + extra);
    setTitleText(QString::fromLatin1(kTitle));
}

void MainWindow::setTitleText(QString text)
{
    m_ui->labelLoadedFile->setText(text);
    setWindowTitle(text);
}

QString MainWindow::getAppVersion()
{
    return QStringLiteral(QUENDAL_VERSION);
}

QString MainWindow::getAppPath()
{
    return QCoreApplication::applicationDirPath();
}

void MainWindow::on_buttonClose_clicked()
{
    close();
}

void MainWindow::on_buttonMinimize_clicked()
{
    showMinimized();
}

void MainWindow::on_buttonMaximize_clicked()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

// --- Enabled state -----------------------------------------------------------

bool MainWindow::isWriting() const
{
    // There is no flag of its own to keep in step: the window counts as writing from the moment
    // the engine has a target file until disableWriter is called.
    return m_processor && m_processor->isWriterEnabled();
}

// Derives the state of all controls from the engine. No signal triggers it, so whoever loads,
// starts, pauses, saves or releases must call it afterwards.
void MainWindow::calcVisibility()
{
    const std::vector<PanelSetup> panels = panelsOf(*m_ui);
    if (m_processor) {
        PipelineState state = PipelineState::Idle;
        // Writing is tested first because a save runs through the engine's play(), so the engine
        // may report Playing while it writes.
        if (m_processor->isWriterEnabled())
            state = PipelineState::Writing;
        else if (m_processor->state() == static_cast<int>(PlaybackState::Playing))
            state = PipelineState::Playing;
        for (const PanelSetup& setup : panels)
            setup.panel->setState(state);
    }
    for (const PanelSetup& setup : panels)
        setup.panel->calcVisibility();

    const bool loaded = m_processor != nullptr;
    const bool writing = isWriting();
    const bool playing = loaded && m_processor->state() == static_cast<int>(PlaybackState::Playing);
    for (QWidget* button : {static_cast<QWidget*>(m_ui->buttonRewind), static_cast<QWidget*>(m_ui->buttonBegin),
                            static_cast<QWidget*>(m_ui->buttonPlay), static_cast<QWidget*>(m_ui->buttonEnd),
                            static_cast<QWidget*>(m_ui->buttonForward)})
        button->setEnabled(loaded && !writing);
    // Import is the one button here that needs no file. Saving also requires that playback is
    // paused, while the information button and the scroller stay usable during a save.
    m_ui->buttonImport->setEnabled(!writing);
    m_ui->buttonSave->setEnabled(loaded && !writing && !playing);
    m_ui->buttonInfo->setEnabled(loaded);
    m_ui->scrollerPosition->setEnabled(loaded);
    m_ui->widgetLevel->enable(loaded && !writing);
    m_ui->widgetOutput->enable(loaded && !writing);
}

// The window without a file, as it starts and as every import that ends
// without one leaves it: the drop zone in place of the previews, no times.
void MainWindow::showNoFile()
{
    hidePreviews(true);
    m_ui->sliderScale->setValue(m_ui->sliderScale->minimum());
    m_ui->scrollerPosition->setRange(0, 0);
    m_ui->labelCurTime->clear();
    m_ui->labelTime->clear();
    m_ui->progressLatency->setStyleSheet(kLatencyHiddenStyle);
    m_ui->widgetLatencyWarning->hide();
    m_latencyWatchArmed = true;
    setTitleText(QString::fromLatin1(kTitle));
    m_ui->widgetDragNDrop->setInitialized(false);
    // Must come last and with the engines already released: it disables the transport because
    // m_processor is null.
    calcVisibility();
}

void MainWindow::hidePreviews(bool hide)
{
    for (QWidget* widget : {static_cast<QWidget*>(m_ui->widgetSplitter),
                            static_cast<QWidget*>(m_ui->widgetVideoPreview),
                            static_cast<QWidget*>(m_ui->widgetWaveform)})
        widget->setHidden(hide);
}

void MainWindow::previewSplitterDragStarted()
{
    // The sizes are taken once at the start, because the layout changes them with each step of the
    // drag and dy is applied to the starting heights.
    m_previewRectAtDrag = QRect(QPoint(0, 0), m_ui->widgetVideoPreview->size());
    m_waveformRectAtDrag = QRect(QPoint(0, 0), m_ui->widgetWaveform->size());
}

void MainWindow::previewSplitterDragged(int dy)
{
    // Item 0 is the preview and item 2 the waveform. Just the waveform's stretch changes; the
    // preview's stays as importFile set it, so the ratio has a fixed base during the drag.
    auto* layout = static_cast<QBoxLayout*>(m_ui->widgetDragNDrop->layout());
    layout->setStretch(2, dividedStretch(layout->stretch(0), m_previewRectAtDrag.height(),
                                         m_waveformRectAtDrag.height(), dy));
}

// --- Keys, gestures, closing -------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // main() installs this filter on the application, so events for all its objects pass through
    // here. Whatever is not a plain Space with a file loaded goes on unchanged.
    if (event->type() != QEvent::KeyPress || !m_processor)
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier)
        return QMainWindow::eventFilter(watched, event);
    // A dialog (the track chooser stands in front of a half-built engine, a
    // file dialog takes names with spaces) and text fields keep their Space;
    // only the effects' value fields give it up.
    if (QApplication::activeModalWidget())
        return QMainWindow::eventFilter(watched, event);
    QWidget* focus = QApplication::focusWidget();
    // className() gives the exact class, so a subclass with its own Q_OBJECT would not count as a
    // value field and would keep its Space as a text widget.
    const bool valueField = focus && qstrcmp(focus->metaObject()->className(), "FancyLineEdit") == 0;
    if (!valueField && takesText(focus))
        return QMainWindow::eventFilter(watched, event);
    if (valueField)
        focus->clearFocus();
    setFocus(Qt::ShortcutFocusReason);
    // The key is consumed even when the slot ignores it during a save; otherwise a focused button
    // would take the Space as a click.
    on_buttonPlay_clicked();
    return true;
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Gesture)
        return gestureEvent(static_cast<QGestureEvent*>(event));
    return QMainWindow::event(event);
}

bool MainWindow::gestureEvent(QGestureEvent* event)
{
    // Without an engine there is nothing to zoom, so the event is reported as not handled.
    auto* pinch = m_processor ? static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture)) : nullptr;
    if (!pinch)
        return false;
    // Changes that come with anything besides the scale factor, such as a moved centre, are
    // swallowed without zooming.
    if (pinch->changeFlags() != QPinchGesture::ChangeFlags(QPinchGesture::ScaleFactorChanged))
        return true;
    if (pinch->state() == Qt::GestureStarted)
        m_pinchStartZoom = m_ui->sliderScale->value();
    // totalScaleFactor counts from the start of the gesture, so it is applied to the value stored
    // then. Applying it to the current value would add up with each event.
    m_ui->sliderScale->setValue(
        pinchZoomValue(m_pinchStartZoom, pinch->totalScaleFactor(), m_ui->sliderScale->pageStep()));
    return true;
}

// Closing asks a question only during a save. After a yes the unfinished output is dropped later,
// when the destructor stops the engines.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (isWriting()) {
        const int answer = MessageBox::warning(
            this, QString::fromLatin1(kTitle),
            tr("Are you sure you want to quit? The save in progress will not be completed."), false,
            QMessageBox::Yes, tr("YES"), QStringLiteral("NO"), QMessageBox::No, tr("NO"), QStringLiteral("LOAD"), 0,
            QString(), QString(), QMessageBox::No);
        if (answer == QMessageBox::No) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

// --- Importing ---------------------------------------------------------------

void MainWindow::on_buttonImport_clicked()
{
    if (isWriting())
        return;
    // Files without a suffix are media files too.
    const QString path = QFileDialog::getOpenFileName(this, QString::fromLatin1(kTitle), defaultDir(),
                                                      tr("All files (*)"));
    if (!path.isEmpty())
        importFile(path);
}

void MainWindow::showError(const QString& text)
{
    MessageBox::critical(this, QString::fromLatin1(kTitle), text, true, QMessageBox::Close, tr("CLOSE"),
                         QStringLiteral("CLOSE"));
}

// An unfinished output file is closed and deleted with the main engine's abort.
void MainWindow::stopEngines()
{
    // The objects stay alive here; only their work ends. This has to come before they are unbound
    // or deleted, because their threads may still be delivering data.
    if (m_waveformProcessor)
        m_waveformProcessor->stop();
    if (m_resultProcessor)
        m_resultProcessor->stop();
    if (m_processor)
        m_processor->abort();
    if (m_videoProcessor)
        m_videoProcessor->stop();
}

void MainWindow::releaseEngines()
{
    releaseLater(m_processor);
    releaseLater(m_videoProcessor);
    releaseLater(m_waveformProcessor);
    releaseLater(m_resultProcessor);
}

// Common way out of an import that went wrong; an empty text means the user cancelled and sees no
// message. The panels need no unbinding, since importFile binds them after the last step that can
// fail.
void MainWindow::failImport(const QString& text)
{
    if (!text.isEmpty())
        showError(text);
    // The waveform lets go of its engine before that is released, and showNoFile follows the
    // release because it reads the missing engine as no file.
    m_ui->widgetWaveform->setWaveformData(nullptr, nullptr);
    releaseEngines();
    showNoFile();
}

void MainWindow::importFile(QString path)
{
    if (isWriting() || m_importing)
        return;
    // The confirmation, the track chooser and the error boxes run nested
    // event loops: a drop or a key there must not start a second import.
    m_importing = true;
    // The guard clears the flag on every return below, including the failures; a flag left set
    // would block all later imports.
    const auto done = qScopeGuard([this] { m_importing = false; });
    if (m_processor) {
        const int answer = MessageBox::warning(
            this, QString::fromLatin1(kTitle),
            tr("Are you sure you want to load %1?\n\nYour current work will be lost.").arg(QFileInfo(path).fileName()),
            false, QMessageBox::Yes, tr("LOAD"), QStringLiteral("LOAD"), QMessageBox::No, tr("CANCEL"),
            QStringLiteral("CANCEL"), 0, QString(), QString(), QMessageBox::Yes);
        if (answer == QMessageBox::No) {
            // A file dragged over the window may have hidden the previews through hideChildren;
            // with the old file kept they must come back.
            hidePreviews(false);
            return;
        }
    }

    // From here on the old work is given up: any later failure ends in the empty window, not in
    // the previous file.
    stopEngines();

    setPlayPauseSkin(false);
    m_ui->widgetVideoPreview->setBackground(QIcon());
    m_levelTimer.stop();
    m_ui->widgetLevel->setLevel(-57);
    m_ui->widgetOutput->setValue(0);
    const std::vector<PanelSetup> panels = panelsOf(*m_ui);
    for (const PanelSetup& setup : panels)
        setup.panel->resetToDefault(setup.value);
    // Cleared after the panels are reset, so that entries those resets may have recorded go as
    // well.
    UndoManager::getInstance().clear();
    // The old file's entries would name actions that no longer exist.
    updateUndoRedoMenu();

    m_ui->widgetWaveform->setWaveformData(nullptr, nullptr);
    releaseLater(m_waveformProcessor);
    releaseLater(m_resultProcessor);
    releaseLater(m_videoProcessor);
    if (m_processor) {
        releaseLater(m_processor);
        // The old engine has left m_processor but is not deleted until the event loop runs, so the
        // units the panels let go of here still exist.
        for (const PanelSetup& setup : panels)
            setup.panel->setAudioUnit(nullptr);
        m_fileSuffix.clear();
        m_filePath.clear();
    }
    // A new file starts with a fresh peak hold.
    m_ui->widgetLevel->resetPeakHold();

    // Stored before the file is opened, so even a file that cannot be read sets where the dialogs
    // start next time.
    rememberDir(path);

    m_processor = std::make_unique<AudioProcessor>(nullptr);
    // Queued, so that the slots run from the window's event loop and not inside the engine's
    // emitting call, where pausing or stopping the engine would act on the code that is still
    // signalling.
    connect(m_processor.get(), &AudioProcessor::endOfStream, this, &MainWindow::onEndOfStream, Qt::QueuedConnection);
    connect(m_processor.get(), &AudioProcessor::processingLatency, this, &MainWindow::processingLatency,
            Qt::QueuedConnection);

    if (!m_processor->setSourceFile(path, true, false)) {
        failImport(m_processor->getError());
        return;
    }
    bool video = false;
    int audioStreams = 0;
    int track = -1;
    const QList<FFMpegWrapper::FFMpegStreamInfo> streams = m_processor->getStreams();
    for (int i = 0; i < streams.size(); ++i) {
        if (streams[i].type == StreamType::Video)
            video = true;
        // The counter rises for audio streams alone, because the type is tested first, and the
        // first of them becomes the track. Streams video, audio, audio give a count of 2 and track
        // 1; without audio the track stays -1.
        if (streams[i].type == StreamType::Audio && audioStreams++ == 0)
            track = i;
    }
    // A single audio stream needs no question, and the main engine keeps its own choice. With
    // several, the selected track also goes to the waveform engine below, so both work on the same
    // sound.
    if (audioStreams >= 2) {
        SelectAudioTrackDialog chooser(this);
        chooser.initWithStreams(streams);
        if (chooser.exec() != QDialog::Accepted) {
            failImport(QString());
            return;
        }
        track = chooser.getSelectedStream();
        if (!m_processor->setStreamToDecode(track)) {
            failImport(tr("Could not initialize audio decoder.\n") + m_processor->getError());
            return;
        }
    }
    if (!m_processor->initNodes(true, false, false, true)) {
        failImport(m_processor->getError());
        return;
    }
    if (video) {
        m_videoProcessor = std::make_unique<AudioProcessor>(nullptr);
        if (!m_videoProcessor->setSourceFile(path, false, true)
            || !m_videoProcessor->initNodes(false, false, false, false)) {
            failImport(m_videoProcessor->getError());
            return;
        }
        VideoPlayer* pictures = m_videoProcessor->getVideoPlayerNode();
        // The player emits on its node thread, and widgets may be touched on the main thread only;
        // the queued connection carries the picture across.
        connect(pictures, &VideoPlayer::newFrame, this, &MainWindow::updateFrame, Qt::QueuedConnection);
        connect(m_processor.get(), &AudioProcessor::externalClock, pictures, &VideoPlayer::setExternalClock);
        connect(pictures, &VideoPlayer::frameDrop, m_processor.get(), &AudioProcessor::onFrameDrop,
                Qt::QueuedConnection);
        // Direct, so resumeThread runs on the picture thread while the player's queue lock is
        // held; it must not call back into the video player.
        connect(pictures, &VideoPlayer::newFrame, m_processor->getAudioPlayerNode(), &FilterAudioPlayer::resumeThread,
                Qt::DirectConnection);
        // The player shows its first picture whatever the clock says, so a paused engine is enough
        // to fill the preview.
        m_videoProcessor->pause();
    }
    if (!initWaveformProcessing(path, track)) {
        // The text is fetched before failImport, which releases the engine that holds it.
        const QString error = m_waveformProcessor ? m_waveformProcessor->getError() : QString();
        failImport(tr("Unexpected error, could not initialize waveform processing.\n") + error);
        return;
    }

    const QFileInfo file(path);
    // Title, suffix, path and panels are set once nothing can fail any more, so a failed import
    // leaves no half-bound window. The suffix later decides the default container of a save.
    setTitleText(file.fileName());
    m_fileSuffix = file.suffix();
    m_filePath = file.absoluteFilePath();
    for (const PanelSetup& setup : panels)
        setup.panel->setAudioUnit(((*m_processor).*setup.unit)());
    connect(m_processor.get(), &AudioProcessor::anyParameterChanged, this, &MainWindow::updateUndoRedoMenu);
    // A stretch of 0 gives the preview no share of the height for a file that has sound only.
    static_cast<QBoxLayout*>(m_ui->widgetDragNDrop->layout())->setStretch(0, video ? 100 : 0);
    m_ui->widgetDragNDrop->setInitialized(true);
    hidePreviews(false);
    calcVisibility();
    updatePosition();
    m_processor->pause();
    m_levelTimer.start();
}

bool MainWindow::initWaveformProcessing(const QString& path, int audioStream)
{
    if (!m_processor)
        return false;
    releaseLater(m_waveformProcessor);
    releaseLater(m_resultProcessor);
    // The waveform reads through an engine of its own, so it can scan the whole file without
    // moving the playback position.
    m_waveformProcessor = std::make_unique<AudioProcessor>(nullptr);
    // The steps run left to right and stop at the first failure; the engine is kept in the member
    // so that the caller can still ask it for the error.
    if (!m_waveformProcessor->setSourceFile(path, true, false) || !m_waveformProcessor->setStreamToDecode(audioStream)
        || !m_waveformProcessor->initNodes(false, true, false, false) || !m_waveformProcessor->pause())
        return false;
    m_ui->widgetWaveform->setWaveformData(m_waveformProcessor.get(), m_resultProcessor.get());
    setupSliders(true);
    return true;
}

// --- Transport ---------------------------------------------------------------

void MainWindow::setPlayPauseSkin(bool pause)
{
    if (pause) {
        m_ui->buttonPlay->setStyleSheet(kPauseStyle);
        return;
    }
    m_ui->progressLatency->setStyleSheet(kLatencyHiddenStyle);
    m_ui->widgetLatencyWarning->hide();
    m_latencyWatchArmed = true;
    m_ui->buttonPlay->setStyleSheet(m_playStyle);
}

void MainWindow::on_buttonPlay_clicked()
{
    if (!m_processor || isWriting())
        return;
    const int state = m_processor->state();
    if (state == static_cast<int>(PlaybackState::Stopped) || state == static_cast<int>(PlaybackState::Paused)) {
        if (m_videoProcessor)
            m_videoProcessor->play();
        // The result waveform is paused before playback starts and resumed when it ends, or at
        // once when play() fails.
        m_ui->widgetWaveform->pauseResultWaveform(true);
        if (m_processor->play()) {
            setPlayPauseSkin(true);
            calcVisibility();
        } else {
            showError(m_processor->getError());
            m_ui->widgetWaveform->pauseResultWaveform(false);
        }
    } else if (state == static_cast<int>(PlaybackState::Playing)) {
        if (m_videoProcessor)
            m_videoProcessor->pause();
        if (m_processor->pause()) {
            setPlayPauseSkin(false);
            m_ui->widgetWaveform->pauseResultWaveform(false);
            calcVisibility();
        } else {
            showError(m_processor->getError());
        }
    } else {
        // In any other state the click changes nothing in the engine; the controls are just
        // brought in line with it.
        calcVisibility();
    }
}

// The engine returns the frame and writes the seconds through its argument. Here and in
// durationSeconds the caller must have checked that an engine exists.
double MainWindow::positionSeconds() const
{
    double seconds = 0.0;
    m_processor->currentPosition(seconds);
    return seconds;
}

double MainWindow::durationSeconds() const
{
    double seconds = 0.0;
    m_processor->duration(seconds);
    return seconds;
}

// Moves both engines to the same place. The overload is picked by the argument's type: callers
// write 0.0, because a plain 0 would be ambiguous between seconds and frames.
void MainWindow::setCurrentPosition(double seconds, bool skimming)
{
    if (!m_processor)
        return;
    m_processor->setCurrentPosition(seconds, skimming, hasVideo());
    if (m_videoProcessor)
        m_videoProcessor->setCurrentPosition(seconds, skimming, false);
}

void MainWindow::setCurrentPosition(long long frame, bool skimming)
{
    if (!m_processor)
        return;
    m_processor->setCurrentPosition(frame, skimming, hasVideo());
    if (m_videoProcessor) {
        // Frames count audio samples, so the picture engine gets seconds instead: frame 96000 at
        // 48000 Hz is 2.0. Without a valid rate the picture stays where it is.
        const int rate = m_processor->getSourceNode()->getAudioFormat().sampleRate();
        if (rate > 0)
            m_videoProcessor->setCurrentPosition(static_cast<double>(frame) / rate, skimming, false);
    }
}

void MainWindow::on_buttonBegin_clicked()
{
    if (m_processor && !isWriting())
        setCurrentPosition(0.0, false);
}

void MainWindow::on_buttonEnd_clicked()
{
    if (m_processor && !isWriting())
        setCurrentPosition(durationSeconds(), false);
}

void MainWindow::on_buttonRewind_clicked()
{
    if (m_processor && !isWriting())
        setCurrentPosition(std::max(0.0, positionSeconds() - 10.0), false);
}

void MainWindow::on_buttonForward_clicked()
{
    if (m_processor && !isWriting())
        setCurrentPosition(std::min(durationSeconds(), positionSeconds() + 10.0), false);
}

void MainWindow::on_buttonStepLeft_clicked()
{
    // Stepping works while paused only; the arrow key shortcut reaches this slot whatever the
    // state.
    if (!m_processor || isWriting() || m_processor->state() == static_cast<int>(PlaybackState::Playing))
        return;
    const double position = positionSeconds();
    // A file without pictures steps by one second, one with video by the length of a picture: at
    // 0.04 seconds each, 2.00 goes to 1.96.
    if (!m_videoProcessor) {
        setCurrentPosition(std::max(0.0, position - 1.0), false);
        return;
    }
    const FilterVideoSourceFile* source = m_videoProcessor->getSourceNode();
    // A held arrow key fires faster than seeks complete. A step is skipped until the last seek is
    // done, since the position it would count from is not settled.
    if (source->isSeekPending())
        return;
    setCurrentPosition(std::max(0.0, position - source->getVideoframeDuration()), false);
}

void MainWindow::on_buttonStepRight_clicked()
{
    if (!m_processor || isWriting() || m_processor->state() == static_cast<int>(PlaybackState::Playing))
        return;
    const double position = positionSeconds();
    double target = position + 1.0;
    if (m_videoProcessor) {
        const FilterVideoSourceFile* source = m_videoProcessor->getSourceNode();
        if (source->isSeekPending())
            return;
        const VideoPlayer* pictures = m_videoProcessor->getVideoPlayerNode();
        const double next = pictures ? pictures->getNextFrameTimestamp() : 0.0;
        // The time of the next queued picture is used when it lies ahead, which also fits files
        // with uneven picture lengths. At position 2.0 a next time of 2.033 is taken as it is,
        // while 0 or 1.96 falls back to 2.0 plus one picture.
        target = next > 0.0001 && next > position ? next : position + source->getVideoframeDuration();
    }
    setCurrentPosition(std::min(target, durationSeconds()), false);
}

void MainWindow::changePlayhead(long long frame)
{
    setCurrentPosition(frame, false);
}

void MainWindow::startChangingPlayhead(long long frame)
{
    if (!m_processor)
        return;
    // The drag calls this repeatedly. The first call finds the engine playing, pauses it and notes
    // that; later calls find it paused and leave the note alone.
    if (m_processor->state() == static_cast<int>(PlaybackState::Playing)) {
        m_resumeAfterDrag = true;
        m_processor->pause();
        if (m_videoProcessor)
            m_videoProcessor->pause();
    }
    m_ui->widgetWaveform->pauseForaWhile();
    setCurrentPosition(frame, true);
}

void MainWindow::stopChangingPlayhead()
{
    if (!m_resumeAfterDrag)
        return;
    // Cleared before playing again, so the note serves one drag. A drag that began while paused
    // never sets it and ends paused.
    m_resumeAfterDrag = false;
    if (m_processor)
        m_processor->play();
    if (m_videoProcessor)
        m_videoProcessor->play();
}

void MainWindow::syncWaveformPosition(long long frame)
{
    showWaveformFrom(frame, getScaleValue());
}

void MainWindow::updatePosition()
{
    if (!m_processor)
        return;
    // During a save the same timer drives the progress display, and the clock and the playhead
    // stand still. A share of 0.256 sets the bar to 256 and the text to 25%.
    if (isWriting()) {
        double seconds = 0.0;
        const double share = saveShare(m_processor->currentPosition(seconds), m_processor->getStartFrame(nullptr),
                                       m_processor->duration(seconds));
        m_ui->progressExport->setValue(static_cast<int>(1000.0 * share));
        m_ui->labelExportProgress->setText(tr("Saving %1%").arg(static_cast<int>(100.0 * share)));
        return;
    }
    double position = 0.0;
    const long long frame = m_processor->currentPosition(position);
    m_ui->labelCurTime->setText(clockText(position));
    m_ui->labelTime->setText(clockText(durationSeconds()));
    m_ui->widgetWaveform->setPlayheadPosition(frame);
}

void MainWindow::updateLevel()
{
    if (m_processor && !isWriting())
        m_ui->widgetLevel->setLevel(static_cast<float>(m_processor->getAudioLevelDb()));
}

void MainWindow::onEndOfStream()
{
    if (!m_processor)
        return;
    // A save reaches the end of the stream as playback does; the writer's state tells which of the
    // two has ended.
    if (isWriting()) {
        finishSave();
        return;
    }
    m_processor->pause();
    if (m_videoProcessor)
        m_videoProcessor->pause();
    setPlayPauseSkin(false);
    updatePosition();
    calcVisibility();
}

void MainWindow::processingLatency(double progress)
{
    // A value above 1 means that the filling is over: the display goes, and the watch is armed for
    // the next time.
    if (progress > 1.0) {
        m_ui->progressLatency->setStyleSheet(kLatencyHiddenStyle);
        m_ui->widgetLatencyWarning->hide();
        m_latencyWatchArmed = true;
        return;
    }
    if (!m_processor || isWriting() || m_processor->state() != static_cast<int>(PlaybackState::Playing))
        return;
    // Estimates the time of a whole filling from a part of it. If progress went from 0.10 to 0.30
    // in 400 ms, 400 / 0.2 / 1000 gives 2 seconds and the warning appears; in 100 ms it would be
    // 0.5 and none appears. Gains of 0.001 or less wait for the next report and keep the divisor
    // away from zero.
    const double gained = progress - m_latencyProgressAtArm;
    if (m_latencyClock.isValid() && gained > 0.001) {
        // Slower than one chain's filling a second: the user would hear gaps.
        if (m_latencyClock.elapsed() / gained / 1000.0 > 1.0) {
            m_ui->progressLatency->setStyleSheet(kLatencyShownStyle);
            m_ui->widgetLatencyWarning->show();
        }
        // One estimate per arming: an invalid clock skips the block above until the watch is armed
        // again.
        m_latencyClock.invalidate();
    }
    // Placed after the estimate, so the report that starts the clock is not measured against
    // itself.
    if (m_latencyWatchArmed) {
        m_latencyClock.start();
        m_latencyProgressAtArm = progress;
        m_latencyWatchArmed = false;
    }
    m_ui->progressLatency->setValue(static_cast<int>(1000.0 * progress));
    m_ui->labelLatencyProgress->setText(QStringLiteral("%1%").arg(static_cast<int>(100.0 * progress)));
}

void MainWindow::updateFrame(QImage image)
{
    m_ui->widgetVideoPreview->setBackground(QIcon(QPixmap::fromImage(image)));
}

void MainWindow::on_buttonInfo_clicked()
{
    if (!m_processor)
        return;
    InfoDlg inspector(this);
    inspector.initWithStreams(m_processor->getStreams(), m_processor->getStreamToDecode(), m_filePath);
    inspector.exec();
}

// --- Zoom and scroll ---------------------------------------------------------

long long MainWindow::getScaleValue() const
{
    // Without an engine the duration is 0, which scaleValue answers with its straight line instead
    // of the curve.
    const QSlider* slider = m_ui->sliderScale;
    return scaleValue(slider->value(), slider->minimum(), slider->maximum(),
                      m_processor ? durationSeconds() : 0.0);
}

// Fits the scroller to the zoom and returns the frames shown; an engine must exist. With 1000000
// frames and 500 bars, a scale of 1000 shows 500000 and leaves a range of 0 to 500000; at 2000 all
// is shown and the range is 0 to 0. Lengths beyond an int are held at INT_MAX, the most a scroll
// bar can hold.
long long MainWindow::fitScroller(long long scale)
{
    double seconds = 0.0;
    const long long frames = m_processor->duration(seconds);
    const long long shown = static_cast<long long>(m_ui->widgetWaveform->countOfBars()) * scale;
    QScrollBar* scroller = m_ui->scrollerPosition;
    scroller->setRange(0, static_cast<int>(std::clamp<long long>(frames - shown, 0, INT_MAX)));
    scroller->setPageStep(static_cast<int>(std::min<long long>(shown, INT_MAX)));
    scroller->setSingleStep(static_cast<int>(scale));
    return shown;
}

// The waveform may correct the start, and the scroller then follows it. Setting the scroller calls
// this function again through its slot, now with a start that needs no correction, so the exchange
// ends. A negative first frame, for a view longer than the file, becomes 0 in the scroller.
void MainWindow::showWaveformFrom(long long start, long long scale)
{
    const long long first = m_ui->widgetWaveform->setFramesToDraw(start, static_cast<double>(scale));
    if (first != m_ui->scrollerPosition->value())
        m_ui->scrollerPosition->setValue(static_cast<int>(first));
}

void MainWindow::setupSliders(bool reset)
{
    if (!m_processor)
        return;
    const long long bars = m_ui->widgetWaveform->countOfBars();
    double seconds = 0.0;
    const long long frames = m_processor->duration(seconds);
    QSlider* slider = m_ui->sliderScale;
    // The coarsest zoom is the one at which the file just fills the view: 1000000 frames over 500
    // bars give 2000, and steps of 100.
    const int maximum = static_cast<int>(std::min<long long>(INT_MAX, bars > 0 ? frames / bars : 0));
    slider->setMaximum(maximum);
    slider->setSingleStep(maximum / 20);
    slider->setPageStep(maximum / 20);
    if (reset)
        slider->setValue(slider->minimum());
    const long long scale = getScaleValue();
    fitScroller(scale);
    // A new file starts at its beginning; a resized window keeps the start it had, as far as the
    // new range allows.
    showWaveformFrom(reset ? 0 : m_ui->scrollerPosition->value(), scale);
}

void MainWindow::updateSliders()
{
    setupSliders(false);
}

void MainWindow::on_sliderScale_valueChanged(int)
{
    if (!m_processor)
        return;
    const long long scale = getScaleValue();
    const long long shown = fitScroller(scale);
    // The playhead stays in the middle where the file allows.
    showWaveformFrom(m_ui->widgetWaveform->getPlayheadPosition()
                         - static_cast<long long>(static_cast<unsigned long long>(shown) / 2),
                     scale);
}

void MainWindow::on_scrollerPosition_valueChanged(int value)
{
    showWaveformFrom(value, getScaleValue());
}

void MainWindow::zoomInOut(double steps)
{
    QSlider* slider = m_ui->sliderScale;
    // Fractions of a step count: half a step at a page of 100 moves the slider by 50. The slider
    // itself stops at its ends.
    slider->setValue(static_cast<int>(slider->value() + slider->pageStep() * steps));
}

// --- Saving ------------------------------------------------------------------

void MainWindow::on_buttonSave_clicked()
{
    if (!m_processor || isWriting())
        return;
    const QString filter = QStringLiteral(".%1 files (*.%2)").arg(m_fileSuffix.toUpper(), m_fileSuffix);
    QFileDialog dialog(this, QString::fromLatin1(kTitle), defaultDir(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets the source's, before the dialog
    // asks whether to replace a file of that name: the container follows
    // the suffix, and without one there is none to write.
    dialog.setDefaultSuffix(m_fileSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    rememberDir(path);
    // The copy would overwrite the file while the engine still reads it.
    const QString target = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath resolves links, so the source is recognised under another name as well. It
    // is empty for a file that does not exist yet, and such a target cannot be the source.
    if (!target.isEmpty() && target == QFileInfo(m_filePath).canonicalFilePath()) {
        showError(tr("The repaired copy cannot replace the file it is made from. Please choose another name."));
        return;
    }

    // Both engines end what they were doing and go back to the start before the target is set, so
    // that the copy begins with the first frame and not at the playhead.
    m_processor->abort();
    if (m_videoProcessor)
        m_videoProcessor->stop();
    setCurrentPosition(0.0, false);
    if (!m_processor->setTargetFile(path)) {
        showError(m_processor->getError());
        return;
    }
    m_processor->enablePlayer(false);
    setPlayPauseSkin(false);
    // With a target set and the player off, play() is what starts the writing. If it fails, the
    // writer and the player are put back by hand, since the widgets have not been switched yet.
    if (!m_processor->play()) {
        showError(m_processor->getError());
        m_processor->disableWriter();
        m_processor->enablePlayer(true);
        return;
    }
    // These switches and leaveWriting mirror each other: what is changed here has to be undone
    // there.
    m_ui->widgetWaveform->pauseResultWaveform(true);
    m_ui->widgetWaveform->enablePlayhead(false);
    m_ui->widgetExportToolbar->show();
    m_ui->widgetToolbar->hide();
    calcVisibility();
}

// Ends the writing state for both a finished and a cancelled save. The engine must be stopped or
// aborted beforehand, and the caller runs calcVisibility afterwards, as isWriting changes here.
void MainWindow::leaveWriting()
{
    m_processor->disableWriter();
    m_processor->enablePlayer(true);
    m_ui->widgetWaveform->pauseResultWaveform(false);
    m_ui->widgetWaveform->enablePlayhead(true);
    m_ui->widgetExportToolbar->hide();
    m_ui->widgetToolbar->show();
}

void MainWindow::finishSave()
{
    // stop() rather than abort(), which would delete the file just written.
    m_processor->stop();
    setCurrentPosition(0.0, false);
    // A write that failed has already removed its partial output; say why
    // instead of reporting success.
    const QString error = m_processor->getError();
    // A cut or damaged source still gives a copy of what could be read; the
    // user must not take it for the whole.
    double read = 0.0;
    double declared = 0.0;
    // Asked, like the error above, before the writer is taken away from the engine.
    const bool endedEarly = m_processor->sourceEndedEarly(read, declared);
    // Comes before the message boxes: they run an event loop in which the position timer goes on,
    // and it must no longer see a save in progress.
    leaveWriting();
    // A write error outranks the note about a short source, and success is reported when neither
    // applies.
    if (!error.isEmpty())
        showError(error);
    else if (endedEarly)
        MessageBox::warning(this, QString::fromLatin1(kTitle),
                            tr("The source ended early: only %1 of its %2 could be read. "
                               "The copy was saved with what could be read.")
                                .arg(clockText(read), clockText(declared)),
                            false, QMessageBox::Close, tr("CLOSE"), QStringLiteral("CLOSE"));
    else
        MessageBox::information(this, QString::fromLatin1(kTitle), tr("File saving finished sucessfully."), false,
                                QMessageBox::Close, tr("CLOSE"), QStringLiteral("CLOSE"));
    // The engine was stopped for good by the save; pausing makes it ready at the start again, so
    // the next click on play works as after an import.
    m_processor->pause();
    if (m_videoProcessor)
        m_videoProcessor->pause();
    setPlayPauseSkin(false);
    updatePosition();
    calcVisibility();
}

void MainWindow::on_btnCancel_clicked()
{
    if (!isWriting())
        return;
    // abort() closes and deletes the partial file. It must run while the writer is still enabled,
    // so leaveWriting follows it.
    m_processor->abort();
    leaveWriting();
    setCurrentPosition(0.0, false);
    m_processor->pause();
    if (m_videoProcessor)
        m_videoProcessor->pause();
    updatePosition();
    calcVisibility();
}

// --- Undo, redo and the output gain ------------------------------------------

void MainWindow::updateUndoRedoMenu()
{
    const std::pair<QAction*, bool> entries[] = {{m_undoAction, true}, {m_redoAction, false}};
    for (const auto& [action, undo] : entries) {
        // The last label in the list names the action in the menu; an empty list leaves the bare
        // word and disables the entry.
        const QStringList labels = UndoManager::getInstance().actions(undo);
        const QString word = undo ? tr("&Undo") : tr("&Redo");
        action->setEnabled(!labels.isEmpty());
        action->setText(labels.isEmpty() ? word : word + QLatin1Char(' ') + labels.last());
    }
}

void MainWindow::on_buttonUndo_clicked()
{
    // The menu entries stay enabled during a save, so the test has to be made here; a parameter
    // changed now would alter the file halfway through.
    if (isWriting())
        return;
    UndoManager::getInstance().undo();
    updateUndoRedoMenu();
}

void MainWindow::on_buttonRedo_clicked()
{
    if (isWriting())
        return;
    UndoManager::getInstance().redo();
    updateUndoRedoMenu();
}

void MainWindow::on_outputGain_changed(float dB)
{
    // Ignored during a save, for the same reason: the level must not jump within the written file.
    if (m_processor && !isWriting())
        m_processor->setOutGainDb(dB);
}

// --- Update check ------------------------------------------------------------

namespace {

// The service's answer is a few hundred bytes.
const qint64 kUpdateReplyLimit = 64 * 1024;

struct UpdateService
{
    QString url = QStringLiteral(QUENDAL_UPDATE_URL);
    int timeoutMs = FileDownloader::kDefaultTransferTimeoutMs;
    int startDelayMs = 2000; // after start, so that the window is up first
};

// One instance for the whole program, built at the first call with the defaults above and replaced
// by setUpdateService.
UpdateService& updateService()
{
    static UpdateService service;
    return service;
}

// The installer downloads and runs what it is given: only an https address
// on the service's own host, without user information, is handed over.
bool trustedInstallerUrl(const QString& text, const QUrl& service)
{
    // Strict parsing rejects malformed text instead of repairing it. Hosts must be equal apart
    // from case, so a subdomain of the service's host is refused, and QUrl gives the scheme in
    // lower case, so the plain comparison is enough.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
        && !url.host().isEmpty() && url.host().compare(service.host(), Qt::CaseInsensitive) == 0;
}

} // namespace

void MainWindow::setUpdateService(const QString& url, int timeoutMs, int startDelayMs)
{
    updateService() = {url, timeoutMs, startDelayMs};
}

int MainWindow::updateCheckDelayMs()
{
    return updateService().startDelayMs;
}

void MainWindow::checkForUpdates()
{
    const UpdateService& service = updateService();
    // An empty address switches the check off.
    if (service.url.isEmpty())
        return;
    m_downloader = new FileDownloader(this);
    connect(m_downloader, &FileDownloader::finished, this, &MainWindow::onDownloadFinished);
    connect(m_downloader, &FileDownloader::errorOccurred, this, &MainWindow::onErrorOccurred);
    // Connected after onDownloadFinished, which Qt therefore calls first; the downloader is
    // deleted once the handler and its dialog are done and the event loop runs again.
    connect(m_downloader, &FileDownloader::finished, m_downloader, &QObject::deleteLater);
    m_downloader->setTransferTimeout(service.timeoutMs);
    m_downloader->setMaximumSize(kUpdateReplyLimit);
    QString error;
    // The answer goes into a member because the transfer goes on after this function has returned.
    m_downloader->download(service.url, &m_updateReply, error);
}

void MainWindow::onDownloadFinished()
{
    // Text that is not JSON gives an empty document and so an empty object, which the test below
    // reports. If the answer is a list, its first element counts.
    const QJsonDocument document = QJsonDocument::fromJson(m_updateReply);
    QJsonObject reply = document.object();
    if (document.isArray()) {
        const QJsonArray list = document.array();
        reply = list.isEmpty() ? QJsonObject() : list.first().toObject();
    }
    const auto unexpected = [this] {
        qDebug() << "Could't update, unexpected response\n" << m_updateReply.constData();
    };
    // A version the comparison cannot hold without wrapping is no answer.
    const QString remoteVersion = reply.value(QStringLiteral("version_installer")).toString();
    if (reply.isEmpty() || remoteVersion.isEmpty() || !version_string_valid(remoteVersion)) {
        unexpected();
        return;
    }
    // Kept in a member because onInstallerUpdated passes it on; it is cleared again when the
    // address is refused.
    m_installerUrl = reply.value(QStringLiteral("mac_app_installer")).toString();
    if (m_installerUrl.isEmpty()) {
        unexpected();
        return;
    }
    if (!trustedInstallerUrl(m_installerUrl, QUrl(updateService().url))) {
        qWarning() << "Ignoring the update's installer address" << m_installerUrl;
        m_installerUrl.clear();
        return;
    }
    const QString bundleVersion = getAppVersion();
    // The same version is no update either, so the dialog appears for a higher one only.
    if (version_string2int(bundleVersion) >= version_string2int(remoteVersion))
        return;
    UpdateDlg offer(bundleVersion, remoteVersion, this);
    if (offer.exec() != QDialog::Accepted)
        return;
    // The installer is expected at this path already; nothing is downloaded here.
    onInstallerUpdated(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                       + QStringLiteral("/quendal Installer"));
}

void MainWindow::onErrorOccurred(QString text)
{
    // Only logged: the check runs unasked at the start, so a missing network should not bring up a
    // message.
    qDebug() << "Couldn't check for updates, " << text;
}

void MainWindow::onInstallerUpdated(QString installerPath)
{
    // Without application bundles the installer is the executable itself.
    QProcess installer;
    installer.setProgram(installerPath);
    // The order is fixed by what the installer reads: first the folder of this program, then the
    // address.
    installer.setArguments({getAppPath(), m_installerUrl});
    if (installer.startDetached()) {
        // close() goes through closeEvent, so a save in progress still gets its question, and the
        // user can keep the window open although the installer is running.
        close();
        return;
    }
    // A detached start that fails leaves the process's error unset here.
    const QProcess::ProcessError error =
        installer.error() == QProcess::UnknownError ? QProcess::FailedToStart : installer.error();
    MessageBox::critical(this, QString::fromLatin1(kTitle), tr("Failed to update.\n\n%1").arg(error), true,
                         QMessageBox::Close, tr("CLOSE"), QString());
}
