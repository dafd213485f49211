// The frame loop and the game and room lifecycle: pacing, the frame body, the
// event phases of a step in their fixed order, the queued list changes, room
// changes, game start, end and restart.
#pragma once
#include <cstdint>

#include "world/Instance.h"

// ---- what the frame loop needs of the instance, object and room modules ----

// Geometry of an instance for the outside-room and boundary tests.
struct InstanceGeometry {
    bool hasSpriteOrMask = false;  // an existing sprite_index or mask_index
    float left = 0, top = 0, right = 0, bottom = 0;  // bounding box (fresh)
    float x = 0, y = 0;
};

// A room view as the view events read it.
struct FrameView {
    bool visible = false;
    float x = 0, y = 0, w = 0, h = 0;
    float angle = 0;
};

// The area a view covers for the view events: integer bounds, the four
// corners, the edge vectors (corner i+1 minus corner i, the last back to
// corner 0) and the rotation marker (0 axis-aligned, else the angle; -1 for a
// camera view).
struct ViewRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    float cornerX[4] = {}, cornerY[4] = {};
    float edgeX[4] = {}, edgeY[4] = {};
    float marker = 0;
};

// Image fields used by the animation step.
struct InstanceAnimation {
    float* imageIndex = nullptr;
    float imageSpeed = 0;
    float imageNumber = 0;
};

using InstanceVisitor = void (*)(CInstance* instance, void* context);

// Installed by the world modules; every entry may be null, the step that
// needs it then does nothing.
struct FrameWorld {
    // Current room.
    bool (*hasRoom)() = nullptr;
    int (*roomSpeed)() = nullptr;
    void (*setRoomSpeed)(int speed) = nullptr;
    int (*roomWidth)() = nullptr;
    int (*roomHeight)() = nullptr;
    // The first room of the room order (-1 when there is none).
    int (*firstRoom)() = nullptr;
    // Enters the room (a kept persistent room or a fresh copy of its template,
    // with the carried persistent instances placed); true when the room is new.
    bool (*enterRoom)(int index, bool starting) = nullptr;
    // The instances the new room made, in creation order; valid until the next call.
    int (*createdInstances)(CInstance*** out) = nullptr;
    void (*runPreCreationCode)(CInstance* instance) = nullptr;
    void (*runCreationCode)(CInstance* instance) = nullptr;
    // Runs the room's creation code (new room only); false when it has none.
    bool (*runRoomCreationCode)() = nullptr;
    // CleanUp for every active persistent instance (game end).
    void (*cleanUpPersistent)() = nullptr;
    // Leaves the room: the persistent carry, the room kept or deleted.
    void (*leaveRoom)(bool ending) = nullptr;
    // Deletes every run-time room record (game end).
    void (*deleteAllRooms)() = nullptr;
    void (*removeMarked)(bool all) = nullptr;

    // Walks: the room's active list in order, and the instances of the
    // objects listed for an event (per-object lists, next link taken first).
    void (*forEachActive)(InstanceVisitor visit, void* context) = nullptr;
    void (*forEachListed)(int type, int subtype, InstanceVisitor visit, void* context) = nullptr;
    uint32_t* (*flags)(CInstance* instance) = nullptr;
    int64_t (*creationStamp)(CInstance* instance) = nullptr;
    int32_t* (*alarms)(CInstance* instance) = nullptr;  // 12 alarms
    bool (*geometry)(CInstance* instance, InstanceGeometry* out) = nullptr;
    bool (*animation)(CInstance* instance, InstanceAnimation* out) = nullptr;
    // Previous position (and previous path position) take the current ones.
    void (*savePrevious)(CInstance* instance) = nullptr;
    // True when the instance follows a path.
    bool (*onPath)(CInstance* instance) = nullptr;
    // Friction, gravity and one path step; true when the path ended in this
    // step (End Of Path is then performed before the instance moves).
    bool (*stepMotion)(CInstance* instance) = nullptr;
    // The move by hspeed and vspeed, read after End Of Path ran.
    void (*applySpeed)(CInstance* instance) = nullptr;

    // Optional walks over the world's own lists that do, instance by
    // instance, what the loops built on the entries above do, without a call
    // through an entry per instance (null: those loops run).
    // The step's opening walk of the active list: previous positions, the
    // animation step and Animation End; true when any timeline runs.
    bool (*startStepWalk)() = nullptr;
    // Performs (type, subtype) on every instance listed for it that a phase
    // with this stamp visits.
    void (*performListed)(int type, int subtype, int64_t stamp) = nullptr;
    // Counts alarm down on every instance listed for it that a phase with
    // this stamp visits, performing it where it reaches 0.
    void (*tickAlarmListed)(int alarm, int64_t stamp) = nullptr;
    // The movement walk of the active list (no physics world).
    void (*moveWalk)(int64_t stamp) = nullptr;

