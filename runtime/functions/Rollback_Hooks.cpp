// Fills in what the rollback layer (rollback/) reaches of the world through
// hooks: the managed instances of the current room and their saved fields,
// making and removing instances, object names and method values. The runtime
// library's link interface names this file's marker, so every program that
// links the library has the hooks set before main.
#include <vector>

#include "core/GC.h"
#include "functions/Function/Function_Math.h"
#include "functions/Function/Function_MathEntries.h"
#include "graphics/room/Layer.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/view/Views.h"
#include "rollback/Rollback_Hooks.h"
#include "rollback/Rollback_Inputs.h"
#include "shell/input/Gamepad.h"
#include "shell/input/IO_Input.h"
#include "world/Collision.h"
#include "world/Event.h"
#include "world/MainLoop.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

// Declared by hand for MakeMethod, so the signature has to stay the same as that of the
// definition.
void F_method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

namespace {

// The kind check is what makes the downcast valid. Null and objects of another kind come back as
// null, which the hooks below treat as nothing to do.
CInstance* AsInstance(ZVObjectBase* o) {
    return o != nullptr && o->objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(o) : nullptr;
}

// Appends to out without clearing it, in the order of the room's active list. With liveOnly set,
// instances carrying a bit of INSTANCE_FLAGS_GONE are left out; otherwise they are included.
void ManagedInstances(std::vector<ZVObjectBase*>* out, bool liveOnly) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) {
        if ((i->instanceFlags & INSTANCE_FLAG_MANAGED) == 0) continue;
        if (liveOnly && (i->instanceFlags & INSTANCE_FLAGS_GONE) != 0) continue;
        out->push_back(i);
    }
}

// 0 stands for an object that is not an instance.
int32_t InstanceId(ZVObjectBase* o) {
    CInstance* i = AsInstance(o);
    return i != nullptr ? i->id : 0;
}

// Copies an instance's state into the record that SetFields writes back. A field added here needs
// its counterpart there. When the object is no instance, f is left as it was.
void GetFields(ZVObjectBase* o, RollbackInstanceFields* f) {
    CInstance* i = AsInstance(o);
    if (i == nullptr) return;
    // A stale box is brought up to date before the flags and the box edges are copied, so the
    // record does not pair a new position with an old box.
    if ((i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) != 0) i->Compute_BoundingBox(true);
    f->flags = i->instanceFlags;
    f->objectIndex = i->object_index;
    f->spriteIndex = i->sprite_index;
    f->sequencePos = i->sequencePlayhead;
    f->sequencePosPrevious = i->sequencePlayheadPrevious;
    f->sequenceDir = i->sequencePlayheadScale;
    f->imageIndex = i->image_index;
    f->imageSpeed = i->image_speed;
    f->imageXScale = i->image_xscale;
    f->imageYScale = i->image_yscale;
    f->imageAngle = i->image_angle;
    f->imageAlpha = i->image_alpha;
    f->imageBlend = i->image_blend;
    f->maskIndex = i->mask_index;
    f->depth = i->depth;
    // The position in this array is the only link between value and field, so the order must equal
    // the one in SetFields. Index 5 is yprevious, 7 is speed and 11 is hspeed, for example.
    // Changing one array alone would restore values into the wrong fields.
    const float motion[13] = {i->x,         i->y,     i->xstart,   i->ystart,          i->xprevious,
                              i->yprevious, i->direction, i->speed, i->friction, i->gravity_direction,
                              i->gravity,   i->hspeed, i->vspeed};
    for (int k = 0; k < 13; ++k) f->motion[k] = motion[k];
    // The order is left, right, top, bottom, and SetFields reads it back the same way.
    f->bbox[0] = i->bbox_left;
    f->bbox[1] = i->bbox_right;
    f->bbox[2] = i->bbox_top;
    f->bbox[3] = i->bbox_bottom;
    // This repeats a bit that is also in flags. On restore the separate field is applied after the
    // flags and decides the outcome.
    f->persistent = (i->instanceFlags & INSTANCE_FLAG_PERSISTENT) != 0 ? 1 : 0;
    for (int k = 0; k < 12; ++k) f->alarms[k] = i->alarm[k];
    f->hasPath = i->HasPathTimeline() ? 1 : 0;
    // Read even when hasPath is 0; SetFields then ignores the path and timeline values.
    const PathTimelineState& p = i->GetPathTimeline();
    f->pathIndex = p.path_index;
    f->pathPosition = p.path_position;
    f->pathPositionPrevious = p.path_positionprevious;
    f->pathSpeed = p.path_speed;
    f->pathScale = p.path_scale;
    f->pathOrientation = p.path_orientation;
    f->pathEndAction = p.path_endaction;
    f->pathXStart = p.pathXStart;
    f->pathYStart = p.pathYStart;
    f->timelineIndex = p.timeline_index;
    f->timelinePrevious = p.timelinePreviousPosition;
    f->timelinePosition = p.timeline_position;
    f->timelineSpeed = p.timeline_speed;
    f->mouseOver = static_cast<int16_t>(i->mouseOver);
    f->lastFrameCount = i->lastFrameCount;
}

