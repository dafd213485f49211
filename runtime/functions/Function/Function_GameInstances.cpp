// The registrar of the game builtins and the instance builtins: creation,
// copying, change and destruction, existence, counts and look-ups, collision
// and position queries with their list forms, activation and deactivation.
// Each handler fetches its arguments, calls the instance command behind it
// and builds the result.
#include "functions/Function/Function_Game.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "data/DsList.h"
#include "script/BuiltinResult.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "script/Variable_BuiltIn.h"
#include "world/Collision.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace {

// The most arguments any handler here reads.
constexpr int kMaxArgs = 10;

// The arguments of a call as a handler reads them: those the caller passed,
// and undefined for each one up to `needed` that it left out. The copies
// borrow the caller's payloads and are never released here.
class CallArgs {
public:
    // The caller's array is used directly when it holds at least needed arguments, so the usual
    // call copies nothing. Otherwise the pad is set to undefined and the passed arguments are laid
    // over it: with needed 3 and argc 2, slots 0 and 1 are the caller's and slot 2 reads as
    // undefined. needed must not exceed kMaxArgs, because the pad has no more slots than that.
    CallArgs(int argc, RValue* args, int needed) : m_args(args) {
        if (argc >= needed && args != nullptr) return;
        for (RValue& v : m_pad) {
            v.bits = 0;
            v.flags = 0;
            v.kind = VALUE_UNDEFINED;
        }
        // A plain bit copy takes no reference on strings or structs, so the pad is valid only
        // while the caller's arguments are. Arguments past kMaxArgs are dropped here to stay
        // within the pad.
        for (int i = 0; i < argc && i < kMaxArgs && args != nullptr; ++i) RValue_CopyBits(&m_pad[i], &args[i]);
        m_args = m_pad;
    }
    // Members are destroyed after this body runs. Turning each slot undefined first makes sure
    // that a payload borrowed from the caller is not released through the pad.
    ~CallArgs() {
        for (RValue& v : m_pad) v.kind = VALUE_UNDEFINED;
    }
    // A member-wise copy would leave m_args pointing into the other object's pad, so copying is
    // ruled out.
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;
    // The pointer may lead into this object's own pad, so it must not outlive the CallArgs it came
    // from.
    RValue* operator*() const { return m_args; }

private:
    RValue* m_args;
    RValue m_pad[kMaxArgs];
};

// self and other can be null or an object of another kind than an instance, so the kind is checked
// before any instance field is read.
bool IsInstance(const CInstance* instance) {
    return instance != nullptr && instance->objectKind == OBJECT_KIND_INSTANCE;
}

// Neither marked for removal, deactivated nor destroy-pending.
bool IsUsable(const CInstance* instance) {
    return IsInstance(instance) && (instance->instanceFlags & INSTANCE_FLAGS_INACTIVE) == 0;
}

// Neither marked for removal nor destroy-pending (may be deactivated).
bool IsPresent(const CInstance* instance) {
    return IsInstance(instance) && (instance->instanceFlags & INSTANCE_FLAGS_GONE) == 0;
}

void SetReal(RValue& result, double value) { Builtin_SetNumber(result, value); }

// The old value of result is released before the reference replaces it. The id is written without
// a check, so the create handlers can pass -1 or -4 for a failed creation, and the script then
// gets a value of kind ref and not a real.
void SetRefId(RValue& result, int32_t id) {
    RValue_Destroy(&result);
    result.InitRef(id);
    result.flags = 0;
}

// ---- the rollback layer's managed objects ----

bool IsManaged(const CInstance* instance) {
    // The object pointer is tested before its flags are read, so an instance without an object
    // class simply counts as unmanaged.
    return IsInstance(instance) && instance->object != nullptr &&
           (instance->object->flags & OBJECT_FLAG_MANAGED) != 0;
}

// ---- place and movement ----

void F_place_free(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 2);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    SetReal(result, Instance_PlaceFree(self, x, y) ? 1.0 : 0.0);
}

void F_place_empty(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 3);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    // Without a third argument every object is tested. The count is asked of argc and not of the
    // padded slot, because an omitted argument would be there as undefined and would be fetched as
    // a number.
    const int target = argc == 3 ? ZVGI32(*a, 2) : TARGET_ALL;
    SetReal(result, Instance_PlaceEmpty(self, x, y, target) ? 1.0 : 0.0);
}

// -1 and -2 name self's and other's ids; false when that instance is absent.
bool ResolveSelfOther(int* target, CInstance* self, CInstance* other) {
    // target is both input and output: -1 with a self of id 100005 becomes 100005. On false it is
    // left as it was, still a special value, so callers must not go on to query with it.
    if (*target == TARGET_SELF) {
        if (!IsInstance(self)) return false;
        *target = self->id;
    } else if (*target == TARGET_OTHER) {
        if (!IsInstance(other)) return false;
        *target = other->id;
    }
    // Object indices, instance ids, -3 and -4 come through unchanged and count as resolved.
    return true;
}

