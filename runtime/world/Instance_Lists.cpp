/*
 * Keeps the map from instance ids to instances, queues instances whose object, activation or depth
 * changes wait to be applied, and walks and destroys the instances a target names.
 * InstanceIterator is the shared path: With_GetFirstInstance, Instance_Destroy and the object hook
 * of the script layer set it up with Init, then alternate Current and Next until null. For an
 * object target it reads the change queues as well as the object's own node list, so queued
 * instances are still found. Destroying marks and counts an instance but does not free it. Room
 * and object data come through a table of function pointers, which is tested before use.
 */
#include "world/Instance_Lists.h"

#include "core/Hash.h"
#include "core/JSConvert.h"
#include "core/MemoryManager.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "world/Event.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Run_Command.h"

// One below the base because Instance_NextId increments first: without a value from the game data
// the first id is 100000.
int32_t lastInstanceId = INSTANCE_ID_BASE - 1;

// These arrays hold bare pointers and own no instance, so an instance has to leave them through
// InstanceLists_Forget before its memory goes.
InstanceArray PendingChangeList;
InstanceArray ActivationChangeList;
InstanceArray DepthChangeList;
bool ActiveListDirty = true;
bool DeactivatedListDirty = true;

// Zero-filled until first use; InstanceLinkList_Append sets a list up then.
InstanceLinkList WithList;
InstanceLinkList CollisionDirtyList;
InstanceLinkList CollisionEventList;

namespace {

CHash<CInstance*>* g_idMap = nullptr;

// Creates the map on first insertion. Lookup, count and removal test g_idMap themselves and so
// never allocate it.
CHash<CInstance*>* IdMap() {
    if (g_idMap == nullptr) g_idMap = new CHash<CInstance*>(INSTANCE_ID_MAP_BUCKETS);
    return g_idMap;
}

const InstanceWorldAccess* Access() { return Instance_GetWorldAccess(); }

}  // namespace

int32_t Instance_NextId() { return ++lastInstanceId; }

// ---- id map ----

void Instance_AddToIdTable(CInstance* instance) {
    // No id below zero can be looked up or taken out again (a damaged saved
    // game can carry one): such an instance stays out of the map.
    if (instance == nullptr || instance->id < 0) return;
    IdMap()->Insert(instance->id, instance);
}

// Matches on id and pointer together, so removing one holder of a doubled id leaves the other
// findable. False means that this instance was not in the map.
bool Instance_RemoveFromIdTable(CInstance* instance) {
    if (instance == nullptr || g_idMap == nullptr || instance->id < 0) return false;
    // The node of this very instance: an id can briefly be held twice (a
    // carried persistent instance meeting the room's own).
    int bucket = instance->id & g_idMap->Mask();
    for (auto* node = g_idMap->BucketHead(bucket); node != nullptr; node = node->next) {
        if (node->key == instance->id && node->value == instance) {
            // Delete removes the first node of the key; move this node's value
            // there first so that the right pointer survives.
            auto* first = g_idMap->FindNode(instance->id);
            // With nodes N1 (100005, p1) and N2 (100005, p2), removing p2 puts p1 into N2 and p2
            // into N1. Delete then drops N1, and the id still leads to p1.
            if (first != node) {
                node->value = first->value;
                first->value = instance;
            }
            g_idMap->Delete(instance->id);
            return true;
        }
    }
    return false;
}

// Does not look at flags, so a caller that needs a live instance must test them on the result, as
// LookupForVariables does.
CInstance* Instance_FindById(int id) {
    if (id < 0 || g_idMap == nullptr) return nullptr;
    CInstance** found = g_idMap->Find(id);
    return found != nullptr ? *found : nullptr;
}

int InstanceIdMap_Count() { return g_idMap != nullptr ? g_idMap->Count() : 0; }

