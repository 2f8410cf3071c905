/*
 * Checks a byte queue of fixed capacity that, as chosen in allocate, either refuses data when full
 * or overwrites the oldest. The tests push numbered bytes and read them back from the front or the
 * back; reading copies, and only popFront takes bytes out. The transfer calls also take a wait
 * limit and a pointer to a mutex, which is null where a single thread needs no locking. The last
 * test moves floats from one thread to another.
 */
#include "RingBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <numeric>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Lets the tests write plain number lists. Values have to lie between 0 and 255, as larger ones
// wrap around in the conversion.
std::vector<unsigned char> bytes(std::initializer_list<int> values)
{
    return std::vector<unsigned char>(values.begin(), values.end());
}

// Captures what a call prints to standard output.
class StdoutCapture
{
public:
    // Member order matters: m_text is declared first and so exists when the initializer of m_old
    // hands its buffer to cout. rdbuf returns the buffer used until then, which the destructor
    // needs.
    StdoutCapture() : m_old(std::cout.rdbuf(m_text.rdbuf())) {}
    // The body runs before the members are destroyed, so cout has its old buffer back by the time
    // m_text goes away.
    ~StdoutCapture() { std::cout.rdbuf(m_old); }
    std::string text() const { return m_text.str(); }

private:
    std::stringstream m_text;
    std::streambuf* m_old;
};

