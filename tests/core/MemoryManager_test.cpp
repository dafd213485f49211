#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.h"

#include <sys/mman.h>
#include <unistd.h>

namespace MemoryManager_test {

// The out-of-memory tests ask the C heap for 2^62 bytes; under the sanitizers
// such a request must fail with null instead of stopping the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr uint64_t kHugeSize = uint64_t(1) << 62;

// Keeps the compiler from eliding or folding an allocation and its use.
void Escape(void* p) { asm volatile("" : : "r"(p) : "memory"); }

bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

int BlockClass(const void* p) {
    CBucketBase* bucket = MemoryManager::FindBucket(p);
    return bucket ? bucket->BlockSize() : 0;
}

// The class a request of n bytes is served from; 0 for the heap.
int ClassFor(uint64_t n) {
    if (n == 16384) return 16384;
    if (n > 512) return 0;
    int cls = 8;
    while (uint64_t(cls) < n) cls *= 2;
    return cls;
}

class MemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryManager::Init();
        MemoryManager::SetErrorHandler(nullptr);
    }
    void TearDown() override { MemoryManager::SetErrorHandler(nullptr); }
    static bool Pooled() { return MemoryManager::IsEnabled(); }
};

// ---------------------------------------------------------------------------
// Header-backed blocks and totals (both modes)

TEST_F(MemoryManagerTest, HeapBlockCarriesHeaderAndCountsTotals) {
    const int64_t before = MemoryManager::HeapBytes();
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(600, __FILE__, __LINE__, false));
    const int64_t during = MemoryManager::HeapBytes();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);

    uint64_t zero;
    int32_t size;
    uint32_t mark1, mark2;
    std::memcpy(&zero, p - 32, 8);
    std::memcpy(&size, p - 24, 4);
    std::memcpy(&mark1, p - 20, 4);
    std::memcpy(&mark2, p - 16, 4);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(size, 600);
    EXPECT_EQ(mark1, 0xdeadc0deu);
    EXPECT_EQ(mark2, 0xbaadb00bu);
    EXPECT_EQ(during - before, 600);
    EXPECT_GE(MemoryManager::PeakHeapBytes(), during);
    EXPECT_TRUE(MemoryManager::IsAllocated(p));

    const int64_t beforeFree = MemoryManager::HeapBytes();
    MemoryManager::Free(p);
    EXPECT_EQ(beforeFree - MemoryManager::HeapBytes(), 600);
}

TEST_F(MemoryManagerTest, ZeroSizeAndNullArguments) {
    EXPECT_EQ(MemoryManager::Alloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 128, __FILE__, __LINE__, true), nullptr);
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
    EXPECT_EQ(MemoryManager::FindBucket(nullptr), nullptr);
    EXPECT_EQ(MemoryManager::UsableSize(nullptr), 0u);
    static unsigned char foreign[64] = {};  // no header marks in front of foreign + 32
    EXPECT_EQ(MemoryManager::UsableSize(foreign + 32), 0u) << "not a block of the manager";
    MemoryManager::Free(nullptr);  // ignored
    EXPECT_EQ(MemStrDup(nullptr), nullptr);
    EXPECT_EQ(MemCalloc(SIZE_MAX / 2, 4), nullptr);  // count * size overflows
}

// Where each size is served from: its class when pools are enabled, else the heap.
TEST_F(MemoryManagerTest, SizeClassRouting) {
    struct Case {
        uint64_t size;
        int cls;  // 0: header-backed heap block
    };
    const Case cases[] = {{1, 8},     {8, 8},       {9, 16},     {16, 16},      {17, 32},  {33, 64},
                          {100, 128}, {200, 256},   {512, 512},  {513, 0},      {600, 0},  {16383, 0},
                          {16384, 16384}, {16385, 0}, {40000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(c.size, __FILE__, __LINE__, true));
        ASSERT_NE(p, nullptr);
        const int expected = Pooled() ? c.cls : 0;
        EXPECT_EQ(BlockClass(p), expected);
        EXPECT_EQ(MemoryManager::IsAllocated(p), expected == 0);
        if (expected != 0) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % expected, 0u) << "blocks align to their size";
        }
        EXPECT_TRUE(AllZero(p, c.size));
        EXPECT_EQ(MemoryManager::UsableSize(p), expected != 0 ? uint64_t(expected) : c.size);
        std::memset(p, 0x5a, c.size);  // the whole request is usable
        MemoryManager::Free(p);
    }
}

// ---------------------------------------------------------------------------
// Reallocation (both modes)

TEST_F(MemoryManagerTest, ReallocRules) {
    // Null allocates cleared.
    auto* p = static_cast<unsigned char*>(MemoryManager::Realloc(nullptr, 700, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 700));
    for (int i = 0; i < 700; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);

    // Same size keeps the block.
    EXPECT_EQ(MemoryManager::Realloc(p, 700, __FILE__, __LINE__), p);

    // Growth keeps the head and zero-fills the tail.
    auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, 3000, __FILE__, __LINE__));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
    EXPECT_TRUE(AllZero(q + 700, 3000 - 700));

    // Shrinking keeps the prefix.
    auto* r = static_cast<unsigned char*>(MemoryManager::Realloc(q, 50, __FILE__, __LINE__));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(r[i], static_cast<unsigned char>(i * 7 + 1)) << i;

    // Size 0 frees and gives null.
    const int64_t before = MemoryManager::HeapBytes();
    auto* big = MemoryManager::Alloc(5000, __FILE__, __LINE__, true);
    const int64_t withBig = MemoryManager::HeapBytes();
    EXPECT_EQ(MemoryManager::Realloc(big, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(withBig - before, 5000);
    EXPECT_EQ(MemoryManager::HeapBytes(), before);
    MemoryManager::Free(r);
}

TEST_F(MemoryManagerTest, GrowingSmallBlockMovesToLargerClassWithZeroTail) {
    // Leave a dirty 64-byte block on top of the free list so that a missing
    // clear of the grown block shows.
    auto* dirty = static_cast<unsigned char*>(MemoryManager::Alloc(64, __FILE__, __LINE__, false));
    std::memset(dirty, 0xee, 64);
    MemoryManager::Free(dirty);

    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(16, __FILE__, __LINE__, false));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(0xa0 + i);
    auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, 40, __FILE__, __LINE__));
    ASSERT_NE(q, nullptr);
    if (Pooled()) {
        EXPECT_EQ(BlockClass(q), 64);
        EXPECT_EQ(q, dirty) << "the 64-byte class reuses its most recently freed block";
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], static_cast<unsigned char>(0xa0 + i));
    EXPECT_TRUE(AllZero(q + 16, 24));
    MemoryManager::Free(q);
}

