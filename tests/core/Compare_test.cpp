// Comparison of values: the pair table with its number tolerance, integer and
// single-precision rules, the unordered result for undefined, arrays, unset
// operands and string conversions; the compiled scripts' tests; and the
// language-level family, checked against Node's ==, === and < when node is
// installed.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Compare.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Error.h"
#include "support/Values.h"

namespace Compare_test {

namespace {

using testvalues::kInf, testvalues::kNaN, testvalues::Kind, testvalues::Num, testvalues::Bool,
      testvalues::I32, testvalues::I64, testvalues::Ref, testvalues::Str, testvalues::Undef, testvalues::Ptr,
      testvalues::StructOf, testvalues::ArrayOf;

RValue Null() { return Kind(VALUE_NULL); }

// Reads the payload member that matches the kind: bools keep a double in real, and refs keep an
// index in i32. Kinds without their own case print only the kind number. Long text is cut to fit
// the buffer.
std::string Describe(const RValue& v) {
    char buf[96];
    switch (v.Kind()) {
    case VALUE_NUMBER: std::snprintf(buf, sizeof buf, "number %.17g", v.real); break;
    case VALUE_BOOL: std::snprintf(buf, sizeof buf, "bool %g", v.real); break;
    case VALUE_INT32: std::snprintf(buf, sizeof buf, "int32 %d", v.i32); break;
    case VALUE_INT64: std::snprintf(buf, sizeof buf, "int64 %lld", static_cast<long long>(v.i64)); break;
    case VALUE_REF: std::snprintf(buf, sizeof buf, "ref %d", v.i32); break;
    // A string value may have no record or no text. The check avoids handing a null pointer to %s,
    // which is undefined.
    case VALUE_STRING: std::snprintf(buf, sizeof buf, "string '%s'", v.str && v.str->text ? v.str->text : "<missing>"); break;
    default: std::snprintf(buf, sizeof buf, "kind %u", v.Kind()); break;
    }
    return buf;
}

// Each test starts from the same tolerance and error state, and ends with a check that it released
// as many string records as it created.
class CompareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests here raise reports on purpose and then read Error_RaisedCount and
        // Error_LastRaised, so both must keep working while suppression is on.
        Error_SetSuppressed(true);
        MathEpsilon = 1e-05;
        // The baseline is taken per test, so string records that already exist elsewhere do not
        // count as leaks.
        stringsBefore_ = RefString_LiveCount();
    }
    void TearDown() override {
        // MathEpsilon is a global that some tests change and leave changed
        // (NumberRuleWithTolerance ends with it at 0), so it is put back even after a failed
        // assertion.
        MathEpsilon = 1e-05;
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        // Locals of the test body are already destroyed when TearDown runs. The arrays must go
        // before the count is compared, since any strings they still held would show up as leaks.
        for (RefDynamicArrayOfRValue* a : arrays_) delete a;
        EXPECT_EQ(RefString_LiveCount(), stringsBefore_) << "string records leaked or freed twice";
    }
    // The fixture owns the array. The returned pointer is borrowed, must not be deleted by the
    // test and stays valid until TearDown.
    RefDynamicArrayOfRValue* NewArray(int n) {
        arrays_.push_back(Array_Create(n));
        return arrays_.back();
    }
    std::vector<RefDynamicArrayOfRValue*> arrays_;
    int64_t stringsBefore_ = 0;
};

struct PairCase {
    RValue lhs;
    RValue rhs;
    // The expected return of RValue_Compare: 0 for equal, -1 or 1 for the two orders or for
    // unequal, and -2 for unordered.
    int result;
};

// Compares each pair with the tolerance that MathEpsilon holds at the time of the call, so a test
// sets it first. Pairs that raise a report do not belong here: a changed count fails the check
// even when the result is right.
void CheckPairs(const std::vector<PairCase>& cases, int mode) {
    for (const PairCase& c : cases) {
        const int before = Error_RaisedCount();
        EXPECT_EQ(RValue_Compare(&c.lhs, &c.rhs, MathEpsilon, mode), c.result)
            << Describe(c.lhs) << " vs " << Describe(c.rhs) << " mode " << mode;
        EXPECT_EQ(Error_RaisedCount(), before)
            << Describe(c.lhs) << " vs " << Describe(c.rhs) << " reported " << Error_LastRaised();
    }
}

