#include "core/GC.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#ifdef __linux__
#include <sched.h>
#endif
#ifdef TW_GC_STEP_TRACE
#include <sys/resource.h>
#include <time.h>
#endif

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Property.h"
#include "core/ScratchArena.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "platform/Thread.h"
#include "core/VariableNames.h"

// Free-list helpers of the object layer.
void ObjectBase_PushFree(ZVObjectBase* obj);
void ObjectBase_SpliceFree(int32_t kind, ZVObjectBase* head, ZVObjectBase* tail);

#ifdef TW_GC_STEP_TRACE
namespace {
GCStepTrace g_stepTrace;
void TraceAt(const char* label) {
    if (g_stepTrace.count >= GCStepTrace::kMax) return;
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    g_stepTrace.faults[g_stepTrace.count] = u.ru_minflt;
    g_stepTrace.label[g_stepTrace.count] = label;
    g_stepTrace.cpu[g_stepTrace.count++] = static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}
}  // namespace
const GCStepTrace& GC_GetStepTrace() { return g_stepTrace; }
#define GC_TRACE(label) TraceAt(label)
#else
#define GC_TRACE(label) ((void)0)
#endif

namespace {

// A card of an array: elements [card * GC_ELEMENT_CARD, (card + 1) * GC_ELEMENT_CARD).
struct PendingCard {
    ZVObjectBase* array;
    int32_t card;
};
constexpr int32_t kRecentCards = 256;

inline int32_t RecentCardSlot(const ZVObjectBase* array, int32_t card) {
    const auto key = (reinterpret_cast<uintptr_t>(array) >> 4) ^ (static_cast<uintptr_t>(card) * 0x9E3779B1u);
    return static_cast<int32_t>((key ^ (key >> 8)) & (kRecentCards - 1));
}

struct GrayEntry {
    ZVObjectBase* object;
    int32_t cursor;  // an array being marked: its next element; -1 before its mark began
    uint8_t force;
};

// Growable array on the memory manager (doubling from 1).
template <class T>
bool GrowArray(T*& items, int32_t& capacity, int32_t needed) {
    if (needed <= capacity) return true;
    int64_t cap = capacity < 1 ? 1 : capacity;
    while (cap < needed) cap *= 2;
    void* grown = MemRealloc(items, sizeof(T) * static_cast<size_t>(cap));
    if (grown == nullptr) return false;
    items = static_cast<T*>(grown);
    capacity = static_cast<int32_t>(cap);
    return true;
}

// A list that grows by chunks of kChunk entries: appending never moves or
// copies what is already in it, so a step that outgrows a long list pays for
// one new chunk, not for a copy of the list into fresh memory.
template <class T>
struct ChunkedList {
    static constexpr int32_t kChunk = 4096;
    static constexpr uint64_t kChunkBytes = sizeof(T) * kChunk;
    T** chunks = nullptr;
    int32_t chunkCount = 0;
    int32_t chunkCapacity = 0;
    int32_t count = 0;
    int32_t peak = 0;  // the most entries the list has held
    // The next chunk, being made ahead, and the bytes of it written so far.
    T* ahead = nullptr;
    uint64_t aheadWritten = 0;

    bool Push(const T& value) {
        if (count == chunkCount * kChunk) {
            if (!GrowArray(chunks, chunkCapacity, chunkCount + 1)) return false;
            void* chunk = ahead != nullptr ? ahead : MemAllocNoClear(kChunkBytes);
            if (chunk == nullptr) return false;
            ahead = nullptr;
            chunks[chunkCount++] = static_cast<T*>(chunk);
        }
        At(count++) = value;
        peak = std::max(peak, count);
        return true;
    }
    // Indices are never negative: unsigned, the division is a shift.
    T& At(int32_t i) {
        const auto u = static_cast<uint32_t>(i);
        return chunks[u / kChunk][u % kChunk];
    }

    // Makes the room for the list's next growth outside the steps that push:
    // while its chunks hold less than the deepest it has been plus a quarter,
    // a chunk is made ahead and its pages written, one page a call, so that
    // a sweep that goes deeper than any before takes no page faults. False
    // when there was nothing to do.
    bool PrepareAhead() {
        if (ahead == nullptr) {
            if (peak == 0 || int64_t{chunkCount} * kChunk >= int64_t{peak} + peak / 4) return false;
            ahead = static_cast<T*>(MemAllocNoClear(kChunkBytes));
            if (ahead == nullptr) return false;
            aheadWritten = 0;
        }
        aheadWritten = MemoryManager::WritePagesAhead(ahead, kChunkBytes, aheadWritten, 1);
        if (aheadWritten >= kChunkBytes && GrowArray(chunks, chunkCapacity, chunkCount + 1)) {
            // Chunks past the count are used in turn by Push.
            chunks[chunkCount++] = ahead;
            ahead = nullptr;
        }
        return true;
    }
};

// An object the sweep found dead, with the table index it had.
struct DyingEntry {
    ZVObjectBase* object;
    int32_t index;
};

bool IsPooledKind(int32_t kind) {
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

// Where a cycle stands; every phase but Idle and Done may span several steps.
enum class GCPhase : uint8_t { Idle, Mark, Finalise, Sweep, Free, Compact, Done };

struct GCState {
    // Switches and scheduling.
    bool active = true;
    bool enabled = true;
    bool headless = false;
    bool requested = false;
    bool useThread = true;
    bool useThreadRequested = true;
    bool inCollect = false;
    uint32_t epoch = 1;
    int32_t maxMarkGeneration = 5;
    bool forceFlag = false;
    GCPhase phase = GCPhase::Idle;
    int32_t collectingGeneration = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    int32_t nextGeneration = 0;
    int32_t lastCollected = 0;
    int32_t gcFrame = 0;
    int64_t targetFrameTime = GC_DEFAULT_TARGET_FRAME_TIME;
    float minWork = 0.0f;
    int32_t lastLiveCount = -1;
    int32_t markedCount = 0;
    bool stepCompleted = false;
    int32_t newObjectGeneration = 0;
    int64_t stepStart = 0;
    int64_t deadline = 0;
    int32_t liveAtStepStart = 0;

    // Progress of the phases after the mark, and the work of the last step.
    // Pacing: a cycle owes pace units of work for every object made while it
    // runs; a step pays the debt (up to the hard deadline) before it stops at
    // its ordinary deadline.
    int32_t stepWork = 0;            // units of work done by the current (or last) step
    int32_t allocatedSinceStep = 0;  // objects registered since the last step
    int32_t pace = 0;
    int64_t debt = 0;
    int64_t hardDeadline = 0;
    int32_t cursor = 0;
    int32_t place = 0;       // compaction: where the next object may move to
    int32_t compactEnd = -1;
    int32_t sweepVisited = 0;
    int32_t sweepLimit = 0;
    bool sweepWithThread = false;
    bool finaliserCalled = false;
    int32_t freeStage = 0;
    int32_t freeCursor = 0;
    GCStepWork lastWork;
    // Array elements the running mark has read, and what the last mark of
    // each generation read (for the pacing estimate).
    int64_t markScanned = 0;
    int64_t lastScanned[GC_GENERATION_COUNT] = {};

    // A compaction's promotion: the remembered set whose entries still move
    // up into generation movingTo's, read from entry movingCursor on (-1:
    // none). An object that leaves the remembered sets meanwhile has its
    // entry cleared, so that no entry shifts behind the cursor.
    GCRememberedSet moving;
    int32_t movingTo = 0;
    int32_t movingCursor = -1;
    // The mark: the next entry of the collected generation's remembered set
    // to shade (the set is read in slices, as the gray queue is).
    int32_t rememberedCursor = 0;
    // After the sweep: the remembered set being compacted (an index into
    // gens, GC_GENERATION_COUNT for the moving set), where it is read and
    // where the next kept entry goes.
    int32_t purgeSet = 0;
    int32_t purgeRead = 0;
    int32_t purgeWrite = 0;

    // Every weak reference object, so that the sweep can clear the weak
    // references to condemned objects before it frees anything.
    CHashMap<ZVObjectBase*, ZVObjectBase*> weakRefs{16};

    // Gray stack, read as a queue from grayRead.
    GrayEntry* gray = nullptr;
    int32_t grayCount = 0;
    int32_t grayCapacity = 0;
    int32_t grayRead = 0;

    // Mark bitmap: one bit per table index.
    uint32_t* bitmap = nullptr;
    int32_t bitmapWords = 0;
    // A zeroed block for the bitmap of the grown table, made when the table
    // grows (in the allocating code, outside the steps), so that the step
    // that next fits the bitmap does not take the page faults of a new block.
    uint32_t* spareBitmap = nullptr;
    int32_t spareWords = 0;

    GCSlotTable table;
    GCGeneration gens[GC_GENERATION_COUNT];

    // Protect stack.
    ZVObjectBase** protect = nullptr;
    int32_t protectCount = 0;
    int32_t protectCapacity = 0;

    ZVObjectBase* container = nullptr;
    ZVObjectBase* global = nullptr;
    GCRootProvider rootProvider = nullptr;
    GCInstanceRootHook instanceRootHook = nullptr;

    // Cards of arrays whose element addresses went to code that stores
    // without the write barrier (the arrays carry OBJECT_FLAG_STORE_PENDING).
    // A card noted again is listed again unless the small filter of recent
    // cards still holds it.
    PendingCard* pendingCards = nullptr;
    int32_t pendingCount = 0;
    int32_t pendingCapacity = 0;
    PendingCard recentCards[kRecentCards] = {};

    // Objects found dead by the sweep of the running cycle, with the table
    // index each had. The first earlyCount of them (the targets of weak
    // references, taken out when the sweep starts) are in index order, and
    // so is the rest; they are freed in the merge of the two orders.
    ChunkedList<DyingEntry> dying;
    int32_t earlyCount = 0;
    int32_t mergeA = 0;
    int32_t mergeB = 0;
    // Dead arrays whose contents are released; deleted after everything else.
    ZVObjectBase** deadArrays = nullptr;
    int32_t deadArrayCount = 0;
    int32_t deadArrayCapacity = 0;

    // Hand-over to the collector thread. The main thread writes the list and
    // the batch size only while done == posted; the thread reads them only
    // while done < posted.
    ChunkedList<DyingEntry> handover;
    int32_t batchSize = 0;
    std::atomic<int32_t> posted{0};
    std::atomic<int32_t> done{0};
    DecRefList decref;
    // The pooled objects the thread has freed and handed back, by kind: it
    // frees a batch in slices and adds each slice's objects here, so the main
    // thread takes them back while the rest of the batch is still being freed.
    // Both threads use them under returnMutex.
    std::mutex returnMutex;
    ZVObjectBase* threadHead[OBJECT_KIND_COUNT] = {};
    ZVObjectBase* threadTail[OBJECT_KIND_COUNT] = {};
    std::atomic<int64_t> collectionTime{0};
    Thread* thread = nullptr;
    std::atomic<bool> threadRunning{false};
    // The collector thread has a CPU of its own to run on (ProcessHasSeveralCpus).
    std::atomic<bool> threadHasCpu{true};
    // Wakes the thread when a batch is posted or it is asked to quit, so a
    // batch waits for no idle sleep to end.
    std::mutex wakeMutex;
    std::condition_variable wake;

    GCState() {
        table.capacity = 128;
        table.prepared = 128;
        table.reserved = 128;
        table.slots = static_cast<ZVObjectBase**>(MemCalloc(128, sizeof(ZVObjectBase*)));
        table.generations = static_cast<uint8_t*>(MemCalloc(128, 1));
        table.AddFreeRange(0, 128);
        for (int i = 0; i < GC_GENERATION_COUNT; ++i) {
            gens[i].number = i;
            gens[i].rememberedSet.flag = GC_REMEMBERED_SET_FLAG_FIRST << i;
        }
        moving.flag = GC_REMEMBERED_SET_FLAG_FIRST << GC_GENERATION_COUNT;
    }
};

GCState* g_state = nullptr;

// Made on first use, out of line so that S() itself is inlined everywhere.
[[gnu::noinline]] GCState& MakeState() {
    g_state = new GCState();
    return *g_state;
}

inline GCState& S() { return g_state != nullptr ? *g_state : MakeState(); }

inline bool InRange(const GCState& s, int32_t index) { return index >= s.rangeStart && index < s.rangeEnd; }

inline bool BitSet(const GCState& s, int32_t index) {
    return index >= 0 && index < s.bitmapWords * 32 && (s.bitmap[index >> 5] & (1u << (index & 31))) != 0;
}

void EmptyRange(GCState& s) {
    s.rangeStart = 0;
    s.rangeEnd = 0;
}

// Whether the process may run on more than one CPU. With a single one the
// collector thread can only run by taking the main thread's CPU away, at
// whatever point of a frame or a step the scheduler picks, and every object
// it frees costs a second round of cache misses and a hand-over; the main
// thread then frees the sweep's objects itself, in the steps' slices. Asked
// once a cycle (the affinity may change while the game runs).
bool ProcessHasSeveralCpus() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return true;
    return CPU_COUNT(&set) > 1;
#else
    return true;
#endif
}

// Whether the running cycle hands its dead objects to the collector thread.
bool ThreadInUse(const GCState& s) {
    return s.useThread && s.threadRunning.load(std::memory_order_relaxed) &&
           s.threadHasCpu.load(std::memory_order_relaxed);
}

// Makes the spare bitmap block for a table of the current capacity (zeroed,
// so its pages are in memory before a step takes it).
void PrepareSpareBitmap(GCState& s) {
    const int32_t words = (s.table.capacity + 31) / 32;
    if (words <= s.bitmapWords || s.spareWords >= words) return;
    MemFree(s.spareBitmap);
    s.spareBitmap = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * static_cast<size_t>(words)));
    s.spareWords = 0;
    if (s.spareBitmap == nullptr) return;
    std::memset(s.spareBitmap, 0, sizeof(uint32_t) * static_cast<size_t>(words));
    s.spareWords = words;
}

