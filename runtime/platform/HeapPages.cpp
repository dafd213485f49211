#include "platform/HeapPages.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>
#define TW_HEAP_PAGES 1
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace {
#ifdef TW_HEAP_PAGES
constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
// The largest block size the allocator was shown (below).
size_t g_shown = 0;

uintptr_t Down(uintptr_t a, uintptr_t unit) { return a & ~(unit - 1); }
uintptr_t Up(uintptr_t a, uintptr_t unit) { return Down(a + unit - 1, unit); }

// Pages of [first, last) not present yet (all of them when residency cannot be read).
size_t MissingPages(uintptr_t first, uintptr_t last) {
    unsigned char present[HEAP_PAGES_LIMIT / kPage];
    const size_t pages = (last - first) / kPage;
    if (pages > sizeof present || mincore(reinterpret_cast<void*>(first), last - first, present) != 0) return pages;
    size_t missing = 0;
    for (size_t i = 0; i < pages; ++i) missing += (present[i] & 1) == 0;
    return missing;
}
#endif
}  // namespace

size_t HeapPages_Prepare(size_t bytes) {
#ifdef TW_HEAP_PAGES
    if (bytes == 0 || bytes > HEAP_PAGES_LIMIT) return 0;
    if (bytes > g_shown) {
        // glibc gives a block at or over its mapping threshold a mapping of
        // its own; freeing such a block raises the threshold to its size (and
        // the free top the heap keeps to twice that). After this, blocks of
        // this size come from the heap and their pages stay there when freed.
        // Nothing is written: the mapping costs no page.
        void* volatile shown = std::malloc(bytes);
        std::free(shown);
        g_shown = bytes;
    }
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block) return 0;
    size_t made = 0;
    // Only a block inside the heap's break is carved from the heap; one with a
    // mapping of its own (another allocator, a fixed threshold) would be
    // unmapped again on free.
    const uintptr_t first = Up(reinterpret_cast<uintptr_t>(block), kPage);
    const uintptr_t last = Down(reinterpret_cast<uintptr_t>(block) + bytes, kPage);
    const size_t missing = block + bytes <= static_cast<char*>(sbrk(0)) && last > first ? MissingPages(first, last) : 0;
    if (missing > 0) {
        const uintptr_t largeFirst = Up(first, kLargePage), largeLast = Down(last, kLargePage);
        if (largeLast > largeFirst)
            madvise(reinterpret_cast<void*>(largeFirst), largeLast - largeFirst, MADV_HUGEPAGE);
        // Kernels without the call leave the pages to fault one by one.
        if (madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) made = missing * kPage;
    }
    std::free(block);
    return made;
#else
    (void)bytes;
    return 0;
#endif
}
