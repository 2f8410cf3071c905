/*
 * Checks the contract of RingBufferSync, a byte ring between a producer and a consumer. Bytes
 * enter with pushBack, are copied out by readFront and leave with popFront, so a consumer calls
 * the last two in pairs. A timeout of 0 answers at once, a positive one waits that many
 * milliseconds, and -1 waits until the transfer is possible. The end mark and a flush both release
 * such waits, the first by allowing a short read and the second by refusal. Threads that share a
 * ring pass the same mutex to each call, while single-threaded tests may pass null.
 */
#include "ringbuffersync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Values count up from first and wrap after 255, so a byte's value tells its place in the stream.
std::vector<uint8_t> sequence(unsigned size, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(RingBufferSync, DefaultRingRefusesEveryTransfer)
{
    RingBufferSync ring;
    uint8_t byte = 1;
    // Starts at a wrong value to show that a refused read still sets the count to 0.
    unsigned read = 9;
    bool eos = false;
    EXPECT_FALSE(ring.pushBack(&byte, 1, 0, nullptr));
    EXPECT_FALSE(ring.readFront(&byte, 1, 0, nullptr, read, eos));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(ring.popFront(1, 0, nullptr));
    EXPECT_FALSE(ring.readBack(&byte, 1, 0, nullptr, read));
    EXPECT_FALSE(ring.isEOS());
}

TEST(RingBufferSync, AcceptsExactlyItsCapacity)
{
    std::mutex mutex;
    // The second argument turns overwriting off, so a full ring refuses data instead of dropping
    // some.
    RingBufferSync ring(64, false);
    const auto data = sequence(64);
    ASSERT_TRUE(ring.pushBack(data.data(), 64, 0, &mutex));
    EXPECT_EQ(ring.getDataSize(&mutex), 64u);
    EXPECT_EQ(ring.getFreeSpace(&mutex), 0u);
    // All 64 places are usable: the ring is full at 64 bytes, not at 63.
    EXPECT_FALSE(ring.pushBack(data.data(), 1, 0, &mutex));
    ASSERT_TRUE(ring.popFront(1, 0, &mutex));
    EXPECT_EQ(ring.getDataSize(&mutex), 63u);
}

TEST(RingBufferSync, BlockLargerThanTheRingFailsAtOnceInsteadOfHanging)
{
    RingBufferSync ring(16, false);
    const auto data = sequence(17);
    const auto start = Clock::now();
    // 17 bytes can never fit into 16 places, so waiting without limit for room would never end.
    // The size has to be checked before any wait.
    EXPECT_FALSE(ring.pushBack(data.data(), 17, -1, nullptr));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST(RingBufferSync, WrapsInStreamOrder)
{
    std::mutex mutex;
    RingBufferSync ring(10, false);
    const auto first = sequence(7);
    ASSERT_TRUE(ring.pushBack(first.data(), 7, 0, &mutex));
    // Leaves a single byte, of value 6. With the next 8 the ring holds 9 of 10, and 15 bytes have
    // gone through 10 places, which forces the wrap.
    ASSERT_TRUE(ring.popFront(6, 0, &mutex));
    const auto second = sequence(8, 100); // crosses the end of the storage
    ASSERT_TRUE(ring.pushBack(second.data(), 8, 0, &mutex));

    std::vector<uint8_t> out(9);
    unsigned read = 0;
    // Preset to the opposite of the expected answer, so the read must really clear it.
    bool eos = true;
    ASSERT_TRUE(ring.readFront(out.data(), 9, 0, &mutex, read, eos));
    EXPECT_EQ(read, 9u);
    EXPECT_FALSE(eos);
    const std::vector<uint8_t> expected{6, 100, 101, 102, 103, 104, 105, 106, 107};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ring.getDataSize(&mutex), 9u) << "readFront must not consume";

    std::vector<uint8_t> newest(3);
    // The newest bytes come back in stream order, not reversed.
    ASSERT_TRUE(ring.readBack(newest.data(), 3, 0, &mutex, read));
    EXPECT_EQ(newest, (std::vector<uint8_t>{105, 106, 107}));
}

TEST(RingBufferSync, EndMarkLetsTheConsumerTakeAShortLastBlock)
{
    struct Case
    {
        unsigned held;
        unsigned asked;
        bool eosReported;
    };
    // The end is reported when the read leaves nothing behind, that is when held is at most asked.
    // With 12 held and 8 asked, 4 remain and the flag stays false.
    const Case cases[] = {
        {5, 8, true},  // fewer than asked: those bytes, end reported
        {8, 8, true},  // exactly what is left: end reported
        {12, 8, false}, // more left: not the end yet
        {0, 8, true},  // empty and ended
    };
    for (const auto& c : cases) {
        RingBufferSync ring(32, false);
        const auto data = sequence(c.held);
        // For the empty case this pushes zero bytes, which must succeed.
        ASSERT_TRUE(ring.pushBack(data.data(), c.held, 0, nullptr));
        ring.setEOS();
        std::vector<uint8_t> out(c.asked);
        unsigned read = 99;
        bool eos = !c.eosReported;
        // Without the end mark, asking for 8 bytes with 5 held and a timeout of -1 would wait
        // forever.
        ASSERT_TRUE(ring.readFront(out.data(), c.asked, -1, nullptr, read, eos)) << c.held;
        EXPECT_EQ(read, std::min(c.held, c.asked)) << c.held;
        EXPECT_EQ(eos, c.eosReported) << c.held;
    }
}

TEST(RingBufferSync, FlushRefusesTransfersUntilEndFlush)
{
    std::mutex mutex;
    RingBufferSync ring(32, false);
    const auto data = sequence(8);
    ASSERT_TRUE(ring.pushBack(data.data(), 8, 0, &mutex));
    ring.setEOS();
    ring.beginFlush();

    std::vector<uint8_t> out(4);
    unsigned read = 0;
    bool eos = false;
    // Timeouts of -1 must return at once here, because a flush has to free threads rather than
    // block new ones.
    EXPECT_FALSE(ring.pushBack(data.data(), 1, -1, &mutex));
    EXPECT_FALSE(ring.readFront(out.data(), 4, -1, &mutex, read, eos));
    EXPECT_FALSE(ring.popFront(4, 0, &mutex));
    EXPECT_EQ(ring.getDataSize(&mutex), 8u);
    // A pop without timeout during a flush takes what is there.
    EXPECT_TRUE(ring.popFront(100, -1, &mutex));
    EXPECT_EQ(ring.getDataSize(&mutex), 0u);

    // Reset clears the contents but leaves the flush raised, so transfers stay refused until
    // endFlush.
    ring.reset(&mutex);
    EXPECT_TRUE(ring.isFlushing()) << "reset keeps a raised flush";
    ring.endFlush();
    EXPECT_FALSE(ring.isEOS());
    EXPECT_TRUE(ring.pushBack(data.data(), 8, 0, &mutex));
    EXPECT_TRUE(ring.readFront(out.data(), 4, 0, &mutex, read, eos));
    EXPECT_EQ(read, 4u);
}

TEST(RingBufferSync, PositiveTimeoutGivesUp)
{
    RingBufferSync ring(8, false);
    std::vector<uint8_t> out(4);
    unsigned read = 0;
    bool eos = false;
    const auto start = Clock::now();
    EXPECT_FALSE(ring.readFront(out.data(), 4, 50, nullptr, read, eos));
    EXPECT_FALSE(ring.popFront(4, 20, nullptr));
    const auto elapsed = Clock::now() - start;
    // The two waits add up to 70 ms, and the lower bound leaves 10 ms for timer inaccuracy.
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

// Needs two rings, since a push blocks on a full one and a read on an empty one.
TEST(RingBufferSync, FlushReleasesBlockedWaiters)
{
    std::mutex mutex;
    RingBufferSync full(8, false);
    const auto data = sequence(8);
    ASSERT_TRUE(full.pushBack(data.data(), 8, 0, &mutex));
    RingBufferSync empty(8, false);

    auto pusher = std::async(std::launch::async, [&] { return full.pushBack(data.data(), 4, -1, &mutex); });
    auto reader = std::async(std::launch::async, [&] {
        std::vector<uint8_t> out(4);
        unsigned read = 0;
        bool eos = false;
        return empty.readFront(out.data(), 4, -1, &mutex, read, eos);
    });
    // Gives both threads time to reach their waits; a flush raised earlier would test plain
    // refusal instead of a wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = Clock::now();
    full.beginFlush();
    empty.beginFlush();
    // The bounded wait reports a stuck thread as a failure here. get() would block without limit.
    ASSERT_EQ(pusher.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_FALSE(pusher.get());
    EXPECT_FALSE(reader.get());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
}

TEST(RingBufferSync, ProducerAndConsumerThreadsKeepTheStreamIntact)
{
    std::mutex mutex;
    RingBufferSync ring(4096, false);
    // About 73 times the ring's capacity, so the storage wraps many times.
    constexpr unsigned kTotal = 300000;

    std::thread producer([&] {
        unsigned sent = 0;
        unsigned block = 1;
        while (sent < kTotal) {
            const unsigned n = std::min(block, kTotal - sent);
            std::vector<uint8_t> bytes(n);
            for (unsigned i = 0; i < n; ++i)
                bytes[i] = static_cast<uint8_t>((sent + i) * 7);
            ASSERT_TRUE(ring.pushBack(bytes.data(), n, -1, &mutex));
            sent += n;
            // Sizes run 1, 38, 75 and so on, never above 736, so blocks meet the end of the
            // storage at changing places and always fit the ring.
            block = block % 700 + 37;
        }
        // Set after the last push, so the consumer's final read may be shorter than 512 bytes and
        // ends its loop.
        ring.setEOS();
    });

    unsigned received = 0;
    bool eos = false;
    std::vector<uint8_t> out(512);
    while (!eos) {
        unsigned read = 0;
        ASSERT_TRUE(ring.readFront(out.data(), 512, -1, &mutex, read, eos));
        for (unsigned i = 0; i < read; ++i)
            ASSERT_EQ(out[i], static_cast<uint8_t>((received + i) * 7)) << received + i;
        // Removes what was just copied. No waiting is needed because those bytes are already held
        // and this is the one consumer.
        ASSERT_TRUE(ring.popFront(read, 0, &mutex));
        received += read;
    }
    producer.join();
    EXPECT_EQ(received, kTotal);
}

// 6 + 6 bytes go into 8 places, so the 4 oldest are dropped and the values 4 to 11 remain. The
// second push succeeds at once instead of being refused.
TEST(RingBufferSync, OverwriteModeDropsTheOldestBytes)
{
    RingBufferSync ring(8, true);
    const auto data = sequence(12);
    ASSERT_TRUE(ring.pushBack(data.data(), 6, 0, nullptr));
    ASSERT_TRUE(ring.pushBack(data.data() + 6, 6, 0, nullptr));
    std::vector<uint8_t> out(8);
    unsigned read = 0;
    bool eos = false;
    ASSERT_TRUE(ring.readFront(out.data(), 8, 0, nullptr, read, eos));
    EXPECT_EQ(out, std::vector<uint8_t>(data.begin() + 4, data.end()));
}

} // namespace