// Writes a saved record back. The order counts: flags first, then the object, then the single
// fields, so that the saved values have the last word over anything SetObject changes in them.
// With objectChange false the instance keeps its object, even if the record names another.
void SetFields(ZVObjectBase* o, const RollbackInstanceFields& f, bool objectChange) {
    CInstance* i = AsInstance(o);
    if (i == nullptr) return;
    // The saved flags replace the current ones except that a layer bit set now stays set. That bit
    // describes where the instance is at present, which restoring fields does not alter.
    i->instanceFlags = f.flags | (i->instanceFlags & INSTANCE_FLAG_ON_LAYER);
    // An object index that no longer exists is skipped, and the instance keeps its current object.
    // The second argument reads the deactivated bit just restored above, so the flags must be
    // assigned before this call.
    if (objectChange && Object_Exists(f.objectIndex))
        i->SetObject(f.objectIndex, (i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) == 0);
    i->lastFrameCount = -1.0f;
    i->sprite_index = f.spriteIndex;
    i->sequencePlayhead = f.sequencePos;
    i->sequencePlayheadPrevious = f.sequencePosPrevious;
    i->sequencePlayheadScale = f.sequenceDir;
    i->image_index = f.imageIndex;
    i->image_speed = f.imageSpeed;
    i->image_xscale = f.imageXScale;
    i->image_yscale = f.imageYScale;
    i->image_angle = f.imageAngle;
    i->image_alpha = f.imageAlpha;
    i->image_blend = f.imageBlend;
    i->mask_index = f.maskIndex;
    i->depth = f.depth;
    // Pointers in the same order as the motion array of GetFields.
    float* motion[13] = {&i->x,         &i->y,        &i->xstart,   &i->ystart,   &i->xprevious,
                         &i->yprevious, &i->direction, &i->speed,   &i->friction, &i->gravity_direction,
                         &i->gravity,   &i->hspeed,   &i->vspeed};
    // Plain stores through the pointers, so speed, direction, hspeed and vspeed each return
    // exactly as saved and none is worked out again from the others.
    for (int k = 0; k < 13; ++k) *motion[k] = f.motion[k];
    i->bbox_left = f.bbox[0];
    i->bbox_right = f.bbox[1];
    i->bbox_top = f.bbox[2];
    i->bbox_bottom = f.bbox[3];
    // Applied after the flags above, so f.persistent overrides the persistent bit in f.flags.
    if (f.persistent != 0)
        i->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    else
        i->instanceFlags &= ~INSTANCE_FLAG_PERSISTENT;
    for (int k = 0; k < 12; ++k) i->alarm[k] = f.alarms[k];
    // The path and timeline values go through the instance's setters rather than straight into the
    // state that GetPathTimeline returns, and only when the record was taken from an instance that
    // had such state.
    if (f.hasPath != 0) {
        i->SetPathIndex(f.pathIndex);
        i->SetPathPosition(f.pathPosition);
        i->SetPathPositionPrevious(f.pathPositionPrevious);
        i->SetPathSpeed(f.pathSpeed);
        i->SetPathScale(f.pathScale);
        i->SetPathOrientation(f.pathOrientation);
        i->SetPathEndAction(f.pathEndAction);
        i->SetPathXStart(f.pathXStart);
        i->SetPathYStart(f.pathYStart);
        i->SetTimelineIndex(f.timelineIndex);
        i->SetTimelinePreviousPosition(f.timelinePrevious);
        i->SetTimelinePosition(f.timelinePosition);
        i->SetTimelineSpeed(f.timelineSpeed);
    }
    // The record keeps this as a signed 16-bit value, and the cast undoes that: 65535 is saved as
    // -1 and comes back as 65535.
    i->mouseOver = static_cast<uint16_t>(f.mouseOver);
    i->lastFrameCount = f.lastFrameCount;
}

