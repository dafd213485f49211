// The ds_map_ builtins and the native map entries.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorReport.h"
#include "data/DsMap.h"
#include "data/DsNative.h"
#include "support/DsFixture.h"
#include "support/WaitFor.h"

namespace DsMapBuiltins_test {

namespace {

using testvalues::I32;
using testvalues::I64;
using testvalues::Kind;
using testvalues::Num;
using testvalues::Str;

// The text the builtins raise for a missing structure. DsMap_Add raises a different one that
// includes the index.
constexpr const char* kNoStructure = "Data structure with index does not exist.";

bool IsUndefined(const RValue& v) { return v.Kind() == VALUE_UNDEFINED; }

class DsMapBuiltinsTest : public DsTest {
protected:
    // The helpers go through the builtins by name, as a script would, and keep indices as double
    // because that is how the builtins return them.
    double NewMap() { return Call("ds_map_create").real; }
    double NewList() { return Call("ds_list_create").real; }
    // The kind argument is needed because maps and lists are numbered separately: index 0 can name
    // one of each.
    bool ListExists(double l) { return Call("ds_exists", {Num(l), Num(DS_KIND_LIST)}).real == 1.0; }
    bool MapExists(double m) { return Call("ds_exists", {Num(m), Num(DS_KIND_MAP)}).real == 1.0; }
    double Size(double m) { return Call("ds_map_size", {Num(m)}).real; }
    // Gives undefined for an absent key, which the tests tell from a stored number by its kind.
    RValue Find(double m, const RValue& key) { return Call("ds_map_find_value", {Num(m), key}); }
};

TEST_F(DsMapBuiltinsTest, CreateTakesABucketCountOnlyAsItsSoleArgument) {
    struct Case {
        std::vector<RValue> args;
        // The bucket count expected. Zero and negative counts fall back to 256, a second argument
        // makes the first one be ignored, and 2e9 is capped at 1 << 24, which is 16777216.
        int32_t buckets;
    } cases[] = {
        {{}, 256},
        {{Num(16)}, 16},
        {{Num(1)}, 1},
        {{Num(0)}, 256},   // no bucket could hold an entry
        {{Num(-5)}, 256},
        {{Num(16), Num(16)}, 256},
        {{Num(2e9)}, 1 << 24},  // capped: the buckets would not fit in memory
    };
    for (Case& c : cases) {
        RValue r = CallArgs("ds_map_create", c.args);
        ASSERT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
        // The bucket count is read from the map object itself, through the index the builtin
        // returned.
        const CDS_Map* map = g_DsMaps.Get(static_cast<int32_t>(r.real));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->BucketCount(), c.buckets) << testing::PrintToString(c.args.size());
        // The map works with any of these counts.
        Call("ds_map_set", {r, Str("k"), Num(1)});
        // With a single bucket every key shares one chain, and a lookup must still find its entry.
        EXPECT_EQ(Find(r.real, Str("k")).real, 1.0);
    }
}

TEST_F(DsMapBuiltinsTest, DestroyIsSilentOnlyForAFreedSlotInsideTheTable) {
    // Two maps give the table slots 0 and 1, so index 2 lies just beyond it. Slot 0 is freed
    // before the cases run.
    NewMap();
    NewMap();
    Call("ds_map_destroy", {Num(0)});
    struct Case {
        double index;
        bool raises;
    } cases[] = {{0, false}, {-1, true}, {2, true}, {1, false}, {1, false}};
    // The cases run in order: the first destroy of 1 frees a live map, and the second meets the
    // freed slot. Neither raises.
    for (const Case& c : cases) {
        Call("ds_map_destroy", {Num(c.index)});
        EXPECT_EQ(RaisedError(), c.raises ? kNoStructure : "") << c.index;
    }
    EXPECT_FALSE(MapExists(1));
    // Both slots are free now, and the lowest one is handed out first.
    EXPECT_EQ(NewMap(), 0.0);
}

TEST_F(DsMapBuiltinsTest, EveryBuiltinRaisesForAMissingMapAndKeepsItsPreset) {
    // Slot 0 stays inside the table but holds no map. Destroying it again would be silent, while
    // the builtins below must raise for it.
    NewMap();
    Call("ds_map_destroy", {Num(0)});
    struct Case {
        const char* name;
        std::vector<RValue> args;
        // A preset of 0 belongs to the builtins that put a number into the result before they look
        // for the map; that 0 is still there after the error.
        double preset;  // -2: the caller's undefined result is left alone
    } cases[] = {
        {"ds_map_clear", {Num(0)}, -2},
        {"ds_map_copy", {Num(0), Num(0)}, -2},
        {"ds_map_size", {Num(0)}, -2},
        {"ds_map_empty", {Num(0)}, -2},
        {"ds_map_add", {Num(0), Str("k"), Num(1)}, 0},
        {"ds_map_set", {Num(0), Str("k"), Num(1)}, -2},
        {"ds_map_set_post", {Num(0), Str("k"), Num(1)}, -2},
        {"ds_map_add_list", {Num(0), Str("k"), Num(0)}, 0},
        {"ds_map_add_map", {Num(0), Str("k"), Num(0)}, 0},
        {"ds_map_replace", {Num(0), Str("k"), Num(1)}, 0},
        {"ds_map_replace_list", {Num(0), Str("k"), Num(0)}, 0},
        {"ds_map_replace_map", {Num(0), Str("k"), Num(0)}, 0},
        {"ds_map_delete", {Num(0), Str("k")}, -2},
        {"ds_map_exists", {Num(0), Str("k")}, -2},
        {"ds_map_keys_to_array", {Num(0)}, -2},
        {"ds_map_values_to_array", {Num(0)}, -2},
        {"ds_map_find_value", {Num(0), Str("k")}, -2},
        {"ds_map_is_map", {Num(0), Str("k")}, -2},
        {"ds_map_is_list", {Num(0), Str("k")}, -2},
        {"ds_map_find_previous", {Num(0), Str("k")}, -2},
        {"ds_map_find_next", {Num(0), Str("k")}, -2},
        {"ds_map_find_first", {Num(-1)}, -2},
        {"ds_map_find_last", {Num(5)}, -2},
        {"ds_map_write", {Num(0)}, -2},
        {"ds_map_read", {Num(0), Str("")}, -2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue r = CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), kNoStructure);
        // The value -2 is only a sign within the table and is never expected as a result.
        if (c.preset == -2) {
            EXPECT_TRUE(IsUndefined(r));
        } else {
            EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
            EXPECT_EQ(r.real, c.preset);
        }
    }
    // set_pre copies the value before it looks at the map.
    RValue pre = Call("ds_map_set_pre", {Num(0), Str("k"), Num(4)});
    EXPECT_EQ(RaisedError(), kNoStructure);
    EXPECT_EQ(pre.real, 4.0);
    // A failed set must not bring a map into being in the free slot.
    EXPECT_FALSE(MapExists(0));
}

