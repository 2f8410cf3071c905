/*
 * Draws a loaded file's peak envelope with its time ruler, decibel scale and playhead, and turns
 * mouse input into playhead and zoom signals. Painting, hit testing and dragging share one mapping
 * between frames and pixels, made of the first visible frame, the frames per bar and the bar
 * pitch. The view does not scroll or zoom itself: it emits a signal and counts on the owner to
 * call setFramesToDraw before the signal returns. Setters store their values and call update(), so
 * drawing happens later in paintEvent, which fetches bars from the data objects and draws what
 * they return.
 */
#include "mainwaveform.h"

#include "audioprocessor.h"
#include "iconsize.h"
#include "waveformdata.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// Sized in pixels: the design's points are those of a 72 dpi desktop.
QFont scaleFont(int pixels)
{
    QFont font(QStringLiteral("PT Mono"));
    font.setPixelSize(pixels);
    return font;
}


constexpr int kTopMargin = 40;   // the time ruler
constexpr int kRightMargin = 47; // the decibel scale
constexpr int kScrollIntervalMs = 20;
// A press has to travel this far before it becomes a drag: from x = 100, a move to 102 still
// belongs to the click and 103 starts the drag.
constexpr int kDragThreshold = 3;
// Shared by the playhead's head and the ruler's minor ticks, so a change here moves both.
constexpr int kPlayheadTop = 33;
// A bar side at or below this level gets no point in the envelope, and a source bar with both
// sides there breaks the line.
constexpr float kSilent = 1e-9f;

// Below this level the logarithmic curve would be under -24 dB.
constexpr float kLogThreshold = 0.066f;
// Pixels between labelled ticks at the fitting zoom. majorStep keeps its result from this value up
// to, but not including, twice this value.
constexpr double kBaseStep = 80.0;

const QColor kFrameColour(0x84, 0x84, 0x84);
const QColor kGridColour(0x31, 0x31, 0x31);
const QColor kTextColour(0xC8, 0xC8, 0xC8);

// Heights of the decibel grid as fractions of the work area, from the top.
const struct
{
    // The fractions follow from logCurve: -12 dB gives 1 - 12/24 = 0.5 of the half height, which
    // is 0.25 or 0.75 of the whole. Entries must run from top to bottom, because decibelMarks
    // compares each label with the last one it kept.
    double fraction;
    const char* text;
} kDecibelLines[] = {{0.0625, "-3"}, {0.125, "-6"},  {0.25, "-12"}, {0.375, "-18"},
                     {0.625, "-18"}, {0.75, "-12"}, {0.875, "-6"}, {0.9375, "-3"}};

constexpr double kDecibelLabelY = 61.0; // baseline of "dB"
constexpr double kDecibelLabelSpacing = 12.0;

// Maps 0 dB to 1 and -24 dB to 0; an amplitude of 0.5, about -6 dB, gives about 0.75. The
// amplitude must be above 0, since the logarithm of 0 is minus infinity, and calcDb sees to that.
float logCurve(float amplitude)
{
    return 20.0f * std::log10(amplitude) / 24.0f + 1.0f;
}

// A pixel position far outside the view stays an int.
int toPixel(double x)
{
    // Casting a double beyond int's range is undefined in C++, so the clamp has to come before the
    // cast.
    return static_cast<int>(std::clamp(x, -1.0e6, 1.0e6));
}

} // namespace

float calcDb(float amplitude)
{
    // The negated comparison also catches NaN, which would pass a plain test for amplitude <= 0.
    if (!(amplitude > 0.0f))
        return 0.0f;
    if (amplitude > 1.0f)
        return 1.0f;
    if (amplitude > kLogThreshold)
        return logCurve(amplitude);
    // A straight line from 0 to the curve's own value at the threshold, about 0.016, so both
    // branches meet there. Half the threshold, 0.033, gives about 0.008.
    return amplitude * (logCurve(kLogThreshold) / kLogThreshold);
}

