// Text of values: number forms, the kinds' texts, quoting inside containers,
// nested arrays and structs, cycles and the visited set, the default struct
// text, the growable buffer and the text builder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ValueText.h"
#include "core/VariableNames.h"
#include "core/Error.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"

namespace ValueText_test {

namespace {

using testvalues::Kind, testvalues::Num, testvalues::Bool, testvalues::I32, testvalues::I64, testvalues::Str,
      testvalues::StructOf, testvalues::ArrayOf;

std::string TextOf(const RValue& v) {
    char* t = RValue_TextDup(&v);
    std::string s = t != nullptr ? t : "<null>";
    MemFree(t);
    return s;
}

// Default struct text as the "toString" of the shared object prototype, so
// that structs print as they do in the running game.
void DefaultToStringHandler(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    Struct_DefaultToString(&result, reinterpret_cast<ZVObjectBase*>(self));
}
void ReturnsNumber(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&result);
    result.InitReal(42);
}
void ReturnsHello(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&result);
    RValue_InitString(&result, "hello");
}
void Throws(RValue&, CInstance*, CInstance*, int, RValue*) { throw std::runtime_error("script exception"); }

// A struct's toString that converts an outer array again while the outer
// conversion is still running.
RValue* g_outer = nullptr;
std::string g_innerText;
void ConvertsOuter(RValue& result, CInstance*, CInstance*, int, RValue*) {
    g_innerText = TextOf(*g_outer);
    RValue_Destroy(&result);
    RValue_InitString(&result, "inner");
}

void GetSeven(ZVObjectBase*, RValue* result, int32_t) {
    RValue_Destroy(result);
    result->InitReal(7);
}

class ValueTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZVObjectBase* proto = JS_GetObjectPrototype();
        proto->AddObject("toString", JS_CreateNativeFunction(DefaultToStringHandler, 0, false),
                         VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
        Error_SetSuppressed(true);
        errorsBefore_ = Error_RaisedCount();
        stringsBefore_ = RefString_LiveCount();
    }
    void TearDown() override {
        values_.clear();
        // Release every element and member first, so that no release touches
        // an object that is already gone; then delete the objects.
        for (RefDynamicArrayOfRValue* a : arrays_) a->ReleaseItems();
        for (ZVObjectBase* o : structs_) o->FreeContents(false, nullptr);
        for (RefDynamicArrayOfRValue* a : arrays_) delete a;
        for (ZVObjectBase* o : structs_) delete o;
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        EXPECT_EQ(VisitedSet_Count(), 0) << "visited set not emptied";
        EXPECT_EQ(RefString_LiveCount(), stringsBefore_) << "string records leaked or freed twice";
    }
    int NewErrors() const { return Error_RaisedCount() - errorsBefore_; }

    RefDynamicArrayOfRValue* NewArray(std::vector<RValue> items) {
        RefDynamicArrayOfRValue* a = Array_Create(static_cast<int32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) a->items[i] = items[i];
        arrays_.push_back(a);
        return a;
    }
    ZVObjectBase* NewStruct() {
        ZVObjectBase* o = Struct_Create(nullptr);
        structs_.push_back(o);
        return o;
    }

    std::vector<RValue> values_;
    std::vector<RefDynamicArrayOfRValue*> arrays_;
    std::vector<ZVObjectBase*> structs_;
    int errorsBefore_ = 0;
    int64_t stringsBefore_ = 0;
};

