#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

// Runs `body(b)` for the blocks 0 to count - 1 of one network pass, side by
// side where cores are free. The blocks' work must be independent: each uses
// its own buffers and converters.
template <typename Body>
void forEachBlock(int count, const Body& body)
{
    tbb::parallel_for(tbb::blocked_range<int>(0, count, 1), [&](const tbb::blocked_range<int>& range) {
        for (int b = range.begin(); b != range.end(); ++b)
            body(b);
    });
}