void MainWaveform::LaterDeleter::operator()(WaveformData* data) const
{
    // Deletion waits until deferred deletes are delivered. MainWindow's destructor sends them
    // itself before it deletes the engines that the data objects were built on.
    data->deleteLater();
}

MainWaveform::MainWaveform(QWidget* parent)
    : QWidget(parent)
    , m_playheadIcon(imageIcon(QStringLiteral(":/main/playhead.png")))
    , m_playheadDisabledIcon(imageIcon(QStringLiteral(":/main/playhead-disabled.png")))
    , m_scrollTimer(new QTimer(this))
{
    m_scrollTimer->setInterval(kScrollIntervalMs);
    connect(m_scrollTimer, &QTimer::timeout, this, &MainWaveform::scrollTimeline);
    // Moves now arrive without a pressed button too, which is why mouseMoveEvent first tests
    // m_dragging.
    setMouseTracking(true);
}

MainWaveform::~MainWaveform()
{
    m_scrollTimer->stop();
}

void MainWaveform::setWaveformData(AudioProcessor* source, AudioProcessor* result)
{
    // Everything tied to the former engines goes first, so a call with two null pointers is enough
    // to detach the view before its engines are released.
    m_sourceData.reset();
    m_resultData.reset();
    // The result engine belongs to the caller and may live on, so its connection is cut by handle;
    // the data objects' connections end with the objects.
    QObject::disconnect(m_resultChanges);
    m_audioFormat = QAudioFormat();
    m_duration = 0.0;

    if (source) {
        m_sourceData = WaveformDataPtr(new WaveformData(source, false, nullptr));
        m_audioFormat = source->audioFormat();
        double seconds = 0.0;
        source->duration(seconds);
        m_duration = std::max(0.0, seconds);
        // Queued delivery runs the slot in this widget's thread whichever thread emits the signal,
        // and update() may only be called there.
        connect(m_sourceData.get(), &WaveformData::waveformReady, this, &MainWaveform::updateWaveform,
                Qt::QueuedConnection);
        if (result) {
            m_resultData = WaveformDataPtr(new WaveformData(result, true, nullptr));
            m_resultChanges = connect(result, &AudioProcessor::anyParameterChanged, this,
                                      &MainWaveform::rebuildWaveform, Qt::QueuedConnection);
            connect(m_resultData.get(), &WaveformData::waveformReady, this, &MainWaveform::updateWaveform,
                    Qt::QueuedConnection);
        }
    }
    // countOfBars() is at least 2, so the division is defined. This fitting zoom is the reference
    // for majorStep and is set here alone; a resize leaves it as it was.
    m_fitFramesPerBar = static_cast<double>(totalFrames()) / countOfBars();
    update();
}

long long MainWaveform::setFramesToDraw(long long startFrame, double framesPerBar)
{
    if (m_resultData)
        m_resultData->pauseForaWhile();
    const double visible = countOfBars() * framesPerBar;
    const long long total = totalFrames();
    long long start = std::max(startFrame, 0LL);
    // Pulling back comes after the clamp to 0 and may go below it. With 1000 frames and 510
    // visible, a start of 700 becomes 490; with 300 frames in the file, a start of 0 becomes -210
    // and the file ends at the view's right end.
    if (static_cast<double>(start) + visible > static_cast<double>(total))
        start = static_cast<long long>(static_cast<double>(total) - visible);
    m_viewStart = start;
    m_framesPerBar = framesPerBar;
    update();
    return start;
}

void MainWaveform::setPlayheadPosition(long long frame)
{
    // The owner's position updates keep coming during a drag and would pull the playhead away from
    // the mouse.
    if (m_dragging || frame == m_playheadPosition)
        return;
    // Stored before the signal goes out, so a handler that calls getPlayheadPosition() reads the
    // new frame.
    m_playheadPosition = frame;
    if (frame < m_viewStart || static_cast<double>(frame) > static_cast<double>(m_viewStart) + visibleFrames())
        Q_EMIT playheadOutOfView(frame);
    update();
}

