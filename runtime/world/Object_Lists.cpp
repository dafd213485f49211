/*
 * Turns the event maps of the object definitions into lists of object indices by event type and
 * subtype, and into a set of unordered collision pairs. Object_CreateEventLists fills both from
 * the maps as they stand, so it has to run after events have been read and inherited, and again
 * when they change. The collision queries at the end do not share one source: two read the stored
 * set, while Object_CollisionPairs walks the maps itself.
 */
#include "world/Object_Lists.h"

#include <unordered_set>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "data/io/GameHeader.h"
#include "world/Event.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"

EventObjectList g_EventLists[EVENT_LIST_TYPES][EVENT_LIST_SUBTYPES];

namespace {
constexpr int kTypes = EVENT_LIST_TYPES;
constexpr int kSubtypes = EVENT_LIST_SUBTYPES;
// Per type, whether any of its lists holds an object: counted whenever the
// lists are rebuilt or freed, the only places they change.
bool g_anyListed[kTypes] = {};

void CountListed() {
    for (int t = 0; t < kTypes; ++t) {
        g_anyListed[t] = false;
        for (int s = 0; s < kSubtypes && !g_anyListed[t]; ++s) g_anyListed[t] = g_EventLists[t][s].count > 0;
    }
}
std::unordered_set<uint64_t>* g_pairs = nullptr;

// Grows by five entries when full, so a sixth object raises the capacity from 5 to 10. Rebuilds
// only reset count, which lets the array be reused.
void Append(EventObjectList& list, int object) {
    if (list.count >= list.capacity) {
        list.capacity = list.count + 5;
        list.objects = static_cast<int*>(MemRealloc(list.objects, static_cast<size_t>(list.capacity) * sizeof(int)));
    }
    list.objects[list.count++] = object;
}

// Clears every count of the type, then lists subtypes 0..last in index order.
void BuildRow(int type, int last) {
    // The whole row is reset, not just 0..last, so no subtype keeps indices from an earlier build.
    for (int s = 0; s < kSubtypes; ++s) g_EventLists[type][s].count = 0;
    const int count = Object_GetCount();
    for (int s = 0; s <= last; ++s)
        for (int i = 0; i < count; ++i) {
            const CObjectDef* def = Object_Get(i);
            if (def != nullptr && def->HasEvent(type, s)) Append(g_EventLists[type][s], i);
        }
}

// The larger index goes in the high half, so (3, 7) and (7, 3) give the same key.
uint64_t PairKey(int a, int b) {
    const uint32_t hi = static_cast<uint32_t>(a > b ? a : b);
    const uint32_t lo = static_cast<uint32_t>(a > b ? b : a);
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

void CreateColPairs() {
    const int64_t start = Timing_Time();
    if (g_pairs == nullptr) g_pairs = new std::unordered_set<uint64_t>();
    g_pairs->clear();
    const int count = Object_GetCount();
    // Pairs are stored only when an object is managed, the header asks for them or an object uses
    // physics. Otherwise the set stays empty and Object_IsCollisionPair is false for all pairs,
    // though the collision flags below are still set.
    bool pairMode = Object_AnyManaged() || ((g_GameDataFile.functionUsage >> FUNCTION_USAGE_COLLISION_PAIRS) & 1u) != 0;
    for (int i = 0; i < count && !pairMode; ++i) {
        const CObjectDef* def = Object_Get(i);
        if (def != nullptr && def->usesPhysics) pairMode = true;
    }
    int counted = 0;
    for (int i = 0; i < count; ++i) {
        CObjectDef* def = Object_Get(i);
        if (def == nullptr) continue;
        bool any = false;
        for (auto& [key, ev] : def->events) {
            // A key holds the event type in its high 32 bits and the subtype in the low 32; for a
            // collision the subtype is the other object's index.
            if ((key >> 32) != EVENT_COLLISION) continue;
            const int t = static_cast<int32_t>(key & 0xffffffff);
            any = true;
            def->flags |= OBJECT_FLAG_IN_COLLISION;
            if (CObjectDef* target = Object_Get(t)) target->flags |= OBJECT_FLAG_IN_COLLISION;
            if (pairMode) g_pairs->insert(PairKey(i, t));
        }
        if (any && pairMode) ++counted;
    }
    const int64_t us = Timing_Time() - start;
    // The integer division drops part milliseconds before the seconds are formed: 2500
    // microseconds print as 0.002 seconds.
    DebugConsole->Output(
        "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d final size %d\n",
        static_cast<double>(us / 1000) / 1000.0, static_cast<long long>(us), count, 0, counted, 0,
        static_cast<int>(g_pairs->size()));
}
}  // namespace

void Object_CreateEventLists() {
    const int count = Object_GetCount();
    for (int type : {EVENT_CREATE, EVENT_DESTROY}) {
        g_EventLists[type][0].count = 0;
        for (int i = 0; i < count; ++i) {
            const CObjectDef* def = Object_Get(i);
            if (def != nullptr && def->HasEvent(type, 0)) Append(g_EventLists[type][0], i);
        }
    }
    BuildRow(EVENT_ALARM, 12);
    BuildRow(EVENT_STEP, 16);
    // Collision lists are emptied and not filled: collisions are looked up as pairs instead.
    for (int s = 0; s < kSubtypes; ++s) g_EventLists[EVENT_COLLISION][s].count = 0;
    BuildRow(EVENT_KEYBOARD, 128);
    BuildRow(EVENT_MOUSE, 128);
    BuildRow(EVENT_OTHER, 128);
    BuildRow(EVENT_DRAW, 77);
    BuildRow(EVENT_KEYPRESS, 128);
    BuildRow(EVENT_KEYRELEASE, 128);
    BuildRow(EVENT_GESTURE, 128);
    g_EventLists[EVENT_PRECREATE][0].count = 0;
    for (int i = 0; i < count; ++i) {
        const CObjectDef* def = Object_Get(i);
        if (def != nullptr && def->HasEvent(EVENT_PRECREATE, 0)) Append(g_EventLists[EVENT_PRECREATE][0], i);
    }
    // Must follow the last Append, or a type's flag would describe the previous lists.
    CountListed();
    CreateColPairs();
}

void Object_FreeEventLists() {
    for (auto& row : g_EventLists)
        for (auto& list : row) {
            MemFree(list.objects);
            // Pointer, count and capacity are reset together, so a later Append allocates afresh
            // instead of writing to freed memory.
            list = EventObjectList{};
        }
    CountListed();
    delete g_pairs;
    g_pairs = nullptr;
}

bool Object_AnyListed(int type) { return type >= 0 && type < kTypes && g_anyListed[type]; }

bool Object_IsCollisionPair(int a, int b) { return g_pairs != nullptr && g_pairs->count(PairKey(a, b)) != 0; }

int Object_CollisionPairCount() { return g_pairs == nullptr ? 0 : static_cast<int>(g_pairs->size()); }

// Returns the full number of pairs even when fewer fit: with capacity 2 and five pairs it writes
// four entries and returns 5. A null array only counts.
int Object_CollisionPairs(int32_t* pairs, int capacity) {
    // Every (object, collision subtype) of the event maps, each unordered
    // pair once, in object order.
    std::unordered_set<uint64_t> seen;
    int n = 0;
    const int count = Object_GetCount();
    for (int i = 0; i < count; ++i) {
        const CObjectDef* def = Object_Get(i);
        if (def == nullptr) continue;
        for (auto& [key, ev] : def->events) {
            if ((key >> 32) != EVENT_COLLISION) continue;
            const int t = static_cast<int32_t>(key & 0xffffffff);
            if (!seen.insert(PairKey(i, t)).second) continue;
            if (pairs != nullptr && n < capacity) {
                pairs[2 * n] = i < t ? i : t;
                pairs[2 * n + 1] = i < t ? t : i;
            }
            ++n;
        }
    }
    return n;
}
