// Render must not allocate once the unit is set up: counts the allocations
// made on the render thread while blocks flow.

#include "ReplacedNew.h"
#include "evenor_signals.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace evenor_test;

namespace {

// One flag per thread, so that allocations made by the unit's own threads while a render call runs
// are not counted.
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};

void countOnRenderThread(std::size_t)
{
    if (t_counting)
        ++g_allocations;
}

TEST(EvenorAllocation, RenderAllocatesNothingPerBlock)
{
    const int rate = 8000;
    const std::size_t latency = 48000;
    Evenor unit;
    unit.Initialize(floatFormat(rate, 2));
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    const std::int32_t perBar = 64;
    unit.SetProperty(kPropertyId_FramesPerBarEvenor, 0, 0, &perBar, sizeof perBar);

    // 48000 + 96000 = 144000 frames: the loop renders 562 whole blocks of 256, counts in all but
    // the first, and leaves the last 128 frames unrendered.
    const std::size_t frames = latency + 12 * std::size_t(rate);
    const Channels input = testSignal(rate, frames);
    const unsigned int block = 256;
    Channels output(2, std::vector<float>(frames));
    std::vector<AudioBuffer> in(2), out(2);

    allocationHook = countOnRenderThread;
    long counted = 0;
    for (std::size_t start = 0; start + block <= frames; start += block) {
        for (int c = 0; c < 2; ++c) {
            in[c].data = const_cast<float*>(input[c].data()) + start;
            out[c].data = output[c].data() + start;
        }
        // The first call builds the rings and starts the threads.
        t_counting = start > 0;
        unit.Render(in, out, AudioTimeStamp{double(start)}, block);
        t_counting = false;
        // The counter is never reset, so this is a running total, and the value after the last
        // block covers every counted call.
        counted = g_allocations.load();
    }
    allocationHook = nullptr;
    EXPECT_EQ(counted, 0) << "allocations in render calls after the first";
    // Starts at the very value the check must exceed, so a property call that leaves it untouched
    // fails the test.
    double level = -57.0;
    unit.GetProperty(kPropertyId_LevelEvenor, 0, 0, &level);
    EXPECT_GT(level, -57.0) << "processed audio was flowing";
}

} // namespace
