#pragma once

#include <list>
#include <map>
#include <utility>

// A set of covered frame ranges, kept as start -> length. Ranges never overlap
// or touch: a range that ends where the next begins is merged with it.
// Not thread-safe; its owner's lock guards it.
class RangeManager
{
public:
    RangeManager() = default;

    void clear() { m_ranges.clear(); }
    void addRange(long long start, long long length);
    void removeRange(long long start, long long length);
    // The uncovered pieces of [start, start + length), in order.
    void gaps(long long start, long long length, std::list<std::pair<long long, long long>>& out) const;

    const std::map<long long, long long>& ranges() const { return m_ranges; }

private:
    std::map<long long, long long> m_ranges;
};
