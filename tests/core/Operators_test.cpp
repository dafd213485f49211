// Value operators: result kind and value for the pairs of kinds, int32 and
// int64 wrap-around, zero divisors, string concatenation and repetition, the
// binary forms and the error texts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "core/Operators.h"
#include "core/Error.h"
#include "support/Values.h"

namespace Operators_test {

namespace {

using testvalues::Kind, testvalues::Num, testvalues::Bool, testvalues::I32, testvalues::I64, testvalues::Str,
      testvalues::Undef, testvalues::Ptr;

using Compound = std::function<void(RValue*, const RValue*)>;
// Each lambda is held in a std::function at namespace scope, so a BinaryCase can point at it with
// &kAdd and the pointer stays good for the whole run.
const Compound kAdd = [](RValue* l, const RValue* r) { RValue_AddAssign(l, r); };
const Compound kSub = [](RValue* l, const RValue* r) { RValue_SubAssign(l, r); };
const Compound kMul = [](RValue* l, const RValue* r) { RValue_MulAssign(l, r); };
const Compound kDiv = [](RValue* l, const RValue* r) { RValue_DivAssign(l, r); };
const Compound kMod = [](RValue* l, const RValue* r) { RValue_ModAssign(l, r); };

// What a value is expected to become.
struct Expect {
    // A VALUE_ constant, compared with Kind(). For kinds without a payload check, such as
    // VALUE_UNDEFINED and VALUE_PTR, this is the whole expectation, so a case can write just
    // {VALUE_PTR}.
    uint32_t kind;
    // Numbers and bools share this field because both keep their payload in RValue::real. A bool
    // can therefore be expected to hold -1, 2 or 0.25.
    double real = 0;  // number and bool
    // An expected int32 is widened to 64 bits here, so one field serves both integer kinds without
    // loss.
    int64_t integer = 0;  // int32 and int64
    const char* text = nullptr;  // string
};
// The E helpers rely on aggregate initialization in member order: kind, real, integer, text. EI32
// and EI64 pass a 0 to step over real, and EStr passes two to step over real and integer.
Expect ENum(double d) { return {VALUE_NUMBER, d}; }
Expect EBool(double d) { return {VALUE_BOOL, d}; }
Expect EI32(int32_t i) { return {VALUE_INT32, 0, i}; }
Expect EI64(int64_t i) { return {VALUE_INT64, 0, i}; }
Expect EStr(const char* t) { return {VALUE_STRING, 0, 0, t}; }

// Compares the kind first, then the payload that belongs to that kind. The kind check is an
// ASSERT, which returns from this helper alone: the payload is not read through the wrong member,
// but the calling test carries on.
void CheckValue(const RValue& v, const Expect& e, const std::string& where) {
    ASSERT_EQ(v.Kind(), e.kind) << where;
    switch (e.kind) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        // NaN compares unequal to itself, so an expected NaN has to be tested with isnan instead
        // of EXPECT_EQ.
        if (std::isnan(e.real))
            EXPECT_TRUE(std::isnan(v.real)) << where;
        else
            EXPECT_EQ(v.real, e.real) << where;
        break;
    case VALUE_INT32:
        EXPECT_EQ(v.i32, e.integer) << where;
        break;
    case VALUE_INT64:
        EXPECT_EQ(v.i64, e.integer) << where;
        break;
    case VALUE_STRING:
        EXPECT_STREQ(v.AsString(), e.text) << where;
        break;
    default:
        break;
    }
}

// Fixture for tests that raise errors on purpose and create string records. It compares the number
// of live records before and after the test body, so a test must not leave a string value in
// static storage.
class OperatorsTest : public ::testing::Test {
protected:
    // Raised errors are still counted and their last text kept while suppressed; the tests read
    // both through Error_RaisedCount and Error_LastRaised. The record count is taken here, before
    // the body creates its first string.
    void SetUp() override {
        Error_SetSuppressed(true);
        stringsBefore_ = RefString_LiveCount();
    }
    // Runs after the test body has returned, when its local RValues are already destroyed. A count
    // above stringsBefore_ then means a record was not released, and one below it means a record
    // was released too often. The error state is global, so it is reset for the tests that follow.
    void TearDown() override {
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        EXPECT_EQ(RefString_LiveCount(), stringsBefore_) << "string records leaked or freed twice";
    }
    int64_t stringsBefore_ = 0;
};

// One row of an operator table. The operands are factories, not values: the operator changes its
// left operand, and RunCases builds the left one a second time just to look at its original kind.
struct BinaryCase {
    const char* name;
    const Compound* op;
    std::function<RValue()> left;
    std::function<RValue()> right;
    Expect result;
    const char* error;  // the last error raised, or null for none
};

// Runs each row on fresh operands and checks the result, the number of errors raised, the error
// text and the flags. A row that expects an error must raise exactly one, and its result column
// then gives what the left operand holds after the failure.
void RunCases(const BinaryCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const BinaryCase& c = cases[i];
        RValue left = c.left();
        const RValue right = c.right();
        // A nonzero marker, so that flags kept by the operator can be told from flags it cleared.
        left.flags = 7;
        // Read after both operands are built, so that the difference below counts just the errors
        // raised by the operator itself.
        const int before = Error_RaisedCount();
        (*c.op)(&left, &right);
        CheckValue(left, c.result, c.name);
        if (c.error != nullptr) {
            EXPECT_EQ(Error_RaisedCount() - before, 1) << c.name;
            EXPECT_STREQ(Error_LastRaised(), c.error) << c.name;
        } else {
            EXPECT_EQ(Error_RaisedCount(), before) << c.name << ": unexpected " << Error_LastRaised();
        }
        // Flags are kept, except that a new string result has none.
        const bool newString = c.result.kind == VALUE_STRING && c.left().Kind() != VALUE_STRING;
        // Number 3 * "ab" turns a number into a string, so newString is true and flags must be 0.
        // "ab" + "cd" keeps the string kind but is a successful concatenation, so flags are 0
        // again. "ab" + 1 fails and leaves the old string in place: both conditions are false and
        // flags stay 7.
        const bool concatenated = c.result.kind == VALUE_STRING && c.error == nullptr;
        EXPECT_EQ(left.flags, (newString || concatenated) ? 0u : 7u) << c.name;
    }
}

