// Pages of the C heap made present ahead of a large allocation.
//
// A software rasteriser keeps textures and its shader compiler's data in the
// process's own heap and writes every byte of a new texture when it makes it,
// so each fresh page costs a page fault. Mapping the pages of the heap's free
// top in one call costs a fraction of that (and 2 MiB runs that fit become
// single large pages), so a caller that knows a block of about n bytes is
// about to be allocated on this thread prepares the heap for it first.
#pragma once
#include <cstddef>

// The largest block prepared: larger ones are left to the allocator's own
// mappings, as before.
constexpr size_t HEAP_PAGES_LIMIT = size_t(16) << 20;

// Leaves at least `bytes` of present pages free in the heap of the calling
// thread's allocator, where its next allocation of up to that size is served
// from. Returns the bytes of the pages it mapped; 0 when they were all
// present already or nothing could be done (bytes 0 or over HEAP_PAGES_LIMIT,
// an allocator that does not serve such a block from its heap, no way to map
// pages ahead). The heap holds no new allocation afterwards.
size_t HeapPages_Prepare(size_t bytes);
