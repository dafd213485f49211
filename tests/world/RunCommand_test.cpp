// The instance commands on a small writer-made game with real sprites:
// creation and change with their event order, destroy (with the deferred
// destroy of managed instances under rollback), counts and look-ups, the
// collision and place queries (tree and one-by-one answers checked against
// box geometry reckoned here), movement against solids, and room and game
// requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/Method.h"
#include "core/ScriptRef.h"
#include "datawriter/DataWriter.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "shell/Runner.h"
#include "support/CaptureConsole.h"
#include "support/WorldGame.h"
#include "world/Collision.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace RunCommand_test {

namespace {

// The values are object indices, so they must follow the order in which WriteGame passes the
// objects to AddObjects. The traces print the index as a number: "1" in an expected line is
// OBJ_MOVER and "3" is OBJ_TARGET, and a reordering here would break every expected trace.
enum Obj { OBJ_BLOCK, OBJ_MOVER, OBJ_CHILD, OBJ_TARGET, OBJ_LONE, OBJ_PLAIN };
constexpr int kLayerId = 5;
// Differs from the 0 that Make passes as depth, so a test can tell that an instance took its depth
// from the layer.
constexpr float kLayerDepth = 100.0f;
constexpr float kSide = 16.0f;  // every sprite is a 16 x 16 box, origin at its top-left
// Variable ids that the tests set straight on structs and instances; no event code of this game
// writes them, so a value seen on an instance came from a creation struct.
constexpr int kVarHp = VARIABLE_ID_BASE;
constexpr int kVarMethod = VARIABLE_ID_BASE + 1;

// Written by the event functions and the end script, one line per call in the order they ran.
// Tests that first build a scene clear it afterwards, so that the comparison holds only the events
// of the action under test.
std::vector<std::string> g_trace;

std::string HpText(CInstance* self) {
    RValue v;
    v.kind = VALUE_UNDEFINED;
    if (!Variable_GetValue(self, kVarHp, VARIABLE_ARRAY_INDEX_NONE, &v) || v.Kind() != VALUE_NUMBER) return "none";
    return std::to_string(static_cast<int>(v.real));
}
// Builds lines such as "create 1 hp=7". The object index is read at the moment the event runs,
// which is how a trace shows on which side of an object change an event fell.
void Log(const char* what, CInstance* self) {
    g_trace.push_back(std::string(what) + " " + std::to_string(self->object_index) + " hp=" + HpText(self));
}

void twl_Object_obj_mover_PreCreate_0(CInstance* self, CInstance*) { Log("precreate", self); }
void twl_Object_obj_mover_Create_0(CInstance* self, CInstance*) { Log("create", self); }
void twl_Object_obj_mover_Destroy_0(CInstance* self, CInstance*) { Log("destroy", self); }
void twl_Object_obj_mover_CleanUp_0(CInstance* self, CInstance*) { Log("cleanup", self); }
void twl_Object_obj_target_PreCreate_0(CInstance* self, CInstance*) { Log("precreate", self); }
void twl_Object_obj_target_Create_0(CInstance* self, CInstance*) { Log("create", self); }
// Stands in the game file as its end script. It calls back into the function that started it, so
// the "end script" line would appear more than once if the scripts were not marked as run before
// they are called.
RValue& twl_GlobalScript_on_end(CInstance*, CInstance*, RValue& result, int, RValue**) {
    g_trace.push_back("end script");
    // An end script that ends the game again must not run the scripts twice.
    Game_EndWithCode(0, nullptr);
    return result;
}
// A body for a method value. The creation test only compares its address through the method's
// compiled field and never needs it to be called.
RValue& twl_Script_bound(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

// Positions in kCode, used as codeIndex by the events in WriteGame and for the end script. The two
// lists must keep the same order, or an event would run another event's function.
enum Code { MOVER_PRE, MOVER_CREATE, MOVER_DESTROY, MOVER_CLEANUP, TARGET_PRE, TARGET_CREATE, END_SCRIPT, BOUND,
            CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_mover_PreCreate_0), TW_TEST_CODE(twl_Object_obj_mover_Create_0),
    TW_TEST_CODE(twl_Object_obj_mover_Destroy_0),   TW_TEST_CODE(twl_Object_obj_mover_CleanUp_0),
    TW_TEST_CODE(twl_Object_obj_target_PreCreate_0), TW_TEST_CODE(twl_Object_obj_target_Create_0),
    TW_TEST_CODE(twl_GlobalScript_on_end),          TW_TEST_CODE(twl_Script_bound),
};
TestLinkage<CODE_COUNT> g_linkage;
// Handed to LoadGame as a plain function, so it can carry no state of its own; that is why the
// linkage it fills is a global.
int RunCommand_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

// Builds the game file in memory. Later records refer to earlier ones by position: sprite 0 is the
// box, objects are numbered as in Obj, room 0 is rm_main and room 1 is rm_second. Adding something
// in the middle of a list shifts those numbers for the tests too.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    twdata::Sprite box;
    box.name = "spr_box";
    box.collisionKind = 2;  // the box, no pixel mask
    box.frames = {0};
    twdata::SpriteSet sprites;
    sprites.sprites = {box};
    twdata::AddSprites(w, sprites, pages);

    // Makes an object with only a name and a sprite; a sprite of -1 means none. Parent, solidity
    // and events are set on the result where they are needed.
    auto object = [](const char* name, int32_t sprite) {
        twdata::Object o;
        o.name = name;
        o.sprite = sprite;
        return o;
    };
    twdata::Object block = object("obj_block", 0);
    // The only solid object. The place_free, contact and bounce tests rely on it: whatever is not
    // a block must be ignored when only solids count.
    block.solid = true;
    twdata::Object mover = object("obj_mover", 0);
    // The type numbers pair with the functions as 14 PreCreate, 0 Create, 1 Destroy and 12
    // CleanUp. The mover is the one object with all four, so it serves wherever the order of
    // destroy events is checked.
    mover.events = {{.type = 14, .subtype = 0, .codeIndex = MOVER_PRE},
                    {.type = 0, .subtype = 0, .codeIndex = MOVER_CREATE},
                    {.type = 1, .subtype = 0, .codeIndex = MOVER_DESTROY},
                    {.type = 12, .subtype = 0, .codeIndex = MOVER_CLEANUP}};
    // Has no events of its own and exists for its parent link: queries for OBJ_MOVER must also
    // take in instances of this object.
    twdata::Object child = object("obj_child", 0);
    child.parent = OBJ_MOVER;
    twdata::Object target = object("obj_target", 0);
    // No Destroy or CleanUp event here, so once an instance has been changed into this object,
    // destroying it leaves no line in the trace.
    target.events = {{.type = 14, .subtype = 0, .codeIndex = TARGET_PRE},
                     {.type = 0, .subtype = 0, .codeIndex = TARGET_CREATE}};
    twdata::Object lone = object("obj_lone", 0);
    twdata::Object plain = object("obj_plain", -1);
    twdata::AddObjects(w, {block, mover, child, target, lone, plain});

