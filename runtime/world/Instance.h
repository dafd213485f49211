// An instance of an object definition in a room: its record, flags, defaults,
// the setters that keep derived fields consistent, its motion step, the change
// of its object, activation, alarms and its lazily made path/timeline state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/ObjectBase.h"

class CObjectDef;
class CCode;
class CInstance;
class IBuffer;
class CSkeletonInstance;
class CRoom;

// ---- InstanceFlags ----
constexpr uint32_t INSTANCE_FLAG_REMOVED = 0x1;            // destroyed; removed at the end of the frame
constexpr uint32_t INSTANCE_FLAG_DEACTIVATED = 0x2;
constexpr uint32_t INSTANCE_FLAG_CREATED = 0x4;            // Create event has run
constexpr uint32_t INSTANCE_FLAG_BBOX_DIRTY = 0x8;
constexpr uint32_t INSTANCE_FLAG_VISIBLE = 0x10;
constexpr uint32_t INSTANCE_FLAG_SOLID = 0x20;
constexpr uint32_t INSTANCE_FLAG_PERSISTENT = 0x40;
constexpr uint32_t INSTANCE_FLAG_DESTROYED = 0x80;         // Destroy event has run
constexpr uint32_t INSTANCE_FLAG_SKIP_CREATE = 0x100;
constexpr uint32_t INSTANCE_FLAG_PRECISE_BBOX = 0x200;
constexpr uint32_t INSTANCE_FLAG_ON_LAYER = 0x400;
constexpr uint32_t INSTANCE_FLAG_TIMELINE_RUNNING = 0x800;
constexpr uint32_t INSTANCE_FLAG_TIMELINE_LOOP = 0x1000;
constexpr uint32_t INSTANCE_FLAG_SIMPLE_DRAW = 0x4000;
constexpr uint32_t INSTANCE_FLAG_IN_RTREE = 0x8000;
constexpr uint32_t INSTANCE_FLAG_SEQUENCE_CREATED = 0x10000 | 0x20000 | 0x800000;
constexpr uint32_t INSTANCE_FLAG_IN_SEQUENCE = 0x20000;
constexpr uint32_t INSTANCE_FLAG_OBJECT_CHANGED = 0x40000;  // on the pending-change list
constexpr uint32_t INSTANCE_FLAG_ON_DEACTIVATED_LIST = 0x80000;
constexpr uint32_t INSTANCE_FLAG_DESTROY_PENDING = 0x100000;
constexpr uint32_t INSTANCE_FLAG_MANAGED = 0x200000;
constexpr uint32_t INSTANCE_FLAG_DEFERRED_DESTROY_EVENT = 0x400000;
constexpr uint32_t INSTANCE_FLAG_CONSTRUCTED = 0x1000000;
// An instance that no longer takes part (removed or destroy pending).
constexpr uint32_t INSTANCE_FLAGS_GONE = 0x100001;
// An instance that no query, event or collision sees (also deactivated).
constexpr uint32_t INSTANCE_FLAGS_INACTIVE = 0x100003;

// Object-definition flags the instance copies.
constexpr uint32_t OBJECTDEF_FLAG_SOLID = 0x1;
constexpr uint32_t OBJECTDEF_FLAG_VISIBLE = 0x2;
constexpr uint32_t OBJECTDEF_FLAG_PERSISTENT = 0x4;
constexpr uint32_t OBJECTDEF_FLAG_COLLISION_EVENT = 0x8;
constexpr uint32_t OBJECTDEF_FLAG_QUERIED = 0x20;
constexpr uint32_t OBJECTDEF_FLAG_MANAGED = 0x80;

constexpr int INSTANCE_ALARM_COUNT = 12;

struct InstanceLinkList;

// A link of a circular intrusive list. An unlinked link points to itself and
// has no list. owner is the instance that carries the link (null for a head).
struct InstanceListLink {
    InstanceListLink* next;
    InstanceListLink* prev;
    InstanceLinkList* list;
    CInstance* owner;
};

