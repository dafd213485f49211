/*
 * Runs the game frame by frame. MainLoop_Iterate measures the last iteration, waits out the rest
 * of the frame time and runs one frame body through Run_Frame: input, the ordered event phases of
 * Run_Update, drawing and garbage collection. Instances and rooms are mostly reached through the
 * optional function pointers of g_world, which Run_SetWorld installs. The pending room code is the
 * shared signal: -1 means stay, another value cuts the frame short, and Run_HandleRoomChange acts
 * on it once the frame has ended. Event walks take a dispatch stamp, so instances created during a
 * walk wait for a later one.
 */
#include "world/MainLoop.h"

#include <cmath>
#include <cstdint>

#include "audio/Audio_Frame.h"
#include "audio/Audio_Voice.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/JobManager.h"
#include "core/ObjectBase.h"
#include "core/Profiler.h"
#include "core/ScratchArena.h"
#include "core/Timing.h"
#include "graphics/Draw_Frame.h"
#include "graphics/Draw_Room.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/effects/EffectInstance.h"
#include "graphics/effects/EffectsManager.h"
#include "graphics/view/Camera.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/text/Text.h"
#include "network/Async_Events.h"
#include "network/Network.h"
#include "particles/Particle_Main.h"
#include "physics/PhysicsWorld_Class.h"
#include "script/Debug_Overlay.h"
#include "script/Debug_NetworkInterface.h"
#include "script/Exception.h"
#include "sequence/Sequence_Step.h"
#include "shell/extensions/Extension_Call.h"
#include "shell/Dialog.h"
#include "data/io/GameHeader.h"
#include "shell/input/IO_Events.h"
#include "shell/input/Gamepad.h"
#include "shell/input/IO_Input.h"
#include "world/Collision.h"
#include "world/Instance_Lists.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"
#include "shell/GameSave.h"
#include "shell/input/VirtualKeys.h"
#include "shell/wallpaper/Wallpaper.h"
#include "world/TimeSource.h"
#include "world/Timeline.h"

namespace {

// All frame-loop state lives on the main thread.
FrameWorld g_world;
FramePacing g_pacing;
int32_t g_targetRate = 60;
// Time at the start of the current iteration; its distance from the previous one is the real time
// fed to the time sources.
int64_t g_iterationStart = 0;
// When the last wait ended. Work is counted from here, so time spent sleeping is not charged to
// the game.
int64_t g_waitEnd = 0;
int64_t g_secondStart = 0;
int32_t g_framesThisSecond = 0;
int32_t g_measuredFps = 0;
// Microseconds between the starts of the last two frame bodies.
int64_t g_frameDelta = 0;
int64_t g_frameBodyStart = 0;
int32_t g_frameCounter = 0;
// Goes up by one in an iteration that gets past its wait with the game still running.
int64_t g_lockGeneration = 0;
int32_t g_swapInterval = 1;
bool g_gameSpeedMode = false;
bool g_drawEnabled = true;
bool g_debuggerWait = false;
bool g_quitReceived = false;
bool g_frozen = false;
bool g_pauseRequested = false;
bool g_pauseRegistered = false;
RunFrameFunction g_frameFunction = nullptr;
struct {
    int64_t unused = 0;
} g_frameFunctionArg;
int64_t g_frameNumber = 0, g_confirmedFrame = 0;
int32_t g_rollbackMode = 0;
int64_t g_updateActiveCount = 0;

constexpr int kMaxListHooks = 16;
void (*g_listHooks[kMaxListHooks])() = {};
int g_listHookCount = 0;

// Replacement routines indexed by phase number; a null entry means the built-in routine runs.
void (*g_phaseOverride[RUN_PHASE_LAST + 1])() = {};

int g_starts = 0, g_iterations = 0, g_ends = 0;

// The time-source roots' totals (real-time, call-later, game).

bool HasRoom() { return g_world.hasRoom && g_world.hasRoom(); }

// True for an instance a walk must pass over: an inactive one, or one created after the walk took
// its stamp. The world may leave out either function, and then that test passes nobody over.
bool Skipped(CInstance* inst, int64_t stamp) {
    if (g_world.flags && (*g_world.flags(inst) & INSTANCE_FLAGS_INACTIVE)) return true;
    return g_world.creationStamp && g_world.creationStamp(inst) > stamp;
}

void Perform(CInstance* inst, int type, int subtype) {
    if (g_world.perform) g_world.perform(inst, inst, type, subtype);
}

void PerformAll(int type, int subtype) {
    if (g_world.performAll) g_world.performAll(type, subtype);
}

void RemoveMarked(bool all) {
    if (g_world.removeMarked) g_world.removeMarked(all);
}

// Walks the instances listed for (type, subtype) that a phase with this
// stamp may visit.
template <typename F>
void ForEachListed(int type, int subtype, int64_t stamp, F&& f) {
    if (!g_world.forEachListed) return;
    // The lister takes a plain function pointer and a void pointer, so the callable and the stamp
    // travel in this local struct. It is valid only during the call.
    struct Ctx {
        F* f;
        int64_t stamp;
    } ctx{&f, stamp};
    g_world.forEachListed(
        type, subtype,
        [](CInstance* inst, void* c) {
            Ctx* x = static_cast<Ctx*>(c);
            // Tested at the moment of the visit, not beforehand, so an instance that an earlier
            // event deactivated is passed over.
            if (!Skipped(inst, x->stamp)) (*x->f)(inst);
        },
        &ctx);
}

// Unlike ForEachListed this applies neither the stamp nor the flag test; a caller that needs them
// makes them itself, as HandleTimelines does.
template <typename F>
void ForEachActive(F&& f) {
    if (!g_world.forEachActive) return;
    g_world.forEachActive([](CInstance* inst, void* c) { (*static_cast<F*>(c))(inst); }, &f);
}

// Sequences get the event before the instances, with the same subtype numbers: 1 for begin, 0 for
// the main step, 2 for end.
void StepBegin() {
    SequenceManager::PerformLayerEvent(Sequence_CurrentRoom(), 3, 1);
    HandleStep(1);
}
// Effects and sequences are stepped before the event goes out, so step code runs after they have
// moved on.
void StepMain() {
    LayerEffects_Step();
    SequenceManager::Step(Sequence_CurrentRoom());
    SequenceManager::PerformLayerEvent(Sequence_CurrentRoom(), 3, 0);
    HandleStep(0);
}
void StepEnd() {
    SequenceManager::PerformLayerEvent(Sequence_CurrentRoom(), 3, 2);
    HandleStep(2);
}

// Moves everything by one of three routes: the physics world if there is one, else the world's own
// moveWalk, else the walk below. With physics the function returns early, so neither End Of Path
// nor applySpeed is reached here.
void MoveInstances() {
    SequenceManager::BroadcastSpriteMessages();
    SpriteMessageQueue_Clear();
    if (CPhysicsWorld* world = Physics_CurrentWorld()) {
        bool anyOnPath = false;
        // One instance on a path is enough. Without onPath the answer stays false.
        if (g_world.onPath) ForEachActive([&](CInstance* i) { anyOnPath = anyOnPath || g_world.onPath(i); });
        world->Step(g_gameSpeedMode ? static_cast<int>(g_GameSpeedClock.GetFPS())
                                    : (g_world.roomSpeed ? g_world.roomSpeed() : 60),
                    anyOnPath);
        return;
    }
    const int64_t stamp = Run_TakeDispatchStamp();
    if (g_world.moveWalk) {
        g_world.moveWalk(stamp);
        return;
    }
    ForEachActive([&](CInstance* inst) {
        // Only the flags are tested here, not the stamp: an instance made during this walk still
        // moves if the walk reaches it, while the stamp test below keeps End Of Path from it.
        if (g_world.flags && (*g_world.flags(inst) & INSTANCE_FLAGS_INACTIVE)) return;
        const bool ended = g_world.stepMotion && g_world.stepMotion(inst);
        // End Of Path runs before the move, so speeds it sets are used now.
        if (ended && !(g_world.creationStamp && g_world.creationStamp(inst) > stamp)) Perform(inst, 7, 8);
        if (g_world.applySpeed) g_world.applySpeed(inst);
    });
}

// A phase number without a routine gives null; Run_Update then calls nothing for it but still
// updates the lists.
void (*BuiltinPhase(int phase))() {
    switch (phase) {
        case RUN_PHASE_BEGIN_STEP: return StepBegin;
        case RUN_PHASE_SOCKETS: return Network_Poll;
        case RUN_PHASE_TIMELINES: return HandleTimelines;
        case RUN_PHASE_TIME_SOURCES: return HandleTimeSources;
        case RUN_PHASE_ALARMS: return HandleAlarm;
        case RUN_PHASE_KEYBOARD: return HandleKeyboard;
        case RUN_PHASE_JOYSTICK: return HandleJoystick;
        case RUN_PHASE_MOUSE: return HandleMouse;
        case RUN_PHASE_STEP: return StepMain;
        case RUN_PHASE_MOVEMENT: return MoveInstances;
        case RUN_PHASE_OTHER: return HandleOther;
        case RUN_PHASE_ASYNC: return HandleAsyncEvents;
        case RUN_PHASE_COLLISION: return HandleCollision;
        case RUN_PHASE_END_STEP: return StepEnd;
        default: return nullptr;
    }
}

}  // namespace

