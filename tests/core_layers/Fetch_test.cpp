// Argument fetchers: the accepted kinds and results of each fetcher, their
// error texts with the running builtin's name and the two argument
// numberings, texts and method values made in the scratch arena, and the
// scratch arena's growth and reuse across frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScratchArena.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/Values.h"
#include "world/Instance.h"

namespace Fetch_test {

namespace {

using testvalues::kNaN, testvalues::Kind, testvalues::Num, testvalues::Bool, testvalues::I32, testvalues::I64,
      testvalues::Ref, testvalues::Str;

// Calls the argument fetchers on hand-built values and compares both what they return and what
// they report. The fixture silences reports but lets them be counted, so a test makes a call and
// then settles the count with ExpectReport or ExpectNoReport before the next case. The running
// builtin's name, the two method hooks and the scratch arena are global state, which TearDown
// clears. The arena tests at the end do not use the fixture, so they free the arena themselves at
// both ends to get exact sizes.
void ValueOfSeven(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&result);
    result.InitReal(7.0);
}

// The valueOf member is what gives this struct a number, so a 7 from a fetcher shows that it
// called ValueOfSeven.
RValue StructWithValueOf() {
    RValue s = Kind(VALUE_UNDEFINED);
    ZVObjectBase* object = Struct_Create(&s);
    RValue fn = Kind(VALUE_STRUCT);
    fn.obj = JS_CreateNativeFunction(ValueOfSeven, 0, false);
    object->AddRValue("valueOf", &fn, 0);
    return s;
}

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        Error_SetSuppressed(true);
        // The count keeps running across tests, so it is remembered here and only differences from
        // it are compared.
        errorsBefore = Error_RaisedCount();
        Function_SetRunning("test_builtin");
    }
    // The hooks and the name are cleared so that the next test starts without them. Freeing the
    // arena ends the life of the texts and method values the fetchers made there.
    void TearDown() override {
        Function_SetRunning(nullptr);
        Function_SetIdTest(nullptr);
        Function_SetMethodBuiltin(nullptr);
        Error_SetSuppressed(false);
        ScratchArena_Free();
    }
    int Errors() const { return Error_RaisedCount() - errorsBefore; }
    // Requires exactly one report since the last check, then moves the baseline. Each row of a
    // table is thus counted by itself, and one failed row does not upset the rows after it.
    void ExpectReport(const std::string& text) {
        EXPECT_EQ(Errors(), 1);
        EXPECT_EQ(std::string(Error_LastRaised()), text);
        errorsBefore = Error_RaisedCount();
    }
    // May follow a whole loop: the count covers every call since the last check, and the message
    // shows only the latest report.
    void ExpectNoReport() {
        EXPECT_EQ(Errors(), 0) << "unexpected report: " << Error_LastRaised();
        errorsBefore = Error_RaisedCount();
    }
    int errorsBefore = 0;
};

// The argument sits at index 2 so that both numberings show.
struct Args {
    RValue v[3];
    explicit Args(const RValue& third) {
        // The leading arguments are valid numbers, so a fetcher that read the wrong index would
        // return a quiet 0 and miss the expected value.
        v[0] = Num(0);
        v[1] = Num(0);
        v[2] = third;
    }
};

