// The math, random-number and character-code builtins called by name as a
// script calls them, and the direct numeric entries compiled code calls:
// exact results (ties to even, single-precision geometry and its snapping,
// quadrants), the argument-copying min/max/choose, the epsilon shared with
// value comparison, reproducible random sequences and their draw order, the
// read-only seed, character encoding, and the error texts.
#include "functions/Function/Function_MathEntries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/Compare.h"
#include "core/ErrorReport.h"
#include "core/Random.h"
#include "functions/Function/Function_Math.h"
#include "platform/Clock.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/MathFamily.h"
#include "support/Values.h"

namespace MathNumbers_test {

namespace {

using testvalues::I32;
using testvalues::I64;
using testvalues::kInf;
using testvalues::kNaN;
using testvalues::Num;
using testvalues::Str;
using testvalues::Undef;

// The nearest double to pi, so tables can demand bit-exact results such as arctan2(0, -1) without
// a tolerance.
constexpr double kPi = 3.141592653589793;

// Exact equality that also tells -0 from 0 and accepts NaN for NaN.
::testing::AssertionResult SameReal(double actual, double expected) {
    // NaN compares unequal to itself, so this test has to come before the equality below. The sign
    // bit of a NaN is ignored.
    if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
    // The == operator treats 0 and -0 as equal, so the sign bits are compared as well. This is
    // what lets a table tell frac(-infinity) = -0.0 from 0.0.
    if (actual == expected && std::signbit(actual) == std::signbit(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual << (std::signbit(actual) ? " (sign set)" : "")
                                         << ", expected " << expected
                                         << (std::signbit(expected) ? " (sign set)" : "");
}

// One table row. The arguments are plain doubles, so these rows reach a builtin only as real
// numbers; tests that need strings or integers build their RValues themselves.
struct Case {
    const char* name;
    std::vector<double> args;
    double expected;
};

// Guards the global state these tests change. The read-only flag is cleared both before and after
// each test, because a flag left set would make the next random_set_seed raise instead of seeding.
class MathNumbersTest : public MathFamilyTest {
protected:
    void SetUp() override {
        MathFamilyTest::SetUp();
        RandomSeedReadOnly = false;
    }
    void TearDown() override {
        MathFamilyTest::TearDown();
        RandomSeedReadOnly = false;
        // The randomize test installs a clock that lives on its own stack, so the pointer to it
        // must be dropped before another test reads the time.
        Clock_SetSource(nullptr);
    }
    RValue CallNumbers(const char* name, const std::vector<double>& numbers) {
        std::vector<RValue> args;
        for (double d : numbers) args.push_back(Num(d));
        return CallArgs(name, args);
    }
    // The number a call returned; fails when the result is not a number.
    double N(const char* name, std::initializer_list<RValue> args) {
        // The check is an EXPECT because gtest's ASSERT macros need a function returning void. On
        // a wrong kind the test is marked failed, and the real field is still returned.
        RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_NUMBER)) << name;
        return r.real;
    }
    // Each row must give a number, match exactly including the sign of zero, and raise no error.
    // The checks do not stop the loop, so one run reports every failing row.
    void ExpectTable(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            RValue r = CallNumbers(c.name, c.args);
            std::string call = std::string(c.name) + "(";
            // std::to_string prints six decimals, so 1e-300 appears as 0.000000 in the label. Only
            // the message is affected; the comparison uses the full value.
            for (double a : c.args) call += std::to_string(a) + " ";
            call += ")";
            EXPECT_EQ(r.Kind(), uint32_t(VALUE_NUMBER)) << call;
            EXPECT_TRUE(SameReal(r.real, c.expected)) << call;
            EXPECT_EQ(RaisedError(), "") << call;
        }
    }
};

// Signed zeros matter here: round(-0.4) must give plain 0, while sqrt(-0.0) keeps its sign.
// 4503599627370497 is 2^52 + 1, where doubles have no fraction bits; rounding by adding 0.5 and
// flooring would turn it into 2^52 + 2. A negative base with a fractional exponent has no real
// result, so power gives NaN without an error, as does ln of a negative number.
TEST_F(MathNumbersTest, RoundingSignAndPowersGiveExactResults) {
    ExpectTable({
        // Ties go to the even neighbour; NaN and infinities pass; beyond int64 is 0.
        {"round", {0.5}, 0.0},
        {"round", {1.5}, 2.0},
        {"round", {2.5}, 2.0},
        {"round", {3.5}, 4.0},
        {"round", {-2.5}, -2.0},
        {"round", {-1.5}, -2.0},
        {"round", {-0.4}, 0.0},
        {"round", {2.6}, 3.0},
        {"round", {kNaN}, kNaN},
        {"round", {kInf}, kInf},
        {"round", {-kInf}, -kInf},
        {"round", {1e19}, 0.0},
        {"round", {-1e19}, 0.0},
        {"round", {4503599627370497.0}, 4503599627370497.0},
        {"abs", {-0.0}, 0.0},
        {"abs", {-3.25}, 3.25},
        {"abs", {kNaN}, kNaN},
        {"sign", {kNaN}, -1.0},
        {"sign", {-0.0}, 0.0},
        {"sign", {0.0}, 0.0},
        {"sign", {1e-300}, 1.0},
        {"sign", {-kInf}, -1.0},
        {"floor", {-2.5}, -3.0},
        {"floor", {1e300}, 1e300},
        {"ceil", {-2.5}, -2.0},
        {"ceil", {2.000001}, 3.0},
        {"frac", {-2.75}, -0.75},
        {"frac", {2.75}, 0.75},
        {"frac", {kInf}, 0.0},
        {"frac", {-kInf}, -0.0},
        {"frac", {kNaN}, kNaN},
        {"sqr", {-3.0}, 9.0},
        {"sqrt", {16.0}, 4.0},
        {"sqrt", {-0.0}, -0.0},
        {"power", {2.0, 10.0}, 1024.0},
        {"power", {-8.0, 1.0 / 3.0}, kNaN},
        {"exp", {0.0}, 1.0},
        {"ln", {0.0}, -kInf},
        {"ln", {-1.0}, kNaN},
        {"log10", {1000.0}, 3.0},
        // logn divides natural logarithms: not exactly 3.
        {"logn", {10.0, 1000.0}, 2.9999999999999996},
        {"logn", {2.0, 8.0}, 3.0},
        {"log2", {8.0}, std::log(8.0) / std::log(2.0)},
    });
}

TEST_F(MathNumbersTest, TrigonometryInRadiansAndDegrees) {
    ExpectTable({
        {"sin", {0.0}, 0.0},
        {"arctan2", {1.0, 0.0}, kPi / 2},  // argument 0 is y
        {"arctan2", {0.0, -1.0}, kPi},
        {"darctan2", {1.0, 1.0}, 45.0},
        {"darctan2", {-1.0, 0.0}, -90.0},
        {"darctan", {1.0}, 45.0},
        {"degtorad", {180.0}, kPi},
        {"radtodeg", {kPi}, 180.0},
        {"dcos", {0.0}, 1.0},
        {"dsin", {90.0}, 1.0},
        {"darcsin", {1.0}, 90.0},
        {"darccos", {-1.0}, 180.0},
        {"arccos", {1.0}, 0.0},
    });
    // Converting 30 or 45 degrees to radians already rounds, so the result may miss the ideal
    // value in its last bits. These two are therefore compared with a tolerance instead of
    // exactly.
    EXPECT_NEAR(N("dsin", {Num(30.0)}), 0.5, 1e-15);
    EXPECT_NEAR(N("dtan", {Num(45.0)}), 1.0, 1e-15);
}

// The accepted range is -1 - epsilon to 1 + epsilon, with epsilon at 1e-05: 1.000009 passes and
// 1.00002 raises. A value accepted beyond 1 gives the result for exactly 1, not the NaN that the
// library function would return.
TEST_F(MathNumbersTest, InverseSineAndCosineAcceptTheEpsilonBeyondOneAndRaiseOtherwise) {
    struct Row {
        const char* name;
        double x;
        double expected;  // ignored when an error is expected
        const char* error;
    };
    const Row rows[] = {
        {"arcsin", 1.000005, kPi / 2, ""},
        {"arcsin", -1.000005, -kPi / 2, ""},
        {"darcsin", 1.000009, 90.0, ""},
        {"arccos", 1.000009, 0.0, ""},
        {"darccos", -1.000009, 180.0, ""},
        {"arcsin", 1.1, 0.0, "Error in function arcsin()."},
        {"darcsin", -1.00002, 0.0, "Error in function arcsin()."},
        {"arcsin", kNaN, 0.0, "Error in function arcsin()."},
        {"arccos", 1.00002, 0.0, "Error in function arccos()."},
        {"darccos", kNaN, 0.0, "Error in function arccos()."},
        {"darccos", -kInf, 0.0, "Error in function arccos()."},
    };
    for (const Row& row : rows) {
        RValue r = CallNumbers(row.name, {row.x});
        // The degree variants raise under the radian names, so darcsin reports arcsin(). A raised
        // error still leaves a numeric result of 0 instead of undefined.
        EXPECT_EQ(RaisedError(), row.error) << row.name << "(" << row.x << ")";
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_NUMBER)) << row.name << "(" << row.x << ")";
        EXPECT_TRUE(SameReal(r.real, row.expected)) << row.name << "(" << row.x << ")";
    }
    // arcsin reads its argument in single precision: 1.0000119 is within
    // 1 + epsilon, its nearest float (1.0000119209...) is not.
    MathEpsilon = 1.1905e-5;
    // The limit is now 1.000011905. As a double, 1.0000119 lies below it; rounded to float it
    // becomes 1.0000119209 and lies above it.
    const double justBeyond = 1.0000119;
    CallNumbers("arcsin", {justBeyond});
    EXPECT_EQ(RaisedError(), "Error in function arcsin().");
    // darcsin compares the double without narrowing it, so the same argument that arcsin refuses
    // is accepted here. Moving both to one precision would change one of these two results.
    CallNumbers("darcsin", {justBeyond});
    EXPECT_EQ(RaisedError(), "");
}

