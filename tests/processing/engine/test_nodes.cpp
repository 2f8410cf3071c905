// The nodes between source and sinks, driven by hand as the processing thread drives them.
#include "AUBase.h"
#include "filteraudiounit.h"
#include "flushstep.h"
#include "filtergain.h"
#include "statnode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace {

// Samples are 4-byte floats, so the byte counts in the tests are frames times channels times 4:
// 256 mono frames are 1024 bytes, 256 stereo frames 2048.
QAudioFormat floatFormat(int rate, int channels)
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleType(QAudioFormat::Float);
    format.setSampleSize(32);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}

// Delays every channel by a fixed number of frames and reports that latency;
// remembers the time stamps it was rendered with.
class DelayUnit : public AUBase
{
public:
    explicit DelayUnit(unsigned delayFrames)
        : m_delay(delayFrames)
    {
        m_effectName = QStringLiteral("Zephrin");
        SetParameter(kParameterId_OnOff, 1.0f, this);
    }
    int Initialize(QAudioFormat format) override
    {
        m_rate = format.sampleRate();
        // Each line starts with m_delay zeros, so the first m_delay frames that come out are
        // silence, which the node has to drop. Initialize also sets the rate that GetLatency()
        // divides by.
        m_lines.assign(static_cast<size_t>(format.channelCount()), std::deque<float>(m_delay, 0.0f));
        return 0;
    }
    int Render(const std::vector<AudioBuffer>& in, const std::vector<AudioBuffer>& out, const AudioTimeStamp& time,
               unsigned int frames) override
    {
        // Nothing locks this vector while the node's thread renders, so a test reads it only after
        // stop().
        stamps.push_back(time.framePosition);
        for (size_t c = 0; c < m_lines.size(); ++c)
            for (unsigned f = 0; f < frames; ++f) {
                // The push comes before the read because with a delay of 0 the line is empty and
                // front() would have no element. The input sample is also taken before the output
                // is written, so both may be the same buffer.
                m_lines[c].push_back(in[c].data[f]);
                out[c].data[f] = m_lines[c].front();
                m_lines[c].pop_front();
            }
        return 0;
    }
    // The latency is in seconds: 300 frames at 48000 Hz are 0.00625 s.
    double GetLatency() override { return static_cast<double>(m_delay) / m_rate; }
    double GetTailTime() override { return 0.0; }
    // The delay lines keep their samples here, so a test that flushes and then expects clean
    // output must not have rendered anything before the flush.
    void resetData() override {}
    std::vector<double> stamps;

private:
    unsigned m_delay;
    int m_rate = 48000;
    std::vector<std::deque<float>> m_lines;
};

