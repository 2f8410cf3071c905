// The waveform data engine on a waveform engine (source and source tap), as
// the main window builds it.
#include "audioprocessor.h"
#include "mediafixtures.h"
#include "waveformdata.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Declared before the WaveformData it listens to, so that it outlives the worker.
struct ReadyRecorder
{
    void attach(WaveformData& data)
    {
        QObject::connect(&data, &WaveformData::waveformReady, &data,
                         [this](long long start, long long frames) {
                             std::lock_guard<std::mutex> lock(mutex);
                             ready.emplace_back(start, frames);
                         },
                         Qt::DirectConnection);
    }
    std::vector<std::pair<long long, long long>> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ready;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ready.clear();
    }
    // Frames announced so far reach `end`.
    bool waitForCoverage(long long end, int ms = 20000)
    {
        for (int waited = 0; waited < ms; waited += 10) {
            long long covered = 0;
            for (const auto& range : snapshot())
                covered = std::max(covered, range.first + range.second);
            if (covered >= end)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::mutex mutex;
    std::vector<std::pair<long long, long long>> ready;
};

bool openWaveformEngine(AudioProcessor& engine, const QString& path)
{
    return engine.setSourceFile(path, true, false) && engine.initNodes(false, true, false, false) && engine.pause();
}

// Interleaved float samples of a file's audio, decoded directly.
std::vector<float> decodeFloat(const QString& path, int& channels)
{
    FFMpegWrapper wrapper;
    QString error;
    std::vector<float> samples;
    if (!wrapper.openForReading(path, error))
        return samples;
    const auto streams = wrapper.getStreams();
    const int index = firstStreamOf(streams, StreamType::Audio);
    if (index < 0)
        return samples;
    const auto& info = streams[index];
    channels = info.format.channelCount();
    if (!wrapper.initAudioDecoder(static_cast<unsigned>(info.streamIndex),
                                  pcmFormat(info.format.sampleRate(), channels, QAudioFormat::Float, 32), error))
        return samples;
    for (const DecodedAudio& frame : decodeAudio(wrapper)) {
        const auto* data = reinterpret_cast<const float*>(frame.bytes.constData());
        samples.insert(samples.end(), data, data + frame.bytes.size() / 4);
    }
    return samples;
}

// What the bars should be: each block the engine reads is mixed to mono with
// equal weights and scaled to the block's multichannel peak; each bar is the
// extremum of its frames.
std::vector<BAR> expectedBars(const std::vector<float>& interleaved, int channels, long long blockFrames,
                              long long framesPerBar, long long barCount)
{
    const long long frames = static_cast<long long>(interleaved.size()) / channels;
    std::vector<float> mono(static_cast<size_t>(frames));
    for (long long blockStart = 0; blockStart < frames; blockStart += blockFrames) {
        const long long blockEnd = std::min(frames, blockStart + blockFrames);
        float peak = 0.0f;
        float monoPeak = 0.0f;
        for (long long i = blockStart; i < blockEnd; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) {
                const float sample = interleaved[static_cast<size_t>(i * channels + c)];
                sum += sample;
                peak = std::max(peak, std::fabs(sample));
            }
            mono[static_cast<size_t>(i)] = sum;
            monoPeak = std::max(monoPeak, std::fabs(sum));
        }
        for (long long i = blockStart; i < blockEnd && monoPeak > 0.0f; ++i)
            mono[static_cast<size_t>(i)] *= peak / monoPeak;
    }
    std::vector<BAR> bars(static_cast<size_t>(barCount));
    for (long long bar = 0; bar < barCount && (bar + 1) * framesPerBar <= frames; ++bar) {
        const auto first = mono.begin() + bar * framesPerBar;
        calculateBarExtremum(std::vector<float>(first, first + framesPerBar), bars[static_cast<size_t>(bar)]);
    }
    return bars;
}

void expectBarsNear(const std::vector<BAR>& actual, const std::vector<BAR>& expected)
{
    ASSERT_GE(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].positive, expected[i].positive, 2e-4) << "bar " << i;
        EXPECT_NEAR(actual[i].negative, expected[i].negative, 2e-4) << "bar " << i;
    }
}