// The table runs in both modes because these pairs must give the same result whether the caller
// wants equality or order.
TEST_F(CompareTest, NumberRuleWithTolerance) {
    std::vector<PairCase> cases;
    // 0.1 + 0.2 is 0.30000000000000004 in doubles. The gap of about 5.6e-17 is far below the
    // tolerance of 1e-05, so the two count as equal.
    cases.push_back({Num(0.1 + 0.2), Num(0.3), 0});
    // The gap of 2e-05 lies outside the tolerance and keeps its order, while the gap of 9e-06 two
    // rows down lies inside and gives 0.
    cases.push_back({Num(1), Num(1.00002), -1});
    cases.push_back({Num(1.00002), Num(1), 1});
    cases.push_back({Num(1), Num(1.000009), 0});
    // Infinity minus infinity is NaN, so a tolerance check on the difference alone could not find
    // these equal.
    cases.push_back({Num(kInf), Num(kInf), 0});
    cases.push_back({Num(-kInf), Num(-kInf), 0});
    cases.push_back({Num(kInf), Num(-kInf), 1});
    cases.push_back({Num(-kInf), Num(kInf), -1});
    // NaN gives 1 on either side, even against itself. Swapping the operands therefore does not
    // flip the sign, and 1 does not prove that the left value is greater.
    cases.push_back({Num(kNaN), Num(kNaN), 1});
    cases.push_back({Num(kNaN), Num(0), 1});
    cases.push_back({Num(0), Num(kNaN), 1});
    cases.push_back({Num(kInf), Num(kNaN), 1});
    cases.push_back({Bool(1), Num(1), 0});
    cases.push_back({Num(0.5), Bool(1), -1});
    cases.push_back({Bool(0), Bool(1), -1});
    // Single precision against int32 and refs.
    cases.push_back({Num(16777217), I32(16777216), 0});
    // 16777217 is 2^24 + 1, which a float cannot hold. It rounds to 16777216 and so equals the
    // int32, while the int64 rows below keep the difference.
    cases.push_back({I32(16777216), Num(16777217), 0});
    cases.push_back({Num(5), I32(5), 0});
    cases.push_back({Num(5.5), I32(5), 1});
    cases.push_back({Num(7), Ref(7), 0});
    cases.push_back({Ref(7), Num(8), -1});
    // Doubles against int64.
    cases.push_back({Num(16777217), I64(16777216), 1});
    cases.push_back({I64(-3), Num(-2.5), -1});
    CheckPairs(cases, COMPARE_EQUALITY);
    CheckPairs(cases, COMPARE_ORDERING);

    // With a tolerance of 0.5, the gap of 0.4 is equal and the gap of 0.6 is not.
    MathEpsilon = 0.5;
    CheckPairs({{Num(1), Num(1.4), 0}, {Num(1), Num(1.6), -1}}, COMPARE_EQUALITY);
    // With no tolerance the rounding error of 0.1 + 0.2 becomes visible, and the sum is greater
    // than 0.3.
    MathEpsilon = 0;
    CheckPairs({{Num(0.1 + 0.2), Num(0.3), 1}}, COMPARE_EQUALITY);
}

// The accessors and the global are one piece of state, and RValue_EqualsInt takes its tolerance
// from there: 1.2 equals 1 while the tolerance is 0.25, and stops doing so at 1e-05.
TEST_F(CompareTest, EpsilonAccessors) {
    EXPECT_EQ(math_get_epsilon(), 1e-05);
    math_set_epsilon(0.25);
    EXPECT_EQ(MathEpsilon, 0.25);
    EXPECT_EQ(math_get_epsilon(), 0.25);
    EXPECT_TRUE(RValue_EqualsInt(Num(1.2), 1));
    math_set_epsilon(1e-05);
    EXPECT_FALSE(RValue_EqualsInt(Num(1.2), 1));
}

TEST_F(CompareTest, IntegerRules) {
    std::vector<PairCase> cases;
    // INT32_MIN - 1 does not fit in 32 bits, so the sign of a subtraction could not give this
    // result. The extreme int32 and int64 rows require a real comparison.
    cases.push_back({I32(INT32_MIN), I32(1), -1});
    cases.push_back({I32(INT32_MAX), I32(INT32_MIN), 1});
    cases.push_back({I32(4), I32(4), 0});
    cases.push_back({I64(INT64_MIN), I64(INT64_MAX), -1});
    cases.push_back({I64(INT64_MAX), I64(INT64_MAX - 1), 1});
    // The int32 is widened with its sign, so -1 stays -1 in 64 bits.
    cases.push_back({I32(-1), I64(-1), 0});
    // 4294967296 is 2^32, whose low 32 bits are 0. Narrowing the int64 to the other side's width
    // would wrongly make this pair equal.
    cases.push_back({I64(4294967296LL), I32(0), 1});
    cases.push_back({Ref(5), I64(5), 0});
    // A ref and an int32 give 1 in both orders although both hold 5. A ref does compare by value
    // with an int64, as the row above shows, and with another ref.
    cases.push_back({I32(5), Ref(5), 1});
    cases.push_back({Ref(5), I32(5), 1});
    cases.push_back({Ref(3), Ref(3), 0});
    cases.push_back({Ref(3), Ref(4), -1});
    // Bools are truncated to integers against integers.
    cases.push_back({Bool(1.9), I32(1), 0});
    cases.push_back({I32(2), Bool(2.5), 0});
    cases.push_back({Bool(1), I64(2), -1});
    // The payload 0.7 truncates to 0, so a bool with a nonzero payload can equal the integer 0.
    cases.push_back({I64(0), Bool(0.7), 0});
    cases.push_back({Bool(1), Ref(1), 0});
    CheckPairs(cases, COMPARE_ORDERING);
}