// No epsilon applies to sqrt: even -1e-300 raises. Negative zero does not count as negative, as
// the rounding table shows. NaN has its own message, which unlike the other one ends without a
// full stop.
TEST_F(MathNumbersTest, SqrtOfNaNOrANegativeValueRaisesAndGivesZero) {
    for (double x : {-1.0, -kInf, -1e-300}) {
        RValue r = CallNumbers("sqrt", {x});
        EXPECT_EQ(RaisedError(), "Cannot apply sqrt to negative number.") << x;
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_NUMBER));
        EXPECT_TRUE(SameReal(r.real, 0.0));
    }
    RValue r = CallNumbers("sqrt", {kNaN});
    EXPECT_EQ(RaisedError(), "Cannot apply sqrt to NaN");
    EXPECT_TRUE(SameReal(r.real, 0.0));
}

TEST_F(MathNumbersTest, ArgumentsAreFetchedWithTheFetchersConversionsAndErrors) {
    // A string starting with a digit is converted.
    EXPECT_EQ(N("sqrt", {Str("16")}), 4.0);
    // Numeric strings and numbers can be mixed in one call: the points (0, 0) and (3, 4) are 5
    // apart.
    EXPECT_EQ(N("point_distance", {Str("0"), Num(0), Num(3), Str("4")}), 5.0);
    RValue r = Call("abs", {Str("abc")});
    EXPECT_EQ(RaisedError(), "abs argument 1 incorrect type (string) expecting a Number (ZVGR)");
    // The message counts arguments from 1, so the bad string at index 1 is reported as argument 2.
    // The whole text is matched, including the suffix, which differs between abs and lengthdir_x.
    r = Call("lengthdir_x", {Num(1), Str("x")});
    EXPECT_EQ(RaisedError(), "lengthdir_x argument 2 incorrect type (string) expecting a Number (ZVGF)");
    // irandom truncates toward zero: 2.7 draws from 0 to 2.
    std::set<double> seen;
    // Rounding 2.7 to 3 would let a 3 appear in the set. With 300 draws over three values, the
    // chance of missing one of them is far below 1e-50.
    for (int i = 0; i < 300; ++i) seen.insert(N("irandom", {Num(2.7)}));
    EXPECT_EQ(seen, (std::set<double>{0, 1, 2}));
}

