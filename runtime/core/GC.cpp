#include "core/GC.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScratchArena.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "platform/Thread.h"
#include "script/Code_Variable.h"

// Free-list helpers of the object layer.
void ObjectBase_PushFree(ZVObjectBase* obj);
void ObjectBase_SpliceFree(int32_t kind, ZVObjectBase* head, ZVObjectBase* tail);

namespace {

struct GrayEntry {
    ZVObjectBase* object;
    uint8_t valueFlag;  // always 0: only objects are queued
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

bool IsPooledKind(int32_t kind) {
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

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
    bool marking = false;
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

    // Gray stack, read as a queue from grayRead.
    GrayEntry* gray = nullptr;
    int32_t grayCount = 0;
    int32_t grayCapacity = 0;
    int32_t grayRead = 0;

    // Mark bitmap: one bit per table index.
    uint32_t* bitmap = nullptr;
    int32_t bitmapWords = 0;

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

    // Arrays whose element addresses went to code that stores without the
    // write barrier; each is listed once (OBJECT_FLAG_STORE_PENDING).
    ZVObjectBase** pendingStores = nullptr;
    int32_t pendingCount = 0;
    int32_t pendingCapacity = 0;

    // Objects found dead by a non-thread sweep (scratch list).
    ZVObjectBase** dying = nullptr;
    int32_t dyingCount = 0;
    int32_t dyingCapacity = 0;

    // Hand-over to the collector thread. The main thread writes the list and
    // the batch size only while done == posted; the thread reads them only
    // while done < posted.
    ZVObjectBase** handover = nullptr;
    int32_t handoverCount = 0;
    int32_t handoverCapacity = 0;
    int32_t batchSize = 0;
    std::atomic<int32_t> posted{0};
    std::atomic<int32_t> done{0};
    DecRefList decref;
    ZVObjectBase* threadHead[OBJECT_KIND_COUNT] = {};
    ZVObjectBase* threadTail[OBJECT_KIND_COUNT] = {};
    std::atomic<int64_t> collectionTime{0};
    Thread* thread = nullptr;
    std::atomic<bool> threadRunning{false};

    GCState() {
        table.capacity = 128;
        table.slots = static_cast<ZVObjectBase**>(MemCalloc(128, sizeof(ZVObjectBase*)));
        for (int32_t i = 127; i >= 0; --i) table.PushFree(i);
        table.hint = 0;
        for (int i = 0; i < GC_GENERATION_COUNT; ++i) gens[i].number = i;
    }
};

GCState* g_state = nullptr;

inline GCState& S() {
    if (g_state == nullptr) g_state = new GCState();
    return *g_state;
}

inline bool InRange(const GCState& s, int32_t index) { return index >= s.rangeStart && index < s.rangeEnd; }

inline bool BitSet(const GCState& s, int32_t index) {
    return index >= 0 && index < s.bitmapWords * 32 && (s.bitmap[index >> 5] & (1u << (index & 31))) != 0;
}

void EmptyRange(GCState& s) {
    s.rangeStart = 0;
    s.rangeEnd = 0;
}

bool ThreadInUse(const GCState& s) { return s.useThread && s.threadRunning.load(std::memory_order_relaxed); }

// Sizes the bitmap to the table; clear = a new cycle starts.
void FitBitmap(GCState& s, bool clear) {
    const int32_t words = (s.table.capacity + 31) / 32;
    if (words != s.bitmapWords) {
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
    s.gray[s.grayCount++] = GrayEntry{object, 0, static_cast<uint8_t>(force ? 1 : 0)};
}

// The "dispose" member of a plain struct, through the prototype chain.
bool FindDisposeMember(ZVObjectBase* object, int id, RValue* out) {
    for (ZVObjectBase* p = object; p != nullptr; p = p->prototype) {
        if (p->getOwnProperty != nullptr) {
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

// Takes an array off the list of pending element stores.
void DropPendingStore(GCState& s, ZVObjectBase* object) {
    object->flags &= ~OBJECT_FLAG_STORE_PENDING;
    for (int32_t i = 0; i < s.pendingCount; ++i)
        if (s.pendingStores[i] == object) s.pendingStores[i] = nullptr;
}

// Reports every object held by the elements of the arrays noted since the
// last step to the write barrier, with the array as holder: the stores made
// through element addresses happened since then.
void FlushPendingStores(GCState& s) {
    for (int32_t i = 0; i < s.pendingCount; ++i) {
        ZVObjectBase* object = s.pendingStores[i];
        if (object == nullptr) continue;
        object->flags &= ~OBJECT_FLAG_STORE_PENDING;
        auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
        for (int32_t k = 0; k < array->length; ++k) {
            const RValue& v = array->items[k];
            switch (v.Kind()) {
            case VALUE_ARRAY: GC_WriteBarrier(array, v.arr); break;
            case VALUE_STRUCT:
            case VALUE_ACCESSOR: GC_WriteBarrier(array, v.obj); break;
            default: break;
            }
        }
    }
    s.pendingCount = 0;
}

// Takes a freed object out of the collector's lists (not the table).
void ForgetObject(GCState& s, ZVObjectBase* object) {
    if ((object->flags & OBJECT_FLAG_STORE_PENDING) != 0) DropPendingStore(s, object);
    if ((object->flags & OBJECT_FLAG_REMEMBERED) != 0) GC_RemoveFromRememberedSets(object);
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

// Frees the objects of a non-thread sweep. Plain structs' "dispose" members
// run before anything is freed, and arrays are deleted last, because freeing
// the others lowers the counts of arrays that may be dying too.
void FreeSweptObjects(GCState& s) {
    const int disposeId = DisposeMemberId();
    for (int32_t i = 0; i < s.dyingCount; ++i) CallDisposeMember(s.dying[i], disposeId);
    // Arrays are gathered at the front of the list as the others are freed.
    int32_t arrays = 0;
    for (int32_t i = 0; i < s.dyingCount; ++i) {
        ZVObjectBase* object = s.dying[i];
        if (object->objectKind == OBJECT_KIND_ARRAY) {
            auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
            array->PreFree();
            array->FreeContents(false, nullptr);
            array->ReleaseItems();
            s.dying[arrays++] = object;
        } else {
            FreeDetached(object, false);
        }
    }
    for (int32_t i = 0; i < arrays; ++i) delete s.dying[i];
    s.dyingCount = 0;
}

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

// Moves the objects of [F, E] down into free slots and promotes the young ones.
void CompactAndPromote(GCState& s, int g) {
    int32_t F = INT32_MAX;
    int32_t E = -1;
    for (int i = 0; i <= g; ++i) {
        F = std::min(F, s.gens[i].minIndex);
        E = std::max(E, s.gens[i].maxIndex);
        s.gens[i].minIndex = INT32_MAX;
        s.gens[i].maxIndex = -1;
    }
    E = std::min(E, s.table.capacity - 1);
    if (F <= E) {
        int32_t place = F;
        for (int32_t m = F; m <= E; ++m) {
            ZVObjectBase* object = s.table.slots[m];
            if (object == nullptr) continue;
            if (object->generation < g - 1) ++object->generation;
            while (place < m && s.table.slots[place] != nullptr) ++place;
            int32_t index = m;
            if (place < m) {
                s.table.slots[place] = object;
                s.table.slots[m] = nullptr;
                object->tableIndex = place;
                index = place;
            }
            place = index + 1;
            s.gens[std::clamp(object->generation, 0, GC_GENERATION_COUNT - 1)].AddSlotIndex(index);
        }
        s.table.hint = std::min(s.table.hint, place);
    }
    s.table.freeCount = 0;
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
    if (!GrowArray(freeStack, freeCapacity, freeCount + 1)) return;
    freeStack[freeCount++] = index;
}

int32_t GCSlotTable::Alloc(ZVObjectBase* object) {
    GCState& s = S();
    const int32_t rs = s.rangeStart;
    const int32_t re = s.rangeEnd;
    const int32_t rangeLength = re - rs;
    if (live >= capacity - rangeLength) {
        int32_t grownCapacity = static_cast<int32_t>((static_cast<int64_t>(capacity) + rangeLength) * 3 / 2);
        if (grownCapacity <= capacity) grownCapacity = capacity + 1;
        void* grown = MemRealloc(slots, sizeof(ZVObjectBase*) * static_cast<size_t>(grownCapacity));
        if (grown != nullptr) {
            slots = static_cast<ZVObjectBase**>(grown);
            std::memset(static_cast<void*>(slots + capacity), 0,
                        sizeof(ZVObjectBase*) * static_cast<size_t>(grownCapacity - capacity));
            for (int32_t i = grownCapacity - 1; i >= capacity; --i) PushFree(i);
            capacity = grownCapacity;
        }
    }
    int32_t index = -1;
    while (freeCount > 0) {
        const int32_t candidate = freeStack[--freeCount];
        if ((candidate >= rs && candidate < re) || candidate >= capacity || slots[candidate] != nullptr) continue;
        index = candidate;
        break;
    }
    auto scan = [&](int32_t from, int32_t to) {
        for (int32_t i = std::max(from, 0); i < to && i < capacity; ++i)
            if (slots[i] == nullptr) return i;
        return -1;
    };
    if (index < 0) index = scan(hint, std::min(capacity, rs));
    if (index < 0) index = scan(std::max(re, hint), capacity);
    if (index < 0) index = scan(0, rs);
    if (index < 0) index = scan(re, std::min(capacity, hint));
    if (index < 0) return -1;  // out of memory: the object stays outside the table
    slots[index] = object;
    ++live;
    hint = index;
    return index;
}

void GCSlotTable::Release(int32_t index) {
    if (index < 0 || index >= capacity || slots[index] == nullptr) return;
    slots[index] = nullptr;
    PushFree(index);
    hint = std::min(hint, index);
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

void GCGeneration::AddRemembered(ZVObjectBase* object) {
    if (object == nullptr) return;
    object->flags |= OBJECT_FLAG_REMEMBERED;
    rememberedSet.Insert(object, object);
}

void GCGeneration::RemoveRemembered(ZVObjectBase* object) { rememberedSet.Remove(object); }

bool GCGeneration::IsRemembered(ZVObjectBase* object) const { return rememberedSet.Find(object) != nullptr; }

void GCGeneration::AddSlotIndex(int32_t index) {
    minIndex = std::min(minIndex, index);
    maxIndex = std::max(maxIndex, index);
}

void GC_RemoveFromRememberedSets(ZVObjectBase* object) {
    if (object == nullptr) return;
    GCState& s = S();
    // Every set, not only those up to the object's generation: a set must
    // never keep a pointer to a freed object.
    for (auto& gen : s.gens) gen.rememberedSet.Remove(object);
    object->flags &= ~OBJECT_FLAG_REMEMBERED;
}

// ---------------------------------------------------------------------------
// Registration

void GC_RegisterObject(ZVObjectBase* object) {
    GCState& s = S();
    object->tableIndex = s.table.Alloc(object);
    object->markEpoch = 0;
    if (s.active) {
        object->generation = s.newObjectGeneration;
        object->createEpoch = s.epoch;
        if (object->tableIndex >= 0) s.gens[object->generation].AddSlotIndex(object->tableIndex);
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

void GC_NoteElementStore(RefDynamicArrayOfRValue* array) {
    if (array == nullptr) return;
    GCState& s = S();
    ZVObjectBase* object = array;
    if (!s.active || (object->flags & OBJECT_FLAG_STORE_PENDING) != 0) return;
    if (!GrowArray(s.pendingStores, s.pendingCapacity, s.pendingCount + 1)) return;
    s.pendingStores[s.pendingCount++] = object;
    object->flags |= OBJECT_FLAG_STORE_PENDING;
}

void GC_WriteBarrier(ZVObjectBase* holder, ZVObjectBase* referenced) {
    if (holder == nullptr || referenced == nullptr) return;
    GCState& s = S();
    if (!s.active) return;
    bool shaded = false;
    auto shadeable = [&]() {
        return InRange(s, referenced->tableIndex) && referenced->markEpoch != s.epoch &&
               referenced->generation <= s.collectingGeneration;
    };
    if (s.marking && shadeable() && (holder->markEpoch == s.epoch || !InRange(s, holder->tableIndex))) {
        GC_MarkGray(referenced, true);
        shaded = true;
    }
    if (referenced->generation < holder->generation) {
        const int young = std::clamp(referenced->generation, 0, GC_GENERATION_COUNT - 1);
        const int old = std::clamp(holder->generation, 0, GC_GENERATION_COUNT);
        s.gens[young].AddRemembered(referenced);
        if (s.marking && !shaded && shadeable()) GC_MarkGray(referenced, true);
        for (int g = young + 1; g < old; ++g) s.gens[g].AddRemembered(holder);
    }
}

// ---------------------------------------------------------------------------
// Steps

void GC_CollectGenerations(int g, int gcFrame, bool finishNow) {
    GCState& s = S();
    // No script runs during a step: what was stored through element
    // addresses is in place, and nothing still uses the write sink.
    Array_ReleaseSink();
    FlushPendingStores(s);
    s.liveAtStepStart = s.table.live;
    // 1-2. Start or resume a cycle.
    if (!s.marking) {
        if (g < 0 || g >= GC_GENERATION_COUNT) return;
        FitBitmap(s, true);
        ++s.epoch;
        s.collectingGeneration = g;
        s.gens[g].traversalTime = 0;
        s.stepStart = Timing_Time();
        s.deadline = s.stepStart + s.targetFrameTime;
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
        GC_ClearGrayStack();
        s.marking = true;
        s.markedCount = 0;
        s.maxMarkGeneration = g;
        s.grayRead = 0;
        auto& set = s.gens[g].rememberedSet;
        for (int i = 0; i < set.Capacity(); ++i)
            if (auto* e = set.Slot(i)) GC_MarkGray(e->v, true);
    } else {
        FitBitmap(s, false);
        g = s.collectingGeneration;
        s.stepStart = Timing_Time();
        s.deadline = s.stepStart + s.targetFrameTime;
    }

    // 3. Extra roots of the cycle.
    ShadeRoots(s, g);

    // 4. Work to do before the clock is consulted.
    const int32_t live = s.table.live;
    if (s.lastLiveCount != -1)
        s.minWork = s.minWork * (1.0f - 0.02f) + static_cast<float>(std::max(0, live - s.lastLiveCount)) * 3.0f * 0.02f;
    s.lastLiveCount = live;

    // 5. Mark.
    int32_t processed = 0;
    while (s.grayRead < s.grayCount) {
        const GrayEntry entry = s.gray[s.grayRead];
        ++s.grayRead;
        if (entry.object == nullptr) continue;
        s.forceFlag = s.forceFlag || entry.force != 0;
        entry.object->Mark(s.bitmap, s.bitmapWords * 32);
        s.forceFlag = false;
        entry.object->flags &= ~OBJECT_FLAG_GRAY;
        ++processed;
        if (!finishNow && static_cast<float>(processed) >= s.minWork && (processed % 32) == 0) {
            const int64_t now = Timing_Time();
            if (now > s.deadline) {
                s.gens[g].traversalTime += now - s.stepStart;
                return;
            }
        }
    }
    GC_ClearGrayStack();

    // 6. Marking is done; the collector thread must have finished its batch
    // (also when the thread has just been switched off: its last batch is
    // taken back here).
    if (s.threadRunning.load(std::memory_order_relaxed)) {
        if (!finishNow && s.done.load(std::memory_order_acquire) != s.posted.load(std::memory_order_relaxed)) {
            s.gens[g].traversalTime += Timing_Time() - s.stepStart;
            return;
        }
        GC_WaitForThread();
        GC_ProcessDecRefLists();
    }
    s.useThread = s.useThreadRequested;
    s.maxMarkGeneration = 5;

    // 7. Finalisers: a cycle that calls any ends without a sweep.
    if (Variable_FindId(nullptr, "@@Dispose@@") >= 0) {
        bool called = false;
        for (int32_t index = s.rangeStart; index < s.rangeEnd && index < s.table.capacity; ++index) {
            ZVObjectBase* object = s.table.slots[index];
            if (object == nullptr || BitSet(s, index) || object->generation > g) continue;
            if ((object->flags & OBJECT_FLAG_DISPOSED) != 0) continue;
            RValue* method = object->GetDisposeMethod();
            if (method == nullptr) continue;
            RValue fn;
            fn.bits = method->bits;
            fn.kind = method->kind;
            object->flags |= OBJECT_FLAG_DISPOSED;
            RValue result;
            JS_CallSelf(object, &result, &fn, 0, nullptr);
            fn.kind = VALUE_UNSET;  // raw copy, not owned
            called = true;
        }
        if (called) {
            GC_ClearGrayStack();
            s.marking = false;
            EmptyRange(s);
            return;
        }
    }

    // 8. Sweep.
    const bool useThread = ThreadInUse(s);
    GCGeneration& gen = s.gens[g];
    gen.objectsCollected = 0;
    s.dyingCount = 0;
    int32_t visited = 0;
    for (int32_t index = s.rangeStart; index < s.rangeEnd && index < s.table.capacity; ++index) {
        ZVObjectBase* object = s.table.slots[index];
        if (object == nullptr) continue;
        ++visited;
        if (!BitSet(s, index) && object->generation <= g) {
            if (object->tableIndex != index)
                DebugConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->tableIndex, index);
            ForgetObject(s, object);
            s.table.Release(index);
            object->tableIndex = -1;
            object->generation = 0;
            if (useThread) {
                object->PreFree();
                if (GrowArray(s.handover, s.handoverCapacity, s.handoverCount + 1))
                    s.handover[s.handoverCount++] = object;
            } else if (GrowArray(s.dying, s.dyingCapacity, s.dyingCount + 1)) {
                s.dying[s.dyingCount++] = object;
            }
            ++gen.objectsCollected;
        }
        if (visited >= s.liveAtStepStart) break;
    }
    if (!useThread) FreeSweptObjects(s);

    // 9. Hand the batch to the collector thread.
    if (useThread) {
        if (s.handoverCount > 0) {
            s.batchSize = s.handoverCount;
            s.posted.fetch_add(1, std::memory_order_release);
        } else {
            s.collectionTime.store(0, std::memory_order_relaxed);
        }
    }

    // 10-11. Promotion: remembered sets move up with their objects.
    if (g >= 2) {
        for (int r = g - 2; r >= 0; --r) {
            auto& set = s.gens[r].rememberedSet;
            for (int i = 0; i < set.Capacity(); ++i)
                if (auto* e = set.Slot(i)) s.gens[r + 1].AddRemembered(e->v);
            set.Clear();
        }
        CompactAndPromote(s, g);
    }

    // 12. Statistics.
    UpdateStatistics(s, g, gcFrame);
    s.marking = false;
    EmptyRange(s);
    s.stepCompleted = true;
}

void GC_Collect(int generation) {
    GCState& s = S();
    s.stepCompleted = false;
    if (!s.active || s.inCollect) return;
    if (!s.enabled && !s.requested) return;
    if (generation >= GC_GENERATION_COUNT) return;
    s.inCollect = true;
    bool finishNow = false;
    if (s.requested || generation >= 0) {
        if (s.marking) {
            GC_ClearGrayStack();
            s.marking = false;
            s.maxMarkGeneration = 5;
            EmptyRange(s);
        }
        finishNow = true;
    }
    s.requested = false;
    if (!s.marking) {
        if (generation >= 0) s.nextGeneration = generation;
        for (int i = 0; i < s.nextGeneration; ++i) {
            auto& set = s.gens[i].rememberedSet;
            if (set.Capacity() > 16 && set.Used() < set.Capacity() / 16) {
                int wanted = std::max(16, static_cast<int>(static_cast<float>(set.Used()) * 1.6666666f));
                set.SetCapacity(wanted);
            }
        }
    }
    GC_CollectGenerations(s.nextGeneration, s.gcFrame, finishNow);
    if (!s.marking) {
        const int collected = s.collectingGeneration;
        s.lastCollected = collected;
        Schedule(s, collected);
        ++s.gcFrame;
    }
    s.inCollect = false;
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
        if (s.pendingStores[i] != nullptr) s.pendingStores[i]->flags &= ~OBJECT_FLAG_STORE_PENDING;
    s.pendingCount = 0;
    s.nextGeneration = 0;
    s.gcFrame = 0;
    for (auto& gen : s.gens) {
        gen.rootCount = 0;
        const int capacity = gen.rememberedSet.Capacity();
        for (int i = 0; i < capacity; ++i)
            if (auto* e = gen.rememberedSet.Slot(i)) e->v->flags &= ~OBJECT_FLAG_REMEMBERED;
        gen.rememberedSet.Clear();
        gen.rememberedSet.SetCapacity(capacity);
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

void GC_ProcessDecRefLists() {
    GCState& s = S();
    for (int k = 0; k < OBJECT_KIND_COUNT; ++k) {
        if (s.threadHead[k] == nullptr) continue;
        ObjectBase_SpliceFree(k, s.threadHead[k], s.threadTail[k]);
        s.threadHead[k] = s.threadTail[k] = nullptr;
    }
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
    for (void* block = list.chainHead; block != nullptr;) {
        void* next = *static_cast<void**>(block);
        RValuePool_Release(block);
        block = next;
    }
    list.chainHead = list.chainTail = nullptr;
    list.count = 0;
    s.handoverCount = 0;
}

// ---------------------------------------------------------------------------
// Protect stack

void GC_PushProtected(ZVObjectBase* object) {
    GCState& s = S();
    if (!s.active) return;
    if (!GrowArray(s.protect, s.protectCapacity, s.protectCount + 1)) return;
    s.protect[s.protectCount++] = object;
}

void GC_PopProtected(int count) {
    GCState& s = S();
    if (count <= 0) return;
    s.protectCount = count >= s.protectCount ? 0 : s.protectCount - count;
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
    if (s.container == nullptr) s.container = new GCObjectContainer();
    return s.container;
}

ZVObjectBase* GC_GetObjectContainer() { return S().container; }

void GC_SetGlobalObject(ZVObjectBase* global) {
    GCState& s = S();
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
            for (int32_t i = 0; i < s.batchSize; ++i) {
                ZVObjectBase* object = s.handover[i];
                const int32_t kind = object->objectKind;
                if (!IsPooledKind(kind)) {
                    object->ThreadFree(false, &s.decref);
                    continue;
                }
                object->ThreadFree(false, &s.decref);
                object->prev = nullptr;
                object->next = s.threadHead[kind];
                if (object->next != nullptr)
                    object->next->prev = object;
                else
                    s.threadTail[kind] = object;
                s.threadHead[kind] = object;
            }
            s.done.store(done + 1, std::memory_order_release);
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
            Timing_Wait(sleep, false);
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
    s.thread->RequestQuit();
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
    for (int32_t i = 0; i < s.table.capacity; ++i) {
        ZVObjectBase* object = s.table.slots[i];
        if (object != nullptr && object->generation >= 0 && object->generation < GC_GENERATION_COUNT)
            ++stats.numObjectsInGeneration[object->generation];
    }
    return stats;
}

bool GC_IsMarking() { return S().marking; }
bool GC_StepCompleted() { return S().stepCompleted; }
int32_t GC_LiveCount() { return S().table.live; }
int32_t GC_TableCapacity() { return S().table.capacity; }

ZVObjectBase* GC_TableSlot(int32_t index) {
    GCState& s = S();
    return index >= 0 && index < s.table.capacity ? s.table.slots[index] : nullptr;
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