void InstanceIdMap_Clear() {
    if (g_idMap == nullptr) return;
    // Deleting an instance takes its node out of the map; take each instance
    // off first so that the walk stays valid.
    for (;;) {
        // The search restarts at bucket 0 for each victim, because deleting an instance may change
        // the map and no node pointer can be kept across it. No victim means that the buckets are
        // empty, since Instance_AddToIdTable refuses null instances.
        CInstance* victim = nullptr;
        for (int i = 0; i < g_idMap->BucketCount() && victim == nullptr; ++i) {
            auto* node = g_idMap->BucketHead(i);
            if (node != nullptr) victim = node->value;
        }
        if (victim == nullptr) break;
        Instance_RemoveFromIdTable(victim);
        delete victim;
    }
    g_idMap->Clear();
}

// A result other than null also proves that the access table exists; Init relies on this when it
// uses the table without a further test.
static CObjectDef* LookUpObject(int objectIndex) {
    const InstanceWorldAccess* a = Access();
    if (a == nullptr || a->objectGet == nullptr || objectIndex < 0) return nullptr;
    return a->objectGet(objectIndex);
}

// ---- change lists ----

int CInstanceList_AddUnique(InstanceArray* list, CInstance* instance) {
    // Linear search for a duplicate; an instance already queued keeps its place and its index is
    // returned.
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] == instance) return i;
    // Capacity goes 0, 8, 16, 32. The items pointer may move here, so it must not be kept across
    // an append.
    if (list->count == list->capacity) {
        int cap = list->capacity == 0 ? 8 : list->capacity * 2;
        list->items = static_cast<CInstance**>(MemRealloc(list->items, sizeof(CInstance*) * static_cast<size_t>(cap)));
        list->capacity = cap;
    }
    list->items[list->count] = instance;
    return list->count++;
}

// Compacts in place and keeps the order: removing A from [A, B, A, C] gives [B, C], count 2 and
// true. The capacity stays.
bool CInstanceList_Remove(InstanceArray* list, CInstance* instance) {
    bool found = false;
    int w = 0;
    for (int i = 0; i < list->count; ++i) {
        if (list->items[i] == instance) {
            found = true;
            continue;
        }
        list->items[w++] = list->items[i];
    }
    list->count = w;
    return found;
}

// Keeps the storage for reuse, unlike CInstanceList_Free.
void CInstanceList_Clear(InstanceArray* list) { list->count = 0; }

void CInstanceList_Free(InstanceArray* list) {
    if (list->items != nullptr) MemFree(list->items);
    list->items = nullptr;
    list->count = list->capacity = 0;
}

void InstanceLists_Forget(CInstance* instance) {
    CInstanceList_Remove(&PendingChangeList, instance);
    CInstanceList_Remove(&ActivationChangeList, instance);
    CInstanceList_Remove(&DepthChangeList, instance);
}

void InstanceLists_ApplyObjectChanges() {
    // The count and the items pointer are read afresh on each pass, so an instance appended while
    // UpdateObjectLists runs is handled too, before the list is emptied.
    for (int i = 0; i < PendingChangeList.count; ++i) {
        CInstance* inst = PendingChangeList.items[i];
        inst->UpdateObjectLists();
        inst->instanceFlags &= ~INSTANCE_FLAG_OBJECT_CHANGED;
    }
    PendingChangeList.count = 0;
}

void InstanceLists_Reset() {
    CInstanceList_Free(&PendingChangeList);
    CInstanceList_Free(&ActivationChangeList);
    CInstanceList_Free(&DepthChangeList);
    // Back to the starting state, in which both flags are raised.
    ActiveListDirty = DeactivatedListDirty = true;
}

// ---- iteration ----

bool InstanceIterator::Matches(CInstance* instance) const {
    // An instance without an object matches no target. The test uses the instance's current
    // object, not the list on which it was found.
    if (instance == nullptr || instance->object == nullptr) return false;
    const InstanceWorldAccess* a = Access();
    return a != nullptr && a->objectIsA != nullptr && a->objectIsA(instance->object, m_target);
}

