// The variable, struct and event builtins, called by name as scripts call
// them, in a writer-made room with a three-level parent chain: the
// registration table, reads and writes by name and by hash, member lists,
// counts and removal, struct_foreach, statics, variable_clone (cycles,
// shared arrays, depth, methods), alarms, and event_perform, event_user and
// event_inherited with its direct entry.
#include "functions/Function/Function_Misc.h"
#include "functions/Function/Function_Runtime.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/ErrorReport.h"
#include "core/Array.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "datawriter/DataWriter.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Variable_BuiltIn.h"
#include "support/BuiltinCalls.h"
#include "support/GameFile.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object_Main.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace Misc_test {

namespace {

using testvalues::Num;
using testvalues::Str;
using testvalues::StructOf;

// ---- the registration table, as the family lists it ----

struct Registered {
    const char* name;
    // Compared exactly with the argc stored in the table. variable_clone is the one entry listed
    // with -1, and the clone tests below call it with one argument as well as with two.
    int argc;
};
// The order matters as much as the contents: the registration test walks this list and the builtin
// table in step, so a new builtin has to be added here at the position where it is registered.
const Registered kFamily[] = {
    {"event_inherited", 0}, {"event_perform", 2}, {"event_perform_async", 2}, {"event_user", 1},
    {"event_perform_object", 3}, {"alarm_set", 2}, {"alarm_get", 1}, {"variable_global_exists", 1},
    {"variable_global_get", 1}, {"variable_global_set", 2}, {"variable_instance_exists", 2},
    {"variable_instance_get", 2}, {"variable_instance_set", 3}, {"variable_instance_get_names", 1},
    {"variable_instance_names_count", 1}, {"variable_struct_exists", 2}, {"variable_struct_get", 2},
    {"variable_struct_set", 3}, {"variable_struct_set_pre", 3}, {"variable_struct_set_post", 3},
    {"variable_struct_get_names", 1}, {"variable_struct_names_count", 1}, {"variable_struct_remove", 2},
    {"variable_clone", -1}, {"variable_get_hash", 1}, {"struct_exists", 2}, {"struct_get", 2},
    {"struct_get_from_hash", 2}, {"struct_set", 3}, {"struct_set_from_hash", 3}, {"struct_get_names", 1},
    {"struct_names_count", 1}, {"struct_remove", 2}, {"struct_foreach", 2}, {"static_get", 1}, {"static_set", 2},
};

// Each of the two extra blocks is registered alone into an emptied table to learn its size, then
// the whole family is registered and compared. The sizes are measured, so the test keeps working
// when a block grows.
TEST(MiscRegistration, EveryBuiltinInFamilyOrderWithItsArgumentCount) {
    // The family's debugging and runtime blocks sit after event_perform_object
    // and after static_set; the rest is this table in order.
    Function_FreeAll();
    Misc_RegisterDebugFunctions();
    const int debugCount = Function_GetCount();
    Function_FreeAll();
    Misc_RegisterRuntimeFunctions();
    const int runtimeCount = Function_GetCount();
    Function_FreeAll();
    InitMiscFunctions();
    const int n = static_cast<int>(sizeof(kFamily) / sizeof(kFamily[0]));
    ASSERT_EQ(Function_GetCount(), n + debugCount + runtimeCount);
    // Without debugging entries the jump over them in the loop would be a jump of zero, and their
    // position would go unchecked.
    ASSERT_GT(debugCount, 0);
    int entry = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(g_BuiltinFunctionTable.entries[entry].name, kFamily[i].name) << "entry " << entry;
        EXPECT_EQ(g_BuiltinFunctionTable.entries[entry].argc, kFamily[i].argc) << kFamily[i].name;
        ++entry;
        // event_perform_object is at index 4, so alarm_set is expected at 5 + debugCount rather
        // than at 5. From there on entry runs ahead of i by debugCount.
        if (std::string(kFamily[i].name) == "event_perform_object") entry += debugCount;
    }
    // The named entries and the debugging block end here. Together with the total count above,
    // this leaves exactly runtimeCount entries after static_set.
    EXPECT_EQ(entry, n + debugCount);
    // The three names of one builtin share its handler.
    BuiltinHandler a = nullptr, b = nullptr, c = nullptr;
    // One id variable serves the three lookups, so each Function_GetInfo has to follow its own
    // Function_Find before the next one overwrites it.
    int id = -1;
    Function_Find("variable_instance_get", &id);
    Function_GetInfo(id, nullptr, &a, nullptr);
    Function_Find("variable_struct_get", &id);
    Function_GetInfo(id, nullptr, &b, nullptr);
    Function_Find("struct_get", &id);
    Function_GetInfo(id, nullptr, &c, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // The table is global, so it is left empty for whichever test runs next.
    Function_FreeAll();
}

// ---- the game: obj_a <- obj_b <- obj_c, and a plain object ----

std::vector<std::string> g_trace;
// Records the tag with the object whose event is running, which can differ from the object of
// self. An inherited Step run for an obj_c instance is logged as "a@obj_a", and that is how the
// tests see which level of the chain was reached.
void Log(const std::string& what) {
    const char* running = Object_GetName(g_currentEventObject);
    g_trace.push_back(what + "@" + (running ? running : "?"));
}

// Calls a builtin by name from inside event code, where no fixture is at hand. The arguments are
// taken by value and the pointers collected once the vector is complete, so they stay valid
// through the call. The result is dropped.
void CallByName(CInstance* self, CInstance* other, const char* name, std::vector<RValue> args = {}) {
    int id = -1;
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result;
    Function_CallBuiltin(self, other, &result, static_cast<int>(args.size()), id,
                         pointers.empty() ? nullptr : pointers.data());
}

void twl_Object_obj_a_Step_0(CInstance*, CInstance*) { Log("a"); }
// User event n is subtype 10 + n of the Other event, so event_user(3) arrives here as subtype 13.
void twl_Object_obj_a_Other_13(CInstance*, CInstance*) { Log("user3"); }
void twl_Object_obj_a_Alarm_5(CInstance*, CInstance*) { Log("alarm5"); }
// obj_b's Step reaches its parent through the builtin table...
void twl_Object_obj_b_Step_0(CInstance* self, CInstance* other) {
    // Logged before the parent is called, so the trace lists the child first. Logging afterwards
    // would reverse the order the tests expect.
    Log("b");
    CallByName(self, other, "event_inherited");
}
// ... obj_c's through the direct entry compiled code calls.
void twl_Object_obj_c_Step_0(CInstance* self, CInstance* other) {
    Log("c");
    Event_Inherited(self, other);
}

// These values are the codeIndex numbers written into the game file and also positions in kCode,
// so the two lists must keep the same order.
enum Code { A_STEP, A_USER3, A_ALARM5, B_STEP, C_STEP, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_a_Step_0),  TW_TEST_CODE(twl_Object_obj_a_Other_13),
    TW_TEST_CODE(twl_Object_obj_a_Alarm_5), TW_TEST_CODE(twl_Object_obj_b_Step_0),
    TW_TEST_CODE(twl_Object_obj_c_Step_0),
};
TestLinkage<CODE_COUNT> g_linkage;
// Handed to LoadGame as the link callback. It fills the linkage from kCode, which is how the code
// indices in the written file reach the functions above.
int Misc_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

