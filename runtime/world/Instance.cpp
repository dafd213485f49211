/*
 * Creates, changes and tears down game instances, and derives their bounding box, speed and
 * direction, animation frame and place on a path. Object, path and physics services are reached
 * through one installed table of functions, g_InstanceWorldAccess, so several helpers fall back to
 * a neutral answer while it is absent. Changes of shape mark the box dirty, and
 * Compute_BoundingBox later rebuilds it and clears the mark. A change of object comes in two
 * halves: ChangeObject alters the instance at once and queues it, and UpdateObjectLists later
 * moves its registration. LeaveWorld is the shared teardown, reached from the destructor or, for
 * instances handed to the collector, from the release and again from PreFree.
 */
#include "world/Instance.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <new>
#include <utility>

#include "core/Accessor.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "script/Error.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "world/Event.h"
#include "world/Instance_Lists.h"
#include "world/Instance_Memory.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "graphics/room/Layer.h"
#include "core/Timing.h"
#include "sequence/Sequence_Step.h"
#include "sequence/TimeLine_Main.h"

// The walks' fields share the three lines after the 128-byte object header
// (see the field order in the class); the slot is aligned to a line, so the
// lines are whole cache lines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CInstance, nextInRoom) == 128 && offsetof(CInstance, yprevious) < 192,
              "the room walk's fields fill the line after the object header");
static_assert(offsetof(CInstance, hspeed) == 192 && offsetof(CInstance, depth) + sizeof(float) <= 256,
              "the motion terms, the image transform and the object fill the next line");
static_assert(offsetof(CInstance, alarm) == 256, "the alarms start the line after");
#pragma GCC diagnostic pop
static_assert(InstanceSlotPool::StrideFor(sizeof(CInstance)) <= 576, "an instance takes at most nine lines");

namespace {
// The plain-heap build (the sanitizers') gives each instance a heap block of
// its own, so that the checks see every one.
#ifdef TW_PLAIN_MALLOC
constexpr bool kPlainHeap = true;
#else
constexpr bool kPlainHeap = false;
#endif

// Never destroyed: instances may be freed while static objects are torn down.
InstanceSlotPool& InstancePool() {
    // Built on first use, so an instance created while other static objects are still being set up
    // finds a working pool.
    static InstanceSlotPool* const pool = new InstanceSlotPool(sizeof(CInstance), 64);
    return *pool;
}
}  // namespace

