// The instance-scoped builtin variables, registered in id order: the fields
// of an instance (position, motion, image, path, timeline, flags), its
// bounding box, its layer and sequence, and the physics properties of its
// body.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Code_Main.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/ObjectBase.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/room/Layer.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "physics/Function_Physics.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "script/Variable_BuiltIn.h"
#include "world/BuiltinVars.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Room_Main.h"

namespace {

// The map of the event that carries data (skeleton animation events,
// gestures) while it is dispatched; -1 outside one.
int32_t g_eventData = -1;

// ---- value conversions of the setters ----

float Single(const RValue* v) { return static_cast<float>(bv::Number(v)); }
// Rounded to the nearest integer (halves to even) after conversion to single
// precision.
int32_t RoundedSingle(const RValue* v) { return Real_TruncInt32(std::nearbyint(Single(v))); }
// Truncated toward zero.
int32_t Truncated(const RValue* v) { return Real_TruncInt32(bv::Number(v)); }
// An on/off switch: the value rounded in single precision is not zero.
bool AsSwitch(const RValue* v) { return std::nearbyint(Single(v)) != 0.0f; }

// ---- results of the getters ----

bool Number(RValue* out, double value) {
    // All three parts of the result are written, so nothing from an earlier value in out survives.
    // Returning true lets a getter end with "s != nullptr && Number(...)": for a null instance the
    // right side is not evaluated, out stays untouched and the getter yields false.
    out->real = value;
    out->flags = 0;
    out->kind = VALUE_NUMBER;
    return true;
}
// Undefined counts as a successful read and so returns true, unlike the false of a null instance.
// The payload is zeroed through bits, which leaves no stale number or pointer behind the undefined
// kind.
bool Undefined(RValue* out) {
    out->bits = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
    return true;
}
// Script code sees a flag as the number 1 or 0, not as a separate boolean kind.
bool Flag(RValue* out, const CInstance* self, uint32_t bit) {
    return Number(out, (self->instanceFlags & bit) != 0 ? 1.0 : 0.0);
}
// This changes the bit and nothing else. A flag that other state depends on needs its own setter,
// as SetSolid does for the collision tree.
void SetFlag(CInstance* self, uint32_t bit, bool on) {
    if (on)
        self->instanceFlags |= bit;
    else
        self->instanceFlags &= ~bit;
}

// The alarm an index selects: outside 0 .. 11 (no index included), alarm 0.
int AlarmIndex(int arrayIndex) {
    // The unsigned comparison covers both ends at once: -1 becomes 4294967295, which is above 11
    // and selects alarm 0, as 12 does, while 11 is returned unchanged.
    return static_cast<uint32_t>(arrayIndex) >= static_cast<uint32_t>(INSTANCE_ALARM_COUNT) ? 0 : arrayIndex;
}

// ---- position and motion ----

bool SetX(CInstance* s, int, const RValue* v) {
    // The write goes through SetPosition with the present y, rather than storing x directly, so a
    // move on one axis takes the same route as a move on both.
    if (s == nullptr) return false;
    s->SetPosition(Single(v), s->y);
    return true;
}
bool SetY(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    s->SetPosition(s->x, Single(v));
    return true;
}

// Fields stored directly.
template <float CInstance::*Field>
bool GetField(CInstance* s, int, RValue* o) {
    // The stored single is widened to double exactly, so a script that wrote 0.1 reads back about
    // 0.100000001.
    return s != nullptr && Number(o, s->*Field);
}
// The address of each instantiation also serves as a marker: AddField compares against it to
// decide whether an inline write may bypass the setter. Extra work added here would therefore be
// skipped by inline writes.
template <float CInstance::*Field>
bool SetField(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    s->*Field = Single(v);
    return true;
}

// Fields written through the instance's setter of that field.
template <void (CInstance::*Setter)(float)>
bool SetThrough(CInstance* s, int, const RValue* v) {
    // The member setter is a template argument, so every variable gets its own plain function with
    // the signature the registration expects, without a captured state.
    if (s == nullptr) return false;
    (s->*Setter)(Single(v));
    return true;
}

// A float field read as it is: registered with the field, so that the
// authoring layer reads it inline (BuiltinVariable::field). With SetField as
// its setter the inline write is the plain store; with any other setter the
// layer calls that setter.
template <float CInstance::*Field>
void AddField(const char* name, BuiltinVarSetter setter) {
    // The last argument is true only when the setter is SetField of this same field. For xstart it
    // is true and inline code may store directly; for x, registered with SetX, it is false, so
    // SetPosition is not bypassed.
    BuiltinVar_AddField(name, GetField<Field>, setter, Field, setter == &SetField<Field>);
}

// The answer comes from the instance's own flag bit; the tree itself is not searched.
bool GetInCollisionTree(CInstance* s, int, RValue* o) { return s != nullptr && Flag(o, s, INSTANCE_FLAG_IN_RTREE); }
bool GetObjectIndex(CInstance* s, int, RValue* o) { return s != nullptr && Number(o, s->object_index); }

// There are three outcomes: a reference for a real instance, the number -1 for a struct whose
// class name is exactly "Object", and false for other structs.
bool GetId(CInstance* s, int, RValue* o) {
    if (s == nullptr) return false;
    if (s->objectKind != OBJECT_KIND_INSTANCE) {
        // Structs have no instance id; the plain "Object" struct reads -1.
        if (s->className != nullptr && std::strcmp(s->className, "Object") == 0) return Number(o, -1.0);
        // False leaves out as it was, so the caller must not use it as a result.
        return false;
    }
    // InitRef receives the id, so a real instance yields a reference and not a plain number like
    // the -1 above. The flags are cleared here as the other getters do.
    o->flags = 0;
    o->InitRef(s->id);
    return true;
}

// An index out of range is not an error: reading alarm 12 gives alarm 0, and SetAlarm below
// redirects a write in the same way.
bool GetAlarm(CInstance* s, int i, RValue* o) { return s != nullptr && Number(o, s->GetAlarm(AlarmIndex(i))); }
bool SetAlarm(CInstance* s, int i, const RValue* v) {
    if (s == nullptr) return false;
    // Fractions are dropped, not rounded: 2.9 sets the alarm to 2, and 0.9 sets it to 0.
    s->SetAlarm(AlarmIndex(i), Truncated(v));
    return true;
}

// ---- flags ----

bool GetSolid(CInstance* s, int, RValue* o) { return s != nullptr && Flag(o, s, INSTANCE_FLAG_SOLID); }
// Turning solid on and turning it off are not mirror images: the first marks the instance for a
// collision update, the second may take it out of the collision tree at once.
bool SetSolid(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    // The value is rounded first, halves to even, so 0.5 counts as off, while 0.6 and -1 count as
    // on.
    if (AsSwitch(v)) {
        // The bounding box is marked dirty together with the solid bit, before the collision mark,
        // so that a later refresh works the box out again.
        s->instanceFlags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
        s->MarkCollisionDirty();
        return true;
    }
    s->instanceFlags &= ~INSTANCE_FLAG_SOLID;
    // Instances that stay in the tree anyway keep their entry.
    const bool keptInTree =
        s->object != nullptr && (s->object->flags & (OBJECT_FLAG_IN_COLLISION | OBJECT_FLAG_KEPT_IN_TREE)) != 0;
    // The entry is removed only if nothing else needs it: not when all instances are kept in the
    // tree, and not when the object has either of the two flags. An instance without an object has
    // no such flags and is removed unless the first condition holds.
    if (!Collision_AllInstancesInTree() && !keptInTree) s->RemoveFromCollision();
    return true;
}

// The bit is a template argument, so one body serves visible, managed, persistent, the timeline
// switches and the sequence flags.
template <uint32_t Bit>
bool GetFlagBit(CInstance* s, int, RValue* o) {
    return s != nullptr && Flag(o, s, Bit);
}
// For switches that follow the rounding rule of AsSwitch: writing 0.4 to visible turns it off.
template <uint32_t Bit>
bool SetSwitchBit(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    SetFlag(s, Bit, AsSwitch(v));
    return true;
}
// This one converts with bv::Flag instead of rounding through AsSwitch. The two setters are not
// interchangeable, since a fraction may count as on in one and off in the other.
template <uint32_t Bit>
bool SetFlagBit(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    SetFlag(s, Bit, bv::Flag(v));
    return true;
}

bool SetDepth(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    const float depth = Single(v);
    // The comparison is made after narrowing to single precision, so a write that rounds to the
    // present depth queues nothing. A real change stores the new depth first and then puts the
    // instance on DepthChangeList, whose unique insertion keeps repeated changes from adding it
    // again.
    if (depth != s->depth) {
        s->depth = depth;
        CInstanceList_AddUnique(&DepthChangeList, s);
    }
    return true;
}

// ---- bounding box ----

template <float CInstance::*Edge>
bool GetBBox(CInstance* s, int, RValue* o) {
    if (s == nullptr) return false;
    // The edges are brought up to date before one is read; without this call a moved or changed
    // instance could report its old box. It is also why the edges are not registered through
    // AddField, whose inline read would skip the refresh.
    s->RefreshBoundingBox();
    return Number(o, s->*Edge);
}

// ---- sprite and image ----

bool GetSpriteIndex(CInstance* s, int, RValue* o) { return s != nullptr && Number(o, s->sprite_index); }
bool SetSpriteIndex(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    // The index is truncated, so 3.7 selects sprite 3; mask_index rounds instead and would take 4.
    s->SetSprite(Truncated(v));
    return true;
}

// The value comes from the GetImageIndex method and not from the raw field, so image_index must
// not be registered for inline reading.
bool GetImageIndex(CInstance* s, int, RValue* o) { return s != nullptr && Number(o, s->GetImageIndex()); }
bool SetImageIndex(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    // The number is stored as given; it is not checked against the sprite's frame count here.
    s->image_index = Single(v);
    return true;
}

bool GetImageSingle(CInstance* s, int, RValue* o) {
    if (s == nullptr) return false;
    // While the image animates, the variable reads -1. A speed that is not a number counts as
    // animating too. Only at speed 0 is the frame reported.
    if (s->image_speed != 0.0f || std::isnan(s->image_speed)) return Number(o, -1.0);
    return Number(o, s->GetImageIndex());
}
bool SetImageSingle(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    const float value = Single(v);
    // Writing 2 stores frame 2 and stops the animation, after which the variable reads that frame.
    // Writing -1 keeps the frame and sets the speed to 1, after which it reads -1. The speed from
    // before the stop is not remembered: 0.5 comes back as 1.
    if (value < 0.0f) {
        s->image_speed = 1.0f;
    } else {
        s->image_index = value;
        s->image_speed = 0.0f;
    }
    return true;
}

bool GetImageNumber(CInstance* s, int, RValue* o) { return s != nullptr && Number(o, s->GetImageNumber()); }

// The instance's sprite's size or origin scaled by the instance's scale; 0
// without a sprite.
enum SpriteMeasure { SPRITE_WIDTH, SPRITE_HEIGHT, SPRITE_XOFFSET, SPRITE_YOFFSET };
template <SpriteMeasure M>
bool GetSpriteMeasure(CInstance* s, int, RValue* o) {
    if (s == nullptr) return false;
    const CSprite* sprite = Sprite_Get(s->sprite_index);
    // No sprite is an ordinary state and not a failure, so the read succeeds with 0.
    if (sprite == nullptr) return Number(o, 0.0);
    switch (M) {
    // The scale keeps its sign, so a mirrored instance has a negative size: width 32 at a
    // horizontal scale of -2 reads -64. The product is formed in double precision and not rounded
    // to whole pixels.
    case SPRITE_WIDTH: return Number(o, static_cast<double>(sprite->width) * s->image_xscale);
    case SPRITE_HEIGHT: return Number(o, static_cast<double>(sprite->height) * s->image_yscale);
    case SPRITE_XOFFSET: return Number(o, static_cast<double>(sprite->xoffset) * s->image_xscale);
    case SPRITE_YOFFSET: return Number(o, static_cast<double>(sprite->yoffset) * s->image_yscale);
    }
    // The four cases all return, so this line only gives the function a result on every path.
    return Number(o, 0.0);
}

bool SetImageAlpha(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    s->image_alpha = Single(v);
    // The call takes no argument and can only judge the instance's present state, so it has to
    // follow the store of the new alpha.
    s->UpdateSimpleDrawFlag();
    return true;
}
bool GetImageBlend(CInstance* s, int, RValue* o) { return s != nullptr && Number(o, s->image_blend); }
bool SetImageBlend(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    // The colour is converted as an unsigned 32-bit integer and not through Single, because single
    // precision cannot hold every such integer: 16777217 would turn into 16777216.
    s->image_blend = ZVGU32(v, 0);
    s->UpdateSimpleDrawFlag();
    return true;
}

bool GetMaskIndex(CInstance* s, int, RValue* o) { return s != nullptr && Number(o, s->mask_index); }
bool SetMaskIndex(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    // Halves go to the even neighbour: 2.5 selects mask 2, and 3.5 selects mask 4.
    s->SetMaskIndex(RoundedSingle(v));
    return true;
}

// ---- path and timeline ----

// A field of the path-and-timeline state, or the value it reads without one.
template <auto Field, int WithoutState>
bool GetPathTimeline(CInstance* s, int, RValue* o) {
    if (s == nullptr) return false;
    // The check comes before GetPathTimeline, so reading a variable of an instance without this
    // state does not ask for the state. WithoutState then stands in for the field.
    if (!s->HasPathTimeline()) return Number(o, WithoutState);
    return Number(o, s->GetPathTimeline().*Field);
}
// The integer counterpart of SetThrough, for setters that take an int. Rounding happens before the
// call, so 1.6 arrives as 2.
template <void (CInstance::*Setter)(int)>
bool SetRoundedThrough(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    (s->*Setter)(RoundedSingle(v));
    return true;
}

// ---- events ----

bool GetAsyncLoad(CInstance*, int, RValue* o) { return Number(o, BuiltinVar_GetAsyncLoad()); }
// The instance is ignored, so the read succeeds even for a null one.
bool GetEventData(CInstance*, int, RValue* o) { return Number(o, g_eventData); }

// ---- physics ----

// The phy_ variables read and write the instance's body through the physics
// layer: undefined without a current room or a body; the contact variables
// set no value when the current contact yields none.
template <PhysicsVariable Which>
bool GetPhysics(CInstance* s, int arrayIndex, RValue* o) {
    if (s == nullptr) return false;
    // Without a room the physics layer is not called at all. The read still succeeds, so a script
    // gets undefined and not an error.
    if (Room_GetCurrent() == nullptr) return Undefined(o);
    double value = 0.0;
    // The marker for "no index" is turned into 0 here, so a plain read and a read of element 0 ask
    // the physics layer for the same thing.
    const int index = arrayIndex == static_cast<int>(VARIABLE_ARRAY_INDEX_NONE) ? 0 : arrayIndex;
    switch (Physics_GetVariable(s, Which, index, &value)) {
    case PHY_READ_VALUE: return Number(o, value);
    case PHY_READ_UNDEFINED: return Undefined(o);
    // The read is reported as done although out was not written, so the caller keeps whatever out
    // held before.
    default: return true;
    }
}

// The value is passed on in double precision, without the narrowing that most setters above apply.
// The array index is ignored, and success or failure is whatever the physics layer reports; the
// current room is not checked here as it is in GetPhysics.
template <PhysicsVariable Which>
bool SetPhysics(CInstance* s, int, const RValue* v) {
    if (s == nullptr || v == nullptr) return false;
    return Physics_SetVariable(s, Which, RValue_ToReal(v));
}

// A contact point of the body: a negative index reports with the variable's
// own name; no index reads contact 0.
template <const char* Name, PhysicsVariable Which>
bool GetPhysicsContact(CInstance* s, int arrayIndex, RValue* o) {
    if (s == nullptr) return false;
    // The marker for "no index" has to be let past explicitly, because GetPhysics turns it into
    // contact 0. An index of 2 is passed on unchanged; how it compares with the number of contacts
    // is left to the physics layer.
    if (arrayIndex < 0 && arrayIndex != static_cast<int>(VARIABLE_ARRAY_INDEX_NONE)) {
        Error_Raise("Invalid index passed to %s %d", Name, arrayIndex);
        return false;
    }
    return GetPhysics<Which>(s, arrayIndex, o);
}
// These names are arrays because a string literal cannot be a template argument, while an array
// with static storage can. Each must match the name its variable is registered under, or the error
// message would name the wrong variable.
constexpr char kCollisionX[] = "phy_collision_x";
constexpr char kCollisionY[] = "phy_collision_y";
constexpr char kNormalX[] = "phy_col_normal_x";
constexpr char kNormalY[] = "phy_col_normal_y";

// ---- display and frame ----

// The antialiasing levels the display offers (a mask of 2, 4 and 8).
bool GetDisplayAA(CInstance*, int, RValue* o) { return Number(o, GR_D3D_GetAAMask()); }
bool GetDeltaTime(CInstance*, int, RValue* o) { return Number(o, static_cast<double>(Run_GetDeltaTime())); }
// A constant, independent of the instance and of the graphics device.
bool GetWebGLEnabled(CInstance*, int, RValue* o) { return Number(o, 1.0); }

// ---- layer and sequence ----

bool GetLayer(CInstance* s, int, RValue* o) {
    if (s == nullptr) return false;
    // The flag is tested before the layer id is used, so an instance that is on no layer reads -1
    // without a search of the room.
    if ((s->instanceFlags & INSTANCE_FLAG_ON_LAYER) == 0) return Number(o, -1.0);
    const CLayer* layer = Layer_FindById(Room_GetCurrent(), s->layer);
    // A layer made for an instance depth is no layer the game named.
    if (layer == nullptr || layer->dynamic) return Number(o, -1.0);
    return Number(o, layer->id);
}
bool SetLayer(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    // The value is truncated to a layer id. The setter returns true whatever becomes of the move,
    // so a caller cannot tell from the result whether the layer changed.
    Layer_SetInstanceLayer(Room_GetCurrent(), s, Truncated(v));
    return true;
}

bool GetSequenceInstance(CInstance* s, int, RValue* o) {
    if (s == nullptr) return false;
    // An instance that belongs to no sequence reads undefined, where layer uses -1 for its missing
    // case.
    if (s->ownerSequence == nullptr) return Undefined(o);
    // The result points at the sequence object itself and not at a copy, so changes made through
    // it reach the sequence.
    o->obj = s->ownerSequence;
    o->flags = 0;
    o->kind = VALUE_STRUCT;
    return true;
}

bool SetDrawnBySequence(CInstance* s, int, const RValue* v) {
    if (s == nullptr) return false;
    // The variable is backed by the CONSTRUCTED bit, the same one its getter is registered with,
    // so any other code that tests this bit sees the write. The conversion is ZVGB and not the
    // rounding of AsSwitch.
    SetFlag(s, INSTANCE_FLAG_CONSTRUCTED, ZVGB(v, 0));
    return true;
}

}  // namespace

