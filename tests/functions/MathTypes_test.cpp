// The "Math.." family's registrar and its type builtins, called by name as a
// script calls them in a small loaded game: the registration table, the is_
// tests, conversions, typeof and instanceof, is_instanceof, method values
// (binding, the unbound cache, the index and the bound self, method_call's
// ranges) and weak references across a collection.
#include "functions/Function/Function_Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Method.h"
#include "script/LanguageSupport.h"
#include "core/ScriptRef.h"
#include "datawriter/DataWriter.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "script/Script_Main.h"
#include "support/BuiltinCalls.h"
#include "support/GameFile.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"

namespace MathTypes_test {

namespace {

using testvalues::Bool;
using testvalues::I32;
using testvalues::I64;
using testvalues::Kind;
using testvalues::kInf;
using testvalues::kNaN;
using testvalues::Num;
using testvalues::Ptr;
using testvalues::Str;
using testvalues::StructOf;
using testvalues::Undef;

// ---- the registration table, as the family lists it (-1: any number) ----

struct Registered {
    // Compared as text with the name in the table entry at the same position.
    const char* name;
    // Has to equal the registered count exactly; -1 is itself the registered value, not a wildcard
    // in this test.
    int argc;
};
// Order matters here: row i is compared with table entry i, so a new builtin goes at the place
// where it is registered, and the literal count in the registration test changes with it.
const Registered kFamily[] = {
    {"is_bool", 1}, {"is_real", 1}, {"is_numeric", 1}, {"is_string", 1}, {"is_array", 1}, {"is_undefined", 1},
    {"is_int32", 1}, {"is_int64", 1}, {"is_ptr", 1}, {"is_struct", 1}, {"is_callable", 1}, {"zvAsm", 1},
    {"method", 2}, {"method_get_index", 1}, {"method_get_self", 1}, {"method_call", -1}, {"is_method", 1},
    {"is_nan", 1}, {"is_infinity", 1}, {"typeof", 1}, {"instanceof", 1}, {"is_instanceof", 2},
    {"array_length", 1}, {"array_length_1d", 1}, {"array_length_2d", 2}, {"array_height_2d", 1},
    {"array_get", 2}, {"array_set", 3}, {"array_set_pre", 3}, {"array_set_post", 3}, {"array_get_2D", 2},
    {"array_set_2D", 3}, {"array_set_2D_pre", 3}, {"array_set_2D_post", 3}, {"array_equals", 2},
    {"array_create", -1}, {"array_copy", 5}, {"array_resize", 2}, {"array_push", -1}, {"array_pop", 1},
    {"array_shift", 1}, {"array_insert", -1}, {"array_delete", 3}, {"array_sort", 2}, {"array_shuffle", -1},
    {"array_shuffle_ext", -1}, {"array_first", 1}, {"array_last", 1}, {"array_create_ext", 2},
    {"array_find_index", -1}, {"array_get_index", -1}, {"array_contains", -1}, {"array_contains_ext", -1},
    {"array_any", -1}, {"array_all", -1}, {"array_foreach", -1}, {"array_reduce", -1}, {"array_filter", -1},
    {"array_filter_ext", -1}, {"array_map", -1}, {"array_map_ext", -1}, {"array_copy_while", -1},
    {"array_unique", -1}, {"array_unique_ext", -1}, {"array_reverse", -1}, {"array_reverse_ext", -1},
    {"array_concat", -1}, {"array_union", -1}, {"array_intersection", -1}, {"@@array_set_owner@@", 1},
    {"random", 1}, {"random_range", 2}, {"irandom", 1}, {"irandom_range", 2}, {"random_set_seed", 1},
    {"random_get_seed", 0}, {"randomize", 0}, {"randomise", 0}, {"abs", 1}, {"round", 1}, {"floor", 1},
    {"ceil", 1}, {"sign", 1}, {"frac", 1}, {"sqrt", 1}, {"sqr", 1}, {"exp", 1}, {"ln", 1}, {"log2", 1},
    {"log10", 1}, {"sin", 1}, {"cos", 1}, {"tan", 1}, {"arcsin", 1}, {"arccos", 1}, {"arctan", 1},
    {"arctan2", 2}, {"dsin", 1}, {"dcos", 1}, {"dtan", 1}, {"darcsin", 1}, {"darccos", 1}, {"darctan", 1},
    {"darctan2", 2}, {"degtorad", 1}, {"radtodeg", 1}, {"power", 2}, {"logn", 2}, {"min", -1}, {"max", -1},
    {"mean", -1}, {"median", -1}, {"choose", -1}, {"clamp", 3}, {"lerp", 3}, {"real", 1}, {"bool", 1},
    {"string", -1}, {"int64", 1}, {"ptr", 1}, {"string_format", 3}, {"chr", 1}, {"ansi_char", 1}, {"ord", 1},
    {"string_length", 1}, {"string_pos", 2}, {"string_pos_ext", 3}, {"string_last_pos", 2},
    {"string_last_pos_ext", 3}, {"string_copy", 3}, {"string_char_at", 2}, {"string_ord_at", 2},
    {"string_byte_length", 1}, {"string_byte_at", 2}, {"string_set_byte_at", 3}, {"string_delete", 3},
    {"string_insert", 3}, {"string_lower", 1}, {"string_upper", 1}, {"string_repeat", 2}, {"string_letters", 1},
    {"string_digits", 1}, {"string_lettersdigits", 1}, {"string_replace", 3}, {"string_replace_all", 3},
    {"string_count", 2}, {"string_hash_to_newline", 1}, {"string_ext", 2}, {"string_trim_start", 1},
    {"string_trim_end", 1}, {"string_trim", 1}, {"string_starts_with", 2}, {"string_ends_with", 2},
    {"string_split", -1}, {"string_split_ext", -1}, {"string_join", -1}, {"string_join_ext", -1},
    {"string_concat", -1}, {"string_concat_ext", -1}, {"string_foreach", -1}, {"point_distance", 4},
    {"point_direction", 4}, {"lengthdir_x", 2}, {"lengthdir_y", 2}, {"point_distance_3d", 6},
    {"dot_product", 4}, {"dot_product_normalised", 4}, {"dot_product_normalized", 4}, {"dot_product_3d", 6},
    {"dot_product_3d_normalised", 6}, {"dot_product_3d_normalized", 6}, {"math_set_epsilon", 1},
    {"math_get_epsilon", 0}, {"angle_difference", 1}, {"weak_ref_create", 1}, {"weak_ref_alive", 1},
    {"weak_ref_any_alive", -1},
};
// Derived from the list, so the loops below can't run past it.
constexpr int kFamilySize = static_cast<int>(sizeof(kFamily) / sizeof(kFamily[0]));

// Starts from an empty table and no method builtin, so whatever is found afterwards was put there
// by InitMathFunctions(). It then checks names and counts by position, compares the handlers
// pairwise, and checks the method builtin last.
TEST(MathRegistration, EveryNameInTableOrderWithItsCountAndSharedHandlers) {
    // Without emptying the table first, entries registered earlier would shift the positions and
    // row i would no longer face entry i.
    Function_FreeAll();
    Function_SetMethodBuiltin(nullptr);
    InitMathFunctions();
    // The literal count catches a row lost from or added to the list by mistake. Both size checks
    // are assertions because the loops below index the table up to kFamilySize.
    ASSERT_EQ(kFamilySize, 177);
    ASSERT_EQ(Function_GetCount(), kFamilySize);
    for (int i = 0; i < kFamilySize; ++i) {
        const BuiltinFunction& e = g_BuiltinFunctionTable.entries[i];
        EXPECT_STREQ(e.name, kFamily[i].name) << "entry " << i;
        // Names are compared as text above, and the count must match exactly, -1 included.
        EXPECT_EQ(e.argc, kFamily[i].argc) << kFamily[i].name;
        EXPECT_NE(e.handler, nullptr) << kFamily[i].name;
    }
    // Two names share a handler only where the family says so.
    const std::vector<std::pair<std::string, std::string>> shared = {
        {"array_length", "array_length_1d"},
        {"randomize", "randomise"},
        {"dot_product_normalised", "dot_product_normalized"},
        {"dot_product_3d_normalised", "dot_product_3d_normalized"}};
    // Visits each unordered pair once, with the lower index as a and the higher as b. The names in
    // shared must therefore stand in table order: {"array_length_1d", "array_length"} would match
    // no pair.
    for (int i = 0; i < kFamilySize; ++i) {
        for (int j = i + 1; j < kFamilySize; ++j) {
            const BuiltinFunction& a = g_BuiltinFunctionTable.entries[i];
            const BuiltinFunction& b = g_BuiltinFunctionTable.entries[j];
            bool expected = false;
            for (const auto& s : shared) expected = expected || (s.first == a.name && s.second == b.name);
            // Checks both directions: two unrelated names with the same handler fail, and so do
            // two aliases that no longer share one.
            EXPECT_EQ(a.handler == b.handler, expected) << a.name << " and " << b.name;
        }
    }
    // It was set to null at the start, so this shows that InitMathFunctions() installs F_method
    // itself.
    EXPECT_EQ(Function_GetMethodBuiltin(), &F_method);
    // The table is global, so it is emptied again for whatever test runs next.
    Function_FreeAll();
}

// ---- a small game: an object with one instance and three scripts ----

std::vector<double> g_seen;  // the arguments the recording script got, as reals
// The self pointer of the last recorded call. For a method bound to a struct it is that struct's
// address seen as a CInstance, so it is compared and not dereferenced.
CInstance* g_seenSelf = nullptr;
// Counts the recorded calls, so a test can show that a rejected call ran no script at all.
int g_calls = 0;

// The common body of the three scripts. It overwrites the record on each call, so g_seen describes
// the last call alone. An argument that is not a plain number is stored as NaN, which equals
// nothing, so a comparison with expected values then fails. The result carries the argument count:
// three arguments give 103.
RValue& Record(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    ++g_calls;
    g_seenSelf = self;
    g_seen.clear();
    for (int i = 0; i < argc; ++i) g_seen.push_back(args[i]->Kind() == VALUE_NUMBER ? args[i]->real : kNaN);
    result = RValue(100.0 + argc);
    return result;
}
// The three scripts behave alike but are separate functions, so each has its own name and address
// to be looked up and compared by. What they record does not tell which of them ran.
RValue& twl_Script_Player(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    return Record(self, other, result, argc, args);
}
RValue& twl_Script_record(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    return Record(self, other, result, argc, args);
}
RValue& twl_Script_other(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    return Record(self, other, result, argc, args);
}

// The order fixes both the index into kCode and the script id, which is 100000 plus the
// enumerator. CODE_COUNT must stay last because it sizes the table.
enum Code { PLAYER, RECORD, OTHER, CODE_COUNT };
// Must follow the order of the enum above; a swapped row would tie a script's id to another
// script's function.
const TestCode kCode[CODE_COUNT] = {TW_TEST_CODE(twl_Script_Player), TW_TEST_CODE(twl_Script_record),
                                    TW_TEST_CODE(twl_Script_other)};
TestLinkage<CODE_COUNT> g_linkage;
// Passed to LoadGame(), so the scripts written into the game data resolve to the functions in
// kCode.
int MathTypes_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

// The same number as kRecordId, 100000 + 1. Which of the two is meant depends on where it is
// passed: as method's first argument it names the instance, as the second it names the script.
constexpr int kHero = 100001;
// Script ids count from 100000 in the order in which WriteGame() adds the scripts, giving 100000,
// 100001 and 100002. The first id without a script is therefore kOtherId + 1, which the tests use
// as a missing one.
constexpr int kPlayerId = 100000 + PLAYER;
constexpr int kRecordId = 100000 + RECORD;
constexpr int kOtherId = 100000 + OTHER;

// Builds the game data in memory: one object, one room with one instance of it on a single layer,
// and the three scripts. The object is the first one added, which is why the instance refers to it
// as object 0.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object hero;
    hero.name = "obj_hero";
    twdata::AddObjects(w, {hero});
    twdata::Room room;
    room.name = "rm_test";
    room.width = 64;
    room.height = 64;
    room.recordVersion = 2;
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = kHero}};
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    // The layer names its instance by id, so this has to be the id given in the room's instance
    // list.
    layer.instances = {kHero};
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    // Player has static variables (the top bit of its code index).
    w.AddScript({"twl_Script_Player", PLAYER | 0x80000000u});
    // Scripts are added in enum order, since the ids above are computed from that order. This one
    // and the next lack the top bit, so a method made from them carries no constructor flag.
    w.AddScript({"twl_Script_record", RECORD});
    w.AddScript({"twl_Script_other", OTHER});
    return BuildGameFile(w);
}