void MainWaveform::setColors(QColor source, QColor result, QColor background)
{
    m_sourceColor = source;
    m_resultColor = result;
    m_backgroundColor = background;
    update();
}

void MainWaveform::setBarsWidth(unsigned int barWidth, unsigned int gap)
{
    m_barWidth = barWidth;
    m_gap = gap;
    update();
}

void MainWaveform::enablePlayhead(bool enable)
{
    m_playheadEnabled = enable;
    update();
}

void MainWaveform::pauseResultWaveform(bool pause)
{
    if (!m_resultData)
        return;
    m_resultData->pause(pause);
    update();
}

void MainWaveform::pauseForaWhile()
{
    if (m_resultData)
        m_resultData->pauseForaWhile();
}

unsigned int MainWaveform::countOfBars() const
{
    // A view narrower than the decibel scale has no work area, not a negative one.
    const auto work = static_cast<unsigned int>(std::max(0, workAreaWidth()));
    // The division drops a bar that fits in part, and the two extra bars cover it and the shift of
    // a view that starts inside a bar. A work area of 803 pixels at a pitch of 5 gives 160 + 2 =
    // 162 bars.
    return work / pitch() + 2;
}

int MainWaveform::workAreaWidth() const
{
    return width() - kRightMargin;
}

int MainWaveform::workAreaHeight() const
{
    return height() - kTopMargin;
}

int MainWaveform::topMargin() const
{
    return kTopMargin;
}

int MainWaveform::rightMargin() const
{
    return kRightMargin;
}

double MainWaveform::majorStep(double framesPerBar, double fitFramesPerBar)
{
    if (!(framesPerBar > 0.0))
        return kBaseStep;
    const double step = kBaseStep * fitFramesPerBar / framesPerBar;
    // No file length known, or a view zoomed out beyond the fit after a resize.
    if (!std::isfinite(step) || step < kBaseStep)
        return kBaseStep;
    // Folds a wide step back into the range from 80 to 160. With a fit of 1000 frames per bar, a
    // zoom of 600 gives 133.3 and is kept, while 400 gives 200 and becomes 80 + 200 mod 80 = 120.
    if (step >= 2.0 * kBaseStep)
        return kBaseStep + std::fmod(step, kBaseStep);
    return step;
}

int MainWaveform::labelDecimals(double framesPerBar, double majorStep, unsigned int pitch, int sampleRate)
{
    if (!(framesPerBar > 0.0) || !(majorStep > 0.0) || pitch == 0 || sampleRate <= 0)
        return 0;
    // At 100 frames per bar, a step of 80 pixels, a pitch of 1 and 48000 Hz, a step lasts about
    // 0.167 s; log10(6) is about 0.78, so one decimal is needed. Steps of a second or more give 0
    // or less and are clamped to none.
    const double secondsPerStep = framesPerBar * majorStep / pitch / sampleRate;
    const double decimals = std::ceil(std::log10(1.0 / secondsPerStep));
    return static_cast<int>(std::clamp(decimals, 0.0, 3.0));
}

