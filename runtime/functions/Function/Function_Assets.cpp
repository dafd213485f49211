/*
 * Implements script-callable functions for objects, paths, rooms, scripts and timelines, plus the
 * lookups that turn an asset name into an index and back. A typical handler checks its argument
 * count, converts its arguments, finds its target by index and then edits it or writes a number,
 * string, array or reference into result. What a missing target does is decided per function: a
 * fallback value, a silent no-op or a raised script error. InitAssetFunctions puts the handlers
 * into the builtin function table, and it has to run once GameData_IsLayerMode can give its final
 * answer. The script_execute pair goes the other way, using ExecuteById to call back through that
 * same table or into a script.
 */
#include "functions/Function/Function_Assets.h"

#include <cstring>
#include <vector>

#include "audio/Audio_Sound.h"
#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/Method.h"
#include "core/ScriptRef.h"
#include "functions/Function/Function_Math.h"
#include "functions/Function/Function_Window.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/textures/Background.h"
#include "graphics/view/Camera.h"
#include "particles/Particle_Main.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "script/Script_Main.h"
#include "sequence/AnimCurve.h"
#include "sequence/TimeLine_Main.h"
#include "shell/GameOptions.h"
#include "world/Object_Class.h"
#include "world/Object_Lists.h"
#include "world/Object_Main.h"
#include "world/Path.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Timeline.h"

namespace {

// Booleans reach scripts as the reals 1.0 and 0.0, not as a separate boolean kind.
void SetBool(RValue& result, bool yes) { Builtin_SetNumber(result, yes ? 1.0 : 0.0); }

// Both macros are local shorthand and are undefined again at the end of the namespace.
#define BUILTIN(name) TW_BUILTIN(name)
// For handlers that ignore the calling instances. The last cast has no semicolon, so the place of
// use supplies it.
#define UNUSED_CALL \
    (void)self;     \
    (void)other

// ---- assets ----

BUILTIN(F_asset_get_index) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    // Asset_FindByName writes the type only on a hit, so the variable needs a starting value. This
    // handler drops the type and returns the index, or -1 when no asset has the name.
    AssetType type = ASSET_NONE;
    Builtin_SetNumber(result, Asset_FindByName(ZVGS(args, 0), &type));
}

BUILTIN(F_asset_get_type) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    // Stays ASSET_NONE when the name matches nothing, which is then the number the script gets.
    AssetType type = ASSET_NONE;
    Asset_FindByName(ZVGS(args, 0), &type);
    Builtin_SetNumber(result, type);
}

// ---- objects ----

CObjectDef* ObjectArg(RValue* args) { return Object_Get(ZVGI32(args, 0)); }

BUILTIN(F_object_exists) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    SetBool(result, Object_Exists(ZVGI32(args, 0)));
}
BUILTIN(F_object_get_name) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetString(result, Object_GetName(ZVGI32(args, 0)));
}

// One body serves several getters; the member pointer is fixed at compile time by the table in
// InitAssetFunctions. A missing object gives -1, which for the parent getter is also the answer
// for an object without a parent.
template <int32_t CObjectDef::*Field>
BUILTIN(F_object_get_index_field) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    CObjectDef* def = ObjectArg(args);
    Builtin_SetNumber(result, def != nullptr ? def->*Field : -1);
}

// Bit is a mask, not a bit number: the table uses 0x1 for solid, 0x2 for visible and 0x4 for
// persistent. A missing object reads as false.
template <uint32_t Bit>
BUILTIN(F_object_get_flag) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    CObjectDef* def = ObjectArg(args);
    SetBool(result, def != nullptr && (def->flags & Bit) != 0);
}

BUILTIN(F_object_get_physics) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    CObjectDef* def = ObjectArg(args);
    SetBool(result, def != nullptr && def->usesPhysics);
}

BUILTIN(F_object_is_ancestor) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 2)) return;
    const int ind = ZVGI32(args, 0), parent = ZVGI32(args, 1);
    SetBool(result, Object_HasAncestor(Object_Get(ind), parent));
}

// Writes straight into the object definition and does nothing if the object is missing. The value
// is converted before that test, so the argument is read either way.
template <int32_t CObjectDef::*Field>
BUILTIN(F_object_set_index_field) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 2)) return;
    CObjectDef* def = ObjectArg(args);
    const int32_t value = ZVGI32(args, 1);
    if (def != nullptr) def->*Field = value;
}

// Sets or clears just the bits in Bit and leaves the other flags alone. With Bit 0x2, flags 0x5
// becomes 0x7 when turned on, and 0x7 becomes 0x5 when turned off.
template <uint32_t Bit>
BUILTIN(F_object_set_flag) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 2)) return;
    CObjectDef* def = ObjectArg(args);
    const bool on = ZVGB(args, 1);
    if (def == nullptr) return;
    if (on)
        def->flags |= Bit;
    else
        def->flags &= ~Bit;
}

