// JSON conversion: json_decode and json_encode through ds_maps and marked
// nested lists and maps, json_parse and json_stringify through structs and
// arrays, the tagged strings of 64-bit integers and non-finite reals, cycles,
// nesting limits and the errors; and round trips of documents written by
// Python's json module, read back by Python under the conversion's number
// rules.
#include <json-c/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Accessor.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/Json.h"
#include "support/DsFixture.h"
#include "support/Values.h"

namespace Json_test {

namespace {

using testvalues::Num;
using testvalues::Str;

class JsonTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        InitJsonFunctions();
    }
    // json_decode returns the index of a new map as a real. Tests that look the map up in g_DsMaps
    // check first that the index is not negative.
    int32_t Decode(const std::string& text) { return static_cast<int32_t>(Call("json_decode", {Str(text.c_str())}).AsReal()); }
    // The plain form passes one argument and the pretty form two, so the builtin is exercised with
    // both counts. The text is copied into a std::string while r still holds it.
    std::string Stringify(const RValue& v, bool pretty = false) {
        const RValue r = pretty ? Call("json_stringify", {v, Num(1)}) : Call("json_stringify", {v});
        return r.AsString();
    }
    RValue Parse(const std::string& text) { return Call("json_parse", {Str(text.c_str())}); }
    // Returns a pointer into the live map entry, with no copy made, so it must not be used after
    // the map changes or is destroyed. A missing map and a missing key both give null.
    static const RValue* Member(int32_t map, const char* key) {
        CDS_Map* m = g_DsMaps.Get(map);
        if (m == nullptr) return nullptr;
        const CDS_MapEntry* e = m->Find(Str(key));
        return e != nullptr ? &e->value : nullptr;
    }
    static RValue Int64(int64_t v) {
        RValue r = testvalues::Kind(VALUE_INT64);
        r.i64 = v;
        return r;
    }
    // Returns a copy, or an untouched RValue when s is not a struct or has no such member, so a
    // check on the kind fails and no null pointer is followed.
    static RValue StructMember(const RValue& s, const char* name) {
        RValue out;
        RValue* slot = s.Kind() == VALUE_STRUCT ? ZVObjectBase::FindSlotByName(s.obj, name) : nullptr;
        if (slot != nullptr) out = *slot;
        return out;
    }
};

TEST_F(JsonTest, DecodeMakesMarkedNestedMapsAndLists) {
    const int32_t map = Decode(R"({"a": 1, "b": [1, 2], "c": {"d": true}, "z": null, "l": [null, "x"]})");
    ASSERT_GE(map, 0);
    EXPECT_EQ(Member(map, "a")->kind, uint32_t(VALUE_NUMBER));
    EXPECT_EQ(Member(map, "a")->real, 1);
    const RValue* b = Member(map, "b");
    ASSERT_NE(b, nullptr);
    // The raw kind field is compared because the mark is a bit set on top of the number kind. The
    // number is the index of the nested list in g_DsLists, and a marked map works the same way
    // through g_DsMaps.
    EXPECT_EQ(b->kind, VALUE_NUMBER | DS_MARK_LIST);
    CDS_List* list = g_DsLists.Get(static_cast<int32_t>(b->real));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->items[1].real, 2);
    const RValue* c = Member(map, "c");
    EXPECT_EQ(c->kind, VALUE_NUMBER | DS_MARK_MAP);
    EXPECT_EQ(Member(static_cast<int32_t>(c->real), "d")->real, 1);
    // A null member of an object becomes a null pointer value, while a null element of an array
    // becomes undefined, as the last check shows.
    EXPECT_EQ(Member(map, "z")->Kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(Member(map, "z")->ptr, nullptr);
    CDS_List* l = g_DsLists.Get(static_cast<int32_t>(Member(map, "l")->real));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->items[0].Kind(), uint32_t(VALUE_UNDEFINED)) << "null in an array is undefined in a list";
}

