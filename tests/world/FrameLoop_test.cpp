// The frame loop over a small scripted world: pacing on a manual clock, the
// order of the phases, early exit on a room change, event phases and the
// room lifecycle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/GC.h"
#include "core/Timing.h"
#include "graphics/Draw_Frame.h"
#include "platform/Clock.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"
#include "script/Exception.h"

namespace FrameLoop_test {

namespace {

// Stands in for an engine instance. The frame loop holds it only as an opaque CInstance pointer
// and must reach its data through the hooks from MakeHooks; reading a CInstance member through
// such a pointer would read the wrong memory.
struct FakeInst {
    std::string name;
    uint32_t flags = 0;
    int64_t stamp = 0;
    // A countdown per alarm number, where -1 means off. The array has no initialiser of its own,
    // so the constructor has to fill it, or the alarm phase would count down garbage.
    int32_t alarms[12];
    InstanceGeometry geo;
    float imageIndex = 0, imageSpeed = 0, imageNumber = 1;
    bool steps = true;  // listed for the step events
    // Returned by the stepMotion hook. True makes the loop perform event 7,8 on the instance
    // before its speed is applied.
    bool pathEnds = false;  // its path ends in the next movement
    float x = 0, hspeed = 0;
    FakeInst() {
        for (int32_t& a : alarms) a = -1;
    }
};

// H and F are inverse casts. The pointer survives the round trip unchanged, but the result of H
// must never be dereferenced as a CInstance.
CInstance* H(FakeInst* f) { return reinterpret_cast<CInstance*>(f); }
FakeInst* F(CInstance* i) { return reinterpret_cast<FakeInst*>(i); }

// One scripted world: rooms are lists of instance names; events are logged
// as "name:type,subtype" and may run an action.
struct World {
    // Owns the instances, while active and created hold plain pointers into it. Entering a room
    // empties those two lists but not this one, so pointers a test took in an earlier room stay
    // valid as long as the world.
    std::vector<std::unique_ptr<FakeInst>> all;
    std::vector<FakeInst*> active;
    std::vector<CInstance*> created;
    std::vector<std::vector<std::string>> rooms;
    // One mark per room, indexed by enterRoom without a range check, so it must have the same
    // length as rooms. Start sizes it before the game starts.
    std::vector<bool> entered;
    int current = -1;
    int speed = 30;
    std::vector<std::string> log;
    // A plain function pointer, so the actions are lambdas without captures and reach the test
    // through g_w or static variables. The first argument is null for events sent through
    // performAll, so an action has to test it before using it.
    void (*onEvent)(FakeInst*, int, int) = nullptr;