// Every kind of resize keeps the contents up to the smaller size and, through
// Realloc, reads zero beyond the old size. The memory the new sizes land in is
// made dirty first, so that a resize that skips the clearing shows.
TEST_F(MemoryManagerTest, ReallocKeepsContentsAndClearsOnlyGrowth) {
    struct Case {
        const char* what;
        uint64_t from;
        uint64_t to;
    };
    const Case cases[] = {
        {"class to larger class", 24, 200},   {"class to same class", 100, 120},
        {"class to smaller class", 500, 20},  {"class to heap", 300, 5000},
        {"heap to class", 5000, 100},         {"heap grows", 600, 90000},
        {"large heap grows", 200000, 3000000}, {"heap shrinks", 90000, 700},
        {"16384 class to heap", 16384, 40000}, {"heap to 16384 class", 20000, 16384},
    };
    for (bool clearing : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (clearing ? " (Realloc)" : " (ReallocNoClear)"));
            // Dirty blocks of the target size are freed first, so a block that
            // the resize takes or extends may hold old bytes.
            for (int k = 0; k < 2; ++k) {
                auto* dirty = static_cast<unsigned char*>(MemoryManager::Alloc(c.to, __FILE__, __LINE__, false));
                ASSERT_NE(dirty, nullptr);
                std::memset(dirty, 0xee, c.to);
                Escape(dirty);
                MemoryManager::Free(dirty);
            }
            // The class of the old size has its pool before the byte total is taken.
            MemoryManager::Free(MemoryManager::Alloc(c.from, __FILE__, __LINE__, false));
            const int64_t heapBefore = MemoryManager::HeapBytes();
            auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(c.from, __FILE__, __LINE__, false));
            ASSERT_NE(p, nullptr);
            const uint64_t oldUsable = MemoryManager::UsableSize(p);
            ASSERT_GE(oldUsable, c.from);
            for (uint64_t i = 0; i < oldUsable; ++i) p[i] = static_cast<unsigned char>(i * 13 + 5);
            auto* q = static_cast<unsigned char*>(clearing ? MemoryManager::Realloc(p, c.to, __FILE__, __LINE__)
                                                           : MemoryManager::ReallocNoClear(p, c.to, __FILE__, __LINE__));
            ASSERT_NE(q, nullptr);
            const uint64_t kept = std::min(oldUsable, c.to);
            uint64_t bad = kept;
            for (uint64_t i = 0; i < kept && bad == kept; ++i)
                if (q[i] != static_cast<unsigned char>(i * 13 + 5)) bad = i;
            EXPECT_EQ(bad, kept) << "contents lost at byte " << bad;
            if (clearing && c.to > oldUsable) {
                EXPECT_TRUE(AllZero(q + oldUsable, c.to - oldUsable)) << "the grown part reads zero";
            }
            const uint64_t newUsable = MemoryManager::UsableSize(q);
            EXPECT_GE(newUsable, c.to) << "the whole new size is usable";
            std::memset(q, 0x11, c.to);
            if (Pooled()) {
                EXPECT_EQ(BlockClass(q), ClassFor(c.to)) << "the new size takes its own class or the heap";
                if (ClassFor(c.from) != 0 && ClassFor(c.from) == ClassFor(c.to)) {
                    EXPECT_EQ(q, p) << "a block that stays in its class keeps its place";
                }
            }
            // The byte total follows the header-backed sizes and returns with the block.
            const int64_t heapDuring = MemoryManager::HeapBytes();
            EXPECT_GE(MemoryManager::PeakHeapBytes(), heapDuring);
            EXPECT_EQ(MemoryManager::IsAllocated(q), BlockClass(q) == 0);
            if (BlockClass(q) == 0) {
                EXPECT_EQ(heapDuring - heapBefore, int64_t(c.to)) << "the header carries the new size";
            }
            MemoryManager::Free(q);
            EXPECT_EQ(MemoryManager::HeapBytes(), heapBefore);
        }
    }
}

TEST_F(MemoryManagerTest, ReallocOfAlignedBlockKeepsWhatLiesBehindThePointer) {
    for (uint64_t to : {uint64_t(40), uint64_t(150), uint64_t(3000), uint64_t(70000)}) {
        SCOPED_TRACE(to);
        MemoryManager::Free(MemoryManager::Alloc(to, __FILE__, __LINE__, false));  // its class has a pool
        const int64_t heapBefore = MemoryManager::HeapBytes();
        auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(300, 128, __FILE__, __LINE__, false));
        ASSERT_NE(p, nullptr);
        const uint64_t usable = MemoryManager::UsableSize(p);
        for (uint64_t i = 0; i < usable; ++i) p[i] = static_cast<unsigned char>(i + 3);
        auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, to, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        for (uint64_t i = 0; i < std::min(usable, to); ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i + 3)) << i;
        if (to > usable) {
            EXPECT_TRUE(AllZero(q + usable, to - usable));
        }
        MemoryManager::Free(q);
        EXPECT_EQ(MemoryManager::HeapBytes(), heapBefore);
    }
}

