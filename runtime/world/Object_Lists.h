// Per-event lists of the objects that have an event, walked by the event
// phases, and the table of collision pairs.
#pragma once
#include <cstdint>

struct EventObjectList {
    int count = 0;
    int capacity = 0;
    int* objects = nullptr;
};

// Rebuilds every event list and the collision pairs from the event maps.
void Object_CreateEventLists();
void Object_FreeEventLists();
constexpr int EVENT_LIST_TYPES = 15;
constexpr int EVENT_LIST_SUBTYPES = 256;
// The lists by type and subtype, rebuilt by Object_CreateEventLists only.
// Read through Object_GetEventList: the phases look up lists every step,
// most of them empty, so the look-up is inline.
extern EventObjectList g_EventLists[EVENT_LIST_TYPES][EVENT_LIST_SUBTYPES];

// The list of (type, subtype); null outside 0..14 x 0..255.
inline const EventObjectList* Object_GetEventList(int type, int subtype) {
    if (static_cast<unsigned>(type) >= static_cast<unsigned>(EVENT_LIST_TYPES) ||
        static_cast<unsigned>(subtype) >= static_cast<unsigned>(EVENT_LIST_SUBTYPES))
        return nullptr;
    return &g_EventLists[type][subtype];
}
// Whether any list of the type holds an object (false outside 0..14): a
// phase whose types list nothing has no event to deliver.
bool Object_AnyListed(int type);
// Whether objects a and b form a collision pair (either order).
bool Object_IsCollisionPair(int a, int b);
int Object_CollisionPairCount();
// The pairs of object indices that a collision event joins (the smaller
// first), each once: up to capacity pairs into pairs (2 entries each); the
// number of pairs.
int Object_CollisionPairs(int32_t* pairs, int capacity);
