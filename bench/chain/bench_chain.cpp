// Drives the processing engine without windows exactly as a save does: the
// source file, the chosen effects with their strengths (a noise sample where
// the noise reducer is on), the output file. Prints the real-time factor and
// the peak memory, and leaves the repaired file.
//
//   bench_chain                  a 6 s clip: all effects, then each alone
//   bench_chain --full           the 60 s 48 kHz stereo MP4 with video
//   bench_chain <file> [--full]  that file instead of a generated one
//   ... --all                    only the save with all effects (long files)
#include "AUBase.h"
#include "audioprocessor.h"
#include "filteraudiounit.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The position in this table is the effect number used throughout: effects() returns its nodes in
// the same order, and saveWith tests for number 3, the room noise entry. A change of order has to
// be made in all three places.
const char* const kEffectNames[] = {"wind", "pops", "rustle", "room noise", "echo", "echo AI", "level"};
constexpr int kEffectCount = 7;

// Entries can be null, so the vector keeps its seven positions even when an effect is absent, and
// callers test each pointer before use.
std::vector<FilterAudioUnit*> effects(const AudioProcessor& engine)
{
    return {engine.getZephrinWrapper(), engine.getPlosikWrapper(),  engine.getFrissetWrapper(),
            engine.getHusharaWrapper(), engine.getReverixWrapper(), engine.getReverixAIWrapper(),
            engine.getEvenorWrapper()};
}

bool makeClip(const QString& path, int seconds)
{
    // Two generated inputs are mapped into one file: a 25 fps test picture and a stereo track
    // whose channel expressions are separated by the bar. For 6 seconds that gives 150 pictures
    // and 288000 samples per channel. The left tone swells and fades while the right one stays
    // steady, and both carry a little noise.
    const QStringList args = {
        "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", QString("testsrc2=size=320x240:rate=25:duration=%1").arg(seconds),
        "-f", "lavfi", "-i",
        QString("aevalsrc=0.3*sin(220*2*PI*t)*(1+0.5*sin(3*t))+0.05*(random(0)-0.5)|"
                "0.3*sin(330*2*PI*t)+0.05*(random(1)-0.5):s=48000:d=%1").arg(seconds),
        "-map", "0", "-map", "1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-b:a", "160k", path};
    // The call blocks until ffmpeg exits. A missing program or a crash gives a negative result, so
    // both count as failure just like a non-zero exit code.
    return QProcess::execute(QStringLiteral("ffmpeg"), args) == 0;
}