ZVObjectBase* FindInstance(int32_t id) { return Instance_FindById(id); }

// A detached instance is made with plain new and is not created through the room. Its owner must
// release it with DeleteDetached. Otherwise the current room creates the instance. Null means an
// unknown object, or no current room when one is needed.
ZVObjectBase* NewInstance(int32_t object, bool detached) {
    if (!Object_Exists(object)) return nullptr;
    if (detached) return new CInstance(0.0f, 0.0f, 0, object, false);
    CRoom* room = Room_GetCurrent();
    return room != nullptr ? room->CreateInstance(0.0f, 0.0f, object) : nullptr;
}

// Meant for what NewInstance returned with detached set. Null or an object of another kind deletes
// nothing.
void DeleteDetached(ZVObjectBase* o) { delete AsInstance(o); }

// True when the instance is waiting to be destroyed and its destroy frame is not after the given
// one: for frame 10, a destroy frame of 8 passes and 12 does not. The sign is extended before the
// unsigned compare, so -1 becomes the largest 64-bit value and fails for every lower frame.
bool PendingThrough(ZVObjectBase* o, uint64_t frame) {
    CInstance* i = AsInstance(o);
    return i != nullptr && (i->instanceFlags & INSTANCE_FLAG_DESTROY_PENDING) != 0 &&
           static_cast<uint64_t>(static_cast<int64_t>(i->rollbackDestroyFrame)) <= frame;
}

void RemoveNow(ZVObjectBase* o) {
    CInstance* i = AsInstance(o);
    // The last two arguments are the reverse of those in DestroyInstance, so the two hooks are not
    // interchangeable.
    if (i != nullptr) Instance_Destroy(i, i, i->id, false, true);
}

// Puts an instance back among its layer's elements when its layer field names a layer that does
// not list it. A layer of -1 means there is nothing to restore.
void FixLayer(ZVObjectBase* o) {
    CInstance* i = AsInstance(o);
    CRoom* room = Room_GetCurrent();
    if (i == nullptr || room == nullptr || i->layer == -1) return;
    CLayer* layer = Layer_FindById(room, i->layer);
    if (layer == nullptr) return;  // the layer is gone: nothing to put it back on
    bool onIt = false;
    // The kind is tested before the cast, since a layer also holds other elements. The walk stops
    // at the first match, and the result keeps the instance from being added twice.
    for (CLayerElement* e = layer->elements.head; e != nullptr && !onIt; e = e->next)
        onIt = e->kind == LayerElement_Instance && static_cast<CLayerInstanceElement*>(e)->instanceId == i->id;
    if (!onIt) Layer_AddInstanceToLayer(room, layer, i);
}

const char* ObjectName(int32_t object) { return Object_GetName(object); }

int32_t MethodIndex(ZVObjectBase* method) { return Method_GetIndex(method); }

