// The array builtins: the offset-and-length rule, creation and size, element
// access (also in two dimensions), structural edits, comparison, sorting,
// shuffling and reversing, called by name through the builtin table the way
// compiled code calls them. Elements are mostly strings, so that a lost or
// doubled reference shows under the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/Compare.h"
#include "core/ErrorReport.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Random.h"
#include "functions/Function/ArrayRange.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/MathFamily.h"
#include "support/Values.h"

namespace Array_test {

namespace {

using testvalues::Bool;
using testvalues::kNaN;
using testvalues::Num;
using testvalues::Str;
using testvalues::Undef;

// A compact text of a value: numbers as %g, strings quoted, arrays in
// brackets, and the kind name of anything else.
std::string Show(const RValue& v) {
    // Holds the output of %g and of the kind text, both far shorter than 64 characters. Strings
    // and arrays are built in std::string instead, because their length is open.
    char buf[64];
    switch (v.Kind()) {
    case VALUE_NUMBER: std::snprintf(buf, sizeof buf, "%g", v.real); return buf;
    // A bool keeps its value in the number field, so any nonzero number there shows as true.
    case VALUE_BOOL: return v.real != 0.0 ? "true" : "false";
    case VALUE_STRING: return std::string("\"") + v.AsString() + "\"";
    case VALUE_UNDEFINED: return "undefined";
    // Unset and undefined share one text, so an expected "undefined" in these tests accepts either
    // kind. A test that must tell them apart has to look at Kind().
    case VALUE_UNSET: return "undefined";
    case VALUE_PTR: return "ptr";
    case VALUE_ARRAY: {
        // A value can carry the array kind with no array behind it, and reading its length would
        // then crash. Several error cases below pass a value made from the kind alone.
        if (v.arr == nullptr) return "[null]";
        std::string s = "[";
        for (int i = 0; i < v.arr->length; ++i) {
            if (i > 0) s += ", ";
            // Recursion has no check for cycles, so an array that holds itself must not be passed
            // here. The self-holding test therefore shows only the results of the comparison, not
            // the arrays.
            s += Show(v.arr->items[i]);
        }
        return s + "]";
    }
    default: std::snprintf(buf, sizeof buf, "kind%u", v.Kind()); return buf;
    }
}

// A script array of the given values.
RValue Arr(std::initializer_list<RValue> values) {
    RValue v = testvalues::Kind(VALUE_ARRAY);
    v.arr = Array_Create(static_cast<int32_t>(values.size()));
    int i = 0;
    // The new slots are filled through InitCopy, and the caller's values keep their own hold on
    // whatever they refer to. An empty list skips the loop and gives an array of length 0.
    for (const RValue& e : values) v.arr->items[i++].InitCopy(e);
    return v;
}

// A script array of one-letter strings: Letters("abc") is ["a", "b", "c"].
RValue Letters(const char* letters) {
    RValue v = testvalues::Kind(VALUE_ARRAY);
    const int n = static_cast<int>(std::strlen(letters));
    v.arr = Array_Create(n);
    for (int i = 0; i < n; ++i) {
        // The second character is the terminator, which makes each element a string of exactly one
        // character. Letters("") makes no elements and gives an empty array.
        const char text[2] = {letters[i], 0};
        RValue_InitString(&v.arr->items[i], text);
    }
    return v;
}

// Spelling out the list lets a brace-filled case table hold argument lists of different lengths,
// with Args({}) as the call without arguments.
std::vector<RValue> Args(std::initializer_list<RValue> values) { return std::vector<RValue>(values); }

// A native script function, as a struct value holding the function object.
RValue Function(BuiltinHandler handler) {
    // The function object travels as a struct value, the form in which array_sort receives it
    // below. A handler gets no user data, so the comparison functions keep their state in the
    // globals that follow.
    RValue v = testvalues::Kind(VALUE_STRUCT);
    v.obj = JS_CreateNativeFunction(handler, 2, false);
    return v;
}

// Counts the calls of the comparison functions that add to it. SetUp clears it, and a test that
// sorts more than once must clear it again before it checks a second count. CompareAndShrink also
// picks its moment by this number.
int g_calls = 0;

// Comparison functions for array_sort.
void CompareAscending(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ++g_calls;
    RValue_Destroy(&result);
    // The sign gives the order: for 1 and 3 the result is -2, so 1 comes first. With an argument
    // count other than two, the pair is reported as equal instead of reading missing arguments.
    result.InitReal(argc == 2 ? args[0].real - args[1].real : 0.0);
}
void CompareHalf(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ++g_calls;
    RValue_Destroy(&result);
    result.InitReal(0.5);
}
// The fixed seed makes the noise the same on each run of the program. The state is never reseeded,
// so the answers depend on how many comparisons were made before.
std::mt19937 g_noise(7);
void CompareNoise(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ++g_calls;
    RValue_Destroy(&result);
    // The remainder is 0, 1 or 2 and the result -1, 0 or 1. The cast to int has to come before the
    // subtraction, since 0 - 1 on the unsigned remainder would wrap to a huge positive number.
    result.InitReal(static_cast<double>(static_cast<int>(g_noise() % 3) - 1));
}
// Resizes the array being sorted (held in g_sorted) on its fifth call.
RValue* g_sorted = nullptr;
// A plausible result is still returned after the shrink, so the sort cannot learn of the change
// from the answer. It has to look at the array itself once the call is back.
void CompareAndShrink(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ++g_calls;
    // The test must point g_sorted at its array first. With a null pointer this function behaves
    // like CompareAscending.
    if (g_calls == 5 && g_sorted != nullptr) Array_Resize(g_sorted->arr, 1);
    RValue_Destroy(&result);
    result.InitReal(argc == 2 ? args[0].real - args[1].real : 0.0);
}

// Sorts g_inner with CompareAscending from inside a comparison, then
// compares descending.
RValue* g_inner = nullptr;
void CompareDescendingAfterInnerSort(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (g_inner != nullptr) {
        // The copy refers to the same array as the test's own value, so the inner sort is visible
        // there afterwards.
        RValue inner = *g_inner;
        // Cleared before the inner sort starts, so the nested sort runs once, in the first
        // comparison, and later comparisons go straight to the result.
        g_inner = nullptr;
        RValue fn = Function(CompareAscending);
        RValue sortArgs[2] = {inner, fn};
        RValue ignored;
        // Calls the builtin directly with the running self and other, so a complete second sort
        // starts and ends while the outer one is waiting for this comparison. Any state the sort
        // keeps outside its own frame would be overwritten here.
        F_array_sort(ignored, self, other, 2, sortArgs);
    }
    RValue_Destroy(&result);
    // The operands are swapped against CompareAscending: for 1 and 3 the result is 2, which places
    // 3 first. The outer order thus differs from the inner one, and a mix-up of the two functions
    // would show.
    result.InitReal(argc == 2 ? args[1].real - args[0].real : 0.0);
}

// Clears the globals that the array builtins and the comparison functions read, so that no test
// inherits them from another. g_inner is not among them: the one test that uses it has to clear it
// itself.
class ArrayTest : public MathFamilyTest {
protected:
    void SetUp() override {
        MathFamilyTest::SetUp();
        // New arrays take their owner from this global, so a value left by an earlier test would
        // be written into arrays made here.
        CurrentArrayOwner = nullptr;
        g_calls = 0;
        g_sorted = nullptr;
    }
    void TearDown() override {
        // A failed ASSERT leaves a test body early, before its own cleanup, but TearDown still
        // runs. This line keeps the owner from outliving such a test.
        CurrentArrayOwner = nullptr;
        MathFamilyTest::TearDown();
    }
};

// ---- the offset-and-length rule ----

std::vector<int> Visited(const ArrayRange& r) {
    // Turns a range into the plain list of indices in visiting order, so both the direction and
    // the count can be compared at once. A count of 0 gives an empty list.
    std::vector<int> out;
    for (int k = 0; k < r.count; ++k) out.push_back(r.Index(k));
    return out;
}

// A negative length walks downward from the offset and stops at the array's start: length 4,
// offset 1 and length -5 visit 1 and 0. An offset past the end becomes the end position, 4, which
// is itself no element, so offset 9 with length -2 covers 4 and 3 and visits only 3.
TEST(ArrayRangeRule, CasesVisitTheirIndices) {
    struct Case {
        int len;
        double offset, length;
        std::vector<int> visited;
    };
    const std::vector<Case> cases = {
        {4, 1, 4, {1, 2, 3}},            // no length: the array's length
        {4, -1, -4, {3, 2, 1, 0}},
        {4, 1, -5, {1, 0}},
        {4, 2, 1, {2}},
        {4, 9, 2, {}},
        {4, 9, -2, {3}},                 // backward from the end: one fewer
        {4, 4, -10, {3, 2, 1, 0}},
        {4, -9, 2, {0, 1}},              // offset before the start: 0
        {4, 1.7, 2.9, {1, 2}},           // truncated toward zero
        {4, -1.5, 1, {2}},               // -1.5 + 4 = 2.5 -> 2
        {4, 0, -1, {0}},
        {4, 0, 0, {}},
        {4, kNaN, 2, {0, 1}},            // a NaN offset is 0
        {4, 0, kNaN, {}},
        {4, 1e300, -1e300, {3, 2, 1, 0}},
        {4, -1e300, 1e300, {0, 1, 2, 3}},
        {0, 0, -1, {}},
        {0, 5, 5, {}},
    };
    for (const Case& c : cases) {
        // The extreme cases need their limits applied while the numbers are still doubles.
        // Converting 1e300 or NaN to an int is undefined in C++, so clamping after the conversion
        // would come too late.
        const ArrayRange r = ArrayRange_Make(c.len, c.offset, c.length);
        EXPECT_EQ(Visited(r), c.visited) << "len " << c.len << " offset " << c.offset << " length " << c.length;
    }
}

// Sweeps 6 lengths, 29 offsets and 33 range lengths, 5742 combinations, and checks rules instead
// of listed results. Steps of 0.5 are exact in binary, so the loops hit their end values and cover
// fractions as well as whole numbers.
TEST(ArrayRangeRule, EveryVisitedIndexIsInsideTheArray) {
    for (int len = 0; len <= 5; ++len)
        for (double offset = -7; offset <= 7; offset += 0.5)
            for (double length = -8; length <= 8; length += 0.5) {
                const ArrayRange r = ArrayRange_Make(len, offset, length);
                ASSERT_GE(r.count, 0);
                // The visited count cannot exceed the size of the requested length: a length of
                // 2.5 or -2.5 allows at most two indices.
                ASSERT_LE(r.count, std::fabs(length));
                for (int k = 0; k < r.count; ++k) {
                    ASSERT_GE(r.Index(k), 0) << len << " " << offset << " " << length;
                    ASSERT_LT(r.Index(k), len) << len << " " << offset << " " << length;
                }
                // Lowest has a visited index to match only when the range is not empty. The
                // indices run in one direction, so the smallest is either the first or the last.
                if (r.count > 0) {
                    EXPECT_EQ(r.Lowest(), std::min(r.Index(0), r.Index(r.count - 1)));
                }
            }
}

// ---- creation and size ----

TEST_F(ArrayTest, CreateGivesSizedArraysOfTheValue) {
    // The fill defaults to 0, a fractional size is cut to a whole number (2.9 gives 2), and a
    // negative or absent size gives an empty array without an error.
    struct Case {
        std::vector<RValue> args;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {Args({Num(3)}), "[0, 0, 0]"},
        {Args({Num(-2)}), "[]"},
        {Args({Num(0), Num(5)}), "[]"},
        {Args({}), "[]"},
        {Args({Num(2), Str("s")}), "[\"s\", \"s\"]"},
        {Args({Num(2.9), Num(1)}), "[1, 1]"},
        {Args({Num(2), Arr({Num(1)})}), "[[1], [1]]"},
    };
    for (const Case& c : cases) {
        RValue r = CallArgs("array_create", c.args);
        EXPECT_EQ(Show(r), c.shown);
        EXPECT_EQ(RaisedError(), "");
    }
    // The copies of a string share its record.
    RValue r = Call("array_create", {Num(2), Str("shared")});
    // Stops the test here if the size is wrong, since the next line reads both elements.
    ASSERT_EQ(r.arr->length, 2);
    // Compares the addresses of the string records, not the texts: two separate copies of "shared"
    // would show the same but fail here.
    EXPECT_EQ(r.arr->items[0].str, r.arr->items[1].str);
}

TEST_F(ArrayTest, LengthAndHeightOfValues) {
    // Element 0 is a row of three and element 1 a plain number, so one value serves both the row
    // cases and the case of an element without a length.
    RValue nested = Arr({Arr({Num(1), Num(2), Num(3)}), Num(5)});
    EXPECT_EQ(Show(Call("array_length", {nested})), "2");
    EXPECT_EQ(Show(Call("array_length_1d", {Letters("abc")})), "3");
    // Asking the length of something that is not an array is a quiet undefined, not an error. The
    // two-dimensional forms below answer 0 instead.
    EXPECT_EQ(Show(Call("array_length", {Num(4)})), "undefined");
    EXPECT_EQ(RaisedError(), "");
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"array_length_2d", Args({nested, Num(0)}), "3"},
        {"array_length_2d", Args({nested, Num(1)}), "0"},  // element 1 is a number
        {"array_length_2d", Args({nested, Num(-1)}), "0"},
        {"array_length_2d", Args({nested, Num(2)}), "0"},
        {"array_length_2d", Args({Num(1), Num(0)}), "0"},
        {"array_height_2d", Args({nested}), "2"},
        {"array_height_2d", Args({nested, Num(1)}), "0"},
        {"array_height_2d", Args({Str("x")}), "0"},
    };
    for (const Case& c : cases) {
        // Missing rows, negative rows and non-arrays all give 0 without an error. For
        // array_height_2d a second argument alone changes the answer from 2 to 0, although the
        // array is the same.
        EXPECT_EQ(Show(CallArgs(c.name, c.args)), c.shown) << c.name << " " << Show(c.args[0]);
        EXPECT_EQ(RaisedError(), "");
    }
}

