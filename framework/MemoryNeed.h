#pragma once

#include <cstdint>

// What a part of the processing chain allocates for a track: the bytes each
// channel adds and the bytes it takes once. Each part states its own need
// from the same sizes it allocates with, so that a track can be weighed
// before anything is built.
struct MemoryNeed
{
    std::uint64_t perChannel = 0;
    std::uint64_t shared = 0;

    std::uint64_t bytes(unsigned int channels) const { return shared + perChannel * channels; }

    MemoryNeed& operator+=(const MemoryNeed& other)
    {
        perChannel += other.perChannel;
        shared += other.shared;
        return *this;
    }
    friend MemoryNeed operator+(MemoryNeed a, const MemoryNeed& b) { return a += b; }
    friend MemoryNeed operator*(std::uint64_t times, const MemoryNeed& need)
    {
        return {times * need.perChannel, times * need.shared};
    }

    // A part built once for every channel, each of them for one channel.
    MemoryNeed forEveryChannel() const { return {perChannel + shared, 0}; }

    static MemoryNeed eachChannel(std::uint64_t bytes) { return {bytes, 0}; }
    static MemoryNeed once(std::uint64_t bytes) { return {0, bytes}; }
    // Float samples, the unit every part counts its buffers in.
    static constexpr std::uint64_t floats(std::uint64_t count) { return count * sizeof(float); }
};