// Unary operators change the value in place. Integers wrap at their own width, a string is
// converted and becomes a number, and a bool turns into a number on ++ but stays a bool on --.
TEST_F(OperatorsTest, IncrementAndDecrement) {
    struct Case {
        const char* name;
        RValue value;
        bool increment;
        Expect result;
    } cases[] = {
        {"number ++", Num(1.5), true, ENum(2.5)},
        {"bool ++ becomes a number", Bool(1), true, ENum(2)},
        {"bool -- stays bool", Bool(0), false, EBool(-1)},
        {"string ++", Str("4.5"), true, ENum(5.5)},
        {"string --", Str("3"), false, ENum(2)},
        {"int32 ++ wraps", I32(INT32_MAX), true, EI32(INT32_MIN)},
        {"int32 -- wraps", I32(INT32_MIN), false, EI32(INT32_MAX)},
        {"int64 ++ wraps", I64(INT64_MAX), true, EI64(INT64_MIN)},
        {"int64 --", I64(0), false, EI64(-1)},
    };
    // The loop takes a non-const reference because the operators work directly on the value stored
    // in the table.
    for (Case& c : cases) {
        c.value.flags = 4;
        if (c.increment)
            RValue_Increment(&c.value);
        else
            RValue_Decrement(&c.value);
        CheckValue(c.value, c.result, c.name);
        // Flags survive even when the kind changes, as for the string "4.5", which becomes the
        // number 5.5.
        EXPECT_EQ(c.value.flags, 4u) << c.name;
    }
    // A kind that cannot be incremented raises an error and keeps its kind. The message has the
    // two-operand form, so the single operand appears as both lhs and rhs.
    RValue u = Undef();
    RValue_Increment(&u);
    EXPECT_STREQ(Error_LastRaised(), "invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)");
    EXPECT_EQ(u.Kind(), VALUE_UNDEFINED);
    RValue p = Ptr(nullptr);
    RValue_Decrement(&p);
    EXPECT_STREQ(Error_LastRaised(), "invalid type for -- lhs=null (type=3), rhs=null (type=3)");
    EXPECT_EQ(p.Kind(), VALUE_PTR);
}