// Copies the whole table, so a function the new world leaves null is gone even if the old world
// had it. Hooks added with UpdateActiveLists_AddHook stay.
void Run_SetWorld(const FrameWorld& world) {
    g_world = world;
    // A phase routine replaced for one world does not carry into the next.
    for (auto& routine : g_phaseOverride) routine = nullptr;
}
const FrameWorld& Run_GetWorld() { return g_world; }

// A null routine brings the built-in one back; a phase out of range is ignored.
void Run_SetPhase(int phase, void (*routine)()) {
    if (phase < RUN_PHASE_BEGIN_STEP || phase > RUN_PHASE_LAST) return;
    g_phaseOverride[phase] = routine;
}

// Null, a hook already present and a seventeenth hook are dropped without a word, so adding a hook
// twice still runs it once per update.
void UpdateActiveLists_AddHook(void (*hook)()) {
    if (!hook || g_listHookCount >= kMaxListHooks) return;
    for (int i = 0; i < g_listHookCount; ++i)
        if (g_listHooks[i] == hook) return;
    g_listHooks[g_listHookCount++] = hook;
}
void UpdateActiveLists_ClearHooks() { g_listHookCount = 0; }

void Run_ClearPendingLists() {
    CInstanceList_Clear(&DepthChangeList);
    CInstanceList_Clear(&PendingChangeList);
}

void UpdateActiveLists() {
    ++g_updateActiveCount;
    // The count is read again on each turn, so a hook that adds another has it run in this same
    // update. Hooks run before the depth changes are applied.
    for (int i = 0; i < g_listHookCount; ++i) g_listHooks[i]();
    Layers_ApplyDepthChanges();
    ParticleSystem_ApplyDepthChanges();
    Audio_PollStreams();
}
int64_t UpdateActiveLists_Count() { return g_updateActiveCount; }

// ---- pacing ----

int64_t MainLoop_SleepTime(int32_t rate, int64_t workMicros) {
    if (rate < 1) rate = 1;
    // What the work leaves of the frame, in microseconds: at rate 60 with 10000 of work, 16666.67
    // - 10000 gives 6666. A frame that overran comes out negative and becomes 0.
    float sleep = 1000000.0f / static_cast<float>(rate) - static_cast<float>(workMicros);
    if (!(sleep > 0.0f)) sleep = 0.0f;
    // Work can be negative once the profiler's overhead is taken off, so the sleep is capped at
    // one second.
    if (sleep > 1000000.0f) return 1000000;
    return static_cast<int64_t>(sleep);
}

// Finds how many vertical blanks one frame spans, if that is nearly a whole number. At 60 Hz and
// rate 30 the ratio is 2 and is accepted; at 144 Hz and rate 60 it is 2.4 and is refused. On
// refusal *interval is left untouched.
bool MainLoop_VblankInterval(float refreshRate, int32_t rate, int32_t startInterval, int32_t* interval) {
    if (rate < 1) return false;
    const float r = refreshRate / static_cast<float>(rate);
    float n = std::floor(r);
    float f = r - n;
    // Takes the nearer whole number: 59.94 Hz at rate 60 gives 0.999, whose floor is 0 with 0.999
    // left over, so it becomes 1 with a distance of 0.001.
    if (1.0f - f < f) {
        n = std::ceil(r);
        f = 1.0f - f;
    }
    // The negated comparisons also refuse a NaN ratio. At most four blanks are accepted. A rate
    // far above the refresh rate can round to 0 blanks, and then startInterval is used.
    if (!(f < 0.1f) || !(n < 5.0f)) return false;
    const int32_t blanks = static_cast<int32_t>(n);
    *interval = blanks > startInterval ? blanks : startInterval;
    return true;
}

// Uses a frame's idle time to delete pooled objects and returns what is left of it for the wait,
// never less than 0. The clock is read only after every eighth deletion, so the budget can be
// overrun a little. With no budget nothing is deleted.
int64_t Run_ReleasePooledObjects(int64_t budgetMicros) {
    if (budgetMicros <= 0) return 0;
    const int64_t start = Timing_Time();
    int64_t spent = 0;
    int count = 0;
    while (ZVObjectBase::DeleteOnePooled()) {
        if (++count % 8 == 0) {
            spent = Timing_Time() - start;
            if (spent > budgetMicros) break;
        }
    }
    spent = Timing_Time() - start;
    const int64_t left = budgetMicros - spent;
    return left > 0 ? left : 0;
}

namespace {
int32_t IterateBody();
}

// One iteration of the main loop, inside the profiler's frame.
int32_t MainLoop_Iterate() {
    g_Profiler.StartFrame();
    // The body returns from several places; calling it from here lets those returns all reach
    // EndFrame.
    const int32_t rate = IterateBody();
    g_Profiler.EndFrame();
    // The debugger link is served once an iteration (nothing without a server);
    // it samples the rate the debug overlay measured.
    Debug_Update();
    return rate;
}