// Sizes the bitmap to the table; clear = a new cycle starts.
void FitBitmap(GCState& s, bool clear) {
    const int32_t words = (s.table.capacity + 31) / 32;
    if (words > s.bitmapWords && s.spareBitmap != nullptr && s.spareWords >= words) {
        if (s.bitmapWords > 0)
            std::memcpy(s.spareBitmap, s.bitmap, sizeof(uint32_t) * static_cast<size_t>(s.bitmapWords));
        MemFree(s.bitmap);
        s.bitmap = s.spareBitmap;
        s.bitmapWords = words;
        s.spareBitmap = nullptr;
        s.spareWords = 0;
    } else if (words != s.bitmapWords) {
        void* grown = MemRealloc(s.bitmap, sizeof(uint32_t) * static_cast<size_t>(words));
        if (grown != nullptr) {
            s.bitmap = static_cast<uint32_t*>(grown);
            if (words > s.bitmapWords)
                std::memset(s.bitmap + s.bitmapWords, 0, sizeof(uint32_t) * static_cast<size_t>(words - s.bitmapWords));
            s.bitmapWords = words;
        }
    }
    if (clear && s.bitmap != nullptr) std::memset(s.bitmap, 0, sizeof(uint32_t) * static_cast<size_t>(s.bitmapWords));
}

void PushGray(GCState& s, ZVObjectBase* object, bool force) {
    if (!GrowArray(s.gray, s.grayCapacity, s.grayCount + 1)) return;
    object->flags |= OBJECT_FLAG_GRAY;
    s.gray[s.grayCount++] = GrayEntry{object, -1, static_cast<uint8_t>(force ? 1 : 0)};
}

// The "dispose" member of a plain struct, through the prototype chain.
bool FindDisposeMember(ZVObjectBase* object, int id, RValue* out) {
    for (ZVObjectBase* p = object; p != nullptr; p = p->prototype) {
        // The default hook reads the own map by the name's id: done here by
        // the id, without hashing the name for every dead object.
        const bool byId = p->getOwnProperty == nullptr || p->getOwnProperty == JS_DefaultGetOwnProperty;
        if (!byId) {
            RValue v;
            p->getOwnProperty(p, &v, "dispose");
            if (v.Kind() != VALUE_UNSET) {
                out->bits = v.bits;
                out->kind = v.kind;
                out->flags = 0;
                v.kind = VALUE_UNSET;  // a raw copy: no reference to give back
                return true;
            }
        } else if (id >= 0) {
            RValue* v = p->FindVariable(id);
            if (v != nullptr && v->Kind() != VALUE_UNSET) {
                out->bits = v->bits;
                out->kind = v->kind;
                out->flags = 0;
                return true;
            }
        }
    }
    return false;
}

// Calls a plain struct's "dispose" method, when it has a callable one.
void CallDisposeMember(ZVObjectBase* object, int disposeId) {
    if (object->objectKind != OBJECT_KIND_STRUCT || object->slots != nullptr) return;
    RValue method;
    if (!FindDisposeMember(object, disposeId, &method)) return;
    if (method.Kind() == VALUE_STRUCT && JS_IsCallable(&method)) {
        RValue result;
        JS_CallSelf(object, &result, &method, 0, nullptr);
    }
    if (RValue_IsManagedKind(method.kind)) method.kind = VALUE_UNSET;  // raw copy, not owned
}

// Takes an array's cards off the list of pending element stores.
void DropPendingStore(GCState& s, ZVObjectBase* object) {
    object->flags &= ~OBJECT_FLAG_STORE_PENDING;
    for (int32_t i = 0; i < s.pendingCount; ++i)
        if (s.pendingCards[i].array == object) s.pendingCards[i].array = nullptr;
    for (PendingCard& recent : s.recentCards)
        if (recent.array == object) recent = PendingCard{};
    g_GCLastNotedCard = GCLastNotedCard{};
}

// Reports the objects held by the elements of the cards noted since the last
// step to the write barrier, with the array as holder: the stores made
// through element addresses happened since then. A young array while no
// cycle runs has nothing to report (nothing is younger, nothing is marking).
void FlushPendingStores(GCState& s) {
    if (s.pendingCount == 0) return;
    for (int32_t i = 0; i < s.pendingCount; ++i) {
        ZVObjectBase* object = s.pendingCards[i].array;
        if (object == nullptr) continue;
        object->flags &= ~OBJECT_FLAG_STORE_PENDING;
        if (s.phase == GCPhase::Idle && object->generation <= 0) continue;
        auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
        const int64_t from = int64_t{s.pendingCards[i].card} * GC_ELEMENT_CARD;
        const int32_t to = static_cast<int32_t>(std::min<int64_t>(array->length, from + GC_ELEMENT_CARD));
        for (auto k = static_cast<int32_t>(from); k < to; ++k) {
            const RValue& v = array->items[k];
            ++s.lastWork.flushed;
            switch (v.Kind()) {
            case VALUE_ARRAY: GC_WriteBarrier(array, v.arr); break;
            case VALUE_STRUCT:
            case VALUE_ACCESSOR: GC_WriteBarrier(array, v.obj); break;
            default: break;
            }
        }
    }
    s.pendingCount = 0;
    std::memset(static_cast<void*>(s.recentCards), 0, sizeof s.recentCards);
    g_GCLastNotedCard = GCLastNotedCard{};
}

// The remembered set with the given index: a generation's, or the moving one.
GCRememberedSet& SetAt(GCState& s, int32_t index) {
    return index < GC_GENERATION_COUNT ? s.gens[index].rememberedSet : s.moving;
}

// Takes the object out of the set at once: every entry of it is cleared
// (while the set is being compacted, the part already compacted and the part
// not yet read; the rest is dropped by the compaction).
void DropFromSet(GCState& s, int32_t index, ZVObjectBase* object) {
    GCRememberedSet& set = SetAt(s, index);
    if ((object->flags & set.flag) == 0) return;
    object->flags &= ~set.flag;
    const bool compacting = s.phase == GCPhase::Sweep && s.purgeSet == index && s.purgeRead > 0;
    for (int32_t i = 0; i < set.count; ++i) {
        if (set.At(i) != object) continue;
        if (compacting && i >= s.purgeWrite && i < s.purgeRead) continue;
        set.At(i) = nullptr;
        if (!compacting || i < s.purgeWrite) ++set.stale;
    }
}

// A condemned object leaves every remembered set; its entries stay until the
// sets are compacted, which happens before it is freed.
void LeaveSetsWhenCompacted(GCState& s, ZVObjectBase* object) {
    for (int32_t i = 0; i < GC_REMEMBERED_SET_COUNT; ++i) {
        GCRememberedSet& set = SetAt(s, i);
        if ((object->flags & set.flag) != 0) ++set.stale;
    }
    object->flags &= ~(GC_REMEMBERED_SET_FLAGS | OBJECT_FLAG_REMEMBERED);
}

// Takes a freed object out of the collector's lists (not the table). A
// condemned object (the sweep's) leaves its remembered-set entries to the
// compaction that follows the sweep.
void ForgetObject(GCState& s, ZVObjectBase* object, bool condemned = false) {
    if ((object->flags & OBJECT_FLAG_STORE_PENDING) != 0) DropPendingStore(s, object);
    if (object->objectKind == OBJECT_KIND_WEAKREF) s.weakRefs.Remove(object);
    if ((object->flags & (OBJECT_FLAG_REMEMBERED | GC_REMEMBERED_SET_FLAGS)) != 0) {
        if (condemned)
            LeaveSetsWhenCompacted(s, object);
        else
            GC_RemoveFromRememberedSets(object);
    }
    if ((object->flags & OBJECT_FLAG_GRAY) != 0) {
        for (int32_t i = s.grayRead; i < s.grayCount; ++i)
            if (s.gray[i].object == object) s.gray[i].object = nullptr;
        object->flags &= ~OBJECT_FLAG_GRAY;
    }
}

// Frees an object that is already out of the table (GC_FreeObject from step 4).
void FreeDetached(ZVObjectBase* object, bool keepMap) {
    if (object->objectKind == OBJECT_KIND_METHOD) {
        object->Free(keepMap);
        return;
    }
    object->className = nullptr;
    object->prototype = nullptr;
    object->flags = OBJECT_FLAG_EXTENSIBLE;
    const bool pooled = IsPooledKind(object->objectKind);
    object->Free(keepMap);
    if (pooled) ObjectBase_PushFree(object);
}

int DisposeMemberId() { return Variable_FindId(nullptr, "dispose"); }

void ShadeRoots(GCState& s, int g) {
    GCGeneration& gen = s.gens[g];
    gen.rootCount = 0;
    if (s.rootProvider != nullptr) {
        ZVObjectBase* extra[8] = {};
        int n = s.rootProvider(extra, 8);
        for (int i = 0; i < n && i < 8; ++i) gen.AddRoot(extra[i], true);
    }
    // The shared prototypes stay cached, so they live while they are cached,
    // whether or not the root container exists yet.
    gen.AddRoot(JS_PeekObjectPrototype(), true);
    gen.AddRoot(Method_PeekPrototype(), true);
    // So do the other cached prototypes: one made before the root container
    // existed (or in an earlier one) is in no container's set.
    JS_VisitPrototypeCaches([](void* g, ZVObjectBase* proto) { static_cast<GCGeneration*>(g)->AddRoot(proto, true); },
                            &gen);
    for (int32_t i = 0; i < gen.rootCount; ++i) {
        ZVObjectBase* root = gen.roots[i];
        if ((root->flags & OBJECT_FLAG_GRAY) == 0 && root->markEpoch != s.epoch) GC_MarkGray(root, true);
    }
    // Values handed out from the scratch arena live until its reset.
    ScratchArena_ForEachValue([](RValue* value) {
        const uint32_t k = value->Kind();
        if ((k == VALUE_ARRAY || k == VALUE_STRUCT || k == VALUE_ACCESSOR) && value->obj != nullptr)
            GC_MarkGray(k == VALUE_ARRAY ? static_cast<ZVObjectBase*>(value->arr) : value->obj, true);
    });
}

void UpdateStatistics(GCState& s, int g, int gcFrame) {
    GCGeneration& gen = s.gens[g];
    const int32_t T = s.markedCount;
    const int32_t C = gen.objectsCollected;
    if (gen.statsFrame == -1) {
        gen.baseCollected = C;
        gen.baseTouched = T;
    } else if (gcFrame > gen.statsFrame + 1) {
        bool laterAbove = false;
        for (int h = g + 1; h < GC_GENERATION_COUNT; ++h)
            if (s.gens[h].statsFrame > gen.statsFrame) laterAbove = true;
        if (laterAbove) {
            gen.baseTouched = T;
            gen.collectRatio = T == 0 ? 4096.0f : static_cast<float>(C) / static_cast<float>(T);
        }
    }
    gen.statsFrame = gcFrame;
    gen.objectsTouched = T;
    gen.traversalTime += Timing_Time() - s.stepStart;
}