TEST_F(OperatorsTest, AddAssignPairs) {
    // The left kind mostly decides the result. A number operand turns an integer left into a
    // number, and an int64 right widens an int32 left before the addition: -1 + INT64_MIN wraps in
    // 64 bits to INT64_MAX. A bool or string right leaves the integer kind alone. A string left
    // accepts another string and nothing else. The "%s%n" row checks that operand text reaches the
    // message literally and is not used as a format.
    const BinaryCase cases[] = {
        {"number + number", &kAdd, [] { return Num(1.25); }, [] { return Num(2); }, ENum(3.25), nullptr},
        {"bool + 1 stays bool", &kAdd, [] { return Bool(1); }, [] { return Num(1); }, EBool(2), nullptr},
        {"number + int32", &kAdd, [] { return Num(0.5); }, [] { return I32(2); }, ENum(2.5), nullptr},
        {"number + string converts", &kAdd, [] { return Num(1); }, [] { return Str("2.5"); }, ENum(3.5), nullptr},
        {"int32 + int64 widens", &kAdd, [] { return I32(5); }, [] { return I64(1); }, EI64(6), nullptr},
        {"int32 + number", &kAdd, [] { return I32(5); }, [] { return Num(1.5); }, ENum(6.5), nullptr},
        {"int32 + bool", &kAdd, [] { return I32(5); }, [] { return Bool(1); }, EI32(6), nullptr},
        {"int32 + int32 wraps", &kAdd, [] { return I32(INT32_MAX); }, [] { return I32(1); }, EI32(INT32_MIN),
         nullptr},
        {"int32 + int64 wraps in 64 bits", &kAdd, [] { return I32(-1); }, [] { return I64(INT64_MIN); },
         EI64(INT64_MAX), nullptr},
        {"int64 + number", &kAdd, [] { return I64(2); }, [] { return Num(0.5); }, ENum(2.5), nullptr},
        {"int64 + int32", &kAdd, [] { return I64(INT64_MAX); }, [] { return I32(1); }, EI64(INT64_MIN), nullptr},
        {"int64 + string", &kAdd, [] { return I64(1); }, [] { return Str("7"); }, EI64(8), nullptr},
        {"string + string", &kAdd, [] { return Str("ab"); }, [] { return Str("cd"); }, EStr("abcd"), nullptr},
        {"missing + string", &kAdd, [] { return Kind(VALUE_STRING); }, [] { return Str("cd"); }, EStr("cd"),
         nullptr},
        {"string + missing", &kAdd, [] { return Str("ab"); }, [] { return Kind(VALUE_STRING); }, EStr("ab"),
         nullptr},
        {"string + number", &kAdd, [] { return Str("ab"); }, [] { return Num(1); }, EStr("ab"),
         "unable to add a number to string"},
        {"undefined + number", &kAdd, Undef, [] { return Num(5); }, {VALUE_UNDEFINED},
         "invalid type for += lhs=undefined (type=5), rhs=5 (type=0)"},
        {"ptr + string", &kAdd, [] { return Ptr(nullptr); }, [] { return Str("%s%n"); }, {VALUE_PTR},
         "invalid type for += lhs=null (type=3), rhs=%s%n (type=1)"},
    };
    RunCases(cases, std::size(cases));
}

// The right operand is a plain C value here, and its C type takes part in choosing the result
// kind: a double turns an int32 into a number, while an int leaves it an int32.
TEST_F(OperatorsTest, AddAssignWithCOperands) {
    RValue a = I32(5);
    RValue_AddAssignReal(&a, 0.5);
    CheckValue(a, ENum(5.5), "int32 += double becomes a number");
    RValue b = I32(INT32_MAX);
    RValue_AddAssignInt(&b, 1);
    CheckValue(b, EI32(INT32_MIN), "int32 += int stays int32 and wraps");
    RValue c = I64(10);
    RValue_AddAssignReal(&c, 0.25);
    CheckValue(c, ENum(10.25), "int64 += double");
    RValue d = Bool(1);
    RValue_AddAssignInt(&d, 2);
    CheckValue(d, EBool(3), "bool += int stays bool");

    RValue e = I32(5);
    // 4294967297 is 2^32 + 1, whose low 32 bits are 1, so 5 + 1 gives 6. This differs from an
    // int64 held in an RValue, which widens the int32 left to int64 in AddAssignPairs.
    RValue_AddAssignInt64(&e, 4294967297LL);
    CheckValue(e, EI32(6), "int32 + int64 constant keeps the low 32 bits");
    CheckValue(RValue_AddValueInt64(I32(5), 4294967297LL), EI32(6), "RValue_AddValueInt64");
    CheckValue(RValue_AddValueInt64(Num(0.5), 2), ENum(2.5), "number + int64");
    CheckValue(RValue_AddValueInt64(I64(INT64_MAX), 1), EI64(INT64_MIN), "int64 + int64 wraps");

    // A C number is not appended to a string: the error is raised and the text stays as it was.
    RValue s = Str("x");
    RValue_AddAssignInt(&s, 1);
    EXPECT_STREQ(Error_LastRaised(), "unable to add a number to string");
    CheckValue(s, EStr("x"), "string unchanged");

    RValue u = Undef();
    // In the message a fractional right operand is printed with two decimals, 2.50, where whole
    // numbers in the other tables appear without any.
    RValue_AddAssignReal(&u, 2.5);
    EXPECT_STREQ(Error_LastRaised(), "invalid type for += lhs=undefined (type=5), rhs=2.50 (type=0)");
    // The same value is used again because the failed addition left it undefined. 9000000000 does
    // not fit in 32 bits, so the digits show that the message carries the full 64-bit operand.
    RValue_AddAssignInt64(&u, 9000000000LL);
    EXPECT_STREQ(Error_LastRaised(), "invalid type for += lhs=undefined (type=5), rhs=9000000000 (type=10)");
}