TEST_F(DsMapBuiltinsTest, AddReplaceAndSetResults) {
    const double m = NewMap();
    struct Case {
        const char* name;
        double value;
        uint32_t kind;  // of the result
        double result, stored;
    } cases[] = {
        {"ds_map_add", 1, VALUE_NUMBER, 1, 1},       // new key
        {"ds_map_add", 2, VALUE_NUMBER, 0, 1},       // present: old value kept
        {"ds_map_replace", 3, VALUE_NUMBER, 1, 3},   // present: overwritten
        {"ds_map_set", 4, VALUE_UNDEFINED, 0, 4},
        {"ds_map_set_pre", 5, VALUE_NUMBER, 5, 5},
        {"ds_map_set_post", 6, VALUE_NUMBER, 5, 6},  // the previous value
    };
    // All the cases use one key on one map, and each depends on what the one before it stored. The
    // stored value goes 1, 1, 3, 4, 5, 6, so set_post gives back the 5 that set_pre left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue r = Call(c.name, {Num(m), Str("key"), Num(c.value)});
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(r.Kind(), c.kind);
        // ds_map_set gives back undefined, so its result column has no meaning and is not
        // compared.
        if (c.kind == VALUE_NUMBER) {
            EXPECT_EQ(r.real, c.result);
        }
        EXPECT_EQ(Find(m, Str("key")).real, c.stored);
        // The size stays at 1 because every case works on the same key.
        EXPECT_EQ(Size(m), 1.0);
    }
    // For absent keys: replace adds and gives 0; set_post gives the new value.
    EXPECT_EQ(Call("ds_map_replace", {Num(m), Str("r"), Num(8)}).real, 0.0);
    // The 0 from replace means that the key was not there before, not that nothing was stored.
    EXPECT_EQ(Find(m, Str("r")).real, 8.0);
    EXPECT_EQ(Call("ds_map_set_post", {Num(m), Str("p"), Num(9)}).real, 9.0);
    // The three entries are "key", "r" and "p".
    EXPECT_EQ(Size(m), 3.0);
    // A number key and an int32 key of the same value are one key.
    EXPECT_EQ(Call("ds_map_add", {Num(m), Num(1), Num(1)}).real, 1.0);
    // The int32 1 finds the entry that the number 1 created, so the add is refused, and the lookup
    // below still gives the first value.
    EXPECT_EQ(Call("ds_map_add", {Num(m), I32(1), Num(2)}).real, 0.0);
    EXPECT_EQ(Find(m, I32(1)).real, 1.0);
}

