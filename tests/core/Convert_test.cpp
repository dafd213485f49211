// Value conversions: numbers, integers, bools, pointers and hashes of every
// kind, the text parsers behind them, their error texts, structs converted
// through "valueOf", and the module's memory helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/CRC32.h"
#include "core/Code_Main.h"
#include "core/Convert.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "core/Error.h"
#include "support/Values.h"

namespace Convert_test {

namespace {

using testvalues::kInf, testvalues::kNaN, testvalues::Kind, testvalues::Num, testvalues::Bool,
      testvalues::I64, testvalues::Ref, testvalues::Str;

// Writes the 32-bit member over a payload that is already filled, so a conversion that reads the
// full 64 bits yields a wrong number instead of passing by luck.
RValue I32(int32_t i) {
    RValue v = Kind(VALUE_INT32, 0xABCD000000000000ull);  // junk in the unused high word
    v.i32 = i;
    return v;
}
RValue Ptr(uintptr_t p) { return Kind(VALUE_PTR, p); }
// A string value whose record pointer is null. The conversions below treat it as zero or false and
// make no report.
RValue NullRecordString() { return Kind(VALUE_STRING, 0); }
RValue ArrayValue() {
    RValue v = Kind(VALUE_ARRAY);
    v.arr = Array_Create(2);
    return v;
}

// A native "valueOf" that returns the number in the object's member "n".
void ValueOfN(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    // The instance passed as self is the struct whose "valueOf" is being called, so its members
    // can be looked up directly.
    auto* object = reinterpret_cast<ZVObjectBase*>(self);
    RValue* n = ZVObjectBase::FindSlotByName(object, "n");
    // Releases whatever the result slot held before it is overwritten.
    RValue_Destroy(&result);
    // A missing member gives -1, which none of the tests expects, so a failed lookup cannot pass
    // unnoticed.
    result.InitReal(n != nullptr ? n->real : -1.0);
    result.flags = 0;
}

// Errors are suppressed: a report only records its text, and each test sees
// how many reports its conversions made.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        Error_SetSuppressed(true);
        // The count of raised errors runs on across tests, so each test measures from its own
        // starting value.
        errorsBefore = Error_RaisedCount();
    }
    void TearDown() override { Error_SetSuppressed(false); }
    int Errors() const { return Error_RaisedCount() - errorsBefore; }
    // Demands exactly one report with exactly this text, then moves the baseline so that the next
    // check counts from zero again. That is why a loop over many cases can call it repeatedly.
    void ExpectReport(const char* text) {
        EXPECT_EQ(Errors(), 1);
        EXPECT_STREQ(Error_LastRaised(), text);
        errorsBefore = Error_RaisedCount();
    }
    void ExpectNoReport() {
        EXPECT_EQ(Errors(), 0) << "unexpected report: " << Error_LastRaised();
        errorsBefore = Error_RaisedCount();
    }
    // A plain struct whose "valueOf" returns n.
    RValue StructWithValueOf(double n) {
        // Struct_Create puts the new object into s and also returns it, so members added through
        // the pointer belong to the returned value.
        RValue s = Kind(VALUE_UNDEFINED);
        ZVObjectBase* object = Struct_Create(&s);
        // A function is carried by a value of struct kind whose object is the function object.
        RValue fn = Kind(VALUE_STRUCT);
        fn.obj = JS_CreateNativeFunction(ValueOfN, 0, false);
        object->AddRValue("valueOf", &fn, 0);
        object->AddReal("n", n, 0);
        return s;
    }
    int errorsBefore = 0;
};

// One row of the table below. Rows that expect a report expect the number 0 along with it.
struct Case {
    const char* name;
    RValue value;
    double expected;
    const char* report;  // null: no report
};

