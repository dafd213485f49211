/*
 * Implements the objects that scripts see: variables, prototype links, pooled reuse and the
 * collector's marking and freeing. A lookup goes by variable id to the own map, then along the
 * prototypes; GetSlot prefers a dense slot array that covers the id. Alloc takes an object from
 * its kind's free list or builds one, and registers it with the collector. Free or ThreadFree
 * empties it; pooled kinds may then return to their list, others are deleted. The variable stamp
 * changes whenever value blocks may leave a map, so slots remembered under an old stamp go unused.
 */
#include "core/ObjectBase.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ScratchArena.h"
#include "core/ScriptRef.h"
#include "core/VariableNames.h"

DefaultPropertyHooks g_DefaultPropertyHooks;

namespace {

// Heads of the per-kind free lists (main thread only).
ZVObjectBase* g_freeLists[OBJECT_KIND_COUNT] = {};

// Cached by JS_GetObjectPrototype and cleared by JS_ForgetObjectPrototype. It is not in the
// registry of prototype caches further down, so JS_ForgetPrototypeCaches leaves it alone.
ZVObjectBase* g_objectPrototype = nullptr;

// Source of variable stamps. The collector's thread frees contents too, so
// the counter is atomic; only uniqueness matters, not ordering.
std::atomic<uint64_t> g_variableStamps{0};

// Writes only the payload and the kind; the flags stay as they were. It releases nothing, so a
// value that holds a reference must go through RValue_Destroy first.
void SetUndefined(RValue* v) {
    v->bits = 0;
    v->kind = VALUE_UNDEFINED;
}

// A fresh map block of the given kind and payload 0.
RValue* NewBlock(uint32_t kind) {
    auto* v = static_cast<RValue*>(RValuePool_Alloc());
    v->bits = 0;
    v->flags = 0;
    v->kind = kind;
    return v;
}

// Hands a value found on the chain to the caller, replacing a "Property"
// accessor by its getter's result.
RValue* ResolveAccessor(ZVObjectBase* self, RValue* v) {
    // An accessor is stored as an ordinary struct value, so the kind of the object it points at is
    // what tells it apart. The null test must come before that object is read.
    if (v->Kind() == VALUE_STRUCT && v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_PROPERTY) {
        // The result lives in the frame scratch arena: valid, and keeping
        // what it holds alive, until the arena's next reset.
        RValue* out = ScratchArena_AllocValue();
        if (out == nullptr) return Array_Sink();  // out of memory: an undefined value
        // The getter runs with self, the object the lookup began at, even when the accessor was
        // found on a prototype. One shared accessor can therefore answer for many objects.
        Accessor_CallGetter(v->obj, self, out, ACCESSOR_WHOLE_VALUE);
        return out;
    }
    return v;
}

// Setting each slot to undefined after its release means that a second pass over the array finds
// no reference to drop twice. The array itself still belongs to the caller.
void ReleaseSlotValues(RValue* slots, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        RValue_Destroy(&slots[i]);
        SetUndefined(&slots[i]);
    }
}

