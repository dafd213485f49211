// The runtime's allocator: size-class pools for small blocks (served through a
// cache per thread), header-backed C heap blocks for the rest, byte totals, and
// the out-of-memory report.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class Mutex;

// The 32 bytes in front of every heap-backed block. The caller's pointer is the
// header's address + 32. `fullSize` keeps the requested size of blocks too
// large for the 32-bit field (it lies in bytes the layout leaves unused).
struct MemoryBlockHeader {
    uint64_t zero;
    int32_t size;
    uint32_t mark1;  // 0xdeadc0de
    uint32_t mark2;  // 0xbaadb00b
    unsigned char unused[12];
};
static_assert(sizeof(MemoryBlockHeader) == 32);

// A pool allocator of equal blocks. Slot order of the virtual operations is
// fixed: Init, ValidateFreeList, BlockSize, Free.
class CBucketBase {
public:
    virtual void Init() = 0;
    // Stops the program when a free block lies outside every pool of the bucket.
    virtual void ValidateFreeList() = 0;
    virtual int BlockSize() = 0;
    // Takes a block back; false when the bucket does not own it.
    virtual bool Free(void* block) = 0;

protected:
    constexpr CBucketBase() = default;
    ~CBucketBase() = default;
};

// Pools of poolBytes / blockSize - 1 blocks aligned to blockSize. Trusted
// buckets register their pools so that MemoryManager::Free finds them by
// address; untrusted ones check every returned block against their pools.
template <int blockSize, int poolBytes, bool trusted>
class CBucket final : public CBucketBase {
public:
    constexpr CBucket() = default;
    void Init() override;
    void ValidateFreeList() override;
    int BlockSize() override { return blockSize; }
    bool Free(void* block) override;

    // Pops a block (making a new pool when the free list is empty); null when
    // no memory can be had. With clear the whole block is zero-filled.
    void* Alloc(bool clear);
    bool IsReady() const { return m_mutex.load(std::memory_order_acquire) != nullptr; }
    // Blocks handed out, and blocks free: on the bucket's own list or, for the
    // size classes, waiting in a thread's cache. Read while other threads
    // allocate, the figures may be off by the blocks in flight.
    int32_t UsedCount() const;
    int32_t FreeCount() const;

    // The thread caches of the size classes move blocks in batches. TakeBatch
    // unlinks up to max blocks from the head of the free list (making a pool
    // when it is empty), in the order the list would hand them out, and stores
    // the chain's head in *first; it returns how many (0 when no memory can be
    // had). PutBatch links a chain of count blocks, first to last, back on top.
    int TakeBatch(int max, void** first);
    void PutBatch(void* first, void* last, int count);
    // Adds to the used count the blocks a thread's cache handed out and did not
    // take back (when that thread ends).
    void AddUsed(int32_t count) { m_used.fetch_add(count, std::memory_order_relaxed); }

    // Pools made ahead. A pool's pages cost a page fault each when first
    // written, and on a virtual machine that is tens of microseconds a page;
    // a pool made ahead has every page written before the bucket needs it,
    // so the frame that outgrows the bucket takes it ready. PrepareAhead
    // writes up to maxPages pages of the pool being made and moves it to the
    // ready list once all are written; nothing is started while wantReady
    // pools are ready. Returns the pages written. One caller at a time
    // (MemoryManager::PreparePools serialises them); any thread.
    int PrepareAhead(int maxPages, int wantReady);
    // Pools ready and not yet taken; pools taken into use.
    int32_t ReadyCount() const { return m_readyCount.load(std::memory_order_relaxed); }
    int32_t PoolCount() const { return m_poolCount.load(std::memory_order_relaxed); }
    // Gives the ready pools and the one being made back to the C heap
    // (shutdown). Not while PrepareAhead runs.
    void ReleaseReady();
    static constexpr uint64_t PoolAllocBytes() { return uint64_t(poolBytes) + blockSize + 16; }

private:
    bool MakePool();
    int CarveFresh(int max, void** first);
    bool Owns(const void* block) const;

    void* m_pools = nullptr;     // newest first, linked through the pool header's first word
    void* m_freeList = nullptr;  // linked through the first word of each free block
    // The newest pool's blocks not handed out yet, [m_freshLow, m_freshNext):
    // they stand below the free list, highest first, without being threaded.
    uintptr_t m_freshLow = 0;
    uintptr_t m_freshNext = 0;
    std::atomic<int32_t> m_used{0};
    std::atomic<int32_t> m_free{0};
    std::atomic<Mutex*> m_mutex{nullptr};
    // Ready pools, linked through the first word (under the mutex), and the
    // pool being made ahead with the bytes of it written so far (the
    // preparer's own until it moves to the ready list).
    void* m_ready = nullptr;
    std::atomic<int32_t> m_readyCount{0};
    std::atomic<int32_t> m_poolCount{0};
    void* m_spare = nullptr;
    uint64_t m_spareWritten = 0;
};

// The bucket of interpreter stacks (32768-byte blocks).
using StackBucketType = CBucket<32768, 0x100000, false>;