TEST_F(ArrayTest, ResizeShrinksAndGrows) {
    struct Case {
        double size;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{{1, "[\"a\"]"}, {5, "[\"a\", \"b\", \"c\", 0, 0]"}, {-1, "[]"},
                                           {3, "[\"a\", \"b\", \"c\"]"}, {0, "[]"}}) {
        RValue a = Letters("abc");
        // A second value for the same array. Had the resize worked on a private copy, this one
        // would still show three letters.
        RValue alias = a;
        Call("array_resize", {a, Num(c.size)});
        EXPECT_EQ(Show(alias), c.shown) << c.size;  // in place
        EXPECT_EQ(RaisedError(), "");
    }
    RValue frozen = Letters("ab");
    frozen.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    // Size 0 would remove both elements, so the unchanged length checked below proves that the
    // refusal comes before any work.
    Call("array_resize", {frozen, Num(0)});
    EXPECT_EQ(RaisedError(), "array_resize :: argument 0 cannot be an immutable array");
    EXPECT_EQ(frozen.arr->length, 2);
}

TEST_F(ArrayTest, FirstAndLast) {
    EXPECT_EQ(Show(Call("array_first", {Letters("abc")})), "\"a\"");
    EXPECT_EQ(Show(Call("array_last", {Letters("abc")})), "\"c\"");
    // An empty array has no end to return and gives undefined without an error, while a value that
    // is not an array raises one.
    EXPECT_EQ(Show(Call("array_first", {Arr({})})), "undefined");
    EXPECT_EQ(Show(Call("array_last", {Arr({})})), "undefined");
    EXPECT_EQ(RaisedError(), "");
    Call("array_first", {Num(1)});
    EXPECT_EQ(RaisedError(), "array_first :: argument 0 is not an array");
    // With no arguments at all the complaint is still about argument 0, not about the number of
    // arguments.
    Call("array_last", {});
    EXPECT_EQ(RaisedError(), "array_last :: argument 0 is not an array");
}