    twdata::Room main;
    main.name = "rm_main";
    main.width = 640;
    main.height = 480;
    main.recordVersion = 2;
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = kLayerId;
    layer.kind = 2;
    layer.depth = static_cast<int32_t>(kLayerDepth);
    main.layers = {layer};
    // A second room gives the first one a next room and is itself the last, so both ends of the
    // room order can be tested.
    twdata::Room second;
    second.name = "rm_second";
    second.recordVersion = 2;
    twdata::AddRooms(w, {main, second});
    w.AddGameEnd(END_SCRIPT);
    return BuildGameFile(w);
}

// Loads and starts the game for each test and turns raised errors into something a test can count
// and read. The usual pattern is to act, compare g_trace, then call ErrorsRaised, which also sets
// the baseline for the next step.
class RunCommandTest : public WorldGameTest {
protected:
    void SetUp() override {
        g_trace.clear();
        // Clears the command state kept between games, among it the mark that the end scripts have
        // run, so that an earlier test cannot keep them from running in this one.
        Run_ResetCommands();
        LoadGame(WriteGame(), RunCommand_Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        ASSERT_NE(Room_GetCurrent(), nullptr);
        // Raised errors are counted and read, not thrown.
        Error_SetSuppressed(true);
        Error_SetHappened(false);
        // Taken after the game has started, so errors counted before this point never show up in a
        // test's count.
        errorsBefore = Error_RaisedCount();
    }
    // Suppression, the error mark and the rollback mode are global, so they are put back before
    // the base class takes the game down. A rollback mode left on would make the next test defer
    // the destruction of managed instances.
    void TearDown() override {
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        Run_SetRollbackMode(0);
        Run_ResetCommands();
        WorldGameTest::TearDown();
    }

    // The errors raised since the last call, newest last (only the newest text is kept).
    int ErrorsRaised() {
        const int n = Error_RaisedCount() - errorsBefore;
        errorsBefore = Error_RaisedCount();
        // A raised error would also stop the next CleanUp event.
        Error_SetHappened(false);
        return n;
    }

    // Creates at depth 0 with no owning sequence and no struct variables. It uses EXPECT and not
    // ASSERT because the fatal macros of Google Test can only return from functions without a
    // result.
    static CInstance* Make(int object, float x, float y) {
        CInstance* inst = Instance_CreateDepth(object, x, y, 0.0f, nullptr, nullptr);
        EXPECT_NE(inst, nullptr);
        return inst;
    }

    int errorsBefore = 0;
};

// ---- creation ----

TEST_F(RunCommandTest, CreateRunsPreCreateThenTheStructVariablesThenCreate) {
    // The struct gets a number and a method bound to the struct itself. The number shows when the
    // variables reach the instance, the method shows what becomes of its binding.
    RValue structValue;
    ZVObjectBase* vars = JS_CreateObject(&structValue);
    RValue hp(7.0);
    ASSERT_TRUE(Variable_SetValue(vars, kVarHp, VARIABLE_ARRAY_INDEX_NONE, &hp));
    RValue method;
    Method_Create(&method, reinterpret_cast<void*>(&twl_Script_bound), vars);
    ASSERT_TRUE(Variable_SetValue(vars, kVarMethod, VARIABLE_ARRAY_INDEX_NONE, &method));

    CInstance* inst = Instance_CreateDepth(OBJ_MOVER, 30, 40, -7, nullptr, vars);
    ASSERT_NE(inst, nullptr);
    // The hp values fix the order: PreCreate does not see the variable yet, Create already reads
    // 7, so the struct is copied in between the two events.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"precreate 1 hp=none", "create 1 hp=7"}));
    EXPECT_TRUE(inst->instanceFlags & INSTANCE_FLAG_CREATED);
    EXPECT_FLOAT_EQ(inst->depth, -7);
    EXPECT_EQ(inst->x, 30.0f);
    EXPECT_GT(inst->id, 100010);
    EXPECT_EQ(Instance_FindById(inst->id), inst);

    // The method bound to the struct now is bound to the instance, in both.
    RValue got;
    got.kind = VALUE_UNDEFINED;
    ASSERT_TRUE(Variable_GetValue(inst, kVarMethod, VARIABLE_ARRAY_INDEX_NONE, &got));
    ASSERT_EQ(got.Kind(), VALUE_STRUCT);
    ASSERT_EQ(got.obj->objectKind, OBJECT_KIND_METHOD);
    auto* rebound = static_cast<CScriptRef*>(got.obj);
    // The instance holds a new method object, not the original with its binding altered. The
    // compiled function is the same in both; only the bound self differs.
    EXPECT_NE(rebound, method.obj);
    EXPECT_EQ(rebound->boundSelf.obj, inst);
    EXPECT_EQ(rebound->compiled, static_cast<CScriptRef*>(method.obj)->compiled);
    // The struct's own entry is replaced as well, so calling the method through the struct after
    // the creation also runs it on the instance.
    RValue* own = vars->FindVariable(kVarMethod);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->Kind(), VALUE_STRUCT);
    EXPECT_EQ(static_cast<CScriptRef*>(own->obj)->boundSelf.obj, inst);
}

TEST_F(RunCommandTest, CreateFailuresAndLayers) {
    CaptureConsole debug;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &debug;
    // Kept to compare after the failures: each refused creation must give up before an id is
    // taken, since a lost id would shift the ids of all later instances.
    const int32_t lastId = lastInstanceId;

    EXPECT_EQ(Instance_CreateDepth(999, 0, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(ErrorsRaised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "Creating instance for non-existing object: 999");
    EXPECT_EQ(Instance_CreateDepth(-3, 0, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_STREQ(Error_LastRaised(), "Creating instance for non-existing object: -3");
    // Called for its side effect: it drops the error of the -3 case from the count, so the next
    // check starts at zero.
    ErrorsRaised();

    // The two ways of naming a layer fail differently. An unknown layer id only prints a line on
    // the debug console and raises nothing, while an unknown layer name raises an error. Both
    // return null.
    EXPECT_EQ(Instance_CreateLayer(OBJ_MOVER, 0, 0, 77, nullptr, nullptr), nullptr);
    EXPECT_EQ(debug.text, "Specified layer does not exist\n");
    EXPECT_EQ(ErrorsRaised(), 0);
    EXPECT_EQ(Instance_CreateLayerByName(OBJ_MOVER, 0, 0, "Nowhere", nullptr, nullptr), nullptr);
    EXPECT_EQ(ErrorsRaised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "instance_create_layer :: specified layer \"Nowhere\" does not exist");
    // Here the layer exists and the object does not, so both calls get past the layer check and
    // raise the object error, one each.
    EXPECT_EQ(Instance_CreateLayer(999, 0, 0, kLayerId, nullptr, nullptr), nullptr);
    EXPECT_EQ(Instance_CreateLayerByName(999, 0, 0, "Instances", nullptr, nullptr), nullptr);
    EXPECT_EQ(ErrorsRaised(), 2);
    EXPECT_STREQ(Error_LastRaised(), "Creating instance for non-existing object: 999");
    EXPECT_EQ(lastInstanceId, lastId) << "a failed creation takes no id";
    EXPECT_TRUE(g_trace.empty());

    // Names compare without case; the instance takes the layer's depth.
    CInstance* byName = Instance_CreateLayerByName(OBJ_MOVER, 5, 6, "iNSTANCES", nullptr, nullptr);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->layer, kLayerId);
    EXPECT_FLOAT_EQ(byName->depth, kLayerDepth);
    CInstance* byId = Instance_CreateLayer(OBJ_TARGET, 5, 6, kLayerId, nullptr, nullptr);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->layer, kLayerId);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"precreate 1 hp=none", "create 1 hp=none", "precreate 3 hp=none",
                                                 "create 3 hp=none"}));
    // The capturing console is a local, so the global pointer must be put back before it goes out
    // of scope.
    DebugConsole = saved;
}