// Moves an object to another parent, or to none if the new index is negative. Inherited events are
// stripped first, the link is changed if the new parent is acceptable, and the events are then
// inherited afresh from whatever chain results.
BUILTIN(F_object_set_parent) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 2)) return;
    const int ind = ZVGI32(args, 0), parent = ZVGI32(args, 1);
    CObjectDef* def = Object_Get(ind);
    // Leaves before anything is touched, so making an object its own parent is a silent no-op and
    // not a cycle error.
    if (ind == parent || def == nullptr) return;
    // Has to come before the link changes: the events inherited so far belong to the old chain and
    // would otherwise sit beside those of the new one.
    def->RemoveInheritedEvents();
    // Undoes both sides of the link, the entry in the old parent's children and the object's own
    // pointer. It is called only after the new parent has been accepted, so a refused one leaves
    // the old link in place. parentIndex is left to the caller to set.
    auto detach = [&]() {
        if (def->parent != nullptr) def->parent->children.erase(ind);
        def->parent = nullptr;
    };
    if (parent < 0) {
        detach();
        def->parentIndex = -1;
    } else {
        // The new parent must exist and must not descend from this object. If object 7 has parent
        // 3, making 7 the parent of 3 finds 3 among the ancestors of 7 and is refused.
        CObjectDef* p = Object_Get(parent);
        if (p == nullptr) {
            Error_Raise("Setting a non-existing parent.");
        } else if (Object_HasAncestor(p, ind)) {
            Error_Raise("Creating a cycle in the parent relation.");
        } else {
            detach();
            def->parentIndex = parent;
            // From 1000000 upwards only the number is recorded: def->parent stays null after
            // detach and no children entry is made.
            if (parent < 1000000) {
                def->parent = p;
                p->children[ind] = def;
            }
        }
    }
    // The chain as it now stands gives the events the object lacks; the
    // per-event lists are rebuilt after that so they hold the inherited ones.
    def->InheritEvents();
    // Runs for refused parents too if Error_Raise returns, since the inherited events were already
    // removed above and the lists must match what InheritEvents put back.
    Object_CreateEventLists();
}

BUILTIN(F_object_add) {
    UNUSED_CALL;
    (void)argc;
    (void)args;
    Builtin_SetNumber(result, Object_Add());
}

BUILTIN(F_object_delete) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    const int ind = ZVGI32(args, 0);
    if (!Object_Exists(ind)) {
        // The result is written before the error is raised, so it already holds 0 whether or not
        // the error returns here. The path and timeline functions that raise on a missing target
        // do the same when they have a result to give.
        Builtin_SetNumber(result, 0.0);
        Error_Raise("Trying to delete non-existing object.");
        return;
    }
    SetBool(result, Object_Delete(ind));
}

BUILTIN(F_object_event_clear) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 3)) return;
    CObjectDef* def = ObjectArg(args);
    const int type = ZVGI32(args, 1), subtype = ZVGI32(args, 2);
    if (def != nullptr && def->GetOwnEvent(type, subtype) != nullptr) Object_CreateEventLists();
}

// Kept callable by name, but it only logs a line: no event is added and result is left as it was.
BUILTIN(F_object_event_add) {
    UNUSED_CALL;
    (void)argc;
    (void)args;
    (void)result;
    DebugConsole->Output("object_event_add :: deprecated function\n");
}

// ---- paths ----

CPath* PathArg(RValue* args) { return Path_Get(ZVGI32(args, 0)); }

BUILTIN(F_path_exists) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    SetBool(result, Path_Exists(ZVGI32(args, 0)));
}
BUILTIN(F_path_get_name) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetString(result, Path_GetName(ZVGI32(args, 0)));
}

// Shared body of the one-number path getters: checks the count, finds the path and hands it to
// get. The none value is what the script receives for a missing path, so get can rely on a
// non-null pointer.
template <typename Get>
void PathQuery(RValue& result, int argc, RValue* args, double none, Get get) {
    if (!Builtin_HasArgs(argc, 1)) return;
    CPath* p = PathArg(args);
    Builtin_SetNumber(result, p != nullptr ? get(p) : none);
}

BUILTIN(F_path_get_length) {
    UNUSED_CALL;
    PathQuery(result, argc, args, -1, [](CPath* p) { return double(p->GetLength()); });
}
BUILTIN(F_path_get_kind) {
    UNUSED_CALL;
    PathQuery(result, argc, args, -1, [](CPath* p) { return double(p->GetKind()); });
}
BUILTIN(F_path_get_closed) {
    UNUSED_CALL;
    // A missing path reads as not closed, so it gives 0 where the neighbouring getters give -1.
    PathQuery(result, argc, args, 0, [](CPath* p) { return p->GetClosed() ? 1.0 : 0.0; });
}
BUILTIN(F_path_get_precision) {
    UNUSED_CALL;
    PathQuery(result, argc, args, -1, [](CPath* p) { return double(p->GetPrecision()); });
}
BUILTIN(F_path_get_number) {
    UNUSED_CALL;
    PathQuery(result, argc, args, -1, [](CPath* p) { return double(p->GetNumPoints()); });
}