TEST_F(DsMapBuiltinsTest, SetRefusesVectorKeysAndGoesOnWhenTheErrorIsSuppressed) {
    const double m = NewMap();
    // A vector cannot serve as a key. The error is raised, and because it is suppressed here, the
    // call returns to the test.
    Call("ds_map_set", {Num(m), Kind(VALUE_VEC3), Num(1)});
    EXPECT_EQ(RaisedError(), "Illegal key type for ds_map");
    // An ordinary add afterwards raises nothing, so the refused key has left the map usable.
    Call("ds_map_add", {Num(m), Str("x"), Num(1)});
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(DsMapBuiltinsTest, NestedAddAndReplaceCheckTheirValue) {
    const double m = NewMap();
    const double other = NewMap();
    const double l = NewList();
    RValue markedNumber = Num(l);
    // The payload is still a valid list index; only the mark in the kind word makes
    // ds_map_add_list refuse it.
    markedNumber.kind |= DS_MARK_MAP;
    struct Case {
        const char* name;
        RValue value;
        const char* error;
        // For the replace builtins this is 0 even when the value is stored, because every case
        // starts with a key that is absent.
        double result;
        bool isList, isMap;
    } cases[] = {
        {"ds_map_add_list", Num(l), "", 1, true, false},
        {"ds_map_add_list", I64(static_cast<int64_t>(l)), "Invalid list index for value", 0, false, false},
        {"ds_map_add_list", I32(static_cast<int32_t>(l)), "Invalid list index for value", 0, false, false},
        {"ds_map_add_list", markedNumber, "Invalid list index for value", 0, false, false},
        {"ds_map_add_list", Num(7), "Invalid list index for value", 0, false, false},
        {"ds_map_add_list", Str("0"), "Invalid list index for value", 0, false, false},
        {"ds_map_add_map", Num(other), "", 1, false, true},
        {"ds_map_add_map", Num(m), "", 1, false, true},  // the map itself
        {"ds_map_add_map", Num(9), "Invalid map index for value", 0, false, false},
        {"ds_map_replace_list", I64(static_cast<int64_t>(l)), "", 0, true, false},  // any numeric kind
        {"ds_map_replace_list", Num(9), "Invalid list index for value", 0, false, false},
        {"ds_map_replace_map", Num(other), "", 0, false, true},
        {"ds_map_replace_map", Num(m), "Unable to use same map for replace", 0, false, false},
        {"ds_map_replace_map", Num(9), "Invalid map index for value", 0, false, false},
    };
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " #" << n);
        // Each case gets its own key, k0, k1 and so on, so one case cannot turn the next into an
        // overwrite. The number is raised here, after the trace above has used it.
        RValue key = Str(("k" + std::to_string(n++)).c_str());
        RValue r = Call(c.name, {Num(m), key, c.value});
        EXPECT_EQ(RaisedError(), c.error);
        EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
        EXPECT_EQ(r.real, c.result);
        const bool added = std::string(c.error).empty();
        // A refused value must leave no entry behind, not even one without a mark.
        EXPECT_EQ(Call("ds_map_exists", {Num(m), key}).real, added ? 1.0 : 0.0);
        if (!added) continue;
        // The marks are asked for only where something was stored; for an absent key both tests
        // would give undefined instead of 0.
        EXPECT_EQ(Call("ds_map_is_list", {Num(m), key}).real, c.isList ? 1.0 : 0.0);
        EXPECT_EQ(Call("ds_map_is_map", {Num(m), key}).real, c.isMap ? 1.0 : 0.0);
        // Scripts get the plain number back.
        RValue v = Find(m, key);
        // The whole kind word is compared, so a mark leaking out through find would fail. A list
        // index stored as an int64 comes back as an int64.
        EXPECT_EQ(v.kind, c.value.Kind());
    }
    // A key already present keeps its value: add_list gives 0, replace_list 1.
    EXPECT_EQ(Call("ds_map_add_list", {Num(m), Str("k0"), Num(l)}).real, 0.0);
    // k6 was stored by the first ds_map_add_map case, so it carries a map mark until now. The
    // replace has to turn the mark into a list mark as well as write the value.
    EXPECT_EQ(Call("ds_map_replace_list", {Num(m), Str("k6"), Num(l)}).real, 1.0);
    EXPECT_EQ(Call("ds_map_is_list", {Num(m), Str("k6")}).real, 1.0);
}