// Builds a method value by calling the script builtin F_method with a container and a function
// index. A null container is passed as undefined. The return value tells whether the result is a
// struct value; out is overwritten either way.
bool MakeMethod(ZVObjectBase* container, int32_t function, RValue* out) {
    RValue args[2];
    if (container != nullptr) {
        // Kind and pointer are set by hand, so no reference to the container is taken. That is why
        // args[0] must be turned back to undefined before the array is destroyed: its destructor
        // would otherwise release a reference this function never held.
        args[0].kind = VALUE_STRUCT;
        args[0].obj = container;
    } else {
        args[0].kind = VALUE_UNDEFINED;
    }
    // The builtin takes the index as a real, and a double holds each 32-bit integer exactly.
    args[1] = RValue(static_cast<double>(function));
    RValue result;
    F_method(result, nullptr, nullptr, 2, args);
    args[0].kind = VALUE_UNDEFINED;  // borrowed
    *out = std::move(result);
    return out->Kind() == VALUE_STRUCT;
}

// False for an object that is not an instance, as well as for one without the flag.
bool IsPersistent(ZVObjectBase* o) {
    CInstance* i = AsInstance(o);
    return i != nullptr && (i->instanceFlags & INSTANCE_FLAG_PERSISTENT) != 0;
}

// Removes the managed instances of the current room, including those already flagged as gone,
// since liveOnly is false.
void DeleteManaged() {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    std::vector<ZVObjectBase*> managed;
    ManagedInstances(&managed, false);
    // The instances were gathered into a vector first because removing one while walking the
    // active list would break the links being followed. The cast holds because ManagedInstances
    // pushes nothing but instances.
    for (ZVObjectBase* o : managed) room->RemoveInstance(static_cast<CInstance*>(o), true);
}

void PerformOther(int subtype) { Event_PerformAll(7, subtype); }

// An id that no longer resolves is ignored, so asking again for an instance that cannot be found
// does no harm.
void DestroyInstance(int32_t id) {
    CInstance* i = Instance_FindById(id);
    if (i != nullptr) Instance_Destroy(i, i, id, true, false);
}

// Only live managed instances go back to their first image; those flagged as gone keep their
// index.
void ResetImageIndex() {
    std::vector<ZVObjectBase*> live;
    ManagedInstances(&live, true);
    for (ZVObjectBase* o : live) static_cast<CInstance*>(o)->image_index = 0.0f;
}

// A sprite of exactly 1 by 1 pixel is treated like a missing one. Both sides must be 1, so a 1 by
// 2 sprite still counts as usable.
bool AvatarUsable(int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr && !(s->width == 1 && s->height == 1);
}

void LeaveSessionMode() { Collision_SetRollbackExclusion(false); }

// ---- the frame loop and player objects ----

int32_t FindLayer(const char* name) {
    // -1 covers both a missing room and a name that no layer has.
    CRoom* room = Room_GetCurrent();
    CLayer* layer = room != nullptr ? Layer_FindByName(room, name) : nullptr;
    return layer != nullptr ? layer->id : -1;
}

// Returns the new instance's id, or -1 when the room, layer or object is missing or creation
// fails; managed is written only on success. No event is performed in this function. CreateEvents
// does that, so variables set with SetVariable in between are already there when the create code
// runs.
int32_t CreateOnLayer(int32_t object, int32_t layerId, bool* managed) {
    CRoom* room = Room_GetCurrent();
    CLayer* layer = room != nullptr ? Layer_FindById(room, layerId) : nullptr;
    if (layer == nullptr || !Object_Exists(object)) return -1;
    CInstance* i = room->CreateInstanceOnLayer(0.0f, 0.0f, layer, object);
    if (i == nullptr) return -1;
    *managed = (i->instanceFlags & INSTANCE_FLAG_MANAGED) != 0;
    return i->id;
}

void SetVariable(int32_t id, const char* name, const RValue& value) {
    CInstance* i = Instance_FindById(id);
    if (i == nullptr) return;
    i->AddRValue(name, &value);
    // A struct or array is tracked by the garbage collector, which must be told that this instance
    // now refers to it. Other kinds of value need no barrier here.
    if (value.Kind() == VALUE_STRUCT || value.Kind() == VALUE_ARRAY) GC_WriteBarrier(i, value.AsObject());
}