TEST_F(OperatorsTest, SubMulPairs) {
    // Subtraction converts a string on either side to a number, but multiplication treats a string
    // on the right as text to repeat and rejects one on the left. The repeat count is truncated,
    // so 2.9 gives two copies, and zero or a negative count gives an empty string. Products wrap
    // at the width of the result: 65536 * 65536 is 2^32, which leaves 0 in 32 bits, and INT64_MAX
    // * 2 is 2^64 - 2, which reads as -2.
    const BinaryCase cases[] = {
        {"number - number", &kSub, [] { return Num(5); }, [] { return Num(1.5); }, ENum(3.5), nullptr},
        {"bool - 1 stays bool", &kSub, [] { return Bool(1); }, [] { return Num(1); }, EBool(0), nullptr},
        {"string - number converts", &kSub, [] { return Str("10"); }, [] { return Num(3); }, ENum(7), nullptr},
        {"string - string", &kSub, [] { return Str("10"); }, [] { return Str("4"); }, ENum(6), nullptr},
        {"int32 - number", &kSub, [] { return I32(1); }, [] { return Num(0.5); }, ENum(0.5), nullptr},
        {"int32 - int64", &kSub, [] { return I32(1); }, [] { return I64(3); }, EI64(-2), nullptr},
        {"int32 - int32 wraps", &kSub, [] { return I32(INT32_MIN); }, [] { return I32(1); }, EI32(INT32_MAX),
         nullptr},
        {"int64 - bool", &kSub, [] { return I64(INT64_MIN); }, [] { return Bool(1); }, EI64(INT64_MAX), nullptr},
        {"undefined - number", &kSub, Undef, [] { return Num(1); }, {VALUE_UNDEFINED},
         "invalid type for -= lhs=undefined (type=5), rhs=1 (type=0)"},

        {"int32 * int64", &kMul, [] { return I32(-1); }, [] { return I64(3); }, EI64(-3), nullptr},
        {"int32 * int32 wraps", &kMul, [] { return I32(65536); }, [] { return I32(65536); }, EI32(0), nullptr},
        {"int32 * number", &kMul, [] { return I32(3); }, [] { return Num(0.5); }, ENum(1.5), nullptr},
        {"int64 * int32 wraps", &kMul, [] { return I64(INT64_MAX); }, [] { return I32(2); }, EI64(-2), nullptr},
        {"int64 * number", &kMul, [] { return I64(3); }, [] { return Num(0.5); }, ENum(1.5), nullptr},
        {"bool * number stays bool", &kMul, [] { return Bool(1); }, [] { return Num(4); }, EBool(4), nullptr},
        {"number 3 * string", &kMul, [] { return Num(3); }, [] { return Str("ab"); }, EStr("ababab"), nullptr},
        {"number 2.9 * string truncates", &kMul, [] { return Num(2.9); }, [] { return Str("ab"); }, EStr("abab"),
         nullptr},
        {"0 * string", &kMul, [] { return Num(0); }, [] { return Str("ab"); }, EStr(""), nullptr},
        {"-2 * string", &kMul, [] { return Num(-2); }, [] { return Str("ab"); }, EStr(""), nullptr},
        {"int32 * string", &kMul, [] { return I32(2); }, [] { return Str("xy"); }, EStr("xyxy"), nullptr},
        {"int64 * string", &kMul, [] { return I64(3); }, [] { return Str("q"); }, EStr("qqq"), nullptr},
        {"bool * string", &kMul, [] { return Bool(1); }, [] { return Str("z"); }, EStr("z"), nullptr},
        {"number * missing string", &kMul, [] { return Num(4); }, [] { return Kind(VALUE_STRING); }, EStr(""),
         nullptr},
        {"string * number", &kMul, [] { return Str("ab"); }, [] { return Num(2); }, EStr("ab"),
         "invalid type for *= lhs=ab (type=1), rhs=2 (type=0)"},
        {"ptr * number", &kMul, [] { return Ptr(nullptr); }, [] { return Num(2); }, {VALUE_PTR},
         "invalid type for *= lhs=null (type=3), rhs=2 (type=0)"},
    };
    RunCases(cases, std::size(cases));
}

