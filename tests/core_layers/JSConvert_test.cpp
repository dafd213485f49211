// The language-level conversions: number syntax of texts (white space from
// the Unicode table, hexadecimal, the Infinity words), 32-bit integer
// conversions, primitives and strings of structs through "valueOf" and
// "toString", booleans, and an oracle run against Node.js for the rules the
// language shares with JavaScript.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/JSConvert.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "script/Error.h"
#include "support/Values.h"
#include "world/Instance.h"

namespace JSConvert_test {

namespace {

using testvalues::kInf, testvalues::kNaN, testvalues::Kind, testvalues::Num, testvalues::Bool,
      testvalues::I32, testvalues::I64, testvalues::Str;

// Plain == fails in two ways here: NaN differs from itself, and 0.0 equals -0.0. So NaN matches
// only another NaN, and the sign bits must agree. The text "-0" expects -0.0, and a conversion
// giving plain 0.0 would fail the check.
bool SameNumber(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// ---- members returning fixed values ----
void ReturnFive(RValue& r, CInstance*, CInstance*, int, RValue*) {
    // The slot is destroyed before it is overwritten, because the caller may pass in a result that
    // already holds a value. The three members below follow the same order.
    RValue_Destroy(&r);
    r.InitReal(5.0);
}
void ReturnThree(RValue& r, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&r);
    r.InitReal(3.0);
}
void ReturnHi(RValue& r, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&r);
    RValue_InitString(&r, "hi");
    // Clears the flags by hand, so the returned string carries no member attributes.
    r.flags = 0;
}
void ReturnStruct(RValue& r, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&r);
    // The result is an object and not a primitive, which is the case a conversion has to pass over
    // before it tries the other member.
    Struct_Create(&r);
}

class JSConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        Error_SetSuppressed(true);
        // The raised count runs on from test to test, so the starting value is kept and Errors()
        // reports the difference.
        errorsBefore = Error_RaisedCount();
    }
    // Both settings live outside the fixture. An instance id getter left behind by one test would
    // change how structs convert in the next one.
    void TearDown() override {
        Error_SetSuppressed(false);
        JS_SetInstanceIdGetter(nullptr);
    }
    // Counts the errors raised since SetUp. Suppressed errors still count, which the Booleans test
    // relies on when it expects exactly 1.
    int Errors() const { return Error_RaisedCount() - errorsBefore; }
    // A struct with the given native members (null skips one) and no
    // prototype, so that nothing is inherited.
    static RValue StructWith(BuiltinHandler valueOf, BuiltinHandler toString) {
        RValue s = Kind(VALUE_UNDEFINED);
        // Struct_Create fills s and also returns the new object, so members added through the
        // pointer are seen through s.
        ZVObjectBase* object = Struct_Create(&s);
        object->prototype = nullptr;
        if (valueOf != nullptr) {
            RValue fn = Kind(VALUE_STRUCT);
            // The 0 is the declared length and false asks for a function without a construct hook.
            // The function is wrapped in a struct value because function values are objects.
            fn.obj = JS_CreateNativeFunction(valueOf, 0, false);
            object->AddRValue("valueOf", &fn, 0);
        }
        if (toString != nullptr) {
            RValue fn = Kind(VALUE_STRUCT);
            fn.obj = JS_CreateNativeFunction(toString, 0, false);
            object->AddRValue("toString", &fn, 0);
        }
        return s;
    }
    int errorsBefore = 0;
};