TEST_F(MathNumbersTest, TooFewArgumentsLeaveTheResultUndefined) {
    // angle_difference is registered with one argument but needs two.
    for (const char* name : {"angle_difference", "clamp", "point_direction", "power", "sqrt", "chr"}) {
        RValue r = CallArgs(name, {});
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED)) << name;
    }
    // One argument meets the registered count, yet the second operand is absent. The result must
    // stay undefined instead of being computed from a value that was not passed.
    RValue r = Call("angle_difference", {Num(10)});
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED));
}

// Directions are in degrees with y growing downward, so 90 points up: lengthdir_y(10, 90) is -10,
// and a target at y + 5 lies at 270. Differences fall in -180 up to but not including 180, which
// is why 0 against 180 and 180 against 0 both give -180. For example, 10 - 350 = -340 becomes 20.
TEST_F(MathNumbersTest, GeometryInSinglePrecisionWithSnappingAndQuadrants) {
    // Some rows fix an order or a choice. Clamp with reversed limits, (5, 10, 0), gives 0 because
    // the upper limit is applied last: 5 rises to 10, then falls to 0. Median takes the sorted
    // element at index count / 2, so 1, 2, 3, 4 gives 3 and not 2.5. Lerp does not limit its
    // amount, so 2 runs past the end to 30. Normalising a zero-length vector gives NaN without an
    // error.
    ExpectTable({
        // The single-precision cosine of 60 degrees, not snapped.
        {"lengthdir_x", {1, 60}, 0.4999999701976776},
        // A tiny negative product snaps to negative zero.
        {"lengthdir_x", {10, 90}, -0.0},
        {"lengthdir_y", {10, 90}, -10.0},
        {"lengthdir_y", {10, 180}, 0.0},
        // Just beyond an integer (away from zero) snaps; just short of one stays.
        {"lengthdir_x", {10, 300}, 5.0},
        {"lengthdir_x", {10, 120}, -5.0},
        {"lengthdir_x", {10, 60}, 4.999999523162842},
        {"lengthdir_x", {10, 240}, -4.999999046325684},
        {"lengthdir_x", {10, 45}, 7.071067810058594},
        {"point_direction", {0, 0, 0, 5}, 270.0},
        {"point_direction", {0, 0, 0, -5}, 90.0},
        {"point_direction", {0, 0, -1, 0}, 180.0},
        {"point_direction", {3, 3, 3, 3}, 0.0},
        {"point_direction", {0, 0, 5, 0}, -0.0},  // straight right: the negated zero, never 360
        {"point_direction", {0, 0, 1, -1}, 45.0},
        {"point_direction", {0, 0, -1, -1}, 135.0},
        {"point_direction", {0, 0, -1, 1}, 225.0},
        {"point_direction", {0, 0, 1, 1}, 315.0},
        {"point_direction", {0, 0, 3, -4}, 53.13010025024414},
        {"point_distance", {1, 1, 4, 5}, 5.0},
        {"point_distance", {0, 0, 0.1, 0}, static_cast<double>(0.1f)},
        {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7.0},
        {"angle_difference", {0, 180}, -180.0},
        {"angle_difference", {180, 0}, -180.0},
        {"angle_difference", {10, 350}, 20.0},
        {"angle_difference", {350, 10}, -20.0},
        {"angle_difference", {725, 0}, 5.0},
        {"angle_difference", {-725, 0}, -5.0},
        {"dot_product", {1, 2, 3, 4}, 11.0},
        {"dot_product", {0.1, 0, 0.1, 0}, 0.1 * 0.1},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32.0},
        {"dot_product_normalised", {3, 0, 0, 5}, 0.0},
        {"dot_product_normalised", {2, 0, -7, 0}, -1.0},
        {"dot_product_normalised", {0, 0, 1, 1}, kNaN},
        {"dot_product_3d_normalised", {0, 0, 2, 0, 0, 9}, 1.0},
        {"dot_product_3d_normalised", {0, 0, 0, 0, 0, 9}, kNaN},
        {"clamp", {5, 10, 0}, 0.0},
        {"clamp", {5, 0, 10}, 5.0},
        {"clamp", {-5, 0, 10}, 0.0},
        {"clamp", {15, 0, 10}, 10.0},
        {"clamp", {kNaN, 0, 10}, kNaN},
        {"lerp", {10, 20, 0.25}, 12.5},
        {"lerp", {10, 20, 2}, 30.0},
        {"mean", {1, 2, 3, 4}, 2.5},
        {"mean", {}, 0.0},
        {"median", {1, 2, 3, 4}, 3.0},
        {"median", {5, 1, 3}, 3.0},
        {"median", {9, -1, 4, 4, 2, 8}, 4.0},
        {"median", {-0.5}, -0.5},
        {"median", {}, 0.0},
        {"min", {}, 0.0},
        {"max", {}, 0.0},
        {"choose", {}, 0.0},
    });
    // The British spelling's twin is registered under the American one too.
    EXPECT_TRUE(SameReal(N("dot_product_normalized", {Num(2), Num(0), Num(-7), Num(0)}), -1.0));
    // The first vector has length zero, so its normalised product is NaN, which only isnan can
    // confirm.
    EXPECT_TRUE(std::isnan(N("dot_product_3d_normalized", {Num(0), Num(0), Num(0), Num(1), Num(0), Num(0)})));
}

