// The authoring layer's forms for game code at scale: builtins called
// plainly (each giving exactly what the builtin gives, errors included),
// comparisons between object targets and instance variables, the selectors
// as values, methods held in variables called as calls, `switch` with the
// script's equality, helpers that reach the running function without a Code
// parameter, and C library names used as game names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "script/Code_Function.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "shell/Runner.h"
#include "support/GameFile.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Run_Main.h"

namespace TwlForms_test {

using namespace twl;


namespace {

// Names the C library also has, declared where game names live: namespace
// game of the scope the functions are written in (here the file's own).
namespace game {
TWL_VARIABLE(time);
TWL_VARIABLE_FUNCTION(floor);
TWL_VARIABLE_FUNCTION(abs);
TWL_FUNCTION(ceil);
TWL_FUNCTION(round);
TWL_FUNCTION(sign);
TWL_FUNCTION(sqrt);
TWL_FUNCTION(clamp);
TWL_FUNCTION(lerp);
TWL_FUNCTION(min);
TWL_FUNCTION(max);
TWL_FUNCTION(point_distance);
TWL_FUNCTION(instance_number);

TWL_VARIABLE(game_y);
TWL_VARIABLE(landed);

// A helper shared by several functions: no Code& parameter.
void land(const Value& at) {
    me[game_y] = at;
    me[landed] += 1;
}
}  // namespace game

constexpr int OBJ_HERO = 0;
constexpr int OBJ_INPUT = 1;

TWL_VARIABLE(x);
TWL_VARIABLE(y);
TWL_VARIABLE(start);
TWL_VARIABLE(message);
TWL_VARIABLE(seen_self);

// What the running script does, set by each test.
std::function<void()> g_body;

// function run() { <g_body> }
TWL_SCRIPT(twl_Script_run, 0) {
    Line(1);
    g_body();
    return {};
}

// o_input's method start(n): n + 1, and who its self was.
TWL_SCRIPT(twl_Script_start_twl_Object_o_input_Create_0, 1) {
    Line(1);
    me[seen_self] = me[x];
    return Arg(0) + 1;
}

// function use_c_names() { landed = 0; time = 3; floor = floor(2.5); abs = abs(-4); land(floor + time); return ceil(time / 2); }
TWL_SCRIPT(twl_Script_use_c_names, 2) {
    Line(1);
    me[landed] = 0;
    me[time] = 3;
    me[floor] = floor(2.5);
    me[abs] = abs(-4);
    Line(2);
    game::land(me[floor] + me[time]);
    return ceil(me[time] / 2);
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object hero;
    hero.name = "o_hero";
    twdata::Object input;
    input.name = "o_input";
    twdata::AddObjects(w, {hero, input});
    twdata::Room room;
    room.name = "rm_forms";
    room.speed = 60;
    room.instances = {{.x = 10, .y = 20, .object = OBJ_HERO, .id = 100001},
                      {.x = 30, .y = 5, .object = OBJ_INPUT, .id = 100002}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class TwlForms : public WorldGameTest {
protected:
    void SetUp() override {
        // The builtins, registered as the runner registers them.
        BuiltinVar_Reset();
        BuiltinVar_Init();
        Function_FreeAll();
        Runner_AddBuiltinRegistrars();
        LoadGame(WriteGame(), Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        hero = Instance_FindById(100001);
        input = Instance_FindById(100002);
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(input, nullptr);
    }
    void TearDown() override {
        g_body = nullptr;
        EXPECT_EQ(Here(), nullptr);
        WorldGameTest::TearDown();
    }
    // Runs body as the script `run` on the hero.
    void Run(std::function<void()> body) {
        g_body = std::move(body);
        Value result;
        twl_Script_run(hero, input, result, 0, nullptr);
    }
    CInstance* hero = nullptr;
    CInstance* input = nullptr;
};

// A call's outcome: the value, or the error text it raised.
struct Outcome {
    Value value;
    std::string error;
};
template <class F>
Outcome Try(F&& call) {
    Outcome o;
    try {
        o.value = call();
    } catch (const Exception& e) {
        o.error = Value(Member(e.value, message)).AsString();
        if (o.error.empty()) o.error = "<thrown>";
    }
    return o;
}
void ExpectSame(const Outcome& plain, const Outcome& builtin, const std::string& what) {
    EXPECT_EQ(plain.error, builtin.error) << what;
    EXPECT_EQ(plain.value.Kind(), builtin.value.Kind()) << what;
    if (plain.value.Kind() == VALUE_NUMBER && builtin.value.Kind() == VALUE_NUMBER) {
        if (std::isnan(builtin.value.real))
            EXPECT_TRUE(std::isnan(plain.value.real)) << what;
        else
            EXPECT_EQ(std::memcmp(&plain.value.real, &builtin.value.real, sizeof(double)), 0)
                << what << ": " << plain.value.real << " against " << builtin.value.real;
    } else if (plain.value.Kind() == builtin.value.Kind()) {
        EXPECT_TRUE(plain.value == builtin.value) << what;
    }
}

std::vector<Value> Operands() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {Value(1.5),  Value(-1.5), Value(2.5),   Value(-0.0),       Value(0.0),   Value(nan),
            Value(inf),  Value(-inf), Value(1e300), Value(-4.0),       Int32(7),     Int64(-9),
            Value(true), Value("2.5"), Value("x"),  Value(),           Value(0.49999999999999994)};
}

TEST_F(TwlForms, OneArgumentMathCalledPlainlyGivesTheBuiltinsResult) {
    using namespace game;
    const std::vector<std::pair<const Function*, const char*>> functions = {
        {&floor.function, "floor"}, {&abs.function, "abs"}, {&ceil, "ceil"}, {&round, "round"},
        {&sign, "sign"},            {&sqrt, "sqrt"}};
    Run([&] {
        for (const auto& entry : functions)
            for (const Value& v : Operands()) {
                const Function* f = entry.first;
                const char* name = entry.second;
                const Outcome plain = Try([&] { return (*f)(v); });
                const Outcome builtin = Try([&] { return Builtin(*f, v); });
                ExpectSame(plain, builtin, std::string(name) + "(" + std::string(v.AsString()) + ")");
            }
    });
}

TEST_F(TwlForms, SeveralArgumentMathCalledPlainlyGivesTheBuiltinsResult) {
    using namespace game;
    const std::vector<Value> ops = Operands();
    Run([&] {
        for (size_t i = 0; i < ops.size(); ++i)
            for (size_t j = 0; j < ops.size(); j += 3) {
                const Value& a = ops[i];
                const Value& b = ops[j];
                const Value& c = ops[(i + j) % ops.size()];
                const std::string args = std::string(a.AsString()) + ", " + b.AsString() + ", " + c.AsString();
                ExpectSame(Try([&] { return clamp(a, b, c); }), Try([&] { return Builtin(clamp, a, b, c); }),
                           "clamp(" + args + ")");
                ExpectSame(Try([&] { return lerp(a, b, c); }), Try([&] { return Builtin(lerp, a, b, c); }),
                           "lerp(" + args + ")");
                ExpectSame(Try([&] { return min(a, b); }), Try([&] { return Builtin(min, a, b); }), "min(" + args + ")");
                ExpectSame(Try([&] { return max(a, b, c); }), Try([&] { return Builtin(max, a, b, c); }),
                           "max(" + args + ")");
                ExpectSame(Try([&] { return point_distance(a, b, c, 1); }),
                           Try([&] { return Builtin(point_distance, a, b, c, 1); }), "point_distance(" + args + ")");
            }
    });
}

TEST_F(TwlForms, ObjectTargetsCompareAndComputeWithInstanceVariables) {
    Run([&] {
        // The hero at (10, 20), the input object's instance at (30, 5).
        EXPECT_TRUE(obj(OBJ_INPUT)[x] > me[x]);
        EXPECT_TRUE(me[y] > obj(OBJ_INPUT)[y]);
        EXPECT_FALSE(obj(OBJ_INPUT)[y] >= me[y]);
        EXPECT_TRUE(obj(OBJ_INPUT)[x] != me[x]);
        EXPECT_EQ((obj(OBJ_INPUT)[x] - me[x]).AsReal(), 20.0);
        EXPECT_EQ((me[y] + obj(OBJ_INPUT)[y]).AsReal(), 25.0);
        EXPECT_TRUE(obj(OBJ_HERO)[x] == me[x]);
    });
}

// An enumerator is its number (an object index), never a bool.
TEST_F(TwlForms, AnEnumeratorIsItsNumber) {
    enum Objects { HERO, INPUT, THIRD };
    const Value third = THIRD;
    EXPECT_EQ(third.Kind(), VALUE_NUMBER);
    EXPECT_EQ(third.real, 2.0);
    Run([&] { EXPECT_EQ(Value(obj(INPUT)[x]).AsReal(), 30.0); });
}

TEST_F(TwlForms, SelectorsAreValues) {
    Run([&] {
        const Value s = self;
        ASSERT_EQ(s.Kind(), VALUE_STRUCT);
        EXPECT_EQ(s.obj, reinterpret_cast<ZVObjectBase*>(hero));
        const Value o = other;
        ASSERT_EQ(o.Kind(), VALUE_STRUCT);
        EXPECT_EQ(o.obj, reinterpret_cast<ZVObjectBase*>(input));
        EXPECT_TRUE(Value(noone) == VARIABLE_SELECTOR_NOONE);
        int seen = 0;
        TWL_WITH(all) ++seen;
        EXPECT_EQ(seen, 2);
        seen = 0;
        TWL_WITH(noone) ++seen;
        EXPECT_EQ(seen, 0);
        // with (other): the body's self is the other instance.
        TWL_WITH(other) EXPECT_EQ(Value(me[x]).AsReal(), 30.0);
        EXPECT_EQ(Value(me[x]).AsReal(), 10.0);
    });
}

TEST_F(TwlForms, AMethodHeldByAVariableIsCalledAsACall) {
    const Instance in(input);
    const Instance he(hero);
    in[start] = Method(twl_Script_start_twl_Object_o_input_Create_0, in);
    he[start] = Method(twl_Script_start_twl_Object_o_input_Create_0);
    Run([&] {
        // Bound to the input instance: it runs as the input.
        EXPECT_EQ(obj(OBJ_INPUT)[start](41).AsReal(), 42.0);
        EXPECT_EQ(Value(obj(OBJ_INPUT)[seen_self]).AsReal(), 30.0);
        // Unbound: it runs with the caller's self.
        EXPECT_EQ(me[start](1).AsReal(), 2.0);
        EXPECT_EQ(Value(me[seen_self]).AsReal(), 10.0);
        // Not a method: the runtime's error.
        me[message] = "text";
        const Outcome bad = Try([&] { return me[message](); });
        EXPECT_EQ(bad.error, "argument is not a method, unable to call");
    });
}

TEST_F(TwlForms, SwitchPicksTheFirstEqualCase) {
    // Numbers: the listed value equal to the value, as == compares ("3"
    // equals 3, a bool its number, within the epsilon); kNoCase for none.
    struct Number {
        Value value;
        int result;
    };
    const Number numbers[] = {{Value(3.0), 3},       {Int64(3), 3},        {Value(3.000001), 3}, {Value("3"), 3},
                              {Value(true), 1},      {Value(-2.0), -2},    {Value(2.5), kNoCase}, {Value(), kNoCase},
                              {Value("idle"), kNoCase}};
    for (const Number& c : numbers) EXPECT_EQ(Switch(c.value, {5, 3, 1, -2}), c.result) << c.value.AsString();
    // Names: the label of the first equal name, kNoCase for none; a number
    // equals the name of its text.
    constexpr Names names{"idle", "walk", "3", "walk", ""};
    static_assert(names["idle"] == 0 && names["3"] == 2 && names["walk"] == 1 && names[""] == 4);
    struct Named {
        Value value;
        int label;
    };
    const Named named[] = {{Value("idle"), names["idle"]}, {Value("walk"), names["walk"]}, {Value("3"), names["3"]},
                           {Value(3.0), names["3"]},       {Value(""), names[""]},          {Value("Walk"), kNoCase},
                           {Value(), kNoCase}};
    for (const Named& c : named) EXPECT_EQ(names(c.value), c.label) << c.value.AsString();
    // Falls through as C++ does; the default takes what no case matched.
    std::string path;
    switch (Switch(Value(7.0), {2, 7})) {
    case 2: path += "two "; [[fallthrough]];
    case 7: path += "seven "; [[fallthrough]];
    default: path += "default";
    }
    EXPECT_EQ(path, "seven default");
}

TEST_F(TwlForms, CLibraryNamesAreGameNamesAndHelpersReachTheRunningFunction) {
    const Outcome o = Try([&] {
        Value result;
        twl_Script_use_c_names(hero, input, result, 0, nullptr);
        return result;
    });
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.value.AsReal(), 2.0);  // ceil(3 / 2)
    Instance h(hero);
    EXPECT_EQ(Value(h[game::time]).AsReal(), 3.0);
    EXPECT_EQ(Value(h[game::floor]).AsReal(), 2.0);
    EXPECT_EQ(Value(h[game::abs]).AsReal(), 4.0);
    EXPECT_EQ(Value(h[game::game_y]).AsReal(), 5.0);
    EXPECT_EQ(Value(h[game::landed]).AsReal(), 1.0);
    // Three names, three ids: none is another's.
    EXPECT_NE(game::time.Id(), game::floor.Id());
    EXPECT_NE(game::floor.Id(), game::abs.Id());
}

TEST_F(TwlForms, AHelperOutsideAnyCompiledFunctionRaises) {
    const Outcome o = Try([&] {
        game::land(1);
        return Value();
    });
    EXPECT_EQ(o.error, "self was used outside any compiled function");
    EXPECT_EQ(Here(), nullptr);
}

}  // namespace

}  // namespace TwlForms_test
