// The engine end to end on generated media files: saving the repaired copy,
// the end of the stream, pre-filling, the statistics read.
#include "AUBase.h"
#include "audioprocessor.h"
#include "audiooutput.h"
#include "filteraudiounit.h"
#include "filtervideosourcefile.h"
#include "enginefixtures.h"
#include "mediafixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Lag (in frames) at which `out` best matches `in` over a window in the
// middle of the source, and the normalised correlation there. `offset` is how
// far the whole output file is shifted against the source (frames).
std::pair<int, double> bestLag(const PlacedAudio& in, const PlacedAudio& out, int maxLag, long long offset = 0)
{
    // Converts a source index into a copy index. With in.first 0, out.first 480 and offset 0 the
    // shift is 480, so source frame 5000 is looked for at index 4520 of the copy. If the whole
    // file moved by those 480 frames, offset is 480 as well and the shift falls to 0.
    const long long shift = out.first - in.first - offset; // out index = in index - shift
    const long long window = 8192;
    // Centres the window: 88200 samples give 44100 - 4096 = 40004. A source shorter than the
    // window makes this negative, which the range check in the loop catches.
    const long long begin = static_cast<long long>(in.samples.size()) / 2 - window / 2;
    int best = 0;
    // Lies below the lowest possible correlation of -1, so the first lag tried is always taken.
    double bestValue = -2.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double cross = 0.0, a2 = 0.0, b2 = 0.0;
        for (long long i = begin; i < begin + window; ++i) {
            // A positive lag means that the sound sits later in the copy than its time stamps say,
            // a negative one that it sits earlier.
            const long long j = i - shift + lag;
            // Pairs that fall outside either signal are left out of all three sums, so the ends of
            // a short file do not count as silence.
            if (i < 0 || j < 0 || i >= static_cast<long long>(in.samples.size())
                || j >= static_cast<long long>(out.samples.size()))
                continue;
            const double a = in.samples[static_cast<size_t>(i)];
            const double b = out.samples[static_cast<size_t>(j)];
            cross += a * b;
            a2 += a * a;
            b2 += b * b;
        }
        // Dividing by both energies makes the value independent of loudness. If either side is
        // silent the result is 0 instead of a division by zero.
        const double value = a2 > 0 && b2 > 0 ? cross / std::sqrt(a2 * b2) : 0.0;
        // Ties keep the earlier lag. Two silent signals therefore return -maxLag with a
        // correlation of 0, so the correlation has to be checked along with the lag.
        if (value > bestValue) {
            bestValue = value;
            best = lag;
        }
    }
    return {best, bestValue};
}

