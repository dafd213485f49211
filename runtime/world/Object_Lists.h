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
// The list of (type, subtype); null outside 0..14 x 0..255.
const EventObjectList* Object_GetEventList(int type, int subtype);
// Whether any list of the type holds an object (false outside 0..14): a
// phase whose types list nothing has no event to deliver.
bool Object_AnyListed(int type);
// Whether objects a and b form a collision pair (either order).
bool Object_IsCollisionPair(int a, int b);
int Object_CollisionPairCount();