namespace {
// Measures, waits, runs one frame and acts on a room change, in that order. Returns the frame rate
// for the next iteration, or 60 when the game has stopped or neither a clock nor a room gives a
// rate.
int32_t IterateBody() {
    ++g_iterations;
    ScratchArena_Reset();
    if (g_JobManager) g_JobManager->AdvanceFrame();

    const int64_t now = Timing_Time();
    const int64_t then = g_iterationStart;
    g_iterationStart = now;
    // If the clock has stepped back, the wait end follows it; otherwise the work computed below
    // would be negative.
    if (now < g_waitEnd) g_waitEnd = now;
    // A clock that stepped back counts as no time at all, so the time sources are not fed a
    // negative step.
    const int64_t realTime = now > then ? now - then : 0;
    if (g_world.addRealTime) g_world.addRealTime(realTime);
    else TimeSource_AddRealTime(realTime);

    bool pacing = true;
    bool rateFromRoomOrClock = true;
    int32_t rate = 60;
    if (g_gameSpeedMode) {
        // Ticked before it is read, so the rate is this iteration's. A clock without a positive
        // rate turns pacing off: no sleep is worked out and vertical blanks are not matched.
        g_GameSpeedClock.Tick();
        if (g_GameSpeedClock.fps.load() > 0.0) {
            rate = static_cast<int32_t>(g_GameSpeedClock.GetFPS());
            if (rate < 1) rate = 1;
        } else {
            pacing = false;
            rateFromRoomOrClock = false;
        }
    } else if (HasRoom() && g_world.roomSpeed) {
        rate = g_world.roomSpeed();
        if (rate < 1) {
            rate = 1;
            if (g_world.setRoomSpeed) g_world.setRoomSpeed(1);
        }
    } else {
        // Without a room the loop is still paced, at 60, but the rate is not matched to vertical
        // blanks.
        rateFromRoomOrClock = false;
    }
    g_targetRate = rate;

    // The profiler's own time of the last frame is not the game's work.
    const int64_t work = g_iterationStart - g_waitEnd - (g_ProfilerActive ? g_ProfilerLastOverhead : 0);
    // With the last wait ended at 100000, the time now 109000 and 1000 of overhead, the work is
    // 8000, and a rate of 60 leaves 8666 to sleep.
    int64_t sleep = pacing ? MainLoop_SleepTime(rate, work) : 0;

    // The presenter paces by vertical blanks only when the loop asked for it.
    GR_GetFramePacing().targetFrameRate = rate;
    GR_GetFramePacing().vsyncsPerFrame = 0;
    if (g_pacing.frameLimiting) {
        if (g_pacing.timingMethod == 1 && !g_pacing.vsyncFallback) {
            // The vsync setting is the smallest interval, 1 or 0; MainLoop_VblankInterval can only
            // raise it.
            g_swapInterval = g_pacing.vsync ? 1 : 0;
            int32_t interval = g_swapInterval;
            if (rateFromRoomOrClock && MainLoop_VblankInterval(g_pacing.refreshRate, rate, g_swapInterval, &interval)) {
                g_swapInterval = interval;
                // The blanks now do the waiting. Sleeping as well would hold the frame twice.
                sleep = 0;
            }
            GR_GetFramePacing().vsyncsPerFrame = g_swapInterval;
        }
        DebugOverlay_BeginTiming(0xFF804040u, "TimingWait");
        // The order matters: the job manager sets how much may be waited, pooled objects use up
        // part of that, and only the remainder is slept.
        if (g_JobManager) sleep = g_JobManager->GetWaitBudget(sleep);
        if (sleep > 0) sleep = Run_ReleasePooledObjects(sleep);
        if (g_ProfilerActive) g_Profiler.Begin(PROFILE_SECTION, PROFILE_ROOM_SPEED_SYNC);
        {
            ProfileScope scope;
            Timing_Wait(sleep, true);
        }
        DebugOverlay_EndTiming();
    }

    if (!Run_IsRunning()) return 60;

    const int64_t t = Timing_Time();
    g_waitEnd = t;
    // After a clock step back the second must restart too, or no new one would be counted until
    // the clock had caught up.
    if (t < g_secondStart) g_secondStart = t;
    // Compares whole seconds of the clock, not a span: going from 1900000 to 2000000 already
    // starts a new second. The finished count becomes the measured rate and this frame is the
    // first of the next.
    if (t / 1000000 > g_secondStart / 1000000) {
        g_measuredFps = g_framesThisSecond;
        g_secondStart = t;
        g_framesThisSecond = 1;
    } else {
        ++g_framesThisSecond;
    }

    try {
        Audio_Tick();
        // A pending window size or display reset is applied before the frame.
        GR_ServiceDisplayResetRequest();
        if (!g_debuggerWait) {
            // Remembered because the frame may switch the profiler on or off; EndStep runs only if
            // it was on at both ends.
            const bool profiled = g_ProfilerActive;
            if (profiled) g_Profiler.BeginStep();
            Start_Frame();
            Run_Frame();
            VirtualKey_Draw();
            // The argument is false when drawing is off or a room number is pending. Negative
            // codes such as -400 leave it true.
            End_Frame(Run_GetNewRoom() < 0 && g_drawEnabled);
            if (profiled && g_ProfilerActive) g_Profiler.EndStep();
            // A quit overrides whatever change the frame asked for: it replaces the pending code,
            // and Run_HandleRoomChange turns -400 into a stop.
            if (g_quitReceived) Run_SetNewRoom(-400);
            // A game with no room to run has nothing more to do.
            if (Run_GetNewRoom() == -1 && !HasRoom()) Run_SetNewRoom(-400);
            // True only for the codes that end the game. A room switch, a restart or a load is
            // dealt with inside the call, and the iteration then finishes normally.
            if (Run_HandleRoomChange()) {
                ++g_lockGeneration;
                return 60;
            }
        }
    } catch (const ZVTWLException& e) {
        // Nothing caught it: the game ends with the report.
        Exception_ExitUncaught(e.value);
    }
    ++g_lockGeneration;
    if (!Run_IsRunning()) return 60;
    if (g_gameSpeedMode) {
        const double fps = g_GameSpeedClock.fps.load();
        return fps > 0 ? static_cast<int32_t>(g_GameSpeedClock.GetFPS()) : 60;
    }
    if (!HasRoom() || !g_world.roomSpeed) return 60;
    const int32_t next = g_world.roomSpeed();
    if (next >= 1) return next;
    // A room entered during this iteration may have a speed below 1: the
    // room itself is corrected, as at the start of an iteration.
    if (g_world.setRoomSpeed) g_world.setRoomSpeed(1);
    return 1;
}

}  // namespace

// Only notes the request; the next Event_UpdatePauseRegistration makes it a registration.
void Event_RegisterPause() { g_pauseRequested = true; }

// A registration lasts from one call to the next: a call that finds no new request withdraws it. A
// request made every frame keeps it standing.
void Event_UpdatePauseRegistration() {
    if (g_pauseRequested) {
        DebugConsole->Output("Pause event has been registered for this frame\n");
        g_pauseRegistered = true;
        g_pauseRequested = false;
    } else if (g_pauseRegistered) {
        DebugConsole->Output("Pause event has been unregistered\n");
        g_pauseRegistered = false;
    }
}
bool Run_PauseRegistered() { return g_pauseRegistered; }

