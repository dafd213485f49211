// The R-tree of the instances that can collide, the bookkeeping that keeps
// their entries fresh, the preparation of the tree for a query and the
// frame's collision phase. The oriented-box tests live in
// world/Instance_Collision.cpp.
#include "world/Collision.h"

#include "core/MemoryManager.h"
#include "core/Profiler.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Lists.h"
#include "world/Object_Main.h"
#include "world/RTree.h"
#include "world/Room_Main.h"

namespace {

using InstanceTree = RTree<CInstance*, float, float, 6, 2>;
constexpr int kTreeBlockSize = 1024;

constexpr uint32_t kDefaultExclusion =
    INSTANCE_FLAG_REMOVED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_IN_RTREE | INSTANCE_FLAG_DESTROY_PENDING;

// Main thread only.
InstanceTree* g_tree = nullptr;
bool g_allInstances = false;
uint32_t g_exclusionMask = kDefaultExclusion;
int32_t g_passCounter = 0;

// Pairs gathered by the collision phase: first, second, first, second, ...
CInstance** g_pairs = nullptr;
int g_pairCount = 0;     // pairs
int g_pairCapacity = 0;  // pairs
// Instances that stay on the event list for the next phase.
CInstance** g_keep = nullptr;
int g_keepCount = 0;
int g_keepCapacity = 0;

InstanceTree* Tree() {
    if (g_tree == nullptr) g_tree = new InstanceTree(kTreeBlockSize);
    return g_tree;
}

// An empty tree; the pool of an existing one is kept.
void EmptyTree() {
    if (g_tree != nullptr)
        g_tree->RemoveAll();
    else
        Tree();
}

// The flags of the instance's object (0 without one), read through the
// world access so that instances with stand-in objects work too.
uint32_t ObjectFlags(const CInstance* inst) {
    if (inst->object == nullptr) return 0;
    const InstanceWorldAccess* w = Instance_GetWorldAccess();
    if (w == nullptr || w->objectInfo == nullptr) return 0;
    // The world's own hook hands over the definition's flags: read them
    // directly (every move of an instance asks).
    if (w->objectInfo == &Object_GetInfo) return inst->object->flags;
    InstanceObjectInfo info;
    if (!w->objectInfo(inst->object, &info)) return 0;
    return info.flags;
}

bool Collides(const CInstance* inst, uint32_t objectFlags) {
    return (objectFlags & (OBJECT_FLAG_IN_COLLISION | OBJECT_FLAG_KEPT_IN_TREE)) != 0 ||
           (inst->instanceFlags & INSTANCE_FLAG_SOLID) != 0;
}

bool RollbackRuns() { return Run_GetRollbackMode() != 0; }

// Whether the instance belongs in the tree.
bool BelongsInTree(const CInstance* inst) {
    const uint32_t of = ObjectFlags(inst);
    if ((of & OBJECT_FLAG_DEFAULT) == 0) return false;
    if (!g_allInstances && !Collides(inst, of)) return false;
    if ((inst->instanceFlags & INSTANCE_FLAG_MANAGED) != 0 && RollbackRuns()) return false;
    return true;
}

InstanceTree::Rect Normalised(float l, float t, float r, float b) {
    InstanceTree::Rect rect;
    rect.min[0] = l < r ? l : r;
    rect.max[0] = l < r ? r : l;
    rect.min[1] = t < b ? t : b;
    rect.max[1] = t < b ? b : t;
    return rect;
}

InstanceTree::Rect BoxOf(const CInstance* inst) {
    return Normalised(inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom);
}

// Removes the instance's entry, looking under rect first and then under the
// cover of the whole tree; nothing changes when it is in neither.
void RemoveEntry(CInstance* inst, const InstanceTree::Rect& rect) {
    if (!g_tree->RemoveRect(rect, inst)) return;
    InstanceTree::Rect cover;
    if (g_tree->RootCover(&cover)) g_tree->RemoveRect(cover, inst);
}

// Moves the link to the front of the list.
void LinkToFront(InstanceLinkList* list, InstanceListLink* link) {
    if (list->head.next == nullptr) InstanceLinkList_Init(list);
    InstanceLink_Unlink(link);
    InstanceListLink* first = list->head.next;
    link->next = first;
    link->prev = &list->head;
    first->prev = link;
    list->head.next = link;
    link->list = list;
    ++list->count;
}

void EmptyList(InstanceLinkList* list) {
    while (CInstance* inst = InstanceLinkList_First(list)) {
        InstanceListLink* link = list == &CollisionDirtyList ? &inst->collisionDirtyLink : &inst->collisionEventLink;
        InstanceLink_Unlink(link);
    }
}

CSprite* MaskSprite(const CInstance* inst) {
    return Sprite_Get(inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index);
}

// Inserts an instance that is not in the tree yet with its present box (a
// stale one recomputed first, without the tree update).
void InsertFresh(CInstance* inst) {
    if (inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) inst->Compute_BoundingBox(false);
    Tree()->InsertRect(BoxOf(inst), inst);
    inst->instanceFlags |= INSTANCE_FLAG_IN_RTREE;
}

// Sets the queried flag on the object and every descendant that has neither
// the queried nor the collision-event flag.
void MarkQueried(CObjectDef* def, int depth) {
    if (def == nullptr || depth > Object_GetCount()) return;
    if ((def->flags & (OBJECT_FLAG_IN_COLLISION | OBJECT_FLAG_KEPT_IN_TREE)) == 0) def->flags |= OBJECT_FLAG_KEPT_IN_TREE;
    for (auto& entry : def->children) MarkQueried(entry.second, depth + 1);
}

void AppendPair(CInstance* first, CInstance* second) {
    if (g_pairCount >= g_pairCapacity) {
        const int capacity = (g_pairCapacity > 32 ? g_pairCapacity : 32) * 2;
        g_pairs = static_cast<CInstance**>(MemRealloc(g_pairs, sizeof(CInstance*) * 2 * size_t(capacity)));
        g_pairCapacity = capacity;
    }
    g_pairs[2 * g_pairCount] = first;
    g_pairs[2 * g_pairCount + 1] = second;
    ++g_pairCount;
}

void AppendKeep(CInstance* inst) {
    if (g_keepCount >= g_keepCapacity) {
        const int capacity = (g_keepCapacity > 32 ? g_keepCapacity : 32) * 2;
        g_keep = static_cast<CInstance**>(MemRealloc(g_keep, sizeof(CInstance*) * size_t(capacity)));
        g_keepCapacity = capacity;
    }
    g_keep[g_keepCount++] = inst;
}

bool HasCollisionEvent(const CInstance* self, const CInstance* other) {
    return self->object != nullptr && self->object->GetEvent(EVENT_COLLISION, other->object_index) != nullptr;
}

// The search of one instance of the event list: every other instance found
// whose object has a collision event with its object (either way) makes a pair.
bool GatherPair(CInstance* t, void* context) {
    CInstance* c = static_cast<CInstance*>(context);
    if (t == c || t->collisionPassStamp == g_passCounter) return true;
    if (HasCollisionEvent(c, t) || HasCollisionEvent(t, c)) AppendPair(c, t);
    return true;
}

void ReturnToPrevious(CInstance* inst) {
    inst->SetPosition(inst->xprevious, inst->yprevious);
    if (inst->HasPathTimeline()) inst->SetPathPosition(inst->GetPathTimeline().path_positionprevious);
}

bool EitherSolid(const CInstance* a, const CInstance* b) {
    return ((a->instanceFlags | b->instanceFlags) & INSTANCE_FLAG_SOLID) != 0;
}

// While rollback runs, the pairs of the collision-pair table in which either
// object is managed are tested instance by instance.
void GatherManagedPairs() {
    const int count = Object_GetCount();
    for (int a = 0; a < count; ++a) {
        CObjectDef* da = Object_Get(a);
        if (da == nullptr || (da->flags & OBJECT_FLAG_MANAGED) == 0) continue;
        for (int b = 0; b < count; ++b) {
            CObjectDef* db = Object_Get(b);
            if (db == nullptr) continue;
            // A pair of two managed objects is taken once.
            if ((db->flags & OBJECT_FLAG_MANAGED) != 0 && b < a) continue;
            if (!Object_IsCollisionPair(a, b)) continue;
            CObjectDef* lo = a < b ? da : db;
            CObjectDef* hi = a < b ? db : da;
            for (ObjectInstanceNode* n = lo->instances.head; n != nullptr; n = n->next) {
                CInstance* c = n->instance;
                if (c == nullptr || (c->instanceFlags & INSTANCE_FLAGS_INACTIVE)) continue;
                // Within one object each two instances meet once.
                ObjectInstanceNode* from = lo == hi ? n->next : hi->instances.head;
                for (ObjectInstanceNode* m = from; m != nullptr; m = m->next) {
                    CInstance* d = m->instance;
                    if (d == nullptr || d == c || (d->instanceFlags & INSTANCE_FLAGS_INACTIVE)) continue;
                    if (c->Collision_Instance(d, true)) AppendPair(c, d);
                }
            }
        }
    }
}

}  // namespace