class SaveCopy : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SaveCopy, EffectsOffGivesTheSourceBackInStreamOrderWithCopiesBitIdentical)
{
    const QString source = fixture(GetParam());
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("copy.") + QFileInfo(source).suffix());
    AudioProcessor engine;
    openMainEngine(engine, source);
    const SaveOutcome outcome = save(engine, target);
    ASSERT_TRUE(outcome.played) << outcome.error.toStdString();
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();

    const std::vector<StreamDump> in = dumpStreams(source);
    const std::vector<StreamDump> out = dumpStreams(target);
    // dumpStreams leaves out streams without a decoder, so an index here is a place among the
    // decodable streams and not always the container's own stream number.
    ASSERT_EQ(out.size(), in.size());
    // A muxer may shift a whole file (to keep stamps non-negative); every
    // copied stream must then move by the same amount, and the re-encoded
    // audio with them, so that nothing goes out of sync.
    int reencoded = -1; // the engine re-encodes the first audio stream
    // Set by the first copied packet and the measure for all later ones. It stays empty if the
    // audio is the only stream, and the shift then counts as 0.
    std::optional<double> fileShift;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[i].type, in[i].type) << "stream " << i;
        // Only the first audio stream is exempt from the packet comparison. A second one, as in
        // the twoaac files, goes through it like the video.
        if (in[i].type == AVMEDIA_TYPE_AUDIO && reencoded < 0) {
            reencoded = static_cast<int>(i);
            continue;
        }
        ASSERT_EQ(out[i].payloads.size(), in[i].payloads.size()) << "stream " << i;
        for (size_t p = 0; p < in[i].payloads.size(); ++p) {
            ASSERT_EQ(out[i].payloads[p], in[i].payloads[p]) << "stream " << i << " packet " << p;
            // Compared in seconds because the two files may use different time bases: stamp 512 at
            // 1/12800 and stamp 40 at 1/1000 are both 0.04 s, a shift of 0.
            const double shift = out[i].stamps[p] * av_q2d(out[i].timeBase) - in[i].stamps[p] * av_q2d(in[i].timeBase);
            if (!fileShift)
                fileShift = shift;
            ASSERT_NEAR(shift, *fileShift, 1e-9) << "stream " << i << " packet " << p;
        }
    }
    // Identical packets do not yet prove a playable stream. Decoding both files also covers what
    // the container stores outside the packets, such as the codec parameters.
    EXPECT_EQ(decodedPictures(target), decodedPictures(source));
    const double shift = fileShift.value_or(0.0);
    ASSERT_GE(reencoded, 0);
    EXPECT_NEAR(out[reencoded].startSeconds, in[reencoded].startSeconds + shift, 0.03);

    const PlacedAudio a = placedAudio(source);
    const PlacedAudio b = placedAudio(target);
    // Leaves bestLag room: its window of 8192 frames in the middle, moved by up to 1500 either
    // way, stays well inside the signal.
    ASSERT_GT(a.samples.size(), 48000u);
    EXPECT_NEAR(static_cast<double>(b.samples.size()), static_cast<double>(a.samples.size()), 2048.0);
    // The shift found on the copied streams is passed on in frames, 0.01 s at 48000 Hz being 480.
    // The lag that remains is the error of the audio against the video, not the move of the whole
    // file.
    const auto [lag, correlation] = bestLag(a, b, 1500, std::llround(shift * a.rate));
    // Stamps are whole ticks of the copy's time base (Matroska: 1 ms).
    const double tick = std::ceil(a.rate * av_q2d(out[reencoded].timeBase));
    // One tick of rounding is allowed: at 44100 Hz and 1 ms ticks that is 44.1 frames, rounded up
    // to 45.
    EXPECT_LE(std::abs(lag), tick) << "source starts at " << a.first << ", copy at " << b.first << ", file shift "
                                   << shift;
    // Lossy encoding keeps the match below 1. This check also gives the lag its meaning, since a
    // silent or foreign copy would yield some lag too, but with a low correlation.
    EXPECT_GT(correlation, 0.7);
}

// Matroska with Opus: the reader subtracts the codec delay from every stamp,
// of the re-encoded track and of the copied second one. Audio that starts
// after the video in Matroska and WebM: the rewind must not skip the video
// before it, keyframe included. A second AAC track keeps its priming packet.
INSTANTIATE_TEST_SUITE_P(Containers, SaveCopy,
                         ::testing::Values("noise_av.mp4", "noise_opus.mkv", "noise_av.ts", "late.mkv",
                                           "late_bframes.mkv", "late.webm", "twoaac.mp4", "twoaac.mkv"));

TEST(Save, WithTheNoiseReducerAndTheLevellerOnFinishes)
{
    const QString source = fixture("noise_av.mp4");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("repaired.mp4"));
    AudioProcessor engine;
    openMainEngine(engine, source);
    // The paused engine has already pre-filled with the effects as they were. That does no harm,
    // because save() aborts that run and rewinds to 0 before it plays.
    engine.getHusharaWrapper()->getAudioUnit()->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    engine.getEvenorWrapper()->getAudioUnit()->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    const SaveOutcome outcome = save(engine, target);
    ASSERT_TRUE(outcome.played) << outcome.error.toStdString();
    EXPECT_EQ(outcome.ends, 1);
    EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    const PlacedAudio a = placedAudio(source);
    const PlacedAudio b = placedAudio(target);
    // The samples are meant to differ here, so only the length is compared: the delay of the
    // effects must neither cut nor stretch the copy.
    EXPECT_NEAR(static_cast<double>(b.samples.size()), static_cast<double>(a.samples.size()), 2048.0);
    // The effects' controls are locked while writing and free again after.
    EXPECT_TRUE(engine.getEvenorWrapper()->getAudioUnit()->controlsEnabled());
}