TEST_F(ArrayTest, NewArraysBelongToTheCurrentOwner) {
    ZVObjectBase* owner = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    // The builtin takes the owner as a number, so the address passes through a double. A double
    // holds whole numbers exactly up to 2^53, which ordinary user-space addresses fit within; the
    // next check confirms that the same pointer came back.
    Call("@@array_set_owner@@", {Num(static_cast<double>(reinterpret_cast<intptr_t>(owner)))});
    ASSERT_EQ(CurrentArrayOwner, owner);
    const std::vector<std::pair<const char*, std::vector<RValue>>> calls = {
        {"array_create", Args({Num(2)})},
        {"array_concat", Args({Letters("a"), Letters("b")})},
        {"array_reverse", Args({Letters("ab")})},
        {"array_shuffle", Args({Letters("ab")})},
    };
    for (const auto& c : calls) {
        RValue r = CallArgs(c.first, c.second);
        // A failed call would give another kind, and reading arr from it would be invalid, so the
        // test stops here in that case.
        ASSERT_EQ(r.Kind(), uint32_t(VALUE_ARRAY)) << c.first;
        EXPECT_EQ(r.arr->owner, owner) << c.first;
    }
    CurrentArrayOwner = nullptr;
}

// ---- element access ----

TEST_F(ArrayTest, GetReadsElementsAndReportsBadIndices) {
    RValue a = Arr({Num(5), Num(6)});
    EXPECT_EQ(Show(Call("array_get", {a, Num(1)})), "6");
    EXPECT_EQ(RaisedError(), "");
    struct Case {
        std::vector<RValue> args;
        const char* error;
    };
    // For a value that is not an array the message ends with its kind in decimal and in hex: 0 for
    // a number, 1 for a string, 5 for undefined. An array kind without an array behind it is
    // reported as a wrong argument count instead.
    const std::vector<Case> cases = {
        {Args({a, Num(7)}), "array_get :: Index [7] out of range [2]"},
        {Args({a, Num(-1)}), "array_get :: Index [-1] out of range [2]"},
        {Args({Num(3), Num(0)}), "array_get :: argument 0 is not an array 0(00000000)"},
        {Args({Str("s"), Num(0)}), "array_get :: argument 0 is not an array 1(00000001)"},
        {Args({Undef(), Num(0)}), "array_get :: argument 0 is not an array 5(00000005)"},
        {Args({testvalues::Kind(VALUE_ARRAY), Num(0)}), "array_get :: takes 2 arguments"},
        {Args({a}), "array_get :: takes 2 arguments"},
    };
    for (const Case& c : cases) {
        CallArgs("array_get", c.args);
        EXPECT_EQ(RaisedError(), c.error);
    }
}

TEST_F(ArrayTest, GetInReferenceModeGivesASlotThatTheBuiltinsFollow) {
    RValue a = Arr({Arr({Num(1), Num(2)}), Num(3)});
    // The third argument asks for the place of the element instead of its value.
    RValue ref = Call("array_get", {a, Num(0), Bool(1)});
    ASSERT_EQ(ref.Kind(), uint32_t(VALUE_PTR));
    // The reference is the address of the slot inside the array. It holds only as long as the
    // array keeps its items where they are, so the test does not resize the array while using it.
    EXPECT_EQ(ref.ptr, &a.arr->items[0]);
    EXPECT_EQ(Show(Call("array_get", {ref, Num(1)})), "2");
    // The write goes through the reference into the inner array, which is why the change shows in
    // the outer value below.
    Call("array_set", {ref, Num(0), Str("x")});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Show(a), "[[\"x\", 2], 3]");
}

TEST_F(ArrayTest, SetFamilyStoresInPlace) {
    struct Case {
        const char* name;
        double index;
        const char* array;   // afterwards
        const char* result;
        const char* error;
    };
    // Storing past the end grows the array and fills the gap with 0: index 3 on two letters gives
    // length 4 with a 0 at index 2. The pre form returns the value just stored, the post form the
    // one it replaced, and a negative index stores nothing.
    const std::vector<Case> cases = {
        {"array_set", 1, "[\"a\", \"v\"]", "undefined", ""},
        {"array_set", 3, "[\"a\", \"b\", 0, \"v\"]", "undefined", ""},
        {"array_set", -1, "[\"a\", \"b\"]", "undefined", "array_set :: variable Index [-1] out of range [2]"},
        {"array_set_pre", 0, "[\"v\", \"b\"]", "\"v\"", ""},
        {"array_set_pre", 2, "[\"a\", \"b\", \"v\"]", "\"v\"", ""},
        {"array_set_pre", -2, "[\"a\", \"b\"]", "undefined", "array_set_pre :: variable Index [-2] out of range [2]"},
        {"array_set_post", 1, "[\"a\", \"v\"]", "\"b\"", ""},
        // The read comes first: no growth.
        {"array_set_post", 5, "[\"a\", \"b\"]", "0", "array_set_post :: variable Index [5] out of range [2]"},
    };
    for (const Case& c : cases) {
        RValue a = Letters("ab");
        RValue alias = a;
        RValue r = Call(c.name, {a, Num(c.index), Str("v")});
        EXPECT_EQ(Show(alias), c.array) << c.name << " " << c.index;
        EXPECT_EQ(Show(r), c.result) << c.name << " " << c.index;
        EXPECT_EQ(RaisedError(), c.error) << c.name << " " << c.index;
    }
}