TEST_F(MemoryManagerTest, FailedReallocKeepsOldBlock) {
    auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(32, __FILE__, __LINE__, false));
    std::memset(p, 0x3c, 32);
    EXPECT_EQ(MemoryManager::Realloc(p, kHugeSize, __FILE__, __LINE__), nullptr);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(p[i], 0x3c);

    void* slot = p;
    EXPECT_EQ(MemoryManager::SetLength(&slot, kHugeSize, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(slot, p) << "a failed resize must not lose the block held in the slot";

    void* grown = MemoryManager::SetLength(&slot, 2048, __FILE__, __LINE__);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(slot, grown);
    EXPECT_EQ(static_cast<unsigned char*>(slot)[31], 0x3c);
    EXPECT_EQ(MemoryManager::SetLength(&slot, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(MemoryManagerTest, ReallocOfForeignBlockStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static unsigned char foreign[64] = {};
    EXPECT_DEATH(MemoryManager::Realloc(foreign + 32, 100, __FILE__, __LINE__), "");
}

// ---------------------------------------------------------------------------
// Aligned blocks (both modes)

TEST_F(MemoryManagerTest, AlignedBlocksAreHeaderBackedAndReleasable) {
    const uint64_t aligns[] = {8, 16, 32, 128, 4096, 16384};
    for (uint64_t align : aligns) {
        SCOPED_TRACE(align);
        const int64_t before = MemoryManager::HeapBytes();
        auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(200, align, __FILE__, __LINE__, true));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        EXPECT_TRUE(AllZero(p, 200));
        EXPECT_TRUE(MemoryManager::IsAllocated(p));
        EXPECT_EQ(MemoryManager::FindBucket(p), nullptr);
        // What lies in front of the aligned pointer is not usable.
        EXPECT_GE(MemoryManager::UsableSize(p), 200u);
        EXPECT_LT(MemoryManager::UsableSize(p), 200u + align);
        for (int i = 0; i < 200; ++i) p[i] = static_cast<unsigned char>(i);

        // The copy covers what lies behind the aligned pointer, nothing more.
        auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, 400, __FILE__, __LINE__));
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < 200; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i));
        MemoryManager::Free(q);
        EXPECT_EQ(MemoryManager::HeapBytes(), before) << "the aligned block went back with its header";
    }
    EXPECT_EQ(MemoryManager::AllocAligned(64, 48, __FILE__, __LINE__, true), nullptr) << "not a power of two";
}

TEST_F(MemoryManagerTest, AlignedNewAndDelete) {
    struct alignas(256) Wide {
        unsigned char bytes[300];
    };
    const int64_t before = MemoryManager::HeapBytes();
    Wide* w = new Wide;
    Escape(w);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 256, 0u);
    EXPECT_TRUE(AllZero(w, sizeof(Wide)));
    EXPECT_TRUE(MemoryManager::IsAllocated(w));
    delete w;
    EXPECT_EQ(MemoryManager::HeapBytes(), before);
}

// ---------------------------------------------------------------------------
// Allocation operators (both modes)

TEST_F(MemoryManagerTest, OperatorNewIsZeroFilled) {
    // Past the classes too: heap blocks, which the C heap may hand out again
    // from a freed dirty block or take fresh from the system.
    const size_t sizes[] = {24, 100, 700, 16384, 200000, size_t{1} << 20, size_t{3} << 20};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        auto* dirty = new unsigned char[n];
        std::memset(dirty, 0xcd, n);
        Escape(dirty);
        delete[] dirty;
        auto* fresh = new unsigned char[n];
        Escape(fresh);
        if (Pooled() && n <= 512) {
            EXPECT_EQ(fresh, dirty) << "the freed block is handed out again";
        }
        EXPECT_TRUE(AllZero(fresh, n));
        delete[] fresh;
    }
    // The memory manager's cleared allocation likewise, over a dirty block.
    for (size_t n : {size_t{200000}, size_t{1} << 20}) {
        SCOPED_TRACE(n);
        void* dirty = MemAllocNoClear(n);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xcd, n);
        Escape(dirty);
        MemFree(dirty);
        void* fresh = MemAlloc(n);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(AllZero(static_cast<unsigned char*>(fresh), n));
        MemFree(fresh);
    }
    void* empty = ::operator new(0);
    EXPECT_NE(empty, nullptr) << "new of 0 bytes still yields a block";
    ::operator delete(empty);
}

// ---------------------------------------------------------------------------
// Out of memory (both modes)

struct HandlerLog {
    int calls = 0;
    int abortFlag = -1;
    std::string text;
};
HandlerLog g_handlerLog;

void RecordingHandler(const char* text, int abortFlag) {
    ++g_handlerLog.calls;
    g_handlerLog.abortFlag = abortFlag;
    g_handlerLog.text = text;
    std::printf("<handler>\n");
    std::fflush(stdout);
}