TEST_F(RunCommandTest, OwnerSequenceMarksTheInstance) {
    RValue seqValue;
    ZVObjectBase* sequence = JS_CreateObject(&seqValue);
    CInstance* inst = Instance_CreateDepth(OBJ_PLAIN, 0, 0, 0, sequence, nullptr);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->ownerSequence, sequence);
    // Compares with the whole mask instead of testing for non-zero, so every bit of the flag must
    // be set if it has more than one.
    EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_SEQUENCE_CREATED, INSTANCE_FLAG_SEQUENCE_CREATED);
}

// ---- change and destroy ----

TEST_F(RunCommandTest, ChangeRunsTheEventsOfBothObjectsInOrder) {
    CInstance* a = Make(OBJ_MOVER, 0, 0);
    CInstance* b = Make(OBJ_MOVER, 50, 0);
    CInstance* c = Make(OBJ_MOVER, 100, 0);
    g_trace.clear();

    // The trace shows where the index switches: Destroy and CleanUp still run as object 1,
    // PreCreate and Create as object 3.
    Instance_Change(a, OBJ_TARGET, true);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"destroy 1 hp=none", "cleanup 1 hp=none", "precreate 3 hp=none",
                                                 "create 3 hp=none"}));
    EXPECT_EQ(a->object_index, OBJ_TARGET);

    // Destroy already ran: only the new object's PreCreate and Create.
    g_trace.clear();
    // Set by hand to put the instance in the state it has once its Destroy event has run. The
    // change must then skip CleanUp along with Destroy.
    b->instanceFlags |= INSTANCE_FLAG_DESTROYED;
    Instance_Change(b, OBJ_TARGET, true);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"precreate 3 hp=none", "create 3 hp=none"}));

    // Without events, or into the same object: nothing runs.
    g_trace.clear();
    // Changing into the object it already is does nothing even with events asked for; the next
    // call is a real change but silent. The object index at the end proves that the second one
    // took place.
    Instance_Change(c, OBJ_MOVER, true);
    Instance_Change(c, OBJ_TARGET, false);
    EXPECT_TRUE(g_trace.empty());
    EXPECT_EQ(c->object_index, OBJ_TARGET);

    Instance_Change(c, 4242, true);
    EXPECT_EQ(ErrorsRaised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "Asking to change into non-existing object: 4242");
    EXPECT_EQ(c->object_index, OBJ_TARGET);

    RValue structValue;
    // A script struct passed where an instance is expected. The command has to look at the
    // object's kind before it touches instance fields, and answers with an error.
    Instance_Change(reinterpret_cast<CInstance*>(JS_CreateObject(&structValue)), OBJ_TARGET, true);
    EXPECT_EQ(ErrorsRaised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "not an instance");
}

TEST_F(RunCommandTest, NumberCountsAnInstanceChangedIntoTheObjectThisFrame) {
    CInstance* a = Make(OBJ_MOVER, 0, 0);
    Make(OBJ_MOVER, 10, 0);
    Make(OBJ_CHILD, 20, 0);
    EXPECT_EQ(Instance_Number(OBJ_MOVER), 3) << "descendants count";
    EXPECT_EQ(Instance_Number(OBJ_TARGET), 0);
    // From here until UpdateActiveLists the instance has its new object but the per-object lists
    // have not been brought up to date. The counts must already be right: 1 target, and 2 movers
    // made up of one mover and one child.
    Instance_Change(a, OBJ_TARGET, false);
    EXPECT_EQ(Instance_Number(OBJ_TARGET), 1);
    EXPECT_EQ(Instance_Number(OBJ_MOVER), 2);
    // The same counts again once the lists are settled: an instance that was counted as changed
    // this frame must not be counted a second time from its new list.
    UpdateActiveLists();
    EXPECT_EQ(Instance_Number(OBJ_TARGET), 1);
    EXPECT_EQ(Instance_Number(OBJ_MOVER), 2);
    EXPECT_EQ(Instance_Number(TARGET_ALL), 3);
    EXPECT_EQ(Instance_Number(a->id), 1);
    EXPECT_EQ(Instance_Number(999), 0);
    EXPECT_TRUE(Instance_Exists(a, nullptr, TARGET_SELF));
    EXPECT_FALSE(Instance_Exists(a, nullptr, TARGET_OTHER));
    // Takes effect on counts and look-ups at once, with no list update in between.
    a->Deactivate();
    EXPECT_EQ(Instance_Number(OBJ_TARGET), 0);
    EXPECT_FALSE(Instance_Exists(nullptr, nullptr, a->id));
}

TEST_F(RunCommandTest, DestroyRunsDestroyThenCleanUpOnceAndCountsTheRemoval) {
    CInstance* a = Make(OBJ_MOVER, 0, 0);
    CInstance* b = Make(OBJ_MOVER, 10, 0);
    CInstance* c = Make(OBJ_MOVER, 20, 0);
    g_trace.clear();
    Run_ResetRemovalCount();

    Instance_DestroyFromArgs(a, nullptr, 0, nullptr);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"destroy 1 hp=none", "cleanup 1 hp=none"}));
    EXPECT_TRUE(a->instanceFlags & INSTANCE_FLAG_REMOVED);
    EXPECT_EQ(Run_GetRemovalCount(), 1);
    // Two further ways to destroy the same instance. Neither may run the events again or raise the
    // removal count, which stays at 1.
    Instance_RunDestroy(a);
    Instance_Destroy(a, nullptr, TARGET_SELF, true, false);
    EXPECT_EQ(g_trace.size(), 2u) << "a destroyed instance is not destroyed again";
    EXPECT_EQ(Run_GetRemovalCount(), 1);

    // (id, false): only the CleanUp event.
    g_trace.clear();
    // Arguments as a script passes them: the id as a number, and 0 for not running the Destroy
    // event. The target comes from the first argument, so the self given to the call, already
    // removed, plays no part.
    RValue args[2] = {RValue(double(b->id)), RValue(0.0)};
    Instance_DestroyFromArgs(a, nullptr, 2, args);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"cleanup 1 hp=none"}));
    EXPECT_TRUE(b->instanceFlags & INSTANCE_FLAG_REMOVED);
    // A destruction without the Destroy event counts as a removal like any other.
    EXPECT_EQ(Run_GetRemovalCount(), 2);
    EXPECT_EQ(Instance_Number(OBJ_MOVER), 1);

    // A deactivated instance is not destroyed through a target.
    c->Deactivate();
    g_trace.clear();
    Instance_Destroy(nullptr, nullptr, OBJ_MOVER, true, false);
    EXPECT_TRUE(g_trace.empty());
    EXPECT_FALSE(c->instanceFlags & INSTANCE_FLAG_REMOVED);

    RValue structValue;
    // Refused by its kind, as in Instance_Change. One error is raised and no event runs.
    Instance_RunDestroy(reinterpret_cast<CInstance*>(JS_CreateObject(&structValue)));
    EXPECT_EQ(ErrorsRaised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "not an instance");
    // The global object through a target is no instance either, and is left alone.
    Instance_Destroy(nullptr, nullptr, TARGET_GLOBAL, true, false);
    EXPECT_EQ(ErrorsRaised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "not an instance");
}