void F_place_meeting(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    CallArgs a(argc, argv, 3);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    int target = ZVGI32(*a, 2);
    bool meets = false;
    // Target -4 never reaches the collision core, and neither does -1 or -2 when that instance is
    // absent; in those cases the answer stays 0.
    if (target != TARGET_NOONE && ResolveSelfOther(&target, self, other))
        meets = Instance_PlaceMeeting(self, x, y, target);
    SetReal(result, meets ? 1.0 : 0.0);
}

// The movement handlers from here to move_bounce_all act on self and write nothing to result, so a
// script sees whatever the caller had put there beforehand.
void F_move_snap(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 2);
    const float h = ZVGF(*a, 0), v = ZVGF(*a, 1);
    Instance_MoveSnap(self, h, v);
}

void F_move_towards_point(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 3);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1), speed = ZVGF(*a, 2);
    Instance_MoveTowardsPoint(self, x, y, speed);
}

// Shared body of the two move_contact builtins, which differ only in the flag passed on as all.
// MoveOutside and the two bounce handlers follow the same pattern.
void MoveContact(CInstance* self, int argc, RValue* argv, bool all) {
    CallArgs a(argc, argv, 2);
    const float direction = ZVGF(*a, 0), maxDistance = ZVGF(*a, 1);
    Instance_MoveContact(self, direction, maxDistance, all);
}
void F_move_contact_solid(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    MoveContact(self, argc, argv, false);
}
void F_move_contact_all(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    MoveContact(self, argc, argv, true);
}

void MoveOutside(CInstance* self, int argc, RValue* argv, bool all) {
    CallArgs a(argc, argv, 2);
    const float direction = ZVGF(*a, 0), maxDistance = ZVGF(*a, 1);
    Instance_MoveOutside(self, direction, maxDistance, all);
}
void F_move_outside_solid(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    MoveOutside(self, argc, argv, false);
}
void F_move_outside_all(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    MoveOutside(self, argc, argv, true);
}

void F_move_bounce_solid(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 1);
    Instance_Bounce(self, ZVGB(*a, 0), false);
}
void F_move_bounce_all(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 1);
    Instance_Bounce(self, ZVGB(*a, 0), true);
}

// ---- collision queries ----

// The list forms: the ds_list named by argument listArg receives the hits
// (appended after what it holds), the result is their number. A list that
// does not exist is reported by the look-up and leaves the result unset.
template <typename Query>
void ListResult(RValue& result, RValue* args, int listArg, float px, float py, Query query) {
    // The list is looked up before the query runs, so a missing list costs no collision work. args
    // must be the padded array of a CallArgs that covers listArg + 1, since the ordered flag is
    // read from the slot right after the list.
    CDS_List* list = DsList_Get(ZVGI32(args, listArg));
    if (list == nullptr) return;
    const bool ordered = ZVGB(args, listArg + 1);
    InstanceCollector hits;
    // The query's own return value is ignored in the list forms; the collector alone carries the
    // hits.
    query(&hits);
    // The number is that of the new hits only, not the length of the list. InstanceList_ToDsList
    // appends one entry for each hit, missing ones included, so the number equals what the list
    // grows by.
    SetReal(result, static_cast<double>(hits.hits.size()));
    InstanceList_ToDsList(hits, list, px, py, ordered);
}

void F_collision_point(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 5);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    const int target = ZVGI32(*a, 2);
    const bool precise = ZVGB(*a, 3), notme = ZVGB(*a, 4);
    // A null collector asks the core for a single instance as its return value. The list form
    // below calls the same core with a collector instead.
    Builtin_SetInstanceRef(result, Instance_CollisionPoint(self, x, y, target, precise, notme, nullptr));
}

void F_collision_point_list(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 7);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    const int target = ZVGI32(*a, 2);
    const bool precise = ZVGB(*a, 3), notme = ZVGB(*a, 4);
    // The list is argument 5 and the ordered flag argument 6, which is why 7 arguments are padded
    // above. Hits are ordered around the tested point itself.
    ListResult(result, *a, 5, x, y, [&](InstanceCollector* hits) {
        Instance_CollisionPoint(self, x, y, target, precise, notme, hits);
    });
}

// The shape builtins given by a box (rectangle, ellipse, line): arguments
// x1, y1, x2, y2, obj, prec, notme.
struct BoxQuery {
    // The corners go to the core as fetched and are not sorted here, so x1 may be greater than x2.
    // For a line they are its two ends, and which end comes first matters to the ordered list
    // form.
    float x1, y1, x2, y2;
    int target;
    bool precise, notme;
    float cx, cy;  // the centre, which orders the list forms
};
// Reads arguments 0 to 6, so the array must have been padded to at least 7. The circle has one
// argument fewer and needs its own fetch.
BoxQuery FetchBoxQuery(RValue* args) {
    BoxQuery q;
    q.x1 = ZVGF(args, 0);
    q.y1 = ZVGF(args, 1);
    q.x2 = ZVGF(args, 2);
    q.y2 = ZVGF(args, 3);
    q.target = ZVGI32(args, 4);
    q.precise = ZVGB(args, 5);
    q.notme = ZVGB(args, 6);
    // The halved sum gives the centre whichever corner comes first: 10 and 30 give 20, as do 30
    // and 10.
    q.cx = (q.x1 + q.x2) / 2.0f;
    q.cy = (q.y1 + q.y2) / 2.0f;
    return q;
}

