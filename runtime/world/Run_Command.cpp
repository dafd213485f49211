/*
 * Carries out script commands that create, change, find, test and move instances, and that switch
 * rooms or end the game. Queries follow one path: a target (all, an instance id or an object
 * index) is resolved by a walk over the room's lists or by a search of the collision tree, and
 * hits go to a collector or stop at the first one. Placement tests move self for the length of the
 * query and put it back, and the movement commands are built on those tests. The cached active and
 * deactivated lists are rebuilt only when their dirty flags ask for it. Room changes and the
 * game's end are only recorded here as a requested room number.
 */
#include "world/Run_Command.h"

#include <cmath>
#include <memory>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "graphics/room/Layer.h"
#include "graphics/sprites/Sprite.h"
#include "script/Debug_NetworkInterface.h"
#include "script/Code_Class.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "data/io/GameHeader.h"
#include "shell/GameData.h"
#include "shell/Runner.h"
#include "world/Collision.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// ---- shared helpers ----

bool IsInstance(const CInstance* self) { return self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE; }

// The movement and place cores need an instance as self.
bool RequireInstanceSelf(const CInstance* self) {
    if (IsInstance(self)) return true;
    Error_Raise("current self is not an instance");
    return false;
}

// One set bit of the mask is enough to make an instance inactive, so queries skip it whatever the
// reason.
bool Inactive(const CInstance* instance) { return (instance->instanceFlags & INSTANCE_FLAGS_INACTIVE) != 0; }

// Whether the instance is one the target names (the flags are tested apart).
bool TargetMatches(const CInstance* instance, int target) {
    // The number ranges decide: from INSTANCE_ID_BASE up the target is one exact id, from zero up
    // to there it is an object index that also takes in descendants. Other negative values match
    // nothing, so self and other must be turned into ids before they get here.
    if (target == TARGET_ALL) return true;
    if (target >= INSTANCE_ID_BASE) return instance->id == target;
    if (target >= 0) return Object_IsA(instance->object, target);
    return false;
}

// A tree entry that a query may report: an instance that takes part and
// that the target names.
bool TreeCandidate(CInstance* candidate, int target, const CInstance* excluded) {
    // The null and kind tests must stay first, since the later ones read instance fields of what
    // may be another kind of tree entry.
    return candidate != nullptr && candidate != excluded && candidate->objectKind == OBJECT_KIND_INSTANCE &&
           !Inactive(candidate) && TargetMatches(candidate, target);
}

// Calls visit on every instance the target names, one by one: the room's
// active list for all, the object's instances with descendants, or the one
// instance of an id. Inactive instances are skipped; visit returns false to stop.
template <class Visit>
void WalkTarget(int target, Visit visit) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    if (target == TARGET_ALL) {
        for (CInstance* i = room->active.head; i != nullptr;) {
            // The link is read before visit is called, so the walk can go on even if visit unlinks
            // the instance.
            CInstance* next = i->nextInRoom;
            if (!Inactive(i) && !visit(i)) return;
            i = next;
        }
    } else if (target >= INSTANCE_ID_BASE) {
        CInstance* i = Instance_FindById(target);
        // The answer of visit is dropped here because there is no further instance to stop for.
        if (i != nullptr && !Inactive(i)) visit(i);
    } else if (target >= 0) {
        CObjectDef* def = Object_Get(target);
        // An index without an object is no error: the walk visits nothing and the query finds
        // nothing.
        if (def == nullptr) return;
        for (ObjectInstanceNode* n = def->allInstances.head; n != nullptr;) {
            ObjectInstanceNode* next = n->next;
            CInstance* i = n->instance;
            if (i != nullptr && !Inactive(i) && !visit(i)) return;
            n = next;
        }
    }
}

// A hit of a query: collected, or kept as the answer (which ends the walk).
struct HitSink {
    // Null means the caller wants one answer; otherwise hits are appended to the collector, and
    // what it already holds stays.
    InstanceCollector* collector;
    CInstance* first = nullptr;
    // Whether the walk goes on.
    bool Take(CInstance* hit) {
        if (collector != nullptr) {
            // With a collector the walk runs to its end, so it gathers each hit in walk order.
            collector->hits.push_back(hit);
            return true;
        }
        first = hit;
        return false;
    }
    // While collecting, the result is null even when there were hits. Callers that pass a
    // collector must look at its hits and not at the returned pointer.
    CInstance* Result() const { return collector != nullptr ? nullptr : first; }
};

// One-by-one query: every candidate of the target that passes test.
template <class Test>
CInstance* BruteForce(int target, const CInstance* excluded, InstanceCollector* collector, Test test) {
    HitSink sink{collector};
    WalkTarget(target, [&](CInstance* candidate) {
        // Returning true for the excluded instance means "go on", not "hit"; only sink.Take
        // decides whether the walk ends.
        if (candidate == excluded) return true;
        if (!test(candidate)) return true;
        return sink.Take(candidate);
    });
    return sink.Result();
}

// Tree query: the entries the search finds that are candidates and pass test.
template <class Test>
struct TreeQuery {
    // The search takes a plain function and a void pointer, so the query's state travels in this
    // struct and the static Visit casts it back. The cast is valid only if Visit and the context
    // come from the same Test instantiation.
    int target;
    const CInstance* excluded;
    HitSink sink;
    Test test;
    static bool Visit(CInstance* candidate, void* context) {
        auto* q = static_cast<TreeQuery*>(context);
        // The cheap flag and target checks run before the exact shape test, which is needed
        // because the search only compares boxes.
        if (!TreeCandidate(candidate, q->target, q->excluded)) return true;
        if (!q->test(candidate)) return true;
        return q->sink.Take(candidate);
    }
};

// The query object lives on the stack for the length of the search, so the callback's pointer must
// not be kept afterwards.
template <class Test>
CInstance* TreeSearchBox(float minX, float minY, float maxX, float maxY, int target, const CInstance* excluded,
                         InstanceCollector* collector, Test test) {
    TreeQuery<Test> q{target, excluded, HitSink{collector}, test};
    Collision_Search(minX, minY, maxX, maxY, &TreeQuery<Test>::Visit, &q);
    return q.sink.Result();
}