TEST_F(RunCommandTest, ManagedInstancesUnderRollbackAreDestroyedLater) {
    CInstance* a = Make(OBJ_MOVER, 0, 0);
    CInstance* b = Make(OBJ_MOVER, 10, 0);
    CInstance* c = Make(OBJ_MOVER, 20, 0);
    // Deferral needs both this flag and the rollback mode; the tests above destroy at once because
    // they have neither.
    for (CInstance* i : {a, b, c}) i->instanceFlags |= INSTANCE_FLAG_MANAGED;
    g_trace.clear();
    Run_SetRollbackMode(1);
    Run_SetFrameNumber(42);

    // The same request with and without the Destroy event. The wish is stored in a second flag,
    // because it must still be known when the destruction is carried out in a later frame.
    Instance_Destroy(a, nullptr, TARGET_SELF, true, false);
    Instance_Destroy(b, nullptr, TARGET_SELF, false, false);
    EXPECT_TRUE(g_trace.empty());
    EXPECT_EQ(a->instanceFlags & (INSTANCE_FLAG_DESTROY_PENDING | INSTANCE_FLAG_DEFERRED_DESTROY_EVENT |
                                  INSTANCE_FLAG_REMOVED),
              INSTANCE_FLAG_DESTROY_PENDING | INSTANCE_FLAG_DEFERRED_DESTROY_EVENT);
    EXPECT_EQ(b->instanceFlags & (INSTANCE_FLAG_DESTROY_PENDING | INSTANCE_FLAG_DEFERRED_DESTROY_EVENT),
              INSTANCE_FLAG_DESTROY_PENDING);
    EXPECT_EQ(a->rollbackDestroyFrame, 42);
    EXPECT_EQ(Instance_GetPendingDestroyCount(), 2);
    // A second request changes nothing; destroy-pending instances are gone for counts.
    Run_SetFrameNumber(43);
    // Asks again in a later frame and without the event. The first request wins: frame 42 and the
    // stored wish for the Destroy event both stay, and the pending count does not grow.
    Instance_Destroy(a, nullptr, TARGET_SELF, false, false);
    EXPECT_EQ(Instance_GetPendingDestroyCount(), 2);
    EXPECT_EQ(a->rollbackDestroyFrame, 42);
    EXPECT_TRUE(a->instanceFlags & INSTANCE_FLAG_DEFERRED_DESTROY_EVENT);
    // Only c is left. The two pending instances still exist, but counts treat them as destroyed
    // already.
    EXPECT_EQ(Instance_Number(OBJ_MOVER), 1);

    // Immediate destroys at once.
    Instance_Destroy(c, c, TARGET_SELF, false, true);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"cleanup 1 hp=none"}));
    EXPECT_TRUE(c->instanceFlags & INSTANCE_FLAG_REMOVED);
    EXPECT_FALSE(c->instanceFlags & INSTANCE_FLAG_DESTROY_PENDING);

    // The removal of marked instances carries the deferred ones out once the
    // confirmed frame has passed their frame: a with its Destroy event, b
    // with CleanUp only.
    g_trace.clear();
    // The ids are copied now because the removal below takes the instances out of the room, after
    // which a and b must not be read.
    const int a_id = a->id, b_id = b->id;
    // The confirmed frame has to be greater than the frame of the request, not equal to it: with
    // 42 against 42 nothing happens, with 43 both destructions go through.
    Run_SetConfirmedFrame(42);
    Room_GetCurrent()->RemoveMarked(false);
    EXPECT_TRUE(g_trace.empty()) << "frame 42 is not yet past";
    EXPECT_EQ(Instance_GetPendingDestroyCount(), 2);
    Run_SetConfirmedFrame(43);
    Room_GetCurrent()->RemoveMarked(false);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"destroy 1 hp=none", "cleanup 1 hp=none", "cleanup 1 hp=none"}));
    EXPECT_EQ(Instance_GetPendingDestroyCount(), 0);
    EXPECT_EQ(Instance_FindById(a_id), nullptr);
    EXPECT_EQ(Instance_FindById(b_id), nullptr);
    // TearDown does not reset the confirmed frame, so the test puts it back itself.
    Run_SetConfirmedFrame(0);
}

TEST_F(RunCommandTest, PositionDestroyAndChangeTakeTheInstancesCoveringThePoint) {
    // The boxes are 16 wide, so a covers 0 to 16, b 8 to 24 and hidden 4 to 20 on both axes. The
    // point (10, 10) lies in all three, and c, from 40 to 56, is clear of it.
    CInstance* a = Make(OBJ_MOVER, 0, 0);
    CInstance* b = Make(OBJ_MOVER, 8, 8);
    CInstance* c = Make(OBJ_MOVER, 40, 40);
    CInstance* hidden = Make(OBJ_MOVER, 4, 4);
    hidden->Deactivate();
    g_trace.clear();
    Instance_PositionChange(10, 10, OBJ_TARGET, false);
    EXPECT_EQ(a->object_index, OBJ_TARGET);
    EXPECT_EQ(b->object_index, OBJ_TARGET);
    EXPECT_EQ(c->object_index, OBJ_MOVER);
    EXPECT_EQ(hidden->object_index, OBJ_MOVER) << "deactivated instances are not seen";
    // One error, although two active instances cover the point: a bad object number is reported
    // once for the call, not once for each instance.
    Instance_PositionChange(10, 10, 31337, false);
    EXPECT_EQ(ErrorsRaised(), 1);
    Instance_PositionDestroy(45, 45);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"destroy 1 hp=none", "cleanup 1 hp=none"}));
    EXPECT_TRUE(c->instanceFlags & INSTANCE_FLAG_REMOVED);
    EXPECT_FALSE(a->instanceFlags & INSTANCE_FLAG_REMOVED);
    // The point lies in both a and hidden. The instance a may go, but the deactivated one must be
    // left untouched.
    Instance_PositionDestroy(5, 5);
    EXPECT_FALSE(hidden->instanceFlags & INSTANCE_FLAG_REMOVED);
}

// ---- look-ups and activation ----