// The circle is the ellipse of its bounding box.
BoxQuery FetchCircleQuery(RValue* args) {
    // Centre (50, 40) and radius 10 give the box (40, 30) to (60, 50). The radius takes the place
    // of two corner values, so target, precise and notme sit one slot earlier than in
    // FetchBoxQuery, at 3, 4 and 5.
    const float x = ZVGF(args, 0), y = ZVGF(args, 1), r = ZVGF(args, 2);
    BoxQuery q;
    q.x1 = x - r;
    q.y1 = y - r;
    q.x2 = x + r;
    q.y2 = y + r;
    q.target = ZVGI32(args, 3);
    q.precise = ZVGB(args, 4);
    q.notme = ZVGB(args, 5);
    // The centre is taken from the arguments and not worked out from the box, so no rounding from
    // adding and taking away the radius gets into the ordering.
    q.cx = x;
    q.cy = y;
    return q;
}

// The rectangle, circle, ellipse and line queries share their form: a box
// (or the line's two ends) fetched from the arguments, the core, and for the
// list form the ordering point: the centre, or the line's first end.
using BoxCore = CInstance* (*)(CInstance* self, float x1, float y1, float x2, float y2, int target, bool precise,
                               bool notme, InstanceCollector* collector);
using BoxFetch = BoxQuery (*)(RValue* args);

// Core, fetch and argument count are template parameters and not run-time ones, so each
// instantiation is a plain function with the handler signature and can stand in the registrar's
// table. argCount must cover every slot that fetch reads, as nothing checks the two against each
// other.
template <BoxCore core, BoxFetch fetch, int argCount>
void F_BoxQuery(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, argCount);
    const BoxQuery q = fetch(*a);
    Builtin_SetInstanceRef(result, core(self, q.x1, q.y1, q.x2, q.y2, q.target, q.precise, q.notme, nullptr));
}

// The list and the ordered flag are the last two arguments, so the list sits at argCount - 2: slot
// 7 of 9 for a rectangle, slot 6 of 8 for a circle. argCount is therefore the count of the single
// form plus 2.
template <BoxCore core, BoxFetch fetch, int argCount, bool fromFirstEnd>
void F_BoxQueryList(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, argCount);
    const BoxQuery q = fetch(*a);
    // The choice changes the order of the hits. On a line from (0, 0) to (100, 0), instances at x
    // 10 and x 60 come as 10, 60 when measured from the first end, but would come as 60, 10 from
    // the centre at 50.
    const float px = fromFirstEnd ? q.x1 : q.cx;
    const float py = fromFirstEnd ? q.y1 : q.cy;
    ListResult(result, *a, argCount - 2, px, py, [&](InstanceCollector* hits) {
        core(self, q.x1, q.y1, q.x2, q.y2, q.target, q.precise, q.notme, hits);
    });
}

// These constants give the instantiations the F_ names that the registrar uses like those of
// ordinary handlers.
constexpr auto F_collision_rectangle = F_BoxQuery<Instance_CollisionRectangle, FetchBoxQuery, 7>;
constexpr auto F_collision_rectangle_list = F_BoxQueryList<Instance_CollisionRectangle, FetchBoxQuery, 9, false>;
// The circle pairs the ellipse core with the circle fetch, hence 6 arguments where the ellipse
// takes 7.
constexpr auto F_collision_circle = F_BoxQuery<Instance_CollisionEllipse, FetchCircleQuery, 6>;
constexpr auto F_collision_circle_list = F_BoxQueryList<Instance_CollisionEllipse, FetchCircleQuery, 8, false>;
constexpr auto F_collision_ellipse = F_BoxQuery<Instance_CollisionEllipse, FetchBoxQuery, 7>;
constexpr auto F_collision_ellipse_list = F_BoxQueryList<Instance_CollisionEllipse, FetchBoxQuery, 9, false>;
constexpr auto F_collision_line = F_BoxQuery<Instance_CollisionLine, FetchBoxQuery, 7>;
// The only list form ordered from the first end, so that the hits follow the line away from its
// start.
constexpr auto F_collision_line_list = F_BoxQueryList<Instance_CollisionLine, FetchBoxQuery, 9, true>;

// ---- instance look-ups ----