// Which picks the part of the stored point to return: 0 for x, 1 for y, anything else for speed.
// The path_get_point_speed entry uses 2. The number n goes to GetPoint unchecked by this handler.
template <int Which>
BUILTIN(F_path_get_point) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 2)) return;
    CPath* p = PathArg(args);
    const int n = ZVGI32(args, 1);
    if (p == nullptr) {
        Builtin_SetNumber(result, -1);
        return;
    }
    const PathPoint pt = p->GetPoint(n);
    Builtin_SetNumber(result, Which == 0 ? pt.x : (Which == 1 ? pt.y : pt.speed));
}

// Samples the path at position t instead of reading a stored point. GetPosition fills all three
// outputs at once and Which keeps one of them, numbered as in F_path_get_point.
template <int Which>
BUILTIN(F_path_get_at) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 2)) return;
    CPath* p = PathArg(args);
    const float t = ZVGF(args, 1);
    if (p == nullptr) {
        Builtin_SetNumber(result, -1);
        return;
    }
    float x, y, s;
    p->GetPosition(t, &x, &y, &s);
    Builtin_SetNumber(result, Which == 0 ? x : (Which == 1 ? y : s));
}

BUILTIN(F_path_set_kind) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    CPath* p = PathArg(args);
    const int kind = ZVGI32(args, 1);
    if (p != nullptr) p->SetKind(kind);
}
BUILTIN(F_path_set_closed) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    CPath* p = PathArg(args);
    const bool closed = ZVGB(args, 1);
    if (p != nullptr) p->SetClosed(closed);
}
BUILTIN(F_path_set_precision) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    CPath* p = PathArg(args);
    const int precision = ZVGI32(args, 1);
    if (p != nullptr) p->SetPrecision(precision);
}

BUILTIN(F_path_add) {
    UNUSED_CALL;
    (void)argc;
    (void)args;
    Builtin_SetNumber(result, Path_Add());
}

BUILTIN(F_path_duplicate) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    const int ind = ZVGI32(args, 0);
    if (!Path_Exists(ind)) {
        Builtin_SetNumber(result, 0.0);
        Error_Raise("Trying to duplicate non-existing path.");
        return;
    }
    Builtin_SetNumber(result, Path_Duplicate(ind));
}

// The first argument is the path that is overwritten and the second is the one it is copied from.
// Path_Assign decides whether the pair is acceptable, and a false return becomes the script error.
BUILTIN(F_path_assign) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    const int ind = ZVGI32(args, 0), source = ZVGI32(args, 1);
    if (!Path_Assign(ind, source)) Error_Raise("Error assigning a path.");
}

BUILTIN(F_path_append) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    // Both paths are looked up before either is tested, and the target is tested first. If both
    // are missing, the script sees the error about the target.
    CPath* p = PathArg(args);
    CPath* q = Path_Get(ZVGI32(args, 1));
    if (p == nullptr) {
        Error_Raise("Appending to non-existing path.");
        return;
    }
    if (q == nullptr) {
        Error_Raise("Appending a non-existing path.");
        return;
    }
    p->Append(q);
}

BUILTIN(F_path_delete) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    const int ind = ZVGI32(args, 0);
    if (!Path_Exists(ind)) {
        Builtin_SetNumber(result, 0.0);
        Error_Raise("Trying to delete non-existing path.");
        return;
    }
    SetBool(result, Path_Delete(ind));
}

BUILTIN(F_path_add_point) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 4)) return;
    CPath* p = PathArg(args);
    const float x = ZVGF(args, 1), y = ZVGF(args, 2), speed = ZVGF(args, 3);
    if (p != nullptr) p->AddPoint(x, y, speed);
}

// Insert and change take the same five arguments, so they share one body: Op 0 inserts at n, any
// other value changes point n. All arguments are converted before the path is tested.
template <int Op>
BUILTIN(F_path_point_edit) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 5)) return;
    CPath* p = PathArg(args);
    const int n = ZVGI32(args, 1);
    const float x = ZVGF(args, 2), y = ZVGF(args, 3), speed = ZVGF(args, 4);
    if (p == nullptr) return;
    if (Op == 0)
        p->InsertPoint(n, x, y, speed);
    else
        p->ChangePoint(n, x, y, speed);
}

BUILTIN(F_path_delete_point) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    CPath* p = PathArg(args);
    const int n = ZVGI32(args, 1);
    if (p != nullptr) p->DeletePoint(n);
}

// Covers the edits that need no argument beyond the path: clear, reverse, mirror and flip. The
// method is a template argument, so a new edit of this shape needs just a table entry.
template <void (CPath::*Op)()>
BUILTIN(F_path_plain_edit) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 1)) return;
    CPath* p = PathArg(args);
    if (p != nullptr) (p->*Op)();
}

BUILTIN(F_path_rotate) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    CPath* p = PathArg(args);
    const float angle = ZVGF(args, 1);
    if (p != nullptr) p->Rotate(angle);
}