TEST_F(MemoryManagerTest, OutOfMemoryReportsTotalsThenCallsHandler) {
    g_handlerLog = HandlerLog{};
    MemoryManager::SetErrorHandler(RecordingHandler);
    ::testing::internal::CaptureStdout();
    void* p = MemoryManager::Alloc(kHugeSize, __FILE__, __LINE__, true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const MemoryTotals totals = Memory_GetTotals();

    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_handlerLog.calls, 1);
    EXPECT_EQ(g_handlerLog.abortFlag, 1);
    EXPECT_EQ(g_handlerLog.text, "Memory allocation failed: Attempting to allocate 4611686018427387904 bytes\n");

    // Peak is non-zero in every mode: header-backed blocks exist from start-up.
    ASSERT_GT(totals.peak, 0);
    const size_t peakAt = out.find("Peak memory used = ");
    const size_t handlerAt = out.find("<handler>");
    ASSERT_NE(peakAt, std::string::npos) << out;
    ASSERT_NE(handlerAt, std::string::npos);
    EXPECT_LT(peakAt, handlerAt) << "totals are printed before the handler runs";
    long long value = 0;
    unsigned long long hex = 0;
    double mb = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + peakAt, "Peak memory used = %lld (0x%llx) bytes %lfMB\n", &value, &hex, &mb), 3);
    EXPECT_GT(value, 0);
    EXPECT_LE(value, totals.peak);
    EXPECT_EQ(static_cast<unsigned long long>(value), hex);
    EXPECT_NEAR(mb, static_cast<double>(value) / 1048576.0, 0.005);
    EXPECT_EQ(out.find("Total memory used = ") != std::string::npos, totals.totalUsed != 0) << out;
    EXPECT_EQ(out.find("Free memory = ") != std::string::npos, totals.free != 0) << out;
}

TEST_F(MemoryManagerTest, OutOfMemoryWithoutHandlerIsSilent) {
    ::testing::internal::CaptureStdout();
    void* p = MemoryManager::Alloc(kHugeSize, __FILE__, __LINE__, false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(out, "");
}

TEST_F(MemoryManagerTest, OutOfMemoryThroughErrorRaise) {
    MemoryManager::SetErrorHandler([](const char* text, int) { Error_Raise("%s", text); });
    const int before = Error_RaisedCount();
    ::testing::internal::CaptureStdout();
    void* p = MemoryManager::Alloc(kHugeSize + 5, __FILE__, __LINE__, false);
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(Error_LastRaised(), "Memory allocation failed: Attempting to allocate 4611686018427387909 bytes\n");
}

TEST_F(MemoryManagerTest, FailingOperatorNew) {
    g_handlerLog = HandlerLog{};
    MemoryManager::SetErrorHandler(RecordingHandler);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(::operator new(size_t(kHugeSize), std::nothrow), nullptr);
    EXPECT_THROW((void)::operator new(size_t(kHugeSize)), std::bad_alloc);
    EXPECT_THROW((void)::operator new(size_t(kHugeSize), std::align_val_t(64)), std::bad_alloc);
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_handlerLog.calls, 2) << "the aligned path has no report";
}

// ---------------------------------------------------------------------------
// Reports

struct Figures {
    std::vector<std::pair<std::string, int64_t>> seen;
};