// Self moved to (x, y) for a test and put back afterwards; the box is left
// stale so that the next use recomputes it.
class TrialMove {
public:
    // The old position is stored before SetPosition runs, as the member initialisers come before
    // the body. The destructor restores it on every way out of the scope.
    TrialMove(CInstance* self, float x, float y) : m_self(self), m_x(self->x), m_y(self->y) { self->SetPosition(x, y); }
    ~TrialMove() { m_self->SetPosition(m_x, m_y); }
    TrialMove(const TrialMove&) = delete;
    TrialMove& operator=(const TrialMove&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y;
};

// Self moved to (x, y) for a tree query and put back with the position, box
// and box flags it had. Self ends as it was, so its tree entry and the dirty
// list have nothing to redo; only the frame's collision-event list takes it,
// as the move there and back always did.
class QuietTrialMove {
public:
    // Position, box and box flags are saved before anything changes. The caller has to refresh the
    // box first if it wants a current one to be put back.
    QuietTrialMove(CInstance* self, float x, float y)
        : m_self(self), m_x(self->x), m_y(self->y), m_flags(self->instanceFlags & kBoxFlags) {
        m_box[0] = self->bbox_left;
        m_box[1] = self->bbox_top;
        m_box[2] = self->bbox_right;
        m_box[3] = self->bbox_bottom;
        // With no real move m_moved stays false, so the destructor writes nothing and self does
        // not join the collision-event list.
        if (x == m_x && y == m_y) return;
        m_moved = true;
        // The fields are written directly and not through SetPosition, so that the tree entry and
        // dirty list are left alone. The box then has to be computed by hand.
        self->x = x;
        self->y = y;
        self->Compute_BoundingBox(false);
        self->JoinCollisionEventList();
    }
    ~QuietTrialMove() {
        if (!m_moved) return;
        m_self->x = m_x;
        m_self->y = m_y;
        m_self->bbox_left = m_box[0];
        m_self->bbox_top = m_box[1];
        m_self->bbox_right = m_box[2];
        m_self->bbox_bottom = m_box[3];
        // Only the box bits are put back. Other flags that changed while self was away keep their
        // new value.
        m_self->instanceFlags = (m_self->instanceFlags & ~kBoxFlags) | m_flags;
    }
    QuietTrialMove(const QuietTrialMove&) = delete;
    QuietTrialMove& operator=(const QuietTrialMove&) = delete;

private:
    // These are the flags that describe the state of the box; they must be restored together with
    // it, or a good box could be marked dirty or a stale one current.
    static constexpr uint32_t kBoxFlags = INSTANCE_FLAG_BBOX_DIRTY | INSTANCE_FLAG_PRECISE_BBOX;
    CInstance* m_self;
    float m_x, m_y;
    uint32_t m_flags;
    float m_box[4];
    bool m_moved = false;
};

// Self at (x, y) against the target through the tree: the box of self there
// (computed without touching self's own tree entry) is searched.
CInstance* PlaceThroughTree(CInstance* self, float x, float y, int target, InstanceCollector* collector) {
    // Pending box changes go into the tree first, or the search would meet old boxes. Self's box
    // is refreshed before the trial move saves it, so that a current box is put back.
    Collision_UpdateDirty();
    self->RefreshBoundingBox();
    QuietTrialMove move(self, x, y);
    // The search runs while self still stands at the trial place: the return value is worked out
    // before the destructor of move puts self back.
    return TreeSearchBox(self->bbox_left, self->bbox_top, self->bbox_right, self->bbox_bottom, target, self,
                         collector, [self](CInstance* c) { return c->Collision_Instance(self, false); });
}

// Self at (x, y) against the target one by one, boxes refreshed.
CInstance* PlaceOneByOne(CInstance* self, float x, float y, int target, InstanceCollector* collector) {
    // No tree is read here, so the plain move will do. Self's box at the new place is brought up
    // to date by the collision test, which is called with true.
    TrialMove move(self, x, y);
    return BruteForce(target, self, collector, [self](CInstance* c) { return c->Collision_Instance(self, true); });
}

// ---- cached instance lists ----

InstanceArray g_activeList;
// Both arrays keep their memory between rebuilds; a rebuild only sets the count to zero and fills
// them again.
InstanceArray g_deactivatedList;

// Grows by doubling, so capacity goes 32, 64, 128 and so on. Any pointer into items taken earlier
// may be invalid after an append.
void ListAppend(InstanceArray* list, CInstance* instance) {
    if (list->count == list->capacity) {
        const int cap = list->capacity == 0 ? 32 : list->capacity * 2;
        list->items =
            static_cast<CInstance**>(MemRealloc(list->items, sizeof(CInstance*) * static_cast<size_t>(cap)));
        list->capacity = cap;
    }
    list->items[list->count++] = instance;
}

// Keeps instances out of the active list. It tests the deactivated flag by itself and not the
// whole inactive mask.
constexpr uint32_t kUnusable = INSTANCE_FLAG_REMOVED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_DESTROY_PENDING;
// Tested beside the deactivated flag when gathering or activating sleeping instances, so the two
// must not share a bit: otherwise no deactivated instance would ever qualify.
constexpr uint32_t kGone = INSTANCE_FLAGS_GONE;

// ---- game end ----

bool g_endScriptsRunning = false;
// Stays set once the end scripts have had their run, until Run_ResetCommands clears it.
bool g_endScriptsRan = false;
int g_removalCount = 0;

}  // namespace

// ---- creation ----