    FakeInst* Make(const std::string& name) {
        all.push_back(std::make_unique<FakeInst>());
        FakeInst* f = all.back().get();
        f->name = name;
        // Marks when the instance was made, as the creationStamp hook reports it to the loop.
        // Run_SetWorld and the clock play no part in it; the value is whatever dispatch stamp is
        // current.
        f->stamp = Run_CurrentDispatchStamp();
        active.push_back(f);
        return f;
    }
};
// The world the hooks work on. They cannot capture anything, so this must be set before the first
// hook is called and stay set until the hooks are replaced.
World* g_w = nullptr;

// Visits the instances that were active when the walk began. One that an event adds during the
// walk waits for the next walk, and the growing vector cannot invalidate this loop.
void Walk(InstanceVisitor visit, void* ctx) {
    std::vector<FakeInst*> copy = g_w->active;  // the list may grow while walking
    for (FakeInst* f : copy) visit(H(f), ctx);
}

FrameWorld MakeHooks() {
    FrameWorld w;
    w.hasRoom = [] { return g_w->current >= 0; };
    w.roomSpeed = [] { return g_w->speed; };
    w.setRoomSpeed = [](int s) { g_w->speed = s; };
    w.roomWidth = [] { return 100; };
    w.roomHeight = [] { return 50; };
    w.firstRoom = [] { return g_w->rooms.empty() ? -1 : 0; };
    // Returns true only on the first entry to a room. The log entry is written before the
    // instances are made, and the previous room's instances drop out of both lists although the
    // world still owns them.
    w.enterRoom = [](int index, bool) {
        g_w->current = index;
        g_w->log.push_back("enter " + std::to_string(index));
        const bool isNew = !g_w->entered[index];
        g_w->entered[index] = true;
        g_w->active.clear();
        g_w->created.clear();
        for (const std::string& n : g_w->rooms[index]) g_w->created.push_back(H(g_w->Make(n)));
        return isNew;
    };
    // Hands out the vector's own storage, valid until the next enterRoom refills it. Make adds to
    // active and not to created, so an event that makes an instance does not move this array.
    w.createdInstances = [](CInstance*** out) {
        *out = g_w->created.data();
        return static_cast<int>(g_w->created.size());
    };
    w.runPreCreationCode = [](CInstance* i) { g_w->log.push_back(F(i)->name + ":precode"); };
    w.runCreationCode = [](CInstance* i) { g_w->log.push_back(F(i)->name + ":code"); };
    w.runRoomCreationCode = [] {
        g_w->log.push_back("roomcode");
        return true;
    };
    w.cleanUpPersistent = [] { g_w->log.push_back("cleanup"); };
    w.leaveRoom = [](bool ending) { g_w->log.push_back(ending ? "leave end" : "leave"); };
    // Only the current room goes back to -1, which makes hasRoom false. The room lists and the
    // entered marks stay, so room 0 can be entered again, though enterRoom then returns false.
    w.deleteAllRooms = [] { g_w->current = -1; };
    w.forEachActive = Walk;
    // The steps flag filters event type 3 alone; for other types each active instance counts as
    // listed. Like Walk, it goes through a copy taken beforehand.
    w.forEachListed = [](int type, int, InstanceVisitor visit, void* ctx) {
        std::vector<FakeInst*> copy = g_w->active;
        for (FakeInst* f : copy)
            if (type != 3 || f->steps) visit(H(f), ctx);
    };
    // Gives the address of the flags, so bits the loop sets or clears, such as
    // INSTANCE_FLAG_CREATED, show up in the fake and can be checked by the tests.
    w.flags = [](CInstance* i) { return &F(i)->flags; };
    w.creationStamp = [](CInstance* i) { return F(i)->stamp; };
    w.alarms = [](CInstance* i) { return F(i)->alarms; };
    w.geometry = [](CInstance* i, InstanceGeometry* g) {
        *g = F(i)->geo;
        return true;
    };
    // The image index goes out by address because the loop writes the advanced value back; speed
    // and image count are plain copies.
    w.animation = [](CInstance* i, InstanceAnimation* a) {
        a->imageIndex = &F(i)->imageIndex;
        a->imageSpeed = F(i)->imageSpeed;
        a->imageNumber = F(i)->imageNumber;
        return true;
    };
    // The event is logged before its action runs, so an outer event stands in the log ahead of
    // anything its action causes.
    w.perform = [](CInstance* self, CInstance*, int type, int subtype) {
        g_w->log.push_back(F(self)->name + ":" + std::to_string(type) + "," + std::to_string(subtype));
        if (g_w->onEvent) g_w->onEvent(F(self), type, subtype);
    };
    w.stepMotion = [](CInstance* i) { return F(i)->pathEnds; };
    w.applySpeed = [](CInstance* i) {
        F(i)->x += F(i)->hspeed;
        // The speed is cut to a whole number for the log only: 0.5 is logged as "move 0" while x
        // still moves by 0.5.
        g_w->log.push_back(F(i)->name + ":move " + std::to_string(static_cast<int>(F(i)->hspeed)));
    };
    // Logs with the word "async" and runs no action, so a test can tell an ungated dispatch from
    // one that went through perform.
    w.performUngated = [](CInstance* self, CInstance*, int type, int subtype) {
        g_w->log.push_back(F(self)->name + ":async " + std::to_string(type) + "," + std::to_string(subtype));
    };
    // Writes a single "all:" entry instead of one per instance, which lets tests find room-wide
    // events such as Room End (7,5) with one exact string.
    w.performAll = [](int type, int subtype) {
        g_w->log.push_back("all:" + std::to_string(type) + "," + std::to_string(subtype));
        if (g_w->onEvent) g_w->onEvent(nullptr, type, subtype);
    };
    return w;
}

class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_w = &world;
        Run_SetWorld(MakeHooks());
        // Phase functions are global, so one installed by an earlier test would still run here.
        // Null does not switch the frame's work off: with nothing installed, Run_Update still
        // moves and animates the instances.
        for (int p = RUN_PHASE_BEGIN_STEP; p <= RUN_PHASE_LAST; ++p) Run_SetPhase(p, nullptr);
        Run_SetNewRoom(-1);
        Run_SetRunning(false);
        Run_SetGameSpeedMode(false);
        Run_SetFrozen(false);
        Run_SetDrawEnabled(true);
        Clock_SetSource(&clock);
        Timing_SetSleepMargin(0);
        // Each read moves the manual clock on by one microsecond, so code that waits by polling
        // the clock gets to its end without real time passing.
        clock.SetStepPerRead(1);
        Run_Pacing() = FramePacing{};
    }
    void TearDown() override {
        Run_SetWorld(FrameWorld{});
        // The fake world's game never ends: the dispatch stamps its frames
        // took go back to 0 as a game's end puts them.
        Instance_SetDispatchStamp(0);
        // The collector's thread sleeps on the installed clock: it stops first.
        GC_StopThread();
        Clock_SetSource(nullptr);
        Timing_SetSleepMargin(10);
        Run_SetRunning(false);
        Run_SetNewRoom(-1);
        g_w = nullptr;
    }
    // Starts the game in the given rooms and clears the log.
    void Start(std::vector<std::vector<std::string>> rooms) {
        world.rooms = std::move(rooms);
        // Must come before Run_Start, which enters the first room and so reads these marks.
        world.entered.assign(world.rooms.size(), false);
        // The events of the start remain in the log afterwards. GameStartEventOrder compares
        // exactly those, and a test that wants only later entries clears the log itself.
        Run_Start();
    }
    // Gives the position of the first match, so order checks compare first occurrences. A missing
    // entry fails the test at once and yields the log's size, which keeps the comparison harmless.
    size_t IndexOf(const std::string& entry) {
        for (size_t i = 0; i < world.log.size(); ++i)
            if (world.log[i] == entry) return i;
        ADD_FAILURE() << "missing " << entry;
        return world.log.size();
    }
    World world;
    ManualClock clock{5000000};
};