TEST(Save, CancelLeavesTheTargetAsItWasAndNoPartialFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("cancelled.mkv"));
    writeFile(target, "an earlier file");
    AudioProcessor engine;
    openMainEngine(engine, fixture("noise_opus.mkv"));
    engine.getEvenorWrapper()->getAudioUnit()->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    // The same steps as in save() up to play(), but without waiting for the end, so that the abort
    // below meets a running save.
    engine.abort();
    engine.setCurrentPosition(0, false, false);
    ASSERT_TRUE(engine.setTargetFile(target));
    engine.enablePlayer(false);
    ASSERT_TRUE(engine.play());
    // The two files are the untouched target and the output in progress. filesIn lists hidden
    // files, so the second is seen under whatever name it has.
    EXPECT_EQ(filesIn(dir).size(), 2) << "written beside the target";
    EXPECT_FALSE(engine.getEvenorWrapper()->getAudioUnit()->controlsEnabled());
    // The run is stopped before the writer is taken away. Only after both calls is the folder
    // expected to hold the target alone.
    engine.abort();
    engine.disableWriter();
    EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("cancelled.mkv")});
    EXPECT_EQ(contents(target), QByteArray("an earlier file"));
}

TEST(Save, AFailedWriteIsToldFromAFinishedSaveAndTheNextRunStartsClean)
{
    QTemporaryDir dir;
    // Every write fails for want of space; a device is written in place, and
    // MPEG-TS writes nothing before the first packets, so the failure comes
    // in the middle of the save.
    const QString full = dir.filePath(QStringLiteral("full.ts"));
    // The link gives the device a name ending in .ts inside the test's own folder. Opening it
    // works; on Linux each write to /dev/full then fails with ENOSPC.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    AudioProcessor engine;
    openMainEngine(engine, fixture("noise_av.ts"));
    const SaveOutcome failed = save(engine, full);
    ASSERT_TRUE(failed.played) << failed.error.toStdString();
    // A failed run announces its end just as a finished one does, exactly once. Only the error
    // text tells the two apart, so a caller has to read it after the end.
    EXPECT_EQ(failed.ends, 1);
    EXPECT_TRUE(failed.error.startsWith(QStringLiteral("Transcoding failed. "))) << failed.error.toStdString();
    EXPECT_TRUE(failed.error.contains(QStringLiteral("No space left on device"))) << failed.error.toStdString();
    EXPECT_TRUE(QFileInfo(full).isSymLink()) << "the device stays where it was";

    // Uses the same engine on purpose: the error of the failed run must not show up in the next
    // outcome.
    const SaveOutcome next = save(engine, dir.filePath(QStringLiteral("fine.ts")));
    ASSERT_TRUE(next.played);
    EXPECT_EQ(next.ends, 1);
    EXPECT_TRUE(next.error.isEmpty()) << next.error.toStdString();
}

TEST(Save, ATargetThatCannotBeCreatedFailsThePlay)
{
    AudioProcessor engine;
    openMainEngine(engine, fixture("noise_av.mp4"));
    // save() expects setTargetFile to accept this name, so the missing folder shows only when
    // play() opens the output. With played false, save() does not wait for an end.
    const SaveOutcome outcome = save(engine, QStringLiteral("/nonexistent-folder/out.mp4"));
    EXPECT_FALSE(outcome.played);
    EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("Could not open output file"))) << outcome.error.toStdString();
}

// Reads the engine's statistics tap from `from` to the end, as the waveform worker does.
std::vector<float> readTap(AudioProcessor& engine, long long from, int channels, long long limit = -1)
{
    std::vector<float> all;
    // Room for 4096 frames of interleaved floats; with two channels that is 8192 values or 32768
    // bytes.
    std::vector<float> block(static_cast<size_t>(4096 * channels));
    long long at = from;
    bool eos = false;
    // The limit is in frames and is tested only between reads. With a limit of 512 a single read
    // may still deliver up to 4096 frames, so callers get at least the limit unless the stream
    // ends or a read fails.
    while (!eos && (limit < 0 || at - from < limit)) {
        unsigned bytes = 0;
        // A refused read ends the loop without an error. The caller notices it only by the number
        // of samples returned.
        if (!engine.getStatData(at, block.data(), static_cast<unsigned>(block.size() * 4), bytes, eos))
            break;
        // Appended before the end flag is looked at again, so data delivered together with the end
        // is kept.
        all.insert(all.end(), block.begin(), block.begin() + bytes / 4);
        // Bytes to frames: 32768 / 4 / 2 = 4096.
        at += bytes / 4 / static_cast<unsigned>(channels);
    }
    return all;
}