namespace {

// The steps after the room has made the instance: owner sequence, PreCreate,
// the struct's variables, Create.
CInstance* FinishCreate(CInstance* instance, ZVObjectBase* ownerSequence, ZVObjectBase* variables) {
    // The room may hand back null; the callers pass it straight in and rely on this check.
    if (instance == nullptr) return nullptr;
    if (ownerSequence != nullptr) {
        // The owner is stored before the first event so that PreCreate and Create code can already
        // see it. The barrier tells the collector about the new reference from the instance.
        instance->instanceFlags |= INSTANCE_FLAG_SEQUENCE_CREATED;
        instance->ownerSequence = ownerSequence;
        GC_WriteBarrier(instance, ownerSequence);
    }
    // The order is what scripts rely on: PreCreate sets defaults, the struct's values then
    // overwrite them, and Create sees the result. If PreCreate sets hp to 10 and the struct holds
    // hp 50, Create reads 50.
    PerformEvent(instance, instance, instance->object_index, EVENT_PRECREATE, 0);
    if (variables != nullptr) Instance_ApplyCreateVariables(instance, variables);
    PerformEvent(instance, instance, instance->object_index, EVENT_CREATE, 0);
    // The flag is raised only after Create has returned, so during both events the instance is not
    // yet marked as created.
    instance->instanceFlags |= INSTANCE_FLAG_CREATED;
    return instance;
}

// The sign is checked before the look-up, so a negative index is never passed to Object_Get.
bool ObjectExistsForCreate(int objectIndex) {
    if (objectIndex >= 0 && Object_Get(objectIndex) != nullptr) return true;
    Error_Raise("Creating instance for non-existing object: %d", objectIndex);
    return false;
}

}  // namespace

CInstance* Instance_CreateDepth(int objectIndex, float x, float y, float depth, ZVObjectBase* ownerSequence,
                                ZVObjectBase* variables) {
    CRoom* room = Room_GetCurrent();
    // The room is checked before the object, so without a current room the call returns null
    // quietly, even for a bad object index.
    if (room == nullptr) return nullptr;
    if (!ObjectExistsForCreate(objectIndex)) return nullptr;
    return FinishCreate(room->CreateInstanceAtDepth(x, y, depth, objectIndex), ownerSequence, variables);
}