TEST_F(ArrayTest, SetFamilyRefusesWrongArguments) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    // The kind of argument 0 is checked before the count: an empty call to array_set reports a
    // missing array, while an array with only an index reports the count.
    const std::vector<Case> cases = {
        {"array_set", Args({Letters("a"), Num(0)}), "array_set :: takes 3 arguments"},
        {"array_set", Args({Num(1), Num(0), Num(2)}), "array_set :: argument 0 is not an array"},
        {"array_set", Args({}), "array_set :: argument 0 is not an array"},
        {"array_set_pre", Args({Letters("a"), Num(0)}), "array_set_pre :: takes 3 arguments"},
        {"array_set_pre", Args({Num(1), Num(0), Num(2)}), "array_set_pre :: argument 0 is not an array"},
        {"array_set_post", Args({Letters("a"), Num(0)}), "array_set_post :: takes 3 arguments"},
    };
    for (const Case& c : cases) {
        CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.name;
    }
    RValue frozen = Letters("ab");
    frozen.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    Call("array_set", {frozen, Num(0), Num(1)});
    // This message carries no builtin name, unlike the others in this test, and the comparison is
    // exact.
    EXPECT_EQ(RaisedError(), "Unable to write to immutable array");
    EXPECT_EQ(Show(frozen), "[\"a\", \"b\"]");
}

TEST_F(ArrayTest, TwoDimensionalAccess) {
    RValue grid = Arr({Letters("ab"), Letters("cd")});
    EXPECT_EQ(Show(Call("array_get_2D", {grid, Num(1), Num(0)})), "\"c\"");
    EXPECT_EQ(RaisedError(), "");

    // The setters make the row, growing the outer array.
    RValue a = Arr({});
    RValue alias = a;
    // The outer array is empty, so it grows to three elements with 0 at 0 and 1. The new row at
    // index 2 grows to two elements with a 0 before "v".
    Call("array_set_2D", {a, Num(2), Num(1), Str("v")});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Show(alias), "[0, 0, [0, \"v\"]]");
    RValue r = Call("array_set_2D_pre", {a, Num(2), Num(0), Str("w")});
    EXPECT_EQ(Show(r), "\"w\"");
    // The post form gives back the "v" stored by the first call, while the pre form above gave
    // back its own new value.
    r = Call("array_set_2D_post", {a, Num(2), Num(1), Str("x")});
    EXPECT_EQ(Show(r), "\"v\"");
    EXPECT_EQ(Show(alias), "[0, 0, [\"w\", \"x\"]]");
    EXPECT_EQ(RaisedError(), "");

    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    const RValue v = Str("v");
    // The texts are compared exactly, including where a message spells the name with 2d and where
    // with 2D. The order of checks differs too: with a number and too few arguments, array_set_2D
    // reports the count but array_set_2D_pre reports argument 0. In the case with row index 0 and
    // column -1, the number at 0 has already given way to an empty row when the column is checked,
    // hence the range [0].
    const std::vector<Case> cases = {
        {"array_get_2D", Args({grid, Num(0)}), "array_get_2D :: takes 3 arguments"},
        {"array_get_2D", Args({Num(1), Num(0)}), "array_get_2D :: argument 0 is not an array"},
        {"array_get_2D", Args({Num(1), Num(0), Num(0)}), "array_get_2D :: argument 0 is not an array"},
        {"array_get_2D", Args({Letters("a"), Num(0), Num(0)}),
         "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", Args({grid, Num(5), Num(0)}), "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", Args({grid, Num(0), Num(5)}), "array_get_2d :: variable Index [5] out of range [2]"},
        {"array_get_2D", Args({testvalues::Kind(VALUE_ARRAY), Num(0), Num(0)}),
         "array_get_2D :: takes 3 arguments"},
        {"array_set_2D", Args({grid, Num(0), Num(0)}), "array_set_2d :: takes 4 arguments"},
        {"array_set_2D", Args({Num(1), Num(0), Num(0)}), "array_set_2d :: takes 4 arguments"},
        {"array_set_2D", Args({Num(1), Num(0), Num(0), v}), "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D", Args({testvalues::Kind(VALUE_ARRAY), Num(0), Num(0), v}), ""},
        {"array_set_2D", Args({Arr({Num(1)}), Num(0), Num(-1), v}),
         "array_set_2d :: variable Index [-1] out of range [0]"},
        {"array_set_2D", Args({Arr({}), Num(-1), Num(0), v}),
         "array_set_2D :: first referenced entry is not an array"},
        {"array_set_2D_pre", Args({grid, Num(0), Num(0)}), "array_set_2d_pre :: takes 4 arguments"},
        {"array_set_2D_pre", Args({Num(1), Num(0), Num(0)}), "array_set_2d_pre :: argument 0 is not an array"},
        {"array_set_2D_pre", Args({testvalues::Kind(VALUE_ARRAY), Num(0), Num(0), v}),
         "array_set_2d_pre :: takes 4 arguments"},
        {"array_set_2D_pre", Args({Arr({Arr({})}), Num(0), Num(-3), v}),
         "array_set_2d_pre :: variable Index [-3] out of range [0]"},
        {"array_set_2D_post", Args({grid, Num(0), Num(0)}), "array_set_2d_post :: takes 4 arguments"},
        {"array_set_2D_post", Args({Str("s"), Num(0), Num(0), v}),
         "array_set_2d_post :: argument 0 is not an array"},
    };
    for (const Case& c : cases) {
        CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.name << " " << c.args.size();
    }
    // The same grid went into several refused calls above, so this catches a call that raised its
    // error but had already changed something.
    EXPECT_EQ(Show(grid), "[[\"a\", \"b\"], [\"c\", \"d\"]]");
}

// ---- structural edits ----

TEST_F(ArrayTest, PushAppendsInPlaceEvenUnderAnotherOwner) {
    ZVObjectBase* holder = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    ZVObjectBase* running = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue a = Letters("a");
    // The array belongs to holder while running is the current owner. This is the situation in
    // which a write could be answered with a copy.
    a.arr->owner = holder;
    RValue alias = a;  // a second holder: a copy on write would show here
    CurrentArrayOwner = running;
    Call("array_push", {a, Str("b"), Str("c"), Num(4)});
    // The push must leave both owners as they were: the global one here, and the array's own two
    // lines below.
    EXPECT_EQ(CurrentArrayOwner, running);
    EXPECT_EQ(Show(alias), "[\"a\", \"b\", \"c\", 4]");
    EXPECT_EQ(alias.arr->owner, holder);
    // Pushing no values is allowed and changes nothing.
    Call("array_push", {a});
    EXPECT_EQ(Show(alias), "[\"a\", \"b\", \"c\", 4]");
    EXPECT_EQ(RaisedError(), "");
    RValue frozen = Letters("a");
    frozen.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    Call("array_push", {frozen, Num(1)});
    EXPECT_EQ(RaisedError(), "array_push :: argument 0 cannot be an immutable array");
    EXPECT_EQ(Show(frozen), "[\"a\"]");
    CurrentArrayOwner = nullptr;
}