// The numbers in effects index the nodes array in the test below. An empty list also turns on the
// comparison of the samples with the decoded source.
struct LengthCase
{
    const char* file;
    std::vector<int> effects; // 0 wind, 3 noise reducer, 4 classic echo, 5 leveller (chain positions)
};

class ChainLength : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P(ChainLength, NFramesInGiveNFramesOut)
{
    const LengthCase c = GetParam();
    AudioProcessor engine;
    ASSERT_TRUE(engine.setSourceFile(fixture(c.file), true, false));
    ASSERT_TRUE(engine.initNodes(false, false, true, true));
    // The order has to match the positions used in LengthCase: {3, 5} switches on the Hushara and
    // Evenor nodes.
    FilterAudioUnit* const nodes[] = {engine.getZephrinWrapper(), engine.getPlosikWrapper(),
                                      engine.getFrissetWrapper(), engine.getHusharaWrapper(),
                                      engine.getReverixWrapper(), engine.getEvenorWrapper()};
    for (int effect : c.effects) {
        // An effect without latency would keep the length by itself and prove nothing here.
        ASSERT_GT(nodes[effect]->GetLatency(), 0.0);
        nodes[effect]->getAudioUnit()->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    }
    // Connected before play(), since an end that came earlier would not be counted.
    QSignalSpy ends(&engine, &AudioProcessor::endOfStream);
    ASSERT_TRUE(engine.play());
    const int channels = engine.audioFormat().channelCount();
    const std::vector<float> out = readTap(engine, 0, channels);
    double seconds = 0.0;
    const long long frames = engine.duration(seconds);
    const PlacedAudio decoded = placedAudio(fixture(c.file));
    // Exact to the frame, unlike a save: what an effect holds back must come out before the end,
    // and its delay must not appear as extra frames.
    EXPECT_EQ(static_cast<long long>(out.size()) / channels, static_cast<long long>(decoded.samples.size()));
    // The announced duration may be off by 1 percent, 882 frames for a file of 88200.
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(decoded.samples.size()), 0.01 * frames);
    EXPECT_TRUE(waitFor(ends, 1, 5000));
    QTest::qWait(50);
    EXPECT_EQ(ends.count(), 1);
    if (c.effects.empty()) {
        // Untouched by the chain: the decoded source itself.
        const PlacedAudio& reference = decoded;
        ASSERT_EQ(reference.samples.size() * static_cast<size_t>(channels), out.size());
        // The output is interleaved while the reference holds the first channel only: in stereo,
        // frame 97 is out[194] against samples[97]. Every 97th frame is compared.
        for (size_t i = 0; i < reference.samples.size(); i += 97)
            ASSERT_FLOAT_EQ(out[i * static_cast<size_t>(channels)], reference.samples[i]) << "frame " << i;
    }
    engine.stop();
}

INSTANTIATE_TEST_SUITE_P(Effects, ChainLength,
                         ::testing::Values(LengthCase{"pcm.wav", {}}, LengthCase{"pcm.wav", {4}},
                                           LengthCase{"pcm.wav", {3, 5}}, LengthCase{"longframe.flac", {}}));

TEST(Engine, APausedEnginePrefillsAndWaitsUntilRead)
{
    AudioProcessor engine;
    ASSERT_TRUE(engine.setSourceFile(fixture("pcm.wav"), true, false));
    ASSERT_TRUE(engine.initNodes(false, false, true, true));
    // Switched on before the pause, so that this node takes part in the pre-fill; its position is
    // the probe for the progress of the chain.
    engine.getReverixWrapper()->getAudioUnit()->SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    QSignalSpy ends(&engine, &AudioProcessor::endOfStream);
    ASSERT_TRUE(engine.pause());
    EXPECT_EQ(engine.state(), static_cast<int>(PlaybackState::Paused));
    // Pre-filling takes its time on a busy machine: it is over once the
    // chain has rendered and its position holds still for 200 ms.
    const auto rendering = [&engine] { return engine.getReverixWrapper()->getCurrentPosition(); };
    long long rendered = rendering();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Starting from -1 forces at least one wait. Readings of 0, 0, 20000, 40000, 40000 end the
    // loop at the last one. If the deadline passes first, the checks below decide.
    for (long long last = -1; (rendered == 0 || rendered != last) && std::chrono::steady_clock::now() < deadline;) {
        last = rendered;
        QTest::qWait(200);
        rendered = rendering();
    }
    // The graph is full and stands: the tap holds no more than its ring, the chain waits.
    EXPECT_EQ(ends.count(), 0);
    EXPECT_GT(rendered, 0) << "nothing was pre-filled";
    QTest::qWait(200);
    EXPECT_EQ(rendering(), rendered) << "a paused engine kept working";
    // No play() comes before this: reading the tap makes room, and that alone carries the paused
    // chain to its end.
    const std::vector<float> out = readTap(engine, 0, 2);
    EXPECT_EQ(static_cast<long long>(out.size()) / 2, 88200);
    EXPECT_TRUE(waitFor(ends, 1, 5000));
    engine.stop();
}

