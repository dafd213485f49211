// Instance ids, the id map, the deferred change lists, the intrusive
// with/collision lists and InstanceIterator, the one walker of the instances
// that a target names.
#pragma once
#include <cstdint>

#include "world/Instance.h"

// Keyword targets.
constexpr int TARGET_SELF = -1;
constexpr int TARGET_OTHER = -2;
constexpr int TARGET_ALL = -3;
constexpr int TARGET_NOONE = -4;
constexpr int TARGET_GLOBAL = -5;
// Targets from this value up are instance ids; 0 up to it object indexes.
constexpr int INSTANCE_ID_BASE = 100000;

// ---- ids ----
// The last id handed out; set from the game data's header.
extern int32_t lastInstanceId;
// The next id (pre-incremented). Ids are never reused.
int32_t Instance_NextId();

// ---- id map (512 buckets) ----
constexpr int INSTANCE_ID_MAP_BUCKETS = 512;
void Instance_AddToIdTable(CInstance* instance);
// Removes the node of this instance (by id and pointer); false when absent.
bool Instance_RemoveFromIdTable(CInstance* instance);
// Null for a negative id or when absent; removed and deactivated instances
// are found too.
CInstance* Instance_FindById(int id);
int InstanceIdMap_Count();
// Deletes every instance of the map and frees every node.
void InstanceIdMap_Clear();

// ---- deferred change lists ----
struct InstanceArray {
    CInstance** items = nullptr;
    int count = 0;
    int capacity = 0;
};
// Appends unless present (doubling when full); returns the index.
int CInstanceList_AddUnique(InstanceArray* list, CInstance* instance);
// Removes every occurrence; false when absent.
bool CInstanceList_Remove(InstanceArray* list, CInstance* instance);
void CInstanceList_Clear(InstanceArray* list);
// Empties and frees the storage.
void CInstanceList_Free(InstanceArray* list);

extern InstanceArray PendingChangeList;
extern InstanceArray ActivationChangeList;
extern InstanceArray DepthChangeList;
extern bool ActiveListDirty;
extern bool DeactivatedListDirty;

// Takes the instance off the three change lists.
void InstanceLists_Forget(CInstance* instance);
// The object-change part of the list update: each pending instance moves to
// its new object's lists; the pending-change list empties.
void InstanceLists_ApplyObjectChanges();
// Frees the storage of the change lists (shutdown, tests).
void InstanceLists_Reset();

// ---- intrusive lists ----
extern InstanceLinkList WithList;
extern InstanceLinkList CollisionDirtyList;
extern InstanceLinkList CollisionEventList;

// ---- iteration ----
class InstanceIterator {
public:
    void Init(int target, CInstance* self, CInstance* other, bool includeDeactivated);
    CInstance* Current();
    void Next();

private:
    enum Kind { KIND_NONE, KIND_SINGLE, KIND_ROOM, KIND_OBJECT };
    bool Matches(CInstance* instance) const;
    Kind m_kind = KIND_NONE;
    int m_target = 0;
    int m_mode = 0;
    int m_index = 0;
    bool m_includeDeactivated = false;
    CInstance* m_single = nullptr;
    CInstance* m_roomLink = nullptr;
    void* m_node = nullptr;
};

// The first instance that the target names (the instance a method call on
// an object resolves to).
CInstance* With_GetFirstInstance(CInstance* self, CInstance* other, int target);

// ---- destroy ----
// Destroy (once per instance: flag 0x80), then CleanUp, then marked for
// removal and counted as a removal of the frame; raises the dirty flag of the
// list the instance stands on. A self that is not an instance raises "not an
// instance".
void Instance_RunDestroy(CInstance* instance);
// The instance with the id (nothing when there is none) leaves the sequence
// that holds it (flags 0x20000 and 0x800000, its owner sequence); with
// destroy it is destroyed too, by Instance_RunDestroy.
void Instance_ReleaseFromSequence(int32_t id, bool destroy);
// The destroy loop: every instance the target names (deactivated excluded)
// that is not marked or deactivated gets Instance_RunDestroy, or without
// runDestroyEvent its CleanUp event and the removal mark. A managed instance
// (0x200000) under a rollback session is not destroyed at once unless
// immediate: it gets a destroy pending (0x100000) with the frame number in
// rollbackDestroyFrame and 0x400000 when its Destroy event is to run later.
void Instance_Destroy(CInstance* self, CInstance* other, int target, bool runDestroyEvent, bool immediate);
// Destroys deferred so far and not yet carried out.
int Instance_GetPendingDestroyCount();
// One deferred destroy carried out (the removal of marked instances calls it).
void Instance_PendingDestroyDone();
void Instance_ResetPendingDestroyCount();

// Installs the instance hooks of the script layer (with, variable lookup,
// instance ids of values).
void Instance_InstallScriptHooks();