CInstance* Instance_CreateLayer(int objectIndex, float x, float y, int layerId, ZVObjectBase* ownerSequence,
                                ZVObjectBase* variables) {
    if (!ObjectExistsForCreate(objectIndex)) return nullptr;
    CRoom* room = Room_GetCurrent();
    CLayer* layer = Layer_FindById(room, layerId);
    if (layer == nullptr) {
        // An unknown layer id only writes to the console and the script goes on with null, unlike
        // an unknown layer name, which raises an error.
        DebugConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    return FinishCreate(room->CreateInstanceOnLayer(x, y, layer, objectIndex), ownerSequence, variables);
}

CInstance* Instance_CreateLayerByName(int objectIndex, float x, float y, const char* layerName,
                                      ZVObjectBase* ownerSequence, ZVObjectBase* variables) {
    if (!ObjectExistsForCreate(objectIndex)) return nullptr;
    CRoom* room = Room_GetCurrent();
    CLayer* layer = Layer_FindByName(room, layerName);
    if (layer == nullptr) {
        // A null name is shown as an empty one, since a null pointer must not reach the %s.
        Error_Raise("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
        return nullptr;
    }
    return FinishCreate(room->CreateInstanceOnLayer(x, y, layer, objectIndex), ownerSequence, variables);
}

namespace {

// The method object a value holds when it is a method bound to owner.
CScriptRef* MethodBoundTo(const RValue& value, const ZVObjectBase* owner) {
    // The kind is checked before obj is read, because the value holds an object pointer only for
    // some kinds. The same goes for boundSelf below.
    if (value.Kind() != VALUE_STRUCT || value.obj == nullptr || value.obj->objectKind != OBJECT_KIND_METHOD)
        return nullptr;
    auto* method = static_cast<CScriptRef*>(value.obj);
    if (method->boundSelf.Kind() != VALUE_STRUCT || method->boundSelf.obj != owner) return nullptr;
    return method;
}

}  // namespace

// Copies the struct's set variables onto the instance through the normal setter. Methods bound to
// the struct are then replaced by copies bound to the instance, so that self inside them is the
// new instance.
void Instance_ApplyCreateVariables(CInstance* instance, ZVObjectBase* variables) {
    if (!IsInstance(instance) || variables == nullptr || variables->vars == nullptr) return;
    // The ids first: a setter may run script code that changes the struct.
    std::vector<int> ids;
    // The loop runs over slots and not entries, so empty slots and unset values are to be expected
    // and are skipped.
    for (int i = 0; i < variables->vars->Capacity(); ++i) {
        VariableMap::Element* e = variables->vars->Slot(i);
        if (e != nullptr && e->v != nullptr && e->v->Kind() != VALUE_UNSET) ids.push_back(e->k);
    }
    for (int id : ids) {
        // Looked up again by id, because a setter run for an earlier id may have removed or unset
        // this variable. Ids added meanwhile are not picked up.
        RValue* own = variables->FindVariable(id);
        if (own == nullptr || own->Kind() == VALUE_UNSET) continue;
        // A copy is taken because own points into the struct, which script code run by the setter
        // may change during the call.
        const RValue value(*own);
        if (!Variable_SetValue(instance, id, VARIABLE_ARRAY_INDEX_NONE, &value)) continue;
        // The value is read back from the instance, since a setter may have stored something else
        // or nothing. Only what the instance really holds now is looked at for rebinding.
        RValue now;
        now.kind = VALUE_UNDEFINED;
        if (!Variable_GetValue(instance, id, VARIABLE_ARRAY_INDEX_NONE, &now)) continue;
        CScriptRef* method = MethodBoundTo(now, variables);
        // Plain values and methods bound to something other than this struct are already done and
        // keep their binding.
        if (method == nullptr) continue;
        // The method moves with its values: bound to the instance, in the
        // instance's slot and in the struct's own.
        RValue rebound;
        rebound.obj = Method_RebindCopy(method, instance);
        rebound.kind = VALUE_STRUCT;
        // The new method is so far held only by a local value, so it is protected from collection
        // while the setter below may run script code.
        GCProtectScope protect(rebound.obj);
        Variable_SetValue(instance, id, VARIABLE_ARRAY_INDEX_NONE, &rebound);
        // The slot is looked up once more, as the setter may have changed the struct. If the
        // variable is gone, only the instance gets the rebound method.
        if (RValue* slot = variables->FindVariable(id)) {
            RValue_Assign(slot, &rebound);
            GC_WriteBarrier(variables, rebound.obj);
        }
    }
}

// ---- change and destroy ----

void Instance_Change(CInstance* self, int objectIndex, bool performEvents) {
    if (objectIndex < 0 || Object_Get(objectIndex) == nullptr) {
        Error_Raise("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    if (!IsInstance(self)) {
        Error_Raise("not an instance");
        return;
    }
    // Changing into the object it already is does nothing, and no events run, even if
    // performEvents is true.
    if (self->object_index == objectIndex && self->object != nullptr) return;
    if (!performEvents) {
        self->ChangeObject(objectIndex);
        return;
    }
    // Destroy and Clean Up run while the instance still has its old object, so they must come
    // before ChangeObject. An instance already flagged as destroyed does not get them again.
    if ((self->instanceFlags & INSTANCE_FLAG_DESTROYED) == 0) {
        PerformEvent(self, self, self->object_index, EVENT_DESTROY, 0);
        PerformEvent(self, self, self->object_index, EVENT_CLEANUP, 0);
    }
    self->ChangeObject(objectIndex);
    // object_index is read afresh after the change, so these two events are those of the new
    // object.
    PerformEvent(self, self, self->object_index, EVENT_PRECREATE, 0);
    PerformEvent(self, self, self->object_index, EVENT_CREATE, 0);
}

void Instance_PositionChange(float x, float y, int objectIndex, bool performEvents) {
    if (objectIndex < 0 || Object_Get(objectIndex) == nullptr) {
        Error_Raise("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    for (CInstance* i = room->active.head; i != nullptr;) {
        // The next instance is taken before the events of this one run, as they may alter the
        // list.
        CInstance* next = i->nextInRoom;
        if (!Inactive(i) && i->CollisionPoint(x, y, true)) Instance_Change(i, objectIndex, performEvents);
        i = next;
    }
}

void Instance_PositionDestroy(float x, float y) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    for (CInstance* i = room->active.head; i != nullptr;) {
        CInstance* next = i->nextInRoom;
        // Takes the normal destroy path for each active instance whose precise shape covers the
        // point, whichever object it belongs to.
        if (!Inactive(i) && i->CollisionPoint(x, y, true)) Instance_RunDestroy(i);
        i = next;
    }
}

void Instance_DestroyFromArgs(CInstance* self, CInstance* other, int argc, RValue* args) {
    // Without arguments the calling instance is destroyed and its event runs. The first argument
    // replaces the target, the second the choice of running the event.
    int target = TARGET_SELF;
    bool runEvent = true;
    if (argc >= 1 && args != nullptr) target = ZVGI32(args, 0);
    if (argc >= 2 && args != nullptr) runEvent = ZVGB(args, 1);
    Instance_Destroy(self, other, target, runEvent, false);
}

void Run_CountRemoval() { ++g_removalCount; }
int Run_GetRemovalCount() { return g_removalCount; }
void Run_ResetRemovalCount() { g_removalCount = 0; }

// ---- counts and look-ups ----

int Instance_Number(int target) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return 0;
    int count = 0;
    if (target == TARGET_ALL) {
        // For all, the room's active chain is enough: what counts is the inactive mask, not the
        // object lists.
        for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom)
            if (!Inactive(i)) ++count;
        return count;
    }
    if (target >= INSTANCE_ID_BASE) {
        CInstance* i = Instance_FindById(target);
        // An id gives 0 or 1, as it names a single instance.
        return i != nullptr && !Inactive(i) ? 1 : 0;
    }
    if (target < 0) return 0;
    CObjectDef* def = Object_Get(target);
    if (def == nullptr) return 0;
    // Instances changed into another object this frame still stand on their
    // old object's lists; they count for their new object from the pending list.
    for (ObjectInstanceNode* n = def->allInstances.head; n != nullptr; n = n->next)
        if (n->instance != nullptr && (n->instance->instanceFlags & (INSTANCE_FLAGS_INACTIVE | INSTANCE_FLAG_OBJECT_CHANGED)) == 0)
            ++count;
    // An instance changed from object 3 to object 5 this frame is skipped on the old list by its
    // flag and found here through its new object. It therefore counts once for 5 and no longer for
    // 3, unless 5 descends from 3.
    for (int k = 0; k < PendingChangeList.count; ++k) {
        CInstance* i = PendingChangeList.items[k];
        if (!Inactive(i) && Object_IsA(i->object, target)) ++count;
    }
    // Instances woken up this frame count as soon as they are no longer inactive, though they
    // still carry the deactivated-list flag. Entries without that flag are left to the loops
    // above, so they are not counted twice here.
    for (int k = 0; k < ActivationChangeList.count; ++k) {
        CInstance* i = ActivationChangeList.items[k];
        if ((i->instanceFlags & INSTANCE_FLAG_ON_DEACTIVATED_LIST) != 0 && !Inactive(i) && Object_IsA(i->object, target))
            ++count;
    }
    return count;
}

bool Instance_Exists(CInstance* self, CInstance* other, int target) {
    // Self and other are answered here because Instance_Number is given neither of them.
    if (target == TARGET_SELF) return IsInstance(self) && !Inactive(self);
    if (target == TARGET_OTHER) return IsInstance(other) && !Inactive(other);
    return Instance_Number(target) != 0;
}

namespace {

// The instance of the target whose squared distance from (x, y) wins: the
// first one better than every earlier one.
template <class Better>
CInstance* ByDistance(float x, float y, int target, float start, Better better) {
    // Only all or an object index makes sense for a distance search; a single id or another
    // negative target gives null.
    if (Room_GetCurrent() == nullptr || target >= INSTANCE_ID_BASE) return nullptr;
    if (target != TARGET_ALL && target < 0) return nullptr;
    CInstance* best = nullptr;
    float bestDistance = start;
    WalkTarget(target, [&](CInstance* i) {
        const float dx = i->x - x, dy = i->y - y;
        // Squared distances are enough for comparing and save the root: an offset of (3, 4) gives
        // 25. The comparisons are strict, so on a tie the instance met first stays the answer.
        const float d = dx * dx + dy * dy;
        if (better(d, bestDistance)) {
            bestDistance = d;
            best = i;
        }
        return true;
    });
    return best;
}

}  // namespace

CInstance* Instance_Nearest(float x, float y, int target) {
    // Starts from the largest finite float, so the first instance at a smaller squared distance
    // replaces it.
    return ByDistance(x, y, target, 3.402823466e38f, [](float d, float best) { return d < best; });
}

CInstance* Instance_Furthest(float x, float y, int target) {
    // Starts below zero because a squared distance can be 0: an instance standing exactly on the
    // point must still beat the start value.
    return ByDistance(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}

void Instance_Activate(CInstance* self, CInstance* other, int target) {
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* i = target == TARGET_SELF ? self : other;
        // Self and other may be inactive, so they are taken from the arguments and not looked up.
        // Instances that are gone stay as they are.
        if (IsInstance(i) && (i->instanceFlags & kGone) == 0) i->Activate();
        return;
    }
    if (target >= INSTANCE_ID_BASE) {
        CInstance* i = Instance_FindById(target);
        if (i != nullptr && (i->instanceFlags & kGone) == 0 && (i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0)
            i->Activate();
        return;
    }
    if (target != TARGET_ALL && target < 0) return;
    const InstanceArray& list = Instance_GetDeactivatedList();
    // Activation does not rebuild the cached list; the walk stays valid.
    for (int k = 0; k < list.count; ++k) {
        CInstance* i = list.items[k];
        // The mask must hold the deactivated bit and nothing else. This drops entries activated
        // earlier in the walk as well as those inactive for another reason.
        if ((i->instanceFlags & INSTANCE_FLAGS_INACTIVE) != INSTANCE_FLAG_DEACTIVATED) continue;
        if (target == TARGET_ALL || Object_IsA(i->object, target)) i->Activate();
    }
}

// ---- cached instance lists ----

const InstanceArray& Instance_GetActiveList() {
    if (!ActiveListDirty) return g_activeList;
    g_activeList.count = 0;
    // The flag is cleared before the room is checked, so without a room the list stays empty until
    // something marks it dirty again.
    ActiveListDirty = false;
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return g_activeList;
    for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom)
        if ((i->instanceFlags & kUnusable) == 0) ListAppend(&g_activeList, i);
    // While activation changes are pending, an activated instance can still be linked on the
    // room's deactivated chain. That chain is searched too, and the flags decide which instances
    // belong in the list.
    if (ActivationChangeList.count > 0)
        for (CInstance* i = room->deactivated.head; i != nullptr; i = i->nextInRoom)
            if ((i->instanceFlags & kUnusable) == 0) ListAppend(&g_activeList, i);
    return g_activeList;
}

const InstanceArray& Instance_GetDeactivatedList(InstanceListVisitor visitor, void* context) {
    // A visitor forces a rebuild even if the cache is current, because visiting happens only while
    // the list is being filled.
    if (!DeactivatedListDirty && visitor == nullptr) return g_deactivatedList;
    g_deactivatedList.count = 0;
    DeactivatedListDirty = false;
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return g_deactivatedList;
    auto take = [&](CInstance* i) {
        if ((i->instanceFlags & INSTANCE_FLAG_DEACTIVATED) == 0 || (i->instanceFlags & kGone) != 0) return;
        // The visitor sees the instance before it is appended, so the list being built does not
        // contain it yet.
        if (visitor != nullptr) visitor(i, context);
        ListAppend(&g_deactivatedList, i);
    };
    // The mirror of the active list: an instance just deactivated may still hang on the active
    // chain until the pending changes are carried out.
    if (ActivationChangeList.count > 0)
        for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) take(i);
    for (CInstance* i = room->deactivated.head; i != nullptr; i = i->nextInRoom) take(i);
    return g_deactivatedList;
}