// Runs each text through JS_ToNumber without the keep-as-INT64 request and checks both the kind
// and the value. Hexadecimal results up to 2147483647 come back as VALUE_NUMBER, while
// "0x80000000", one higher, comes back as VALUE_INT64.
TEST_F(JSConvertTest, NumberOfTexts) {
    const struct {
        const char* text;
        uint32_t kind;  // of the result
        // kNaN marks a text that is not a number. The call still succeeds for it, and no error is
        // raised.
        double expected;
    } cases[] = {
        {"0x1A", VALUE_NUMBER, 26},
        {"0X1a", VALUE_NUMBER, 26},
        {"0x7fffffff", VALUE_NUMBER, 2147483647.0},
        {"0x80000000", VALUE_INT64, 2147483648.0},
        {"  0x10\t", VALUE_NUMBER, 16},
        {"0xZ", VALUE_NUMBER, kNaN},
        {"0x", VALUE_NUMBER, kNaN},
        {"0x1g", VALUE_NUMBER, kNaN},
        {"1X5", VALUE_NUMBER, kNaN},
        {" 12 ", VALUE_NUMBER, 12},
        {"-Infinity", VALUE_NUMBER, -kInf},
        {"+Infinity", VALUE_NUMBER, kInf},
        {"Infinity", VALUE_NUMBER, kInf},
        {"Infinityx", VALUE_NUMBER, kNaN},
        {"infinity", VALUE_NUMBER, kNaN},
        {"12abc", VALUE_NUMBER, kNaN},
        {".", VALUE_NUMBER, kNaN},
        {"", VALUE_NUMBER, 0},
        {"   ", VALUE_NUMBER, 0},
        {"\r\n\t\v\f", VALUE_NUMBER, 0},
        {"1e3", VALUE_NUMBER, 1000},
        {"-.5", VALUE_NUMBER, -0.5},
        {"+7", VALUE_NUMBER, 7},
        {"-0", VALUE_NUMBER, -0.0},
        {"1 2", VALUE_NUMBER, kNaN},
        // The C decimal form's own spellings are accepted after a sign.
        {"-0x10", VALUE_NUMBER, -16},
        {"-inf", VALUE_NUMBER, -kInf},
        // White space beyond ASCII: em space, ideographic space, the byte
        // order mark, line and paragraph separators, no-break space.
        {"\xE2\x80\x83 7 \xE3\x80\x80", VALUE_NUMBER, 7},
        {"\xEF\xBB\xBF" "8", VALUE_NUMBER, 8},
        {"\xE2\x80\xA8" "9" "\xE2\x80\xA9", VALUE_NUMBER, 9},
        {"\xC2\xA0" "4", VALUE_NUMBER, 4},
        // Above U+00A0 the format, control, private-use, surrogate and spacing
        // mark categories count too: zero-width space and Mongolian vowel
        // separator (Cf), Devanagari visarga (Mc), a private-use character.
        {"\xE2\x80\x8B" "5", VALUE_NUMBER, 5},
        {"\xE1\xA0\x8E" "5", VALUE_NUMBER, 5},
        {"\xE0\xA4\x83" "5", VALUE_NUMBER, 5},
        {"5\xEE\x80\x80", VALUE_NUMBER, 5},
        // Not white space: next line (a control below U+00A0), a letter.
        {"\xC2\x85" "5", VALUE_NUMBER, kNaN},
        {"\xC3\xA9" "5", VALUE_NUMBER, kNaN},
        // Broken UTF-8 is no white space and never read past the end.
        {"\xE2\x80", VALUE_NUMBER, kNaN},
        {"5\xE2", VALUE_NUMBER, kNaN},
        {"\xFF" "1", VALUE_NUMBER, kNaN},
    };
    for (const auto& c : cases) {
        // Names the text in a failure message, since all cases share the same check lines.
        SCOPED_TRACE(c.text);
        RValue text = Str(c.text);
        RValue result;
        EXPECT_EQ(JS_ToNumber(&result, &text, false), JS_STATUS_OK);
        // This has to be fatal: the next line picks the payload field by the expected kind, and
        // with another kind it would read a field that was not written.
        ASSERT_EQ(result.Kind(), c.kind);
        const double got = c.kind == VALUE_INT64 ? static_cast<double>(result.i64) : result.real;
        EXPECT_TRUE(SameNumber(got, c.expected)) << got;
    }
    // Texts that are not numbers are an ordinary NaN result, so the whole table must leave the
    // error count unchanged.
    EXPECT_EQ(Errors(), 0);
}

TEST_F(JSConvertTest, NumberKeepsHexAsInt64OnRequest) {
    RValue text = Str("0x10");
    RValue result;
    // With true as the last argument a small hexadecimal text stays VALUE_INT64. The same kind of
    // text with false gives a VALUE_NUMBER, as "0x1A" does in the table above.
    JS_ToNumber(&result, &text, true);
    EXPECT_EQ(result.Kind(), VALUE_INT64);
    EXPECT_EQ(result.i64, 16);
    // Digits past 64 bits wrap.
    RValue wide = Str("0x10000000000000001");
    // The 17 digits stand for 2^64 + 1. Keeping the low 64 bits leaves 1, which is small enough to
    // come back as VALUE_NUMBER.
    JS_ToNumber(&result, &wide, false);
    EXPECT_EQ(result.Kind(), VALUE_NUMBER);
    EXPECT_EQ(result.real, 1.0);
}

