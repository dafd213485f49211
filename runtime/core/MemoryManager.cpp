// The runtime's allocator. Small requests of the size classes come from pools
// of equal blocks, each thread served from its own cache in front of them;
// every other request is a C-heap block behind a 32-byte header. Lock order:
// an address's stripe first, then a bucket's mutex, then the manager mutex,
// then the cache-list mutex. Nothing takes a bucket mutex while holding the
// manager mutex: the reports read the bucket counts as atomics. Freeing a class
// block takes no stripe: it only touches the freeing thread's own cache.
#include "core/MemoryManager.h"

#include "core/Console.h"
#include "platform/Thread.h"

#include <malloc.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

#ifdef TW_PLAIN_MALLOC
constexpr bool kPlainMalloc = true;
#else
constexpr bool kPlainMalloc = false;
#endif

constexpr uint32_t kHeaderMark1 = 0xdeadc0de;
constexpr uint32_t kHeaderMark2 = 0xbaadb00b;
constexpr uint32_t kAlignTag = 0x1234abcd;
constexpr uint32_t kBackOffsetFlag = 0x80000000u;
constexpr uint64_t kMaxAlign = uint64_t(1) << 30;
constexpr int kStripeCount = 32;

// Mutex objects live on the C heap and are never destroyed, so they stay usable
// from static initialisers and destructors of any translation unit.
Mutex* NewMutex(const char* name) {
    void* mem = std::malloc(sizeof(Mutex));
    if (!mem) std::abort();
    Mutex* m = ::new (mem) Mutex();
    Mutex::Init(m, name);
    return m;
}

Mutex& ManagerMutex() {
    static Mutex* const mutex = NewMutex("MemoryManagerMutex");
    return *mutex;
}

Mutex& ReleaseMutex() {
    static Mutex* const mutex = NewMutex("MemoryManagerMutex");
    return *mutex;
}

std::atomic<bool> g_enabled{false};
std::atomic<bool> g_classesReady{false};
std::atomic<MemoryErrorHandler> g_errorHandler{nullptr};

// Header-backed byte total and its peak; written under the manager mutex.
std::atomic<int64_t> g_heapBytes{0};
std::atomic<int64_t> g_peakBytes{0};

// Pool registry: {first byte, last byte} pairs in ascending order, read as one
// flat sorted sequence of words. Changed only under the manager mutex; every
// free looks it up, so lookups read it without that lock and retry when the
// change counter shows that a registration ran meanwhile. Outgrown arrays are
// kept (they stay reachable through `previous`), so a lookup never reads freed
// memory; with growth to 3/2 they add up to at most twice the current one.
struct PoolRegistry {
    PoolRegistry* previous;
    int capacity;  // in pairs
    uintptr_t words[];
};
std::atomic<PoolRegistry*> g_registry{nullptr};
std::atomic<int> g_registryCount{0};
std::atomic<uint64_t> g_registryChanges{0};  // odd while a registration runs

// Words are stored with release and loaded with acquire: a lookup that sees a
// word written by a registration also sees the change counter it made odd.
uintptr_t LoadWord(uintptr_t& word) { return std::atomic_ref<uintptr_t>(word).load(std::memory_order_acquire); }
void StoreWord(uintptr_t& word, uintptr_t value) {
    std::atomic_ref<uintptr_t>(word).store(value, std::memory_order_release);
}

// A registry array of capacity pairs holding the first count pairs of from.
PoolRegistry* NewRegistry(int capacity, PoolRegistry* from, int count) {
    auto* r = static_cast<PoolRegistry*>(std::malloc(sizeof(PoolRegistry) + size_t(capacity) * 2 * sizeof(uintptr_t)));
    if (!r) return nullptr;
    r->previous = from;
    r->capacity = capacity;
    for (int i = 0; i < 2 * count; ++i) StoreWord(r->words[i], LoadWord(from->words[i]));
    return r;
}

std::atomic<Mutex*> g_stripes{nullptr};

// Pools a thread found by address, by slot of neighbouring addresses.
struct KnownPool {
    uintptr_t start = 0;  // first address inside the pool that is looked up
    uintptr_t last = 0;   // last byte of the pool
    CBucketBase* bucket = nullptr;
    int cls = -1;  // the size class of the bucket, -1 for other buckets
};
constexpr int kKnownPoolSlots = 64;
constinit thread_local KnownPool t_knownPools[kKnownPoolSlots];

// The value-block pool's quick free list, used by the main thread only. Its
// count is read by the memory statistics from any thread; its one writer
// updates it with a plain load and store, not a locked read-modify-write.
void* g_quickHead = nullptr;
std::atomic<int64_t> g_quickCount{0};