// Performs the pre-create event and then the create event, and sets the created flag only after
// both have run. Code inside these events therefore does not yet see the flag set by this
// function.
void CreateEvents(int32_t id) {
    CInstance* i = Instance_FindById(id);
    if (i == nullptr) return;
    PerformEvent(i, i, i->object_index, EVENT_PRECREATE, 0);
    PerformEvent(i, i, i->object_index, EVENT_CREATE, 0);
    i->instanceFlags |= INSTANCE_FLAG_CREATED;
}

// True tells the caller to stop the current frame's work, either because a room change was handled
// or because the game is no longer running. The change is handled first, and the running state is
// asked only if that returned false.
bool HandleRoomChange() { return Run_HandleRoomChange() || !Run_IsRunning(); }

// ---- the devices the rollback inputs read ----

bool Key(int k, const uint8_t* table) { return k >= 0 && k < IO_KEY_COUNT && table[k] != 0; }
// Key tests the range first, so a code below 0 or from IO_KEY_COUNT up reads as not held instead
// of reaching outside the table.
bool KeyDown(int k) { return Key(k, IO_State().keyDown); }
bool KeyPressed(int k) { return Key(k, IO_State().keyPressed); }
bool KeyReleased(int k) { return Key(k, IO_State().keyReleased); }
// Buttons count from 1 while the table counts from 0, so button 1 reads entry 0. Button 0,
// negative numbers and those above IO_BUTTON_COUNT read as not pressed. Only row 0 of the table is
// used, as with the wheel and window position below.
bool Button(int b, const uint8_t (*table)[IO_BUTTON_COUNT]) { return b >= 1 && b <= IO_BUTTON_COUNT && table[0][b - 1] != 0; }
bool MouseDown(int b) { return Button(b, IO_State().buttonDown); }
bool MousePressed(int b) { return Button(b, IO_State().buttonPressed); }
bool MouseReleased(int b) { return Button(b, IO_State().buttonReleased); }
bool WheelUp() { return IO_State().wheelUp[0] != 0; }
bool WheelDown() { return IO_State().wheelDown[0] != 0; }
void MouseWindow(int* x, int* y) {
    *x = IO_State().windowX[0];
    *y = IO_State().windowY[0];
}
// The conversion works in whole numbers, so the floats handed out never carry a fraction.
void WindowToRoom(int wx, int wy, float* rx, float* ry) {
    int x = 0, y = 0;
    GR_WindowToRoom(wx, wy, &x, &y);
    *rx = static_cast<float>(x);
    *ry = static_cast<float>(y);
}

// Pad 0, when it is connected.
GamepadDevice* Pad() {
    GamepadDevice* pad = Gamepad_Get(0);
    return pad != nullptr && pad->connected ? pad : nullptr;
}
bool PadConnected() { return Pad() != nullptr; }
// The connection is tested before the code is mapped, so with no pad connected the button simply
// reads as up and no mapping takes place. The two queries below work the same way.
bool PadDown(int code) { return Pad() != nullptr && Pad()->ButtonDown(Gamepad_MapButton(0, code)); }
bool PadPressed(int code) { return Pad() != nullptr && Pad()->ButtonPressed(Gamepad_MapButton(0, code)); }
bool PadReleased(int code) { return Pad() != nullptr && Pad()->ButtonReleased(Gamepad_MapButton(0, code)); }
// A missing pad reads as 0, the same as a button that is not pressed; PadConnected tells the two
// apart.
float PadValue(int code) { return Pad() != nullptr ? Pad()->ButtonValue(Gamepad_MapButton(0, code)) : 0.0f; }
float PadAxis(int code) { return Pad() != nullptr ? Pad()->AxisValue(Gamepad_MapAxis(0, code)) : 0.0f; }