TEST_F(CompareTest, StringsAgainstStringsAndConvertedKinds) {
    std::vector<PairCase> cases;
    cases.push_back({Str("b"), Str("a"), 1});
    cases.push_back({Str("a"), Str("ab"), -1});
    cases.push_back({Str("abc"), Str("abc"), 0});
    cases.push_back({Str("\xc3\xa9"), Str("z"), 1});  // unsigned bytes
    // A string value with no text equals the empty string, yet against "a" it gives 1 from either
    // side, so it has no consistent place in an ordering.
    cases.push_back({Kind(VALUE_STRING), Str(""), 0});
    cases.push_back({Str(""), Kind(VALUE_STRING), 0});
    cases.push_back({Kind(VALUE_STRING), Kind(VALUE_STRING), 0});
    cases.push_back({Kind(VALUE_STRING), Str("a"), 1});
    cases.push_back({Str("a"), Kind(VALUE_STRING), 1});
    cases.push_back({Num(12), Str("12"), 0});
    cases.push_back({Str("12.5"), Num(12), 1});
    cases.push_back({Num(3), Str("4"), -1});
    cases.push_back({Str("7"), I32(7), 0});
    cases.push_back({I32(8), Str("7"), 1});
    // 4294967303 is 2^32 + 7, so its low 32 bits are 7. The int64 row below uses a value above
    // 2^32 to show that there the full width is kept.
    cases.push_back({Str("4294967303"), I32(7), 0});  // the low 32 bits
    cases.push_back({Ref(9), Str("9"), 0});
    cases.push_back({Str("9000000000"), I64(9000000000LL), 0});
    cases.push_back({I64(-1), Str("0"), -1});
    cases.push_back({Bool(1), Str("true"), 0});
    // The words true and false are read without regard to case, so this compares 0 with 1.
    cases.push_back({Str("FALSE"), Bool(1), -1});
    // Numeric text becomes a truth value: 0.7 is nonzero and so equals true, instead of being
    // truncated to 0.
    cases.push_back({Str("0.7"), Bool(1), 0});
    CheckPairs(cases, COMPARE_ORDERING);

    // Failed conversions: unequal, silent in equality mode.
    std::vector<PairCase> failing;
    // A failed conversion gives 1 whichever side the string is on. The empty string counts as a
    // failure too, unlike in JS_AbstractEquals, where it equals 0.
    failing.push_back({Str("abc"), Num(1), 1});
    failing.push_back({Num(1), Str("abc"), 1});
    failing.push_back({Str("yes"), Bool(1), 1});
    failing.push_back({I32(0), Str("zero"), 1});
    failing.push_back({Str(""), I64(0), 1});
    CheckPairs(failing, COMPARE_EQUALITY);

    // Ordering mode gives the same result but raises one report per comparison, so CheckPairs,
    // which demands none, cannot be used.
    for (const PairCase& c : failing) {
        const int before = Error_RaisedCount();
        EXPECT_EQ(RValue_Compare(&c.lhs, &c.rhs, MathEpsilon, COMPARE_ORDERING), 1);
        EXPECT_EQ(Error_RaisedCount() - before, 1) << Describe(c.lhs) << " vs " << Describe(c.rhs);
    }
    RValue abc = Str("abc");
    RValue one = Num(1);
    // This pair is compared again because the loop ended on a different one, and Error_LastRaised
    // keeps only the latest text.
    RValue_Compare(&abc, &one, MathEpsilon, COMPARE_ORDERING);
    EXPECT_STREQ(Error_LastRaised(), "unable to convert string \"abc\" to float");
}