TEST_F(OperatorsTest, DivModPairs) {
    // Supplies a real, non-null address for the pointer rows. It is static so that a lambda
    // without captures can name it.
    static int anchor = 0;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    // Integer division truncates toward zero and the remainder takes the sign of the dividend: -7
    // / 2 is -3 and -7 % 2 is -1. An integer zero divisor raises an error and leaves the left
    // operand alone, number / 0 gives infinity without an error, and number % 0 raises one and
    // yields NaN. The quotient of the smallest integer by -1 does not fit its type and is
    // undefined in plain C++, so those rows pin the wrapped result.
    const BinaryCase cases[] = {
        {"int32 / int32 truncates", &kDiv, [] { return I32(7); }, [] { return I32(2); }, EI32(3), nullptr},
        {"int32 -7 / int32 2", &kDiv, [] { return I32(-7); }, [] { return I32(2); }, EI32(-3), nullptr},
        {"int32 / int32 0", &kDiv, [] { return I32(7); }, [] { return I32(0); }, EI32(7), "divide by zero"},
        {"int32 min / -1 wraps", &kDiv, [] { return I32(INT32_MIN); }, [] { return I32(-1); }, EI32(INT32_MIN),
         nullptr},
        {"int32 / int64", &kDiv, [] { return I32(9); }, [] { return I64(-2); }, EI64(-4), nullptr},
        {"int32 / int64 0", &kDiv, [] { return I32(9); }, [] { return I64(0); }, EI32(9), "divide by zero"},
        {"int32 / number", &kDiv, [] { return I32(7); }, [] { return Num(2); }, ENum(3.5), nullptr},
        {"int64 / int32", &kDiv, [] { return I64(-9); }, [] { return I32(2); }, EI64(-4), nullptr},
        {"int64 min / -1 wraps", &kDiv, [] { return I64(INT64_MIN); }, [] { return I64(-1); }, EI64(INT64_MIN),
         nullptr},
        {"int64 / int32 0", &kDiv, [] { return I64(5); }, [] { return I32(0); }, EI64(5), "divide by zero"},
        {"int64 / number", &kDiv, [] { return I64(1); }, [] { return Num(4); }, ENum(0.25), nullptr},
        {"number / 0 is inf", &kDiv, [] { return Num(7); }, [] { return Num(0); }, ENum(inf), nullptr},
        {"bool / number stays bool", &kDiv, [] { return Bool(1); }, [] { return Num(4); }, EBool(0.25), nullptr},
        {"string / number", &kDiv, [] { return Str("9"); }, [] { return Num(2); }, ENum(4.5), nullptr},
        {"number / ptr", &kDiv, [] { return Num(1); }, [] { return Ptr(nullptr); }, ENum(1),
         "invalid type for /= lhs=1 (type=0), rhs=null (type=3)"},
        {"int64 / ptr", &kDiv, [] { return I64(1); }, [] { return Ptr(nullptr); }, EI64(1),
         "invalid type for /= lhs=1 (type=10), rhs=null (type=3)"},
        {"undefined / number", &kDiv, Undef, [] { return Num(2); }, {VALUE_UNDEFINED},
         "invalid type for /= lhs=undefined (type=5), rhs=2 (type=0)"},

        {"int32 -7 % int32 2", &kMod, [] { return I32(-7); }, [] { return I32(2); }, EI32(-1), nullptr},
        {"int32 % int32 0", &kMod, [] { return I32(7); }, [] { return I32(0); }, EI32(7), "unable to mod by 0"},
        {"int32 min % -1", &kMod, [] { return I32(INT32_MIN); }, [] { return I32(-1); }, EI32(0), nullptr},
        {"int32 % int64", &kMod, [] { return I32(-7); }, [] { return I64(4); }, EI64(-3), nullptr},
        {"int32 % number", &kMod, [] { return I32(7); }, [] { return Num(2.5); }, ENum(2), nullptr},
        {"int64 % int64", &kMod, [] { return I64(INT64_MIN); }, [] { return I64(-1); }, EI64(0), nullptr},
        {"int64 % int32 0", &kMod, [] { return I64(3); }, [] { return I32(0); }, EI64(3), "unable to mod by 0"},
        {"number % number", &kMod, [] { return Num(7.5); }, [] { return Num(2); }, ENum(1.5), nullptr},
        {"number % -number keeps dividend sign", &kMod, [] { return Num(-7.5); }, [] { return Num(2); },
         ENum(-1.5), nullptr},
        {"number 5 % 0", &kMod, [] { return Num(5); }, [] { return Num(0); }, ENum(nan), "unable to mod by 0"},
        {"number % NaN", &kMod, [] { return Num(5); }, [&] { return Num(nan); }, ENum(nan), "unable to mod by 0"},
        {"bool % number stays bool", &kMod, [] { return Bool(3); }, [] { return Num(2); }, EBool(1), nullptr},
        {"string % number", &kMod, [] { return Str("7"); }, [] { return Num(4); }, ENum(3), nullptr},
        {"int32 % ptr", &kMod, [] { return I32(1); }, [] { return Ptr(&anchor); }, EI32(1), nullptr},
    };
    // The pointer's text depends on the address: check that one separately.
    RunCases(cases, std::size(cases) - 1);
    // Repeats by hand the last table row, which the loop leaves out because its error column
    // cannot hold a fixed text.
    RValue l = I32(1);
    RValue r = Ptr(&anchor);
    RValue_ModAssign(&l, &r);
    CheckValue(l, EI32(1), "int32 % ptr unchanged");
    // rfind with start position 0 can match nowhere but at the beginning, so this is a prefix
    // test. The hex digits of the address after "0x" are not compared.
    EXPECT_EQ(std::string(Error_LastRaised()).rfind("invalid type for %= lhs=1 (type=7), rhs=0x", 0), 0u)
        << Error_LastRaised();
}

