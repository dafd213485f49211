// The rollback frame loop and the rollback builtins on a writer-made game: a
// managed player object, an unmanaged listener with the start event (Other
// 77), a Step and a Draw, in two rooms with an "Instances" layer. Games are
// created through the builtins and frames run through the main loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Random.h"
#include "core/VariableNames.h"
#include "functions/Function/Function_MathEntries.h"
#include "functions/Function/Function_Rollback.h"
#include "rollback/Rollback_Backends.h"
#include "rollback/Rollback_Frame.h"
#include "rollback/Rollback_Inputs.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn.h"
#include "shell/CommandLine.h"
#include "shell/Runner.h"
#include "world/Collision.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "rollback/RollbackFixture.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RollbackFrame_test {

namespace {

// These values double as positions in the written game: the objects go in as player then ear, and
// the rooms as ROOM_A then ROOM_B, so reordering the lists in WriteGame means changing the numbers
// here too. The two listener ids differ so that a trace line tells which room's listener ran.
constexpr int OBJ_PLAYER = 0, OBJ_EAR = 1;
constexpr int ROOM_A = 0, ROOM_B = 1;
constexpr int ID_EAR_A = 100001, ID_EAR_B = 100002;

// The event functions below are plain functions with no way to reach the fixture, so what they see
// goes into these globals. They outlive a single test, which is why SetUp resets them before the
// game starts.
std::vector<std::string> g_trace;
int g_earSteps = 0, g_earDraws = 0, g_playerSteps = 0;
int g_gotoAtPlayerStep = -1;  // the player's step that asks for ROOM_B
bool g_setSeed = false;       // the listener sets the seed in its Step and Draw
std::vector<std::string> g_seedErrors;

// A missing object or variable gives -99 instead of a crash, a number none of the tests expect. A
// player whose id was not set in time would show up in the trace as "precreate -99".
double Number(ZVObjectBase* o, const char* name) {
    RValue* slot = o != nullptr ? ZVObjectBase::FindSlotByName(o, name) : nullptr;
    return slot != nullptr ? slot->AsReal() : -99;
}
std::string Text(ZVObjectBase* o, const char* name) {
    RValue* slot = o != nullptr ? ZVObjectBase::FindSlotByName(o, name) : nullptr;
    return slot != nullptr ? slot->AsString() : "<none>";
}

// A builtin variable's id (the table is filled on first use).
int VarId(const char* name) {
    if (BuiltinVar_Find(name) < 0) BuiltinVar_Init();
    return BuiltinVar_Find(name);
}

// random_set_seed through the builtin table, noting the error it raised.
void SetSeedFrom(const char* where) {
    int id = -1;
    // The ASSERT macros return from the enclosing function without a value, so this helper has to
    // be void; an unknown builtin name then fails the test before the call is tried.
    ASSERT_TRUE(Function_Find("random_set_seed", &id));
    RValue arg(7.0), result;
    RValue* args[1] = {&arg};
    // The error counter is compared around the call and the text read only when it moved, so an
    // error raised earlier is not recorded as this one's.
    const int before = Error_RaisedCount();
    Function_CallBuiltin(nullptr, nullptr, &result, 1, id, args);
    if (Error_RaisedCount() != before) g_seedErrors.push_back(std::string(where) + ": " + Error_LastRaised());
}

// Reading player_id here checks that the variable is already set when the pre-create event runs,
// not only by the time of the create event.
void twl_Object_obj_player_PreCreate_0(CInstance* self, CInstance*) {
    g_trace.push_back("precreate " + std::to_string(static_cast<int>(Number(self, "player_id"))));
}
void twl_Object_obj_player_Create_0(CInstance* self, CInstance*) {
    g_trace.push_back("create " + std::to_string(static_cast<int>(Number(self, "player_id"))));
}
// The player's step moves it by a count kept outside the game state, so a
// replayed frame moves it elsewhere: a deliberately non-deterministic object.
bool g_drift = false;
// The counter is shared by all player instances and also counts replayed steps, so tests can work
// out from it how many times a frame was simulated.
void twl_Object_obj_player_Step_0(CInstance* self, CInstance*) {
    ++g_playerSteps;
    // The offset depends on the counter, which no saved state restores: a frame stepped at count 4
    // moves x by 2.0, while its replay at count 5 moves it by 2.5.
    if (g_drift) self->x += 0.5f * static_cast<float>(g_playerSteps);
    // The test for equality makes the request once, as the counter passes the chosen step. The
    // default of -1 is never met, because the counter starts at 0 and is raised before the
    // comparison.
    if (g_playerSteps == g_gotoAtPlayerStep) Run_SetNewRoom(ROOM_B);
}
// The start event's details are read from the rollback event parameters, not from the instance.
// All of them go into one trace line, so a test can check order and content with a single
// comparison.
void twl_Object_obj_ear_Other_77(CInstance* self, CInstance*) {
    ZVObjectBase* p = Rollback_GetEventParams().AsObject();
    g_trace.push_back("start " + std::to_string(self->id) + " players=" +
                      std::to_string(static_cast<int>(Number(p, "num_players"))) +
                      " local=" + std::to_string(static_cast<int>(Number(p, "player_id"))) +
                      " first=" + std::to_string(static_cast<int>(Number(p, "first_start"))) +
                      " late=" + std::to_string(static_cast<int>(Number(p, "late_join"))));
}
void twl_Object_obj_ear_Step_0(CInstance*, CInstance*) {
    ++g_earSteps;
    if (g_setSeed) SetSeedFrom("step");
}
void twl_Object_obj_ear_Draw_0(CInstance*, CInstance*) {
    ++g_earDraws;
    if (g_setSeed) SetSeedFrom("draw");
}

// The codeIndex values in WriteGame are positions in this array: 0 to 2 are the player's events
// and 3 to 5 the listener's. Inserting an entry shifts the ones after it and would bind events to
// the wrong functions.
const TestCode kCode[6] = {TW_TEST_CODE(twl_Object_obj_player_PreCreate_0), TW_TEST_CODE(twl_Object_obj_player_Create_0),
                           TW_TEST_CODE(twl_Object_obj_player_Step_0),      TW_TEST_CODE(twl_Object_obj_ear_Other_77),
                           TW_TEST_CODE(twl_Object_obj_ear_Step_0),         TW_TEST_CODE(twl_Object_obj_ear_Draw_0)};
TestLinkage<6> g_linkage;
int Frame_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

// The instance is entered twice, once in the room with its object and position and once in the
// layer by id alone. Both must carry the same earId for the layer entry to refer to the instance.
twdata::Room RoomWithEar(const char* name, int earId) {
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    layer.instances = {earId};
    twdata::Room room;
    room.name = name;
    room.speed = 60;
    room.recordVersion = 2;
    room.instances = {{.x = 0, .y = 0, .object = OBJ_EAR, .id = earId}};
    room.layers = {layer};
    return room;
}

// Neither room holds a player object, so any player found later was made by the rollback code. The
// player is marked managed and the listener is not.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {ROOM_A, ROOM_B});
    twdata::Object player;
    player.name = "obj_player";
    player.managed = true;
    // Each entry ties an event's type and subtype to a slot of kCode: type 14 runs the pre-create
    // function in slot 0, type 0 the create function in slot 1 and type 3 the step function in
    // slot 2.
    player.events = {{.type = 14, .subtype = 0, .codeIndex = 0},
                     {.type = 0, .subtype = 0, .codeIndex = 1},
                     {.type = 3, .subtype = 0, .codeIndex = 2}};
    twdata::Object ear;
    ear.name = "obj_ear";
    ear.events = {{.type = 7, .subtype = 77, .codeIndex = 3},
                  {.type = 3, .subtype = 0, .codeIndex = 4},
                  {.type = 8, .subtype = 0, .codeIndex = 5}};
    twdata::AddObjects(w, {player, ear});
    twdata::AddRooms(w, {RoomWithEar("rm_a", ID_EAR_A), RoomWithEar("rm_b", ID_EAR_B)});
    return BuildGameFile(w);
}