// Loads the small game afresh for each test and fills the function table with the Math family
// alone. The WorldGameTest base runs the game, and BuiltinCalls gives Call(), CallArgs() and
// RaisedError().
class MathTypesTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        // The recorder's variables are globals that outlive a test, so leftovers from an earlier
        // one are cleared here.
        g_seen.clear();
        g_seenSelf = nullptr;
        g_calls = 0;
        LoadGame(WriteGame(), MathTypes_Link);
        // A fatal failure inside LoadGame() returns from that function only. Without this check
        // the setup would go on with no game loaded.
        if (HasFatalFailure()) return;
        // Drops whatever the table holds so that the family's entries start at index 0. The
        // callable test relies on this when it takes 0 and the count minus one as the first and
        // last builtin ids.
        Function_FreeAll();
        InitMathFunctions();
        // Several tests raise errors on purpose and read the text back, so errors are kept
        // suppressed during the test. TearDown() puts the flag back.
        Error_SetSuppressed(true);
        Error_SetHappened(false);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        // Looked up after the start, and asserted non-null because HeroValue() wraps this pointer
        // without checking it.
        hero = Instance_FindById(kHero);
        ASSERT_NE(hero, nullptr);
    }
    // Resets both error flags, which are global and would otherwise carry over. This also clears
    // what the NaN test leaves behind, since its last pass ends with the happened flag set.
    void TearDown() override {
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
        Function_FreeAll();
    }
    // Finds the id a builtin has in the current table. An unknown name fails the test but does not
    // stop it, and the caller goes on with -1.
    static int Id(const char* name) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        return id;
    }
    // A plain struct whose prototype has the class name (null: no prototype).
    static RValue StructWithPrototypeClass(const char* className) {
        RValue v = Undef();
        ZVObjectBase* object = Struct_Create(&v);
        if (className == nullptr) {
            // Set explicitly, so that lookups by class name have to fall back to the struct's own
            // name.
            object->prototype = nullptr;
        } else {
            // No value holds the prototype; it is reached only through the object's prototype
            // pointer set below.
            ZVObjectBase* proto = Struct_Create(nullptr);
            // The pointer is stored, not the text, so the name has to outlive the object. The
            // callers pass string literals.
            proto->className = className;
            object->prototype = proto;
        }
        return v;
    }
    // Wraps the instance as a struct value without changing the address, so a comparison of object
    // pointers compares the instance itself.
    RValue HeroValue() const { return StructOf(reinterpret_cast<ZVObjectBase*>(hero)); }
    // Calls the builtin by name, as a script would. An undefined target asks for an unbound
    // method.
    RValue Method(RValue target, RValue function) { return Call("method", {target, function}); }

    // Set by SetUp(). The collection test sets it to null once the instance has been destroyed.
    CInstance* hero = nullptr;
};

