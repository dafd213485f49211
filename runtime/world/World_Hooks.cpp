// Connects the world modules: the object and room modules answer the
// instances' world access and the frame loop's room entries.
#include "world/World_Hooks.h"

#include <vector>

#include "audio/Audio_Voice.h"
#include "core/Code_Main.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Particle_Elements.h"
#include "graphics/room/Sequence_Elements.h"
#include "particles/Particle_Main.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/view/Camera.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/view/AppSurface.h"
#include "script/Code_Class.h"
#include "script/CompiledLinkage.h"
#include "script/Exception.h"
#include "script/Variable_BuiltIn.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/Sequence_Structs.h"
#include "sequence/Sequence_Step.h"
#include "sequence/TimeLine_Main.h"
#include "world/Collision.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace {

// ---- instances' world access ----

// Frame count of a sprite of the sprite table; -1 when there is none.
int SpriteFrameCount(int index) {
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return -1;
    return sprite->type == SPRITE_SKELETON ? Sprite_GetFrameCount(index) : sprite->num_subimages;
}

// Paths and physics have no module yet: their entries stay null, which the
// instances read as "none".
const InstanceWorldAccess kAccess = {
    Object_Get,
    Object_GetInfo,
    Object_AddInstance,
    Object_RemoveInstance,
    Object_IsA,
    Object_FirstNode,
    Object_NodeNext,
    Object_NodeInstance,
    Room_HasCurrent,
    Room_ActiveHead,
    Room_DeactivatedHead,
    SpriteFrameCount,
    nullptr,  // pathGet
    nullptr,  // pathPoint
    Collision_AllInstancesInTree,
    Physics_DestroyInstanceBody,
    Physics_CreateInstanceBody,
    Run_GetGameSpeedMode,
    nullptr,  // currentDrawDepth
};

// ---- frame loop room entries ----

int RoomSpeed() {
    CRoom* room = Room_GetCurrent();
    return room != nullptr ? room->speed : 60;
}
void SetRoomSpeed(int speed) {
    if (CRoom* room = Room_GetCurrent()) room->speed = speed;
}
int RoomWidth() {
    CRoom* room = Room_GetCurrent();
    return room != nullptr ? room->width : 0;
}
int RoomHeight() {
    CRoom* room = Room_GetCurrent();
    return room != nullptr ? room->height : 0;
}

// A kept persistent room is entered as it was left; otherwise a fresh copy
// of the template is made and takes the room's slot (whether it stays there
// is decided when the room is left). The carried persistent instances join
// the room either way.
bool EnterRoom(int index, bool) {
    CRoom* room = Room_GetRunRoom(index);
    bool isNew = false;
    if (room == nullptr) {
        room = Room_MakeRunCopy(index);
        if (room == nullptr) {
            // No such room: the carried instances have nowhere to go.
            Room_PlaceCarried(nullptr);
            Room_SetCurrent(nullptr, -1);
            return false;
        }
        isNew = true;
        Room_SetRunRoom(index, room);
    } else {
        // A kept room: its instances rejoin their objects and the id table.
        room->Resume();
    }
    Room_SetCurrent(room, index);
    // The tree was emptied when the kept room was left (Resume cleared their
    // in-tree flags): its instances go back in.
    if (!isNew)
        for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) Collision_AddInstance(i);
    if (Run_GetGameSpeedMode()) g_CameraManager.StartRoom();
    // Every instance and element of the room onto its layer, before the
    // carried instances join.
    Layer_InstantiateRoomElements(room);
    // Systems kept from the last room come back on its layers; effects start empty.
    ParticleSystem_RoomStart();
    Effect_Clear();
    GR_SizeBackbufferToRoom();
    Room_PlaceCarried(room);
    return isNew;
}

std::vector<CInstance*> g_created;  // main thread only

int CreatedInstances(CInstance*** out) {
    g_created.clear();
    if (CRoom* room = Room_GetCurrent()) {
        for (int32_t i = 0; i < room->creationOrderCount; ++i)
            g_created.push_back(Instance_FindById(room->creationOrder[i]));
        // The create events run once: the list is not needed after this.
        MemFree(room->creationOrder);
        room->creationOrder = nullptr;
        room->creationOrderCount = 0;
    }
    *out = g_created.data();
    return int(g_created.size());
}

void RunInstanceCode(CInstance* instance, CCode* code) {
    if (code == nullptr) return;
    RValue result;
    result.kind = VALUE_UNDEFINED;
    Code_ExecuteOrReport(instance, instance, code, &result, 1);
    RValue_Free(&result);
}
void RunPreCreationCode(CInstance* instance) { RunInstanceCode(instance, instance->preCreateCode); }
void RunCreationCode(CInstance* instance) { RunInstanceCode(instance, instance->creationCode); }

// The room's creation code, run once when a fresh copy of the room is
// entered: with a new plain struct as self and other, under the event
// globals that name the room creation code.
bool RunRoomCreationCode() {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr || room->creationCode == nullptr) return false;
    EventGlobalsScope restore;
    g_currentEventObject = -1;
    g_currentEventType = EVENT_ROOM_CREATION_CODE;
    g_currentEventNumber = -1;
    g_pCurrentEventObjectName = nullptr;

    const int instanceSlots = CompiledLinkage_InstanceVariableCount();
    const int globalSlots = CompiledLinkage_GlobalCount();
    const int slots = instanceSlots > globalSlots ? instanceSlots : globalSlots;
    ZVObjectBase* self =
        ZVObjectBase::Alloc(static_cast<uint32_t>(slots > 0 ? slots : 0), VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    // The code runs with a struct where an instance is expected, as the
    // script layer runs struct selves; the struct is left to the collector.
    CInstance* asSelf = reinterpret_cast<CInstance*>(self);
    RValue result;
    result.kind = VALUE_UNDEFINED;
    try {
        Code_ExecuteOrReport(asSelf, asSelf, room->creationCode, &result, 1);
    } catch (const ZVTWLException& e) {
        // Nothing in the room start catches it: the game ends with the report.
        Exception_ExitUncaught(e.value);
    }
    RValue_Free(&result);
    return true;
}