// Left and right are the same object, so the operator has to finish reading the right operand
// before it overwrites or releases the left one.
TEST_F(OperatorsTest, SelfOperands) {
    RValue s = Str("ab");
    RValue_AddAssign(&s, &s);
    CheckValue(s, EStr("abab"), "string += itself");
    RValue i = I32(21);
    RValue_AddAssign(&i, &i);
    CheckValue(i, EI32(42), "int32 += itself");
    RValue t = Str("6");
    // Both sides need converting from text. If the left were replaced by its number first, the
    // right would no longer be the string it started as.
    RValue_SubAssign(&t, &t);
    CheckValue(t, ENum(0), "string -= itself");
}

TEST_F(OperatorsTest, SharedStringIsNotChangedByConcatenation) {
    RValue a = Str("left");
    // The copy shares the record of a, so appending to a has to build its result in another
    // record.
    RValue copy(a);
    RValue b = Str("+right");
    RValue_AddAssign(&a, &b);
    CheckValue(a, EStr("left+right"), "result");
    CheckValue(copy, EStr("left"), "other holder of the old record");
}

// The length and text of a string value agree with what was built.
void CheckText(const RValue& v, const std::string& expected, const std::string& where) {
    // Kind, record and text are asserted in this order because each later line dereferences what
    // the previous one checked. A failure returns from this helper only, which is why the long
    // loops also test HasFailure.
    ASSERT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_STRING)) << where;
    ASSERT_NE(v.str, nullptr) << where;
    ASSERT_NE(v.str->text, nullptr) << where;
    // The stored length and the terminating zero are checked separately: a correct text with a
    // stale length would pass a plain comparison but break the next append.
    EXPECT_EQ(v.str->Length(), static_cast<int32_t>(expected.size())) << where;
    EXPECT_EQ(std::strlen(v.str->text), expected.size()) << where;
    EXPECT_EQ(std::string(v.str->text), expected) << where;
}

TEST_F(OperatorsTest, UnsharedStringIsExtendedInItsOwnRecord) {
    // Piece lengths cycle through empty, short and long ones, so the text
    // crosses several block sizes and grows many times.
    const std::string pieces[] = {"a", "", "0123456789", std::string(300, 'q'), "xy", std::string(4000, 'z')};
    RValue s = Str("start");
    // A raw pointer takes no count, so the record still has a single holder. That single count is
    // what lets the append work in place.
    RefString* record = s.str;
    std::string expected = "start";
    // One cycle of six pieces adds 4313 characters. 400 appends make 66 full cycles and four more
    // pieces, so the text ends at 284974 characters, "start" included.
    for (int i = 0; i < 400; ++i) {
        const std::string& piece = pieces[i % 6];
        RValue right = Str(piece.c_str());
        // Set again on every pass, since the previous append cleared the flags and a later one
        // that failed to do so would otherwise go unnoticed.
        s.flags = 7;
        RValue_AddAssign(&s, &right);
        expected += piece;
        ASSERT_EQ(s.str, record) << "append " << i << " made a new record";
        ASSERT_EQ(record->refCount.load(), 1) << i;
        EXPECT_EQ(s.flags, 0u) << "a concatenated string has no flags";
        CheckText(s, expected, "after append " + std::to_string(i));
        // The right operand must come through unchanged while the left one's block grows.
        CheckText(right, piece, "right operand after append " + std::to_string(i));
        // Stops at the first wrong text; each further append would build on it and report the same
        // failure again.
        if (::testing::Test::HasFailure()) return;
    }
}

TEST_F(OperatorsTest, StringAppendedToItselfIsRight) {
    // Each s += s doubles the text, more than the block's spare room, so the
    // block moves while the right operand is the record being extended.
    std::string expected;
    // A run of changing letters, so that text copied from the wrong offset shows up, which it
    // would not with one repeated character.
    for (int i = 0; i < 50; ++i) expected += static_cast<char>('A' + i % 26);
    RValue s = Str(expected.c_str());
    RefString* record = s.str;
    // Thirteen doublings take the 50 characters to 409600.
    for (int i = 0; i < 13; ++i) {
        RValue_AddAssign(&s, &s);
        expected += expected;
        EXPECT_EQ(s.str, record) << i;
        CheckText(s, expected, "doubling " + std::to_string(i));
        if (::testing::Test::HasFailure()) return;
    }
    // A second value borrowing the same record bit for bit (no count taken),
    // as builtin arguments do: the text it points at moves with the block.
    RValue borrowed;
    // The count stays at 1 although two values now point at the record, so the append still takes
    // the in-place path and must cope with a right operand that is its own left.
    RValue_CopyBits(&borrowed, &s);
    RValue_AddAssign(&s, &borrowed);
    expected += expected;
    // The borrowed value never counted its reference. Marking it unset keeps its destructor from
    // releasing a record that belongs to s.
    borrowed.kind = VALUE_UNSET;
    CheckText(s, expected, "appended through a borrowed copy of itself");
}