TEST_F(CompareTest, AddressesArraysUndefinedAndOtherPairs) {
    ZVObjectBase* s1 = Struct_Create(nullptr);
    ZVObjectBase* s2 = Struct_Create(nullptr);
    // The allocator may place the two structs in either order, so they are sorted by address
    // before any expected sign is written down.
    ZVObjectBase* lo = s1 < s2 ? s1 : s2;
    ZVObjectBase* hi = s1 < s2 ? s2 : s1;
    // Only the addresses are used. Elements of one array are certain to have rising addresses.
    int cells[2];
    RefDynamicArrayOfRValue* a = NewArray(2);
    // Despite its name this is a separate array of the same length, used to show that arrays
    // compare by identity and not by content.
    RefDynamicArrayOfRValue* copy = NewArray(2);

    std::vector<PairCase> cases;
    cases.push_back({StructOf(lo), StructOf(lo), 0});
    cases.push_back({StructOf(lo), StructOf(hi), 1});  // lower address first: 1
    cases.push_back({StructOf(hi), StructOf(lo), -1});
    cases.push_back({Ptr(&cells[0]), Ptr(&cells[1]), 1});
    cases.push_back({Ptr(&cells[1]), Ptr(&cells[0]), -1});
    cases.push_back({Ptr(nullptr), Ptr(nullptr), 0});
    cases.push_back({ArrayOf(a), ArrayOf(a), 0});
    cases.push_back({ArrayOf(a), ArrayOf(copy), 1});
    cases.push_back({ArrayOf(copy), ArrayOf(a), 1});
    // Two array values without an array behind them are unequal to each other, yet either one
    // equals undefined. An array value that has an array does not.
    cases.push_back({Kind(VALUE_ARRAY), Kind(VALUE_ARRAY), 1});
    cases.push_back({ArrayOf(a), Undef(), 1});
    cases.push_back({Kind(VALUE_ARRAY), Undef(), 0});
    cases.push_back({Undef(), ArrayOf(a), 1});
    cases.push_back({Undef(), Kind(VALUE_ARRAY), 0});
    cases.push_back({Undef(), Undef(), 0});
    // Undefined against these kinds gives -2 in both orders. The separate code lets callers tell
    // "no order" from "less", which a plain -1 would hide.
    for (const RValue& partner : {Num(0), I32(0), I64(0), Bool(0), Ref(0), StructOf(lo)}) {
        cases.push_back({Undef(), partner, -2});
        cases.push_back({partner, Undef(), -2});
    }
    // Every other pair: -1 when the left is a number, else 1.
    cases.push_back({Num(1), StructOf(lo), -1});
    cases.push_back({StructOf(lo), Num(1), 1});
    cases.push_back({Num(1), Ptr(nullptr), -1});
    cases.push_back({Num(1), Null(), -1});
    cases.push_back({Null(), Num(1), 1});
    cases.push_back({Null(), Null(), 1});
    cases.push_back({Str("x"), ArrayOf(a), 1});
    cases.push_back({ArrayOf(a), Str("x"), 1});
    cases.push_back({Str("x"), Undef(), 1});
    cases.push_back({Undef(), Str("x"), 1});
    cases.push_back({Str("x"), StructOf(lo), 1});
    // Against a string, undefined or a pointer, an unset value gives 1 with no report. The kinds
    // for which it does raise one are covered in ArrayUseAndUnsetReports.
    cases.push_back({Kind(VALUE_UNSET), Str("x"), 1});
    cases.push_back({Kind(VALUE_UNSET), Undef(), 1});
    cases.push_back({Ptr(nullptr), Kind(VALUE_UNSET), 1});
    cases.push_back({Kind(VALUE_VEC3), Num(1), 1});
    CheckPairs(cases, COMPARE_ORDERING);
}

// Both orders of each pair are compared, because the report must not depend on which side holds
// the array or the unset value.
TEST_F(CompareTest, ArrayUseAndUnsetReports) {
    RefDynamicArrayOfRValue* a = NewArray(1);
    ZVObjectBase* s = Struct_Create(nullptr);
    for (const RValue& partner : {Num(1), I32(1), I64(1), Bool(1), Ref(1), StructOf(s)}) {
        const RValue arr = ArrayOf(a);
        int before = Error_RaisedCount();
        EXPECT_EQ(RValue_Compare(&arr, &partner, MathEpsilon, COMPARE_EQUALITY), 1);
        EXPECT_EQ(RValue_Compare(&partner, &arr, MathEpsilon, COMPARE_EQUALITY), 1);
        EXPECT_EQ(Error_RaisedCount(), before) << "equality mode reports no array use";
        EXPECT_EQ(RValue_Compare(&arr, &partner, MathEpsilon, COMPARE_ORDERING), 1);
        EXPECT_EQ(RValue_Compare(&partner, &arr, MathEpsilon, COMPARE_ORDERING), 1);
        // Two ordering comparisons were made since the count was read, and each must raise exactly
        // one report.
        EXPECT_EQ(Error_RaisedCount() - before, 2);
        EXPECT_STREQ(Error_LastRaised(), "Illegal array use");
    }
    const RValue unset;
    // An unset operand gives 0, the same result as equal, so only the report tells the two apart.
    // It is raised in equality mode as well, and even when both sides are unset.
    for (const RValue& partner : {Num(1), ArrayOf(a), StructOf(s), I32(1), I64(1), Bool(1), Ref(1), RValue()}) {
        for (int mode : {COMPARE_EQUALITY, COMPARE_ORDERING}) {
            int before = Error_RaisedCount();
            EXPECT_EQ(RValue_Compare(&unset, &partner, MathEpsilon, mode), 0);
            EXPECT_EQ(RValue_Compare(&partner, &unset, MathEpsilon, mode), 0);
            EXPECT_EQ(Error_RaisedCount() - before, 2) << Describe(partner);
            EXPECT_STREQ(Error_LastRaised(), "Cannot compare unset variables");
        }
    }
}