// A derived class of another size goes to the general heap, as the pool's slots fit exactly one
// size. operator delete repeats the same test, so a block returns to the allocator it came from;
// change the two together.
void* CInstance::operator new(std::size_t size) {
    if (kPlainHeap || size != sizeof(CInstance)) return ::operator new(size);
    void* block = InstancePool().Alloc();
    // The pool reports exhaustion with null, but this form of operator new must throw: the
    // constructor would otherwise run on a null block.
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void CInstance::operator delete(void* block, std::size_t size) noexcept {
    if (kPlainHeap || size != sizeof(CInstance))
        ::operator delete(block);
    else
        InstancePool().Free(block);
}

// Null until Instance_SetWorldAccess installs a table. The helpers below then find no object,
// report no frames and leave object lists alone.
const InstanceWorldAccess* g_InstanceWorldAccess = nullptr;

namespace {
// Copied into each instance's creationStamp at construction, so a walk that noted the stamp can
// pass by instances made after it.
int64_t g_dispatchStamp = 0;

constexpr float kPi = 3.1415927f;

float ToRadians(float degrees) { return degrees * kPi / 180.0f; }

// Snaps a value lying within 0.0001 of an integer to it (ties to even).
float SnapNearInteger(float v) {
    float r = std::nearbyint(v);
    if (std::fabs(v - r) < 0.0001f) return r;
    return v;
}

CObjectDef* LookUpObject(int index) {
    return (g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->objectGet != nullptr) ? g_InstanceWorldAccess->objectGet(index) : nullptr;
}

// The record is reset before anything can fail. SetObject and ChangeObject ignore the result and
// rely on this: on failure they read default values, not leftovers.
bool ObjectInfo(CObjectDef* object, InstanceObjectInfo* out) {
    *out = InstanceObjectInfo{};
    return object != nullptr && g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->objectInfo != nullptr &&
           g_InstanceWorldAccess->objectInfo(object, out);
}

void AddToObject(CObjectDef* object, CInstance* instance) {
    if (object != nullptr && g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->objectAddInstance != nullptr)
        g_InstanceWorldAccess->objectAddInstance(object, instance);
}

void RemoveFromObject(CObjectDef* object, CInstance* instance) {
    if (object != nullptr && g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->objectRemoveInstance != nullptr)
        g_InstanceWorldAccess->objectRemoveInstance(object, instance);
}

int SpriteFrames(int sprite) {
    // No sprite (-1, the usual case for objects without one) has no frames:
    // answered without the call, as the step walk asks for every instance.
    if (sprite < 0 || g_InstanceWorldAccess == nullptr || g_InstanceWorldAccess->spriteFrameCount == nullptr) return -1;
    return g_InstanceWorldAccess->spriteFrameCount(sprite);
}

// Shared by instances that never had path or timeline state of their own; it is handed out as
// const, so no instance can alter it for the others.
const PathTimelineState kDefaultPathTimeline{};

// The sprite's own sequence, when its frames come from one.
CSequence* SequenceOf(const CSprite* sprite) { return static_cast<CSequence*>(sprite->sequence); }

}  // namespace

// The event module keeps a summary that depends on which table is installed, so a swap has to be
// reported to it as well.
void Instance_SetWorldAccess(const InstanceWorldAccess* access) {
    g_InstanceWorldAccess = access;
    Event_NoteWorldAccess(access);
}
int64_t Instance_GetDispatchStamp() { return g_dispatchStamp; }
void Instance_SetDispatchStamp(int64_t stamp) { g_dispatchStamp = stamp; }

// ---- intrusive lists ----

void InstanceLink_Init(InstanceListLink* link, CInstance* owner) {
    // A link outside a list points at itself, so its neighbours are never null. The null list
    // pointer is what marks it as unlinked.
    link->next = link;
    link->prev = link;
    link->list = nullptr;
    link->owner = owner;
}

// The list is a ring through a sentinel head with no owner. An empty list is the head linked to
// itself, which spares first and last entries any special case.
void InstanceLinkList_Init(InstanceLinkList* list) {
    InstanceLink_Init(&list->head, nullptr);
    list->count = 0;
}

void InstanceLink_Unlink(InstanceListLink* link) {
    // Makes unlinking twice harmless, and keeps count right for a link that was never on a list.
    if (link->list == nullptr) return;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    --link->list->count;
    link->next = link;
    link->prev = link;
    link->list = nullptr;
}

void InstanceLinkList_Append(InstanceLinkList* list, InstanceListLink* link) {
    // A list that was never set up (a zero-filled global) starts empty.
    if (list->head.next == nullptr) InstanceLinkList_Init(list);
    // Takes the link out of whatever list holds it, this one included, so an append can also move
    // an entry. In a list A, B appending A gives B, A: the count goes from 2 to 1 and back to 2.
    InstanceLink_Unlink(link);
    // Read after the unlink. If the link was itself the last entry, an earlier read would give the
    // link as its own predecessor and break the ring.
    InstanceListLink* tail = list->head.prev;
    link->prev = tail;
    link->next = &list->head;
    tail->next = link;
    list->head.prev = link;
    link->list = list;
    ++list->count;
}

CInstance* InstanceLinkList_First(const InstanceLinkList* list) {
    // The list is const here, so a zero-filled one is treated as empty instead of being set up.
    if (list->head.next == nullptr || list->head.next == &list->head) return nullptr;
    return list->head.next->owner;
}

// ---- construction ----

namespace {
ZVObjectBase* g_instancePrototype = nullptr;  // main thread only
}  // namespace

ZVObjectBase* Instance_GetPrototype() {
    // One prototype serves all instances and is made when the first of them asks. It is rooted
    // because its lifetime must not depend on any instance being alive.
    if (g_instancePrototype == nullptr) {
        ZVObjectBase* proto = Struct_Create(nullptr);
        // Ends the prototype chain here: a look-up that fails on the instance and on this object
        // goes no further.
        proto->prototype = nullptr;
        proto->className = "[[Instance]]";
        GC_AddRoot(proto);
        g_instancePrototype = proto;
        JS_RegisterPrototypeCache(&g_instancePrototype);
    }
    return g_instancePrototype;
}

// The common start of both constructors. Start and previous coordinates equal the position, so a
// new instance shows no movement yet, and its links are made self-pointing before any list code
// can touch them.
void CInstance::InitDefaults(float x_, float y_, int id_) {
    objectKind = OBJECT_KIND_INSTANCE;
    prototype = Instance_GetPrototype();
    creationStamp = g_dispatchStamp;
    id = id_;
    x = xstart = xprevious = x_;
    y = ystart = yprevious = y_;
    for (int& a : alarm) a = -1;
    InstanceLink_Init(&collisionEventLink, this);
    InstanceLink_Init(&collisionDirtyLink, this);
    InstanceLink_Init(&withLink, this);
}

// A bare instance: it is neither registered with the collector nor rooted, and has no object until
// SetObject is called.
CInstance::CInstance() : ZVObjectBase(0, VALUE_UNSET) { InitDefaults(0.0f, 0.0f, 0); }

CInstance::CInstance(float x_, float y_, int id_, int objectIndex, bool addToObjectLists)
    : ZVObjectBase(0, VALUE_UNSET) {
    // Registration and rooting come before SetObject, which may enter the instance in object lists
    // and create a skeleton. m_rooted records that a root was taken, which the destructor or
    // ReleaseToCollector has to give back.
    InitDefaults(x_, y_, id_);
    RegisterWithCollector();
    if (GC_IsActive()) {
        GC_AddRoot(this);
        m_rooted = true;
    }
    SetObject(objectIndex, addToObjectLists);
}

CInstance::~CInstance() {
    // The path state belongs to this instance alone, so it is freed on either route through the
    // destructor. ownerSequence is merely referenced and is just cleared.
    delete pathTimeline;
    pathTimeline = nullptr;
    ownerSequence = nullptr;
    // A released instance left the world in PreFree, on the main thread; the
    // collector thread may be running this destructor.
    if (m_released) return;
    LeaveWorld();
    if (m_rooted && GC_IsRoot(this)) GC_RemoveRoot(this);
}

// Each owned pointer is cleared once dealt with, so a second run finds nothing left to free. That
// matters because a released instance passes through here at its release and again in PreFree.
void CInstance::LeaveWorld() {
    InstanceLists_Forget(this);
    delete skeleton;
    skeleton = nullptr;
    // The body is destroyed before physicsObject is cleared, as the callback receives nothing but
    // the instance.
    if (physicsObject != nullptr && g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->destroyPhysicsBody != nullptr)
        g_InstanceWorldAccess->destroyPhysicsBody(this);
    physicsObject = nullptr;
    RemoveFromCollision();
    InstanceLink_Unlink(&withLink);
    RemoveFromObject(object, this);
    // Between ChangeObject and UpdateObjectLists the instance is still registered with its
    // previous object, so that one is asked too. After a change from A to B and back to A both
    // pointers name A, and the comparison prevents a second removal.
    if (previousObject != nullptr && previousObject != object) RemoveFromObject(previousObject, this);
    object = previousObject = nullptr;
    // A deleted instance must never be found by id.
    Instance_RemoveFromIdTable(this);
}

// Takes the instance out of the world now and leaves its memory to the collector. m_released then
// tells the destructor to skip the world teardown; with unroot false the root stays in place.
void CInstance::ReleaseToCollector(bool unroot) {
    LeaveWorld();
    if (unroot && m_rooted) {
        GC_RemoveRoot(this);
        m_rooted = false;
    }
    m_released = true;
}

void CInstance::PreFree() {
    ZVObjectBase::PreFree();
    // The destructor of a released instance no longer leaves the world, so anything joined since
    // the release has to be undone here.
    if (m_released) LeaveWorld();
}

bool CInstance::Mark(uint32_t* bitmap, int bitCount) {
    // When the base class returns false the marking stops there, and ownerSequence is not visited.
    if (!ZVObjectBase::Mark(bitmap, bitCount)) return false;
    GC_MarkGray(ownerSequence, false);
    return true;
}

// Narrower than LeaveWorld: the skeleton, the physics body, the with-list link and the id table
// entry are kept.
void CInstance::RemoveFromLists() {
    InstanceLists_Forget(this);
    RemoveFromCollision();
    RemoveFromObject(object, this);
    if (previousObject != nullptr && previousObject != object) RemoveFromObject(previousObject, this);
    previousObject = nullptr;
    object = nullptr;
}

// ---- setters ----

void CInstance::SetDirection(float d) {
    // fmod keeps the sign of its argument, hence the correction below: 450 gives 90, while -90
    // stays -90 and becomes 270. The speed is kept and its two components are recomputed for the
    // new direction.
    float r = std::fmod(d, 360.0f);
    if (r < 0.0f) r += 360.0f;
    direction = r;
    ComputeHVSpeed();
}

// Nothing is recalculated here, so several changes in a row cost one rebuild of the box when it is
// next needed.
void CInstance::MarkBoundsDirty() {
    instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
    MarkCollisionDirty();
}

void CInstance::Compute_BoundingBox(bool updateTree) {
    // Kept from before the fields are overwritten, because the tree update at the end is given the
    // previous box.
    const float oldBox[4] = {bbox_left, bbox_top, bbox_right, bbox_bottom};
    // A mask index of 0 or more replaces the drawn sprite for collisions; a negative one means the
    // sprite itself is used.
    CSprite* sprite = Sprite_Get(mask_index >= 0 ? mask_index : sprite_index);
    if (sprite == nullptr) {
        // With no sprite the box shrinks to the point (x, y), and the method returns before the
        // tree update.
        bbox_left = bbox_right = x;
        bbox_top = bbox_bottom = y;
        instanceFlags &= ~(INSTANCE_FLAG_PRECISE_BBOX | INSTANCE_FLAG_BBOX_DIRTY);
        return;
    }
    const bool integerBoxes = Sprite_IntegerBoundingBoxes();
    const bool nineSlice = sprite->nineSlice != nullptr && sprite->nineSlice->enabled;
    const float ox = static_cast<float>(sprite->xoffset);
    const float oy = static_cast<float>(sprite->yoffset);
    float left, top, right, bottom;
    if (image_angle == 0.0f) {
        if (nineSlice) {
            // The nine-slice box is computed from the scales by the sprite and is relative to the
            // instance, so just the position is added.
            const SpriteRect r = sprite->ComputeBoundingBox(image_xscale, image_yscale);
            left = x + r.left;
            top = y + r.top;
            right = x + r.right;
            bottom = y + r.bottom;
        } else {
            // The sprite's right and bottom edges are inclusive pixels, hence the added 1. With
            // edges 0 and 31, origin 16, scale 1 and x 100, left is 84 and right 116, or 115 with
            // integer boxes.
            left = (sprite->bbox_left - ox) * image_xscale + x;
            right = image_xscale * (sprite->bbox_right - sprite->bbox_left + 1.0f) + left;
            top = (sprite->bbox_top - oy) * image_yscale + y;
            bottom = image_yscale * (sprite->bbox_bottom - sprite->bbox_top + 1.0f) + top;
            if (integerBoxes) {
                left = std::nearbyint(left);
                right = std::nearbyint(right);
                top = std::nearbyint(top);
                bottom = std::nearbyint(bottom);
            }
            // A negative scale mirrors the box. For the same sprite at scale -1, left is 116 and
            // right 84, and the swap restores the order. It must precede the subtraction of 1,
            // which would otherwise be taken from the wrong edge.
            if (left > right) std::swap(left, right);
            if (top > bottom) std::swap(top, bottom);
            if (integerBoxes) {
                right -= 1.0f;
                bottom -= 1.0f;
            }
        }
    } else {
        float l, t, r, b;
        if (nineSlice) {
            const SpriteRect box = sprite->ComputeBoundingBox(image_xscale, image_yscale);
            l = box.left;
            t = box.top;
            r = box.right;
            b = box.bottom;
            // The sprite's box already lost the integer edge: the corners need it back.
            if (integerBoxes) {
                r += 1.0f;
                b += 1.0f;
            }
        } else {
            // Edges relative to the origin, before rotation. A negative scale can leave l greater
            // than r, which the min and max below absorb.
            l = (std::min(sprite->bbox_left, sprite->bbox_right) - ox) * image_xscale;
            r = (std::max(sprite->bbox_left, sprite->bbox_right) - ox + 1.0f) * image_xscale;
            t = (std::min(sprite->bbox_top, sprite->bbox_bottom) - oy) * image_yscale;
            b = (std::max(sprite->bbox_top, sprite->bbox_bottom) - oy + 1.0f) * image_yscale;
        }
        const float a = ToRadians(image_angle);
        const float c = std::cos(a);
        const float sn = std::sin(a);
        // Rotates the corners with y pointing down, so positive angles turn counter-clockwise on
        // screen. The x and y terms vary independently, so the extreme of the sum is the sum of
        // the extremes. At 90 degrees a box of -16..16 by -8..8 becomes x-8..x+8 by y-16..y+16.
        left = x + std::min(c * l, c * r) + std::min(sn * t, sn * b);
        right = x + std::max(c * l, c * r) + std::max(sn * t, sn * b);
        top = y + std::min(c * t, c * b) - std::max(sn * l, sn * r);
        bottom = y + std::max(c * t, c * b) - std::min(sn * l, sn * r);
        if (integerBoxes) {
            left = std::nearbyint(left);
            top = std::nearbyint(top);
            right = std::nearbyint(right) - 1.0f;
            bottom = std::nearbyint(bottom) - 1.0f;
        }
    }
    bbox_left = left;
    bbox_top = top;
    bbox_right = right;
    bbox_bottom = bottom;
    // The sprite here is the mask sprite when one is set, so the precise flag follows the mask and
    // not the drawn image.
    if (sprite->use_mask)
        instanceFlags |= INSTANCE_FLAG_PRECISE_BBOX;
    else
        instanceFlags &= ~INSTANCE_FLAG_PRECISE_BBOX;
    instanceFlags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    if (updateTree) UpdateTreeEntry(oldBox);
}

void CInstance::UpdateSimpleDrawFlag() {
    // The comparisons are exact: a scale of 1.0001 already clears the flag. It has to be refreshed
    // after a change to any of these five fields.
    if (image_xscale == 1.0f && image_yscale == 1.0f && image_angle == 0.0f && image_blend == 0xFFFFFFu &&
        image_alpha == 1.0f)
        instanceFlags |= INSTANCE_FLAG_SIMPLE_DRAW;
    else
        instanceFlags &= ~INSTANCE_FLAG_SIMPLE_DRAW;
}

// Scale and angle change the drawn form and the bounding box.

void CInstance::SetSprite(int index) {
    // Setting the same sprite again changes nothing, so a running animation is not restarted.
    if (index == sprite_index) return;
    // GetImageIndex rescales the frame when the count changes between reads. A negative value
    // turns that off once, so the old sprite's count does not distort the new sprite's frame.
    lastFrameCount = -1.0f;
    sprite_index = index;
    // The old skeleton goes first, and GetSkeletonAnimation then builds one if the new sprite is
    // skeletal. It reads sprite_index, which must already be set.
    delete skeleton;
    skeleton = nullptr;
    GetSkeletonAnimation();
    // The current frame survives the change if the new sprite has it: with 4 frames, 3.7 is kept
    // and 4.0 goes back to 0. An unknown count is treated as 0, which resets any frame from 0 up.
    int frames = SpriteFrames(index);
    if (frames < 0) frames = 0;
    // The integer part (truncated): a frame of -0.5 counts as frame 0.
    if (std::trunc(image_index) >= static_cast<float>(frames)) {
        image_index = 0.0f;
        // A sprite played through its own sequence starts at its first key.
        if (const CSprite* sprite = Sprite_Get(index))
            if (CSequenceSpriteFramesTrack* track = SpriteSequence_FramesTrack(SequenceOf(sprite)))
                if (const IKeyframeStore* keys = track->GetLinkedKeyframeStore(); keys != nullptr && keys->count > 0)
                    sequencePlayhead = keys->keys[0]->frame;
    }
    MarkBoundsDirty();
}

// ---- image animation ----

namespace {
// Performs Animation End. Most objects have no such event: their instances
// stop at the look-up, which is kept for the last object while no object's
// events have changed, without the dispatch's call.
void PerformAnimationEnd(CInstance* inst) {
    // Anything that is not an instance skips the cached look-up and goes straight to
    // Event_Perform, whose instance check reports it.
    if (inst->objectKind == OBJECT_KIND_INSTANCE) {
        static int lastObject = -1;  // main thread only
        static uint64_t lastGeneration = 0;
        static bool lastHasEvent = false;
        const uint64_t generation = CObjectDef::EventsGeneration();
        // Both parts of the key are needed: the index alone would keep a stale answer after events
        // were added to or removed from the same object.
        if (inst->object_index != lastObject || generation != lastGeneration) {
            lastObject = inst->object_index;
            lastGeneration = generation;
            const CObjectDef* def = Object_Get(lastObject);
            lastHasEvent = def != nullptr && def->GetEvent(EVENT_OTHER, 7) != nullptr;
        }
        if (!lastHasEvent) return;
    }
    Event_Perform(inst, inst, EVENT_OTHER, 7);
}

// The element id the instance's messages carry: its layer element's, else -1.
int32_t LayerElementId(const CInstance* inst) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return -1;
    auto* entry = room->instanceElementMap.Find(inst->id);
    return entry != nullptr && entry->v != nullptr ? entry->v->id : -1;
}
}  // namespace