QString MainWaveform::timeLabel(double seconds, double durationSeconds, int decimals)
{
    decimals = std::clamp(decimals, 0, 3);
    if (durationSeconds <= 60.0)
        return QStringLiteral("%1s").arg(seconds, 0, 'f', decimals);

    // Clock times are truncated at every unit; the small allowance keeps a
    // fraction that binary cannot hold exactly (0.29) from losing a digit (.28).
    long long scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    // Whole units of the last shown decimal: 75.25 s with two decimals gives 7525, which splits
    // into 75 whole seconds and 25, shown as "01:15.25".
    const auto units = static_cast<long long>(std::floor(seconds * static_cast<double>(scale) + 1e-6));
    const long long whole = units / scale;
    const QLatin1Char zero('0');
    QString text = durationSeconds > 3600.0
        ? QStringLiteral("%1:%2:%3").arg(whole / 3600, 2, 10, zero).arg(whole / 60 % 60, 2, 10, zero)
              .arg(whole % 60, 2, 10, zero)
        : QStringLiteral("%1:%2").arg(whole / 60, 2, 10, zero).arg(whole % 60, 2, 10, zero);
    // The field width pads with zeros on the left, so 5 hundredths read ".05" and not ".5".
    if (decimals >= 1)
        text += QStringLiteral(".%1").arg(units % scale, decimals, 10, zero);
    return text;
}

std::vector<MainWaveform::DecibelMark> MainWaveform::decibelMarks(int height)
{
    std::vector<DecibelMark> marks;
    double lastText = kDecibelLabelY;
    for (const auto& line : kDecibelLines) {
        const double y = kTopMargin + (height - kTopMargin) * line.fraction;
        // Starting lastText at the "dB" baseline makes the first label keep clear of it as well.
        // At a height of 200 the upper -3 and -6 lie at 50 and 60 and are dropped, -12 at 80 is
        // kept, and the lowest -3 at 190 is too near the -6 at 180.
        if (y - lastText < kDecibelLabelSpacing)
            continue;
        marks.push_back({y, QString::fromLatin1(line.text)});
        lastText = y;
    }
    return marks;
}

void MainWaveform::updateWaveform(long long /*startFrame*/, long long /*durationInFrames*/)
{
    update();
}

void MainWaveform::rebuildWaveform()
{
    if (m_resultData) {
        m_resultData->reset();
        m_resultData->pauseForaWhile();
    }
    update();
}

void MainWaveform::scrollTimeline()
{
    // The timer repeats the last drag position outside the view. Each tick makes movePlayhead ask
    // for another piece of the file, until the position falls outside the file.
    if (!movePlayhead(m_scrollX, true))
        m_scrollTimer->stop();
}