// With NaN present a plain less-than is no longer a valid ordering, and standard sorting and
// selection algorithms have undefined behaviour without one.
TEST_F(MathNumbersTest, MedianWithNaNsSelectsWithinTheArguments) {
    // NaNs among the values must neither crash the selection nor invent a value.
    std::vector<double> values;
    // Indices 0, 3, 6 and so on up to 39 become NaN, which mixes 14 NaNs among 26 distinct
    // numbers.
    for (int i = 0; i < 40; ++i) values.push_back(i % 3 == 0 ? kNaN : static_cast<double>(i));
    const double m = CallNumbers("median", values).real;
    bool fromArguments = std::isnan(m);
    // A NaN result is accepted as well, since NaNs are among the arguments. Any other result must
    // equal one of the inputs.
    for (double v : values) fromArguments = fromArguments || v == m;
    EXPECT_TRUE(fromArguments) << m;
    // NaNs order after every number: with one NaN of three, the middle is the larger number.
    EXPECT_EQ(CallNumbers("median", {kNaN, 7, 2}).real, 7.0);
}

TEST_F(MathNumbersTest, MinAndMaxReturnACopyOfTheChosenArgumentItself) {
    // Ties keep the earliest argument: the int32 five, not the later real one.
    RValue r = Call("max", {Num(2), I32(5), Num(5)});
    // The kind is what proves the choice, because 5 as int32 and 5 as real have the same value.
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_INT32));
    EXPECT_EQ(r.i32, 5);
    // The int64 and int32 ones tie for the minimum, and the int64 comes first.
    r = Call("min", {Num(5), I64(1), I32(1)});
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_INT64));
    // A string that starts with a digit is compared by its number and returned as the string.
    r = Call("max", {Num(3), Str("5"), Num(4)});
    ASSERT_EQ(r.Kind(), uint32_t(VALUE_STRING));
    EXPECT_STREQ(r.AsString(), "5");
    r = Call("min", {Num(3), Str("1.5"), Num(4)});
    ASSERT_EQ(r.Kind(), uint32_t(VALUE_STRING));
    EXPECT_STREQ(r.AsString(), "1.5");
    // A NaN never replaces the best; a NaN first argument stays.
    EXPECT_EQ(N("max", {Num(1), Num(kNaN), Num(3)}), 3.0);
    EXPECT_EQ(N("min", {Num(1), Num(kNaN), Num(0)}), 0.0);
    // Comparisons with NaN are false, so a NaN that starts as the best is not displaced by a later
    // number. Swapping the operands or negating the comparison would break this.
    EXPECT_TRUE(std::isnan(N("max", {Num(kNaN), Num(1), Num(2)})));
    EXPECT_TRUE(std::isnan(N("min", {Num(kNaN), Num(-1)})));
    EXPECT_EQ(N("max", {Num(-kInf), Num(-1e308)}), -1e308);
}