TEST(Engine, WithoutSinksTheEndComesOncePerRun)
{
    AudioProcessor engine;
    ASSERT_TRUE(engine.setSourceFile(fixture("noise_av.mp4"), true, false));
    ASSERT_TRUE(engine.initNodes(false, false, false, false));
    QSignalSpy ends(&engine, &AudioProcessor::endOfStream);
    ASSERT_TRUE(engine.play());
    // A second play() succeeds but must not begin another run, which would show as a second end
    // below.
    EXPECT_TRUE(engine.play()) << "playing already";
    ASSERT_TRUE(waitFor(ends, 1, 5000));
    QTest::qWait(200);
    EXPECT_EQ(ends.count(), 1);
    engine.stop();
    ASSERT_TRUE(engine.play());
    // The spy keeps counting over both runs, so the end of the second one is number 2.
    ASSERT_TRUE(waitFor(ends, 2, 5000));
    QTest::qWait(200);
    EXPECT_EQ(ends.count(), 2);
    engine.stop();
}

TEST(Engine, StatisticsReadAtAnyFrameGiveExactlyThatFrame)
{
    AudioProcessor engine;
    ASSERT_TRUE(engine.setSourceFile(fixture("pcm.wav"), true, false));
    ASSERT_TRUE(engine.initNodes(false, true, false, false));
    ASSERT_TRUE(engine.pause());
    const PlacedAudio reference = placedAudio(fixture("pcm.wav"));
    // The reference must start at frame 0, so that an index into its samples is also the frame
    // number asked of the engine.
    ASSERT_EQ(reference.first, 0);
    // Covers both sides of a multiple of 1024, odd positions far apart and, last, a jump back from
    // 70001 to 3.
    for (long long start : {0LL, 1LL, 1023LL, 1024LL, 44107LL, 70001LL, 3LL}) {
        const std::vector<float> got = readTap(engine, start, 2, 512);
        // 512 frames of two channels are 1024 values.
        ASSERT_GE(got.size(), 1024u) << "at " << start;
        for (size_t i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ(got[i * 2], reference.samples[static_cast<size_t>(start) + i]) << "at " << start << "+" << i;
    }
    engine.stop();
    unsigned bytes = 0;
    bool eos = false;
    float sample = 0.0f;
    // readTap relies on this refusal: it ends its loop when the engine is no longer running.
    EXPECT_FALSE(engine.getStatData(0, &sample, 4, bytes, eos)) << "a stopped engine reads nothing";
}

TEST(SourceNode, PacketsOfOtherStreamsWaitInABoundedQueueAndNoneIsLost)
{
    FilterVideoSourceFile source;
    ASSERT_EQ(source.open(fixture("noise_av.mp4"), true, false), 1);
    source.setPacketQueueLimits(4, 1LL << 30);
    ASSERT_TRUE(source.play());
    // Nothing is read during this wait, so the source can run up against the limit of 4 packets.
    QTest::qWait(200);
    EXPECT_LE(source.queuedPacketCount(), 4u);
    EXPECT_GT(source.queuedPacketCount(), 0u);

    // An independent count from the file itself: every packet that is not audio has to come out of
    // the source.
    const std::vector<StreamDump> dump = dumpStreams(fixture("noise_av.mp4"));
    size_t expected = 0;
    for (const StreamDump& stream : dump)
        if (stream.type != AVMEDIA_TYPE_AUDIO)
            expected += stream.payloads.size();
    size_t packets = 0;
    std::vector<char> block(4096);
    bool eos = false;
    while (!eos) {
        unsigned bytes = 0;
        bool isAudio = false;
        int stream = -1;
        // Audio blocks are fetched too and dropped, because all streams arrive through this one
        // call. A stream of -1 marks a round that brought no packet.
        ASSERT_TRUE(source.getData(block.data(), 4096, bytes, isAudio, stream, eos));
        if (!isAudio && stream != -1) {
            ++packets;
            AVPacket* packet = nullptr;
            // For a packet the block holds a pointer to it, not its bytes. It is copied out
            // because a char buffer is not a pointer object, and the receiver then has to release
            // the packet.
            memcpy(&packet, block.data(), sizeof(packet));
            EXPECT_NE(stream, 1) << "the decoded audio stream is never queued as packets";
            FFMpegWrapper::releasePacket(&packet);
        }
    }
    EXPECT_EQ(packets, expected);
    source.stop();
}

// The main engine with its audio output, paused.
bool openPlayingEngine(AudioProcessor& engine, const QString& path)
{
    EXPECT_TRUE(engine.setSourceFile(path, true, false));
    // Returned rather than asserted, since the fatal gtest macros work only in functions returning
    // void. The caller asserts the result and prints the engine's error.
    if (!engine.initNodes(true, false, false, true))
        return false;
    EXPECT_TRUE(engine.pause());
    return true;
}

TEST(Playback, PlaysToTheEndOnceAndTheClockFollowsTheOutput)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    AudioProcessor engine;
    ASSERT_TRUE(openPlayingEngine(engine, fixture("noise_av.mp4"))) << engine.getError().toStdString();
    QSignalSpy ends(&engine, &AudioProcessor::endOfStream);
    QSignalSpy clock(&engine, &AudioProcessor::externalClock);
    ASSERT_TRUE(engine.play());
    EXPECT_EQ(engine.state(), static_cast<int>(PlaybackState::Playing));
    ASSERT_TRUE(waitFor(ends, 1, 10000));
    QTest::qWait(150);
    EXPECT_EQ(ends.count(), 1);
    ASSERT_FALSE(clock.isEmpty());
    // Every frame of the audio stream was written to the device.
    const auto frames = static_cast<long long>(placedAudio(fixture("noise_av.mp4")).samples.size());
    double at = 0.0;
    // Read before stop() and compared exactly: at the end the position equals the number of
    // decoded frames.
    EXPECT_EQ(engine.currentPosition(at), frames);
    EXPECT_TRUE(engine.getError().isEmpty());
    engine.stop();
}