class RollbackFrameTest : public RollbackGameTest, public BuiltinCalls {
protected:
    // The counters and switches are reset before StartGame, because starting the first room may
    // already run events that use them.
    void SetUp() override {
        g_trace.clear();
        g_seedErrors.clear();
        g_earSteps = g_earDraws = g_playerSteps = 0;
        g_gotoAtPlayerStep = -1;
        g_setSeed = false;
        g_drift = false;
        // The function table belongs to the whole process, so the registrars are added only while
        // it is empty and not again for each test.
        if (Function_GetCount() == 0) Runner_AddBuiltinRegistrars();
        StartGame(WriteGame(), Frame_Link);
        if (HasFatalFailure()) return;
        // Capture begins after the game has started, so console.text holds nothing printed while
        // loading. Errors are suppressed from here on so that the tests can read the raised text
        // and carry on.
        CaptureDebugConsole();
        Error_SetSuppressed(true);
    }
    // The rollback state is global, so each piece is put back by hand for the next test. The base
    // teardown comes last, which keeps the captured console in place while the reset prints to it.
    void TearDown() override {
        Error_SetSuppressed(false);
        // The reset of the frame loop, then the settings it keeps.
        if (g_rollback.session != nullptr || g_rollback.created) {
            // The frame function is called directly because a refused multiplayer game sets
            // created without installing a frame loop, so a main loop iteration would not carry
            // out the reset.
            g_rollback.resetRequested = true;
            Rollback_Frame(nullptr);
        }
        Run_SetFrameFunction(nullptr);
        Run_SetRollbackMode(0);
        Collision_SetRollbackExclusion(false);
        RandomSeedReadOnly = false;
        g_rollback = RollbackSessionState();
        Rollback_ClearInputs();
        Rollback_ClearInputDefinition();
        RollbackGameTest::TearDown();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) MainLoop_Iterate();
    }
    // Ids come in the order of the room's active list. The sync test relies on this when it
    // expects players[0] to be player 0 and players[1] to be player 1.
    std::vector<int> PlayersInRoom() {
        std::vector<int> ids;
        for (CInstance* i = Room_GetCurrent()->active.head; i != nullptr; i = i->nextInRoom)
            if (i->object_index == OBJ_PLAYER) ids.push_back(i->id);
        return ids;
    }
    // The session must exist, since it is dereferenced here. With a backend of another kind the
    // cast gives null, so this suits only games created in sync test mode.
    SyncTestBackend* SyncTest() { return dynamic_cast<SyncTestBackend*>(g_rollback.session->GetBackend()); }

};