// A circular list with a sentinel head.
struct InstanceLinkList {
    InstanceListLink head;
    int count;
};

void InstanceLink_Init(InstanceListLink* link, CInstance* owner);
void InstanceLinkList_Init(InstanceLinkList* list);
// Appends the link at the tail (unlinking it first when it is on a list).
void InstanceLinkList_Append(InstanceLinkList* list, InstanceListLink* link);
void InstanceLink_Unlink(InstanceListLink* link);
// The instance of the first link, null when the list is empty.
CInstance* InstanceLinkList_First(const InstanceLinkList* list);

// The path and timeline record of an instance, made on the first write.
struct PathTimelineState {
    int32_t path_index = -1;
    float path_position = 0.0f;
    float path_positionprevious = 0.0f;
    float path_speed = 0.0f;
    float path_scale = 0.0f;
    float path_orientation = 0.0f;
    int32_t path_endaction = 0;
    float pathXStart = 0.0f;
    float pathYStart = 0.0f;
    int32_t timeline_index = -1;
    float timelinePreviousPosition = 0.0f;
    float timeline_position = 0.0f;
    float timeline_speed = 1.0f;
};

// What an instance reads from its object definition.
struct InstanceObjectInfo {
    int32_t sprite = -1;
    int32_t mask = -1;
    float depth = 0.0f;
    uint32_t flags = 0;  // OBJECTDEF_FLAG_*
    bool usesPhysics = false;
};

// A path as instances follow it.
struct InstancePathPoint {
    float x, y, speed;  // speed factor in percent
};

// The neighbouring modules that instances reach: object definitions, rooms,
// sprites, paths and the collision switch. Installed by the world model; every hook may
// be null, which reads as "none".
struct InstanceWorldAccess {
    // Object definitions.
    CObjectDef* (*objectGet)(int objectIndex);
    bool (*objectInfo)(CObjectDef* object, InstanceObjectInfo* out);
    void (*objectAddInstance)(CObjectDef* object, CInstance* instance);
    void (*objectRemoveInstance)(CObjectDef* object, CInstance* instance);
    // Whether the object or one of its ancestors has the index (bounded walk).
    bool (*objectIsA)(CObjectDef* object, int objectIndex);
    // The object's list of the instances of itself and its descendants, as
    // opaque nodes: first node, next node, the node's instance.
    void* (*objectFirstNode)(CObjectDef* object);
    void* (*nodeNext)(void* node);
    CInstance* (*nodeInstance)(void* node);
    // The current room: whether there is one, and the heads of its active and
    // deactivated lists (linked through nextInRoom).
    bool (*roomExists)();
    CInstance* (*roomActiveHead)();
    CInstance* (*roomDeactivatedHead)();
    // Sprites: frame count, or -1 when the sprite does not exist.
    int (*spriteFrameCount)(int spriteIndex);
    // Paths: whether the path exists with a length > 0, its length and the
    // point at a position 0..1.
    bool (*pathGet)(int pathIndex, float* length);
    bool (*pathPoint)(int pathIndex, float position, InstancePathPoint* out);
    // Whether every instance is kept in the collision tree.
    bool (*allInstancesInTree)();
    // Physics bodies.
    void (*destroyPhysicsBody)(CInstance* instance);
    void (*createPhysicsBody)(CInstance* instance);
    // Game-speed mode.
    bool (*gameSpeedMode)();
    // The current drawing depth (for non-instances).
    float (*currentDrawDepth)();
};
void Instance_SetWorldAccess(const InstanceWorldAccess* access);
// The installed hooks (null before the world installs them). Inline: event
// dispatch asks for them on every event.
extern const InstanceWorldAccess* g_InstanceWorldAccess;
inline const InstanceWorldAccess* Instance_GetWorldAccess() { return g_InstanceWorldAccess; }

// The current event-dispatch stamp that new instances take.
int64_t Instance_GetDispatchStamp();
void Instance_SetDispatchStamp(int64_t stamp);