// Same idea for the edits that take two floats, rescale and shift. The pair is passed on in script
// order.
template <void (CPath::*Op)(float, float)>
BUILTIN(F_path_two_float_edit) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 3)) return;
    CPath* p = PathArg(args);
    const float a = ZVGF(args, 1), b = ZVGF(args, 2);
    if (p != nullptr) (p->*Op)(a, b);
}

// ---- rooms ----

CRoom* RoomArg(RValue* args) { return Room_Find(ZVGI32(args, 0)); }

BUILTIN(F_room_exists) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    SetBool(result, Room_Exists(ZVGI32(args, 0)));
}
BUILTIN(F_room_get_name) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetString(result, Room_GetName(ZVGI32(args, 0)));
}

// Sets one integer field of the room definition, width or height in the table. A missing room is
// ignored without an error.
template <int32_t CRoom::*Field>
BUILTIN(F_room_set_int) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    CRoom* room = RoomArg(args);
    const int32_t value = ZVGI32(args, 1);
    if (room != nullptr) room->*Field = value;
}

template <bool CRoom::*Field>
BUILTIN(F_room_set_bool) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    CRoom* room = RoomArg(args);
    const bool value = ZVGB(args, 1);
    if (room != nullptr) room->*Field = value;
}

BUILTIN(F_room_set_caption) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    CRoom* room = RoomArg(args);
    const char* caption = ZVGS(args, 1);
    if (room == nullptr) return;
    // The room owns its caption buffer: the old one is released here and the new one comes from
    // MemAlloc, so other code that replaces the caption must use the same allocator.
    MemFree(room->caption);
    const size_t n = std::strlen(caption);
    // One byte more than strlen for the terminator, which the copy below includes. The caption
    // "Cave" has length 4, so 5 bytes are allocated and copied.
    room->caption = static_cast<char*>(MemAlloc(n + 1));
    std::memcpy(room->caption, caption, n + 1);
}

BUILTIN(F_room_set_background_colour) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 3)) return;
    CRoom* room = RoomArg(args);
    const uint32_t colour = ZVGU32(args, 1);
    const bool show = ZVGB(args, 2);
    if (room == nullptr) return;
    room->colour = colour;
    room->showColour = show;
}

// Turns the first two arguments into a view of a room, or null if the room is missing or the
// number lies outside 0 to ROOM_VIEW_COUNT - 1. The pointer leads into the room's own array, so
// callers edit the view in place and must not free it or keep it beyond the room.
RoomView* ViewArg(RValue* args) {
    CRoom* room = RoomArg(args);
    const int v = ZVGI32(args, 1);
    if (room == nullptr || v < 0 || v >= ROOM_VIEW_COUNT) return nullptr;
    return &room->views[v];
}

BUILTIN(F_room_set_viewport) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 7)) return;
    RoomView* view = ViewArg(args);
    const bool visible = ZVGB(args, 2);
    const int32_t x = ZVGI32(args, 3), y = ZVGI32(args, 4), w = ZVGI32(args, 5), h = ZVGI32(args, 6);
    // Tested after the arguments are read and before the first write, so a view gets all five
    // values or none.
    if (view == nullptr) return;
    view->visible = visible;
    view->portX = x;
    view->portY = y;
    view->portW = w;
    view->portH = h;
}

BUILTIN(F_room_get_viewport) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 2)) return;
    RoomView* view = ViewArg(args);
    // The script gets five numbers in the order visible, x, y, width, height. A missing room or
    // view leaves them all 0, so it looks the same as a hidden view with an empty port.
    double values[5] = {0, 0, 0, 0, 0};
    if (view != nullptr) {
        values[0] = view->visible ? 1 : 0;
        values[1] = view->portX;
        values[2] = view->portY;
        values[3] = view->portW;
        values[4] = view->portH;
    }
    // Lets go of whatever result held before the new array takes its place.
    RValue_Destroy(&result);
    RValue_SetRealArray(&result, 5, values);
}

BUILTIN(F_room_get_camera) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 2)) return;
    RoomView* view = ViewArg(args);
    // -1 stands both for a missing view and for a view with no camera assigned.
    Builtin_SetNumber(result, view != nullptr ? view->cameraId : -1);
}

BUILTIN(F_room_set_camera) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 3)) return;
    RoomView* view = ViewArg(args);
    const int32_t camera = ZVGI32(args, 2);
    if (view != nullptr) view->cameraId = camera;
}

BUILTIN(F_room_add) {
    UNUSED_CALL;
    (void)argc;
    (void)args;
    Builtin_SetNumber(result, Room_Add());
}

BUILTIN(F_room_duplicate) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    const int ind = ZVGI32(args, 0);
    if (!Room_Exists(ind)) {
        Builtin_SetNumber(result, -1);
        return;
    }
    // The result is not tested directly: if no room can be found under the new index, the camera
    // loop is skipped and the index is returned as it is.
    const int copy = Room_Duplicate(ind);
    if (CRoom* room = Room_Find(copy)) {
        for (RoomView& v : room->views) {
            // -1 means the view has no camera. For the others the camera, if it still exists, has
            // its clone mark cleared.
            if (v.cameraId == -1) continue;
            if (CCamera* cam = g_CameraManager.GetCamera(v.cameraId)) cam->SetClone(false);
        }
    }
    Builtin_SetNumber(result, copy);
}