TEST_F(CompareTest, CompiledScriptTests) {
    const RValue undef = Undef();
    // Unordered: every ordering test is false, equality false.
    EXPECT_FALSE(RValue_LessInt(undef, 0));
    // The comparison behind this yields -2, which is negative. A helper that only checked for a
    // result of 0 or less would answer true, so the unordered code has to be excluded.
    EXPECT_FALSE(RValue_LessEqualInt(undef, 0));
    EXPECT_FALSE(RValue_GreaterInt(undef, 0));
    EXPECT_FALSE(RValue_GreaterEqualInt(undef, 0));
    EXPECT_FALSE(RValue_GreaterReal(undef, 0));
    EXPECT_FALSE(RValue_LessInt64(undef, 0));
    // This helper and RValue_GreaterInt64Zero have their right operand built in: 5 here and 0 in
    // the next one.
    EXPECT_FALSE(RValue_LessEqualInt64Five(undef));
    EXPECT_FALSE(RValue_GreaterInt64Zero(undef));
    EXPECT_FALSE(RValue_EqualsInt(undef, 0));
    // Not-equal is the exact opposite of equal, so it is the one test against 0 that holds for
    // undefined.
    EXPECT_TRUE(RValue_NotEqualsInt(undef, 0));
    EXPECT_TRUE(RValue_Equals(undef, Undef()));

    EXPECT_TRUE(RValue_EqualsInt(Num(3.000001), 3));
    EXPECT_TRUE(RValue_NotEqualsInt(Num(3.1), 3));
    EXPECT_TRUE(RValue_EqualsInt64(I32(-1), -1));
    EXPECT_FALSE(RValue_EqualsInt64(Ref(1), 2));
    EXPECT_TRUE(RValue_GreaterInt(I32(2), 1));
    // 1.000001 is within the tolerance of 1, so it counts as equal and not as greater. For the
    // same reason 2.000001 passes the less-or-equal test against 2 below.
    EXPECT_FALSE(RValue_GreaterInt(Num(1.000001), 1));
    EXPECT_TRUE(RValue_GreaterReal(Num(0.75), 0.5));
    EXPECT_TRUE(RValue_LessInt(Num(-0.5), 0));
    EXPECT_TRUE(RValue_LessInt64(I64(INT64_MIN), 0));
    EXPECT_TRUE(RValue_LessEqualInt(Num(2.000001), 2));
    EXPECT_TRUE(RValue_LessEqualInt64Five(I64(5)));
    EXPECT_FALSE(RValue_LessEqualInt64Five(I64(6)));
    EXPECT_TRUE(RValue_GreaterEqualInt(Num(0), 0));
    EXPECT_TRUE(RValue_GreaterInt64Zero(I32(1)));
    EXPECT_FALSE(RValue_GreaterInt64Zero(I64(0)));
    EXPECT_TRUE(RValue_NotEquals(Str("a"), Str("b")));
    // A number orders before a struct.
    ZVObjectBase* s = Struct_Create(nullptr);
    // A struct on the left of a number compares as 1, so it is greater than 0 and not less,
    // whatever it contains.
    EXPECT_TRUE(RValue_LessInt(StructOf(s), 0) == false);
    EXPECT_TRUE(RValue_GreaterInt(StructOf(s), 0));
}

// ---- language-level family ----

double AbstractEquals(const RValue& x, const RValue& y, int* status = nullptr) {
    // The starting value is neither 0 nor 1, so a call that leaves the result unwritten fails the
    // caller's check.
    double out = -1;
    int st = JS_AbstractEquals(&out, &x, &y);
    if (status != nullptr) *status = st;
    return out;
}
// 1, 0, or -1 for undefined.
int LessThan(const RValue& x, const RValue& y, bool leftFirst = true) {
    RValue out;
    // A nonzero status means an operand could not be converted. Tests that expect this call
    // JS_AbstractLessThan directly.
    EXPECT_EQ(JS_AbstractLessThan(&out, &x, &y, leftFirst), 0);
    if (out.Kind() == VALUE_UNDEFINED) return -1;
    EXPECT_EQ(out.Kind(), VALUE_NUMBER);
    return static_cast<int>(out.real);
}