// Calls the entries directly with a result slot that already holds a value. Each call must release
// that value and then own its copy, which the live string count checks at the end.
TEST_F(MathNumbersTest, DirectMinMaxAndChooseReleaseWhatTheResultHeldAndCopyTheArgument) {
    const int64_t stringsBefore = RefString_LiveCount();
    {
        // The inner scope destroys every RValue before the final count, so a remaining difference
        // means a reference was leaked or released twice.
        RValue a = Str("7");
        RValue b = Num(2);
        RValue c = Num(9);
        RValue* args[] = {&a, &b, &c};
        RValue result = Str("old");
        // The entry returns the same result pointer it was given.
        EXPECT_EQ(Math_Min(&result, 3, args), &result);
        EXPECT_EQ(result.Kind(), uint32_t(VALUE_NUMBER));
        EXPECT_EQ(result.real, 2.0);
        Math_Max(&result, 3, args);
        EXPECT_EQ(result.real, 9.0);
        // A count of 2 hides the 9, leaving "7" and 2. The string wins by its numeric value and is
        // returned as a string.
        Math_Max(&result, 2, args);
        ASSERT_EQ(result.Kind(), uint32_t(VALUE_STRING));
        EXPECT_EQ(result.str, a.str);  // the same string record, shared
        // The result may be one of the arguments.
        RValue* self[] = {&result, &b};
        // The result is also the first argument and wins the comparison. Releasing the result
        // before copying the chosen argument would destroy the value about to be copied.
        Math_Max(&result, 2, self);
        ASSERT_EQ(result.Kind(), uint32_t(VALUE_STRING));
        EXPECT_STREQ(result.AsString(), "7");
        // With no arguments the result becomes a real 0, replacing the string it held.
        Math_Min(&result, 0, args);
        EXPECT_EQ(result.Kind(), uint32_t(VALUE_NUMBER));
        EXPECT_EQ(result.real, 0.0);
        result = Str("old");
        // With a count of 1 the remainder is 0 for whatever number is drawn, so the outcome is
        // certain without a seed. The pointer starts at the second argument, hence 2.
        Math_Choose(&result, 1, &args[1]);
        EXPECT_EQ(result.Kind(), uint32_t(VALUE_NUMBER));
        EXPECT_EQ(result.real, 2.0);
    }
    EXPECT_EQ(RefString_LiveCount(), stringsBefore);
}

// The direct entries and the builtins must agree to the bit, including the sign of zero, or
// compiled code would behave differently from a call by name.
TEST_F(MathNumbersTest, DirectEntriesMatchTheirBuiltins) {
    for (float len : {-3.5f, 0.0f, 1.0f, 10.0f, 123.25f}) {
        // Steps of 15 degrees from -360 to 720 cover the axes, the quadrants, and angles outside
        // one turn, where snapping and wrapping matter.
        for (int dir = -360; dir <= 720; dir += 15) {
            const float d = static_cast<float>(dir);
            EXPECT_TRUE(SameReal(Math_LengthdirX(len, d), N("lengthdir_x", {Num(len), Num(d)}))) << len << " " << d;
            EXPECT_TRUE(SameReal(Math_LengthdirY(len, d), N("lengthdir_y", {Num(len), Num(d)}))) << len << " " << d;
            // The values are computed as floats first. Widening a float to double loses nothing,
            // so both paths start from the same single-precision inputs.
            const float x = len * 0.5f, y = d / 7.0f;
            EXPECT_TRUE(SameReal(Math_PointDirection(1.0f, 2.0f, x, y),
                                 N("point_direction", {Num(1), Num(2), Num(x), Num(y)})));
        }
    }
    for (double x : {-2.5, -0.0, 0.0, 3.0, kNaN, -kInf}) {
        EXPECT_TRUE(SameReal(Math_Abs(x), N("abs", {Num(x)})));
        EXPECT_TRUE(SameReal(Math_Sign(x), N("sign", {Num(x)})));
        EXPECT_TRUE(SameReal(Math_DegToRad(x), N("degtorad", {Num(x)})));
    }
    Random_SetSeed(99);
    // The declarators are evaluated left to right, so r1 takes the first draw and r2 the next. The
    // builtins must be called in that same order after reseeding.
    const double r1 = Math_Random(10), r2 = Math_RandomRange(-5, 5);
    Random_SetSeed(99);
    EXPECT_EQ(r1, N("random", {Num(10)}));
    EXPECT_EQ(r2, N("random_range", {Num(-5), Num(5)}));
}