void CInstance::SetSequencePlayhead(float playhead, bool quiet) {
    const CSprite* sprite = Sprite_Get(sprite_index);
    CSequence* sequence = sprite != nullptr ? SequenceOf(sprite) : nullptr;
    if (sequence == nullptr) return;
    // The head holds pointers into this instance, so the call below updates the playheads and
    // image_index in place.
    const SpriteSequenceHead head{&sequencePlayhead, &sequencePlayheadPrevious, &image_index, &sequencePlayheadScale};
    const bool hasMessages = sequence->messageEventKeyframes != nullptr && sequence->messageEventKeyframes->count > 0;
    // The element id is looked up just when messages can go out; a quiet move or a sequence
    // without messages avoids the map search.
    const int32_t element = !quiet && hasMessages ? LayerElementId(this) : -1;
    // Animation End comes last, after the new playhead is stored. The event may change the sprite,
    // so callers must not rely on the old one afterwards.
    if (SpriteSequence_SetHead(sequence, head, playhead, image_speed, quiet, element)) PerformAnimationEnd(this);
}

void CInstance::StepAnimation() {
    const float number = static_cast<float>(GetImageNumber());
    // In game speed mode an existing sprite sets its own pace, through its sequence or its
    // playback speed. In the other mode, or without a sprite, the plain advance at the end is
    // used.
    if (Run_GetGameSpeedMode()) {
        if (const CSprite* sprite = Sprite_Get(sprite_index)) {
            CSequence* sequence = SequenceOf(sprite);
            if (SpriteSequence_FramesTrack(sequence) != nullptr) {
                // A script may have set image_index: the head goes there first.
                float head = 0.0f;
                if (SpriteSequence_HeadForImage(sequence, sequencePlayhead, image_index, number, &head))
                    SetSequencePlayhead(head, true);
                // The quiet move may have run Animation End, which may change the sprite.
                if (Sprite_Get(sprite_index) != sprite) return;
                // This second move is the real step and is not quiet, so messages passed on the
                // way are sent.
                SetSequencePlayhead(
                    SpriteSequence_NextHead(sequence, sequencePlayhead, image_speed, sequencePlayheadScale), false);
                return;
            }
            // Type 1 counts frames per game step, the other types frames per second. At a playback
            // speed of 15, 60 steps a second and image_speed 1, the latter adds 0.25 a step.
            if (sprite->playbackSpeedType == 1) {
                image_index += image_speed * sprite->playbackSpeed;
            } else {
                const float fps = static_cast<float>(g_GameSpeedClock.GetFPS());
                // With a rate of 0 the image stands still, which avoids a division by zero.
                if (fps != 0.0f) image_index += sprite->playbackSpeed / fps * image_speed;
            }
            if (Animation_Wrap(&image_index, number)) PerformAnimationEnd(this);
            return;
        }
    }
    if (Animation_Advance(&image_index, image_speed, number)) PerformAnimationEnd(this);
}