// Sorts the target by value: keywords first, then 100000 and up as an instance id, then 0 to 99999
// as an object index. Anything else, such as TARGET_NOONE (-4), stays KIND_NONE and yields
// nothing.
void InstanceIterator::Init(int target, CInstance* self, CInstance* other, bool includeDeactivated) {
    m_kind = KIND_NONE;
    m_target = target;
    m_mode = 0;
    m_index = 0;
    m_includeDeactivated = includeDeactivated;
    m_single = nullptr;
    m_roomLink = nullptr;
    m_node = nullptr;
    const InstanceWorldAccess* a = Access();
    if (target == TARGET_SELF) {
        m_kind = KIND_SINGLE;
        m_single = self;
    } else if (target == TARGET_OTHER) {
        m_kind = KIND_SINGLE;
        m_single = other;
    } else if (target == TARGET_GLOBAL) {
        // The global object stands in for an instance as a with target.
        m_kind = KIND_SINGLE;
        m_single = reinterpret_cast<CInstance*>(g_pGlobal);
    } else if (target == TARGET_ALL) {
        // Walks the active room list only; m_includeDeactivated has no effect on this kind.
        m_kind = KIND_ROOM;
        if (a != nullptr && a->roomExists != nullptr && a->roomExists() && a->roomActiveHead != nullptr)
            m_roomLink = a->roomActiveHead();
    } else if (target >= INSTANCE_ID_BASE) {
        m_kind = KIND_SINGLE;
        // The map also holds removed and deactivated instances, so one can come back here even
        // when includeDeactivated is false.
        m_single = Instance_FindById(target);
    } else if (target >= 0) {
        CObjectDef* def = LookUpObject(target);
        if (def == nullptr) return;
        m_kind = KIND_OBJECT;
        m_node = (a->objectFirstNode != nullptr) ? a->objectFirstNode(def) : nullptr;
        // Without a first instance in the object's node list, the walk starts at the pending
        // changes. For objects m_mode runs 0 node list, 1 pending changes, 2 activation changes, 3
        // deactivated room list, 4 finished.
        if (m_node == nullptr || a->nodeInstance == nullptr || a->nodeInstance(m_node) == nullptr) {
            m_mode = 1;
            m_node = nullptr;
        }
    }
}

// Skips entries that do not match but does not step past the one it returns. When a source runs
// out it falls through to the next one within the same call.
CInstance* InstanceIterator::Current() {
    switch (m_kind) {
        case KIND_NONE:
            return nullptr;
        case KIND_SINGLE:
            return m_single;
        case KIND_ROOM:
            return m_roomLink;
        case KIND_OBJECT:
            break;
    }
    // Not tested for null: KIND_OBJECT is set only after LookUpObject succeeded through this
    // table.
    const InstanceWorldAccess* a = Access();
    for (;;) {
        if (m_mode == 0) {
            CInstance* inst = (m_node != nullptr && a->nodeInstance != nullptr) ? a->nodeInstance(m_node) : nullptr;
            if (inst != nullptr) return inst;
            m_mode = 1;
            m_index = 0;
        }
        if (m_mode == 1) {
            // An instance waiting here has not yet moved to its new object's lists, so the node
            // walk alone would miss it.
            while (m_index < PendingChangeList.count) {
                CInstance* inst = PendingChangeList.items[m_index];
                if (Matches(inst)) return inst;
                ++m_index;
            }
            m_mode = 2;
            m_index = 0;
        }
        if (m_mode == 2) {
            while (m_index < ActivationChangeList.count) {
                CInstance* inst = ActivationChangeList.items[m_index];
                // Only entries flagged as standing on the deactivated list count here; the others
                // are passed over.
                if ((inst->instanceFlags & INSTANCE_FLAG_ON_DEACTIVATED_LIST) != 0 && Matches(inst)) return inst;
                ++m_index;
            }
            if (!m_includeDeactivated) {
                // Mode 4 is final: Next leaves it alone and Current goes on returning null.
                m_mode = 4;
                return nullptr;
            }
            m_mode = 3;
            m_roomLink = (a->roomExists != nullptr && a->roomExists() && a->roomDeactivatedHead != nullptr)
                             ? a->roomDeactivatedHead()
                             : nullptr;
        }
        if (m_mode == 3) {
            while (m_roomLink != nullptr && !Matches(m_roomLink)) m_roomLink = m_roomLink->nextInRoom;
            return m_roomLink;
        }
        return nullptr;
    }
}