void F_instance_find(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    CallArgs a(argc, argv, 2);
    const int target = ZVGI32(*a, 0);
    const int n = ZVGI32(*a, 1);
    CInstance* found = nullptr;
    // A negative n finds nothing and skips the walk. An n beyond the last usable instance also
    // ends with -4, because the iterator runs out before the count reaches it.
    if (n >= 0) {
        int count = 0;
        InstanceIterator it;
        it.Init(target, self, other, false);
        for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current()) {
            // Unusable instances are passed over without being counted. With A active, B
            // deactivated and C active, n 1 finds C. Each call walks from the start, so a script
            // that loops over n does quadratic work.
            if (!IsUsable(i)) continue;
            if (count == n) {
                found = i;
                break;
            }
            ++count;
        }
    }
    Builtin_SetInstanceRef(result, found);
}

void F_instance_exists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    CallArgs a(argc, argv, 1);
    // The kind is looked at before any number is fetched, so undefined or an array answers 0
    // without a conversion. An omitted argument is padded as undefined and takes the same way out.
    const uint32_t kind = (*a)[0].Kind();
    bool exists = false;
    if (kind != VALUE_UNDEFINED && kind != VALUE_ARRAY) {
        const int target = ZVGI32(*a, 0);
        InstanceIterator it;
        it.Init(target, self, other, false);
        // The first usable instance settles the answer. An object whose instances are all
        // deactivated, marked or destroy-pending counts as not existing.
        for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current()) {
            if (IsUsable(i)) {
                exists = true;
                break;
            }
        }
    }
    SetReal(result, exists ? 1.0 : 0.0);
}

void F_instance_number(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    CallArgs a(argc, argv, 1);
    const int target = ZVGI32(*a, 0);
    int count;
    // -1 and -2 name a single instance that only the handler knows, so they are counted here as 0
    // or 1. Instance_Number receives nothing but the target and could not resolve them.
    if (target == TARGET_SELF)
        count = IsUsable(self) ? 1 : 0;
    else if (target == TARGET_OTHER)
        count = IsUsable(other) ? 1 : 0;
    else
        count = Instance_Number(target);
    SetReal(result, count);
}

void F_instance_position(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 3);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    // The core gets only the point and the target, with no calling instance, unlike
    // Instance_Place, which also takes self.
    Builtin_SetInstanceRef(result, Instance_Position(x, y, ZVGI32(*a, 2), nullptr));
}

void F_instance_position_list(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 5);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    const int target = ZVGI32(*a, 2);
    ListResult(result, *a, 3, x, y, [&](InstanceCollector* hits) { Instance_Position(x, y, target, hits); });
}

void F_instance_nearest(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 3);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    Builtin_SetInstanceRef(result, Instance_Nearest(x, y, ZVGI32(*a, 2)));
}

void F_instance_furthest(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 3);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    Builtin_SetInstanceRef(result, Instance_Furthest(x, y, ZVGI32(*a, 2)));
}

void F_instance_place(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 3);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    Builtin_SetInstanceRef(result, Instance_Place(self, x, y, ZVGI32(*a, 2), nullptr));
}

void F_instance_place_list(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 5);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    const int target = ZVGI32(*a, 2);
    // The ordering point is the tested place (x, y) and not self's current position, so hits
    // nearest to where self would stand come first.
    ListResult(result, *a, 3, x, y, [&](InstanceCollector* hits) { Instance_Place(self, x, y, target, hits); });
}

// ---- creation, copy, change, destroy ----

// The struct of the optional fifth argument; anything else is refused and the
// instance is made without it.
ZVObjectBase* CreateVariables(int argc, RValue* args) {
    // argc is the caller's own count, not the padded one. Above 4 it also exceeds the 4 that the
    // create handlers ask for, so args is then the caller's array and slot 4 exists; the pad is
    // not involved.
    if (argc <= 4) return nullptr;
    const RValue& v = args[4];
    if (v.Kind() == VALUE_STRUCT && v.obj != nullptr) return v.obj;
    Error_Raise("argument 5 needs to be a struct");
    return nullptr;
}

void F_instance_create_depth(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 4);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1), depth = ZVGF(*a, 2);
    const int objectIndex = ZVGI32(*a, 3);
    ZVObjectBase* variables = CreateVariables(argc, *a);
    CInstance* made = Instance_CreateDepth(objectIndex, x, y, depth, nullptr, variables);
    SetRefId(result, made != nullptr ? made->id : -1);
}

void F_instance_create_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 4);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    const int objectIndex = ZVGI32(*a, 3);
    ZVObjectBase* variables = CreateVariables(argc, *a);
    CInstance* made;
    // The kind of the third argument picks the look-up: a string is taken as a layer name,
    // anything else is fetched as an integer layer id. A string holding digits is therefore still
    // a name.
    if ((*a)[2].Kind() == VALUE_STRING)
        made = Instance_CreateLayerByName(objectIndex, x, y, ZVGS(*a, 2), nullptr, variables);
    else
        made = Instance_CreateLayer(objectIndex, x, y, ZVGI32(*a, 2), nullptr, variables);
    SetRefId(result, made != nullptr ? made->id : TARGET_NOONE);
}