// Reads the text only if the value is a string. The marker matches none of the expected names, so
// a result of the wrong kind fails the comparison and shows up in the message.
std::string KindText(const RValue& v) { return v.Kind() == VALUE_STRING ? v.AsString() : "<not a string>"; }

// The method object of a value, or null.
CScriptRef* FunctionOf(const RValue& v) {
    // The kind and the null check come before the object is read, and the object kind is what
    // makes the downcast valid. A struct value may hold no object, as the tests on missing scripts
    // show.
    return v.Kind() == VALUE_STRUCT && v.obj != nullptr && v.obj->objectKind == OBJECT_KIND_METHOD
               ? static_cast<CScriptRef*>(v.obj)
               : nullptr;
}

// A bool result's truth; fails the test unless the result is a bool.
bool Truth(const RValue& v) {
    // The check does not stop the function. A result of another kind still returns false, but the
    // test is already marked as failed, so an EXPECT_FALSE around it can't hide the wrong kind.
    EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_BOOL));
    return v.Kind() == VALUE_BOOL && v.real != 0.0;
}

// ---- type tests ----

TEST_F(MathTypesTest, TypeTestsByKind) {
    // The values that need an object are built first, so that the table below can simply copy
    // them.
    RValue array = ArrayValue({1, 2});
    RValue plain = StructWithPrototypeClass("Point");
    RValue method = Method(Undef(), Num(kRecordId));
    RValue weak = Call("weak_ref_create", {plain});
    // Has the struct kind but a null object. is_struct must look at the object as well as the
    // kind, which the row for it checks.
    RValue nullStruct = Kind(VALUE_STRUCT);
    // Only its address is used, as a pointer that is not null.
    int dummy = 0;
    // The builtins in column order.
    const char* tests[] = {"is_real", "is_bool",  "is_numeric", "is_string", "is_array", "is_undefined",
                           "is_int32", "is_int64", "is_ptr",     "is_struct", "is_method"};
    struct Row {
        const char* what;
        RValue value;
        // The digit at position t belongs to tests[t]. For int64, "00100001000" has ones at
        // positions 2 and 7, so is_numeric and is_int64 are true and the other nine are false. A
        // new builtin in the list needs a new digit in every row.
        const char* expected;  // one digit per builtin above
    };
    const Row rows[] = {
        {"real", Num(1.5), "10100000000"},
        {"bool: numeric, not real", Bool(1), "01100000000"},
        {"string", Str("12"), "00010000000"},
        {"array", array, "00001000000"},
        {"undefined", Undef(), "00000100000"},
        {"int32", I32(3), "00100010000"},
        {"int64", I64(3), "00100001000"},
        {"pointer: not numeric", Ptr(&dummy), "00000000100"},
        {"ref", testvalues::Ref(kHero), "00100000000"},
        {"plain struct", plain, "00000000010"},
        {"method value: a struct", method, "00000000011"},
        {"weak reference: a struct", weak, "00000000010"},
        {"instance: not a struct", HeroValue(), "00000000000"},
        {"struct value without an object", nullStruct, "00000000000"},
        {"null", Kind(VALUE_NULL), "00000000000"},
    };
    for (const Row& row : rows) {
        for (size_t t = 0; t < sizeof(tests) / sizeof(tests[0]); ++t) {
            // Truth() also requires a bool result, so a builtin that answered with a plain 0 or 1
            // would fail here.
            const RValue r = Call(tests[t], {row.value});
            EXPECT_EQ(Truth(r), row.expected[t] == '1') << tests[t] << " of " << row.what;
        }
    }
    // No type test may complain about its argument, not even about null or a struct value without
    // an object.
    EXPECT_EQ(RaisedError(), "");
}

// A number is callable if it lies in one of two id ranges: the builtins from 0 up to the table's
// count, or an existing script from 100000 on. With 177 builtins, 176 is accepted and 177 is not.
TEST_F(MathTypesTest, IsCallableTakesMethodsBuiltinIdsAndExistingScriptIds) {
    const int count = Function_GetCount();
    struct Row {
        const char* what;
        RValue value;
        bool expected;
    };
    // The number is taken from reals, bools and int64 values, but not from strings: Bool(1) is
    // callable because builtin 1 exists, while the string "0" is not, although builtin 0 does.
    const Row rows[] = {
        {"builtin 0", Num(0), true},
        {"last builtin", Num(count - 1), true},
        {"first id past the builtins", Num(count), false},
        {"an existing script id", Num(kOtherId), true},
        {"a missing script id", Num(kOtherId + 1), false},
        {"-1", Num(-1), false},
        {"a bool is read as its number", Bool(1), true},
        {"int64 script id", I64(kRecordId), true},
        {"a digit string", Str("0"), false},
        {"a method value", Method(Undef(), Num(kRecordId)), true},
        {"a plain struct", StructWithPrototypeClass(nullptr), false},
        {"undefined", Undef(), false},
    };
    for (const Row& row : rows) EXPECT_EQ(Truth(Call("is_callable", {row.value})), row.expected) << row.what;
}