void Run_FrameBegin() {
    const int64_t now = Timing_Time();
    // Measured from body to body, so it includes the previous frame's drawing and this iteration's
    // wait.
    g_frameDelta = now - g_frameBodyStart;
    g_frameBodyStart = now;
    RenderStateManager::ForceApply();
    // A queued load is applied here, before the frame's input and events, so that these already
    // act on the loaded game.
    if (Game_LoadIsQueued()) Game_LoadQueued();
}

void Run_FrameInput() {
    DebugOverlay_BeginTiming(0xFF00FF00u, "IO&Osprel");
    IO_Update();
    Event_UpdatePauseRegistration();
    DebugOverlay_EndTiming();
}

void Run_FrameDraw() {
    // Any pending code skips the whole stage, including background scrolling, video and the frame
    // counter.
    if (Run_GetNewRoom() != -1) return;
    DebugOverlay_BeginTiming(0xFF00FFFFu, "Draw");
    TextureLoadManager_Update();
    RemoveMarked(false);
    if (g_drawEnabled) {
        DrawRoom();
        UpdateActiveLists();
        Draw_AdvanceCursorFrame();
    }
    DebugOverlay_EndTiming();
    DebugOverlay_BeginTiming(0xFF008080u, "Scroll");
    // The destructor ends the Scroll timing on every way out of the function, an exception
    // included.
    struct Close {
        ~Close() { DebugOverlay_EndTiming(); }
    } close;
    if (CRoom* room = Room_GetCurrent()) room->ScrollBackgrounds();
    Video_Update();
    UpdateActiveLists();
    // The live-wallpaper link (only in wallpaper mode has it a link to poll).
    if (Run_GetNewRoom() == -1) Wallpaper_Process();
    // Rises with drawing switched off too, but not for a frozen frame or one skipped for a pending
    // room change.
    ++g_frameCounter;
}

void Run_FrameCollect() {
    if (Run_GetNewRoom() != -1) return;
    DebugOverlay_BeginTiming(0xFFFF0000u, "Garbage Collector");
    GC_Collect(-1);
    DebugOverlay_EndTiming();
}

void Run_Frame() {
    // An installed frame function takes the place of the whole body: none of the stages below run
    // unless it calls them itself.
    if (g_frameFunction) {
        g_frameFunction(&g_frameFunctionArg);
        return;
    }
    Run_FrameBegin();
    Run_FrameInput();
    // A frozen frame still takes its time and reads input, but does not update, draw or collect.
    if (g_frozen) return;

    Run_Update();

    // The two stages below test the code again, so a change asked for while drawing still skips
    // the collection.
    if (Run_GetNewRoom() != -1) return;
    Run_FrameDraw();
    Run_FrameCollect();
}

void Run_Update() {
    // Left open when a room change skips the rest (the frame's end closes it).
    DebugOverlay_BeginTiming(0xFF0000FFu, "Update");
    bool anyTimeline = false;
    // A world may supply this walk whole. Its result must say whether any timeline runs, because a
    // false here skips the timeline phase for this step.
    if (g_world.startStepWalk) anyTimeline = g_world.startStepWalk();
    else ForEachActive([&](CInstance* inst) {
        if (g_world.savePrevious) g_world.savePrevious(inst);
        // Noted before the phases: if no timeline runs now, one started in this step's begin-step
        // code first advances in the next step.
        if (g_world.flags && (*g_world.flags(inst) & INSTANCE_FLAG_TIMELINE_RUNNING)) anyTimeline = true;
        InstanceAnimation anim;
        // The event is performed inside the walk, so its code can run before later instances have
        // saved their previous state.
        if (g_world.animation && g_world.animation(inst, &anim) && anim.imageIndex &&
            Animation_Advance(anim.imageIndex, anim.imageSpeed, anim.imageNumber))
            Perform(inst, 7, 7);
    });
    Layers_Step();

    // Phases run in the numeric order of their constants, so renumbering those changes the order
    // of events.
    for (int phase = RUN_PHASE_BEGIN_STEP; phase <= RUN_PHASE_LAST; ++phase) {
        void (*routine)() = g_phaseOverride[phase] ? g_phaseOverride[phase] : BuiltinPhase(phase);
        // Timelines only when one runs; collisions only without a physics world.
        const bool runs = (phase != RUN_PHASE_TIMELINES || anyTimeline) &&
                          (phase != RUN_PHASE_COLLISION || Physics_CurrentWorld() == nullptr);
        if (routine && runs) routine();
        // Done even after a phase that was skipped. A room code set by the phase then ends the
        // update at once, leaving out the remaining phases and the particles.
        UpdateActiveLists();
        if (Run_GetNewRoom() != -1) return;
    }
    ParticleSystem_UpdateAll();
    DebugOverlay_EndTiming();
}

void Run_UpdateCallback(void*) { Run_Update(); }

// Acts on the pending code and returns true only if the game is to stop: -100 and -400 stop it,
// -300 goes on with a load, -200 restarts the game, and 0 or more is a room to switch to.
bool Run_HandleRoomChange() {
    const int code = Run_GetNewRoom();
    if (code == -1) return false;
    if (code == -100 || code == -400) {
        Run_SetRunning(false);
        return true;
    }
    if (code == -300) {
        // The load itself was queued by game_load; the next frame body applies it.
        Run_SetNewRoom(-1);
        IO_Clear();
        return false;
    }
    if (code == -200) {
        // The code is still -200 after this, because EndRoom puts it back, and StartGame reads
        // -200 as a request for the first room.
        EndGame();
        Debug_ApplyPendingBreakpoints();
        StartGame();
        Gamepad_RepostDiscovered();
        return false;
    }
    if (code >= 0) {
        SwitchRoom(code);
        return false;
    }
    // An unknown code is dropped rather than acted on.
    Run_SetNewRoom(-1);
    return false;
}

// ---- event phases ----

// The counter is the one new instances read their creation stamp from.
int64_t Run_TakeDispatchStamp() {
    const int64_t stamp = Instance_GetDispatchStamp();
    // Raised before the walk begins. If a walk takes 5 the counter stands at 6, so an instance its
    // events create carries 6 and is skipped; the next walk takes 6 and visits it.
    Instance_SetDispatchStamp(stamp + 1);
    return stamp;
}
int64_t Run_CurrentDispatchStamp() { return Instance_GetDispatchStamp(); }

// Touching counts as inside: a box whose right side is at 0 is still in the room, one at -1 is
// not. Without a sprite or mask the position alone decides.
bool Other_InsideRoom(const InstanceGeometry& g, float w, float h) {
    if (g.hasSpriteOrMask) return g.right >= 0 && g.left <= w && g.bottom >= 0 && g.top <= h;
    return g.x >= 0 && g.x <= w && g.y >= 0 && g.y <= h;
}