TEST_F(ConvertTest, ToRealOfEveryKind) {
    // Text converts from its longest usable start, so "12abc" gives 12 without a report. A binary
    // prefix commits to binary: "0b2" has no binary digit after it and fails, rather than being
    // read as the decimal 0 in front of the "b". The same holds for "ref" followed by something
    // that is not a number.
    const Case cases[] = {
        {"number", Num(-2.25), -2.25, nullptr},
        {"bool", Bool(1.0), 1.0, nullptr},
        {"int32 ignores the high word", I32(-7), -7.0, nullptr},
        {"ref gives its number", Ref(123), 123.0, nullptr},
        {"int64", I64(int64_t{1} << 40), 1099511627776.0, nullptr},
        {"digits then junk", Str("12abc"), 12.0, nullptr},
        {"binary prefix", Str("0b101"), 5.0, nullptr},
        {"ref text", Str("ref 7"), 7.0, nullptr},
        {"exponent", Str("2.5e2"), 250.0, nullptr},
        {"leading blank skipped by the C form", Str("  8"), 8.0, nullptr},
        {"C hexadecimal form", Str("0x10"), 16.0, nullptr},
        {"null record", NullRecordString(), 0.0, nullptr},
        {"not a number", Str("abc"), 0.0, "unable to convert string \"abc\" to number"},
        {"binary prefix without digits", Str("0b2"), 0.0, "unable to convert string \"0b2\" to number"},
        {"ref without a number", Str("ref x"), 0.0, "unable to convert string \"ref x\" to number"},
        {"array", ArrayValue(), 0.0, "REAL argument incorrect type array"},
        {"ptr", Ptr(0x1234), 0.0, "REAL argument incorrect type ptr"},
        {"undefined", Kind(VALUE_UNDEFINED), 0.0, "REAL argument incorrect type undefined"},
        {"null", Kind(VALUE_NULL), 0.0, "REAL argument incorrect type null"},
        {"vec3", Kind(VALUE_VEC3), 0.0, "REAL argument incorrect type vec3"},
        {"unset", Kind(VALUE_UNSET), 0.0, "REAL argument is unset"},
    };
    for (const Case& c : cases) {
        // Names the table row in a failure message, which would otherwise show just the shared
        // line of the check.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RValue_ToReal(&c.value), c.expected);
        if (c.report != nullptr)
            ExpectReport(c.report);
        else
            ExpectNoReport();
    }
}

TEST_F(ConvertTest, AsRealOfNonNumbersUsesTheFullConversion) {
    // The As methods are called on a string here, so they must go through the text parser: binary
    // 11 is 3, and 3 is true because it lies above 0.5.
    RValue s = Str("0b11");
    EXPECT_EQ(s.AsReal(), 3.0);
    EXPECT_EQ(s.AsInt32(), 3);
    EXPECT_TRUE(s.AsBool());
    ExpectNoReport();
    // A value that is not set yields 0 and still makes its report by this route.
    RValue u = Kind(VALUE_UNSET);
    EXPECT_EQ(u.AsReal(), 0.0);
    ExpectReport("REAL argument is unset");
}