// ---- collision queries ----

CInstance* Instance_CollisionPoint(CInstance* self, float x, float y, int target, bool precise, bool notme,
                                   InstanceCollector* collector) {
    if (Room_GetCurrent() == nullptr) return nullptr;
    // The point query goes one by one and does not ask for the tree. With notme false nothing is
    // excluded, so self can be reported as well.
    return BruteForce(target, notme ? self : nullptr, collector,
                      [=](CInstance* c) { return c->CollisionPoint(x, y, precise); });
}

CInstance* Instance_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int target,
                                       bool precise, bool notme, InstanceCollector* collector) {
    if (Room_GetCurrent() == nullptr) return nullptr;
    // Self is the only instance the target names and it is to be left out, so there can be no hit.
    if (notme && IsInstance(self) && target == self->id) return nullptr;
    const CInstance* excluded = notme ? self : nullptr;
    // Corners may come in either order: x1 = 50 and x2 = 10 give left 10 and right 50. The box
    // search and the exact test both get the sorted edges.
    const float left = std::fmin(x1, x2), right = std::fmax(x1, x2);
    const float top = std::fmin(y1, y2), bottom = std::fmax(y1, y2);
    auto test = [=](CInstance* c) { return c->CollisionRectangle(left, top, right, bottom, precise); };
    // The prepare step picks the way for this target: tree, one by one, or neither, which gives no
    // hit.
    switch (Collision_PrepareQuery(target, nullptr)) {
        case COLLISION_QUERY_TREE:
            // Moved instances must be brought up to date in the tree first, or the search would
            // compare against their old boxes.
            Collision_UpdateDirty();
            return TreeSearchBox(left, top, right, bottom, target, excluded, collector, test);
        case COLLISION_QUERY_EACH:
            return BruteForce(target, excluded, collector, test);
        default:
            return nullptr;
    }
}

