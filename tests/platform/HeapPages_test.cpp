// Heap pages made present ahead of a large allocation: the next block of the
// prepared size lands on pages that are there already, a second preparation
// of the same size maps nothing more, and refused sizes do nothing.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/HeapPages.h"
#include "support/Sanitizers.h"

namespace HeapPages_test {

namespace {

bool AddressSanitized() { return test_support::kAddressSanitizer; }

// Whole pages of [p, p + n) that are not present. Allocates nothing, so that
// the heap stays as the code under test left it.
size_t MissingPages(const void* p, size_t n) {
    static unsigned char present[HEAP_PAGES_LIMIT / 4096 + 2];
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
    if (last <= first) return 0;
    const size_t pages = (last - first) / page;
    if (pages > sizeof present || mincore(reinterpret_cast<void*>(first), last - first, present) != 0) return pages;
    size_t missing = 0;
    for (size_t i = 0; i < pages; ++i) missing += (present[i] & 1) == 0;
    return missing;
}

struct SizeCase {
    const char* name;
    size_t prepared;
    size_t allocated;  // the block that follows (a driver's texture storage)
};

const SizeCase kSizes[] = {
    {"one MiB, a page less allocated", size_t(1) << 20, (size_t(1) << 20) - 4096},
    {"odd size spanning large pages", (size_t(5) << 20) + 12345, size_t(5) << 20},
    {"a 1200 x 720 texture with slack", 1200u * 720u * 4u + 65536u, 1200u * 720u * 4u},
    {"the largest prepared", HEAP_PAGES_LIMIT, HEAP_PAGES_LIMIT - 65536},
};

TEST(HeapPages, NextBlockLandsOnPresentPages) {
    if (AddressSanitized()) GTEST_SKIP() << "the sanitizer's allocator has no heap top to prepare";
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.name);
        // Nothing allocates between the steps but the steps themselves.
        // Free heap pages handed back first: without preparation the same
        // block starts on missing pages.
        malloc_trim(0);
        void* control = std::malloc(c.allocated);
        const size_t controlMissing = control ? MissingPages(control, c.allocated) : 0;
        std::free(control);
        malloc_trim(0);
        const size_t made = HeapPages_Prepare(c.prepared);
        void* block = std::malloc(c.allocated);
        const size_t blockMissing = block ? MissingPages(block, c.allocated) : c.allocated;
        std::free(block);
        // Its pages are all there now: a second preparation maps none.
        const size_t again = HeapPages_Prepare(c.prepared);
        // A kernel that backs fresh heap with large pages on its own (huge
        // pages "always") leaves nothing missing to show the difference.
        if (controlMissing == 0) GTEST_SKIP() << "fresh heap pages are present without preparation here";
        EXPECT_GT(made, 0u);
        EXPECT_EQ(blockMissing, 0u);
        EXPECT_EQ(again, 0u);
    }
}

TEST(HeapPages, LeavesNoBlockInUse) {
    // Sizes freed past the allocator's per-thread caches, which count as in use.
    const size_t sizes[] = {0, size_t(1) << 20, (size_t(3) << 20) + 7, HEAP_PAGES_LIMIT, HEAP_PAGES_LIMIT + 1,
                            SIZE_MAX};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const size_t before = mallinfo2().uordblks;
        HeapPages_Prepare(n);
        EXPECT_EQ(mallinfo2().uordblks, before);
    }
}

TEST(HeapPages, RefusedSizesMapNothing) {
    const size_t refused[] = {0, HEAP_PAGES_LIMIT + 1, HEAP_PAGES_LIMIT * 2, SIZE_MAX};
    for (size_t n : refused) {
        SCOPED_TRACE(n);
        malloc_trim(0);
        EXPECT_EQ(HeapPages_Prepare(n), 0u);
    }
}

}  // namespace

}  // namespace HeapPages_test