// Numbers are truncated to 64 bits and the low 32 bits are kept: 3000000000 - 4294967296 =
// -1294967296, and 4294967301.5 becomes 4294967296 + 5, so 5. NaN and 1e30 give 0 without a
// report.
TEST_F(FetchTest, Int32Table) {
    const struct {
        const char* name;
        RValue value;
        int32_t expected;
    } cases[] = {
        {"wraps in 32 bits", Num(3000000000.0), -1294967296},
        {"NaN", Num(kNaN), 0},
        {"beyond 64 bits", Num(1e30), 0},
        {"truncated toward zero", Num(-1.9), -1},
        {"low 32 bits of a 64-bit truncation", Num(4294967301.5), 5},
        {"bool", Bool(1), 1},
        {"int32", I32(-9), -9},
        {"int64 low bits", I64(0x100000002ll), 2},
        {"ref", Ref(100001), 100001},
        {"digit text", Str("42"), 42},
        {"hex text as int64, low bits", Str("0x80000000"), INT32_MIN},
        {"digit text with junk is NaN", Str("12abc"), 0},
        {"struct through valueOf", StructWithValueOf(), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args a(c.value);
        EXPECT_EQ(ZVGI32(a.v, 2), c.expected);
        ExpectNoReport();
    }
    // The accepted texts above all begin with a digit, even "12abc", which converts to NaN and so
    // to 0. A leading space or sign makes the text a wrong type instead: the result is also 0, but
    // with a report.
    const struct {
        RValue value;
        const char* type;
    } refused[] = {{Str(" 5"), "string"}, {Str("-5"), "string"}, {Str("+5"), "string"},
                   {Kind(VALUE_UNDEFINED), "undefined"}, {Kind(VALUE_PTR, 8), "ptr"},
                   {Kind(VALUE_UNSET), "unknown"}, {Kind(VALUE_STRING), "string"}};
    for (const auto& c : refused) {
        Args a(c.value);
        EXPECT_EQ(ZVGI32(a.v, 2), 0);
        ExpectReport(std::string("test_builtin argument 3 incorrect type (") + c.type +
                     ") expecting a Number (ZVGI32)");
    }
}

// The sign picks the conversion. 5e9 keeps its low bits, 5000000000 - 4294967296 = 705032704. -3e9
// stops at INT32_MIN, whose bits read as 2147483648; wrapping would have given 1294967296.
TEST_F(FetchTest, Uint32Table) {
    const struct {
        const char* name;
        RValue value;
        uint32_t expected;
    } cases[] = {
        {"minus one", Num(-1.0), 4294967295u},
        {"negative beyond int32 takes the 32-bit conversion", Num(-3e9), 2147483648u},
        {"positive beyond 32 bits keeps the low bits", Num(5e9), 705032704u},
        {"NaN", Num(kNaN), 0u},
        {"int32", I32(-2), 4294967294u},
        {"int64", I64(0x1FFFFFFFFll), 0xFFFFFFFFu},
        {"text", Str("4294967295"), 4294967295u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args a(c.value);
        EXPECT_EQ(ZVGU32(a.v, 2), c.expected);
        ExpectNoReport();
    }
    Args a(Kind(VALUE_NULL));
    EXPECT_EQ(ZVGU32(a.v, 2), 0u);
    ExpectReport("test_builtin argument 3 incorrect type (null) expecting a Number (ZVGU32)");
}

// ZVGF takes a minus sign in front of a number where ZVGR refuses the same text. The minus alone
// is not enough, as "-x" is refused by ZVGF too.
TEST_F(FetchTest, RealAndFloatDifferOnMinusText) {
    Args minus(Str("-5"));
    EXPECT_EQ(ZVGF(minus.v, 2), -5.0f);
    ExpectNoReport();
    EXPECT_EQ(ZVGR(minus.v, 2), 0.0);
    ExpectReport("test_builtin argument 3 incorrect type (string) expecting a Number (ZVGR)");
    Args junk(Str("12abc"));
    // NaN is unequal to itself, so it needs isnan rather than an equality check.
    EXPECT_TRUE(std::isnan(ZVGR(junk.v, 2)));
    ExpectNoReport();
    Args minusWord(Str("-x"));
    EXPECT_EQ(ZVGF(minusWord.v, 2), 0.0f);
    ExpectReport("test_builtin argument 3 incorrect type (string) expecting a Number (ZVGF)");

    const struct {
        RValue value;
        double expected;
    } cases[] = {{Num(0.1), 0.1},        {Bool(1), 1.0},           {I32(-3), -3.0},
                 {Ref(12), 12.0},        {I64(1ll << 60), 1152921504606846976.0},
                 {Str("0x10"), 16.0},    {Str("1e3"), 1000.0},     {Str("0x80000000"), 2147483648.0},
                 {StructWithValueOf(), 7.0}};
    for (const auto& c : cases) {
        Args a(c.value);
        EXPECT_EQ(ZVGR(a.v, 2), c.expected);
        // The expected value is narrowed first, because 0.1 as a float differs from 0.1 as a
        // double.
        EXPECT_EQ(ZVGF(a.v, 2), static_cast<float>(c.expected));
    }
    ExpectNoReport();
}

// Hex text keeps its full width: "0x80000000" stays 2147483648 here, while ZVGI32 turns it into
// INT32_MIN. 1e19 lies above the int64 range and gives INT64_MIN.
TEST_F(FetchTest, Int64KeepsHexAndTruncates) {
    const struct {
        RValue value;
        int64_t expected;
    } cases[] = {{Str("0x80000000"), 2147483648ll}, {Str("0x10"), 16},   {Str("0xFFFFFFFFFF"), 0xFFFFFFFFFFll},
                 {Num(-2.5), -2},                    {Num(1e19), INT64_MIN}, {I32(-1), -1},
                 {Ref(5), 5},                        {I64(INT64_MAX), INT64_MAX}};
    for (const auto& c : cases) {
        Args a(c.value);
        EXPECT_EQ(ZVGI64(a.v, 2), c.expected);
    }
    ExpectNoReport();
    Args bad(Kind(VALUE_ARRAY));
    EXPECT_EQ(ZVGI64(bad.v, 2), 0);
    // Unlike the 32-bit and real fetchers, this one does not end its message with its own name.
    ExpectReport("test_builtin argument 3 incorrect type (array) expecting a Number");
}

// The rule depends on the kind. A number must exceed 0.5, so 0.5 itself and NaN are false; a bool
// is true for anything but 0, even 0.25 or NaN. An int32 of -1 is false, so being nonzero is not
// enough there. Structs and undefined are false without a report.
TEST_F(FetchTest, BoolTable) {
    int object = 0;
    const struct {
        RValue value;
        bool expected;
    } cases[] = {{Num(0.6), true},  {Num(0.5), false},  {Num(kNaN), false}, {Bool(kNaN), true},
                 {Bool(0.25), true}, {Bool(0), false},   {I32(1), true},     {I32(-1), false},
                 {I64(3), true},     {Ref(0), false},    {Kind(VALUE_PTR, reinterpret_cast<uintptr_t>(&object)), true},
                 {Kind(VALUE_STRUCT), false}, {Kind(VALUE_UNDEFINED), false}};
    for (const auto& c : cases) {
        Args a(c.value);
        EXPECT_EQ(ZVGB(a.v, 2), c.expected);
    }
    ExpectNoReport();
    Args text(Str("true"));
    EXPECT_FALSE(ZVGB(text.v, 2));
    ExpectReport("test_builtin argument 3 incorrect type (string) expecting a Boolean (ZVGB)");
}

TEST_F(FetchTest, StringTextsOfEveryAcceptedKind) {
    RValue array = Kind(VALUE_ARRAY);
    array.arr = Array_Create(2);
    array.arr->items[0] = Num(1);
    array.arr->items[1] = Str("a");
    const struct {
        RValue value;
        const char* text;
    } cases[] = {{Str("plain"), "plain"}, {Kind(VALUE_STRING), ""},  {Num(3), "3"},
                 {Num(2.5), "2.50"},       {Bool(1), "1"},            {I32(-4), "-4"},
                 {I64(1ll << 40), "1099511627776"}, {Ref(7), "ref 7"}, {Kind(VALUE_UNDEFINED), "undefined"},
                 {Kind(VALUE_STRUCT), "null"}, {array, "[ 1,\"a\" ]"}};
    for (const auto& c : cases) {
        // The argument must outlive the comparison, since the text of a string argument is the
        // argument's own storage.
        Args a(c.value);
        EXPECT_STREQ(ZVGS(a.v, 2), c.text);
    }
    ExpectNoReport();
    const struct {
        RValue value;
        const char* type;
    } refused[] = {{Kind(VALUE_PTR), "ptr"}, {Kind(VALUE_NULL), "null"}, {Kind(VALUE_UNSET), "unknown"}};
    for (const auto& c : refused) {
        Args a(c.value);
        // A refusal yields an empty text, not a null pointer, so callers can read the result
        // either way.
        EXPECT_STREQ(ZVGS(a.v, 2), "");
        ExpectReport(std::string("test_builtin argument 3 incorrect type (") + c.type +
                     ") expecting a String (ZVGS)");
    }
}

TEST_F(FetchTest, StringTextsLiveInTheArenaUntilReset) {
    // Texts made for numbers are distinct copies that all stay valid.
    std::set<const char*> seen;
    std::string expected[200];
    const char* texts[200];
    for (int i = 0; i < 200; ++i) {
        // This argument is gone at the end of each pass, yet its text is read in the later loop:
        // for i = 3, 3000.5 must still read "3000.50".
        Args a(Num(i * 1000 + 0.5));
        texts[i] = ZVGS(a.v, 2);
        expected[i] = std::to_string(i * 1000) + ".50";
        EXPECT_TRUE(seen.insert(texts[i]).second);
    }
    for (int i = 0; i < 200; ++i) EXPECT_EQ(texts[i], expected[i]);
    // A string argument is not copied.
    Args s(Str("kept"));
    // Such a pointer is therefore tied to the life of the argument's string, not to the arena's
    // next reset.
    EXPECT_EQ(ZVGS(s.v, 2), s.v[2].str->text);
}

// Messages with "::" print the index as passed, here 2, while the others count from one and print
// 3. Without a running builtin the name becomes "<unknown>".
TEST_F(FetchTest, ArgumentNumberingOfTheTwoMessageForms) {
    Args a(Num(1));
    EXPECT_EQ(ZVGArray(a.v, 2, false), nullptr);
    ExpectReport("test_builtin :: argument 2 is not an array");
    EXPECT_EQ(ZVGPtr(a.v, 2), nullptr);
    ExpectReport("test_builtin argument 3 incorrect type (number) expecting a Pointer");
    EXPECT_EQ(ZVGMethod(a.v, 2, nullptr, nullptr), nullptr);
    ExpectReport("test_builtin :: argument 2 is neither a method or a function");

    Function_SetRunning(nullptr);
    EXPECT_EQ(ZVGStruct(a.v, 0), nullptr);
    ExpectReport("<unknown> argument 1 incorrect type (number) needs to be a struct");
}

TEST_F(FetchTest, ArraysForReadingAndWriting) {
    RValue arrays[2] = {Kind(VALUE_ARRAY), Kind(VALUE_ARRAY)};
    arrays[0].arr = Array_Create(1);
    arrays[1].arr = Array_Create(1);
    // The flag only matters to a caller that asks for write access with the third parameter;
    // reading the same array succeeds below.
    arrays[1].arr->flags |= ARRAY_FLAG_IMMUTABLE;
    EXPECT_EQ(ZVGArray(arrays, 0, true), arrays[0].arr);
    EXPECT_EQ(ZVGArray(arrays, 1, false), arrays[1].arr);
    ExpectNoReport();
    EXPECT_EQ(ZVGArray(arrays, 1, true), nullptr);
    ExpectReport("test_builtin :: argument 1 cannot be an immutable array");
    // The kind alone is not enough: a value of the array kind that holds no array is refused.
    RValue empty = Kind(VALUE_ARRAY);
    EXPECT_EQ(ZVGArray(&empty, 0, false), nullptr);
    ExpectReport("test_builtin :: argument 0 is not an array");
}

TEST_F(FetchTest, PointersStructsAndNumbersOrPointers) {
    int target = 0;
    RValue ptr = Kind(VALUE_PTR, reinterpret_cast<uintptr_t>(&target));
    EXPECT_EQ(ZVGPtr(&ptr, 0), &target);
    EXPECT_EQ(ZVGNumOrPtr(&ptr, 0), static_cast<int64_t>(reinterpret_cast<uintptr_t>(&target)));
    const struct {
        RValue value;
        int64_t expected;
    } cases[] = {{Num(-7.9), -7}, {I32(-3), -3}, {Ref(9), 9}, {I64(1ll << 62), 1ll << 62}};
    for (const auto& c : cases) EXPECT_EQ(ZVGNumOrPtr(&c.value, 0), c.expected);
    ExpectNoReport();
    RValue b = Bool(1);
    // Failure gives -1, which a real argument could also hold, so only the report tells the two
    // apart.
    EXPECT_EQ(ZVGNumOrPtr(&b, 0), -1);
    ExpectReport("test_builtin argument 1 incorrect type (bool) expecting a Number or Pointer");

    RValue s = Kind(VALUE_UNDEFINED);
    ZVObjectBase* object = Struct_Create(&s);
    EXPECT_EQ(ZVGStruct(&s, 0), object);
    ExpectNoReport();
    CInstance instance;
    // The cast to the base class comes first, so that the stored address is that of the
    // ZVObjectBase part even if it lies elsewhere within the instance.
    RValue inst = Kind(VALUE_STRUCT, reinterpret_cast<uintptr_t>(static_cast<ZVObjectBase*>(&instance)));
    EXPECT_EQ(ZVGStruct(&inst, 0), nullptr);
    // An instance travels under the struct kind but does not count as a struct, so the message
    // names the very kind it asks for.
    ExpectReport("test_builtin argument 1 incorrect type (struct) needs to be a struct");
    RValue nullStruct = Kind(VALUE_STRUCT);
    EXPECT_EQ(ZVGStruct(&nullStruct, 0), nullptr);
    ExpectReport("test_builtin argument 1 incorrect type (struct) needs to be a struct");
}

// The `method` builtin as the registry will install it: records its
// arguments and returns a function object.
RValue g_methodArgs[2];
int g_methodCalls = 0;
void MethodBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ++g_methodCalls;
    // Stops at two because that is all g_methodArgs holds, whatever argc says.
    for (int i = 0; i < argc && i < 2; ++i) g_methodArgs[i] = args[i];
    RValue_Destroy(&result);
    result.obj = JS_CreateNativeFunction(ValueOfSeven, 0, false);
    result.flags = 0;
    result.kind = VALUE_STRUCT;
}
bool IdsBelowTen(int id) { return id < 10; }

TEST_F(FetchTest, MethodValuesFromFunctionsAndIds) {
    RValue fn = Kind(VALUE_STRUCT);
    fn.obj = JS_CreateNativeFunction(ValueOfSeven, 0, false);
    // A function object is handed back as the caller's own value; nothing is made, and no hook is
    // installed yet.
    EXPECT_EQ(ZVGMethod(&fn, 0, nullptr, nullptr), &fn);
    ExpectNoReport();

    Function_SetIdTest(IdsBelowTen);
    Function_SetMethodBuiltin(MethodBuiltin);
    g_methodCalls = 0;
    // An odd-sized text first, so that the arena's cursor is not aligned.
    RValue text = Num(1.5);
    // "1.50" with its terminator takes five bytes, which would leave a method value misaligned
    // unless the fetcher pads first.
    ZVGS(&text, 0);
    RValue ids[3] = {I32(5), Num(3.0), Num(12.0)};
    RValue* made = ZVGMethod(ids, 0, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % alignof(RValue), 0u);
    EXPECT_EQ(made->Kind(), VALUE_STRUCT);
    EXPECT_EQ(made->obj->objectKind, OBJECT_KIND_METHOD);
    EXPECT_EQ(g_methodCalls, 1);
    // The builtin receives undefined first and the id second. The id arrives as a number even
    // though this argument was an int32.
    EXPECT_EQ(g_methodArgs[0].Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(g_methodArgs[1].Kind(), VALUE_NUMBER);
    EXPECT_EQ(g_methodArgs[1].real, 5.0);
    RValue* second = ZVGMethod(ids, 1, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, made);
    EXPECT_EQ(g_methodArgs[1].real, 3.0);
    ExpectNoReport();
    EXPECT_EQ(ZVGMethod(ids, 2, nullptr, nullptr), nullptr);
    ExpectReport("test_builtin :: argument 2 is neither a method or a function");
    // Still two calls: id 12 failed IdsBelowTen, so the builtin was not run for it.
    EXPECT_EQ(g_methodCalls, 2);
    for (RValue& v : g_methodArgs) v = RValue();
}

// ---- scratch arena ----

TEST(ScratchArena, GrowsByHalvesAndReusesAfterReset) {
    ScratchArena_Free();
    // First request: no block yet, growth becomes 1.5 times the request.
    char* a = static_cast<char*>(ScratchArena_Alloc(100));
    ASSERT_NE(a, nullptr);
    ScratchArenaStats s = ScratchArena_GetStats();
    EXPECT_EQ(s.growthSize, 150);
    EXPECT_EQ(s.remaining, 50);
    EXPECT_EQ(s.overflowCount, 1);
    // Fits the rest of that block.
    char* b = static_cast<char*>(ScratchArena_Alloc(40));
    // Allocations lie back to back with no header between them; 10 of the 150 bytes are left after
    // this one.
    EXPECT_EQ(b, a + 100);
    EXPECT_EQ(ScratchArena_GetStats().overflowCount, 1);
    // Does not fit: growth 225, a second block.
    char* c = static_cast<char*>(ScratchArena_Alloc(20));
    s = ScratchArena_GetStats();
    EXPECT_EQ(s.growthSize, 225);
    EXPECT_EQ(s.overflowCount, 2);
    EXPECT_EQ(s.remaining, 205);
    // Writes all three pieces after the second block was added, to show that growing leaves the
    // earlier block usable.
    std::memset(a, 1, 100);
    std::memset(b, 2, 40);
    std::memset(c, 3, 20);
    EXPECT_EQ(a[99], 1);
    EXPECT_EQ(b[0], 2);

    // The reset replaces the two blocks with one main block of the grown size, 225, so a frame
    // like the last one fits without overflow.
    ScratchArena_Reset();
    s = ScratchArena_GetStats();
    EXPECT_EQ(s.overflowCount, 0);
    EXPECT_EQ(s.mainSize, 225);
    EXPECT_EQ(s.remaining, 225);
    const int64_t made = s.blocksMade;
    // A frame that needs no more than the main block allocates nothing new.
    for (int frame = 0; frame < 3; ++frame) {
        char* first = static_cast<char*>(ScratchArena_Alloc(100));
        // 100 + 125 uses the 225 bytes exactly, which shows that a request equal to the space left
        // does not overflow.
        char* next = static_cast<char*>(ScratchArena_Alloc(125));
        EXPECT_EQ(next, first + 100);
        EXPECT_EQ(ScratchArena_GetStats().blocksMade, made);
        EXPECT_EQ(ScratchArena_GetStats().remaining, 0);
        ScratchArena_Reset();
    }
    // Outgrowing it makes an overflow block again, and the next reset
    // enlarges the main block.
    ScratchArena_Alloc(200);
    // Only 25 bytes are left after the first 200, so growth rises to 225 * 1.5 = 337.5, cut to
    // 337.
    ScratchArena_Alloc(200);
    s = ScratchArena_GetStats();
    EXPECT_EQ(s.blocksMade, made + 1);
    EXPECT_EQ(s.growthSize, 337);
    ScratchArena_Reset();
    EXPECT_EQ(ScratchArena_GetStats().mainSize, 337);
    ScratchArena_Free();
}

TEST(ScratchArena, BadSizesFailCleanly) {
    ScratchArena_Free();
    EXPECT_EQ(ScratchArena_Alloc(-1), nullptr);
    // One and a half times this size does not fit in 32 bits; the request must return null rather
    // than a block of a wrapped size.
    EXPECT_EQ(ScratchArena_Alloc(INT32_MAX), nullptr);
    // Empty requests still get distinct addresses, so a caller can tell them from a failure and
    // from each other.
    void* one = ScratchArena_Alloc(0);
    void* two = ScratchArena_Alloc(0);
    EXPECT_NE(one, nullptr);
    EXPECT_NE(one, two);
    ScratchArena_Free();
}

}  // namespace

}  // namespace Fetch_test