PathTimelineState* TimelineState(CInstance* instance) { return instance->pathTimeline; }

bool ViewsEnabled() {
    CRoom* room = Room_GetCurrent();
    return room != nullptr && room->viewsEnabled;
}

bool View(int index, FrameView* out) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr || index < 0 || index >= ROOM_VIEW_COUNT) return false;
    const RoomView& v = room->views[index];
    out->visible = v.visible;
    out->x = v.x;
    out->y = v.y;
    out->w = v.w;
    out->h = v.h;
    out->angle = v.angle;
    return true;
}

// Game end: CleanUp for each active persistent instance of the room.
void CleanUpPersistent() {
    if (CRoom* room = Room_GetCurrent()) room->CleanUpPersistent();
}

// Leaves the current room: persistent instances are carried (not at game
// end). Whether the room is persistent is read now, so a room made
// persistent while it ran is kept (its other instances set aside) and one
// made non-persistent is deleted, while still current (its teardown may run
// events), and its slot emptied.
void ApplyActivationChanges();

void LeaveRoom(bool ending) {
    CRoom* room = Room_GetCurrent();
    const int index = Room_GetCurrentIndex();
    if (room == nullptr) return;
    // The view cameras stay with a room that is kept; the others go with it.
    for (const RoomView& view : room->views)
        if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) camera->SetKeep(room->persistent);
    if (Run_GetGameSpeedMode()) g_CameraManager.EndRoom();
    // Systems leave the room's layers; those not persistent go.
    ParticleSystem_RoomEnd();
    // Every virtual key goes with the room.
    if (g_worldShellHooks.clearVirtualKeys != nullptr) g_worldShellHooks.clearVirtualKeys();
    ApplyActivationChanges();
    if (!ending) Room_CarryPersistent(room);
    ActiveListDirty = true;
    DeactivatedListDirty = true;
    if (room->persistent && index >= 0) {
        Room_SetRunRoom(index, room);
        room->Suspend();
        Layer_FreeRoomElements(room);
    } else {
        if (Room_GetRunRoom(index) == room) Room_TakeRunRoom(index);
        Layer_FreeRoomElements(room);
        delete room;
    }
    Room_SetCurrent(nullptr, -1);
    // Nothing queued in the old room applies to the next one.
    CInstanceList_Clear(&ActivationChangeList);
}

void RemoveMarked(bool all) {
    if (CRoom* room = Room_GetCurrent()) room->RemoveMarked(all);
}

// The activation part of the queued list changes: the room's lists are
// walked only when an instance was activated or deactivated since the last
// pass; the list is emptied either way.
void ApplyActivationChanges() {
    if (ActivationChangeList.count == 0) return;
    if (CRoom* room = Room_GetCurrent()) room->UpdateActive();
    CInstanceList_Clear(&ActivationChangeList);
}

}  // namespace

void Sprite_MarkInstancesDirty(int index) {
    for (CInstance* head : {Room_ActiveHead(), Room_DeactivatedHead()})
        for (CInstance* inst = head; inst != nullptr; inst = inst->nextInRoom)
            if (inst->sprite_index == index) inst->MarkBoundsDirty();
}

WorldShellHooks g_worldShellHooks;

void World_InstallHooks() {
    Sequence_InstallRoomHooks();
    g_sequenceRoomHooks.stopVoice = Audio_StopSound;
    Sequence_InstallResourceHooks();
    g_sequenceStructHooks.asyncLoad = [] { return static_cast<double>(BuiltinVar_GetAsyncLoad()); };
    g_sequenceStructHooks.eventData = [] { return static_cast<double>(BuiltinVar_GetEventData()); };
    Particles_InstallHooks();
    g_sequenceScriptHooks.instanceObject = [](int32_t id) -> ZVObjectBase* { return Instance_FindById(id); };
    g_sequenceScriptHooks.releaseInstance = Instance_ReleaseFromSequence;
    Event_SetModuleAccess(&kAccess);
    Instance_SetWorldAccess(&kAccess);
    Instance_InstallScriptHooks();
    Event_SetRoomPersistentQuery([] {
        CRoom* room = Room_GetCurrent();
        return room != nullptr && room->persistent;
    });

    // Activation changes come before the object changes that the instance
    // hooks register.
    UpdateActiveLists_AddHook(ApplyActivationChanges);
    Run_InstallInstanceHooks();
    FrameWorld w = Run_GetWorld();
    w.roomSpeed = RoomSpeed;
    w.setRoomSpeed = SetRoomSpeed;
    w.roomWidth = RoomWidth;
    w.roomHeight = RoomHeight;
    w.firstRoom = Room_First;
    w.enterRoom = EnterRoom;
    w.createdInstances = CreatedInstances;
    w.runPreCreationCode = RunPreCreationCode;
    w.runCreationCode = RunCreationCode;
    w.runRoomCreationCode = RunRoomCreationCode;
    w.cleanUpPersistent = CleanUpPersistent;
    w.leaveRoom = LeaveRoom;
    w.deleteAllRooms = Room_DeleteRunRooms;
    w.removeMarked = RemoveMarked;
    w.timelineState = TimelineState;
    w.viewsEnabled = ViewsEnabled;
    w.view = View;
    Run_SetWorld(w);
}