// Object indices follow from the order in which WriteGame passes the objects to AddObjects. They
// serve as parent links, as the object of room instances and as targets of the instance builtins.
enum Obj { OBJ_A, OBJ_B, OBJ_C, OBJ_PLAIN };
// The ids run from 100001 to 100004, well clear of the object indices 0 to 3, so one target number
// cannot mean both an object and an instance.
enum Id { IA = 100001, IC, IP, IP2 };

// Builds the game in memory. Only Step exists on each level of the chain. The user event and the
// alarm belong to obj_a alone, so obj_c can get them only by inheritance, and obj_plain has
// neither events nor a parent.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object a;
    a.name = "obj_a";
    a.events = {{.type = 3, .subtype = 0, .codeIndex = A_STEP},
                {.type = 7, .subtype = 13, .codeIndex = A_USER3},
                {.type = 2, .subtype = 5, .codeIndex = A_ALARM5}};
    twdata::Object b;
    b.name = "obj_b";
    b.parent = OBJ_A;
    b.events = {{.type = 3, .subtype = 0, .codeIndex = B_STEP}};
    twdata::Object c;
    c.name = "obj_c";
    c.parent = OBJ_B;
    c.events = {{.type = 3, .subtype = 0, .codeIndex = C_STEP}};
    twdata::Object plain;
    plain.name = "obj_plain";
    twdata::AddObjects(w, {a, b, c, plain});
    twdata::Room room;
    room.name = "rm_misc";
    room.width = 64;
    room.height = 64;
    room.recordVersion = 2;
    // obj_a's instance comes first on purpose: the test of the "all" target relies on a get
    // reading this instance, which has no hp.
    room.instances = {{.x = 0, .y = 0, .object = OBJ_A, .id = IA},
                      {.x = 0, .y = 0, .object = OBJ_C, .id = IC},
                      {.x = 0, .y = 0, .object = OBJ_PLAIN, .id = IP},
                      {.x = 0, .y = 0, .object = OBJ_PLAIN, .id = IP2}};
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    // The layer names the same ids as the room's instance list above, so an instance added there
    // needs its id here too.
    layer.instances = {IA, IC, IP, IP2};
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

