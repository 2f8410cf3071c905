#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Fixed-capacity byte ring between one producer and one consumer thread of a
// pipeline node. Waits poll with short sleeps; a flush makes every waiting call
// give up within one sleep, and the end-of-stream mark lets the consumer take
// a last block shorter than it asked for. The caller's mutex (or none) guards
// the positions; the flags are atomics read without it.
class RingBufferSync
{
public:
    RingBufferSync() = default;
    RingBufferSync(unsigned capacity, bool overwrite);
    RingBufferSync(const RingBufferSync&) = delete;
    RingBufferSync& operator=(const RingBufferSync&) = delete;

    // New zeroed storage, empty, end mark cleared; a raised flush stays raised.
    bool allocate(unsigned capacity, bool overwrite);
    void reset(std::mutex* mutex);

    void beginFlush() { m_flushing = true; }
    void endFlush();
    void setEOS() { m_eos = true; }
    bool isEOS() const { return m_eos; }
    bool isFlushing() const { return m_flushing; }

    unsigned getSize() const { return m_capacity; }
    unsigned getDataSize(std::mutex* mutex) const;
    unsigned getFreeSpace(std::mutex* mutex) const;

    // Timeouts in ms: negative waits until done or flushed, 0 checks once.
    bool pushBack(const void* data, unsigned bytes, int timeoutMs, std::mutex* mutex);
    // Copies up to `bytes` from the front without consuming; `eos` tells that
    // these are the last bytes of the stream.
    bool readFront(void* dest, unsigned bytes, int timeoutMs, std::mutex* mutex, unsigned& read, bool& eos);
    bool popFront(unsigned bytes, int timeoutMs, std::mutex* mutex);
    // Copies the newest bytes, in stream order, without consuming them.
    bool readBack(void* dest, unsigned bytes, int timeoutMs, std::mutex* mutex, unsigned& read);

private:
    unsigned dataSizeLocked() const;
    void copyOut(unsigned from, void* dest, unsigned bytes) const;
    void consumeLocked(unsigned bytes);
    template <typename Ready>
    bool waitFor(Ready ready, int timeoutMs, int stepMs, std::mutex* mutex, bool giveUpOnFlush) const;

    std::unique_ptr<uint8_t[]> m_storage;
    unsigned m_capacity = 0;
    unsigned m_readPos = 0;
    unsigned m_writePos = 0;
    bool m_full = false; // tells a full ring from an empty one when the positions meet
    bool m_overwrite = false;
    std::atomic<bool> m_flushing{false};
    std::atomic<bool> m_eos{false};
};