// The sleep is one second divided by the rate, less the work already done, kept between 0 and
// 1000000. At rate 60 a frame is 16666: work of 6666 leaves 10000 and work of 20000 leaves 0. Rate
// 0 gives the same as rate 1, and work of -5000000 would give six seconds without the cap.
TEST(FramePacing, SleepTimeTable) {
    struct Case {
        int32_t rate;
        int64_t work;
        int64_t sleep;
    } cases[] = {
        {60, 0, 16666},      {60, 6666, 10000}, {60, 20000, 0},   {50, 1000, 19000},
        {1, 0, 1000000},     {0, 0, 1000000},   {1, -5000000, 1000000},  // capped at one second
        {30, 33333, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MainLoop_SleepTime(c.rate, c.work), c.sleep) << c.rate << " " << c.work;
}

// Vblank pacing needs the refresh rate to be a near-whole multiple of the frame rate: 120/60 gives
// interval 2 and 59.94/60 still counts as 1, while 60/50 = 1.2 and 144/60 = 2.4 are refused. So is
// 300/60, although 5 is whole.
TEST(FramePacing, VblankIntervalTable) {
    struct Case {
        float refresh;
        int32_t rate, start;
        bool paced;
        int32_t interval;
    } cases[] = {
        {60, 60, 1, true, 1},   {60, 60, 0, true, 1},     {120, 60, 1, true, 2}, {60, 50, 1, false, -1},
        {144, 60, 1, false, -1}, {59.94f, 60, 1, true, 1}, {60, 30, 0, true, 2}, {300, 60, 1, false, -1},
        {60, 120, 3, false, -1},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that a refused ratio leaves the output untouched.
        int32_t interval = -1;
        EXPECT_EQ(MainLoop_VblankInterval(c.refresh, c.rate, c.start, &interval), c.paced) << c.refresh << "/" << c.rate;
        EXPECT_EQ(interval, c.interval) << c.refresh << "/" << c.rate;
    }
}

TEST_F(FrameLoopTest, RoomSpeedZeroIsRaisedAndPacesOneFramePerSecond) {
    Start({{"a"}});
    world.speed = 0;
    Run_Pacing().timingMethod = 0;  // sleep-based pacing
    const int64_t before = clock.Peek();
    EXPECT_EQ(MainLoop_Iterate(), 1);
    EXPECT_EQ(world.speed, 1);
    EXPECT_EQ(Run_GetTargetFrameRate(), 1);
    // The wait spends the whole second, and no more than the reads add.
    EXPECT_GE(clock.Peek() - before, 999000);
    // The room above one second covers about 10000 clock reads of one microsecond each.
    EXPECT_LT(clock.Peek() - before, 1010000);
}

TEST_F(FrameLoopTest, VblankPacingSkipsTheSleepAndSleepPacingDoesNot) {
    Start({{"a"}});
    world.speed = 60;
    Run_Pacing().refreshRate = 60.0f;
    int64_t before = clock.Peek();
    MainLoop_Iterate();
    EXPECT_EQ(Run_GetSwapInterval(), 1);
    // A frame at speed 60 lasts 16666, so under 1000 means that nothing slept. At speed 50 the
    // frame is 20000, and the check below expects at least 15000 of it to be spent.
    EXPECT_LT(clock.Peek() - before, 1000);
    world.speed = 50;  // ratio 1.2: the loop sleeps
    before = clock.Peek();
    MainLoop_Iterate();
    EXPECT_GE(clock.Peek() - before, 15000);
}

TEST_F(FrameLoopTest, PhasesRunInOrderWithListUpdatesAfterEach) {
    static std::vector<std::pair<int, int64_t>> seen;
    seen.clear();
    Start({{"a"}});
// The phase number is pasted in as a constant, which keeps each lambda free of captures. Every
// phase records how many list updates were complete when it began.
#define REC(p) Run_SetPhase(p, [] { seen.push_back({p, UpdateActiveLists_Count()}); })
    REC(3); REC(4); REC(5); REC(6); REC(7); REC(8); REC(9); REC(10); REC(11); REC(12); REC(13); REC(14); REC(15); REC(16);
#undef REC
    world.active[0]->flags |= INSTANCE_FLAG_TIMELINE_RUNNING;
    const int64_t lists = UpdateActiveLists_Count();
    Run_Update();
    ASSERT_EQ(seen.size(), 14u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, static_cast<int>(i) + 3);
        // One update follows each phase, so the phase at position i sees i of them: phase 3 sees
        // none and phase 16 sees 13. The fourteenth comes after the last phase.
        EXPECT_EQ(seen[i].second, lists + static_cast<int64_t>(i)) << "phase " << seen[i].first;
    }
    EXPECT_EQ(UpdateActiveLists_Count(), lists + 14);

    // Without a running timeline the timeline phase is skipped, its list update is not.
    world.active[0]->flags = 0;
    seen.clear();
    Run_Update();
    ASSERT_EQ(seen.size(), 13u);
    EXPECT_EQ(seen[2].first, RUN_PHASE_TIME_SOURCES);
    // Two frames of 14 updates each, although only 13 phase functions ran in the second.
    EXPECT_EQ(UpdateActiveLists_Count(), lists + 28);
}