void MainWaveform::paintEvent(QPaintEvent* /*event*/)
{
    // Only the envelope is antialiased: the grid's and the playhead's lines
    // lie on whole pixels and would blur over two.
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
    drawGrid(painter);

    // The data engine works in whole frames per bar.
    const auto framesPerBar = static_cast<long long>(m_framesPerBar);
    const unsigned int bars = countOfBars();
    // The grid is already painted here, so a view without data still shows its ruler and scale.
    if (framesPerBar < 1 || !hasData())
        return;

    painter.setClipRect(QRect(QPoint(0, kTopMargin), QPoint(width() - 49, height() + 39)));
    // Rounding down to a whole bar keeps the same frames in the same bar while the view scrolls,
    // so the peaks do not change shape. A start of 1234 at 100 frames per bar asks from 1200, and
    // drawWaveformEnvelop shifts the bars left for the 34 frames.
    const long long requestStart = std::max(0LL, m_viewStart / framesPerBar * framesPerBar);
    const long long requestFrames = static_cast<long long>(bars) * framesPerBar;
    std::vector<BAR> source;
    std::vector<BAR> result;
    if (m_sourceData)
        m_sourceData->waveform(requestStart, requestFrames, bars, source);
    if (m_resultData)
        m_resultData->waveform(requestStart, requestFrames, bars, result);
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawWaveformEnvelop(painter, requestStart, source, result);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The envelope's clip began below the ruler and would cut off the playhead's head, which
    // starts inside it.
    painter.setClipRect(QRect(QPoint(0, 0), QPoint(width() - 49, height() - 1)));
    const QRect head = playheadRect();
    if (!head.isValid())
        return;
    const QIcon& icon = m_playheadEnabled ? m_playheadIcon : m_playheadDisabledIcon;
    icon.paint(&painter, head, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    painter.setPen(m_playheadEnabled ? Qt::white : Qt::lightGray);
    const int lineX = head.left() + head.width() / 2;
    painter.drawLine(lineX, head.bottom() - 1, lineX, height());
}

void MainWaveform::drawGrid(QPainter& painter)
{
    const QPen saved = painter.pen();
    const int w = width();
    const int h = height();

    painter.setPen(kFrameColour);
    painter.drawLine(0, kTopMargin, w, kTopMargin);
    painter.drawLine(0, centreY(), w, centreY());
    painter.drawLine(0, h, w, h);
    painter.drawLine(w - kRightMargin, 0, w - kRightMargin, h);

    painter.setPen(kTextColour);
    painter.setFont(scaleFont(12));
    painter.drawText(QPointF(w - 32, kDecibelLabelY), QStringLiteral("dB"));
    for (const DecibelMark& mark : decibelMarks(h)) {
        painter.drawLine(QPointF(w - kRightMargin, mark.y), QPointF(w - 39, mark.y));
        painter.drawText(QPointF(w - 32, mark.y + 4), mark.text);
    }

    // Keeps the grid and time labels left of the decibel scale. The scale had to be drawn before
    // this clip, which would hide it.
    painter.setClipRect(QRect(QPoint(0, 0), QPoint(w - 49, h - 1)));
    const bool zoomed = m_framesPerBar > 0.0;
    if (zoomed) {
        painter.setPen(QPen(kGridColour, 1, Qt::DashLine));
        for (const auto& line : kDecibelLines) {
            const double y = kTopMargin + (h - kTopMargin) * line.fraction;
            painter.drawLine(QPointF(0, y), QPointF(w - kRightMargin, y));
        }
    }

    const double step = majorStep(m_framesPerBar, m_fitFramesPerBar);
    const int decimals = labelDecimals(m_framesPerBar, step, pitch(), sampleRate());
    // Grid lines keep to the same frames while the view scrolls.
    long long offsetPixels = 0;
    if (zoomed) {
        // With a step of 100 pixels, 50 frames per bar and a pitch of 5, a step is 1000 frames. A
        // view starting at frame 2300 is 300 frames past a grid line, so the first line goes 30
        // pixels left of the edge.
        const double framesPerStep = step * m_framesPerBar / pitch();
        const auto stepsBefore = static_cast<long long>(static_cast<double>(m_viewStart) / framesPerStep);
        const long long offsetFrames = m_viewStart - static_cast<long long>(static_cast<double>(stepsBefore) * framesPerStep);
        offsetPixels = static_cast<long long>(static_cast<double>(offsetFrames) * pitch() / m_framesPerBar);
    }

    painter.setFont(scaleFont(10));
    // The two extra steps cover the one begun left of the edge and the fraction the cast drops.
    const int steps = static_cast<int>(std::max(0, workAreaWidth()) / step) + 2;
    const int rate = sampleRate();
    for (int i = 0; i < steps; ++i) {
        const int x = toPixel(i * step - static_cast<double>(offsetPixels));
        if (zoomed) {
            painter.setPen(kGridColour);
            painter.drawLine(x, kTopMargin, x, h);
        }
        painter.setPen(kTextColour);
        painter.drawLine(x, 10, x, kTopMargin);
        for (int k = 1; k <= 4; ++k) {
            const int minor = x + static_cast<int>(k * step / 5.0);
            painter.drawLine(minor, kPlayheadTop, minor, kTopMargin);
        }
        if (!zoomed || rate <= 0)
            continue;
        const auto frame = static_cast<long long>(static_cast<double>(m_viewStart) + m_framesPerBar * x / pitch());
        // Left of a file shorter than the view there is no time to name.
        if (frame < 0)
            continue;
        const double seconds = static_cast<double>(frame) / rate;
        painter.drawText(QPointF(x + 5, 20), timeLabel(seconds, m_duration, decimals));
    }
    painter.setPen(saved);
}

void MainWaveform::drawWaveformEnvelop(QPainter& painter, long long requestStart, const std::vector<BAR>& source,
                                       const std::vector<BAR>& result)
{
    const auto framesPerBar = static_cast<long long>(m_framesPerBar);
    if (framesPerBar < 1)
        return;
    const long long step = pitch();
    const long long x0 = static_cast<long long>(m_gap) + (requestStart - m_viewStart) * step / framesPerBar;
    const double centre = centreY();
    const double half = halfHeight();
    const auto top = [&](float level) { return centre - calcDb(level) * half; };
    const auto bottom = [&](float level) { return centre + calcDb(level) * half; };

    // The pen zigzags from each bar's top to its bottom and on to the next
    // bar's top; only the latest point is kept.
    std::optional<QPointF> last;
    const auto addPoint = [&](const QPointF& point) {
        if (last)
            painter.drawLine(*last, point);
        last = point;
    };

    if (!source.empty()) {
        painter.setPen(m_sourceColor);
        for (size_t i = 0; i < source.size(); ++i) {
            const auto x = static_cast<double>(x0 + static_cast<long long>(i) * step);
            const BAR& bar = source[i];
            if (bar.positive > kSilent)
                addPoint({x, top(bar.positive)});
            if (bar.negative > kSilent)
                addPoint({x, bottom(bar.negative)});
            // Silence, or bars not computed yet, break the line.
            if (bar.positive <= kSilent && bar.negative <= kSilent)
                last.reset();
        }
    }

    if (!result.empty()) {
        // Without this, the result's line would begin at the source envelope's last point.
        last.reset();
        painter.setPen(m_resultColor);
        for (size_t i = 0; i < result.size(); ++i) {
            const auto x = static_cast<double>(x0 + static_cast<long long>(i) * step);
            // The source bar at the same index decides whether the result gets a point; the
            // result's own level sets only the height.
            const BAR known = i < source.size() ? source[i] : BAR{};
            if (known.positive > kSilent)
                addPoint({x, top(result[i].positive)});
            if (known.negative > kSilent)
                addPoint({x, bottom(result[i].negative)});
        }
    }
}

QRect MainWaveform::playheadRect() const
{
    if (!(m_framesPerBar > 0.0) || !hasData())
        return QRect();
    // The enabled icon gives the size for both icons, so drawing and hit testing use one rectangle
    // whichever is shown.
    const QSize size = iconSize(m_playheadIcon, 1);
    const int x = toPixel(frameToX(m_playheadPosition));
    return QRect(x - size.width() / 2, kPlayheadTop, size.width(), size.height());
}

bool MainWaveform::movePlayhead(int x, bool drag)
{
    const long long frame = xToFrame(x);
    // The false result matters to callers: scrollTimeline stops its timer on it, and
    // mouseReleaseEvent reports the last valid position instead.
    if (frame < 0 || frame > totalFrames())
        return false;
    if (frame < m_viewStart) {
        // The owner has to move the view during this call, because the next call reads m_viewStart
        // again. The pixel at m_gap maps exactly to the first visible frame, so that call cannot
        // enter this branch.
        Q_EMIT playheadOutOfView(frame);
        // The owner has moved the view: the playhead goes to its first bar.
        movePlayhead(static_cast<int>(m_gap), drag);
        return true;
    }
    const auto viewEnd = static_cast<long long>(static_cast<double>(m_viewStart) + visibleFrames());
    if (frame > viewEnd) {
        // Shifts the view by the overshoot: with a view from 1000 to 5000 and a frame of 5200, the
        // new start is 1200.
        Q_EMIT playheadOutOfView(m_viewStart + frame - viewEnd);
        movePlayhead(width() - 48, drag);
        return true;
    }
    m_playheadPosition = frame;
    update();
    if (drag)
        Q_EMIT playheadDragged(frame);
    else
        Q_EMIT playheadClicked(frame);
    return true;
}

void MainWaveform::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_playheadEnabled)
        return;
    const QRect head = playheadRect();
    if (!head.isValid())
        return;
    const QPoint at = event->localPos().toPoint();
    // A click anywhere in this strip moves the playhead; below it, just the playhead's own head
    // responds.
    const QRect rulerAndIcons(QPoint(0, 0), QPoint(width() - 48, head.bottom()));
    if (!head.contains(at) && !rulerAndIcons.contains(at))
        return;
    m_dragging = true;
    m_pressX = at.x();
    movePlayhead(at.x(), false);
}

