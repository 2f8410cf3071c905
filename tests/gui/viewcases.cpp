// Effect units first: they bring TBB and OpenCV, which Qt's keywords break.
#include "AudioUnit.h"
#include "DenoiseUnit.h"
#include "Frisset.h"
#include "Plosik.h"
#include "ReverixAI.h"
#include "Zephrin.h"
#include "PassThroughNetwork.h"

#include "viewcases.h"

#include "effectviews.h"

#include <QAudioFormat>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace {

// The log is held by reference inside ScriptedUnit, so a caller that passes one must keep it alive
// as long as the unit. With null the plain Unit is built, without the logging overrides.
template <class Unit>
std::unique_ptr<AUBase> makeUnit(PropertyLog* log)
{
    if (log != nullptr)
        return std::make_unique<ScriptedUnit<Unit>>(*log);
    return std::make_unique<Unit>();
}

// The network is swapped while the concrete type is still known; the caller gets an AUBase. There
// is no log parameter, so property calls on these units go unrecorded.
template <class Unit>
std::unique_ptr<AUBase> makeNeuralUnit(const char* network)
{
    auto unit = std::make_unique<Unit>();
    unit->remover().useNetwork(passThroughNetwork(network));
    return unit;
}

// ReverixAI takes the network directly instead of through remover(), so it cannot share the
// template above.
std::unique_ptr<AUBase> makeNeuralEchoUnit()
{
    auto unit = std::make_unique<ReverixAI>();
    unit->useNetwork(passThroughNetwork("reverix_ai"));
    return unit;
}

// The entries are positional and must follow the field order of ViewCase. The property ids share
// one integer type, so two swapped ids would still compile and send a test to the wrong property.
std::vector<ViewCase> buildCases()
{
    using N = NeuralRemover;
    return {
        {"Zephrin", "ZephrinView", "Zephrin AI", N::kLevel, N::kPeakHold, N::kSnapshot, N::kSnapshotFrames,
         N::kFramesPerBar, N::kSlowWarning, 0.0, 0.0, {}, makeUnit<Zephrin>,
         [] { return makeNeuralUnit<Zephrin>("zephrin"); }},
        {"Plosik", "PlosikView", "Plosik AI", N::kLevel, N::kPeakHold, N::kSnapshot, N::kSnapshotFrames,
         N::kFramesPerBar, N::kSlowWarning, 0.0, 0.0, {}, makeUnit<Plosik>,
         [] { return makeNeuralUnit<Plosik>("plosik"); }},
        {"Frisset", "FrissetView", "Frisset AI", N::kLevel, N::kPeakHold, N::kSnapshot, N::kSnapshotFrames,
         N::kFramesPerBar, N::kSlowWarning, 0.0, 0.0, {}, makeUnit<Frisset>,
         [] { return makeNeuralUnit<Frisset>("frisset"); }},
        {"ReverixAI", "ReverixViewAI", "Reverix AI", kPropertyId_LevelReverixAI, kPropertyId_PeakHoldReverixAI,
         kPropertyId_SnapshotReverixAI, kPropertyId_SnapshotFramesReverixAI, kPropertyId_FramesPerBarReverixAI,
         kPropertyId_SlowWarningReverixAI, 0.0, 0.0, {kPropertyId_EnableHighs, kPropertyId_HighMixType2},
         makeUnit<ReverixAI>, makeNeuralEchoUnit},
        {"Reverix", "ReverixView", "Reverix", kPropertyId_LevelReverix, kPropertyId_PeakHoldReverix,
         kPropertyId_SnapshotReverix, kPropertyId_SnapshotFramesReverix, kPropertyId_FramesPerBarReverix, 0, -24.0,
         0.0, {}, makeUnit<ReverixAU>, [] { return makeUnit<ReverixAU>(nullptr); }},
        {"Hushara", "HusharaView", "Hushara", kPropertyId_LevelHushara, kPropertyId_PeakHoldHushara,
         kPropertyId_SnapshotHushara, kPropertyId_SnapshotFramesHushara, kPropertyId_FramesPerBarHushara, 0, -24.0,
         0.0, {}, makeUnit<DenoiseUnit>, [] { return makeUnit<DenoiseUnit>(nullptr); }},
    };
}

} // namespace

const std::vector<ViewCase>& viewCases()
{
    // Built on the first call and kept until the program ends, so references to the cases stay
    // valid between tests.
    static const std::vector<ViewCase> cases = buildCases();
    return cases;
}

namespace {

constexpr int kFeedRate = 44100;
// 512 frames last about 11.6 ms at 44.1 kHz; feeding can stop only on such a block boundary.
constexpr unsigned int kFeedBlock = 512;

} // namespace

// Keeps a reference, so the unit must outlive the feeder. Construction already initializes the
// unit, which has to happen before the first Render.
SoundFeeder::SoundFeeder(AUBase& unit)
    : m_unit(unit)
{
    QAudioFormat format;
    format.setSampleRate(kFeedRate);
    format.setChannelCount(2);
    format.setSampleSize(32);
    format.setSampleType(QAudioFormat::Float);
    m_unit.Initialize(format);
}