TEST_F(JsonTest, DecodeWrapsWhatIsNotAnObjectUnderDefault) {
    // Text that is not an object ends up as the single member "default". An array is first wrapped
    // as { "default" : ... } and parsed again. "[1 2]" fails there too, so the member keeps the
    // whole wrapped text and not just the array. A leading byte order mark is dropped, but blanks
    // are kept.
    const struct {
        std::string text;
        const char* value;  // null: a marked list
    } cases[] = {
        {"[1,2]", nullptr},
        {"  [ 3 ]\n", nullptr},
        {"hello", "hello"},
        {"{bad}", "{bad}"},
        {R"(x", "y": "z)", R"(x", "y": "z)"},  // quotes never become members
        {R"(back\slash "quoted")", R"(back\slash "quoted")"},
        {"[1 2]", "{ \"default\" : [1 2] }"},  // the wrapped array that failed, as text
        {"\xEF\xBB\xBFplain", "plain"},
        {"   ", "   "},
    };
    for (const auto& c : cases) {
        const int32_t map = Decode(c.text);
        ASSERT_GE(map, 0) << c.text;
        const RValue* v = Member(map, "default");
        ASSERT_NE(v, nullptr) << c.text;
        // Pasting x", "y": "z between quotes unescaped would give {"default": "x", "y": "z"}, a
        // map of two members. A size of one shows that the quotes stayed part of the text.
        EXPECT_EQ(g_DsMaps.Get(map)->Size(), 1) << c.text;
        if (c.value == nullptr) {
            EXPECT_EQ(v->kind & DS_MARK_LIST, DS_MARK_LIST) << c.text;
        } else {
            EXPECT_EQ(v->Kind(), uint32_t(VALUE_STRING)) << c.text;
            EXPECT_STREQ(v->AsString(), c.value);
        }
    }
    // A number: its two-decimal text, at any size.
    const int32_t five = static_cast<int32_t>(Call("json_decode", {Num(5)}).AsReal());
    EXPECT_STREQ(Member(five, "default")->AsString(), "5.00");
    // The length is one sign, 301 digits and ".00", 305 characters in all, so a short fixed buffer
    // would cut the number.
    const int32_t huge = static_cast<int32_t>(Call("json_decode", {Num(-1e300)}).AsReal());
    const std::string text = Member(huge, "default")->AsString();
    EXPECT_EQ(text.size(), 305u);
    EXPECT_EQ(text.substr(text.size() - 3), ".00");
}