TEST_F(MemoryManagerTest, DumpMemoryGivesNonZeroFigures) {
    Figures figures;
    ::testing::internal::CaptureStdout();
    MemoryManager::DumpMemory(
        [](void* user, const char* key, int64_t value) {
            static_cast<Figures*>(user)->seen.emplace_back(key, value);
        },
        &figures, true);
    const std::string quietOut = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(quietOut, "");

    ASSERT_FALSE(figures.seen.empty());
    for (const auto& [key, value] : figures.seen) {
        EXPECT_TRUE(key == "totalUsed" || key == "free" || key == "peakUsage") << key;
        EXPECT_NE(value, 0) << key;
    }
    const auto peak = std::find_if(figures.seen.begin(), figures.seen.end(),
                                   [](const auto& kv) { return kv.first == "peakUsage"; });
    ASSERT_NE(peak, figures.seen.end());
    EXPECT_GT(peak->second, 0);
    EXPECT_LE(peak->second, MemoryManager::PeakHeapBytes());

    ::testing::internal::CaptureStdout();
    MemoryManager::DumpMemory(nullptr, nullptr, false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Peak memory used = "), std::string::npos) << out;
}

TEST_F(MemoryManagerTest, TotalsSplitPoolFreeBytes) {
    const MemoryTotals t = Memory_GetTotals();
    EXPECT_EQ(t.free, MemoryManager::GetBucketFreeBytes() + RValuePool_FreeBytes());
    EXPECT_GT(t.totalUsed + t.free, 0);
    if (!Pooled()) {
        EXPECT_EQ(MemoryManager::GetBucketFreeBytes(), 0);
        return;
    }
    // A pooled allocation moves one block from the free figure.
    void* warm = MemoryManager::Alloc(200, __FILE__, __LINE__, false);  // the class has a pool now
    const int64_t before = MemoryManager::GetBucketFreeBytes();
    void* p = MemoryManager::Alloc(200, __FILE__, __LINE__, false);
    const int64_t during = MemoryManager::GetBucketFreeBytes();
    MemoryManager::Free(p);
    const int64_t after = MemoryManager::GetBucketFreeBytes();
    MemoryManager::Free(warm);
    EXPECT_EQ(before - during, 256);
    EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------------------
// Pools

TEST_F(MemoryManagerTest, FreshPoolHandsOutHighestBlockFirst) {
    if (!Pooled()) GTEST_SKIP() << "size classes are off in plain-malloc builds";
    constexpr int kPerPool = 0x40000 / 16384 - 1;  // 15
    std::vector<unsigned char*> blocks;
    std::vector<int64_t> freeAfter;
    blocks.reserve(3 * kPerPool);
    freeAfter.reserve(3 * kPerPool);
    int64_t freeBefore = MemoryManager::GetBucketFreeBytes();
    int freshAt = -1;
    for (int i = 0; i < 3 * kPerPool; ++i) {
        blocks.push_back(static_cast<unsigned char*>(MemoryManager::Alloc(16384, __FILE__, __LINE__, false)));
        freeAfter.push_back(MemoryManager::GetBucketFreeBytes());
    }
    for (int i = 0; i < 3 * kPerPool && freshAt < 0; ++i) {
        const int64_t previous = i == 0 ? freeBefore : freeAfter[i - 1];
        if (freeAfter[i] > previous) freshAt = i;  // this request made a new pool
    }
    ASSERT_GE(freshAt, 0);
    ASSERT_LE(freshAt + kPerPool, 3 * kPerPool);
    EXPECT_EQ(freeAfter[freshAt] - (freshAt == 0 ? freeBefore : freeAfter[freshAt - 1]),
              int64_t(kPerPool - 1) * 16384);
    for (int k = 1; k < kPerPool; ++k) {
        EXPECT_EQ(blocks[freshAt + k], blocks[freshAt] - k * 16384) << "blocks come from the top down";
    }
    // The pool itself is one header-backed block holding them all, filled with 0x78.
    EXPECT_EQ(blocks[freshAt + 1][100], 0x78);
    for (unsigned char* b : blocks) MemoryManager::Free(b);
}

// Pools registered out of address order are still found by a binary search,
// also after the registry has grown.
class FakeBucket final : public CBucketBase {
public:
    void Init() override {}
    void ValidateFreeList() override {}
    int BlockSize() override { return id; }
    bool Free(void*) override { return false; }
    int id = 0;
};

TEST_F(MemoryManagerTest, RegistryFindsPoolsByAddress) {
    constexpr int kPools = 40;
    constexpr int kBytes = 64;
    alignas(16) static unsigned char arena[kPools][kBytes];
    static FakeBucket buckets[kPools];
    std::vector<int> order(kPools);
    for (int i = 0; i < kPools; ++i) order[i] = (i * 17) % kPools;  // a permutation
    for (int i : order) {
        buckets[i].id = 1000 + i;
        CBucketBase* self = &buckets[i];
        std::memcpy(arena[i] + 8, &self, sizeof self);
        MemoryManager::RegisterPool(arena[i], arena[i] + kBytes - 1);
    }
    for (int i = 0; i < kPools; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MemoryManager::FindBucket(arena[i]), nullptr) << "the pool start is not a block";
        EXPECT_EQ(MemoryManager::FindBucket(arena[i] + 16), &buckets[i]);
        EXPECT_EQ(MemoryManager::FindBucket(arena[i] + kBytes - 1), &buckets[i]);
    }
    static unsigned char outside[64];
    EXPECT_EQ(MemoryManager::FindBucket(outside + 32), nullptr);
}

TEST_F(MemoryManagerTest, ValuePool) {
    void* a = RValuePool_Alloc();
    void* b = RValuePool_Alloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    std::memset(a, 1, 16);
    std::memset(b, 2, 16);
    EXPECT_EQ(static_cast<unsigned char*>(a)[15], 1);
    EXPECT_FALSE(MemoryManager::IsAllocated(a) && Pooled());

    const int64_t freeBefore = RValuePool_FreeBytes();
    const int64_t heapBefore = MemoryManager::HeapBytes();
    RValuePool_Release(b);
    if (Pooled()) {
        EXPECT_EQ(RValuePool_FreeBytes() - freeBefore, 16);
        EXPECT_EQ(RValuePool_Alloc(), b) << "the quick list is reused first";
        RValuePool_Release(b);
    } else {
        EXPECT_EQ(heapBefore - MemoryManager::HeapBytes(), 16) << "each value block is its own heap block";
        EXPECT_EQ(RValuePool_FreeBytes(), 0);
    }
    RValuePool_Release(a);
}

TEST_F(MemoryManagerTest, StackBucketTakesBackOnlyItsOwnBlocks) {
    StackBucketType* stacks = MemoryManager::StackBucket();
    ASSERT_NE(stacks, nullptr);
    EXPECT_EQ(stacks->BlockSize(), 32768);
    auto* s = static_cast<unsigned char*>(stacks->Alloc(true));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(AllZero(s, 32768));
    if (Pooled()) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 32768, 0u);
    }

    void* other = MemoryManager::Alloc(2000, __FILE__, __LINE__, false);
    EXPECT_FALSE(stacks->Free(other)) << "a block of no pool of this bucket is refused";
    MemoryManager::Free(other);
    EXPECT_TRUE(stacks->Free(s));
    stacks->ValidateFreeList();
}

TEST_F(MemoryManagerTest, MemStrDupCopiesText) {
    char* copy = MemStrDup("Zandorin");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Zandorin");
    MemFree(copy);
    char* empty = MemStrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    MemFree(empty);
}

TEST_F(MemoryManagerTest, ReleaseLockIsReentrant) {
    RefString_InitReleaseLock();
    RefString_LockRelease();
    RefString_LockRelease();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        RefString_LockRelease();
        entered = true;
        RefString_UnlockRelease();
    });
    RefString_UnlockRelease();
    RefString_UnlockRelease();
    other.join();
    EXPECT_TRUE(entered);
}

// ---------------------------------------------------------------------------
// Threads