// There is one slot and not a stack: setting a map during another event's dispatch overwrites the
// outer one. The getter below lets a caller save the old value and put it back afterwards.
void BuiltinVar_SetEventData(int32_t mapId) { g_eventData = mapId; }
int32_t BuiltinVar_GetEventData() { return g_eventData; }

// Because registration follows id order, a line inserted, removed or moved here shifts the ids of
// the variables after it. A null setter registers a variable with no function to write it.
void BuiltinVar_AddInstanceVariables() {
    using S = PathTimelineState;
    AddField<&CInstance::x>("x", SetX);
    AddField<&CInstance::y>("y", SetY);
    AddField<&CInstance::xprevious>("xprevious", SetField<&CInstance::xprevious>);
    AddField<&CInstance::yprevious>("yprevious", SetField<&CInstance::yprevious>);
    AddField<&CInstance::xstart>("xstart", SetField<&CInstance::xstart>);
    AddField<&CInstance::ystart>("ystart", SetField<&CInstance::ystart>);
    // These four are readable inline, but a write has to reach the instance's own setter, so none
    // of them may be switched to SetField.
    AddField<&CInstance::hspeed>("hspeed", SetThrough<&CInstance::SetHSpeed>);
    AddField<&CInstance::vspeed>("vspeed", SetThrough<&CInstance::SetVSpeed>);
    AddField<&CInstance::direction>("direction", SetThrough<&CInstance::SetDirection>);
    AddField<&CInstance::speed>("speed", SetThrough<&CInstance::SetSpeed>);
    AddField<&CInstance::friction>("friction", SetField<&CInstance::friction>);
    AddField<&CInstance::gravity>("gravity", SetField<&CInstance::gravity>);
    AddField<&CInstance::gravity_direction>("gravity_direction", SetField<&CInstance::gravity_direction>);
    BuiltinVar_Add("in_collision_tree", GetInCollisionTree, nullptr, 0);
    BuiltinVar_Add("object_index", GetObjectIndex, nullptr, 0);
    BuiltinVar_Add("id", GetId, nullptr, 0);
    BuiltinVar_Add("alarm", GetAlarm, SetAlarm, 0);
    BuiltinVar_Add("solid", GetSolid, SetSolid, 0);
    BuiltinVar_Add("visible", GetFlagBit<INSTANCE_FLAG_VISIBLE>, SetSwitchBit<INSTANCE_FLAG_VISIBLE>, 0);
    BuiltinVar_Add("managed", GetFlagBit<INSTANCE_FLAG_MANAGED>, nullptr, 0);
    BuiltinVar_Add("persistent", GetFlagBit<INSTANCE_FLAG_PERSISTENT>, SetSwitchBit<INSTANCE_FLAG_PERSISTENT>, 0);
    // Inline reads are fine here, but writes must go through SetDepth, or the instance would miss
    // DepthChangeList.
    AddField<&CInstance::depth>("depth", SetDepth);
    BuiltinVar_Add("bbox_left", GetBBox<&CInstance::bbox_left>, nullptr, 0);
    BuiltinVar_Add("bbox_right", GetBBox<&CInstance::bbox_right>, nullptr, 0);
    BuiltinVar_Add("bbox_top", GetBBox<&CInstance::bbox_top>, nullptr, 0);
    BuiltinVar_Add("bbox_bottom", GetBBox<&CInstance::bbox_bottom>, nullptr, 0);
    BuiltinVar_Add("sprite_index", GetSpriteIndex, SetSpriteIndex, 0);
    BuiltinVar_Add("image_index", GetImageIndex, SetImageIndex, 0);
    BuiltinVar_Add("image_single", GetImageSingle, SetImageSingle, 0);
    BuiltinVar_Add("image_number", GetImageNumber, nullptr, 0);
    BuiltinVar_Add("sprite_width", GetSpriteMeasure<SPRITE_WIDTH>, nullptr, 0);
    BuiltinVar_Add("sprite_height", GetSpriteMeasure<SPRITE_HEIGHT>, nullptr, 0);
    BuiltinVar_Add("sprite_xoffset", GetSpriteMeasure<SPRITE_XOFFSET>, nullptr, 0);
    BuiltinVar_Add("sprite_yoffset", GetSpriteMeasure<SPRITE_YOFFSET>, nullptr, 0);
    AddField<&CInstance::image_xscale>("image_xscale", SetThrough<&CInstance::SetImageXScale>);
    AddField<&CInstance::image_yscale>("image_yscale", SetThrough<&CInstance::SetImageYScale>);
    AddField<&CInstance::image_angle>("image_angle", SetThrough<&CInstance::SetImageAngle>);
    AddField<&CInstance::image_alpha>("image_alpha", SetImageAlpha);
    BuiltinVar_Add("image_blend", GetImageBlend, SetImageBlend, 0);
    AddField<&CInstance::image_speed>("image_speed", SetField<&CInstance::image_speed>);
    BuiltinVar_Add("mask_index", GetMaskIndex, SetMaskIndex, 0);
    // Unlike timeline_index, path_index has no setter and cannot be assigned through this table.
    BuiltinVar_Add("path_index", GetPathTimeline<&S::path_index, -1>, nullptr, 0);
    BuiltinVar_Add("path_position", GetPathTimeline<&S::path_position, 0>, SetThrough<&CInstance::SetPathPosition>, 0);
    BuiltinVar_Add("path_positionprevious", GetPathTimeline<&S::path_positionprevious, 0>,
                   SetThrough<&CInstance::SetPathPositionPrevious>, 0);
    BuiltinVar_Add("path_speed", GetPathTimeline<&S::path_speed, 0>, SetThrough<&CInstance::SetPathSpeed>, 0);
    BuiltinVar_Add("path_scale", GetPathTimeline<&S::path_scale, 0>, SetThrough<&CInstance::SetPathScale>, 0);
    BuiltinVar_Add("path_orientation", GetPathTimeline<&S::path_orientation, 0>,
                   SetThrough<&CInstance::SetPathOrientation>, 0);
    BuiltinVar_Add("path_endaction", GetPathTimeline<&S::path_endaction, 0>,
                   SetRoundedThrough<&CInstance::SetPathEndAction>, 0);
    BuiltinVar_Add("timeline_index", GetPathTimeline<&S::timeline_index, -1>,
                   SetRoundedThrough<&CInstance::SetTimelineIndex>, 0);
    // Without the state, the timeline's position and speed read -1, while the path's position,
    // speed and scale read 0.
    BuiltinVar_Add("timeline_position", GetPathTimeline<&S::timeline_position, -1>,
                   SetThrough<&CInstance::SetTimelinePosition>, 0);
    BuiltinVar_Add("timeline_speed", GetPathTimeline<&S::timeline_speed, -1>,
                   SetThrough<&CInstance::SetTimelineSpeed>, 0);
    // The running and loop switches are bits of the instance's flags, so they can be read and
    // written even when the instance has no path-and-timeline state.
    BuiltinVar_Add("timeline_running", GetFlagBit<INSTANCE_FLAG_TIMELINE_RUNNING>,
                   SetFlagBit<INSTANCE_FLAG_TIMELINE_RUNNING>, 0);
    BuiltinVar_Add("timeline_loop", GetFlagBit<INSTANCE_FLAG_TIMELINE_LOOP>, SetFlagBit<INSTANCE_FLAG_TIMELINE_LOOP>,
                   0);
    BuiltinVar_Add("async_load", GetAsyncLoad, nullptr, 0);
    BuiltinVar_Add("event_data", GetEventData, nullptr, 0);
    BuiltinVar_Add("phy_rotation", GetPhysics<PHY_ROTATION>, SetPhysics<PHY_ROTATION>, 0);
    BuiltinVar_Add("phy_angular_velocity", GetPhysics<PHY_ANGULAR_VELOCITY>, SetPhysics<PHY_ANGULAR_VELOCITY>, 0);
    BuiltinVar_Add("phy_position_x", GetPhysics<PHY_POSITION_X>, SetPhysics<PHY_POSITION_X>, 0);
    BuiltinVar_Add("phy_position_y", GetPhysics<PHY_POSITION_Y>, SetPhysics<PHY_POSITION_Y>, 0);
    BuiltinVar_Add("phy_linear_velocity_x", GetPhysics<PHY_LINEAR_VELOCITY_X>, SetPhysics<PHY_LINEAR_VELOCITY_X>, 0);
    BuiltinVar_Add("phy_linear_velocity_y", GetPhysics<PHY_LINEAR_VELOCITY_Y>, SetPhysics<PHY_LINEAR_VELOCITY_Y>, 0);
    BuiltinVar_Add("phy_speed_x", GetPhysics<PHY_SPEED_X>, SetPhysics<PHY_SPEED_X>, 0);
    BuiltinVar_Add("phy_speed_y", GetPhysics<PHY_SPEED_Y>, SetPhysics<PHY_SPEED_Y>, 0);
    BuiltinVar_Add("phy_angular_damping", GetPhysics<PHY_ANGULAR_DAMPING>, SetPhysics<PHY_ANGULAR_DAMPING>, 0);
    BuiltinVar_Add("phy_linear_damping", GetPhysics<PHY_LINEAR_DAMPING>, SetPhysics<PHY_LINEAR_DAMPING>, 0);
    BuiltinVar_Add("phy_bullet", GetPhysics<PHY_BULLET>, SetPhysics<PHY_BULLET>, 0);
    BuiltinVar_Add("phy_fixed_rotation", GetPhysics<PHY_FIXED_ROTATION>, SetPhysics<PHY_FIXED_ROTATION>, 0);
    BuiltinVar_Add("phy_active", GetPhysics<PHY_ACTIVE>, SetPhysics<PHY_ACTIVE>, 0);
    BuiltinVar_Add("phy_mass", GetPhysics<PHY_MASS>, nullptr, 0);
    BuiltinVar_Add("phy_inertia", GetPhysics<PHY_INERTIA>, nullptr, 0);
    BuiltinVar_Add("phy_com_x", GetPhysics<PHY_COM_X>, nullptr, 0);
    BuiltinVar_Add("phy_com_y", GetPhysics<PHY_COM_Y>, nullptr, 0);
    BuiltinVar_Add("phy_speed", GetPhysics<PHY_SPEED>, nullptr, 0);
    BuiltinVar_Add("phy_dynamic", GetPhysics<PHY_DYNAMIC>, nullptr, 0);
    BuiltinVar_Add("phy_kinematic", GetPhysics<PHY_KINEMATIC>, nullptr, 0);
    BuiltinVar_Add("phy_sleeping", GetPhysics<PHY_SLEEPING>, nullptr, 0);
    BuiltinVar_Add("phy_position_xprevious", GetPhysics<PHY_POSITION_XPREVIOUS>, nullptr, 0);
    BuiltinVar_Add("phy_position_yprevious", GetPhysics<PHY_POSITION_YPREVIOUS>, nullptr, 0);
    BuiltinVar_Add("phy_collision_points", GetPhysics<PHY_COLLISION_POINTS>, nullptr, 0);
    // The contact variables use the getter that checks the index; phy_collision_points above is a
    // single value and uses the plain one.
    BuiltinVar_Add("phy_collision_x", GetPhysicsContact<kCollisionX, PHY_COLLISION_X>, nullptr, 0);
    BuiltinVar_Add("phy_collision_y", GetPhysicsContact<kCollisionY, PHY_COLLISION_Y>, nullptr, 0);
    BuiltinVar_Add("phy_col_normal_x", GetPhysicsContact<kNormalX, PHY_COL_NORMAL_X>, nullptr, 0);
    BuiltinVar_Add("phy_col_normal_y", GetPhysicsContact<kNormalY, PHY_COL_NORMAL_Y>, nullptr, 0);
    BuiltinVar_Add("display_aa", GetDisplayAA, nullptr, 0);
    BuiltinVar_Add("delta_time", GetDeltaTime, nullptr, 0);
    BuiltinVar_Add("webgl_enabled", GetWebGLEnabled, nullptr, 0);
    BuiltinVar_Add("layer", GetLayer, SetLayer, 0);
    BuiltinVar_Add("in_sequence", GetFlagBit<INSTANCE_FLAG_IN_SEQUENCE>, nullptr, 0);
    BuiltinVar_Add("sequence_instance", GetSequenceInstance, nullptr, 0);
    BuiltinVar_Add("drawn_by_sequence", GetFlagBit<INSTANCE_FLAG_CONSTRUCTED>, SetDrawnBySequence, 0);
}
