/*
 * Moves bytes through fixed storage that wraps around: pushBack copies a block in at the write
 * position, readFront copies from the read position without moving it, and popFront then moves it
 * on. The blocking calls share waitFor, which holds the mutex for each test alone, and they take
 * the lock again to do the transfer. With one producer and one consumer this works because the
 * other side's transfers only add to the space or data waited for. After a flush, reset empties
 * the ring and endFlush lets waits block again.
 */
#include "ringbuffersync.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
// A null mutex gives a lock that owns nothing, so locked and unlocked callers share one code path.
// A caller already holding the mutex must pass null, as std::mutex cannot be locked twice by one
// thread.
std::unique_lock<std::mutex> lockIf(std::mutex* mutex)
{
    return mutex ? std::unique_lock<std::mutex>(*mutex) : std::unique_lock<std::mutex>();
}
} // namespace

RingBufferSync::RingBufferSync(unsigned capacity, bool overwrite)
{
    allocate(capacity, overwrite);
}

// Takes no lock although it replaces the storage, so no other thread may be using the ring
// meanwhile.
bool RingBufferSync::allocate(unsigned capacity, bool overwrite)
{
    m_storage = std::make_unique<uint8_t[]>(capacity); // value-initialised: zeros
    m_capacity = capacity;
    m_readPos = 0;
    m_writePos = 0;
    m_full = false;
    m_eos = false;
    m_overwrite = overwrite;
    return true;
}

// Leaves the flush flag alone; endFlush lowers it as a separate step.
void RingBufferSync::reset(std::mutex* mutex)
{
    if (!m_storage)
        return;
    auto lock = lockIf(mutex);
    m_full = false;
    m_readPos = 0;
    m_writePos = 0;
    m_eos = false;
    std::fill_n(m_storage.get(), m_capacity, uint8_t{0});
}

void RingBufferSync::endFlush()
{
    m_eos = false;
    m_flushing = false;
}

// Adding the capacity first keeps the unsigned difference from wrapping: capacity 8, read 6, write
// 2 gives (2 + 8 - 6) % 8 = 4. Equal positions give 0, which is why m_full is tested before.
unsigned RingBufferSync::dataSizeLocked() const
{
    if (m_capacity == 0)
        return 0;
    if (m_full)
        return m_capacity;
    return (m_writePos + m_capacity - m_readPos) % m_capacity;
}

unsigned RingBufferSync::getDataSize(std::mutex* mutex) const
{
    auto lock = lockIf(mutex);
    return dataSizeLocked();
}

unsigned RingBufferSync::getFreeSpace(std::mutex* mutex) const
{
    auto lock = lockIf(mutex);
    return m_capacity - dataSizeLocked();
}

// The condition is tested before the timeout, so a timeout of 0 still gets one test, and 10 ms
// with a 10 ms step gets two tests around one sleep.
template <typename Ready>
bool RingBufferSync::waitFor(Ready ready, int timeoutMs, int stepMs, std::mutex* mutex, bool giveUpOnFlush) const
{
    // Polls without holding the mutex across the sleep. A positive timeout
    // gives up after timeoutMs / stepMs sleeps.
    const int maxSleeps = timeoutMs > 0 ? timeoutMs / stepMs : 0;
    for (int sleeps = 0;; ++sleeps) {
        {
            auto lock = lockIf(mutex);
            if (ready())
                return true;
        }
        if (timeoutMs == 0 || (timeoutMs > 0 && sleeps >= maxSleeps))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
        if (m_flushing && giveUpOnFlush)
            return false;
        if (m_flushing)
            return true; // a negative-timeout pop takes what is there
    }
}