TEST_F(OperatorsTest, SharedAndConstantTextIsNeverWrittenInto) {
    // A copy taken halfway keeps the text it saw; appending to the copy
    // leaves the original alone.
    RValue s = Str("");
    RValue x = Str("x");
    std::string expected;
    // Builds the text by repeated appends, so the record has been through in-place growth before
    // it is shared.
    for (int i = 0; i < 100; ++i) {
        RValue_AddAssign(&s, &x);
        expected += 'x';
    }
    RValue copy(s);
    RefString* sharedRecord = s.str;
    RValue tail = Str("-tail");
    RValue_AddAssign(&s, &tail);
    EXPECT_NE(s.str, sharedRecord) << "a shared record must not be extended";
    CheckText(s, expected + "-tail", "original after the copy");
    CheckText(copy, expected, "copy made before the append");
    // Once s has moved to its own record, the copy is the only holder left. A count still at 2
    // would mean that s never released its share.
    EXPECT_EQ(copy.str->refCount.load(), 1);
    RValue other = Str("-other");
    RValue_AddAssign(&copy, &other);
    CheckText(copy, expected + "-other", "copy extended");
    CheckText(s, expected + "-tail", "original after the copy was extended");

    // Constant text with a count of 1 is copied, never extended.
    char literal[] = "const";
    // The record refers to the local array. As the array is writable, a mistaken append into it
    // would show as changed text in the checks below.
    RValue c;
    RValue_SetConstString(&c, literal);
    RefString* constRecord = c.str;
    RValue_AddAssign(&c, &x);
    EXPECT_STREQ(literal, "const") << "the constant text was written into";
    EXPECT_NE(c.str, constRecord);
    // The result must own its text as an ordinary record, otherwise the following appends would
    // copy the whole string each time.
    EXPECT_FALSE(c.str->IsConstant());
    CheckText(c, "constx", "constant + string");
    for (int i = 0; i < 20; ++i) RValue_AddAssign(&c, &x);
    CheckText(c, "constx" + std::string(20, 'x'), "the copy of a constant is then extended");
    EXPECT_STREQ(literal, "const");

    // A constant right operand is read by its length.
    RValue right;
    RValue_SetConstString(&right, literal);
    RValue t = Str("<");
    RValue_AddAssign(&t, &right);
    CheckText(t, "<const", "string + constant");
}

TEST_F(OperatorsTest, MissingTextsConcatenateAsEmpty) {
    // Builds a string value that has a record whose text is null. The table treats this apart from
    // Kind(VALUE_STRING), which stands for a string without a record.
    const auto nullText = [] {
        RValue v;
        RValue_InitString(&v, nullptr);
        return v;
    };
    struct Case {
        const char* name;
        std::function<RValue()> left;
        std::function<RValue()> right;
        const char* result;  // null: the result has no text
    };
    const Case cases[] = {
        {"null text + text", nullText, [] { return Str("ab"); }, "ab"},
        {"null text + null text", nullText, nullText, nullptr},
        {"null text + no record", nullText, [] { return Kind(VALUE_STRING); }, nullptr},
        {"no record + text", [] { return Kind(VALUE_STRING); }, [] { return Str("ab"); }, "ab"},
        {"no record + no record", [] { return Kind(VALUE_STRING); }, [] { return Kind(VALUE_STRING); }, nullptr},
        {"text + null text", [] { return Str("ab"); }, nullText, "ab"},
        {"text + empty", [] { return Str("ab"); }, [] { return Str(""); }, "ab"},
        {"empty + empty", [] { return Str(""); }, [] { return Str(""); }, ""},
        {"null text + empty", nullText, [] { return Str(""); }, ""},
    };
    for (const Case& c : cases) {
        RValue left = c.left();
        const RValue right = c.right();
        RValue_AddAssign(&left, &right);
        ASSERT_EQ(left.Kind(), static_cast<uint32_t>(VALUE_STRING)) << c.name;
        // Even two operands without a record must produce one, so code after the append can read
        // the text pointer and length through it.
        ASSERT_NE(left.str, nullptr) << c.name;
        // The result has no text only when neither operand had any. One empty string on either
        // side is enough to give "" instead of null.
        if (c.result == nullptr) {
            EXPECT_EQ(left.str->text, nullptr) << c.name;
            EXPECT_EQ(left.str->Length(), 0) << c.name;
        } else {
            CheckText(left, c.result, c.name);
        }
        // The string keeps growing correctly from there.
        RValue more = Str("+");
        // A second append shows that the result, null text included, is a valid left operand: null
        // followed by "+" must give "+" with length 1.
        RValue_AddAssign(&left, &more);
        CheckText(left, std::string(c.result != nullptr ? c.result : "") + "+", std::string(c.name) + ", then +");
    }
}