void CInstance::SetMaskIndex(int index) {
    if (index == mask_index) return;
    mask_index = index;
    MarkBoundsDirty();
}

// ---- path and timeline state ----

PathTimelineState* CInstance::EnsurePathTimeline() {
    // Path and timeline state is allocated on the first write. Reads go through GetPathTimeline,
    // which allocates nothing.
    if (pathTimeline == nullptr) pathTimeline = new PathTimelineState();
    return pathTimeline;
}

const PathTimelineState& CInstance::GetPathTimeline() const {
    return pathTimeline != nullptr ? *pathTimeline : kDefaultPathTimeline;
}

// A NaN fails both comparisons and comes back unchanged, which is why AdvancePath tests its step
// before clamping.
static float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void CInstance::SetPathIndex(int v) { EnsurePathTimeline()->path_index = v; }
void CInstance::SetPathPosition(float v) { EnsurePathTimeline()->path_position = Clamp01(v); }
void CInstance::SetPathPositionPrevious(float v) { EnsurePathTimeline()->path_positionprevious = Clamp01(v); }
void CInstance::SetPathSpeed(float v) { EnsurePathTimeline()->path_speed = v; }
void CInstance::SetPathScale(float v) { EnsurePathTimeline()->path_scale = v; }
void CInstance::SetPathOrientation(float v) { EnsurePathTimeline()->path_orientation = v; }
void CInstance::SetPathEndAction(int v) { EnsurePathTimeline()->path_endaction = v; }
void CInstance::SetPathXStart(float v) { EnsurePathTimeline()->pathXStart = v; }
void CInstance::SetPathYStart(float v) { EnsurePathTimeline()->pathYStart = v; }
void CInstance::SetTimelineIndex(int v) { EnsurePathTimeline()->timeline_index = v; }
void CInstance::SetTimelinePosition(float v) { EnsurePathTimeline()->timeline_position = v; }
void CInstance::SetTimelinePreviousPosition(float v) { EnsurePathTimeline()->timelinePreviousPosition = v; }
void CInstance::SetTimelineSpeed(float v) { EnsurePathTimeline()->timeline_speed = v; }