TEST_F(ArrayTest, PopAndShiftRemoveTheEnds) {
    RValue a = Letters("abc");
    EXPECT_EQ(Show(Call("array_pop", {a})), "\"c\"");
    EXPECT_EQ(Show(a), "[\"a\", \"b\"]");
    EXPECT_EQ(Show(Call("array_shift", {a})), "\"a\"");
    EXPECT_EQ(Show(a), "[\"b\"]");
    EXPECT_EQ(Show(Call("array_shift", {a})), "\"b\"");
    EXPECT_EQ(Show(a), "[]");
    // An empty array gives undefined from both ends, raises no error and stays empty.
    EXPECT_EQ(Show(Call("array_pop", {a})), "undefined");
    EXPECT_EQ(Show(Call("array_shift", {a})), "undefined");
    EXPECT_EQ(Show(a), "[]");
    EXPECT_EQ(RaisedError(), "");
    // The popped value outlives its slot.
    RValue b = Arr({Str("kept")});
    // The array held the string in the slot that is now gone, so the returned value needs a
    // reference of its own. If the removal released it without passing it on, the next line would
    // read freed memory.
    RValue popped = Call("array_pop", {b});
    EXPECT_EQ(Show(popped), "\"kept\"");
    Call("array_pop", {Num(1)});
    EXPECT_EQ(RaisedError(), "array_pop :: argument 0 is not an array");
}

TEST_F(ArrayTest, InsertOpensAGapOrExtends) {
    struct Case {
        double index;
        std::vector<RValue> values;
        const char* shown;
    };
    // A negative index counts from the end: -1 on two elements is 1, so the values go before "b".
    // An index of 4 lies past the end, and positions 2 and 3 are filled with 0 first. Several
    // values go in as one block in their given order.
    const std::vector<Case> cases = {
        {-1, Args({Str("x"), Str("y")}), "[\"a\", \"x\", \"y\", \"b\"]"},
        {4, Args({Str("x")}), "[\"a\", \"b\", 0, 0, \"x\"]"},
        {2, Args({Str("x")}), "[\"a\", \"b\", \"x\"]"},
        {0, Args({Str("x"), Str("y")}), "[\"x\", \"y\", \"a\", \"b\"]"},
        {-5, Args({Str("x")}), "[\"x\", \"a\", \"b\"]"},  // below -len: the start
        {1.9, Args({Str("x")}), "[\"a\", \"x\", \"b\"]"},
    };
    for (const Case& c : cases) {
        RValue a = Letters("ab");
        RValue alias = a;
        std::vector<RValue> args = Args({a, Num(c.index)});
        // The values to insert follow the array and the index as separate arguments, not as one
        // array.
        for (const RValue& v : c.values) args.push_back(v);
        CallArgs("array_insert", args);
        EXPECT_EQ(Show(alias), c.shown) << c.index;
        EXPECT_EQ(RaisedError(), "");
    }
    RValue a = Letters("ab");
    // An insert without values is refused, unlike a push without values, which passes quietly.
    Call("array_insert", {a, Num(0)});
    EXPECT_EQ(RaisedError(), "array_insert :: takes at least 3 arguments");
    EXPECT_EQ(Show(a), "[\"a\", \"b\"]");
}

TEST_F(ArrayTest, DeleteRemovesTheCountedRun) {
    struct Case {
        double index, number;
        const char* shown;
    };
    // The run follows the offset-and-length rule. For index -1 and number -2 the start is 3 and
    // the run covers 3 and 2, which leaves "a" and "b". For 1 and -5 it covers 1 and 0 and stops
    // at the array's start. A NaN number counts as 0 and removes nothing.
    const std::vector<Case> cases = {
        {1, 2, "[\"a\", \"d\"]"},
        {-1, -2, "[\"a\", \"b\"]"},
        {3, 5, "[\"a\", \"b\", \"c\"]"},
        {0, 0, "[\"a\", \"b\", \"c\", \"d\"]"},
        {9, 1, "[\"a\", \"b\", \"c\", \"d\"]"},
        {9, -1, "[\"a\", \"b\", \"c\", \"d\"]"},  // from the end position: nothing inside
        {9, -2, "[\"a\", \"b\", \"c\"]"},
        {-9, 1, "[\"b\", \"c\", \"d\"]"},
        {1, -5, "[\"c\", \"d\"]"},
        {0, 99, "[]"},
        {1, kNaN, "[\"a\", \"b\", \"c\", \"d\"]"},
        {1.9, 1.9, "[\"a\", \"c\", \"d\"]"},
    };
    for (const Case& c : cases) {
        RValue a = Letters("abcd");
        RValue alias = a;
        Call("array_delete", {a, Num(c.index), Num(c.number)});
        EXPECT_EQ(Show(alias), c.shown) << c.index << " " << c.number;
        EXPECT_EQ(RaisedError(), "");
    }
    RValue a = Letters("ab");
    Call("array_delete", {a, Num(0)});
    EXPECT_EQ(RaisedError(), "array_delete :: takes 3 arguments.");
    EXPECT_EQ(Show(a), "[\"a\", \"b\"]");
}