TEST_F(JSConvertTest, NumberOfOtherKinds) {
    const struct {
        const char* name;
        RValue value;
        // Two rows need care. The reference row sets high bits beside the 9, and they must not
        // reach the result. The 64-bit row is 2^53, which a double holds exactly. The record and
        // struct rows have null pointers and count as 0.
        double expected;
    } cases[] = {{"undefined", Kind(VALUE_UNDEFINED), 0}, {"null", Kind(VALUE_NULL), 0},
                 {"bool true", Bool(1), 1},              {"int32", I32(-7), -7},
                 {"ref", Kind(VALUE_REF, 0x7FF8000000000009ull), 9},
                 {"int64", I64(1ll << 53), 9007199254740992.0}, {"null record", Kind(VALUE_STRING), 0},
                 {"null struct", Kind(VALUE_STRUCT), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result starts as a string with flags 7, so the checks below show that kind, value
        // and flags are all replaced and nothing of the old value shines through.
        RValue result = Str("old");
        result.flags = 7;
        EXPECT_EQ(JS_ToNumber(&result, &c.value, false), JS_STATUS_OK);
        EXPECT_EQ(result.Kind(), VALUE_NUMBER);
        EXPECT_EQ(result.real, c.expected);
        EXPECT_EQ(result.flags, 0u);
    }
    // Unset, arrays and pointers leave the result as it was.
    for (uint32_t kind : {uint32_t{VALUE_UNSET}, uint32_t{VALUE_ARRAY}, uint32_t{VALUE_PTR}}) {
        RValue value = Kind(kind);
        RValue result = Num(42);
        EXPECT_EQ(JS_ToNumber(&result, &value, false), JS_STATUS_OK);
        EXPECT_EQ(result.real, 42.0);
    }
    // The result may be the value itself.
    RValue self = Str(" 0x20 ");
    JS_ToNumber(&self, &self, false);
    EXPECT_EQ(self.Kind(), VALUE_NUMBER);
    EXPECT_EQ(self.real, 32.0);
}

TEST_F(JSConvertTest, Int32AndUint32) {
    const struct {
        double x;
        // Values above 2^31 go negative: 2147483649 - 4294967296 = -2147483647. Exactly 2^31 is
        // the exception and stays positive, where JavaScript's x | 0 would give -2147483648.
        double int32;
        // Infinities, NaN and magnitudes beyond 64 bits give 0. For 1e20 JavaScript would give
        // 1661992960 instead. The literal 9007199254740993.0 rounds to 2^53 as a double, whose low
        // 32 bits are 0.
        double uint32;
    } cases[] = {
        {2147483648.0, 2147483648.0, 2147483648.0},  // kept as the language defines it
        {2147483649.0, -2147483647.0, 2147483649.0},
        {-1.5, -1, 4294967295.0},
        {-1, -1, 4294967295.0},
        {4294967296.0, 0, 0},
        {4294967297.9, 1, 1},
        {-2147483649.0, 2147483647.0, 2147483647.0},
        {kNaN, 0, 0},
        {kInf, 0, 0},
        {-kInf, 0, 0},
        {-0.0, 0, 0},
        {1e20, 0, 0},  // beyond 64 bits
        {9007199254740993.0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        RValue v = Num(c.x);
        RValue r;
        EXPECT_EQ(JS_ToInt32(&r, &v), JS_STATUS_OK);
        EXPECT_EQ(r.Kind(), VALUE_NUMBER);
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so this table does not settle the sign of a zero
        // result. The Node.js comparison does, through SameNumber.
        EXPECT_EQ(r.real, c.int32);
        EXPECT_EQ(JS_ToUint32(&r, &v), JS_STATUS_OK);
        EXPECT_EQ(r.real, c.uint32);
    }
    // The low 32 bits of this text are 0x80000001, or 2147483649, which becomes -2147483647 when
    // read as signed. It covers a text whose number form is a VALUE_INT64.
    RValue hex = Str("0x180000001");
    RValue r;
    JS_ToInt32(&r, &hex);
    EXPECT_EQ(r.real, -2147483647.0);
    // The text goes through the number conversion first: -3.7 loses its fraction, and -3 +
    // 4294967296 is 4294967293.
    RValue text = Str(" -3.7 ");
    JS_ToUint32(&r, &text);
    EXPECT_EQ(r.real, 4294967293.0);
}

TEST_F(JSConvertTest, StringsOfValues) {
    const struct {
        RValue value;
        // Negative zero prints as "0", and a boolean is "true" for a payload other than 0, even 2
        // or NaN. Arrays and pointers have no text of their own but still succeed with a
        // placeholder, and a null struct prints as "null".
        const char* text;
    } cases[] = {{Num(1e21), "1e+21"},        {Num(-0.0), "0"},          {Num(0.1), "0.1"},
                 {Num(123.456), "123.456"},   {Num(1e-7), "1e-7"},       {Num(-250), "-250"},
                 {Num(kNaN), "NaN"},          {Num(kInf), "Infinity"},   {Num(-kInf), "-Infinity"},
                 {Bool(0), "false"},          {Bool(2), "true"},         {Bool(kNaN), "true"},
                 {I32(7), "7"},               {I64(-9), "-9"},           {Kind(VALUE_REF, 0x7FF8000000000003ull), "3"},
                 {Kind(VALUE_UNDEFINED), "undefined"}, {Kind(VALUE_NULL), "null"},
                 {Kind(VALUE_ARRAY), "[[unknown]]"}, {Kind(VALUE_PTR), "[[unknown]]"},
                 {Kind(VALUE_STRUCT), "null"}};
    for (const auto& c : cases) {
        RValue r;
        EXPECT_EQ(JS_ToString(&r, &c.value), JS_STATUS_OK);
        // Fatal, because AsString below is only meaningful for a string value.
        ASSERT_EQ(r.Kind(), VALUE_STRING);
        EXPECT_STREQ(r.AsString(), c.text);
    }
    // A string shares its record.
    RValue s = Str("shared");
    RValue r;
    // A string converts to itself without a copy: both values point to one record, whose count
    // rises to 2 for s and r.
    JS_ToString(&r, &s);
    EXPECT_EQ(r.str, s.str);
    EXPECT_EQ(s.str->refCount.load(), 2);
    EXPECT_EQ(Errors(), 0);
}

TEST_F(JSConvertTest, Booleans) {
    const struct {
        RValue value;
        // A string is judged by its length, so "0" is true and "" is false. NaN is false as a
        // number but true as a boolean payload. A struct is true even when its pointer is null,
        // although a null string record is false.
        bool expected;
    } cases[] = {{Str(""), false},      {Str("0"), true},   {Kind(VALUE_STRING), false},
                 {Kind(VALUE_STRUCT), true}, {StructWith(nullptr, nullptr), true},
                 {I32(0), false},       {I32(-1), true},    {I64(0), false},
                 {Num(0), false},       {Num(-0.0), false}, {Num(kNaN), false}, {Num(0.1), true},
                 {Bool(kNaN), true},    {Bool(0), false},   {Kind(VALUE_UNDEFINED), false},
                 {Kind(VALUE_NULL), false}, {Kind(VALUE_REF, 0x7FF8000000000000ull), false}};
    for (const auto& c : cases) EXPECT_EQ(JS_ToBoolean(&c.value), c.expected);
    EXPECT_EQ(Errors(), 0);
    // A pointer is answered with false as well as an error, so the return value alone does not
    // tell it from a real false.
    RValue ptr = Kind(VALUE_PTR);
    EXPECT_FALSE(JS_ToBoolean(&ptr));
    EXPECT_EQ(Errors(), 1);
    EXPECT_STREQ(Error_LastRaised(), "unhandled type (3) for JS_ToBoolean");
}

// Each struct gets chosen valueOf and toString members, and the returned value shows which of them
// was used: 5 or 3 from valueOf, "hi" from toString.
TEST_F(JSConvertTest, StructsThroughTheirMembers) {
    RValue r;
    RValue five = StructWith(ReturnFive, nullptr);
    EXPECT_EQ(JS_ToNumber(&r, &five, false), JS_STATUS_OK);
    EXPECT_EQ(r.real, 5.0);
    EXPECT_EQ(JS_ToString(&r, &five), JS_STATUS_OK);  // no toString: valueOf's 5
    EXPECT_STREQ(r.AsString(), "5");

    // No usable member: NaN with the number hint, a failure with the string hint.
    RValue bare = StructWith(nullptr, nullptr);
    EXPECT_EQ(F_JS_ToPrimitive(&r, &bare, JS_HINT_NUMBER), JS_STATUS_OK);
    EXPECT_TRUE(std::isnan(r.real));
    // Starts with a known text to show that a failed conversion leaves the result alone.
    RValue untouched = Str("before");
    EXPECT_EQ(JS_ToString(&untouched, &bare), JS_STATUS_FAILED);
    EXPECT_STREQ(untouched.AsString(), "before");

    // toString comes first with the string hint; valueOf with the number hint.
    RValue both = StructWith(ReturnThree, ReturnHi);
    EXPECT_EQ(JS_ToString(&r, &both), JS_STATUS_OK);
    EXPECT_STREQ(r.AsString(), "hi");
    EXPECT_EQ(JS_ToNumber(&r, &both, false), JS_STATUS_OK);
    EXPECT_EQ(r.real, 3.0);

    // A member that returns an object is passed over.
    RValue objectString = StructWith(ReturnThree, ReturnStruct);
    EXPECT_EQ(JS_ToString(&r, &objectString), JS_STATUS_OK);
    EXPECT_STREQ(r.AsString(), "3");
    // The reverse case: valueOf returns a struct, so toString supplies "hi". That text is not a
    // number, which makes the final result NaN and not a failure.
    RValue objectValue = StructWith(ReturnStruct, ReturnHi);
    EXPECT_EQ(JS_ToNumber(&r, &objectValue, false), JS_STATUS_OK);
    EXPECT_TRUE(std::isnan(r.real));

    // Members are found on the prototype chain.
    RValue child = StructWith(nullptr, nullptr);
    // child has no members of its own, so both conversions can get their answers only from the
    // members of both, in the same order of preference as before.
    child.obj->prototype = both.obj;
    EXPECT_EQ(JS_ToString(&r, &child), JS_STATUS_OK);
    EXPECT_STREQ(r.AsString(), "hi");
    EXPECT_EQ(JS_ToNumber(&r, &child, false), JS_STATUS_OK);
    EXPECT_EQ(r.real, 3.0);

    // A non-function member is not called.
    RValue numberMember = StructWith(nullptr, nullptr);
    // If the member's value were used directly the result would be 4. NaN shows that it was
    // skipped.
    numberMember.obj->AddReal("valueOf", 4.0);
    EXPECT_EQ(JS_ToNumber(&r, &numberMember, false), JS_STATUS_OK);
    EXPECT_TRUE(std::isnan(r.real));
    // Not even the failed string conversion of the bare struct raises an error; it reports through
    // its status alone.
    EXPECT_EQ(Errors(), 0);
}

TEST_F(JSConvertTest, PrimitivesOfOtherKinds) {
    RValue r;
    RValue array = Kind(VALUE_ARRAY);
    // An array fails here with an error, while JS_ToNumber above accepts one with an OK status and
    // leaves the result untouched.
    EXPECT_EQ(F_JS_ToPrimitive(&r, &array, JS_HINT_STRING), JS_STATUS_FAILED);
    EXPECT_STREQ(Error_LastRaised(), "unhandled type for F_JS_ToPrimitive (2)");
    RValue i = I32(4);
    // A primitive passes through with its kind kept: the 32-bit integer 4 is not widened to a
    // double, even with the number hint.
    EXPECT_EQ(JS_ToPrimitive(&r, &i, JS_HINT_NUMBER), JS_STATUS_OK);
    EXPECT_EQ(r.Kind(), VALUE_INT32);
    EXPECT_EQ(r.i32, 4);
}

// Ignores its argument and returns a fixed id, so that this number in a result can only have come
// from the getter.
int32_t InstanceId(const ZVObjectBase*) { return 100007; }

TEST_F(JSConvertTest, InstancesConvertToTheirId) {
    // The instance lives on the stack and is declared before v, so it outlives the value pointing
    // to it.
    CInstance instance;
    RValue v = Kind(VALUE_STRUCT);
    v.obj = &instance;
    // Installed for this test alone; TearDown takes it out again.
    JS_SetInstanceIdGetter(InstanceId);
    RValue r;
    EXPECT_EQ(JS_ToNumber(&r, &v, false), JS_STATUS_OK);
    EXPECT_EQ(r.real, 100007.0);
}

TEST_F(JSConvertTest, ConversionErrorsAreNeverFormats) {
    JS_ReportConversionError("DoAdd - could not convert lhs expr to a number");
    EXPECT_STREQ(Error_LastRaised(), "DoAdd - could not convert lhs expr to a number");
    // Used as a format string, this text would make the formatter fetch arguments that were not
    // passed, and %n would write through one of them. It has to come back character for character.
    JS_ReportConversionError("100%s %n %d");
    EXPECT_STREQ(Error_LastRaised(), "100%s %n %d");
}

// A plain TEST, since the lookup takes just a code point and needs no error state. The rows sit on
// range edges: 0x9F is out and 160 is in, 0x200A and 0x200B are both in, and the noncharacters
// 0xFFFF and 0x10FFFF are out, as is 0x110000 beyond the Unicode range.
TEST(JSWhiteSpace, Table) {
    const struct {
        uint32_t cp;
        bool ws;
    } cases[] = {{8, false},       {9, true},        {13, true},      {14, false},     {32, true},
                 {0x85, false},    {0x9F, false},    {160, true},     {0xA1, false},   {0x1680, true},
                 {0x180E, true},   {0x1FFF, false},  {0x2000, true},  {0x200A, true},  {0x200B, true},
                 {0xAD, true},     {0x903, true},    {0x905, false},  {0xD800, true},  {0xE000, true},
                 {0xF0000, true},  {0x10FFFD, true}, {0x2060, true},  {0x41, false},
                 {0x2028, true},   {0x2029, true},   {0x202F, true},  {0x205F, true},  {0x3000, true},
                 {0xFEFF, true},   {0xFFFF, false},  {0x10FFFF, false}, {0x110000, false}, {0xFFFFFFFF, false}};
    for (const auto& c : cases) EXPECT_EQ(JS_IsWhiteSpace(c.cp), c.ws) << std::hex << c.cp;
}

// ---------------------------------------------------------------------------
// Oracle: Node.js evaluates the same inputs with JavaScript's own rules.

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because a plain char may be signed: byte 0xE2 would then shift
    // to a negative index. Here it gives 14 and 2, or "e2". Hex keeps spaces and line breaks in a
    // text from upsetting the line-based exchange with node.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& hex) {
    std::string out;
    // Takes two digits at a time, so "7b" becomes the byte 123. A single digit left at the end is
    // dropped, and std::stoi throws if a pair does not start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Sends the exact bits, which keeps -0.0, NaN and the last digit intact. The bytes are in memory
// order and the script reads them as little-endian, so the host must be little-endian: 1.0 becomes
// "000000000000f03f".
std::string DoubleHex(double d) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &d, 8);
    return Hex(bytes);
}

