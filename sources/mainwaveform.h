#pragma once

#include "bar.h"

#include <QAudioFormat>
#include <QColor>
#include <QIcon>
#include <QMetaObject>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class AudioProcessor;
class QPainter;
class QTimer;
class WaveformData;

// Fraction of the half height at which a linear peak amplitude (1.0 = full
// scale) is drawn: 0 dB at the top, -24 dB at the centre line on a
// logarithmic scale; the quietest levels fall linearly to 0 so the curve
// stays continuous and never rises as the level falls. Above full scale: 1.
float calcDb(float amplitude);

// The main window's large waveform: the loaded file's peak envelope on a
// decibel axis, a time ruler along the top, a decibel scale along the right
// edge and a playhead that a click or a drag in the ruler moves. The owner
// decides what is visible (setFramesToDraw) and answers playheadOutOfView by
// moving the view there.
class MainWaveform : public QWidget
{
    Q_OBJECT

public:
    // One label of the decibel scale: its height in pixels and its text.
    struct DecibelMark
    {
        double y = 0.0;
        QString text;
    };

    explicit MainWaveform(QWidget* parent = nullptr);
    ~MainWaveform() override;

    // Either may be null; a result engine is used only beside a source engine,
    // whose format and length it shares.
    void setWaveformData(AudioProcessor* source, AudioProcessor* result);
    // Returns the first frame actually shown: never below 0, and pulled back
    // so that the view ends at the file's end (negative when the view is
    // longer than the file). Frames per bar are whole numbers of at least 1.
    long long setFramesToDraw(long long startFrame, double framesPerBar);
    void setPlayheadPosition(long long frame);
    long long getPlayheadPosition() const { return m_playheadPosition; }
    void setColors(QColor source, QColor result, QColor background);
    void setBarsWidth(unsigned int barWidth, unsigned int gap);
    void enablePlayhead(bool enable);
    void pauseResultWaveform(bool pause);
    void pauseForaWhile();

    // Bars that cover the work area, two more than fit whole; at least 2.
    unsigned int countOfBars() const;
    int workAreaWidth() const;
    int workAreaHeight() const;
    int topMargin() const;   // the time ruler's height
    int rightMargin() const; // the decibel scale's width

    // The ruler's arithmetic. Distance in pixels between labelled ticks:
    // from 80 at the fitting zoom it grows with the zoom and falls back to 80
    // whenever it would reach 160.
    static double majorStep(double framesPerBar, double fitFramesPerBar);
    // Decimals the labels need to tell steps apart, 0 to 3.
    static int labelDecimals(double framesPerBar, double majorStep, unsigned int pitch, int sampleRate);
    // "01:15", "01:00:00" or "12.5s", by the length of the file; clock
    // times get the fraction of the second as ".25".
    static QString timeLabel(double seconds, double durationSeconds, int decimals);
    // The decibel scale's labels that fit below "dB" and each other on a
    // view of this height, from the top.
    static std::vector<DecibelMark> decibelMarks(int height);

Q_SIGNALS:
    void playheadClicked(long long frame);
    void playheadDragged(long long frame);
    void playheadStopDraging();
    // The frame at which the view should start so that the playhead is seen.
    void playheadOutOfView(long long frame);
    void waveformSizeChanged();
    void zoomInOut(double steps);

public Q_SLOTS:
    void updateWaveform(long long startFrame, long long durationInFrames);
    void rebuildWaveform();
    void scrollTimeline();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void drawGrid(QPainter& painter);
    void drawWaveformEnvelop(QPainter& painter, long long requestStart, const std::vector<BAR>& source,
                             const std::vector<BAR>& result);
    // Empty while nothing is drawn (no data or no zoom yet).
    QRect playheadRect() const;
    // Places the playhead at x, moving the view through playheadOutOfView
    // when x lies beyond it; false for a place outside the file.
    bool movePlayhead(int x, bool drag);

private:
    // The worker of a data object may still be running: it goes on the event
    // loop, after whatever is queued for it.
    struct LaterDeleter
    {
        void operator()(WaveformData* data) const;
    };
    using WaveformDataPtr = std::unique_ptr<WaveformData, LaterDeleter>;

    unsigned int pitch() const;
    long long totalFrames() const;
    double visibleFrames() const;
    int sampleRate() const;
    int centreY() const { return topMargin() + workAreaHeight() / 2; }
    int halfHeight() const { return workAreaHeight() / 2; }
    double frameToX(long long frame) const;
    long long xToFrame(int x) const;
    bool hasData() const { return m_sourceData || m_resultData; }

    long long m_viewStart = 0;
    double m_framesPerBar = 0.0;
    long long m_playheadPosition = 0;
    QColor m_sourceColor;
    QColor m_resultColor;
    QColor m_backgroundColor;
    QIcon m_playheadIcon;
    QIcon m_playheadDisabledIcon;
    bool m_playheadEnabled = true;
    unsigned int m_barWidth = 3;
    unsigned int m_gap = 2;
    WaveformDataPtr m_sourceData;
    WaveformDataPtr m_resultData;
    QMetaObject::Connection m_resultChanges;
    QAudioFormat m_audioFormat;
    double m_duration = 0.0;
    bool m_dragging = false;
    int m_pressX = 0;
    QTimer* m_scrollTimer; // child of the view
    int m_scrollX = 0;
    double m_fitFramesPerBar = 0.0;
};