TEST_F(RunCommandTest, NearestAndFurthestKeepTheFirstOfEqualDistances) {
    // West and east are both 10 away from (100, 100), far1 and far2 both 200. The ties must go to
    // the one created first, which here is west and far1.
    CInstance* west = Make(OBJ_MOVER, 90, 100);
    CInstance* east = Make(OBJ_CHILD, 110, 100);
    CInstance* far1 = Make(OBJ_MOVER, 100, 300);
    CInstance* far2 = Make(OBJ_MOVER, 100, -100);
    EXPECT_EQ(Instance_Nearest(100, 100, TARGET_ALL), west);
    EXPECT_EQ(Instance_Furthest(100, 100, TARGET_ALL), far1);
    EXPECT_EQ(Instance_Nearest(100, 100, OBJ_CHILD), east);
    EXPECT_EQ(Instance_Nearest(100, 100, west->id), nullptr) << "an id names no set to choose from";
    west->Deactivate();
    EXPECT_EQ(Instance_Nearest(100, 100, TARGET_ALL), east);
    // The flag is set by hand, so the instance still stands in the lists and the look-up itself
    // has to skip it.
    far1->instanceFlags |= INSTANCE_FLAG_REMOVED;
    EXPECT_EQ(Instance_Furthest(100, 100, TARGET_ALL), far2);
    EXPECT_EQ(Instance_Nearest(100, 100, OBJ_TARGET), nullptr);
}