BUILTIN(F_room_assign) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    const int ind = ZVGI32(args, 0), source = ZVGI32(args, 1);
    if (!Room_Assign(ind, source)) Error_Raise("Error assigning a room.");
}

BUILTIN(F_room_instance_add) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 4)) return;
    CRoom* room = RoomArg(args);
    const float x = ZVGF(args, 1), y = ZVGF(args, 2);
    const int obj = ZVGI32(args, 3);
    // A missing room gives id -1, yet the script still receives a reference and not a plain
    // number. Sign-extended, -1 is 64 one bits, so the high bits added below change nothing in
    // that case.
    const int id = room != nullptr ? room->AddInstanceEntry(x, y, obj) : -1;
    // bits and kind are assigned directly from here on, which would not release an old value, so
    // it has to be destroyed first.
    RValue_Destroy(&result);
    // The id sign-extended, as every instance reference is encoded.
    result.bits = VALUE_REF_HIGH_BITS | static_cast<uint64_t>(static_cast<int64_t>(id));
    result.kind = VALUE_REF;
}

BUILTIN(F_room_instance_clear) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 1)) return;
    CRoom* room = RoomArg(args);
    if (room != nullptr) room->FreeInstanceTable();
}

// ---- scripts ----

BUILTIN(F_script_exists) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    // Read as a real and cut towards zero, so 3.9 asks about script 3.
    SetBool(result, Script_Exists(static_cast<int32_t>(ZVGR(args, 0))));
}

// Names a function id from the shared number range: ids from FUNCTION_ID_SCRIPT_BASE up are
// scripts and those below are indices into the builtin table. The order of tests matters, since
// the table may be indexed only after negative and script ids are ruled out and the id is known to
// be below the count.
const char* FunctionIdName(int id) {
    if (id < 0) return "<undefined>";
    if (id >= FUNCTION_ID_SCRIPT_BASE) return Script_GetShortName(id);
    if (id < Function_GetCount()) return g_BuiltinFunctionTable.entries[id].name;
    return "<unknown>";
}

BUILTIN(F_script_get_name) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    // A callable value is named through the function index it carries; anything else is taken as a
    // number. If the callable yields a negative index, result is left unwritten.
    if (JS_IsCallable(&args[0])) {
        const int id = Method_GetIndex(args[0].AsObject());
        if (id >= 0) Builtin_SetString(result, FunctionIdName(id));
        return;
    }
    Builtin_SetString(result, FunctionIdName(ZVGI32(args, 0)));
}

// The table may be indexed only when this holds. The upper bound is twofold: an id must lie below
// the script range and below the number of registered builtins.
bool IsBuiltinIndex(int ind) { return ind >= 0 && ind < FUNCTION_ID_SCRIPT_BASE && ind < Function_GetCount(); }

// Runs builtin or script ind with n arguments from block.
void ExecuteById(RValue& result, CInstance* self, CInstance* other, int ind, int n, RValue* block) {
    if (n < 0) n = 0;
    if (IsBuiltinIndex(ind)) {
        // The handler is called directly with n as given. The count registered for the function is
        // not compared here, so handlers have to check their own arguments.
        const BuiltinFunction& f = g_BuiltinFunctionTable.entries[ind];
        // A scope guard that gives the name of the running function; it lasts until the handler
        // has returned.
        FunctionRunningScope running(f.name);
        f.handler(result, self, other, n, block);
        return;
    }
    if (ind >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(ind - FUNCTION_ID_SCRIPT_BASE)) {
        // Starts as 0.0, which is what the caller gets if the script leaves it alone. The script
        // writes to this local, and result is replaced only after the call is over.
        RValue scriptResult(0.0);
        ArgumentArray arguments{block, n};
        // Script ids carry the base offset, while Script_Exists and Script_Call take the index
        // without it: an id of base + 5 runs script 5.
        Script_Call(ind - FUNCTION_ID_SCRIPT_BASE, self, other, n, &scriptResult, &arguments);
        result = std::move(scriptResult);
        return;
    }
    Error_Raise("Trying to execute non-existing script.");
}

BUILTIN(F_script_execute) {
    if (argc < 1) {
        Error_Raise("Trying to execute non-existing script.");
        return;
    }
    const int ind = ZVGI32(args, 0);
    // Drops the function id from the front: for three arguments (id, a, b), n is 2 and the block
    // starts at a. With nothing after the id, the block is null and n is 0. self and other pass
    // through, so the callee runs for the same instances.
    ExecuteById(result, self, other, ind, argc - 1, argc > 1 ? args + 1 : nullptr);
}