// Some of these values, such as "abc", make real() raise an error. is_nan and is_infinity must
// give their answer without raising one and leave both error flags as they were.
TEST_F(MathTypesTest, NanAndInfinityReadQuietlyAndRestoreTheErrorFlags) {
    struct Row {
        RValue value;
        bool nan;
        bool infinite;
    };
    const Row rows[] = {
        {Num(kNaN), true, false},   {Num(kInf), false, true},     {Num(-kInf), false, true},
        {Num(1.0), false, false},   {I64(5), false, false},       {Str("abc"), false, false},
        {Str("1x"), true, false},   {Str("12"), false, false},    {Undef(), false, false},
        {ArrayValue({1}), false, false},
    };
    // Runs all four combinations of the two flags, so a builtin that always reset a flag to one
    // fixed value would be caught in at least one of them.
    for (bool suppressed : {true, false}) {
        for (bool happened : {false, true}) {
            Error_SetSuppressed(suppressed);
            Error_SetHappened(happened);
            for (const Row& row : rows) {
                EXPECT_EQ(Truth(Call("is_nan", {row.value})), row.nan) << KindText(Call("typeof", {row.value}));
                EXPECT_EQ(Truth(Call("is_infinity", {row.value})), row.infinite);
            }
            // Checked after all the rows, with the values set before the first of them; a single
            // row that left a flag changed would show here.
            EXPECT_EQ(Error_IsSuppressed(), suppressed);
            EXPECT_EQ(Error_GetHappened(), happened) << "no error is recorded";
        }
    }
    // The loop ends with suppression off, so the fixture's setting is put back.
    Error_SetSuppressed(true);
}

// ---- conversions ----

TEST_F(MathTypesTest, ConversionsGiveTheirKindAndReportWhatTheyCannotRead) {
    RValue r = Call("real", {Str("12.5")});
    EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(r.real, 12.5);
    EXPECT_EQ(Call("real", {Bool(1)}).real, 1.0);
    EXPECT_EQ(Call("real", {I64(-7)}).real, -7.0);
    // Tested with isnan because NaN does not compare equal even to itself.
    EXPECT_TRUE(std::isnan(Call("real", {Num(kNaN)}).real)) << "a number is its own payload";
    // Unreadable text raises an error but still gives a number, zero, so a caller can't tell it
    // from "0" by the result alone.
    r = Call("real", {Str("abc")});
    // The check for an empty text at the end of the test relies on RaisedError() forgetting a
    // message once it has been read.
    EXPECT_EQ(RaisedError(), "unable to convert string \"abc\" to number");
    EXPECT_EQ(r.real, 0.0);

    struct BoolRow {
        RValue value;
        bool expected;
    };
    // A number is true when it is above one half, not when it is non-zero: 0.5 and -3 are false,
    // 0.51 is true. The words true and false are read from strings, here with false in capitals.
    const BoolRow bools[] = {{Num(0.5), false}, {Num(0.51), true}, {Num(-3), false}, {Str("true"), true},
                             {Str("FALSE"), false}, {I32(1), true}, {I64(0), false}};
    for (const BoolRow& row : bools) EXPECT_EQ(Truth(Call("bool", {row.value})), row.expected);

    struct Int64Row {
        RValue value;
        int64_t expected;
    };
    // Reals are cut toward zero, so -3.9 gives -3 and not -4. NaN becomes 0, and the infinities
    // become the largest and smallest int64. The long digit string is 2^53 + 1, which a double
    // can't hold, so it comes out right only if the text is read as an integer and never passes
    // through a real.
    const Int64Row ints[] = {{Num(3.9), 3},
                             {Num(-3.9), -3},
                             {Num(kNaN), 0},
                             {Num(kInf), std::numeric_limits<int64_t>::max()},
                             {Num(-kInf), std::numeric_limits<int64_t>::min()},
                             {Str("9007199254740993"), 9007199254740993LL},
                             {Bool(1), 1}};
    for (const Int64Row& row : ints) {
        r = Call("int64", {row.value});
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_INT64));
        EXPECT_EQ(r.i64, row.expected);
    }

    // The digits are taken as base 16 without a prefix, so "ff" is 255. This differs from real(),
    // which reads "12.5" as decimal.
    r = Call("ptr", {Str("ff")});
    EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_PTR));
    EXPECT_EQ(reinterpret_cast<intptr_t>(r.ptr), 0xff) << "a string is hexadecimal";
    EXPECT_EQ(reinterpret_cast<intptr_t>(Call("ptr", {Num(12.7)}).ptr), 12) << "a real is truncated";
    EXPECT_EQ(RaisedError(), "");
}

// ---- kind names ----