void F_instance_copy(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 1);
    const bool performEvents = ZVGB(*a, 0);
    // Room and self are both checked before an id is drawn or memory is allocated, so the early
    // exits leave nothing to undo.
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) {
        SetReal(result, -1.0);
        return;
    }
    if (!IsInstance(self)) {
        Error_Raise("current self is not an instance");
        SetReal(result, -1.0);
        return;
    }
    const int32_t newId = Instance_NextId();
    auto* copy = new CInstance(self->x, self->y, newId, self->object_index, false);
    copy->CopyFrom(self, true);
    // The id is set again after CopyFrom, so the copy keeps the one drawn for it whatever was
    // taken over from self. Two instances with one id could not be told apart by look-ups.
    copy->id = newId;
    // The copied flags say where self stands; the copy is on no layer and
    // joins the collision tree on its own.
    copy->instanceFlags &= ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_RTREE);
    // The flags have to be cleared before these two calls, so that the copy does not enter them
    // marked as already in the collision tree. From here on the copy is in the room's hands; the
    // handler never deletes it.
    room->AddInstance(copy);
    Collision_AddInstance(copy);
    // Pre-create runs before create, with the copy as both self and other. Both come after the
    // copy has joined the room and the collision tree, so its event code runs on an instance that
    // is already in place. Without events, the created flag stays as CopyFrom left it.
    if (performEvents) {
        PerformEvent(copy, copy, copy->object_index, EVENT_PRECREATE, 0);
        PerformEvent(copy, copy, copy->object_index, EVENT_CREATE, 0);
        copy->instanceFlags |= INSTANCE_FLAG_CREATED;
    }
    Builtin_SetInstanceRef(result, copy);
}

void F_instance_change(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 2);
    const int objectIndex = ZVGI32(*a, 0);
    const bool performEvents = ZVGB(*a, 1);
    // Only objects flagged as managed are subject to the rollback lock; other instances can change
    // object at any time.
    if (IsManaged(self) && Rollback_ManagedObjectsLocked())
        Error_Raise("Unable to change managed object: %s", Rollback_StatusText());
    Instance_Change(self, objectIndex, performEvents);
}

// The arguments are read without CallArgs because both are optional: argc guards each fetch, and
// the defaults are self with the destroy event run. A call without arguments never touches args.
void F_instance_destroy(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    int target = TARGET_SELF;
    bool runDestroyEvent = true;
    if (argc >= 1) target = ZVGI32(args, 0);
    if (argc >= 2) runDestroyEvent = ZVGB(args, 1);
    // The targets are walked just to look for managed objects, and only while the lock holds, so
    // an ordinary destroy does not go through them twice. Instances in any state are looked at,
    // not just usable ones.
    if (Rollback_ManagedObjectsLocked()) {
        InstanceIterator it;
        it.Init(target, self, other, false);
        for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current())
            if (IsManaged(i))
                Error_Raise(
                    "Unable to destroy managed object during draw or destroy event and before the rollback start "
                    "event.");
    }
    Instance_Destroy(self, other, target, runDestroyEvent, false);
}

// ---- positions ----

void F_position_empty(RValue& result, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 2);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    // The result is the reverse of the query: a hit of any object at the point gives 0, no hit
    // gives 1.
    SetReal(result, Instance_PositionMeetingAny(x, y, TARGET_ALL) ? 0.0 : 1.0);
}

void F_position_meeting(RValue& result, CInstance* self, CInstance* other, int argc, RValue* argv) {
    CallArgs a(argc, argv, 3);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    int target = ZVGI32(*a, 2);
    bool meets = false;
    // The target is resolved as in place_meeting, so -1 and -2 become ids first and an absent
    // instance answers false without a query.
    if (ResolveSelfOther(&target, self, other)) meets = Instance_PositionMeeting(self, other, x, y, target);
    Builtin_SetBool(result, meets);
}

void F_position_destroy(RValue&, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 2);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    Instance_PositionDestroy(x, y);
}

void F_position_change(RValue&, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 4);
    const float x = ZVGF(*a, 0), y = ZVGF(*a, 1);
    const int objectIndex = ZVGI32(*a, 2);
    const bool performEvents = ZVGB(*a, 3);
    Instance_PositionChange(x, y, objectIndex, performEvents);
}

void F_instance_id_get(RValue& result, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 1);
    const int n = ZVGI32(*a, 0);
    // result is released and made undefined before GV_InstanceId gets it as its output, so neither
    // an old payload nor an old value can show through.
    RValue_Destroy(&result);
    result.flags = 0;
    result.kind = VALUE_UNDEFINED;
    GV_InstanceId(self, n, &result);
}

// ---- activation ----

// The region of the last region (de)activation.
float g_regionLeft = 0.0f, g_regionTop = 0.0f, g_regionRight = 0.0f, g_regionBottom = 0.0f;
// True acts on instances that touch the region, false on those outside it. The region and this
// flag are globals because the activation callback gets no data of its own; every region call
// overwrites all five, for activation and deactivation alike.
bool g_regionInside = false;