CInstance* Instance_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int target,
                                     bool precise, bool notme, InstanceCollector* collector) {
    if (Room_GetCurrent() == nullptr) return nullptr;
    // The corners are passed on as given, unlike those of the rectangle query.
    return BruteForce(target, notme ? self : nullptr, collector,
                      [=](CInstance* c) { return c->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Instance_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int target, bool precise,
                                  bool notme, InstanceCollector* collector) {
    if (Room_GetCurrent() == nullptr) return nullptr;
    const CInstance* excluded = notme ? self : nullptr;
    // The exact test keeps the caller's order of ends even when the search swaps them: a line from
    // (10, 0) to (2, 5) is searched from (2, 5) to (10, 0) but tested as given.
    auto test = [=](CInstance* c) { return c->CollisionLine(x1, y1, x2, y2, precise); };
    switch (Collision_PrepareQuery(target, nullptr)) {
        case COLLISION_QUERY_TREE: {
            Collision_UpdateDirty();
            TreeQuery<decltype(test)> q{target, excluded, HitSink{collector}, test};
            // The search walks the line from its left end.
            if (x1 <= x2)
                Collision_SearchLine(x1, y1, x2, y2, &TreeQuery<decltype(test)>::Visit, &q);
            else
                Collision_SearchLine(x2, y2, x1, y1, &TreeQuery<decltype(test)>::Visit, &q);
            return q.sink.Result();
        }
        case COLLISION_QUERY_EACH:
            return BruteForce(target, excluded, collector, test);
        default:
            return nullptr;
    }
}

CInstance* Instance_Place(CInstance* self, float x, float y, int target, InstanceCollector* collector) {
    // Raises an error and gives null, so a caller that goes on after the error sees "nothing
    // there".
    if (!RequireInstanceSelf(self)) return nullptr;
    if (Room_GetCurrent() == nullptr) return nullptr;
    switch (Collision_PrepareQuery(target, nullptr)) {
        case COLLISION_QUERY_TREE:
            return PlaceThroughTree(self, x, y, target, collector);
        case COLLISION_QUERY_EACH:
            return PlaceOneByOne(self, x, y, target, collector);
        default:
            return nullptr;
    }
}

CInstance* Instance_Position(float x, float y, int target, InstanceCollector* collector) {
    if (Room_GetCurrent() == nullptr) return nullptr;
    // Nothing is excluded and the test is precise, so the calling instance itself can be the
    // answer.
    return BruteForce(target, nullptr, collector, [=](CInstance* c) { return c->CollisionPoint(x, y, true); });
}

bool Instance_PlaceEmpty(CInstance* self, float x, float y, int target) {
    // A self that is no instance, a missing room or a query with nothing to search all count as
    // empty, so movement is not blocked by them.
    if (!RequireInstanceSelf(self)) return true;
    if (Room_GetCurrent() == nullptr) return true;
    switch (Collision_PrepareQuery(target, nullptr)) {
        case COLLISION_QUERY_TREE:
            return PlaceThroughTree(self, x, y, target, nullptr) == nullptr;
        case COLLISION_QUERY_EACH:
            return PlaceOneByOne(self, x, y, target, nullptr) == nullptr;
        default:
            return true;
    }
}

bool Instance_PlaceFree(CInstance* self, float x, float y) {
    if (!RequireInstanceSelf(self)) return true;
    if (Room_GetCurrent() == nullptr) return true;
    // Solidity is tested before the shape, so the costlier collision test runs only for solid
    // instances.
    auto solid = [](CInstance* c) { return (c->instanceFlags & INSTANCE_FLAG_SOLID) != 0; };
    // In rollback mode the tree is left out and the room's active instances are tested in list
    // order.
    if (Run_GetRollbackMode() != 0) {
        TrialMove move(self, x, y);
        return BruteForce(TARGET_ALL, self, nullptr, [&](CInstance* c) {
                   return solid(c) && c->Collision_Instance(self, true);
               }) == nullptr;
    }
    // Solid instances are always in the tree.
    Collision_UpdateDirty();
    // The tree is updated before self moves, so the trial place is not what gets written to it.
    // The box is then refreshed, as the search box has to be that of the trial place.
    TrialMove move(self, x, y);
    self->RefreshBoundingBox();
    return TreeSearchBox(self->bbox_left, self->bbox_top, self->bbox_right, self->bbox_bottom, TARGET_ALL, self,
                         nullptr, [&](CInstance* c) { return solid(c) && c->Collision_Instance(self, false); }) ==
           nullptr;
}

bool Instance_PlaceMeeting(CInstance* self, float x, float y, int target) {
    // Here a refused self means no meeting, the opposite of the answer of Instance_PlaceEmpty;
    // both stand for "nothing in the way".
    if (!RequireInstanceSelf(self)) return false;
    return Instance_Place(self, x, y, target, nullptr) != nullptr;
}

bool Instance_PositionMeetingAny(float x, float y, int target) { return Instance_Position(x, y, target, nullptr) != nullptr; }

namespace {
// A smaller counterpart of the tree query for a yes or no answer: it keeps no instance and ends
// the search at the first precise hit.
struct PointProbe {
    float x, y;
    int target;
    bool found = false;
    static bool Visit(CInstance* candidate, void* context) {
        auto* p = static_cast<PointProbe*>(context);
        if (!TreeCandidate(candidate, p->target, nullptr)) return true;
        if (!candidate->CollisionPoint(p->x, p->y, true)) return true;
        p->found = true;
        return false;
    }
};
}  // namespace

bool Instance_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int target) {
    // Self and other become plain ids here, since the matching below knows only all, ids and
    // object indexes. If the instance is missing, the target is left as it was.
    if (target == TARGET_SELF && IsInstance(self)) target = self->id;
    if (target == TARGET_OTHER && IsInstance(other)) target = other->id;
    if (Room_GetCurrent() == nullptr) return false;
    switch (Collision_PrepareQuery(target, nullptr)) {
        case COLLISION_QUERY_EACH:
            return Instance_PositionMeetingAny(x, y, target);
        case COLLISION_QUERY_TREE: {
            Collision_UpdateDirty();
            float sx = x, sy = y;
            // With integer boxes only the search point is cut towards zero; the precise test keeps
            // the real one. For (10.7, 5.2) the tree is asked at (10, 5) and the shape at (10.7,
            // 5.2).
            if (Sprite_IntegerBoundingBoxes()) {
                sx = std::trunc(sx);
                sy = std::trunc(sy);
            }
            PointProbe probe{x, y, target};
            Collision_Search(sx, sy, sx, sy, &PointProbe::Visit, &probe);
            return probe.found;
        }
        default:
            return false;
    }
}

bool Instance_CompareDistance(const InstanceDistance& a, const InstanceDistance& b) {
    // Squared distances sort in the same order as distances. The comparison is strict, as a sort
    // needs: equal entries must not count as less.
    return a.distanceSq < b.distanceSq;
}

// ---- movement ----

namespace {

// The movement commands ask their question here: against all instances a place must be empty,
// otherwise it must only be free of solid ones.
bool FreeAt(CInstance* self, float x, float y, bool againstAll) {
    return againstAll ? Instance_PlaceEmpty(self, x, y, TARGET_ALL) : Instance_PlaceFree(self, x, y);
}

// Directions are in degrees, while cos and sin take radians. As y points down, one step of length
// 1 at 90 degrees from (5, 5) ends at (5, 4).
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// The position one step of length `length` at `degrees` from (x, y), y down.
void StepFrom(float x, float y, double degrees, double length, float* outX, float* outY) {
    *outX = static_cast<float>(x + std::cos(degrees * kDegToRad) * length);
    *outY = static_cast<float>(y - std::sin(degrees * kDegToRad) * length);
}

int StepCount(float maxDistance) {
    // Zero or a negative distance stands for "no limit given" and is cut at 1000 steps of one
    // pixel.
    if (maxDistance <= 0.0f) return 1000;
    const double n = std::nearbyint(static_cast<double>(maxDistance));
    // The cap comes before the cast, since converting a double beyond the int range is undefined.
    // Distances that round to 0, such as 0.3, give no step at all.
    return n > 1e9 ? 1000000000 : static_cast<int>(n);
}

}  // namespace

void Instance_Bounce(CInstance* self, bool advanced, bool againstAll) {
    if (!RequireInstanceSelf(self)) return;
    bool stuck = false;
    if (!FreeAt(self, self->x, self->y, againstAll)) {
        // If self already overlaps something, it goes back to its previous position first, and the
        // trials below start from there.
        self->SetPosition(self->xprevious, self->yprevious);
        stuck = true;
    }
    if (!advanced) {
        // Three trials with the current speed: sideways only, up or down only, and both together.
        // All are made before a speed is changed, because the setters would alter the later ones.
        const bool h = FreeAt(self, self->x + self->hspeed, self->y, againstAll);
        const bool v = FreeAt(self, self->x, self->y + self->vspeed, againstAll);
        const bool d = FreeAt(self, self->x + self->hspeed, self->y + self->vspeed, againstAll);
        // With speed (4, -3) and a wall on the right, h fails and v passes, so the speed becomes
        // (-4, -3). If v fails too, both parts are reversed.
        if (!h) {
            self->SetHSpeed(-self->hspeed);
            if (!v) self->SetVSpeed(-self->vspeed);
        } else if (v) {
            // Each axis is free alone but the diagonal is not: self is heading into an outer
            // corner, so it is sent straight back.
            if (!d) {
                self->SetHSpeed(-self->hspeed);
                self->SetVSpeed(-self->vspeed);
            }
        } else {
            self->SetVSpeed(-self->vspeed);
        }
        return;
    }
    // The search works on a grid of ten degrees, so a direction of 47 starts from 50.
    const double base = std::nearbyint(static_cast<double>(self->direction) / 10.0) * 10.0;
    const double speed = self->speed;
    // An angle is free if one whole step at the current speed in that direction ends in a free
    // place; what lies between is not tested.
    auto freeToward = [&](double angle) {
        float px, py;
        StepFrom(self->x, self->y, angle, speed, &px, &py);
        return FreeAt(self, px, py, againstAll);
    };
    double a1 = base;
    bool clockwiseFound = false;
    // 35 steps of ten degrees reach 350, so the scan goes all the way round without testing the
    // starting angle again.
    for (int k = 0; k < 35; ++k) {
        a1 -= 10.0;
        if (freeToward(a1)) {
            clockwiseFound = true;
            break;
        }
        stuck = true;
    }
    if (!clockwiseFound) stuck = true;
    double a2 = base;
    for (int k = 0; k < 35; ++k) {
        a2 += 10.0;
        if (freeToward(a2)) {
            if (!stuck) return;
            break;
        }
    }
    // The two angles found lie along the surface, and the sum mirrors the direction on it. Moving
    // at 50 into a wall on the right gives a1 = -90 and a2 = 90, hence 90 - 90 + 180 - 50 = 130.
    // If neither scan finds a free angle, the offsets of 350 cancel and self turns round by 180.
    self->SetDirection(static_cast<float>(a2 + a1 + 180.0 - base));
}

void Instance_MoveContact(CInstance* self, float direction, float maxDistance, bool againstAll) {
    if (!RequireInstanceSelf(self)) return;
    // Already in contact: self stays where it is, whatever the distance.
    if (!FreeAt(self, self->x, self->y, againstAll)) return;
    const int n = StepCount(maxDistance);
    for (int k = 0; k < n; ++k) {
        float nx, ny;
        StepFrom(self->x, self->y, direction, 1.0, &nx, &ny);
        // The next place is tested before self goes there, so self ends on the last free pixel
        // step. If steps 1 to 3 are free and step 4 is not, it moves 3.
        if (!FreeAt(self, nx, ny, againstAll)) return;
        self->SetPosition(nx, ny);
    }
}

void Instance_MoveOutside(CInstance* self, float direction, float maxDistance, bool againstAll) {
    if (!RequireInstanceSelf(self)) return;
    // The reverse of moving to contact: there is something to do only while self overlaps.
    if (FreeAt(self, self->x, self->y, againstAll)) return;
    const int n = StepCount(maxDistance);
    for (int k = 0; k < n; ++k) {
        float nx, ny;
        StepFrom(self->x, self->y, direction, 1.0, &nx, &ny);
        // Here self moves first and tests afterwards. If no step gets it free, it stays at the far
        // end and is not put back.
        self->SetPosition(nx, ny);
        if (FreeAt(self, self->x, self->y, againstAll)) return;
    }
}

void Instance_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
    // Refused like every other movement core: a struct has no motion fields.
    if (!RequireInstanceSelf(self)) return;
    // The offset to the point is set first to give the direction, and the speed set last replaces
    // its length. From (0, 0) towards (30, 40) with speed 5 the parts end up as 3 and 4.
    self->SetHSpeed(x - self->x);
    self->SetVSpeed(y - self->y);
    self->SetSpeed(speed);
}