TEST_F(ArrayTest, CopyMovesARangeIntoTheDestination) {
    struct Case {
        const char* what;
        RValue dest;
        double destIndex;
        RValue src;  // undefined: the destination itself
        double srcIndex, length;
        const char* shown;
    };
    // Copying onto itself must behave as if the source had been read in full beforehand. For "onto
    // itself, higher", a plain upward loop would read back its own writes and give five 1s. For
    // the reversed case, it would give 5, 4, 3, 4, 5, as the first half is overwritten before the
    // second half reads it.
    const std::vector<Case> cases = {
        {"backward into empty", Arr({}), 0, Arr({Num(1), Num(2), Num(3), Num(4)}), 1, -2, "[2, 1]"},
        {"past the end", Arr({Num(9)}), 3, Arr({Num(1), Num(2)}), 0, 2, "[9, 0, 0, 1, 2]"},
        {"negative destination", Arr({Num(1), Num(2), Num(3)}), -1, Arr({Num(7), Num(8)}), 0, 2, "[1, 2, 7, 8]"},
        {"destination below -len", Arr({Num(1), Num(2)}), -9, Arr({Num(7)}), 0, 1, "[7, 2]"},
        {"empty range", Arr({Num(1)}), 0, Arr({Num(7)}), 5, 1, "[1]"},
        {"onto itself, higher", Arr({Num(1), Num(2), Num(3), Num(4), Num(5)}), 1, Undef(), 0, 4,
         "[1, 1, 2, 3, 4]"},
        {"onto itself, lower", Arr({Num(1), Num(2), Num(3), Num(4), Num(5)}), 0, Undef(), 1, 4,
         "[2, 3, 4, 5, 5]"},
        {"onto itself, reversed", Arr({Num(1), Num(2), Num(3), Num(4), Num(5)}), 0, Undef(), 4, -5,
         "[5, 4, 3, 2, 1]"},
        {"onto itself, growing", Arr({Num(1), Num(2), Num(3)}), 2, Undef(), 0, 3, "[1, 2, 1, 2, 3]"},
    };
    for (const Case& c : cases) {
        // This is a second value for the table's array, not a copy of its elements, so the call
        // changes the table too. Each entry can therefore be used only once.
        RValue dest = c.dest;
        // An undefined source stands for the destination: both arguments then refer to one array,
        // which is what makes the ranges overlap.
        RValue src = c.src.Kind() == VALUE_UNDEFINED ? dest : c.src;
        Call("array_copy", {dest, Num(c.destIndex), src, Num(c.srcIndex), Num(c.length)});
        EXPECT_EQ(Show(dest), c.shown) << c.what;
        EXPECT_EQ(RaisedError(), "") << c.what;
    }
    RValue dest = Letters("ab");
    Call("array_copy", {dest, Num(0), Letters("xy"), Num(0)});
    EXPECT_EQ(RaisedError(), "array_copy :: takes 5 arguments");
    Call("array_copy", {dest, Num(0), Num(3), Num(0), Num(1)});
    EXPECT_EQ(RaisedError(), "array_copy :: argument 2 is not an array");
    dest.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    Call("array_copy", {dest, Num(0), Letters("xy"), Num(0), Num(2)});
    EXPECT_EQ(RaisedError(), "array_copy :: argument 0 cannot be an immutable array");
    // The three refused calls all had this array as their destination, so its letters must be
    // untouched after a wrong count, a wrong source and the immutable flag.
    EXPECT_EQ(Show(dest), "[\"a\", \"b\"]");
}

TEST_F(ArrayTest, ConcatJoinsInArgumentOrder) {
    // Only one level is joined: the last argument is an array holding an array, and the inner one
    // arrives as a single element. An empty array adds nothing.
    EXPECT_EQ(Show(Call("array_concat", {Letters("ab"), Letters(""), Letters("c"), Arr({Letters("d")})})),
              "[\"a\", \"b\", \"c\", [\"d\"]]");
    RValue a = Letters("ab");
    // The same array may appear twice, and it is read in full each time.
    EXPECT_EQ(Show(Call("array_concat", {a, a})), "[\"a\", \"b\", \"a\", \"b\"]");
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Show(Call("array_concat", {a})), "undefined");
    EXPECT_EQ(RaisedError(), "array_concat :: needs at least 2 arguments to operate on");
    // A wrong kind among enough arguments leaves an empty array as the result, while too few
    // arguments above leave undefined.
    EXPECT_EQ(Show(Call("array_concat", {a, Num(1), a})), "[]");
    EXPECT_EQ(RaisedError(), "array_concat :: argument 1 is not an array");
}

// ---- comparison ----

TEST_F(ArrayTest, EqualsComparesElementsAndNestedArrays) {
    struct Case {
        RValue a, b;
        bool equal;
    };
    // Lengths, order and nested elements all count, and only two arrays can be equal: two equal
    // strings give false, without an error.
    const std::vector<Case> cases = {
        {Arr({Num(1), Arr({Num(2), Num(3)})}), Arr({Num(1), Arr({Num(2), Num(3)})}), true},
        {Arr({Num(1), Arr({Num(2), Num(3)})}), Arr({Num(1), Arr({Num(2), Num(4)})}), false},
        {Arr({Num(1)}), Arr({Num(1), Num(1)}), false},
        {Arr({Num(0.000001)}), Arr({Num(0)}), true},  // within the epsilon
        {Arr({Num(0.1)}), Arr({Num(0)}), false},
        {Letters("ab"), Letters("ab"), true},
        {Letters("ab"), Letters("ba"), false},
        {Arr({}), Arr({}), true},
        {Arr({Num(1)}), Num(1), false},
        {Str("a"), Str("a"), false},
    };
    for (const Case& c : cases) {
        RValue r = Call("array_equals", {c.a, c.b});
        // The answer has to be a real bool, not merely a number that reads as true or false.
        ASSERT_EQ(r.Kind(), uint32_t(VALUE_BOOL)) << Show(c.a) << " " << Show(c.b);
        EXPECT_EQ(r.real != 0.0, c.equal) << Show(c.a) << " " << Show(c.b);
        EXPECT_EQ(RaisedError(), "");
    }
    RValue r = Call("array_equals", {Letters("a"), Letters("a"), Num(1)});
    EXPECT_EQ(RaisedError(), "array_equals :: takes 2 arguments");
    EXPECT_EQ(Show(r), "true");  // the first two are still compared
    r = Call("array_equals", {Letters("a")});
    EXPECT_EQ(RaisedError(), "array_equals :: takes 2 arguments");
    EXPECT_EQ(Show(r), "false");

    // The epsilon is the one the comparisons use.
    const double saved = MathEpsilon;
    // With an epsilon of 0.5 the difference of 0.25 between 1.25 and 1 counts as equal; with the
    // saved value it no longer does.
    math_set_epsilon(0.5);
    EXPECT_EQ(Show(Call("array_equals", {Arr({Num(1.25)}), Arr({Num(1)})})), "true");
    // The epsilon is global, so it is put back before anything else compares numbers. The check
    // above is an EXPECT, which lets the test go on to this line even when it fails.
    math_set_epsilon(saved);
    EXPECT_EQ(Show(Call("array_equals", {Arr({Num(1.25)}), Arr({Num(1)})})), "false");
}

TEST_F(ArrayTest, EqualsEndsOnArraysThatHoldThemselves) {
    RValue a = Arr({Num(1), Num(0)});
    RValue b = Arr({Num(1), Num(0)});
    // The array now refers to itself. A comparison that simply followed nested arrays would go
    // down forever, since each level looks like the one before.
    a.arr->items[1] = a;  // a = [1, a]
    b.arr->items[1] = b;  // b = [1, b]
    EXPECT_EQ(Show(Call("array_equals", {a, b})), "true");
    // The first elements now differ, 1 against 2, so the answer has to be false even though the
    // nested parts lead round in a circle.
    b.arr->items[0] = Num(2);
    EXPECT_EQ(Show(Call("array_equals", {a, b})), "false");
    // References are counted, and an array that holds itself never drops to zero. Overwriting the
    // slot breaks the circle so that the array can be released with the local value.
    a.arr->items[1] = Num(0);  // let the cycles go
    b.arr->items[1] = Num(0);
}

// ---- sorting ----

