// The array search, set and callback builtins called by name as a script
// calls them: the elements and indices handed to the called function and
// their order, results and their kinds, in-place changes, the set operations
// with the epsilon, the error texts, and callbacks that change the array they
// are walking.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Compare.h"
#include "core/ErrorReport.h"
#include "core/Method.h"
#include "core/ScratchArena.h"
#include "functions/Function/ArrayRange.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/MathFamily.h"
#include "support/Values.h"

namespace ArraySearch_test {

namespace {

using testvalues::Bool;
using testvalues::I32;
using testvalues::Kind;
using testvalues::Num;
using testvalues::Str;
using testvalues::Undef;

// ---- the called function ----

// What the called function does; the trampoline below runs it and records
// the arguments of every call.
std::function<void(RValue& result, int argc, RValue* args)> g_body;
// One inner vector per call, in call order. The entries are RValue copies that keep their own
// counted references, so a recorded string stays readable after the array that held it has been
// cut or overwritten.
std::vector<std::vector<RValue>> g_calls;

// Native entry point behind Function() and the "test_double" id; the two instance arguments are
// ignored. With g_body unset the call is still recorded and result keeps whatever the caller put
// in it.
void Trampoline(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Recorded before g_body runs, so a body that overwrites or resizes the walked array cannot
    // alter what the test later sees as the received arguments.
    g_calls.emplace_back(args, args + argc);
    if (g_body) g_body(result, argc, args);
}

// Wraps Trampoline in a new struct value, the method form of a callback. What it does depends on
// g_body at the time of the call, so a test may set the body before or after building this value.
RValue Function() {
    RValue v = Kind(VALUE_STRUCT);
    v.obj = JS_CreateNativeFunction(Trampoline, 0, false);
    return v;
}

// Stores a real in a result slot that may already hold something. The old value is destroyed first
// because InitReal is an initializer, and the flags are cleared separately.
void ReturnReal(RValue& result, double d) {
    RValue_Destroy(&result);
    result.InitReal(d);
    result.flags = 0;
}

// A predicate true for the listed element numbers.
void TrueFor(std::vector<double> yes) {
    // The list is captured by copy because the lambda stays in g_body after TrueFor has returned
    // and its parameter is gone. The comparison is exact and an empty list makes a predicate that
    // is false for every element.
    g_body = [yes](RValue& result, int, RValue* args) {
        bool hit = false;
        for (double y : yes) hit = hit || args[0].real == y;
        ReturnReal(result, hit ? 1.0 : 0.0);
    };
}

// ---- values ----

RValue Strings(const std::vector<const char*>& texts) {
    // Builds an array of strings, for tests that need counted elements or string comparison; plain
    // numbers would not show a wrongly released element.
    RValue v = Kind(VALUE_ARRAY);
    v.arr = Array_Create(static_cast<int32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) v.arr->items[i] = Str(texts[i]);
    return v;
}

// The elements as texts: numbers as %g, strings quoted, other kinds by name.
std::string Text(const RValue& v) {
    // Results are compared as text so that one expectation covers both the value and its kind:
    // real 2 prints as 2, an int32 2 as i2, the string 2 as '2'.
    switch (v.Kind()) {
    case VALUE_NUMBER: {
        char buf[64];
        // %g keeps six significant digits, so 1.000001 prints as 1. An expected "[1]" therefore
        // does not tell which of two nearly equal elements was kept.
        std::snprintf(buf, sizeof buf, "%g", v.real);
        return buf;
    }
    case VALUE_STRING: return std::string("'") + v.AsString() + "'";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_INT32: return "i" + std::to_string(v.i32);
    case VALUE_BOOL: return v.real != 0.0 ? "true" : "false";
    case VALUE_ARRAY: {
        std::string out = "[";
        // Recurses for nested arrays. The null test comes before length is read, so an array value
        // without storage prints as [] just like an empty one.
        for (int i = 0; v.arr != nullptr && i < v.arr->length; ++i) out += (i ? "," : "") + Text(v.arr->items[i]);
        return out + "]";
    }
    default: return "kind" + std::to_string(v.Kind());
    }
}

// The indices the called function received, in call order (argument 1 of
// the per-element calls, the last argument of array_reduce's calls).
std::vector<double> CalledIndices() {
    // Takes the last argument, which is the index in the two-argument walks, in array_reduce's
    // three-argument calls and in array_create_ext's single-argument calls. A call without
    // arguments shows up as -1 instead of reading past the end.
    std::vector<double> out;
    for (const auto& call : g_calls) out.push_back(call.empty() ? -1.0 : call.back().real);
    return out;
}

// Gives each test an empty call record and no body. Tests that make several calls must clear
// g_calls themselves between them, since the record grows until it is cleared.
class ArraySearchTest : public MathFamilyTest {
protected:
    void SetUp() override {
        MathFamilyTest::SetUp();
        g_calls.clear();
        g_body = nullptr;
    }
    void TearDown() override {
        // The recorded values hold references to strings and arrays, so they are released before
        // the base class is torn down.
        g_calls.clear();
        // A body often captures locals of the test by reference; dropping it here keeps it from
        // being called after those locals are gone.
        g_body = nullptr;
        MathFamilyTest::TearDown();
        ScratchArena_Free();
    }
};

// ---- the predicate walks ----

struct WalkCase {
    const char* name;
    std::vector<double> array;
    std::vector<double> trueFor;  // the predicate's true elements
    // Left empty, no range arguments are passed at all, which tests the builtin's defaults rather
    // than an explicit full range.
    std::vector<RValue> range;    // offset, length
    std::string expected;         // Text of the result
    std::vector<double> visited;  // indices handed to the predicate
};

TEST_F(ArraySearchTest, PredicateWalksVisitTheRangeAndStopAtTheAnswer) {
    // A negative offset counts from the end and a negative length walks backward: offset -1 with
    // length -3 on three elements would visit 2, 1, 0, and find_index stops at 2. Lengths that run
    // over are clipped, so offset 1 with length -5 visits 1 and 0. The visited list also proves
    // the early stop: array_any on {1, 2, 3}, true for 2 and 3, never asks about index 2.
    const std::vector<WalkCase> cases = {
        {"array_find_index", {5, 6, 7}, {6}, {}, "1", {0, 1}},
        {"array_find_index", {5, 6, 7}, {5, 6, 7}, {Num(-1), Num(-3)}, "2", {2}},
        {"array_find_index", {5, 6, 7}, {}, {}, "-1", {0, 1, 2}},
        {"array_find_index", {5, 6, 7, 6}, {6}, {Num(2)}, "3", {2, 3}},
        {"array_find_index", {5, 6, 7}, {5}, {Num(9), Num(2)}, "-1", {}},
        {"array_any", {}, {}, {}, "false", {}},
        {"array_any", {1, 2, 3}, {2, 3}, {}, "true", {0, 1}},
        {"array_any", {1, 2, 3}, {1}, {Num(1)}, "false", {1, 2}},
        {"array_any", {1, 2, 3, 4}, {1}, {Num(1), Num(-5)}, "true", {1, 0}},
        {"array_all", {}, {}, {}, "true", {}},
        {"array_all", {1, 2, 3}, {1}, {}, "false", {0, 1}},
        {"array_all", {1, 2, 3}, {1, 2, 3}, {}, "true", {0, 1, 2}},
        {"array_all", {1, 2, 3, 4}, {4, 3}, {Num(9), Num(-3)}, "true", {3, 2}},  // from the end: one fewer
        {"array_all", {1, 2, 3, 4}, {4, 3}, {Num(9), Num(-1)}, "true", {}},
        {"array_foreach", {1, 2, 3, 4}, {}, {Num(1), Num(-5)}, "undefined", {1, 0}},
        {"array_foreach", {1, 2, 3, 4}, {}, {Num(-2)}, "undefined", {2, 3}},
        {"array_foreach", {1, 2, 3, 4}, {}, {Num(2), Num(1)}, "undefined", {2}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + Text(ArrayValue(c.array)) + ", true for " +
                     Text(ArrayValue(c.trueFor)));
        g_calls.clear();
        // Set for array_foreach too, whose cases list no true elements: every answer is false and
        // the walk still covers its whole range, so the answer does not stop it.
        TrueFor(c.trueFor);
        std::vector<RValue> args = {ArrayValue(c.array), Function()};
        for (const RValue& r : c.range) args.push_back(r);
        RValue result = CallArgs(c.name, args);
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(Text(result), c.expected);
        EXPECT_EQ(CalledIndices(), c.visited);
        for (const auto& call : g_calls) {
            // An ASSERT, because the next lines read both arguments and would run off a shorter
            // record.
            ASSERT_EQ(call.size(), 2u) << "element and index";
            const int index = static_cast<int>(call[1].real);
            EXPECT_EQ(call[0].real, c.array[static_cast<size_t>(index)]) << "the element at the index";
        }
    }
}

TEST_F(ArraySearchTest, APredicateResultIsReadAsABool) {
    // A real is true above 0.5; strings "true"/"false" are read as such.
    struct Answer {
        RValue value;
        bool truth;
    };
    // The threshold is strict: 0.5 is false and 0.51 is true. A negative real is false as well,
    // unlike the usual nonzero test in C++.
    const std::vector<Answer> answers = {{Num(0.5), false}, {Num(0.51), true}, {Num(-1), false},
                                         {Str("true"), true}, {Undef(), false}, {Bool(1), true}};
    for (const Answer& a : answers) {
        SCOPED_TRACE(Text(a.value));
        // Captures the loop variable by reference, which holds because the body is called only
        // within this iteration and is replaced in the next.
        g_body = [&](RValue& result, int, RValue*) { result = a.value; };
        RValue found = Call("array_find_index", {ArrayValue({4}), Function()});
        // With a single element the answer shows directly in the index: 0 when the result was read
        // as true, -1 when it was read as false.
        EXPECT_EQ(found.real, a.truth ? 0.0 : -1.0);
    }
}

TEST_F(ArraySearchTest, AFunctionIdIsCalledAsTheFunction) {
    // Registers the trampoline under a script-visible name, so that the callback can be passed as
    // a plain number instead of a method value.
    Function_Add("test_double", Trampoline, 2, 0);
    int id = -1;
    // The id is looked up rather than assumed, and the ASSERT stops the test before an id of -1
    // could be handed over as a callback.
    ASSERT_TRUE(Function_Find("test_double", &id));
    g_body = [](RValue& result, int, RValue* args) { ReturnReal(result, args[0].real * 2); };
    EXPECT_EQ(Text(Call("array_map", {ArrayValue({1, 2}), Num(id)})), "[2,4]");
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(CalledIndices(), (std::vector<double>{0, 1}));
}

// ---- searches by value ----

TEST_F(ArraySearchTest, ValueSearchesUseTheEpsilonWithTheElementFirst) {
    // 2.000001 differs from 2 by 1e-06, which is inside the epsilon of 1e-05, so the element at
    // index 1 matches.
    EXPECT_EQ(Call("array_get_index", {ArrayValue({1, 2, 3}), Num(2.000001)}).real, 1.0);
    EXPECT_EQ(Call("array_get_index", {ArrayValue({1, 2, 3}), Num(4)}).real, -1.0);
    // Walking back from the last element meets the 2 at index 2 before the one at index 0. The
    // result is a position in the array, not a count of steps from the offset.
    EXPECT_EQ(Call("array_get_index", {ArrayValue({2, 1, 2}), Num(2), Num(-1), Num(-3)}).real, 2.0);
    // The range holds just index 1, so the equal elements on both sides of it are not found.
    EXPECT_EQ(Call("array_get_index", {ArrayValue({2, 1, 2}), Num(2), Num(1), Num(1)}).real, -1.0);
    EXPECT_EQ(Call("array_get_index", {Strings({"a", "b"}), Str("b")}).real, 1.0);
    // With 1e-9 the same difference of 1e-06 is too large and the search fails. The epsilon is
    // global, so it must be put back below; the check between uses EXPECT, which does not leave
    // the test early.
    MathEpsilon = 1e-9;
    EXPECT_EQ(Call("array_get_index", {ArrayValue({1, 2, 3}), Num(2.000001)}).real, -1.0);
    MathEpsilon = 1e-05;

    RValue yes = Call("array_contains", {ArrayValue({1, 2, 3}), Num(3.000001)});
    EXPECT_EQ(yes.Kind(), VALUE_BOOL);
    EXPECT_EQ(yes.real, 1.0);
    EXPECT_EQ(Call("array_contains", {ArrayValue({1, 2, 3}), Num(3), Num(0), Num(2)}).real, 0.0);
    // Offset -1 with length -2 covers the elements 3 and 2, which leaves out the 1 at index 0.
    EXPECT_EQ(Call("array_contains", {ArrayValue({1, 2, 3}), Num(1), Num(-1), Num(-2)}).real, 0.0);
    EXPECT_EQ(Call("array_contains", {Strings({"x"}), Str("y")}).real, 0.0);
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(ArraySearchTest, ContainsExtWithAndWithoutAll) {
    struct Case {
        std::vector<double> array;
        std::vector<double> values;
        std::vector<RValue> rest;  // all, offset, length
        bool expected;
    };
    // Without the all flag one shared value is enough; with it every wanted value must occur in
    // the range. Repeats need no matching count: {3, 1, 1} is contained in {1, 2, 3}. An empty
    // list of wanted values gives true with either flag, even for an empty array.
    const std::vector<Case> cases = {
        {{1, 2, 3}, {1, 4}, {}, true},
        {{1, 2, 3}, {1, 4}, {Bool(0)}, true},
        {{1, 2, 3}, {1, 4}, {Bool(1)}, false},
        {{1, 2, 3}, {3, 1, 1}, {Bool(1)}, true},
        {{1, 2, 3}, {}, {Bool(1)}, true},
        {{1, 2, 3}, {}, {Bool(0)}, true},
        {{}, {}, {}, true},
        {{}, {1}, {Bool(1)}, false},
        {{1, 2, 3}, {1, 2}, {Bool(1), Num(1)}, false},   // range [2, 3] lacks 1
        {{1, 2, 3}, {2, 3}, {Bool(1), Num(1)}, true},
        {{1, 2, 3}, {1}, {Bool(0), Num(-1), Num(-2)}, false},  // visits 3, 2
        {{1, 2, 3}, {2.000001}, {Bool(0), Num(-1), Num(-2)}, true},
        {{1, 2, 3}, {1, 2}, {Bool(1), Num(5), Num(2)}, false},  // empty range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(ArrayValue(c.array)) + " for " + Text(ArrayValue(c.values)) + " with " +
                     std::to_string(c.rest.size()) + " more");
        std::vector<RValue> args = {ArrayValue(c.array), ArrayValue(c.values)};
        // Appended one by one so that the cases also cover calls that leave out the flag, the
        // offset or the length.
        for (const RValue& r : c.rest) args.push_back(r);
        RValue result = CallArgs("array_contains_ext", args);
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(result.Kind(), VALUE_BOOL);
        EXPECT_EQ(result.real, c.expected ? 1.0 : 0.0);
    }
}

// ---- reduce ----

TEST_F(ArraySearchTest, ReduceStartsFromTheInitialValueOrTheFirstVisitedElement) {
    // The reducer receives the accumulated value, the element and the element's index, in that
    // order. A failed ASSERT here leaves just the lambda, not the test.
    g_body = [](RValue& result, int argc, RValue* args) {
        ASSERT_EQ(argc, 3);
        ReturnReal(result, args[0].real + args[1].real);
    };
    // Without an initial value element 0 becomes the accumulator and the calls begin at index 1: 1
    // + 2 gives 3, then 3 + 3 gives 6. Three elements thus need two calls.
    RValue sum = Call("array_reduce", {ArrayValue({1, 2, 3}), Function()});
    EXPECT_EQ(Text(sum), "6");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(Text(ArrayValue({g_calls[0][0].real, g_calls[0][1].real, g_calls[0][2].real})), "[1,2,1]");
    EXPECT_EQ(Text(ArrayValue({g_calls[1][0].real, g_calls[1][1].real, g_calls[1][2].real})), "[3,3,2]");

    g_calls.clear();
    // An initial value makes element 0 take part in a call of its own, so there are three calls
    // and 10 + 1 + 2 + 3 gives 16.
    EXPECT_EQ(Text(Call("array_reduce", {ArrayValue({1, 2, 3}), Function(), Num(10)})), "16");
    EXPECT_EQ(CalledIndices(), (std::vector<double>{0, 1, 2}));

    g_calls.clear();
    // The single element is the starting value and nothing is left to combine it with, so it comes
    // back without a call.
    EXPECT_EQ(Text(Call("array_reduce", {ArrayValue({7}), Function()})), "7");
    EXPECT_TRUE(g_calls.empty());

    // A range given after the initial value, walked backward.
    g_calls.clear();
    // Offset 2 with length -2 visits the elements 3 and 2, and 100 + 3 + 2 gives 105.
    EXPECT_EQ(Text(Call("array_reduce", {ArrayValue({1, 2, 3, 4}), Function(), Num(100), Num(2), Num(-2)})), "105");
    EXPECT_EQ(CalledIndices(), (std::vector<double>{2, 1}));

    // An empty range with an initial value gives it back.
    g_calls.clear();
    EXPECT_EQ(Text(Call("array_reduce", {ArrayValue({}), Function(), Str("seed")})), "'seed'");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(ArraySearchTest, ReduceOfStringsKeepsTheWalkingOrder) {
    g_body = [](RValue& result, int, RValue* args) {
        // Both texts are copied into a new string before result is destroyed, so the arguments are
        // read before anything is released.
        const std::string joined = std::string(args[0].AsString()) + args[1].AsString();
        RValue_Destroy(&result);
        RValue_InitString(&result, joined.c_str());
        result.flags = 0;
    };
    // Addition cannot show the order of a walk, joining can. The undefined start adds no text, so
    // the three calls build 'c', 'cb' and 'cba'.
    EXPECT_EQ(Text(Call("array_reduce", {Strings({"a", "b", "c"}), Function(), Undef(), Num(-1), Num(-3)})),
              "'cba'");
    // Must be checked before the next call, because g_calls is not cleared between the reductions
    // in this test. Two calls here would mean that the undefined value had been taken as missing.
    EXPECT_EQ(g_calls.size(), 3u) << "an undefined initial value still counts as given";
    EXPECT_EQ(Text(Call("array_reduce", {Strings({"a", "b", "c"}), Function()})), "'abc'");
    EXPECT_EQ(Text(Call("array_reduce", {Strings({"a", "b", "c"}), Function(), Str(">"), Num(-1), Num(-3)})),
              "'>cba'");
}

TEST_F(ArraySearchTest, ReduceOfAnEmptyRangeWithoutInitialValueIsAnError) {
    // Only an empty array gets here: a range comes after the initial value.
    RValue result = Call("array_reduce", {ArrayValue({}), Function()});
    // There is neither an element nor an initial value to return, so the call reports an error and
    // its result stays undefined.
    EXPECT_EQ(RaisedError(), "array_reduce :: called with both empty array and no initial value");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(g_calls.empty());
}

// ---- create_ext ----

TEST_F(ArraySearchTest, CreateExtCallsFromTheLastIndexDown) {
    g_body = [](RValue& result, int argc, RValue* args) {
        ASSERT_EQ(argc, 1);
        ReturnReal(result, args[0].real * 10);
    };
    // The callback gets the index alone. The calls run 2, 1, 0, yet each answer lands at its own
    // index, so the array reads 0, 10, 20. A callback with side effects sees the reversed order.
    RValue made = Call("array_create_ext", {Num(3), Function()});
    EXPECT_EQ(Text(made), "[0,10,20]");
    EXPECT_EQ(CalledIndices(), (std::vector<double>{2, 1, 0}));

    // Zero and negative sizes are not errors: both give an empty array without calling the
    // function.
    for (double size : {0.0, -4.0}) {
        g_calls.clear();
        RValue none = Call("array_create_ext", {Num(size), Function()});
        EXPECT_EQ(Text(none), "[]");
        EXPECT_TRUE(g_calls.empty());
    }

    // The size is valid, but without a callable function no elements are made; the result is still
    // an array, an empty one.
    RValue bad = Call("array_create_ext", {Num(3), Str("f")});
    EXPECT_EQ(RaisedError(), "array_create_ext :: argument 1 is neither a method or a function");
    EXPECT_EQ(Text(bad), "[]");
}

// ---- filter, map, copy_while and their in-place forms ----

TEST_F(ArraySearchTest, NewArrayBuildersKeepTheVisitingOrder) {
    struct Case {
        const char* name;
        std::vector<double> array;
        // Passed on as offset and length. A backward range reverses the new array: filtering {1,
        // 2, 3, 4} from -1 with length -4 gives [4,2].
        std::vector<RValue> range;
        std::string expected;
    };
    // filter and copy_while keep even numbers; map doubles.
    const std::vector<Case> cases = {
        {"array_filter", {1, 2, 3, 4}, {}, "[2,4]"},
        {"array_filter", {1, 2, 3, 4}, {Num(-1), Num(-4)}, "[4,2]"},
        {"array_filter", {1, 2, 3, 4}, {Num(3)}, "[4]"},
        {"array_filter", {1, 3}, {}, "[]"},
        {"array_map", {1, 2, 3}, {}, "[2,4,6]"},
        {"array_map", {1, 2, 3}, {Num(1), Num(-9)}, "[4,2]"},
        {"array_map", {1, 2, 3}, {Num(3)}, "[]"},
        {"array_copy_while", {2, 4, 5, 6}, {}, "[2,4]"},
        {"array_copy_while", {2, 4, 5, 6}, {Num(3)}, "[6]"},
        {"array_copy_while", {2, 4, 5, 6}, {Num(1), Num(-2)}, "[4,2]"},
        {"array_copy_while", {1, 2}, {}, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + Text(ArrayValue(c.array)));
        // One body serves all cases of a builtin: array_map needs a value to store, the other two
        // need a yes or no.
        if (std::string(c.name) == "array_map")
            g_body = [](RValue& result, int, RValue* args) { ReturnReal(result, args[0].real * 2); };
        else
            g_body = [](RValue& result, int, RValue* args) {
                ReturnReal(result, std::fmod(args[0].real, 2.0) == 0.0 ? 1 : 0);
            };
        // Kept in a variable because the argument list shares its storage; that lets the test
        // compare array pointers and see any change made to the source.
        RValue source = ArrayValue(c.array);
        std::vector<RValue> args = {source, Function()};
        for (const RValue& r : c.range) args.push_back(r);
        RValue result = CallArgs(c.name, args);
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(Text(result), c.expected);
        EXPECT_NE(result.arr, source.arr) << "a new array";
        EXPECT_EQ(Text(source), Text(ArrayValue(c.array))) << "the source is unchanged";
    }
}

TEST_F(ArraySearchTest, CopyWhileStopsCallingAtTheFirstFalse) {
    // 1 and 2 pass, 5 fails and ends the copy. The failing element is visited but not copied, and
    // the 1 after it is not reached although it would pass.
    g_body = [](RValue& result, int, RValue* args) { ReturnReal(result, args[0].real < 3 ? 1 : 0); };
    EXPECT_EQ(Text(Call("array_copy_while", {ArrayValue({1, 2, 5, 1}), Function()})), "[1,2]");
    EXPECT_EQ(CalledIndices(), (std::vector<double>{0, 1, 2}));
}

TEST_F(ArraySearchTest, NewArraysBelongToTheCurrentOwner) {
    // The current owner is a global, so it is saved here and put back before the checks below,
    // whose ASSERT could otherwise leave the test with the changed owner still set.
    ZVObjectBase* const saved = CurrentArrayOwner;
    // The test compares this address and reads nothing through it.
    auto* owner = reinterpret_cast<ZVObjectBase*>(static_cast<uintptr_t>(0x5000));
    CurrentArrayOwner = owner;
    // A constant 1 suits every builder called here: filter and copy_while keep their element, map
    // and create_ext store it, so each array ends up with exactly one element.
    g_body = [](RValue& result, int, RValue*) { ReturnReal(result, 1); };
    const std::vector<RValue> made = {
        Call("array_filter", {ArrayValue({1}), Function()}),
        Call("array_map", {ArrayValue({1}), Function()}),
        Call("array_copy_while", {ArrayValue({1}), Function()}),
        Call("array_create_ext", {Num(1), Function()}),
        Call("array_unique", {ArrayValue({1})}),
        Call("array_union", {ArrayValue({1}), ArrayValue({1})}),
        Call("array_intersection", {ArrayValue({1}), ArrayValue({1})}),
    };
    CurrentArrayOwner = saved;
    for (const RValue& v : made) {
        ASSERT_EQ(v.Kind(), VALUE_ARRAY);
        EXPECT_EQ(v.arr->owner, owner);
        EXPECT_EQ(v.arr->length, 1);
    }
}

TEST_F(ArraySearchTest, InPlaceFormsWriteFromTheRangeStartAndKeepTheLength) {
    struct Case {
        const char* name;
        std::vector<double> array;
        std::vector<RValue> range;
        // Number of elements written: those kept for array_filter_ext, those visited for
        // array_map_ext. A caller of the filter needs it to know where the kept values end, since
        // the array is not shortened.
        double returned;
        // Slots beyond the written ones keep their old contents. {1, 2, 3, 4} filtered forward
        // stores 2 and 4 in slots 0 and 1, giving [2,4,3,4]. Walked backward from the end it
        // stores 4 in slot 3 and 2 in slot 2, giving [1,2,2,4].
        std::string after;
    };
    // filter_ext keeps even numbers; map_ext doubles.
    const std::vector<Case> cases = {
        {"array_filter_ext", {1, 2, 3, 4}, {}, 2, "[2,4,3,4]"},
        {"array_filter_ext", {1, 2, 3, 4}, {Num(-1), Num(-4)}, 2, "[1,2,2,4]"},
        {"array_filter_ext", {2, 1, 4, 6}, {Num(1), Num(2)}, 1, "[2,4,4,6]"},
        {"array_filter_ext", {1, 3}, {}, 0, "[1,3]"},
        {"array_map_ext", {1, 2, 3}, {Num(1)}, 2, "[1,4,6]"},
        {"array_map_ext", {1, 2, 3}, {Num(-1), Num(-2)}, 2, "[1,4,6]"},
        {"array_map_ext", {1, 2, 3}, {Num(5)}, 0, "[1,2,3]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + Text(ArrayValue(c.array)));
        if (std::string(c.name) == "array_map_ext")
            g_body = [](RValue& result, int, RValue* args) { ReturnReal(result, args[0].real * 2); };
        else
            g_body = [](RValue& result, int, RValue* args) {
                ReturnReal(result, std::fmod(args[0].real, 2.0) == 0.0 ? 1 : 0);
            };
        // This variable and the copy in the argument list refer to the same array, which is how
        // the test sees the stores made by the builtin.
        RValue array = ArrayValue(c.array);
        std::vector<RValue> args = {array, Function()};
        for (const RValue& r : c.range) args.push_back(r);
        RValue result = CallArgs(c.name, args);
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(result.Kind(), VALUE_NUMBER);
        EXPECT_EQ(result.real, c.returned);
        EXPECT_EQ(Text(array), c.after) << "changed in place, seen by every holder";
    }
}

// ---- sets ----

struct SetCase {
    const char* name;
    std::vector<RValue> args;
    std::string expected;
};

TEST_F(ArraySearchTest, SetOperationsKeepFirstOccurrencesInOrder) {
    // Equality uses the epsilon, so 1 and 1.000001 are one member while 1 and 1.5 are two; strings
    // differ by case. The order follows the walk: {1, 2, 1, 3} read backward gives [3,1,2]. Unions
    // append new values argument by argument, and intersections keep the order of the first
    // argument.
    const std::vector<SetCase> cases = {
        {"array_unique", {ArrayValue({1, 2, 1, 3, 2})}, "[1,2,3]"},
        {"array_unique", {ArrayValue({1, 1.000001, 2})}, "[1,2]"},
        {"array_unique", {ArrayValue({1, 1.5, 2})}, "[1,1.5,2]"},
        {"array_unique", {ArrayValue({1, 2, 1, 3}), Num(-1), Num(-4)}, "[3,1,2]"},
        {"array_unique", {ArrayValue({1, 2, 1, 3}), Num(1), Num(2)}, "[2,1]"},
        {"array_unique", {ArrayValue({})}, "[]"},
        {"array_unique", {Strings({"a", "b", "a", "B"})}, "['a','b','B']"},
        {"array_union", {ArrayValue({1, 2}), ArrayValue({2, 3})}, "[1,2,3]"},
        {"array_union", {ArrayValue({2, 2}), ArrayValue({}), ArrayValue({3, 1, 2.000001})}, "[2,3,1]"},
        {"array_union", {Strings({"x"}), ArrayValue({1}), Strings({"x", "y"})}, "['x',1,'y']"},
        {"array_intersection", {ArrayValue({3, 1, 2, 3}), ArrayValue({3, 2})}, "[3,2]"},
        {"array_intersection", {ArrayValue({1, 2, 3, 4}), ArrayValue({4, 2, 2}), ArrayValue({2, 5, 4})}, "[2,4]"},
        // A repeat within one argument counts once: 2 is missing from the third.
        {"array_intersection", {ArrayValue({1, 2}), ArrayValue({2, 2}), ArrayValue({3})}, "[]"},
        {"array_intersection", {ArrayValue({1, 2}), ArrayValue({2}), ArrayValue({2, 2})}, "[2]"},
        {"array_intersection", {ArrayValue({1}), ArrayValue({1}), ArrayValue({1, 1}), ArrayValue({7})}, "[]"},
        {"array_intersection", {ArrayValue({2, 1}), ArrayValue({1, 2}), ArrayValue({2}), ArrayValue({2, 1})}, "[2]"},
        {"array_intersection", {ArrayValue({1, 2}), ArrayValue({})}, "[]"},
        {"array_intersection", {ArrayValue({1.000001, 7}), ArrayValue({1})}, "[1]"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " case " + c.expected);
        RValue result = CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(Text(result), c.expected);
    }
}

TEST_F(ArraySearchTest, NumberLikeKindsOfEqualValueAreOneMember) {
    RValue mixed = Kind(VALUE_ARRAY);
    mixed.arr = Array_Create(4);
    mixed.arr->items[0] = Num(1);
    mixed.arr->items[1] = I32(1);
    mixed.arr->items[2] = I32(2);
    mixed.arr->items[3] = Num(2);
    // The first of two equal values is kept with its kind: real 1 comes before int32 1, but int32
    // 2 comes before real 2, hence 1 and i2.
    EXPECT_EQ(Text(Call("array_unique", {mixed})), "[1,i2]");
}

TEST_F(ArraySearchTest, UniqueExtStoresTheDistinctValuesBack) {
    struct Case {
        std::vector<double> array;
        std::vector<RValue> range;
        // Count of distinct values stored back. As with array_filter_ext the array keeps its
        // length, so the slots after that count still hold old elements.
        double returned;
        std::string after;
    };
    // {1, 2, 1, 3, 2} stores 1, 2, 3 in slots 0 to 2 and leaves 3, 2 behind them. Backward, {1, 1,
    // 2, 2} meets 2 first and stores it in slot 3, then 1 in slot 2, giving [1,1,1,2].
    const std::vector<Case> cases = {
        {{1, 2, 1, 3, 2}, {}, 3, "[1,2,3,3,2]"},
        {{1, 1, 2, 2}, {Num(-1), Num(-4)}, 2, "[1,1,1,2]"},
        {{5, 1, 1, 2}, {Num(1)}, 2, "[5,1,2,2]"},
        {{}, {}, 0, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(ArrayValue(c.array)));
        RValue array = ArrayValue(c.array);
        std::vector<RValue> args = {array};
        for (const RValue& r : c.range) args.push_back(r);
        RValue result = CallArgs("array_unique_ext", args);
        EXPECT_EQ(result.real, c.returned);
        EXPECT_EQ(Text(array), c.after);
    }
    // Repeats the check with counted elements, where storing back replaces string references: b,
    // a, c fill the first three slots and the old c and a remain.
    RValue words = Strings({"b", "a", "b", "c", "a"});
    EXPECT_EQ(Call("array_unique_ext", {words}).real, 3.0);
    EXPECT_EQ(Text(words), "['b','a','c','c','a']");
}

// ---- errors ----

struct ErrorCase {
    const char* name;
    std::vector<RValue> args;
    std::string error;   // after "<name> :: "
    // The default matches what the builtin gives for an empty walk where it has such an answer: -1
    // for an index, true for array_all, false for array_any, [] for the array builders.
    std::string result;  // Text of the result
};

TEST_F(ArraySearchTest, BadArgumentsAreReportedAndLeaveTheDefaultResult) {
    // One array is shared by the three in-place cases, so the check after the loop covers all of
    // them at once.
    RValue immutable = ArrayValue({1, 2, 3});
    immutable.arr->flags |= ARRAY_FLAG_IMMUTABLE;
    // The argument count is tested before the arguments are: array_union with one array gives
    // undefined, while enough arguments with a bad one among them give an empty array.
    const std::vector<ErrorCase> cases = {
        {"array_find_index", {Num(1), Function()}, "argument 0 is not an array", "-1"},
        {"array_find_index", {ArrayValue({1}), Str("f")}, "argument 1 is neither a method or a function", "-1"},
        {"array_any", {ArrayValue({1})}, "argument 1 is neither a method or a function", "false"},
        {"array_all", {Str("no"), Function()}, "argument 0 is not an array", "true"},
        {"array_get_index", {Undef(), Num(1)}, "argument 0 is not an array", "-1"},
        {"array_contains", {Str("s"), Num(1)}, "argument 0 is not an array", "false"},
        {"array_contains_ext", {ArrayValue({1}), Num(1)}, "argument 1 is not an array", "false"},
        {"array_foreach", {ArrayValue({1}), Str("f")}, "argument 1 is neither a method or a function", "undefined"},
        {"array_reduce", {Num(3), Function()}, "argument 0 is not an array", "undefined"},
        {"array_filter", {ArrayValue({1}), Undef()}, "argument 1 is neither a method or a function", "[]"},
        {"array_map", {Num(2), Function()}, "argument 0 is not an array", "[]"},
        {"array_copy_while", {}, "argument 0 is not an array", "[]"},
        {"array_filter_ext", {immutable, Function()}, "argument 0 cannot be an immutable array", "0"},
        {"array_map_ext", {immutable, Function()}, "argument 0 cannot be an immutable array", "0"},
        {"array_unique_ext", {immutable}, "argument 0 cannot be an immutable array", "0"},
        {"array_unique", {Num(1)}, "argument 0 is not an array", "[]"},
        {"array_union", {ArrayValue({1})}, "needs at least 2 arguments to operate on", "undefined"},
        {"array_union", {ArrayValue({1}), Num(2), ArrayValue({3})}, "argument 1 is not an array", "[]"},
        {"array_intersection", {}, "needs at least 2 arguments to operate on", "undefined"},
        {"array_intersection", {ArrayValue({1}), ArrayValue({1}), Str("x")}, "argument 2 is not an array", "[]"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        RValue result = CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), std::string(c.name) + " :: " + c.error);
        EXPECT_EQ(Text(result), c.result);
        EXPECT_TRUE(g_calls.empty()) << "nothing is called";
    }
    EXPECT_EQ(Text(immutable), "[1,2,3]") << "the immutable array is unchanged";
}

// ---- callbacks that change the array they walk ----

TEST_F(ArraySearchTest, TheCalledFunctionGetsACountedCopyOfTheElement) {
    RValue array = Strings({"alpha", "beta"});
    std::vector<std::string> seen;
    std::vector<int> counts;
    g_body = [&](RValue& result, int, RValue* args) {
        // Read before the slot is overwritten below, while the array still holds its own
        // reference.
        counts.push_back(args[0].str->refCount.load());
        // Overwrite the slot the element came from, releasing the array's
        // reference to the string; the argument must stay readable.
        const int index = static_cast<int>(args[1].real);
        // Assigning through the captured variable changes the very array being walked. If the
        // argument merely borrowed the slot's reference instead of counting its own, the read on
        // the next line would depend on the array still holding the string.
        array.arr->items[index] = Num(0);
        seen.emplace_back(args[0].AsString());
        ReturnReal(result, 1);
    };
    Call("array_foreach", {array, Function()});
    EXPECT_EQ(seen, (std::vector<std::string>{"alpha", "beta"}));
    // The array, the argument handed over and the trampoline's record.
    EXPECT_EQ(counts, (std::vector<int>{3, 3}));
    EXPECT_EQ(Text(array), "[0,0]");
}

TEST_F(ArraySearchTest, AShrinkingCallbackEndsTheWalkInsideTheArray) {
    // Every walker, with a function that cuts the array to one element at its
    // first call; strings so that a released element would be noticed.
    const std::vector<const char*> names = {"array_find_index", "array_any",     "array_all",
                                            "array_foreach",    "array_filter",  "array_map",
                                            "array_copy_while", "array_filter_ext", "array_map_ext",
                                            "array_reduce"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        g_calls.clear();
        RValue array = Strings({"one", "two", "three", "four"});
        // find_index and any stop at a true answer, so they get false.
        const std::string n = name;
        const char* answer = n == "array_find_index" || n == "array_any" ? "false" : "true";
        // The answers are strings, so array_map_ext and array_reduce also handle a counted result.
        // The array is cut on the first call alone, because its length is 1 from then on.
        g_body = [&](RValue& result, int, RValue*) {
            if (array.arr->length > 1) Array_Resize(array.arr, 1);
            RValue_Destroy(&result);
            RValue_InitString(&result, answer);
            result.flags = 0;
        };
        // The last argument is the offset for most of these builtins but the initial value for
        // array_reduce. Either way the walk begins at index 0, which for array_reduce would
        // otherwise be taken as the start without a call.
        RValue result = Call(name, {array, Function(), Num(0)});
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(array.arr->length, 1) << "no store grew the array back";
        EXPECT_EQ(g_calls.size(), 1u) << "indices past the new end are not visited";
        // array_reduce passes the accumulator first, so its element is argument 1. The recorded
        // copy must still read "one" after the array was cut.
        EXPECT_EQ(std::string(g_calls[0][std::string(name) == "array_reduce" ? 1 : 0].AsString()), "one");
    }
}

TEST_F(ArraySearchTest, ABackwardWalkSkipsOnlyTheCutOffIndices) {
    RValue array = ArrayValue({1, 2, 3, 4});
    g_body = [&](RValue& result, int, RValue* args) {
        // Runs during the first call, for index 3, and removes indices 2 and 3 from an array of
        // four.
        if (args[1].real == 3) Array_Resize(array.arr, 2);
        ReturnReal(result, args[0].real * 10);
    };
    RValue mapped = Call("array_map", {array, Function(), Num(-1), Num(-4)});
    // Index 2 no longer exists and is passed over, but the walk goes on because 1 and 0 are still
    // inside the array. A walk that stopped at the first missing index would end after one call.
    EXPECT_EQ(CalledIndices(), (std::vector<double>{3, 1, 0}));
    EXPECT_EQ(Text(mapped), "[40,20,10]");
}

TEST_F(ArraySearchTest, AGrowingCallbackDoesNotWidenTheRange) {
    RValue array = ArrayValue({1, 2});
    g_body = [&](RValue& result, int, RValue*) {
        // Adds an element on every call, so a walk that read the length anew each time would not
        // come to an end.
        Array_Resize(array.arr, array.arr->length + 1);
        ReturnReal(result, 1);
    };
    EXPECT_EQ(Call("array_map_ext", {array, Function()}).real, 2.0);
    EXPECT_EQ(CalledIndices(), (std::vector<double>{0, 1}));
    // The range was fixed at two elements, and each of the two calls added one, so the length is
    // 4. The added slots hold 0 because no call was made for them.
    EXPECT_EQ(Text(array), "[1,1,0,0]");
}

}  // namespace

}  // namespace ArraySearch_test
