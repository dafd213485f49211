// The authoring layer: its values compute and compare exactly as the
// runtime's operators (two plain numbers included, which it does itself),
// its proxies reach the variables the runtime's entry points reach (every
// active instance through an object), its declarations join the linkage by
// themselves, and game code on it keeps calls, literals, `with`, exceptions
// and stack-trace lines working.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Compare.h"
#include "core/Convert.h"
#include "core/ErrorReport.h"
#include "core/Operators.h"
#include "core/Property.h"
#include "datawriter/DataWriter.h"
#include "script/Error.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "support/Linkage.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Run_Main.h"

namespace TwlLayer_test {

using namespace twl;

namespace {

constexpr int OBJ_ENEMY = 0;
constexpr int OBJ_BOSS = 1;
constexpr int OBJ_PICKUP = 2;

TWL_VARIABLE(hp);
TWL_VARIABLE(seen);
TWL_VARIABLE(score);
TWL_VARIABLE(tags);
TWL_VARIABLE(counter);
TWL_VARIABLE(event);
TWL_VARIABLE(image);
TWL_VARIABLE(message);
TWL_VARIABLE(stacktrace);
// Registered as instance builtins by the builtin-variable test only.
TWL_VARIABLE(tb_speed);
TWL_VARIABLE(tb_alarm);
TWL_FUNCTION(tl_not_registered);

bool g_pickupRuns = false;

// obj_pickup Step: obj_enemy.hp = 5; seen = obj_boss.hp; global.score += 10;
TWL_EVENT(twl_Object_obj_pickup_Step_0, 0) {
    if (!g_pickupRuns) return;
    Line(1);
    obj(OBJ_ENEMY)[hp] = 5;
    Line(2);
    me[seen] = obj(OBJ_BOSS)[hp];
    Line(3);
    global[score] += 10;
}

// function greet(name, greeting = "Hello") { return greeting + ", " + name; }
TWL_SCRIPT(twl_Script_greet, 1) {
    Line(2);
    return Arg(1, "Hello") + ", " + Arg(0);
}

// function count_args() { return argument_count; }
TWL_SCRIPT(twl_Script_count_args, 2) { return argument_count; }

// function next_ticket() { static counter = 100; counter += 1; return counter; }
TWL_SCRIPT(twl_Script_next_ticket, 3) {
    Line(1);
    statics()[counter].Init(100);
    Line(2);
    statics()[counter] += 1;
    return statics()[counter];
}

// function hurt_enemies(n) { with (obj_enemy) hp -= n; with (all) { if (hp <= 0) tags = "down"; } }
TWL_SCRIPT(twl_Script_hurt_enemies, 4) {
    Line(1);
    TWL_WITH(OBJ_ENEMY) me[hp] -= Arg(0);
    Line(2);
    With(VARIABLE_SELECTOR_ALL, [&] {
        if (me[hp] <= 0) me[tags] = "down";
    });
    return {};
}

// function fail_deep() { throw { message: "deep" }; }   (line 7)
TWL_SCRIPT(twl_Script_fail_deep, 5) {
    Line(7);
    Throw(Struct{{"message", "deep"}});
}

// function catcher() { try { fail_deep(); } catch (e) { return e.message; } }
TWL_SCRIPT(twl_Script_catcher, 6) {
    Line(1);
    try {
        Call(twl_Script_fail_deep);
    } catch (const Exception& e) {
        Line(2);
        return Member(e.value, message);
    }
    return {};
}

// function literal() { return { event: 2, image: [0, 1, 2] }; }
TWL_SCRIPT(twl_Script_literal, 7) { return Struct{{"event", 2}, {"image", Array{0, 1, 2}}}; }

// function call_unknown() { tl_not_registered(1); }   (line 3)
TWL_SCRIPT(twl_Script_call_unknown, 8) {
    Line(3);
    return Builtin(tl_not_registered, 1);
}

// ===========================================================================
// Operators and comparisons against the runtime's.

using testvalues::I32;
using testvalues::I64;

RValue Text(const char* s) {
    RValue v;
    v.flags = 0;
    RValue_InitString(&v, s);
    return v;
}
RValue Undef() {
    RValue v;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
    return v;
}
RValue BoolV(bool b) {
    RValue v(b ? 1.0 : 0.0);
    v.kind = VALUE_BOOL;
    return v;
}

// The operands of the tables: numbers near and far, NaN and infinities,
// strings (numeric and not), int32 and int64 at their wrap points, bool and
// undefined.
std::vector<std::function<RValue()>> Operands() {
    const double inf = std::numeric_limits<double>::infinity();
    return {
        [] { return RValue(3.0); },
        [] { return RValue(2.0); },
        [] { return RValue(2.000001); },
        [] { return RValue(0.0); },
        [] { return RValue(-7.5); },
        [] { return RValue(std::nan("")); },
        [inf] { return RValue(inf); },
        [inf] { return RValue(-inf); },
        [] { return Text("ab"); },
        [] { return Text("3"); },
        [] { return I32(2147483647); },
        [] { return I32(-5); },
        [] { return I64(9223372036854775807LL); },
        [] { return I64(3); },
        [] { return BoolV(true); },
        [] { return Undef(); },
    };
}

std::string Describe(const RValue& v) {
    switch (v.Kind()) {
    case VALUE_STRING: return std::string("string ") + v.AsString();
    case VALUE_NUMBER:
    case VALUE_BOOL: return std::to_string(v.Kind()) + " " + std::to_string(v.real) + (std::isnan(v.real) ? "nan" : "");
    default: return std::to_string(v.kind) + " " + std::to_string(v.bits);
    }
}

// What happened: the value (kind, flags, payload) and the errors raised.
struct Outcome {
    std::string value;
    uint32_t flags;
    int errors;
    std::string error;
};
template <class F>
Outcome Observe(F&& f) {
    const int before = Error_RaisedCount();
    RValue v = f();
    const int errors = Error_RaisedCount() - before;
    return {Describe(v), v.flags, errors, errors > 0 ? Error_LastRaised() : ""};
}
bool operator==(const Outcome& a, const Outcome& b) {
    return a.value == b.value && a.flags == b.flags && a.errors == b.errors && a.error == b.error;
}
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << o.value << " flags " << o.flags << " errors " << o.errors << " " << o.error;
}

class TwlValues : public ::testing::Test {
protected:
    void SetUp() override { Error_SetSuppressed(true); }
    void TearDown() override {
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        math_set_epsilon(1e-05);
    }
};

RValue Runtime(char op, const RValue& a, const RValue& b) {
    switch (op) {
    case '+': return RValue_AddValueValue(a, b);
    case '-': return RValue_SubValueValue(a, b);
    case '*': return RValue_MulValueValue(a, b);
    default: {
        RValue left(a);
        if (op == '/')
            RValue_DivAssign(&left, &b);
        else
            RValue_ModAssign(&left, &b);
        return left;
    }
    }
}
Value Layer(char op, const Value& a, const Value& b) {
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return a / b;
    default: return a % b;
    }
}
Value LayerCompound(char op, Value a, const Value& b) {
    switch (op) {
    case '+': return a += b;
    case '-': return a -= b;
    case '*': return a *= b;
    case '/': return a /= b;
    default: return a %= b;
    }
}