// Each thread allocates, fills, resizes and frees blocks of mixed sizes, and
// hands some blocks to the next thread, which checks and frees them.
TEST_F(MemoryManagerTest, ThreadsAllocateResizeAndFreeConcurrently) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    struct Handoff {
        std::mutex lock;
        std::vector<std::pair<unsigned char*, uint64_t>> blocks;
    };
    std::vector<Handoff> inboxes(kThreads);
    for (auto& inbox : inboxes) inbox.blocks.reserve(kRounds);
    std::atomic<int> failures{0};
    const uint64_t sizes[] = {1, 8, 13, 16, 40, 64, 100, 128, 255, 256, 500, 512, 513, 1000, 16383, 16384, 20000};

    auto fill = [](unsigned char* p, uint64_t n, unsigned seed) {
        for (uint64_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(seed + i * 31);
    };
    auto check = [](const unsigned char* p, uint64_t n, unsigned seed) {
        for (uint64_t i = 0; i < n; ++i)
            if (p[i] != static_cast<unsigned char>(seed + i * 31)) return false;
        return true;
    };
    auto drain = [&](int t) {
        std::vector<std::pair<unsigned char*, uint64_t>> mine;
        {
            std::lock_guard<std::mutex> g(inboxes[t].lock);
            mine.swap(inboxes[t].blocks);
        }
        for (auto& [p, n] : mine) {
            if (!check(p, n, static_cast<unsigned>(n))) ++failures;
            MemoryManager::Free(p);
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            unsigned state = 12345u + t;
            auto next = [&] { return state = state * 1103515245u + 12345u; };
            for (int round = 0; round < kRounds; ++round) {
                const uint64_t n = sizes[(next() >> 8) % std::size(sizes)];
                auto* p = static_cast<unsigned char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
                if (!p) {
                    ++failures;
                    continue;
                }
                fill(p, n, static_cast<unsigned>(round));
                // A pooled block's old size is its class size; growth is zero beyond it.
                const int cls = BlockClass(p);
                const uint64_t usable = cls ? static_cast<uint64_t>(cls) : n;
                const uint64_t m = sizes[(next() >> 8) % std::size(sizes)];
                auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, m, __FILE__, __LINE__));
                if (!q || !check(q, std::min(n, m), static_cast<unsigned>(round))) ++failures;
                if (q && q != p && m > usable) {
                    for (uint64_t i = usable; i < m; ++i)
                        if (q[i] != 0) {
                            ++failures;
                            break;
                        }
                }
                if (!q) continue;
                if (round % 3 == 0) {
                    fill(q, m, static_cast<unsigned>(m));
                    std::lock_guard<std::mutex> g(inboxes[(t + 1) % kThreads].lock);
                    inboxes[(t + 1) % kThreads].blocks.emplace_back(q, m);
                } else {
                    MemoryManager::Free(q);
                }
                if (round % 64 == 0) drain(t);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) drain(t);
    EXPECT_EQ(failures.load(), 0);
}

// Four threads take blocks of one class at once, each writing its own pattern
// into every block, hand half of them to the next thread and free the rest;
// the receivers check the pattern before they free. No block may be handed out
// twice, and once the threads have ended (their caches emptied) the class's
// counts are back where they started: every block is used or free, and the
// free ones fill whole pools. Blocks waiting in the caches of live threads
// count as free.
TEST_F(MemoryManagerTest, ThreadCachesHandBlocksAcrossThreadsAndGiveThemBack) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    constexpr int kBlocks = 700;  // well past what one thread's cache holds
    constexpr uint64_t kSize = 256;
    constexpr uint64_t kWords = kSize / 8;
    using Bucket256 = CBucket<256, 0x100000, true>;
    constexpr int kPerPool = 0x100000 / 256 - 1;

    void* probe = MemoryManager::Alloc(kSize, __FILE__, __LINE__, false);
    auto* bucket = Pooled() ? static_cast<Bucket256*>(MemoryManager::FindBucket(probe)) : nullptr;
    MemoryManager::Free(probe);
    if (Pooled()) {
        ASSERT_NE(bucket, nullptr);
    }

    // Everything the threads share, reached through one pointer so that the
    // threads' own start-up records stay small (they are blocks of other classes).
    struct Shared {
        std::mutex inboxLock[kThreads];
        std::vector<uint64_t*> inbox[kThreads];
        std::vector<uint64_t*> held[kThreads];
        std::atomic<int> failures{0};
        std::atomic<int> arrived{0};
        std::atomic<int> phase{0};
    };
    auto shared = std::make_unique<Shared>();
    for (int t = 0; t < kThreads; ++t) {
        shared->held[t].reserve(kBlocks);
        shared->inbox[t].reserve(kBlocks);
    }
    auto used = [&] { return bucket ? bucket->UsedCount() : 0; };
    auto whole = [&] { return bucket ? bucket->UsedCount() + bucket->FreeCount() : 0; };
    const int32_t usedBefore = used();

    auto body = [](Shared* sh, int t) {
        auto stamp = [](int thread, size_t i) { return (uint64_t(thread + 1) << 32) | uint64_t(i); };
        auto waitFor = [sh](int value) {
            while (sh->phase.load() < value) std::this_thread::yield();
        };
        std::vector<uint64_t*> mine;
        mine.reserve(kBlocks);
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kBlocks; ++i) {
                auto* b = static_cast<uint64_t*>(MemoryManager::Alloc(kSize, __FILE__, __LINE__, false));
                if (!b) {
                    ++sh->failures;
                    continue;
                }
                for (uint64_t w = 0; w < kWords; ++w) b[w] = stamp(t, sh->held[t].size());
                sh->held[t].push_back(b);
            }
            ++sh->arrived;  // all threads hold their blocks at once: the main thread looks
            waitFor(3 * round + 1);
            const int next = (t + 1) % kThreads;
            for (size_t i = 0; i < sh->held[t].size(); ++i) {
                uint64_t* b = sh->held[t][i];
                for (uint64_t w = 0; w < kWords; ++w)
                    if (b[w] != stamp(t, i)) {
                        ++sh->failures;
                        break;
                    }
                if (i % 2 == 0) {
                    std::lock_guard<std::mutex> g(sh->inboxLock[next]);
                    sh->inbox[next].push_back(b);
                } else {
                    MemoryManager::Free(b);
                }
            }
            sh->held[t].clear();
            ++sh->arrived;
            waitFor(3 * round + 2);
            {
                std::lock_guard<std::mutex> g(sh->inboxLock[t]);
                mine.assign(sh->inbox[t].begin(), sh->inbox[t].end());
                sh->inbox[t].clear();
            }
            const uint64_t from = uint64_t((t + kThreads - 1) % kThreads) + 1;
            for (uint64_t* b : mine) {
                const uint64_t first = b[0];
                bool good = (first >> 32) == from;
                for (uint64_t w = 1; w < kWords; ++w) good = good && b[w] == first;
                if (!good) ++sh->failures;
                MemoryManager::Free(b);
            }
            mine.clear();
            ++sh->arrived;
            waitFor(3 * round + 3);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, shared.get(), t);

    auto waitArrivals = [&](int count) {
        while (shared->arrived.load() < count) std::this_thread::yield();
    };
    std::vector<uint64_t*> all;
    all.reserve(size_t(kThreads) * kBlocks);
    int expected = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        waitArrivals(expected += kThreads);
        all.clear();
        for (auto& h : shared->held) all.insert(all.end(), h.begin(), h.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a block was handed out twice";
        EXPECT_EQ(all.size(), size_t(kThreads) * kBlocks);
        if (bucket) {
            EXPECT_EQ(used() - usedBefore, kThreads * kBlocks);
        }
        shared->phase = 3 * round + 1;
        waitArrivals(expected += kThreads);
        shared->phase = 3 * round + 2;
        waitArrivals(expected += kThreads);
        // Every block is back, much of it in the caches of the waiting threads:
        // those count as free, not used.
        if (bucket) {
            EXPECT_EQ(used(), usedBefore);
            EXPECT_EQ(whole() % kPerPool, 0) << "blocks lost or counted twice";
        }
        shared->phase = 3 * round + 3;
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared->failures.load(), 0);
    shared.reset();
    if (!bucket) return;
    EXPECT_EQ(used(), usedBefore) << "the ended threads' counts went back to the bucket";
    EXPECT_EQ(whole() % kPerPool, 0) << "the ended threads' cached blocks went back to the bucket";
    // The blocks the threads cached are the bucket's again: this thread can take
    // every free block without a new pool being made.
    std::vector<void*> again;
    again.reserve(size_t(bucket->FreeCount()) + 64);
    const int32_t freeNow = bucket->FreeCount();
    const int32_t wholeNow = whole();
    for (int i = 0; i < freeNow; ++i) again.push_back(MemoryManager::Alloc(kSize, __FILE__, __LINE__, false));
    EXPECT_EQ(bucket->FreeCount(), 0);
    EXPECT_EQ(whole(), wholeNow);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());
    for (void* b : again) MemoryManager::Free(b);
    EXPECT_EQ(used(), usedBefore);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools made ahead