void Instance_MoveSnap(CInstance* self, float hsnap, float vsnap) {
    if (!RequireInstanceSelf(self)) return;
    float nx = self->x, ny = self->y;
    // A snap of zero or less leaves that axis alone, which also avoids dividing by zero. In the
    // default rounding mode halves go to the even multiple: with a snap of 16, both x = 24 and x =
    // 40 land on 32.
    if (hsnap > 0.0f) nx = std::nearbyint(self->x / hsnap) * hsnap;
    if (vsnap > 0.0f) ny = std::nearbyint(self->y / vsnap) * vsnap;
    self->SetPosition(nx, ny);
}

// ---- rooms and game ----

namespace {
// Both numbers are requests to end the game: -100 is set after the end scripts, -400 when a room
// is asked for that does not exist.
bool GameEnding() {
    const int request = Run_GetNewRoom();
    return request == -100 || request == -400;
}
}  // namespace

bool Room_Goto(int roomIndex) {
    // A pending end must not be overwritten by a room number, or the game would go on.
    if (GameEnding()) {
        DebugConsole->Output("Unable to change room when exiting the game\n");
        return false;
    }
    g_Game.transitionKind = 0;
    if (Room_Exists(roomIndex)) {
        // Only the request is stored, so the current room is still in place when this returns and
        // the rest of the calling script runs in it.
        Run_SetNewRoom(roomIndex);
        return true;
    }
    // The end request is in place before the error is reported, so that a
    // report thrown as a script exception never leaves a request for a room
    // that does not exist.
    Run_SetNewRoom(-400);
    Error_Raise("Unexisting room number: %d", roomIndex);
    return false;
}