TEST_F(TwlValues, ArithmeticGivesTheRuntimeOperatorsResultAndErrors) {
    const auto operands = Operands();
    for (char op : {'+', '-', '*', '/', '%'})
        for (size_t i = 0; i < operands.size(); ++i)
            for (size_t j = 0; j < operands.size(); ++j) {
                SCOPED_TRACE(std::string(1, op) + " " + Describe(operands[i]()) + " , " + Describe(operands[j]()));
                auto left = [&] {
                    RValue l = operands[i]();
                    l.flags = 5;  // the left operand's flags are kept
                    return l;
                };
                const Outcome expected = Observe([&] { return Runtime(op, left(), operands[j]()); });
                EXPECT_EQ(Observe([&] { return RValue(Layer(op, Value(left()), Value(operands[j]()))); }), expected);
                EXPECT_EQ(Observe([&] { return RValue(LayerCompound(op, Value(left()), Value(operands[j]()))); }),
                          expected);
            }
}

TEST_F(TwlValues, ComparisonAndTruthFollowTheRuntimesTests) {
    const auto operands = Operands();
    for (double epsilon : {1e-05, 0.0}) {
        math_set_epsilon(epsilon);
        for (size_t i = 0; i < operands.size(); ++i) {
            const RValue a = operands[i]();
            EXPECT_EQ(static_cast<bool>(Value(a)), RValue_ToBool(&a)) << Describe(a);
            for (size_t j = 0; j < operands.size(); ++j) {
                const RValue b = operands[j]();
                SCOPED_TRACE(Describe(a) + " , " + Describe(b) + " eps " + std::to_string(epsilon));
                const Value va(a), vb(b);
                const int eq = RValue_Compare(&a, &b, epsilon, COMPARE_EQUALITY);
                const int ord = RValue_Compare(&a, &b, epsilon, COMPARE_ORDERING);
                EXPECT_EQ(va == vb, RValue_Equals(a, b));
                EXPECT_EQ(va == vb, eq == 0);
                EXPECT_EQ(va != vb, eq != 0);
                EXPECT_EQ(va < vb, ord < 0 && ord != COMPARE_UNORDERED);
                EXPECT_EQ(va <= vb, ord <= 0 && ord != COMPARE_UNORDERED);
                EXPECT_EQ(va > vb, ord > 0);
                EXPECT_EQ(va >= vb, ord >= 0);
            }
        }
    }
    // The epsilon decides number equality.
    math_set_epsilon(1e-05);
    EXPECT_TRUE(Value(2.0) == Value(2.000001));
    math_set_epsilon(0.0);
    EXPECT_FALSE(Value(2.0) == Value(2.000001));
}