double HexDouble(const std::string& hex) {
    const std::string bytes = Unhex(hex);
    double d = 0;
    // Input that does not decode to 8 bytes gives 0, which avoids copying past the end of the
    // string.
    if (bytes.size() == 8) std::memcpy(&d, bytes.data(), 8);
    return d;
}

// Runs node on lines "op hex" and returns one output line per input.
// op: N (Number(text)), I (x | 0), U (x >>> 0), S (String(x)).
bool RunNode(const std::vector<std::string>& lines, std::vector<std::string>* out) {
    const std::string dir = ::testing::TempDir();
    const std::string input = dir + "jsconvert_oracle_in.txt";
    const std::string script = dir + "jsconvert_oracle.js";
    const std::string output = dir + "jsconvert_oracle_out.txt";
    {
        // The inner block closes both streams before node starts; otherwise node could read files
        // whose last lines are still buffered.
        std::ofstream in(input);
        for (const std::string& l : lines) in << l << "\n";
        std::ofstream js(script);
        js << "const fs = require('fs');\n"
              "const lines = fs.readFileSync(process.argv[2], 'utf8').split('\\n').filter(l => l.length);\n"
              "const dbl = h => Buffer.from(h, 'hex').readDoubleLE(0);\n"
              "const hexd = x => { const b = Buffer.alloc(8); b.writeDoubleLE(x); return b.toString('hex'); };\n"
              "const out = lines.map(l => {\n"
              "  const [op, arg] = l.split(' ');\n"
              "  const a = arg === undefined ? '' : arg;\n"
              "  if (op === 'N') return hexd(Number(Buffer.from(a, 'hex').toString('utf8')));\n"
              "  if (op === 'I') return hexd(dbl(a) | 0);\n"
              "  if (op === 'U') return hexd(dbl(a) >>> 0);\n"
              "  return Buffer.from(String(dbl(a)), 'utf8').toString('hex');\n"
              "});\n"
              "fs.writeFileSync(process.argv[3], out.join('\\n') + '\\n');\n";
    }
    // In the script argv[0] is node and argv[1] the script itself, so the input is argv[2] and the
    // output argv[3].
    const std::string command = "node '" + script + "' '" + input + "' '" + output + "'";
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream result(output);
    for (std::string l; std::getline(result, l);) out->push_back(l);
    // The caller matches answers to inputs by position, so a differing number of lines makes the
    // whole run useless.
    return out->size() == lines.size();
}