// Expects Current to have been called first, since that call places the index on a match. With
// pending entries [no match, B, C], Current stops at index 1 with B, Next moves to 2, and Current
// returns C.
void InstanceIterator::Next() {
    switch (m_kind) {
        case KIND_NONE:
            return;
        case KIND_SINGLE:
            m_single = nullptr;
            return;
        case KIND_ROOM:
            if (m_roomLink != nullptr) m_roomLink = m_roomLink->nextInRoom;
            return;
        case KIND_OBJECT:
            break;
    }
    const InstanceWorldAccess* a = Access();
    switch (m_mode) {
        case 0:
            // The link is read after the caller has dealt with the instance, so the node must
            // still be valid at this point.
            m_node = (m_node != nullptr && a->nodeNext != nullptr) ? a->nodeNext(m_node) : nullptr;
            if (m_node == nullptr) {
                m_mode = 1;
                m_index = 0;
            }
            break;
        case 1:
        case 2:
            ++m_index;
            break;
        case 3:
            if (m_roomLink != nullptr) m_roomLink = m_roomLink->nextInRoom;
            break;
        default:
            break;
    }
}

CInstance* With_GetFirstInstance(CInstance* self, CInstance* other, int target) {
    InstanceIterator it;
    it.Init(target, self, other, false);
    return it.Current();
}

// ---- hooks of the script layer ----

namespace {

// False means that there is no room; an existing room without instances gives true and no visits.
bool ForEachRoomInstance(void (*visit)(CInstance*, void*), void* context) {
    const InstanceWorldAccess* a = Access();
    if (a == nullptr || a->roomExists == nullptr || !a->roomExists()) return false;
    for (CInstance* i = a->roomActiveHead != nullptr ? a->roomActiveHead() : nullptr; i != nullptr;) {
        // Read before the visit, because the callback may relink or remove the instance.
        CInstance* next = i->nextInRoom;
        visit(i, context);
        i = next;
    }
    return true;
}

bool ObjectExists(int objectIndex) { return LookUpObject(objectIndex) != nullptr; }

void ForEachObjectInstance(int objectIndex, void (*visit)(CInstance*, void*), void* context) {
    InstanceIterator it;
    it.Init(objectIndex, nullptr, nullptr, false);
    for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current()) visit(i, context);
}

uint32_t InstanceFlagsOf(const CInstance* instance) { return instance != nullptr ? instance->instanceFlags : 0; }

// Returns the instance even when it is gone and reports that through active, which may be null.
CInstance* LookupForVariables(int id, bool* active) {
    CInstance* i = Instance_FindById(id);
    if (active != nullptr) *active = i != nullptr && (i->instanceFlags & INSTANCE_FLAGS_GONE) == 0;
    return i;
}

int32_t InstanceIdOf(const ZVObjectBase* object) {
    // The cast is unchecked, so the object must be an instance. The -4 for null equals
    // TARGET_NOONE.
    return object != nullptr ? static_cast<const CInstance*>(object)->id : -4;
}

bool TakeForWith(CInstance* instance) { return instance->RelinkToWithList(); }

void ReleaseFromWith(CInstance* instance) { InstanceLink_Unlink(&instance->withLink); }

// Filled by position, so the order must follow the fields of WithWorldAccess. Static storage keeps
// the pointer given to WithIterator_SetWorld valid.
const WithWorldAccess kWithWorld = {ForEachRoomInstance, ObjectExists, ForEachObjectInstance, Instance_FindById,
                                    InstanceFlagsOf, TakeForWith, ReleaseFromWith};

}  // namespace

void Instance_InstallScriptHooks() {
    WithIterator_SetWorld(&kWithWorld);
    Variable_SetInstanceLookup(LookupForVariables);
    JS_SetInstanceIdGetter(InstanceIdOf);
}

// ---- destroy ----

namespace {
int g_pendingDestroyCount = 0;

// Tests the flag on the object, which is separate from the INSTANCE_FLAG_MANAGED that decides on
// deferral in Instance_Destroy.
bool ObjectIsManaged(const CInstance* instance) {
    return instance->object != nullptr && (instance->object->flags & OBJECT_FLAG_MANAGED) != 0;
}
}  // namespace