TEST_F(FrameLoopTest, RoomChangeDuringStepSkipsTheRestOfTheFrame) {
    static std::vector<int> seen;
    seen.clear();
    Start({{"a"}, {"b"}});
    world.log.clear();
    Run_SetPhase(RUN_PHASE_STEP, [] { Run_SetNewRoom(1); });
    Run_SetPhase(RUN_PHASE_MOVEMENT, [] { seen.push_back(RUN_PHASE_MOVEMENT); });
    Run_SetPhase(RUN_PHASE_END_STEP, [] { seen.push_back(RUN_PHASE_END_STEP); });
    // These counters carry on from earlier tests, so they are compared with their values here and
    // not with 0.
    const int draws = Draw_RoomDrawCount(), counter = Run_GetFrameCounter(), presents = Draw_PresentCount();
    Run_SetRunning(true);
    MainLoop_Iterate();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(Draw_RoomDrawCount(), draws);
    EXPECT_EQ(Run_GetFrameCounter(), counter);
    EXPECT_EQ(Draw_PresentCount(), presents);  // only waited while the switch was pending
    // The switch ran at the end of the frame: Room End, then the new room.
    EXPECT_EQ(world.current, 1);
    EXPECT_LT(IndexOf("all:7,5"), IndexOf("enter 1"));
    EXPECT_LT(IndexOf("enter 1"), IndexOf("b:0,0"));
    EXPECT_LT(IndexOf("b:0,0"), IndexOf("all:7,4"));
    EXPECT_EQ(Run_GetNewRoom(), -1);

    // A normal frame draws, scrolls and counts.
    Run_SetPhase(RUN_PHASE_STEP, nullptr);
    MainLoop_Iterate();
    EXPECT_EQ(Draw_RoomDrawCount(), draws + 1);
    EXPECT_EQ(Run_GetFrameCounter(), counter + 1);
    EXPECT_EQ(Draw_PresentCount(), presents + 1);
}

TEST_F(FrameLoopTest, GameStartEventOrder) {
    Start({{"a", "b"}});
    // Each instance gets PreCreate (14,0), its pre-creation code, Create (0,0) and its creation
    // code before the next instance begins. Game Start (7,2), the room's creation code and Room
    // Start (7,4) follow once all are done.
    const std::vector<std::string> expected = {"enter 0", "a:14,0", "a:precode", "a:0,0", "a:code", "b:14,0",
                                               "b:precode", "b:0,0", "b:code", "all:7,2", "roomcode", "all:7,4"};
    EXPECT_EQ(world.log, expected);
    EXPECT_TRUE(Run_IsRunning());
    for (FakeInst* f : world.active) EXPECT_TRUE(f->flags & INSTANCE_FLAG_CREATED);
}