// ---- instance bookkeeping ----

void CInstance::MarkCollisionDirty() {
    if (object == nullptr || !Collides(this, ObjectFlags(this))) return;
    LinkToFront(&CollisionDirtyList, &collisionDirtyLink);
    JoinCollisionEventList();
}

void CInstance::JoinCollisionEventList() {
    if (ObjectFlags(this) & OBJECT_FLAG_IN_COLLISION) LinkToFront(&CollisionEventList, &collisionEventLink);
}

void CInstance::UpdateTreeEntry(const float oldBox[4]) {
    if (!BelongsInTree(this)) return;
    Tree();
    if (instanceFlags & INSTANCE_FLAG_IN_RTREE) {
        const InstanceTree::Rect old = Normalised(oldBox[0], oldBox[1], oldBox[2], oldBox[3]);
        const InstanceTree::Rect now = BoxOf(this);
        // An instance moved and put back (a place query) keeps its entry.
        if (old.min[0] == now.min[0] && old.min[1] == now.min[1] && old.max[0] == now.max[0] &&
            old.max[1] == now.max[1])
            return;
        RemoveEntry(this, old);
    } else if (instanceFlags & INSTANCE_FLAGS_INACTIVE) {
        return;
    }
    g_tree->InsertRect(BoxOf(this), this);
    instanceFlags |= INSTANCE_FLAG_IN_RTREE;
}