void MainWaveform::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    const int x = event->localPos().toPoint().x();
    if (std::abs(x - m_pressX) < kDragThreshold)
        return;
    // Once the drag is under way, small moves count too.
    m_pressX = -5;
    movePlayhead(x, true);
    // A mouse held still outside the view sends no more moves, so the timer takes over the
    // scrolling.
    if (x < 0 || x > width() - kRightMargin) {
        m_scrollX = x;
        if (!m_scrollTimer->isActive())
            m_scrollTimer->start();
    } else {
        m_scrollTimer->stop();
    }
}

void MainWaveform::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging) {
        // Cleared before the signals, so a position the owner sets in reply is accepted again by
        // setPlayheadPosition.
        m_dragging = false;
        // Released beyond the file: the drag's last place is the final one.
        if (!movePlayhead(event->localPos().toPoint().x(), false))
            Q_EMIT playheadClicked(m_playheadPosition);
        // Sent after playheadClicked, so the owner has moved to the final frame before it resumes
        // playback.
        Q_EMIT playheadStopDraging();
    }
    m_scrollTimer->stop();
}

void MainWaveform::wheelEvent(QWheelEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (at.x() > width() - kRightMargin || at.y() < kTopMargin + 1) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->source() == Qt::MouseEventSynthesizedBySystem) {
        const int pixels = event->pixelDelta().y();
        if (pixels != 0)
            Q_EMIT zoomInOut(pixels);
        return;
    }
    // One notch of 15 degrees is one step; less is none.
    const int degrees = qRound(event->angleDelta().y() * 0.125);
    const int steps = degrees / 15;
    if (steps != 0)
        Q_EMIT zoomInOut(steps);
}

