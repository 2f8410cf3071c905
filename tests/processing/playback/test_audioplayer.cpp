#include "audiooutput.h"
#include "filteraudioplayer.h"
#include "mediafixtures.h"
#include "qstringprint.h"

#include <QAudioOutput>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

// These tests play on the default output device; test.sh makes that a
// PulseAudio null sink on machines without sound. The null sink keeps real
// time only roughly on a loaded machine, so waits are generous and timing
// checks only bound what can be bounded.

namespace {

constexpr unsigned kBlockFrames = 256;

QAudioFormat s16Stereo(int rate = 44100)
{
    return pcmFormat(rate, 2, QAudioFormat::SignedInt, 16);
}

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (condition())
            return true;
        QTest::qWait(5);
    }
    return condition();
}

// Feeds a node as the processing thread does: blocks of 256 frames of a sine
// in the given format, optionally ending with an end-of-stream block.
class Producer
{
public:
    Producer(FilterAudioPlayer& node, const QAudioFormat& format, long long frames, bool endOfStream)
        : m_node(node)
        , m_format(format)
        , m_frames(frames)
        , m_endOfStream(endOfStream)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Producer() { finish(); }

    // Stops feeding; the node must be flushing or stopped if a push waits.
    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    long long pushed() const { return m_pushed; }
    bool done() const { return m_done; }

private:
    void run()
    {
        const int frameBytes = m_format.bytesPerFrame();
        std::vector<char> block(kBlockFrames * static_cast<unsigned>(frameBytes));
        long long sent = 0;
        while (!m_stop && (m_frames < 0 || sent < m_frames)) {
            const long long frames = m_frames < 0 ? kBlockFrames : std::min<long long>(kBlockFrames, m_frames - sent);
            fill(block, sent, frames);
            const bool last = m_endOfStream && m_frames >= 0 && sent + frames == m_frames;
            m_node.putData(block.data(), static_cast<unsigned>(frames * frameBytes), true, 0, last);
            sent += frames;
            m_pushed = sent;
        }
        m_done = true;
    }
    void fill(std::vector<char>& block, long long start, long long frames) const
    {
        const int channels = m_format.channelCount();
        for (long long i = 0; i < frames; ++i) {
            const double value = 0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(start + i) / m_format.sampleRate());
            for (int c = 0; c < channels; ++c) {
                const size_t at = static_cast<size_t>(i * channels + c);
                if (m_format.sampleType() == QAudioFormat::Float)
                    reinterpret_cast<float*>(block.data())[at] = static_cast<float>(value);
                else
                    reinterpret_cast<int16_t*>(block.data())[at] = static_cast<int16_t>(value * 32767);
            }
        }
    }

    FilterAudioPlayer& m_node;
    QAudioFormat m_format;
    long long m_frames;
    bool m_endOfStream;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_pushed{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

class AudioPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_AUDIO_OUTPUT();
    }

    bool setUp(FilterAudioPlayer& node, const QAudioFormat& format)
    {
        node.setDevice(FilterAudioPlayer::defDevice());
        return node.setup(format);
    }
};

struct FormatCase
{
    const char* name;
    QAudioFormat source;
};

class AudioPlayerFormats : public AudioPlayer, public ::testing::WithParamInterface<FormatCase>
{
};