void CInstance::RemoveFromCollision() {
    if (g_tree != nullptr && (instanceFlags & INSTANCE_FLAG_IN_RTREE)) {
        RemoveEntry(this, BoxOf(this));
        instanceFlags &= ~INSTANCE_FLAG_IN_RTREE;
    }
    InstanceLink_Unlink(&collisionDirtyLink);
    InstanceLink_Unlink(&collisionEventLink);
}

// ---- the tree ----

bool Collision_TreeExists() { return g_tree != nullptr; }
int Collision_TreeRootLevel() { return g_tree != nullptr ? g_tree->RootLevel() : 0; }

int Collision_Search(float minX, float minY, float maxX, float maxY, CollisionVisitor visit, void* context) {
    if (g_tree == nullptr) return 0;
    const float lo[2] = {minX, minY};
    const float hi[2] = {maxX, maxY};
    return g_tree->Search(lo, hi, visit, context);
}

int Collision_SearchLine(float x1, float y1, float x2, float y2, CollisionVisitor visit, void* context) {
    if (g_tree == nullptr) return 0;
    if (x2 < x1) return g_tree->SearchLine(x2, y2, x1 - x2, y1 - y2, visit, context);
    return g_tree->SearchLine(x1, y1, x2 - x1, y2 - y1, visit, context);
}