    // Events: one instance, and all instances of the room.
    void (*perform)(CInstance* self, CInstance* other, int type, int subtype) = nullptr;
    void (*performAll)(int type, int subtype) = nullptr;
    // Performs even while a room change is pending (asynchronous events).
    void (*performUngated)(CInstance* self, CInstance* other, int type, int subtype) = nullptr;

    // The wall-clock time between two iterations, for the real-time roots of
    // the time sources (unset: the time-source roots take it).
    void (*addRealTime)(int64_t micros) = nullptr;

    // The instance's path/timeline record, null when it has none.
    PathTimelineState* (*timelineState)(CInstance* instance) = nullptr;
    // The current room's views: whether they are enabled, and view i (0..7).
    bool (*viewsEnabled)() = nullptr;
    bool (*view)(int index, FrameView* out) = nullptr;
};

void Run_SetWorld(const FrameWorld& world);
const FrameWorld& Run_GetWorld();

// Set while an instance is outside the room (the outside-room event fires
// once per crossing).
constexpr uint32_t RUN_FLAG_OUTSIDE_ROOM = 0x2000;

// ---- the phases of a step, in order ----
enum RunPhase {
    RUN_PHASE_BEGIN_STEP = 3,
    RUN_PHASE_SOCKETS,
    RUN_PHASE_TIMELINES,
    RUN_PHASE_TIME_SOURCES,
    RUN_PHASE_ALARMS,
    RUN_PHASE_KEYBOARD,
    RUN_PHASE_JOYSTICK,
    RUN_PHASE_MOUSE,
    RUN_PHASE_STEP,
    RUN_PHASE_MOVEMENT,
    RUN_PHASE_OTHER,
    RUN_PHASE_ASYNC,
    RUN_PHASE_COLLISION,
    RUN_PHASE_END_STEP,
    RUN_PHASE_LAST = RUN_PHASE_END_STEP
};
// Replaces a phase's routine (null restores the built-in one) until the next
// Run_SetWorld, which restores them all.
void Run_SetPhase(int phase, void (*routine)());

// Queued list changes applied after every phase, in registration order
// (activation changes, object changes, depth changes, ...).
void UpdateActiveLists_AddHook(void (*hook)());
void UpdateActiveLists_ClearHooks();
void UpdateActiveLists();
// Empties the queued depth and object changes (once at subsystem start-up).
void Run_ClearPendingLists();
// Times UpdateActiveLists ran (read by tests).
int64_t UpdateActiveLists_Count();

// ---- frame loop ----
// One iteration; returns the target frame rate for the next one.
int32_t MainLoop_Iterate();
void Run_Frame();
void Run_Update();
// Carries out the new-room code; true when the run must stop.
bool Run_HandleRoomChange();
// The free-list release: destroys pooled objects until the budget is spent
// (the clock checked every 8 objects); returns the budget left, never below 0.
int64_t Run_ReleasePooledObjects(int64_t budgetMicros);

// The pacing sleep of one iteration: 1000000 / rate minus the work time,
// never below 0, truncated and capped at one second.
int64_t MainLoop_SleepTime(int32_t rate, int64_t workMicros);
// Vertical-blank pacing: with a display refresh rate within 0.1 of a
// multiple (below 5) of the frame rate gives the swap interval (at least
// startInterval) and true; otherwise false and the loop sleeps.
bool MainLoop_VblankInterval(float refreshRate, int32_t rate, int32_t startInterval, int32_t* interval);

// What one run of a game leaves in the frame loop, cleared before the next
// one starts (a restart runs another game in the same process): the
// new-room code (-1), the quit request, the debugger wait, the freeze, the
// pause registration and the time-source totals.
void Run_ResetState();

// Pacing settings and state.
struct FramePacing {
    bool frameLimiting = true;
    bool vsync = true;
    float refreshRate = 60.0f;
    int32_t timingMethod = 1;
    bool vsyncFallback = false;
};
FramePacing& Run_Pacing();
int32_t Run_GetSwapInterval();
int32_t Run_GetTargetFrameRate();
int32_t Run_GetMeasuredFps();
int64_t Run_GetDeltaTime();
int32_t Run_GetFrameCounter();
void Run_SetFrameCounter(int32_t value);
int64_t Run_GetLockGeneration();
// Game-speed mode: the frame rate follows the game-speed clock.
void Run_SetGameSpeedMode(bool on);
bool Run_GetGameSpeedMode();
void Run_SetDrawEnabled(bool on);
bool Run_GetDrawEnabled();
void Run_SetDebuggerWait(bool on);
void Run_SetQuitReceived(bool on);
// Freeze while the window is inactive.
void Run_SetFrozen(bool frozen);
// Pause registration (the window deactivation calls Event_RegisterPause).
void Event_RegisterPause();
void Event_UpdatePauseRegistration();
bool Run_PauseRegistered();