TEST(Playback, AFrameDropResumesOnlyWhenTheUserLeftTheTransportAlone)
{
    SKIP_WITHOUT_AUDIO_OUTPUT();
    AudioProcessor engine;
    ASSERT_TRUE(openPlayingEngine(engine, fixture("pcm.wav"))) << engine.getError().toStdString();
    const auto playing = static_cast<int>(PlaybackState::Playing);
    const auto paused = static_cast<int>(PlaybackState::Paused);

    ASSERT_TRUE(engine.play());
    engine.onFrameDrop(0.2);
    EXPECT_EQ(engine.state(), paused);
    // 350 ms leaves 150 ms beyond the lag of 0.2 s for the engine to resume.
    QTest::qWait(350);
    EXPECT_EQ(engine.state(), playing) << "left alone, the engine resumes after the lag";

    engine.onFrameDrop(0.2);
    // The state is Paused already, yet this call counts: it makes the pause the user's own and
    // cancels the pending resume.
    ASSERT_TRUE(engine.pause()); // the user pauses meanwhile
    QTest::qWait(350);
    EXPECT_EQ(engine.state(), paused);

    ASSERT_TRUE(engine.play());
    engine.onFrameDrop(0.2);
    // A stop cancels the resume in the same way; otherwise the engine would start again 0.2 s
    // after the frame drop.
    engine.stop(); // the user stops meanwhile
    QTest::qWait(350);
    EXPECT_EQ(engine.state(), static_cast<int>(PlaybackState::Stopped));

    engine.onFrameDrop(0.2); // while stopped: nothing
    EXPECT_EQ(engine.state(), static_cast<int>(PlaybackState::Stopped));
}

} // namespace