// Called with the out-of-memory text and 1 (abort) when an allocation fails.
using MemoryErrorHandler = void (*)(const char* text, int abort);

// Figures of the memory report.
struct MemoryTotals {
    int64_t totalUsed = 0;  // bytes in use on the heap less the free bytes held in pools
    int64_t free = 0;       // free bytes held in the pools
    int64_t peak = 0;       // peak of the header-backed byte total
};

namespace MemoryManager {
void* Alloc(uint64_t size, const char* file, int line, bool clear);
void* AllocBlock(uint64_t size, const char* file, int line, bool clear);
void* BucketAlloc(uint64_t size, bool clear);
void* AllocAligned(uint64_t size, uint64_t align, const char* file, int line, bool clear);
void Free(void* p);
void* Realloc(void* p, uint64_t size, const char* file, int line);
// As Realloc, but the bytes beyond the old size are left as they come (a null
// pointer gives a block that is not cleared either): for callers that clear
// what they use themselves.
void* ReallocNoClear(void* p, uint64_t size, const char* file, int line);
// Reallocates the block held in *slot and stores the result back into the slot.
void* SetLength(void** slot, uint64_t size, const char* file, int line);
bool IsAllocated(const void* p);
// Bytes usable at p: the size class of a pooled block, the requested size of a
// heap-backed one (less the offset of an aligned pointer); 0 for null or a
// pointer the manager did not hand out.
uint64_t UsableSize(const void* p);
CBucketBase* FindBucket(const void* p);
void RegisterPool(const void* first, const void* last);
void LockAddress(const void* p);
void UnlockAddress(const void* p);
int64_t GetBucketFreeBytes();
// Callback receives (user, key, value) for "totalUsed", "free" and "peakUsage".
using DumpCallback = void (*)(void* user, const char* key, int64_t value);
void DumpMemory(DumpCallback callback, void* user, bool quiet);
void LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Enables the size classes and creates the manager mutex once.
void Init();
// True once the size classes serve requests (never in plain-malloc builds).
bool IsEnabled();
void SetErrorHandler(MemoryErrorHandler handler);
// Requests served by Alloc and AllocAligned since start (every thread; a
// figure for benchmarks and tests).
int64_t AllocationCount();
// Bytes currently in header-backed blocks and their peak.
int64_t HeapBytes();
int64_t PeakHeapBytes();
// The interpreter-stack bucket; its blocks go back through its own Free.
StackBucketType* StackBucket();
// Makes pools ahead for the size classes and the value pool, writing at most
// maxPages pages; returns the pages written (0 when nothing is wanted, or
// another thread is at it). A bucket keeps about one pool in eight of its
// own ready once it holds 4 MiB, so a program whose heap stays small keeps
// none. Called by the collector when a step leaves room, and by its thread.
int PreparePools(int maxPages);
// Writes one byte of each page of [block + from, block + size), at most
// maxPages of them, so that the pages are in memory before a timed path
// writes them; returns the offset reached (size when all are written) and
// stores the pages written in *pages. The bytes' values are not kept: only
// for memory nothing uses yet.
uint64_t WritePagesAhead(void* block, uint64_t size, uint64_t from, int maxPages, int* pages = nullptr);
// Pools ready across the classes and the value pool (tests, statistics).
int ReadyPools();
// Frees the pools made ahead and never taken (shutdown).
void ReleaseReadyPools();
}  // namespace MemoryManager

MemoryTotals Memory_GetTotals();

// The 16-byte value-block pool behind the variable maps of script objects.
// Its quick free list is used without a lock: main thread only.
void* RValuePool_Alloc();
// Pushes a released block on the quick free list (main thread only).
void RValuePool_Release(void* block);
// Pushes a chain of count released blocks, linked through their first words
// (the tail's link is overwritten), at once (main thread only).
void RValuePool_ReleaseChain(void* head, void* tail, int64_t count);
int64_t RValuePool_FreeBytes();

// The string-release lock, held around every drop of a string's count.
void RefString_InitReleaseLock();
void RefString_LockRelease();
void RefString_UnlockRelease();

// Helpers that carry the caller's source position. The position comes from the
// compiler builtins (g++ and clang alike) rather than std::source_location,
// which clang cannot compile with every libstdc++.
inline void* MemAlloc(size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return MemoryManager::Alloc(size, file, line, true);
}
inline void* MemAllocNoClear(size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return MemoryManager::Alloc(size, file, line, false);
}
inline void* MemCalloc(size_t count, size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return MemoryManager::Alloc(count * size, file, line, true);
}
inline void* MemRealloc(void* p, size_t size, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return MemoryManager::Realloc(p, size, file, line);
}
inline void* MemReallocNoClear(void* p, size_t size, const char* file = __builtin_FILE(),
                               int line = __builtin_LINE()) {
    return MemoryManager::ReallocNoClear(p, size, file, line);
}
inline void MemFree(void* p) { MemoryManager::Free(p); }
char* MemStrDup(const char* text, const char* file = __builtin_FILE(), int line = __builtin_LINE());