// Not the opposite of Other_InsideRoom: a box from -5 to 10 is inside and crosses the boundary,
// and a box wholly outside passes this test too.
bool Other_IntersectsBoundary(const InstanceGeometry& g, float w, float h) {
    if (g.hasSpriteOrMask) return g.left < 0 || g.right > w || g.top < 0 || g.bottom > h;
    return g.x < 0 || g.x > w || g.y < 0 || g.y > h;
}

void HandleStep(int subtype) {
    const int64_t stamp = Run_TakeDispatchStamp();
    // When the world walks the list itself it is handed the stamp, since it then has to skip newer
    // instances on its own.
    if (g_world.performListed) {
        g_world.performListed(3, subtype, stamp);
        return;
    }
    ForEachListed(3, subtype, stamp, [&](CInstance* inst) { Perform(inst, 3, subtype); });
}

void HandleAlarm() {
    if (!g_world.alarms) return;
    // One stamp serves all twelve alarms, so an instance created by the code of alarm 0 does not
    // have its alarm 5 ticked in this step.
    const int64_t stamp = Run_TakeDispatchStamp();
    for (int i = 0; i < 12; ++i) {
        if (g_world.tickAlarmListed) {
            g_world.tickAlarmListed(i, stamp);
            continue;
        }
        ForEachListed(2, i, stamp, [&](CInstance* inst) {
            // The alarm is ticked before its event runs, so the event's code can set the same
            // alarm again.
            if (Alarm_Tick(&g_world.alarms(inst)[i])) Perform(inst, 2, i);
        });
    }
}

// ---- timelines ----

namespace {

// Runs the moments an instance's timeline passes in this step and moves its
// position on.
void AdvanceTimeline(CInstance* inst) {
    PathTimelineState* st = g_world.timelineState(inst);
    if (st == nullptr) return;
    // Fixed for the whole call: if a moment's code picks another timeline, the moments still due
    // are taken from this one.
    const int tl = st->timeline_index;
    if (tl < 0 || TimeLine_Find(tl) == nullptr || TimeLine_Find(tl)->GetMomentCount() < 1) return;
    // Looked up on every use: a moment's code may delete or change the timeline.
    auto firstAtOrAfter = [tl](double x) {
        const CTimeLine* t = TimeLine_Find(tl);
        return t != nullptr ? t->FirstMomentAtOrAfter(x) : 0;
    };
    auto lastAtOrBefore = [tl](double x) {
        const CTimeLine* t = TimeLine_Find(tl);
        return t != nullptr ? t->LastMomentAtOrBefore(x) : -1;
    };
    // Position and speed are read before any moment runs, so code that changes them does not alter
    // which moments this step covers.
    const float p = st->timeline_position;
    const float q = st->timelinePreviousPosition;
    const float s = st->timeline_speed;
    auto perform = [&](int moment) {
        try {
            Timeline_PerformMoment(inst, inst, tl, moment);
        } catch (const ZVTWLException& e) {
            Exception_ExitUncaught(e.value);
        }
    };
    float next = p;
    if (s > 0) {
        // With moments at 0, 5 and 10, position 4.5 and speed 1, the range ends at 5.5: indexes 1
        // up to but not including 2 run, which is the moment at 5. A moment exactly at the end
        // waits for the next step.
        const int last = firstAtOrAfter(static_cast<double>(p + s));
        for (int m = firstAtOrAfter(p); m < last; ++m) perform(m);
        next = p + s;
    } else if (s == 0) {
        // At rest the moments from the previous position up to the present one run, so a position
        // that code moved forward still triggers what it passed. Once the two are equal nothing
        // runs.
        const int last = firstAtOrAfter(p);
        for (int m = firstAtOrAfter(q); m < last; ++m) perform(m);
    } else {
        // Backwards the moments in (p + s, p] run, the mirror of [p, p + s)
        // forwards: down to the first moment after p + s, so that a moment
        // between two fractional positions is not passed over.
        const int last = lastAtOrBefore(static_cast<double>(p + s));
        // With moments at 0, 4 and 5, position 5 and speed -1, only the moment at 5 runs; the one
        // at 4 starts the next step.
        for (int m = lastAtOrBefore(p); m > last; --m) perform(m);
        next = p + s;
    }
    // The record lives as long as the instance; read it again after the code.
    st = g_world.timelineState(inst);
    if (st == nullptr) return;
    // If a moment's code set another position, that one is kept instead of the advance.
    if (st->timeline_position == p) st->timeline_position = next;
    st->timelinePreviousPosition = p;
    if (g_world.flags && (*g_world.flags(inst) & INSTANCE_FLAG_TIMELINE_LOOP) && TimeLine_Exists(st->timeline_index)) {
        const CTimeLine* t = TimeLine_Find(st->timeline_index);
        const int count = t->GetMomentCount();
        if (count > 0) {
            const float end = static_cast<float>(t->GetMomentTime(count - 1));
            // Only a position strictly past the last moment wraps. With the last moment at 10,
            // position 10 stays so that the moment can still run, while 10.5 becomes 0 and the
            // extra half is dropped.
            if (s >= 0 && st->timeline_position > end) st->timeline_position = 0;
            else if (s < 0 && st->timeline_position < 0) st->timeline_position = end;
        }
    }
}

}  // namespace

void HandleTimelines() {
    if (!g_world.timelineState || !g_world.flags) return;
    const int64_t stamp = Run_TakeDispatchStamp();
    ForEachActive([&](CInstance* inst) {
        if (Skipped(inst, stamp)) return;
        // Read at the visit, so a timeline that an earlier instance's moment started or stopped
        // counts at once.
        if (!(*g_world.flags(inst) & INSTANCE_FLAG_TIMELINE_RUNNING)) return;
        AdvanceTimeline(inst);
    });
}

// ---- time sources ----

// The real-time and call-later roots took their time in MainLoop_Iterate;
// the game root takes the frame's delta_time.
void HandleTimeSources() { TimeSource_Update(g_frameDelta); }

// ---- views ----

namespace {

// Edge i runs from corner i to the next, and the last one closes back to corner 0, so the corners
// must be filled in order round the shape first.
void SetEdges(ViewRect* r) {
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        r->edgeX[i] = r->cornerX[j] - r->cornerX[i];
        r->edgeY[i] = r->cornerY[j] - r->cornerY[i];
    }
}

// The sign of the point against edge i: negative on the inner side.
float EdgeSide(const ViewRect& r, int i, float x, float y) {
    // The inner side is negative only for corners in the order of the turned and camera
    // rectangles: for an edge from (0, 100) to (100, 100) the point (50, 50) gives -50 * 100 =
    // -5000. An upright View_Rect goes round the other way, but its marker of 0 keeps callers from
    // getting here.
    return (y - r.cornerY[i]) * r.edgeX[i] - (x - r.cornerX[i]) * r.edgeY[i];
}

// Compares against the upright bounds only, and boxes that merely touch count as overlapping.
bool BoxOverlaps(const ViewRect& r, const InstanceGeometry& g) {
    return !(g.right < static_cast<float>(r.left) || g.left > static_cast<float>(r.right) ||
             g.bottom < static_cast<float>(r.top) || g.top > static_cast<float>(r.bottom));
}

