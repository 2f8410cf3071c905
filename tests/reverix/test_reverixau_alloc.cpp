// Replaces the global allocation functions to watch what Render allocates, so
// it runs in an executable of its own. Sanitizer builds bring their own
// allocator, so there the tests are skipped.
#include "ReverixTestSupport.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// With 0 the operators below are left out and the tests skip themselves at run time. They ask the
// macro with an ordinary if, so their bodies compile in both settings.
#define QUENDAL_WATCH_ALLOCATIONS 0
#else
#define QUENDAL_WATCH_ALLOCATIONS 1
#endif

namespace {
// The flags and the counter are atomic because the operators run on whichever thread allocates, so
// work done by other threads during a counted call is included.
std::atomic<bool> g_counting{false};
std::atomic<bool> g_failing{false};
std::atomic<long> g_allocations{0};

#if QUENDAL_WATCH_ALLOCATIONS
// A request is counted before it can fail, so refused ones count too. Size 0 becomes 1 because
// malloc(0) may return null, which operator new must not do.
void* allocate(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_failing.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
#endif
} // namespace

#if QUENDAL_WATCH_ALLOCATIONS
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// Goes through allocate as well, so counting and forced failure cover this form. The exception has
// to be turned into null here, since leaving a noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Memory from the operators above comes from malloc, so each form of delete has to hand it to
// free. The sized forms ignore the size.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
#endif

namespace {

using namespace reverixtest;

constexpr std::size_t kLatency = ReverixAU::kLatencyFrames;

// One generator runs on through the channels, so they carry different samples.
Channels noise(std::size_t channels, std::size_t length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Channels signal(channels, std::vector<float>(length));
    for (auto& channel : signal)
        for (float& x : channel)
            x = uniform(generator);
    return signal;
}

// The task scheduler starts its worker threads as work comes, and each one
// allocates as it starts: on a busy machine one may start only while the
// allocations are counted. Every worker is made to start first, each of them
// holding one task until all have arrived.
void startEveryWorker()
{
    const int threads = tbb::this_task_arena::max_concurrency();
    std::atomic<int> arrived{0};
    tbb::parallel_for(
        0, threads,
        [&](int) {
            ++arrived;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived.load() < threads && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        },
        tbb::simple_partitioner());
}

// Calls one Render per chunk while the given flag is raised.
struct Caller
{
    // The buffers are allocated here, so render has nothing to allocate while a flag is up. The
    // input is held by reference and must outlive the Caller, and it needs at least one channel.
    explicit Caller(const Channels& input)
        : input(input)
        , output(input.size(), std::vector<float>(input.front().size(), 0.0f))
        , in(input.size())
        , out(input.size())
    {
    }

    // Renders frames from position on into the same place of output; position + frames must stay
    // within the input. The flag is raised around Render alone, which keeps allocations of the
    // test itself out of the count or the forced failure.
    void render(ReverixAU& unit, std::size_t position, unsigned frames, std::atomic<bool>* flag = nullptr)
    {
        for (std::size_t c = 0; c < input.size(); ++c) {
            in[c].data = const_cast<float*>(input[c].data()) + position;
            out[c].data = output[c].data() + position;
        }
        if (flag)
            flag->store(true);
        unit.Render(in, out, AudioTimeStamp{}, frames);
        if (flag)
            flag->store(false);
    }

    const Channels& input;
    Channels output;
    std::vector<AudioBuffer> in, out;
};

TEST(ReverixAUAllocations, RenderAllocatesNothingPerBlock)
{
    if (!QUENDAL_WATCH_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizer owns the allocator";

    for (int rate : {48000, 96000}) {
        ReverixAU unit;
        unit.Initialize(floatFormat(rate, 2));
        unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
        unit.SetParameter(kParameterId_OutGain, 3.0f, nullptr);
        const Channels input = noise(2, 2048 * 40, 8);
        Caller caller(input);

        // The first calls start the meter thread and let the task scheduler
        // set up its pools and workers.
        std::size_t position = 0;
        for (; position < 2048 * 8; position += 256)
            caller.render(unit, position, 256);
        startEveryWorker();
        std::mt19937 generator(2);
        g_allocations = 0;
        int calls = 0;
        while (position + 256 <= input[0].size()) {
            const unsigned frames = std::uniform_int_distribution<unsigned>(1, 256)(generator);
            if (++calls % 50 == 0) // parameter changes between calls
                unit.SetParameter(kParameterId_Strength, float(calls % 100), nullptr);
            caller.render(unit, position, frames, &g_counting);
            position += frames;
        }
        EXPECT_EQ(g_allocations.load(), 0) << rate << " Hz, over " << calls << " calls";
    }
}

// No exception may leave Render: a call that cannot get memory hands its input through.
TEST(ReverixAUAllocations, AllocationFailureInRenderPassesTheInputThrough)
{
    if (!QUENDAL_WATCH_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizer owns the allocator";

    ReverixAU unit;
    unit.Initialize(floatFormat(44100, 2));
    unit.SetParameter(kParameterId_OnOff, 1.0f, nullptr);
    unit.SetParameter(kParameterId_Strength, 0.0f, nullptr);
    const Channels input = noise(2, 2048 * 12, 9);
    Caller caller(input);
    caller.render(unit, 0, 256);

    // Forgetting the stream drops the dereverberators; the next call must build them again.
    unit.resetData();
    bool threw = false;
    try {
        // The flag is up inside this Render, so rebuilding what resetData dropped runs into
        // bad_alloc.
        caller.render(unit, 256, 256, &g_failing);
    } catch (...) {
        threw = true;
    }
    EXPECT_FALSE(threw);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t k = 256; k < 512; ++k)
            ASSERT_EQ(caller.output[c][k], input[c][k]) << "channel " << c << " frame " << k;

    // Once memory is back the stream starts as after a reset.
    for (std::size_t position = 512; position < input[0].size(); position += 256)
        caller.render(unit, position, 256);
    // The new stream begins at frame 512, after the failed call, whose input is not part of it.
    // Silence lasts up to frame 10751, and frame 10752 carries input frame 512.
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t k = 512; k < 512 + kLatency; ++k)
            ASSERT_EQ(caller.output[c][k], 0.0f) << "leading silence, frame " << k;
        for (std::size_t k = 512 + kLatency; k < input[0].size(); ++k)
            ASSERT_NEAR(caller.output[c][k], input[c][k - kLatency], 2e-5) << "frame " << k;
    }
}

// Initialize reports what it cannot build instead of throwing into the host's set-up.
TEST(ReverixAUAllocations, AllocationFailureInInitializeIsReported)
{
    if (!QUENDAL_WATCH_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizer owns the allocator";

    ReverixAU unit;
    // Built before the failure is switched on, so that an allocation made for the format cannot be
    // what fails.
    const QAudioFormat format = floatFormat(48000, 2);
    int status = 0;
    bool threw = false;
    g_failing = true;
    try {
        status = unit.Initialize(format);
    } catch (...) {
        threw = true;
    }
    // Lowered before the checks, because reporting a failed expectation may itself allocate.
    g_failing = false;
    EXPECT_FALSE(threw);
    EXPECT_NE(status, 0);

    const Channels input = noise(2, 512, 10);
    Caller caller(input);
    // Even after the failed set-up Render has to accept a call. The comparison is exact and begins
    // at frame 0, so neither silence nor delay is allowed.
    caller.render(unit, 0, 512);
    EXPECT_EQ(caller.output, input) << "a unit without records hands its input through";

    EXPECT_EQ(unit.Initialize(floatFormat(48000, 2)), 0) << "and can be set up once memory is back";
}

} // namespace