// std::system hands the text to the shell, whose "command -v" exits with 0 when node is found. The
// output is discarded because the status is enough.
bool NodeAvailable() { return std::system("command -v node >/dev/null 2>&1") == 0; }

TEST_F(JSConvertTest, AgreesWithNodeWhereTheRulesAreJavaScripts) {
    if (!NodeAvailable()) GTEST_SKIP() << "node is not on PATH; the JavaScript oracle cannot run";

    // Texts where the two sets of rules part are left out, such as "-0x10" and "-inf", which are
    // accepted here but are NaN in JavaScript.
    std::vector<std::string> texts = {
        "0", "-0", "+0", "12", " 12 ", "\t\n\v\f\r 3 \r\n", "1e3", "1E-3", ".5", "5.", "-.5e-3", "+.5",
        "00012", "1.7976931348623157e308", "1e309", "-1e309", "4.9e-324", "1e-400", "0.1", "0.30000000000000004",
        "123456789012345678901234567890", "", "   ", "12abc", ".", "..1", ".e1", "1e", "1e+", "++1", "- 1",
        "1 2", "1_000", "inf", "nan", "NaN", "infinity", "Infinity", "+Infinity", "-Infinity", " Infinity ",
        "Infinityx", "0x1A", "0X1a", " 0x1F ", "0x1g", "0x", "0xZ", "0x7fffffff", "0x80000000",
        "0xffffffff", "0x1fffffffffffff", "1X5", "\xC2\xA0" "4", "\xE1\x9A\x80" "5", "\xE2\x80\x80" "6",
        "\xE2\x80\x8A" "6", "\xE3\x80\x80" "7", "\xEF\xBB\xBF" "8", "\xE2\x80\xA8" "9" "\xE2\x80\xA9",
        "\xE2\x80\xAF" "1" "\xE2\x81\x9F", "\xC2\x85" "5",
        "1.5e3.2", "0.0000001", "-1234.5678e-10", "9007199254740993", "18446744073709551616",
    };
    // The fixed seed gives the same inputs in each run, so a mismatch can be reproduced.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 300; ++i) {
        // Random doubles over the whole exponent range, printed in C forms.
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, 8);
        // Random bits can form an infinity or a NaN. Printed in C, such a value may read "-inf", a
        // spelling on which the two sides disagree.
        if (!std::isfinite(d)) continue;
        char buf[64];
        // Odd rounds print 17 significant digits, enough to identify a double exactly; even rounds
        // print 7 in exponent form.
        std::snprintf(buf, sizeof buf, i % 2 ? "%.17g" : "%.6e", d);
        texts.push_back(buf);
    }
    for (int i = 0; i < 100; ++i) {
        char buf[64];
        // Gives whole numbers from -1000000000000 to 999999999999.
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(rng() % 2000000000000ull) - 1000000000000ll);
        texts.push_back(buf);
    }

    std::vector<double> numbers = {0.0, -0.0, 1.5, -1.5, 2147483647.0, 2147483649.0, -2147483648.0,
                                   -2147483649.0, 4294967295.0, 4294967296.0, 4294967297.0, 1e15, -1e15,
                                   9007199254740993.0, 1e18, -1e18, 0.1, 1e21, 1e-7, 123e-20, 100.0, 1e20,
                                   5e-324, 1.7976931348623157e308, kNaN, kInf, -kInf, 0.000001, 123456789.125};
    for (int i = 0; i < 300; ++i) {
        const int exponent = static_cast<int>(rng() % 140) - 70;
        // Shifting by 11 leaves 53 random bits, and dividing by 2^53 gives a fraction from 0 up to
        // but not including 1, without rounding. ldexp then scales it by a power of two from -70
        // to 69.
        double d = std::ldexp(static_cast<double>(rng() >> 11) / 9007199254740992.0, exponent);
        if (rng() & 1) d = -d;
        numbers.push_back(d);
    }

    std::vector<std::string> lines;
    for (const std::string& t : texts) lines.push_back("N " + Hex(t));
    // The 32-bit conversions agree with JavaScript below 2^63, except where
    // the low 32 bits are exactly 2^31 (kept unsigned here).
    std::vector<double> intInputs;
    for (double d : numbers) {
        // This check has to come before the cast below, because converting a double outside the
        // 64-bit range to int64_t is undefined. NaN and the infinities pass both checks and stay
        // in the list.
        if (std::isfinite(d) && std::fabs(d) >= 9223372036854775808.0) continue;
        // For -2147483648.0 the low 32 bits are 0x80000000, so it is left out here. It still takes
        // part in the string comparison, which uses the full list.
        if (std::isfinite(d) && (static_cast<uint64_t>(static_cast<int64_t>(d)) & 0xFFFFFFFFull) == 0x80000000ull)
            continue;
        intInputs.push_back(d);
    }
    // The answers come back in the order of these lines: texts, signed conversions, unsigned
    // conversions, strings. The loops below must run in the same order, because one index walks
    // through the answers.
    for (double d : intInputs) lines.push_back("I " + DoubleHex(d));
    for (double d : intInputs) lines.push_back("U " + DoubleHex(d));
    for (double d : numbers) lines.push_back("S " + DoubleHex(d));

    std::vector<std::string> node;
    // Fatal, since the loops below index the answers without a bounds check.
    ASSERT_TRUE(RunNode(lines, &node)) << "node did not answer every input";

    size_t k = 0;
    for (const std::string& t : texts) {
        RValue text = Str(t.c_str());
        RValue r;
        ASSERT_EQ(JS_ToNumber(&r, &text, false), JS_STATUS_OK);
        // Node answers with a double, so a VALUE_INT64 result is widened before the two are
        // compared.
        const double ours = r.Kind() == VALUE_INT64 ? static_cast<double>(r.i64) : r.real;
        const double theirs = HexDouble(node[k++]);
        EXPECT_TRUE(SameNumber(ours, theirs)) << "Number(\"" << t << "\"): " << ours << " vs node " << theirs;
    }
    for (double d : intInputs) {
        RValue v = Num(d);
        RValue r;
        JS_ToInt32(&r, &v);
        // SameNumber also checks the sign of zero. JavaScript's x | 0 gives +0 for -0.0 and for
        // small negative fractions, so a result of -0.0 fails here.
        EXPECT_TRUE(SameNumber(r.real, HexDouble(node[k++]))) << "ToInt32(" << d << ")";
    }
    for (double d : intInputs) {
        RValue v = Num(d);
        RValue r;
        JS_ToUint32(&r, &v);
        EXPECT_TRUE(SameNumber(r.real, HexDouble(node[k++]))) << "ToUint32(" << d << ")";
    }
    for (double d : numbers) {
        RValue v = Num(d);
        RValue r;
        JS_ToString(&r, &v);
        // The texts are compared byte for byte, which covers the number of digits and the point
        // where exponent form begins.
        EXPECT_EQ(std::string(r.AsString()), Unhex(node[k++])) << "String(" << d << ")";
    }
    EXPECT_EQ(Errors(), 0);
}

}  // namespace

}  // namespace JSConvert_test