class CInstance : public ZVObjectBase {
public:
    // A bare instance with the defaults and no object (internal instances, tests).
    CInstance();
    CInstance(float x, float y, int id, int objectIndex, bool addToObjectLists);
    ~CInstance() override;

    // Instances take slots of their own (world/Instance_Memory.h), zero-filled
    // as every block of the global operators is.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    // Marks the instance and shades its owner sequence.
    bool Mark(uint32_t* bitmap, int bitCount) override;

    // Leaves the pending lists, the collision structures and its object's
    // lists and clears object; frees nothing.
    void RemoveFromLists();
    // Hands a removed instance to the collector: it leaves every list and
    // table of the world (and the root set when asked) and stays a live
    // record for whatever still references it (a method value bound to it);
    // the collector frees it once nothing does.
    void ReleaseToCollector(bool unroot);
    bool IsReleasedToCollector() const { return m_released; }
    // Runs on the main thread before the collector frees the record: a
    // released instance leaves whatever lists it rejoined since, so that its
    // destructor (which may run on the collector thread) touches nothing else.
    void PreFree() override;

    // ---- setters ----
    // Inline where a write of the same value changes nothing: the test and
    // the store at the caller, the derived state (box, motion) out of line.
    void SetPosition(float nx, float ny) {
        if (nx == x && ny == y) return;
        x = nx;
        y = ny;
        MarkBoundsDirty();
    }
    void SetDirection(float d);
    void SetSpeed(float s) {
        if (s == speed) return;
        speed = s;
        ComputeHVSpeed();
    }
    void SetHSpeed(float h) {
        if (h == hspeed) return;
        hspeed = h;
        ComputeDirectionSpeed();
    }
    void SetVSpeed(float v) {
        if (v == vspeed) return;
        vspeed = v;
        ComputeDirectionSpeed();
    }
    void SetImageXScale(float s) { SetImageTransform(&image_xscale, s); }
    void SetImageYScale(float s) { SetImageTransform(&image_yscale, s); }
    void SetImageAngle(float a) { SetImageTransform(&image_angle, a); }
    void UpdateSimpleDrawFlag();
    void SetSprite(int index);
    void SetMaskIndex(int index);
    // Step 1 of a frame: advances the image by image_speed, in game-speed
    // mode scaled by the sprite's speed (frames per game frame, or frames per
    // second over the game-speed clock's rate), and wraps it once into the
    // frame count, performing Animation End when it wraps. A sprite whose
    // frames come from its own sequence moves its sequence playhead instead.
    void StepAnimation();
    // Moves the playhead in the sprite's own sequence: image_index follows
    // the frames track, unless quiet the sequence's message keys passed are
    // queued for the instance's layer element, and Animation End is performed
    // when a play-once sequence ran off its end. Nothing for other sprites.
    void SetSequencePlayhead(float playhead, bool quiet);
    // Inline: alarm events set their own alarm again on every firing.
    void SetAlarm(int i, int value) {
        if (i >= 0 && i < INSTANCE_ALARM_COUNT) alarm[i] = value;
    }
    int GetAlarm(int i) const { return (i >= 0 && i < INSTANCE_ALARM_COUNT) ? alarm[i] : -1; }

    void SetPathIndex(int v);
    void SetPathPosition(float v);
    void SetPathPositionPrevious(float v);
    void SetPathSpeed(float v);
    void SetPathScale(float v);
    void SetPathOrientation(float v);
    void SetPathEndAction(int v);
    void SetPathXStart(float v);
    void SetPathYStart(float v);
    void SetTimelineIndex(int v);
    void SetTimelinePosition(float v);
    void SetTimelinePreviousPosition(float v);
    void SetTimelineSpeed(float v);
    // Reads of an absent state give the initial values without making it.
    const PathTimelineState& GetPathTimeline() const;
    bool HasPathTimeline() const { return pathTimeline != nullptr; }

