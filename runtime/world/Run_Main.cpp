// The game-running flag and the frame loop's binding to the world modules.
#include "world/Run_Main.h"

#include <bit>
#include <cstdint>

#include "core/ObjectBase.h"

#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Lists.h"
#include "world/Object_Main.h"

namespace {
bool g_running = false;  // main thread only

// Installed for the objects' dispose methods whenever the world is linked in.
const bool g_runningQueryInstalled = (ObjectBase_SetRunningQuery([] { return g_running; }), true);

void WalkActive(InstanceVisitor visit, void* context) {
    const InstanceWorldAccess* access = Instance_GetWorldAccess();
    if (!access || !access->roomActiveHead) return;
    // The next link is taken first: the event may take the instance out.
    for (CInstance* inst = access->roomActiveHead(); inst;) {
        CInstance* next = inst->nextInRoom;
        visit(inst, context);
        inst = next;
    }
}

// Performs (type, subtype) on every instance of the objects in the list, one
// object's instances after another: each object's list is walked in one call.
// Out of line: most lists a step looks up (eleven of the twelve alarms, say)
// are empty, and their look-up then sets up nothing for the walk.
[[gnu::noinline]] void PerformObjects(const EventObjectList* list, int type, int subtype, int64_t stamp, int alarm) {
    for (int i = 0; i < list->count; ++i) {
        CObjectDef* def = Object_Get(list->objects[i]);
        if (def) Event_PerformOnInstanceList(def->instances.head, type, subtype, stamp, alarm);
    }
}

// The same for the objects listed for (type, subtype).
inline void PerformListedObjects(int type, int subtype, int64_t stamp, int alarm) {
    const EventObjectList* list = Object_GetEventList(type, subtype);
    if (list != nullptr && list->count > 0) PerformObjects(list, type, subtype, stamp, alarm);
}

void PerformListed(int type, int subtype, int64_t stamp) { PerformListedObjects(type, subtype, stamp, -1); }

void TickAlarmListed(int alarm, int64_t stamp) { PerformListedObjects(EVENT_ALARM, alarm, stamp, alarm); }

// Whether the sprite exists, as the instances read it.
bool SpriteExists(int index) {
    const InstanceWorldAccess* access = Instance_GetWorldAccess();
    if (index < 0 || !access || !access->spriteFrameCount) return false;
    return access->spriteFrameCount(index) >= 0;
}
}  // namespace

namespace {
void SavePrevious(CInstance* i) {
    i->xprevious = i->x;
    i->yprevious = i->y;
    if (i->HasPathTimeline()) i->SetPathPositionPrevious(i->GetPathTimeline().path_position);
}

bool StartStepWalk() {
    const InstanceWorldAccess* access = Instance_GetWorldAccess();
    if (!access || !access->roomActiveHead) return false;
    bool anyTimeline = false;
    for (CInstance* inst = access->roomActiveHead(); inst;) {
        CInstance* next = inst->nextInRoom;
        SavePrevious(inst);
        if (inst->instanceFlags & INSTANCE_FLAG_TIMELINE_RUNNING) anyTimeline = true;
        inst->StepAnimation();
        inst = next;
    }
    return anyTimeline;
}

void MoveWalk(int64_t stamp) {
    const InstanceWorldAccess* access = Instance_GetWorldAccess();
    if (!access || !access->roomActiveHead) return;
    for (CInstance* inst = access->roomActiveHead(); inst;) {
        CInstance* next = inst->nextInRoom;
        if ((inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) == 0) {
            // Each step below is skipped where it would change nothing (no
            // friction or gravity, no path state, no move), which is most
            // instances: the calls are not made then.
            // Both zero (of either sign) in one test of their bits; a NaN
            // counts as non-zero, as its comparison with 0 does.
            if (((std::bit_cast<uint32_t>(inst->friction) | std::bit_cast<uint32_t>(inst->gravity)) << 1) != 0)
                inst->ApplyFrictionGravity();
            // End Of Path runs before the move, so speeds it sets are used now.
            if (inst->HasPathTimeline() && inst->AdvancePath() && inst->creationStamp <= stamp)
                Event_Perform(inst, inst, EVENT_OTHER, 8);
            const float nx = inst->x + inst->hspeed;
            const float ny = inst->y + inst->vspeed;
            if (!(nx == inst->x && ny == inst->y)) inst->SetPosition(nx, ny);
        }
        inst = next;
    }
}
}  // namespace

void Run_SetRunning(bool running) { g_running = running; }
bool Run_IsRunning() { return g_running; }

void Run_InstallInstanceHooks() {
    FrameWorld w = Run_GetWorld();
    w.hasRoom = [] {
        const InstanceWorldAccess* access = Instance_GetWorldAccess();
        return access && access->roomExists && access->roomExists();
    };
    w.forEachActive = WalkActive;
    w.forEachListed = Run_WalkListed;
    w.flags = [](CInstance* i) { return &i->instanceFlags; };
    w.creationStamp = [](CInstance* i) { return i->creationStamp; };
    w.alarms = [](CInstance* i) { return i->alarm; };
    w.geometry = [](CInstance* i, InstanceGeometry* g) {
        g->hasSpriteOrMask = SpriteExists(i->sprite_index) || SpriteExists(i->mask_index);
        if (i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) i->Compute_BoundingBox(true);
        g->left = i->bbox_left;
        g->top = i->bbox_top;
        g->right = i->bbox_right;
        g->bottom = i->bbox_bottom;
        g->x = i->x;
        g->y = i->y;
        return true;
    };
    w.animation = [](CInstance* i, InstanceAnimation* a) {
        a->imageIndex = &i->image_index;
        a->imageSpeed = i->image_speed;
        a->imageNumber = static_cast<float>(i->GetImageNumber());
        return true;
    };
    w.savePrevious = SavePrevious;
    w.onPath = [](CInstance* i) { return i->GetPathTimeline().path_index >= 0; };
    w.stepMotion = [](CInstance* i) {
        i->ApplyFrictionGravity();
        return i->AdvancePath();
    };
    w.applySpeed = [](CInstance* i) { i->SetPosition(i->x + i->hspeed, i->y + i->vspeed); };
    w.startStepWalk = StartStepWalk;
    w.performListed = PerformListed;
    w.tickAlarmListed = TickAlarmListed;
    w.moveWalk = MoveWalk;
    w.perform = Event_Perform;
    w.performAll = Event_PerformAll;
    w.performUngated = [](CInstance* self, CInstance* other, int type, int subtype) {
        PerformEventUngated(self, other, self->object_index, type, subtype);
    };
    Run_SetWorld(w);
    UpdateActiveLists_AddHook(InstanceLists_ApplyObjectChanges);
}

void Run_WalkListed(int type, int subtype, InstanceVisitor visit, void* context) {
    const EventObjectList* list = Object_GetEventList(type, subtype);
    if (!list) return;
    for (int i = 0; i < list->count; ++i) {
        CObjectDef* def = Object_Get(list->objects[i]);
        if (!def) continue;
        for (ObjectInstanceNode* node = def->instances.head; node;) {
            ObjectInstanceNode* next = node->next;
            if (node->instance) visit(node->instance, context);
            node = next;
        }
    }
}
