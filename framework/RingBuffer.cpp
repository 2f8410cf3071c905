/*
 * Moves bytes through a fixed block of memory using a read and a write position that wrap at its
 * end. A transfer that has to wait runs in two stages: waitFor polls under the lock until enough
 * data or space is there, then the lock is taken again to copy and to move the positions. The
 * polled result still holds in the second stage because the other side can only add to it,
 * provided no reset comes between.
 */
#include "RingBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

namespace {
// A null mutex yields a lock that owns nothing, so a caller already holding its own lock passes
// null.
std::unique_lock<std::mutex> lockIf(std::mutex* mutex)
{
    return mutex ? std::unique_lock<std::mutex>(*mutex) : std::unique_lock<std::mutex>();
}
} // namespace

RingBuffer::RingBuffer(unsigned int bytes, bool overwrite)
{
    allocate(bytes, overwrite);
}

// Takes no lock, so it must not run while another thread uses the ring.
bool RingBuffer::allocate(unsigned int bytes, bool overwrite)
{
    m_data = std::make_unique<std::uint8_t[]>(bytes); // value-initialised: zeros
    m_capacity = bytes;
    m_readPos = 0;
    m_writePos = 0;
    m_full = false;
    m_overwrite = overwrite;
    return true;
}

void RingBuffer::reset(std::mutex* mutex)
{
    if (!m_data)
        return;
    auto lock = lockIf(mutex);
    m_readPos = 0;
    m_writePos = 0;
    m_full = false;
    std::fill_n(m_data.get(), m_capacity, std::uint8_t{0});
}

std::uint32_t RingBuffer::dataSizeLocked() const
{
    if (m_capacity == 0)
        return 0;
    if (m_full)
        return m_capacity;
    // Adding the capacity keeps the unsigned difference from wrapping: capacity 8, read 6, write 2
    // gives (2 + 8 - 6) % 8 = 4.
    return (m_writePos + m_capacity - m_readPos) % m_capacity;
}

unsigned int RingBuffer::getDataSize(std::mutex* mutex) const
{
    auto lock = lockIf(mutex);
    return dataSizeLocked();
}

unsigned int RingBuffer::getFreeSpace(std::mutex* mutex) const
{
    auto lock = lockIf(mutex);
    return m_capacity - dataSizeLocked();
}

// Zero or negative seconds mean a single check; 2 seconds mean 2001.
template <typename Ready>
bool RingBuffer::waitFor(Ready ready, int waitSeconds, std::mutex* mutex) const
{
    const long checks = std::max(0, waitSeconds) * 1000L + 1;
    for (long i = 0; i < checks; ++i) {
        {
            auto lock = lockIf(mutex);
            if (ready())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Needs `from` below the capacity. With capacity 8, 5 bytes from position 6 come as 2 from the end
// and 3 from the start.
void RingBuffer::copyOut(std::uint32_t from, void* dst, std::uint32_t bytes) const
{
    auto* out = static_cast<std::uint8_t*>(dst);
    const std::uint32_t first = std::min(bytes, m_capacity - from);
    std::memcpy(out, m_data.get() + from, first);
    std::memcpy(out + first, m_data.get(), bytes - first);
}

bool RingBuffer::pushBack(const void* src, unsigned int bytes, int waitSeconds, std::mutex* mutex)
{
    if (bytes == 0)
        return true;
    if (!m_data || m_capacity == 0)
        return false;

    auto* in = static_cast<const std::uint8_t*>(src);
    if (m_overwrite) {
        // Only the newest `capacity` bytes of an oversized push can be kept.
        if (bytes > m_capacity) {
            in += bytes - m_capacity;
            bytes = m_capacity;
        }
    } else if (!waitFor([&] { return m_capacity - dataSizeLocked() >= bytes; }, waitSeconds, mutex)) {
        return false;
    }

    auto lock = lockIf(mutex);
    const std::uint32_t freeSpace = m_capacity - dataSizeLocked();
    if (freeSpace < bytes) { // overwrite mode: drop the oldest bytes
        // With capacity 8 and 6 bytes held, a push of 5 finds 2 free and skips the 3 oldest.
        m_readPos = (m_readPos + (bytes - freeSpace)) % m_capacity;
        m_full = false;
    }
    const std::uint32_t first = std::min<std::uint32_t>(bytes, m_capacity - m_writePos);
    std::memcpy(m_data.get() + m_writePos, in, first);
    std::memcpy(m_data.get(), in + first, bytes - first);
    m_writePos = (m_writePos + bytes) % m_capacity;
    // At least one byte was written, so positions that meet here mean full, not empty.
    m_full = m_writePos == m_readPos;
    return true;
}

bool RingBuffer::popFront(unsigned int bytes, int waitSeconds, std::mutex* mutex)
{
    if (!m_data)
        return false;
    if (!waitFor([&] { return dataSizeLocked() >= bytes; }, waitSeconds, mutex))
        return false;

    auto lock = lockIf(mutex);
    // Popping nothing must leave a full ring marked full, and must not divide by a zero capacity.
    if (bytes != 0) {
        m_readPos = (m_readPos + bytes) % m_capacity;
        m_full = false;
    }
    return true;
}

bool RingBuffer::readFront(void* dst, unsigned int bytes, int waitSeconds, std::mutex* mutex)
{
    if (!m_data)
        return false;
    if (!waitFor([&] { return dataSizeLocked() >= bytes; }, waitSeconds, mutex)) {
        std::cout << "readFront - buffer is empty" << std::endl;
        return false;
    }

    auto lock = lockIf(mutex);
    if (bytes != 0)
        copyOut(m_readPos, dst, bytes);
    return true;
}

bool RingBuffer::readBack(void* dst, unsigned int bytes, int waitSeconds, std::mutex* mutex)
{
    if (!m_data)
        return false;
    if (!waitFor([&] { return dataSizeLocked() >= bytes; }, waitSeconds, mutex))
        return false;

    auto lock = lockIf(mutex);
    if (bytes != 0)
        copyOut((m_writePos + m_capacity - bytes) % m_capacity, dst, bytes);
    return true;
}