TEST(RingBuffer, FillsUpAndDrains)
{
    RingBuffer ring;
    ring.allocate(8, false);
    std::mutex mutex;
    const auto eight = bytes({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(ring.pushBack(eight.data(), 8, 0, &mutex));
    EXPECT_EQ(ring.getDataSize(&mutex), 8u);
    EXPECT_EQ(ring.getFreeSpace(&mutex), 0u);

    // Even with a wait limit of 0, a push to a full ring takes at least a millisecond to give up,
    // so a caller can't count on an immediate return.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ring.pushBack(eight.data(), 1, 0, &mutex));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1));

    ASSERT_TRUE(ring.popFront(3, 0, &mutex));
    EXPECT_EQ(ring.getDataSize(&mutex), 5u);
    EXPECT_EQ(ring.getFreeSpace(&mutex), 3u);
}

TEST(RingBuffer, WrappedTransfersKeepTheOrder)
{
    RingBuffer ring;
    ring.allocate(8, false);
    const auto six = bytes({10, 11, 12, 13, 14, 15});
    ASSERT_TRUE(ring.pushBack(six.data(), 6, 0, nullptr));
    ASSERT_TRUE(ring.popFront(6, 0, nullptr)); // both positions now at 6

    const auto wrapped = bytes({1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(ring.pushBack(wrapped.data(), 6, 0, nullptr)); // 2 at the end, 4 at the start

    std::vector<unsigned char> front(6), back(6);
    ASSERT_TRUE(ring.readFront(front.data(), 6, 0, nullptr));
    ASSERT_TRUE(ring.readBack(back.data(), 6, 0, nullptr));
    EXPECT_EQ(front, wrapped);
    EXPECT_EQ(back, wrapped);
    EXPECT_EQ(ring.getDataSize(nullptr), 6u) << "reads do not consume";

    std::vector<unsigned char> newest(3);
    // The newest three come in the order they were pushed, not backwards. They lie at positions 1
    // to 3, behind the wrap, while the six-byte reads above cross the end of the storage.
    ASSERT_TRUE(ring.readBack(newest.data(), 3, 0, nullptr));
    EXPECT_EQ(newest, bytes({4, 5, 6}));
}

TEST(RingBuffer, OverwriteDropsTheOldest)
{
    RingBuffer ring;
    ring.allocate(8, true);
    const auto eight = bytes({1, 2, 3, 4, 5, 6, 7, 8});
    const auto six = bytes({9, 10, 11, 12, 13, 14});
    ASSERT_TRUE(ring.pushBack(eight.data(), 8, 0, nullptr));
    // The ring is full, so six new bytes push out 1 to 6 and leave 7 and 8 in front.
    ASSERT_TRUE(ring.pushBack(six.data(), 6, 0, nullptr));
    EXPECT_EQ(ring.getDataSize(nullptr), 8u);

    std::vector<unsigned char> all(8);
    ASSERT_TRUE(ring.readFront(all.data(), 8, 0, nullptr));
    EXPECT_EQ(all, bytes({7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST(RingBuffer, OversizedOverwriteKeepsTheNewestCapacity)
{
    RingBuffer ring;
    ring.allocate(4, true);
    const auto ten = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Of ten bytes, 1 to 6 are lost and 7 to 10 stay. The push still returns true, so the result
    // does not tell the caller about the loss.
    ASSERT_TRUE(ring.pushBack(ten.data(), 10, 0, nullptr));
    std::vector<unsigned char> all(4);
    ASSERT_TRUE(ring.readFront(all.data(), 4, 0, nullptr));
    EXPECT_EQ(all, bytes({7, 8, 9, 10}));
}

TEST(RingBuffer, PopOfZeroKeepsTheFullFlag)
{
    RingBuffer ring;
    ring.allocate(8, false);
    const auto eight = bytes({1, 2, 3, 4, 5, 6, 7, 8});
    ring.pushBack(eight.data(), 8, 0, nullptr);
    // Read and write positions meet both in a full and in an empty ring, and a flag tells the two
    // apart. If removing nothing cleared it, the 8 bytes would count as 0.
    ASSERT_TRUE(ring.popFront(0, 0, nullptr));
    EXPECT_EQ(ring.getDataSize(nullptr), 8u);
}

TEST(RingBuffer, WithoutStorage)
{
    RingBuffer ring;
    unsigned char byte = 0;
    EXPECT_TRUE(ring.pushBack(&byte, 0, 0, nullptr));

    // Without allocate, no waiting could bring room or data, so a limit of 3 must not be used up,
    // and readFront prints nothing.
    StdoutCapture out;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ring.pushBack(&byte, 1, 3, nullptr));
    EXPECT_FALSE(ring.popFront(1, 3, nullptr));
    EXPECT_FALSE(ring.readFront(&byte, 1, 3, nullptr));
    EXPECT_FALSE(ring.readBack(&byte, 1, 3, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500))
        << "fails at once, without waiting";
    EXPECT_EQ(out.text(), "");
}

TEST(RingBuffer, OnlyReadFrontReportsItsTimeout)
{
    RingBuffer ring;
    ring.allocate(8, false);
    unsigned char byte = 0;
    StdoutCapture out;
    EXPECT_FALSE(ring.readFront(&byte, 1, 0, nullptr));
    EXPECT_FALSE(ring.readBack(&byte, 1, 0, nullptr));
    EXPECT_FALSE(ring.popFront(1, 0, nullptr));
    EXPECT_EQ(out.text(), "readFront - buffer is empty\n");
}

TEST(RingBuffer, ResetAndAllocateDiscardContent)
{
    RingBuffer ring;
    ring.allocate(8, false);
    const auto four = bytes({1, 2, 3, 4});
    ring.pushBack(four.data(), 4, 0, nullptr);
    ring.reset(nullptr);
    EXPECT_EQ(ring.getDataSize(nullptr), 0u);
    ring.pushBack(four.data(), 4, 0, nullptr);
    ring.allocate(16, false);
    EXPECT_EQ(ring.getDataSize(nullptr), 0u);
    EXPECT_EQ(ring.getFreeSpace(nullptr), 16u);
}

TEST(RingBuffer, ProducerAndConsumerThreadsMoveEverySampleInOrder)
{
    RingBuffer ring;
    // Room for 64 floats: nine blocks of 7 with one float left over.
    ring.allocate(64 * sizeof(float), false);
    std::mutex mutex;
    constexpr int kBlocks = 2000;
    constexpr int kBlock = 7; // does not divide the capacity: exercises wrapping

    std::thread producer([&] {
        std::array<float, kBlock> block;
        for (int b = 0; b < kBlocks; ++b) {
            // Block b starts at 7 * b, so the stream counts from 0 to 13999 without a gap, which a
            // float holds exactly. A lost or repeated block shows as a wrong number.
            std::iota(block.begin(), block.end(), float(b * kBlock));
            ASSERT_TRUE(ring.pushBack(block.data(), sizeof block, 10, &mutex));
        }
    });

    std::array<float, kBlock> block;
    for (int b = 0; b < kBlocks; ++b) {
        ASSERT_TRUE(ring.readFront(block.data(), sizeof block, 10, &mutex));
        // Reading and removing are separate calls, with the mutex free in between. That works with
        // a single consumer and no overwriting: the bytes just read are still in front, so the pop
        // needs no wait.
        ASSERT_TRUE(ring.popFront(sizeof block, 0, &mutex));
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ(block[i], float(b * kBlock + i));
    }
    producer.join();
}

} // namespace