TEST_F(FrameLoopTest, CarriedAndRemovedInstancesGetNoCreateEvents) {
    // Rooms whose instances arrive flagged: one carried in, one already destroyed.
    Start({{"a"}, {"c", "d", "e"}});
    world.log.clear();
    world.onEvent = nullptr;
    FrameWorld hooks = MakeHooks();
    // Flags must be set between making the instances and the loop's look at them, so the hook
    // itself is replaced. It takes over from the normal one only after Start has entered room 0.
    hooks.enterRoom = [](int index, bool) {
        g_w->current = index;
        g_w->active.clear();
        g_w->created.clear();
        for (const std::string& n : g_w->rooms[index]) g_w->created.push_back(H(g_w->Make(n)));
        F(g_w->created[0])->flags |= INSTANCE_FLAG_SKIP_CREATE;
        F(g_w->created[1])->flags |= 0x100000;
        return true;
    };
    Run_SetWorld(hooks);
    SwitchRoom(1);
    for (const std::string& e : world.log) {
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the entry belongs to instance c.
        EXPECT_EQ(e.rfind("c:", 0), std::string::npos) << e;
        EXPECT_EQ(e.rfind("d:", 0), std::string::npos) << e;
    }
    EXPECT_LT(IndexOf("e:0,0"), IndexOf("all:7,4"));
    EXPECT_FALSE(world.active[0]->flags & INSTANCE_FLAG_SKIP_CREATE);  // cleared for the next start
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "all:7,2"), 0);  // no Game Start on a switch
}

TEST_F(FrameLoopTest, RoomGotoInCreateOfFirstRoomSwitchesAtOnce) {
    // Installed before Start because the Create events run inside it. The name check keeps b's
    // Create from asking for room 1 again.
    world.onEvent = [](FakeInst* f, int type, int) {
        if (f && f->name == "a" && type == 0) Run_SetNewRoom(1);
    };
    Start({{"a"}, {"b"}});
    EXPECT_EQ(world.current, 1);
    EXPECT_LT(IndexOf("a:0,0"), IndexOf("all:7,5"));  // the first room ended
    EXPECT_LT(IndexOf("all:7,5"), IndexOf("b:0,0"));
    EXPECT_EQ(Run_GetNewRoom(), -1);
}

TEST_F(FrameLoopTest, RoomChangeCodes) {
    Start({{"a"}});
    world.log.clear();
    Run_SetNewRoom(-1);
    // The result tells whether the game is over: false for no change, a restart (-200) or a load
    // (-300), true for -100 and -400.
    EXPECT_FALSE(Run_HandleRoomChange());
    EXPECT_TRUE(world.log.empty());

    // Restart: Room End and Game End on the way out, a fresh first room.
    Run_SetNewRoom(-200);
    EXPECT_FALSE(Run_HandleRoomChange());
    EXPECT_LT(IndexOf("all:7,5"), IndexOf("all:7,3"));
    EXPECT_LT(IndexOf("all:7,3"), IndexOf("cleanup"));
    EXPECT_LT(IndexOf("leave end"), IndexOf("enter 0"));
    EXPECT_LT(IndexOf("enter 0"), IndexOf("all:7,2"));
    EXPECT_TRUE(Run_IsRunning());

    for (int code : {-100, -400}) {
        // Handling the previous code switched running off, so it is switched on again to show that
        // each code does this by itself.
        Run_SetRunning(true);
        Run_SetNewRoom(code);
        EXPECT_TRUE(Run_HandleRoomChange()) << code;
        EXPECT_FALSE(Run_IsRunning()) << code;
    }
    Run_SetNewRoom(-300);
    EXPECT_FALSE(Run_HandleRoomChange());
    EXPECT_EQ(Run_GetNewRoom(), -1);
}

// A load request at the end of a frame only clears the request (the load
// itself is queued and applied by the next frame body); before the first
// room the game starts in its first room as usual.
TEST_F(FrameLoopTest, ALoadRequestLeavesTheRoomToTheQueuedLoad) {
    Start({{"a"}, {"b"}});
    world.log.clear();
    Run_SetRunning(true);
    Run_SetNewRoom(-300);
    EXPECT_FALSE(Run_HandleRoomChange());
    EXPECT_EQ(Run_GetNewRoom(), -1);
    EXPECT_TRUE(Run_IsRunning());
    EXPECT_EQ(world.current, 0);
    EXPECT_TRUE(world.log.empty());  // no room was left or entered

    // Asked for before the first room (a global-init script).
    EndGame();
    Run_SetRunning(false);
    world.log.clear();
    // The start must not take the pending code for a room number: it still enters room 0 and sends
    // Game Start.
    Run_SetNewRoom(-300);
    Run_Start();
    EXPECT_TRUE(Run_IsRunning());
    EXPECT_EQ(world.current, 0);
    EXPECT_LT(IndexOf("enter 0"), IndexOf("all:7,2"));
}