// The script gives a corner and a size, while the tests compare edges, so left 100 and width 50
// are kept as 100 and 150. Arguments 0 to 4 have the same meaning in both region builtins.
void StoreRegion(RValue* args) {
    g_regionLeft = ZVGF(args, 0);
    g_regionTop = ZVGF(args, 1);
    const float width = ZVGF(args, 2), height = ZVGF(args, 3);
    g_regionRight = g_regionLeft + width;
    g_regionBottom = g_regionTop + height;
    g_regionInside = ZVGB(args, 4);
}

// The box is refreshed first because the stored edges may be stale after a move. The comparisons
// are strict, so touching or partly overlapping counts as inside: for a region from 100 to 150, a
// box ending at 100 is inside and one ending at 99 is outside.
bool BoxOutsideRegion(CInstance* instance) {
    instance->RefreshBoundingBox();
    return instance->bbox_right < g_regionLeft || instance->bbox_left > g_regionRight ||
           instance->bbox_bottom < g_regionTop || instance->bbox_top > g_regionBottom;
}

// After a deactivation with notme: self, when still present, stays active.
void KeepSelfActive(CInstance* self, bool notme) {
    // The test is IsPresent and not IsUsable, because self has normally just been deactivated
    // along with the rest and IsUsable would refuse it. Marked or destroy-pending instances are
    // not brought back.
    if (notme && IsPresent(self) && (self->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0) self->Activate();
}

void F_instance_deactivate_all(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 1);
    const bool notme = ZVGB(*a, 0);
    // list is a reference and not a snapshot, so the loop sees what deactivation does to it. self
    // is not spared in the loop; it goes through Deactivate like the others and is activated again
    // at the end.
    const InstanceArray& list = Instance_GetActiveList();
    // The count is reread after each deactivation.
    for (int i = 0; i < list.count; ++i)
        if (IsUsable(list.items[i])) list.items[i]->Deactivate();
    KeepSelfActive(self, notme);
}

void F_instance_deactivate_object(RValue&, CInstance* self, CInstance* other, int argc, RValue* argv) {
    CallArgs a(argc, argv, 1);
    const int target = ZVGI32(*a, 0);
    InstanceIterator it;
    it.Init(target, self, other, false);
    // Next is called after the current instance may have been deactivated, so a change to
    // Deactivate or to the iterator must keep the walk valid from such an instance.
    for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current())
        if (IsUsable(i)) i->Deactivate();
}

void DeactivateRegionIn(CInstance* head) {
    for (CInstance* i = head; i != nullptr;) {
        // The link is read before Deactivate, which may move the instance to another list and so
        // change nextInRoom.
        CInstance* next = i->nextInRoom;
        // Comparing the two truths covers both modes. With g_regionInside true, an instance that
        // is not outside is deactivated; with false, one that is outside. IsUsable comes first, so
        // boxes of unusable instances are not refreshed.
        if (IsUsable(i) && BoxOutsideRegion(i) != g_regionInside) i->Deactivate();
        i = next;
    }
}

void F_instance_deactivate_region(RValue&, CInstance* self, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 6);
    StoreRegion(*a);
    const bool notme = ZVGB(*a, 5);
    CRoom* room = Room_GetCurrent();
    if (room != nullptr) {
        DeactivateRegionIn(room->active.head);
        // An instance activated earlier can already have its flag cleared while it waits in
        // ActivationChangeList and is still linked in the deactivated list. Such instances are
        // caught by this second pass; IsUsable skips those that are really deactivated.
        if (ActivationChangeList.count != 0) DeactivateRegionIn(room->deactivated.head);
    }
    KeepSelfActive(self, notme);
}

void F_instance_activate_all(RValue&, CInstance*, CInstance*, int, RValue*) {
    const InstanceArray& list = Instance_GetDeactivatedList();
    for (int i = 0; i < list.count; ++i) {
        CInstance* inst = list.items[i];
        // The masked flags must equal the deactivated bit alone. An instance that is also marked
        // or destroy-pending has a further bit set and is not revived.
        if (!IsInstance(inst) || (inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) != INSTANCE_FLAG_DEACTIVATED)
            continue;
        // The change is queued and the flag cleared, without a call to Activate. Adding uniquely
        // keeps an instance that is already waiting in the queue from being entered twice.
        CInstanceList_AddUnique(&ActivationChangeList, inst);
        inst->SetDeactivated(false);
    }
}

void F_instance_activate_object(RValue&, CInstance* self, CInstance* other, int argc, RValue* argv) {
    CallArgs a(argc, argv, 1);
    Instance_Activate(self, other, ZVGI32(*a, 0));
}