// Chooses the generation of the next scheduled cycle from the figures of
// the generation collected last.
void Schedule(GCState& s, int collected) {
    GCGeneration& gen = s.gens[collected];
    int next = 0;
    if (gen.baseTouched != 0 && (gen.objectsTouched > 200 || gen.traversalTime > 500)) {
        bool promote = false;
        const int32_t divisor = gen.baseTouched - gen.baseCollected;
        const double growth =
            divisor > 0 ? static_cast<double>(gen.objectsTouched - gen.objectsCollected) / divisor : 0.0;
        if (growth > 2.0) promote = true;
        if (!promote && collected < 3 && gen.objectsTouched > 0) {
            if (gen.collectRatio == 0.0f) {
                promote = true;
            } else if (gen.collectRatio > 0.0f) {
                const float r = static_cast<float>(gen.objectsCollected) / static_cast<float>(gen.objectsTouched);
                const float before = gen.collectRatio;
                gen.collectRatio *= 1.1f;
                if (r < 4.0f && r / before < 0.5f) promote = true;
            }
        }
        if (!promote && (collected == 1 || collected == 2) && s.gens[collected - 1].traversalTime > 0 &&
            static_cast<double>(gen.traversalTime) / static_cast<double>(s.gens[collected - 1].traversalTime) > 2.0)
            promote = true;
        if (promote) {
            next = collected + 1;
            if (next > 3) {
                next = 3;
                s.gens[3].baseTouched = s.gens[3].objectsTouched;
            }
        }
    }
    s.nextGeneration = next;
}

int64_t GC_ThreadMain(Thread* record);
void TakeReturnedObjects(GCState& s);

}  // namespace

// ---------------------------------------------------------------------------
// DecRefList

void DecRefList::AddValue(RValue* value, uint8_t kind) {
    if (count == capacity) {
        const int32_t grownCapacity = capacity < 1 ? 1 : capacity * 2;
        void* grownValues = MemRealloc(values, sizeof(RValue*) * static_cast<size_t>(grownCapacity));
        if (grownValues == nullptr) return;
        values = static_cast<RValue**>(grownValues);
        void* grownKinds = MemRealloc(kinds, static_cast<size_t>(grownCapacity));
        if (grownKinds == nullptr) return;
        kinds = static_cast<uint8_t*>(grownKinds);
        capacity = grownCapacity;
    }
    values[count] = value;
    kinds[count] = kind;
    ++count;
}

void DecRefList::ChainBlock(RValue* block) {
    *reinterpret_cast<void**>(block) = nullptr;
    if (chainTail != nullptr)
        *static_cast<void**>(chainTail) = block;
    else
        chainHead = block;
    chainTail = block;
    ++chainCount;
}

void DecRefList::AddArray(RefDynamicArrayOfRValue* array) {
    if (!GrowArray(arrays, arrayCapacity, arrayCount + 1)) return;
    arrays[arrayCount++] = array;
}

void DecRefList::AddDeferredBlock(void* block) {
    if (!GrowArray(blocks, blockCapacity, blockCount + 1)) return;
    blocks[blockCount++] = block;
}

// ---------------------------------------------------------------------------
// Object table

void GCSlotTable::PushFree(int32_t index) {
    if (freeCount >= capacity && RebuildFree()) return;
    if (!GrowArray(freeStack, freeCapacity, freeCount + 1)) return;
    freeStack[freeCount++] = index;
}

// A compaction offers again every slot it empties, some of them listed
// already, and the entries under a range are left while the range lasts, so
// stale and repeated entries would pile up for as long as the game runs. Once
// the stack alone holds as many entries as the table has slots, or the ranges
// pile up, the lists are made again from the table: every empty slot once,
// lowest on top. Slots of a running compaction's unreached part are listed
// too; they are passed over when taken and offered again when it ends.
bool GCSlotTable::RebuildFree() {
    if (!GrowArray(freeStack, freeCapacity, capacity)) return false;
    freeCount = 0;
    rangeCount = 0;
    for (int32_t i = capacity - 1; i >= 0; --i)
        if (slots[i] == nullptr) freeStack[freeCount++] = i;
    return true;
}

void GCSlotTable::AddFreeRange(int32_t from, int32_t to) {
    if (from >= to) return;
    if (rangeCount >= kMaxFreeRanges && RebuildFree()) return;
    if (rangeCount > 0) {
        // Joins the top range when nothing was released since it was added
        // and the two touch (a gap between them would be offered too).
        GCFreeRange& top = ranges[rangeCount - 1];
        if (top.base == freeCount && top.next < top.end && from <= top.end && to >= top.next) {
            top.next = std::min(top.next, from);
            top.end = std::max(top.end, to);
            return;
        }
    }
    if (!GrowArray(ranges, rangeCapacity, rangeCount + 1)) {
        // Out of memory: the indices go on the stack one by one, as far as they fit.
        for (int32_t i = to - 1; i >= from; --i) PushFree(i);
        return;
    }
    ranges[rangeCount++] = GCFreeRange{from, to, freeCount};
}

int32_t GCSlotTable::TakeCandidate(int32_t skipFrom, int32_t skipTo) {
    while (rangeCount > 0) {
        GCFreeRange& top = ranges[rangeCount - 1];
        if (freeCount > top.base) return freeStack[--freeCount];
        // A range's indices in the skipped part are passed over at once.
        if (top.next >= skipFrom && top.next < skipTo) top.next = std::min(top.end, skipTo);
        if (top.next < top.end) return top.next++;
        --rangeCount;
    }
    return freeCount > 0 ? freeStack[--freeCount] : -1;
}

// The capacity the table grows to next.
int64_t NextCapacity(int32_t capacity) { return static_cast<int64_t>(capacity) + std::max<int64_t>(64, capacity / 2); }

bool GCSlotTable::Grow() {
    // Room cleared ahead is taken whole; only what is not cleared yet of
    // the half added is cleared now.
    const int64_t wanted = std::max<int64_t>(prepared, NextCapacity(capacity));
    if (wanted > INT32_MAX) return false;
    const auto grownCapacity = static_cast<int32_t>(wanted);
    if (grownCapacity > reserved) {
        void* grown = MemReallocNoClear(slots, sizeof(ZVObjectBase*) * static_cast<size_t>(grownCapacity));
        if (grown == nullptr) return false;
        slots = static_cast<ZVObjectBase**>(grown);
        void* grownGenerations = MemReallocNoClear(generations, static_cast<size_t>(grownCapacity));
        if (grownGenerations == nullptr) return false;
        generations = static_cast<uint8_t*>(grownGenerations);
        reserved = grownCapacity;
    }
    // The new slots not cleared ahead are cleared once, here.
    const int32_t clearFrom = std::max(prepared, capacity);
    if (grownCapacity > clearFrom)
        std::memset(static_cast<void*>(slots + clearFrom), 0,
                    sizeof(ZVObjectBase*) * static_cast<size_t>(grownCapacity - clearFrom));
    prepared = grownCapacity;
    const int32_t oldCapacity = capacity;
    capacity = grownCapacity;
    AddFreeRange(oldCapacity, grownCapacity);
    PrepareSpareBitmap(S());
    return true;
}

void GCSlotTable::PrepareAhead(int32_t slice) {
    if (prepared == reserved) {
        // Nothing left to clear: the next growth's room is made once the free
        // slots run short, unless it is ready.
        const int64_t wanted = NextCapacity(capacity);
        if (reserved >= wanted || capacity - live >= std::max(4096, capacity / 4) || wanted > INT32_MAX) return;
        void* grown = MemReallocNoClear(slots, sizeof(ZVObjectBase*) * static_cast<size_t>(wanted));
        if (grown == nullptr) return;
        slots = static_cast<ZVObjectBase**>(grown);
        void* grownGenerations = MemReallocNoClear(generations, static_cast<size_t>(wanted));
        if (grownGenerations == nullptr) return;
        generations = static_cast<uint8_t*>(grownGenerations);
        reserved = static_cast<int32_t>(wanted);
    }
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(reserved, int64_t{prepared} + slice));
    std::memset(static_cast<void*>(slots + prepared), 0, sizeof(ZVObjectBase*) * static_cast<size_t>(end - prepared));
    prepared = end;
}

int32_t GCSlotTable::Alloc(ZVObjectBase* object) {
    GCState& s = S();
    // Only a running compaction keeps new objects out of the part of its
    // range it has not reached yet (there it would move and promote them);
    // before it, they may take any free slot (GC_RegisterObject marks them).
    // A free index of that part that is passed over is offered again when
    // the compaction ends.
    const bool compacting = s.phase == GCPhase::Compact && s.cursor <= s.compactEnd;
    const int32_t rs = compacting ? s.cursor : 0;
    const int32_t re = compacting ? s.compactEnd + 1 : 0;
    int32_t index = -1;
    for (;;) {
        const int32_t candidate = TakeCandidate(rs, re);
        if (candidate < 0) {
            if (!Grow()) break;
            continue;
        }
        if ((candidate >= rs && candidate < re) || candidate >= capacity || slots[candidate] != nullptr) continue;
        index = candidate;
        break;
    }
    if (index < 0) {
        // Out of memory for the table or its free lists: a slot they lost may be left.
        for (int32_t i = 0; i < capacity && index < 0; ++i)
            if (slots[i] == nullptr && (i < rs || i >= re)) index = i;
        if (index < 0) return -1;  // the object stays outside the table
    }
    slots[index] = object;
    generations[index] = static_cast<uint8_t>(object->generation);
    ++live;
    // The free indices come in no order of address, so the next one's slot
    // is loaded now: the next object made finds it in the cache.
    int32_t next = -1;
    if (rangeCount > 0) {
        const GCFreeRange& top = ranges[rangeCount - 1];
        next = freeCount > top.base ? freeStack[freeCount - 1] : top.next;
    } else if (freeCount > 0) {
        next = freeStack[freeCount - 1];
    }
    if (next >= 0 && next < capacity) {
        __builtin_prefetch(slots + next, 1);
        __builtin_prefetch(generations + next, 1);
    }
    return index;
}

void GCSlotTable::Release(int32_t index) {
    if (index < 0 || index >= capacity || slots[index] == nullptr) return;
    slots[index] = nullptr;
    PushFree(index);
    --live;
}

// ---------------------------------------------------------------------------
// Generations

void GCGeneration::AddRoot(ZVObjectBase* object, bool force) {
    if (object == nullptr) return;
    if (!force && object->generation != number) return;
    if (!GrowArray(roots, rootCapacity, rootCount + 1)) return;
    roots[rootCount++] = object;
}

void GCRememberedSet::Add(ZVObjectBase* object) {
    if ((object->flags & flag) != 0) return;
    if (count == chunkCount * GC_REMEMBERED_CHUNK) {
        if (!GrowArray(chunks, chunkCapacity, chunkCount + 1)) return;
        void* chunk = MemAlloc(sizeof(ZVObjectBase*) * GC_REMEMBERED_CHUNK);
        if (chunk == nullptr) return;
        chunks[chunkCount++] = static_cast<ZVObjectBase**>(chunk);
    }
    At(count++) = object;
    object->flags |= flag | OBJECT_FLAG_REMEMBERED;
}

bool GCRememberedSet::Contains(const ZVObjectBase* object) const { return (object->flags & flag) != 0; }

void GCGeneration::AddRemembered(ZVObjectBase* object) {
    if (object == nullptr) return;
    rememberedSet.Add(object);
}

void GCGeneration::RemoveRemembered(ZVObjectBase* object) {
    if (object == nullptr) return;
    DropFromSet(S(), number, object);
    if ((object->flags & GC_REMEMBERED_SET_FLAGS) == 0) object->flags &= ~OBJECT_FLAG_REMEMBERED;
}

// Looks for the pointer among the entries before it reads the object's flags:
// the object may be gone (its entries are not then), so it is not read first.
bool GCGeneration::IsRemembered(ZVObjectBase* object) const {
    if (object == nullptr) return false;
    auto& set = const_cast<GCRememberedSet&>(rememberedSet);
    for (int32_t i = 0; i < set.count; ++i)
        if (set.At(i) == object) return set.Contains(object);
    return false;
}

void GCGeneration::AddSlotIndex(int32_t index) {
    minIndex = std::min(minIndex, index);
    maxIndex = std::max(maxIndex, index);
}

void GC_RemoveFromRememberedSets(ZVObjectBase* object) {
    if (object == nullptr || (object->flags & (OBJECT_FLAG_REMEMBERED | GC_REMEMBERED_SET_FLAGS)) == 0) return;
    GCState& s = S();
    // Every set, not only those up to the object's generation: a set must
    // never keep a pointer to a freed object.
    for (int32_t i = 0; i < GC_REMEMBERED_SET_COUNT; ++i) DropFromSet(s, i, object);
    object->flags &= ~OBJECT_FLAG_REMEMBERED;
}

// ---------------------------------------------------------------------------
// Registration