TEST_F(TwlValues, LiteralsAndIntegerKindsConvertAsScriptsDo) {
    EXPECT_EQ(Value(3).Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(Value(true).Kind(), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(Value().Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_STREQ((Value("a") + "b").AsString(), "ab");
    const Value wrapped = Int32(2147483647) + Int32(1);
    EXPECT_EQ(wrapped.Kind(), static_cast<uint32_t>(VALUE_INT32));
    EXPECT_EQ(wrapped.i32, -2147483647 - 1);
    const Value wide = Int64(9223372036854775807LL) + Int64(1);
    EXPECT_EQ(wide.i64, std::numeric_limits<int64_t>::min());
}

// ===========================================================================
// Linkage made from the declarations.

class TwlLinkage : public ::testing::Test {
protected:
    void TearDown() override {
        CompiledLinkage_Free();
        g_pGlobal = nullptr;
        GC_ReleaseRoots();
        GC_Reset();
        Variable_FreeTables();
    }
};

TEST_F(TwlLinkage, EveryDeclaredNameAndEntryIsHandedOver) {
    ASSERT_EQ(LinkProblem(), nullptr);
    CompiledCodeLinkage linkage{};
    Link(&linkage);
    std::vector<std::string> variables, functions;
    for (CompiledNameRecord** p = linkage.variables; *p != nullptr; ++p) variables.emplace_back((*p)->name);
    for (CompiledNameRecord** p = linkage.functions; *p != nullptr; ++p) functions.emplace_back((*p)->name);
    EXPECT_EQ(variables, (std::vector<std::string>{"hp", "seen", "score", "tags", "counter", "event", "image",
                                                   "message", "stacktrace", "tb_speed", "tb_alarm"}));
    EXPECT_EQ(functions, (std::vector<std::string>{"tl_not_registered"}));
    ASSERT_EQ(linkage.scriptEntryCount, 9u);
    EXPECT_STREQ(linkage.scripts[0].name, "twl_Object_obj_pickup_Step_0");
    EXPECT_EQ(linkage.scripts[4].function, reinterpret_cast<void*>(&twl_Script_hurt_enemies));
    EXPECT_EQ(linkage.scripts[4].record->id, 100004);
    EXPECT_EQ(linkage.globalCount, 11u);
}

// A game is written a piece at a time: indices no function has yet are no
// problem; two functions at one index, or one at another function's
// position in the game's table, are.
TEST_F(TwlLinkage, TwoEntriesAtOneCodeIndexOrAtAnotherFunctionsPositionAreNamed) {
    {
        CodeEntry twin(4, "twl_Script_twin", reinterpret_cast<void*>(&twl_Script_greet));
        ASSERT_NE(LinkProblem(), nullptr);
        EXPECT_STREQ(LinkProblem(), "code index 4 is given to both twl_Script_hurt_enemies and twl_Script_twin");
    }
    {
        CodeEntry far(12, "twl_Script_far", reinterpret_cast<void*>(&twl_Script_greet));
        EXPECT_EQ(LinkProblem(), nullptr) << LinkProblem();
    }
    // The table: this file's functions at their indices, 9 to 11 unwritten.
    const char* table[13] = {"twl_Object_obj_pickup_Step_0", "twl_Script_greet", "twl_Script_count_args",
                             "twl_Script_next_ticket", "twl_Script_hurt_enemies", "twl_Script_fail_deep",
                             "twl_Script_catcher", "twl_Script_literal", "twl_Script_call_unknown",
                             "twl_Script_later_a", "twl_Script_later_b", nullptr, "twl_Script_far"};
    EXPECT_EQ(LinkProblem(table, 13), nullptr) << LinkProblem(table, 13);
    {
        CodeEntry far(12, "twl_Script_far", reinterpret_cast<void*>(&twl_Script_greet));
        EXPECT_EQ(LinkProblem(table, 13), nullptr) << LinkProblem(table, 13);
        EXPECT_STREQ(LinkProblem(table, 12), "twl_Script_far is registered at code index 12, past the table's 12 entries");
    }
    {
        CodeEntry wrong(10, "twl_Script_later_a", reinterpret_cast<void*>(&twl_Script_greet));
        EXPECT_STREQ(LinkProblem(table, 13),
                     "twl_Script_later_a is registered at code index 10, but the table holds twl_Script_later_b there");
    }
    {
        CodeEntry none(11, "twl_Script_unlisted", reinterpret_cast<void*>(&twl_Script_greet));
        EXPECT_STREQ(LinkProblem(table, 13),
                     "twl_Script_unlisted is registered at code index 11, but the table holds nothing there");
    }
    EXPECT_EQ(LinkProblem(), nullptr);
}

TEST_F(TwlLinkage, ADeclaredVariableLeftUnresolvedFailsTheLoadNamingIt) {
    LoadLinkageWithGlobal(Link);
    EXPECT_GE(hp.Id(), VARIABLE_ID_BASE);
    // As if the first pass had not reached it: the second pass must see it.
    tags.record.id = -1;
    EXPECT_FALSE(CompiledLinkage_ResolveNames(CompiledLinkage_Get()));
    EXPECT_STREQ(CompiledLinkage_ResolveError(), "the variable name record \"tags\" was never resolved");
}

// ===========================================================================
// Game code on the layer in a loaded game.

// One room: obj_enemy 100001, obj_boss (child of obj_enemy) 100002,
// obj_pickup 100003 and obj_enemy 100004.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object enemy;
    enemy.name = "obj_enemy";
    twdata::Object boss;
    boss.name = "obj_boss";
    boss.parent = OBJ_ENEMY;
    twdata::Object pickup;
    pickup.name = "obj_pickup";
    pickup.events = {{.type = 3, .subtype = 0, .codeIndex = 0}};
    twdata::AddObjects(w, {enemy, boss, pickup});
    twdata::Room room;
    room.name = "rm_arena";
    room.speed = 60;
    room.instances = {{.x = 0, .y = 0, .object = OBJ_ENEMY, .id = 100001},
                      {.x = 10, .y = 0, .object = OBJ_BOSS, .id = 100002},
                      {.x = 20, .y = 0, .object = OBJ_PICKUP, .id = 100003},
                      {.x = 30, .y = 0, .object = OBJ_ENEMY, .id = 100004}};
    twdata::AddRooms(w, {room});
    // next_ticket is a script with statics (the code index's top bit).
    w.AddScript({"twl_Script_next_ticket", 3u | 0x80000000u});
    return BuildGameFile(w);
}

class TwlGame : public WorldGameTest {
protected:
    void SetUp() override {
        g_pickupRuns = false;
        LoadGame(WriteGame(), Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        EXPECT_EQ(g_pStackTraceHead, nullptr);
        WorldGameTest::TearDown();
    }
    static CInstance* Inst(int id) { return Instance_FindById(id); }
    static Value Call0(CompiledScriptFunction f, CInstance* self, std::vector<Value> args) {
        std::vector<RValue*> ptrs;
        for (Value& a : args) ptrs.push_back(&a);
        Value result;
        f(self, nullptr, result, static_cast<int>(ptrs.size()), ptrs.data());
        return result;
    }
    static std::string AllHp() {
        std::string text;
        for (int id = 100001; id <= 100004; ++id) {
            const Value v = Instance(Inst(id))[hp];
            text += (text.empty() ? "" : " ") +
                    (v.Kind() == VALUE_NUMBER ? std::to_string(static_cast<int>(v.real)) : std::string("-"));
        }
        return text;
    }
};

TEST_F(TwlGame, ObjectTargetsWriteEveryActiveInstanceAndReadTheFirst) {
    Inst(100004)->Deactivate();
    MainLoop_Iterate();
    Instance(Inst(100002))[hp] = 9;
    global[score] = 1;
    g_pickupRuns = true;
    MainLoop_Iterate();
    EXPECT_EQ(AllHp(), "5 5 - -") << "obj_enemy and its child, not the deactivated enemy nor the pickup";
    EXPECT_TRUE(Instance(Inst(100003))[seen] == 5);
    EXPECT_TRUE(global[score] == 11);
}

TEST_F(TwlGame, ScriptsTakeLiteralsDefaultsAndCountTheirArguments) {
    CInstance* self = Inst(100003);
    EXPECT_STREQ(Call0(twl_Script_greet, self, {"Ada"}).AsString(), "Hello, Ada");
    EXPECT_STREQ(Call0(twl_Script_greet, self, {"Bob", "Hi"}).AsString(), "Hi, Bob");
    EXPECT_TRUE(Call0(twl_Script_count_args, self, {1, "two", Value()}) == 3);
    for (int expected : {101, 102, 103}) EXPECT_TRUE(Call0(twl_Script_next_ticket, self, {}) == expected);
    RValue ignored;
    EXPECT_FALSE(Variable_GetValue(self, counter.Id(), VARIABLE_ARRAY_INDEX_NONE, &ignored))
        << "statics stay out of the caller";
}

TEST_F(TwlGame, WithBlocksAndLambdasVisitTheTargetsAndPutSelfBack) {
    for (int id = 100001; id <= 100004; ++id) Instance(Inst(id))[hp] = 3;
    Instance(Inst(100002))[hp] = 1;
    CInstance* self = Inst(100003);
    Call0(twl_Script_hurt_enemies, self, {2});
    EXPECT_EQ(AllHp(), "1 -1 3 1");
    EXPECT_FALSE(Instance(Inst(100001))[tags].Exists());
    EXPECT_STREQ(Value(Instance(Inst(100002))[tags]).AsString(), "down");
    EXPECT_FALSE(Instance(self)[tags].Exists()) << "the block's own self is untouched";
}

TEST_F(TwlGame, LiteralsThrowCatchAndLinesInTheTrace) {
    CInstance* self = Inst(100003);
    const Value made = Call0(twl_Script_literal, self, {});
    ASSERT_EQ(made.Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    EXPECT_TRUE(made[event] == 2);
    const Value images = made[image];
    ASSERT_EQ(images.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(images.arr->GetLength(), 3);
    EXPECT_EQ(images.arr->GetItem(2)->real, 2.0);

    EXPECT_STREQ(Call0(twl_Script_catcher, self, {}).AsString(), "deep");

    // A runtime error in game code names the function and the line.
    try {
        Call0(twl_Script_call_unknown, self, {});
        FAIL() << "nothing thrown";
    } catch (const Exception& e) {
        EXPECT_STREQ(Value(Member(e.value, message)).AsString(), "unable to call unknown function tl_not_registered");
        const Value trace = Member(e.value, stacktrace);
        ASSERT_EQ(trace.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
        EXPECT_STREQ(trace.arr->GetItem(0)->AsString(), "twl_Script_call_unknown (line 3)");
    }
}

// Compiled functions outside the linkage, each calling the next by a direct
// native call: outer -> middle, which first calls leaf three times (each
// returns normally) and then inner, which calls a builtin no one registered.
RValue& tl_leaf(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    TwlScriptFrame frame("tl_leaf", self, result);
    frame.Line(9);
    result = RValue(1.0);
    return result;
}
RValue& tl_inner(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("tl_inner", self, result);
    frame.Line(4);
    twl::Call(self, other, result, tl_not_registered.record);
    return result;
}
RValue& tl_middle(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("tl_middle", self, result);
    RValue r;
    for (int i = 0; i < 3; ++i) {
        frame.Line(5 + i);
        twl::CallScript(tl_leaf, self, other, r);
    }
    frame.Line(2);
    twl::CallScript(tl_inner, self, other, r);
    return result;
}
RValue& tl_outer(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    TwlScriptFrame frame("tl_outer", self, result);
    frame.Line(1);
    twl::CallScript(tl_middle, self, other, result);
    return result;
}

// The trace of an error in a nested call lists the calls still running,
// innermost first, each at its line - none of the calls that returned before
// it - and the chain and the array owner are the caller's again afterwards.
TEST_F(TwlGame, AnErrorInANestedCallTracesOnlyTheCallsStillRunning) {
    CInstance* self = Inst(100003);
    ZVObjectBase* const owner = CurrentArrayOwner;
    RValue result;
    try {
        tl_outer(self, nullptr, result, 0, nullptr);
        FAIL() << "nothing thrown";
    } catch (const Exception& e) {
        EXPECT_STREQ(Value(Member(e.value, message)).AsString(), "unable to call unknown function tl_not_registered");
        const Value trace = Member(e.value, stacktrace);
        ASSERT_EQ(trace.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
        std::vector<std::string> lines;
        for (int i = 0; i < trace.arr->GetLength(); ++i) lines.emplace_back(trace.arr->GetItem(i)->AsString());
        EXPECT_EQ(lines, (std::vector<std::string>{"tl_inner (line 4)", "tl_middle (line 2)", "tl_outer (line 1)"}));
    }
    EXPECT_EQ(g_pStackTraceHead, nullptr);
    EXPECT_EQ(CurrentArrayOwner, owner);
}

// Compound assignment on plain variables of an object's own: the result is
// the one read-operate-write gives, on the variable itself, for each object
// a record is used on in turn.
TEST_F(TwlGame, CompoundAssignmentOnOwnVariablesOfManyObjects) {
    Value structs[3];
    for (Value& s : structs) Struct_Create(&s);
    for (int round = 1; round <= 3; ++round)
        for (int k = 0; k < 3; ++k) {
            if (round == 1) structs[k][hp] = k;
            structs[k][hp] += 10;
            structs[k][hp] *= 2;
            structs[k][hp] -= 1;
        }
    // ((k + 10) * 2 - 1) three times over.
    for (int k = 0; k < 3; ++k) {
        double expected = k;
        for (int round = 0; round < 3; ++round) expected = (expected + 10) * 2 - 1;
        EXPECT_TRUE(structs[k][hp] == expected) << k;
    }

    Instance me(Inst(100003));
    me[hp] = 1;
    ++me[hp];
    me[hp] /= 4;
    EXPECT_TRUE(me[hp] == 0.5);
    me[tags] = "ab";
    me[tags] += "cd";
    me[tags] += "e";
    EXPECT_STREQ(Value(me[tags]).AsString(), "abcde");
    ASSERT_NE(Inst(100003)->FindVariable(tags.Id()), nullptr);
    EXPECT_EQ(Inst(100003)->FindVariable(tags.Id())->str->refCount, 1) << "the variable holds the only reference";

    // A deleted member reads as nothing; a new value is then its own.
    Value& s = structs[0];
    s.obj->AddReal("seen", 1, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE | VALUE_FLAG_ENUMERABLE);
    s[seen] += 1;
    EXPECT_TRUE(JS_DeleteProperty(s.obj, "seen", false));
    EXPECT_EQ(Value(s[seen]).Kind(), static_cast<uint32_t>(VALUE_UNSET));
    s[seen] = 4;
    s[seen] += 1;
    EXPECT_TRUE(s[seen] == 5);
}

// Getter and setter of a property accessor, with what they were given.
struct PropertyCalls {
    int gets = 0;
    std::vector<double> sets;
};
PropertyCalls g_property;
void LevelGetter(ZVObjectBase*, RValue* result, int32_t) {
    ++g_property.gets;
    result->InitReal(40);
    result->flags = 0;
}
void LevelSetter(ZVObjectBase*, const RValue* value) { g_property.sets.push_back(value->AsReal()); }

// Where reading, operating and writing back is not the same as changing the
// stored value, compound assignment keeps the read and the write: accessors
// (own or inherited) go through getter and setter, an inherited value is
// shadowed, not changed, and an object index reads its first instance and
// writes every one.
TEST_F(TwlGame, CompoundAssignmentKeepsAccessorsInheritedValuesAndObjectTargets) {
    g_property = PropertyCalls{};
    Value proto, child, withOwn;
    Struct_Create(&proto);
    Struct_Create(&child);
    Struct_Create(&withOwn);
    child.obj->prototype = proto.obj;
    proto[hp] = 5;
    proto[image] = Value();
    RValue* inheritedAccessor = proto.obj->FindVariable(image.Id());
    inheritedAccessor->obj = Accessor_Create(LevelGetter, LevelSetter);
    inheritedAccessor->kind = VALUE_STRUCT;
    RValue* ownAccessor = withOwn.obj->GetOwnVariableRef(image.Id());
    ownAccessor->obj = Accessor_Create(LevelGetter, LevelSetter);
    ownAccessor->kind = VALUE_STRUCT;

    EXPECT_TRUE(child[hp] == 5);
    child[hp] += 1;
    EXPECT_TRUE(child[hp] == 6);
    EXPECT_TRUE(proto[hp] == 5) << "the prototype's value is not the child's";

    child[image] += 2;
    withOwn[image] -= 2;
    EXPECT_EQ(g_property.gets, 2);
    EXPECT_EQ(g_property.sets, (std::vector<double>{42, 38}));
    EXPECT_EQ(child.obj->FindVariable(image.Id()), nullptr) << "the inherited accessor is written through";
    EXPECT_EQ(withOwn.obj->FindVariable(image.Id())->obj->objectKind, OBJECT_KIND_PROPERTY);

    // Arrays: an element through the element write; the whole array is no
    // number to add to.
    Instance me(Inst(100003));
    me[tags] = Array{1, 2};
    me[tags][1] += 5;
    const Value list = me[tags];
    ASSERT_EQ(list.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(list.arr->GetItem(1)->real, 7.0);
    Error_SetSuppressed(true);
    me[tags] += 1;
    Error_SetSuppressed(false);
    EXPECT_EQ(Value(me[tags]).arr, list.arr) << "the array stays";

    for (int id : {100001, 100002, 100004}) Instance(Inst(id))[hp] = id - 100000;
    const Value first = obj(OBJ_ENEMY)[hp];
    obj(OBJ_ENEMY)[hp] += 10;
    const std::string plus10 = std::to_string(static_cast<int>(first.real) + 10);
    EXPECT_EQ(AllHp(), plus10 + " " + plus10 + " - " + plus10) << "the first instance's value, plus 10, in every one";
}

// Instance builtins (x, image_index, alarm[0] and the like) go through their
// getters and setters with the same syntax as other variables.
struct BuiltinStore {
    double speed = 0;
    double alarm[2] = {-1, -1};
    std::vector<int> alarmIndices;
};
BuiltinStore g_builtins;

bool GetSpeed(CInstance*, int, RValue* out) {
    out->InitReal(g_builtins.speed);
    return true;
}
bool SetSpeed(CInstance*, int, const RValue* value) {
    g_builtins.speed = value->AsReal() * 2;  // a setter of its own, seen in the result
    return true;
}
bool GetAlarm(CInstance*, int index, RValue* out) {
    out->InitReal(index >= 0 && index < 2 ? g_builtins.alarm[index] : -1);
    return true;
}
bool SetAlarm(CInstance*, int index, const RValue* value) {
    g_builtins.alarmIndices.push_back(index);
    if (index >= 0 && index < 2) g_builtins.alarm[index] = value->AsReal();
    return true;
}

class TwlBuiltinVariables : public TwlGame {
protected:
    void SetUp() override {
        g_builtins = BuiltinStore();
        BuiltinVar_Reset();
        BuiltinVar_Init();
        BuiltinVar_Add("tb_speed", GetSpeed, SetSpeed);
        BuiltinVar_Add("tb_alarm", GetAlarm, SetAlarm);
        BuiltinVar_MarkInstanceScopeEnd();
        TwlGame::SetUp();
    }
    void TearDown() override {
        TwlGame::TearDown();
        BuiltinVar_Reset();
    }
};

TEST_F(TwlBuiltinVariables, ReadAndWrittenThroughTheirGetterAndSetter) {
    ASSERT_TRUE(BuiltinVar_IsInstanceScoped(tb_speed.Id())) << "the name resolves to the builtin";
    Instance me(Inst(100003));
    me[tb_speed] = 3;
    EXPECT_EQ(g_builtins.speed, 6.0);
    me[tb_speed] += 1;  // read through the getter (6), written through the setter (7 * 2)
    EXPECT_EQ(g_builtins.speed, 14.0);
    EXPECT_TRUE(me[tb_speed] == 14);

    me[tb_alarm][1] = 30;
    EXPECT_EQ(g_builtins.alarm[1], 30.0);
    EXPECT_EQ(g_builtins.alarmIndices, std::vector<int>{1});
    EXPECT_TRUE(me[tb_alarm][1] == 30);
    EXPECT_TRUE(me[tb_alarm][0] == -1);
    EXPECT_EQ(Inst(100003)->FindVariable(tb_speed.Id()), nullptr) << "no instance variable was made";
}

// A builtin that an instance also holds as a variable of its own (quiet
// writes bypass setters) is still updated through getter and setter.
TEST_F(TwlBuiltinVariables, CompoundAssignmentGoesThroughTheSetterWhateverTheInstanceHolds) {
    RValue own(50.0);
    ASSERT_TRUE(Variable_SetByInstanceId(100003, tb_speed.Id(), VARIABLE_ARRAY_INDEX_NONE, &own));
    ASSERT_NE(Inst(100003)->FindVariable(tb_speed.Id()), nullptr);
    Instance me(Inst(100003));
    me[tb_speed] = 3;  // stored as 6
    me[tb_speed] += 1;
    EXPECT_EQ(g_builtins.speed, 14.0);
    ++me[tb_speed];
    EXPECT_EQ(g_builtins.speed, 30.0);
    EXPECT_EQ(Inst(100003)->FindVariable(tb_speed.Id())->real, 50.0) << "the instance's own copy is untouched";
}

}  // namespace

}  // namespace TwlLayer_test