// The value is the high-water mark of the whole process and never falls. Since the save with all
// effects runs first, the figures printed for later saves cannot drop below its peak.
double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// One save with the effects in `on` switched on at their default strengths.
bool saveWith(const QString& source, const QString& target, const std::vector<int>& on, double& realTimeFactor,
              int* switchedOn = nullptr)
{
    // Each save builds its own engine, so no switched-on effect or learned noise sample carries
    // over from the save before.
    AudioProcessor engine;
    if (!engine.setSourceFile(source, true, false) || !engine.initNodes(false, false, false, true)) {
        std::printf("cannot open %s: %s\n", qPrintable(source), qPrintable(engine.getError()));
        return false;
    }
    const std::vector<FilterAudioUnit*> nodes = effects(engine);
    int count = 0;
    for (int index : on) {
        // With several effects requested, a missing one is skipped and left out of the count.
        // Requested alone it fails the save, since the result would be a plain copy timed under
        // the effect's name.
        if (!nodes[static_cast<size_t>(index)]) {
            std::printf("the %s effect is not in this build's chain\n", kEffectNames[index]);
            if (on.size() == 1)
                return false;
            continue;
        }
        ++count;
        AUBase* unit = nodes[static_cast<size_t>(index)]->getAudioUnit();
        if (index == 3) {
            // The noise reducer learns from the audio that follows a sample request.
            std::int32_t answer = 0;
            // The property call fills in a number that is handed straight back as the sample
            // parameter, so the request has to come before the parameter is set.
            unit->GetProperty(kPropertyId_NewNoiseSample, 0, 0, &answer);
            unit->SetParameter(kParameterId_Sample, static_cast<float>(answer), nullptr);
        }
        unit->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    }
    engine.pause();
    engine.abort();
    engine.setCurrentPosition(0, false, false);
    if (!engine.setTargetFile(target))
        return false;
    engine.enablePlayer(false);

    QEventLoop loop;
    // Connected before play() starts, so the signal has a receiver from the outset. The loop below
    // ends through this signal.
    QObject::connect(&engine, &AudioProcessor::endOfStream, &loop, &QEventLoop::quit);
    const auto started = std::chrono::steady_clock::now();
    if (!engine.play()) {
        std::printf("save failed to start: %s\n", qPrintable(engine.getError()));
        return false;
    }
    loop.exec();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The error is read before the engine is stopped but acted on only afterwards, so a failed
    // save also goes through stop() and disableWriter().
    const QString error = engine.getError();
    engine.stop();
    engine.disableWriter();
    if (!error.isEmpty()) {
        std::printf("save failed: %s\n", qPrintable(error));
        return false;
    }
    double seconds = 0.0;
    engine.duration(seconds);
    // A save that takes 3 s for 6 s of audio gives 0.5. An unknown or zero duration gives 0
    // instead of a division by zero.
    realTimeFactor = seconds > 0.0 ? elapsed / seconds : 0.0;
    if (switchedOn)
        *switchedOn = count;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // removeAll returns how many entries it took out, so the flags may stand anywhere on the
    // command line and the first argument left over is the source file.
    const bool full = args.removeAll(QStringLiteral("--full")) > 0;
    const bool allOnly = args.removeAll(QStringLiteral("--all")) > 0;
    const QString folder = QDir::temp().filePath(QStringLiteral("quendal_bench_chain"));
    QDir().mkpath(folder);

    QString source;
    if (!args.isEmpty()) {
        source = args.first();
    } else {
        const int seconds = full ? 60 : 6;
        source = QDir(folder).filePath(QString("clip_%1s.mp4").arg(seconds));
        // A clip from an earlier run is reused. Its length is part of the name, so the 6 s and 60
        // s clips do not replace each other.
        if (!QFileInfo::exists(source) && !makeClip(source, seconds)) {
            std::printf("cannot generate the clip with ffmpeg\n");
            return 1;
        }
    }
    // Outputs keep the extension of the source, so an MP4 source is saved as repaired.mp4.
    const QString suffix = QFileInfo(source).suffix();
    std::printf("source %s\n", qPrintable(source));
    std::printf("real-time factor = processing time / audio time (below 1 is faster than real time)\n");

    std::vector<int> all;
    for (int i = 0; i < kEffectCount; ++i)
        all.push_back(i);
    double factor = 0.0;
    const QString repaired = QDir(folder).filePath(QStringLiteral("repaired.") + suffix);
    int present = 0;
    if (saveWith(source, repaired, all, factor, &present))
        std::printf("%-22s RTF %.3f  peak memory %.0f MB\n",
                    qPrintable(QString("all effects (%1 of 7)").arg(present)), factor, peakMemoryMb());
    else
        std::printf("%-22s not measured\n", "all seven effects");

    for (int i = 0; i < kEffectCount && !allOnly; ++i) {
        const QString target = QDir(folder).filePath(QString("alone_%1.").arg(i) + suffix);
        if (saveWith(source, target, {i}, factor))
            std::printf("%-22s RTF %.3f  peak memory %.0f MB\n", kEffectNames[i], factor, peakMemoryMb());
        // Removed after a failed save too, so a partial output does not stay behind; only the
        // repaired file is kept.
        QFile::remove(target);
    }
    // An empty effect list leaves every effect untouched, which gives the cost of the save itself
    // as a baseline for the lines above.
    if (!allOnly && saveWith(source, QDir(folder).filePath(QStringLiteral("none.") + suffix), {}, factor))
        std::printf("%-22s RTF %.3f  peak memory %.0f MB\n", "no effect (copy)", factor, peakMemoryMb());
    QFile::remove(QDir(folder).filePath(QStringLiteral("none.") + suffix));
    std::printf("repaired file: %s\n", qPrintable(repaired));
    return 0;
}