TEST_F(JsonTest, NumbersByPath) {
    const int32_t map = Decode(R"({"n": 3000000000, "m": -3000000000, "r": 2.5})");
    EXPECT_EQ(Member(map, "n")->real, 2147483647) << "json_decode limits ints to 32 bits";
    EXPECT_EQ(Member(map, "m")->real, -2147483648.0);
    // json_parse does not limit the range as json_decode does. Small integers such as 7 become
    // reals and 3000000000 stays an int64. -2147483648 already counts as an int64, although it
    // would fit in 32 bits.
    const RValue s = Parse(R"({"n": 3000000000, "small": 7, "min": -2147483648, "big": -9223372036854775808})");
    const RValue n = StructMember(s, "n");
    EXPECT_EQ(n.Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(n.i64, 3000000000);
    EXPECT_EQ(StructMember(s, "small").Kind(), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(StructMember(s, "min").Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(StructMember(s, "big").Kind(), uint32_t(VALUE_NUMBER)) << "the most negative int64 becomes a real";
    EXPECT_STREQ(s.obj->className, "___struct___");

    // An int64 is written in one of three ways. From -2147483647 to 2147483646 it is a plain
    // integer. Beyond that it is written as a real, so 2147483647 gains ".0". Past 2^53, where a
    // real can no longer hold every integer, it becomes a tagged string of its 64 bits in
    // hexadecimal: 2^53 + 1 gives 20000000000001, and -1 - 2^53 gives ffdfffffffffffff. Non-finite
    // reals have tagged strings too, since JSON has no numbers for them.
    const struct {
        RValue value;
        const char* text;
    } written[] = {
        {Int64((int64_t(1) << 53) + 1), "\"@i64@20000000000001$i64$\""},
        {Int64(int64_t(1) << 40), "1099511627776.0"},
        {Int64(2147483646), "2147483646"},
        {Int64(2147483647), "2147483647.0"},
        {Int64(-2147483647), "-2147483647"},
        {Int64(INT64_MAX), "\"@i64@7fffffffffffffff$i64$\""},
        {Int64(-1 - (int64_t(1) << 53)), "\"@i64@ffdfffffffffffff$i64$\""},
        {Num(NAN), "\"@@nan$$\""},
        {Num(INFINITY), "\"@@infinity$$\""},
        {Num(-INFINITY), "\"@@-infinity$$\""},
        {Num(0.1), "0.10000000000000001"},
        {Num(5), "5.0"},
        {testvalues::Kind(VALUE_UNDEFINED), "null"},
        {testvalues::Bool(true), "true"},
    };
    for (const auto& w : written) EXPECT_EQ(Stringify(w.value), w.text);

    // And back: the tagged strings decode on both paths.
    const RValue back = Parse(R"(["@i64@20000000000001$i64$", "@@nan$$", "@@-infinity$$", "@i64@1$i64", "@x"])");
    ASSERT_EQ(back.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(back.arr->length, 5);
    EXPECT_EQ(back.arr->items[0].Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(back.arr->items[0].i64, (int64_t(1) << 53) + 1);
    EXPECT_TRUE(std::isnan(back.arr->items[1].real));
    EXPECT_EQ(back.arr->items[2].real, -INFINITY);
    EXPECT_STREQ(back.arr->items[3].AsString(), "@i64@1$i64") << "no suffix: a plain string";
    EXPECT_STREQ(back.arr->items[4].AsString(), "@x");
    // Four near or real tags: "v" has a character after the closing mark, "x" has signs between
    // the marks, "y" has 17 digits, one too many for 64 bits, and "w" is proper and gives 255.
    const int32_t tagged = Decode(
        R"({"v": "@i64@ff$i64$x", "w": "@i64@ff$i64$", "x": "@i64@@0+0$i64$", "y": "@i64@10000000000000000$i64$"})");
    EXPECT_EQ(Member(tagged, "v")->Kind(), uint32_t(VALUE_STRING));
    // Between the marks only 1 to 16 hexadecimal digits make a tag: anything
    // else stays the text it was, never a 0 or a cut-off number.
    EXPECT_EQ(Member(tagged, "x")->Kind(), uint32_t(VALUE_STRING));
    EXPECT_EQ(Member(tagged, "y")->Kind(), uint32_t(VALUE_STRING));
    EXPECT_EQ(Member(tagged, "w")->Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(Member(tagged, "w")->i64, 255);
}

TEST_F(JsonTest, CyclesAndDeadMarksBecomeNull) {
    RValue a = testvalues::Kind(VALUE_ARRAY);
    a.arr = Array_Create(2);
    // This counts the reference held by a. The assignment into items[1] then stores the array
    // inside itself.
    a.arr->IncRef();
    a.arr->items[0].InitReal(1);
    RValue_Assign(&a.arr->items[1], &a);
    // The inner reference is written as null the first time the array meets itself. The map
    // further down behaves differently and appears once more before its cycle ends.
    EXPECT_EQ(Stringify(a), "[1.0,null]");
    // The cycle is taken apart by hand, because an array that holds itself would never lose its
    // last reference. The kind is then set so that the slot no longer names the array.
    RValue_Destroy(&a.arr->items[1]);
    a.arr->items[1].kind = VALUE_UNDEFINED;

    ZVObjectBase* s = Struct_Create(nullptr);
    RValue sv = testvalues::StructOf(s);
    s->AddRValue("me", &sv);
    EXPECT_EQ(Stringify(sv), R"({"me":null})");

    // A map holding keys 1 and 1.5, a marked map that was destroyed, and a
    // mark naming itself.
    const int32_t map = static_cast<int32_t>(Call("ds_map_create").AsReal());
    const int32_t gone = static_cast<int32_t>(Call("ds_map_create").AsReal());
    // Number keys become member names as text: 1 gives "1" and 1.5 gives "1.50", which are looked
    // up below.
    Call("ds_map_add", {Num(map), Num(1), Str("one")});
    Call("ds_map_add", {Num(map), Num(1.5), Str("half")});
    Call("ds_map_add_map", {Num(map), Str("gone"), Num(gone)});
    Call("ds_map_add_map", {Num(map), Str("self"), Num(map)});
    // The map is deleted directly and its slot cleared, without going through ds_map_destroy, so
    // the mark in the outer map is left pointing at an empty slot. Encoding must notice that and
    // write null.
    delete g_DsMaps.items[gone];
    g_DsMaps.items[gone] = nullptr;  // the slot freed behind the mark
    const std::string text = Call("json_encode", {Num(map)}).AsString();
    // The text is parsed again and looked up by name, so the test does not depend on the order in
    // which the map's entries are written.
    json_object* read = json_tokener_parse(text.c_str());
    ASSERT_NE(read, nullptr) << text;
    json_object* v = nullptr;
    EXPECT_TRUE(json_object_object_get_ex(read, "1", &v));
    EXPECT_STREQ(json_object_get_string(v), "one");
    EXPECT_TRUE(json_object_object_get_ex(read, "1.50", &v));
    // json-c represents a JSON null as a null pointer. A true result with v null therefore means
    // the member is there and its value is null, which differs from a missing member.
    EXPECT_TRUE(json_object_object_get_ex(read, "gone", &v));
    EXPECT_EQ(v, nullptr);
    ASSERT_TRUE(json_object_object_get_ex(read, "self", &v));
    ASSERT_NE(v, nullptr) << "the map is written once more inside itself";
    json_object* inner = nullptr;
    EXPECT_TRUE(json_object_object_get_ex(v, "self", &inner));
    EXPECT_EQ(inner, nullptr) << "then the cycle ends";
    // v and inner are borrowed from this tree, so the one release comes after their last use.
    json_object_put(read);
    // Neither -1 nor 99 names a map, and the result is empty text.
    EXPECT_STREQ(Call("json_encode", {Num(-1)}).AsString(), "");
    EXPECT_STREQ(Call("json_encode", {Num(99)}).AsString(), "");
}

// json_stringify writes its text without json-c's tree: the text is the
// one json-c writes for the tree Value_ToJson makes, value for value.
TEST_F(JsonTest, StringifyWritesTheTextOfJsonCsTree) {
    // The numbers lie around the points where the written form changes, such as 2147483646 and
    // 2147483647 or 2^53 + 1. The strings hold quotes, control characters, a slash and bytes that
    // are not valid UTF-8, since each of these may need its own escape or must pass through
    // unchanged.
    std::vector<RValue> values = {
        Num(0), Num(-0.0), Num(5), Num(-5), Num(0.1), Num(1.0 / 3), Num(1e21), Num(1e300), Num(-2.5e-300),
        Num(123456789012345678.0), Num(HUGE_VAL), Num(std::nan("")),
        Int64(0), Int64(2147483646), Int64(2147483647), Int64(-2147483648LL), Int64(INT64_MAX), Int64(INT64_MIN),
        Int64(9007199254740993LL), testvalues::Kind(VALUE_UNDEFINED),
        Str(""), Str("plain"), Str("q\"b\\s/t\tn\nr\rf\fb\b"), Str("\x01\x1f\x7f"), Str("caf\xc3\xa9 \xff\x80"),
        Parse(R"({"a": [1, 2.5, "x/y", null, true, false, {"b": {"c": [[], {}]}}], "n": -7, "big": 3000000000})"),
        Parse(R"([{"k\"ey/": "v"}, [9007199254740993, -2147483649]])"),
    };
    // A bool keeps its truth in the real field, while an int32 has a field of its own, so the two
    // values are filled in differently.
    RValue t = testvalues::Kind(VALUE_BOOL);
    t.real = 1.0;
    values.push_back(t);
    RValue i32 = testvalues::Kind(VALUE_INT32);
    i32.i32 = -123;
    values.push_back(i32);
    // A prototype's member replaces the struct's own of that name in its place.
    RValue proto = Parse(R"({"x": 1, "only": "p"})");
    RValue child = Parse(R"({"x": 2, "y": 3})");
    // The struct's own prototype is remembered and placed behind proto, so the chain runs child,
    // proto, kept and still ends where it did before.
    ZVObjectBase* const kept = child.obj->prototype;
    proto.obj->prototype = kept;
    child.obj->prototype = proto.obj;
    values.push_back(child);
    for (const RValue& v : values) {
        json_object* tree = Value_ToJson(&v);
        // The text belongs to the tree, so it is copied into a std::string before json_object_put
        // frees it.
        const std::string want = json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN);
        json_object_put(tree);
        EXPECT_EQ(Stringify(v), want);
    }
    // x keeps its first place but takes the prototype's value 1, y stays as it was, and "only",
    // which the struct itself lacks, is added at the end.
    EXPECT_EQ(Stringify(child), R"({"x":1.0,"y":3.0,"only":"p"})");
    // The pointer was set by hand, so it is put back before proto and child go out of scope.
    child.obj->prototype = kept;
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(JsonTest, ParseErrorsAndNestingLimit) {
    Call("json_parse", {Num(3)});
    EXPECT_EQ(RaisedError(), "json_parse : expects a string argument");
    // json-c gives a null pointer for the text "null", the same as for a failed parse, so
    // json_parse reports this valid text as an error.
    Parse("null");
    EXPECT_EQ(RaisedError(), "JSON parse error");
    Parse("{bad");
    EXPECT_EQ(RaisedError(), "JSON parse error");
    Call("json_stringify", {});
    EXPECT_EQ(RaisedError(), "json_stringify expects a parameter");

    // The limit is 128 levels: 128 brackets parse and 129 do not. The empty error after the first
    // case also shows that RaisedError does not go on reporting the errors already read above.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const RValue deep = Parse(nested(128));
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(deep.Kind(), uint32_t(VALUE_ARRAY));
    Parse(nested(129));
    EXPECT_EQ(RaisedError(), "JSON parse error");
    // json_decode: 127 arrays under the wrapping object parse; 128 do not and
    // become the member's text.
    const int32_t fits = Decode(nested(127));
    EXPECT_EQ(Member(fits, "default")->kind & DS_MARK_LIST, DS_MARK_LIST);
    const int32_t over = Decode(nested(128));
    EXPECT_EQ(Member(over, "default")->Kind(), uint32_t(VALUE_STRING));

    // JSON_ParseToValue reports failure by its result. A null text counts as success and gives
    // undefined, while the cut-off "[1" returns false.
    RValue out;
    EXPECT_TRUE(JSON_ParseToValue(&out, nullptr));
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_FALSE(JSON_ParseToValue(&out, "[1"));
    EXPECT_TRUE(JSON_ParseToValue(&out, "{\"k\": [1, 2]}"));
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_STRUCT));
}

// A value written with its kinds: numbers by their bits, int64s, strings
// byte for byte, arrays in order and struct members sorted by name.
std::string TypedDump(const RValue& v) {
    char text[64];
    // The argument must be a tree, as a parsed text is: an array that holds itself would make this
    // recursion endless.
    switch (v.Kind()) {
    case VALUE_NUMBER: {
        uint64_t bits;
        // Comparing bits separates 0 from -0, which == calls equal, and lets a NaN match the same
        // NaN, which == never does.
        std::memcpy(&bits, &v.real, sizeof bits);
        std::snprintf(text, sizeof text, "r%016llx", static_cast<unsigned long long>(bits));
        return text;
    }
    case VALUE_INT64: return "i" + std::to_string(v.i64);
    case VALUE_STRING: {
        const RefString* s = v.str;
        return "s" + (s != nullptr && s->text != nullptr ? std::string(s->text, size_t(s->Length())) : std::string("<none>"));
    }
    case VALUE_PTR: return v.ptr == nullptr ? "p0" : "p";
    case VALUE_ARRAY: {
        std::string out = "[";
        for (int32_t i = 0; i < v.arr->length; ++i) out += TypedDump(v.arr->items[i]) + ",";
        return out + "]";
    }
    case VALUE_STRUCT: {
        std::vector<std::pair<std::string, std::string>> members;
        ZVObjectBase* o = v.obj;
        // The slots belong to a hash table and many may be empty. Their order says nothing about
        // the text, which is why the members are sorted before they are joined.
        for (int i = 0; o->vars != nullptr && i < o->vars->Capacity(); ++i) {
            VariableMap::Element* e = o->vars->Slot(i);
            if (e == nullptr || e->v == nullptr) continue;
            const char* name = Variable_GetName(0, e->k);
            members.emplace_back(name != nullptr ? name : "?", TypedDump(*e->v));
        }
        std::sort(members.begin(), members.end());
        std::string out = std::string("{") + (o->className != nullptr ? o->className : "") + ":";
        for (const auto& [name, value] : members) out += name + "=" + value + ",";
        return out + "}";
    }
    // Other kinds give only their kind number, so two values of one such kind dump alike whatever
    // they hold.
    default: return "k" + std::to_string(v.Kind());
    }
}

// json_parse reads the plain form of JSON straight into values, and leaves
// every other text to json-c's tree: each text here gives exactly what the
// tree's conversion gives (or fails where the tree does), the forms only the
// tokener accepts, its errors and its limits included.
TEST_F(JsonTest, ParsedValuesAreThoseOfJsonCsTree) {
    // These texts and the 110 nested objects stay below the limit of 128 levels, while the pair of
    // 128 and 129 brackets in the list sits on either side of it.
    const std::string deep100 = std::string(100, '[') + "1" + std::string(100, ']');
    const std::string deep101 = std::string(101, '[') + std::string(101, ']');
    std::string objects;
    for (int i = 0; i < 110; ++i) objects += "{\"a\": ";
    objects += "1" + std::string(110, '}');
    // No row states its expected result, because the conversion through json-c's tree supplies it.
    // A new row therefore needs only its text, whether it is valid or not.
    const std::vector<std::string> texts = {
        R"({"id": 7, "name": "item \"7\" \u00e9 \u20ac \u0041", "big": 2147483648, "huge": 9007199254740993,)"
        R"( "r": -123.456e-7, "ok": true, "no": false, "none": null, "tags": ["a", "b", 3], "e": [], "o": {},)"
        R"( "pos": {"x": -0, "y": 0.5, "deep": {"z": [1, [2, [3]]]}}})",
        R"([0, -0, 1, -1, 2147483647, -2147483647, 2147483648, -2147483648, 123456789012345678, -123456789012345678])",
        R"([1234567890123456789, 12345678901234567890, -9223372036854775808, 99999999999999999999999])",
        R"([1.5, 1e5, 1E-5, -2.5e+300, 1e400, -1e400, 1e-400, 0.1, 5e-324])",
        R"(["", "\/\\\b\f\n\r\t", "caf\u00c3\u00a9", "\u0000x", "\ud83d\ude00", "\udc00", "@i64@ff$i64$", "@@nan$$", "@x"])",
        "[\"caf\xc3\xa9 \xff\x80\"]",
        R"({"a": 1, "a": 2, "": 3, "b\u00e9": 4})",
        " \n\t{\"k\" : [ 1 , 2 ] } \r\n",
        // Forms json-c's tokener accepts that plain JSON does not, and errors.
        "[1,]", "{\"a\":1,}", "{'a': 1}", "['a']", "[01]", "[1.]", "[.5]", "[+1]", "[-]", "[1e]", "[NaN]",
        "[Infinity]", "[-Infinity]", "[TRUE]", "[True, nULL]", "/* c */ [1]", "[1] // c", "[1] x", "[1]]",
        "[1]\f", "\xEF\xBB\xBF[1]", "[\"a\tb\"]", "[\"\\q\"]", "[\"\\u12\"]", "[1 2]", "{\"a\" 1}", "{1: 2}",
        "[", "{", "[\"a", "", "   ", "null", "7", "\"s\"", "true", "[1x]", "[tru]", "[nullx]",
        deep100, deep101, std::string(128, '[') + std::string(128, ']'), std::string(129, '[') + std::string(129, ']'),
        objects,
    };
    for (const std::string& text : texts) {
        // The trace is cut to 120 characters because the nested rows run to several hundred.
        SCOPED_TRACE(text.substr(0, 120));
        json_object* tree = Json_Parse(text.c_str());
        RValue got;
        const bool parsed = JSON_ParseToValue(&got, text.c_str());
        // A null tree means the text failed or was "null", and JSON_ParseToValue must return false
        // for both. There is then nothing to convert, so the row ends here.
        EXPECT_EQ(parsed, tree != nullptr);
        if (tree == nullptr) continue;
        RValue want;
        Json_ToValue(tree, &want);
        json_object_put(tree);
        // The dumps are compared because they show kinds as well as values: a real 7 and an int64
        // 7 give different text.
        EXPECT_EQ(TypedDump(got), TypedDump(want));
    }
}

TEST_F(JsonTest, SecureMapTextsRoundTrip) {
    const int32_t map = Decode(R"({"name": "Zandorin", "level": 3, "list": [1, {"x": 2}]})");
    char* text = nullptr;
    // Hands back a new text through the pointer, and the caller frees it with MemFree, as the end
    // of the test does.
    DsMap_ToJsonString(map, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("\"name\": \"Zandorin\""), std::string::npos) << "the spaced form: " << text;
    // With -1 as the target a new map is made and its index returned. With an existing map, as
    // below, that map is filled and the result is -1, so there -1 does not mean failure. For the
    // broken text with no target it does.
    const int32_t copy = DsMap_FromJsonString(text, -1);
    ASSERT_GE(copy, 0);
    EXPECT_STREQ(Member(copy, "name")->AsString(), "Zandorin");
    const int32_t into = static_cast<int32_t>(Call("ds_map_create").AsReal());
    EXPECT_EQ(DsMap_FromJsonString(text, into), -1);
    EXPECT_EQ(Member(into, "level")->real, 3);
    EXPECT_EQ(DsMap_FromJsonString("{oops", -1), -1);
    char* untouched = text;
    // No map has the index 99, so the pointer is left as it was. It still names the first text,
    // which is freed exactly once.
    DsMap_ToJsonString(99, &text);
    EXPECT_EQ(text, untouched);
    MemFree(text);
}

// ---------------------------------------------------------------------------
// Round trips against Python's json module

// Python writes the documents (one per line, plain), and later reads what the
// conversions wrote back, comparing each with its original under the rules:
// tagged int64 strings are their integers; through json_decode every int is
// limited to 32 bits. Booleans read back as 1 and 0, ints as reals: Python's
// == takes those as equal.
const char* kPythonWrite = R"PY(
import json, random
random.seed(7)
docs = []
def nest(d):
    v = {"leaf": d}
    for i in range(d):
        v = [v] if i % 2 == 0 else {"k%d" % i: v, "n": i}
    return {"deep": v}
docs.append(nest(120))
docs.append({"text": "caf\u00e9 \u2603 \U0001F600", "esc": "quote \" back \\ slash / tab \t nl \n cr \r \u0001", "empty": ""})
ints = [0, 1, -1, 2**31 - 2, 2**31 - 1, 2**31, -2**31, -2**31 + 1, -2**31 - 1, 2**53, 2**53 + 1, -2**53 - 1, 2**62, 2**63 - 1, -2**63]
docs.append({"ints": ints, "byint": {str(i): i for i in ints}})
reals = [0.1, -2.5, 1e300, -1e-300, 5e-324, 3.141592653589793, 1.7976931348623157e308, 123456789.125, -0.0]
docs.append({"reals": reals, "mixed": [True, False, None, "s", 1.5, [], {}]})
for n in range(6):
    docs.append({"r%d" % i: random.choice([random.random(), random.randint(-10**12, 10**12), "t%d" % i, None, True, [i, {"x": i}]]) for i in range(20)})
for d in docs:
    print(json.dumps(d, ensure_ascii=(len(d) % 2 == 0)))
)PY";