TEST_F(ArrayTest, SortWithAnOrderFlag) {
    struct Case {
        RValue array;
        bool ascending;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {Arr({Num(1), Num(3), Num(2)}), false, "[3, 2, 1]"},
        {Arr({Num(3), Num(1), Num(2)}), true, "[1, 2, 3]"},
        {Letters("dbca"), true, "[\"a\", \"b\", \"c\", \"d\"]"},
        {Letters("dbca"), false, "[\"d\", \"c\", \"b\", \"a\"]"},
        {Arr({}), true, "[]"},
        {Arr({Num(-1)}), false, "[-1]"},
    };
    for (const Case& c : cases) {
        // The sort works in place, so this second value for the same array must show the new
        // order. The table's own array is sorted as well.
        RValue alias = c.array;
        Call("array_sort", {c.array, Bool(c.ascending ? 1 : 0)});
        EXPECT_EQ(Show(alias), c.shown);
        EXPECT_EQ(RaisedError(), "");
    }
}

TEST_F(ArrayTest, SortOfManyNumbersMatchesAReferenceSort) {
    std::mt19937 gen(11);
    for (int n : {17, 100, 5000}) {
        for (bool ascending : {true, false}) {
            std::vector<double> values(static_cast<size_t>(n));
            // Few distinct values: many ties, which a plain quicksort handles badly.
            for (double& v : values) v = static_cast<double>(gen() % 50);
            // The array gets its own copy of the numbers in effect: the builtin sorts one, the
            // standard library the other, and the two are compared element by element. Equal
            // numbers look alike, so the order among ties is not tested.
            RValue a = ArrayValue(values);
            Call("array_sort", {a, Bool(ascending ? 1 : 0)});
            if (ascending)
                std::sort(values.begin(), values.end());
            else
                std::sort(values.begin(), values.end(), std::greater<double>());
            EXPECT_EQ(Elements(a), values) << n << " " << ascending;
        }
    }
    // Already sorted input, both ways.
    std::vector<double> sorted(3000);
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<double>(i);
    RValue a = ArrayValue(sorted);
    // Ascending input has to be turned round completely, and the largest of the values 0 to 2999
    // must come first. The next call gets that descending array and has to restore the original.
    Call("array_sort", {a, Bool(0)});
    EXPECT_EQ(Elements(a).front(), 2999.0);
    Call("array_sort", {a, Bool(1)});
    EXPECT_EQ(Elements(a), sorted);
}

TEST_F(ArrayTest, SortWithAComparisonFunction) {
    RValue a = Arr({Num(3), Num(1), Num(2), Num(5), Num(4)});
    Call("array_sort", {a, Function(CompareAscending)});
    EXPECT_EQ(Show(a), "[1, 2, 3, 4, 5]");
    // Shows that the given function was really called and the result did not come from some
    // built-in order.
    EXPECT_GT(g_calls, 0);
    EXPECT_EQ(RaisedError(), "");

    // 0.5 truncates to 0: every pair is equal, the elements all stay.
    std::vector<double> values;
    for (int i = 0; i < 100; ++i) values.push_back(i);
    RValue b = ArrayValue(values);
    // The first sort has already added to the counter, and the limit below is meant for this sort
    // alone.
    g_calls = 0;
    Call("array_sort", {b, Function(CompareHalf)});
    std::vector<double> after = Elements(b);
    // With all pairs equal no particular order is required, so both sides are compared as sorted
    // lists: the same elements, none lost or doubled.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, values);
    // Comparing every pair of 100 elements would take 4950 calls, so the limit separates quadratic
    // behaviour from splitting the array in halves, at roughly 100 times 7 calls.
    EXPECT_LT(g_calls, 1000);  // equal elements end a partition at once

    // An inconsistent comparison reorders but loses or invents nothing.
    std::vector<double> many;
    for (int i = 0; i < 500; ++i) many.push_back(i % 37);
    // 500 elements with the values 0 to 36, so each value occurs 13 or 14 times and a lost
    // duplicate changes the sorted list.
    RValue c = ArrayValue(many);
    Call("array_sort", {c, Function(CompareNoise)});
    std::vector<double> shuffled = Elements(c);
    std::sort(shuffled.begin(), shuffled.end());
    std::sort(many.begin(), many.end());
    EXPECT_EQ(shuffled, many);
    EXPECT_EQ(RaisedError(), "");

    Call("array_sort", {a, Str("not a function")});
    EXPECT_EQ(RaisedError(), "array_sort :: argument 1 is neither a method or a function");
}