// Calls a function with arguments taken from an array, optionally limited by a start offset and a
// count. With 10 items, offset 4 and count 3, length goes from 10 to 6 to 3, and items 4, 5 and 6
// become the arguments.
BUILTIN(F_script_execute_ext) {
    if (argc < 1) {
        Error_Raise("Trying to execute non-existing script.");
        return;
    }
    const bool isArray = argc >= 2 && args[1].Kind() == VALUE_ARRAY;
    RefDynamicArrayOfRValue* arr = isArray ? args[1].arr : nullptr;
    // A value that is not an array and an array without storage both count as length 0, so the
    // steps below need no null test of their own.
    int length = (arr != nullptr && arr->items != nullptr) ? arr->length : 0;
    int offset = 0;
    if (argc >= 3) {
        offset = ZVGI32(args, 2);
        // An offset equal to the length is allowed and gives a call with no arguments. For 5
        // items, 0 to 5 pass and 6 raises the error.
        if (offset < 0 || offset > length) {
            Error_Raise("array base offset %d is out of range 0..%d", offset, length);
            return;
        }
        length -= offset;
    }
    if (argc >= 4) {
        const int count = ZVGI32(args, 3);
        // The count can only shorten the range; asking for more than is left after the offset
        // gives what is left.
        if (count < length) length = count;
    }
    // A negative count ends up here and is treated as 0, before length becomes the size of the
    // vector.
    if (length < 0) length = 0;
    // Tested after the offset, so a non-array with a non-zero offset raises the range error first,
    // because its length is 0. A call without a second argument also ends here.
    if (!isArray) {
        Error_Raise("script_execute_ext : argument 2 is not an array");
        return;
    }
    const int ind = ZVGI32(args, 0);
    // Copies: the callee may change the array while it runs.
    std::vector<RValue> block(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) block[static_cast<size_t>(i)].InitCopy(arr->items[offset + i]);
    // The vector owns the copies and outlives the call. A null block goes with length 0, as in
    // script_execute.
    ExecuteById(result, self, other, ind, length, length > 0 ? block.data() : nullptr);
}

// ---- timelines ----

BUILTIN(F_timeline_exists) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    SetBool(result, TimeLine_Exists(ZVGI32(args, 0)));
}
BUILTIN(F_timeline_get_name) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetString(result, TimeLine_GetName(ZVGI32(args, 0)));
}
BUILTIN(F_timeline_add) {
    UNUSED_CALL;
    (void)argc;
    (void)args;
    Builtin_SetNumber(result, TimeLine_Add());
}
BUILTIN(F_timeline_delete) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    const int ind = ZVGI32(args, 0);
    if (!TimeLine_Exists(ind)) {
        Builtin_SetNumber(result, 0.0);
        Error_Raise("Trying to delete non-existing timeline.");
        return;
    }
    SetBool(result, TimeLine_Delete(ind));
}
BUILTIN(F_timeline_clear) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 1)) return;
    if (CTimeLine* t = TimeLine_Find(ZVGI32(args, 0))) t->Clear();
}
BUILTIN(F_timeline_size) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    const int ind = ZVGI32(args, 0);
    const CTimeLine* t = TimeLine_Find(ind);
    // An existing timeline with no moments is distinct from a missing one, which gives -1.
    Builtin_SetNumber(result, t != nullptr ? t->GetMomentCount() : -1);
}
BUILTIN(F_timeline_max_moment) {
    UNUSED_CALL;
    if (!Builtin_HasArgs(argc, 1)) return;
    const int ind = ZVGI32(args, 0);
    const CTimeLine* t = TimeLine_Find(ind);
    if (t == nullptr) {
        Builtin_SetNumber(result, -1);
        return;
    }
    // Reads the time of the last moment by position: with 3 moments it asks for number 2.
    Builtin_SetNumber(result, t->GetMomentTime(t->GetMomentCount() - 1));
}
BUILTIN(F_timeline_moment_clear) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 2)) return;
    const int ind = ZVGI32(args, 0);
    if (CTimeLine* t = TimeLine_Find(ind)) t->RemoveMoment(ZVGI32(args, 1));
}
BUILTIN(F_timeline_moment_add_script) {
    UNUSED_CALL;
    (void)result;
    if (!Builtin_HasArgs(argc, 3)) return;
    const int ind = ZVGI32(args, 0);
    const int32_t step = ZVGI32(args, 1);
    CTimeLine* t = TimeLine_Find(ind);
    if (t == nullptr) return;
    // The moment stores a function index. A callable is reduced to the index it carries, and other
    // values are taken as the index itself.
    const int script = JS_IsCallable(&args[2]) ? Method_GetIndex(args[2].AsObject()) : ZVGI32(args, 2);
    // A negative position means that no moment exists at this step yet, so one is added. Otherwise
    // the existing moment gets the script, which avoids a second moment at the same step.
    if (t->FindMoment(step) < 0)
        t->AddMomentScript(step, script);
    else
        t->SetMomentScript(step, script);
}
BUILTIN(F_timeline_moment_add) {
    UNUSED_CALL;
    (void)argc;
    (void)args;
    (void)result;
    DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}

#undef BUILTIN
#undef UNUSED_CALL

}  // namespace