// ---- queries ----

float CInstance::GetImageIndex() {
    if (objectKind != OBJECT_KIND_INSTANCE) return 0.0f;
    const CSprite* sprite = Sprite_Get(sprite_index);
    const bool skeletal = skeleton != nullptr && sprite != nullptr && sprite->type == SPRITE_SKELETON;
    float count = 0.0f;
    // A skeletal sprite takes its count from the animation that is playing, other sprites from the
    // sprite table.
    if (skeletal) {
        count = skeleton->GetAnimationFrameCount(sprite, 0);
    } else {
        const int frames = SpriteFrames(sprite_index);
        count = static_cast<float>(frames < 0 ? 0 : frames);
    }
    // The frame count changed since the last read (the sprite's frames were
    // replaced, or another animation plays): keep the same relative place.
    if (count > 0.0f && lastFrameCount > 0.0f && count != lastFrameCount) {
        // For example, frame 3 of 6 becomes frame 6 when the count rises to 12. Reading the frame
        // can therefore change stored state.
        image_index *= count / lastFrameCount;
        if (skeletal) skeleton->frame *= count / lastFrameCount;
    }
    // Stored even when it is 0, so after a read without frames the next read does not rescale.
    lastFrameCount = count;
    return image_index;
}

// Reports the count alone: unlike GetImageIndex it neither rescales the frame nor updates
// lastFrameCount. A skeletal count is truncated to a whole number.
int CInstance::SpriteImageNumber() const {
    const CSprite* sprite = Sprite_Get(sprite_index);
    if (skeleton != nullptr && sprite != nullptr && sprite->type == SPRITE_SKELETON)
        return static_cast<int>(skeleton->GetAnimationFrameCount(sprite, 0));
    int frames = SpriteFrames(sprite_index);
    return frames < 0 ? 0 : frames;
}