// Starts the written game for each test with just this family in the builtin table. Struct tests
// go through Call, and tests that need a particular self go through CallAs.
class MiscTest : public WorldGameTest, protected BuiltinCalls {
protected:
    using WorldGameTest::Get;
    // The order counts: builtin variables are registered before the game loads, and the functions
    // and error suppression are in place before Run_Start, so event code run by the start would
    // already find them.
    void SetUp() override {
        g_trace.clear();
        // The builtin variables (x, room_speed, ...), as the runner registers them.
        BuiltinVar_Reset();
        BuiltinVar_Init();
        LoadGame(WriteGame(), Misc_Link);
        // A fatal assertion inside LoadGame returns only from LoadGame, so SetUp has to stop by
        // itself before it starts a game that did not load.
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitMiscFunctions();
        // Many tests raise errors deliberately and then look at the result. With suppression on, a
        // raised error is counted and its text kept while the builtin carries on.
        Error_SetSuppressed(true);
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
        // Drops anything logged while the room started, so that a trace holds only what the test
        // itself caused.
        g_trace.clear();
    }
    // The function table, the two error flags and the builtin variables are global state, and a
    // value left here would carry over into later tests.
    void TearDown() override {
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
        BuiltinVar_Reset();
    }
    // Calls a builtin with a chosen instance as both self and other. A lookup failure is reported
    // with EXPECT because the fatal gtest assertions need a void function; the id check then skips
    // the call and an unset value is returned.
    RValue CallAs(CInstance* self, const char* name, std::vector<RValue> args = {}) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        std::vector<RValue*> pointers;
        for (RValue& a : args) pointers.push_back(&a);
        RValue result;
        // Taken right before the call, so errors raised by earlier calls are not counted as this
        // one's.
        errorsBefore = Error_RaisedCount();
        if (id >= 0)
            Function_CallBuiltin(self, self, &result, static_cast<int>(args.size()), id,
                                 pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // A new plain struct held by the test.
    RValue NewStruct() {
        RValue v;
        Struct_Create(&v);
        return v;
    }
    // Goes through the builtin rather than the struct's own interface, so each test that prepares
    // members this way also exercises variable_struct_set.
    void Set(const RValue& s, const char* name, RValue value) { Call("variable_struct_set", {s, Str(name), value}); }
    RValue Get(const RValue& s, const char* name) { return Call("variable_struct_get", {s, Str(name)}); }
};

// The member's object, or null when the member holds no struct or array.
const ZVObjectBase* ObjectIn(const RValue& v) {
    // The pointer is meant for identity checks: equal pointers mean a shared object, different
    // ones a copy. Structs and arrays come back as the same base type, so one comparison serves
    // both.
    if (v.Kind() == VALUE_STRUCT) return v.obj;
    if (v.Kind() == VALUE_ARRAY) return v.arr;
    return nullptr;
}

// ---- events ----

TEST_F(MiscTest, EventInheritedClimbsOneAncestorPerLevelThreeLevelsDeep) {
    // One perform on obj_c's instance sets off the whole climb. The first step up goes through the
    // direct entry and the second through the builtin, so both have to keep track of the current
    // level for the trace to come out right.
    CallAs(Get(IC), "event_perform", {Num(EVENT_STEP), Num(0)});
    // obj_c's own Step, then obj_b's (reached from obj_c), then obj_a's
    // (reached from obj_b's code, not from self's object again).
    EXPECT_EQ(g_trace, (std::vector<std::string>{"c@obj_c", "b@obj_b", "a@obj_a"}));
    // On an obj_a instance the chain ends at once: obj_a has no parent.
    g_trace.clear();
    CallAs(Get(IA), "event_perform", {Num(EVENT_STEP), Num(0)});
    EXPECT_EQ(g_trace, (std::vector<std::string>{"a@obj_a"}));
}

// obj_c does have a parent with a Step, but no event is running here, so there is no level to
// climb from. Both entries must raise one error and run nothing.
TEST_F(MiscTest, EventInheritedOutsideAnEventIsAnError) {
    for (const char* how : {"builtin", "direct"}) {
        SCOPED_TRACE(how);
        // The raised count keeps growing, so each pass compares it with its own starting value.
        const int before = Error_RaisedCount();
        if (std::string(how) == "builtin")
            CallAs(Get(IC), "event_inherited");
        else
            Event_Inherited(Get(IC), Get(IC));
        EXPECT_EQ(Error_RaisedCount() - before, 1);
        EXPECT_STREQ(Error_LastRaised(), "Attempt to dispatch event on non-instance object");
        EXPECT_TRUE(g_trace.empty());
    }
}

TEST_F(MiscTest, EventUserThreeIsOtherSubtypeThirteenAlsoInherited) {
    CallAs(Get(IA), "event_user", {Num(3)});
    Event_User(Get(IC), Get(IC), 3);  // obj_c inherits it from obj_a
    CallAs(Get(IA), "event_user", {Num(4)});  // no such event
    // The entries are identical although the second call was made on obj_c's instance: the name
    // logged is that of the object owning the event. The call for user event 4 adds nothing.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"user3@obj_a", "user3@obj_a"}));
}

TEST_F(MiscTest, EventPerformOfAlarmsRunsOnlyTheEventThatExistsAndLeavesTheAlarms) {
    CInstance* a = Get(IA);
    std::vector<int> before;
    // Copies the twelve alarm slots, 0 to 11, before performing their events, to show later that
    // performing an alarm event does not touch the countdown.
    for (int k = 0; k < 12; ++k) before.push_back(a->GetAlarm(k));
    // Twelve performs give one trace entry, since obj_a defines code for alarm 5 only.
    for (int k = 0; k < 12; ++k) CallAs(a, "event_perform", {Num(EVENT_ALARM), Num(k)});
    CallAs(a, "event_perform", {Num(EVENT_OTHER), Num(60)});  // missing: nothing
    CallAs(Get(IP), "event_perform", {Num(EVENT_STEP), Num(0)});  // an object without events
    EXPECT_EQ(g_trace, (std::vector<std::string>{"alarm5@obj_a"}));
    for (int k = 0; k < 12; ++k) EXPECT_EQ(a->GetAlarm(k), before[k]) << k;
    // event_perform_object: another object's event on self.
    g_trace.clear();
    // Self is an obj_plain instance, which has no parent. The trace still goes on from obj_b to
    // obj_a, so inheritance follows the object whose event is performed and not the object of
    // self.
    CallAs(Get(IP), "event_perform_object", {Num(OBJ_B), Num(EVENT_STEP), Num(0)});
    EXPECT_EQ(g_trace, (std::vector<std::string>{"b@obj_b", "a@obj_a"}));
}

TEST_F(MiscTest, AlarmsOutsideZeroToElevenAndOnStructsAreIgnored) {
    CInstance* a = Get(IA);
    struct Case {
        int index;
        bool inRange;
    };
    // Covers both ends of the range and the first index beyond each end. The values written, 39
    // for index -1 up to 52 for index 12, differ from the -1 that alarm_get returns for a bad
    // index, so a stored value cannot pass for a refused one.
    for (const Case c : {Case{-1, false}, Case{0, true}, Case{5, true}, Case{11, true}, Case{12, false}}) {
        SCOPED_TRACE(c.index);
        CallAs(a, "alarm_set", {Num(c.index), Num(40 + c.index)});
        const RValue got = CallAs(a, "alarm_get", {Num(c.index)});
        EXPECT_EQ(got.Kind(), VALUE_NUMBER);
        EXPECT_EQ(got.real, c.inRange ? 40.0 + c.index : -1.0);
    }
    // A struct method's self has no alarms.
    RValue s = NewStruct();
    // The struct's object is passed where an instance is expected, so the alarm builtins have to
    // notice the difference before they reach for alarm slots.
    CallAs(reinterpret_cast<CInstance*>(s.obj), "alarm_set", {Num(0), Num(9)});
    EXPECT_EQ(CallAs(reinterpret_cast<CInstance*>(s.obj), "alarm_get", {Num(0)}).real, -1.0);
    // The ignored alarm_set must not leave a member behind on the struct either.
    EXPECT_EQ(Call("variable_struct_names_count", {s}).real, 0.0);
}

// ---- instances by target ----

TEST_F(MiscTest, InstanceTargetsAllMeansAnyForExistsAndTheFirstForGet) {
    // Target -1 means self, so hp ends up on obj_c's instance only. The checks below depend on it
    // being the single holder.
    CallAs(Get(IC), "variable_instance_set", {Num(-1), Str("hp"), Num(7)});
    // obj_a's instance (first in the room) has no hp; obj_c's has.
    EXPECT_EQ(Call("variable_instance_exists", {Num(-3), Str("hp")}).Kind(), VALUE_BOOL);
    EXPECT_EQ(Call("variable_instance_exists", {Num(-3), Str("hp")}).real, 1.0);
    EXPECT_EQ(Call("variable_instance_exists", {Num(IA), Str("hp")}).real, 0.0);
    // Exists has just answered 1 for the same target, yet the get gives undefined: it reads the
    // first instance, obj_a's, and does not search for one that has the variable.
    EXPECT_EQ(Call("variable_instance_get", {Num(-3), Str("hp")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("variable_instance_get", {Num(IC), Str("hp")}).real, 7.0);
    // Object index: the object and its descendants; obj_a's family includes obj_c.
    EXPECT_EQ(Call("variable_instance_exists", {Num(OBJ_A), Str("hp")}).real, 1.0);
    EXPECT_EQ(Call("variable_instance_exists", {Num(OBJ_PLAIN), Str("hp")}).real, 0.0);
    // Builtin variables of an instance are read through the instance.
    Get(IC)->x = 12;
    EXPECT_EQ(Call("variable_instance_get", {Num(IC), Str("x")}).real, 12.0);
    EXPECT_EQ(Call("variable_instance_exists", {Num(IC), Str("x")}).real, 1.0);
    // Deactivated instances are not targets.
    Get(IC)->SetDeactivated(true);
    // The answer falls from 1 to 0 because the only instance holding hp is now inactive.
    EXPECT_EQ(Call("variable_instance_exists", {Num(-3), Str("hp")}).real, 0.0);
    Get(IC)->SetDeactivated(false);
}

TEST_F(MiscTest, NameCountsAndListsOfInstances) {
    CallAs(Get(IP), "variable_instance_set", {Num(-1), Str("p"), Num(1)});
    CallAs(Get(IP), "variable_instance_set", {Num(-1), Str("q"), Num(2)});
    struct Case {
        RValue target;
        double count;
    };
    // The count separates the two empty cases: 0 is an instance that exists without variables, -1
    // is a target that matches nothing.
    const Case cases[] = {
        {Num(IP), 2},       // two own variables
        {Num(IP2), 0},      // an instance without variables of its own
        {Num(100999), -1},  // no such instance
        {Num(-4), -1},      // noone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.real);
        const RValue n = Call("variable_instance_names_count", {c.target});
        EXPECT_EQ(n.Kind(), VALUE_NUMBER);
        EXPECT_EQ(n.real, c.count);
        const RValue names = Call("variable_instance_get_names", {c.target});
        ASSERT_EQ(names.Kind(), VALUE_ARRAY);
        // The name list makes no such distinction. A missing target gives an empty array, so an
        // expected count of -1 becomes length 0 here.
        EXPECT_EQ(names.arr->length, c.count < 0 ? 0 : static_cast<int>(c.count));
    }
    const RValue names = Call("variable_instance_get_names", {Num(IP)});
    std::set<std::string> got;
    for (int i = 0; i < names.arr->length; ++i) got.insert(names.arr->items[i].AsString());
    // Compared as a set, since the test relies on no particular order of the names.
    EXPECT_EQ(got, (std::set<std::string>{"p", "q"}));
}

// ---- globals ----

TEST_F(MiscTest, GlobalsByNameAndInstanceBuiltinsThatAreNotGlobals) {
    EXPECT_EQ(Call("variable_global_exists", {Str("g_misc_score")}).real, 0.0);
    EXPECT_EQ(Call("variable_global_get", {Str("g_misc_score")}).Kind(), VALUE_UNDEFINED);
    Call("variable_global_set", {Str("g_misc_score"), Num(300)});
    EXPECT_EQ(Call("variable_global_exists", {Str("g_misc_score")}).Kind(), VALUE_BOOL);
    EXPECT_EQ(Call("variable_global_exists", {Str("g_misc_score")}).real, 1.0);
    EXPECT_EQ(Call("variable_global_get", {Str("g_misc_score")}).real, 300.0);
    // The global object is also target -5.
    EXPECT_EQ(Call("variable_instance_get", {Num(-5), Str("g_misc_score")}).real, 300.0);
    // x is an instance-scope builtin: no global reads or writes it.
    Call("variable_global_set", {Str("x"), Num(5)});
    // The write of 5 was dropped and not stored under a global called x; otherwise this would read
    // 5.
    EXPECT_EQ(Call("variable_global_get", {Str("x")}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("variable_global_exists", {Str("x")}).real, 0.0);
    // room_speed is a global-scope builtin: read and written through its handlers.
    Call("variable_global_set", {Str("room_speed"), Num(45)});
    EXPECT_EQ(Call("variable_global_get", {Str("room_speed")}).real, 45.0);
}

// ---- structs ----

TEST_F(MiscTest, StructReadsWritesHashesAndRemoval) {
    RValue s = NewStruct();
    Set(s, "a", Num(1));
    Set(s, "b", Str("two"));
    Set(s, "c", Num(3));
    EXPECT_EQ(Get(s, "a").real, 1.0);
    EXPECT_STREQ(Get(s, "b").AsString(), "two");
    // A missing member reads as undefined and raises no failure here, in contrast to the unset
    // value variable_struct_set_post gives for a new member.
    EXPECT_EQ(Get(s, "nothing_here_ever").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("struct_get", {s, Str("c")}).real, 3.0);
    // Member order is the map's: compare as a set, and the count with the list.
    const RValue names = Call("variable_struct_get_names", {s});
    ASSERT_EQ(names.Kind(), VALUE_ARRAY);
    std::set<std::string> got;
    for (int i = 0; i < names.arr->length; ++i) got.insert(names.arr->items[i].AsString());
    EXPECT_EQ(got, (std::set<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Call("variable_struct_names_count", {s}).real, static_cast<double>(names.arr->length));
    // The hash is the variable id: it reads and writes the same member.
    const RValue hash = Call("variable_get_hash", {Str("b")});
    EXPECT_EQ(hash.real, static_cast<double>(Variable_FindId(nullptr, "b")));
    EXPECT_STREQ(Call("struct_get_from_hash", {s, hash}).AsString(), "two");
    // The member held the string "two" and now takes a number, so a write by hash replaces the
    // kind as well as the value.
    Call("struct_set_from_hash", {s, hash, Num(22)});
    EXPECT_EQ(Get(s, "b").real, 22.0);
    // Removal.
    EXPECT_EQ(Call("struct_exists", {s, Str("a")}).real, 1.0);
    Call("variable_struct_remove", {s, Str("a")});
    EXPECT_EQ(Call("struct_exists", {s, Str("a")}).real, 0.0);
    EXPECT_EQ(Call("struct_names_count", {s}).real, 2.0);
    // Removing an absent name must leave the count at 2 and the remaining members readable.
    Call("struct_remove", {s, Str("not_a_member_anywhere")});  // nothing
    EXPECT_EQ(Call("struct_names_count", {s}).real, 2.0);
    EXPECT_EQ(Get(s, "c").real, 3.0);  // the others survive the entries moving back
    EXPECT_EQ(Get(s, "b").real, 22.0);
}

TEST_F(MiscTest, SetPreAndPostReturnTheValuePassedAndTheOldValue) {
    RValue s = NewStruct();
    const RValue post = Call("variable_struct_set_post", {s, Str("fresh_member"), Num(5)});
    EXPECT_EQ(post.Kind(), VALUE_UNSET);  // the member did not exist
    EXPECT_EQ(Get(s, "fresh_member").real, 5.0);
    const RValue post2 = Call("variable_struct_set_post", {s, Str("fresh_member"), Num(6)});
    // The old value 5 comes back although 6 is now stored.
    EXPECT_EQ(post2.real, 5.0);
    const RValue pre = Call("variable_struct_set_pre", {s, Str("fresh_member"), Num(7)});
    // The pre form returns the 7 just passed, where the post form would have returned the 6 it
    // replaced.
    EXPECT_EQ(pre.real, 7.0);
    EXPECT_EQ(Get(s, "fresh_member").real, 7.0);
}

TEST_F(MiscTest, InternalNamesRaiseAndAreWrittenWhenErrorsAreSuppressed) {
    const char* kText = "illegal to use internal names (names that start with @@)";
    // The instance builtin is in the list too and is given a struct as its target, so the name
    // check and the write must work there as well.
    for (const char* builtin : {"variable_instance_set", "variable_struct_set", "struct_set",
                                "variable_struct_set_pre", "variable_struct_set_post"}) {
        SCOPED_TRACE(builtin);
        RValue s = NewStruct();
        Call(builtin, {s, Str("@@hidden"), Num(1)});
        EXPECT_EQ(RaisedError(), kText);
        // The error does not stop the write. This holds under the suppression switched on in
        // SetUp, which is the only setting tested here.
        EXPECT_EQ(Get(s, "@@hidden").real, 1.0);
    }
    RValue s = NewStruct();
    Call("variable_struct_set", {s, Str("@plain"), Num(1)});  // one @ is a name like any other
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(MiscTest, ExistsWalksThePrototypeChainOfStructs) {
    RValue base = NewStruct();
    Set(base, "inherited_member", Num(1));
    RValue child = NewStruct();
    // static_set makes base the prototype of child, so the next checks find the member one level
    // up while child itself stays empty.
    Call("static_set", {child, base});
    EXPECT_EQ(Call("static_get", {child}).obj, base.obj);
    EXPECT_EQ(Call("struct_exists", {child, Str("inherited_member")}).real, 1.0);
    EXPECT_EQ(Call("struct_exists", {child, Str("never_named_member")}).real, 0.0);
    // Own members only in the names.
    EXPECT_EQ(Call("struct_names_count", {child}).real, 0.0);
}

TEST_F(MiscTest, StaticGetOfAPlainStructIsItsPrototype) {
    RValue s = NewStruct();
    const RValue proto = Call("static_get", {s});
    ASSERT_EQ(proto.Kind(), VALUE_STRUCT);
    EXPECT_EQ(proto.obj, JS_GetObjectPrototype());
}

// The names and values struct_foreach hands over.
std::vector<std::string> g_visits;
// Has the signature of a compiled script function, so it can be wrapped as a method. It records a
// visit only with exactly two arguments, name then value, and a wrong argument count therefore
// shows up as missing entries. The cast to int gives "k1=1" instead of a decimal form.
RValue& Visit(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    if (argc == 2) g_visits.push_back(std::string(args[0]->AsString()) + "=" + std::to_string(int(args[1]->real)));
    return result;
}

TEST_F(MiscTest, StructForeachVisitsEveryMemberWithNameAndValue) {
    RValue s = NewStruct();
    Set(s, "k1", Num(1));
    Set(s, "k2", Num(2));
    RValue method;
    Method_Create(&method, reinterpret_cast<void*>(&Visit), nullptr);
    g_visits.clear();
    Call("struct_foreach", {s, method});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(std::set<std::string>(g_visits.begin(), g_visits.end()), (std::set<std::string>{"k1=1", "k2=2"}));
    // The set above would hide a member visited twice, so the number of calls is checked as well.
    EXPECT_EQ(g_visits.size(), 2u);
    // Not a struct: the error, and nothing is called.
    g_visits.clear();
    // The same method is passed as in the valid call, so only the first argument can be the cause
    // of the error.
    for (RValue notStruct : {Num(1), Str("s"), testvalues::Undef()}) {
        Call("struct_foreach", {notStruct, method});
        EXPECT_EQ(RaisedError(), "struct_foreach :: argument 0 should be of type struct");
    }
    EXPECT_TRUE(g_visits.empty());
}

// ---- clone ----

TEST_F(MiscTest, CloneKeepsCyclesAndSharedArraysInTheCopy) {
    RValue s = NewStruct();
    RValue shared = ArrayValue({1, 2, 3});
    Set(s, "first", shared);
    Set(s, "second", shared);
    // The struct now contains itself. A clone that did not remember what it had already copied
    // would follow this member without end.
    Set(s, "me", s);
    Set(s, "label", Str("src"));
    const RValue c = Call("variable_clone", {s});
    ASSERT_EQ(c.Kind(), VALUE_STRUCT);
    EXPECT_NE(c.obj, s.obj);
    // The cycle points at the copy.
    EXPECT_EQ(ObjectIn(Get(c, "me")), c.obj);
    // One new array, shared by both members.
    const ZVObjectBase* first = ObjectIn(Get(c, "first"));
    // ObjectIn gives null for anything but a struct or array. Without this check two lost members
    // would compare equal below and look like one shared array.
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, shared.arr);
    EXPECT_EQ(first, ObjectIn(Get(c, "second")));
    EXPECT_EQ(Elements(Get(c, "first")), (std::vector<double>{1, 2, 3}));
    EXPECT_STREQ(Get(c, "label").AsString(), "src");
}

// Depth counts the levels of objects that are copied. With 2 both s and inner are new, with 1 only
// s is new and its copy refers to the original inner, and with 0 or less s itself comes back.
TEST_F(MiscTest, CloneDepthDecidesWhatIsSharedWithTheSource) {
    RValue inner = NewStruct();
    Set(inner, "v", Num(1));
    RValue s = NewStruct();
    Set(s, "inner", inner);
    struct Case {
        std::vector<RValue> depthArg;  // empty: the default
        bool topCopied, innerCopied;
    };
    const Case cases[] = {
        {{}, true, true},
        {{Num(2)}, true, true},
        {{Num(1)}, true, false},
        {{Num(0)}, false, false},
        {{Num(-3)}, false, false},
    };
    for (const Case& k : cases) {
        // Only a label for failure output: -99 marks the case that passes no depth and matches
        // none of the depths tested.
        SCOPED_TRACE(k.depthArg.empty() ? -99 : k.depthArg[0].real);
        std::vector<RValue> args = {s};
        args.insert(args.end(), k.depthArg.begin(), k.depthArg.end());
        const RValue c = CallArgs("variable_clone", args);
        ASSERT_EQ(c.Kind(), VALUE_STRUCT);
        // When the top is not copied, c and s are the same struct, so the inner check that follows
        // must find the original inner too.
        EXPECT_EQ(c.obj != s.obj, k.topCopied);
        EXPECT_EQ(ObjectIn(Get(c, "inner")) != inner.obj, k.innerCopied);
    }
}

RValue& Noop(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

// A method bound to the struct being cloned has to act on the copy afterwards, or calling it
// through the clone would change the source. A method bound to some other struct keeps its target
// and can be shared.
TEST_F(MiscTest, CloneRebindsMethodsBoundToTheSourceAndSharesOthers) {
    RValue s = NewStruct();
    RValue own, foreign;
    Method_Create(&own, reinterpret_cast<void*>(&Noop), s.obj);
    RValue other = NewStruct();
    Method_Create(&foreign, reinterpret_cast<void*>(&Noop), other.obj);
    Set(s, "own", own);
    Set(s, "foreign", foreign);
    const RValue c = Call("variable_clone", {s});
    const RValue cOwn = Get(c, "own");
    // A method value has the struct kind and its object is a CScriptRef, which the casts below
    // depend on.
    ASSERT_EQ(cOwn.Kind(), VALUE_STRUCT);
    EXPECT_NE(cOwn.obj, own.obj);
    EXPECT_EQ(static_cast<CScriptRef*>(cOwn.obj)->boundSelf.obj, c.obj);
    // Only the binding changes; the new method still runs the same compiled function.
    EXPECT_EQ(static_cast<CScriptRef*>(cOwn.obj)->compiled, static_cast<CScriptRef*>(own.obj)->compiled);
    EXPECT_EQ(Get(c, "foreign").obj, foreign.obj);
}

TEST_F(MiscTest, CloneOfPlainValuesAndOfUnset) {
    // The 64-bit value is 2 to the power 40, whose low 32 bits are zero, so a copy cut down to 32
    // bits would be noticed.
    for (RValue v : {Num(2.5), Str("text"), testvalues::Undef(), testvalues::Bool(1), testvalues::I64(1LL << 40)}) {
        const RValue c = Call("variable_clone", {v});
        EXPECT_EQ(c.Kind(), v.Kind());
        if (v.Kind() == VALUE_STRING) {
            EXPECT_STREQ(c.AsString(), "text");
            EXPECT_NE(c.str, v.str);  // a string of its own
        } else {
            // Comparing the raw bits covers the remaining kinds with one check, with no need to
            // choose a field for each.
            EXPECT_EQ(c.bits, v.bits);
        }
    }
    const int before = Error_RaisedCount();
    Call("variable_clone", {RValue()});
    // A single clone of an unset value raises two errors, and the text checked next is that of the
    // second.
    EXPECT_EQ(Error_RaisedCount() - before, 2);
    EXPECT_STREQ(Error_LastRaised(), "STRING argument is unset");
}

TEST_F(MiscTest, NestedArraysAreClonedElementByElement) {
    RValue nested = ArrayValue({4, 5});
    RValue outer = ArrayValue({0});
    // Replaces the placeholder 0 with the nested array, so outer holds one element that is itself
    // an array.
    RValue_Assign(&outer.arr->items[0], &nested);
    const RValue c = Call("variable_clone", {outer});
    ASSERT_EQ(c.Kind(), VALUE_ARRAY);
    EXPECT_NE(c.arr, outer.arr);
    ASSERT_EQ(c.arr->length, 1);
    // A new outer array alone is not enough: if its element still pointed at nested, a write
    // through the copy would show up in the source.
    EXPECT_NE(c.arr->items[0].arr, nested.arr);
    EXPECT_EQ(Elements(c.arr->items[0]), (std::vector<double>{4, 5}));
}

}  // namespace

}  // namespace Misc_test
