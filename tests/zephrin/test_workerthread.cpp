// A neural unit's worker that fails (an allocation, say) must not end the
// program: its exception reaches the render side, and a new worker starts.
#include "WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool becomes(const std::atomic<bool>& flag, std::chrono::seconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!flag.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return flag.load();
}

TEST(WorkerThread, AFailedWorkerEndsItsWaitsAndHandsItsFailureToTheRenderSide)
{
    WorkerThread worker;
    worker.ensureRunning([] { throw std::bad_alloc(); });
    // The waits that watch the stop flag give up, as for a worker being stopped.
    ASSERT_TRUE(becomes(worker.stopRequested(), 10s));
    EXPECT_THROW(worker.rethrowFailure(), std::bad_alloc);
    EXPECT_NO_THROW(worker.rethrowFailure()) << "a failure is handed on once";

    std::atomic<bool> ran{false};
    worker.ensureRunning([&ran, &worker] {
        ran = true;
        while (!worker.stopRequested().load())
            std::this_thread::sleep_for(1ms);
    });
    EXPECT_TRUE(becomes(ran, 10s)) << "no new worker started";
    EXPECT_FALSE(worker.stopRequested().load());
    worker.stop();
}

} // namespace