CSkeletonInstance* CInstance::GetSkeletonAnimation() {
    CSprite* sprite = Sprite_Get(sprite_index);
    const bool skeletal = sprite != nullptr && sprite->type == SPRITE_SKELETON && sprite->skeleton != nullptr;
    // Judged by the skeleton data, so an instance keeps its animation state when the sprite still
    // refers to the same data. Otherwise the old skeleton is deleted before another is made.
    if (skeleton != nullptr && (!skeletal || skeleton->skeletonData != sprite->skeleton->skeletonData)) {
        delete skeleton;
        skeleton = nullptr;
    }
    if (skeleton == nullptr && skeletal) skeleton = new CSkeletonInstance(sprite->skeleton);
    return skeleton;
}

float Instance_GetDepth(ZVObjectBase* object) {
    // Other kinds of object have no depth of their own here and get the depth being drawn, or 0 if
    // that cannot be asked.
    if (object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE) return static_cast<CInstance*>(object)->depth;
    if (g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->currentDrawDepth != nullptr) return g_InstanceWorldAccess->currentDrawDepth();
    return 0.0f;
}

// ---- motion ----

void CInstance::ComputeDirectionSpeed() {
    float h = hspeed, v = vspeed;
    float d;
    if (h != 0.0f) {
        // Screen y grows downwards while directions run counter-clockwise, so the angle is negated
        // and brought into 0 to 360. With h and v both 3, atan2 gives 45 and the direction is 315;
        // with v at -3 it gives -45 and the direction is 45.
        float a = std::atan2(v, h) * 180.0f / kPi;
        d = a <= 0.0f ? -a : 360.0f - a;
    } else {
        // Purely vertical motion gets exact values, and an instance at rest gets direction 0.
        d = v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f);
    }
    // Snapping comes before fmod: 359.99995 becomes 360 and then 0, where the other order would
    // leave 360.
    d = SnapNearInteger(d);
    direction = std::fmod(d, 360.0f);
    // The speed from this route is never negative, even if it was before; the sign has moved into
    // the direction.
    speed = SnapNearInteger(std::sqrt(h * h + v * v));
    MarkBoundsDirty();
}

void CInstance::ComputeHVSpeed() {
    float r = ToRadians(direction);
    // Snapping removes the residue of float trigonometry. At direction 90 and speed 5 the cosine
    // term is about -0.0000002 and becomes 0, while vspeed is -5, upwards.
    hspeed = SnapNearInteger(std::cos(r) * speed);
    vspeed = SnapNearInteger(-std::sin(r) * speed);
    MarkBoundsDirty();
}

void CInstance::MotionAdd(float dir, float spd) {
    float r = ToRadians(dir);
    // The vector is added to the components, and direction and speed are then derived from the sum
    // so that both forms agree.
    hspeed += std::cos(r) * spd;
    vspeed -= std::sin(r) * spd;
    ComputeDirectionSpeed();
}

void CInstance::ApplyFrictionGravity() {
    if (friction != 0.0f && speed != 0.0f) {
        // Friction pulls the speed towards 0 from either side: with friction 0.5, a speed of -2
        // becomes -1.5.
        float s = speed > 0.0f ? speed - friction : speed + friction;
        // A change of sign means friction overshot. A speed of 0.3 less 0.5 would be -0.2, so the
        // instance stops instead of reversing.
        if ((speed > 0.0f && s < 0.0f) || (speed < 0.0f && s > 0.0f)) {
            speed = 0.0f;
            ComputeHVSpeed();
        } else if (s != speed) {
            speed = s;
            ComputeHVSpeed();
        }
    }
    // Applied after friction, so the pull added in this step is not slowed until the next.
    if (gravity != 0.0f) {
        float r = ToRadians(gravity_direction);
        hspeed += std::cos(r) * gravity;
        vspeed -= std::sin(r) * gravity;
        ComputeDirectionSpeed();
    }
}

void CInstance::StartPath(int path, float spd, float scale, float orientation, bool relative, int endAction) {
    // Also allocates the path state that the lines below use directly. A negative index stops
    // there and ends any path being followed.
    SetPathIndex(path);
    if (path < 0) return;
    float length = 0.0f;
    if (g_InstanceWorldAccess == nullptr || g_InstanceWorldAccess->pathGet == nullptr || !g_InstanceWorldAccess->pathGet(path, &length) || !(length > 0.0f)) {
        pathTimeline->path_index = -1;
        return;
    }
    PathTimelineState* p = pathTimeline;
    p->path_speed = spd;
    // Negative speed travels backwards, so it begins at the far end.
    p->path_position = spd >= 0.0f ? 0.0f : 1.0f;
    p->path_positionprevious = p->path_position;
    p->path_scale = scale;
    if (scale < 0.0f) {
        p->path_index = -1;
        return;
    }
    p->path_orientation = orientation;
    p->path_endaction = endAction;
    // The stored start is where position 0 of the path lies. A relative path anchors it at the
    // instance and does not move it, even when travel begins at position 1.
    if (relative) {
        p->pathXStart = x;
        p->pathYStart = y;
        return;
    }
    InstancePathPoint start{}, at{};
    // An absolute path moves the instance to the end it travels from. The anchor is still the
    // path's first point, as AdvancePath measures offsets from there.
    g_InstanceWorldAccess->pathPoint(path, 0.0f, &start);
    g_InstanceWorldAccess->pathPoint(path, spd < 0.0f ? 1.0f : 0.0f, &at);
    SetPosition(at.x, at.y);
    p->pathXStart = start.x;
    p->pathYStart = start.y;
}

