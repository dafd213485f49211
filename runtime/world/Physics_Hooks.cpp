// Fills in what the physics layer (physics/Physics_Hooks.h) reaches of the
// layers above it: the current room and its world, instances, events, the
// object tree and collision pairs, builtin targets and the draw calls of the
// debug view; and registers the physics builtins. The runtime library's link
// interface names this file's marker, so every program that links the
// library has the hooks set before main.
#include "world/Physics_Hooks.h"

#include "core/Timing.h"
#include "functions/Function/Function_Shapes.h"
#include "graphics/DrawState.h"
#include "physics/Function_Physics.h"
#include "physics/PhysicsWorld_Class.h"
#include "physics/Physics_Hooks.h"
#include "script/Code_Function.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Lists.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

bool HasRoom() { return Room_GetCurrent() != nullptr; }

// Null means either that there is no current room or that the room has no world, so a caller that
// must tell them apart asks HasRoom as well.
CPhysicsWorld* CurrentWorld() {
    CRoom* room = Room_GetCurrent();
    return room != nullptr ? room->physicsWorld : nullptr;
}

// Takes ownership of world. Without a current room nothing could hold it, so it is deleted at once
// and the caller's pointer is dead on return. Passing null deletes the room's world and leaves the
// room without one.
void SetCurrentWorld(CPhysicsWorld* world) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) {
        delete world;
        return;
    }
    // Setting the world the room already holds must not free it, or the next line would store a
    // dangling pointer.
    if (room->physicsWorld != world) delete room->physicsWorld;
    room->physicsWorld = world;
}

void ForEachActive(void (*fn)(CInstance*, void*), void* context) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    for (CInstance* i = room->active.head; i != nullptr;) {
        // The link is read before the call, so fn may unlink or free the instance it is given. It
        // must not free the following one, which is already held here.
        CInstance* next = i->nextInRoom;
        fn(i, context);
        i = next;
    }
}

void ForEachTarget(int32_t target, CInstance* self, CInstance* other, bool (*fn)(CInstance*, void*), void* context) {
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current()) {
        // A skipped instance still moves the iterator on, because continue runs the loop's
        // it.Next().
        if ((i->instanceFlags & (INSTANCE_FLAG_REMOVED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_DESTROY_PENDING)) != 0)
            continue;
        if (!fn(i, context)) return;
    }
}

// Resolves one instance: -1 is self, -2 is other, and any other negative value gives null. From
// 100000 up the value is an instance id, so 100005 is looked up directly, while 7 goes to the
// iterator and yields its first match or null. Unlike ForEachTarget, no instance flags are tested
// here.
CInstance* JointInstance(int32_t value, CInstance* self, CInstance* other) {
    if (value == -1) return self;
    if (value == -2) return other;
    if (value < 0) return nullptr;
    if (value >= 100000) return Instance_FindById(value);
    InstanceIterator it;
    it.Init(value, self, other, false);
    return it.Current();
}

uint32_t Flags(const CInstance* i) { return i->instanceFlags; }
CPhysicsObject* Record(const CInstance* i) { return static_cast<CPhysicsObject*>(i->physicsObject); }
// Only the pointer is stored; a record already attached is not freed.
void SetRecord(CInstance* i, CPhysicsObject* r) { i->physicsObject = r; }
int32_t ObjectIndex(const CInstance* i) { return i->object_index; }

void Placement(const CInstance* i, float* x, float* y, float* angle) {
    *x = i->x;
    *y = i->y;
    *angle = i->image_angle;
}

// x and y are written straight to the fields, so the bounding box and the collision state have to
// be marked stale here.
void WriteBack(CInstance* i, float x, float y, float angle) {
    i->x = x;
    i->y = y;
    i->SetImageAngle(angle);
    i->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    i->MarkCollisionDirty();
}

// Three results: -1 when the instance follows no path, otherwise 1 or 0 as the instance's own
// AdvancePath returns true or false.
int AdvancePath(CInstance* i) {
    if (!i->HasPathTimeline() || i->GetPathTimeline().path_index < 0) return -1;
    return i->AdvancePath() ? 1 : 0;
}

int32_t ObjectParent(int32_t index) {
    const CObjectDef* def = Object_Get(index);
    // A parent index whose object does not exist counts as no parent, so a walk up the tree ends
    // there with -1.
    if (def == nullptr || def->parentIndex < 0 || Object_Get(def->parentIndex) == nullptr) return -1;
    return def->parentIndex;
}

int32_t FrameRate() {
    // The cast drops any fraction: 59.9 becomes 59.
    if (Run_GetGameSpeedMode()) return static_cast<int32_t>(g_GameSpeedClock.GetFPS());
    CRoom* room = Room_GetCurrent();
    return room != nullptr ? room->speed : 60;
}

void Line(float x1, float y1, float x2, float y2) { Draw_Line(x1, y1, x2, y2); }

// Only stores function pointers and calls none of them, so it needs no room or instance to exist
// yet. The result is there to give the marker below an initialiser.
bool Install() {
    PhysicsHooks& h = g_physicsHooks;
    h.hasRoom = HasRoom;
    h.currentWorld = CurrentWorld;
    h.setCurrentWorld = SetCurrentWorld;
    h.frameRate = FrameRate;
    h.forEachActive = ForEachActive;
    h.forEachTarget = ForEachTarget;
    h.jointInstance = JointInstance;
    h.flags = Flags;
    h.record = Record;
    h.setRecord = SetRecord;
    h.objectIndex = ObjectIndex;
    h.placement = Placement;
    h.writeBack = WriteBack;
    h.advancePath = AdvancePath;
    h.perform = Event_Perform;
    h.objectName = Object_GetName;
    h.objectParent = ObjectParent;
    h.collisionPairs = Object_CollisionPairs;
    h.drawColour = Draw_SetColour;
    h.drawLine = Line;
    h.drawTriangle = Draw_Triangle;
    h.drawEllipse = Draw_Ellipse;
    return true;
}

}  // namespace

void InitPhysicsFunctions() {
    int count = 0;
    const PhysicsBuiltin* table = Physics_GetBuiltins(&count);
    for (int i = 0; i < count; ++i) Function_Add(table[i].name, table[i].handler, table[i].argc, 0);
}

CPhysicsWorld* Room_PhysicsWorld() { return CurrentWorld(); }

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_physics_hooks;
// A namespace-scope const has internal linkage by default in C++; the extern declaration above
// gives this one a symbol the linker can find.
const bool tw_physics_hooks = Install();
}