namespace {

// Whether every page of [p, p + n) is in memory.
bool Resident(const void* p, size_t n) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n + page - 1) & ~(page - 1);
    std::vector<unsigned char> in((to - from) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return false;
    return std::all_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
}

}  // namespace

// A pool made ahead, a few pages a call or all at once, is in memory when it
// is ready; the next growth takes it without a new heap block. One made
// ahead and never taken goes back to the heap when released.
TEST_F(MemoryManagerTest, PoolMadeAheadIsTakenByTheNextGrowthOrReleased) {
    if (!Pooled()) GTEST_SKIP() << "size classes are off in plain-malloc builds";
    using Bucket = StackBucketType;  // 32768-byte blocks, 31 to a pool
    constexpr int kPerPool = 0x100000 / 32768 - 1;
    constexpr uint64_t kPoolPages = (Bucket::PoolAllocBytes() + 4095) / 4096;
    struct Case {
        int pagesPerCall;
        bool taken;
    };
    const Case cases[] = {{100000, true}, {1, true}, {7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pagesPerCall);
        auto bucket = std::make_unique<Bucket>();
        bucket->Init();
        EXPECT_EQ(bucket->PrepareAhead(c.pagesPerCall, 0), 0) << "none wanted, none made";
        const int64_t before = MemoryManager::HeapBytes();
        uint64_t pages = 0;
        int calls = 0;
        while (const int n = bucket->PrepareAhead(c.pagesPerCall, 1)) {
            EXPECT_LE(n, c.pagesPerCall);
            pages += uint64_t(n);
            ++calls;
        }
        // Every page of the pool once (its start may share a page with the heap's header).
        EXPECT_GE(pages, kPoolPages - 1);
        EXPECT_LE(pages, kPoolPages + 1);
        EXPECT_GE(calls, static_cast<int>((kPoolPages - 1) / uint64_t(c.pagesPerCall)));
        EXPECT_EQ(bucket->ReadyCount(), 1);
        EXPECT_EQ(bucket->PoolCount(), 0);
        EXPECT_EQ(MemoryManager::HeapBytes() - before, int64_t(Bucket::PoolAllocBytes()));
        if (!c.taken) {
            bucket->ReleaseReady();
            EXPECT_EQ(bucket->ReadyCount(), 0);
            EXPECT_EQ(MemoryManager::HeapBytes(), before) << "the pool went back to the heap";
            continue;
        }
        auto* top = static_cast<unsigned char*>(bucket->Alloc(false));
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(bucket->ReadyCount(), 0);
        EXPECT_EQ(bucket->PoolCount(), 1);
        EXPECT_EQ(MemoryManager::HeapBytes() - before, int64_t(Bucket::PoolAllocBytes())) << "no new heap block";
        // The blocks come from the top of the ready pool down: all of them in memory.
        EXPECT_TRUE(Resident(top - (kPerPool - 1) * 32768, size_t(kPerPool) * 32768));
        EXPECT_EQ(top[100], 0x78);
        EXPECT_TRUE(bucket->Free(top));
    }
}

