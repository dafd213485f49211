// Fills in what the physics layer (physics/Physics_Hooks.h) reaches of the
// layers above it: the current room and its world, instances, events, the
// object tree and collision pairs, builtin targets and the draw calls of the
// debug view; and registers the physics builtins. The runtime library's link
// interface names this file's marker, so every program that links the
// library has the hooks set before main.
#include "functions/Physics_Hooks.h"

#include "core/Convert.h"
#include "core/Timing.h"
#include "data/DsList.h"
#include "data/DsTable.h"
#include "data/buffer/Buffer_Table.h"
#include "data/buffer/IBuffer.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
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

// Null means either no current room or a room without a world; HasRoom tells the two apart.
CPhysicsWorld* CurrentWorld() {
    CRoom* room = Room_GetCurrent();
    return room != nullptr ? room->physicsWorld : nullptr;
}

// Takes ownership of the world. Passing null deletes the room's world and leaves it with none, and
// without a current room the passed world itself is deleted, so the caller must not go on using
// its pointer unless a room is current.
void SetCurrentWorld(CPhysicsWorld* world) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) {
        delete world;
        return;
    }
    // Setting the world the room already has must not delete it, or the next line would store a
    // dangling pointer.
    if (room->physicsWorld != world) delete room->physicsWorld;
    room->physicsWorld = world;
}

void ForEachActive(void (*fn)(CInstance*, void*), void* context) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    for (CInstance* i = room->active.head; i != nullptr;) {
        // The link is read before the callback, so fn may unlink or delete the instance it is
        // given. It must leave the following one in place. No flags are filtered here, unlike in
        // ForEachTarget.
        CInstance* next = i->nextInRoom;
        fn(i, context);
        i = next;
    }
}

// Visits the instances the target selects until fn returns false. An instance with one or more of
// the three flags below is passed over without a call.
void ForEachTarget(int32_t target, CInstance* self, CInstance* other, bool (*fn)(CInstance*, void*), void* context) {
    InstanceIterator it;
    it.Init(target, self, other, false);
    // Advancing sits in the loop header so that the continue below still moves on to the next
    // instance.
    for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current()) {
        if ((i->instanceFlags & (INSTANCE_FLAG_REMOVED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_DESTROY_PENDING)) != 0)
            continue;
        if (!fn(i, context)) return;
    }
}

// Resolves a joint's instance argument: -1 is self, -2 is other, and lower values give null. From
// 100000 up the value is an instance id, so 100003 is looked up directly, while 7 goes through the
// iterator and yields its first hit, or null when there is none. Flags are not checked, so the
// caller has to do that.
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
// The cast is unchecked, so physicsObject may hold nothing but a CPhysicsObject pointer or null.
// SetRecord is the matching writer and neither frees nor inspects the record it replaces.
CPhysicsObject* Record(const CInstance* i) { return static_cast<CPhysicsObject*>(i->physicsObject); }
void SetRecord(CInstance* i, CPhysicsObject* r) { i->physicsObject = r; }
int32_t ObjectIndex(const CInstance* i) { return i->object_index; }

void Placement(const CInstance* i, float* x, float* y, float* angle) {
    *x = i->x;
    *y = i->y;
    *angle = i->image_angle;
}

// Moving the instance makes its stored bounding box stale, so the dirty flag and
// MarkCollisionDirty must follow every position change made here. Without them later collision
// tests could use the old place.
void WriteBack(CInstance* i, float x, float y, float angle) {
    i->x = x;
    i->y = y;
    i->SetImageAngle(angle);
    i->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    i->MarkCollisionDirty();
}

// Three results: -1 when the instance has no path to follow, otherwise 1 or 0 for what the
// instance's own AdvancePath returned.
int AdvancePath(CInstance* i) {
    if (!i->HasPathTimeline() || i->GetPathTimeline().path_index < 0) return -1;
    return i->AdvancePath() ? 1 : 0;
}

// A parent index that names no existing object counts as no parent, so a caller walking up the
// chain can stop at -1 and otherwise gets an index that resolves.
int32_t ObjectParent(int32_t index) {
    const CObjectDef* def = Object_Get(index);
    if (def == nullptr || def->parentIndex < 0 || Object_Get(def->parentIndex) == nullptr) return -1;
    return def->parentIndex;
}

// In game speed mode the clock's rate is cut to a whole number, so 59.94 becomes 59. Otherwise the
// room's speed applies, or 60 without a room.
int32_t FrameRate() {
    if (Run_GetGameSpeedMode()) return static_cast<int32_t>(g_GameSpeedClock.GetFPS());
    CRoom* room = Room_GetCurrent();
    return room != nullptr ? room->speed : 60;
}

void Line(float x1, float y1, float x2, float y2) { Draw_Line(x1, y1, x2, y2); }