// Searches the asset kinds one after another and returns the index of the first match, or -1 for a
// null or unknown name. type may be null and is written only on a hit, so callers must initialise
// it.
int Asset_FindByName(const char* name, AssetType* type) {
    if (name == nullptr) return -1;
    struct Kind {
        AssetType type;
        int (*find)(const char*);
    };
    // Backgrounds and tilesets share one lookup, and the kind of game data decides which type is
    // reported for it.
    const AssetType backgroundType = GameData_IsLayerMode() ? ASSET_TILESET : ASSET_BACKGROUND;
    // The order is the rule for names used twice: if an object and a sprite share a name, the
    // object is found. Moving a row can therefore change what scripts get back.
    const Kind kinds[] = {
        {ASSET_OBJECT, Object_FindByName},
        {ASSET_SPRITE, Sprite_Find},
        {ASSET_SOUND, Audio_GetSoundIndex},
        {backgroundType, Background_Find},
        {ASSET_PATH, Path_Find},
        {ASSET_FONT, Font_Find},
        {ASSET_TIMELINE, TimeLine_FindByName},
        {ASSET_SCRIPT, Script_FindByShortName},
        {ASSET_ROOM, Room_FindByName},
        {ASSET_SHADER, Shader_FindByName},
        {ASSET_SEQUENCE, Sequence_FindByName},
        {ASSET_ANIMCURVE, AnimCurveManager::FindCurveByName},
        {ASSET_PARTICLESYSTEM, ParticleSystemAsset_Find},
    };
    for (const Kind& k : kinds) {
        const int index = k.find(name);
        // Zero is a valid index, so a hit is anything not negative.
        if (index >= 0) {
            if (type != nullptr) *type = k.type;
            return index;
        }
    }
    return -1;
}

// Gives the name of an asset, or null for a type without a case here. The pointer comes straight
// from the getter and is not a copy, so the caller must not free it.
const char* Asset_GetName(int index, int type) {
    // The getters below answer "<undefined>" for a missing asset.
    auto known = [](const char* name) {
        // Turns the placeholder text into null, so callers can test for a missing asset without
        // comparing strings. An asset really named "<undefined>" would be reported as missing too.
        return name != nullptr && std::strcmp(name, "<undefined>") != 0 ? name : nullptr;
    };
    switch (type) {
        case ASSET_OBJECT: return Object_Get(index) != nullptr ? known(Object_GetName(index)) : nullptr;
        case ASSET_SPRITE: return Sprite_Exists(index) ? known(Sprite_GetName(index)) : nullptr;
        case ASSET_SOUND: return Audio_GetSoundName(index);
        case ASSET_ROOM: return Room_Exists(index) ? known(Room_GetName(index)) : nullptr;
        case ASSET_BACKGROUND:
        // Both types index the same background table, matching the shared lookup in
        // Asset_FindByName.
        case ASSET_TILESET: return Background_Exists(index) ? known(Background_GetName(index)) : nullptr;
        case ASSET_PATH: return known(Path_GetName(index));
        case ASSET_SCRIPT: return known(Script_GetShortName(index));
        case ASSET_FONT: return Font_Exists(index) ? known(Font_GetName(index)) : nullptr;
        case ASSET_TIMELINE: return known(TimeLine_GetName(index));
        case ASSET_SHADER: return Shader_Exists(index) ? known(Shader_GetName(index)) : nullptr;
        case ASSET_SEQUENCE: return Sequence_GetName(index);
        case ASSET_ANIMCURVE: return AnimCurveManager::GetCurveName(index);
        default: return nullptr;
    }
}

