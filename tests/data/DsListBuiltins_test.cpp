// The ds_list_ builtins and the list entries of the extension runner interface.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsNative.h"
#include "support/CaptureConsole.h"
#include "support/DsFixture.h"
#include "support/WaitFor.h"

namespace DsListBuiltins_test {

namespace {

using testvalues::I64;
using testvalues::Num;
using testvalues::Str;

// The text expected wherever a list index names no list. ds_list_add also raises it for a valid
// list when no value follows the index.
constexpr const char* kNoStructure = "Data structure with index does not exist.";

class DsListBuiltinsTest : public DsTest {
protected:
    double NewList() { return Call("ds_list_create").real; }
    // A list holding the numbers, in order.
    double ListOf(const std::vector<double>& values) {
        const double l = NewList();
        for (double v : values) Call("ds_list_add", {Num(l), Num(v)});
        return l;
    }
    // Reads the list back through the builtins and takes the real of each item without looking at
    // its kind, so it suits lists of numbers. A slot that was skipped and never written shows up
    // as 0.
    std::vector<double> Numbers(double l) {
        std::vector<double> out;
        const int n = static_cast<int>(Call("ds_list_size", {Num(l)}).real);
        for (int i = 0; i < n; ++i) out.push_back(Call("ds_list_find_value", {Num(l), Num(i)}).real);
        return out;
    }
    // Lists and maps are numbered separately, so the same number can name one of each; the kind
    // argument decides which table is asked.
    bool ListExists(double l) { return Call("ds_exists", {Num(l), Num(DS_KIND_LIST)}).real == 1.0; }
    bool MapExists(double m) { return Call("ds_exists", {Num(m), Num(DS_KIND_MAP)}).real == 1.0; }
};

TEST_F(DsListBuiltinsTest, CreateReusesTheLowestFreedIndex) {
    EXPECT_EQ(NewList(), 0.0);
    EXPECT_EQ(NewList(), 1.0);
    EXPECT_EQ(NewList(), 2.0);
    Call("ds_list_destroy", {Num(1)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_FALSE(ListExists(1));
    // Index 1 is free again and is taken before the table grows; with no gap left, the next list
    // gets 3.
    EXPECT_EQ(NewList(), 1.0);
    EXPECT_EQ(NewList(), 3.0);
    // The runner entry draws from the same table as the builtin, hence 4 after indexes 0 to 3.
    EXPECT_EQ(DsList_Create(), 4);
}

TEST_F(DsListBuiltinsTest, DestroyIsSilentOnlyForAFreedSlotInsideTheTable) {
    NewList();
    NewList();
    // Two lists were made, so index 0 is now a freed slot inside the table, while -1, 2 and 1e6
    // lie outside it.
    Call("ds_list_destroy", {Num(0)});
    struct Case {
        double index;
        // The order matters: index 1 appears twice at the end, first as a live list that is
        // destroyed and then as a freed slot, and neither may raise.
        bool raises;
    } cases[] = {{0, false}, {-1, true}, {2, true}, {1e6, true}, {1, false}, {1, false}};
    for (const Case& c : cases) {
        Call("ds_list_destroy", {Num(c.index)});
        EXPECT_EQ(RaisedError(), c.raises ? kNoStructure : "") << c.index;
    }
    EXPECT_FALSE(ListExists(1));
}

TEST_F(DsListBuiltinsTest, EveryBuiltinRaisesForAMissingListAndKeepsItsPreset) {
    NewList();
    // Leaves index 0 freed but inside the table. ds_list_destroy accepts such an index silently;
    // the builtins below raise for it just as for 7 or -3, which were never handed out.
    Call("ds_list_destroy", {Num(0)});
    struct Case {
        const char* name;
        std::vector<RValue> args;
        // The value -2 is a marker for the table alone and cannot be confused with the real
        // presets, 0 for the size and -1 for the two mark builtins.
        double preset;  // -2: the caller's undefined result is left alone
    } cases[] = {
        {"ds_list_clear", {Num(0)}, -2},
        {"ds_list_copy", {Num(0), Num(0)}, -2},
        {"ds_list_size", {Num(0)}, 0},
        {"ds_list_empty", {Num(0)}, -2},
        {"ds_list_add", {Num(0), Num(1)}, -2},
        {"ds_list_add", {Num(7)}, -2},
        {"ds_list_insert", {Num(0), Num(0), Num(1)}, -2},
        {"ds_list_replace", {Num(0), Num(0), Num(1)}, -2},
        {"ds_list_delete", {Num(0), Num(0)}, -2},
        {"ds_list_find_index", {Num(0), Num(1)}, -2},
        {"ds_list_find_value", {Num(0), Num(0)}, -2},
        {"ds_list_is_map", {Num(0), Num(0)}, -2},
        {"ds_list_is_list", {Num(0), Num(0)}, -2},
        {"ds_list_mark_as_list", {Num(0), Num(0)}, -1},
        {"ds_list_mark_as_map", {Num(-3), Num(0)}, -1},
        {"ds_list_sort", {Num(0), Num(1)}, -2},
        {"ds_list_shuffle", {Num(0)}, -2},
        {"ds_list_write", {Num(0)}, -2},
        {"ds_list_read", {Num(0), Str("")}, -2},
        {"ds_list_set", {Num(0), Num(0), Num(1)}, -2},
        {"ds_list_set", {Num(0), Num(-1), Num(1)}, -2},
        {"ds_list_set_post", {Num(0), Num(0), Num(1)}, -2},
        {"ds_list_set_pre", {Num(0), Num(0), Num(1)}, -2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue r = CallArgs(c.name, c.args);
        // The missing list takes precedence over other faults in the arguments: ds_list_set with
        // position -1 raises this error and not the negative position message.
        EXPECT_EQ(RaisedError(), kNoStructure);
        if (c.preset == -2) {
            EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
        } else {
            EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
            EXPECT_EQ(r.real, c.preset);
        }
    }
    // None of the calls, the writing ones included, may bring the destroyed list back.
    EXPECT_FALSE(ListExists(0));
}

TEST_F(DsListBuiltinsTest, AddNeedsAValueEvenForAValidList) {
    const double l = NewList();
    // The list exists but no value follows its index. The builtin raises the missing structure
    // error all the same and adds nothing.
    Call("ds_list_add", {Num(l)});
    EXPECT_EQ(RaisedError(), kNoStructure);
    EXPECT_EQ(Call("ds_list_size", {Num(l)}).real, 0.0);
    // Several values in one call are appended in order, and their kinds may differ.
    Call("ds_list_add", {Num(l), Num(1), Str("two"), Num(3)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Call("ds_list_size", {Num(l)}).real, 3.0);
    EXPECT_STREQ(Call("ds_list_find_value", {Num(l), Num(1)}).AsString(), "two");
    EXPECT_EQ(Call("ds_list_find_value", {Num(l), Num(2)}).real, 3.0);
}

TEST_F(DsListBuiltinsTest, PositionalOperationsChangeTheList) {
    // Each case starts from a new list holding 1, 2, 3, so the cases do not depend on one another.
    // ds_list_set is the one that extends: position 5 raises the count to 6, and the skipped
    // positions 3 and 4 read as 0.
    struct Case {
        const char* name;
        std::vector<double> args;  // after the list index
        std::vector<double> expected;
    } cases[] = {
        {"ds_list_insert", {0, 9}, {9, 1, 2, 3}},
        {"ds_list_insert", {3, 9}, {1, 2, 3, 9}},  // at count: appends
        {"ds_list_insert", {4, 9}, {1, 2, 3}},     // beyond: nothing
        {"ds_list_replace", {1, 9}, {1, 9, 3}},
        {"ds_list_replace", {3, 9}, {1, 2, 3}},
        {"ds_list_delete", {0}, {2, 3}},
        {"ds_list_delete", {-1}, {1, 2, 3}},
        {"ds_list_set", {1, 9}, {1, 9, 3}},
        {"ds_list_set", {5, 9}, {1, 2, 3, 0, 0, 9}},
        {"ds_list_sort", {0}, {3, 2, 1}},
        {"ds_list_clear", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << testing::PrintToString(c.args));
        const double l = ListOf({1, 2, 3});
        std::vector<RValue> args{Num(l)};
        for (double a : c.args) args.push_back(Num(a));
        CallArgs(c.name, args);
        // Positions outside the list are no error here: the insert at 4, the replace at 3 and the
        // delete at -1 do nothing, and do so silently.
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(Numbers(l), c.expected);
        Call("ds_list_destroy", {Num(l)});
    }
}

TEST_F(DsListBuiltinsTest, SortShuffleAndFindIndex) {
    const double l = ListOf({5, 1, 4, 1, 3});
    Call("ds_list_sort", {Num(l), Num(1)});
    EXPECT_EQ(Numbers(l), (std::vector<double>{1, 1, 3, 4, 5}));
    // In the sorted list 1, 1, 3, 4, 5 the value 4 sits at position 3. For the repeated 1 the
    // first position is given, and a value not found gives -1.
    EXPECT_EQ(Call("ds_list_find_index", {Num(l), Num(4)}).real, 3.0);
    EXPECT_EQ(Call("ds_list_find_index", {Num(l), Num(1)}).real, 0.0);
    EXPECT_EQ(Call("ds_list_find_index", {Num(l), Num(7)}).real, -1.0);
    Call("ds_list_shuffle", {Num(l)});
    std::vector<double> shuffled = Numbers(l);
    // The shuffled order cannot be predicted, so it is sorted again and compared. This shows that
    // no item was lost or doubled, the two 1s included.
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, (std::vector<double>{1, 1, 3, 4, 5}));
    EXPECT_EQ(Call("ds_list_empty", {Num(l)}).real, 0.0);
    EXPECT_EQ(Call("ds_list_empty", {Num(NewList())}).real, 1.0);
}

TEST_F(DsListBuiltinsTest, FindValueOutsideTheListIsUndefinedWithoutError) {
    const double l = ListOf({1, 2});
    // One position below the list, the first one past its two items, and one far beyond.
    for (double pos : {-1.0, 2.0, 100.0}) {
        for (const char* name : {"ds_list_find_value", "ds_list_is_map", "ds_list_is_list"}) {
            RValue r = Call(name, {Num(l), Num(pos)});
            // The two tests for marks also answer undefined here, not false, so a caller can tell
            // an absent item from an unmarked one.
            EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << name << " " << pos;
            EXPECT_EQ(RaisedError(), "");
        }
        for (const char* name : {"ds_list_mark_as_map", "ds_list_mark_as_list"}) {
            RValue r = Call(name, {Num(l), Num(pos)});
            // The mark builtins answer with a number instead: -1 for a position outside the list,
            // against the 0 they give on success.
            EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_NUMBER)) << name << " " << pos;
            EXPECT_EQ(r.real, -1.0);
        }
    }
}

TEST_F(DsListBuiltinsTest, MarksAreSeenByTheTestsButNeverHandedToScripts) {
    // Item 0 names map 0, item 1 names list 1.
    const double l = ListOf({0, 1});
    // The list under test is list 0, so these calls make map 0 and list 1, the structures its two
    // items name.
    Call("ds_map_create");
    Call("ds_list_create");
    RValue marked = Call("ds_list_mark_as_map", {Num(l), Num(0)});
    // The raw kind field is compared in this test, so a result must carry the plain number kind
    // and nothing beside it.
    EXPECT_EQ(marked.kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(marked.real, 0.0);
    Call("ds_list_mark_as_list", {Num(l), Num(1)});
    struct Case {
        double pos;
        bool isMap, isList;
    } cases[] = {{0, true, false}, {1, false, true}};
    for (const Case& c : cases) {
        RValue isMap = Call("ds_list_is_map", {Num(l), Num(c.pos)});
        RValue isList = Call("ds_list_is_list", {Num(l), Num(c.pos)});
        EXPECT_EQ(isMap.kind, static_cast<uint32_t>(VALUE_BOOL));
        EXPECT_EQ(isMap.real, c.isMap ? 1.0 : 0.0);
        EXPECT_EQ(isList.kind, static_cast<uint32_t>(VALUE_BOOL));
        EXPECT_EQ(isList.real, c.isList ? 1.0 : 0.0);
        RValue v = Call("ds_list_find_value", {Num(l), Num(c.pos)});
        EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_NUMBER)) << c.pos;
        // Each item was given the value of its own position, so c.pos serves as the expected value
        // as well.
        EXPECT_EQ(v.real, c.pos);
    }
    // set_post hands back the previous item without its mark.
    RValue old = Call("ds_list_set_post", {Num(l), Num(0), Num(5)});
    // The replaced item had been marked as a map, so the mark must be taken off the value that is
    // handed back as well as the one ds_list_find_value returns.
    EXPECT_EQ(old.kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(old.real, 0.0);
}

TEST_F(DsListBuiltinsTest, SetWithANegativePositionLogsAndChangesNothing) {
    const double l = ListOf({1, 2});
    CaptureConsole console;
    tagIConsole* saved = NormalConsole;
    NormalConsole = &console;
    RValue r = Call("ds_list_set", {Num(l), Num(-1), Num(9)});
    // Put back straight after the call, because console is a local object and the global pointer
    // must not outlive it.
    NormalConsole = saved;
    // The 0 is the list's index. ds_list_set logs this and returns without raising, whereas
    // ds_list_set_post and ds_list_set_pre raise an error for a negative position.
    EXPECT_EQ(console.text, "LIST 0 index is negative (-1)\n");
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(r.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(Numbers(l), (std::vector<double>{1, 2}));
}

TEST_F(DsListBuiltinsTest, SetPreAndPostResults) {
    const double l = ListOf({1, 2});
    // The cases share one list and build on each other, so their order matters. Starting from 1,
    // 2, post at 1 returns the old 2, pre at 0 returns the new 8, and post at 3 extends the list,
    // leaving 0 in the skipped position 2.
    struct Case {
        const char* name;
        double pos, value;
        const char* error;
        uint32_t kind;  // of the result
        double result;
        std::vector<double> after;
    } cases[] = {
        {"ds_list_set_post", 1, 7, "", VALUE_NUMBER, 2, {1, 7}},
        {"ds_list_set_pre", 0, 8, "", VALUE_NUMBER, 8, {8, 7}},
        {"ds_list_set_post", 3, 4, "", VALUE_NUMBER, 0, {8, 7, 0, 4}},  // a never-written slot
        {"ds_list_set_post", -1, 4, "DS_LIST index is negative (-1)\n", VALUE_UNDEFINED, 0, {8, 7, 0, 4}},
        {"ds_list_set_pre", -2, 4, "DS_LIST index is negative (-2)\n", VALUE_UNDEFINED, 0, {8, 7, 0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.pos);
        RValue r = Call(c.name, {Num(l), Num(c.pos), Num(c.value)});
        EXPECT_EQ(RaisedError(), c.error);
        EXPECT_EQ(r.Kind(), c.kind);
        // For an undefined result only the kind is compared, so the 0 in those cases is a filler.
        if (c.kind == VALUE_NUMBER) {
            EXPECT_EQ(r.real, c.result);
        }
        EXPECT_EQ(Numbers(l), c.after);
    }
}

TEST_F(DsListBuiltinsTest, CopyTakesItemsAndMarks) {
    const double src = ListOf({3, 4});
    const double map = Call("ds_map_create").real;
    Call("ds_list_add", {Num(src), Num(map)});
    Call("ds_list_mark_as_map", {Num(src), Num(2)});
    // The item 9 must disappear, since a copy replaces the contents and does not append to them.
    const double dest = ListOf({9});
    Call("ds_list_copy", {Num(dest), Num(src)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Numbers(dest), (std::vector<double>{3, 4, map}));
    EXPECT_EQ(Call("ds_list_is_map", {Num(dest), Num(2)}).real, 1.0);
    // The source untouched; a missing source leaves the destination alone.
    EXPECT_EQ(Numbers(src), (std::vector<double>{3, 4, map}));
    // The source is looked up before the destination is changed. Clearing first would leave the
    // destination empty when the source is missing.
    Call("ds_list_copy", {Num(dest), Num(99)});
    EXPECT_EQ(RaisedError(), kNoStructure);
    EXPECT_EQ(Numbers(dest), (std::vector<double>{3, 4, map}));
}

TEST_F(DsListBuiltinsTest, WriteAndReadCarryTheItems) {
    const double src = ListOf({1.5, -2});
    Call("ds_list_add", {Num(src), Str("text")});
    RValue text = Call("ds_list_write", {Num(src)});
    ASSERT_EQ(text.Kind(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_GT(std::string(text.AsString()).size(), 0u);
    // Read replaces what the destination held; a third argument of 0 is not legacy.
    for (bool withLegacyArg : {false, true}) {
        // Four items, one more than the text holds, so anything left over from the old contents
        // would show in the size check.
        const double dest = ListOf({7, 7, 7, 7});
        if (withLegacyArg)
            Call("ds_list_read", {Num(dest), text, Num(0)});
        else
            Call("ds_list_read", {Num(dest), text});
        EXPECT_EQ(RaisedError(), "");
        ASSERT_EQ(Call("ds_list_size", {Num(dest)}).real, 3.0);
        EXPECT_EQ(Call("ds_list_find_value", {Num(dest), Num(0)}).real, 1.5);
        EXPECT_EQ(Call("ds_list_find_value", {Num(dest), Num(1)}).real, -2.0);
        EXPECT_STREQ(Call("ds_list_find_value", {Num(dest), Num(2)}).AsString(), "text");
    }
}

// The third argument of ds_list_read selects the legacy element form (kind,
// real and string per element, kept as the string) when its int32 is > 0.
TEST_F(DsListBuiltinsTest, ReadTakesTheLegacyFormOnlyForAPositiveThirdArgument) {
    // One element: kind 0, real 0.0, then the string "hi". Read as a current
    // element it is the real 0; read as a legacy element it is "hi".
    const char* text = "2F01000001000000000000000000000000000000020000006869";
    // The argument is cut to an int32 before the comparison with 0: 0.9 becomes 0 and is not
    // legacy, while 2.9 becomes 2 and is. An int64 counts in the same way as a real.
    struct Case {
        std::vector<RValue> extra;
        bool legacy;
    } cases[] = {
        {{}, false}, {{Num(0)}, false}, {{Num(-1)}, false}, {{Num(0.9)}, false},
        {{Num(1)}, true}, {{Num(2.9)}, true}, {{I64(5)}, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "legacy " << c.legacy << " args " << c.extra.size());
        // Two items are in the list beforehand, so a size of 1 afterwards shows that the read
        // replaced them.
        const double l = ListOf({5, 6});
        std::vector<RValue> args{Num(l), Str(text)};
        for (RValue& e : c.extra) args.push_back(e);
        CallArgs("ds_list_read", args);
        EXPECT_EQ(RaisedError(), "");
        ASSERT_EQ(Call("ds_list_size", {Num(l)}).real, 1.0);
        RValue item = Call("ds_list_find_value", {Num(l), Num(0)});
        if (c.legacy) {
            EXPECT_STREQ(item.AsString(), "hi");
        } else {
            EXPECT_EQ(item.kind, static_cast<uint32_t>(VALUE_NUMBER));
            EXPECT_EQ(item.real, 0.0);
        }
        Call("ds_list_destroy", {Num(l)});
    }
}

// Marked structures go with the list that marks them, once each, whatever
// cycles the marks form.
TEST_F(DsListBuiltinsTest, NestedStructuresAreDestroyedOnceThroughCycles) {
    // The same web of marks is taken apart twice, once by destroying list 0 and once by clearing
    // it. The outcomes differ for list 0 alone.
    struct Case {
        const char* name;
        const char* finish;  // the builtin applied to list 0
    } cases[] = {{"destroy", "ds_list_destroy"}, {"clear", "ds_list_clear"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double a = NewList();     // 0
        const double b = NewList();     // 1
        // The first map also has index 0, the same number as list a. Only the kind of mark on an
        // item tells which of the two it refers to.
        const double m = Call("ds_map_create").real;
        // a -> b, a -> m twice, b -> a (a cycle), b -> b (itself), m -> b.
        Call("ds_list_add", {Num(a), Num(b), Num(m), Num(m)});
        Call("ds_list_mark_as_list", {Num(a), Num(0)});
        Call("ds_list_mark_as_map", {Num(a), Num(1)});
        Call("ds_list_mark_as_map", {Num(a), Num(2)});
        // List b names a, which is already being taken apart when b is reached, and also itself.
        // Following these marks without remembering what has been visited would not end.
        Call("ds_list_add", {Num(b), Num(a), Num(b)});
        Call("ds_list_mark_as_list", {Num(b), Num(0)});
        Call("ds_list_mark_as_list", {Num(b), Num(1)});
        Call("ds_map_add_list", {Num(m), Str("b"), Num(b)});
        Call(c.finish, {Num(a)});
        EXPECT_EQ(RaisedError(), "");
        // Clearing must spare list 0 itself, although b holds a mark that names it; destroying
        // removes it with the rest.
        EXPECT_EQ(ListExists(a), std::string(c.name) == "clear");
        EXPECT_FALSE(ListExists(b));
        EXPECT_FALSE(MapExists(m));
        if (ListExists(a)) {
            EXPECT_EQ(Call("ds_list_size", {Num(a)}).real, 0.0);
        }
        // Frees what is left, so that the next case starts from index 0 again.
        DS_FreeAll();
    }
}

TEST_F(DsListBuiltinsTest, AListMarkingItselfIsDestroyedOnce) {
    const double l = NewList();
    // The single item is the list's own index, the shortest cycle possible: destroying the list
    // leads straight back to it.
    Call("ds_list_add", {Num(l), Num(l)});
    Call("ds_list_mark_as_list", {Num(l), Num(0)});
    Call("ds_list_destroy", {Num(l)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_FALSE(ListExists(l));
    // The slot is free again, so the next list receives the same index.
    EXPECT_EQ(NewList(), l);
}

TEST_F(DsListBuiltinsTest, RunnerEntries) {
    const int32_t l = DsList_Create();
    const int32_t m = static_cast<int32_t>(Call("ds_map_create").real);
    // The number does not fit in 32 bits, and it has to come back as an int64, neither cut short
    // nor turned into a real.
    DsList_AddInt64(l, 1234567890123LL);
    // Adds the map's index and marks it in one step; ds_list_is_map below confirms that no
    // separate mark call is needed.
    DsList_AddMap(l, m);
    RValue v = Call("ds_list_find_value", {Num(l), Num(0)});
    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_INT64));
    EXPECT_EQ(v.i64, 1234567890123LL);
    EXPECT_EQ(Call("ds_list_find_value", {Num(l), Num(1)}).real, m);
    EXPECT_EQ(Call("ds_list_is_map", {Num(l), Num(1)}).real, 1.0);
    // Clearing destroys the marked map.
    DsList_ClearLocked(l);
    EXPECT_EQ(Call("ds_list_size", {Num(l)}).real, 0.0);
    EXPECT_FALSE(MapExists(m));

    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers and calls with
        // different signatures fit in one table.
        void (*call)();
    } missing[] = {
        {"DsList_AddInt64", [] { DsList_AddInt64(40, 1); }},
        {"DsList_AddMap", [] { DsList_AddMap(-1, 0); }},
        {"DsList_ClearLocked", [] { DsList_ClearLocked(40); }},
    };
    for (const Case& c : missing) {
        // The difference in the count proves that each call raised exactly once. The text alone
        // could be left over from the previous case, as the message is the same.
        const int before = Error_RaisedCount();
        c.call();
        EXPECT_EQ(Error_RaisedCount(), before + 1) << c.name;
        EXPECT_STREQ(Error_LastRaised(), kNoStructure) << c.name;
    }
}

// A raised error unwinds through the builtin; DsMutex is released on that path.
TEST_F(DsListBuiltinsTest, ClearReleasesTheLockWhenItsErrorUnwinds) {
    const ErrorThrowHook savedHook = g_pfnErrorThrow;
    const bool headless = Error_GetHeadless();
    // The hook turns a raised error into a C++ exception, so control leaves ds_list_clear by
    // unwinding and not by a normal return. Any lock it holds must be released by a destructor on
    // the way.
    g_pfnErrorThrow = [](const ErrorThrowInfo& info) { throw std::runtime_error(info.message); };
    Error_SetHeadless(true);
    Error_SetSuppressed(false);
    std::string caught;
    try {
        // No list has been made in this test, so index 12 is missing and the call raises.
        Call("ds_list_clear", {Num(12)});
    } catch (const std::runtime_error& e) {
        caught = e.what();
    }
    // The settings are put back after the catch, so they are restored whether or not the call
    // threw, and before the checks below run.
    Error_SetSuppressed(true);
    Error_SetHeadless(headless);
    g_pfnErrorThrow = savedHook;
    EXPECT_EQ(caught, kNoStructure);
    // Another thread does the trying, because a lock that this thread still held might let this
    // same thread in again and hide the problem.
    EXPECT_TRUE(OtherThreadCanTakeDsMutex());
}

}  // namespace

}  // namespace DsListBuiltins_test