void GC_RegisterObject(ZVObjectBase* object) {
    GCState& s = S();
    object->tableIndex = s.table.Alloc(object);
    object->markEpoch = 0;
    ++s.allocatedSinceStep;
    // Made while a cycle decides what lives: born marked, so that neither its
    // finalisers nor its sweep take it, and the write barrier treats it as a
    // marked holder. (Indices past the bitmap lie past the cycle's range.)
    const int32_t index = object->tableIndex;
    if (s.phase != GCPhase::Idle && s.phase != GCPhase::Compact && InRange(s, index) &&
        index < s.bitmapWords * 32) {
        object->markEpoch = s.epoch;
        s.bitmap[index >> 5] |= 1u << (index & 31);
        // The sweep stops once it has seen as many objects as the table held.
        if (s.phase == GCPhase::Sweep && index >= s.cursor) ++s.sweepLimit;
    }
    if (object->objectKind == OBJECT_KIND_WEAKREF) s.weakRefs.Insert(object, object);
    if (s.active) {
        object->generation = static_cast<int16_t>(s.newObjectGeneration);
        if (object->tableIndex >= 0) {
            s.gens[object->generation].AddSlotIndex(object->tableIndex);
            s.table.generations[object->tableIndex] = static_cast<uint8_t>(object->generation);
        }
    }
}

void GC_UnregisterObject(ZVObjectBase* object) {
    if (object->tableIndex < 0 &&
        (object->flags & (OBJECT_FLAG_GRAY | OBJECT_FLAG_REMEMBERED | OBJECT_FLAG_STORE_PENDING)) == 0)
        return;
    GCState& s = S();
    const int32_t index = object->tableIndex;
    if (index >= 0) {
        if (index < s.table.capacity && s.table.slots[index] == object) s.table.Release(index);
        object->tableIndex = -1;
        // A deleted root must not stay in the root set.
        if (s.container != nullptr && object != s.container) {
            auto* container = static_cast<GCObjectContainer*>(s.container);
            if (container->objects != nullptr) container->objects->Remove(object);
        }
    }
    ForgetObject(s, object);
}

uint32_t GC_GetEpoch() { return S().epoch; }

// ---------------------------------------------------------------------------
// Marking

bool GC_BeginMark(ZVObjectBase* object, uint32_t* bitmap, int bitCount) {
    GCState& s = S();
    if (!s.forceFlag && object->generation > s.maxMarkGeneration) return false;
    s.forceFlag = false;
    if (object->markEpoch == s.epoch) return false;
    object->markEpoch = s.epoch;
    ++s.markedCount;
    object->flags &= ~OBJECT_FLAG_DISPOSED;
    const int32_t index = object->tableIndex;
    if (bitmap != nullptr && index >= 0 && index < bitCount) bitmap[index >> 5] |= 1u << (index & 31);
    return true;
}

void GC_MarkOnlyThis(ZVObjectBase* object, uint32_t* bitmap, int bitCount) {
    GCState& s = S();
    if (object->markEpoch == s.epoch) return;
    object->markEpoch = s.epoch;
    const int32_t index = object->tableIndex;
    if (bitmap != nullptr && index >= 0 && index < bitCount) bitmap[index >> 5] |= 1u << (index & 31);
}

void GC_MarkGray(ZVObjectBase* object, bool force) {
    if (object == nullptr) return;
    GCState& s = S();
    if ((object->flags & OBJECT_FLAG_GRAY) != 0 || object->markEpoch == s.epoch) return;
    if (!force && object->generation > s.maxMarkGeneration) return;
    PushGray(s, object, force);
}

void GC_MarkValue(const RValue* value, ZVObjectBase* holder) {
    (void)holder;
    const uint32_t k = value->Kind();
    if ((k == VALUE_ARRAY || k == VALUE_STRUCT || k == VALUE_ACCESSOR) && value->obj != nullptr)
        GC_MarkGray(value->kind == VALUE_ARRAY ? static_cast<ZVObjectBase*>(value->arr) : value->obj, false);
}

void GC_ClearGrayStack() {
    GCState& s = S();
    for (int32_t i = s.grayRead; i < s.grayCount; ++i)
        if (s.gray[i].object != nullptr) s.gray[i].object->flags &= ~OBJECT_FLAG_GRAY;
    s.grayCount = 0;
    s.grayRead = 0;
}

GCLastNotedCard g_GCLastNotedCard = {nullptr, 0};

void GC_NoteElementStore(RefDynamicArrayOfRValue* array, int32_t index) {
    if (array == nullptr || index < 0) return;
    GCState& s = S();
    if (!s.active) return;
    ZVObjectBase* object = array;
    const int32_t card = index / GC_ELEMENT_CARD;
    PendingCard& recent = s.recentCards[RecentCardSlot(object, card)];
    if (recent.array == object && recent.card == card) {
        g_GCLastNotedCard = GCLastNotedCard{array, card};
        return;
    }
    if (!GrowArray(s.pendingCards, s.pendingCapacity, s.pendingCount + 1)) return;
    s.pendingCards[s.pendingCount++] = PendingCard{object, card};
    recent = PendingCard{object, card};
    object->flags |= OBJECT_FLAG_STORE_PENDING;
    g_GCLastNotedCard = GCLastNotedCard{array, card};
}

namespace {

// An object's generation once the running compaction (if any) has passed it:
// the objects it has not reached yet lie in [cursor, compactEnd].
int32_t GenerationAfterCompaction(const GCState& s, const ZVObjectBase* object) {
    const int32_t generation = object->generation;
    if (s.phase != GCPhase::Compact || generation >= s.collectingGeneration - 1) return generation;
    const int32_t index = object->tableIndex;
    return index >= s.cursor && index <= s.compactEnd ? generation + 1 : generation;
}

}  // namespace

void GC_WriteBarrier(ZVObjectBase* holder, ZVObjectBase* referenced) {
    if (holder == nullptr || referenced == nullptr) return;
    GCState& s = S();
    if (!s.active) return;
    // Between cycles nothing is shaded and no compaction moves generations:
    // a reference to an object as old as its holder or older needs nothing.
    if (s.phase == GCPhase::Idle && referenced->generation >= holder->generation) return;
    bool shaded = false;
    auto shadeable = [&]() {
        return InRange(s, referenced->tableIndex) && referenced->markEpoch != s.epoch &&
               referenced->generation <= s.collectingGeneration;
    };
    // After the mark, anything stored in a condemned object's place is kept.
    const bool marking = s.phase == GCPhase::Mark;
    const bool condemning = s.phase == GCPhase::Finalise || s.phase == GCPhase::Sweep;
    if ((marking || condemning) && shadeable() &&
        (condemning || holder->markEpoch == s.epoch || !InRange(s, holder->tableIndex))) {
        GC_MarkGray(referenced, true);
        shaded = true;
    }
    // While a compaction runs, the objects it has not reached yet are compared
    // by the generation it will give them, as if it had already run.
    const int32_t heldGeneration = GenerationAfterCompaction(s, referenced);
    const int32_t holderGeneration = GenerationAfterCompaction(s, holder);
    if (heldGeneration < holderGeneration) {
        const int young = std::clamp(heldGeneration, 0, GC_GENERATION_COUNT - 1);
        const int old = std::clamp(holderGeneration, 0, GC_GENERATION_COUNT);
        s.gens[young].AddRemembered(referenced);
        if (marking && !shaded && shadeable()) GC_MarkGray(referenced, true);
        for (int g = young + 1; g < old; ++g) s.gens[g].AddRemembered(holder);
    }
}

// ---------------------------------------------------------------------------
// Steps
//
// A cycle runs in phases, each of which may span several steps: the mark;
// the finaliser pass; the sweep, which takes the dead objects out of the
// table; without the collector thread, the freeing of what the sweep found;
// and, for generation 2 and above, compaction and promotion. Every phase
// after the mark works through its index range or list from a cursor and
// stops at the step's deadline like the mark does, so no step does work in
// proportion to the heap.
//
// While the finaliser pass and the sweep run, the objects the mark left
// unmarked are condemned. The mutator cannot reach them: new objects are
// born marked (and kept out of a compaction's range), and the weak references to condemned
// objects are cleared (their targets leave the table) in the step that
// starts the sweep. Whatever is still stored into a condemned object's
// place (a finaliser storing its self, code holding a raw pointer) is
// shaded by the write barrier and marked before the cycle goes on.

