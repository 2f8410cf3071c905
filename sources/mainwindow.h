#pragma once

#include "audioprocessor.h"
#include "pipelinestate.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <memory>

class QAction;
class QGestureEvent;
class EffectUIContainer;
class FileDownloader;
class FilterAudioUnit;

namespace Ui {
class MainWindow;
}

// The only window: it owns the engines of the loaded file (the main engine
// with the effect chain, the audio output and the output file; the video
// preview engine; the waveform engine) and every control the user works
// with: import, transport, zoom, saving, undo and the output gain.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The shared height of preview and waveform as the waveform's stretch,
    // from the preview's stretch, both heights at the start of a divider
    // drag and the drag's vertical travel.
    static int dividedStretch(int previewStretch, int previewHeight, int waveformHeight, int dy);
    // The zoom slider's value for a pinch that started at `startValue` and
    // has reached the scale factor.
    static int pinchZoomValue(int startValue, double totalScaleFactor, int pageStep);
    // The zoom slider's position as frames per bar: one at the slider's
    // maximum, nearly `maximum` at its low end, along a logarithmic curve.
    static long long scaleValue(int value, int minimum, int maximum, double durationSeconds);
    // How much of a save is done, 0 to 1: the written position counts from
    // the audio's first frame, which need not be the file's time zero.
    static double saveShare(long long position, long long startFrame, long long durationFrames);
    // A position as the transport labels show it.
    static QString clockText(double seconds);

    void calcVisibility();

    static QString getAppVersion();
    static QString getAppPath();

public Q_SLOTS:
    void importFile(QString path);
    void hidePreviews(bool hide);
    void previewSplitterDragStarted();
    void previewSplitterDragged(int dy);
    void setTitleText(QString text);
    void updateUndoRedoMenu();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void on_buttonImport_clicked();
    void on_buttonSave_clicked();
    void on_buttonInfo_clicked();
    void on_btnCancel_clicked();
    void on_buttonPlay_clicked();
    void on_buttonBegin_clicked();
    void on_buttonEnd_clicked();
    void on_buttonRewind_clicked();
    void on_buttonForward_clicked();
    void on_sliderScale_valueChanged(int value);
    void on_scrollerPosition_valueChanged(int value);
    void on_buttonClose_clicked();
    void on_buttonMinimize_clicked();
    void on_buttonMaximize_clicked();

    void updatePosition();
    void updateLevel();
    void onEndOfStream();
    void processingLatency(double progress);
    void updateFrame(QImage image);
    void syncWaveformPosition(long long frame);
    void changePlayhead(long long frame);
    void startChangingPlayhead(long long frame);
    void stopChangingPlayhead();
    void updateSliders();
    void zoomInOut(double steps);

private:
    // Named like the form's slots, but no form object has them: the keys, the
    // menu and the gain widget reach them by explicit connections, and
    // keeping them out of the slot list keeps the form from looking for them.
    void on_buttonStepLeft_clicked();
    void on_buttonStepRight_clicked();
    void on_buttonUndo_clicked();
    void on_buttonRedo_clicked();
    void on_outputGain_changed(float dB);

    bool gestureEvent(QGestureEvent* event);
    void createShortcuts();
    void createMenu();
    void setupTitle();
    void setPlayPauseSkin(bool pause);
    void setupSliders(bool reset);
    // Sizes the scroller for the zoom; returns the frames the view shows.
    long long fitScroller(long long scale);
    // The view from `start` as far as it allows, the scroller on its first frame.
    void showWaveformFrom(long long start, long long scale);
    long long getScaleValue() const;
    void setCurrentPosition(long long frame, bool skimming);
    void setCurrentPosition(double seconds, bool skimming);
    bool initWaveformProcessing(const QString& path, int audioStream);
    void failImport(const QString& text);
    void showNoFile();
    void stopEngines();
    void releaseEngines();
    void showError(const QString& text);
    void finishSave();
    void leaveWriting();
    bool isWriting() const;
    bool hasVideo() const { return m_videoProcessor != nullptr; }
    double positionSeconds() const;
    double durationSeconds() const;

    bool m_importing = false; // an import runs, perhaps inside one of its dialogs
    std::unique_ptr<AudioProcessor> m_processor;
    std::unique_ptr<AudioProcessor> m_waveformProcessor;
    std::unique_ptr<AudioProcessor> m_resultProcessor; // no road creates it; released like the others
    std::unique_ptr<AudioProcessor> m_videoProcessor;
    QString m_fileSuffix;
    QString m_filePath;
    QTimer m_levelTimer;
    QTimer m_positionTimer;
    bool m_resumeAfterDrag = false;
    QRect m_previewRectAtDrag;
    QRect m_waveformRectAtDrag;
    bool m_latencyWatchArmed = true;
    double m_latencyProgressAtArm = 0.0;
    QElapsedTimer m_latencyClock;
    int m_pinchStartZoom = 0;
    QString m_playStyle; // the form's; the pause images replace it while playing
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    std::unique_ptr<Ui::MainWindow> m_ui;

    // --- Update check --------------------------------------------------------
public:
    // For tests, which run a service of their own: the address of the check
    // (empty: no check), the time-out of its transfer and how long after the
    // window's start it asks. The program keeps the build's address, 15 s
    // and 2 s.
    static void setUpdateService(const QString& url, int timeoutMs, int startDelayMs = 2000);
    static int updateCheckDelayMs();

private Q_SLOTS:
    void checkForUpdates();
    void onDownloadFinished();
    void onErrorOccurred(QString text);
    void onInstallerUpdated(QString installerPath);

private:
    QPointer<FileDownloader> m_downloader;
    QByteArray m_updateReply;
    QString m_installerUrl;
};