// Fills two tables, the rollback hooks and the input devices. It runs before main, so it only
// stores function pointers and calls none of them. Neither table may have a dynamic initializer
// that could run later and clear the entries.
bool Install() {
    g_rollbackHooks.currentRoom = Room_GetCurrentIndex;
    // Lambdas without captures convert to plain function pointers. They serve here as thin
    // adapters between a hook's signature and the function or variable behind it.
    g_rollbackHooks.switchRoom = [](int32_t room) { SwitchRoom(room); };
    g_rollbackHooks.deleteManaged = DeleteManaged;
    g_rollbackHooks.setFrameNumber = Run_SetFrameNumber;
    g_rollbackHooks.performOther = PerformOther;
    g_rollbackHooks.destroyInstance = DestroyInstance;
    g_rollbackHooks.resetImageIndex = ResetImageIndex;
    g_rollbackHooks.avatarUsable = AvatarUsable;
    g_rollbackHooks.leaveSessionMode = LeaveSessionMode;
    g_rollbackHooks.frameBegin = Run_FrameBegin;
    g_rollbackHooks.frameInput = Run_FrameInput;
    g_rollbackHooks.runUpdate = Run_Update;
    g_rollbackHooks.frameDraw = Run_FrameDraw;
    g_rollbackHooks.frameCollect = Run_FrameCollect;
    g_rollbackHooks.newRoom = [] { return static_cast<int32_t>(Run_GetNewRoom()); };
    g_rollbackHooks.setNewRoom = [](int32_t code) { Run_SetNewRoom(code); };
    g_rollbackHooks.handleRoomChange = HandleRoomChange;
    g_rollbackHooks.setConfirmedFrame = Run_SetConfirmedFrame;
    g_rollbackHooks.setSeedReadOnly = [](bool on) { RandomSeedReadOnly = on; };
    g_rollbackHooks.setFrameFunction = [](void (*f)(void*)) { Run_SetFrameFunction(f); };
    g_rollbackHooks.setRollbackMode = Run_SetRollbackMode;
    g_rollbackHooks.findLayer = FindLayer;
    g_rollbackHooks.objectExists = [](int32_t object) { return Object_Exists(object); };
    g_rollbackHooks.createOnLayer = CreateOnLayer;
    g_rollbackHooks.setVariable = SetVariable;
    g_rollbackHooks.createEvents = CreateEvents;
    RollbackInputDevices& d = g_rollbackInputDevices;
    d.keyDown = KeyDown;
    d.keyPressed = KeyPressed;
    d.keyReleased = KeyReleased;
    d.mouseDown = MouseDown;
    d.mousePressed = MousePressed;
    d.mouseReleased = MouseReleased;
    d.wheelUp = WheelUp;
    d.wheelDown = WheelDown;
    d.mouseWindow = MouseWindow;
    d.windowToRoom = WindowToRoom;
    d.padConnected = PadConnected;
    d.padDown = PadDown;
    d.padPressed = PadPressed;
    d.padReleased = PadReleased;
    d.padValue = PadValue;
    d.padAxis = PadAxis;
    g_rollbackHooks.managedInstances = ManagedInstances;
    g_rollbackHooks.instanceId = InstanceId;
    g_rollbackHooks.getFields = GetFields;
    g_rollbackHooks.setFields = SetFields;
    g_rollbackHooks.findInstance = FindInstance;
    g_rollbackHooks.newInstance = NewInstance;
    g_rollbackHooks.deleteDetached = DeleteDetached;
    g_rollbackHooks.pendingThrough = PendingThrough;
    g_rollbackHooks.removeNow = RemoveNow;
    g_rollbackHooks.fixLayer = FixLayer;
    g_rollbackHooks.objectName = ObjectName;
    g_rollbackHooks.methodIndex = MethodIndex;
    g_rollbackHooks.makeMethod = MakeMethod;
    g_rollbackHooks.isPersistent = IsPersistent;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_rollback_hooks;
// Initializing the marker runs Install. The extern declaration above is needed because a const at
// namespace scope would otherwise be local to this file and could not be named at link time.
const bool tw_rollback_hooks = Install();
}