void MainWaveform::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Q_EMIT waveformSizeChanged();
}

unsigned int MainWaveform::pitch() const
{
    // At least 1, because countOfBars, the ruler and xToFrame divide by it and setBarsWidth
    // accepts two zeros.
    return std::max(1u, m_barWidth + m_gap);
}

long long MainWaveform::totalFrames() const
{
    const int rate = sampleRate();
    // The duration is the engine's frame count over the rate: rounding gives
    // that count back exactly.
    return rate > 0 ? std::llround(rate * m_duration) : 0;
}

double MainWaveform::visibleFrames() const
{
    return countOfBars() * m_framesPerBar;
}

int MainWaveform::sampleRate() const
{
    // 0 stands for an unknown rate; a negative rate from an unset format is folded into it.
    return std::max(0, m_audioFormat.sampleRate());
}

double MainWaveform::frameToX(long long frame) const
{
    if (!(m_framesPerBar > 0.0))
        return static_cast<double>(m_gap);
    return m_gap + static_cast<double>(frame - m_viewStart) * pitch() / m_framesPerBar;
}

long long MainWaveform::xToFrame(int x) const
{
    // m_gap is unsigned, so without the cast an x left of it would wrap to a huge number. With a
    // view start of 1000, 50 frames per bar, a pitch of 5 and a gap of 2, x = 22 gives frame 1200,
    // and frameToX leads back to 22.
    return m_viewStart
        + static_cast<long long>(static_cast<double>(x - static_cast<long long>(m_gap)) * m_framesPerBar / pitch());
}