TEST_F(FrameLoopTest, RoomEndEventsRunWhileAChangeIsPending) {
    static int seenCode;
    world.onEvent = [](FakeInst*, int type, int subtype) {
        if (type == 7 && subtype == 5) seenCode = Run_GetNewRoom();
    };
    Start({{"a"}, {"b"}});
    // A value that the loop never stores, so the check below also fails if Room End did not run.
    seenCode = 99;
    Run_SetNewRoom(-100);
    EndRoom(false);
    // The pending code is hidden while the Room End events run, since a pending change would
    // otherwise hold events back, and it is put back afterwards.
    EXPECT_EQ(seenCode, -1);
    EXPECT_EQ(Run_GetNewRoom(), -100);  // restored afterwards
}

TEST_F(FrameLoopTest, InstanceCreatedInStepIsNotSteppedThatPhase) {
    Start({{"a"}});
    world.log.clear();
    world.onEvent = [](FakeInst* f, int type, int subtype) {
        if (f && f->name == "a" && type == 3 && subtype == 0) g_w->Make("n");
    };
    HandleStep(0);
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "n:3,0"), 0);
    world.onEvent = nullptr;
    HandleStep(0);
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "n:3,0"), 1);
    // Marked and deactivated instances are skipped by every phase.
    world.log.clear();
    world.active[1]->flags |= 0x2;
    HandleStep(0);
    EXPECT_EQ(world.log, std::vector<std::string>{"a:3,0"});
}

TEST_F(FrameLoopTest, AlarmsCountDownAndFireOnceAtZero) {
    Start({{"one", "zero", "off", "three"}});
    world.active[0]->alarms[4] = 1;
    world.active[1]->alarms[0] = 0;
    world.active[3]->alarms[11] = 3;
    std::vector<size_t> fires;
    for (int step = 0; step < 5; ++step) {
        world.log.clear();
        HandleAlarm();
        fires.push_back(world.log.size());
        if (step == 0) {
            EXPECT_EQ(world.log, std::vector<std::string>{"one:2,4"});
        }
        if (step == 2) {
            EXPECT_EQ(world.log, std::vector<std::string>{"three:2,11"});
        }
    }
    // The alarm set to 1 reaches 0 and fires in step 0; the one set to 3 goes 2, 1, 0 and fires in
    // step 2. An alarm that already stands at 0 moves to -1 without firing.
    EXPECT_EQ(fires, (std::vector<size_t>{1, 0, 1, 0, 0}));
    EXPECT_EQ(world.active[1]->alarms[0], -1);
    EXPECT_EQ(world.active[2]->alarms[0], -1);
    EXPECT_EQ(world.active[0]->alarms[4], -1);
}

TEST(FrameAnimation, AdvanceAndWrapTable) {
    struct Case {
        float index, speed, number, after;
        bool end;
    } cases[] = {
        {0, 1, 4, 1, false}, {3, 1, 4, 0, true}, {3.5f, 1, 4, 0.5f, true}, {0, -1, 4, 3, true},
        {0, 0, 0, 0, true},  // no frames: Animation End every step
        {0, 9, 4, 5, true},  // wraps once only
        {2, 0, 4, 2, false},
    };
    for (const Case& c : cases) {
        float index = c.index;
        EXPECT_EQ(Animation_Advance(&index, c.speed, c.number), c.end) << c.index << "+" << c.speed;
        EXPECT_FLOAT_EQ(index, c.after);
    }
}

TEST_F(FrameLoopTest, AnimationEndFromTheFrameStep) {
    Start({{"a", "b"}});
    world.active[0]->imageNumber = 2;
    world.active[0]->imageSpeed = 1;
    world.active[1]->imageNumber = 5;
    world.active[1]->imageSpeed = 1;
    world.log.clear();
    Run_Update();
    Run_Update();
    // With 2 images, a goes 0 to 1 and then wraps in the second update; b has 5 images and only
    // reaches 2.
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "a:7,7"), 1);
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "b:7,7"), 0);
}