    // ---- queries ----
    // image_index, first rescaled by new/old frame count when the sprite's
    // frame count changed since the last read (0 for a non-instance).
    float GetImageIndex();
    // The skeleton state of a skeleton sprite: a stale one (its sprite gone or
    // changed) is dropped, a missing one made; null for other sprites.
    CSkeletonInstance* GetSkeletonAnimation();
    // No sprite (the usual case of objects without one) answers without the
    // call: the step walk asks for every instance.
    int GetImageNumber() const { return sprite_index < 0 ? 0 : SpriteImageNumber(); }

    // ---- motion ----
    void ComputeDirectionSpeed();
    void ComputeHVSpeed();
    void MotionAdd(float dir, float spd);
    void ApplyFrictionGravity();
    void StartPath(int path, float spd, float scale, float orientation, bool relative, int endAction);
    // True when an end of the path was reached this step.
    bool AdvancePath();

    // ---- object ----
    void SetObject(int objectIndex, bool addToObjectLists);
    void ChangeObject(int objectIndex);
    void UpdateObjectLists();

    // ---- activation ----
    void Activate();
    void Deactivate();
    void SetDeactivated(bool b);

    // ---- copy and storage ----
    // Takes the source's state: fields, object (joining its lists when asked),
    // alarms, a fresh copy of its variables (string and array payloads shared
    // and counted), flags, path/timeline state and creation codes.
    void CopyFrom(const CInstance* source, bool addToObjectLists);
    // Writes the game-save record of the instance.
    bool Serialise(IBuffer* buffer);
    // Reads a game-save record into a freshly constructed instance. False for
    // a short or broken record; the instance is then left as it was and the
    // caller discards it.
    bool Deserialise(IBuffer* buffer, bool addToObjectLists);