namespace {

// Pacing. A unit of work is an object marked, a table slot swept or
// compacted, or a step of freeing a dead object. When a cycle starts, its
// work is estimated from its index range and the last mark of its
// generation, and spread over the objects the program may make before the
// cycle should end (a share of the live objects): that gives the units owed
// per object made. Each step pays what the cycle owes before it stops at its
// deadline, but never runs past kMaxStepTime (or the target step time, when
// longer); what it could not pay carries over to the next step. So the
// cycles keep pace with allocation however short the target step time, and
// a step stays short however fast the program allocates.
constexpr int32_t kMinSliceWork = 256;   // units after the mark before the clock is read
// A step's hard limit counts from the step's entry (the batch taken back,
// the pending stores, the bitmap's fitting included). It leaves room in a
// 1 ms frame for the script's own work: a cycle that falls behind spreads
// its debt over more frames (the heap holds more garbage meanwhile) rather
// than making long frames.
constexpr int64_t kMaxStepTime = 500;    // microseconds
constexpr int32_t kAllowanceShare = 4;   // a cycle ends before live / 4 objects are made
constexpr int32_t kMinAllowance = 4096;  // objects
constexpr int32_t kMinPace = 2;
constexpr int32_t kMaxPace = 1024;

void StartPacing(GCState& s, int g) {
    const int64_t range = std::max(0, std::min(s.rangeEnd, s.table.capacity) - s.rangeStart);
    // Sweep every slot, then two passes over what may be dead; compaction
    // walks the range once more.
    // The remembered sets are read once or twice: shaded by the mark,
    // compacted after the sweep, merged by the promotion.
    int64_t remembered = 0;
    for (int i = 0; i <= g; ++i) remembered += s.gens[i].rememberedSet.count;
    const int64_t work =
        range * (g >= 2 ? 4 : 3) + s.gens[g].objectsTouched + s.lastScanned[g] + remembered * 2;
    const int64_t allowance = std::max<int64_t>(kMinAllowance, s.table.live / kAllowanceShare);
    s.pace = static_cast<int32_t>(std::clamp<int64_t>((work + allowance - 1) / allowance, kMinPace, kMaxPace));
    s.debt = 0;
}

// Whether a step that has done stepWork units and read the clock as now must end.
bool StepOver(const GCState& s, int64_t now) {
#ifdef TW_GC_STEP_TRACE
    static int64_t lastCheck = 0;
    static int64_t lastStep = -1;
    if (lastStep != s.stepStart) {
        lastStep = s.stepStart;
        lastCheck = s.stepStart;
    }
    if (now - lastCheck > g_stepTrace.longestCheckGap) {
        g_stepTrace.longestCheckGap = now - lastCheck;
        g_stepTrace.longestGapPhase = static_cast<int>(s.phase);
    }
    lastCheck = now;
#endif
    return now > s.hardDeadline || (s.stepWork >= s.debt && now > s.deadline);
}

// The same for the mark, which first does the step's least work (minWork
// units) before it ends at the ordinary deadline; the hard limit holds from
// the first unit on.
bool MarkStepOver(const GCState& s, float units) {
    const int64_t now = Timing_Time();
    return now > s.hardDeadline || (units >= s.minWork && StepOver(s, now));
}

// One unit of work of a phase after the mark; true when the step must end.
bool SliceSpent(GCState& s, bool finishNow) {
    ++s.stepWork;
    if (finishNow || s.stepWork < kMinSliceWork || (s.stepWork & 31) != 0) return false;
    return StepOver(s, Timing_Time());
}

void EndStepEarly(GCState& s, int g) {
    GC_TRACE("ended-early");
    s.gens[g].traversalTime += Timing_Time() - s.stepStart;
}

// Table slots a step clears ahead of the table's growth (32 KiB).
constexpr int32_t kTableSlice = 4096;

// Pages of the allocator's pools made ahead between two looks at the clock:
// a first write to a page can cost tens of microseconds on a virtual machine.
constexpr int kPoolPagesPerCall = 1;
// The same for the collector thread, which looks between calls for a new batch.
constexpr int kThreadPoolPages = 16;

// Elements of one array the mark reads before it may look at the clock.
constexpr int32_t kArraySlice = 256;

inline void Prefetch(const void* p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

inline void PrefetchLines(const void* p, size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (size_t o = 0; o < bytes; o += 64) Prefetch(c + o);
}

// Marks the array at the front of the gray queue: the array itself when its
// mark has not begun, then up to kArraySlice of its elements. The array goes
// back into the queue, gray, with its cursor, until its last element has been
// read, so the mark of a large array spreads over as many steps as it needs.
// It is marked from its first slice on, so the write barrier shades whatever
// is stored into it meanwhile, behind the cursor or ahead of it. Returns the
// units of work done: the array and one per element read.
int32_t MarkArraySlice(GCState& s, RefDynamicArrayOfRValue* array) {
    const int32_t read = s.grayRead;
    int32_t cursor = s.gray[read].cursor;
    int32_t units = 0;
    if (cursor < 0) {
        s.forceFlag = s.forceFlag || s.gray[read].force != 0;
        const bool taken = array->ZVObjectBase::Mark(s.bitmap, s.bitmapWords * 32);
        s.forceFlag = false;
        ++units;
        ++s.lastWork.marked;
        cursor = taken ? 0 : INT32_MAX;
    }
    // The length is read afresh: the array may have grown or shrunk since the last slice.
    const int32_t length = array->length;
    const int32_t end = cursor < length ? cursor + std::min(kArraySlice, length - cursor) : cursor;
    // Shading an element reads its object's header: those loads are started
    // a few elements ahead.
    constexpr int32_t kAhead = 8;
    auto prefetchElement = [&](int32_t i) {
        const RValue& v = array->items[i];
        const uint32_t k = v.Kind();
        if ((k == VALUE_ARRAY || k == VALUE_STRUCT || k == VALUE_ACCESSOR) && v.obj != nullptr)
            PrefetchLines(v.obj, sizeof(ZVObjectBase));
    };
    for (int32_t i = cursor; i < std::min(end, cursor + kAhead); ++i) prefetchElement(i);
    for (int32_t i = cursor; i < end; ++i) {
        if (i + kAhead < end) prefetchElement(i + kAhead);
        GC_MarkValue(&array->items[i], array);
    }
    if (end > cursor) {
        units += end - cursor;
        s.lastWork.scanned += end - cursor;
        s.markScanned += end - cursor;
    }
    ++s.grayRead;
    if (end < length) {
        // Back in the queue behind the elements just pushed, so that those are
        // marked before the next slice pushes more: the queue holds a slice's
        // worth of them at a time, not the whole array's.
        const uint8_t force = s.gray[read].force;
        if (GrowArray(s.gray, s.grayCapacity, s.grayCount + 1))
            s.gray[s.grayCount++] = GrayEntry{array, end, force};
    } else {
        static_cast<ZVObjectBase*>(array)->flags &= ~OBJECT_FLAG_GRAY;  // the array has flags of its own
    }
    return units;
}

// Moves the unread gray entries to the front once at least half of the
// queue has been read, so that the queue holds what is gray now, not
// everything the cycle has marked (it is emptied only when the mark drains
// it), and its memory stops growing with the heap.
constexpr int32_t kGrayCompactFrom = 1024;

void CompactGray(GCState& s) {
    const int32_t unread = s.grayCount - s.grayRead;
    std::memmove(static_cast<void*>(s.gray), s.gray + s.grayRead, sizeof(GrayEntry) * static_cast<size_t>(unread));
    s.grayCount = unread;
    s.grayRead = 0;
}

// Marking an object reads its header, its variable map, the map's entries
// and each entry's value block: four or more dependent loads, each likely a
// cache miss in a heap of any size. The gray queue says which objects come
// next, so the loads of the entries ahead are started in stages: the header
// kPrefetchHeader entries ahead, the map (its address now at hand) closer,
// then the entries, then the value blocks, so that the object being marked
// finds them all in the cache.
constexpr int32_t kPrefetchHeader = 16;
constexpr int32_t kPrefetchMap = 12;
constexpr int32_t kPrefetchEntries = 8;
constexpr int32_t kPrefetchValues = 4;
constexpr int kPrefetchValueEntries = 8;

inline ZVObjectBase* GrayAhead(const GCState& s, int32_t distance) {
    const int32_t i = s.grayRead + distance;
    return i < s.grayCount ? s.gray[i].object : nullptr;
}

inline void PrefetchGray(const GCState& s) {
    if (ZVObjectBase* o = GrayAhead(s, kPrefetchHeader)) PrefetchLines(o, sizeof(ZVObjectBase));
    if (ZVObjectBase* o = GrayAhead(s, kPrefetchMap); o != nullptr && o->vars != nullptr) Prefetch(o->vars);
    if (ZVObjectBase* o = GrayAhead(s, kPrefetchEntries); o != nullptr && o->vars != nullptr) {
        if (const auto* e = o->vars->Elements())
            PrefetchLines(e, sizeof(*e) * static_cast<size_t>(std::min(o->vars->Capacity(), kPrefetchValueEntries)));
    }
    if (ZVObjectBase* o = GrayAhead(s, kPrefetchValues); o != nullptr && o->vars != nullptr) {
        if (const auto* e = o->vars->Elements()) {
            const int n = std::min(o->vars->Capacity(), kPrefetchValueEntries);
            for (int i = 0; i < n; ++i)
                if (e[i].hash != 0) Prefetch(e[i].v);
        }
    }
}

// Processes gray entries; false when the step's deadline passed first.
bool DrainGray(GCState& s, int g, bool finishNow) {
    int32_t processed = 0;
    int32_t nextCheck = 32;
    while (s.grayRead < s.grayCount) {
        if (s.grayRead >= kGrayCompactFrom && s.grayRead >= s.grayCount - s.grayRead) CompactGray(s);
        PrefetchGray(s);
        ZVObjectBase* object = s.gray[s.grayRead].object;
        if (object == nullptr) {
            ++s.grayRead;
            continue;
        }
        int32_t units = 1;
        if (object->objectKind == OBJECT_KIND_ARRAY) {
            units = MarkArraySlice(s, static_cast<RefDynamicArrayOfRValue*>(object));
        } else {
            const uint8_t force = s.gray[s.grayRead].force;
            ++s.grayRead;
            s.forceFlag = s.forceFlag || force != 0;
            object->Mark(s.bitmap, s.bitmapWords * 32);
            s.forceFlag = false;
            object->flags &= ~OBJECT_FLAG_GRAY;
            ++s.lastWork.marked;
        }
        processed += units;
        s.stepWork += units;
        if (!finishNow && processed >= nextCheck) {
            nextCheck = processed + 32;
            if (MarkStepOver(s, static_cast<float>(processed))) {
                EndStepEarly(s, g);
                return false;
            }
        }
    }
    GC_ClearGrayStack();
    return true;
}

bool Condemned(const GCState& s, const ZVObjectBase* object, int g) {
    const int32_t index = object->tableIndex;
    return InRange(s, index) && index < s.table.capacity && s.table.slots[index] == object && !BitSet(s, index) &&
           object->generation <= g;
}

// Takes a dead object out of the table and the collector's lists; it is
// freed when the sweep has ended (or by the collector thread).
void DetachDead(GCState& s, ZVObjectBase* object, int32_t index, bool clearWeakRefs) {
    if (object->tableIndex != index)
        DebugConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->tableIndex, index);
    ForgetObject(s, object, true);
    s.table.Release(index);
    object->tableIndex = -1;
    object->generation = 0;
    if (clearWeakRefs || s.sweepWithThread) object->PreFree();
    s.dying.Push(DyingEntry{object, index});
    ++s.gens[s.collectingGeneration].objectsCollected;
    ++s.lastWork.freed;
}

void BeginSweep(GCState& s, int g) {
    s.phase = GCPhase::Sweep;
    s.cursor = s.rangeStart;
    s.sweepVisited = 0;
    s.sweepLimit = s.liveAtStepStart;
    s.gens[g].objectsCollected = 0;
    s.dying.count = 0;
    s.purgeSet = 0;
    s.purgeRead = 0;
    s.purgeWrite = 0;
    s.threadHasCpu.store(ProcessHasSeveralCpus(), std::memory_order_relaxed);
    s.sweepWithThread = ThreadInUse(s);
    // Condemned targets of weak references leave the table now, so that no
    // weak reference can hand one back to the mutator between the slices.
    // Gathered first (in the dead-array list, unused until the sweep ends):
    // a target may itself be a weak reference that leaves the set.
    auto& weak = s.weakRefs;
    s.deadArrayCount = 0;
    for (int i = 0; i < weak.Capacity(); ++i) {
        auto* e = weak.Slot(i);
        if (e == nullptr) continue;
        ZVObjectBase* target = static_cast<CWeakRef*>(e->v)->target;
        if (target != nullptr && Condemned(s, target, g) &&
            GrowArray(s.deadArrays, s.deadArrayCapacity, s.deadArrayCount + 1))
            s.deadArrays[s.deadArrayCount++] = target;
    }
    for (int32_t i = 0; i < s.deadArrayCount; ++i) {
        ZVObjectBase* target = s.deadArrays[i];
        if (Condemned(s, target, g)) DetachDead(s, target, target->tableIndex, true);
    }
    s.deadArrayCount = 0;
    s.earlyCount = s.dying.count;
    for (int32_t i = 1; i < s.earlyCount; ++i) {  // few: insertion sort by index
        const DyingEntry entry = s.dying.At(i);
        int32_t k = i;
        for (; k > 0 && s.dying.At(k - 1).index > entry.index; --k) s.dying.At(k) = s.dying.At(k - 1);
        s.dying.At(k) = entry;
    }
}

void StartMerge(GCState& s) {
    s.mergeA = 0;
    s.mergeB = s.earlyCount;
}

// The next dead object in table order, or null.
[[gnu::always_inline]] inline ZVObjectBase* NextDying(GCState& s) {
    const bool early = s.mergeA < s.earlyCount;
    const bool rest = s.mergeB < s.dying.count;
    if (!early && !rest) return nullptr;
    if (early && (!rest || s.dying.At(s.mergeA).index < s.dying.At(s.mergeB).index)) return s.dying.At(s.mergeA++).object;
    return s.dying.At(s.mergeB++).object;
}

// False when the step ended before the sweep did.
// Slots the sweep looks ahead: the dead objects it will detach there (known
// from the bitmap and the generations array alone) have their headers loaded
// meanwhile, so that detaching an object does not wait for its cache miss.
constexpr int32_t kSweepAhead = 24;

bool SweepSlice(GCState& s, int g, bool finishNow) {
    const int32_t end = std::min(s.rangeEnd, s.table.capacity);
    for (int32_t i = s.cursor; i < std::min(end, s.cursor + kSweepAhead); ++i)
        if (ZVObjectBase* ahead = s.table.slots[i]; ahead != nullptr && !BitSet(s, i) && s.table.generations[i] <= g)
            PrefetchLines(ahead, sizeof(ZVObjectBase));
    while (s.cursor < s.rangeEnd && s.cursor < s.table.capacity) {
        const int32_t index = s.cursor++;
        if (const int32_t a = index + kSweepAhead; a < end) {
            ZVObjectBase* ahead = s.table.slots[a];
            if (ahead != nullptr && !BitSet(s, a) && s.table.generations[a] <= g) PrefetchLines(ahead, sizeof(ZVObjectBase));
        }
        ++s.lastWork.swept;
        ZVObjectBase* object = s.table.slots[index];
        if (object != nullptr) {
            ++s.sweepVisited;
            if (!BitSet(s, index) && s.table.generations[index] <= g) DetachDead(s, object, index, false);
            if (s.sweepVisited >= s.sweepLimit) s.cursor = s.rangeEnd;
        }
        if (SliceSpent(s, finishNow)) return false;
    }
    return true;
}

// Hands the sweep's dead objects to the collector thread as one batch.
void PostBatch(GCState& s) {
    if (s.done.load(std::memory_order_acquire) != s.posted.load(std::memory_order_relaxed) || s.handover.count > 0) {
        GC_WaitForThread();
        GC_ProcessDecRefLists();
    }
    if (s.earlyCount == 0) {
        std::swap(s.handover, s.dying);
    } else {
        StartMerge(s);
        while (ZVObjectBase* object = NextDying(s)) s.handover.Push(DyingEntry{object, -1});
    }
    s.dying.count = 0;
    s.earlyCount = 0;
    if (s.handover.count > 0) {
        s.batchSize = s.handover.count;
        {
            std::lock_guard<std::mutex> lock(s.wakeMutex);
            s.posted.fetch_add(1, std::memory_order_release);
        }
        s.wake.notify_one();
    } else {
        s.collectionTime.store(0, std::memory_order_relaxed);
    }
}

// Frees the sweep's dead objects on the main thread, in three passes: plain
// structs' "dispose" members run before anything is freed, then the objects
// are freed, and arrays are deleted last, because freeing the others lowers
// the counts of arrays that may be dying too. False when the step ended first.
// Freeing an object reads its header, its map, the map's entries and their
// value blocks; as in the mark, those loads are started in stages for the
// objects a few places further on in the list.
void PrefetchDying(ChunkedList<DyingEntry>& list, int32_t i, int32_t count) {
    if (i + kPrefetchHeader < count) PrefetchLines(list.At(i + kPrefetchHeader).object, sizeof(ZVObjectBase));
    if (i + kPrefetchMap < count)
        if (const ZVObjectBase* o = list.At(i + kPrefetchMap).object; o->vars != nullptr) Prefetch(o->vars);
    if (i + kPrefetchEntries < count)
        if (const ZVObjectBase* o = list.At(i + kPrefetchEntries).object; o->vars != nullptr)
            if (const auto* e = o->vars->Elements())
                PrefetchLines(e, sizeof(*e) * static_cast<size_t>(std::min(o->vars->Capacity(), kPrefetchValueEntries)));
    if (i + kPrefetchValues < count)
        if (const ZVObjectBase* o = list.At(i + kPrefetchValues).object; o->vars != nullptr)
            if (const auto* e = o->vars->Elements()) {
                const int n = std::min(o->vars->Capacity(), kPrefetchValueEntries);
                for (int k = 0; k < n; ++k)
                    if (e[k].hash != 0) Prefetch(e[k].v);
            }
}

// The next objects of both orders of the dying list have their contents'
// loads started (see PrefetchDying).
void PrefetchNextDying(GCState& s) {
    if (s.mergeA < s.earlyCount) PrefetchDying(s.dying, s.mergeA, s.earlyCount);
    PrefetchDying(s.dying, s.mergeB, s.dying.count);
}

bool FreeSlice(GCState& s, bool finishNow) {
    if (s.freeStage == 0) {
        const int disposeId = DisposeMemberId();
        // A "dispose" member is found by its name's id, through every hook;
        // with the name never registered no object can have one, and the
        // pass that would look for it in every dead object is skipped.
        if (disposeId < 0) s.mergeA = s.earlyCount, s.mergeB = s.dying.count;
        while (true) {
            PrefetchNextDying(s);
            ZVObjectBase* object = NextDying(s);
            if (object == nullptr) break;
            CallDisposeMember(object, disposeId);
            ++s.lastWork.released;
            if (SliceSpent(s, finishNow)) return false;
        }
        s.freeStage = 1;
        StartMerge(s);
        s.deadArrayCount = 0;
    }
    if (s.freeStage == 1) {
        while (true) {
            PrefetchNextDying(s);
            ZVObjectBase* object = NextDying(s);
            if (object == nullptr) break;
            if (object->objectKind == OBJECT_KIND_ARRAY) {
                auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
                array->PreFree();
                array->FreeContents(false, nullptr);
                array->ReleaseItems();
                if (GrowArray(s.deadArrays, s.deadArrayCapacity, s.deadArrayCount + 1))
                    s.deadArrays[s.deadArrayCount++] = object;
            } else {
                // A pooled struct keeps its (emptied) small map for its next use.
                FreeDetached(object, true);
            }
            ++s.lastWork.released;
            if (SliceSpent(s, finishNow)) return false;
        }
        s.freeStage = 2;
        s.freeCursor = 0;
    }
    while (s.freeCursor < s.deadArrayCount) {
        delete s.deadArrays[s.freeCursor++];
        ++s.lastWork.released;
        if (SliceSpent(s, finishNow)) return false;
    }
    s.deadArrayCount = 0;
    s.dying.count = 0;
    s.earlyCount = 0;
    return true;
}

// Moves the entries of the moving set into their generation's set; false
// when the step ended first.
bool MergeMoving(GCState& s, bool finishNow) {
    if (s.movingCursor < 0) return true;
    GCRememberedSet& moving = s.moving;
    GCRememberedSet& target = s.gens[s.movingTo].rememberedSet;
    while (s.movingCursor < moving.count) {
        ZVObjectBase* object = moving.At(s.movingCursor++);
        ++s.lastWork.remembered;
        if (object != nullptr && (object->flags & moving.flag) != 0) {
            object->flags &= ~moving.flag;
            target.Add(object);
        }
        if (SliceSpent(s, finishNow)) return false;
    }
    moving.count = 0;
    moving.stale = 0;
    s.movingCursor = -1;
    return true;
}

// Compacts the remembered sets that hold entries of objects no longer in
// them, the sweep's condemned objects among them: those are freed next, so
// no entry may outlive them. False when the step ended first.
bool PurgeSlice(GCState& s, bool finishNow) {
    while (s.purgeSet < GC_REMEMBERED_SET_COUNT) {
        GCRememberedSet& set = SetAt(s, s.purgeSet);
        if (s.purgeRead == 0) {
            if (set.stale == 0) {
                ++s.purgeSet;
                continue;
            }
            set.stale = 0;  // from here on: entries cleared in the compacted part
        }
        while (s.purgeRead < set.count) {
            ZVObjectBase* object = set.At(s.purgeRead++);
            if (object != nullptr && (object->flags & set.flag) != 0) set.At(s.purgeWrite++) = object;
            ++s.lastWork.remembered;
            if (SliceSpent(s, finishNow)) return false;
        }
        set.count = s.purgeWrite;
        ++s.purgeSet;
        s.purgeRead = 0;
        s.purgeWrite = 0;
    }
    return true;
}

// The mark: shades the collected generation's remembered set from its cursor
// in slices, each followed by marking from the gray queue, until the set and
// the queue are both done. False when the step ended first.
bool MarkSlice(GCState& s, int g, bool finishNow) {
    for (;;) {
        if (!DrainGray(s, g, finishNow)) return false;
        GCRememberedSet& set = s.gens[g].rememberedSet;
        if (s.phase != GCPhase::Mark || s.rememberedCursor >= set.count) return true;
        const int32_t end = std::min(set.count, s.rememberedCursor + kArraySlice);
        const int32_t units = end - s.rememberedCursor;
        for (int32_t i = s.rememberedCursor; i < std::min(end, s.rememberedCursor + 8); ++i)
            if (ZVObjectBase* object = set.At(i)) PrefetchLines(object, sizeof(ZVObjectBase));
        while (s.rememberedCursor < end) {
            if (s.rememberedCursor + 8 < end)
                if (ZVObjectBase* ahead = set.At(s.rememberedCursor + 8)) PrefetchLines(ahead, sizeof(ZVObjectBase));
            ZVObjectBase* object = set.At(s.rememberedCursor++);
            if (object != nullptr) GC_MarkGray(object, true);
        }
        s.stepWork += units;
        s.lastWork.remembered += units;
        if (!finishNow && MarkStepOver(s, static_cast<float>(s.stepWork))) {
            EndStepEarly(s, g);
            return false;
        }
    }
}

// Promotion: the remembered sets move up with their objects; the objects of
// [F, E] are then moved down into free slots from a cursor.
void BeginCompaction(GCState& s, int g) {
    s.phase = GCPhase::Compact;
    // Each remembered set of generations 0 to g - 2 moves up one generation.
    // The sets are swapped; the smaller of the two that meet at generation
    // g - 1 is merged into the larger by the compaction's slices. (Nothing
    // reads the sets before the cycle ends; the write barrier files by the
    // generation after compaction.)
    if (g >= 2) {
        MergeMoving(s, true);  // none left from an earlier cycle
        auto& upper = s.gens[g - 1].rememberedSet;
        auto& lower = s.gens[g - 2].rememberedSet;
        if (upper.Used() < lower.Used()) std::swap(upper, lower);
        std::swap(lower, s.moving);  // the moving set is empty; each set keeps its flag
        s.movingTo = g - 1;
        s.movingCursor = 0;
        for (int r = g - 3; r >= 0; --r) std::swap(s.gens[r + 1].rememberedSet, s.gens[r].rememberedSet);
    }
    int32_t F = INT32_MAX;
    int32_t E = -1;
    for (int i = 0; i <= g; ++i) {
        F = std::min(F, s.gens[i].minIndex);
        E = std::max(E, s.gens[i].maxIndex);
        s.gens[i].minIndex = INT32_MAX;
        s.gens[i].maxIndex = -1;
    }
    E = std::min(E, s.table.capacity - 1);
    s.cursor = F;
    s.compactEnd = F <= E ? E : -1;
    s.place = F;
    // New objects keep out of the region being compacted.
    if (F <= E) {
        s.rangeStart = F;
        s.rangeEnd = E + 1;
    } else {
        EmptyRange(s);
    }
}

bool CompactSlice(GCState& s, int g, bool finishNow) {
    if (!MergeMoving(s, finishNow)) return false;
    while (s.cursor <= s.compactEnd) {
        const int32_t m = s.cursor++;
        ++s.lastWork.compacted;
        // An object the compaction will write (promoted, or moved down past a
        // free slot) has its header loaded a few slots ahead.
        if (const int32_t a = m + kSweepAhead; a <= s.compactEnd) {
            ZVObjectBase* ahead = s.table.slots[a];
            if (ahead != nullptr && (s.table.generations[a] < g - 1 || s.place < m))
                PrefetchLines(ahead, sizeof(ZVObjectBase));
        }
        ZVObjectBase* object = s.table.slots[m];
        if (object != nullptr) {
            // The generation is read from the table's own array: an object
            // that is neither promoted nor moved is not touched.
            int32_t generation = s.table.generations[m];
            if (generation < g - 1) object->generation = static_cast<int16_t>(++generation);
            while (s.place < m && s.table.slots[s.place] != nullptr) ++s.place;
            int32_t index = m;
            if (s.place < m) {
                s.table.slots[s.place] = object;
                s.table.slots[m] = nullptr;
                object->tableIndex = s.place;
                index = s.place;
            }
            s.table.generations[index] = static_cast<uint8_t>(generation);
            s.place = index + 1;
            s.gens[std::clamp<int>(generation, 0, GC_GENERATION_COUNT - 1)].AddSlotIndex(index);
        }
        if (SliceSpent(s, finishNow)) return false;
    }
    // The range's empty slots now lie from the place on (new objects may
    // stand among them); the free indices of the range that were passed
    // over while it ran are among them.
    if (s.compactEnd >= 0) s.table.AddFreeRange(s.place, s.compactEnd + 1);
    return true;
}

void EndCycle(GCState& s) {
    GC_ClearGrayStack();
    s.phase = GCPhase::Idle;
    s.maxMarkGeneration = 5;
    s.debt = 0;
    EmptyRange(s);
}

}  // namespace