// The room is 100 by 50 and its edges count as inside: a box starting at x 100 is inside, one at
// 101 is not. Boundary is true for whatever is not wholly within, so a box fully outside has it
// too. Without a sprite or mask the point x, y is tested instead.
TEST(FrameOther, InsideAndBoundaryTable) {
    struct Case {
        bool sprite;
        float l, t, r, b, x, y;
        bool inside, boundary;
    } cases[] = {
        {true, 10, 10, 20, 20, 0, 0, true, false},     {true, -5, 10, 5, 20, 0, 0, true, true},
        {true, -20, 10, -1, 20, 0, 0, false, true},    {true, 100, 0, 110, 10, 0, 0, true, true},
        {true, 101, 0, 110, 10, 0, 0, false, true},    {false, 0, 0, 0, 0, 100, 50, true, false},
        {false, 0, 0, 0, 0, -0.5f, 10, false, true},   {false, 0, 0, 0, 0, 50, 51, false, true},
    };
    for (const Case& c : cases) {
        InstanceGeometry g;
        g.hasSpriteOrMask = c.sprite;
        g.left = c.l, g.top = c.t, g.right = c.r, g.bottom = c.b, g.x = c.x, g.y = c.y;
        EXPECT_EQ(Other_InsideRoom(g, 100, 50), c.inside) << c.l << "," << c.x;
        EXPECT_EQ(Other_IntersectsBoundary(g, 100, 50), c.boundary) << c.l << "," << c.x;
    }
}

TEST_F(FrameLoopTest, OutsideRoomOncePerCrossingBoundaryEveryStep) {
    Start({{"a"}});
    FakeInst* a = world.active[0];
    a->geo.x = 10, a->geo.y = 10;
    auto count = [&](const char* e) { return std::count(world.log.begin(), world.log.end(), std::string(e)); };
    world.log.clear();
    HandleOther();
    EXPECT_EQ(count("a:7,0") + count("a:7,1"), 0);
    a->geo.x = -10;
    HandleOther();
    HandleOther();
    // Outside Room (7,0) fires on the crossing only, so the second call adds nothing; the boundary
    // event (7,1) fires in both. Coming back to x 10 arms 7,0 again, which gives the totals 2 and
    // 3 after the move to 200.
    EXPECT_EQ(count("a:7,0"), 1);
    EXPECT_EQ(count("a:7,1"), 2);
    a->geo.x = 10;
    HandleOther();
    a->geo.x = 200;
    HandleOther();
    EXPECT_EQ(count("a:7,0"), 2);
    EXPECT_EQ(count("a:7,1"), 3);
}

TEST_F(FrameLoopTest, AsyncEventsRunWhileARoomChangeIsPending) {
    Start({{"a"}});
    Run_SetNewRoom(3);
    for (int subtype = 55; subtype <= 85; ++subtype) {
        world.log.clear();
        Event_DispatchAsync(subtype);
        // Subtypes 60 to 80 are dispatched except 65 and 76 to 79. The room holds one instance, so
        // each dispatched subtype leaves one entry.
        const bool dispatched = subtype >= 60 && subtype <= 80 && subtype != 65 && (subtype < 76 || subtype > 79);
        EXPECT_EQ(world.log.size(), dispatched ? 1u : 0u) << subtype;
        if (dispatched && !world.log.empty()) {
            EXPECT_EQ(world.log[0], "a:async 7," + std::to_string(subtype));
        }
    }
    Run_SetNewRoom(-1);
}

TEST_F(FrameLoopTest, GameWithoutRoomsEndsAfterOneIteration) {
    Start({});
    EXPECT_TRUE(Run_IsRunning());
    MainLoop_Iterate();
    EXPECT_FALSE(Run_IsRunning());
}

TEST_F(FrameLoopTest, MeasuredFpsCountsFramesOfTheLastWholeSecond) {
    Start({{"a"}});
    world.speed = 10;
    Run_Pacing().timingMethod = 0;
    // At speed 10 a frame takes 100000 microseconds, so 25 iterations span about 2.5 seconds and
    // contain at least one whole second to measure.
    for (int i = 0; i < 25; ++i) MainLoop_Iterate();
    EXPECT_GE(Run_GetMeasuredFps(), 9);
    EXPECT_LE(Run_GetMeasuredFps(), 11);
    EXPECT_GT(Run_GetDeltaTime(), 90000);
    EXPECT_LT(Run_GetDeltaTime(), 110000);
}