TEST_F(ArrayTest, SortInsideAComparisonFunction) {
    RValue inner = Arr({Num(9), Num(7), Num(8)});
    // Arms the nested sort. The comparison clears the pointer on its first call.
    g_inner = &inner;
    RValue outer = Arr({Num(1), Num(3), Num(2), Num(5), Num(4)});
    Call("array_sort", {outer, Function(CompareDescendingAfterInnerSort)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Show(inner), "[7, 8, 9]");
    // The outer sort has to go on with its own descending function after the inner one finished
    // with the ascending one.
    EXPECT_EQ(Show(outer), "[5, 4, 3, 2, 1]");
    // If the comparison never ran, the pointer would still lead to this test's local value, which
    // is about to go away.
    g_inner = nullptr;
}

TEST_F(ArrayTest, SortStopsWhenTheComparisonResizesTheArray) {
    std::vector<double> values;
    // The values run from 40 down to 1, so an ascending sort has plenty of comparisons to make
    // before it could finish, well beyond the fifth.
    for (int i = 0; i < 40; ++i) values.push_back(40 - i);
    RValue a = ArrayValue(values);
    g_sorted = &a;
    Call("array_sort", {a, Function(CompareAndShrink)});
    EXPECT_EQ(RaisedError(), "array_sort :: the array was resized by the comparison function");
    // The call that shrank the array must be the last one: a sixth comparison would mean that the
    // sort went on with elements that no longer exist.
    EXPECT_EQ(g_calls, 5);
    EXPECT_EQ(a.arr->length, 1);
    // The pointer leads to a local value of this test and must not outlive it.
    g_sorted = nullptr;
}

TEST_F(ArrayTest, SortRefusesImmutableArrays) {
    RValue a = Arr({Num(2), Num(1)});
    a.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    Call("array_sort", {a, Bool(1)});
    EXPECT_EQ(RaisedError(), "array_sort :: argument 0 cannot be an immutable array");
    // The input is in the wrong order on purpose, so a sort that went ahead in spite of the flag
    // would show here.
    EXPECT_EQ(Show(a), "[2, 1]");
}

// ---- shuffling ----

// The exchanges the shuffles make, on a copy: 8 per element, each between
// an index A and an index B drawn in that order.
std::vector<std::string> ModelShuffle(std::vector<std::string> items) {
    const int n = static_cast<int>(items.size());
    // Five elements take 40 exchanges and so 80 draws. With no elements the loop does not run, and
    // Random_Int is never asked for a number below 0 elements.
    for (int s = 0; s < 8 * n; ++s) {
        // The two draws stand in separate statements because their order matters. As two arguments
        // of one call, C++ would leave open which is made first, and the model could drift from
        // the builtin.
        const uint32_t x = Random_Int(n);
        const uint32_t y = Random_Int(n);
        // Both indices can be the same. The exchange then changes nothing, but its two draws are
        // still used up.
        std::swap(items[x], items[y]);
    }
    return items;
}

std::vector<std::string> TextsOf(const RValue& v) {
    std::vector<std::string> out;
    // The kind is checked in the loop condition, so a failed call gives an empty list instead of a
    // read from a value that is no array.
    for (int i = 0; v.Kind() == VALUE_ARRAY && i < v.arr->length; ++i) out.push_back(Show(v.arr->items[i]));
    return out;
}

TEST_F(ArrayTest, ShuffleFollowsTheGeneratorsDraws) {
    struct Case {
        std::vector<RValue> range;  // offset and length, as passed
        std::vector<std::string> picked;
    };
    const std::vector<Case> cases = {
        {Args({}), {"\"a\"", "\"b\"", "\"c\"", "\"d\"", "\"e\""}},
        {Args({Num(1), Num(3)}), {"\"b\"", "\"c\"", "\"d\""}},
        {Args({Num(3), Num(-2)}), {"\"c\"", "\"d\""}},  // ascending order before the exchanges
        {Args({Num(9)}), {}},
    };
    for (const Case& c : cases) {
        RValue a = Letters("abcde");
        std::vector<RValue> args = Args({a});
        // Offset and length are passed only when the case has them, which also covers the defaults
        // for both and for the length alone.
        for (const RValue& v : c.range) args.push_back(v);
        Random_SetSeed(1234);
        RValue r = CallArgs("array_shuffle", args);
        // The generator is global and the builtin has moved it on. The model must start from the
        // same seed to see the same draws.
        Random_SetSeed(1234);
        EXPECT_EQ(TextsOf(r), ModelShuffle(c.picked));
        EXPECT_EQ(Show(a), "[\"a\", \"b\", \"c\", \"d\", \"e\"]");  // a new array
        // The same seed, the same order.
        Random_SetSeed(1234);
        EXPECT_EQ(TextsOf(CallArgs("array_shuffle", args)), TextsOf(r));
    }
}

TEST_F(ArrayTest, ShuffleOfOneElementStillDraws) {
    Random_SetSeed(99);
    RValue r = Call("array_shuffle", {Letters("x")});
    EXPECT_EQ(Show(r), "[\"x\"]");
    // One element cannot change place, so the draws are visible only in where the generator stands
    // afterwards. The next number serves as that trace.
    const uint32_t after = Random_Next();
    Random_SetSeed(99);
    // One element means 8 exchanges of two draws each, so 16 draws bring the generator to the same
    // place. Skipping the work for short arrays would change all random numbers that follow.
    for (int i = 0; i < 16; ++i) Random_Int(1);
    EXPECT_EQ(after, Random_Next());
}

TEST_F(ArrayTest, ShuffleExtExchangesInsideTheRange) {
    RValue a = Letters("abcdef");
    Random_SetSeed(5);
    Call("array_shuffle_ext", {a, Num(4), Num(-3)});  // elements 2, 3, 4
    Random_SetSeed(5);
    // Offset 4 and length -3 visit 4, 3 and 2, but the model gets the elements in ascending order,
    // because only the set of positions matters and not the walking direction.
    std::vector<std::string> expected = ModelShuffle({"\"c\"", "\"d\"", "\"e\""});
    // The letters outside the range go back round the model's result, so the full comparison also
    // shows that they did not move.
    expected.insert(expected.begin(), {"\"a\"", "\"b\""});
    expected.push_back("\"f\"");
    EXPECT_EQ(TextsOf(a), expected);
    EXPECT_EQ(RaisedError(), "");
}

// ---- reversing ----

TEST_F(ArrayTest, ReverseBuildsANewArrayOfTheRange) {
    struct Case {
        std::vector<RValue> range;
        const char* shown;
    };
    // The result is the visiting order turned round. Offset -1 and length -4 visit 3, 2, 1, 0, so
    // the new array comes out ascending, as "a" to "d". Offset 1 and length -5 visit 1 and 0 and
    // give "a", "b".
    const std::vector<Case> cases = {
        {Args({}), "[\"d\", \"c\", \"b\", \"a\"]"},
        {Args({Num(1)}), "[\"d\", \"c\", \"b\"]"},
        {Args({Num(-1), Num(-4)}), "[\"a\", \"b\", \"c\", \"d\"]"},
        {Args({Num(1), Num(-5)}), "[\"a\", \"b\"]"},
        {Args({Num(2), Num(1)}), "[\"c\"]"},
        {Args({Num(9), Num(2)}), "[]"},
    };
    for (const Case& c : cases) {
        RValue a = Letters("abcd");
        std::vector<RValue> args = Args({a});
        for (const RValue& v : c.range) args.push_back(v);
        EXPECT_EQ(Show(CallArgs("array_reverse", args)), c.shown);
        // The source must keep its order, since this form leaves its argument alone and puts the
        // range into an array of its own.
        EXPECT_EQ(Show(a), "[\"a\", \"b\", \"c\", \"d\"]");
    }
}

TEST_F(ArrayTest, ReverseExtReversesInPlaceAndCounts) {
    struct Case {
        std::vector<RValue> range;
        const char* shown;
        const char* count;
    };
    // In place, the direction of the range makes no difference: offset 3 and length -2 exchange
    // elements 2 and 3, just as a forward range over them would. Elements outside the range stay
    // where they are.
    const std::vector<Case> cases = {
        {Args({Num(1), Num(3)}), "[\"a\", \"d\", \"c\", \"b\", \"e\"]", "3"},
        {Args({}), "[\"e\", \"d\", \"c\", \"b\", \"a\"]", "5"},
        {Args({Num(3), Num(-2)}), "[\"a\", \"b\", \"d\", \"c\", \"e\"]", "2"},
        {Args({Num(9), Num(-3)}), "[\"a\", \"b\", \"c\", \"e\", \"d\"]", "2"},  // one fewer from the end
        {Args({Num(2), Num(0)}), "[\"a\", \"b\", \"c\", \"d\", \"e\"]", "0"},
    };
    for (const Case& c : cases) {
        RValue a = Letters("abcde");
        std::vector<RValue> args = Args({a});
        for (const RValue& v : c.range) args.push_back(v);
        // The result counts the elements in the range, not the exchanges: three elements give 3,
        // although only the outer two change places.
        EXPECT_EQ(Show(CallArgs("array_reverse_ext", args)), c.count);
        EXPECT_EQ(Show(a), c.shown);
    }
    RValue frozen = Letters("ab");
    frozen.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    // A refusal gives undefined instead of a count, so it differs from an empty range, which gives
    // 0.
    EXPECT_EQ(Show(Call("array_reverse_ext", {frozen})), "undefined");
    EXPECT_EQ(RaisedError(), "array_reverse_ext :: argument 0 cannot be an immutable array");
}

}  // namespace

}  // namespace Array_test