int Instance_GetPendingDestroyCount() { return g_pendingDestroyCount; }
void Instance_PendingDestroyDone() {
    // Stops at zero, so a completion reported after a reset cannot make the count negative.
    if (g_pendingDestroyCount > 0) --g_pendingDestroyCount;
}
void Instance_ResetPendingDestroyCount() { g_pendingDestroyCount = 0; }

void Instance_RunDestroy(CInstance* instance) {
    if (instance == nullptr || instance->objectKind != OBJECT_KIND_INSTANCE) {
        Error_Raise("not an instance");
        return;
    }
    if ((instance->instanceFlags & INSTANCE_FLAG_DESTROYED) != 0) return;
    // Set before the events run, so a Destroy event that destroys its own instance again returns
    // at the test above instead of recursing.
    instance->instanceFlags |= INSTANCE_FLAG_DESTROYED;
    PerformEvent(instance, instance, instance->object_index, EVENT_DESTROY, 0);
    PerformEvent(instance, instance, instance->object_index, EVENT_CLEANUP, 0);
    // Marked only after both events, so their code still sees the instance without the removal
    // mark.
    instance->instanceFlags |= INSTANCE_FLAG_REMOVED;
    Run_CountRemoval();
    if ((instance->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0)
        DeactivatedListDirty = true;
    else
        ActiveListDirty = true;
}

void Instance_ReleaseFromSequence(int32_t id, bool destroy) {
    CInstance* instance = Instance_FindById(id);
    if (instance == nullptr) return;
    // The ties to the sequence are cut before the destroy, so the Destroy event already finds no
    // owner sequence.
    instance->instanceFlags &= ~(INSTANCE_FLAG_IN_SEQUENCE | 0x800000u);
    instance->ownerSequence = nullptr;
    if (destroy) Instance_RunDestroy(instance);
}

void Instance_Destroy(CInstance* self, CInstance* other, int target, bool runDestroyEvent, bool immediate) {
    InstanceIterator it;
    it.Init(target, self, other, false);
    // Neither this loop nor Instance_RunDestroy unlinks or frees the instance itself, which lets
    // Next continue from it.
    for (CInstance* i = it.Current(); i != nullptr; it.Next(), i = it.Current()) {
        if (i->objectKind != OBJECT_KIND_INSTANCE) {
            // A with target such as the global object names no instance.
            Error_Raise("not an instance");
            continue;
        }
        if (ObjectIsManaged(i) && Rollback_ManagedObjectsLocked())
            Error_Raise("Unable to destroy managed object during draw or destroy event and before the rollback start "
                        "event.");
        // Needed because the iterator can yield such instances, for example when the target is the
        // id of one already marked for removal.
        if ((i->instanceFlags & (INSTANCE_FLAG_REMOVED | INSTANCE_FLAG_DEACTIVATED)) != 0) continue;
        if (!immediate && (i->instanceFlags & INSTANCE_FLAG_MANAGED) != 0 && Run_GetRollbackMode() != 0) {
            // Carried out by the removal of marked instances once the
            // confirmed frame has passed this one.
            if ((i->instanceFlags & INSTANCE_FLAG_DESTROY_PENDING) == 0) {
                // A repeated request changes nothing: destroyed in frame 40 and again in frame 43,
                // the instance keeps frame 40 and its first choice of event, and is counted once.
                i->instanceFlags |= INSTANCE_FLAG_DESTROY_PENDING;
                ++g_pendingDestroyCount;
                i->rollbackDestroyFrame = static_cast<int32_t>(Run_GetFrameNumber());
                if (runDestroyEvent)
                    i->instanceFlags |= INSTANCE_FLAG_DEFERRED_DESTROY_EVENT;
                else
                    i->instanceFlags &= ~INSTANCE_FLAG_DEFERRED_DESTROY_EVENT;
            }
        } else if (runDestroyEvent) {
            Instance_RunDestroy(i);
        } else {
            // The Destroy event is left out and INSTANCE_FLAG_DESTROYED stays unset; CleanUp runs
            // before the removal mark, as in Instance_RunDestroy.
            PerformEvent(i, i, i->object_index, EVENT_CLEANUP, 0);
            i->instanceFlags |= INSTANCE_FLAG_REMOVED;
            Run_CountRemoval();
        }
    }
}