void Collision_AddInstance(CInstance* instance) {
    if (instance == nullptr) return;
    Tree();
    instance->Compute_BoundingBox(true);
    instance->JoinCollisionEventList();
}

void Collision_UpdateDirty() {
    while (CInstance* inst = InstanceLinkList_First(&CollisionDirtyList)) {
        InstanceLink_Unlink(&inst->collisionDirtyLink);
        if (inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) continue;
        if (inst->skeleton != nullptr) {
            // A skeleton's bounds become the box; without bounds the mask gives it.
            const float old[4] = {inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom};
            if (!inst->TakeSkeletonBounds()) inst->Compute_BoundingBox(false);
            inst->UpdateTreeEntry(old);
            continue;
        }
        inst->Compute_BoundingBox(true);
    }
}

void Collision_ResetTree() {
    EmptyTree();
    EmptyList(&CollisionDirtyList);
    EmptyList(&CollisionEventList);
}

void Collision_RebuildTree(bool clearTargets) {
    EmptyTree();
    if (!Room_HasCurrent()) return;
    if (clearTargets) {
        // No object counts as queried any more, so neither does "all": the
        // next query of all instances marks every object again. (Left on, the
        // instances of unmarked objects would stay in the tree without their
        // moves reaching it.)
        g_allInstances = false;
        const int count = Object_GetCount();
        for (int i = 0; i < count; ++i)
            if (CObjectDef* def = Object_Get(i)) def->flags &= ~OBJECT_FLAG_KEPT_IN_TREE;
    }
    for (CInstance* inst = Room_ActiveHead(); inst != nullptr; inst = inst->nextInRoom) {
        inst->instanceFlags &= ~INSTANCE_FLAG_IN_RTREE;
        inst->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        const uint32_t of = ObjectFlags(inst);
        if (inst->object != nullptr && Collides(inst, of)) {
            LinkToFront(&CollisionDirtyList, &inst->collisionDirtyLink);
            inst->JoinCollisionEventList();
        }
        if ((inst->instanceFlags & g_exclusionMask) == 0 && (of & OBJECT_FLAG_DEFAULT) != 0)
            inst->Compute_BoundingBox(true);
    }
    for (CInstance* inst = Room_DeactivatedHead(); inst != nullptr; inst = inst->nextInRoom)
        inst->instanceFlags &= ~INSTANCE_FLAG_IN_RTREE;
}

void Collision_FreeTree() {
    delete g_tree;
    g_tree = nullptr;
    EmptyList(&CollisionDirtyList);
    EmptyList(&CollisionEventList);
}

int Collision_PrepareQuery(int target, CObjectDef** outObject) {
    CObjectDef* def = Object_Get(target);
    if (outObject != nullptr) *outObject = def;
    if ((def != nullptr && RollbackRuns() && (def->flags & OBJECT_FLAG_MANAGED) != 0) || target > 99999)
        return COLLISION_QUERY_EACH;
    Tree();
    if (target == TARGET_ALL) {
        if (g_allInstances) return COLLISION_QUERY_TREE;
        g_allInstances = true;
        const int count = Object_GetCount();
        for (int i = 0; i < count; ++i) {
            CObjectDef* o = Object_Get(i);
            if (o == nullptr || (o->flags & (OBJECT_FLAG_IN_COLLISION | OBJECT_FLAG_KEPT_IN_TREE)) != 0) continue;
            o->flags |= OBJECT_FLAG_KEPT_IN_TREE;
            for (ObjectInstanceNode* n = o->instances.head; n != nullptr; n = n->next) {
                CInstance* inst = n->instance;
                if (inst == nullptr || (inst->instanceFlags & g_exclusionMask) != 0) continue;
                if (MaskSprite(inst) == nullptr) continue;
                InsertFresh(inst);
            }
        }
        return COLLISION_QUERY_TREE;
    }
    if (def == nullptr || def->allInstances.count <= 0) return COLLISION_QUERY_NONE;
    if (def->allInstances.count < g_tree->RootLevel()) return COLLISION_QUERY_EACH;
    if ((def->flags & (OBJECT_FLAG_IN_COLLISION | OBJECT_FLAG_KEPT_IN_TREE)) != 0 || g_allInstances)
        return COLLISION_QUERY_TREE;
    MarkQueried(def, 0);
    for (ObjectInstanceNode* n = def->allInstances.head; n != nullptr; n = n->next) {
        CInstance* inst = n->instance;
        if (inst == nullptr || (inst->instanceFlags & g_exclusionMask) != 0) continue;
        InsertFresh(inst);
    }
    return COLLISION_QUERY_TREE;
}