TEST_F(ConvertTest, ToInt32OfEveryKind) {
    struct I32Case {
        const char* name;
        RValue value;
        int32_t expected;
        const char* report;
    };
    // Numbers are cut toward zero before the range counts, so 2147483647.9 fits as 2147483647.
    // Numbers out of range, NaN and infinity give INT32_MIN, whereas decimal text saturates at the
    // nearer limit. Wider integers and pointers keep their low 32 bits: 0x100000005 becomes 5.
    // "0x1F" reads as the 0 before the "x", unlike in the conversion to a real, which accepts the
    // hexadecimal form.
    const I32Case cases[] = {
        {"truncated toward zero", Num(-2.9), -2, nullptr},
        {"largest", Num(2147483647.9), 2147483647, nullptr},
        {"out of range", Num(3000000000.0), INT32_MIN, nullptr},
        {"below range", Num(-2147483649.0), INT32_MIN, nullptr},
        {"NaN", Num(kNaN), INT32_MIN, nullptr},
        {"infinity", Num(kInf), INT32_MIN, nullptr},
        {"bool", Bool(1.0), 1, nullptr},
        {"int32", I32(-5), -5, nullptr},
        {"ref", Ref(42), 42, nullptr},
        {"int64 low bits", I64(0x100000005ll), 5, nullptr},
        {"ptr low bits", Ptr(0xFFFFFFFF00000009ull), 9, nullptr},
        {"decimal text", Str("-17xyz"), -17, nullptr},
        {"saturates high", Str("99999999999"), INT32_MAX, nullptr},
        {"saturates low", Str("-99999999999"), INT32_MIN, nullptr},
        {"binary text", Str("0b1111"), 15, nullptr},
        {"decimal only", Str("0x1F"), 0, nullptr},
        {"null record", NullRecordString(), 0, nullptr},
        {"not a number", Str("x1"), 0, "unable to convert string \"x1\" to integer"},
        {"array", ArrayValue(), 0, "I32 argument is array"},
        {"undefined", Kind(VALUE_UNDEFINED), 0, "I32 argument is undefined"},
        {"unset", Kind(VALUE_UNSET), 0, "I32 argument is unset"},
        {"vec4", Kind(VALUE_VEC4), 0, "I32 argument incorrect type 8"},
        {"null", Kind(VALUE_NULL), 0, "I32 argument incorrect type 12"},
    };
    for (const I32Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RValue_ToInt32(&c.value), c.expected);
        if (c.report != nullptr)
            ExpectReport(c.report);
        else
            ExpectNoReport();
    }
}

TEST_F(ConvertTest, ToInt64OfEveryKind) {
    struct I64Case {
        const char* name;
        RValue value;
        int64_t expected;
        const char* report;
    };
    // The special cases differ from the 32-bit conversion: NaN gives 0 and the infinities go to
    // the limit of their sign, yet a finite number out of range gives INT64_MIN even when
    // positive, as 1e30 does. The literal 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so it has already become 9007199254740992 before converting. The binary text is a 1
    // with 32 zeros, 2^32, and shows that binary parsing is not limited to 32 bits.
    const I64Case cases[] = {
        {"NaN", Num(kNaN), 0, nullptr},
        {"positive infinity", Num(kInf), INT64_MAX, nullptr},
        {"negative infinity", Num(-kInf), INT64_MIN, nullptr},
        {"finite out of range", Num(1e30), INT64_MIN, nullptr},
        {"truncated", Num(-3.99), -3, nullptr},
        {"exact large", Num(9007199254740993.0), 9007199254740992ll, nullptr},
        {"int32 sign-extended", I32(-5), -5, nullptr},
        {"ref", Ref(77), 77, nullptr},
        {"int64", I64(INT64_MIN + 1), INT64_MIN + 1, nullptr},
        {"ptr payload", Ptr(0x123456789ull), 0x123456789ll, nullptr},
        {"decimal text", Str("123456789012345"), 123456789012345ll, nullptr},
        {"saturates", Str("99999999999999999999"), INT64_MAX, nullptr},
        {"binary text", Str("0b100000000000000000000000000000000"), 4294967296ll, nullptr},
        {"not a number", Str("q"), 0, "unable to convert string \"q\" to int64"},
        {"array", ArrayValue(), 0, "INT64 argument is array"},
        {"undefined", Kind(VALUE_UNDEFINED), 0, "I64 argument is undefined"},
        {"unset", Kind(VALUE_UNSET), 0, "I64 argument is unset"},
        {"null", Kind(VALUE_NULL), 0, "I64 argument incorrect type 12"},
    };
    for (const I64Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RValue_ToInt64(&c.value), c.expected);
        if (c.report != nullptr)
            ExpectReport(c.report);
        else
            ExpectNoReport();
    }
}