using Lines = std::vector<std::string>;

TEST_F(RollbackFrameTest, CreateGameStartsTheKindItsArgumentsName) {
    struct Case {
        std::vector<RValue> args;
        int type;          // the session kind, -1 for no session
        int rollbackMode;  // the world's rollback mode
        std::string error;
    };
    // The second argument picks the mode: left out or true gives a sync test for one or two
    // players, while false gives single player for a count of 1 and a refusal for 2.
    const std::vector<Case> cases = {
        {{RValue(1.0)}, ROLLBACK_SESSION_SYNCTEST, 1, ""},
        {{RValue(1.0), testvalues::Bool(false)}, ROLLBACK_SESSION_SINGLE, 0, ""},
        {{RValue(2.0), testvalues::Bool(true)}, ROLLBACK_SESSION_SYNCTEST, 1, ""},
        {{RValue(2.0), testvalues::Bool(false)}, -1, 0, "Multiplayer rollback is only supported in the nimbrel target."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? "two arguments" : "one argument");
        CallArgs("rollback_create_game", c.args);
        EXPECT_EQ(RaisedError(), c.error);
        // Even the refused case counts as created and makes the seed read-only, so these two
        // checks stand outside the branch on the session kind.
        EXPECT_TRUE(g_rollback.created);
        EXPECT_EQ(RandomSeedReadOnly, true);
        if (c.type < 0) {
            EXPECT_EQ(g_rollback.session, nullptr) << "no session";
        } else {
            ASSERT_NE(g_rollback.session, nullptr);
            EXPECT_EQ(g_rollback.type, c.type);
            EXPECT_EQ(g_rollback.session->GetBackend() != nullptr, true);
            EXPECT_EQ(Run_GetRollbackMode(), c.rollbackMode);
            EXPECT_EQ(g_rollback.localPlayer, 0);
            EXPECT_EQ(Rollback_GetInputSize(), 2) << "the default definition";
        }
        // Leaving: the next frame resets everything but the kept settings. A
        // refused multiplayer game has no frame loop to do that: created stays.
        Call("rollback_leave_game");
        Frames(1);
        EXPECT_EQ(g_rollback.session, nullptr);
        EXPECT_EQ(g_rollback.created, c.type < 0);
        EXPECT_EQ(Run_GetRollbackMode(), 0);
        // The state is cleared by hand because the refused case still has created set and the seed
        // read-only, which would leak into the next case.
        g_rollback = RollbackSessionState();
        RandomSeedReadOnly = false;
    }
    // The console text is not cleared between cases, so lines from every pass of the loop can be
    // looked for here at the end.
    EXPECT_NE(console.text.find("Starting in local synctest mode, all events will fire twice.\n"), std::string::npos);
    EXPECT_NE(console.text.find("Starting in single player mode.\n"), std::string::npos);
    EXPECT_NE(console.text.find("Resetting the game state\n"), std::string::npos);
}