void SoundFeeder::renderBlock()
{
    // Syllables: a few harmonics under a rising and falling envelope, with
    // short pauses, so that the strip shows shape and the meter moves.
    std::vector<float> left(kFeedBlock), right(kFeedBlock), outLeft(kFeedBlock), outRight(kFeedBlock);
    for (unsigned int i = 0; i < kFeedBlock; ++i) {
        // Time counts from the feeder's first frame, not from the block's, so the sound runs on
        // without a jump between blocks and between calls.
        const double t = double(m_position + i) / kFeedRate;
        // Position within a 0.45 s syllable, from 0 up to 1. The envelope covers the first 0.8 of
        // it (0.36 s) and the remaining 0.09 s is silent: t = 0.63 gives 0.4, the envelope's peak
        // of 1.
        const double syllable = std::fmod(t, 0.45) / 0.45;
        const double envelope = syllable < 0.8 ? std::sin(M_PI * syllable / 0.8) : 0.0;
        const double pitch = 140.0 + 30.0 * std::sin(2.0 * M_PI * 0.7 * t);
        double s = 0.0;
        for (int h = 1; h <= 5; ++h)
            s += std::sin(2.0 * M_PI * pitch * h * t) / h;
        // The harmonics' weights 1 + 1/2 + ... + 1/5 add up to about 2.28, so the left channel
        // stays below 0.8 and the right below 0.69: no clipping at the input.
        left[i] = float(0.35 * envelope * s);
        right[i] = float(0.3 * envelope * s);
    }
    const std::vector<AudioBuffer> in{{left.data()}, {right.data()}};
    const std::vector<AudioBuffer> out{{outLeft.data()}, {outRight.data()}};
    // The timestamp is the block's first frame, so the position advances only after the call. The
    // rendered output is dropped; what matters is what the unit publishes to its view.
    m_unit.Render(in, out, AudioTimeStamp{double(m_position)}, kFeedBlock);
    m_position += kFeedBlock;
    QCoreApplication::processEvents();
}

void SoundFeeder::feed(double seconds)
{
    // The end is relative to the current position and whole blocks are rendered, so a call may
    // overshoot: 2.5 s from the start is 110250 frames, reached after 216 blocks at 110592. There
    // is no sleep here, so it runs as fast as the unit renders.
    const auto end = m_position + static_cast<std::size_t>(seconds * kFeedRate);
    while (m_position < end)
        renderBlock();
}

// The condition is tested before the first block, so nothing is rendered if it already holds. A
// condition that stays false turns this into a timed run.
bool SoundFeeder::feedUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return done();
        renderBlock();
        QThread::msleep(5); // about real time
    }
    return true;
}

std::uint32_t noiseModelSize(AUBase& unit)
{
    // Stays 0 if the unit leaves it untouched; the call's result is not checked.
    unsigned int size = 0;
    unsigned char writable = 0;
    unit.GetPropertyInfo(kPropertyId_NoiseModelHushara, 0, 0, size, writable);
    return size;
}

// Unlike feedUntil(), this renders no sound, so it suits conditions that the event loop alone can
// bring about.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Keeps the wait from spinning at full load when no events are pending.
        QThread::msleep(2);
    }
    return true;
}

std::unique_ptr<QWidget> createView(AUBase& unit)
{
    registerEffectViews();
    // Remains null if the unit provides no view, and the result is then an empty pointer that
    // callers should test.
    QWidget* view = nullptr;
    unit.GetProperty(kPropertyId_CreateView, 0, 0, &view);
    return std::unique_ptr<QWidget>(view);
}

void isolateSettings()
{
    static QTemporaryDir folder;
    // The initializer of a static runs once, so later calls leave the path alone. It must run
    // before a QSettings object is created, hence the call in userSettings().
    static const bool once = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        return true;
    }();
    Q_UNUSED(once);
}

namespace {

// As the views open it.
std::unique_ptr<QSettings> userSettings()
{
    isolateSettings();
    return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("tessaly"),
                                       QStringLiteral("quendal_settings"));
}

} // namespace

void setShowTips(const QString& group, bool show)
{
    // The temporary QSettings is destroyed at the end of the statement, which writes the change
    // out, so a view opened next can read it.
    userSettings()->setValue(group + QStringLiteral("/showTips"), show);
}

void forgetShowTips(const QString& group)
{
    // Removes the whole group, not just showTips: other keys stored under the effect's name go
    // too.
    userSettings()->remove(group);
}

QVariant showTipsSetting(const QString& group)
{
    return userSettings()->value(group + QStringLiteral("/showTips"));
}

void setQuietly(AUBase& unit, std::initializer_list<std::pair<int, float>> values)
{
    for (const auto& [id, value] : values)
        unit.SetParameter(id, value, nullptr);
}

void turnWheel(QWidget* widget, QPointF at, int notches)
{
    // Qt counts wheel angle in eighths of a degree, and 120 is one usual notch of 15 degrees. Two
    // notches give 240; negative counts turn the other way.
    QWheelEvent event(at, widget->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

void turnWheel(QWidget* widget, int notches)
{
    // QRectF keeps the half pixel that QRect::center() would drop: a 25 px wide widget is hit at
    // 12.5, not 12.
    turnWheel(widget, QRectF(widget->rect()).center(), notches);
}

void clickAt(QWidget* widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void click(QWidget* widget)
{
    clickAt(widget, widget->rect().center());
}