TEST_F(DsMapBuiltinsTest, MarkTestsOfAnAbsentKeyAreUndefined) {
    const double m = NewMap();
    for (const char* name : {"ds_map_is_map", "ds_map_is_list", "ds_map_find_value"}) {
        // Undefined lets a script tell a missing key from one that is present but unmarked, and
        // asking for it is not an error.
        EXPECT_TRUE(IsUndefined(Call(name, {Num(m), Str("none")}))) << name;
        EXPECT_EQ(RaisedError(), "");
    }
    Call("ds_map_set", {Num(m), Str("plain"), Num(1)});
    RValue r = Call("ds_map_is_map", {Num(m), Str("plain")});
    // A present key without a mark gives a real boolean false.
    EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(r.real, 0.0);
}

// In 256 buckets "a", "b", "c" lie in buckets 188, 6 and 144: order b, c, a.
TEST_F(DsMapBuiltinsTest, IterationFollowsTheBuckets) {
    const double m = NewMap();
    // An empty map has neither a first nor a last key; both give undefined.
    EXPECT_TRUE(IsUndefined(Call("ds_map_find_first", {Num(m)})));
    EXPECT_TRUE(IsUndefined(Call("ds_map_find_last", {Num(m)})));
    // The order of insertion, a, b, c, differs from the order of the buckets, so an iteration that
    // followed insertion would fail.
    for (const char* k : {"a", "b", "c"}) Call("ds_map_add", {Num(m), Str(k), Str(k)});
    struct Case {
        const char* name;
        const char* key;  // null: one argument
        const char* expected;  // null: undefined
    } cases[] = {
        {"ds_map_find_first", nullptr, "b"}, {"ds_map_find_last", nullptr, "a"},
        {"ds_map_find_next", "b", "c"},      {"ds_map_find_next", "c", "a"},
        {"ds_map_find_next", "a", nullptr},  {"ds_map_find_next", "zz", nullptr},
        {"ds_map_find_previous", "a", "c"},  {"ds_map_find_previous", "b", nullptr},
        {"ds_map_find_previous", "zz", nullptr},
    };
    // Stepping past either end and starting from the absent key "zz" both give undefined without
    // an error, so a script cannot tell the two apart by the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << (c.key ? c.key : ""));
        RValue r = c.key ? Call(c.name, {Num(m), Str(c.key)}) : Call(c.name, {Num(m)});
        EXPECT_EQ(RaisedError(), "");
        if (c.expected == nullptr) {
            EXPECT_TRUE(IsUndefined(r));
        } else {
            EXPECT_STREQ(r.AsString(), c.expected);
        }
    }
}