inline void AddQuickCount(int64_t delta) {
    g_quickCount.store(g_quickCount.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

constinit CBucket<8, 0x20000, true> g_bucket8;
constinit CBucket<16, 0x40000, true> g_bucket16;
constinit CBucket<32, 0x40000, true> g_bucket32;
constinit CBucket<64, 0x80000, true> g_bucket64;
constinit CBucket<128, 0x80000, true> g_bucket128;
constinit CBucket<256, 0x100000, true> g_bucket256;
constinit CBucket<512, 0x200000, true> g_bucket512;
constinit CBucket<16384, 0x40000, true> g_bucket16384;
constinit CBucket<16, 0x100000, false> g_valueBucket;
constinit StackBucketType g_stackBucket;

// ---------------------------------------------------------------------------
// Thread caches. Each thread keeps, per size class, a free list of its own in
// front of the class bucket, so the common alloc and free take no lock: the
// list is refilled from the bucket and drained back to it in batches, and
// emptied into the buckets when the thread ends. A block freed on another
// thread than the one that took it goes into the freeing thread's cache.
// Cached blocks count as free. Each cache keeps its counts in atomics that
// only its own thread writes; the bucket figures add up the caches of the
// live threads under the cache-list mutex.

constexpr int kClassCount = 8;

// The class of a request of n bytes: 0 to 6 for 8 to 512 bytes, 7 for 16384,
// -1 for sizes without a class.
inline int ClassIndexForSize(uint64_t n) {
    if (n <= 8) return 0;
    if (n <= 512) return (64 - __builtin_clzll(n - 1)) - 3;
    return n == 16384 ? 7 : -1;
}

constexpr int ClassIndexForBlockSize(int blockSize) {
    switch (blockSize) {
    case 8: return 0;
    case 16: return 1;
    case 32: return 2;
    case 64: return 3;
    case 128: return 4;
    case 256: return 5;
    case 512: return 6;
    case 16384: return 7;
    default: return -1;
    }
}

constexpr size_t ClassBlockSize(int cls) { return cls == 7 ? 16384 : size_t(8) << cls; }

// Blocks moved per refill or drain, and the most a cache holds: at most 64 KiB
// of a small class (128 blocks of 512 bytes), 8 blocks of 16384 bytes.
constexpr int BatchOf(int cls) { return cls == 7 ? 4 : 32; }
constexpr int LimitOf(int cls) { return cls == 7 ? 8 : 128; }

struct ClassCache {
    void* head = nullptr;                // linked through the first word of each block
    std::atomic<int32_t> count{0};       // blocks on the list
    std::atomic<int32_t> usedDelta{0};   // blocks handed out less blocks taken back
};

enum : int { kCacheUnset = 0, kCacheServing = 1, kCacheClosed = 2 };

struct ThreadCache {
    ClassCache classes[kClassCount];
    ThreadCache* prev = nullptr;
    ThreadCache* next = nullptr;
    int state = kCacheUnset;
};

constinit thread_local ThreadCache t_cache;

// Only the owning thread writes its counts: a plain load and store will do.
inline void Bump(std::atomic<int32_t>& figure, int32_t by) {
    figure.store(figure.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

// The caches of the live threads. Taken after any bucket or manager mutex and
// never held while taking another lock.
Mutex& CacheListMutex() {
    static Mutex* const mutex = NewMutex("MemoryManagerCacheMutex");
    return *mutex;
}
ThreadCache* g_cacheList = nullptr;

// Sums of the cached (free) blocks and of the used deltas of every live cache.
int32_t CachedFree(int cls) {
    int32_t sum = 0;
    MutexLock lock(CacheListMutex());
    for (ThreadCache* c = g_cacheList; c; c = c->next) sum += c->classes[cls].count.load(std::memory_order_relaxed);
    return sum;
}

int32_t CachedUsed(int cls) {
    int32_t sum = 0;
    MutexLock lock(CacheListMutex());
    for (ThreadCache* c = g_cacheList; c; c = c->next) sum += c->classes[cls].usedDelta.load(std::memory_order_relaxed);
    return sum;
}

CBucket<16, 0x100000, false>& ValueBucket() {
    static const bool ready = (g_valueBucket.Init(), true);
    (void)ready;
    return g_valueBucket;
}

uint64_t HeaderSize(const MemoryBlockHeader* h) {
    uint64_t size;
    std::memcpy(&size, h->unused, sizeof size);
    return size;
}

// The header of a block whose caller pointer is p, when p carries the marks.
MemoryBlockHeader* HeaderAt(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    uint32_t m1, m2;
    std::memcpy(&m1, b - 20, 4);
    std::memcpy(&m2, b - 16, 4);
    if (m1 != kHeaderMark1 || m2 != kHeaderMark2) return nullptr;
    return reinterpret_cast<MemoryBlockHeader*>(const_cast<unsigned char*>(b - 32));
}

// The header behind p, directly or through a valid aligned tag; *offset gets the
// distance from the block's start to p.
MemoryBlockHeader* FindHeader(const void* p, uint64_t* offset) {
    if (MemoryBlockHeader* h = HeaderAt(p)) {
        *offset = 0;
        return h;
    }
    const auto* b = static_cast<const unsigned char*>(p);
    uint32_t tag, back;
    std::memcpy(&tag, b - 8, 4);
    std::memcpy(&back, b - 4, 4);
    if (tag != kAlignTag || !(back & kBackOffsetFlag)) return nullptr;
    const uint32_t distance = back & ~kBackOffsetFlag;
    if (distance < 8) return nullptr;
    MemoryBlockHeader* h = HeaderAt(b - distance);
    if (!h || HeaderSize(h) < distance) return nullptr;
    *offset = distance;
    return h;
}

// A header-backed block of size bytes, cleared when asked. The C heap clears
// a cleared request itself, and skips that for pages fresh from the system
// (already zero), so a large zeroed block costs no stores and stays
// unresident until it is written.
void* HeapAlloc(uint64_t size, bool clear = false) {
    if (size >= UINT64_MAX - 32) return nullptr;
    MutexLock lock(ManagerMutex());
    auto* h = static_cast<MemoryBlockHeader*>(clear ? std::calloc(1, size + 32) : std::malloc(size + 32));
    if (!h) return nullptr;
    h->zero = 0;
    h->size = static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
    h->mark1 = kHeaderMark1;
    h->mark2 = kHeaderMark2;
    std::memcpy(h->unused, &size, sizeof size);
    std::memset(h->unused + 8, 0, 4);
    const int64_t now = g_heapBytes.load(std::memory_order_relaxed) + static_cast<int64_t>(size);
    g_heapBytes.store(now, std::memory_order_relaxed);
    if (now > g_peakBytes.load(std::memory_order_relaxed)) g_peakBytes.store(now, std::memory_order_relaxed);
    return h + 1;
}

// Returns a header-backed block to the C heap. Caller holds the manager mutex.
void HeapFreeLocked(MemoryBlockHeader* h) {
    g_heapBytes.store(g_heapBytes.load(std::memory_order_relaxed) - static_cast<int64_t>(HeaderSize(h)),
                      std::memory_order_relaxed);
    h->mark1 = 0;
    h->mark2 = 0;
    std::free(h);
}

void FreeUnpooled(void* p) {
    MutexLock lock(ManagerMutex());
    uint64_t offset;
    if (MemoryBlockHeader* h = FindHeader(p, &offset)) {
        HeapFreeLocked(h);
        return;
    }
    std::free(p);
}

bool RegisterPoolChecked(const void* first, const void* last) {
    MutexLock lock(ManagerMutex());
    PoolRegistry* r = g_registry.load(std::memory_order_relaxed);
    if (!r) {
        r = NewRegistry(16, nullptr, 0);
        if (!r) return false;
        g_registry.store(r, std::memory_order_release);
    }
    const int count = g_registryCount.load(std::memory_order_relaxed);
    PoolRegistry* grown = nullptr;
    if (count + 1 >= r->capacity) {
        grown = NewRegistry(r->capacity * 3 / 2, r, count);
        if (!grown) return false;
    }
    const uint64_t changes = g_registryChanges.load(std::memory_order_relaxed);
    g_registryChanges.store(changes + 1, std::memory_order_relaxed);
    if (grown) {
        g_registry.store(grown, std::memory_order_release);
        r = grown;
    }
    const auto start = reinterpret_cast<uintptr_t>(first);
    int at = count;
    while (at > 0 && LoadWord(r->words[2 * at - 2]) > start) {
        StoreWord(r->words[2 * at], LoadWord(r->words[2 * at - 2]));
        StoreWord(r->words[2 * at + 1], LoadWord(r->words[2 * at - 1]));
        --at;
    }
    StoreWord(r->words[2 * at], start);
    StoreWord(r->words[2 * at + 1], reinterpret_cast<uintptr_t>(last));
    g_registryCount.store(count + 1, std::memory_order_release);
    g_registryChanges.store(changes + 2, std::memory_order_release);
    return true;
}

// Creates the registry and the class buckets once the classes are enabled.
bool EnsureClasses() {
    if (g_classesReady.load(std::memory_order_acquire)) return true;
    MutexLock lock(ManagerMutex());
    if (g_classesReady.load(std::memory_order_relaxed)) return true;
    if (!g_registry.load(std::memory_order_relaxed)) {
        PoolRegistry* r = NewRegistry(16, nullptr, 0);
        if (!r) return false;
        g_registry.store(r, std::memory_order_release);
    }
    g_bucket8.Init();
    g_bucket16.Init();
    g_bucket32.Init();
    g_bucket64.Init();
    g_bucket128.Init();
    g_bucket256.Init();
    g_bucket512.Init();
    g_bucket16384.Init();
    g_classesReady.store(true, std::memory_order_release);
    return true;
}

Mutex& StripeOf(const void* p) {
    Mutex* stripes = g_stripes.load(std::memory_order_acquire);
    if (!stripes) {
        MutexLock lock(ManagerMutex());
        stripes = g_stripes.load(std::memory_order_relaxed);
        if (!stripes) {
            stripes = static_cast<Mutex*>(std::malloc(kStripeCount * sizeof(Mutex)));
            if (!stripes) std::abort();
            for (int i = 0; i < kStripeCount; ++i) {
                ::new (&stripes[i]) Mutex();
                Mutex::Init(&stripes[i], "MemoryManagerReallocMutex");
            }
            g_stripes.store(stripes, std::memory_order_release);
        }
    }
    const uint64_t v = reinterpret_cast<uintptr_t>(p);
    return stripes[(((v >> 8) ^ v) * 7) & (kStripeCount - 1)];
}

void PrintFigure(const char* format, int64_t value) {
    if (value == 0 || !NormalConsole) return;
    NormalConsole->Output(format, static_cast<long long>(value), static_cast<unsigned long long>(value),
                          static_cast<double>(value) / 1048576.0);
}

void PrintTotals(const MemoryTotals& t) {
    PrintFigure("Total memory used = %lld (0x%08llx) bytes %.2fMB\n", t.totalUsed);
    PrintFigure("Free memory = %lld (0x%08llx) bytes %.2fMB\n", t.free);
    PrintFigure("Peak memory used = %lld (0x%08llx) bytes %.2fMB\n", t.peak);
}

MemoryTotals LockedTotals() {
    MutexLock lock(ManagerMutex());
    return Memory_GetTotals();
}

void ReportOutOfMemory(uint64_t size) {
    MemoryErrorHandler handler = g_errorHandler.load(std::memory_order_acquire);
    if (!handler) return;
    PrintTotals(LockedTotals());
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    handler(text, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Buckets

template <int blockSize, int poolBytes, bool trusted>
void CBucket<blockSize, poolBytes, trusted>::Init() {
    m_pools = nullptr;
    m_freeList = nullptr;
    m_freshLow = m_freshNext = 0;
    m_used.store(0, std::memory_order_relaxed);
    m_free.store(0, std::memory_order_relaxed);
    m_mutex.store(NewMutex("BucketMutex"), std::memory_order_release);
}

template <int blockSize, int poolBytes, bool trusted>
bool CBucket<blockSize, poolBytes, trusted>::Owns(const void* block) const {
    const auto b = reinterpret_cast<uintptr_t>(block);
    for (void* pool = m_pools; pool; pool = *static_cast<void**>(pool)) {
        const auto start = reinterpret_cast<uintptr_t>(pool) + 16;
        if (b >= start && b < start + poolBytes) return true;
    }
    return false;
}

// Caller holds the bucket mutex. The pool is a header-backed block: 16-byte
// link header {next pool, owning bucket}, then poolBytes + blockSize bytes
// holding the blocks, aligned to their size, highest block on top. The blocks
// are not written here: they are handed out from the top down as if threaded
// on the free list (MakePool is only called when the list is empty), each
// filled with 0x78 when it is first handed out (CarveFresh). So making a pool
// touches none of its pages; each page is first touched when a block on it is
// used, and a pool's tail that is never needed never takes memory.
template <int blockSize, int poolBytes, bool trusted>
bool CBucket<blockSize, poolBytes, trusted>::MakePool() {
    constexpr uint64_t bytes = PoolAllocBytes();
    // A pool made ahead comes first: its pages are already in memory.
    auto* pool = static_cast<unsigned char*>(m_ready);
    if (pool) {
        m_ready = *reinterpret_cast<void**>(pool);
        m_readyCount.fetch_sub(1, std::memory_order_relaxed);
    } else {
        // AllocBlock, not Alloc: a failed pool must not run the out-of-memory
        // handler under the bucket mutex; the request falls back to the heap.
        pool = static_cast<unsigned char*>(MemoryManager::AllocBlock(bytes, __FILE__, __LINE__, false));
    }
    if (!pool) return false;
    auto** header = reinterpret_cast<void**>(pool);
    header[0] = m_pools;
    header[1] = static_cast<CBucketBase*>(this);
    if constexpr (trusted) {
        if (!RegisterPoolChecked(pool, pool + bytes - 1)) {
            FreeUnpooled(pool);
            return false;
        }
    }
    m_pools = pool;
    m_poolCount.fetch_add(1, std::memory_order_relaxed);
    const uintptr_t first = (reinterpret_cast<uintptr_t>(pool) + 16 + blockSize) & ~uintptr_t(blockSize - 1);
    constexpr int count = poolBytes / blockSize - 1;
    m_freshLow = first;
    m_freshNext = first + uintptr_t(count) * blockSize;  // one past the highest block
    m_free.fetch_add(count, std::memory_order_relaxed);
    return true;
}

// Caller holds the bucket mutex and the free list is empty. Unlinks up to max
// blocks from the unused part of the newest pool, highest first, filled with
// 0x78 and chained through their first words; returns how many (0 when that
// part is used up).
template <int blockSize, int poolBytes, bool trusted>
int CBucket<blockSize, poolBytes, trusted>::CarveFresh(int max, void** first) {
    int count = 0;
    void* head = nullptr;
    void* last = nullptr;
    while (count < max && m_freshNext > m_freshLow) {
        m_freshNext -= blockSize;
        void* block = reinterpret_cast<void*>(m_freshNext);
        std::memset(block, 0x78, blockSize);
        *static_cast<void**>(block) = nullptr;
        if (last) *static_cast<void**>(last) = block;
        else head = block;
        last = block;
        ++count;
    }
    *first = head;
    return count;
}

template <int blockSize, int poolBytes, bool trusted>
void* CBucket<blockSize, poolBytes, trusted>::Alloc(bool clear) {
    void* block;
    if constexpr (kPlainMalloc) {
        // Each block is its own heap block so the sanitizers see it.
        block = MemoryManager::AllocBlock(blockSize, __FILE__, __LINE__, false);
        if (!block) return nullptr;
        m_used.fetch_add(1, std::memory_order_relaxed);
    } else {
        MutexLock lock(*m_mutex.load(std::memory_order_acquire));
        if (m_freeList) {
            block = m_freeList;
            m_freeList = *static_cast<void**>(block);
        } else {
            if (m_freshNext <= m_freshLow && !MakePool()) return nullptr;
            CarveFresh(1, &block);
        }
        m_free.fetch_sub(1, std::memory_order_relaxed);
        m_used.fetch_add(1, std::memory_order_relaxed);
    }
    if (clear) std::memset(block, 0, blockSize);
    return block;
}

template <int blockSize, int poolBytes, bool trusted>
bool CBucket<blockSize, poolBytes, trusted>::Free(void* block) {
    if (!block) return false;
    if constexpr (kPlainMalloc) {
        MutexLock lock(ManagerMutex());
        uint64_t offset;
        MemoryBlockHeader* h = FindHeader(block, &offset);
        if (!h || offset != 0 || HeaderSize(h) != uint64_t(blockSize)) return false;
        HeapFreeLocked(h);
        m_used.fetch_sub(1, std::memory_order_relaxed);
        return true;
    } else {
        MutexLock lock(*m_mutex.load(std::memory_order_acquire));
        if (!trusted && !Owns(block)) return false;
        *static_cast<void**>(block) = m_freeList;
        m_freeList = block;
        m_free.fetch_add(1, std::memory_order_relaxed);
        m_used.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
}

template <int blockSize, int poolBytes, bool trusted>
int32_t CBucket<blockSize, poolBytes, trusted>::UsedCount() const {
    int32_t used = m_used.load(std::memory_order_relaxed);
    if constexpr (trusted && ClassIndexForBlockSize(blockSize) >= 0) used += CachedUsed(ClassIndexForBlockSize(blockSize));
    return used;
}

template <int blockSize, int poolBytes, bool trusted>
int32_t CBucket<blockSize, poolBytes, trusted>::FreeCount() const {
    int32_t free = m_free.load(std::memory_order_relaxed);
    if constexpr (trusted && ClassIndexForBlockSize(blockSize) >= 0) free += CachedFree(ClassIndexForBlockSize(blockSize));
    return free;
}

template <int blockSize, int poolBytes, bool trusted>
int CBucket<blockSize, poolBytes, trusted>::TakeBatch(int max, void** first) {
    *first = nullptr;
    if constexpr (kPlainMalloc) {
        return 0;
    } else {
        MutexLock lock(*m_mutex.load(std::memory_order_acquire));
        if (!m_freeList) {
            if (m_freshNext <= m_freshLow && !MakePool()) return 0;
            const int count = CarveFresh(max, first);
            m_free.fetch_sub(count, std::memory_order_relaxed);
            return count;
        }
        void* head = m_freeList;
        void* last = head;
        int count = 1;
        while (count < max && *static_cast<void**>(last)) {
            last = *static_cast<void**>(last);
            ++count;
        }
        m_freeList = *static_cast<void**>(last);
        *static_cast<void**>(last) = nullptr;
        m_free.fetch_sub(count, std::memory_order_relaxed);
        *first = head;
        return count;
    }
}

template <int blockSize, int poolBytes, bool trusted>
void CBucket<blockSize, poolBytes, trusted>::PutBatch(void* first, void* last, int count) {
    if (!first || count <= 0) return;
    MutexLock lock(*m_mutex.load(std::memory_order_acquire));
    *static_cast<void**>(last) = m_freeList;
    m_freeList = first;
    m_free.fetch_add(count, std::memory_order_relaxed);
}

template <int blockSize, int poolBytes, bool trusted>
int CBucket<blockSize, poolBytes, trusted>::PrepareAhead(int maxPages, int wantReady) {
    if constexpr (kPlainMalloc) {
        return 0;
    } else {
        constexpr uint64_t bytes = PoolAllocBytes();
        if (maxPages <= 0 || !IsReady()) return 0;
        if (!m_spare) {
            if (m_readyCount.load(std::memory_order_relaxed) >= wantReady) return 0;
            m_spare = MemoryManager::AllocBlock(bytes, __FILE__, __LINE__, false);
            if (!m_spare) return 0;
            m_spareWritten = 0;
        }
        // The bytes' values do not matter: blocks are filled when handed out.
        int pages = 0;
        m_spareWritten = MemoryManager::WritePagesAhead(m_spare, bytes, m_spareWritten, maxPages, &pages);
        if (m_spareWritten >= bytes) {
            MutexLock lock(*m_mutex.load(std::memory_order_acquire));
            *static_cast<void**>(m_spare) = m_ready;
            m_ready = m_spare;
            m_readyCount.fetch_add(1, std::memory_order_relaxed);
            m_spare = nullptr;
            m_spareWritten = 0;
        }
        return pages;
    }
}

template <int blockSize, int poolBytes, bool trusted>
void CBucket<blockSize, poolBytes, trusted>::ReleaseReady() {
    Mutex* mutex = m_mutex.load(std::memory_order_acquire);
    if (!mutex) return;
    void* ready;
    {
        MutexLock lock(*mutex);
        ready = m_ready;
        m_ready = nullptr;
        m_readyCount.store(0, std::memory_order_relaxed);
    }
    while (ready) {
        void* next = *static_cast<void**>(ready);
        FreeUnpooled(ready);
        ready = next;
    }
    if (m_spare) FreeUnpooled(m_spare);
    m_spare = nullptr;
    m_spareWritten = 0;
}

template <int blockSize, int poolBytes, bool trusted>
void CBucket<blockSize, poolBytes, trusted>::ValidateFreeList() {
    Mutex* mutex = m_mutex.load(std::memory_order_acquire);
    if (!mutex) return;
    MutexLock lock(*mutex);
    for (void* block = m_freeList; block; block = *static_cast<void**>(block)) {
        if (!Owns(block)) std::abort();
    }
}

template class CBucket<8, 0x20000, true>;
template class CBucket<16, 0x40000, true>;
template class CBucket<32, 0x40000, true>;
template class CBucket<64, 0x80000, true>;
template class CBucket<128, 0x80000, true>;
template class CBucket<256, 0x100000, true>;
template class CBucket<512, 0x200000, true>;
template class CBucket<16384, 0x40000, true>;
template class CBucket<16, 0x100000, false>;
template class CBucket<32768, 0x100000, false>;

// ---------------------------------------------------------------------------
// Thread-cache operations

namespace {

// Calls f with the bucket of class cls (0 to 7).
template <typename F>
decltype(auto) WithClass(int cls, F&& f) {
    switch (cls) {
    case 0: return f(g_bucket8);
    case 1: return f(g_bucket16);
    case 2: return f(g_bucket32);
    case 3: return f(g_bucket64);
    case 4: return f(g_bucket128);
    case 5: return f(g_bucket256);
    case 6: return f(g_bucket512);
    default: return f(g_bucket16384);
    }
}

// The class of a bucket found by address; -1 for any bucket but the eight.
inline int ClassIndexOf(const CBucketBase* bucket) {
    const CBucketBase* const classes[kClassCount] = {&g_bucket8,   &g_bucket16,  &g_bucket32,  &g_bucket64,
                                                     &g_bucket128, &g_bucket256, &g_bucket512, &g_bucket16384};
    for (int i = 0; i < kClassCount; ++i)
        if (classes[i] == bucket) return i;
    return -1;
}

// Ready pools a bucket keeps: one in eight of the pools it uses, once they
// hold 4 MiB.
template <class Bucket>
int ReadyWanted(const Bucket& bucket) {
    constexpr uint64_t kFrom = uint64_t(4) << 20;
    const int32_t pools = bucket.PoolCount();
    if (uint64_t(pools) * Bucket::PoolAllocBytes() < kFrom) return 0;
    return std::max(1, pools / 8);
}

// Calls f with each bucket that makes pools ahead.
template <typename F>
void ForEachGrowingBucket(F&& f) {
    for (int cls = 0; cls < kClassCount - 1; ++cls) WithClass(cls, f);
    f(g_valueBucket);
}

std::atomic<bool> g_preparing{false};

// Unlinks the first count blocks of the cache's list and hands them back to the
// class bucket (count must not exceed the list's length).
void DrainClass(ClassCache& cache, int cls, int count) {
    if (count <= 0) return;
    void* first = cache.head;
    void* last = first;
    for (int i = 1; i < count; ++i) last = *static_cast<void**>(last);
    cache.head = *static_cast<void**>(last);
    WithClass(cls, [&](auto& bucket) { bucket.PutBatch(first, last, count); });
    Bump(cache.count, -count);
}

void CloseThreadCache();

// Its destructor empties the thread's cache when the thread ends. It is made
// on a thread's first cache use; the cache itself is plain thread storage.
struct ThreadCacheCloser {
    ~ThreadCacheCloser() { CloseThreadCache(); }
    void Arm() {}
};
thread_local ThreadCacheCloser t_closer;

// Puts the thread's cache on the list of live caches; false when the thread is
// ending (its cache is closed and requests take the buckets' own path).
bool OpenThreadCache(ThreadCache& tc) {
    if (tc.state == kCacheServing) return true;
    if (tc.state == kCacheClosed) return false;
    {
        MutexLock lock(CacheListMutex());
        tc.prev = nullptr;
        tc.next = g_cacheList;
        if (g_cacheList) g_cacheList->prev = &tc;
        g_cacheList = &tc;
    }
    tc.state = kCacheServing;
    t_closer.Arm();
    return true;
}

// Gives every cached block back to its bucket, hands the used deltas to the
// buckets' counts and takes the cache off the list. Later requests of this
// thread use the buckets directly.
void CloseThreadCache() {
    ThreadCache& tc = t_cache;
    if (tc.state != kCacheServing) {
        tc.state = kCacheClosed;
        return;
    }
    tc.state = kCacheClosed;
    int32_t used[kClassCount];
    for (int cls = 0; cls < kClassCount; ++cls) {
        ClassCache& cache = tc.classes[cls];
        DrainClass(cache, cls, cache.count.load(std::memory_order_relaxed));
        used[cls] = cache.usedDelta.load(std::memory_order_relaxed);
    }
    // The deltas move to the buckets and off the list together, so a report
    // never counts them twice; it may miss them for that moment.
    {
        MutexLock lock(CacheListMutex());
        if (tc.prev) tc.prev->next = tc.next;
        else g_cacheList = tc.next;
        if (tc.next) tc.next->prev = tc.prev;
        tc.prev = tc.next = nullptr;
        for (int cls = 0; cls < kClassCount; ++cls) tc.classes[cls].usedDelta.store(0, std::memory_order_relaxed);
    }
    for (int cls = 0; cls < kClassCount; ++cls) {
        if (used[cls] != 0) WithClass(cls, [&](auto& bucket) { bucket.AddUsed(used[cls]); });
    }
}

// A block of class cls from the thread's cache, refilled from the bucket when
// empty; null when the cache is closed or no memory can be had.
inline void* CachePop(int cls) {
    ThreadCache& tc = t_cache;
    ClassCache& cache = tc.classes[cls];
    void* block = cache.head;
    if (!block) {
        if (!OpenThreadCache(tc)) return nullptr;
        const int got = WithClass(cls, [&](auto& bucket) { return bucket.TakeBatch(BatchOf(cls), &block); });
        if (got == 0) return nullptr;
        cache.head = block;
        Bump(cache.count, got);
    }
    cache.head = *static_cast<void**>(block);
    Bump(cache.count, -1);
    Bump(cache.usedDelta, 1);
    return block;
}

// Takes a block of class cls into the thread's cache, first draining a batch
// to the bucket when the cache is full; false when the cache is closed.
inline bool CachePush(int cls, void* block) {
    ThreadCache& tc = t_cache;
    if (tc.state != kCacheServing && !OpenThreadCache(tc)) return false;
    ClassCache& cache = tc.classes[cls];
    if (cache.count.load(std::memory_order_relaxed) >= LimitOf(cls)) DrainClass(cache, cls, BatchOf(cls));
    *static_cast<void**>(block) = cache.head;
    cache.head = block;
    Bump(cache.count, 1);
    Bump(cache.usedDelta, -1);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The manager

namespace MemoryManager {

namespace {
std::atomic<int64_t> g_allocationCount{0};
}  // namespace

int64_t AllocationCount() { return g_allocationCount.load(std::memory_order_relaxed); }

void* Alloc(uint64_t size, const char* file, int line, bool clear) {
    if (size == 0) return nullptr;
    g_allocationCount.fetch_add(1, std::memory_order_relaxed);
    // The common case first: a class block from this thread's cache.
    if (g_classesReady.load(std::memory_order_acquire)) {
        const int cls = ClassIndexForSize(size);
        if (cls >= 0) {
            if (void* block = CachePop(cls)) {
                if (clear) std::memset(block, 0, size);
                return block;
            }
        }
    }
    (void)file;
    (void)line;
    if (void* p = BucketAlloc(size, false)) {
        if (clear) std::memset(p, 0, size);
        return p;
    }
    void* p = HeapAlloc(size, clear);
    if (!p) ReportOutOfMemory(size);
    return p;
}

void* AllocBlock(uint64_t size, const char* file, int line, bool clear) {
    (void)file;
    (void)line;
    if (void* p = BucketAlloc(size, clear)) return p;
    return HeapAlloc(size);
}

void* BucketAlloc(uint64_t size, bool clear) {
    if (!g_enabled.load(std::memory_order_acquire)) return nullptr;
    const int cls = ClassIndexForSize(size);
    if (cls < 0) return nullptr;
    if (!EnsureClasses()) return nullptr;
    void* block = CachePop(cls);
    if (!block) return WithClass(cls, [&](auto& bucket) { return bucket.Alloc(clear); });
    if (clear) std::memset(block, 0, ClassBlockSize(cls));
    return block;
}

// Always a header-backed block, so the tag in front of an aligned pointer
// always leads back to a header.
void* AllocAligned(uint64_t size, uint64_t align, const char* file, int line, bool clear) {
    (void)file;
    (void)line;
    if (size == 0) return nullptr;
    g_allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (align == 0 || (align & (align - 1)) != 0 || align > kMaxAlign) return nullptr;
    if (size > UINT64_MAX - align) return nullptr;
    const uint64_t total = size + align - 1;
    auto* start = static_cast<unsigned char*>(HeapAlloc(total));
    if (!start) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(start) + align - 1) & ~uintptr_t(align - 1);
    auto* p = reinterpret_cast<unsigned char*>(at);
    const uint64_t distance = uint64_t(p - start);
    if (clear) {
        std::memset(start, 0, total);
    } else if (distance != 0) {
        // No stray header marks may stand in front of the aligned pointer.
        std::memset(start, 0, distance - 8);
    }
    if (distance != 0) {
        const uint32_t back = static_cast<uint32_t>(distance) | kBackOffsetFlag;
        std::memcpy(p - 8, &kAlignTag, 4);
        std::memcpy(p - 4, &back, 4);
    }
    return p;
}

void Free(void* p) {
    if (!p) return;
    // The common case first: a block of a class pool this thread has seen.
    const auto address = reinterpret_cast<uintptr_t>(p);
    const KnownPool& known = t_knownPools[(address >> 17) & (kKnownPoolSlots - 1)];
    if (address - known.start <= known.last - known.start && known.cls >= 0 && CachePush(known.cls, p)) return;
    if (CBucketBase* bucket = FindBucket(p)) {
        // A class block goes to this thread's cache: the cache is the thread's
        // own, so no lock is needed.
        const int cls = ClassIndexOf(bucket);
        if (cls >= 0 && CachePush(cls, p)) return;
        MutexLock stripe(StripeOf(p));
        if (bucket->Free(p)) return;
        FreeUnpooled(p);
        return;
    }
    MutexLock stripe(StripeOf(p));
    FreeUnpooled(p);
}

namespace {

// Resizes a header-backed block (not aligned) in the C heap, moving its header
// with it; the block may stay where it is. Null when the heap cannot provide
// the size; the old block then stays valid. Caller holds the address's stripe.
void* HeapResize(MemoryBlockHeader* h, uint64_t oldSize, uint64_t size) {
    if (size >= UINT64_MAX - 32) return nullptr;
    // The marks are cleared first so that no stale copy stays behind in memory
    // the heap takes back.
    h->mark1 = 0;
    h->mark2 = 0;
    auto* moved = static_cast<MemoryBlockHeader*>(std::realloc(h, size + 32));
    if (!moved) {
        h->mark1 = kHeaderMark1;
        h->mark2 = kHeaderMark2;
        return nullptr;
    }
    moved->size = static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
    std::memcpy(moved->unused, &size, sizeof size);
    moved->mark1 = kHeaderMark1;
    moved->mark2 = kHeaderMark2;
    MutexLock lock(ManagerMutex());
    const int64_t now =
        g_heapBytes.load(std::memory_order_relaxed) + static_cast<int64_t>(size) - static_cast<int64_t>(oldSize);
    g_heapBytes.store(now, std::memory_order_relaxed);
    if (now > g_peakBytes.load(std::memory_order_relaxed)) g_peakBytes.store(now, std::memory_order_relaxed);
    return moved + 1;
}

// The block keeps its place when it can: a class block whose new size falls in
// the same class, and a header-backed block whose new size has no class (the C
// heap grows or shrinks it in place, or moves it without the manager copying).
// Otherwise a new block is taken, the old contents copied and the old block
// freed. With clearGrowth the bytes beyond the old size read zero.
void* ResizeBlock(void* p, uint64_t size, const char* file, int line, bool clearGrowth) {
    if (!p) return MemoryManager::Alloc(size, file, line, clearGrowth);
    MutexLock stripe(StripeOf(p));
    uint64_t oldSize;
    MemoryBlockHeader* header = nullptr;
    uint64_t offset = 0;
    CBucketBase* bucket = MemoryManager::FindBucket(p);
    if (bucket) {
        oldSize = static_cast<uint64_t>(bucket->BlockSize());
    } else {
        MutexLock lock(ManagerMutex());
        header = FindHeader(p, &offset);
        if (!header) {
            if (DebugConsole) DebugConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
            std::abort();
        }
        oldSize = HeaderSize(header) - offset;
    }
    if (size == oldSize) return p;
    if (size == 0) {
        MemoryManager::Free(p);
        return nullptr;
    }
    const bool classes = g_enabled.load(std::memory_order_acquire);
    const int newClass = classes ? ClassIndexForSize(size) : -1;
    if (bucket && newClass >= 0 && newClass == ClassIndexOf(bucket)) return p;

    auto* grown = static_cast<unsigned char*>(nullptr);
    if (header && offset == 0 && newClass < 0) {
        grown = static_cast<unsigned char*>(HeapResize(header, oldSize, size));
        if (!grown) {
            ReportOutOfMemory(size);
            return nullptr;
        }
    } else {
        grown = static_cast<unsigned char*>(MemoryManager::Alloc(size, file, line, false));
        if (!grown) return nullptr;
        std::memcpy(grown, p, std::min(oldSize, size));
        MemoryManager::Free(p);
    }
    if (clearGrowth && size > oldSize) std::memset(grown + oldSize, 0, size - oldSize);
    return grown;
}

}  // namespace

void* Realloc(void* p, uint64_t size, const char* file, int line) { return ResizeBlock(p, size, file, line, true); }

void* ReallocNoClear(void* p, uint64_t size, const char* file, int line) {
    return ResizeBlock(p, size, file, line, false);
}

void* SetLength(void** slot, uint64_t size, const char* file, int line) {
    if (!slot) return nullptr;
    void* result = Realloc(*slot, size, file, line);
    // A failed resize keeps the old block in the slot rather than losing it.
    if (result || size == 0) *slot = result;
    return result;
}

bool IsAllocated(const void* p) {
    if (!p) return false;
    if (FindBucket(p)) return false;
    MutexLock lock(ManagerMutex());
    uint64_t offset;
    return FindHeader(p, &offset) != nullptr;
}

uint64_t UsableSize(const void* p) {
    if (!p) return 0;
    if (CBucketBase* bucket = FindBucket(p)) return static_cast<uint64_t>(bucket->BlockSize());
    MutexLock lock(ManagerMutex());
    uint64_t offset;
    MemoryBlockHeader* h = FindHeader(p, &offset);
    return h ? HeaderSize(h) - offset : 0;
}

CBucketBase* FindBucket(const void* p) {
    if (!p) return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(p);
    // Pools are never released, so a pool once found stays valid: each thread
    // remembers the last pools it found, one per slot of neighbouring addresses.
    KnownPool& known = t_knownPools[(address >> 17) & (kKnownPoolSlots - 1)];
    if (address - known.start <= known.last - known.start && known.bucket) return known.bucket;
    for (;;) {
        const uint64_t before = g_registryChanges.load(std::memory_order_acquire);
        if (before & 1) continue;
        PoolRegistry* r = g_registry.load(std::memory_order_acquire);
        const int count = r ? std::min(g_registryCount.load(std::memory_order_acquire), r->capacity) : 0;
        // First word not below the address, over the 2 * count words.
        int low = 0, high = 2 * count;
        while (low < high) {
            const int mid = (low + high) / 2;
            if (LoadWord(r->words[mid]) < address) low = mid + 1;
            else high = mid;
        }
        const bool inside = low < 2 * count && (low & 1);
        const uintptr_t poolStart = inside ? LoadWord(r->words[low - 1]) : 0;
        const uintptr_t poolLast = inside ? LoadWord(r->words[low]) : 0;
        if (g_registryChanges.load(std::memory_order_relaxed) != before) continue;
        // An end word: the pool header's second word names its bucket.
        if (!poolStart) return nullptr;
        CBucketBase* bucket = reinterpret_cast<CBucketBase**>(poolStart)[1];
        // The pool start itself is no block, so the remembered range begins after it.
        known = KnownPool{poolStart + 1, poolLast, bucket, ClassIndexOf(bucket)};
        return bucket;
    }
}

void RegisterPool(const void* first, const void* last) {
    if (!RegisterPoolChecked(first, last) && DebugConsole)
        DebugConsole->Output("Could not register a memory pool\n");
}

void LockAddress(const void* p) { StripeOf(p).Lock(); }

void UnlockAddress(const void* p) { StripeOf(p).Unlock(); }

int64_t GetBucketFreeBytes() {
    int64_t bytes = 0;
    bytes += int64_t(g_bucket8.FreeCount()) * 8;
    bytes += int64_t(g_bucket16.FreeCount()) * 16;
    bytes += int64_t(g_bucket32.FreeCount()) * 32;
    bytes += int64_t(g_bucket64.FreeCount()) * 64;
    bytes += int64_t(g_bucket128.FreeCount()) * 128;
    bytes += int64_t(g_bucket256.FreeCount()) * 256;
    bytes += int64_t(g_bucket512.FreeCount()) * 512;
    bytes += int64_t(g_bucket16384.FreeCount()) * 16384;
    bytes += int64_t(g_stackBucket.FreeCount()) * 32768;
    // Pools made ahead hold no block yet: all of them is free.
    ForEachGrowingBucket(
        [&](auto& bucket) { bytes += int64_t(bucket.ReadyCount()) * int64_t(bucket.PoolAllocBytes()); });
    return bytes;
}

void DumpMemory(DumpCallback callback, void* user, bool quiet) {
    const MemoryTotals t = LockedTotals();
    if (callback) {
        if (t.totalUsed != 0) callback(user, "totalUsed", t.totalUsed);
        if (t.free != 0) callback(user, "free", t.free);
        if (t.peak != 0) callback(user, "peakUsage", t.peak);
    }
    if (!quiet) PrintTotals(t);
}

void LogEvent(const char* format, ...) { (void)format; }

void Init() {
    (void)ManagerMutex();
    if (!kPlainMalloc) g_enabled.store(true, std::memory_order_release);
}

bool IsEnabled() { return g_enabled.load(std::memory_order_acquire); }

void SetErrorHandler(MemoryErrorHandler handler) { g_errorHandler.store(handler, std::memory_order_release); }

int64_t HeapBytes() { return g_heapBytes.load(std::memory_order_relaxed); }

int64_t PeakHeapBytes() { return g_peakBytes.load(std::memory_order_relaxed); }

StackBucketType* StackBucket() {
    static const bool ready = (g_stackBucket.Init(), true);
    (void)ready;
    return &g_stackBucket;
}

uint64_t WritePagesAhead(void* block, uint64_t size, uint64_t from, int maxPages, int* pages) {
    constexpr uintptr_t kPage = 4096;
    auto* base = static_cast<volatile unsigned char*>(block);
    const auto start = reinterpret_cast<uintptr_t>(block);
    int written = 0;
    for (; written < maxPages && from < size; ++written) {
        base[from] = 0;
        from = ((start + from) & ~(kPage - 1)) + kPage - start;
    }
    if (pages) *pages = written;
    return std::min(from, size);
}

int PreparePools(int maxPages) {
    if (kPlainMalloc || maxPages <= 0 || !g_classesReady.load(std::memory_order_acquire)) return 0;
    if (g_preparing.exchange(true, std::memory_order_acquire)) return 0;
    int written = 0;
    ForEachGrowingBucket([&](auto& bucket) {
        const int wanted = ReadyWanted(bucket);
        while (written < maxPages) {
            const int pages = bucket.PrepareAhead(maxPages - written, wanted);
            if (pages == 0) break;
            written += pages;
        }
    });
    g_preparing.store(false, std::memory_order_release);
    return written;
}

int ReadyPools() {
    int ready = 0;
    ForEachGrowingBucket([&](auto& bucket) { ready += bucket.ReadyCount(); });
    return ready;
}

void ReleaseReadyPools() {
    // Waits out a preparer on another thread rather than freeing under it.
    while (g_preparing.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    ForEachGrowingBucket([](auto& bucket) { bucket.ReleaseReady(); });
    g_preparing.store(false, std::memory_order_release);
}

}  // namespace MemoryManager

MemoryTotals Memory_GetTotals() {
    MemoryTotals t;
    t.free = MemoryManager::GetBucketFreeBytes() + RValuePool_FreeBytes();
    // In-use C-heap bytes: arena chunks plus the large blocks glibc maps apart.
    // Under a sanitizer's allocator glibc sees none of them, so the figure is
    // never taken below the bytes of the manager's own heap blocks.
    const struct mallinfo2 info = mallinfo2();
    const int64_t heapUsed = std::max<int64_t>(static_cast<int64_t>(info.uordblks + info.hblkhd),
                                               g_heapBytes.load(std::memory_order_relaxed));
    t.totalUsed = heapUsed - t.free;
    t.peak = g_peakBytes.load(std::memory_order_relaxed);
    return t;
}

// ---------------------------------------------------------------------------
// Value-block pool

void* RValuePool_Alloc() {
    if (!kPlainMalloc && g_quickHead) {
        void* block = g_quickHead;
        g_quickHead = *static_cast<void**>(block);
        // The list is in the order blocks were freed, not of address: the next
        // block is loaded now, so the next call does not wait for it.
        if (g_quickHead != nullptr) __builtin_prefetch(g_quickHead, 1);
        AddQuickCount(-1);
        return block;
    }
    return ValueBucket().Alloc(false);
}

void RValuePool_Release(void* block) {
    if (!block) return;
    if (kPlainMalloc) {
        ValueBucket().Free(block);
        return;
    }
    *static_cast<void**>(block) = g_quickHead;
    g_quickHead = block;
    AddQuickCount(1);
}

void RValuePool_ReleaseChain(void* head, void* tail, int64_t count) {
    if (!head) return;
    if (kPlainMalloc) {
        for (void* block = head; block;) {
            void* next = *static_cast<void**>(block);
            ValueBucket().Free(block);
            block = next;
        }
        return;
    }
    *static_cast<void**>(tail) = g_quickHead;
    g_quickHead = head;
    AddQuickCount(count);
}

int64_t RValuePool_FreeBytes() {
    return (int64_t(g_valueBucket.FreeCount()) + g_quickCount.load(std::memory_order_relaxed)) * 16;
}

// ---------------------------------------------------------------------------
// String-release lock

void RefString_InitReleaseLock() { (void)ReleaseMutex(); }
void RefString_LockRelease() { ReleaseMutex().Lock(); }
void RefString_UnlockRelease() { ReleaseMutex().Unlock(); }

char* MemStrDup(const char* text, const char* file, int line) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, file, line, false));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length + 1);
    return copy;
}

// ---------------------------------------------------------------------------
// Global allocation operators: every block is zero-filled. A request of 0
// bytes still yields a distinct block, as the language requires.

void* operator new(std::size_t size) {
    void* p = MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, true);
    if (!p) throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size) {
    void* p = MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, true);
    if (!p) throw std::bad_alloc();
    return p;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, true);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return MemoryManager::Alloc(size ? size : 1, __FILE__, __LINE__, true);
}

void* operator new(std::size_t size, std::align_val_t align) {
    void* p = MemoryManager::AllocAligned(size ? size : 1, static_cast<uint64_t>(align), __FILE__, __LINE__, true);
    if (!p) throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size, std::align_val_t align) {
    void* p = MemoryManager::AllocAligned(size ? size : 1, static_cast<uint64_t>(align), __FILE__, __LINE__, true);
    if (!p) throw std::bad_alloc();
    return p;
}

void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return MemoryManager::AllocAligned(size ? size : 1, static_cast<uint64_t>(align), __FILE__, __LINE__, true);
}

void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return MemoryManager::AllocAligned(size ? size : 1, static_cast<uint64_t>(align), __FILE__, __LINE__, true);
}

void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