// One thread makes pools ahead while another allocates from the same bucket,
// takes them and frees its blocks: every block is whole, and every pool is
// counted once, ready or in use.
TEST_F(MemoryManagerTest, PoolsMadeAheadOnAnotherThread) {
    if (!Pooled()) GTEST_SKIP() << "size classes are off in plain-malloc builds";
    using Bucket = StackBucketType;
    constexpr int kPerPool = 0x100000 / 32768 - 1;
    constexpr int kBlocks = 4 * kPerPool;
    auto bucket = std::make_unique<Bucket>();
    bucket->Init();
    // The heap figure is the process's: the size classes this test's own
    // records use get their first pools before it is read.
    std::vector<uint64_t*> blocks;
    blocks.reserve(kBlocks);
    std::thread([] {}).join();
    for (uint64_t size = 8; size <= 512; size *= 2) MemoryManager::Free(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
    const int64_t before = MemoryManager::HeapBytes();
    std::atomic<bool> stop{false};
    std::thread maker([&] {
        while (!stop.load()) {
            if (bucket->PrepareAhead(8, 2) == 0) std::this_thread::yield();
        }
    });
    int failures = 0;
    for (int i = 0; i < kBlocks; ++i) {
        auto* b = static_cast<uint64_t*>(bucket->Alloc(false));
        if (b == nullptr) {
            ++failures;
            continue;
        }
        for (int w = 0; w < 32768 / 8; w += 512) b[w] = uint64_t(i);
        blocks.push_back(b);
        if (i % 16 == 0) std::this_thread::yield();  // room for the maker
    }
    stop = true;
    maker.join();
    EXPECT_EQ(failures, 0);
    for (size_t i = 0; i < blocks.size(); ++i)
        for (int w = 0; w < 32768 / 8; w += 512) ASSERT_EQ(blocks[i][w], uint64_t(i));
    EXPECT_GE(bucket->PoolCount(), 4);
    // A pool still being made when the maker stopped is held apart from both counts.
    const int64_t counted = int64_t(bucket->PoolCount() + bucket->ReadyCount()) * int64_t(Bucket::PoolAllocBytes());
    EXPECT_GE(MemoryManager::HeapBytes() - before, counted);
    EXPECT_LE(MemoryManager::HeapBytes() - before, counted + int64_t(Bucket::PoolAllocBytes()));
    for (uint64_t* b : blocks) EXPECT_TRUE(bucket->Free(b));
    bucket->ValidateFreeList();
    bucket->ReleaseReady();
    EXPECT_EQ(bucket->ReadyCount(), 0);
}

// The manager makes pools ahead only for a class that has grown past 4 MiB;
// the ready pool counts as free bytes, is taken by the class's next growth,
// and one never taken goes back to the heap at shutdown.
TEST_F(MemoryManagerTest, PreparePoolsFollowsTheClassesThatGrow) {
    if (!Pooled()) GTEST_SKIP() << "size classes are off in plain-malloc builds";
    MemoryManager::ReleaseReadyPools();
    // A program whose heap stays small keeps nothing ahead.
    EXPECT_EQ(MemoryManager::PreparePools(100000), 0);
    EXPECT_EQ(MemoryManager::ReadyPools(), 0);

    // 512-byte blocks: 2 MiB pools; five pools' worth of blocks.
    constexpr int kPerPool = 0x200000 / 512 - 1;
    std::vector<void*> blocks;
    blocks.reserve(8 * kPerPool);  // no heap block of its own while the figures are read
    for (int i = 0; i < 5 * kPerPool; ++i) blocks.push_back(MemoryManager::Alloc(512, __FILE__, __LINE__, false));
    const int64_t freeBefore = MemoryManager::GetBucketFreeBytes();
    const int64_t heapBefore = MemoryManager::HeapBytes();
    EXPECT_GT(MemoryManager::PreparePools(100000), 0);
    const int ready = MemoryManager::ReadyPools();
    EXPECT_GE(ready, 1);
    EXPECT_EQ(MemoryManager::PreparePools(100000), 0) << "the wanted pools are ready";
    const int64_t madeAhead = MemoryManager::HeapBytes() - heapBefore;
    EXPECT_GE(madeAhead, 0x200000);
    EXPECT_EQ(MemoryManager::GetBucketFreeBytes() - freeBefore, madeAhead) << "a ready pool is free memory";

    // The class's next pool is the ready one.
    for (int i = 0; i < 2 * kPerPool && MemoryManager::ReadyPools() == ready; ++i)
        blocks.push_back(MemoryManager::Alloc(512, __FILE__, __LINE__, false));
    EXPECT_EQ(MemoryManager::ReadyPools(), ready - 1);
    EXPECT_EQ(MemoryManager::HeapBytes() - heapBefore, madeAhead) << "the growth took no new heap block";

    for (void* b : blocks) MemoryManager::Free(b);
    // Shutdown: what is still ready goes back.
    const int64_t heapAtEnd = MemoryManager::HeapBytes();
    MemoryManager::ReleaseReadyPools();
    EXPECT_EQ(MemoryManager::ReadyPools(), 0);
    EXPECT_LE(MemoryManager::HeapBytes(), heapAtEnd - int64_t(ready - 1) * 0x200000);
}

}  // namespace MemoryManager_test