TEST_F(ConvertTest, ToBoolOfEveryKind) {
    // Supplies a real non-null address for the "ptr" row.
    int object = 0;
    struct BoolCase {
        const char* name;
        RValue value;
        bool expected;
        const char* report;
    };
    // A number is true when it is greater than 0.5, so 0.5 itself, NaN and negative values are
    // false. Text may be "true" or "false" in whatever case, or else a number put to the same
    // threshold; "yes" is neither and makes a report. Pointers and structs test for null instead.
    const BoolCase cases[] = {
        {"0.6", Num(0.6), true, nullptr},
        {"0.5", Num(0.5), false, nullptr},
        {"NaN", Num(kNaN), false, nullptr},
        {"bool", Bool(1.0), true, nullptr},
        {"TRUE", Str("TRUE"), true, nullptr},
        {"False", Str("False"), false, nullptr},
        {"number text", Str("0.7"), true, nullptr},
        {"number text at the threshold", Str("0.5"), false, nullptr},
        {"int32 positive", I32(1), true, nullptr},
        {"int32 negative", I32(-1), false, nullptr},
        {"int64", I64(2), true, nullptr},
        {"ref", Ref(1), true, nullptr},
        {"ptr", Ptr(reinterpret_cast<uintptr_t>(&object)), true, nullptr},
        {"null ptr", Ptr(0), false, nullptr},
        {"null struct", Kind(VALUE_STRUCT), false, nullptr},
        {"undefined", Kind(VALUE_UNDEFINED), false, nullptr},
        {"null record", NullRecordString(), false, nullptr},
        {"yes", Str("yes"), false, "unable to convert string \"yes\" to bool"},
        {"array", ArrayValue(), false, "bool argument is array"},
        {"unset", Kind(VALUE_UNSET), false, "bool argument is unset"},
        {"iterator", Kind(VALUE_ITERATOR), false, "bool argument incorrect type 14"},
    };
    for (const BoolCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RValue_ToBool(&c.value), c.expected);
        if (c.report != nullptr)
            ExpectReport(c.report);
        else
            ExpectNoReport();
    }
}

TEST_F(ConvertTest, ToPtrOfEveryKind) {
    // Built outside the table because its row needs the payload twice, as the input and as the
    // expected address.
    RValue array = ArrayValue();
    struct PtrCase {
        const char* name;
        RValue value;
        intptr_t expected;
        const char* report;
    };
    // Text is read as hexadecimal here, with or without "0x", so "-10" is -16 and not -10. Text
    // without a hexadecimal digit gives 0 and makes no report, in contrast to the integer
    // conversions.
    const PtrCase cases[] = {
        {"hex text", Str("ff"), 255, nullptr},
        {"hex text with prefix", Str("0x1F"), 31, nullptr},
        {"negative hex text", Str("-10"), -16, nullptr},
        {"no hex digits", Str("zz"), 0, nullptr},
        {"number", Num(3.9), 3, nullptr},
        {"int32 sign-extended", I32(-1), -1, nullptr},
        {"int64", I64(1ll << 50), intptr_t{1} << 50, nullptr},
        {"ptr", Ptr(0xBEEF), 0xBEEF, nullptr},
        {"array payload", array, static_cast<intptr_t>(reinterpret_cast<uintptr_t>(array.arr)), nullptr},
        {"undefined", Kind(VALUE_UNDEFINED), 0, "PTR argument is undefined"},
        {"unset", Kind(VALUE_UNSET), 0, "PTR argument is unset"},
        {"vec44", Kind(VALUE_VEC44), 0, "PTR argument incorrect type 9"},
    };
    for (const PtrCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RValue_ToPtr(&c.value), c.expected);
        if (c.report != nullptr)
            ExpectReport(c.report);
        else
            ExpectNoReport();
    }
}