TEST_F(DsMapBuiltinsTest, KeysAndValuesToArray) {
    const double m = NewMap();
    // An empty map without an array: undefined.
    EXPECT_TRUE(IsUndefined(Call("ds_map_keys_to_array", {Num(m)})));
    EXPECT_EQ(RaisedError(), "");
    const double l = NewList();
    // The three values are 1, 2 and the list index, so the place of each in the result shows the
    // order in which the entries were visited.
    Call("ds_map_add", {Num(m), Str("a"), Num(1)});
    Call("ds_map_add", {Num(m), Str("b"), Num(2)});
    Call("ds_map_add_list", {Num(m), Str("c"), Num(l)});

    RValue keys = Call("ds_map_keys_to_array", {Num(m)});
    ASSERT_EQ(keys.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(keys.arr->length, 3);
    // The keys come in the same bucket order as the iteration: b, c, a.
    EXPECT_STREQ(keys.arr->items[0].AsString(), "b");
    EXPECT_STREQ(keys.arr->items[1].AsString(), "c");
    EXPECT_STREQ(keys.arr->items[2].AsString(), "a");

    // Into a given array: the same array, written from its current length.
    RValue given = ArrayValue({10, 20});
    RValue values = Call("ds_map_values_to_array", {Num(m), given});
    ASSERT_EQ(values.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(values.arr, given.arr);
    // The values of b, c and a follow the 10 and 20 that were already there: 2, then the list
    // index, then 1.
    EXPECT_EQ(Elements(given), (std::vector<double>{10, 20, 2, l, 1}));
    // Element 3 is the value of "c", stored with a list mark; the array receives it as a plain
    // number.
    EXPECT_EQ(given.arr->items[3].kind, static_cast<uint32_t>(VALUE_NUMBER));  // no mark

    RValue given2 = ArrayValue({7, 8});
    Call("ds_map_keys_to_array", {Num(m), given2});
    // Two elements given plus three keys make five, and the keys begin at index 2.
    ASSERT_EQ(given2.arr->length, 5);
    EXPECT_STREQ(given2.arr->items[2].AsString(), "b");
    EXPECT_STREQ(given2.arr->items[4].AsString(), "a");

    // An empty map leaves a given array as it was.
    RValue given3 = ArrayValue({1});
    RValue r = Call("ds_map_keys_to_array", {Num(NewMap()), given3});
    // With an array given, even an empty map returns that array; undefined comes back only when
    // none was given.
    EXPECT_EQ(r.arr, given3.arr);
    EXPECT_EQ(Elements(given3), (std::vector<double>{1}));

    struct Bad {
        RValue value;
        const char* error;
    } bad[] = {{Num(3), "expected array got number\n"}, {Str("x"), "expected array got string\n"}};
    // Anything but an array as the second argument raises an error naming the kind it got, and the
    // result stays undefined.
    for (Bad& b : bad) {
        RValue out = Call("ds_map_keys_to_array", {Num(m), b.value});
        EXPECT_EQ(RaisedError(), b.error);
        EXPECT_TRUE(IsUndefined(out));
    }
}

TEST_F(DsMapBuiltinsTest, CopyClearDeleteAndEmpty) {
    const double src = NewMap();
    // The target has 16 buckets and the source 256, so the entries have to be found again after a
    // copy between maps of different bucket counts.
    const double dest = Call("ds_map_create", {Num(16)}).real;
    Call("ds_map_add", {Num(src), Str("a"), Num(1)});
    Call("ds_map_add", {Num(src), Num(2), Str("two")});
    Call("ds_map_add", {Num(dest), Str("old"), Num(0)});
    // The target comes first and the source second.
    Call("ds_map_copy", {Num(dest), Num(src)});
    EXPECT_EQ(RaisedError(), "");
    // The copy replaces: "old" is gone, and only the two entries of the source remain.
    EXPECT_EQ(Size(dest), 2.0);
    EXPECT_EQ(Find(dest, Str("a")).real, 1.0);
    EXPECT_STREQ(Find(dest, Num(2)).AsString(), "two");
    EXPECT_EQ(Call("ds_map_exists", {Num(dest), Str("old")}).real, 0.0);
    // A map copied onto itself keeps its entries.
    Call("ds_map_copy", {Num(src), Num(src)});
    // The self copy must not clear the target first, because that would empty the source too.
    EXPECT_EQ(Size(src), 2.0);
    EXPECT_EQ(Find(src, Str("a")).real, 1.0);

    Call("ds_map_delete", {Num(dest), Str("a")});
    // Deleting an absent key is silent and leaves the size alone.
    Call("ds_map_delete", {Num(dest), Str("absent")});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Size(dest), 1.0);
    EXPECT_EQ(Call("ds_map_empty", {Num(dest)}).real, 0.0);
    Call("ds_map_clear", {Num(dest)});
    EXPECT_EQ(Call("ds_map_empty", {Num(dest)}).real, 1.0);
    // Deleting from the target and clearing it did not reach the source, so the two maps do not
    // share entries.
    EXPECT_EQ(Size(src), 2.0);
}

TEST_F(DsMapBuiltinsTest, WriteAndReadCarryTheEntries) {
    const double src = NewMap();
    // The two entries cover a text key with a fractional number and a number key with a text, so
    // both kinds have to survive the round trip as key and as value.
    Call("ds_map_add", {Num(src), Str("a"), Num(1.5)});
    Call("ds_map_add", {Num(src), Num(2), Str("two")});
    RValue text = Call("ds_map_write", {Num(src)});
    ASSERT_EQ(text.Kind(), static_cast<uint32_t>(VALUE_STRING));
    // The builtin also accepts a third argument, and the result must be the same with and without
    // it.
    for (bool withLegacyArg : {false, true}) {
        const double dest = NewMap();
        // Reading replaces what the map held, so this entry must be gone afterwards.
        Call("ds_map_add", {Num(dest), Str("gone"), Num(0)});
        if (withLegacyArg)
            Call("ds_map_read", {Num(dest), text, Num(1)});
        else
            Call("ds_map_read", {Num(dest), text});
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(Size(dest), 2.0);
        EXPECT_EQ(Find(dest, Str("a")).real, 1.5);
        EXPECT_STREQ(Find(dest, Num(2)).AsString(), "two");
        EXPECT_EQ(Call("ds_map_exists", {Num(dest), Str("gone")}).real, 0.0);
    }
}

// A random run of set, delete, exists and find against a model.
TEST_F(DsMapBuiltinsTest, RandomRunAgreesWithAModel) {
    const double m = Call("ds_map_create", {Num(8)}).real;  // few buckets: long chains
    // The model is keyed by names, not by RValues, so each key needs a name of its own.
    std::map<std::string, double> model;
    std::mt19937 rng(24);
    // Even numbers become number keys and odd ones texts: 4 is the number 4, and 5 is "s5".
    auto keyOf = [](int k) { return k % 2 == 0 ? Num(k) : Str(("s" + std::to_string(k)).c_str()); };
    // The prefix keeps the names of the two sorts apart: "n4" and "s5".
    auto nameOf = [](int k) { return (k % 2 == 0 ? "n" : "s") + std::to_string(k); };
    for (int step = 0; step < 3000; ++step) {
        // With only 40 keys over 3000 steps, most operations meet keys that were used before.
        // Forty keys in eight buckets make chains of five on average when all are present.
        const int k = static_cast<int>(rng() % 40);
        const RValue key = keyOf(k);
        const std::string name = nameOf(k);
        switch (rng() % 4) {
            case 0: {
                const double v = static_cast<double>(rng() % 1000);
                Call("ds_map_set", {Num(m), key, Num(v)});
                model[name] = v;
                break;
            }
            case 1:
                Call("ds_map_delete", {Num(m), key});
                // Either side may lack the key; deleting it then has to be harmless in both.
                model.erase(name);
                break;
            case 2:
                ASSERT_EQ(Call("ds_map_exists", {Num(m), key}).real, model.count(name) ? 1.0 : 0.0)
                    << "step " << step << " key " << name;
                break;
            default: {
                RValue v = Find(m, key);
                if (model.count(name)) {
                    ASSERT_EQ(v.real, model[name]) << "step " << step << " key " << name;
                } else {
                    ASSERT_TRUE(IsUndefined(v)) << "step " << step << " key " << name;
                }
            }
        }
        // Checked after every step, so an entry counted twice or not removed shows at once and not
        // only when its key is next looked up.
        ASSERT_EQ(Size(m), static_cast<double>(model.size())) << "step " << step;
    }
    // None of the operations above may raise an error, including deletes and lookups of absent
    // keys.
    EXPECT_EQ(Error_GetHappened(), false);
}

TEST_F(DsMapBuiltinsTest, NestedStructuresAreDestroyedOnceThroughCycles) {
    struct Case {
        const char* finish;
        // A destroy removes the map itself, while a clear only empties it; in both cases the inner
        // map and the list have to go.
        bool mapSurvives;
    } cases[] = {{"ds_map_destroy", false}, {"ds_map_clear", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finish);
        const double m = NewMap();
        const double inner = NewMap();
        const double l = NewList();
        // m -> m (itself), m -> inner, m -> l, inner -> m, l -> inner, l -> l.
        Call("ds_map_add_map", {Num(m), Str("self"), Num(m)});
        Call("ds_map_add_map", {Num(m), Str("inner"), Num(inner)});
        Call("ds_map_add_list", {Num(m), Str("list"), Num(l)});
        Call("ds_map_add_map", {Num(inner), Str("back"), Num(m)});
        // Position 0 of the list holds the index of the inner map and position 1 the list's own
        // index. The next two calls mark the positions accordingly.
        Call("ds_list_add", {Num(l), Num(inner), Num(l)});
        Call("ds_list_mark_as_map", {Num(l), Num(0)});
        Call("ds_list_mark_as_list", {Num(l), Num(1)});
        Call(c.finish, {Num(m)});
        EXPECT_EQ(RaisedError(), "");
        // The inner map leads back to m. While m is being cleared, that mark must not destroy it.
        EXPECT_EQ(MapExists(m), c.mapSurvives);
        EXPECT_FALSE(MapExists(inner));
        EXPECT_FALSE(ListExists(l));
        if (c.mapSurvives) {
            EXPECT_EQ(Size(m), 0.0);
        }
        // Empties both tables, including the map that survives a clear, before the next round.
        DS_FreeAll();
    }
}

TEST_F(DsMapBuiltinsTest, DeleteLeavesTheMarkedStructureAlive) {
    const double m = NewMap();
    const double l = NewList();
    Call("ds_map_add_list", {Num(m), Str("l"), Num(l)});
    // A delete drops the entry and its mark but does not follow the mark, unlike a clear or a
    // destroy.
    Call("ds_map_delete", {Num(m), Str("l")});
    EXPECT_TRUE(ListExists(l));
    Call("ds_map_destroy", {Num(m)});
    // The mark went with the entry, so destroying the map no longer has a way to the list.
    EXPECT_TRUE(ListExists(l));
}

// A raised error unwinds through the builtin; DsMutex is released on that path.
TEST_F(DsMapBuiltinsTest, TheLockIsReleasedWhenAnErrorUnwinds) {
    const double m = NewMap();
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {"ds_map_size", {Num(40)}, kNoStructure},
        {"ds_map_add_list", {Num(m), Str("k"), Num(40)}, "Invalid list index for value"},
        {"ds_map_replace_map", {Num(m), Str("k"), Num(m)}, "Unable to use same map for replace"},
        {"ds_map_keys_to_array", {Num(m), Num(1)}, "expected array got number\n"},
        {"ds_map_set", {Num(m), Kind(VALUE_VEC3), Num(1)}, "Illegal key type for ds_map"},
    };
    // The hook and the headless state are global, so both are saved here and put back after the
    // loop for the tests that follow.
    const ErrorThrowHook savedHook = g_pfnErrorThrow;
    const bool headless = Error_GetHeadless();
    // The hook turns a raised error into an exception that passes through the builtin. The lambda
    // captures nothing, so it can be stored as a plain function pointer.
    g_pfnErrorThrow = [](const ErrorThrowInfo& info) { throw std::runtime_error(info.message); };
    Error_SetHeadless(true);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Suppression is lifted only around the call, and it is switched on again before the
        // results are checked.
        Error_SetSuppressed(false);
        std::string caught;
        try {
            CallArgs(c.name, c.args);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        Error_SetSuppressed(true);
        // If nothing was thrown, caught is still empty and the comparison fails, so a missing
        // error is noticed too.
        EXPECT_EQ(caught, c.error);
        // The question is put from another thread, because a lock still held by this one would
        // keep that thread out.
        EXPECT_TRUE(OtherThreadCanTakeDsMutex());
    }
    Error_SetHeadless(headless);
    g_pfnErrorThrow = savedHook;
    // None of the failed calls stored an entry.
    EXPECT_EQ(Size(m), 0.0);
}