TEST_F(MathNumbersTest, EpsilonIsOneValueWithTheComparisonTolerance) {
    // The checks start from the default epsilon, so this must run before the first change below.
    EXPECT_EQ(N("math_get_epsilon", {}), 1e-05);
    struct Row {
        double argument;
        double after;
    };
    // The order of rows matters. Zero, negative values, NaN and exactly 1 store 1e-11, whereas 2.0
    // leaves the stored value alone, so the last row expects the 0.999 set just before it.
    const Row rows[] = {
        {0.25, 0.25}, {0.0, 1e-11}, {-0.0, 1e-11}, {1.0, 1e-11}, {-0.5, 1e-11}, {kNaN, 1e-11}, {0.999, 0.999},
        {2.0, 0.999},
    };
    for (const Row& row : rows) {
        RValue r = CallNumbers("math_set_epsilon", {row.argument});
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED)) << row.argument;
        EXPECT_EQ(RaisedError(), "") << row.argument;
        EXPECT_EQ(N("math_get_epsilon", {}), row.after) << row.argument;
    }
    // Setting it through the builtin changes value comparison, and the other way round.
    CallNumbers("math_set_epsilon", {0.5});
    EXPECT_EQ(Math_Epsilon, 0.5);
    // Comparing addresses proves that both names refer to one object, not to two copies that
    // happen to agree.
    EXPECT_EQ(&Math_Epsilon, &MathEpsilon);
    // The values differ by 0.4, which is inside an epsilon of 0.5 and outside one of 0.1.
    RValue one = Num(1.0), almost = Num(1.4);
    EXPECT_TRUE(RValue_Equals(one, almost));
    MathEpsilon = 0.1;
    EXPECT_FALSE(RValue_Equals(one, almost));
    EXPECT_EQ(N("math_get_epsilon", {}), 0.1);
    // The inverse sine's range follows it too.
    EXPECT_TRUE(SameReal(N("darcsin", {Num(1.05)}), 90.0));
    // 1.05 is within 1 + 0.1 and so raises nothing; under the default epsilon it would be refused.
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(MathNumbersTest, ASeedReproducesTheSequenceOfEveryRandomBuiltin) {
    // The five builtins are interleaved, so the sequence repeats only if they all draw from the
    // seeded generator and use the same number of draws each time. Every push_back is its own
    // statement, which fixes the call order.
    const auto draws = [this](double seed) {
        Call("random_set_seed", {Num(seed)});
        std::vector<double> out;
        for (int i = 0; i < 5; ++i) {
            out.push_back(N("random", {Num(100)}));
            out.push_back(N("random_range", {Num(-1), Num(1)}));
            out.push_back(N("irandom", {Num(1000)}));
            out.push_back(N("irandom_range", {Num(-50), Num(50)}));
            out.push_back(N("choose", {Num(1), Num(2), Num(3), Num(4), Num(5)}));
        }
        return out;
    };
    const std::vector<double> first = draws(12345);
    EXPECT_EQ(draws(12345), first);
    EXPECT_NE(draws(12346), first);

    RValue r = Call("random_set_seed", {Num(-1)});
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(r.real, 0.0);
    // The seed is kept as an unsigned 32-bit value, so -1 reads back as 2^32 - 1.
    EXPECT_EQ(N("random_get_seed", {}), 4294967295.0);
    Call("random_set_seed", {Num(77)});
    EXPECT_EQ(N("random_get_seed", {}), 77.0);
}