TEST_F(ConvertTest, HashOfEveryKind) {
    RValue text = Str("hello");
    // A string hashes by the CRC of its characters, so equal texts give equal hashes.
    EXPECT_EQ(RValue_Hash(&text), CRC32_CalcString("hello"));
    RValue nullRecord = NullRecordString();
    EXPECT_EQ(RValue_Hash(&nullRecord), 0u);
    RValue n = Num(7.9);
    // The fraction is dropped, so 7.9 and 7 share a hash. Negative numbers wrap to 32 bits, which
    // makes -1 come out as 0xFFFFFFFF.
    EXPECT_EQ(RValue_Hash(&n), 7u);
    RValue negative = Num(-1.0);
    EXPECT_EQ(RValue_Hash(&negative), 0xFFFFFFFFu);
    RValue undefined = Kind(VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Hash(&undefined), 1u);
    RValue array = ArrayValue();
    // Taken from the low 32 bits of the address of the items and not from their contents. Two
    // arrays with equal elements can therefore hash differently.
    EXPECT_EQ(RValue_Hash(&array), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(array.arr->items)));
    RValue nullArray = Kind(VALUE_ARRAY);
    // Must not follow the null array pointer to its items.
    EXPECT_EQ(RValue_Hash(&nullArray), 0u);
    RValue big = I64(0x1234567887654321ll);
    EXPECT_EQ(RValue_Hash(&big), 0x87654321u);
    ExpectNoReport();
    // Even the failing kind returns a value, the low half of its payload: 0x500000006 gives 6.
    RValue unset = Kind(VALUE_UNSET, 0x500000006ull);
    EXPECT_EQ(RValue_Hash(&unset), 6u);
    ExpectReport("HASH argument is unset");
}

