#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

// Fixed-capacity byte ring between one producer and one consumer thread inside
// an effect unit. Waits poll every 1 ms for a whole number of seconds; the
// optional mutex, shared by both sides, guards the positions and is never held
// while sleeping. In overwrite mode pushes drop the oldest bytes instead of
// waiting (the display rings).
class RingBuffer
{
public:
    RingBuffer() = default;
    RingBuffer(unsigned int bytes, bool overwrite);
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Discards all content and takes `bytes` of zeroed storage.
    bool allocate(unsigned int bytes, bool overwrite);
    void reset(std::mutex* mutex);

    unsigned int getDataSize(std::mutex* mutex) const;
    unsigned int getFreeSpace(std::mutex* mutex) const;
    unsigned int capacity() const { return m_capacity; }

    bool pushBack(const void* src, unsigned int bytes, int waitSeconds, std::mutex* mutex);
    bool popFront(unsigned int bytes, int waitSeconds, std::mutex* mutex);
    // Copies the oldest bytes without consuming them.
    bool readFront(void* dst, unsigned int bytes, int waitSeconds, std::mutex* mutex);
    // Copies the newest bytes, in stream order, without consuming them.
    bool readBack(void* dst, unsigned int bytes, int waitSeconds, std::mutex* mutex);

private:
    std::uint32_t dataSizeLocked() const;
    template <typename Ready>
    bool waitFor(Ready ready, int waitSeconds, std::mutex* mutex) const;
    void copyOut(std::uint32_t from, void* dst, std::uint32_t bytes) const;

    std::unique_ptr<std::uint8_t[]> m_data;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_readPos = 0;
    std::uint32_t m_writePos = 0;
    bool m_full = false; // tells a full ring from an empty one when the positions meet
    bool m_overwrite = false;
};
