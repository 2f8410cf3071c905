/*
 * Keeps a sorted map of disjoint half-open ranges and answers which parts of a span are still
 * uncovered. Adding merges, removing cuts or splits, and the gap query only reads. All three first
 * look up the range starting at or before the given start, since only that one can reach over it
 * from the left, then walk right. This works only while ranges stay disjoint with positive
 * lengths, so non-positive lengths are ignored.
 */
#include "rangemanager.h"

#include <algorithm>
#include <iterator>

void RangeManager::addRange(long long start, long long length)
{
    if (length <= 0)
        return;
    if (m_ranges.empty()) {
        m_ranges.emplace(start, length);
        return;
    }

    auto current = m_ranges.upper_bound(start);
    bool merged = false;
    if (current != m_ranges.begin()) {
        auto previous = std::prev(current);
        const long long previousEnd = previous->first + previous->second;
        // Equality counts as touching: with 0-10 and 20-25 stored, adding 10-20 grows the first to
        // 0-20, and the loop below then absorbs the second, leaving 0-25.
        if (start <= previousEnd) {
            if (start + length <= previousEnd)
                return; // already covered
            previous->second = start + length - previous->first;
            current = previous;
            merged = true;
        }
    }
    if (!merged)
        current = m_ranges.emplace(start, length).first;

    // Swallow every following range that the current one reaches or touches.
    long long end = current->first + current->second;
    for (auto next = std::next(current); next != m_ranges.end() && next->first <= end;) {
        end = std::max(end, next->first + next->second);
        next = m_ranges.erase(next);
    }
    current->second = end - current->first;
}

void RangeManager::removeRange(long long start, long long length)
{
    if (length <= 0 || m_ranges.empty())
        return;
    const long long end = start + length;

    auto it = m_ranges.upper_bound(start);
    if (it != m_ranges.begin()) {
        auto previous = std::prev(it);
        const long long previousEnd = previous->first + previous->second;
        if (previousEnd > start) {
            // Cut the range that contains start; keep what lies beyond the end.
            if (previous->first < start)
                previous->second = start - previous->first;
            else
                m_ranges.erase(previous);
            // A cut inside one range leaves two: removing 40-60 from 0-100 keeps 0-40 and inserts
            // 60-100. previousEnd was read beforehand, as the range may be shortened or erased by
            // now.
            if (previousEnd > end)
                m_ranges.emplace(end, previousEnd - end);
        }
    }
    // Searched afresh after the edits above; a remainder inserted at end is not below end, so the
    // loop leaves it alone.
    it = m_ranges.lower_bound(start);
    while (it != m_ranges.end() && it->first < end) {
        const long long rangeEnd = it->first + it->second;
        it = m_ranges.erase(it);
        if (rangeEnd > end) {
            m_ranges.emplace(end, rangeEnd - end);
            break;
        }
    }
}

void RangeManager::gaps(long long start, long long length, std::list<std::pair<long long, long long>>& out) const
{
    out.clear();
    if (length <= 0)
        return;
    if (m_ranges.empty()) {
        out.emplace_back(start, length);
        return;
    }
    const long long end = start + length;
    // Everything before position is covered or already reported. With 0-10 and 20-25 stored,
    // asking for 5-30 moves it to 10, reports 10-20, moves it to 25 and finally reports 25-30.
    long long position = start;

    auto it = m_ranges.upper_bound(start);
    if (it != m_ranges.begin()) {
        auto previous = std::prev(it);
        position = std::max(position, previous->first + previous->second);
    }
    for (; it != m_ranges.end() && position < end; ++it) {
        if (it->first > position)
            out.emplace_back(position, std::min(it->first, end) - position);
        position = std::max(position, it->first + it->second);
    }
    if (position < end)
        out.emplace_back(position, end - position);
}