bool CInstance::AdvancePath() {
    PathTimelineState* p = pathTimeline;
    if (p == nullptr || p->path_index < 0 || g_InstanceWorldAccess == nullptr || g_InstanceWorldAccess->pathGet == nullptr ||
        g_InstanceWorldAccess->pathPoint == nullptr)
        return false;
    float length = 0.0f;
    if (!g_InstanceWorldAccess->pathGet(p->path_index, &length) || !(length > 0.0f)) return false;
    // Kept apart because an end action may set path_index to -1 while the final position still has
    // to be read from this path.
    const int path = p->path_index;
    InstancePathPoint pt{};
    g_InstanceWorldAccess->pathPoint(path, p->path_position, &pt);
    // A zero scale gives an infinite step that takes the path straight to its
    // end; a step with no defined value (zero scale and a zero speed or speed
    // factor) leaves the position where it is rather than poisoning it.
    float step = pt.speed / (p->path_scale * 100.0f) * p->path_speed;
    if (std::isnan(step)) step = 0.0f;
    // The step is a distance, and dividing by the length makes it a share of the path. Point speed
    // 100, scale 1 and path speed 4 give a step of 4, or 0.02 of a path 200 long.
    p->path_position = Clamp01(p->path_position + step / length);

    bool reached = false;
    float o = ToRadians(p->path_orientation);
    float so = std::sin(o), co = std::cos(o);
    // Exact comparison works because clamping yields exactly 0 or 1. The sign of the speed matters
    // too: a path that has just wrapped to 0 while going forwards is not at its end again.
    bool atStart = p->path_position == 0.0f && p->path_speed < 0.0f;
    bool atEnd = p->path_position == 1.0f && p->path_speed > 0.0f;
    // Wider than the two tests above: standing on either limit with a non-zero speed counts, even
    // when the speed points inwards. The end action still needs one of those tests.
    if ((p->path_position == 0.0f || p->path_position == 1.0f) && p->path_speed != 0.0f) reached = true;
    if (atStart || atEnd) {
        switch (p->path_endaction) {
            case 0:
                // The path is over, but the position stays on the limit so that the instance is
                // placed exactly there below.
                p->path_position = atStart ? 0.0f : 1.0f;
                p->path_index = -1;
                break;
            case 1:
                // Wraps to the opposite limit; the instance is placed there within this same step.
                p->path_position = atStart ? 1.0f : 0.0f;
                break;
            case 2: {
                // Continues from where the path ended by moving the anchor along the path's whole
                // displacement, turned and scaled. A path from (0, 0) to (100, 0) anchored at x 50
                // ends at 150; the anchor becomes 150 and the position 0, the same place.
                InstancePathPoint first{}, last{};
                g_InstanceWorldAccess->pathPoint(path, 0.0f, &first);
                g_InstanceWorldAccess->pathPoint(path, 1.0f, &last);
                float dx = last.x - first.x, dy = last.y - first.y;
                float ddx = (so * dy + co * dx) * p->path_scale;
                float ddy = (co * dy - so * dx) * p->path_scale;
                if (atStart) {
                    p->pathXStart -= ddx;
                    p->pathYStart -= ddy;
                    p->path_position = 1.0f;
                } else {
                    p->pathXStart += ddx;
                    p->pathYStart += ddy;
                    p->path_position = 0.0f;
                }
                break;
            }
            case 3:
                // The new sign is taken from the limit that was reached, so the speed points back
                // into the path.
                p->path_speed = atStart ? std::fabs(p->path_speed) : -std::fabs(p->path_speed);
                break;
            default:
                p->path_position = 1.0f;
                p->path_index = -1;
                break;
        }
    }
    InstancePathPoint at{}, origin{};
    g_InstanceWorldAccess->pathPoint(path, p->path_position, &at);
    g_InstanceWorldAccess->pathPoint(path, 0.0f, &origin);
    // Offset from the path's first point, then turned by the orientation, scaled and added to the
    // anchor.
    float px = at.x - origin.x, py = at.y - origin.y;
    float nx = p->pathXStart + (so * py + co * px) * p->path_scale;
    float ny = p->pathYStart + (co * py - so * px) * p->path_scale;
    // The displacement is taken while x and y still hold the old place, so this must precede
    // SetPosition. Speed and both components are then brought to 0, or the instance would also
    // move by them; that reset leaves the direction alone.
    SetHSpeed(nx - x);
    SetVSpeed(ny - y);
    if (speed != 0.0f) {
        speed = 0.0f;
        ComputeHVSpeed();
    }
    SetPosition(nx, ny);
    return reached;
}

// ---- object ----

void CInstance::SetObject(int objectIndex, bool addToObjectLists) {
    // Unlike ChangeObject this takes effect on the object lists at once, with nothing queued.
    if (object != nullptr) {
        RemoveFromObject(object, this);
        object = nullptr;
    }
    // An index of -1 is stored as 0, while the look-up below still uses the index as given. If no
    // object is found, the method ends with object null.
    object_index = objectIndex == -1 ? 0 : objectIndex;
    CObjectDef* def = LookUpObject(objectIndex);
    if (def == nullptr) return;
    object = def;
    if (addToObjectLists) AddToObject(def, this);
    InstanceObjectInfo info;
    ObjectInfo(def, &info);
    mask_index = info.mask;
    depth = info.depth;
    if (info.flags & OBJECTDEF_FLAG_SOLID) {
        instanceFlags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
        MarkCollisionDirty();
    } else {
        instanceFlags &= ~INSTANCE_FLAG_SOLID;
        bool allInTree = g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->allInstancesInTree != nullptr && g_InstanceWorldAccess->allInstancesInTree();
        // An instance that is not solid, has no collision events and is not queried leaves the
        // collision structures, unless the world keeps all instances in the tree.
        if (!allInTree && (info.flags & (OBJECTDEF_FLAG_COLLISION_EVENT | OBJECTDEF_FLAG_QUERIED)) == 0)
            RemoveFromCollision();
    }
    auto setFlag = [this](uint32_t bit, bool on) {
        if (on)
            instanceFlags |= bit;
        else
            instanceFlags &= ~bit;
    };
    setFlag(INSTANCE_FLAG_VISIBLE, (info.flags & OBJECTDEF_FLAG_VISIBLE) != 0);
    setFlag(INSTANCE_FLAG_PERSISTENT, (info.flags & OBJECTDEF_FLAG_PERSISTENT) != 0);
    SetSprite(info.sprite);
    setFlag(INSTANCE_FLAG_MANAGED, (info.flags & OBJECTDEF_FLAG_MANAGED) != 0);
    // Needed although SetSprite marks the box too: it returns early for an unchanged sprite, and
    // the mask may still have changed.
    MarkBoundsDirty();
}