TEST_F(RollbackFrameTest, APlayerCountOutsideOneToFourIsAnErrorAndTheGameKeepsToIt) {
    // The error does not end the call: creation goes on with the count limited to 4, and
    // playerInfo is sized from that limited count, not from the million asked for.
    Call("rollback_create_game", {RValue(1000000.0)});
    EXPECT_EQ(RaisedError(), "rollback_create_game, number of players set to 1000000 but must be in the range 1 to 4.");
    EXPECT_EQ(g_rollback.playerCount, 4);
    EXPECT_EQ(g_rollback.playerInfo.size(), 4u);
}

TEST_F(RollbackFrameTest, DefinitionsAreRefusedOnceAGameExists) {
    // The definition made before the game exists is the one that must survive the refused calls
    // below.
    Call("rollback_define_player", {RValue(double(OBJ_PLAYER)), testvalues::Str("Instances")});
    Call("rollback_create_game", {RValue(1.0)});
    // The value starts undefined and JS_CreateObject turns it into a struct, giving a well-formed
    // definition, so the refusal comes from the timing of the call and not from its contents.
    RValue def = testvalues::Kind(VALUE_UNDEFINED);
    JS_CreateObject(&def)->AddInt("jump", 90);
    Call("rollback_define_input", {def});
    EXPECT_EQ(RaisedError(), "rollback_define_input must be called before rollback_create_game and rollback_join_game.");
    EXPECT_EQ(Rollback_GetInputDefinition().size(), 12u) << "the default definition stays";
    Call("rollback_use_manual_start");
    EXPECT_EQ(RaisedError(),
              "rollback_use_manual_start must be called before rollback_create_game and rollback_join_game.");
    EXPECT_FALSE(g_rollback.manualStart);
    Call("rollback_define_player", {RValue(double(OBJ_EAR))});
    EXPECT_EQ(RaisedError(), "rollback_define_player must be called before rollback_create_game and rollback_join_game.");
    EXPECT_EQ(g_rollback.playerObject, OBJ_PLAYER);
    // Only a change of object is refused. This call repeats OBJ_PLAYER, without the layer name
    // given the first time, and raises nothing.
    Call("rollback_define_player", {RValue(double(OBJ_PLAYER))});
    EXPECT_EQ(RaisedError(), "") << "the same object again is no change";
}