void GC_CollectGenerations(int g, int gcFrame, bool finishNow) {
    GCState& s = S();
    const int64_t entered = Timing_Time();
    // No script runs during a step: what was stored through element
    // addresses is in place, and nothing still uses the write sink.
    Array_ReleaseSink();
    s.lastWork = GCStepWork{};
    GC_TRACE("sink");
    // A batch the collector thread has finished comes back at once: its
    // structs return to the free lists now rather than when the next
    // cycle's mark ends, so fewer objects wait and the heap stays smaller.
    if (s.handover.count > 0 && s.threadRunning.load(std::memory_order_relaxed)) {
        if (s.done.load(std::memory_order_acquire) == s.posted.load(std::memory_order_relaxed))
            GC_ProcessDecRefLists();
        else
            TakeReturnedObjects(s);  // the slices freed so far
    }
    GC_TRACE("returned");
    FlushPendingStores(s);
    GC_TRACE("flushed");
    s.liveAtStepStart = s.table.live;
    // What the running cycle owes: the rest of the last step's debt, and its
    // pace for every object made since.
    if (s.phase != GCPhase::Idle)
        s.debt = std::max<int64_t>(0, s.debt - s.stepWork) + int64_t{s.pace} * s.allocatedSinceStep;
    s.stepWork = 0;
    s.allocatedSinceStep = 0;
    // 1-2. Start or resume a cycle.
    if (s.phase == GCPhase::Idle) {
        if (g < 0 || g >= GC_GENERATION_COUNT) return;
        FitBitmap(s, true);
        ++s.epoch;
        s.collectingGeneration = g;
        s.gens[g].traversalTime = 0;
        s.stepStart = Timing_Time();
        s.deadline = s.stepStart + s.targetFrameTime;
        s.hardDeadline = entered + std::max(s.targetFrameTime, kMaxStepTime);
        int32_t lo = INT32_MAX;
        int32_t hi = -1;
        for (int i = 0; i <= g; ++i) {
            lo = std::min(lo, s.gens[i].minIndex);
            hi = std::max(hi, s.gens[i].maxIndex);
        }
        if (lo <= hi) {
            s.rangeStart = lo;
            s.rangeEnd = std::min(hi + 1, s.table.capacity);
        } else {
            EmptyRange(s);
        }
        StartPacing(s, g);
        s.markScanned = 0;
        GC_ClearGrayStack();
        s.phase = GCPhase::Mark;
        s.markedCount = 0;
        s.maxMarkGeneration = g;
        s.grayRead = 0;
        s.rememberedCursor = 0;  // the set is shaded by the mark's slices
    } else {
        FitBitmap(s, false);
        g = s.collectingGeneration;
        s.stepStart = Timing_Time();
        s.deadline = s.stepStart + s.targetFrameTime;
        s.hardDeadline = entered + std::max(s.targetFrameTime, kMaxStepTime);
    }

    GC_TRACE("begun");
    // 3. Extra roots of the cycle (while marked objects still decide what lives).
    const bool condemning = s.phase == GCPhase::Mark || s.phase == GCPhase::Finalise || s.phase == GCPhase::Sweep;
    if (condemning) ShadeRoots(s, g);
    GC_TRACE("roots");

    // 4. Work to do before the clock is consulted.
    const int32_t live = s.table.live;
    if (s.lastLiveCount != -1)
        s.minWork = s.minWork * (1.0f - 0.02f) + static_cast<float>(std::max(0, live - s.lastLiveCount)) * 3.0f * 0.02f;
    s.lastLiveCount = live;

    // 5. Mark (and, after the mark, whatever the write barrier shaded since).
    if (s.phase == GCPhase::Mark) {
        if (!MarkSlice(s, g, finishNow)) return;
    } else if (condemning && !DrainGray(s, g, finishNow)) {
        return;
    }

    GC_TRACE("marked");
    if (s.phase == GCPhase::Mark) {
        // 6. Marking is done; the collector thread must have finished its
        // batch (also when the thread has just been switched off: its last
        // batch is taken back here).
        if (s.threadRunning.load(std::memory_order_relaxed)) {
            if (!finishNow && s.done.load(std::memory_order_acquire) != s.posted.load(std::memory_order_relaxed)) {
                EndStepEarly(s, g);
                return;
            }
            GC_WaitForThread();
            GC_ProcessDecRefLists();
        }
        GC_TRACE("thread-waited");
        s.useThread = s.useThreadRequested;
        s.lastScanned[g] = s.markScanned;
        s.phase = GCPhase::Finalise;
        s.cursor = s.rangeStart;
        s.finaliserCalled = false;
        if (Variable_FindId(nullptr, "@@Dispose@@") < 0) s.cursor = s.rangeEnd;
    }

    // 7. Finalisers: a cycle that calls any ends without a sweep.
    if (s.phase == GCPhase::Finalise) {
        while (s.cursor < s.rangeEnd && s.cursor < s.table.capacity) {
            const int32_t index = s.cursor++;
            ZVObjectBase* object = s.table.slots[index];
            if (object != nullptr && !BitSet(s, index) && object->generation <= g &&
                (object->flags & OBJECT_FLAG_DISPOSED) == 0) {
                if (RValue* method = object->GetDisposeMethod()) {
                    RValue fn;
                    fn.bits = method->bits;
                    fn.kind = method->kind;
                    object->flags |= OBJECT_FLAG_DISPOSED;
                    RValue result;
                    JS_CallSelf(object, &result, &fn, 0, nullptr);
                    fn.kind = VALUE_UNSET;  // raw copy, not owned
                    s.finaliserCalled = true;
                }
            }
            if (SliceSpent(s, finishNow)) {
                EndStepEarly(s, g);
                return;
            }
        }
        if (s.finaliserCalled) {
            EndStepEarly(s, g);
            EndCycle(s);
            return;
        }
        // Objects the finalisers revived are marked before anything is swept.
        if (!DrainGray(s, g, finishNow)) return;
        GC_TRACE("finalised");
        BeginSweep(s, g);
        GC_TRACE("sweep-begun");
    }

    // 8. Sweep.
    if (s.phase == GCPhase::Sweep) {
        if (!SweepSlice(s, g, finishNow) || !PurgeSlice(s, finishNow)) {
            EndStepEarly(s, g);
            return;
        }
        GC_TRACE("swept");
        // 9. Hand the dead objects to the collector thread, or free them here.
        if (s.sweepWithThread && s.threadRunning.load(std::memory_order_relaxed)) {
            PostBatch(s);
            GC_TRACE("posted");
            s.phase = GCPhase::Free;
            s.freeStage = 3;
        } else {
            s.phase = GCPhase::Free;
            s.freeStage = 0;
            StartMerge(s);
        }
    }
    if (s.phase == GCPhase::Free) {
        if (s.freeStage != 3 && !FreeSlice(s, finishNow)) {
            EndStepEarly(s, g);
            return;
        }
        GC_TRACE("freed");
        // 10-11. Promotion and compaction.
        if (g >= 2) {
            BeginCompaction(s, g);
            GC_TRACE("compaction-begun");
        } else {
            s.phase = GCPhase::Done;
        }
    }
    if (s.phase == GCPhase::Compact) {
        if (!CompactSlice(s, g, finishNow)) {
            EndStepEarly(s, g);
            return;
        }
        s.phase = GCPhase::Done;
        GC_TRACE("compacted");
    }

    // 12. Statistics.
    UpdateStatistics(s, g, gcFrame);
    EndCycle(s);
    s.stepCompleted = true;
}

