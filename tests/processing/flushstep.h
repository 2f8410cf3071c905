#pragma once

#include "basenode.h"

#include <chrono>
#include <future>

// Runs one step of `node` on a thread of its own while a flush is held, as the
// node's thread may when the engine stops it (beginFlush, stop, endFlush):
// true when the step gave up at once. A step held up by the flush is let go
// by ending the flush, and whatever it then waits for by a new one, so the
// fault fails the test instead of hanging it.
inline bool stepGivesUpDuringAFlush(BaseNode& node)
{
    node.beginFlush();
    auto step = std::async(std::launch::async, [&node] { return node.workerLoop(); });
    const bool returned = step.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    while (step.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        node.endFlush(0);
        node.beginFlush();
    }
    node.endFlush(0);
    const bool worked = step.get();
    return returned && !worked;
}