TEST_F(OperatorsTest, ConcatenationBeyondThe31BitLengthIsRefused) {
    // A record claiming nearly the largest length a string can have; only
    // its length is read before the refusal.
    char* block = static_cast<char*>(MemAllocNoClear(4));
    // Copies the three letters and the terminating zero, which fills the four bytes exactly.
    std::memcpy(block, "big", 4);
    RValue big;
    // The claimed length plus the 2 characters of "ab" is INT32_MAX + 1, one past the limit. The
    // record holds the block from here on, so the test does not free it itself.
    big.str = RefString::Adopt(block, INT32_MAX - 1);
    big.flags = 0;
    big.kind = VALUE_STRING;
    RValue two = Str("ab");
    RValue_AddAssign(&big, &two);
    EXPECT_EQ(std::string(Error_LastRaised()).rfind("string concatenation too long", 0), 0u) << Error_LastRaised();
    EXPECT_EQ(big.str->Length(), INT32_MAX - 1) << "left unchanged";
    // The same block pointer shows that the refusal came before any attempt to move or enlarge the
    // text.
    EXPECT_EQ(big.str->text, block);
}

TEST_F(OperatorsTest, RepetitionBeyondThe32BitLengthIsRefused) {
    // The count 2e9 still fits in an int32; only the product with the text length, 4e9 characters,
    // goes over INT32_MAX. The limit must therefore be tested on the product and not on the count.
    RValue count = Num(2e9);
    RValue text = Str("ab");
    RValue_MulAssign(&count, &text);
    CheckValue(count, ENum(2e9), "left unchanged");
    EXPECT_EQ(std::string(Error_LastRaised()).rfind("string repetition too long", 0), 0u) << Error_LastRaised();
}

// The binary forms return a new value and leave both operands as they were. The checks on left and
// right would fail if the sum were built inside the left operand's record.
TEST_F(OperatorsTest, BinaryFormsLeaveOperandsAlone) {
    RValue left = Str("ab");
    RValue right = Str("cd");
    RValue sum = RValue_AddValueValue(left, right);
    CheckValue(sum, EStr("abcd"), "sum");
    CheckValue(left, EStr("ab"), "left operand");
    CheckValue(right, EStr("cd"), "right operand");

    CheckValue(RValue_AddValueInt(I32(1), 2), EI32(3), "AddValueInt");
    // The side of the C int matters: on the right of an int32 it keeps the result an int32, as in
    // the line above, while on the left it counts as a number and makes the result one.
    CheckValue(RValue_AddIntValue(1, I32(2)), ENum(3), "AddIntValue: number left");
    CheckValue(RValue_SubValueValue(I64(5), I32(7)), EI64(-2), "SubValueValue");
    CheckValue(RValue_SubValueInt(I32(5), 7), ENum(-2), "SubValueInt: the int is a number");
    CheckValue(RValue_SubRealValue(10, I32(3)), ENum(7), "SubRealValue");
    CheckValue(RValue_MulValueValue(I32(3), I32(-4)), EI32(-12), "MulValueValue");
    CheckValue(RValue_MulValueInt(I32(3), 2), ENum(6), "MulValueInt");
    CheckValue(RValue_MulValueReal(Bool(1), 2.5), EBool(2.5), "MulValueReal");
    CheckValue(RValue_MulRealValue(2, Str("ab")), EStr("abab"), "MulRealValue repeats");
    // An int64 constant widens the product of an int32 to int64, unlike RValue_AddValueInt64,
    // which keeps an int32 left at 32 bits.
    CheckValue(RValue_MulValueInt64(I32(2), 3), EI64(6), "MulValueInt64");
    CheckValue(RValue_MulInt64Value(3, I32(2)), EI64(6), "MulInt64Value");
    CheckValue(RValue_MulInt64Value(2, Str("xy")), EStr("xyxy"), "MulInt64Value repeats");
    CheckValue(RValue_DivValueReal(I32(7), 2), ENum(3.5), "DivValueReal");
}

TEST_F(OperatorsTest, TypeErrorShowsContainerTexts) {
    // The first element is never assigned and appears as 0 in the expected message, while the
    // string element appears in quotes.
    RefDynamicArrayOfRValue* a = Array_Create(2);
    a->items[1] = Str("s");
    RValue arr = Kind(VALUE_ARRAY);
    arr.arr = a;
    RValue n = Num(1);
    RValue_SubAssign(&arr, &n);
    EXPECT_STREQ(Error_LastRaised(), "invalid type for -= lhs=[ 0,\"s\" ] (type=2), rhs=1 (type=0)");
    EXPECT_EQ(arr.Kind(), VALUE_ARRAY);
    // A refused operation must leave the value pointing at the same array, neither copied nor
    // replaced.
    EXPECT_EQ(arr.arr, a);
    // The value lets go of the array before it is deleted, so its destructor does not meet a
    // dangling pointer. Deleting the array must also release its string element, or the record
    // count in TearDown would be one too high.
    arr = Num(0);
    delete a;
}

}  // namespace

}  // namespace Operators_test