// Registers the handlers under their script names. Names and template arguments meet only in this
// table, so it decides, for example, that path_get_y reads part 1 of a sampled position. Both
// spellings of the background colour setter lead to one handler.
void InitAssetFunctions() {
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        // The argument count passed on at registration. It is -1 for the two script_execute
        // functions, which accept varying numbers of arguments and test argc themselves.
        int argc;
        // Marks the viewport and camera functions, which are registered only when the game data is
        // in layer mode. In other games these names are not added by this function.
        bool layerFormatOnly;
    };
    static const Entry kTable[] = {
        {"asset_get_index", F_asset_get_index, 1, false},
        {"asset_get_type", F_asset_get_type, 1, false},
        {"object_exists", F_object_exists, 1, false},
        {"object_get_name", F_object_get_name, 1, false},
        {"object_get_sprite", F_object_get_index_field<&CObjectDef::sprite>, 1, false},
        {"object_get_mask", F_object_get_index_field<&CObjectDef::mask>, 1, false},
        {"object_get_parent", F_object_get_index_field<&CObjectDef::parentIndex>, 1, false},
        {"object_get_solid", F_object_get_flag<0x1>, 1, false},
        {"object_get_visible", F_object_get_flag<0x2>, 1, false},
        {"object_get_persistent", F_object_get_flag<0x4>, 1, false},
        {"object_get_physics", F_object_get_physics, 1, false},
        {"object_is_ancestor", F_object_is_ancestor, 2, false},
        {"object_set_sprite", F_object_set_index_field<&CObjectDef::sprite>, 2, false},
        {"object_set_mask", F_object_set_index_field<&CObjectDef::mask>, 2, false},
        {"object_set_solid", F_object_set_flag<0x1>, 2, false},
        {"object_set_visible", F_object_set_flag<0x2>, 2, false},
        {"object_set_persistent", F_object_set_flag<0x4>, 2, false},
        {"object_set_parent", F_object_set_parent, 2, false},
        {"object_add", F_object_add, 0, false},
        {"object_delete", F_object_delete, 1, false},
        {"object_event_clear", F_object_event_clear, 3, false},
        {"object_event_add", F_object_event_add, 4, false},
        {"path_exists", F_path_exists, 1, false},
        {"path_get_name", F_path_get_name, 1, false},
        {"path_get_length", F_path_get_length, 1, false},
        {"path_get_kind", F_path_get_kind, 1, false},
        {"path_get_closed", F_path_get_closed, 1, false},
        {"path_get_precision", F_path_get_precision, 1, false},
        {"path_get_number", F_path_get_number, 1, false},
        {"path_get_point_x", F_path_get_point<0>, 2, false},
        {"path_get_point_y", F_path_get_point<1>, 2, false},
        {"path_get_point_speed", F_path_get_point<2>, 2, false},
        {"path_get_x", F_path_get_at<0>, 2, false},
        {"path_get_y", F_path_get_at<1>, 2, false},
        {"path_get_speed", F_path_get_at<2>, 2, false},
        {"path_set_kind", F_path_set_kind, 2, false},
        {"path_set_closed", F_path_set_closed, 2, false},
        {"path_set_precision", F_path_set_precision, 2, false},
        {"path_add", F_path_add, 0, false},
        {"path_duplicate", F_path_duplicate, 1, false},
        {"path_assign", F_path_assign, 2, false},
        {"path_append", F_path_append, 2, false},
        {"path_delete", F_path_delete, 1, false},
        {"path_add_point", F_path_add_point, 4, false},
        {"path_insert_point", F_path_point_edit<0>, 5, false},
        {"path_change_point", F_path_point_edit<1>, 5, false},
        {"path_delete_point", F_path_delete_point, 2, false},
        {"path_clear_points", F_path_plain_edit<&CPath::Clear>, 1, false},
        {"path_reverse", F_path_plain_edit<&CPath::Reverse>, 1, false},
        {"path_mirror", F_path_plain_edit<&CPath::Mirror>, 1, false},
        {"path_flip", F_path_plain_edit<&CPath::Flip>, 1, false},
        {"path_rotate", F_path_rotate, 2, false},
        {"path_rescale", F_path_two_float_edit<&CPath::Rescale>, 3, false},
        {"path_shift", F_path_two_float_edit<&CPath::Shift>, 3, false},
        {"room_exists", F_room_exists, 1, false},
        {"room_get_name", F_room_get_name, 1, false},
        {"room_set_width", F_room_set_int<&CRoom::width>, 2, false},
        {"room_set_height", F_room_set_int<&CRoom::height>, 2, false},
        {"room_set_caption", F_room_set_caption, 2, false},
        {"room_set_persistent", F_room_set_bool<&CRoom::persistent>, 2, false},
        {"room_set_background_color", F_room_set_background_colour, 3, false},
        {"room_set_background_colour", F_room_set_background_colour, 3, false},
        {"room_set_view_enabled", F_room_set_bool<&CRoom::viewsEnabled>, 2, false},
        {"room_set_viewport", F_room_set_viewport, 7, true},
        {"room_get_viewport", F_room_get_viewport, 2, true},
        {"room_get_camera", F_room_get_camera, 2, true},
        {"room_set_camera", F_room_set_camera, 3, true},
        {"room_add", F_room_add, 0, false},
        {"room_duplicate", F_room_duplicate, 1, false},
        {"room_assign", F_room_assign, 2, false},
        {"room_instance_add", F_room_instance_add, 4, false},
        {"room_instance_clear", F_room_instance_clear, 1, false},
        {"script_exists", F_script_exists, 1, false},
        {"script_get_name", F_script_get_name, 1, false},
        {"script_execute", F_script_execute, -1, false},
        {"script_execute_ext", F_script_execute_ext, -1, false},
        {"timeline_exists", F_timeline_exists, 1, false},
        {"timeline_get_name", F_timeline_get_name, 1, false},
        {"timeline_add", F_timeline_add, 0, false},
        {"timeline_delete", F_timeline_delete, 1, false},
        {"timeline_clear", F_timeline_clear, 1, false},
        {"timeline_size", F_timeline_size, 1, false},
        {"timeline_max_moment", F_timeline_max_moment, 1, false},
        {"timeline_moment_clear", F_timeline_moment_clear, 2, false},
        {"timeline_moment_add_script", F_timeline_moment_add_script, 3, false},
        {"timeline_moment_add", F_timeline_moment_add, 3, false},
    };
    // Read once, at registration: a later change of mode would not add or remove any function.
    const bool layerFormat = GameData_IsLayerMode();
    for (const Entry& e : kTable)
        if (!e.layerFormatOnly || layerFormat) Function_Add(e.name, e.handler, e.argc, 0);
}