// Rollback layer hooks.
// The parts of the frame body, in the order the world's own body runs them:
// the frame delta, render state and a queued load; device state and the
// pause check; (the step, Run_Update;) the draw part (nothing while a room
// change is pending); the collector step.
void Run_FrameBegin();
void Run_FrameInput();
void Run_FrameDraw();
void Run_FrameCollect();
using RunFrameFunction = void (*)(void* argument);
void Run_SetFrameFunction(RunFrameFunction function);
void* Run_GetFrameFunctionArg();
void Run_UpdateCallback(void* ignored);
void Run_SetFrameNumber(int64_t frame);
int64_t Run_GetFrameNumber();
void Run_SetConfirmedFrame(int64_t frame);
int64_t Run_GetConfirmedFrame();
void Run_SetRollbackMode(int32_t mode);
int32_t Run_GetRollbackMode();

// ---- event phases ----
// Dispatch stamp: each phase takes the current value and advances it; new
// instances take the current value as their creation stamp.
int64_t Run_TakeDispatchStamp();
int64_t Run_CurrentDispatchStamp();
// Wraps image_index once into 0 .. number; true when it wrapped (Animation
// End). Inline: the step walk calls these for every instance.
inline bool Animation_Wrap(float* imageIndex, float number) {
    if (*imageIndex >= number) {
        *imageIndex -= number;
        return true;
    }
    if (*imageIndex < 0.0f) {
        *imageIndex += number;
        return true;
    }
    return false;
}
// Advances image_index by speed, then wraps it.
inline bool Animation_Advance(float* imageIndex, float speed, float number) {
    *imageIndex += speed;
    return Animation_Wrap(imageIndex, number);
}
// Counts an alarm down; true when it reaches exactly 0 (it then fires).
inline bool Alarm_Tick(int32_t* alarm) {
    if (*alarm >= 0) --*alarm;
    return *alarm == 0;
}
// Whether the instance is inside the room (outside-room test) and whether it
// touches or crosses an edge (intersect-boundary test).
bool Other_InsideRoom(const InstanceGeometry& g, float roomWidth, float roomHeight);
bool Other_IntersectsBoundary(const InstanceGeometry& g, float roomWidth, float roomHeight);
// The rectangle of a view outside game-speed mode: an angle of at most 0.0001
// (negative ones included) gives the axis-aligned rectangle with rounded
// bounds; any other the rectangle turned about its centre by minus the angle.
ViewRect View_Rect(const FrameView& view);
// The rectangle of a view in game-speed mode: the corners of its camera's
// area (the camera rebuilt first when stale), bounds truncated, always
// tested as rotated (marker -1); without a camera every bound is 0.
ViewRect View_CameraRect(int index);
// Whether the instance is outside the view (Outside View event).
bool View_Outside(const ViewRect& r, const InstanceGeometry& g);
// Whether the instance's box touches or crosses the view's border (Boundary
// View event); never for an instance without sprite and mask.
bool View_OnBoundary(const ViewRect& r, const InstanceGeometry& g);

void HandleStep(int subtype);
void HandleAlarm();
// Advances every running timeline by its speed, performing the moments passed.
void HandleTimelines();
// Passes the pending time of the time-source roots down and runs the expiry
// checks. Until the time-source tree exists, the roots only total their time.
void HandleTimeSources();
void HandleOther();
// The asynchronous events' phase is HandleAsyncEvents (network/Async_Events.h).
// Whether an asynchronous event subtype is dispatched (60..80 except 65 and 76..79).
bool Event_AsyncSubtypeDispatched(int subtype);
// Sequences first, then every listed instance of Other (subtype), performed
// even while a room change is pending.
void Event_DispatchAsync(int subtype);
// Performs Other event subtype on every instance of the objects that have it,
// skipping inactive instances and those created after the stamp it takes
// (a sequence broadcast message: 76).
void Event_PerformBroadcast(int subtype);

// ---- game and room lifecycle ----
// Sets the run flag when clear, starts the game and seeds the pacing clocks.
void Run_Start();
void StartGame();
bool StartRoom(int index, bool starting);
void EndRoom(bool ending);
bool SwitchRoom(int index);
// Leaves the room with Game End and tears the run-time world down.
void EndGame();

// How many times each ran (read by tests).
int MainLoop_StartCount();
int MainLoop_IterateCount();
int MainLoop_EndGameCount();