void CInstance::ChangeObject(int objectIndex) {
    CObjectDef* def = LookUpObject(objectIndex);
    if (def == nullptr) {
        // The instance stays as it is; the game is told why.
        Error_Raise("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    // Remembers just the first object of a run of changes, the one whose list still holds the
    // instance. For A to B to C it stays A, and UpdateObjectLists then moves the instance from A
    // to C.
    if (previousObject == nullptr) previousObject = object;
    CInstanceList_AddUnique(&PendingChangeList, this);
    instanceFlags |= INSTANCE_FLAG_OBJECT_CHANGED;
    object = def;
    object_index = objectIndex;
    InstanceObjectInfo info;
    ObjectInfo(def, &info);
    mask_index = info.mask;
    bool gameSpeed = g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->gameSpeedMode != nullptr && g_InstanceWorldAccess->gameSpeedMode();
    // In game speed mode the instance keeps the depth it had.
    if (!gameSpeed) {
        depth = info.depth;
        CInstanceList_AddUnique(&DepthChangeList, this);
    }
    if (info.flags & OBJECTDEF_FLAG_SOLID) {
        instanceFlags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
        MarkCollisionDirty();
    } else {
        instanceFlags &= ~INSTANCE_FLAG_SOLID;
        // As in SetObject: an instance that nothing collides with or queries
        // leaves the collision structures.
        bool allInTree = g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->allInstancesInTree != nullptr && g_InstanceWorldAccess->allInstancesInTree();
        if (!allInTree && (info.flags & (OBJECTDEF_FLAG_COLLISION_EVENT | OBJECTDEF_FLAG_QUERIED)) == 0)
            RemoveFromCollision();
    }
    if (info.flags & OBJECTDEF_FLAG_VISIBLE)
        instanceFlags |= INSTANCE_FLAG_VISIBLE;
    else
        instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    if (info.flags & OBJECTDEF_FLAG_PERSISTENT)
        instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    else
        instanceFlags &= ~INSTANCE_FLAG_PERSISTENT;
    SetSprite(info.sprite);
    // The old body is dropped even when the new object uses no physics. A new one is made after
    // the object, mask and sprite are in place, as the callback is given just the instance.
    if (physicsObject != nullptr && g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->destroyPhysicsBody != nullptr) {
        g_InstanceWorldAccess->destroyPhysicsBody(this);
        physicsObject = nullptr;
    }
    if (info.usesPhysics && g_InstanceWorldAccess != nullptr && g_InstanceWorldAccess->createPhysicsBody != nullptr)
        g_InstanceWorldAccess->createPhysicsBody(this);
    MarkBoundsDirty();
}

// The second half of ChangeObject. Clearing previousObject lets the next change record its own
// starting object.
void CInstance::UpdateObjectLists() {
    if (previousObject != nullptr) RemoveFromObject(previousObject, this);
    previousObject = nullptr;
    AddToObject(object, this);
}

// ---- activation ----

static void RaiseListDirty() {
    // Both lists are raised together, since an instance that leaves one belongs on the other.
    ActiveListDirty = true;
    DeactivatedListDirty = true;
}

void CInstance::Deactivate() {
    // One flag tells which list the instance is on, the other which state is wanted. Queueing goes
    // by the list, so activating again before the queue is handled clears the wanted state and
    // leaves the existing entry in place.
    if ((instanceFlags & INSTANCE_FLAG_ON_DEACTIVATED_LIST) == 0) CInstanceList_AddUnique(&ActivationChangeList, this);
    if ((instanceFlags & INSTANCE_FLAG_DEACTIVATED) == 0) RaiseListDirty();
    instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
}

void CInstance::Activate() {
    if (instanceFlags & INSTANCE_FLAG_ON_DEACTIVATED_LIST) CInstanceList_AddUnique(&ActivationChangeList, this);
    if (instanceFlags & INSTANCE_FLAG_DEACTIVATED) {
        // Done only on a real change of state, so activating an active instance costs nothing.
        MarkCollisionDirty();
        RaiseListDirty();
    }
    instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
}

// Changes the state without queueing the instance on ActivationChangeList or touching the flag
// that tells which list it is on.
void CInstance::SetDeactivated(bool b) {
    bool was = (instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0;
    if (was == b) return;
    if (b) {
        instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    } else {
        instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
        MarkCollisionDirty();
    }
    RaiseListDirty();
}

// ---- with-list ----

void CInstance::LinkToWithList() { InstanceLinkList_Append(&WithList, &withLink); }

// The membership is read before the append, after which it would be true in every case. An
// instance already on the list moves to its end, and the result tells the caller it was there.
bool CInstance::RelinkToWithList() {
    bool was = withLink.list == &WithList;
    InstanceLinkList_Append(&WithList, &withLink);
    return was;
}