// Every format plays to the end as 16-bit samples in the device's channel
// count: N frames in, N frames written, then the end is reported.
TEST_P(AudioPlayerFormats, PlaysEveryFrameToTheEnd)
{
    const FormatCase c = GetParam();
    const int deviceChannels = FilterAudioPlayer::defDevice().preferredFormat().channelCount();
    const bool converted = c.source.channelCount() != deviceChannels || c.source.sampleSize() != 16
                           || c.source.sampleType() != QAudioFormat::SignedInt;

    FilterAudioPlayer node;
    ASSERT_TRUE(setUp(node, c.source)) << node.getError().toStdString();
    const QAudioFormat out = node.getAudioFormat();
    EXPECT_EQ(out.sampleRate(), c.source.sampleRate());
    EXPECT_EQ(out.sampleSize(), 16);
    EXPECT_EQ(out.sampleType(), QAudioFormat::SignedInt);
    EXPECT_EQ(out.channelCount(), converted ? deviceChannels : c.source.channelCount());
    EXPECT_NEAR(node.GetLatency(), 32768.0 / out.bytesForDuration(1000000), 1e-12);

    // Not a whole number of device periods, so the last piece is shorter.
    const long long frames = c.source.sampleRate() / 2 + 123;
    ASSERT_TRUE(node.play()) << node.getError().toStdString();
    Producer producer(node, c.source, frames, true);
    ASSERT_TRUE(waitUntil([&] { return node.eosReached(); }, 30000)) << "position " << node.getCurrentPosition();
    EXPECT_EQ(node.getCurrentPosition(), frames);
    EXPECT_FALSE(node.deviceFailed());
    producer.finish();
    node.stop();
    EXPECT_EQ(node.getCurrentPosition(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AudioPlayerFormats,
    ::testing::Values(FormatCase{"S16Stereo44100", pcmFormat(44100, 2, QAudioFormat::SignedInt, 16)},
                      FormatCase{"FloatStereo48000", pcmFormat(48000, 2, QAudioFormat::Float, 32)},
                      FormatCase{"S16Mono44100", pcmFormat(44100, 1, QAudioFormat::SignedInt, 16)},
                      FormatCase{"S32Stereo48000", pcmFormat(48000, 2, QAudioFormat::SignedInt, 32)}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(AudioPlayer, LatencyIsTheRingInTheOutputFormat)
{
    FilterAudioPlayer node;
    EXPECT_EQ(node.GetLatency(), 0.0);
    ASSERT_TRUE(setUp(node, s16Stereo()));
    EXPECT_NEAR(node.GetLatency(), 32768.0 / 176400.0, 1e-9);
}

TEST_F(AudioPlayer, AnEmptyEndBlockOnAnEmptyRingEndsAtOnce)
{
    FilterAudioPlayer node;
    ASSERT_TRUE(setUp(node, s16Stereo()));
    ASSERT_TRUE(node.pause());
    EXPECT_TRUE(node.putData(nullptr, 0, true, 0, true));
    EXPECT_TRUE(node.eosReached());
    EXPECT_EQ(node.getCurrentPosition(), 0);
    node.stop();
}

// The playback position is what has gone to the device. It must not run
// ahead of the sound by more than a short device buffer (left to itself,
// PulseAudio would buffer about two seconds), or the picture paced against it
// runs ahead of the sound.
TEST_F(AudioPlayer, PositionStaysCloseToWhatIsHeard)
{
    FilterAudioPlayer node;
    const QAudioFormat format = s16Stereo();
    ASSERT_TRUE(setUp(node, format));
    ASSERT_TRUE(node.pause());
    Producer producer(node, format, -1, false);
    ASSERT_TRUE(waitUntil([&] { return producer.pushed() > 4096; }, 5000));

    QElapsedTimer sinceStart;
    ASSERT_TRUE(node.play());
    sinceStart.start();
    double maxLead = -1.0;
    while (sinceStart.elapsed() < 1500) {
        const double heardAtMost = sinceStart.nsecsElapsed() / 1e9;
        const double position = static_cast<double>(node.getCurrentPosition()) / format.sampleRate();
        maxLead = std::max(maxLead, position - heardAtMost);
        QTest::qWait(5);
    }
    EXPECT_GT(node.getCurrentPosition(), 0);
    EXPECT_LT(maxLead, 0.2);
    node.beginFlush();
    producer.finish();
    node.endFlush(0);
    node.stop();
}

TEST_F(AudioPlayer, APausedNodePrefillsWaitsAndResumes)
{
    FilterAudioPlayer node;
    const QAudioFormat format = s16Stereo();
    ASSERT_TRUE(setUp(node, format));
    ASSERT_TRUE(node.pause());
    Producer producer(node, format, -1, false);

    // The ring fills (32768 bytes), then the producer waits; nothing is played.
    ASSERT_TRUE(waitUntil([&] { return producer.pushed() >= 32768 / 4; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(node.getCurrentPosition(), 0);
    EXPECT_LE(producer.pushed(), 32768 / 4 + static_cast<long long>(kBlockFrames));

    ASSERT_TRUE(node.play());
    ASSERT_TRUE(waitUntil([&] { return node.getCurrentPosition() > 8192; }, 10000));

    ASSERT_TRUE(node.pause());
    QTest::qWait(50); // a write step under way ends
    const long long held = node.getCurrentPosition();
    QTest::qWait(300);
    EXPECT_EQ(node.getCurrentPosition(), held);

    ASSERT_TRUE(node.play());
    EXPECT_TRUE(waitUntil([&] { return node.getCurrentPosition() > held; }, 10000));

    node.stop(); // releases the waiting producer
    producer.finish();
    EXPECT_EQ(node.getCurrentPosition(), 0);
}

// A seek: the flush drops what the ring and the device hold, the position
// restarts at 0 from the new start frame, and only the new audio is played.
TEST_F(AudioPlayer, AFlushDropsQueuedAudioAndRestartsAtTheTarget)
{
    FilterAudioPlayer node;
    const QAudioFormat format = s16Stereo();
    ASSERT_TRUE(setUp(node, format));
    ASSERT_TRUE(node.play());
    {
        Producer before(node, format, -1, false);
        ASSERT_TRUE(waitUntil([&] { return node.getCurrentPosition() > 4096; }, 10000));
        node.beginFlush(); // releases the producer waiting for room
        EXPECT_FALSE(node.putData("\0\0\0\0", 4, true, 0, false)) << "a flushing node takes nothing";
    }
    node.endFlush(88200);
    EXPECT_EQ(node.startFrame(), 88200);
    EXPECT_EQ(node.getCurrentPosition(), 0);
    EXPECT_FALSE(node.eosReached());

    const long long frames = 10000;
    Producer after(node, format, frames, true);
    ASSERT_TRUE(waitUntil([&] { return node.eosReached(); }, 20000));
    EXPECT_EQ(node.getCurrentPosition(), frames) << "audio from before the seek was played";
    node.stop();
}

TEST_F(AudioPlayer, PauseAfterSeekHoldsTheSoundUntilThePictureIsShown)
{
    FilterAudioPlayer node;
    const QAudioFormat format = s16Stereo();
    ASSERT_TRUE(setUp(node, format));
    ASSERT_TRUE(node.play());

    node.resumeThread(); // no hold pending: nothing to open
    node.beginFlush();
    node.setPauseAfterSeek(true);
    node.endFlush(0);

    const long long frames = 4096; // fits into the ring
    Producer producer(node, format, frames, true);
    ASSERT_TRUE(waitUntil([&] { return producer.done(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(node.getCurrentPosition(), 0) << "sound before the first picture";

    node.resumeThread();
    ASSERT_TRUE(waitUntil([&] { return node.eosReached(); }, 20000));
    EXPECT_EQ(node.getCurrentPosition(), frames);
    node.stop();
}

TEST_F(AudioPlayer, ASkimmingSeekWhilePausedPlaysOneStep)
{
    FilterAudioPlayer node;
    const QAudioFormat format = s16Stereo();
    ASSERT_TRUE(setUp(node, format));
    ASSERT_TRUE(node.pause());
    Producer producer(node, format, -1, false);
    ASSERT_TRUE(waitUntil([&] { return producer.pushed() >= 32768 / 4; }, 5000));
    EXPECT_EQ(node.getCurrentPosition(), 0);

    node.enableSkimming(true);
    node.beginFlush();
    node.endFlush(0);
    ASSERT_TRUE(waitUntil([&] { return node.getCurrentPosition() > 0; }, 5000));
    QTest::qWait(50);
    const long long afterStep = node.getCurrentPosition();
    QTest::qWait(300);
    EXPECT_EQ(node.getCurrentPosition(), afterStep) << "a paused node plays only one step per skim";

    node.stop();
    producer.finish();
}

// A device that cannot be opened must not look like one that plays: the node
// refuses to start, says why, reports the end of its stream and takes no data,
// so the engine can end the run.
TEST_F(AudioPlayer, ADeviceThatCannotBeOpenedIsReported)
{
    const QAudioFormat format = s16Stereo();
    QAudioDeviceInfo broken;
    for (const QAudioDeviceInfo& device : FilterAudioPlayer::devices()) {
        QAudioOutput probe(device, device.preferredFormat());
        QIODevice* io = probe.start();
        const bool fails = !io || probe.error() == QAudio::OpenError;
        probe.stop();
        if (fails && device.preferredFormat().isValid()) {
            broken = device;
            break;
        }
    }
    if (broken.isNull())
        GTEST_SKIP() << "every output device of this machine opens";

    FilterAudioPlayer node;
    node.setDevice(broken);
    ASSERT_TRUE(node.setup(format)) << node.getError().toStdString();
    EXPECT_FALSE(node.pause());
    EXPECT_TRUE(node.deviceFailed());
    EXPECT_TRUE(node.getError().startsWith(QStringLiteral("Cannot open audio device"))) << node.getError().toStdString();
    EXPECT_TRUE(node.eosReached());
    std::vector<char> block(1024 * 4);
    for (int i = 0; i < 20; ++i) // more than the ring holds: a refusal, not a wait
        EXPECT_FALSE(node.putData(block.data(), static_cast<unsigned>(block.size()), true, 0, false));
    EXPECT_FALSE(node.play());
    EXPECT_EQ(node.playbackState(), PlaybackState::Stopped);
}

TEST_F(AudioPlayer, NoDeviceAtAllFailsTheSetup)
{
    FilterAudioPlayer node;
    node.setDevice(QAudioDeviceInfo());
    EXPECT_FALSE(node.setup(s16Stereo()));
    EXPECT_EQ(node.getError(), QStringLiteral("Cannot open audio device"));
    EXPECT_FALSE(node.play());
    EXPECT_FALSE(node.putData("\0\0\0\0", 4, true, 0, false));
}

} // namespace