TEST_F(ValueTextTest, NumbersUseWholeOrTwoDecimalForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {3, "3"},
        {2.5, "2.50"},
        {1.0 / 3.0, "0.33"},
        {-2.5, "-2.50"},
        {0.125, "0.12"},  // the C library's rounding of an exact half
        {1e18, "1000000000000000000"},
        {0, "0"},
        {-7, "-7"},
        {-1234567, "-1234567"},
        {9223372036854774784.0, "9223372036854774784"},  // the largest double below 2^63
        {1e20, "100000000000000000000.00"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {9223372036854775808.0, "9223372036854775808.00"},
        {-0.0, "0"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(Num(c.value)), c.text) << c.value;
    // The largest double fits the number buffer.
    std::string big = TextOf(Num(std::numeric_limits<double>::max()));
    EXPECT_EQ(big.size(), 309u + 3u);
    EXPECT_EQ(big.substr(big.size() - 3), ".00");
}

TEST_F(ValueTextTest, TextOfEachKind) {
    int anchor = 0;
    char pointerText[64];
    std::snprintf(pointerText, sizeof pointerText, "%p", static_cast<void*>(&anchor));
    RValue ptr = Kind(VALUE_PTR);
    ptr.ptr = &anchor;
    RValue ref = Kind(VALUE_UNDEFINED);
    ref.InitRef(100007);
    struct Case {
        RValue value;
        std::string text;
    } cases[] = {
        {I32(-2147483647 - 1), "-2147483648"},
        {I64(INT64_MIN), "-9223372036854775808"},
        {I64(1234567890123456789LL), "1234567890123456789"},
        {Bool(1), "1"},
        {Bool(0), "0"},
        {Bool(2), "1"},
        {Bool(std::nan("")), "1"},
        {ref, "ref 100007"},
        {Kind(VALUE_UNDEFINED), "undefined"},
        {Kind(VALUE_PTR), "null"},
        {ptr, pointerText},
        {StructOf(nullptr), "null"},
        {Kind(VALUE_NULL), ""},
        {Kind(VALUE_VEC3), ""},
        {Kind(VALUE_ITERATOR), ""},
        {Str("top level \"text\" %s"), "top level \"text\" %s"},
        {Kind(VALUE_STRING), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.value), c.text) << "kind " << c.value.Kind();
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(ValueTextTest, UnsetReportsAndAppendsNothing) {
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    TextBuffer_AppendString(cursor, start, capacity, "x=");
    RValue unset;
    RValue_AppendText(cursor, start, capacity, &unset);
    EXPECT_STREQ(start, "x=");
    EXPECT_EQ(NewErrors(), 1);
    EXPECT_STREQ(Error_LastRaised(), "STRING argument is unset");
    MemFree(start);
}

TEST_F(ValueTextTest, ArraysQuoteStringsAndNest) {
    RefDynamicArrayOfRValue* inner = NewArray({Num(2)});
    RefDynamicArrayOfRValue* outer = NewArray({Num(1), Str("a b"), ArrayOf(inner)});
    EXPECT_EQ(TextOf(ArrayOf(outer)), "[ 1,\"a b\",[ 2 ] ]");
    EXPECT_EQ(TextOf(ArrayOf(NewArray({}))), "[  ]");
    // A missing string record inside an array appends nothing, not even quotes.
    EXPECT_EQ(TextOf(ArrayOf(NewArray({Kind(VALUE_STRING), Num(0.5)}))), "[ ,0.50 ]");
    // Quoting stops once the container is done.
    EXPECT_EQ(TextOf(Str("plain")), "plain");
}

TEST_F(ValueTextTest, SameArrayTwiceIsNotACycle) {
    RefDynamicArrayOfRValue* shared = NewArray({Str("s")});
    RefDynamicArrayOfRValue* outer = NewArray({ArrayOf(shared), ArrayOf(shared)});
    EXPECT_EQ(TextOf(ArrayOf(outer)), "[ [ \"s\" ],[ \"s\" ] ]");
}

TEST_F(ValueTextTest, ArrayCyclesEndInWarning) {
    RefDynamicArrayOfRValue* self = NewArray({Num(1), Num(0)});
    self->items[1] = ArrayOf(self);
    EXPECT_EQ(TextOf(ArrayOf(self)), "[ 1,\"Warning: recursive array found\" ]");

    RefDynamicArrayOfRValue* a = NewArray({Num(0)});
    RefDynamicArrayOfRValue* b = NewArray({Num(0)});
    RefDynamicArrayOfRValue* c = NewArray({Num(0)});
    a->items[0] = ArrayOf(b);
    b->items[0] = ArrayOf(c);
    c->items[0] = ArrayOf(a);
    EXPECT_EQ(TextOf(ArrayOf(a)), "[ [ [ \"Warning: recursive array found\" ] ] ]");
    EXPECT_EQ(TextOf(ArrayOf(b)), "[ [ [ \"Warning: recursive array found\" ] ] ]");
    // An array value without an array gives the same warning.
    EXPECT_EQ(TextOf(Kind(VALUE_ARRAY)), "\"Warning: recursive array found\"");
    // Break the cycles so the arrays' values can be released.
    self->items[1] = Num(0);
    c->items[0] = Num(0);
}

TEST_F(ValueTextTest, PropertyElementShowsGetterResult) {
    // The accessor is bound to a target, so it needs no self.
    ZVObjectBase* property = Accessor_Create(GetSeven, nullptr);
    property->slots[0].ptr = NewStruct();
    RefDynamicArrayOfRValue* a = NewArray({Num(1), StructOf(property)});
    EXPECT_EQ(TextOf(ArrayOf(a)), "[ 1,7 ]");
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(ValueTextTest, StructTextListsOwnMembers) {
    ZVObjectBase* s = NewStruct();
    s->AddReal("num", 2.5);
    s->AddString("str", "hi");
    std::string text = TextOf(StructOf(s));
    EXPECT_TRUE(text == "{ num : 2.50, str : \"hi\" }" || text == "{ str : \"hi\", num : 2.50 }") << text;

    ZVObjectBase* empty = NewStruct();
    EXPECT_EQ(TextOf(StructOf(empty)), "{  }");

    // Unset members are skipped; undefined ones shown; prototypes' members not.
    ZVObjectBase* u = NewStruct();
    RValue undef = Kind(VALUE_UNDEFINED);
    u->AddRValue("gone", &undef);
    *u->GetOwnVariableRef(Variable_GetOrAddId("never")) = RValue();
    EXPECT_EQ(TextOf(StructOf(u)), "{ gone : undefined }");
}

TEST_F(ValueTextTest, DefaultTextCalledDirectlyDoesNotQuoteTopLevelMembersButNested) {
    ZVObjectBase* s = NewStruct();
    s->AddString("name", "bob");
    RValue result;
    Struct_DefaultToString(&result, s);
    // Outside a conversion the container depth is 0: strings are not quoted.
    EXPECT_STREQ(result.AsString(), "{ name : bob }");
    EXPECT_EQ(result.flags, 0u);

    RefDynamicArrayOfRValue* a = NewArray({StructOf(s)});
    EXPECT_EQ(TextOf(ArrayOf(a)), "[ { name : \"bob\" } ]");
}

TEST_F(ValueTextTest, StructCyclesEndInWarning) {
    ZVObjectBase* s = NewStruct();
    RValue self = StructOf(s);
    s->AddRValue("me", &self);
    EXPECT_EQ(TextOf(self), "{ me : \"Warning: recursive struct found\" }");

    // A struct inside an array inside the struct.
    ZVObjectBase* t = NewStruct();
    RefDynamicArrayOfRValue* a = NewArray({StructOf(t)});
    RValue av = ArrayOf(a);
    t->AddRValue("list", &av);
    EXPECT_EQ(TextOf(StructOf(t)), "{ list : [ \"Warning: recursive struct found\" ] }");
    a->items[0] = Num(0);
}

TEST_F(ValueTextTest, StructOwnToStringMember) {
    ZVObjectBase* n = NewStruct();
    n->AddObject("toString", JS_CreateNativeFunction(ReturnsNumber, 0, false));
    EXPECT_EQ(TextOf(StructOf(n)), "");

    ZVObjectBase* h = NewStruct();
    h->AddObject("toString", JS_CreateNativeFunction(ReturnsHello, 0, false));
    // The member's text is never quoted, even inside an array.
    EXPECT_EQ(TextOf(ArrayOf(NewArray({StructOf(h), Str("q")}))), "[ hello,\"q\" ]");

    // A "toString" that is not callable gives nothing.
    ZVObjectBase* x = NewStruct();
    x->AddReal("toString", 3);
    EXPECT_EQ(TextOf(StructOf(x)), "");
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(ValueTextTest, ExceptionInToStringLeavesNoStateBehind) {
    ZVObjectBase* bad = NewStruct();
    bad->AddObject("toString", JS_CreateNativeFunction(Throws, 0, false));
    RefDynamicArrayOfRValue* a = NewArray({Str("x"), StructOf(bad)});
    RValue av = ArrayOf(a);
    EXPECT_THROW(TextOf(av), std::runtime_error);
    EXPECT_EQ(VisitedSet_Count(), 0);
    // The same array converts normally afterwards: not taken for a cycle, and
    // a top-level string is not quoted.
    a->items[1] = Num(3);
    EXPECT_EQ(TextOf(av), "[ \"x\",3 ]");
    EXPECT_EQ(TextOf(Str("x")), "x");

    // The same through the default struct text and the text builder.
    ZVObjectBase* holder = NewStruct();
    RValue badValue = StructOf(bad);
    holder->AddRValue("bad", &badValue);
    RValue result;
    EXPECT_THROW(Struct_DefaultToString(&result, holder), std::runtime_error);
    EXPECT_EQ(result.Kind(), VALUE_UNSET);
    {
        TextBuilder b;
        b.Append("before ");
        EXPECT_THROW(b.AppendValue(&badValue), std::runtime_error);
        EXPECT_STREQ(b.Text(), "before ");
    }
    EXPECT_EQ(VisitedSet_Count(), 0);
}

TEST_F(ValueTextTest, NestedConversionKeepsOuterVisitedSet) {
    ZVObjectBase* s = NewStruct();
    s->AddObject("toString", JS_CreateNativeFunction(ConvertsOuter, 0, false));
    RefDynamicArrayOfRValue* a = NewArray({StructOf(s)});
    RValue av = ArrayOf(a);
    g_outer = &av;
    EXPECT_EQ(TextOf(av), "[ inner ]");
    // The outer array was still being converted, so the inner conversion met
    // it as a cycle.
    EXPECT_EQ(g_innerText, "\"Warning: recursive array found\"");
    g_outer = nullptr;
}

TEST_F(ValueTextTest, VisitedSetKeepsAddressOrder) {
    int cells[6];
    const void* order[] = {&cells[3], &cells[0], &cells[5], &cells[1]};
    std::vector<int> positions;
    for (const void* p : order) positions.push_back(VisitedSet_Add(p));
    EXPECT_EQ(positions, (std::vector<int>{0, 0, 2, 1}));
    EXPECT_TRUE(VisitedSet_Contains(&cells[5]));
    EXPECT_FALSE(VisitedSet_Contains(&cells[2]));

    CaptureConsole capture;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &capture;
    VisitedSet_Remove(0, &cells[5]);  // &cells[0] sits there
    DebugConsole = saved;
    EXPECT_EQ(capture.text, "This should not happen\n");
    EXPECT_EQ(VisitedSet_Count(), 4);

    // Remove in the reverse order of the adds, by the positions they now hold.
    VisitedSet_Remove(1, &cells[1]);
    VisitedSet_Remove(2, &cells[5]);
    VisitedSet_Remove(0, &cells[0]);
    VisitedSet_Remove(0, &cells[3]);
    EXPECT_EQ(VisitedSet_Count(), 0);

    // Growth past the first block keeps the order.
    std::vector<int> many(40);
    for (int i = 39; i >= 0; --i) VisitedSet_Add(&many[i]);
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(VisitedSet_Contains(&many[i]));
    for (int i = 0; i < 40; ++i) VisitedSet_Remove(0, &many[i]);
    EXPECT_EQ(VisitedSet_Count(), 0);
}

TEST_F(ValueTextTest, TextBufferGrowsByDoublingOrToTheNeededSize) {
    int32_t capacity = 4;
    char* start = static_cast<char*>(MemAlloc(4));
    char* cursor = start;
    TextBuffer_AppendString(cursor, start, capacity, "ab");
    EXPECT_EQ(capacity, 4);
    TextBuffer_AppendString(cursor, start, capacity, "cd");  // needs 5: doubled to 8
    EXPECT_EQ(capacity, 8);
    TextBuffer_AppendString(cursor, start, capacity, "efghijklmnop");  // needs 17
    EXPECT_EQ(capacity, 17);
    EXPECT_STREQ(start, "abcdefghijklmnop");
    EXPECT_EQ(cursor - start, 16);
    RValue v = Num(12);
    RValue_AppendText(cursor, start, capacity, &v);
    EXPECT_STREQ(start, "abcdefghijklmnop12");
    EXPECT_EQ(capacity, 34);
    MemFree(start);
}

TEST_F(ValueTextTest, TextBuilderGrowthAndValues) {
    TextBuilder b;
    b.Append("a");  // one byte into an empty builder still leaves room for the terminator
    EXPECT_EQ(b.length, 1);
    EXPECT_GE(b.capacity, 2);
    EXPECT_STREQ(b.Text(), "a");
    b.Destroy();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0);

    b.Append("abcd");
    EXPECT_EQ(b.capacity, 6);  // 4 x 3 / 2
    b.Append("xyz");
    EXPECT_EQ(b.capacity, 9);  // 6 x 3 / 2
    b.Append("0123456789");
    EXPECT_EQ(b.capacity, 25);  // 13.5 short of 18: (7 + 10) x 3 / 2
    EXPECT_STREQ(b.Text(), "abcdxyz0123456789");

    TextBuilder v;
    RefDynamicArrayOfRValue* a = NewArray({Str("s"), Num(1.5)});
    v.AppendValue(&values_.emplace_back(ArrayOf(a)));
    v.Append(" / ");
    std::string longText(600, 'z');
    RValue big = Str(longText.c_str());
    v.AppendValue(&big);
    EXPECT_EQ(std::string(v.Text()), "[ \"s\",1.50 ] / " + longText);
}

}  // namespace

}  // namespace ValueText_test