// A native valueOf that returns its value through result. The old content is destroyed before the
// overwrite, so a string held there is released.
void ValueOfFive(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&result);
    result.InitReal(5);
}
// Returns text, so that a comparison with a string stays a text comparison. The new string record
// belongs to result, and the leak check in TearDown covers it.
void ValueOfText(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&result);
    RValue_InitString(&result, "b");
}

TEST_F(CompareTest, AbstractEqualsRules) {
    ZVObjectBase* s = Struct_Create(nullptr);
    ZVObjectBase* t = Struct_Create(nullptr);
    // Unlike RValue_Compare, this family has no tolerance and follows JavaScript's conversions:
    // "0x1A" reads as 26, blanks around a number are ignored, and "12abc" fails as a whole. Null
    // equals only null and undefined, not false.
    struct Case {
        RValue x;
        RValue y;
        double equal;
    } cases[] = {
        {Num(1), Num(1), 1},
        {Num(kNaN), Num(kNaN), 0},
        {Num(0), Num(-0.0), 1},
        {Num(0.1 + 0.2), Num(0.3), 0},  // no tolerance
        {Str("ab"), Str("ab"), 1},
        {Kind(VALUE_STRING), Str(""), 1},
        {Undef(), Undef(), 1},
        {Null(), Null(), 1},
        {Undef(), Null(), 1},
        {Null(), Undef(), 1},
        {StructOf(s), StructOf(s), 1},
        {StructOf(s), StructOf(t), 0},
        {Bool(1), Bool(1), 1},
        {I32(5), I32(5), 0},  // int32 and int64 pairs are never equal here
        {I64(5), I64(5), 0},
        {Num(26), Str("0x1A"), 1},
        {Str(" 12 "), Num(12), 1},
        {Str(""), Num(0), 1},
        {Str("12abc"), Num(12), 0},
        {Bool(1), Str("1"), 1},
        {Num(1), Bool(1), 1},
        {Null(), Bool(0), 0},
        {Undef(), Num(0), 0},
        {Num(1), I32(1), 0},
    };
    for (const Case& c : cases) {
        int status = -1;
        EXPECT_EQ(AbstractEquals(c.x, c.y, &status), c.equal) << Describe(c.x) << " == " << Describe(c.y);
        EXPECT_EQ(status, 0);
    }
    // A struct against a number or string goes through its valueOf.
    ZVObjectBase* five = Struct_Create(nullptr);
    // With valueOf installed the struct is first turned into 5 and then compared by the usual
    // rules, so "5" matches as well. The check against 6 shows that the returned value is really
    // used.
    five->AddObject("valueOf", JS_CreateNativeFunction(ValueOfFive, 0, false));
    EXPECT_EQ(AbstractEquals(StructOf(five), Num(5)), 1);
    EXPECT_EQ(AbstractEquals(Str("5"), StructOf(five)), 1);
    EXPECT_EQ(AbstractEquals(StructOf(five), Num(6)), 0);
}

TEST_F(CompareTest, AbstractLessThanRules) {
    EXPECT_EQ(LessThan(Str("a"), Str("b")), 1);
    EXPECT_EQ(LessThan(Str("b"), Str("a")), 0);
    EXPECT_EQ(LessThan(Str("ab"), Str("a")), 0);
    EXPECT_EQ(LessThan(Str("a"), Str("ab")), 1);
    EXPECT_EQ(LessThan(Str("a"), Str("a")), 0);
    // Two strings compare as text, and '1' comes before '9'. Once one side is a number, as in the
    // "10" and 9 check below, both are numeric and 10 < 9 is false.
    EXPECT_EQ(LessThan(Str("10"), Str("9")), 1);
    // Code points, not bytes: U+00E9 is below U+4E2D, and both above "z".
    EXPECT_EQ(LessThan(Str("\xc3\xa9"), Str("\xe4\xb8\xad")), 1);
    EXPECT_EQ(LessThan(Str("z"), Str("\xc3\xa9")), 1);
    EXPECT_EQ(LessThan(Str("10"), Num(9)), 0);
    EXPECT_EQ(LessThan(Num(kNaN), Num(1)), -1);
    // "x" converts to NaN, and any comparison with NaN is undefined, which the helper returns as
    // -1.
    EXPECT_EQ(LessThan(Num(1), Str("x")), -1);
    EXPECT_EQ(LessThan(Num(0), Num(-0.0)), 0);
    EXPECT_EQ(LessThan(Num(kInf), Num(kInf)), 0);
    EXPECT_EQ(LessThan(Num(-kInf), Num(1)), 1);
    EXPECT_EQ(LessThan(Num(1), Num(kInf)), 1);
    EXPECT_EQ(LessThan(Num(1), Num(-kInf)), 0);
    EXPECT_EQ(LessThan(Null(), Num(1)), 1);
    EXPECT_EQ(LessThan(Bool(1), Num(2)), 1);
    EXPECT_EQ(LessThan(I32(3), I64(4)), 1);
    EXPECT_EQ(LessThan(Ref(3), Num(2)), 0);
    // Structs are made primitive through valueOf.
    ZVObjectBase* five = Struct_Create(nullptr);
    five->AddObject("valueOf", JS_CreateNativeFunction(ValueOfFive, 0, false));
    EXPECT_EQ(LessThan(StructOf(five), Num(6)), 1);
    // The flag only selects which operand is converted first. The question is still whether 6 is
    // less than 5.
    EXPECT_EQ(LessThan(Num(6), StructOf(five), false), 0);
    ZVObjectBase* text = Struct_Create(nullptr);
    text->AddObject("valueOf", JS_CreateNativeFunction(ValueOfText, 0, false));
    EXPECT_EQ(LessThan(Str("a"), StructOf(text)), 1);

    // A kind with no primitive fails.
    RValue out;
    const RValue p = Ptr(nullptr);
    const RValue one = Num(1);
    // A pointer cannot be made primitive, so the call returns status 1, and the report names the
    // side that failed.
    EXPECT_EQ(JS_AbstractLessThan(&out, &p, &one, true), 1);
    EXPECT_STREQ(Error_LastRaised(), "Comparison failed to convert left argument to primitive value.");
}