TEST_F(MathNumbersTest, RandomBuiltinsDrawFromTheGeneratorInTheirOrder) {
    // irandom: two draws, low word first, bit 63 cleared, modulo n + 1.
    const auto int64Draw = []() {
        // The two words are drawn in separate statements because C++ does not fix the evaluation
        // order of calls inside one expression. Swapping them would give a different value for the
        // same seed.
        const uint64_t lo = Random_Next();
        const uint64_t hi = Random_Next();
        return static_cast<int64_t>(((hi << 32) | lo) & 0x7FFFFFFFFFFFFFFFull);
    };
    for (int64_t n : {int64_t{6}, int64_t{1000000007}, int64_t{-9}, int64_t{0}}) {
        Random_SetSeed(4242);
        const int64_t v = int64Draw();
        // Both signs include n itself. For 6 the modulus is 7, giving 0 to 6; for -9 it is 10 and
        // the remainder is negated, giving -9 to 0. For 0 the modulus is 1, so the result is 0.
        const int64_t bound = n >= 0 ? n + 1 : -(n - 1);
        const int64_t expected = n >= 0 ? v % bound : -(v % bound);
        Random_SetSeed(4242);
        EXPECT_EQ(N("irandom", {I64(n)}), static_cast<double>(expected)) << n;
    }
    Random_SetSeed(4242);
    const int64_t v = int64Draw();
    Random_SetSeed(4242);
    // Reversed bounds are put in order first: the lower end is 10, and 30 - 10 + 1 = 21 values
    // make both ends reachable.
    EXPECT_EQ(N("irandom_range", {Num(30), Num(10)}), static_cast<double>(10 + v % 21));
    // choose: the next 32-bit value modulo the count.
    Random_SetSeed(5);
    const uint32_t next = Random_Next();
    Random_SetSeed(5);
    // The arguments run from 10 to 16, so the returned value minus 10 is the chosen index.
    EXPECT_EQ(N("choose", {Num(10), Num(11), Num(12), Num(13), Num(14), Num(15), Num(16)}),
              10.0 + static_cast<double>(next % 7));
    // random: one draw scaled; random_range takes the same draw from the lower end.
    Random_SetSeed(8);
    const double unit = Random_Real(1.0);
    Random_SetSeed(8);
    EXPECT_EQ(N("random", {Num(-4)}), unit * -4);
    Random_SetSeed(8);
    // The lower end is 3 and the width 6, although the larger bound is passed first. Equality is
    // exact, so the arithmetic must match this form.
    EXPECT_EQ(N("random_range", {Num(9), Num(3)}), 3 + unit * 6);
}

TEST_F(MathNumbersTest, RandomRangesAndBounds) {
    // Sets collect the distinct values seen. With 400 draws over four values, missing one by
    // chance is practically impossible, so set equality checks both the limits and that each value
    // is reachable.
    std::set<double> irandomNegative, irandomRange;
    for (int i = 0; i < 400; ++i) {
        EXPECT_EQ(N("irandom", {Num(0)}), 0.0);
        irandomNegative.insert(N("irandom", {Num(-3)}));
        irandomRange.insert(N("irandom_range", {Num(5), Num(2)}));
        const double r = N("random", {Num(-2)});
        // The unit draw can be 0 but not 1, so a negative bound mirrors the interval: 0 is
        // possible and -2 is not.
        EXPECT_TRUE(r <= 0.0 && r > -2.0) << r;
        const double rr = N("random_range", {Num(7), Num(-1)});
        EXPECT_TRUE(rr >= -1.0 && rr < 7.0) << rr;
        EXPECT_EQ(N("random_range", {Num(4), Num(4)}), 4.0);
        EXPECT_EQ(N("irandom_range", {Num(-8), Num(-8)}), -8.0);
    }
    EXPECT_EQ(irandomNegative, (std::set<double>{-3, -2, -1, 0}));
    EXPECT_EQ(irandomRange, (std::set<double>{2, 3, 4, 5}));
    // The extremes of the 64-bit range stay within their bounds and keep their sign.
    const int64_t big = std::numeric_limits<int64_t>::max();
    const int64_t small = std::numeric_limits<int64_t>::min();
    for (int i = 0; i < 50; ++i) {
        EXPECT_GE(N("irandom", {I64(big)}), 0.0);
        EXPECT_LE(N("irandom", {I64(small)}), 0.0);
        const double full = N("irandom_range", {I64(small), I64(big)});
        // The upper check allows 2^63 because the largest int64 rounds up to that when converted
        // to double.
        EXPECT_TRUE(full >= -9223372036854775808.0 && full <= 9223372036854775808.0);
        const double top = N("irandom_range", {I64(big - 1), I64(big)});
        EXPECT_GE(top, 9223372036854775806.0);
        EXPECT_EQ(Random_Int64(0), 0);
        EXPECT_LE(Random_Int64(-5), 0);
        // Unlike irandom, Random_Int64 excludes its bound: -5 gives -4 to 0.
        EXPECT_GT(Random_Int64(-5), -5);
    }
}

TEST_F(MathNumbersTest, RandomizeSeedsFromTheClockAndReturnsTheSeed) {
    ManualClock clock;
    // Each target time below has Clock_StartMicros subtracted, so that the time the seed is made
    // from equals the target whatever the start was.
    Clock_SetSource(&clock);
    // t = 0x1_12345678: (1 + 0x12345678) ^ 0x1234 ^ 0x56780000.
    clock.Set(static_cast<int64_t>(0x112345678ll) - Clock_StartMicros());
    RValue r = Call("randomize");
    EXPECT_EQ(r.Kind(), uint32_t(VALUE_NUMBER));
    // Traced through: 1 + 0x12345678 = 0x12345679, xor 0x1234 gives 0x1234444D, and xor 0x56780000
    // gives 0x444C444D.
    EXPECT_EQ(r.real, static_cast<double>(0x444C444Du));
    EXPECT_EQ(N("random_get_seed", {}), static_cast<double>(0x444C444Du));
    // randomise is the same builtin; a later clock gives another seed.
    clock.Set(static_cast<int64_t>(0x7FFFFFFF00010002ll) - Clock_StartMicros());
    // (0x7FFFFFFF + 0x00010002) ^ 0x0001 ^ 0x00020000 wraps in 32 bits.
    EXPECT_EQ(N("randomise", {}), static_cast<double>(((0x7FFFFFFFu + 0x00010002u) ^ 0x0001u) ^ 0x00020000u));
}

