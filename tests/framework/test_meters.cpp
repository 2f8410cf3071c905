/*
 * Checks three parts that feed a display: a level meter, a warning about slow reads and a pair of
 * rings holding recent input and output audio. The meter and the warning are called directly with
 * peaks and slow-read reports; one test lets the meter's own decay run against the real clock. The
 * rings receive ramps in which a sample's value is the number of its input frame, so comparing
 * values shows whether both windows cover the same stretch.
 */
#include "DisplayRings.h"
#include "LevelMeter.h"
#include "SlowWarning.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(LevelMeter, LevelsAndPeakHold)
{
    // The level is 20 * log10(peak): 0.5 gives -6.0206 and 2.0 gives +6.0206, so a peak above full
    // scale is not clipped. Zero has no logarithm and 1e-4 would be -80, so both read as the floor
    // of -57.
    const struct
    {
        float peak;
        double level;
    } cases[] = {{1.0f, 0.0}, {0.5f, -6.0206}, {0.0f, -57.0}, {1e-4f, -57.0}, {2.0f, 6.0206}};
    for (const auto& test : cases) {
        // A new meter for each case, since the hold would carry the highest peak over to the next
        // one.
        LevelMeter meter;
        meter.update(test.peak);
        EXPECT_NEAR(meter.level(), test.level, 1e-3) << test.peak;
        EXPECT_NEAR(meter.peakHold(), std::max(test.level, -57.0), 1e-3);
    }

    LevelMeter meter;
    meter.update(1.0f);
    meter.update(0.1f);
    EXPECT_NEAR(meter.level(), -20.0, 1e-3);
    EXPECT_NEAR(meter.peakHold(), 0.0, 1e-3) << "the hold keeps the highest level";
    // With the hold lowered to the floor, the next update can raise it again, to the -20 of a 0.1
    // peak.
    meter.setPeakHold(-57.0);
    meter.update(0.1f);
    EXPECT_NEAR(meter.peakHold(), -20.0, 1e-3);
}

TEST(LevelMeter, FallsToTheFloorWhenRenderingStops)
{
    LevelMeter meter;
    // This thread only sleeps below and runs no event loop, so the callback comes from another
    // thread and the counter has to be atomic.
    std::atomic<int> ticks{0};
    meter.update(1.0f);
    meter.start(256, 48000, [&] { ++ticks; });
    EXPECT_NEAR(meter.level(), 0.0, 1e-3) << "not before the 0.4 s hold";

    // Five seconds is only an upper bound; the loop ends as soon as the level is exactly the
    // floor.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (meter.level() != -57.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(meter.level(), -57.0);
    EXPECT_NEAR(meter.peakHold(), 0.0, 1e-3) << "the decay leaves the hold";
    EXPECT_GE(ticks.load(), 2);
    meter.stop();
    EXPECT_FALSE(meter.running());
}

// The smallest concrete AUBase. The warning announces its changes through a unit's propertyChanged
// signal, so the test needs one to listen to.
class Unit : public AUBase
{
public:
    int Initialize(QAudioFormat) override { return 0; }
    int Render(const std::vector<AudioBuffer>&, const std::vector<AudioBuffer>&, const AudioTimeStamp&,
               unsigned int) override
    {
        return 0;
    }
    double GetLatency() override { return 0; }
    double GetTailTime() override { return 0; }
    void resetData() override {}
};

TEST(SlowWarning, RaisesClearsAndAnnouncesEachChange)
{
    Unit unit;
    SlowWarning warning(unit, 64007);
    QSignalSpy announced(&unit, &AUBase::propertyChanged);

    warning.onSlowRead(true, false);
    EXPECT_FALSE(warning.raised()) << "not enough slow reads yet";
    warning.onSlowRead(true, true);
    warning.onSlowRead(true, true);
    EXPECT_TRUE(warning.raised());
    EXPECT_EQ(announced.count(), 1) << "announced once per change";

    warning.clearIfQuietFor(1s);
    EXPECT_TRUE(warning.raised()) << "the last slow read is recent";
    warning.clearIfQuietFor(0s);
    EXPECT_FALSE(warning.raised());
    EXPECT_EQ(announced.count(), 2);

    // The count goes from 2 to 4 over these two calls: the first raises the warning again, the
    // second clears it.
    warning.onSlowRead(true, true);
    warning.onSlowRead(false, true);
    EXPECT_FALSE(warning.raised()) << "switching the effect off clears it";
    EXPECT_EQ(announced.count(), 4);
    ASSERT_GT(announced.count(), 0);
    EXPECT_EQ(announced[0][0].value<AudioUnitPropertyID>(), 64007u);
}

std::vector<float> ramp(float from, unsigned int count)
{
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), from);
    return values;
}

// Copies the bytes rather than casting the pointer, which would ignore alignment. The size has to
// be a multiple of sizeof(float), as memcpy takes the full byte count.
std::vector<float> floats(const QByteArray& bytes)
{
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), bytes.size());
    return values;
}

TEST(DisplayRings, SnapshotShowsTheSameStretchOfInputAndOutput)
{
    // A unit with a latency of 10 frames: the output lags the input by 10.
    constexpr unsigned kLatency = 10, kWindow = 40;
    DisplayRings rings;
    rings.allocate(kLatency + kWindow * 3 / 2, kWindow * 3 / 2, kWindow);
    EXPECT_EQ(rings.snapshot(), nullptr) << "nothing buffered yet";

    float next = 0;
    unsigned outputSoFar = 0;
    for (int call = 0; call < 20; ++call) {
        const unsigned frames = 7;
        const auto input = ramp(next, frames);
        // Output frames are labelled with the input frame they came from.
        const unsigned silent = next < kLatency ? std::min<unsigned>(frames, kLatency - unsigned(next)) : 0;
        // The first 10 frames have no output. Call 0 is silent for all 7 and pushes none; call 1
        // starts at 7, is silent for 3 and pushes the 4 frames labelled 0 to 3. Later calls push 7
        // each.
        const auto output = ramp(float(outputSoFar), frames - silent);
        rings.push(input.data(), frames, output.data(), frames - silent);
        outputSoFar += frames - silent;
        next += frames;
    }
    auto snapshot = rings.snapshot();
    ASSERT_NE(snapshot, nullptr);
    const auto in = floats(snapshot->input);
    const auto out = floats(snapshot->output);
    ASSERT_EQ(in.size(), size_t(kWindow));
    EXPECT_EQ(in, out) << "oldest samples of both rings belong to the same instant";

    // Once the view sets frames per bar, the window moves by whole bars.
    rings.setFramesPerBar(5);
    float frontBefore = 0;
    for (int call = 0; call < 4; ++call) {
        const auto input = ramp(next, 7);
        const auto output = ramp(float(outputSoFar), 7);
        rings.push(input.data(), 7, output.data(), 7);
        next += 7;
        outputSoFar += 7;
        snapshot = rings.snapshot();
        ASSERT_NE(snapshot, nullptr);
        const auto shownIn = floats(snapshot->input);
        const auto shownOut = floats(snapshot->output);
        EXPECT_EQ(shownIn, shownOut) << "trimming keeps them aligned";
        // The first pass only records the front, having no earlier one to compare. After that 7
        // new frames may move it by 5 or 10, but not by 7.
        if (call > 0) {
            const int moved = int(shownOut.front() - frontBefore);
            EXPECT_EQ(moved % 5, 0);
        }
        frontBefore = shownOut.front();
    }

    rings.reset();
    EXPECT_EQ(rings.snapshot(), nullptr);
}

} // namespace