// The four outputs are written only when the buffer exists; on false they keep what the caller had
// in them.
bool BufferInfo(int32_t index, int* kind, int32_t* alignment, int32_t* size, int32_t* position) {
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return false;
    *kind = b->Type();
    *alignment = b->Alignment();
    *size = b->Size();
    *position = b->Tell();
    return true;
}

// The value is handed over as a real and type tells the buffer how to store it. False covers both
// a missing buffer and a write that did not return BUFFER_OK.
bool BufferWrite(int32_t index, int type, double value) {
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) return false;
    RValue v;
    v.InitReal(value);
    v.flags = 0;
    return b->Write(type, &v) == BUFFER_OK;
}

void BufferSeek(int32_t index, int32_t position) {
    if (IBuffer* b = Buffer_Get(index)) b->Seek(eBuffer_SeekStart, position);
}

// Returns the full list size, not the number copied: a list of 10 with capacity 4 fills four
// values and returns 10. A caller can thus spot a short array, or ask for the size with capacity
// 0. A missing list gives -1.
int32_t ListReals(int32_t index, double* values, int32_t capacity) {
    CDS_List* list = g_DsLists.Get(index);
    if (list == nullptr) return -1;
    const int32_t n = list->Size();
    for (int32_t i = 0; i < n && i < capacity; ++i) values[i] = RValue_ToReal(list->GetItem(i));
    return n;
}

// -1 means no such sprite; 0 means the sprite exists but is no bitmap or has no frames.
int32_t SpriteFrameCount(int32_t index) {
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) return -1;
    return s->type == SPRITE_BITMAP && s->frames != nullptr ? s->num_subimages : 0;
}

// The frame number is not wrapped: with 4 subimages, -1 and 4 both fail. Nothing is written to out
// until every check has passed.
bool SpriteFrame(int32_t index, int32_t frame, PhysicsSpriteFrame* out) {
    CSprite* s = Sprite_Get(index);
    if (s == nullptr || s->frames == nullptr || frame < 0 || frame >= s->num_subimages) return false;
    TexturePageEntry* page = s->frames[frame];
    if (page == nullptr) return false;
    TextureEntry* t = Texture_Get(page->texture, false, false, false, true);
    if (t == nullptr || t->texture == nullptr) return false;
    // This changes the shared page entry itself, not a copy, so later readers of the entry see the
    // 1 as well. The width and height handed out below are therefore never 0.
    if (page->crop_width == 0) page->crop_width = 1;
    if (page->crop_height == 0) page->crop_height = 1;
    out->texture = t->texture;
    out->xOffset = page->x_offset;
    out->yOffset = page->y_offset;
    out->width = page->crop_width;
    out->height = page->crop_height;
    out->xOrigin = static_cast<float>(s->xoffset);
    out->yOrigin = static_cast<float>(s->yoffset);
    // Pixel positions on the page become texture coordinates through the reciprocal page size.
    // With x 64, w 32 and a page 256 wide, u0 is 64/256 = 0.25 and u1 is 96/256 = 0.375.
    out->u0 = page->x * t->recipWidth;
    out->v0 = page->y * t->recipHeight;
    out->u1 = (page->x + page->w) * t->recipWidth;
    out->v1 = (page->y + page->h) * t->recipHeight;
    return true;
}

// The texture pointer is cast unchecked, so it must point to a GRTexture.
void* AllocVerts(void* texture, int n) {
    return VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, static_cast<GRTexture*>(texture), 24, n);
}

// Runs during static initialization, where the order between source files is not fixed. It
// therefore only stores function pointers, and g_physicsHooks must not have a dynamic initializer
// that could run later and wipe them.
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
    h.bufferInfo = BufferInfo;
    h.bufferWrite = BufferWrite;
    h.bufferSeek = BufferSeek;
    h.listReals = ListReals;
    h.spriteFrameCount = SpriteFrameCount;
    h.spriteFrame = SpriteFrame;
    h.allocVerts = AllocVerts;
    h.drawDepth = GR_GetDrawDepth;
    return true;
}

}  // namespace

// Names, handlers and argument counts come from the physics layer's own table, so a new builtin is
// added there and not here.
void InitPhysicsFunctions() {
    int count = 0;
    const PhysicsBuiltin* table = Physics_GetBuiltins(&count);
    for (int i = 0; i < count; ++i) Function_Add(table[i].name, table[i].handler, table[i].argc, 0);
}

CPhysicsWorld* Room_PhysicsWorld() { return CurrentWorld(); }

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_physics_hooks;
// A const at namespace scope has internal linkage by default. The extern declaration above makes
// the name visible to the linker, and the initializer is what runs Install.
const bool tw_physics_hooks = Install();
}