TEST_F(MathNumbersTest, AReadOnlySeedRefusesToChange) {
    // The seed must be set before the flag goes up, so that 31 is a known value to find unchanged
    // afterwards.
    Call("random_set_seed", {Num(31)});
    RandomSeedReadOnly = true;
    struct Attempt {
        const char* name;
        bool takesSeed;
    };
    for (const Attempt& a : {Attempt{"random_set_seed", true}, Attempt{"randomize", false},
                             Attempt{"randomise", false}}) {
        RValue r = a.takesSeed ? Call(a.name, {Num(99)}) : Call(a.name);
        EXPECT_EQ(RaisedError(), "The random number seed is set to be read-only") << a.name;
        EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED)) << a.name;
        // Reading the seed stays allowed while it is read-only, and the refused call must not have
        // altered it.
        EXPECT_EQ(N("random_get_seed", {}), 31.0) << a.name;
    }
    RandomSeedReadOnly = false;
    // Clearing the flag is enough to make seeding work again.
    Call("random_set_seed", {Num(32)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(N("random_get_seed", {}), 32.0);
}

// Both directions work on raw bits with little validation. For example, 0x20AC splits into 2, 0x02
// and 0x2C, which with their marker bits become E2 82 AC.
TEST_F(MathNumbersTest, CharacterCodesEncodeAndDecodeUtf8) {
    struct Row {
        const char* name;
        RValue arg;
        std::string bytes;
    };
    // Code 0 gives an empty string because the zero byte is the terminator. ansi_char keeps only
    // the low byte: 321 is 256 + 65 and gives A, while 256 leaves 0 and so gives an empty string.
    const Row rows[] = {
        {"chr", Num(65), "A"},
        {"chr", Num(0), ""},
        {"chr", Num(0xE9), "\xC3\xA9"},
        {"chr", Num(0x20AC), "\xE2\x82\xAC"},
        {"chr", Num(0x1F600), "\xF0\x9F\x98\x80"},
        {"chr", Num(0xD800), "\xED\xA0\x80"},          // surrogates are encoded, not refused
        {"chr", Num(0x7FFFFFFF), "\xF7\xBF\xBF\xBF"},  // beyond U+10FFFF: the masks decide
        {"chr", Num(-1), "\xF7\xBF\xBF\xBF"},          // negative codes take the four-byte form
        {"chr", Num(65.9), "A"},
        {"ansi_char", Num(321), "A"},
        {"ansi_char", Num(0xE9), "\xE9"},
        {"ansi_char", Num(256), ""},
        {"ansi_char", Num(0), ""},
    };
    for (const Row& row : rows) {
        RValue r = CallArgs(row.name, {row.arg});
        // An ASSERT is used because reading the text below makes sense only for a string result.
        ASSERT_EQ(r.Kind(), uint32_t(VALUE_STRING)) << row.name << " " << row.arg.real;
        EXPECT_EQ(std::string(r.AsString()), row.bytes) << row.name << " " << row.arg.real;
    }
    struct OrdRow {
        RValue text;
        double code;
    };
    // The C3 41 row gives (3 << 6) | 1 = 193. Its literal is split in two because a hex escape
    // would otherwise absorb the A as another digit. The number 65 becomes the text "65", whose
    // first character is '6'.
    const OrdRow ords[] = {
        {Str(""), 0},
        {Str("A"), 65},
        {Str("\xE2\x82\xAC!"), 0x20AC},
        {Str("\xF0\x9F\x98\x80"), 0x1F600},
        {Str(("\xC3" "A")), ((0xC3 & 0x1F) << 6) | ('A' & 0x3F)},  // continuation bits are not verified
        {Str("\xE2\x82"), 0xE2},  // cut short by the terminator: its first byte, nothing read past it
        {Str("\xF0"), 0xF0},
        {Str("\x80"), 0x80},
        {Num(65), '6'},  // a number is made into its text first
    };
    for (const OrdRow& o : ords) {
        EXPECT_EQ(N("ord", {o.text}), o.code) << (o.text.Kind() == VALUE_STRING ? o.text.AsString() : "number");
    }
    // Every code chr makes below U+10000 (surrogates excepted) comes back through ord.
    for (int32_t c = 1; c < 0x10000; c += 97) {
        // The step of 97 samples one-, two- and three-byte codes. The range D800 to DFFF is left
        // out of the round trip, even though chr does encode it.
        if (c >= 0xD800 && c < 0xE000) continue;
        RValue s = Call("chr", {Num(c)});
        EXPECT_EQ(N("ord", {s}), static_cast<double>(c)) << c;
    }
}

}  // namespace

}  // namespace MathNumbers_test