TEST_F(MathTypesTest, TypeofNamesEveryKind) {
    int dummy = 0;
    struct Row {
        RValue value;
        const char* expected;
    };
    // Here an instance counts as "struct", although is_struct answers false for the same value. A
    // method has a name of its own, although is_struct answers true for it.
    const Row rows[] = {
        {Num(1), "number"},
        {Str("a"), "string"},
        {ArrayValue({}), "array"},
        {Ptr(&dummy), "ptr"},
        {Kind(VALUE_VEC3), "vec3"},
        {Undef(), "undefined"},
        {StructWithPrototypeClass("Point"), "struct"},
        {Method(Undef(), Num(kRecordId)), "method"},
        {HeroValue(), "struct"},
        {I32(1), "int32"},
        {Kind(VALUE_VEC4), "vec4"},
        {Kind(VALUE_VEC44), "vec44"},
        {I64(1), "int64"},
        {Kind(VALUE_ACCESSOR), "accessor"},
        {Kind(VALUE_NULL), "null"},
        {Bool(0), "bool"},
        {Kind(VALUE_ITERATOR), "iterator"},
        {testvalues::Ref(kHero), "ref"},
        {Kind(16), "unknown"},
    };
    for (const Row& row : rows) {
        const RValue r = Call("typeof", {row.value});
        EXPECT_EQ(KindText(r), row.expected);
    }
    EXPECT_EQ(RaisedError(), "");

    // A default RValue is unset, which is not the same as undefined: undefined has a kind name,
    // while unset raises an error. It comes after the check for no error, so the two can't mix.
    const RValue unset = Call("typeof", {RValue()});
    EXPECT_EQ(RaisedError(), "typeof : argument is unset");
    EXPECT_EQ(unset.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
}

// Some answers come from what the object is: instance, weak reference, function or accessor pair.
// Otherwise the prototype's class name is used, with a leading "twl_Script_" removed, so
// "twl_Script_Player" gives "Player". Names that hold "___struct___" give "struct". Without a
// prototype the struct's own class name is used.
TEST_F(MathTypesTest, InstanceofNamesWhatAStructIs) {
    // Allocated directly with the accessor object kind, as a counterpart to the property accessor
    // below, which is of another kind and has no name.
    ZVObjectBase* accessor = ZVObjectBase::Alloc(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR, true);
    ZVObjectBase* property = Accessor_Create(&CWeakRef::GetRef, nullptr);
    // Has a C++ handler and no script, to show that both sorts of function object are named
    // "function".
    RValue nativeFunction = StructOf(JS_CreateNativeFunction(F_is_real, 1, false));
    RValue noNames = StructWithPrototypeClass(nullptr);
    // With no prototype either, both sources of a name are gone, which leads to the "<unknown>"
    // fallback.
    noNames.obj->className = nullptr;
    struct Row {
        const char* what;
        RValue value;
        const char* expected;  // null: undefined
    };
    const Row rows[] = {
        {"an instance", HeroValue(), "instance"},
        {"a struct literal", StructWithPrototypeClass("twl_Script____struct___3_gml"), "struct"},
        {"a literal without the script prefix", StructWithPrototypeClass("___struct___9"), "struct"},
        {"a constructed struct", StructWithPrototypeClass("twl_Script_Player"), "Player"},
        {"a class name without the prefix", StructWithPrototypeClass("Player"), "Player"},
        {"only part of the prefix is kept whole", StructWithPrototypeClass("twl_Script"), "twl_Script"},
        {"no prototype: its own class name", StructWithPrototypeClass(nullptr), "Object"},
        {"no class name anywhere", noNames, "<unknown>"},
        {"a weak reference", Call("weak_ref_create", {HeroValue()}), "weakref"},
        {"a method value", Method(Undef(), Num(kRecordId)), "function"},
        {"a native function", nativeFunction, "function"},
        {"an accessor pair", StructOf(accessor), "accessor"},
        {"a property accessor: other kinds have no name", StructOf(property), nullptr},
        {"a number", Num(3), nullptr},
        {"a struct value without an object", Kind(VALUE_STRUCT), nullptr},
    };
    for (const Row& row : rows) {
        const RValue r = Call("instanceof", {row.value});
        // A null expectation means an undefined result, which is tested by kind since there is no
        // text to compare.
        if (row.expected == nullptr)
            EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << row.what;
        else
            EXPECT_EQ(KindText(r), row.expected) << row.what;
    }
    EXPECT_EQ(RaisedError(), "");

    // The global object without a class name of its own or a prototype's.
    ZVObjectBase* savedPrototype = g_pGlobal->prototype;
    // The class name is a borrowed pointer, so saving and restoring the pointer is enough.
    const char* savedClass = g_pGlobal->className;
    // Both names have to go, because either one would be used before the fallback to "global".
    g_pGlobal->prototype = nullptr;
    g_pGlobal->className = nullptr;
    EXPECT_EQ(KindText(Call("instanceof", {StructOf(g_pGlobal)})), "global");
    // Put back before anything else runs, since the global object is shared with the rest of the
    // game. The check above does not end the test on failure, so these two lines are reached
    // either way.
    g_pGlobal->prototype = savedPrototype;
    g_pGlobal->className = savedClass;

    // The builtin takes exactly one argument. None and two both raise this same text and give
    // undefined. CallArgs() takes a vector, so the number of arguments can vary.
    for (const std::vector<RValue>& args : {std::vector<RValue>{}, std::vector<RValue>{HeroValue(), Num(1)}}) {
        const RValue r = CallArgs("instanceof", args);
        EXPECT_EQ(RaisedError(), "too many arguments to instanceof");
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    }
}

// The function is reduced to a name, the script's or the builtin's, and that name is looked for
// among the class names of the value's prototypes. The value's own class name is not considered.
TEST_F(MathTypesTest, IsInstanceofWalksThePrototypesFromTheFirstOne) {
    // child -> Player's function object -> a base named after builtin is_real.
    RValue base = StructWithPrototypeClass("is_real");
    // Unbound, so this is the cached method object for the script. Its instance prototype is the
    // object that the next lines link into the chain.
    RValue player = Method(Undef(), Num(kPlayerId));
    ASSERT_NE(FunctionOf(player), nullptr);
    ZVObjectBase* playerFunction = static_cast<CScriptRef*>(player.obj)->instancePrototype;
    ASSERT_NE(playerFunction, nullptr);
    EXPECT_STREQ(playerFunction->className, "twl_Script_Player") << "named after the script";
    // Links the object named "is_real", not the struct base itself. The chain from child is then
    // Player's object followed by that one, so both names can be found from it.
    playerFunction->prototype = base.obj->prototype;
    RValue child = Undef();
    Struct_Create(&child)->prototype = playerFunction;
    // A struct whose own class name matches but none of its prototypes.
    RValue self = StructWithPrototypeClass("Object");
    // The struct's prototype is named "Object". Only a walk that wrongly began at the struct
    // itself would find the name Player.
    self.obj->className = "twl_Script_Player";

    struct Row {
        const char* what;
        RValue value;
        RValue function;
        bool expected;
    };
    // Ids and objects that name no function give false and raise no error, and so does a first
    // argument that is not a struct. The struct base gives false as the function, even though its
    // prototype carries a builtin's name.
    const Row rows[] = {
        {"by script id", child, Num(kPlayerId), true},
        {"by method value", child, player, true},
        {"by the prototype's prototype: a builtin's name", child, Num(Id("is_real")), true},
        {"another script", child, Num(kOtherId), false},
        {"another builtin", child, Num(Id("is_bool")), false},
        {"the struct itself is not walked", self, Num(kPlayerId), false},
        {"-1", child, Num(-1), false},
        {"bit 24 set", child, Num(0x1000000 + 500), false},
        {"a missing script", child, Num(kOtherId + 10), false},
        {"a function with no script", child, StructOf(JS_CreateNativeFunction(F_is_real, 1, false)), false},
        {"a struct that is no function", child, base, false},
        {"a number is no struct", Num(1), Num(kPlayerId), false},
        {"an instance of another object", HeroValue(), Num(kPlayerId), false},
    };
    for (const Row& row : rows) EXPECT_EQ(Truth(Call("is_instanceof", {row.value, row.function})), row.expected) << row.what;
}

// ---- method values ----

TEST_F(MathTypesTest, MethodOfAScriptIdIsCachedUnboundAndNewWhenBound) {
    // Asked for twice with the same id, to compare the two objects below.
    const RValue a = Method(Undef(), Num(kRecordId));
    const RValue b = Method(Undef(), Num(kRecordId));
    CScriptRef* fn = FunctionOf(a);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(a.obj, b.obj) << "one unbound method per function id";
    // The cache is kept per function id, so another script has another method object.
    EXPECT_NE(Method(Undef(), Num(kOtherId)).obj, a.obj);
    EXPECT_STREQ(fn->className, "method");
    EXPECT_EQ(fn->prototype, Method_GetPrototype());
    // Both sides are cast to a plain pointer so they can be compared whatever function type the
    // field has.
    EXPECT_EQ(reinterpret_cast<void*>(fn->compiled), reinterpret_cast<void*>(&twl_Script_record));
    // An unbound method stores unset here, while method_get_self reports it to scripts as
    // undefined.
    EXPECT_EQ(fn->boundSelf.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(fn->flags & OBJECT_FLAG_CONSTRUCTOR, 0u);
    // Player's code index has its top bit set in WriteGame(), and that bit is what leads to the
    // constructor flag. The record script lacks it and is checked on the line above.
    EXPECT_NE(FunctionOf(Method(Undef(), Num(kPlayerId)))->flags & OBJECT_FLAG_CONSTRUCTOR, 0u)
        << "a script with statics";
    const RValue index = Call("method_get_index", {a});
    EXPECT_EQ(index.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(index.real, kRecordId);

    RValue target = StructWithPrototypeClass(nullptr);
    // Made twice with the same target and script. Both values stay alive, so different addresses
    // really mean different objects. Sharing one would be wrong here, because the target is stored
    // in the method object itself.
    const RValue c = Method(target, Num(kRecordId));
    const RValue d = Method(target, Num(kRecordId));
    ASSERT_NE(FunctionOf(c), nullptr);
    EXPECT_NE(c.obj, d.obj) << "a bound method is new each time";
    EXPECT_NE(c.obj, a.obj);
    const RValue boundSelf = Call("method_get_self", {c});
    EXPECT_EQ(boundSelf.Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    // The very object that was bound comes back, not a copy of it.
    EXPECT_EQ(boundSelf.obj, target.obj);
    EXPECT_EQ(Call("method_get_self", {a}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << "unbound";

    // Calls run with the bound self.
    Call("method_call", {c, ArrayValue({7})});
    // The script receives the struct itself as its self, passed through the CInstance pointer
    // type.
    EXPECT_EQ(g_seenSelf, reinterpret_cast<CInstance*>(target.obj));
    EXPECT_EQ(g_seen, (std::vector<double>{7}));
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(MathTypesTest, MethodTargetsAndFunctionsThatNameNothing) {
    // An instance, as a struct value or by id, is bound and read back as its id.
    for (const RValue& target : {HeroValue(), Num(kHero), testvalues::Ref(kHero)}) {
        // All three forms name the same instance, so the loop body expects the same answer from
        // each. A struct target is read back as a struct, but an instance is read back as a plain
        // number, its id.
        const RValue m = Method(target, Num(kRecordId));
        const RValue boundSelf = Call("method_get_self", {m});
        EXPECT_EQ(boundSelf.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
        EXPECT_EQ(boundSelf.real, kHero);
    }
    // An id without an instance raises an error and gives undefined, instead of quietly making an
    // unbound method.
    RValue none = Method(Num(123456), Num(kRecordId));
    EXPECT_EQ(RaisedError(), "Unable to find instance for id 123456");
    EXPECT_EQ(none.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // -16 finds nothing and makes an unbound (cached) method.
    EXPECT_EQ(Method(Num(-16), Num(kRecordId)).obj, Method(Undef(), Num(kRecordId)).obj);
    // Unlike 123456, the target -16 raises nothing.
    EXPECT_EQ(RaisedError(), "");

    // Functions that name nothing fail in two ways. For -1, for an id with bit 24 set and for a
    // struct that is no function, the result is undefined. For a missing script id it is a struct
    // value with a null object, so the kind alone does not show that a method exists.
    EXPECT_EQ(Method(Undef(), Num(-1)).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(Method(Undef(), Num(0x1000000 + 500)).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    const RValue missing = Method(Undef(), Num(kOtherId + 10));
    EXPECT_EQ(missing.Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    EXPECT_EQ(missing.obj, nullptr) << "a struct value holding no object";
    EXPECT_EQ(Method(Undef(), StructWithPrototypeClass(nullptr)).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));

    // A method value as the function: a new method of its script.
    const RValue unbound = Method(Undef(), Num(kOtherId));
    // The script is taken from the given method and bound to the new target. The cached unbound
    // method is left alone, since other holders share it.
    const RValue rebound = Method(HeroValue(), unbound);
    ASSERT_NE(FunctionOf(rebound), nullptr);
    EXPECT_NE(rebound.obj, unbound.obj);
    EXPECT_EQ(Call("method_get_index", {rebound}).real, kOtherId);
    EXPECT_EQ(Call("method_get_self", {rebound}).real, kHero);
    // A function object without a script comes back as it is, unbound.
    RValue native = StructOf(JS_CreateNativeFunction(F_is_real, 1, false));
    // There is no script to build a new method from, so the target is ignored and the same object
    // is returned.
    const RValue same = Method(HeroValue(), native);
    EXPECT_EQ(same.obj, native.obj);
    EXPECT_EQ(FunctionOf(same)->boundSelf.Kind(), static_cast<uint32_t>(VALUE_UNSET));
}

// A builtin's method wraps the handler directly. It keeps no id, so method_get_index has to find
// the id again by looking the handler up in the table.
TEST_F(MathTypesTest, MethodOfABuiltinIsANewNativeFunctionWithTheRegisteredLength) {
    const int isReal = Id("is_real");
    const RValue a = Method(Undef(), Num(isReal));
    const RValue b = Method(Undef(), Num(isReal));
    CScriptRef* fn = FunctionOf(a);
    ASSERT_NE(fn, nullptr);
    EXPECT_NE(a.obj, b.obj) << "native methods are not cached";
    // The handler itself is stored, so calling the method needs no lookup by name.
    EXPECT_EQ(fn->native, &F_is_real);
    // The argument count is an ordinary named slot on the function object, so it is fetched by
    // name.
    RValue* length = ZVObjectBase::FindSlotByName(fn, "length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->AsReal(), 1.0);
    // The method runs is_real on 2.5, which shows that the wrapped handler receives the array's
    // items as its arguments.
    EXPECT_TRUE(Truth(Call("method_call", {a, ArrayValue({2.5})})));
    EXPECT_EQ(Call("method_get_index", {a}).real, isReal);
    // Shared handlers: the table is searched from its last entry.
    EXPECT_EQ(Call("method_get_index", {Method(Undef(), Num(Id("array_length")))}).real, Id("array_length_1d"));
    // Bound to a target.
    RValue target = StructWithPrototypeClass(nullptr);
    // Registered with -1, so it shows that a count of "any number" reaches the length slot
    // unchanged.
    const RValue bound = Method(target, Num(Id("weak_ref_any_alive")));
    EXPECT_EQ(Call("method_get_self", {bound}).obj, target.obj);
    length = ZVObjectBase::FindSlotByName(bound.obj, "length");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->AsReal(), -1.0) << "the registered count of a builtin taking any number";

    // A native function whose handler is no builtin has no index.
    EXPECT_EQ(Call("method_get_index", {StructOf(JS_CreateNativeFunction(F_JS_Null, 0, false))}).real, -1.0);
    // A bare builtin id is not a method, so the answer is undefined. This differs from the -1
    // above, which is given for a real function object whose handler isn't registered.
    EXPECT_EQ(Call("method_get_index", {Num(isReal)}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(Call("method_get_self", {StructWithPrototypeClass(nullptr)}).Kind(),
              static_cast<uint32_t>(VALUE_UNDEFINED));
    // The C++ function takes null and answers with the same -1.
    EXPECT_EQ(Method_GetIndex(nullptr), -1);
}

// A negative offset counts back from the end and stops at the first item: over four items -1
// starts at the fourth, and -10 at the first. A negative count walks backwards from the offset, so
// {1, -2} passes items 1 and 0, which are 2 and 1. Whatever falls outside the array is left out.
TEST_F(MathTypesTest, MethodCallPassesTheSelectedRangeInOrder) {
    const RValue m = Method(Undef(), Num(kRecordId));
    struct Row {
        std::vector<RValue> extra;  // offset and count, as given
        std::vector<double> passed;
    };
    // Offset 10 alone passes nothing, but with count -2 it still passes the last item, because the
    // backward walk comes into the array from its end. An offset of 2 with count -10 stops at the
    // first item and gives 3, 2, 1.
    const Row rows[] = {
        {{}, {1, 2, 3, 4}},
        {{Num(1)}, {2, 3, 4}},
        {{Num(1), Num(-2)}, {2, 1}},
        {{Num(-1)}, {4}},
        {{Num(-10), Num(2)}, {1, 2}},
        {{Num(1), Num(10)}, {2, 3, 4}},
        {{Num(2), Num(-10)}, {3, 2, 1}},
        {{Num(10)}, {}},
        {{Num(10), Num(-2)}, {4}},
        {{Num(0), Num(0)}, {}},
        {{Num(3), Num(-1)}, {4}},
    };
    for (const Row& row : rows) {
        std::vector<RValue> args = {m, ArrayValue({1, 2, 3, 4})};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        // Puts in a value that no row expects. A row that passes nothing expects an empty record,
        // and it gets one only if the script really ran and cleared this.
        g_seen.assign(1, -99.0);
        const RValue r = CallArgs("method_call", args);
        EXPECT_EQ(g_seen, row.passed) << "offset/count given: " << row.extra.size();
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
        // The script returns 100 plus its argument count, so this checks both that the result is
        // handed back and how many arguments arrived.
        EXPECT_EQ(r.real, 100.0 + row.passed.size()) << "the method's result";
    }
    EXPECT_EQ(RaisedError(), "");

    // An empty array value, and one without storage, pass nothing.
    EXPECT_EQ(Call("method_call", {m, ArrayValue({})}).real, 100.0);
    // The result 100 shows that the method was called with no arguments, not that the call was
    // skipped.
    EXPECT_EQ(Call("method_call", {m, Kind(VALUE_ARRAY)}).real, 100.0);

    // The calls above have raised the counter, so it starts again before the rejected ones.
    g_calls = 0;
    const RValue notArray = Call("method_call", {m, Num(1)});
    EXPECT_EQ(RaisedError(), "method_call : argument 1 must be an array");
    EXPECT_EQ(notArray.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    // Leaving out the array altogether is rejected as well, and does not mean an empty argument
    // list.
    EXPECT_EQ(Call("method_call", {m}).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(g_calls, 0) << "nothing is called";
    // A function id is callable too.
    Call("method_call", {Num(kOtherId), ArrayValue({5, 6}), Num(1)});
    EXPECT_EQ(g_seen, (std::vector<double>{6}));
}

// A script that empties the array it is called over before reading its
// arguments: the arguments are the call's own copies.
RValue g_shrinkTarget;
RValue& ShrinkThenRead(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    // Reached through the global, this is the same array storage that the running call was given.
    RefDynamicArrayOfRValue* array = g_shrinkTarget.arr;
    // The items are released first and the sizes set to zero afterwards, so the array is left as a
    // valid empty one.
    array->ReleaseItems();
    array->length = 0;
    array->capacity = 0;
    g_seen.clear();
    // Runs after the items are gone. If args pointed into the array, these reads would touch
    // released storage.
    for (int i = 0; i < argc; ++i) g_seen.push_back(args[i]->real);
    return result;
}

TEST_F(MathTypesTest, MethodCallArgumentsSurviveTheMethodChangingTheArray) {
    RValue m = Undef();
    // Made straight from the C++ function, because it isn't among the game's scripts and so has no
    // id.
    Method_Create(&m, reinterpret_cast<void*>(&ShrinkThenRead), nullptr);
    g_shrinkTarget = ArrayValue({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    Call("method_call", {m, g_shrinkTarget, Num(17)});
    // Offset 17 of 20 items leaves the items at 17, 18 and 19, whose values are 18, 19 and 20.
    EXPECT_EQ(g_seen, (std::vector<double>{18, 19, 20}));
    // Lets go of the array, which the global would otherwise hold beyond this test.
    g_shrinkTarget = Undef();
}

// ---- weak references ----

TEST_F(MathTypesTest, WeakReferencesLoseTheirTargetWhenItIsCollected) {
    RValue target = StructWithPrototypeClass(nullptr);
    // The two zeros only make room; the next lines replace them with the references.
    RValue refs = ArrayValue({0, 0});
    refs.arr->items[0] = Call("weak_ref_create", {target});
    refs.arr->items[1] = Call("weak_ref_create", {HeroValue()});
    ASSERT_EQ(refs.arr->items[0].Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    // An assertion, because the cast on the next line is valid only for an object of this kind.
    ASSERT_EQ(refs.arr->items[0].obj->objectKind, OBJECT_KIND_WEAKREF);
    EXPECT_EQ(static_cast<CWeakRef*>(refs.arr->items[0].obj)->target, target.obj);
    EXPECT_TRUE(Truth(Call("weak_ref_alive", {refs.arr->items[0]})));
    EXPECT_TRUE(Truth(Call("weak_ref_alive", {refs.arr->items[1]})));
    EXPECT_TRUE(Truth(Call("weak_ref_any_alive", {refs})));

    // The references stay reachable from the global object; the struct does not.
    g_pGlobal->AddRValue("kept_refs", &refs);
    // Drops the test's own hold on the struct, so only the weak reference still points to it when
    // the collection runs.
    target = Undef();
    GC_CollectAll();
    EXPECT_FALSE(Truth(Call("weak_ref_alive", {refs.arr->items[0]})));
    // One live target in the array is enough, so the answer stays true although the first
    // reference is dead.
    EXPECT_TRUE(Truth(Call("weak_ref_any_alive", {refs}))) << "the instance lives";

    // The instance destroyed, removed at the end of the frame and collected.
    Instance_Destroy(hero, hero, kHero, true, false);
    // Destroying the instance does not remove it at once. A full frame has to pass before a
    // collection can take it and clear the reference.
    MainLoop_Iterate();
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(Truth(Call("weak_ref_alive", {refs.arr->items[1]})));
    // Both references still exist in the array, so the answer is a plain false and not undefined.
    EXPECT_FALSE(Truth(Call("weak_ref_any_alive", {refs})));
    // The pointer no longer refers to a usable instance, so nothing may reach it through the
    // fixture.
    hero = nullptr;
}

// Each row gives undefined, whether or not it also raises an error, so a caller can tell a misuse
// from a reference that is merely dead, which gives false.
TEST_F(MathTypesTest, WeakRefArgumentErrors) {
    struct Row {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    // An empty text means no error. weak_ref_alive takes a value that is not a weak reference
    // quietly, whereas weak_ref_create rejects a value that holds no object, including an instance
    // given by its id.
    const Row rows[] = {
        {"weak_ref_create", {}, "incorrect number of arguments to weak_ref_create"},
        {"weak_ref_create", {HeroValue(), HeroValue()}, "incorrect number of arguments to weak_ref_create"},
        {"weak_ref_create", {Num(kHero)}, "invalid argument passed to weak_ref_create"},
        {"weak_ref_create", {Kind(VALUE_STRUCT)}, "invalid argument passed to weak_ref_create"},
        {"weak_ref_alive", {}, "incorrect number of arguments to weak_ref_alive"},
        {"weak_ref_alive", {Num(1), Num(2)}, "incorrect number of arguments to weak_ref_alive"},
        {"weak_ref_alive", {HeroValue()}, ""},
        {"weak_ref_alive", {Num(1)}, ""},
        {"weak_ref_any_alive", {}, "incorrect number of arguments to weak_ref_any_alive"},
        {"weak_ref_any_alive", {ArrayValue({}), Num(0), Num(1), Num(2)},
         "incorrect number of arguments to weak_ref_any_alive"},
        {"weak_ref_any_alive", {Num(1)}, "first argument to weak_ref_any_alive is not an array"},
        {"weak_ref_any_alive", {Kind(VALUE_ARRAY)}, "array passed to weak_ref_any_alive is invalid"},
    };
    for (const Row& row : rows) {
        const RValue r = CallArgs(row.name, row.args);
        EXPECT_EQ(RaisedError(), row.error) << row.name << " with " << row.args.size();
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << row.name;
    }
    // A method value can be a target.
    const RValue m = Method(Undef(), Num(kRecordId));
    EXPECT_TRUE(Truth(Call("weak_ref_alive", {Call("weak_ref_create", {m})})));
}

TEST_F(MathTypesTest, WeakRefAnyAliveRanges) {
    RValue alive = StructWithPrototypeClass(nullptr);
    // A weak reference whose target is gone: its target freed by hand.
    RValue doomed = StructWithPrototypeClass(nullptr);
    const RValue dead = Call("weak_ref_create", {doomed});
    // Clears the references to the struct at once, so the test needs no collection to get a dead
    // one.
    doomed.obj->PreFree();
    // Asserted because the rows below mean nothing unless this reference is really dead.
    ASSERT_FALSE(Truth(Call("weak_ref_alive", {dead})));
    const RValue live = Call("weak_ref_create", {alive});

    // ArrayValue() takes only numbers, so an array of zeros of the right size is made first and
    // each item is then replaced.
    auto array = [](std::vector<RValue> items) {
        RValue v = ArrayValue(std::vector<double>(items.size(), 0.0));
        for (size_t i = 0; i < items.size(); ++i) v.arr->items[i] = items[i];
        return v;
    };
    // Undefined is kept apart from false: false means the range was examined and held only dead
    // references, undefined means there was no valid range or an item was no weak reference.
    enum Expect { UNDEF, NO, YES };
    struct Row {
        const char* what;
        RValue array;
        std::vector<RValue> range;
        Expect expected;
    };
    // A negative offset is not counted from the end here, unlike in method_call. It uses up part
    // of the length: offset -1 with length 2 covers -1 and 0, so just item 0 is examined, and -3
    // with length 2 covers nothing. Items outside the range don't matter, so the number at index 2
    // does no harm for offset 1 and length 1.
    const Row rows[] = {
        {"one live", array({live}), {}, YES},
        {"one dead", array({dead}), {}, NO},
        {"dead then live", array({dead, live}), {}, YES},
        {"a live one beside a number", array({live, Num(5)}), {}, UNDEF},
        {"the whole range is examined past a live one", array({live, live, Num(5)}), {}, UNDEF},
        {"a negative offset shortens the range", array({dead, live, live}), {Num(-1), Num(2)}, NO},
        {"offset 1", array({dead, live, Num(5)}), {Num(1), Num(1)}, YES},
        {"a length past the end is cut", array({dead, live}), {Num(1), Num(50)}, YES},
        {"offset at the end", array({live, live}), {Num(2)}, UNDEF},
        {"length 0", array({live}), {Num(0), Num(0)}, UNDEF},
        {"a negative offset eating the length", array({live}), {Num(-3), Num(2)}, UNDEF},
        {"an empty array", ArrayValue({}), {}, UNDEF},
    };
    for (const Row& row : rows) {
        // The array always comes first, and a row may add an offset alone or an offset and a
        // length.
        std::vector<RValue> args = {row.array};
        args.insert(args.end(), row.range.begin(), row.range.end());
        const RValue r = CallArgs("weak_ref_any_alive", args);
        if (row.expected == UNDEF)
            EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << row.what;
        else
            EXPECT_EQ(Truth(r), row.expected == YES) << row.what;
    }
}

// Takes any text, an empty one or a number, and gives undefined with no error for each.
TEST_F(MathTypesTest, ZvAsmChangesNothing) {
    for (const RValue& v : {Str("mov eax, 1"), Str(""), Num(3)}) {
        const RValue r = Call("zvAsm", {v});
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    }
    EXPECT_EQ(RaisedError(), "");
}

}  // namespace

}  // namespace MathTypes_test