void BoxCorners(const InstanceGeometry& g, float x[4], float y[4]) {
    x[0] = g.left, y[0] = g.top;
    x[1] = g.right, y[1] = g.top;
    x[2] = g.right, y[2] = g.bottom;
    x[3] = g.left, y[3] = g.bottom;
}

}  // namespace

ViewRect View_Rect(const FrameView& v) {
    ViewRect r;
    // The upright form rounds its bounds to the nearest integer and sets marker 0, which tells the
    // view tests that the bounds alone decide.
    if (v.angle <= 0.0001f) {
        r.left = static_cast<int32_t>(std::lrint(v.x));
        r.top = static_cast<int32_t>(std::lrint(v.y));
        r.right = static_cast<int32_t>(std::lrint(v.x + v.w));
        r.bottom = static_cast<int32_t>(std::lrint(v.y + v.h));
        const float x0 = v.x, y0 = v.y, x1 = v.x + v.w, y1 = v.y + v.h;
        r.cornerX[0] = x0, r.cornerY[0] = y0;
        r.cornerX[1] = x1, r.cornerY[1] = y0;
        r.cornerX[2] = x1, r.cornerY[2] = y1;
        r.cornerX[3] = x0, r.cornerY[3] = y1;
        r.marker = 0;
        SetEdges(&r);
        return r;
    }
    const float cx = v.x + v.w / 2, cy = v.y + v.h / 2;
    const float hw = v.w / 2, hh = v.h / 2;
    // Degrees to radians, with the sign turned. A 200 by 100 view at the origin turned by 90 keeps
    // its centre (100, 50) but swaps its half sizes, so its corners span about x 50 to 150 and y
    // -50 to 150.
    const float a = -v.angle * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    // Listed in the order EdgeSide needs; before turning that is bottom left, bottom right, top
    // right, top left.
    const float dx[4] = {-hw * c + hh * s, hw * c + hh * s, hw * c - hh * s, -hw * c - hh * s};
    const float dy[4] = {hh * c + hw * s, hh * c - hw * s, -hh * c - hw * s, -hh * c + hw * s};
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        r.cornerX[i] = cx + dx[i];
        r.cornerY[i] = cy + dy[i];
        // The first corner starts all four bounds; starting from 0 would stretch the bounds of a
        // distant view to the origin.
        if (i == 0 || r.cornerX[i] < minX) minX = r.cornerX[i];
        if (i == 0 || r.cornerX[i] > maxX) maxX = r.cornerX[i];
        if (i == 0 || r.cornerY[i] < minY) minY = r.cornerY[i];
        if (i == 0 || r.cornerY[i] > maxY) maxY = r.cornerY[i];
    }
    r.left = static_cast<int32_t>(minX);
    r.top = static_cast<int32_t>(minY);
    r.right = static_cast<int32_t>(maxX);
    r.bottom = static_cast<int32_t>(maxY);
    r.marker = v.angle;
    SetEdges(&r);
    return r;
}

ViewRect View_CameraRect(int index) {
    // Views follow their cameras: the area is the camera's, turned or not,
    // and always tested as rotated. A view without a camera covers nothing.
    ViewRect r;
    // Any marker but 0 makes the view tests go on to the edges.
    r.marker = -1;
    CRoom* room = Room_GetCurrent();
    if (room == nullptr || index < 0 || index >= ROOM_VIEW_COUNT) return r;
    CCamera* camera = g_CameraManager.GetCamera(room->views[index].cameraId);
    if (camera == nullptr) return r;
    // Rebuilt before the centre and axes are read, so a camera changed since its last use gives
    // its present area.
    if (camera->IsDirty()) camera->Rebuild();
    float c[2], a[2], b[2];
    camera->GetCentreAndAxes(c, a, b);
    // With centre (100, 50), a (100, 0) and b (0, 50) the corners are (0, 100), (200, 100), (200,
    // 0) and (0, 0), the same order as a turned View_Rect.
    const float sa[4] = {-1, 1, 1, -1}, sb[4] = {1, 1, -1, -1};  // c - a + b, c + a + b, c + a - b, c - a - b
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        r.cornerX[i] = c[0] + sa[i] * a[0] + sb[i] * b[0];
        r.cornerY[i] = c[1] + sa[i] * a[1] + sb[i] * b[1];
        if (i == 0 || r.cornerX[i] < minX) minX = r.cornerX[i];
        if (i == 0 || r.cornerX[i] > maxX) maxX = r.cornerX[i];
        if (i == 0 || r.cornerY[i] < minY) minY = r.cornerY[i];
        if (i == 0 || r.cornerY[i] > maxY) maxY = r.cornerY[i];
    }
    // Truncated toward zero; a camera a script moved beyond the integer
    // range (or to NaN) gives saturated (or 0) bounds rather than undefined ones.
    auto trunc = [](float v) -> int32_t {
        if (std::isnan(v)) return 0;
        // The nearest float to 2147483647 is 2147483648, so this catches every value too large for
        // the cast.
        if (v >= 2147483647.0f) return INT32_MAX;
        if (v <= -2147483648.0f) return INT32_MIN;
        return static_cast<int32_t>(v);
    };
    r.left = trunc(minX);
    r.top = trunc(minY);
    r.right = trunc(maxX);
    r.bottom = trunc(maxY);
    SetEdges(&r);
    return r;
}

// For a box the bounds test rules out separation along the upright axes, and the edge tests along
// the view's own; only a box that passes both is in view.
bool View_Outside(const ViewRect& r, const InstanceGeometry& g) {
    if (g.hasSpriteOrMask) {
        if (!BoxOverlaps(r, g)) return true;
        if (r.marker == 0) return false;
        float x[4], y[4];
        BoxCorners(g, x, y);
        for (int e = 0; e < 4; ++e) {
            // One edge with no corner of the box on its inner side is enough to separate the two.
            // A corner exactly on the edge does not count as inner.
            bool anyInner = false;
            for (int k = 0; k < 4 && !anyInner; ++k) anyInner = EdgeSide(r, e, x[k], y[k]) < 0;
            if (!anyInner) return true;
        }
        return false;
    }
    if (g.x < static_cast<float>(r.left) || g.x > static_cast<float>(r.right) || g.y < static_cast<float>(r.top) ||
        g.y > static_cast<float>(r.bottom))
        return true;
    if (r.marker == 0) return false;
    // A point must lie strictly inside all four edges; on a turned view, a point on an edge is
    // outside.
    for (int e = 0; e < 4; ++e)
        if (!(EdgeSide(r, e, g.x, g.y) < 0)) return true;
    return false;
}

// An instance without a sprite or mask has no box to cross an edge with, so it is never on the
// boundary.
bool View_OnBoundary(const ViewRect& r, const InstanceGeometry& g) {
    if (!g.hasSpriteOrMask || !BoxOverlaps(r, g)) return false;
    if (r.marker == 0) {
        // Reaching the edge already counts as being on it: in a view from 0 to 100, a box starting
        // at 0 is on the boundary and one starting at 1 may be inside.
        const bool strictlyInside = g.right < static_cast<float>(r.right) && g.left > static_cast<float>(r.left) &&
                                    g.bottom < static_cast<float>(r.bottom) && g.top > static_cast<float>(r.top);
        return !strictlyInside;
    }
    float x[4], y[4];
    BoxCorners(g, x, y);
    bool allInner = true;
    for (int e = 0; e < 4; ++e) {
        bool allOuter = true;
        for (int k = 0; k < 4; ++k) {
            const float side = EdgeSide(r, e, x[k], y[k]);
            if (side < 0) allOuter = false;
            // A corner exactly on a turned edge does not clear this, so a box touching that edge
            // from within still counts as inside, unlike in the upright case.
            if (side > 0) allInner = false;
        }
        if (allOuter) return false;  // wholly beyond this edge
    }
    return !allInner;
}

