// The main window's waveform view: its level and ruler arithmetic, the
// playhead under the mouse and the wheel, and the envelope it paints of a
// clip generated for the test.
#include "audioprocessor.h"
#include "mainwaveform.h"
#include "qstringprint.h"
#include "screenshots.h"
#include "widgetevents.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// ----------------------------------------------------------- level scale

TEST(MainWaveformLevels, TheScaleMarksSitWhereTheirLabelsSay)
{
    const struct
    {
        float dB;
        float fraction;
    } cases[] = {{0.0f, 1.0f}, {-3.0f, 0.875f}, {-6.0f, 0.75f}, {-12.0f, 0.5f}, {-18.0f, 0.25f}};
    for (const auto& c : cases)
        EXPECT_NEAR(calcDb(std::pow(10.0f, c.dB / 20.0f)), c.fraction, 1e-5f) << c.dB << " dB";
}

TEST(MainWaveformLevels, OutOfRangeAmplitudesAreClamped)
{
    const struct
    {
        float amplitude;
        float fraction;
    } cases[] = {{0.0f, 0.0f}, {-0.5f, 0.0f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {1000.0f, 1.0f}, {std::nanf(""), 0.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(calcDb(c.amplitude), c.fraction) << c.amplitude;
}

TEST(MainWaveformLevels, TheCurveIsContinuousAndNeverFallsAsTheLevelRises)
{
    // Where the logarithmic part ends: -23.6 dB, about 1.6 % of the half height.
    const float atThreshold = 20.0f * std::log10(0.066f) / 24.0f + 1.0f;
    EXPECT_NEAR(calcDb(0.066f - 1e-6f), atThreshold, 1e-4f);
    EXPECT_NEAR(calcDb(0.066f + 1e-6f), atThreshold, 1e-4f);
    // Below it the level falls linearly to 0.
    EXPECT_NEAR(calcDb(0.033f), atThreshold / 2.0f, 1e-4f);

    float previous = calcDb(0.0f);
    for (int i = 1; i <= 12000; ++i) {
        const float amplitude = static_cast<float>(i) * 1e-4f;
        const float fraction = calcDb(amplitude);
        ASSERT_GE(fraction, previous) << "at " << amplitude;
        previous = fraction;
    }
}

// --------------------------------------------------------------- geometry

TEST(MainWaveformGeometry, CountOfBarsCoversTheWorkAreaAndStaysSaneWhenNarrow)
{
    const struct
    {
        int width;
        unsigned barWidth;
        unsigned gap;
        unsigned bars;
    } cases[] = {
        {900, 1, 0, 855}, // as the main window draws: one bar per pixel
        {900, 3, 2, 172}, // 853 / 5 + 2
        {52, 3, 2, 3},    {48, 1, 0, 3}, {47, 1, 0, 2},
        {30, 1, 0, 2},    {0, 1, 0, 2},  {100, 0, 0, 55}, // no pitch counts as one pixel
    };
    for (const auto& c : cases) {
        MainWaveform view;
        view.setBarsWidth(c.barWidth, c.gap);
        view.resize(c.width, 200);
        EXPECT_EQ(view.countOfBars(), c.bars) << c.width << " px, bars " << c.barWidth << "+" << c.gap;
    }
}

// ------------------------------------------------------------------ ruler

TEST(MainWaveformRuler, LabelsFollowTheLengthOfTheFile)
{
    const struct
    {
        double seconds;
        double duration;
        int decimals;
        const char* text;
    } cases[] = {
        {75.0, 75.0, 0, "01:15"},         {3600.0, 7200.0, 0, "01:00:00"},  {12.5, 20.0, 1, "12.5s"},
        {3.0, 20.0, 0, "3s"},             {1.25, 20.0, 2, "1.25s"},         {0.0, 60.0, 1, "0.0s"},
        {75.25, 100.0, 2, "01:15.25"},    {3661.5, 7200.0, 1, "01:01:01.5"}, {60.1, 75.0, 1, "01:00.1"},
        {0.29, 75.0, 2, "00:00.29"}, // 28.999... hundredths in binary
        {75.99, 100.0, 0, "01:15"},       // truncated, not rounded
        {75.999, 100.0, 2, "01:15.99"},   {36000.0, 40000.0, 0, "10:00:00"},
        {61.0, 3601.0, 3, "00:01:01.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWaveform::timeLabel(c.seconds, c.duration, c.decimals), QString::fromLatin1(c.text))
            << c.seconds << " s of " << c.duration << " s";
}

TEST(MainWaveformRuler, DecimalsTellTheStepsApart)
{
    const struct
    {
        double framesPerBar;
        double step;
        unsigned pitch;
        int rate;
        int decimals;
    } cases[] = {
        {441.0, 100.0, 1, 44100, 0}, // a second per step
        {441.0, 50.0, 1, 44100, 1},  // half a second
        {10.0, 100.0, 2, 44100, 2},  // 11 ms
        {1.0, 80.0, 1, 48000, 3},    // 1.7 ms
        {1.0, 80.0, 1, 480000, 3},   // never more than 3
        {4410.0, 100.0, 1, 44100, 0}, // ten seconds: never fewer than 0
        {0.0, 80.0, 1, 44100, 0},    // no zoom yet
        {441.0, 100.0, 1, 0, 0},     // no file
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWaveform::labelDecimals(c.framesPerBar, c.step, c.pitch, c.rate), c.decimals)
            << c.framesPerBar << " frames per bar, step " << c.step;
}

TEST(MainWaveformRuler, TheMajorStepGrowsWithTheZoomBetween80And160)
{
    const struct
    {
        double framesPerBar;
        double fit;
        double step;
    } cases[] = {
        {0.0, 100.0, 80.0},   // no zoom yet
        {100.0, 100.0, 80.0}, // fully zoomed out
        {100.0, 150.0, 120.0}, {100.0, 199.0, 159.2}, {100.0, 200.0, 80.0},
        {100.0, 250.0, 120.0}, {100.0, 400.0, 80.0},  {1.0, 1000.0, 80.0},
        {100.0, 0.0, 80.0},   // no fit known
        {200.0, 100.0, 80.0}, // zoomed out beyond the fit after a resize
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MainWaveform::majorStep(c.framesPerBar, c.fit), c.step, 1e-9)
            << c.framesPerBar << " frames per bar, fit " << c.fit;

    for (double zoom = 1.0; zoom < 500.0; zoom *= 1.01) {
        const double step = MainWaveform::majorStep(1000.0 / zoom, 1000.0);
        ASSERT_GE(step, 80.0) << zoom;
        ASSERT_LT(step, 160.0) << zoom;
    }
}

TEST(MainWaveformRuler, DecibelMarksTooCloseToTheLabelAboveAreSkipped)
{
    const auto texts = [](const std::vector<MainWaveform::DecibelMark>& marks) {
        std::vector<std::string> out;
        for (const auto& mark : marks)
            out.push_back(mark.text.toStdString() + "@" + std::to_string(mark.y));
        return out;
    };
    // 300 px: the centre at 170; the upper -3 (56.25) and -6 (72.5) lie
    // less than 12 px below "dB" at 61.
    EXPECT_EQ(texts(MainWaveform::decibelMarks(300)),
              (std::vector<std::string>{"-12@105.000000", "-18@137.500000", "-18@202.500000", "-12@235.000000",
                                        "-6@267.500000", "-3@283.750000"}));
    EXPECT_EQ(MainWaveform::decibelMarks(600).size(), 8u);
    // 120 px: 45, 50, 60, 70 are too close to "dB"; 90, 100 too close to each other.
    EXPECT_EQ(texts(MainWaveform::decibelMarks(120)),
              (std::vector<std::string>{"-18@90.000000", "-6@110.000000"}));
}

// ------------------------------------------------------------ the empty view

// Whether a pixel is the label text or tick colour rather than the background.
bool isText(QRgb pixel)
{
    return qRed(pixel) > 0x60 && qRed(pixel) == qBlue(pixel);
}

// Label text in the ruler's label rows, away from the major ticks.
int labelPixels(const QImage& image)
{
    int count = 0;
    for (int y = 8; y <= 22; ++y)
        for (int x = 0; x < image.width() - 49; ++x)
            if (isText(image.pixel(x, y)) && !isText(image.pixel(x, 30)))
                ++count;
    return count;
}

TEST(MainWaveformEmpty, ShowsTheGridOnlyAndIgnoresClicks)
{
    MainWaveform view;
    view.resize(900, 300);
    view.setColors(QColor(0xFFCB66), QColor(0x4A90E2), QColor(0x141414));
    view.setBarsWidth(1, 0);

    QSignalSpy clicks(&view, &MainWaveform::playheadClicked);
    sendMouse(view, QEvent::MouseButtonPress, QPoint(450, 20), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(450, 20), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(view.getPlayheadPosition(), 0);

    const QImage image = picture(view);
    image.save(screenshotPath(QStringLiteral("mainwaveform-empty.png")));
    EXPECT_EQ(labelPixels(image), 0) << "no time labels without a file";
    // Ticks but no grid lines below the ruler: the work area is background
    // apart from the centre line.
    EXPECT_TRUE(isText(image.pixel(80, 25)));
    EXPECT_EQ(image.pixel(80, 100), QColor(0x141414).rgb());
    EXPECT_EQ(image.pixel(300, 105), QColor(0x141414).rgb()) << "no dashed -12 dB line";
}

TEST(MainWaveformEmpty, TheWheelZoomsByWholeNotchesOverTheWorkAreaOnly)
{
    // No file is needed: the owner decides what a zoom step does.
    MainWaveform view;
    view.resize(900, 300);
    const struct
    {
        QPoint at;
        QPoint angle;
        QPoint pixels;
        bool trackpad;
        std::vector<double> zooms;
    } cases[] = {
        {{450, 150}, {0, -120}, {}, false, {-1.0}},
        {{450, 150}, {0, 240}, {}, false, {2.0}},
        {{450, 150}, {0, 60}, {}, false, {}},   // half a notch
        {{450, 150}, {0, -119}, {}, false, {-1.0}}, // 14.9 degrees round to a notch
        {{450, 150}, {120, 0}, {}, false, {}},  // sideways
        {{450, 150}, {0, 0}, {}, false, {}},
        {{450, 41}, {0, 120}, {}, false, {1.0}}, // just below the ruler
        {{450, 40}, {0, 120}, {}, false, {}},    // the ruler
        {{853, 150}, {0, 120}, {}, false, {1.0}},
        {{854, 150}, {0, 120}, {}, false, {}}, // the decibel scale
        {{450, 150}, {0, 30}, {0, 7}, true, {7.0}},
        {{450, 150}, {0, -30}, {0, -3}, true, {-3.0}},
        {{450, 150}, {30, 0}, {4, 0}, true, {}},
    };
    for (const auto& c : cases) {
        QSignalSpy zooms(&view, &MainWaveform::zoomInOut);
        QWheelEvent event(c.at, view.mapToGlobal(c.at), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false,
                          c.trackpad ? Qt::MouseEventSynthesizedBySystem : Qt::MouseEventNotSynthesized);
        QCoreApplication::sendEvent(&view, &event);
        std::vector<double> got;
        for (const auto& zoom : zooms)
            got.push_back(zoom.at(0).toDouble());
        EXPECT_EQ(got, c.zooms) << "at " << c.at.x() << "," << c.at.y() << " angle " << c.angle.y();
    }
}

// --------------------------------------------------------------- with a file

// Generated media (tests/shell/make_fixtures.sh): a 3 s mono clip at 44.1 kHz,
// a second of sine, a second of digital silence, then the sine's positive
// halves only; and 2 min 10 s at 8 kHz for clock-time labels.
QString clip(const char* name)
{
    return QStringLiteral(QUENDAL_SHELL_FIXTURES "/") + QString::fromLatin1(name);
}

// The playhead signals in the order they came.
struct PlayheadLog
{
    explicit PlayheadLog(MainWaveform& view)
    {
        QObject::connect(&view, &MainWaveform::playheadClicked, &context, [this](long long f) { add("clicked", f); });
        QObject::connect(&view, &MainWaveform::playheadDragged, &context, [this](long long f) { add("dragged", f); });
        QObject::connect(&view, &MainWaveform::playheadOutOfView, &context, [this](long long f) { add("out", f); });
        QObject::connect(&view, &MainWaveform::playheadStopDraging, &context, [this] { events.push_back("stop"); });
    }
    void add(const char* what, long long frame) { events.push_back(std::string(what) + " " + std::to_string(frame)); }
    QObject context; // the connections end with the log
    std::vector<std::string> events;
};

// A source colour pixel of the envelope, blended or not; the grid, the
// frame lines, the texts and the playhead are all grey.
bool isEnvelope(QRgb pixel)
{
    return qRed(pixel) - qBlue(pixel) > 40;
}

int envelopePixelsInColumn(const QImage& image, int x, int fromY, int toY)
{
    int count = 0;
    for (int y = fromY; y <= toY; ++y)
        if (isEnvelope(image.pixel(x, y)))
            ++count;
    return count;
}

// A 900 x 300 view on a waveform engine, as the main window sets it up: one
// bar per pixel, its colours, and an owner that moves the view wherever
// playheadOutOfView asks.
class LoadedWaveform : public ::testing::Test
{
protected:
    void SetUp() override { load(clip("waveform.wav")); }

    void load(const QString& path)
    {
        release();
        engine = std::make_unique<AudioProcessor>();
        ASSERT_TRUE(engine->setSourceFile(path, true, false)) << engine->getError().toStdString();
        ASSERT_TRUE(engine->initNodes(false, true, false, false)) << engine->getError().toStdString();
        ASSERT_TRUE(engine->pause());
        double seconds = 0.0;
        total = engine->duration(seconds);
        view = std::make_unique<MainWaveform>();
        view->resize(900, 300);
        view->setColors(QColor(0xFFCB66), QColor(0x4A90E2), QColor(0x141414));
        view->setBarsWidth(1, 0);
        view->setWaveformData(engine.get(), nullptr);
        QObject::connect(view.get(), &MainWaveform::playheadOutOfView, view.get(),
                         [this](long long frame) { viewStart = view->setFramesToDraw(frame, framesPerBar); });
        zoom(0, 100.0);
    }

    void zoom(long long start, double frames)
    {
        framesPerBar = frames;
        viewStart = view->setFramesToDraw(start, frames);
    }

    void TearDown() override { release(); }

    void release()
    {
        // The data objects go on the event loop and read the engine until then.
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (engine)
            engine->stop();
        engine.reset();
    }

    QTimer* scrollTimer() const { return view->findChild<QTimer*>(); }

    // Paints until the envelope reaches column x: the bars come in the background.
    QImage waitForEnvelopeAt(int x, int fromY, int toY)
    {
        QImage image;
        waitUntil(
            [&] {
                image = picture(*view);
                return envelopePixelsInColumn(image, x, fromY, toY) > 0;
            },
            20000);
        return image;
    }

    std::unique_ptr<AudioProcessor> engine;
    std::unique_ptr<MainWaveform> view;
    long long total = 0; // the engine's count of the file's frames
    long long viewStart = 0;
    double framesPerBar = 100.0;
};


TEST_F(LoadedWaveform, FramesToDrawKeepTheViewInsideTheFile)
{
    // 855 bars: 85500 frames at 100 per bar, 171000 at 200.
    ASSERT_NEAR(total, 3 * 44100, 500);
    const long long lastFullView = total - 85500;
    const struct
    {
        long long start;
        double framesPerBar;
        long long used;
    } cases[] = {
        {10000, 100.0, 10000},
        {-500, 100.0, 0},
        {lastFullView, 100.0, lastFullView},
        {lastFullView + 1, 100.0, lastFullView},
        {1000000, 100.0, lastFullView},
        {0, 200.0, total - 171000}, // longer than the file: negative
        {5000, 200.0, total - 171000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view->setFramesToDraw(c.start, c.framesPerBar), c.used) << c.start << " at " << c.framesPerBar;
}

TEST_F(LoadedWaveform, APressInTheRulerOrTheIconRowPlacesThePlayhead)
{
    // Frame = x * 100; the icon row ends at y 55, the work area at x 852.
    const struct
    {
        QPoint at;
        Qt::MouseButton button;
        long long frame; // -1: nothing happens
    } cases[] = {
        {{450, 20}, Qt::LeftButton, 45000}, {{300, 50}, Qt::LeftButton, 30000},
        {{300, 55}, Qt::LeftButton, 30000}, {{300, 56}, Qt::LeftButton, -1},  // the waveform below the icons
        {{300, 200}, Qt::LeftButton, -1},   {{852, 20}, Qt::LeftButton, 85200},
        {{853, 20}, Qt::LeftButton, -1},    // the decibel scale
        {{450, 20}, Qt::RightButton, -1},
    };
    for (const auto& c : cases) {
        view->setPlayheadPosition(0);
        PlayheadLog log(*view);
        sendMouse(*view, QEvent::MouseButtonPress, c.at, c.button);
        sendMouse(*view, QEvent::MouseButtonRelease, c.at, c.button);
        const std::vector<std::string> expected = c.frame < 0
            ? std::vector<std::string>{}
            : std::vector<std::string>{"clicked " + std::to_string(c.frame), "clicked " + std::to_string(c.frame),
                                       "stop"};
        EXPECT_EQ(log.events, expected) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(view->getPlayheadPosition(), c.frame < 0 ? 0 : c.frame);
    }

    view->enablePlayhead(false);
    PlayheadLog log(*view);
    sendMouse(*view, QEvent::MouseButtonPress, QPoint(450, 20), Qt::LeftButton);
    EXPECT_TRUE(log.events.empty()) << "a disabled playhead ignores the mouse";
}

TEST_F(LoadedWaveform, SmallMovesBeforeTheDragStartsAreIgnored)
{
    PlayheadLog log(*view);
    sendMouse(*view, QEvent::MouseButtonPress, QPoint(450, 20), Qt::LeftButton);
    sendMouse(*view, QEvent::MouseMove, QPoint(452, 20), Qt::NoButton, Qt::LeftButton);
    sendMouse(*view, QEvent::MouseMove, QPoint(453, 20), Qt::NoButton, Qt::LeftButton);
    sendMouse(*view, QEvent::MouseMove, QPoint(454, 20), Qt::NoButton, Qt::LeftButton);
    // Below the icon row too: a drag follows the pointer anywhere.
    sendMouse(*view, QEvent::MouseMove, QPoint(500, 250), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(log.events, (std::vector<std::string>{"clicked 45000", "dragged 45300", "dragged 45400",
                                                    "dragged 50000"}));
    // The engine reports positions meanwhile: the drag wins.
    view->setPlayheadPosition(10);
    EXPECT_EQ(view->getPlayheadPosition(), 50000);
    sendMouse(*view, QEvent::MouseButtonRelease, QPoint(500, 250), Qt::LeftButton);
    EXPECT_EQ(log.events.back(), "stop");
    EXPECT_FALSE(scrollTimer()->isActive());
}

TEST_F(LoadedWaveform, DraggingPastTheRightEdgeScrollsToTheEndAndTheReleaseReportsIt)
{
    PlayheadLog log(*view);
    sendMouse(*view, QEvent::MouseButtonPress, QPoint(800, 20), Qt::LeftButton);
    sendMouse(*view, QEvent::MouseMove, QPoint(890, 20), Qt::NoButton, Qt::LeftButton);
    // x 890 lies 3500 frames past the view's end at 85500: the view moves by
    // that much and the playhead goes to its right edge, x 852.
    EXPECT_EQ(log.events, (std::vector<std::string>{"clicked 80000", "out 3500", "dragged 88700"}));
    EXPECT_EQ(viewStart, 3500);
    ASSERT_TRUE(scrollTimer()->isActive());

    // Every 20 ms another step, until the next would pass the file's end
    // (3 s and a few ms: this holds for any end from 131000 to 134499).
    ASSERT_NEAR(total, 3 * 44100, 500);
    ASSERT_TRUE(waitUntil([&] { return !scrollTimer()->isActive(); }, 10000));
    EXPECT_EQ(viewStart, 45500);
    EXPECT_EQ(log.events.back(), "dragged 130700");
    long long previous = 0;
    int drags = 0;
    for (const std::string& event : log.events) {
        if (event.rfind("dragged ", 0) != 0)
            continue;
        const long long frame = std::stoll(event.substr(8));
        EXPECT_GT(frame, previous);
        previous = frame;
        ++drags;
    }
    EXPECT_EQ(drags, 13);

    const size_t before = log.events.size();
    QTest::qWait(100);
    EXPECT_EQ(log.events.size(), before) << "the timer stopped for good";

    sendMouse(*view, QEvent::MouseButtonRelease, QPoint(890, 20), Qt::LeftButton);
    ASSERT_EQ(log.events.size(), before + 2);
    EXPECT_EQ(log.events[before], "clicked 130700");
    EXPECT_EQ(log.events[before + 1], "stop");
    EXPECT_EQ(view->getPlayheadPosition(), 130700);
}

TEST_F(LoadedWaveform, DraggingPastTheLeftEdgeWithGapsScrollsToTheStart)
{
    // Bars 3 px wide with 2 px gaps: 20 frames per pixel, the first bar at x 2.
    view->setBarsWidth(3, 2);
    zoom(20000, 100.0);
    PlayheadLog log(*view);
    sendMouse(*view, QEvent::MouseButtonPress, QPoint(450, 20), Qt::LeftButton);
    sendMouse(*view, QEvent::MouseMove, QPoint(-20, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(log.events, (std::vector<std::string>{"clicked 28960", "out 19560", "dragged 19560"}));
    ASSERT_TRUE(waitUntil([&] { return !scrollTimer()->isActive(); }, 10000));
    // 440 frames a step, until the next would start before the file.
    EXPECT_EQ(viewStart, 200);
    EXPECT_EQ(view->getPlayheadPosition(), 200);
    sendMouse(*view, QEvent::MouseButtonRelease, QPoint(-20, 20), Qt::LeftButton);
    const std::vector<std::string> last(log.events.end() - 2, log.events.end());
    EXPECT_EQ(last, (std::vector<std::string>{"clicked 200", "stop"}));
}

TEST_F(LoadedWaveform, AnOutOfViewSignalNobodyAnswersLeavesThePlayheadAtTheEdge)
{
    view->setBarsWidth(3, 2);
    zoom(20000, 100.0);
    QObject::disconnect(view.get(), &MainWaveform::playheadOutOfView, nullptr, nullptr);
    PlayheadLog log(*view);
    sendMouse(*view, QEvent::MouseButtonPress, QPoint(450, 20), Qt::LeftButton);
    sendMouse(*view, QEvent::MouseMove, QPoint(-20, 20), Qt::NoButton, Qt::LeftButton);
    sendMouse(*view, QEvent::MouseButtonRelease, QPoint(-20, 20), Qt::LeftButton);
    EXPECT_EQ(log.events, (std::vector<std::string>{"clicked 28960", "out 19560", "dragged 20000", "out 19560",
                                                    "clicked 20000", "stop"}));
}

TEST_F(LoadedWaveform, APlayheadOutsideTheViewAsksToMoveIt)
{
    zoom(10000, 100.0); // frames 10000 to 95500 are shown
    QObject::disconnect(view.get(), &MainWaveform::playheadOutOfView, nullptr, nullptr);
    const struct
    {
        long long frame;
        std::vector<std::string> events;
    } cases[] = {
        {50000, {}}, {95500, {}}, {95501, {"out 95501"}}, {9999, {"out 9999"}}, {9999, {}}, // unchanged
        {10000, {}},
    };
    for (const auto& c : cases) {
        PlayheadLog log(*view);
        view->setPlayheadPosition(c.frame);
        EXPECT_EQ(log.events, c.events) << c.frame;
        EXPECT_EQ(view->getPlayheadPosition(), c.frame);
    }
}

TEST_F(LoadedWaveform, TheEnvelopeBreaksOnSilenceAndFollowsOneSidedBars)
{
    // 154 frames per bar: the whole clip in 855 bars, a second in 286 px.
    zoom(0, 154.0);
    view->setPlayheadPosition(66150); // 1.5 s, in the silence
    // Centre line at 170, half height 130: half scale (-6 dB) at 170 -+ 97.
    const QImage image = waitForEnvelopeAt(850, 41, 160);
    image.save(screenshotPath(QStringLiteral("mainwaveform-loaded.png")));
    ASSERT_GT(envelopePixelsInColumn(image, 850, 41, 160), 0) << "the bars never came";

    // The sine: filled from about 73 to 267, nothing beyond.
    for (int x = 10; x < 280; x += 15) {
        EXPECT_EQ(envelopePixelsInColumn(image, x, 41, 70), 0) << x;
        EXPECT_GT(envelopePixelsInColumn(image, x, 76, 264), 170) << x;
        EXPECT_EQ(envelopePixelsInColumn(image, x, 270, 299), 0) << x;
    }
    // The silence: no line bridges it.
    for (int x = 292; x < 567; ++x)
        EXPECT_EQ(envelopePixelsInColumn(image, x, 41, 299), 0) << x;
    // The positive halves: a line along their tops, nothing below the centre.
    for (int x = 580; x < 850; ++x) {
        EXPECT_GT(envelopePixelsInColumn(image, x, 70, 76), 0) << x;
        EXPECT_EQ(envelopePixelsInColumn(image, x, 80, 299), 0) << x;
    }
    EXPECT_GT(labelPixels(image), 0) << "time labels once a file is shown";
}

TEST_F(LoadedWaveform, ANarrowViewStillPaints)
{
    view->resize(30, 300);
    zoom(0, 100.0);
    EXPECT_EQ(view->countOfBars(), 2u);
    EXPECT_EQ(viewStart, 0);
    EXPECT_EQ(picture(*view).size(), QSize(30, 300));
}

// Columns of the ruler's major ticks, between the labels and the minor ticks.
std::vector<int> majorTicks(const QImage& image)
{
    std::vector<int> ticks;
    for (int x = 0; x < image.width() - 49; ++x)
        if (isText(image.pixel(x, 27)) && (ticks.empty() || ticks.back() < x - 1))
            ticks.push_back(x);
    return ticks;
}

TEST_F(LoadedWaveform, TheRulerTicksMoveWithTheAudio)
{
    load(clip("waveform-long.wav"));
    // Ten frames per bar at 8 kHz from 75 s: a labelled step of about 0.16 s.
    zoom(600000, 10.0);
    const QImage before = waitForEnvelopeAt(850, 41, 160);
    before.save(screenshotPath(QStringLiteral("mainwaveform-clock.png")));
    zoom(600000 + 500, 10.0); // 50 px further
    const QImage after = picture(*view);

    const std::vector<int> first = majorTicks(before);
    const std::vector<int> second = majorTicks(after);
    ASSERT_GE(first.size(), 5u);
    ASSERT_GE(second.size(), 5u);
    // Each tick still shown sits 50 px further left.
    int matched = 0;
    for (const int x : first) {
        if (x - 50 < 0)
            continue;
        bool found = false;
        for (const int y : second)
            found = found || std::abs(y - (x - 50)) <= 1;
        EXPECT_TRUE(found) << "tick at " << x;
        ++matched;
    }
    EXPECT_GE(matched, 4);
}

} // namespace
