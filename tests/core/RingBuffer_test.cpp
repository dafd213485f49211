// The byte ring buffer: capacity, order across the wrap, and a producer and
// consumer on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "core/RingBuffer.h"

namespace RingBuffer_test {

namespace {

// A write returns how many bytes it took instead of failing whole: a ring of size 8 takes 7 of the
// 10 offered, then 0 of 1 once full.
TEST(RingBuffer, OneByteAlwaysStaysFree) {
    RingBuffer ring(8);
    const uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ring.GetReadable(), 0);
    EXPECT_EQ(ring.Write(in, 10), 7);
    EXPECT_EQ(ring.GetReadable(), 7);
    EXPECT_EQ(ring.Write(in, 1), 0);

    uint8_t out[10] = {};
    EXPECT_EQ(ring.Read(out, 3), 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    // Only 8, 9 and 10 lie at or after in + 7, so the count of 5 relies on the ring copying no
    // more than it has room for.
    EXPECT_EQ(ring.Write(in + 7, 5), 3);  // exactly the three freed bytes, across the wrap
    EXPECT_EQ(ring.GetReadable(), 7);
    EXPECT_EQ(ring.Read(out, 10), 7);
    // The four bytes left from the first write, 4 to 7, must come out before 8 to 10.
    const uint8_t expected[7] = {4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 7), std::vector<uint8_t>(expected, expected + 7));
    EXPECT_EQ(ring.GetReadable(), 0);
    EXPECT_EQ(ring.Read(out, 1), 0);
}

TEST(RingBuffer, DegenerateSizesAndArguments) {
    uint8_t b[4] = {1, 2, 3, 4};
    RingBuffer none(0);
    EXPECT_EQ(none.Write(b, 4), 0);
    EXPECT_EQ(none.GetReadable(), 0);
    EXPECT_EQ(none.Read(b, 4), 0);
    // With one byte kept free, size 1 has no room at all, so it behaves like size 0.
    RingBuffer one(1);
    EXPECT_EQ(one.Write(b, 4), 0);
    RingBuffer ring(4);
    EXPECT_EQ(ring.Write(nullptr, 2), 0);
    EXPECT_EQ(ring.Write(b, -1), 0);
    EXPECT_EQ(ring.Write(b, 2), 2);
    EXPECT_EQ(ring.Read(nullptr, 2), 0);
    EXPECT_EQ(ring.Read(b, 0), 0);
    // Neither refused read consumed anything, so the two stored bytes are still there.
    EXPECT_EQ(ring.GetReadable(), 2);
}

// Random reads and writes checked against a simple queue model, with sizes
// that keep the indices crossing the end of the buffer.
TEST(RingBuffer, MatchesQueueModelAcrossWraps) {
    for (uint64_t size : {2u, 3u, 8u, 13u, 64u}) {
        SCOPED_TRACE(size);
        RingBuffer ring(size);
        std::deque<uint8_t> model;
        std::mt19937 rng(static_cast<uint32_t>(size));
        uint8_t next = 0;
        for (int step = 0; step < 3000; ++step) {
            // n runs from 0 to size + 2, so empty requests and requests above the capacity of size
            // - 1 both occur.
            const int n = static_cast<int>(rng() % (size + 3));
            if (rng() & 1) {
                std::vector<uint8_t> chunk(static_cast<size_t>(n));
                for (auto& b : chunk) b = next++;
                // Size 8 with 5 bytes stored has room for 8 - 1 - 5 = 2, so an offer of 6 expects
                // 2.
                const int expected = std::min<int>(n, static_cast<int>(size - 1 - model.size()));
                const int wrote = ring.Write(chunk.data(), n);
                ASSERT_EQ(wrote, expected);
                model.insert(model.end(), chunk.begin(), chunk.begin() + wrote);
                next = static_cast<uint8_t>(next - (n - wrote));  // unwritten values are offered again
            } else {
                // The extra byte is a guard that exists even when the read fills all n places.
                std::vector<uint8_t> out(static_cast<size_t>(n) + 1, 0xCC);
                const int expected = std::min<int>(n, static_cast<int>(model.size()));
                ASSERT_EQ(ring.Read(out.data(), n), expected);
                for (int i = 0; i < expected; ++i) {
                    ASSERT_EQ(out[static_cast<size_t>(i)], model.front()) << "step " << step;
                    model.pop_front();
                }
                ASSERT_EQ(out[static_cast<size_t>(expected)], 0xCC);  // nothing beyond the count
            }
            ASSERT_EQ(ring.GetReadable(), static_cast<int>(model.size()));
        }
    }
}

// The byte depends only on its index, so the consumer can work out the expected value without
// sharing data with the producer.
uint8_t SequenceByte(uint32_t i) { return static_cast<uint8_t>(i * 2654435761u >> 24); }

TEST(RingBuffer, ProducerAndConsumerThreadsKeepTheSequenceIntact) {
    constexpr uint32_t kTotal = 400000;
    // At most 256 bytes fit while requests go up to 300, so partial writes are certain to be
    // tried.
    RingBuffer ring(257);
    std::atomic<bool> producerDone{false};

    std::thread producer([&] {
        std::mt19937 rng(7);
        uint8_t chunk[300];
        uint32_t sent = 0;
        while (sent < kTotal) {
            const uint32_t want = std::min<uint32_t>(1 + rng() % 300, kTotal - sent);
            for (uint32_t k = 0; k < want; ++k) chunk[k] = SequenceByte(sent + k);
            const int wrote = ring.Write(chunk, static_cast<int>(want));
            // Only accepted bytes advance the sequence; the refused tail is generated again from
            // the same index on the next pass.
            sent += static_cast<uint32_t>(wrote);
            if (wrote == 0) std::this_thread::yield();
        }
        producerDone.store(true);
    });

    std::mt19937 rng(8);
    uint8_t chunk[300];
    uint32_t received = 0;
    // Mismatches are counted, not asserted, because returning early would destroy a joinable
    // thread and end the program through std::terminate.
    uint32_t mismatches = 0;
    while (received < kTotal) {
        const bool done = producerDone.load();
        const int got = ring.Read(chunk, static_cast<int>(1 + rng() % 300));
        for (int k = 0; k < got; ++k)
            if (chunk[k] != SequenceByte(received + static_cast<uint32_t>(k))) ++mismatches;
        received += static_cast<uint32_t>(got);
        if (got == 0) {
            // The flag was loaded before the read, so no later write can follow. Without this
            // exit, a lost byte would leave the loop waiting forever.
            if (done && ring.GetReadable() == 0) break;  // producer finished and nothing is left
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(ring.GetReadable(), 0);
}

}  // namespace

}  // namespace RingBuffer_test