TEST_F(RunCommandTest, ActivationAndTheCachedLists) {
    CInstance* a = Make(OBJ_MOVER, 0, 0);
    CInstance* b = Make(OBJ_CHILD, 10, 0);
    CInstance* c = Make(OBJ_TARGET, 20, 0);
    CInstance* d = Make(OBJ_TARGET, 30, 0);
    EXPECT_EQ(Instance_GetActiveList().count, 4);
    // Three instances are deactivated before the list update and d after it, so the deactivated
    // ones are spread over two lists. The cached result must collect from both, and the active
    // list must not report d.
    for (CInstance* i : {a, b, c}) i->Deactivate();
    UpdateActiveLists();
    d->Deactivate();  // still on the room's active list

    const InstanceArray& deactivated = Instance_GetDeactivatedList();
    // Compared as a set because the order of the list is not part of what is tested.
    std::set<CInstance*> got(deactivated.items, deactivated.items + deactivated.count);
    EXPECT_EQ(got, (std::set<CInstance*>{a, b, c, d}));
    EXPECT_EQ(Instance_GetActiveList().count, 0);

    // Activation by object reaches descendants too: b is an OBJ_CHILD and comes back together with
    // a.
    Instance_Activate(nullptr, nullptr, OBJ_MOVER);
    EXPECT_FALSE(a->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_FALSE(b->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_TRUE(c->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_EQ(Instance_Number(OBJ_MOVER), 2) << "activated this frame, counted from the activation list";
    EXPECT_EQ(Instance_GetActiveList().count, 2);

    // A removed instance must not come back, either by its own id or through a request for all; d
    // shows that the same request does work for the others.
    c->instanceFlags |= INSTANCE_FLAG_REMOVED;
    Instance_Activate(nullptr, nullptr, c->id);
    EXPECT_TRUE(c->instanceFlags & INSTANCE_FLAG_DEACTIVATED) << "a removed instance stays as it is";
    Instance_Activate(nullptr, nullptr, TARGET_ALL);
    EXPECT_FALSE(d->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_TRUE(c->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
}

// ---- collision and place queries ----

// A grid of solid blocks (enough to give the tree more than one level), one
// lone instance and a mover that the place queries put around.
class RunCommandQueryTest : public RunCommandTest {
protected:
    // The blocks stand 40 apart with 16 pixel sides, leaving gaps of 24, so the mover fits between
    // them. They are pushed row by row, which gives the index row * 8 + col that the shape test
    // relies on. The mover waits at (600, 400), clear of everything.
    void SetUp() override {
        RunCommandTest::SetUp();
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) blocks.push_back(Make(OBJ_BLOCK, 40.0f * col, 40.0f * row));
        lone = Make(OBJ_LONE, 500, 20);
        mover = Make(OBJ_MOVER, 600, 400);
        ASSERT_EQ(blocks.size(), 64u);
    }
    // Whether two 16 x 16 boxes at these top-left corners overlap (touching is apart).
    static bool Overlap(float ax, float ay, float bx, float by) {
        // The comparison is strict: a box at x = -16 beside a block at 0 is exactly 16 away and
        // counts as apart, one at -15 overlaps by a pixel.
        return std::fabs(ax - bx) < kSide && std::fabs(ay - by) < kSide;
    }
    // The plain reckoning that the queries are checked against: it tests every given instance and
    // uses neither the tree nor any engine call.
    std::set<CInstance*> Expected(float x, float y, const std::vector<CInstance*>& among) const {
        std::set<CInstance*> out;
        for (CInstance* i : among)
            if (Overlap(x, y, i->x, i->y)) out.insert(i);
        return out;
    }

    std::vector<CInstance*> blocks;
    CInstance* lone = nullptr;
    CInstance* mover = nullptr;
};

TEST_F(RunCommandQueryTest, PlaceQueriesGiveTheSameAnswersThroughTheTreeAndOneByOne) {
    // Probe positions around blocks: overlapping, touching, clear.
    std::vector<std::pair<float, float>> probes;
    // Chosen around the edges. At x = 24 the mover's right side just touches the block at 40, at
    // 25 it reaches in by one pixel. 296 touches the right side of the last column (280 + 16), and
    // 488 and 500 reach the lone instance.
    for (float x : {-20.0f, -16.0f, -15.0f, 0.0f, 10.5f, 24.0f, 25.0f, 39.0f, 70.0f, 296.0f, 488.0f, 500.0f})
        for (float y : {-16.0f, -3.0f, 0.0f, 15.0f, 16.0f, 20.0f, 24.0f, 36.0f})
            probes.push_back({x, y});
    std::vector<CInstance*> all = blocks;
    all.push_back(lone);
    for (auto [x, y] : probes) {
        SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
        const std::set<CInstance*> expectBlocks = Expected(x, y, blocks);
        const std::set<CInstance*> expectAll = Expected(x, y, all);

        // Through the tree: the object with many instances, and all.
        EXPECT_EQ(Instance_PlaceMeeting(mover, x, y, OBJ_BLOCK), !expectBlocks.empty());
        EXPECT_EQ(Instance_PlaceEmpty(mover, x, y, TARGET_ALL), expectAll.empty());
        // Compared with the blocks only: the lone instance is not solid and must not make a place
        // unfree, though it does make it non-empty in the line above.
        EXPECT_EQ(Instance_PlaceFree(mover, x, y), expectBlocks.empty());
        InstanceCollector viaTree;
        // With a collector the hits go into it and the return value is null even when there are
        // some; without one the first hit is returned.
        EXPECT_EQ(Instance_Place(mover, x, y, OBJ_BLOCK, &viaTree), nullptr);
        EXPECT_EQ(std::set<CInstance*>(viaTree.hits.begin(), viaTree.hits.end()), expectBlocks);
        EXPECT_EQ(viaTree.hits.size(), expectBlocks.size()) << "each hit once";
        // Which instance comes first depends on the order of the search, so the test only asks
        // that it be one of the expected ones.
        CInstance* first = Instance_Place(mover, x, y, TARGET_ALL, nullptr);
        EXPECT_EQ(first != nullptr, !expectAll.empty());
        if (first != nullptr) {
            EXPECT_TRUE(expectAll.count(first));
        }

        // One by one: each block by its id, and the lone object's one instance.
        std::set<CInstance*> viaIds;
        // An id names a single instance, which is tested directly. Gathering the answers of all 64
        // ids must give the same set as the one search through the tree.
        for (CInstance* b : blocks) {
            const bool meets = Instance_PlaceMeeting(mover, x, y, b->id);
            EXPECT_EQ(Instance_PlaceEmpty(mover, x, y, b->id), !meets);
            if (meets) viaIds.insert(b);
        }
        EXPECT_EQ(viaIds, expectBlocks);
        EXPECT_EQ(Instance_PlaceMeeting(mover, x, y, OBJ_LONE), Overlap(x, y, lone->x, lone->y));
        EXPECT_EQ(Instance_Place(mover, x, y, lone->id, nullptr), Overlap(x, y, lone->x, lone->y) ? lone : nullptr);
        // The mover is back where it was.
        EXPECT_EQ(mover->x, 600.0f);
        EXPECT_EQ(mover->y, 400.0f);
    }
    EXPECT_GE(Collision_TreeRootLevel(), 2) << "the lone object is tested one by one";
    EXPECT_TRUE(Instance_PlaceEmpty(mover, 0, 0, 4242)) << "no such object";
    EXPECT_FALSE(Instance_PlaceMeeting(mover, 0, 0, TARGET_NOONE));
}

// A place query through the tree tries self at the probe and puts it back as
// it was: position, box and box flags, with nothing left for the dirty list
// and its tree entry still where the box is.
TEST_F(RunCommandQueryTest, PlaceQueriesThroughTheTreeLeaveSelfAsItWas) {
    ASSERT_EQ(Instance_Place(mover, 600, 400, TARGET_ALL, nullptr), nullptr) << "the mover starts clear";
    // Settles pending changes and the box before the state is saved. Otherwise the first query
    // could bring them up to date itself, and the flags would differ for a reason that has nothing
    // to do with the probing.
    Collision_UpdateDirty();
    mover->RefreshBoundingBox();
    const float box[4] = {mover->bbox_left, mover->bbox_top, mover->bbox_right, mover->bbox_bottom};
    const uint32_t flags = mover->instanceFlags;
    // The probes cover a hit on a block, a clear place between blocks, the lone instance, the
    // mover's own place and one far outside the grid.
    for (auto [x, y] : std::vector<std::pair<float, float>>{{0, 0}, {10.5f, 24}, {500, 20}, {600, 400}, {-300, 9}}) {
        SCOPED_TRACE(testing::Message() << "probe at " << x << ", " << y);
        EXPECT_EQ(Instance_PlaceMeeting(mover, x, y, OBJ_BLOCK), !Expected(x, y, blocks).empty());
        InstanceCollector hits;
        Instance_Place(mover, x, y, TARGET_ALL, &hits);
        std::vector<CInstance*> all = blocks;
        all.push_back(lone);
        EXPECT_EQ(hits.hits.size(), Expected(x, y, all).size());
        EXPECT_EQ(mover->x, 600.0f);
        EXPECT_EQ(mover->y, 400.0f);
        EXPECT_EQ(mover->bbox_left, box[0]);
        EXPECT_EQ(mover->bbox_top, box[1]);
        EXPECT_EQ(mover->bbox_right, box[2]);
        EXPECT_EQ(mover->bbox_bottom, box[3]);
        EXPECT_EQ(mover->instanceFlags, flags);
        // The mover must not be left waiting for a tree update: its box is unchanged, so any such
        // entry would be needless work in the next query.
        EXPECT_EQ(mover->collisionDirtyLink.list, nullptr) << "nothing to redo for the mover";
    }
    // Its tree entry is still found at its box, and a query from a block at
    // the mover's place meets it.
    struct Seen {
        // Handed through the search's context pointer, since the callback is a plain function and
        // cannot capture the mover.
        CInstance* wanted;
        bool found = false;
    } seen{mover};
    Collision_Search(box[0], box[1], box[2], box[3],
                     [](CInstance* c, void* context) {
                         auto* s = static_cast<Seen*>(context);
                         if (c == s->wanted) s->found = true;
                         return true;
                     },
                     &seen);
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(Instance_Place(blocks[0], 600, 400, OBJ_MOVER, nullptr), mover);
    // A real move still reaches the tree.
    mover->SetPosition(100, 100);
    EXPECT_EQ(Instance_Place(blocks[0], 100, 100, OBJ_MOVER, nullptr), mover);
    EXPECT_EQ(Instance_Place(blocks[0], 600, 400, OBJ_MOVER, nullptr), nullptr);
}

TEST_F(RunCommandQueryTest, ShapeQueriesCollectEveryHit) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table capture nothing and get the
        // caller, collector, target and notme flag as arguments.
        CInstance* (*query)(CInstance* self, InstanceCollector* c, int target, bool notme);
        std::set<int> expectIndices;  // indices into blocks
        // False for the position query, which takes no self and so has nobody to leave out.
        bool takesNotme = true;
    };
    // Blocks: index = row * 8 + col at (40 col, 40 row).
    const Case cases[] = {
        {"rectangle over four blocks",
         [](CInstance* s, InstanceCollector* c, int t, bool n) {
             // The corners are given in reverse, from (50, 50) to (10, 10), and must be put in
             // order by the query. The area touches columns 0 and 1 in rows 0 and 1, hence 0, 1, 8
             // and 9.
             return Instance_CollisionRectangle(s, 50, 50, 10, 10, t, false, n, c);
         },
         {0, 1, 8, 9}},
        {"rectangle reaching half a pixel into a block",
         [](CInstance* s, InstanceCollector* c, int t, bool n) {
             // Block 1 begins at x = 40 and the rectangle ends at 40.5. Rounding the edge down to
             // 40 could lose this hit.
             return Instance_CollisionRectangle(s, 0.5f, 0.5f, 40.5f, 4, t, false, n, c);
         },
         {0, 1}},
        {"point inside one block",
         [](CInstance* s, InstanceCollector* c, int t, bool n) {
             // x = 85 lies in column 2 (80 to 96) and y = 45 in row 1 (40 to 56), so the index is
             // 1 * 8 + 2 = 10.
             return Instance_CollisionPoint(s, 85, 45, t, false, n, c);
         },
         {10}},
        {"ellipse over a row",
         [](CInstance* s, InstanceCollector* c, int t, bool n) {
             // A flat ellipse inside row 2, which spans 80 to 96. It runs from x = 0 to 130 and so
             // reaches columns 0 to 3; column 4 starts at 160.
             return Instance_CollisionEllipse(s, 0, 82, 130, 86, t, false, n, c);
         },
         {16, 17, 18, 19}},
        {"line along a column",
         [](CInstance* s, InstanceCollector* c, int t, bool n) {
             // Drawn upwards, from y = 130 to 5, at an x inside column 2. It crosses rows 0 to 3,
             // the last of which begins at 120.
             return Instance_CollisionLine(s, 88, 130, 88, 5, t, false, n, c);
         },
         {2, 10, 18, 26}},
        {"line right to left",
         [](CInstance* s, InstanceCollector* c, int t, bool n) {
             // y = 125 lies in row 3 (120 to 136), and x = 170 lies in column 4 (160 to 176), so
             // the line crosses columns 4 down to 0.
             return Instance_CollisionLine(s, 170, 125, 5, 125, t, false, n, c);
         },
         {24, 25, 26, 27, 28}},
        {"position",
         [](CInstance*, InstanceCollector* c, int t, bool) { return Instance_Position(8, 8, t, c); },
         {0},
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::set<CInstance*> expect;
        for (int i : k.expectIndices) expect.insert(blocks[i]);
        // The same hits are expected for all and for the block object, as the only other
        // instances, the lone one and the mover, lie outside every shape.
        for (int target : {int(TARGET_ALL), int(OBJ_BLOCK)}) {
            InstanceCollector collector;
            EXPECT_EQ(k.query(mover, &collector, target, false), nullptr);
            EXPECT_EQ(std::set<CInstance*>(collector.hits.begin(), collector.hits.end()), expect) << target;
            EXPECT_EQ(collector.hits.size(), expect.size());
            CInstance* first = k.query(mover, nullptr, target, false);
            EXPECT_TRUE(expect.count(first)) << target;
        }
        // By id: one block of the set, and a block outside it.
        CInstance* in = *expect.begin();
        EXPECT_EQ(k.query(mover, nullptr, in->id, false), in);
        // The block at (280, 280), which none of the shapes reaches.
        CInstance* out = blocks[63];
        EXPECT_EQ(k.query(mover, nullptr, out->id, false), nullptr);
        // notme leaves the caller out.
        if (k.takesNotme) {
            // The caller is itself the only candidate, so leaving it out must give null.
            EXPECT_EQ(k.query(in, nullptr, in->id, true), nullptr);
        }
        EXPECT_EQ(k.query(mover, nullptr, OBJ_TARGET, false), nullptr);
    }
    EXPECT_TRUE(Instance_PositionMeetingAny(8, 8, OBJ_BLOCK));
    EXPECT_FALSE(Instance_PositionMeetingAny(20, 8, OBJ_BLOCK));
    EXPECT_TRUE(Instance_PositionMeeting(blocks[0], nullptr, 8, 8, TARGET_SELF));
    EXPECT_FALSE(Instance_PositionMeeting(blocks[1], nullptr, 8, 8, TARGET_SELF));
    EXPECT_TRUE(Instance_PositionMeeting(nullptr, nullptr, 8, 8, TARGET_ALL));
    EXPECT_TRUE(Instance_PositionMeeting(nullptr, blocks[0], 8, 8, TARGET_OTHER));
    EXPECT_FALSE(Instance_PositionMeeting(nullptr, nullptr, 20, 8, TARGET_ALL));

    // Removed and deactivated instances are never found.
    blocks[10]->instanceFlags |= INSTANCE_FLAG_REMOVED;
    blocks[0]->Deactivate();
    EXPECT_EQ(Instance_CollisionPoint(mover, 85, 45, TARGET_ALL, false, false, nullptr), nullptr);
    EXPECT_EQ(Instance_CollisionRectangle(mover, 0, 0, 10, 10, OBJ_BLOCK, false, false, nullptr), nullptr);
    EXPECT_FALSE(Instance_PositionMeeting(nullptr, nullptr, 8, 8, TARGET_ALL));
    EXPECT_TRUE(Instance_PlaceEmpty(mover, 0, 0, OBJ_BLOCK));
}

TEST_F(RunCommandQueryTest, SelfThatIsNoInstanceIsRefused) {
    RValue structValue;
    auto* notInstance = reinterpret_cast<CInstance*>(JS_CreateObject(&structValue));
    struct Case {
        const char* what;
        bool answer;  // what the core gives
        // The answer that stands for no collision: nothing met, place free, place empty, no
        // instance found. A refused call must give this one.
        bool neutral;
    };
    // The four queries run while the table is being built and raise one error each, which is the 4
    // counted below the loop.
    const Case cases[] = {
        {"place_meeting", Instance_PlaceMeeting(notInstance, 0, 0, TARGET_ALL), false},
        {"place_free", Instance_PlaceFree(notInstance, 0, 0), true},
        {"place_empty", Instance_PlaceEmpty(notInstance, 0, 0, TARGET_ALL), true},
        {"instance_place", Instance_Place(notInstance, 0, 0, TARGET_ALL, nullptr) != nullptr, false},
    };
    for (const Case& k : cases) EXPECT_EQ(k.answer, k.neutral) << k.what;
    EXPECT_EQ(ErrorsRaised(), 4);
    EXPECT_STREQ(Error_LastRaised(), "current self is not an instance");
    Instance_MoveTowardsPoint(notInstance, 10, 10, 3);
    Instance_MoveSnap(notInstance, 16, 16);
    Instance_MoveContact(notInstance, 0, 0, false);
    Instance_Bounce(notInstance, true, false);
    EXPECT_EQ(ErrorsRaised(), 4);
    EXPECT_STREQ(Error_LastRaised(), "current self is not an instance");
}

// ---- movement ----

TEST_F(RunCommandTest, MoveContactOutsideSnapAndTowardsPoint) {
    CInstance* wall = Make(OBJ_BLOCK, 100, 0);
    CInstance* m = Make(OBJ_MOVER, 0, 0);
    // Up to the wall: boxes touching.
    Instance_MoveContact(m, 0, 0, false);
    // The contact point is 84, where the right side of the box, 84 + 16, touches the wall at 100
    // without overlapping it.
    EXPECT_FLOAT_EQ(m->x, 100 - kSide);
    EXPECT_FLOAT_EQ(m->y, 0);
    // maxDistance 0 means up to 1000 one-pixel steps; a positive one rounds.
    m->SetPosition(0, 200);
    Instance_MoveContact(m, 0, 0, false);
    EXPECT_FLOAT_EQ(m->x, 1000);
    Instance_MoveContact(m, 180, 4.5f, true);
    EXPECT_FLOAT_EQ(m->x, 996) << "4.5 rounds to 4 steps";
    // Stuck in the wall: contact does nothing, outside steps out.
    m->SetPosition(wall->x + 3, 0);
    Instance_MoveContact(m, 0, 50, false);
    EXPECT_FLOAT_EQ(m->x, 103);
    // Steps left from 103 until the box is clear at 84, which takes 19 steps. A second call from
    // there must not take even one.
    Instance_MoveOutside(m, 180, 0, false);
    EXPECT_FLOAT_EQ(m->x, 100 - kSide);
    Instance_MoveOutside(m, 180, 0, false);
    EXPECT_FLOAT_EQ(m->x, 100 - kSide) << "already outside";
    // Against all: a non-solid instance blocks too.
    CInstance* other = Make(OBJ_TARGET, 0, 300);
    // Direction 270 is downwards. Against all, the mover stops at 284, where it touches the target
    // at 300; with solids only it goes the full 100 steps on from there, to 384.
    m->SetPosition(0, 250);
    Instance_MoveContact(m, 270, 100, true);
    EXPECT_FLOAT_EQ(m->y, 300 - kSide);
    Instance_MoveContact(m, 270, 100, false);
    EXPECT_FLOAT_EQ(m->y, 384) << "only solids stop it";
    (void)other;

    // Halves round to even: 23.9 / 16 gives 1, 8 / 16 gives 0.
    m->SetPosition(23.9f, 8);
    Instance_MoveSnap(m, 16, 16);
    EXPECT_FLOAT_EQ(m->x, 16);
    EXPECT_FLOAT_EQ(m->y, 0);
    m->SetPosition(24, 7);
    Instance_MoveSnap(m, 16, 0);
    EXPECT_FLOAT_EQ(m->x, 32) << "1.5 rounds to 2";
    EXPECT_FLOAT_EQ(m->y, 7) << "no vertical grid";

    m->SetPosition(10, 10);
    // The way to the point is (3, 4) with length 5, so a speed of 10 splits into 6 and 8.
    Instance_MoveTowardsPoint(m, 13, 14, 10);
    EXPECT_FLOAT_EQ(m->speed, 10);
    EXPECT_NEAR(m->hspeed, 6, 1e-4);
    EXPECT_NEAR(m->vspeed, 8, 1e-4);
}

TEST_F(RunCommandTest, BounceOffAFlatFloor) {
    // A floor of solid blocks with its top at y = 200; the mover stands half a
    // pixel above it, so every step with a downward part meets the floor.
    for (int i = 0; i < 12; ++i) Make(OBJ_BLOCK, kSide * i, 200);
    // Its lower side is at 199.5. The floor spans x from 0 to 192, so the mover at 90 stays over
    // it through all the bounces.
    CInstance* m = Make(OBJ_MOVER, 90, 200 - kSide - 0.5f);
    struct Case {
        float direction;
        float expected;
    };
    // 315 / 10 = 31.5 ties to 32: the base angle is 320.
    for (Case k : {Case{310, 50}, Case{315, 40}, Case{230, 130}}) {
        // The floor is solid and nothing else is near, so both settings must give the same bounce.
        // Direction and speed are set anew each time because the previous bounce has turned them.
        for (bool all : {false, true}) {
            m->SetDirection(k.direction);
            m->SetSpeed(8);
            Instance_Bounce(m, true, all);
            EXPECT_NEAR(m->direction, k.expected, 1e-3) << k.direction << (all ? " all" : " solid");
            EXPECT_FLOAT_EQ(m->speed, 8);
        }
    }
    // Free around its way: the advanced bounce leaves the direction.
    m->SetDirection(80);
    Instance_Bounce(m, true, false);
    EXPECT_NEAR(m->direction, 80, 1e-3);

    // The plain bounce reverses what meets the floor: only vspeed here.
    m->SetHSpeed(3);
    m->SetVSpeed(4);
    Instance_Bounce(m, false, false);
    EXPECT_FLOAT_EQ(m->hspeed, 3);
    EXPECT_FLOAT_EQ(m->vspeed, -4);
    // Stuck in the floor: back to the previous position first.
    m->xprevious = 90;
    m->yprevious = 100;
    // At y = 195 the box reaches down to 211, well into the floor at 200. From the previous
    // position at y = 100 the next step ends at 118, so there is nothing to bounce off and vspeed
    // keeps its sign.
    m->SetPosition(90, 195);
    m->SetHSpeed(0);
    m->SetVSpeed(2);
    Instance_Bounce(m, false, false);
    EXPECT_FLOAT_EQ(m->y, 100);
    EXPECT_FLOAT_EQ(m->vspeed, 2) << "free below the previous position";
}

// ---- rooms and game ----

TEST_F(RunCommandTest, RoomRequests) {
    CaptureConsole debug;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &debug;
    // An arbitrary value that is not 0, to show that a room request clears a transition set before
    // it.
    g_Game.transitionKind = 9;
    EXPECT_TRUE(Room_Goto(1));
    // The commands only record the wanted room here; the current room stays the same. Setting -1
    // clears the request before the next step.
    EXPECT_EQ(Run_GetNewRoom(), 1);
    EXPECT_EQ(g_Game.transitionKind, 0);
    Run_SetNewRoom(-1);
    Room_GotoNext();
    EXPECT_EQ(Run_GetNewRoom(), 1);
    Run_SetNewRoom(-1);

    Room_GotoPrevious();
    EXPECT_EQ(ErrorsRaised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "Moving to previous room before the first room.");
    // A failed request does not leave the old value: it puts in -400, which ends the game. It has
    // to be cleared by hand before another request is tried.
    EXPECT_EQ(Run_GetNewRoom(), -400);
    Run_SetNewRoom(-1);

    EXPECT_FALSE(Room_Goto(7));
    EXPECT_EQ(ErrorsRaised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "Unexisting room number: 7");
    EXPECT_EQ(Run_GetNewRoom(), -400);

    // While the game ends, no room change.
    EXPECT_FALSE(Room_Goto(0));
    EXPECT_EQ(Run_GetNewRoom(), -400);
    Run_SetNewRoom(-100);
    EXPECT_FALSE(Room_Goto(1));
    EXPECT_EQ(Run_GetNewRoom(), -100);
    EXPECT_EQ(debug.text,
              "Unable to change room when exiting the game\nUnable to change room when exiting the game\n");
    EXPECT_EQ(ErrorsRaised(), 0);

    // In the last room, the next room is an error that ends the game.
    Run_SetNewRoom(-1);
    // Really changes the room, unlike the requests above, because the look-up of the next and
    // previous room starts from the current one.
    SwitchRoom(1);
    ASSERT_EQ(Room_GetCurrentIndex(), 1);
    Room_GotoNext();
    EXPECT_EQ(ErrorsRaised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "Moving to next room after the last room.");
    EXPECT_EQ(Run_GetNewRoom(), -400);
    Run_SetNewRoom(-1);
    Room_GotoPrevious();
    EXPECT_EQ(Run_GetNewRoom(), 0);

    Game_Restart();
    EXPECT_EQ(Run_GetNewRoom(), -200);
    DebugConsole = saved;
}

TEST_F(RunCommandTest, GameEndRunsTheEndScriptsOnceAndLogsTheExitCode) {
    CaptureConsole normal;
    tagIConsole* saved = NormalConsole;
    NormalConsole = &normal;
    // The exit code is global to the runner, so it is set to a known value here and put back at
    // the end.
    Runner_SetExitCode(0);

    RValue code(3.0);
    Game_EndWithCode(1, &code);
    // One line only, although the end script itself calls Game_EndWithCode. That inner call does
    // not log either, as the single line in the console text shows.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"end script"}));
    EXPECT_EQ(Runner_GetExitCode(), 3);
    EXPECT_EQ(Run_GetNewRoom(), -100);
    EXPECT_FALSE(Game_EndScriptsRunning());
    EXPECT_EQ(normal.text, "###game_end###3\n");

    // Once only: a second end keeps the code when none is given.
    Run_SetNewRoom(-1);
    // The scripts stay silent this time, but the request to end and the log line are made again,
    // with the 3 still held from the first call.
    Game_EndWithCode(0, nullptr);
    EXPECT_EQ(g_trace.size(), 1u);
    EXPECT_EQ(Run_GetNewRoom(), -100);
    EXPECT_EQ(normal.text, "###game_end###3\n###game_end###3\n");

    // A new run may end again.
    Run_ResetCommands();
    Game_RunEndScripts();
    EXPECT_EQ(g_trace.size(), 2u);
    NormalConsole = saved;
    Runner_SetExitCode(0);
}

}  // namespace

}  // namespace RunCommand_test
