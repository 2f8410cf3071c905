#include "DenoiseUnit.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUENDAL_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENDAL_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef QUENDAL_COUNT_ALLOCATIONS
#define QUENDAL_COUNT_ALLOCATIONS 1
#endif

#if QUENDAL_COUNT_ALLOCATIONS
// Every heap allocation of the process goes through malloc (operator new,
// OpenCV and Qt included); count those made while the flag is up.
extern "C" void* __libc_malloc(std::size_t);
static std::atomic<bool> g_counting{false};
static std::atomic<long> g_allocations{0};
// Where the probe below hands its block, so that no compiler leaves the block out.
static float* volatile g_probeBlock = nullptr;
extern "C" void* malloc(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
#endif

namespace {

using namespace testsignals;

TEST(DenoiseAllocations, RenderAllocatesNothingPerBlock)
{
#if !QUENDAL_COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns malloc";
#else
    // The counter sees ordinary allocations, so a zero below means something.
    g_allocations = 0;
    g_counting = true;
    std::vector<float> probe(100, 1.0f);
    g_probeBlock = probe.data();
    g_counting = false;
    ASSERT_GT(g_allocations.load(), 0);
    ASSERT_EQ(probe.size(), 100u);

    struct Setting
    {
        const char* name;
        float sample, strength, low, gain;
    };
    const Setting settings[] = {{"bypass", 0, 80, 100, 0},
                                {"active", 1, 80, 100, 0},
                                {"active with bands and gain", 1, 60, 40, 6}};
    for (const Setting& setting : settings) {
        DenoiseUnit unit;
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        ASSERT_EQ(unit.Initialize(format), 0);
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_Sample, setting.sample, nullptr);
        unit.SetParameter(kParameterId_Strength, setting.strength, nullptr);
        unit.SetParameter(kParameterId_Low, setting.low, nullptr);
        unit.SetParameter(kParameterId_OutGain, setting.gain, nullptr);

        std::vector<float> left = whiteNoise(48000, 0.1f, 1);
        std::vector<float> right = whiteNoise(48000, 0.1f, 2);
        std::vector<float> outLeft(48000);
        std::vector<float> outRight(48000);
        auto renderFrom = [&](std::size_t from, std::size_t to, unsigned int block) {
            for (std::size_t offset = from; offset + block <= to; offset += block) {
                const std::vector<AudioBuffer> in{AudioBuffer{left.data() + offset}, AudioBuffer{right.data() + offset}};
                const std::vector<AudioBuffer> out{AudioBuffer{outLeft.data() + offset},
                                                   AudioBuffer{outRight.data() + offset}};
                g_counting = true;
                unit.Render(in, out, AudioTimeStamp{}, block);
                g_counting = false;
            }
        };
        // The first calls create the engine, the meter thread and the trace file.
        renderFrom(0, 8192, 256);
        g_allocations = 0;
        renderFrom(8192, 40000, 256);
        renderFrom(40000, 48000, 100);
        EXPECT_EQ(g_allocations.load(), 0) << setting.name;
    }
#endif
}

} // namespace