TEST_F(CompareTest, StrictEqualsAndSameValue) {
    ZVObjectBase* s = Struct_Create(nullptr);
    // Neither relation implies the other. Two equal int32 values are the same value but not
    // strictly equal, while Bool(1) is strictly equal to Bool(1) but not the same value. In both,
    // NaN differs from itself and 0 matches -0.
    struct Case {
        RValue x;
        RValue y;
        bool strict;
        bool same;
    } cases[] = {
        {Num(1), Num(1), true, true},
        {Num(kNaN), Num(kNaN), false, false},
        {Num(0), Num(-0.0), true, true},
        {Num(5), I32(5), true, false},  // numeric family crosses kinds for ===
        {I32(5), Num(5), false, false},  // but an int32 on the left is never equal
        {I32(5), I32(5), false, true},
        {I64(5), I64(5), false, true},
        {Ref(5), Ref(5), false, true},
        {Bool(1), Num(1), true, false},
        {Bool(1), Bool(1), true, false},
        {Bool(kNaN), Bool(kNaN), false, false},
        {Num(1), Str("1"), false, false},
        {Str("a"), Str("a"), true, true},
        {Str("a"), Str("b"), false, false},
        {Undef(), Undef(), true, true},
        {Null(), Null(), true, true},
        {Undef(), Null(), false, false},
        {StructOf(s), StructOf(s), true, true},
        {Ptr(nullptr), Ptr(nullptr), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JS_StrictEquals(&c.x, &c.y), c.strict) << Describe(c.x) << " === " << Describe(c.y);
        EXPECT_EQ(JS_SameValue(&c.x, &c.y), c.same) << "SameValue " << Describe(c.x) << ", " << Describe(c.y);
    }
}

// ---- oracle: Node's operators on primitive pairs ----

struct Primitive {
    const char* js;  // the JavaScript literal
    // A function instead of a stored value, so that string records are created inside the test and
    // released before its leak check.
    RValue (*make)();
    // Marks rows whose === result is not compared with Node when the other side is a number.
    bool isBool;
    // Marks rows left out of the < check.
    bool isUndefined;
};

// The two arguments must spell the same value, once as JavaScript source and once as C++. The
// lambda captures nothing, which lets it convert to a plain function pointer.
#define P_NUM(lit, val) {lit, [] { return Num(val); }, false, false}
#define P_STR(lit, val) {lit, [] { return Str(val); }, false, false}