// Stores the whole block or nothing. Overwrite mode never waits and discards the oldest bytes
// instead.
bool RingBufferSync::pushBack(const void* data, unsigned bytes, int timeoutMs, std::mutex* mutex)
{
    if (bytes == 0)
        return true;
    // A block larger than the ring could never fit: waiting for it would hang.
    if (m_capacity == 0 || bytes > m_capacity)
        return false;

    if (m_overwrite) {
        auto lock = lockIf(mutex);
        const unsigned freeSpace = m_capacity - dataSizeLocked();
        // With capacity 8, 6 bytes held and 5 arriving, 2 are free and the 3 oldest go.
        if (bytes > freeSpace)
            consumeLocked(bytes - freeSpace);
    } else {
        if (m_flushing)
            return false;
        const auto fits = [&] { return m_capacity - dataSizeLocked() >= bytes; };
        if (!waitFor(fits, timeoutMs, 10, mutex, true))
            return false;
    }

    auto lock = lockIf(mutex);
    const auto* src = static_cast<const uint8_t*>(data);
    // The block is split at the end of the storage: capacity 8, write position 6 and 5 bytes put 2
    // at the end and 3 at the start, leaving the write position at 3.
    const unsigned first = std::min(bytes, m_capacity - m_writePos);
    std::memcpy(m_storage.get() + m_writePos, src, first);
    std::memcpy(m_storage.get(), src + first, bytes - first);
    m_writePos = (m_writePos + bytes) % m_capacity;
    // At least one byte was written, so positions that meet here mean full, not empty.
    if (m_writePos == m_readPos)
        m_full = true;
    return true;
}

// The caller holds the lock and asks for no more than the capacity, so at most one wrap is needed.
void RingBufferSync::copyOut(unsigned from, void* dest, unsigned bytes) const
{
    auto* out = static_cast<uint8_t*>(dest);
    const unsigned first = std::min(bytes, m_capacity - from);
    std::memcpy(out, m_storage.get() + from, first);
    std::memcpy(out + first, m_storage.get(), bytes - first);
}

void RingBufferSync::consumeLocked(unsigned bytes)
{
    const unsigned k = std::min(dataSizeLocked(), bytes);
    m_readPos = (m_readPos + k) % m_capacity;
    // Removing nothing must leave the mark alone, or a zero-byte pop would turn a full ring into
    // an empty one.
    if (k > 0)
        m_full = false;
}

bool RingBufferSync::readFront(void* dest, unsigned bytes, int timeoutMs, std::mutex* mutex, unsigned& read, bool& eos)
{
    read = 0;
    if (m_capacity == 0 || m_flushing)
        return false;
    const auto enough = [&] { return dataSizeLocked() >= bytes || m_eos; };
    if (!waitFor(enough, timeoutMs, 10, mutex, true))
        return false;

    auto lock = lockIf(mutex);
    const unsigned size = dataSizeLocked();
    const unsigned k = std::min(size, bytes);
    // The end is reported only when this read covers all that is left: with the mark set and 8
    // bytes asked for, 8 buffered bytes are the last, 12 are not.
    eos = m_eos && size <= bytes;
    copyOut(m_readPos, dest, k);
    read = k;
    return true;
}

// A negative timeout still consumes during a flush, taking what is there; other timeouts fail
// then.
bool RingBufferSync::popFront(unsigned bytes, int timeoutMs, std::mutex* mutex)
{
    if (m_capacity == 0)
        return false;
    if (m_flushing && timeoutMs >= 0)
        return false;
    if (!m_flushing) {
        const auto enough = [&] { return dataSizeLocked() >= bytes || m_eos; };
        if (!waitFor(enough, timeoutMs, 1, mutex, timeoutMs >= 0))
            return false;
    }
    auto lock = lockIf(mutex);
    consumeLocked(bytes);
    return true;
}

bool RingBufferSync::readBack(void* dest, unsigned bytes, int timeoutMs, std::mutex* mutex, unsigned& read)
{
    read = 0;
    if (m_capacity == 0)
        return false;
    if (m_flushing && timeoutMs >= 0)
        return false;
    if (!m_flushing) {
        const auto enough = [&] { return dataSizeLocked() >= bytes || m_eos; };
        if (!waitFor(enough, timeoutMs, 1, mutex, timeoutMs >= 0))
            return false;
    }
    auto lock = lockIf(mutex);
    const unsigned k = std::min(dataSizeLocked(), bytes);
    // Starts k bytes behind the write position, wrapping if needed: capacity 8, write position 2
    // and k = 4 start at 6.
    copyOut((m_writePos + m_capacity - k) % m_capacity, dest, k);
    read = k;
    return true;
}
