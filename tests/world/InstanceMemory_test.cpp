// The slots instances live in: whole lines at an odd-line stride, zero-filled
// on every hand-out, never handed out twice while live, and given back from
// any thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "world/Instance.h"
#include "world/Instance_Memory.h"

namespace InstanceMemory_test {

namespace {

constexpr size_t kLine = InstanceSlotPool::kLineBytes;
// The first-level cache's sets of 64-byte lines.
constexpr size_t kCacheSets = 64;

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

class InstanceSlotPoolSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(InstanceSlotPoolSizes, StrideIsAnOddNumberOfWholeLinesThatHoldsTheObject) {
    const size_t size = GetParam();
    const size_t stride = InstanceSlotPool::StrideFor(size);
    EXPECT_GE(stride, size);
    EXPECT_EQ(stride % kLine, 0u);
    EXPECT_EQ((stride / kLine) % 2, 1u);
    // No more than one line beyond the lines the object needs, plus the one
    // that makes their number odd.
    EXPECT_LT(stride, size + 2 * kLine);
}

TEST_P(InstanceSlotPoolSizes, SlotsAreLineAlignedDisjointAndSpreadOverEveryCacheSet) {
    const size_t size = GetParam();
    constexpr int kPerChunk = 64;
    InstanceSlotPool pool(size, kPerChunk);
    std::vector<unsigned char*> slots;
    // Three chunks, the last one partly used.
    for (int i = 0; i < 2 * kPerChunk + 5; ++i) {
        auto* slot = static_cast<unsigned char*>(pool.Alloc());
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % kLine, 0u);
        EXPECT_TRUE(AllZero(slot, size));
        std::memset(slot, 0xA5, size);  // a slot handed out twice would be caught below
        slots.push_back(slot);
    }
    EXPECT_EQ(pool.LiveCount(), 2 * kPerChunk + 5);
    EXPECT_EQ(pool.ChunkCount(), 3);

    std::vector<unsigned char*> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(size_t(sorted[i] - sorted[i - 1]), size);

    // Line k of a chunk's consecutive slots falls in every set once per 64
    // slots: no set holds more of the instances' hot lines than another.
    for (size_t k = 0; k * kLine < size; ++k) {
        std::set<size_t> sets;
        for (int i = 0; i < kPerChunk; ++i)
            sets.insert((reinterpret_cast<uintptr_t>(slots[i]) / kLine + k) % kCacheSets);
        EXPECT_EQ(sets.size(), kCacheSets) << "line " << k;
    }
    for (unsigned char* slot : slots) pool.Free(slot);
    EXPECT_EQ(pool.LiveCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InstanceSlotPoolSizes,
                         ::testing::Values(size_t(8), size_t(64), size_t(65), size_t(448), size_t(449), size_t(511),
                                           sizeof(CInstance)));

TEST(InstanceSlotPool, AFreedSlotComesBackZeroFilled) {
    InstanceSlotPool pool(200, 4);
    void* first = pool.Alloc();
    ASSERT_NE(first, nullptr);
    std::memset(first, 0xFF, 200);
    pool.Free(first);
    void* again = pool.Alloc();
    EXPECT_EQ(again, first);  // the free list is used before fresh slots
    EXPECT_TRUE(AllZero(again, 200));
    EXPECT_EQ(pool.ChunkCount(), 1);
    pool.Free(again);
}

TEST(InstanceSlotPool, SlotsFreedOnAnotherThreadWhileThisOneTakesMoreStayDisjoint) {
    constexpr size_t kSize = 96;
    InstanceSlotPool pool(kSize, 16);
    std::vector<void*> first;
    for (int i = 0; i < 400; ++i) first.push_back(pool.Alloc());
    std::thread freer([&] {
        for (void* slot : first) pool.Free(slot);
    });
    std::vector<unsigned char*> mine;
    for (int i = 0; i < 400; ++i) {
        auto* slot = static_cast<unsigned char*>(pool.Alloc());
        ASSERT_NE(slot, nullptr);
        // Each live slot carries its own mark; a slot handed out twice shows
        // another's mark below.
        std::memset(slot, i % 251 + 1, kSize);
        mine.push_back(slot);
    }
    freer.join();
    EXPECT_EQ(pool.LiveCount(), 400);
    for (int i = 0; i < 400; ++i) {
        const auto* b = mine[i];
        EXPECT_TRUE(std::all_of(b, b + kSize, [&](unsigned char c) { return c == i % 251 + 1; })) << i;
    }
    for (void* slot : mine) pool.Free(slot);
    EXPECT_EQ(pool.LiveCount(), 0);
}

TEST(InstanceSlotPool, InstancesMadeAgainInFreedSlotsStartFromTheirDefaults) {
    std::vector<CInstance*> made;
    for (int i = 0; i < 150; ++i) made.push_back(new CInstance());
    for (CInstance* inst : made) {
        inst->x = 5.0f;
        inst->SetAlarm(3, 7);
        inst->image_blend = 0;
        inst->mouseOver = 0;
    }
    // Freed on another thread, as the collector's may.
    std::thread freer([&] {
        for (CInstance* inst : made) delete inst;
    });
    freer.join();
    for (int i = 0; i < 150; ++i) made[i] = new CInstance();
    const CInstance fresh;
    for (CInstance* inst : made) {
        EXPECT_EQ(inst->x, fresh.x);
        EXPECT_EQ(inst->GetAlarm(3), fresh.GetAlarm(3));
        EXPECT_EQ(inst->image_blend, fresh.image_blend);
        EXPECT_EQ(inst->mouseOver, fresh.mouseOver);
    }
    for (CInstance* inst : made) delete inst;
}

}  // namespace

}  // namespace InstanceMemory_test