// Both texts are parsed by Python and compared as values, so the order of members does not matter.
// Only the original is limited to 32 bits in decode mode, which makes a number that json_decode
// failed to limit show up as a difference. A tag has five characters at each end, hence a length
// above 10 for at least one digit; values from 2^63 up are negative, so sixteen f digits are -1.
// Booleans are left out of the limit because Python's bool is a kind of int.
const char* kPythonCheck = R"PY(
import json, sys
def tagged(v):
    if isinstance(v, str) and v.startswith("@i64@") and len(v) > 10 and v.endswith("$i64$"):
        x = int(v[5:-5], 16)
        return x - 2**64 if x >= 2**63 else x
    return v
def norm(v, clamp):
    if isinstance(v, dict):
        return {k: norm(x, clamp) for k, x in v.items()}
    if isinstance(v, list):
        return [norm(x, clamp) for x in v]
    v = tagged(v)
    if clamp and isinstance(v, int) and not isinstance(v, bool):
        return max(-2**31, min(2**31 - 1, v))
    return v
records = json.load(open(sys.argv[1]))
bad = 0
for r in records:
    clamp = r["mode"].startswith("decode")
    a = norm(json.loads(r["orig"]), clamp)
    b = norm(json.loads(r["out"]), False)
    if a != b:
        bad += 1
        print(r["mode"], r["orig"][:200], "->", r["out"][:200])