// Called for each instance handed over by Instance_GetDeactivatedList. The data pointer is null
// and ignored; the region comes from the globals, so StoreRegion must have run first.
void Instance_ActivateIfInRegion(CInstance* instance, void*) {
    if (!IsInstance(instance)) return;
    bool outside;
    // With neither sprite nor mask there is no shape to take a box from, so the position is tested
    // as a point, edges included. Index 0 is a valid sprite or mask, hence the test for >= 0.
    if (instance->sprite_index >= 0 || instance->mask_index >= 0)
        outside = BoxOutsideRegion(instance);
    else
        outside = instance->x < g_regionLeft || instance->x > g_regionRight || instance->y < g_regionTop ||
                  instance->y > g_regionBottom;
    // The same two-way comparison as in DeactivateRegionIn, here limited to instances whose only
    // inactive bit is the deactivated one.
    if (outside != g_regionInside &&
        (instance->instanceFlags & INSTANCE_FLAGS_INACTIVE) == INSTANCE_FLAG_DEACTIVATED)
        instance->Activate();
}

void F_instance_activate_region(RValue&, CInstance*, CInstance*, int argc, RValue* argv) {
    CallArgs a(argc, argv, 5);
    // The region has to be stored before the walk starts, because the callback reads it from the
    // globals. There is no notme argument here, so five arguments suffice.
    StoreRegion(*a);
    Instance_GetDeactivatedList(Instance_ActivateIfInRegion, nullptr);
}

}  // namespace

// ---- shared helpers ----

void Function_Unsupported(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, -1.0); }

// The instance's flags are not looked at: whatever the query returned is given out by its id.
// Filtering out unusable instances is up to the caller, as instance_find does.
void Builtin_SetInstanceRef(RValue& result, CInstance* instance) {
    if (instance == nullptr) {
        Builtin_SetNumber(result, TARGET_NOONE);
        return;
    }
    SetRefId(result, instance->id);
}

// The result has exactly one id for each hit in both modes, which ListResult relies on when it
// reports the number of hits.
std::vector<int32_t> InstanceList_Ids(const InstanceCollector& hits, float px, float py, bool ordered) {
    std::vector<int32_t> ids;
    ids.reserve(hits.hits.size());
    if (!ordered) {
        for (CInstance* i : hits.hits) ids.push_back(i != nullptr ? i->id : -1);
        return ids;
    }
    std::vector<InstanceDistance> pairs;
    pairs.reserve(hits.hits.size());
    for (CInstance* i : hits.hits) {
        if (i == nullptr) {
            // A missing entry has no position: it goes last.
            pairs.push_back({-1, std::numeric_limits<float>::infinity()});
            continue;
        }
        const float dx = i->x - px, dy = i->y - py;
        // Squared distances sort in the same order as true ones, so no root is taken. From (10,
        // 20), an instance at (13, 24) gives 9 + 16 = 25.
        pairs.push_back({i->id, dx * dx + dy * dy});
    }
    // Missing entries carry an infinite distance and so end up behind every hit at a finite
    // distance.
    std::sort(pairs.begin(), pairs.end(), Instance_CompareDistance);
    for (const InstanceDistance& p : pairs) ids.push_back(p.id);
    return ids;
}

void InstanceList_ToDsList(const InstanceCollector& hits, CDS_List* list, float px, float py, bool ordered) {
    if (hits.hits.empty()) return;
    for (int32_t id : InstanceList_Ids(hits, px, py, ordered)) {
        // Each id gets a fresh value of kind ref. A missing entry becomes a reference with id -1,
        // so it still takes its place in the list.
        RValue ref;
        ref.flags = 0;
        ref.InitRef(id);
        list->Add(ref);
    }
}

// ---- the registrar ----