TEST_F(ConvertTest, KindNames) {
    RValue method = Kind(VALUE_STRUCT);
    // Has the same kind number as a struct. The object inside decides between "method" and
    // "struct", and so a struct value with a null object, also in the table, has to be tested
    // before it is looked into.
    method.obj = JS_CreateNativeFunction(ValueOfN, 0, false);
    RValue plain = Kind(VALUE_UNDEFINED);
    Struct_Create(&plain);
    const struct {
        RValue value;
        const char* name;
    } cases[] = {
        {Num(1), "number"},       {Str("a"), "string"},          {ArrayValue(), "array"},
        {Ptr(1), "ptr"},          {Kind(VALUE_VEC3), "vec3"},    {Kind(VALUE_UNDEFINED), "undefined"},
        {plain, "struct"},        {method, "method"},            {Kind(VALUE_STRUCT), "struct"},
        {I32(1), "int32"},        {Kind(VALUE_VEC4), "vec4"},    {Kind(VALUE_VEC44), "vec44"},
        {I64(1), "int64"},        {Kind(VALUE_ACCESSOR), "accessor"}, {Kind(VALUE_NULL), "null"},
        {Bool(0), "bool"},        {Kind(VALUE_ITERATOR), "iterator"}, {Ref(1), "ref"},
        {Kind(VALUE_UNSET), "unknown"}, {Kind(99), "unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(RValue_KindName(&c.value), c.name);
    // Only the low 24 bits name the kind.
    RValue high = Kind(0x05000000u | VALUE_INT64);
    // The bits above the low 24 are set to 5 here and have to be masked off before the lookup.
    EXPECT_STREQ(RValue_KindName(&high), "int64");
}

TEST_F(ConvertTest, StructsConvertThroughValueOfThenAgain) {
    // "valueOf" supplies 5.75 and the integer conversions then cut that to 5, following the same
    // rules as for a plain number.
    RValue five = StructWithValueOf(5.75);
    EXPECT_EQ(RValue_ToReal(&five), 5.75);
    EXPECT_EQ(RValue_ToInt32(&five), 5);
    EXPECT_EQ(RValue_ToInt64(&five), 5);
    EXPECT_TRUE(RValue_ToBool(&five));  // a struct is true when it holds an object
    ExpectNoReport();

    // No "valueOf": the number conversion gives NaN, which converts on.
    RValue plain = Kind(VALUE_UNDEFINED);
    Struct_Create(&plain);
    EXPECT_TRUE(std::isnan(RValue_ToReal(&plain)));
    // The NaN goes through the number rules of each target, hence INT32_MIN here but 0 for 64
    // bits, as in the tables above.
    EXPECT_EQ(RValue_ToInt32(&plain), INT32_MIN);
    EXPECT_EQ(RValue_ToInt64(&plain), 0);
    ExpectNoReport();
}

TEST_F(ConvertTest, ParsersReportOnlyWhenAsked) {
    // Set to false again before the later checks, so a true result is known to come from the call
    // just made and the test does not rely on a parser clearing it.
    bool failed = false;
    EXPECT_EQ(String_ToReal("1.5x", true, &failed), 1.5);
    EXPECT_FALSE(failed);
    // Asking for no report silences the message alone; the flag still tells the caller that
    // parsing failed.
    EXPECT_EQ(String_ToReal("x", false, &failed), 0.0);
    EXPECT_TRUE(failed);
    ExpectNoReport();
    failed = false;
    EXPECT_EQ(String_ToReal("x", true, &failed), 0.0);
    EXPECT_TRUE(failed);
    // Called directly, the parser says "to float", while the same failure through RValue_ToReal
    // says "to number".
    ExpectReport("unable to convert string \"x\" to float");

    failed = false;
    EXPECT_TRUE(String_ToBool("tRuE", true, &failed));
    // Parsed as a number: 0.002 is not above 0.5, so it is false, and this counts as a success.
    EXPECT_FALSE(String_ToBool("2e-3", true, &failed));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(String_ToBool("maybe", true, &failed));
    EXPECT_TRUE(failed);
    ExpectReport("unable to convert string \"maybe\" to bool");

    failed = false;
    // Without the leading 0 this is no binary prefix, and as decimal text it has no digit to start
    // with.
    EXPECT_EQ(String_ToInt64("b11", true, &failed), 0);
    EXPECT_TRUE(failed);
    ExpectReport("unable to convert string \"b11\" to int64");
    // The prefix must come first: after a sign the text is decimal ("-0").
    failed = false;
    EXPECT_EQ(String_ToInt64("-0b11", true, &failed), 0);
    EXPECT_FALSE(failed);
    failed = false;
    // A sign is accepted after the prefix, so this is minus binary 11, or -3.
    EXPECT_EQ(String_ToInt64("0b-11", true, &failed), -3);
    EXPECT_FALSE(failed);
    ExpectNoReport();

    double d = 0;
    // Null and empty text are refused without a crash. "ref7" fails because the blank after "ref"
    // is required, whereas a signed fraction after that blank is accepted.
    EXPECT_FALSE(String_ParseReal(nullptr, &d));
    EXPECT_FALSE(String_ParseReal("", &d));
    EXPECT_FALSE(String_ParseReal("ref7", &d));
    EXPECT_TRUE(String_ParseReal("ref -2.5", &d));
    EXPECT_EQ(d, -2.5);
}

TEST_F(ConvertTest, ScriptTextIsNeverAFormat) {
    // If this text were used as a format, its conversions would read arguments that were not
    // passed. The report must therefore repeat it character by character.
    RValue text = Str("%s%s%n%d");
    EXPECT_EQ(RValue_ToReal(&text), 0.0);
    ExpectReport("unable to convert string \"%s%s%n%d\" to number");
}

TEST(MemHelpers, AllocReallocFreeKeepContents) {
    auto* p = static_cast<unsigned char*>(Mem_Alloc(16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(i * 3);
    // The result replaces p because growing from 16 to 4096 bytes may move the block; the old
    // pointer must not be used afterwards.
    p = static_cast<unsigned char*>(Mem_Realloc(p, 4096));
    ASSERT_NE(p, nullptr);
    // The pattern runs from 0 to 45, so each value fits in a byte and compares directly.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], i * 3);
    // Shows that these helpers draw on the same manager that MemoryManager::IsAllocated asks.
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    Mem_Free(p);
}

}  // namespace

}  // namespace Convert_test