print("checked", len(records))
sys.exit(1 if bad else 0)
)PY";

bool HavePython() { return std::system("python3 -c 'import json' >/dev/null 2>&1") == 0; }

// The script goes through a file, so its quotes never meet the shell. Returns what the script
// printed and sets status to the result of pclose, which is 0 only after a normal exit without
// error.
std::string RunPython(const char* script, const std::string& arg, int* status) {
    const std::string path = testing::TempDir() + "json_roundtrip.py";
    std::ofstream(path) << script;
    const std::string command = "python3 " + path + (arg.empty() ? "" : " " + arg);
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // Without a process there is nothing to close. The -1 makes the callers' comparison with 0
    // fail.
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    *status = pclose(p);
    return out;
}

TEST_F(JsonTest, DocumentsPythonWritesComeBackEqual) {
    if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
    int status = 0;
    // The deepest document has 122 levels: the leaf object, 120 layers around it and the outer
    // object. That stays within the 128 both parsers accept.
    const std::string docs = RunPython(kPythonWrite, "", &status);
    ASSERT_EQ(status, 0);
    json_object* records = json_object_new_array();
    // Each record keeps the original and the result as strings, so Python parses both by itself.
    // Adding a value hands its ownership to the parent, and releasing records later frees them
    // all.
    const auto add = [&](const char* mode, const std::string& orig, const std::string& out) {
        json_object* r = json_object_new_object();
        json_object_object_add(r, "mode", json_object_new_string(mode));
        json_object_object_add(r, "orig", json_object_new_string(orig.c_str()));
        json_object_object_add(r, "out", json_object_new_string(out.c_str()));
        json_object_array_add(records, r);
    };
    size_t start = 0, count = 0;
    while (start < docs.size()) {
        size_t end = docs.find('\n', start);
        // Each document takes one line, because a line break inside a JSON string is written as an
        // escape. The last line may lack its break, and then the end of the output closes it.
        if (end == std::string::npos) end = docs.size();
        const std::string doc = docs.substr(start, end - start);
        start = end + 1;
        if (doc.empty()) continue;
        ++count;
        const RValue value = Parse(doc);
        ASSERT_EQ(RaisedError(), "") << doc.substr(0, 200);
        add("parse", doc, Stringify(value));
        add("parse-pretty", doc, Stringify(value, true));
        const int32_t map = Decode(doc);
        ASSERT_GE(map, 0);
        // The decode records come from the same map, written plainly and then pretty, so it is
        // destroyed only after both.
        add("decode", doc, Call("json_encode", {Num(map)}).AsString());
        add("decode-pretty", doc, Call("json_encode", {Num(map), Num(1)}).AsString());
        Call("ds_map_destroy", {Num(map)});
    }
    // The script writes four fixed documents and six random ones. The check keeps the test from
    // passing on missing output.
    EXPECT_GE(count, 10u);
    const std::string path = testing::TempDir() + "json_roundtrip_records.json";
    // The file must be complete before the second script opens it, and a nonzero result here means
    // that it could not be written.
    ASSERT_EQ(json_object_to_file_ext(path.c_str(), records, JSON_C_TO_STRING_PLAIN), 0);
    json_object_put(records);
    const std::string report = RunPython(kPythonCheck, path, &status);
    EXPECT_EQ(status, 0) << report;
    // Each document adds four records, so ten documents must report "checked 40". This proves that
    // the script went through all of them and did not merely exit with 0.
    EXPECT_NE(report.find("checked " + std::to_string(count * 4)), std::string::npos) << report;
    std::remove(path.c_str());
}

}  // namespace

}  // namespace Json_test