void GC_Collect(int generation) {
    GCState& s = S();
#ifdef TW_GC_STEP_TRACE
    g_stepTrace.count = 0;
    g_stepTrace.longestCheckGap = 0;
#endif
    GC_TRACE("enter");
    s.stepCompleted = false;
    if (!s.active || s.inCollect) return;
    if (!s.enabled && !s.requested) return;
    if (generation >= GC_GENERATION_COUNT) return;
    s.inCollect = true;
    bool finishNow = false;
    if (s.requested || generation >= 0) {
        if (s.phase == GCPhase::Mark) {
            // An incremental mark in progress is abandoned.
            EndCycle(s);
        } else if (s.phase != GCPhase::Idle) {
            // A cycle past its mark is finished first: its sweep has begun.
            const int wanted = s.nextGeneration;
            GC_CollectGenerations(s.collectingGeneration, s.gcFrame, true);
            s.lastCollected = s.collectingGeneration;
            Schedule(s, s.collectingGeneration);
            ++s.gcFrame;
            s.nextGeneration = wanted;
        }
        finishNow = true;
    }
    s.requested = false;
    if (s.phase == GCPhase::Idle) {
        if (generation >= 0) s.nextGeneration = generation;
        for (int i = 0; i < s.nextGeneration; ++i) {
            auto& set = s.gens[i].rememberedSet;
            // A set that shrank far below its room gives back the chunks it
            // no longer needs.
            if (set.Capacity() > 16 && set.count < set.Capacity() / 16) {
                const int wanted = std::max(16, static_cast<int>(static_cast<float>(set.count) * 1.6666666f));
                const int32_t keep = (wanted + GC_REMEMBERED_CHUNK - 1) / GC_REMEMBERED_CHUNK;
                while (set.chunkCount > keep) MemFree(set.chunks[--set.chunkCount]);
            }
        }
    }
    GC_TRACE("collect");
    const int64_t entered = Timing_Time();
    GC_CollectGenerations(s.nextGeneration, s.gcFrame, finishNow);
    GC_TRACE("step");
    // The table's next growth is made ready a slice at a time, by the steps
    // that left room for it under their limit; so are the allocator's next
    // pools, a few pages at a time while the step stays under half its
    // limit, unless the collector thread makes them.
    if (Timing_Time() - entered < kMaxStepTime / 2) {
        s.table.PrepareAhead(kTableSlice);
        // The sweep's lists are used by the steps themselves: made ahead
        // here, a page at a time, while the step stays under half its limit.
        // (The hand-over list only while the thread has no batch of it.)
        while (Timing_Time() - entered < kMaxStepTime / 2 &&
               (s.dying.PrepareAhead() ||
                (s.done.load(std::memory_order_acquire) == s.posted.load(std::memory_order_relaxed) &&
                 s.handover.PrepareAhead()))) {
        }
        if (!ThreadInUse(s))
            while (Timing_Time() - entered < kMaxStepTime / 2 && MemoryManager::PreparePools(kPoolPagesPerCall) > 0) {
            }
    }
    GC_TRACE("prepared");
    if (s.phase == GCPhase::Idle) {
        const int collected = s.collectingGeneration;
        s.lastCollected = collected;
        Schedule(s, collected);
        ++s.gcFrame;
    }
    s.inCollect = false;
    GC_TRACE("end");
}

void GC_CollectAll() {
    GCState& s = S();
    if (!s.active || s.headless) return;
    const bool wasEnabled = s.enabled;
    s.enabled = true;
    GC_Collect(4);
    if (s.threadRunning.load()) {
        GC_WaitForThread();
        GC_ProcessDecRefLists();
    }
    s.enabled = wasEnabled;
}

void GC_ReleaseRoots() {
    GCState& s = S();
    if (s.threadRunning.load()) {
        GC_WaitForThread();
        GC_ProcessDecRefLists();
    }
    ZVObjectBase* global = s.global != nullptr ? s.global : g_pGlobal;
    if (global != nullptr) GC_RemoveFromRememberedSets(global);
    if (g_pGlobal == global) g_pGlobal = nullptr;
    s.global = nullptr;
    s.container = nullptr;
    ScratchArena_ReleaseValues();
    JS_ForgetObjectPrototype();
    Method_ForgetPrototype();
    JS_ForgetPrototypeCaches();
}

void GC_Reset() {
    GCState& s = S();
    if (!s.active) return;
    if (s.threadRunning.load()) {
        GC_WaitForThread();
        GC_ProcessDecRefLists();
    }
    for (int32_t i = 0; i < s.pendingCount; ++i)
        if (s.pendingCards[i].array != nullptr) s.pendingCards[i].array->flags &= ~OBJECT_FLAG_STORE_PENDING;
    s.pendingCount = 0;
    std::memset(static_cast<void*>(s.recentCards), 0, sizeof s.recentCards);
    g_GCLastNotedCard = GCLastNotedCard{};
    s.nextGeneration = 0;
    s.gcFrame = 0;
    // Every set is emptied (its capacity kept).
    for (int32_t k = 0; k < GC_REMEMBERED_SET_COUNT; ++k) {
        GCRememberedSet& set = SetAt(s, k);
        for (int32_t i = 0; i < set.count; ++i)
            if (ZVObjectBase* object = set.At(i)) object->flags &= ~(GC_REMEMBERED_SET_FLAGS | OBJECT_FLAG_REMEMBERED);
        set.count = 0;
        set.stale = 0;
    }
    s.movingCursor = -1;
    for (auto& gen : s.gens) {
        gen.rootCount = 0;
        gen.minIndex = INT32_MAX;
        gen.maxIndex = -1;
        gen.statsFrame = -1;
        gen.baseTouched = gen.baseCollected = gen.objectsTouched = gen.objectsCollected = 0;
        gen.collectRatio = 4096.0f;
    }
}

// ---------------------------------------------------------------------------
// Freeing

void GC_FreeObject(ZVObjectBase* object, bool keepMap) {
    if (object == nullptr) return;
    GCState& s = S();
    if (object->tableIndex >= 0) s.table.Release(object->tableIndex);
    object->tableIndex = -1;
    ForgetObject(s, object);
    if (object->objectKind != OBJECT_KIND_METHOD) {
        object->generation = 0;
        CallDisposeMember(object, DisposeMemberId());
    }
    FreeDetached(object, keepMap);
}

namespace {

// Main thread: puts the objects the collector thread has freed so far on the
// free lists.
void TakeReturnedObjects(GCState& s) {
    std::lock_guard<std::mutex> lock(s.returnMutex);
    for (int k = 0; k < OBJECT_KIND_COUNT; ++k) {
        if (s.threadHead[k] == nullptr) continue;
        ObjectBase_SpliceFree(k, s.threadHead[k], s.threadTail[k]);
        s.threadHead[k] = s.threadTail[k] = nullptr;
    }
}

}  // namespace

void GC_ProcessDecRefLists() {
    GCState& s = S();
    TakeReturnedObjects(s);
    DecRefList& list = s.decref;
    for (int32_t i = list.count - 1; i >= 0; --i) {
        RValue* v = list.values[i];
        switch (v->Kind()) {
        case VALUE_STRING:
            RValue_Free(v);
            break;
        case VALUE_ARRAY:
            if (v->arr != nullptr) v->arr->DecRef();
            break;
        default:
            DebugConsole->Output("Invalid rval found in decref list\n");
            break;
        }
        v->bits = 0;
        v->flags = 0;
        v->kind = VALUE_UNSET;
        if (list.kinds[i] == 1) list.ChainBlock(v);
    }
    // The released blocks go back as one chain, without touching each of them again.
    RValuePool_ReleaseChain(list.chainHead, list.chainTail, list.chainCount);
    list.chainHead = list.chainTail = nullptr;
    list.chainCount = 0;
    list.count = 0;
    s.handover.count = 0;
}

// ---------------------------------------------------------------------------
// Protect stack

int32_t g_GCProtectedCount = 0;