// Feeds `input` (interleaved stereo) through the node in 256-frame blocks the
// way the processing thread does, then end-flagged empty blocks until the end
// comes out; returns everything that came out.
std::vector<float> runThrough(FilterAudioUnit& node, const std::vector<float>& input)
{
    std::vector<float> output;
    std::vector<float> block(512);
    size_t at = 0;
    bool end = false;
    // The deadline turns an end that never comes out into a failed check instead of an endless
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!end && std::chrono::steady_clock::now() < deadline) {
        // Counts samples, not frames: 512 samples are 256 stereo frames, or up to 512 frames when
        // a test passes mono. Once the input is used up this is 0 and `last` stays true, so later
        // passes send empty end blocks; an empty input does so from the first pass.
        const size_t n = std::min<size_t>(512, input.size() - at);
        const bool last = at + n == input.size();
        EXPECT_TRUE(node.putData(input.data() + at, static_cast<unsigned>(n * 4), true, 0, last));
        at += n;
        unsigned bytes = 0;
        bool isAudio = true;
        int stream = 0;
        EXPECT_TRUE(node.getData(block.data(), 2048, bytes, isAudio, stream, end));
        output.insert(output.end(), block.begin(), block.begin() + bytes / 4);
        // The node's thread renders on its own time, so a pass without output is normal before the
        // end; the pause lets it catch up.
        if (bytes == 0 && !end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(end) << "the end of the stream never came out";
    return output;
}

struct LatencyCase
{
    unsigned delay;
    // Frames per channel; the stereo input has twice as many samples.
    size_t frames;
};

class EffectNodeLength : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P(EffectNodeLength, OutputIsAsLongAsInputAndAligned)
{
    const LatencyCase c = GetParam();
    auto* unit = new DelayUnit(c.delay); // owned by the node
    FilterAudioUnit node(unit);
    ASSERT_TRUE(node.setup(floatFormat(48000, 2)));
    // The flush before play() only sets the start frame, which the first time stamp is compared
    // with below.
    node.beginFlush();
    node.endFlush(1000);
    ASSERT_TRUE(node.play());

    std::vector<float> input(c.frames * 2);
    // 7919 shares no factor with 1000, so the values repeat only after 1000 samples. A leftover
    // delay of 300 frames, which is 600 samples, or swapped channels would therefore show up as
    // wrong values.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.5f;
    const std::vector<float> output = runThrough(node, input);
    node.stop();

    // Equal length needs both ends handled: the silence of the latency is dropped at the front,
    // and the unit is rendered past the last input until the delayed frames are out. With a delay
    // of 300 and 100 frames of input, all the audio comes out after the input has ended.
    ASSERT_EQ(output.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_FLOAT_EQ(output[i], input[i]) << "sample " << i;
    // With no input there may be no render call at all, and front() on an empty vector is
    // undefined.
    if (c.frames > 0) {
        ASSERT_FALSE(unit->stamps.empty());
        EXPECT_DOUBLE_EQ(unit->stamps.front(), 1000.0) << "the first block carries the flush's start frame";
    }
}

// The cases include no latency, a latency longer than the whole input (300 against 100), one of
// several blocks (1024), an empty stream, and a latency of exactly one 256-frame block with one
// frame more than that as input.
INSTANTIATE_TEST_SUITE_P(Latencies, EffectNodeLength,
                         ::testing::Values(LatencyCase{0, 1000}, LatencyCase{1, 1000}, LatencyCase{300, 1000},
                                           LatencyCase{300, 100}, LatencyCase{1024, 4096}, LatencyCase{300, 0},
                                           LatencyCase{256, 257}));

TEST(EffectNode, PlayLocksTheOnOffSwitchAndPauseOrStopUnlockIt)
{
    auto* unit = new DelayUnit(10);
    FilterAudioUnit node(unit);
    ASSERT_TRUE(node.setup(floatFormat(44100, 1)));
    node.play();
    EXPECT_FALSE(unit->onOffEnabled());
    node.pause();
    EXPECT_TRUE(unit->onOffEnabled());
    // Locks the switch again, so that the last check depends on stop() and not on the pause()
    // before it.
    node.play();
    node.stop();
    EXPECT_TRUE(unit->onOffEnabled());
}

// stop() on the node alone, outside the engine's flush, while its thread
// waits for a whole block of input or for room in the output that nobody
// reads: the thread must end. A stop that hangs is let go by a flush, so the
// fault fails the test instead of hanging it.
TEST(EffectNode, StopEndsAThreadWaitingForInputOrForRoom)
{
    const struct
    {
        const char* waitsFor;
        size_t frames; // fed in two halves, nothing read
    } cases[] = {
        {"input", 50},
        {"room", FilterAudioUnit::kRingBytes / sizeof(float) * 3 / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitsFor);
        auto* unit = new DelayUnit(0);
        FilterAudioUnit node(unit);
        ASSERT_TRUE(node.setup(floatFormat(48000, 1)));
        node.play();
        const std::vector<float> half(c.frames / 2, 0.5f);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(node.putData(half.data(), static_cast<unsigned>(half.size() * sizeof(float)), true, 0, false));
        // The thread renders the blocks the output ring holds, then one more
        // that it cannot hand on; with less than a block it renders nothing.
        constexpr unsigned block = FilterAudioUnit::kBlockFrames;
        // The position also counts the block that is rendered but stuck: if the ring holds N
        // blocks, the thread halts at N + 1 blocks. In the input case it stays at 0 and the loop
        // below ends at once.
        const long long blocked =
            c.frames < block ? 0 : static_cast<long long>((FilterAudioUnit::kRingBytes / sizeof(float) / block + 1) * block);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (node.getCurrentPosition() < blocked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Less means the thread never got that far in time; more means it rendered on although the
        // output was full.
        ASSERT_EQ(node.getCurrentPosition(), blocked);
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // into its wait

        // stop() runs on a thread of its own so that this one can time it and still step in.
        auto stopping = std::async(std::launch::async, [&node] { node.stop(); });
        const bool ended = stopping.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // The flush frees the waiting thread, and stop() must have returned before the flush ends,
        // or the thread could go back to waiting.
        if (!ended) {
            node.beginFlush();
            stopping.wait();
            node.endFlush(0);
        }
        EXPECT_TRUE(ended) << "stop() waited for a thread that waits for " << c.waitsFor;
        EXPECT_FALSE(node.isRunning());
        EXPECT_TRUE(unit->onOffEnabled());
    }
}

TEST(EffectNode, FlushReleasesAThreadWaitingForInputAndRearmsTheLatency)
{
    auto* unit = new DelayUnit(100);
    FilterAudioUnit node(unit);
    ASSERT_TRUE(node.setup(floatFormat(48000, 1)));
    node.play();
    // The three values tell the sources apart: 1.0 is flushed input, 0.25 is new input, and 0.0
    // would be latency that was not dropped.
    std::vector<float> ones(50, 1.0f);
    node.putData(ones.data(), 200, true, 0, false); // less than a block: the thread waits
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto before = std::chrono::steady_clock::now();
    node.beginFlush();
    // beginFlush() must return promptly even though the thread is waiting for the rest of a block.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
    node.endFlush(0);
    const std::vector<float> input(300, 0.25f);
    const std::vector<float> output = runThrough(node, input);
    node.stop();
    ASSERT_EQ(output.size(), input.size());
    // Nothing of the flushed input was rendered, and the 100 frames of
    // latency are dropped again after the flush.
    for (float sample : output)
        ASSERT_FLOAT_EQ(sample, 0.25f);
}

TEST(EffectNode, AStepDuringAFlushGivesUpInsteadOfWaitingForItsEnd)
{
    // play() is never called in this test, so no thread of the node competes for the input and the
    // steps are made from here.
    auto* unit = new DelayUnit(0);
    FilterAudioUnit node(unit);
    ASSERT_TRUE(node.setup(floatFormat(48000, 1)));
    const std::vector<float> block(1024, 0.5f);
    node.putData(block.data(), 4096, true, 0, false); // a whole block waits: a step would render it
    EXPECT_TRUE(stepGivesUpDuringAFlush(node));
    // A flush discards what was fed, so the next step needs input of its own.
    node.putData(block.data(), 4096, true, 0, false);
    EXPECT_TRUE(node.workerLoop()) << "after the flush the node steps again";
}

struct GainCase
{
    double dB;
    float in;
    // The expected sample after the gain and after clipping to the range -1 to 1.
    float out;
};

class GainNodeSamples : public ::testing::TestWithParam<GainCase>
{
};

TEST_P(GainNodeSamples, ScalesAndClips)
{
    const GainCase c = GetParam();
    FilterGain gain;
    ASSERT_TRUE(gain.setup(floatFormat(48000, 1)));
    gain.setOutGainDb(c.dB);
    float in = c.in;
    float out = 0.0f;
    // One mono sample is put and fetched in the same pass, without play(): the gain applies to a
    // stopped node too.
    ASSERT_TRUE(gain.putData(&in, 4, true, 0, false));
    unsigned bytes = 0;
    bool isAudio = false;
    int stream = -1;
    bool eos = false;
    ASSERT_TRUE(gain.getData(&out, 4, bytes, isAudio, stream, eos));
    EXPECT_EQ(bytes, 4u);
    EXPECT_NEAR(out, c.out, 1e-4);
}

// The factor is 10^(dB/20): 6 dB is about 1.9953, so 0.25 becomes 0.4988, while -0.9 would become
// -1.796 and is clipped to -1.
INSTANTIATE_TEST_SUITE_P(Table, GainNodeSamples,
                         ::testing::Values(GainCase{0.0, 0.5f, 0.5f}, GainCase{0.0, 1.5f, 1.0f},
                                           GainCase{0.0, -2.0f, -1.0f}, GainCase{6.0, 0.25f, 0.4988f},
                                           GainCase{-6.0, 0.5f, 0.2506f}, GainCase{6.0, -0.9f, -1.0f}));

TEST(GainNode, LevelFollowsThePeakWhilePlayingAndFallsBackAfterwards)
{
    FilterGain gain;
    ASSERT_TRUE(gain.setup(floatFormat(48000, 1)));
    std::vector<float> block(256, 0.0f);
    std::vector<float> sink(256);
    unsigned bytes = 0;
    bool isAudio = true;
    int stream = 0;
    bool eos = false;
    const auto feed = [&](float peak) {
        // Only one sample of the block is set, so the level must come from the peak; an average
        // over 256 samples would be far lower. Each call overwrites the previous peak.
        block[17] = peak;
        gain.putData(block.data(), 1024, true, 0, false);
        gain.getData(sink.data(), 1024, bytes, isAudio, stream, eos);
    };
    feed(0.5f); // stopped: not measured
    EXPECT_DOUBLE_EQ(gain.getAudioLevelDb(), -57.0);
    gain.play();
    feed(0.5f);
    // 20 * log10(0.5) is -6.02 dB.
    EXPECT_NEAR(gain.getAudioLevelDb(), -6.02, 0.01);
    // 0.001 is -60 dB, below the lowest level reported, so -57 comes back. It also shows that the
    // next block replaces a louder level at once.
    feed(0.001f);
    EXPECT_DOUBLE_EQ(gain.getAudioLevelDb(), -57.0);
    feed(1.0f);
    EXPECT_NEAR(gain.getAudioLevelDb(), 0.0, 1e-9);
    // The node is still playing here: the level falls back because no new block arrives, not
    // because of stop().
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_DOUBLE_EQ(gain.getAudioLevelDb(), -57.0);
    gain.stop();
}

TEST(GainNode, AnEmptyEndBlockPassesTheEndThroughInTheSamePass)
{
    FilterGain gain;
    ASSERT_TRUE(gain.setup(floatFormat(48000, 2)));
    float none = 0.0f;
    // Starts at a value other than the expected 0, so the check shows that getData() wrote it.
    unsigned bytes = 1;
    bool isAudio = false;
    int stream = -1;
    bool eos = true;
    ASSERT_TRUE(gain.putData(&none, 0, true, 0, true));
    ASSERT_TRUE(gain.getData(&none, 0, bytes, isAudio, stream, eos));
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(eos);
}

TEST(StatTap, ReaderGetsWholeBlocksThenTheRemainderWithTheEnd)
{
    // The size is in bytes and holds 4096 mono frames, more than the 2560 produced, so the
    // producer never has to wait for room.
    StatNode tap(4096 * 4);
    ASSERT_TRUE(tap.setup(floatFormat(48000, 1)));
    tap.beginFlush();
    tap.endFlush(500);
    std::thread producer([&tap] {
        std::vector<float> block(256);
        for (int b = 0; b < 10; ++b) {
            for (int i = 0; i < 256; ++i)
                block[static_cast<size_t>(i)] = static_cast<float>(b * 256 + i);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            tap.putData(block.data(), 1024, false, 0, b == 9);
        }
    });
    std::vector<float> got(1000);
    unsigned bytes = 0;
    bool isAudio = false;
    int stream = -1;
    bool eos = false;
    // The reader asks for 1000 frames while they arrive 256 at a time, so the call has to wait for
    // the fourth block instead of returning a part.
    ASSERT_TRUE(tap.getData(got.data(), 4000, bytes, isAudio, stream, eos));
    EXPECT_EQ(bytes, 4000u);
    EXPECT_FALSE(eos);
    EXPECT_FLOAT_EQ(got[999], 999.0f);
    // The position counts from the flush's start frame: 1000 frames read, not 1500.
    EXPECT_EQ(tap.getCurrentPosition(), 1000);
    ASSERT_TRUE(tap.getData(got.data(), 4000, bytes, isAudio, stream, eos));
    EXPECT_EQ(bytes, 4000u);
    ASSERT_TRUE(tap.getData(got.data(), 4000, bytes, isAudio, stream, eos));
    // Ten blocks are 2560 frames; after two reads of 1000, 560 remain and carry the end. A further
    // read returns no bytes and the end again, without waiting.
    EXPECT_EQ(bytes, 560u * 4);
    EXPECT_TRUE(eos);
    ASSERT_TRUE(tap.getData(got.data(), 4000, bytes, isAudio, stream, eos));
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(eos);
    producer.join();
}

TEST(StatTap, SeekSkipsWithinTheBufferButNeverBackOrBeyond)
{
    StatNode tap(4096 * 4);
    ASSERT_TRUE(tap.setup(floatFormat(48000, 1)));
    tap.beginFlush();
    tap.endFlush(100);
    std::vector<float> block(1000);
    // Each sample holds its own absolute frame number, 100 to 1099, so a value read after a seek
    // tells where the reader stands.
    for (int i = 0; i < 1000; ++i)
        block[static_cast<size_t>(i)] = static_cast<float>(100 + i);
    ASSERT_TRUE(tap.putData(block.data(), 4000, false, 0, false));
    EXPECT_FALSE(tap.seekFrame(99));
    EXPECT_FALSE(tap.seekFrame(1101));
    // The seek takes an absolute frame, while the position is relative to the start frame: 350 -
    // 100 = 250.
    ASSERT_TRUE(tap.seekFrame(350));
    EXPECT_EQ(tap.getCurrentPosition(), 250);
    float value = 0.0f;
    unsigned bytes = 0;
    bool isAudio = false;
    int stream = -1;
    bool eos = false;
    ASSERT_TRUE(tap.getData(&value, 4, bytes, isAudio, stream, eos));
    EXPECT_FLOAT_EQ(value, 350.0f);
    // Reading one frame moved the reader to frame 351, so 350 now lies behind it.
    EXPECT_FALSE(tap.seekFrame(350)) << "already read";
}

TEST(StatTap, AFlushReleasesAWaitingReaderAndAFullTap)
{
    // Room for exactly one block of 256 mono frames: the first put fills the tap and the second
    // has to wait.
    StatNode tap(1024);
    ASSERT_TRUE(tap.setup(floatFormat(48000, 1)));
    std::vector<float> block(256, 1.0f);
    ASSERT_TRUE(tap.putData(block.data(), 1024, false, 0, false));
    // Starts as true, so a false can only come from the released call. It is read after join(),
    // which makes the plain variable sufficient.
    bool pushed = true;
    std::thread producer([&] { pushed = tap.putData(block.data(), 1024, false, 0, false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    tap.beginFlush();
    producer.join();
    EXPECT_FALSE(pushed);
    // Ending the flush lets calls wait again, and the tap is now empty, so the reader started next
    // blocks until the second flush.
    tap.endFlush(0);
    bool read = true;
    std::thread reader([&] {
        unsigned bytes = 0;
        bool isAudio = false;
        int stream = -1;
        bool eos = false;
        read = tap.getData(block.data(), 1024, bytes, isAudio, stream, eos);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    tap.beginFlush();
    reader.join();
    EXPECT_FALSE(read);
}

} // namespace