// Runs Outside Room, the room boundary test and the two view tests as separate walks. Each takes
// its own stamp, so an instance created by one walk's events can be visited by the next.
void HandleOther() {
    if (!HasRoom() || !g_world.geometry) return;
    const float w = g_world.roomWidth ? static_cast<float>(g_world.roomWidth()) : 0.0f;
    const float h = g_world.roomHeight ? static_cast<float>(g_world.roomHeight()) : 0.0f;
    int64_t stamp = Run_TakeDispatchStamp();
    ForEachListed(7, 0, stamp, [&](CInstance* inst) {
        InstanceGeometry g;
        if (!g_world.geometry(inst, &g)) return;
        uint32_t* flags = g_world.flags ? g_world.flags(inst) : nullptr;
        // The flag makes Outside Room fire once per departure: it is set after the event and
        // cleared when the instance is back inside. Without flags the event repeats every step.
        if (Other_InsideRoom(g, w, h)) {
            if (flags) *flags &= ~RUN_FLAG_OUTSIDE_ROOM;
            return;
        }
        if (!flags || !(*flags & RUN_FLAG_OUTSIDE_ROOM)) Perform(inst, 7, 0);
        // The event may have destroyed or changed the instance's flags; re-read them.
        flags = g_world.flags ? g_world.flags(inst) : nullptr;
        if (flags) *flags |= RUN_FLAG_OUTSIDE_ROOM;
    });
    stamp = Run_TakeDispatchStamp();
    ForEachListed(7, 1, stamp, [&](CInstance* inst) {
        InstanceGeometry g;
        if (g_world.geometry(inst, &g) && Other_IntersectsBoundary(g, w, h)) Perform(inst, 7, 1);
    });

    // Views: the rectangles of the enabled room's visible views are taken
    // first, then Outside View for each of them, then Boundary View for each.
    if (!g_world.viewsEnabled || !g_world.view || !g_world.viewsEnabled()) return;
    ViewRect rects[8];
    bool shown[8] = {};
    for (int v = 0; v < 8; ++v) {
        FrameView view;
        if (!g_world.view(v, &view) || !view.visible) continue;
        shown[v] = true;
        // Kept for both loops below, so an event that moves a view does not change this step's
        // tests.
        rects[v] = g_gameSpeedMode ? View_CameraRect(v) : View_Rect(view);
    }
    for (int v = 0; v < 8; ++v) {
        if (!shown[v]) continue;
        stamp = Run_TakeDispatchStamp();
        // The view number is added to the subtype: view 3 performs 43 here and 53 in the boundary
        // loop.
        ForEachListed(7, 40 + v, stamp, [&](CInstance* inst) {
            InstanceGeometry g;
            if (g_world.geometry(inst, &g) && View_Outside(rects[v], g)) Perform(inst, 7, 40 + v);
        });
    }
    for (int v = 0; v < 8; ++v) {
        if (!shown[v]) continue;
        stamp = Run_TakeDispatchStamp();
        ForEachListed(7, 50 + v, stamp, [&](CInstance* inst) {
            InstanceGeometry g;
            if (g_world.geometry(inst, &g) && View_OnBoundary(rects[v], g)) Perform(inst, 7, 50 + v);
        });
    }
}

// Refused subtypes make Event_DispatchAsync return before it tells the sequences or takes a stamp:
// 75 and 80 pass, 65 and 77 do not.
bool Event_AsyncSubtypeDispatched(int subtype) {
    return subtype >= 60 && subtype <= 80 && subtype != 65 && !(subtype >= 76 && subtype <= 79);
}

// Takes any subtype and tells no sequences, unlike Event_DispatchAsync. Both go through
// performUngated, so without that function no instance gets the event.
void Event_PerformBroadcast(int subtype) {
    const int64_t stamp = Run_TakeDispatchStamp();
    ForEachListed(7, subtype, stamp, [&](CInstance* inst) {
        if (g_world.performUngated) g_world.performUngated(inst, inst, 7, subtype);
    });
}

void Event_DispatchAsync(int subtype) {
    if (!Event_AsyncSubtypeDispatched(subtype)) return;
    SequenceManager::PerformLayerEvent(Sequence_CurrentRoom(), 7, subtype);
    const int64_t stamp = Run_TakeDispatchStamp();
    ForEachListed(7, subtype, stamp, [&](CInstance* inst) {
        if (g_world.performUngated) g_world.performUngated(inst, inst, 7, subtype);
    });
}

// ---- game and room lifecycle ----

void Run_Start() {
    ++g_starts;
    // A game already running is not started again, but its clocks and frame counts are still
    // reset.
    if (!Run_IsRunning()) {
        Run_SetRunning(true);
        StartGame();
    }
    g_debuggerWait = false;
    const int64_t now = Timing_Time();
    // Set after StartGame, so loading the first room is not counted as work by the first
    // iteration.
    g_waitEnd = now;
    g_measuredFps = 0;
    g_framesThisSecond = 0;
    g_secondStart = now;
    DebugConsole->Output("**********************************.\n");
    DebugConsole->Output("Entering main loop.\n");
    DebugConsole->Output("**********************************.\n");
    g_frameBodyStart = Timing_Time();
}

void StartGame() {
    EffectsManager::Init();
    // The extension files' initialisation functions; a failure enters no room.
    if (!Extension_Initialize()) return;
    int code = Run_GetNewRoom();
    if (code == -100 || code == -400) {
        DebugConsole->Output("Game ended before loading first room\n");
        Run_SetRunning(false);
        return;
    }
    if (code == -300) {
        // A load asked for before the first room: the game starts as usual
        // and the first frame body applies the queued load.
        code = -1;
    }
    // Only "stay" and "restart" fall back to the first room; a room number already pending is
    // entered instead.
    if (code == -1 || code == -200) code = g_world.firstRoom ? g_world.firstRoom() : -1;
    if (code < 0) return;  // no room to enter: the first iteration ends the game
    DebugConsole->Output("About to startroom\n");
    StartRoom(code, true);
    // The first room's own code may have asked for another. One switch is made here; a further
    // request stays pending until the first frame ends.
    if (Run_GetNewRoom() >= 0) SwitchRoom(Run_GetNewRoom());
}