// The order fixes the positions in the script's array and in its output. Every row is paired with
// every row, itself included, so 42 rows make 1764 pairs.
const Primitive kPrimitives[] = {
    P_NUM("0", 0),
    P_NUM("-0", -0.0),
    P_NUM("1", 1),
    P_NUM("-1", -1),
    P_NUM("0.5", 0.5),
    P_NUM("12", 12),
    P_NUM("26", 26),
    P_NUM("1000", 1000),
    P_NUM("1e21", 1e21),
    P_NUM("2147483648", 2147483648.0),
    P_NUM("NaN", kNaN),
    P_NUM("Infinity", kInf),
    P_NUM("-Infinity", -kInf),
    P_STR("''", ""),
    P_STR("' '", " "),
    P_STR("'0'", "0"),
    P_STR("'1'", "1"),
    P_STR("'12'", "12"),
    P_STR("' 12 '", " 12 "),
    P_STR("'\\t1\\n'", "\t1\n"),
    P_STR("'12abc'", "12abc"),
    P_STR("'1e3'", "1e3"),
    P_STR("'0x1A'", "0x1A"),
    P_STR("'.5'", ".5"),
    P_STR("'+5'", "+5"),
    P_STR("'-0'", "-0"),
    P_STR("'.'", "."),
    P_STR("'Infinity'", "Infinity"),
    P_STR("'-Infinity'", "-Infinity"),
    P_STR("'inf'", "inf"),
    P_STR("'NaN'", "NaN"),
    P_STR("'a'", "a"),
    P_STR("'b'", "b"),
    P_STR("'ab'", "ab"),
    P_STR("'abc'", "abc"),
    P_STR("'true'", "true"),
    P_STR("'\\u00e9'", "\xc3\xa9"),
    P_STR("'\\u4e2d'", "\xe4\xb8\xad"),
    {"true", [] { return Bool(1); }, true, false},
    {"false", [] { return Bool(0); }, true, false},
    {"undefined", [] { return Undef(); }, false, true},
    {"null", [] { return Null(); }, false, false},
};

// The shell returns a nonzero status when node cannot be run, and the test is then skipped instead
// of failing.
bool NodeAvailable() { return std::system("node --version > /dev/null 2>&1") == 0; }

TEST_F(CompareTest, MatchesNodeOnPrimitivePairs) {
    if (!NodeAvailable()) GTEST_SKIP() << "node is not on PATH; the JavaScript oracle is skipped";

    const size_t n = std::size(kPrimitives);
    // A writable array is needed because mkstemp replaces the X characters in place with the name
    // it picked.
    char scriptPath[] = "/tmp/compare_oracle_XXXXXX";
    int fd = mkstemp(scriptPath);
    ASSERT_GE(fd, 0);
    // Only the reserved name is needed, as the stream below opens the file again by path.
    close(fd);
    {
        // The inner block closes the stream, which flushes the script to disk before node reads
        // it.
        std::ofstream script(scriptPath);
        script << "const v = [";
        for (size_t i = 0; i < n; ++i) script << (i ? "," : "") << kPrimitives[i].js;
        // The script walks x in the outer loop and y in the inner one, so the answer for pair (i,
        // j) is on line i * n + j. Each line holds the results of ==, === and < as 0 or 1.
        script << "];\n"
                  "const out = [];\n"
                  "for (const x of v) for (const y of v) {\n"
                  "  out.push((x == y ? 1 : 0) + ' ' + (x === y ? 1 : 0) + ' ' + (x < y ? 1 : 0));\n"
                  "}\n"
                  "process.stdout.write(out.join('\\n') + '\\n');\n";
    }
    std::string command = std::string("node ") + scriptPath;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    // An answer such as "1 0 1" with its newline takes six characters, so one fgets call reads one
    // whole line.
    char line[64];
    while (std::fgets(line, sizeof line, pipe) != nullptr) lines.emplace_back(line);
    pclose(pipe);
    std::remove(scriptPath);
    // The exit status of node is not looked at. A script that fails or stops early shows up here
    // as a wrong number of lines, before any line is indexed.
    ASSERT_EQ(lines.size(), n * n) << "node gave no answer for every pair";

    int compared = 0;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            int eq = -1, strict = -1, less = -1;
            ASSERT_EQ(std::sscanf(lines[i * n + j].c_str(), "%d %d %d", &eq, &strict, &less), 3);
            const Primitive& px = kPrimitives[i];
            const Primitive& py = kPrimitives[j];
            const RValue x = px.make();
            const RValue y = py.make();
            const std::string where = std::string(px.js) + " vs " + py.js;

            EXPECT_EQ(AbstractEquals(x, y), eq) << where << " (==)";
            // A bool against a number is strictly equal here by value.
            if (!(px.isBool && y.Kind() == VALUE_NUMBER) && !(py.isBool && x.Kind() == VALUE_NUMBER)) {
                EXPECT_EQ(JS_StrictEquals(&x, &y) ? 1 : 0, strict) << where << " (===)";
            }
            // undefined converts to the number 0 here, to NaN in JavaScript.
            if (!px.isUndefined && !py.isUndefined) {
                RValue out;
                ASSERT_EQ(JS_AbstractLessThan(&out, &x, &y, true), 0) << where;
                // An undefined result, which NaN produces, counts as 0 because JavaScript's < then
                // yields false.
                const int ours = out.Kind() == VALUE_NUMBER && out.real == 1.0 ? 1 : 0;
                EXPECT_EQ(ours, less) << where << " (<)";
            }
            ++compared;
        }
    }
    // The counter includes pairs for which the === or < check was left out, since == is checked
    // for all of them.
    EXPECT_EQ(compared, static_cast<int>(n * n));
}

}  // namespace

}  // namespace Compare_test