// Free and ThreadFree leave objects of these kinds allocated so that a free list can take them.
// Objects of other kinds are deleted there, so callers must not touch them afterwards.
bool IsPooledKind(int32_t kind) {
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

ZVObjectBase::ZVObjectBase(uint32_t slotCount_, uint32_t defaultSlotKind_)
    : slotCount(slotCount_),
      slotCapacity(slotCount_),
      defaultSlotKind(defaultSlotKind_),
      varStamp(NewVariableStamp()) {}

// fetch_add returns the old count, so the first stamp is 0 + 1 = 1 and 0 stays free to mean no
// stamp.
uint64_t ZVObjectBase::NewVariableStamp() { return g_variableStamps.fetch_add(1, std::memory_order_relaxed) + 1; }

// Also runs on objects that Free has already emptied: the slots and weak references are then null,
// and a map that was kept has no entries left to release. The PreFree call below reaches this
// class's version even for a subclass, because a virtual call in a destructor does not go down to
// a derived class.
ZVObjectBase::~ZVObjectBase() {
    ForgetVariableSlots();
    // Objects still known to the collector leave its table and lists first.
    GC_UnregisterObject(this);
    // The map does not own the blocks its entries point at, so they go back to the pool one by one
    // before the map is deleted.
    if (vars != nullptr) {
        for (int i = 0; i < vars->Capacity(); ++i) {
            auto* e = vars->Slot(i);
            if (e == nullptr) continue;
            RValue_Destroy(e->v);
            SetUndefined(e->v);
            RValuePool_Release(e->v);
        }
        delete vars;
        vars = nullptr;
    }
    if (slots != nullptr) {
        ReleaseSlotValues(slots, slotCount);
        MemFree(slots);
        slots = nullptr;
    }
    // A weak reference must never keep pointing at a deleted object.
    PreFree();
    slotCount = 0;
    prototype = nullptr;
}

void ZVObjectBase::RegisterWithCollector() { GC_RegisterObject(this); }

ZVObjectBase* ZVObjectBase::Alloc(uint32_t slotCount, uint32_t defaultSlotKind, int32_t objectKind,
                                  bool allocateSlots) {
    ZVObjectBase* obj = nullptr;
    // A kind outside the table has no free list, so such a request falls through to a new object.
    if (objectKind >= 0 && objectKind < OBJECT_KIND_COUNT) obj = g_freeLists[objectKind];
    if (obj != nullptr) {
        // Freed objects come back in no order of address, so each would be a
        // cache miss when taken, and its map and entries more. They are loaded
        // ahead along the list instead: the object after the next, the next
        // one's map (the next object was loaded by the last call) and this
        // one's entries (its map was).
        if (ZVObjectBase* following = obj->next) {
            if (ZVObjectBase* after = following->next) {
                // An object is 128 bytes, so two prefetches 64 bytes apart cover it. The 1 asks
                // for the line in order to write to it, which the reset below does when that
                // object is taken.
                __builtin_prefetch(after, 1);
                __builtin_prefetch(reinterpret_cast<const char*>(after) + 64, 1);
            }
            if (following->vars != nullptr) __builtin_prefetch(following->vars, 1);
        }
        if (obj->vars != nullptr)
            if (const auto* entries = obj->vars->Elements()) {
                __builtin_prefetch(entries, 1);
                __builtin_prefetch(reinterpret_cast<const char*>(entries) + 64, 1);
            }
        // The map may be the one from the object's previous life, so a slot remembered under the
        // old stamp must stop matching before new variables go in.
        obj->ForgetVariableSlots();
        g_freeLists[objectKind] = obj->next;
        if (obj->next != nullptr) obj->next->prev = nullptr;
        if (slotCount > obj->slotCapacity) {
            if (allocateSlots && obj->slots != nullptr) {
                auto* grown = static_cast<RValue*>(MemRealloc(obj->slots, sizeof(RValue) * slotCount));
                if (grown != nullptr) {
                    std::memset(static_cast<void*>(grown + obj->slotCapacity), 0,
                                sizeof(RValue) * (slotCount - obj->slotCapacity));
                    obj->slots = grown;
                }
            }
            obj->slotCapacity = slotCount;
        }
        obj->slotCount = slotCount;
        obj->defaultSlotKind = defaultSlotKind;
        // What the last user left is reset field by field, since no constructor runs on a reused
        // object. The object kind needs no reset because the list holds one kind only.
        obj->next = obj->prev = nullptr;
        obj->prototype = nullptr;
        obj->markEpoch = 0;
        obj->getOwnProperty = nullptr;
        obj->deleteProperty = nullptr;
        obj->defineOwnProperty = nullptr;
        if (defaultSlotKind != VALUE_UNDEFINED && obj->slots != nullptr)
            for (uint32_t i = 0; i < slotCount; ++i) obj->slots[i].kind = defaultSlotKind;
    } else {
        // Every field has its initialiser: the block need not be cleared first.
        void* block = MemAllocNoClear(sizeof(ZVObjectBase));
        // If the allocator gives no block, the ordinary new is tried instead. The constructor sets
        // the counts, the default kind and a fresh stamp; the remaining fields come from their
        // initialisers in the class.
        obj = block != nullptr ? ::new (block) ZVObjectBase(slotCount, defaultSlotKind)
                               : new ZVObjectBase(slotCount, defaultSlotKind);
        obj->objectKind = objectKind;
    }
    if (allocateSlots && obj->slots == nullptr && slotCount > 0) {
        obj->slots = static_cast<RValue*>(MemCalloc(slotCount, sizeof(RValue)));
        if (obj->slots == nullptr) {
            // Without an array the object still works: with slots null, GetSlot turns to the
            // variable map for every id.
            obj->slotCount = obj->slotCapacity = 0;
        } else {
            obj->slotCapacity = slotCount;
            if (defaultSlotKind != VALUE_UNDEFINED)
                for (uint32_t i = 0; i < slotCount; ++i) obj->slots[i].kind = defaultSlotKind;
        }
    }
    // A plain assignment rather than an or, so that marks from an earlier life, such as the
    // disposed flag, are dropped.
    obj->flags = OBJECT_FLAG_EXTENSIBLE;
    GC_RegisterObject(obj);
    return obj;
}

void ZVObjectBase::DeletePooled() {
    while (DeleteOnePooled()) {
    }
}

// Deletes from the first list that has an object, in order of kind. The object is unlinked before
// the delete so that the list head does not point at freed memory.
bool ZVObjectBase::DeleteOnePooled() {
    for (int k = 0; k < OBJECT_KIND_COUNT; ++k) {
        ZVObjectBase* obj = g_freeLists[k];
        if (obj == nullptr) continue;
        g_freeLists[k] = obj->next;
        if (obj->next != nullptr) obj->next->prev = nullptr;
        obj->next = obj->prev = nullptr;
        delete obj;
        return true;
    }
    return false;
}

// Walks the whole list, so the cost grows with the number of pooled objects.
int ZVObjectBase::PooledCount(int objectKind) {
    if (objectKind < 0 || objectKind >= OBJECT_KIND_COUNT) return 0;
    int n = 0;
    for (ZVObjectBase* o = g_freeLists[objectKind]; o != nullptr; o = o->next) ++n;
    return n;
}

// Pushes a freed object of a pooled kind at the head of its free list.
void ObjectBase_PushFree(ZVObjectBase* obj) {
    const int32_t k = obj->objectKind;
    // The newest object goes to the front and Alloc takes from the front, so the object freed last
    // is reused first. Its contents must have been released by then.
    obj->prev = nullptr;
    obj->next = g_freeLists[k];
    if (obj->next != nullptr) obj->next->prev = obj;
    g_freeLists[k] = obj;
}

// Puts a chain of objects (linked through next, tail given) in front of a
// kind's free list.
void ObjectBase_SpliceFree(int32_t kind, ZVObjectBase* head, ZVObjectBase* tail) {
    if (head == nullptr || kind < 0 || kind >= OBJECT_KIND_COUNT) return;
    // Only the two ends are joined here; the links inside the chain are the caller's work, and
    // tail must be set whenever head is. Splicing X, Y in front of A, B gives X, Y, A, B.
    tail->next = g_freeLists[kind];
    if (tail->next != nullptr) tail->next->prev = tail;
    head->prev = nullptr;
    g_freeLists[kind] = head;
}

// ---------------------------------------------------------------------------
// Variables

void ZVObjectBase::CreateVariableMap() {
    // Starts at capacity 8, the largest that FreeContents lets an object keep for its next use.
    if (vars == nullptr) vars = new VariableMap(8);
}

RValue* ZVObjectBase::GetVariableRef(int id) {
    CreateVariableMap();
    // The receiver itself is passed on, so a "Property" accessor in its own map is run rather than
    // returned. GetOwnVariableRef returns the accessor value as it is.
    if (auto* e = vars->Find(id)) return ResolveAccessor(this, e->v);
    for (ZVObjectBase* p = prototype; p != nullptr; p = p->prototype) {
        if (p->vars == nullptr) continue;
        // The result points into the prototype's own value, not a copy, so a write through it
        // changes what every object sharing that prototype sees. Code that means to store on this
        // object uses GetOwnVariableRef or GetSlot.
        if (auto* e = p->vars->Find(id)) return ResolveAccessor(this, e->v);
    }
    RValue* v = NewBlock(defaultSlotKind);
    // Adding an entry needs no new stamp: the blocks already in the map keep their addresses even
    // if the table grows.
    vars->Insert(id, v);
    return v;
}

RValue* ZVObjectBase::GetOwnVariableRef(int id) {
    CreateVariableMap();
    if (auto* e = vars->Find(id)) return e->v;
    RValue* v = NewBlock(defaultSlotKind);
    vars->Insert(id, v);
    return v;
}

RValue* ZVObjectBase::GetSlot(int id) {
    // The sign is tested before the cast, since a negative id would turn into a huge unsigned one.
    // With slotCount 10, ids 0 to 9 use the array and id 10 goes to the map.
    if (slots != nullptr && id >= 0 && static_cast<uint32_t>(id) < slotCount) return &slots[id];
    return GetOwnVariableRef(id);
}

RValue* ZVObjectBase::FindVariable(int id) {
    if (vars == nullptr) return nullptr;
    auto* e = vars->Find(id);
    return e != nullptr ? e->v : nullptr;
}

RValue* ZVObjectBase::FindOrAddSlotByName(ZVObjectBase* object, const char* name) {
    if (object == nullptr || name == nullptr) return nullptr;
    // Gives the name a variable id if it has none, so even a plain read through this call can add
    // to the name table.
    return object->GetSlot(Variable_GetOrAddId(name));
}

RValue* ZVObjectBase::FindSlotByName(ZVObjectBase* object, const char* name) {
    if (object == nullptr || name == nullptr) return nullptr;
    const int id = Variable_FindId(nullptr, name);
    if (id < 0) return nullptr;
    // A name known elsewhere but absent from this object still gets an entry here, because GetSlot
    // creates one in the map. HasOwnVariable is the way to ask without creating anything.
    return object->GetSlot(id);
}

bool ZVObjectBase::HasOwnVariable(const char* name) {
    if (vars == nullptr || name == nullptr) return false;
    const int id = Variable_FindId(nullptr, name);
    if (id < 0) return false;
    RValue* v = FindVariable(id);
    // An entry may exist without having been given a value, since GetOwnVariableRef creates one of
    // the default kind on a mere lookup. An unset entry therefore counts as absent.
    return v != nullptr && v->Kind() != VALUE_UNSET;
}

// ---------------------------------------------------------------------------
// Named-property setters

RValue* ZVObjectBase::PrepareNamedSlot(const char* name) {
    // Tested before the name is looked up, so a refused store neither registers a name nor leaves
    // an empty entry behind.
    if (!IsExtensible() || name == nullptr) return nullptr;
    RValue* slot = GetSlot(Variable_GetOrAddId(name));
    // The old value is released but the slot is not reset, so the setter that asked for it must
    // write payload, kind and flags before anything reads it.
    RValue_Destroy(slot);
    return slot;
}

void ZVObjectBase::AddString(const char* name, const char* text, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(name);
    if (slot == nullptr) return;
    RValue_InitString(slot, text);
    slot->flags = propertyFlags;
}

void ZVObjectBase::AddRValue(const char* name, const RValue* value, uint32_t propertyFlags) {
    if (value == nullptr) return;
    // Copy first: the value may be the very slot being replaced.
    RValue copy;
    GC_PushProtected(this);
    copy.InitCopy(*value);
    GC_PopProtected(1);
    RValue* slot = PrepareNamedSlot(name);
    if (slot == nullptr) return;  // the copy releases its reference
    // The reference moves from the copy to the slot, so no count changes. Marking the copy unset
    // afterwards keeps its destructor from releasing what the slot now owns.
    slot->bits = copy.bits;
    slot->kind = copy.kind;
    slot->flags = propertyFlags;
    copy.bits = 0;
    copy.kind = VALUE_UNSET;
}

void ZVObjectBase::AddInt(const char* name, int value, uint32_t propertyFlags) {
    // A double holds every 32-bit int exactly, so nothing is lost. AddInt64 keeps a kind of its
    // own because a double is exact only up to 2 to the power 53.
    AddReal(name, static_cast<double>(value), propertyFlags);
}

void ZVObjectBase::AddReal(const char* name, double value, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(name);
    if (slot == nullptr) return;
    slot->real = value;
    slot->kind = VALUE_NUMBER;
    slot->flags = propertyFlags;
}

void ZVObjectBase::AddObject(const char* name, ZVObjectBase* object, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(name);
    if (slot == nullptr) return;
    slot->obj = object;
    slot->kind = VALUE_STRUCT;
    slot->flags = propertyFlags;
    // The collector has to learn of a reference stored into an object it may already have marked,
    // so the barrier follows the store.
    GC_WriteBarrier(this, object);
}

void ZVObjectBase::AddPtr(const char* name, void* pointer, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(name);
    if (slot == nullptr) return;
    slot->ptr = pointer;
    slot->kind = VALUE_PTR;
    slot->flags = propertyFlags;
}

void ZVObjectBase::AddInt64(const char* name, int64_t value, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(name);
    if (slot == nullptr) return;
    slot->i64 = value;
    slot->kind = VALUE_INT64;
    slot->flags = propertyFlags;
}

void ZVObjectBase::AddBool(const char* name, int value, uint32_t propertyFlags) {
    RValue* slot = PrepareNamedSlot(name);
    if (slot == nullptr) return;
    // Booleans keep their payload in the real field, as numbers do; only the kind differs. A value
    // of 1 is stored as 1.0.
    slot->real = static_cast<double>(static_cast<uint8_t>(value));
    slot->kind = VALUE_BOOL;
    slot->flags = propertyFlags;
}

// ---------------------------------------------------------------------------
// Marking

bool ZVObjectBase::Mark(uint32_t* bitmap, int bitCount) {
    // A refusal ends the work here, which also stops cycles: an object reached again after it was
    // marked does not walk its references a second time.
    if (!GC_BeginMark(this, bitmap, bitCount)) return false;
    // References are shaded for later rather than marked by recursion, so a long prototype chain
    // does not deepen the call stack.
    GC_MarkGray(prototype, false);
    // Only values that hold an object are handed on; most hold numbers.
    auto markValue = [this](const RValue* v) {
        const uint32_t k = v->Kind();
        if (k == VALUE_ARRAY || k == VALUE_STRUCT || k == VALUE_ACCESSOR) GC_MarkValue(v, this);
    };
    if (vars != nullptr) vars->ForEach([&](const VariableMap::Element& e) { markValue(e.v); });
    if (slots != nullptr)
        for (uint32_t i = 0; i < slotCount; ++i) markValue(&slots[i]);
    // The weak references that target this object are shaded along with it, so the pointers in the
    // list stay usable for PreFree.
    for (uint32_t i = 0; i < weakRefCount; ++i) GC_MarkGray(weakRefs[i], false);
    return true;
}

void ZVObjectBase::MarkOnlyThis(uint32_t* bitmap, int bitCount) { GC_MarkOnlyThis(this, bitmap, bitCount); }

void ZVObjectBase::MarkOnlyChildren(uint32_t* bitmap, int bitCount) {
    if (prototype != nullptr) prototype->MarkOnlyThis(bitmap, bitCount);
    auto visit = [&](const RValue* v) {
        const uint32_t k = v->Kind();
        // Goes one level deep and marks the objects alone, not what they reference. Array values
        // are passed over here, unlike in Mark.
        if ((k == VALUE_STRUCT || k == VALUE_ACCESSOR) && v->obj != nullptr) v->obj->MarkOnlyThis(bitmap, bitCount);
    };
    if (vars != nullptr)
        for (int i = 0; i < vars->Capacity(); ++i)
            if (auto* e = vars->Slot(i)) visit(e->v);
    if (slots != nullptr)
        for (uint32_t i = 0; i < slotCount; ++i) visit(&slots[i]);
}

// ---------------------------------------------------------------------------
// Freeing

void ZVObjectBase::Free(bool keepMap) {
    // The weak references are cut first, so none of them leads to an object whose contents are
    // half released.
    PreFree();
    FreeContents(keepMap, nullptr);
    if (!IsPooledKind(objectKind)) delete this;
}

void ZVObjectBase::ThreadFree(bool keepMap, DecRefList* list) {
    FreeContents(keepMap, list);
    if (!IsPooledKind(objectKind)) delete this;
}

void ZVObjectBase::PreFree() {
    // Each weak reference loses its target before the list that names it is freed. The reset of
    // pointer and count lets this run again from the destructor with nothing to do.
    for (uint32_t i = 0; i < weakRefCount; ++i)
        if (weakRefs[i] != nullptr) weakRefs[i]->target = nullptr;
    MemFree(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
}

void ZVObjectBase::FreeContents(bool keepMap, DecRefList* list) {
    // The value blocks and the slot array go: no remembered slot stays valid.
    ForgetVariableSlots();
    if (slots != nullptr) {
        bool handedOver = false;
        if (list != nullptr) {
            // String and array references are dropped on the main thread; the
            // slot block stays allocated until then.
            for (uint32_t i = 0; i < slotCount; ++i) {
                const uint32_t k = slots[i].Kind();
                if (k == VALUE_STRING || k == VALUE_ARRAY) {
                    // The value stays in its slot until the main thread drops it, which is why it
                    // is not set to undefined here and why the array may not be freed below.
                    list->AddValue(&slots[i], 0);
                    handedOver = true;
                } else {
                    RValue_Destroy(&slots[i]);
                    SetUndefined(&slots[i]);
                }
            }
            // One string or array in the slots is enough to hold back the whole block. With slots
            // of number, string, number, the numbers are released now and the block waits for the
            // string.
            if (handedOver) list->AddDeferredBlock(slots);
        } else {
            ReleaseSlotValues(slots, slotCount);
        }
        if (!handedOver) MemFree(slots);
        slots = nullptr;
    }
    slotCount = 0;
    slotCapacity = 0;
    if (vars != nullptr) {
        // A map that never outgrew its first capacity is kept for the next life of the object; a
        // larger one is deleted, so pooled objects do not hold on to big tables.
        const bool keep = keepMap && vars->Capacity() <= 8;
        // Each entry is visited once: its value block goes back, and, for a
        // map that stays for the object's next use, the entry is marked empty
        // as it is passed (the rest of the array is already empty; what the
        // next user stores overwrites the stale bytes). On this thread the
        // blocks are chained as they are passed and go back to the pool as
        // one chain.
        void* chainHead = nullptr;
        void* chainTail = nullptr;
        int64_t chainCount = 0;
        auto release = [list, &chainHead, &chainTail, &chainCount](VariableMap::Element& e) {
            RValue* v = e.v;
            const uint32_t k = v->Kind();
            if (list != nullptr && (k == VALUE_STRING || k == VALUE_ARRAY)) {
                // Strings and arrays leave with their block, so the block is not chained here as
                // well; doing both would hand it back twice.
                list->AddValue(v, 1);
            } else {
                RValue_Destroy(v);
                SetUndefined(v);
                if (list != nullptr) {
                    list->ChainBlock(v);
                } else {
                    *reinterpret_cast<void**>(v) = chainHead;
                    // The first word of a released block serves as its link, which is why the
                    // value is destroyed before it is overwritten. Passing A, B, C builds C, B, A
                    // with head C, tail A and count 3.
                    chainHead = v;
                    if (chainTail == nullptr) chainTail = v;
                    ++chainCount;
                }
            }
        };
        if (keep) {
            // Visits and empties the entries in one pass. The other branch leaves stale entries
            // behind, which is fine only because that map is deleted right after.
            vars->DrainEach(release);
        } else {
            for (int i = 0; i < vars->Capacity(); ++i)
                if (auto* e = vars->Slot(i)) release(*e);
        }
        // With a decref list the chain is empty at this point, since release gave its blocks to
        // the list.
        RValuePool_ReleaseChain(chainHead, chainTail, chainCount);
        if (!keep) {
            delete vars;
            vars = nullptr;
        }
    }
    prototype = nullptr;
}

namespace {
std::atomic<bool (*)()> g_runningQuery{nullptr};
}  // namespace

void ObjectBase_SetRunningQuery(bool (*running)()) { g_runningQuery.store(running); }

RValue* ZVObjectBase::GetDisposeMethod() {
    // Loaded once into a local, so the pointer tested for null is the same one that is called even
    // if the query is replaced meanwhile.
    bool (*running)() = g_runningQuery.load();
    if (running == nullptr || !running()) return nullptr;
    static int s_disposeId = -1;
    // Only a successful search is remembered. While the name has no id each call searches again,
    // so a name registered later is still found.
    if (s_disposeId < 0) {
        s_disposeId = Variable_FindId(nullptr, "@@Dispose@@");
        if (s_disposeId < 0) return nullptr;
    }
    RValue* v;
    // Looks at this object alone and does not follow the prototype. FindVariable is used rather
    // than GetSlot so that asking leaves no entry behind.
    if (slots != nullptr && static_cast<uint32_t>(s_disposeId) < slotCount)
        v = &slots[s_disposeId];
    else
        v = FindVariable(s_disposeId);
    if (v == nullptr || v->Kind() != VALUE_STRUCT) return nullptr;
    return v;
}

// ---------------------------------------------------------------------------
// Weak references

void ZVObjectBase::AddWeakRef(CWeakRef* weakRef) {
    if (weakRef == nullptr) return;
    for (uint32_t i = 0; i < weakRefCount; ++i)
        if (weakRefs[i] == weakRef) return;
    // The result goes into a separate pointer because a failed realloc leaves the old array
    // allocated; the list then stays as it was.
    auto* grown = static_cast<CWeakRef**>(MemRealloc(weakRefs, sizeof(CWeakRef*) * (weakRefCount + 1)));
    if (grown == nullptr) return;
    weakRefs = grown;
    weakRefs[weakRefCount++] = weakRef;
    GC_WriteBarrier(this, weakRef);
}

void ZVObjectBase::RemoveWeakRef(CWeakRef* weakRef) {
    for (uint32_t i = 0; i < weakRefCount;) {
        if (weakRefs[i] == weakRef) {
            // The last entry fills the gap and i stays put, so the moved entry is tested too.
            // Removing A from A, B, C gives C, B; the order of the list is not kept.
            weakRefs[i] = weakRefs[--weakRefCount];
        } else {
            ++i;
        }
    }
}

// ---------------------------------------------------------------------------
// Native structs and generic objects

void ObjectBase_SetAccessorMember(ZVObjectBase* proto, const char* name, ZVObjectBase* accessor) {
    // A builtin name already has an id of its own, and the member must sit under that id to be
    // found. Only other names go to the general table.
    int id = Variable_FindBuiltin(name);
    if (id < 0) id = Variable_GetOrAddId(name);
    RValue* slot = proto->GetSlot(id);
    RValue_Destroy(slot);
    // The slot is made a valid undefined value first, which is the final state when accessor is
    // null.
    slot->bits = 0;
    slot->flags = 0;
    slot->kind = VALUE_UNDEFINED;
    if (accessor != nullptr) {
        slot->obj = accessor;
        slot->kind = VALUE_STRUCT;
        GC_WriteBarrier(proto, accessor);
    }
}

void ZVObjectBase::InitNativeStruct(ZVObjectBase** prototypeCache, const char* className_,
                                    const char* prototypeClassName, const NativeStructProperty* properties,
                                    int count) {
    flags |= OBJECT_FLAG_EXTENSIBLE;
    getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
    deleteProperty = g_DefaultPropertyHooks.deleteProperty;
    defineOwnProperty = g_DefaultPropertyHooks.defineOwnProperty;
    className = className_;
    if (prototypeCache == nullptr) return;
    // The property table is read only while the cache is empty. Later structs sharing the cache
    // get the existing prototype, whatever table they pass.
    if (*prototypeCache == nullptr) {
        ZVObjectBase* proto = Struct_Create(nullptr);
        proto->flags |= OBJECT_FLAG_EXTENSIBLE;
        proto->prototype = nullptr;
        proto->className = prototypeClassName;
        proto->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
        for (int i = 0; i < count && properties != nullptr; ++i) {
            const NativeStructProperty& row = properties[i];
            // A row without a name is skipped and does not end the table; count alone sets its
            // length.
            if (row.name == nullptr) continue;
            ObjectBase_SetAccessorMember(proto, row.name, Accessor_Create(row.getter, row.setter));
        }
        // The prototype is made a root because the cache is a plain variable, not a reference held
        // by an object that gets marked.
        GC_AddRoot(proto);
        *prototypeCache = proto;
        JS_RegisterPrototypeCache(prototypeCache);
    }
    prototype = *prototypeCache;
    GC_WriteBarrier(this, prototype);
}

ZVObjectBase* JS_GetObjectPrototype() {
    if (g_objectPrototype == nullptr) {
        ZVObjectBase* proto = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        proto->flags |= OBJECT_FLAG_EXTENSIBLE;
        proto->prototype = nullptr;
        proto->className = "[[Object]]";
        proto->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
        // Cached before the toString function is created: if making that function asks for this
        // prototype, it gets this object instead of starting a second one.
        g_objectPrototype = proto;
        ZVObjectBase* fn = JS_CreateNativeFunction(Object_ToStringNative, 0, false);
        proto->AddObject("toString", fn, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
        GC_AddRoot(proto);
    }
    return g_objectPrototype;
}

ZVObjectBase* JS_PeekObjectPrototype() { return g_objectPrototype; }

void JS_ForgetObjectPrototype() { g_objectPrototype = nullptr; }

namespace {
// Registered prototype caches; main thread only.
std::vector<ZVObjectBase**>& PrototypeCaches() {
    static std::vector<ZVObjectBase**> caches;
    return caches;
}
}  // namespace

void JS_RegisterPrototypeCache(ZVObjectBase** cache) {
    if (cache == nullptr) return;
    auto& caches = PrototypeCaches();
    // A cache comes back here when its prototype is made again after JS_ForgetPrototypeCaches, so
    // the same address must not be added twice.
    for (ZVObjectBase** c : caches)
        if (c == cache) return;
    // The address is kept from now on and written to later, so the variable must live as long as
    // the program, as a static does.
    caches.push_back(cache);
}

void JS_ForgetPrototypeCaches() {
    // Only the cached pointers are cleared; the addresses stay registered, so a prototype made
    // later in the same variable is visited again.
    for (ZVObjectBase** c : PrototypeCaches()) *c = nullptr;
}

void JS_VisitPrototypeCaches(void (*visit)(void* context, ZVObjectBase* object), void* context) {
    for (ZVObjectBase** c : PrototypeCaches())
        if (*c != nullptr) visit(context, *c);
}

void JS_InitGenericObject(ZVObjectBase* object) {
    if (object == nullptr) return;
    object->flags |= OBJECT_FLAG_EXTENSIBLE;
    object->className = "Object";
    object->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
    object->deleteProperty = g_DefaultPropertyHooks.deleteProperty;
    object->defineOwnProperty = g_DefaultPropertyHooks.defineOwnProperty;
    ZVObjectBase* proto = JS_GetObjectPrototype();
    if (proto == object) return;  // the prototype itself is being made
    object->prototype = proto;
    GC_WriteBarrier(object, proto);
}