bool StartRoom(int index, bool starting) {
    // Cleared before any event runs, so that a room change asked for by the creation code is still
    // pending on return.
    Run_SetNewRoom(-1);
    if (starting) IO_Clear();
    if (!g_world.enterRoom) return false;
    const bool isNew = g_world.enterRoom(index, starting);
    // The tree starts from the room's instances; no object counts as queried.
    Collision_RebuildTree(true);
    if (isNew && g_world.createdInstances) {
        CInstance** list = nullptr;
        const int count = g_world.createdInstances(&list);
        for (int i = 0; i < count; ++i) {
            CInstance* inst = list[i];
            if (!inst) continue;  // gone before its turn
            uint32_t* flags = g_world.flags ? g_world.flags(inst) : nullptr;
            // The mark works once: it is removed, and the instance gets none of the creation
            // events or code.
            if (flags && (*flags & INSTANCE_FLAG_SKIP_CREATE)) {
                *flags &= ~INSTANCE_FLAG_SKIP_CREATE;
                continue;
            }
            // The creation code of an earlier instance may have destroyed this one.
            if (flags && (*flags & INSTANCE_FLAGS_GONE)) continue;
            // The order lets each stage build on the one before: pre-creation values exist when
            // event 0 runs, and the creation code can override what that event set.
            Perform(inst, 14, 0);
            if (g_world.runPreCreationCode) g_world.runPreCreationCode(inst);
            Perform(inst, 0, 0);
            if (g_world.runCreationCode) g_world.runCreationCode(inst);
            flags = g_world.flags ? g_world.flags(inst) : nullptr;
            if (flags) *flags |= INSTANCE_FLAG_CREATED;
        }
    }
    UpdateActiveLists();
    // Done after each stage, so instances destroyed in one stage are cleared away before the next
    // events go out.
    RemoveMarked(false);
    if (starting) {
        PerformAll(7, 2);
        UpdateActiveLists();
        RemoveMarked(false);
    }
    if (isNew && g_world.runRoomCreationCode) g_world.runRoomCreationCode();
    FX_CallLayerEffectMethod("room_start", nullptr, false);
    PerformAll(7, 4);
    UpdateActiveLists();
    RemoveMarked(false);
    return isNew;
}

void EndRoom(bool ending) {
    if (!HasRoom()) return;
    UpdateActiveLists();
    RemoveMarked(true);
    // Set aside while the leaving events run and restored afterwards, so a room change those
    // events ask for is dropped and the one under way goes on.
    const int saved = Run_GetNewRoom();
    Run_SetNewRoom(-1);
    FX_CallLayerEffectMethod("room_end", nullptr, false);
    PerformAll(7, 5);
    UpdateActiveLists();
    RemoveMarked(true);
    // Performed after the room's own closing event and before leaveRoom, while the instances are
    // still there to receive it.
    if (ending) {
        PerformAll(7, 3);
        if (g_world.cleanUpPersistent) g_world.cleanUpPersistent();
        UpdateActiveLists();
        RemoveMarked(true);
    }
    Run_SetNewRoom(saved);
    if (g_world.leaveRoom) g_world.leaveRoom(ending);
    // A kept room's instances stay out of the tree until it is entered again.
    Collision_ResetTree();
}

bool SwitchRoom(int index) {
    if (g_gameSpeedMode && g_GameDataFile.debuggerOff == 0) {
        DebugConsole->Output("Room switch from %s to %s\n", Room_GetName(Room_GetCurrentIndex()), Room_GetName(index));
        Debug_AddConsoleLine(2, "Room switch from %s to %s", Room_GetName(Room_GetCurrentIndex()), Room_GetName(index));
    }
    // A restart the debugger asked for ends with the room change.
    Debug_ApplyPendingBreakpoints();
    EndRoom(false);
    return StartRoom(index, false);
}

void EndGame() {
    ++g_ends;
    try {
        // The room is left first, because its closing events may still use extensions, sounds and
        // other rooms.
        EndRoom(true);
        // A failing finalisation function skips the remaining resets.
        if (!Extension_Finalize()) return;
        // Every voice stops at once when the game ends.
        Audio_StopAll(true);
        EffectsManager::Shutdown();
        if (g_world.deleteAllRooms) g_world.deleteAllRooms();
        // No instance is left: the next game's are stamped from 0 again, as
        // a first game's are.
        Instance_SetDispatchStamp(0);
        Room_SetCurrentName(nullptr);
        Collision_ResetTree();
        // The next game starts from the default render and sampler states.
        RenderStateManager::Reset();
        // The next game starts with the default font, alignment and draw colour.
        GR_Text_ResetState();
        // Comes after the rooms are deleted, so what only they held can be collected.
        GC_Collect(4);
    } catch (const ZVTWLException& e) {
        // The game is ending: nothing is left to catch it.
        Exception_ExitUncaught(e.value);
    }
}

// ---- settings and state ----

void Run_ResetState() {
    // Clears requests and run states only; the pacing, game speed mode, draw switch and frame
    // function keep their values.
    Run_SetNewRoom(-1);
    g_quitReceived = false;
    g_debuggerWait = false;
    g_frozen = false;
    g_pauseRequested = false;
    g_pauseRegistered = false;
    TimeSource_ResetAll();
    Game_ResetLoadQueue();
}

// Callers change the settings in place, and the next iteration reads them.
FramePacing& Run_Pacing() { return g_pacing; }
int32_t Run_GetSwapInterval() { return g_swapInterval; }
int32_t Run_GetTargetFrameRate() { return g_targetRate; }
// The frame count of the last finished second, so it stays 0 after Run_Start until the clock
// enters a new second.
int32_t Run_GetMeasuredFps() { return g_measuredFps; }
int64_t Run_GetDeltaTime() { return g_frameDelta; }
int32_t Run_GetFrameCounter() { return g_frameCounter; }
void Run_SetFrameCounter(int32_t value) { g_frameCounter = value; }
int64_t Run_GetLockGeneration() { return g_lockGeneration; }
void Run_SetGameSpeedMode(bool on) { g_gameSpeedMode = on; }
bool Run_GetGameSpeedMode() { return g_gameSpeedMode; }
void Run_SetDrawEnabled(bool on) { g_drawEnabled = on; }
bool Run_GetDrawEnabled() { return g_drawEnabled; }
// While on, iterations still wait and tick the audio but run no frame.
void Run_SetDebuggerWait(bool on) { g_debuggerWait = on; }
// Takes effect at the end of a frame, not at once.
void Run_SetQuitReceived(bool on) { g_quitReceived = on; }
void Run_SetFrozen(bool frozen) { g_frozen = frozen; }
void Run_SetFrameFunction(RunFrameFunction function) { g_frameFunction = function; }
void* Run_GetFrameFunctionArg() { return &g_frameFunctionArg; }
void Run_SetFrameNumber(int64_t frame) { g_frameNumber = frame; }
int64_t Run_GetFrameNumber() { return g_frameNumber; }
void Run_SetConfirmedFrame(int64_t frame) { g_confirmedFrame = frame; }
int64_t Run_GetConfirmedFrame() { return g_confirmedFrame; }
void Run_SetRollbackMode(int32_t mode) { g_rollbackMode = mode; }
int32_t Run_GetRollbackMode() { return g_rollbackMode; }

// Totals since the program began; neither a restart nor Run_ResetState sets them back.
int MainLoop_StartCount() { return g_starts; }
int MainLoop_IterateCount() { return g_iterations; }
int MainLoop_EndGameCount() { return g_ends; }