bool Collision_AllInstancesInTree() { return g_allInstances; }
void Collision_SetAllInstancesInTree(bool on) { g_allInstances = on; }

void Collision_SetRollbackExclusion(bool on) {
    if (on)
        g_exclusionMask |= INSTANCE_FLAG_MANAGED;
    else
        g_exclusionMask &= ~INSTANCE_FLAG_MANAGED;
    Collision_RebuildTree(true);
}

uint32_t Collision_GetExclusionMask() { return g_exclusionMask; }

// ---- the collision phase ----

void HandleCollision() {
    if (g_ProfilerActive) g_Profiler.Begin(PROFILE_SECTION, PROFILE_HANDLE_COLLISION);
    ProfileScope profiled;
    g_pairCount = 0;
    g_keepCount = 0;
    if (g_tree != nullptr) {
        Collision_UpdateDirty();
        while (CInstance* c = InstanceLinkList_First(&CollisionEventList)) {
            InstanceLink_Unlink(&c->collisionEventLink);
            if (c->instanceFlags & INSTANCE_FLAGS_INACTIVE) continue;
            const InstanceTree::Rect box = BoxOf(c);
            g_tree->Search(box.min, box.max, GatherPair, c);
            // An animated per-pixel mask may collide next frame without moving.
            if (c->instanceFlags & INSTANCE_FLAG_PRECISE_BBOX) {
                CSprite* mask = MaskSprite(c);
                if (mask != nullptr && mask->num_subimages > 1) AppendKeep(c);
            }
            c->collisionPassStamp = g_passCounter;
        }
    }
    ++g_passCounter;
    EmptyList(&CollisionEventList);
    for (int i = 0; i < g_keepCount; ++i) LinkToFront(&CollisionEventList, &g_keep[i]->collisionEventLink);

    const int count = g_pairCount;
    for (int i = 0; i < count; ++i) Collision_DispatchPair(g_pairs[2 * i], g_pairs[2 * i + 1]);

    if (RollbackRuns()) {
        g_pairCount = 0;
        GatherManagedPairs();
        const int managed = g_pairCount;
        for (int i = 0; i < managed; ++i) Collision_DispatchPair(g_pairs[2 * i], g_pairs[2 * i + 1]);
    }
}

void Collision_DispatchPair(CInstance* first, CInstance* second) {
    if (first == nullptr || second == nullptr) return;
    if (((first->instanceFlags | second->instanceFlags) & INSTANCE_FLAG_DEACTIVATED) != 0) return;
    if (!first->Collision_Instance(second, false)) return;
    second->JoinCollisionEventList();
    if (EitherSolid(first, second)) {
        ReturnToPrevious(first);
        ReturnToPrevious(second);
    }
    const int firstObject = first->object_index;
    const int secondObject = second->object_index;
    Event_Perform(first, second, EVENT_COLLISION, secondObject);
    Event_Perform(second, first, EVENT_COLLISION, firstObject);
    if (EitherSolid(first, second)) {
        first->AdvancePath();
        second->AdvancePath();
        first->SetPosition(first->x + first->hspeed, first->y + first->vspeed);
        second->SetPosition(second->x + second->hspeed, second->y + second->vspeed);
        // Whether they still meet is asked of their present boxes.
        if (first->Collision_Instance(second, true)) {
            ReturnToPrevious(first);
            ReturnToPrevious(second);
        }
    }
}

int32_t Collision_GetPassCounter() { return g_passCounter; }