void Room_GotoNext() {
    const int current = Room_GetCurrentIndex();
    // Tested first because there is no room after the last one. In that case the end request is
    // stored before the error, for the same reason as in Room_Goto.
    if (current != Room_Last()) {
        Room_Goto(Room_Next(current));
        return;
    }
    Run_SetNewRoom(-400);
    Error_Raise("Moving to next room after the last room.");
}

void Room_GotoPrevious() {
    const int current = Room_GetCurrentIndex();
    // Same order as for the next room: the request to end stands before the error is raised.
    if (current != Room_First()) {
        Room_Goto(Room_Previous(current));
        return;
    }
    Run_SetNewRoom(-400);
    Error_Raise("Moving to previous room before the first room.");
}

void Game_Restart() {
    // A restart is also just a request, with a number of its own that GameEnding does not count as
    // an end.
    Run_SetNewRoom(-200);
    if (Run_GetGameSpeedMode() && g_GameDataFile.debuggerOff == 0) Debug_AddConsoleLine(2, "Game restarted");
}

bool Game_EndScriptsRunning() { return g_endScriptsRunning; }

void Game_RunEndScripts() {
    // Nothing while a restart the debugger asked for is pending.
    if (Debug_HasServer() && g_debugBreakpointsSuspended) return;
    // Whatever an end script does (a script exception included), the scripts
    // never run again and the game ends.
    struct Finish {
        // As a destructor this runs on a normal return, on the early return below and when an
        // exception passes through, so the request to end is made in each of these cases.
        ~Finish() {
            g_endScriptsRan = true;
            g_endScriptsRunning = false;
            Run_SetNewRoom(-100);
        }
    };
    // Set before the scripts start, so that an end command inside one of them returns early and
    // does not start the run again.
    g_endScriptsRunning = true;
    Finish finish;
    // This check stands after finish is made on purpose: a second call runs no scripts but still
    // requests the end.
    if (g_endScriptsRan) return;
    const int count = GameData_GetGameEndCount();
    const int32_t* ids = GameData_GetGameEndIds();
    // End scripts belong to no instance, so the global object serves as both self and other.
    auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
    for (int k = 0; k < count && ids != nullptr; ++k) {
        // The owner frees the code object after each script, and also when an exception leaves the
        // loop.
        std::unique_ptr<CCode> code(new CCode(ids[k], 0));
        RValue result;
        result.kind = VALUE_UNDEFINED;
        Code_ExecuteOrReport(global, global, code.get(), &result, 0);
    }
}

void Game_EndWithCode(int argc, RValue* args) {
    // The exit code is taken before the running check, so an end script can still change it by
    // ending the game with another code.
    if (argc >= 1 && args != nullptr) Runner_SetExitCode(ZVGI32(args, 0));
    if (g_endScriptsRunning) return;
    Game_RunEndScripts();
    // The code is read after the scripts have run, so the line shows the last one set.
    NormalConsole->Output("###game_end###%d\n", Runner_GetExitCode());
}

// Puts the state kept here back to its start, including the end-script marks; without that, a new
// run would skip its end scripts.
void Run_ResetCommands() {
    g_endScriptsRan = false;
    g_endScriptsRunning = false;
    g_removalCount = 0;
    Instance_ResetPendingDestroyCount();
    Instance_SetDispatchStamp(0);
    g_activeList.count = 0;
    g_deactivatedList.count = 0;
    // Emptying the lists is not enough: both must be marked dirty, or the getters would hand out
    // the empty lists as current.
    ActiveListDirty = DeactivatedListDirty = true;
}