void InitGameFunctions() {
    // argc is the count given to Function_Add. instance_destroy is entered with -1 because its
    // handler accepts a varying number and tests argc itself.
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int argc;
    };
    // All handlers share one signature, so those of the motion and motion-planning files stand
    // beside the ones defined here. The two transition names lead to the stub: scripts that use
    // them find a builtin, and it answers -1.
    static const Entry kTable[] = {
        {"move_random", F_move_random, 2},
        {"place_free", F_place_free, 2},
        {"place_empty", F_place_empty, 2},
        {"place_meeting", F_place_meeting, 3},
        {"place_snapped", F_place_snapped, 2},
        {"move_snap", F_move_snap, 2},
        {"move_towards_point", F_move_towards_point, 3},
        {"move_contact_solid", F_move_contact_solid, 2},
        {"move_contact_all", F_move_contact_all, 2},
        {"move_outside_solid", F_move_outside_solid, 2},
        {"move_outside_all", F_move_outside_all, 2},
        {"move_and_collide", F_move_and_collide, 5},
        {"move_bounce_solid", F_move_bounce_solid, 1},
        {"move_bounce_all", F_move_bounce_all, 1},
        {"move_wrap", F_move_wrap, 3},
        {"motion_set", F_motion_set, 2},
        {"motion_add", F_motion_add, 2},
        {"distance_to_point", F_distance_to_point, 2},
        {"distance_to_object", F_distance_to_object, 1},
        {"path_start", F_path_start, 4},
        {"path_end", F_path_end, 0},
        {"mp_linear_step", F_mp_linear_step, 4},
        {"mp_linear_path", F_mp_linear_path, 5},
        {"mp_linear_step_object", F_mp_linear_step_object, 4},
        {"mp_linear_path_object", F_mp_linear_path_object, 5},
        {"mp_potential_settings", F_mp_potential_settings, 4},
        {"mp_potential_step", F_mp_potential_step, 4},
        {"mp_potential_path", F_mp_potential_path, 6},
        {"mp_potential_step_object", F_mp_potential_step_object, 4},
        {"mp_potential_path_object", F_mp_potential_path_object, 6},
        {"mp_grid_create", F_mp_grid_create, 6},
        {"mp_grid_destroy", F_mp_grid_destroy, 1},
        {"mp_grid_clear_all", F_mp_grid_clear_all, 1},
        {"mp_grid_clear_cell", F_mp_grid_clear_cell, 3},
        {"mp_grid_clear_rectangle", F_mp_grid_clear_rectangle, 5},
        {"mp_grid_add_cell", F_mp_grid_add_cell, 3},
        {"mp_grid_get_cell", F_mp_grid_get_cell, 3},
        {"mp_grid_add_rectangle", F_mp_grid_add_rectangle, 5},
        {"mp_grid_add_instances", F_mp_grid_add_instances, 3},
        {"mp_grid_path", F_mp_grid_path, 7},
        {"mp_grid_draw", F_mp_grid_draw, 1},
        {"mp_grid_to_ds_grid", F_mp_grid_to_ds_grid, 1},
        {"collision_point", F_collision_point, 5},
        {"collision_point_list", F_collision_point_list, 7},
        {"collision_rectangle", F_collision_rectangle, 7},
        {"collision_rectangle_list", F_collision_rectangle_list, 9},
        {"collision_circle", F_collision_circle, 6},
        {"collision_circle_list", F_collision_circle_list, 8},
        {"collision_ellipse", F_collision_ellipse, 7},
        {"collision_ellipse_list", F_collision_ellipse_list, 9},
        {"collision_line", F_collision_line, 7},
        {"collision_line_list", F_collision_line_list, 9},
        {"instance_find", F_instance_find, 2},
        {"instance_exists", F_instance_exists, 1},
        {"instance_number", F_instance_number, 1},
        {"instance_position", F_instance_position, 3},
        {"instance_position_list", F_instance_position_list, 4},
        {"instance_nearest", F_instance_nearest, 3},
        {"instance_furthest", F_instance_furthest, 3},
        {"instance_place", F_instance_place, 3},
        {"instance_place_list", F_instance_place_list, 5},
        {"instance_create_depth", F_instance_create_depth, 4},
        {"instance_create_layer", F_instance_create_layer, 4},
        {"instance_copy", F_instance_copy, 1},
        {"instance_change", F_instance_change, 2},
        {"instance_destroy", F_instance_destroy, -1},
        {"position_empty", F_position_empty, 2},
        {"position_meeting", F_position_meeting, 3},
        {"position_destroy", F_position_destroy, 2},
        {"position_change", F_position_change, 4},
        {"instance_id_get", F_instance_id_get, 1},
        {"instance_deactivate_all", F_instance_deactivate_all, 1},
        {"instance_deactivate_object", F_instance_deactivate_object, 1},
        {"instance_deactivate_region", F_instance_deactivate_region, 6},
        {"instance_activate_all", F_instance_activate_all, 0},
        {"instance_activate_object", F_instance_activate_object, 1},
        {"instance_activate_region", F_instance_activate_region, 5},
        {"room_goto", F_room_goto, 1},
        {"room_goto_previous", F_room_goto_previous, 0},
        {"room_goto_next", F_room_goto_next, 0},
        {"room_previous", F_room_previous, 1},
        {"room_next", F_room_next, 1},
        {"room_restart", F_room_restart, 0},
        {"game_end", F_game_end, -1},
        {"game_restart", F_game_restart, 0},
        {"game_load", F_game_load, 1},
        {"game_save", F_game_save, 1},
        {"game_save_buffer", F_game_save_buffer, 1},
        {"game_load_buffer", F_game_load_buffer, 1},
        {"transition_define", Function_Unsupported, 2},
        {"transition_exists", Function_Unsupported, 1},
        {"sleep", F_sleep, 1},
        {"scheduler_resolution_set", F_scheduler_resolution_set, 1},
        {"scheduler_resolution_get", F_scheduler_resolution_get, 0},
        {"point_in_rectangle", F_point_in_rectangle, 6},
        {"point_in_triangle", F_point_in_triangle, 8},
        {"point_in_circle", F_point_in_circle, 5},
        {"rectangle_in_rectangle", F_rectangle_in_rectangle, 8},
        {"rectangle_in_triangle", F_rectangle_in_triangle, 10},
        {"rectangle_in_circle", F_rectangle_in_circle, 7},
    };
    // Registration follows the rows of the table, whose order is part of what the header promises,
    // so moving or inserting a row changes the order in which the builtins are added.
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
}