    // ---- collision tests (world/Instance_Collision.cpp) ----
    // The four corners of the mask rectangle turned by image_angle about
    // (x - 0.5, y - 0.5): (left, top), (right, top), (right, bottom), (left, bottom).
    void GetRotatedCorners(float out[8]);
    // Whether the two instances collide: boxes first, then rotated corners,
    // then the per-pixel masks. refreshBoxes recomputes stale boxes first.
    bool Collision_Instance(CInstance* other, bool refreshBoxes);
    bool CollisionPoint(float px, float py, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    // The ellipse inscribed in the rectangle.
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    static bool CollisionSkeleton(CInstance* inst, CInstance* other, bool precise);
    // Poses the skeleton of a skeleton-sprite instance at its own values; when
    // that yields bounds they become the box (flag 0x8 cleared, 0x200 set).
    bool TakeSkeletonBounds();
    // Recomputes the box when flag 0x8 says it is stale (with the tree update).
    void RefreshBoundingBox() {
        if (instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) Compute_BoundingBox(true);
    }
    // Builds the physics body from the object's shape in the room's world.
    void CreatePhysicsBody(CRoom* room);

    // ---- collision tree bookkeeping (world/Collision.cpp) ----
    // Refreshes the instance's R-tree entry; oldBox is the box (left, top,
    // right, bottom) the entry was made with.
    void UpdateTreeEntry(const float oldBox[4]);
    // Leaves the R-tree and both collision lists.
    void RemoveFromCollision();
    // Joins the front of the collision-event list when its object takes part
    // in a collision event.
    void JoinCollisionEventList();

    // ---- intrusive lists ----
    // Joins the front of the collision-dirty list (and the event list) when
    // its object collides, is queried or the instance is solid.
    void MarkCollisionDirty();
    // The bounding box is stale (flag 0x8) and collisions must be rechecked.
    void MarkBoundsDirty();
    // Recomputes the bounding box from the mask sprite (mask_index when set,
    // else sprite_index) at the instance's position, scale and angle, under
    // the integer-box option; clears flag 0x8 and sets 0x200 from the sprite's
    // precise flag. Without a mask sprite the box is the point (x, y).
    void Compute_BoundingBox(bool updateTree);
    void LinkToWithList();
    // Moves to the tail of the with-list; whether it was already on it.
    bool RelinkToWithList();

    // ---- fields ----
    // The fields every frame's walks read come first, in the cache lines
    // after the object header (the slots are aligned to a line): the room
    // walk's link, the gates of event dispatch, the animation and the
    // position (line one); the motion terms, the image transform and the
    // object the collision bookkeeping asks on every move (line two); the
    // alarms (line three, which only the alarm walk reads). A large room's
    // walks then touch two or three lines of each instance, and the Step and
    // motion walks the same two.
    CInstance* nextInRoom = nullptr;
    int64_t creationStamp = 0;
    PathTimelineState* pathTimeline = nullptr;
    uint32_t instanceFlags = INSTANCE_FLAG_CONSTRUCTED;
    int32_t object_index = 0;
    int32_t sprite_index = -1;
    int32_t mask_index = -1;
    float image_index = 0.0f;
    float image_speed = 1.0f;
    float x = 0.0f, y = 0.0f;
    float xprevious = 0.0f, yprevious = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    float friction = 0.0f;
    float gravity = 0.0f;
    float gravity_direction = 270.0f;
    float direction = 0.0f;
    float speed = 0.0f;
    float image_angle = 0.0f;
    CObjectDef* object = nullptr;
    float image_xscale = 1.0f;
    float image_yscale = 1.0f;
    float image_alpha = 1.0f;
    uint32_t image_blend = 0xFFFFFF;
    int32_t id = 0;
    float depth = 0.0f;
    int32_t alarm[INSTANCE_ALARM_COUNT];
    // The rest: pointers and links first, then the 4-byte fields.
    void* physicsObject = nullptr;
    CSkeletonInstance* skeleton = nullptr;  // owned; made on first use (GetSkeletonAnimation)
    ZVObjectBase* ownerSequence = nullptr;
    CCode* creationCode = nullptr;
    CCode* preCreateCode = nullptr;
    CObjectDef* previousObject = nullptr;
    CInstance* previousInRoom = nullptr;
    InstanceListLink collisionEventLink;
    InstanceListLink collisionDirtyLink;
    InstanceListLink withLink;
    float sequencePlayhead = 0.0f;
    float sequencePlayheadPrevious = 0.0f;
    float sequencePlayheadScale = 1.0f;
    float xstart = 0.0f, ystart = 0.0f;
    float bbox_left = 0.0f, bbox_top = 0.0f, bbox_right = 0.0f, bbox_bottom = 0.0f;
    int32_t rollbackDestroyFrame = -1;
    int32_t layer = -1;
    float lastFrameCount = -1.0f;
    int32_t collisionPassStamp = -1;
    // Mouse-over word: bits 0-1 the last test (1 inside, 2 outside), bits 2-3
    // which of those changed at that test.
    uint16_t mouseOver = 2;

private:
    // GetImageNumber of an instance with a sprite index.
    int SpriteImageNumber() const;
    void InitDefaults(float x, float y, int id);
    PathTimelineState* EnsurePathTimeline();
    void SetImageTransform(float* field, float value) {
        if (value == *field) return;
        *field = value;
        UpdateSimpleDrawFlag();
        MarkBoundsDirty();
    }
    // Leaves every world list and table it may be on; idempotent.
    void LeaveWorld();
    bool m_rooted = false;
    bool m_released = false;
};

// The prototype every instance uses ("[[Instance]]"), made on first use.
ZVObjectBase* Instance_GetPrototype();

// Depth of an instance, else the current drawing depth.
float Instance_GetDepth(ZVObjectBase* object);

struct PhysicsFixture;
// Fills out from the object's physics shape and properties at the instance's
// scales (physics/Physics_Body.h); false when either is null.
bool Physics_FillFixture(const CObjectDef* object, const CInstance* instance, float scale, PhysicsFixture* out);
// The instance's automatic body in the current room's world (not while a
// room is placing its instances), and the teardown of its physics record.
void Physics_CreateInstanceBody(CInstance* instance);
void Physics_DestroyInstanceBody(CInstance* instance);
