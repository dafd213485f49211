// What the rollback layer asks of the world above it: the managed instances
// of the current room, their saved fields, making and removing instances,
// object names and method values. The runtime library fills them in when it
// is linked in (functions/Rollback_Hooks.cpp). Unset (the rollback layer on its
// own), each has the answer of a world without instances, as the comments say.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Code_Main.h"

class ZVObjectBase;

// The fixed fields of one saved instance, in the order the state holds them.
struct RollbackInstanceFields {
    uint32_t flags = 0;  // with the on-layer and collision-tree bits cleared
    int32_t objectIndex = 0;
    int32_t spriteIndex = -1;
    float sequencePos = 0, sequencePosPrevious = 0, sequenceDir = 1;
    float imageIndex = 0, imageSpeed = 1, imageXScale = 1, imageYScale = 1, imageAngle = 0, imageAlpha = 1;
    uint32_t imageBlend = 0xFFFFFF;
    int32_t maskIndex = -1;
    float depth = 0;
    // x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction,
    // gravity_direction, gravity, hspeed, vspeed.
    float motion[13] = {};
    float bbox[4] = {};  // left, right, top, bottom
    int32_t persistent = 0;
    int32_t alarms[12] = {};
    int32_t hasPath = 0;
    int32_t pathIndex = -1;
    float pathPosition = 0, pathPositionPrevious = 0, pathSpeed = 0, pathScale = 0, pathOrientation = 0;
    int32_t pathEndAction = 0;
    float pathXStart = 0, pathYStart = 0;
    int32_t timelineIndex = -1;
    float timelinePrevious = 0, timelinePosition = 0, timelineSpeed = 1;
    int16_t mouseOver = 2;
    float lastFrameCount = -1;
};

struct RollbackHooks {
    // The active managed instances of the current room in the order of the
    // all-instances walk; with live only, those not removed and not
    // destroy-pending. Unset: none.
    void (*managedInstances)(std::vector<ZVObjectBase*>* out, bool liveOnly) = nullptr;
    // The instance's id. Unset: 0.
    int32_t (*instanceId)(ZVObjectBase* instance) = nullptr;
    // The instance's fields (its box recomputed first when dirty). Unset: defaults.
    void (*getFields)(ZVObjectBase* instance, RollbackInstanceFields* out) = nullptr;
    // Stores the fields; with object change, the instance takes the object
    // first. Unset: nothing.
    void (*setFields)(ZVObjectBase* instance, const RollbackInstanceFields& in, bool objectChange) = nullptr;
    // The instance with that id, deactivated ones included. Unset: null.
    ZVObjectBase* (*findInstance)(int32_t id) = nullptr;
    // A new instance of the object at (0, 0), without events: in the current
    // room (a new id), or detached (in no room and no list, id 0). Null when
    // the object does not exist. Unset: null.
    ZVObjectBase* (*newInstance)(int32_t object, bool detached) = nullptr;
    // Deletes a detached instance. Unset: nothing.
    void (*deleteDetached)(ZVObjectBase* instance) = nullptr;
    // Whether the instance is destroy-pending with its destroy frame not
    // after the frame (it stays pending through a load). Unset: false.
    bool (*pendingThrough)(ZVObjectBase* instance, uint64_t frame) = nullptr;
    // Its CleanUp event, then removed at once without a Destroy event. Unset: nothing.
    void (*removeNow)(ZVObjectBase* instance) = nullptr;
    // Puts the instance back on its layer when it is no longer there. Unset: nothing.
    void (*fixLayer)(ZVObjectBase* instance) = nullptr;
    // The object's name. Unset: "<undefined>".
    const char* (*objectName)(int32_t object) = nullptr;
    // The function index of a method value. Unset: -1.
    int32_t (*methodIndex)(ZVObjectBase* method) = nullptr;
    // A method value of the function, as the builtin method makes it from
    // the containing object. Unset: false, out untouched.
    bool (*makeMethod)(ZVObjectBase* container, int32_t function, RValue* out) = nullptr;
    // Whether the instance is persistent (flag 0x40). Unset: false.
    bool (*isPersistent)(ZVObjectBase* instance) = nullptr;

    // ---- the session's world ----
    // The current room's index. Unset: -1.
    int32_t (*currentRoom)() = nullptr;
    // Switches to the room at once. Unset: nothing.
    void (*switchRoom)(int32_t room) = nullptr;
    // Deletes every managed instance of the current room without events. Unset: nothing.
    void (*deleteManaged)() = nullptr;
    // The world's frame number (stamps deferred destroys). Unset: nothing.
    void (*setFrameNumber)(int64_t frame) = nullptr;
    // Performs Other event subtype on every active instance. Unset: nothing.
    void (*performOther)(int subtype) = nullptr;
    // Destroys the instance with its Destroy event (deferred as for any
    // managed instance). Unset: nothing.
    void (*destroyInstance)(int32_t id) = nullptr;
    // image_index 0 on every live managed instance. Unset: nothing.
    void (*resetImageIndex)() = nullptr;
    // Whether the sprite exists and is larger than 1 x 1. Unset: false.
    bool (*avatarUsable)(int32_t sprite) = nullptr;
    // The world leaves session mode. Unset: nothing.
    void (*leaveSessionMode)() = nullptr;

    // ---- the frame loop ----
    // The parts of the world's frame body the rollback frame runs in its own
    // order. Unset: nothing (the update, draw and collector steps do nothing).
    // Frame start: the frame delta, render state and a queued game load.
    void (*frameBegin)() = nullptr;
    // Device state and the pause check.
    void (*frameInput)() = nullptr;
    // The step phase of one frame (every event phase).
    void (*runUpdate)() = nullptr;
    // The draw part: texture streaming, removal of marked instances, the room
    // draw and the view scroll (nothing while a room change is pending).
    void (*frameDraw)() = nullptr;
    // The collector step of the frame.
    void (*frameCollect)() = nullptr;
    // The pending room change (-1 none). Unset: -1.
    int32_t (*newRoom)() = nullptr;
    void (*setNewRoom)(int32_t code) = nullptr;
    // Carries out the pending room change; true when it ended the game. Unset: false.
    bool (*handleRoomChange)() = nullptr;
    // The world's confirmed frame (deferred destroys run once it is passed).
    void (*setConfirmedFrame)(int64_t frame) = nullptr;
    // Makes the random seed setters refuse (read-only) or allows them again.
    void (*setSeedReadOnly)(bool readOnly) = nullptr;
    // Installs the frame body (null: the world's own) and the rollback mode.
    void (*setFrameFunction)(void (*function)(void* frameTime)) = nullptr;
    void (*setRollbackMode)(int32_t mode) = nullptr;

    // ---- player objects ----
    // The id of the current room's layer of that name, or -1. Unset: -1.
    int32_t (*findLayer)(const char* name) = nullptr;
    // Whether the object exists. Unset: false.
    bool (*objectExists)(int32_t object) = nullptr;
    // A new instance of the object at (0, 0) on the layer (its depth),
    // without events; its id, or -1. managed: whether its object is managed.
    // Unset: -1.
    int32_t (*createOnLayer)(int32_t object, int32_t layer, bool* managed) = nullptr;
    // Sets an instance variable by name. Unset: nothing.
    void (*setVariable)(int32_t id, const char* name, const RValue& value) = nullptr;
    // PreCreate, then Create, then the created flag. Unset: nothing.
    void (*createEvents)(int32_t id) = nullptr;
};
extern RollbackHooks g_rollbackHooks;