TEST_F(DsMapBuiltinsTest, NativeEntries) {
    // The native entries take the index as an int32_t, while the builtin helpers work with
    // doubles.
    const int32_t m = static_cast<int32_t>(NewMap());
    EXPECT_TRUE(DsMap_Add(m, Str("k"), Num(1)));
    // As with ds_map_add, a present key is refused and keeps its first value, here without an
    // error.
    EXPECT_FALSE(DsMap_Add(m, Str("k"), Num(2)));
    EXPECT_EQ(Find(m, Str("k")).real, 1.0);

    const int before = Error_RaisedCount();
    // Slot 7 was never handed out. The entry returns false and raises exactly one error, whose
    // text names the index.
    EXPECT_FALSE(DsMap_Add(7, Str("k"), Num(1)));
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(Error_LastRaised(), "Data structure with index 7, does not exist");

    EXPECT_TRUE(DsMap_AddStringLocked(m, "s", "text"));
    EXPECT_TRUE(DsMap_AddRealLocked(m, "r", 2.5));
    // 1 << 40 does not fit in 32 bits, so a value narrowed on the way in or out would not compare
    // equal below.
    EXPECT_TRUE(DsMap_AddInt64Locked(m, "i", 1LL << 40));
    EXPECT_FALSE(DsMap_AddRealLocked(m, "r", 9));  // present: kept
    EXPECT_STREQ(Find(m, Str("s")).AsString(), "text");
    EXPECT_EQ(Find(m, Str("r")).real, 2.5);
    RValue i = Find(m, Str("i"));
    EXPECT_EQ(i.kind, static_cast<uint32_t>(VALUE_INT64));
    EXPECT_EQ(i.i64, 1LL << 40);
    // A free slot is refused without a crash.
    EXPECT_FALSE(DsMap_AddStringLocked(30, "s", "t"));

    const int32_t l = static_cast<int32_t>(NewList());
    EXPECT_TRUE(DsMap_AddList(m, "list", l));
    // DsMap_AddList stores the index together with its mark, as the builtin does, so the later
    // clear can reach the list.
    EXPECT_EQ(Call("ds_map_is_list", {Num(m), Str("list")}).real, 1.0);
    struct Case {
        int32_t map, list;
        const char* error;
    } bad[] = {{9, l, kNoStructure}, {m, 9, "Invalid list index for value"}};
    // The first row has a missing map with a valid list, and the second a valid map with a missing
    // list; each gives its own message and raises once.
    for (const Case& c : bad) {
        const int n = Error_RaisedCount();
        EXPECT_FALSE(DsMap_AddList(c.map, "x", c.list));
        EXPECT_EQ(Error_RaisedCount(), n + 1);
        EXPECT_STREQ(Error_LastRaised(), c.error);
    }

    // The clear follows the mark under "list" and destroys that list, while the map itself lives
    // on with no entries.
    DsMap_ClearLocked(m);
    EXPECT_EQ(Size(m), 0.0);
    EXPECT_FALSE(ListExists(l));
    const int n = Error_RaisedCount();
    // For a missing map the clear raises the builtins' text, not the one with the index that
    // DsMap_Add uses.
    DsMap_ClearLocked(-1);
    EXPECT_EQ(Error_RaisedCount(), n + 1);
    EXPECT_STREQ(Error_LastRaised(), kNoStructure);
}

}  // namespace

}  // namespace DsMapBuiltins_test