TEST(WaveformData, BarsOfAGeneratedSignalMatchADirectComputation)
{
    const QString path = fixture("pcm.wav"); // 2 s, 44100 Hz: 0.5 sin 440 Hz | 0.4 sin 660 Hz
    int channels = 0;
    const std::vector<float> decoded = decodeFloat(path, channels);
    ASSERT_EQ(channels, 2);

    AudioProcessor engine;
    ASSERT_TRUE(openWaveformEngine(engine, path)) << engine.getError().toStdString();
    double seconds = 0.0;
    const long long duration = engine.duration(seconds);
    // The engine's duration may be an estimate a little past the decoded end;
    // bars there stay zero.
    ASSERT_GE(duration, static_cast<long long>(decoded.size()) / channels);
    const long long twoSeconds = engine.audioFormat().framesForDuration(2000000);

    ReadyRecorder recorder;
    WaveformData data(&engine, false);
    recorder.attach(data);

    // A view of the first second, 100 bars of 441 frames: nothing is known yet.
    std::vector<BAR> bars;
    data.waveform(0, 44100, 100, bars);
    ASSERT_EQ(bars.size(), 100u);
    for (const BAR& bar : bars)
        EXPECT_TRUE(bar.positive == 0.0f && bar.negative == 0.0f);

    // Everything from the view to the end of the file follows, block by block, in order.
    ASSERT_TRUE(recorder.waitForCoverage(duration / 441 * 441));
    const auto ready = recorder.snapshot();
    for (size_t i = 1; i < ready.size(); ++i)
        EXPECT_EQ(ready[i].first, ready[i - 1].first + ready[i - 1].second);
    EXPECT_EQ(ready.front().first, 0);

    data.waveform(0, 44100, 100, bars);
    expectBarsNear(bars, expectedBars(decoded, channels, twoSeconds / 441 * 441, 441, 100));
    EXPECT_GT(bars[10].positive, 0.4f);

    // A view of the second half at another bar size: zeros first, then the new
    // bars, computed from the cached samples: the stopped engine gives nothing.
    engine.stop();
    recorder.clear();
    std::vector<BAR> zoomed;
    data.waveform(44100, 44100, 50, zoomed);
    ASSERT_EQ(zoomed.size(), 50u);
    EXPECT_EQ(zoomed[0].positive, 0.0f) << "bars of the old size are not handed out";
    ASSERT_TRUE(recorder.waitForCoverage(duration / 882 * 882));
    data.waveform(44100, 44100, 50, zoomed);
    const std::vector<BAR> whole = expectedBars(decoded, channels, twoSeconds / 441 * 441, 882, 100);
    expectBarsNear(zoomed, std::vector<BAR>(whole.begin() + 50, whole.end()));
    engine.stop();
}

TEST(WaveformData, ViewsBeyondTheFileOrWithoutBarsHandOutOnlyWhatExists)
{
    AudioProcessor engine;
    ASSERT_TRUE(openWaveformEngine(engine, fixture("pcm.wav")));
    double seconds = 0.0;
    const long long duration = engine.duration(seconds); // 88200 frames
    ReadyRecorder recorder;
    WaveformData data(&engine, false);
    recorder.attach(data);

    std::vector<BAR> bars(3, BAR{0.5f, 0.5f});
    data.waveform(0, 44100, 0, bars); // no bars
    data.waveform(0, 10, 100, bars);  // fewer frames than bars
    EXPECT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].positive, 0.5f);

    // 100 bars of 1000 frames from frame 80000: only 8 whole bars lie inside.
    std::vector<BAR> tail;
    data.waveform(80000, 100000, 100, tail);
    EXPECT_EQ(tail.size(), static_cast<size_t>((duration - 80000) / 1000));
    ASSERT_TRUE(recorder.waitForCoverage(duration));
    data.waveform(80000, 100000, 100, tail);
    EXPECT_EQ(tail.size(), 8u);
    EXPECT_GT(tail[0].positive, 0.4f);
    EXPECT_GT(tail[7].negative, 0.4f);

    std::vector<BAR> beyond(2);
    data.waveform(100000, 1000, 1, beyond); // starts after the end
    EXPECT_EQ(beyond.size(), 2u);
    engine.stop();
}

long long residentBytes()
{
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// Caches for every frame of a three-hour film would take about 6 GB (a float
// and a bar per frame); the engine caches by block within a fixed budget.
TEST(WaveformData, AThreeHourFilmImportsWithinAModestMemoryBudget)
{
    AudioProcessor engine;
    ASSERT_TRUE(openWaveformEngine(engine, QStringLiteral(QUENDAL_LONG_FILE))) << engine.getError().toStdString();
    double seconds = 0.0;
    const long long duration = engine.duration(seconds);
    ASSERT_NEAR(seconds, 3 * 3600.0, 1.0);
    QTest::qWait(200); // the engine's own buffers fill first
    const long long before = residentBytes();
    ASSERT_GT(before, 0);

    {
        ReadyRecorder recorder;
        WaveformData data(&engine, false);
        recorder.attach(data);
        const unsigned barCount = 1000;
        const long long framesPerBar = duration / barCount;
        std::vector<BAR> bars;
        data.waveform(0, framesPerBar * barCount, barCount, bars);
        EXPECT_EQ(bars.size(), barCount);
        ASSERT_TRUE(recorder.waitForCoverage(framesPerBar, 30000));
        QTest::qWait(2000); // the import goes on in the background

#if defined(__SANITIZE_ADDRESS__)
        const long long budget = 600LL << 20; // the sanitizer keeps freed blocks for a while
#else
        const long long budget = 160LL << 20;
#endif
        EXPECT_LT(residentBytes() - before, budget);
        data.waveform(0, framesPerBar * barCount, barCount, bars);
        EXPECT_EQ(bars[0].positive, 0.0f) << "silence";
    }
    engine.stop();
}

} // namespace