TEST_F(FrameLoopTest, EndOfPathRunsBeforeTheMoveAndItsSpeedIsUsed) {
    Start({{"a", "b"}});
    FakeInst* a = world.active[0];
    FakeInst* b = world.active[1];
    a->pathEnds = true;
    a->hspeed = 4;
    b->hspeed = 2;
    world.onEvent = [](FakeInst* f, int type, int subtype) {
        if (f && type == 7 && subtype == 8) f->hspeed = 0;  // path_end-like: stop here
    };
    world.log.clear();
    Run_Update();
    std::vector<std::string> motion;
    for (const std::string& e : world.log)
        if (e.find(":move") != std::string::npos || e.find(":7,8") != std::string::npos) motion.push_back(e);
    // The speed is read after event 7,8 has run: a goes from 4 to 0 and stays in place, while b,
    // whose path does not end, moves by 2.
    EXPECT_EQ(motion, (std::vector<std::string>{"a:7,8", "a:move 0", "b:move 2"}));
    EXPECT_FLOAT_EQ(a->x, 0);
    EXPECT_FLOAT_EQ(b->x, 2);
}

TEST_F(FrameLoopTest, ViewEventsRunOutsideForEveryViewThenBoundaryForEveryView) {
    Start({{"far", "edge"}});
    FrameWorld hooks = MakeHooks();
    hooks.viewsEnabled = [] { return true; };
    hooks.view = [](int index, FrameView* out) {
        *out = FrameView{};
        // Only views 0 and 1 are visible, so the other indexes must produce no events.
        out->visible = index < 2;
        out->w = out->h = index == 0 ? 100.0f : 50.0f;
        return true;
    };
    Run_SetWorld(hooks);
    auto box = [](FakeInst* f, float l, float t, float r, float b) {
        f->geo.hasSpriteOrMask = true;
        f->geo.left = l, f->geo.top = t, f->geo.right = r, f->geo.bottom = b;
    };
    box(world.active[0], 200, 20, 210, 30);  // outside both views
    box(world.active[1], -10, -10, 10, 10);  // across the corner of both
    world.log.clear();
    HandleOther();
    std::vector<std::string> views;
    for (const std::string& e : world.log)
        if (e.find(":7,4") != std::string::npos || e.find(":7,5") != std::string::npos) views.push_back(e);
    // The view number is added to a base: 40 for outside and 50 for boundary. Unlike the room
    // check, a box wholly outside a view gets no boundary event from it, so far has no 7,50.
    EXPECT_EQ(views, (std::vector<std::string>{"far:7,40", "far:7,41", "edge:7,50", "edge:7,51"}));
}

TEST_F(FrameLoopTest, RoomEnteredWithSpeedZeroIsCorrectedForTheNextIteration) {
    Start({{"a"}, {"b"}});
    Run_SetRunning(true);
    Run_SetPhase(RUN_PHASE_STEP, [] {
        Run_SetNewRoom(1);
        // The speed is changed after this iteration has already corrected it at its start, so the
        // final check of 1 needs a second correction once the new room is entered.
        g_w->speed = 0;  // the room being entered runs at speed 0
    });
    EXPECT_EQ(MainLoop_Iterate(), 1);
    EXPECT_EQ(world.current, 1);
    EXPECT_EQ(world.speed, 1);
}

TEST_F(FrameLoopTest, ScriptExceptionEscapingTheFrameEndsTheGameWithItsReport) {
    Start({{"a"}});
    Run_SetRunning(true);
    static bool stepEndRan;
    stepEndRan = false;
    Run_SetPhase(RUN_PHASE_STEP, [] { throw ZVTWLException(RValue(3.0)); });
    Run_SetPhase(RUN_PHASE_END_STEP, [] {
        stepEndRan = true;
        // The death test runs in a child process whose variables are lost to this one, so the text
        // on stderr is what shows whether the later phase ran there.
        std::fputs("end step ran\n", stderr);
    });
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The value, which no script caught, is reported as having no handler and
    // the process ends with code 1 before any later phase runs.
    EXPECT_EXIT(MainLoop_Iterate(), ::testing::ExitedWithCode(1),
                ::testing::AllOf(::testing::HasSubstr("Unable to find a handler for exception 3"),
                                 ::testing::Not(::testing::HasSubstr("end step ran"))));
    EXPECT_FALSE(stepEndRan);
}

TEST(FrameLists, ClearPendingListsEmptiesDepthAndObjectChangesOnly) {
    FakeInst a, b;
    CInstanceList_AddUnique(&DepthChangeList, H(&a));
    CInstanceList_AddUnique(&PendingChangeList, H(&b));
    CInstanceList_AddUnique(&ActivationChangeList, H(&a));
    Run_ClearPendingLists();
    EXPECT_EQ(DepthChangeList.count, 0);
    EXPECT_EQ(PendingChangeList.count, 0);
    EXPECT_EQ(ActivationChangeList.count, 1);  // not one of the two it empties
    // The list is global and holds a pointer to a local of this test, so it must be emptied before
    // the function returns.
    CInstanceList_Clear(&ActivationChangeList);
}

}  // namespace

}  // namespace FrameLoop_test