TEST_F(RollbackFrameTest, ASyncTestGameMakesPlayersAndSimulatesEveryFrameTwice) {
    Call("rollback_define_player", {RValue(double(OBJ_PLAYER))});
    Call("rollback_create_game", {RValue(2.0)});
    ASSERT_EQ(RaisedError(), "");
    // Reads before the running event are refused, with a struct value holding no struct.
    RValue input = Call("rollback_get_input", {RValue(0.0)});
    EXPECT_EQ(RaisedError(), "Do not read player input before the game has started. Call to rollback_get_input().");
    EXPECT_EQ(input.Kind(), uint32_t(VALUE_STRUCT));
    EXPECT_EQ(input.obj, nullptr);

    Frames(1);
    EXPECT_TRUE(g_rollback.running);
    // The order matters: the listener gets the first start event before any player exists, then
    // each player runs pre-create and create before the next one is made.
    EXPECT_EQ(g_trace, (Lines{"start 100001 players=2 local=0 first=1 late=0", "precreate 0", "create 0",
                              "precreate 1", "create 1"}));
    const std::vector<int> players = PlayersInRoom();
    ASSERT_EQ(players.size(), 2u);
    // The session's player table maps a player number to an instance id, so it has to agree with
    // what the room really holds.
    EXPECT_EQ(g_rollback.players.at(0), players[0]);
    EXPECT_EQ(g_rollback.players.at(1), players[1]);
    CInstance* second = Instance_FindById(players[1]);
    EXPECT_EQ(Text(second, "player_name"), "player 1");
    // Player 0 is the local one; player 1 is a guest even though both run in the same process.
    EXPECT_EQ(Number(second, "player_local"), 0);
    EXPECT_EQ(Text(second, "player_type"), "Guest");
    EXPECT_EQ(Number(Instance_FindById(players[0]), "player_local"), 1);

    RValue info = Call("rollback_get_info", {RValue(1.0)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Text(info.AsObject(), "player_name"), "player 1");
    EXPECT_EQ(Text(info.AsObject(), "player_type"), "Guest");
    // With two players the valid ids are 0 and 1, so 2 is the first one out of range.
    Call("rollback_get_info", {RValue(2.0)});
    EXPECT_EQ(RaisedError(), "Info player_id 2 is out of range.");
    RValue mine = Call("rollback_get_input", {RValue(0.0)});
    EXPECT_EQ(Number(mine.AsObject(), "space"), 0);

    // The trace and step count restart after the first frame, which has no replay, so the numbers
    // below cover ten uniform frames. g_earDraws is left alone and keeps the first frame's draw.
    g_trace.clear();
    g_playerSteps = 0;
    Frames(10);
    EXPECT_TRUE(g_trace.empty()) << "one start event, players made once";
    EXPECT_EQ(SyncTest()->Mismatches(), 0);
    // 11 frames advanced; every one after the first replayed (2 players).
    EXPECT_EQ(g_rollback.frame, 11u);
    RValue frame;
    BuiltinVar_Get(nullptr, VarId("rollback_current_frame"), VARIABLE_ARRAY_INDEX_NONE, &frame);
    EXPECT_EQ(frame.Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(frame.i64, 11);
    // Two players each step in 10 new frames and 10 replayed ones, which gives 40. Draws are not
    // replayed, so the listener has 1 + 10 = 11.
    EXPECT_EQ(g_playerSteps, 2 * (10 + 10));
    EXPECT_EQ(g_earDraws, 11) << "one draw per rendered frame";
}

TEST_F(RollbackFrameTest, ANonDeterministicObjectMakesTheSyncTestPrintTheDiff) {
    Call("rollback_define_player", {RValue(double(OBJ_PLAYER))});
    Call("rollback_create_game", {RValue(1.0)});
    ASSERT_EQ(RaisedError(), "");
    // The first frame runs without drift, so the player object exists and the session is running
    // before its step begins to depend on the outside counter.
    Frames(1);
    ASSERT_TRUE(g_rollback.running);
    g_drift = true;
    // Clearing the text leaves only what the drifting frames print. The mismatch report goes to
    // stderr and the diff to the debug console, so the two are captured separately.
    console.text.clear();
    testing::internal::CaptureStderr();
    Frames(3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GT(SyncTest()->Mismatches(), 0);
    EXPECT_NE(err.find("does not match saved"), std::string::npos) << err;
    const std::string& text = console.text;
    ASSERT_NE(text.find("============= Diff =============\n"), std::string::npos) << text;
    EXPECT_NE(text.find("=========== End Diff ===========\n"), std::string::npos);
    // The replay moved the player elsewhere: its x differs, in "%f" form.
    const size_t line = text.find("Instance 0 (obj_player) diff in i_x: ");
    ASSERT_NE(line, std::string::npos) << text;
    // The text is cut at the end of the line so that sscanf cannot take its second number from a
    // later line. A result of 2 means both values were read.
    const std::string rest = text.substr(line, text.find('\n', line) - line);
    float base = 0, replayed = 0;
    ASSERT_EQ(std::sscanf(rest.c_str(), "Instance 0 (obj_player) diff in i_x: %f %f", &base, &replayed), 2) << rest;
    EXPECT_NE(base, replayed);
}

TEST_F(RollbackFrameTest, ALateJoinerMakesNoPlayerObjectsAtTheFirstStart) {
    Call("rollback_define_player", {RValue(double(OBJ_PLAYER))});
    Call("rollback_create_game", {RValue(1.0), testvalues::Bool(false)});
    // The flag is set by hand between creation and the first frame, because the first frame sends
    // the start event and decides whether players are made.
    g_rollback.lateJoin = true;
    Frames(2);
    EXPECT_EQ(g_trace, (Lines{"start 100001 players=1 local=0 first=1 late=1"}));
    EXPECT_TRUE(PlayersInRoom().empty());
}

TEST_F(RollbackFrameTest, ATimeSyncWaitRunsOnlyTheCollectorStep) {
    Call("rollback_create_game", {RValue(1.0), testvalues::Bool(false)});
    Frames(2);
    const uint64_t frame = g_rollback.frame;
    const int steps = g_earSteps, draws = g_earDraws;
    // The wait is an absolute time on the test's clock. Three frames do not reach it, so the frame
    // number and both counters must stay as they were.
    g_rollback.timeSyncUntil = Timing_Time() + 10000000;  // ten seconds ahead on the fake clock
    Frames(3);
    EXPECT_EQ(g_rollback.frame, frame);
    EXPECT_EQ(g_earSteps, steps) << "no step";
    EXPECT_EQ(g_earDraws, draws) << "no draw";
    clock.Advance(10000000);
    Frames(1);
    // The frame that finds the time passed both clears the wait to 0 and runs normally, so no
    // extra frame is lost.
    EXPECT_EQ(g_rollback.timeSyncUntil, 0);
    EXPECT_EQ(g_rollback.frame, frame + 1);
    EXPECT_EQ(g_earSteps, steps + 1);
}

TEST_F(RollbackFrameTest, ARoomChangeInsideAnAdvanceMakesTheNewRoomsPlayersAndStartsAgain) {
    Call("rollback_define_player", {RValue(double(OBJ_PLAYER))});
    Call("rollback_create_game", {RValue(1.0), testvalues::Bool(false)});
    // One player without replays steps once a frame, so step 3 falls in the third frame, which has
    // number 2; that is the number in the console line below.
    g_gotoAtPlayerStep = 3;
    Frames(1);
    g_trace.clear();
    Frames(3);
    EXPECT_EQ(Room_GetCurrentIndex(), ROOM_B);
    EXPECT_NE(console.text.find("Success sync_on_frame: 2, change room to 1.\n"), std::string::npos) << console.text;
    // In the new room the players are made before the start event, the reverse of the first start,
    // and the event carries first=0.
    EXPECT_EQ(g_trace, (Lines{"precreate 0", "create 0", "start 100002 players=1 local=0 first=0 late=0"}));
    EXPECT_EQ(PlayersInRoom().size(), 1u);
    EXPECT_EQ(g_rollback.frame, 4u) << "the frame of the change counts";
    EXPECT_EQ(Run_GetFrameNumber(), 4);
}

TEST_F(RollbackFrameTest, TheSeedIsReadOnlyInTheStepButNotInTheDraw) {
    Call("rollback_create_game", {RValue(1.0), testvalues::Bool(false)});
    g_setSeed = true;
    Frames(2);
    // Two frames make four attempts to set the seed, one in each step and one in each draw. Only
    // the two from the step raise an error.
    EXPECT_EQ(g_seedErrors, (Lines{"step: The random number seed is set to be read-only",
                                   "step: The random number seed is set to be read-only"}));
    EXPECT_FALSE(RandomSeedReadOnly) << "writable again between frames";
}

TEST_F(RollbackFrameTest, TheStepDrawsFromTheSimulationsOwnGenerator) {
    Call("rollback_create_game", {RValue(1.0), testvalues::Bool(false)});
    // A seed other than 0 tells the two generators apart: if the step's generator were left in
    // place after a frame, the seed read back would be 0 instead of 1234.
    Random_SetSeed(1234);
    RandomState outer;
    Random_SaveState(&outer);
    Frames(3);
    RandomState after;
    Random_SaveState(&after);
    EXPECT_EQ(after.seed, 1234u) << "the rest of the program keeps its generator";
    EXPECT_EQ(g_rollback.simRandom.seed, 0u) << "the game runs on seed 0";
}

TEST_F(RollbackFrameTest, PreferencesTravelAsRecordsOfAtMost800Bytes) {
    Call("rollback_use_player_prefs", {testvalues::Str("red")});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(g_rollback.localPrefs.set, 1);
    RValue got = Call("rollback_get_player_prefs");
    EXPECT_EQ(got.Kind(), uint32_t(VALUE_UNDEFINED)) << "nothing received yet";
    // A string of 900 characters cannot fit in the 800-byte record. The earlier "red" must survive
    // the refusal, since the sync test below hands it out.
    Call("rollback_set_player_prefs", {testvalues::Str(std::string(900, 'x').c_str())});
    EXPECT_EQ(RaisedError(), "rollback_set_player_prefs: the preferences do not fit in 800 bytes.");
    EXPECT_EQ(g_rollback.localPrefs.set, 1) << "the record stays as it was";

    // A sync test hands the default preferences to every player.
    Call("rollback_create_game", {RValue(2.0)});
    Call("rollback_start_game");
    Frames(1);
    EXPECT_TRUE(g_rollback.running);
    // Player 1 is not the local player, so reading "red" here shows that the local record was
    // passed on to the others.
    got = Call("rollback_get_player_prefs", {RValue(1.0)});
    EXPECT_STREQ(got.AsString(), "red");
}

TEST_F(RollbackFrameTest, TheApiServerComesFromTheCommandLine) {
    // The variable is read again on each call, so the same lambda shows the address before and
    // after the command line changes.
    auto url = [] {
        RValue v;
        BuiltinVar_Get(nullptr, VarId("rollback_api_server"), VARIABLE_ARRAY_INDEX_NONE, &v);
        return std::string(v.AsString());
    };
    EXPECT_EQ(url(), "https://" + Rollback_ApiHost());
    // The bare "api_env" and the word "gameplay" are there to be passed over: a key counts only
    // when "=" follows it directly. With game given twice, the first value is taken.
    CommandLine_Parse("zandorin api_env gameplay game=one api_env=rollback.example.test game=two");
    EXPECT_EQ(url(), "https://rollback.example.test");
    EXPECT_EQ(CommandLine_GetValue("game"), "one") << "the first parameter with the key and \"=\"";
    EXPECT_EQ(CommandLine_GetValue("track"), "");
    // Parsing replaces the earlier parameters completely, which also keeps this test's settings
    // from reaching later ones.
    CommandLine_Parse("zandorin");
    EXPECT_EQ(CommandLine_GetValue("api_env"), "");
}

}  // namespace

}  // namespace RollbackFrame_test