bool GC_PushProtected(ZVObjectBase* object) {
    GCState& s = S();
    if (!s.active) return false;
    if (!GrowArray(s.protect, s.protectCapacity, s.protectCount + 1)) return false;
    s.protect[s.protectCount++] = object;
    g_GCProtectedCount = s.protectCount;
    return true;
}

void GC_PopProtected(int count) {
    GCState& s = S();
    if (count <= 0) return;
    s.protectCount = count >= s.protectCount ? 0 : s.protectCount - count;
    g_GCProtectedCount = s.protectCount;
}

ZVObjectBase* GC_TopProtected() {
    GCState& s = S();
    return s.protectCount > 0 ? s.protect[s.protectCount - 1] : nullptr;
}

int GC_ProtectedCount() { return S().protectCount; }

// ---------------------------------------------------------------------------
// Roots

ZVObjectBase* GC_CreateObjectContainer() {
    GCState& s = S();
    if (s.container == nullptr) {
        s.container = new GCObjectContainer();
        // A new container starts a new game's roots: the prototypes cached
        // so far belong to the last one (or to none) and are made anew for
        // this one, rooted in it. Objects made before keep theirs.
        JS_ForgetPrototypeCaches();
    }
    return s.container;
}

ZVObjectBase* GC_GetObjectContainer() { return S().container; }

void GC_SetGlobalObject(ZVObjectBase* global) {
    GCState& s = S();
    // A global replaced by another (the next game's) roots nothing more:
    // whatever only it holds is collected.
    if (s.global != nullptr && s.global != global) GC_RemoveFromRememberedSets(s.global);
    s.global = global;
    if (global != nullptr) s.gens[4].AddRemembered(global);
}

void GC_SetRootProvider(GCRootProvider provider) { S().rootProvider = provider; }
void GC_SetInstanceRootRemovedHook(GCInstanceRootHook hook) { S().instanceRootHook = hook; }
GCInstanceRootHook GC_GetInstanceRootRemovedHook() { return S().instanceRootHook; }

// ---------------------------------------------------------------------------
// Collector thread

namespace {

void DeleteDeferred(GCState& s) {
    DecRefList& list = s.decref;
    for (int32_t i = list.arrayCount - 1; i >= 0; --i) {
        if (list.arrays[i] == nullptr) {
            DebugConsole->Output("NULL array found in free list\n");
            continue;
        }
        delete list.arrays[i];
    }
    list.arrayCount = 0;
    for (int32_t i = 0; i < list.blockCount; ++i) MemFree(list.blocks[i]);
    list.blockCount = 0;
}

// Objects the collector thread frees before it hands the pooled ones back.
constexpr int32_t kThreadSlice = 1024;

int64_t GC_ThreadMain(Thread* record) {
    GCState& s = S();
    bool first = true;
    int64_t lastRound = 0;
    int64_t sleep = 0;
    while (!record->QuitRequested()) {
        const int64_t now = Timing_Time();
        int64_t wake = now;
        const int32_t done = s.done.load(std::memory_order_relaxed);
        const bool pending = done < s.posted.load(std::memory_order_acquire);
        if (!first) {
            int fps = static_cast<int>(g_GameSpeedClock.GetFPS());
            if (fps < 1) fps = 1;
            const int64_t frameTime = 1000000 / fps;
            int64_t interval = pending ? now - lastRound : frameTime;
            interval = std::min<int64_t>(std::min<int64_t>(interval, frameTime), 40000);
            wake = now + interval;
        }
        if (pending) {
            DeleteDeferred(s);
            // The batch is freed in slices; each slice's pooled objects are
            // handed back at once, so the main thread reuses them without
            // waiting for the whole batch.
            ZVObjectBase* head[OBJECT_KIND_COUNT] = {};
            ZVObjectBase* tail[OBJECT_KIND_COUNT] = {};
            bool any = false;
            for (int32_t i = 0; i < s.batchSize; ++i) {
                PrefetchDying(s.handover, i, s.batchSize);
                ZVObjectBase* object = s.handover.At(i).object;
                const int32_t kind = object->objectKind;
                if (!IsPooledKind(kind)) {
                    object->ThreadFree(false, &s.decref);
                } else {
                    // The small map stays with the object: it goes back to the
                    // main thread's free list with it, and no map memory
                    // crosses between the threads' caches.
                    object->ThreadFree(true, &s.decref);
                    object->prev = nullptr;
                    object->next = head[kind];
                    if (object->next != nullptr)
                        object->next->prev = object;
                    else
                        tail[kind] = object;
                    head[kind] = object;
                    any = true;
                }
                if (any && ((i + 1) % kThreadSlice == 0 || i + 1 == s.batchSize)) {
                    std::lock_guard<std::mutex> lock(s.returnMutex);
                    for (int k = 0; k < OBJECT_KIND_COUNT; ++k) {
                        if (head[k] == nullptr) continue;
                        tail[k]->next = s.threadHead[k];
                        if (s.threadHead[k] != nullptr)
                            s.threadHead[k]->prev = tail[k];
                        else
                            s.threadTail[k] = tail[k];
                        s.threadHead[k] = head[k];
                        head[k] = tail[k] = nullptr;
                    }
                    any = false;
                }
            }
            s.done.store(done + 1, std::memory_order_release);
        }
        // With nothing else to do, the thread makes the pools the allocating
        // threads will need next, so that their page faults fall here.
        // (Not while it shares the main thread's only CPU: the steps make
        // them then, under their time limit.)
        while (!record->QuitRequested() && s.threadHasCpu.load(std::memory_order_relaxed) &&
               s.done.load(std::memory_order_relaxed) == s.posted.load(std::memory_order_acquire) &&
               MemoryManager::PreparePools(kThreadPoolPages) > 0) {
        }
        if (!first) {
            s.collectionTime.store(Timing_Time() - now, std::memory_order_relaxed);
            const int64_t remaining = wake - Timing_Time();
            const int64_t shorter = static_cast<int64_t>(static_cast<double>(remaining) * 0.7);
            if (shorter < sleep)
                sleep = shorter;
            else
                sleep = sleep + static_cast<int64_t>(static_cast<double>(remaining - sleep) * 0.02);
            if (sleep < 0) sleep = 0;
            std::unique_lock<std::mutex> lock(s.wakeMutex);
            s.wake.wait_for(lock, std::chrono::microseconds(sleep), [&] {
                return s.done.load(std::memory_order_relaxed) < s.posted.load(std::memory_order_acquire) ||
                       record->QuitRequested();
            });
        }
        first = false;
        lastRound = now;
    }
    return 0;
}

}  // namespace

void GC_StartThread() {
    GCState& s = S();
    if (s.thread != nullptr) return;
    s.thread = new Thread();
    s.threadRunning.store(true);
    if (!s.thread->Start(GC_ThreadMain, nullptr, "GC Thread", 1)) {
        s.threadRunning.store(false);
        delete s.thread;
        s.thread = nullptr;
        return;
    }
    // The thread must not outlive main: a thread still running while the
    // process exits races the exit-time work (static destructors, the leak
    // checker's stop-the-world), so it is stopped first.
    static const bool s_stopAtExit = (std::atexit([] { GC_StopThread(); }), true);
    (void)s_stopAtExit;
}

void GC_StopThread() {
    GCState& s = S();
    if (s.thread == nullptr) return;
    GC_WaitForThread();
    {
        std::lock_guard<std::mutex> lock(s.wakeMutex);
        s.thread->RequestQuit();
    }
    s.wake.notify_one();
    s.thread->WaitForExit();
    delete s.thread;
    s.thread = nullptr;
    s.threadRunning.store(false);
    GC_ProcessDecRefLists();
    DeleteDeferred(s);
}

bool GC_IsThreadRunning() { return S().threadRunning.load(); }

void GC_WaitForThread() {
    GCState& s = S();
    while (s.done.load(std::memory_order_acquire) < s.posted.load(std::memory_order_relaxed)) {
        if (!s.threadRunning.load()) break;
        Thread_Sleep(1);
    }
}

int32_t GC_PostedBatches() { return S().posted.load(); }
int32_t GC_DoneBatches() { return S().done.load(); }

// ---------------------------------------------------------------------------
// State

bool GC_IsActive() { return S().active; }
void GC_SetActive(bool active) {
    GCState& s = S();
    // Objects made while it was off belong to no generation's range yet.
    if (active && !s.active)
        for (int32_t i = 0; i < s.table.capacity; ++i)
            if (ZVObjectBase* o = s.table.slots[i]) s.gens[o->generation].AddSlotIndex(i);
    s.active = active;
}
void GC_Enable(bool enable) { S().enabled = enable; }
bool GC_IsEnabled() { return S().enabled; }

void GC_SetHeadless(bool headless) {
    GCState& s = S();
    s.headless = headless;
    if (headless) s.enabled = false;
}
bool GC_IsHeadless() { return S().headless; }

void GC_RequestCollect() {
    GCState& s = S();
    s.requested = true;
    s.nextGeneration = 3;
}
bool GC_IsCollectRequested() { return S().requested; }

void GC_SetTargetFrameTime(int64_t micros) { S().targetFrameTime = micros < 0 ? 0 : micros; }
int64_t GC_GetTargetFrameTime() { return S().targetFrameTime; }

void GC_SetUseThreadRequested(bool use) { S().useThreadRequested = use; }
bool GC_GetUseThreadRequested() { return S().useThreadRequested; }
bool GC_GetUseThread() { return S().useThread; }

int GC_GetNewObjectGeneration() { return S().newObjectGeneration; }
void GC_SetNewObjectGeneration(int generation) {
    S().newObjectGeneration = std::clamp(generation, 0, GC_GENERATION_COUNT - 1);
}
void GC_SetLoadingPhase(bool loading) { GC_SetNewObjectGeneration(loading ? 4 : 0); }

GCStats GC_GetStats() {
    GCState& s = S();
    GCStats stats;
    if (s.stepCompleted) {
        const GCGeneration& gen = s.gens[s.lastCollected];
        stats.objectsTouched = gen.objectsTouched;
        stats.objectsCollected = gen.objectsCollected;
        stats.traversalTime = gen.traversalTime;
    }
    stats.collectionTime = s.collectionTime.load(std::memory_order_relaxed);
    stats.gcFrame = s.gcFrame;
    stats.generationCollected = s.lastCollected;
    stats.numGenerations = GC_GENERATION_COUNT;
    stats.lastStep = s.lastWork;
    for (int32_t i = 0; i < s.table.capacity; ++i) {
        ZVObjectBase* object = s.table.slots[i];
        if (object != nullptr && object->generation >= 0 && object->generation < GC_GENERATION_COUNT)
            ++stats.numObjectsInGeneration[object->generation];
    }
    return stats;
}

bool GC_IsMarking() { return S().phase != GCPhase::Idle; }
bool GC_IsSweeping() {
    const GCPhase phase = S().phase;
    return phase == GCPhase::Finalise || phase == GCPhase::Sweep || phase == GCPhase::Free;
}
GCStepWork GC_GetLastStepWork() { return S().lastWork; }
bool GC_StepCompleted() { return S().stepCompleted; }
int32_t GC_LiveCount() { return S().table.live; }
int32_t GC_TableCapacity() { return S().table.capacity; }
int32_t GC_TablePreparedSlots() { return S().table.prepared - S().table.capacity; }
int64_t GC_FreeListBytes() {
    const GCSlotTable& t = S().table;
    return static_cast<int64_t>(t.freeCapacity) * static_cast<int64_t>(sizeof(int32_t)) +
           static_cast<int64_t>(t.rangeCapacity) * static_cast<int64_t>(sizeof(GCFreeRange));
}

ZVObjectBase* GC_TableSlot(int32_t index) {
    GCState& s = S();
    return index >= 0 && index < s.table.capacity ? s.table.slots[index] : nullptr;
}

int GC_TableSlotGeneration(int32_t index) {
    GCState& s = S();
    return index >= 0 && index < s.table.capacity && s.table.slots[index] != nullptr ? s.table.generations[index] : -1;
}

bool GC_IsInTable(const ZVObjectBase* object) {
    GCState& s = S();
    if (object == nullptr) return false;
    for (int32_t i = 0; i < s.table.capacity; ++i)
        if (s.table.slots[i] == object) return true;
    return false;
}

int GC_GetNextGeneration() { return S().nextGeneration; }
int GC_GetLastCollected() { return S().lastCollected; }
int32_t GC_GetFrame() { return S().gcFrame; }

void GC_GetRange(int32_t* start, int32_t* end) {
    GCState& s = S();
    if (start != nullptr) *start = s.rangeStart;
    if (end != nullptr) *end = s.rangeEnd;
}

int GC_CollectingGeneration() { return S().collectingGeneration; }

GCGeneration* GC_GetGeneration(int number) {
    if (number < 0 || number >= GC_GENERATION_COUNT) return nullptr;
    return &S().gens[number];
}

