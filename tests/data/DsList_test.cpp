// CDS_List: element operations against a reference model, storage growth,
// sets past the end, sorting and shuffling, copies, the destruction of nested
// maps and lists (cycles included), and the collector proxy.
#include "data/DsList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/GC.h"
#include "core/Random.h"
#include "data/DsMap.h"
#include "support/CollectedGlobal.h"
#include "support/DsFixture.h"
#include "support/Values.h"

namespace DsList_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// A value of the model: a number or a text.
struct ModelValue {
    // A default ModelValue is the number 0, the same as a list slot that was never written, so
    // resizing the model with ModelValue{} mirrors the gap a far set leaves behind.
    bool isText = false;
    double number = 0;
    std::string text;

    RValue ToValue() const { return isText ? Str(text.c_str()) : Num(number); }
    // Only the member selected by isText is compared; whatever the other one holds has no effect
    // on equality.
    bool operator==(const ModelValue& o) const {
        return isText == o.isText && (isText ? text == o.text : number == o.number);
    }
};

// The quotes keep the text "1" apart from the number 1, which prints as 1.000000. The sort test
// compares these descriptions too, so values that are neither text nor number count as equal when
// their kinds agree.
std::string Describe(const RValue& v) {
    if (v.Kind() == VALUE_STRING) return "\"" + std::string(v.AsString()) + "\"";
    if (v.Kind() == VALUE_NUMBER) return std::to_string(v.real);
    return "kind " + std::to_string(v.Kind());
}

// The kind is tested before the payload, so an undefined element cannot pass for the number 0, and
// AsString is reached only for strings.
bool Matches(const RValue& v, const ModelValue& m) {
    if (m.isText) return v.Kind() == VALUE_STRING && m.text == v.AsString();
    return v.Kind() == VALUE_NUMBER && v.real == m.number;
}

// The size is asserted first, so the GetItem results dereferenced below lie within the count. A
// failed ASSERT leaves only this helper, not the calling test, which has to look at
// HasFatalFailure itself if it must stop.
void ExpectListIs(CDS_List& list, const std::vector<ModelValue>& model, const std::string& where) {
    ASSERT_EQ(list.Size(), static_cast<int32_t>(model.size())) << where;
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_TRUE(Matches(*list.GetItem(static_cast<int32_t>(i)), model[i]))
            << where << ": element " << i << " is " << Describe(*list.GetItem(static_cast<int32_t>(i)));
}

// A number whose kind word carries a nesting mark.
RValue Marked(double index, uint32_t mark) {
    // The index is not checked here, so a test can build marks that name negative, free or
    // nonexistent slots.
    RValue v(index);
    v.kind |= mark;
    return v;
}

// The kind must be number: an undefined slot fails here, which is what lets the tests tell a never
// written slot from a cleared one.
bool IsRealZero(const RValue& v) { return v.Kind() == VALUE_NUMBER && v.real == 0.0; }

// ---- element operations against a model ----

TEST(DsList, RandomOperationsFollowAVectorModel) {
    // The count is taken outside the inner block and compared after it closes, when the list and
    // every temporary value in it have been destroyed.
    const int64_t stringsBefore = RefString_LiveCount();
    {
        // The fixed seed makes every run perform the same 4000 steps, so a failure reported at
        // some step can be reproduced.
        std::mt19937 rng(24);
        CDS_List list;
        std::vector<ModelValue> model;
        // About a third of the values are texts, and both sorts are drawn from only 40 choices.
        // Duplicates are therefore common, and searches often have something to find.
        auto randomValue = [&rng]() {
            ModelValue m;
            m.isText = rng() % 3 == 0;
            if (m.isText)
                m.text = "t" + std::to_string(rng() % 40);
            else
                m.number = static_cast<double>(rng() % 40);
            return m;
        };
        // Both bounds are included, and hi must not be below lo. With n = 0, pick(-1, n + 1)
        // yields -1, 0 or 1.
        auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
        for (int step = 0; step < 4000; ++step) {
            // The size before the operation; the index ranges and the model updates below all
            // refer to it.
            const int n = static_cast<int>(model.size());
            const ModelValue m = randomValue();
            const RValue v = m.ToValue();
            std::string op;
            switch (rng() % 7) {
            case 0:
                op = "add";
                list.Add(v);
                model.push_back(m);
                break;
            case 1: {
                // Both -1 and n + 1 can be drawn. The model ignores them, so the list has to
                // ignore them as well, while n itself appends.
                const int i = pick(-1, n + 1);
                op = "insert " + std::to_string(i);
                list.Insert(i, v);
                if (i >= 0 && i <= n) model.insert(model.begin() + i, m);
                break;
            }
            case 2: {
                // The index may lie up to three slots past the last append position. With n = 4
                // and i = 6, the model grows to seven elements: 4 and 5 become the number 0, and 6
                // takes the value.
                const int i = pick(0, n + 3);
                op = "set " + std::to_string(i);
                RValue old;
                list.Set(i, v, &old);
                if (i < n) {
                    EXPECT_TRUE(Matches(old, model[static_cast<size_t>(i)])) << op;
                } else {
                    // This holds even where an earlier element once stood, because a delete writes
                    // real 0 into the slot it vacates.
                    EXPECT_TRUE(IsRealZero(old)) << op << ": a slot never written holds real 0";
                    model.resize(static_cast<size_t>(i) + 1, ModelValue{});
                }
                model[static_cast<size_t>(i)] = m;
                break;
            }
            case 3: {
                // Replace never extends the list: n, the first index past the end, must change
                // nothing, unlike Set and Insert.
                const int i = pick(-1, n);
                op = "replace " + std::to_string(i);
                list.Replace(i, v);
                if (i >= 0 && i < n) model[static_cast<size_t>(i)] = m;
                break;
            }
            case 4:
            case 5: {
                // Deletion owns two of the seven cases, so it is drawn twice as often as each
                // other operation. The indices -1 and n are out of range and must be ignored.
                const int i = pick(-1, n);
                op = "delete " + std::to_string(i);
                list.Delete(i);
                if (i >= 0 && i < n) {
                    model.erase(model.begin() + i);
                    // After the erase, model.size() is the new count and so the index of the slot
                    // just given up. Deleting element 2 of 5 moves 3 and 4 down and leaves
                    // items[4] as real 0. The slot lies beyond the count, so it is read from items
                    // directly.
                    EXPECT_TRUE(IsRealZero(list.items[model.size()])) << op << ": the vacated slot holds real 0";
                }
                break;
            }
            default: {
                op = "find";
                const auto it = std::find(model.begin(), model.end(), m);
                // std::find stops at the first match, so with duplicates in the list FindIndex
                // must report the lowest index; -1 stands for not found.
                const int expected = it == model.end() ? -1 : static_cast<int>(it - model.begin());
                EXPECT_EQ(list.FindIndex(v), expected) << "find " << Describe(v);
                break;
            }
            }
            EXPECT_LE(list.count, list.capacity);
            // The full comparison runs at step 0 and then every 250 steps, 16 times in all; a
            // difference may therefore be older than the operation named in the message.
            if (step % 250 == 0) {
                ExpectListIs(list, model, "step " + std::to_string(step) + " after " + op);
                CDS_List copy;
                // The target starts with an element of its own, so a Copy that appended instead of
                // replacing would fail the size check.
                copy.Add(Str("replaced by the copy"));
                copy.Copy(&list);
                ExpectListIs(copy, model, "copy at step " + std::to_string(step));
            }
            // ExpectListIs can only leave itself on a fatal failure; without this return, the loop
            // would run on with a list and a model that no longer agree.
            if (HasFatalFailure()) return;
        }
        ExpectListIs(list, model, "end");
        EXPECT_EQ(list.GetItem(-1), nullptr);
        EXPECT_EQ(list.GetItem(list.count), nullptr);
    }
    EXPECT_EQ(RefString_LiveCount(), stringsBefore) << "every stored string is released";
}

TEST(DsList, InsertAtCountAppendsAndBeyondDoesNothing) {
    CDS_List list;
    list.Add(Num(1));
    list.Add(Num(2));
    // From [1, 2], inserting at 2 appends and gives a count of 3. Index 4 is then one past the
    // append position and is ignored, as is -1, and the insert at 0 shifts all three up to give
    // [0, 1, 2, 3].
    list.Insert(2, Num(3));
    list.Insert(4, Num(9));
    list.Insert(-1, Num(9));
    list.Insert(0, Num(0));
    ExpectListIs(list, {{false, 0, ""}, {false, 1, ""}, {false, 2, ""}, {false, 3, ""}}, "inserts");
}

// A value taken from the list's own storage stays valid while the storage moves.
TEST(DsList, StoringItsOwnElementWhileGrowing) {
    CDS_List list;
    // Sixteen adds fill the first storage exactly. The assertion after it guards the test: with
    // room to spare, the next add would not move the storage, and the case would go untested.
    for (int i = 0; i < 16; ++i) list.Add(Str(("s" + std::to_string(i)).c_str()));
    ASSERT_EQ(list.capacity, 16);
    // GetItem points into the storage that this add replaces, so the value has to survive the
    // move. It lands at index 16.
    list.Add(*list.GetItem(3));                 // grows
    list.Insert(0, *list.GetItem(list.count - 1));  // grows again, source moves up
    // Element 1 is "s0" by now, since the insert at the front moved everything up by one.
    list.Set(40, *list.GetItem(1), nullptr);    // grows, index beyond count
    // The "s3" appended at index 16 sits at 17 after the insert at the front, which took its own
    // value from that same element.
    EXPECT_STREQ(list.GetItem(16 + 1)->AsString(), "s3");
    EXPECT_STREQ(list.GetItem(0)->AsString(), "s3");
    EXPECT_STREQ(list.GetItem(40)->AsString(), "s0");
}

// ---- growth ----

TEST(DsList, AddsGrowTheStorageGeometrically) {
    struct Case {
        int adds;
        int capacity;
    };
    // The rows sit on both sides of each growth. Capacity rises by 16 up to 144, and from there by
    // an eighth rounded down: 144 + 18 = 162, 162 + 20 = 182, 182 + 22 = 204, 204 + 25 = 229.
    const Case cases[] = {{1, 16},    {16, 16},   {17, 32},   {33, 48},   {113, 128}, {128, 128},
                          {129, 144}, {145, 162}, {163, 182}, {183, 204}, {200, 204}, {205, 229}};
    for (const Case& c : cases) {
        CDS_List list;
        for (int i = 0; i < c.adds; ++i) list.Add(Num(i));
        EXPECT_EQ(list.capacity, c.capacity) << c.adds << " adds";
        EXPECT_EQ(list.count, c.adds);
    }
}

TEST(DsList, OtherGrowthGoesSixteenBeyondTheCount) {
    CDS_List inserted;
    inserted.Insert(0, Num(1));
    // Sixteen beyond the count before the insert: 0 + 16.
    EXPECT_EQ(inserted.capacity, 16);
    CDS_List set;
    set.Set(20, Num(1), nullptr);
    EXPECT_EQ(set.count, 21);
    // Here the count after the set is what matters: index 20 makes it 21, and 21 + 16 = 37.
    EXPECT_EQ(set.capacity, 37);
}

// ---- sets past the end ----

TEST_F(DsTest, SetPastTheEndReadsZeroOnANewListAndUndefinedAfterAClear) {
    CDS_List fresh;
    // Slots 0 to 4 are skipped over and have never held anything, so they keep the real 0 of new
    // storage.
    fresh.Set(5, Num(7), nullptr);
    EXPECT_EQ(fresh.count, 6);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(IsRealZero(*fresh.GetItem(i))) << i;

    CDS_List cleared;
    // Ten strings put a value into each of the slots that the later set skips over. Clear leaves
    // those slots undefined, and Set does not write the gap again, so they read undefined where a
    // new list reads 0.
    for (int i = 0; i < 10; ++i) cleared.Add(Str("x"));
    cleared.Clear();
    EXPECT_EQ(cleared.count, 0);
    EXPECT_EQ(cleared.capacity, 16) << "a clear keeps the storage";
    cleared.Set(5, Num(7), nullptr);
    EXPECT_EQ(cleared.count, 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cleared.GetItem(i)->Kind(), VALUE_UNDEFINED) << i;
    EXPECT_EQ(cleared.GetItem(5)->real, 7.0);
}

TEST_F(DsTest, SetRefusesANegativeOrUnrepresentableIndex) {
    struct Case {
        int32_t index;
        const char* error;
    };
    // An index of INT32_MAX would need a count of 2147483648, one more than int32_t can hold, so
    // it is refused before any growth.
    const Case cases[] = {{-1, "DS_LIST index is negative (-1)\n"},
                          {INT32_MIN, "DS_LIST index is negative (-2147483648)\n"},
                          {INT32_MAX, "DS_LIST index is too large (2147483647)\n"}};
    for (const Case& c : cases) {
        CDS_List list;
        list.Add(Num(1));
        // Preset to 5 so that a write to the out value on the refused path would show.
        RValue old = Num(5);
        const int before = Error_RaisedCount();
        EXPECT_EQ(list.Set(c.index, Num(2), &old), nullptr);
        EXPECT_EQ(Error_RaisedCount(), before + 1);
        EXPECT_STREQ(Error_LastRaised(), c.error);
        EXPECT_EQ(list.count, 1);
        EXPECT_EQ(list.capacity, 16);
        EXPECT_EQ(list.GetItem(0)->real, 1.0);
        EXPECT_EQ(old.real, 5.0) << "the out value is untouched";
    }
}

// ---- sort and shuffle ----

TEST(DsList, SortMatchesTheStandardSort) {
    // One generator serves both directions, so the descending pass sorts different data from the
    // ascending one.
    std::mt19937 rng(7);
    for (const bool ascending : {true, false}) {
        std::vector<double> numbers;
        CDS_List list;
        for (int i = 0; i < 300; ++i) {
            // The values run from -125 to 124.75 in quarters. Quarters are exact in binary, so the
            // results can be compared for equality.
            const double d = static_cast<double>(static_cast<int>(rng() % 1000) - 500) / 4.0;
            numbers.push_back(d);
            list.Add(Num(d));
        }
        list.Sort(ascending);
        if (ascending)
            std::sort(numbers.begin(), numbers.end());
        else
            std::sort(numbers.begin(), numbers.end(), std::greater<double>());
        for (int i = 0; i < 300; ++i) ASSERT_EQ(list.GetItem(i)->real, numbers[static_cast<size_t>(i)]) << i;

        std::vector<std::string> texts;
        CDS_List words;
        for (int i = 0; i < 200; ++i) {
            std::string t;
            // One to five letters from a to d, which makes equal words and words that are prefixes
            // of others likely. The length is drawn once, in the loop's initialiser.
            for (unsigned k = 0, n = 1 + rng() % 5; k < n; ++k) t += static_cast<char>('a' + rng() % 4);
            texts.push_back(t);
            words.Add(Str(t.c_str()));
        }
        words.Sort(ascending);
        if (ascending)
            std::sort(texts.begin(), texts.end());
        else
            std::sort(texts.begin(), texts.end(), std::greater<std::string>());
        for (int i = 0; i < 200; ++i) ASSERT_EQ(words.GetItem(i)->AsString(), texts[static_cast<size_t>(i)]) << i;
    }
}

// Undefined against numbers and strings compares as unordered, and numbers
// within the precision compare equal: no consistent order exists, yet the
// sort must keep every element and stay inside the list.
TEST_F(DsTest, SortOfInconsistentlyOrderedValuesKeepsEveryElement) {
    // The numbers below are 0.5 apart, so with this precision 0 equals 0.5 and 0.5 equals 1, yet 0
    // does not equal 1: equality is not transitive.
    g_DsPrecision = 0.6;
    std::mt19937 rng(3);
    for (const bool ascending : {true, false}) {
        CDS_List list;
        std::vector<std::string> before;
        for (int i = 0; i < 500; ++i) {
            const unsigned r = rng() % 4;
            // A quarter of the values are undefined, a quarter are texts "0" to "6", and the rest
            // are numbers from 0 to 5 in halves. For i = 1, 37 % 11 is 4, which gives 2.
            RValue v = r == 0 ? testvalues::Undef() : r == 1 ? Str(std::to_string(i % 7).c_str()) : Num((i * 37) % 11 * 0.5);
            before.push_back(Describe(v));
            list.Add(v);
        }
        list.Sort(ascending);
        std::vector<std::string> after;
        for (int i = 0; i < list.count; ++i) after.push_back(Describe(list.items[i]));
        // No particular order can be expected, so both sides are sorted by description and
        // compared as collections; a lost or doubled element still shows.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
    // One undefined in the middle of numbers: it is "less" than every number
    // and every number "less" than it, so a partition around it that trusts
    // the comparison never stops.
    CDS_List list;
    for (int i = 0; i < 41; ++i) list.Add(i == 20 ? testvalues::Undef() : Num(i % 5));
    list.Sort(true);
    int undefinedCount = 0;
    double sum = 0;
    for (int i = 0; i < list.count; ++i) {
        if (list.items[i].Kind() == VALUE_UNDEFINED)
            ++undefinedCount;
        else
            sum += list.items[i].real;
    }
    EXPECT_EQ(list.count, 41);
    EXPECT_EQ(undefinedCount, 1);
    // The numbers 0 to 4 add up to 10, and eight such rounds cover indices 0 to 39. Index 20 would
    // have been a 0, and index 40 is one, so neither changes the sum of 80.
    EXPECT_EQ(sum, 80.0);
}

TEST(DsList, ShuffleKeepsTheElements) {
    Random_SetSeed(11);
    CDS_List empty;
    // The empty and the single list are the edge cases: there is nothing to swap, and neither may
    // touch a slot beyond the count.
    empty.Shuffle();
    EXPECT_EQ(empty.count, 0);

    CDS_List one;
    one.Add(Str("only"));
    one.Shuffle();
    ASSERT_EQ(one.count, 1);
    EXPECT_STREQ(one.GetItem(0)->AsString(), "only");

    CDS_List many;
    std::vector<std::string> before;
    for (int i = 0; i < 50; ++i) {
        before.push_back("v" + std::to_string(i));
        many.Add(Str(before.back().c_str()));
    }
    many.Shuffle();
    std::vector<std::string> after;
    for (int i = 0; i < many.count; ++i) after.push_back(many.GetItem(i)->AsString());
    EXPECT_NE(after, before) << "fifty elements after 400 swaps are not in their first order";
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

// ---- copies ----

TEST(DsList, CopyTakesEveryStorageSlotWithItsMarks) {
    const int64_t stringsBefore = RefString_LiveCount();
    {
        CDS_List source;
        for (int i = 0; i < 20; ++i) source.Add(Str("s"));
        // The 21st element takes the capacity to 32. After the delete, 19 strings remain and the
        // marked number sits at index 19.
        source.Add(Marked(4, DS_MARK_MAP));
        source.Delete(0);  // slot 20 now holds real 0, beyond the count
        CDS_List target;
        // Sixty adds take the capacity to 64. The copy shrinks it to 32, so the old strings in
        // slots 32 to 59 have no counterpart in the source and must be released all the same.
        for (int i = 0; i < 60; ++i) target.Add(Str("old"));  // more storage than the source
        target.Copy(&source);
        EXPECT_EQ(target.count, 20);
        EXPECT_EQ(target.capacity, source.capacity);
        EXPECT_EQ(target.items[19].kind, VALUE_NUMBER | DS_MARK_MAP);
        EXPECT_EQ(target.items[19].real, 4.0);
        EXPECT_TRUE(IsRealZero(target.items[20]));
        EXPECT_STREQ(target.items[0].AsString(), "s");

        // Copying a list onto itself must not release the elements before they are read.
        target.Copy(&target);
        EXPECT_EQ(target.count, 20);
        EXPECT_STREQ(target.items[0].AsString(), "s");
        // Only 19 strings are alive although two lists hold 19 each, so the copy shares the
        // source's strings instead of duplicating them.
        EXPECT_EQ(RefString_LiveCount(), stringsBefore + 19) << "the old strings, beyond the new storage too, are released";
        // The copied marks name a map slot that does not exist: both lists go
        // without destroying anything.
    }
    EXPECT_EQ(RefString_LiveCount(), stringsBefore);
}

TEST_F(DsTest, CopyOfNullClearsWithNestedDestruction) {
    const int m = DsMap_ReserveIndex();
    g_DsMaps.items[m] = new CDS_Map();
    CDS_List list;
    list.Add(Marked(m, DS_MARK_MAP));
    // A null source acts as a clear, and so destroys the map the element is marked with.
    list.Copy(nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_FALSE(g_DsMaps.Valid(m));
}

// ---- nested destruction ----

int NewMap() {
    // The lock covers both the reservation and the store, so no other holder of DsMutex can see
    // the slot in between. The table then holds the map, which goes through the DS_ functions and
    // not through a delete in the test.
    DsMutexLock lock;
    const int i = DsMap_ReserveIndex();
    g_DsMaps.items[i] = new CDS_Map();
    return i;
}
// Lists have a table of their own, so map 0 and list 0 exist side by side and the mark decides
// which one an index names.
int NewList() {
    DsMutexLock lock;
    const int i = DsList_ReserveIndex();
    g_DsLists.items[i] = new CDS_List();
    return i;
}
// Add fails when the key is present, so each mark put into one map needs a key of its own.
void MapMarks(int map, double key, int target, uint32_t mark) {
    ASSERT_TRUE(g_DsMaps.Get(map)->Add(Num(key), Marked(target, mark)));
}
void ListMarks(int list, int target, uint32_t mark) { g_DsLists.Get(list)->Add(Marked(target, mark)); }

TEST_F(DsTest, ClearDestroysAMapMarkedTwiceOnce) {
    int maps[4];
    for (int& m : maps) m = NewMap();
    // The marks below name maps by literal index, so the four maps must have received 0 to 3.
    ASSERT_EQ(maps[3], 3);
    const int l = NewList();
    // By the time the second mark is handled, the first has already emptied slot 3; the clear has
    // to notice that and pass over it.
    ListMarks(l, 3, DS_MARK_MAP);
    ListMarks(l, 3, DS_MARK_MAP);
    ListMarks(l, 2, DS_MARK_MAP | DS_MARK_LIST);  // both marks: a map
    ListMarks(l, 0, DS_MARK_LIST);                // names the list itself: skipped while it clears
    ListMarks(l, 9, DS_MARK_LIST);                // beyond the table: ignored
    ListMarks(l, -1, DS_MARK_MAP);                // negative: ignored
    g_DsLists.Get(l)->Add(Num(1));                // unmarked: the map 1 stays
    g_DsLists.Get(l)->Clear();
    // Map 0 survives because the element holding 0 is marked as a list, and map 1 because its
    // number has no mark.
    EXPECT_TRUE(g_DsMaps.Valid(0));
    EXPECT_TRUE(g_DsMaps.Valid(1));
    EXPECT_FALSE(g_DsMaps.Valid(2));
    EXPECT_FALSE(g_DsMaps.Valid(3));
    ASSERT_TRUE(g_DsLists.Valid(l)) << "a cleared list lives on";
    CDS_List* list = g_DsLists.Get(l);
    EXPECT_EQ(list->count, 0);
    // Seven elements were added. The whole kind word is compared, so a mark bit left behind would
    // fail; the slots are beyond the count but still inside the storage the clear keeps.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(list->items[i].kind, VALUE_UNDEFINED) << "marks and value gone at " << i;
}

// Structures that reach each other through marks: each one reachable is
// destroyed exactly once (a second destruction would be a double free that
// the sanitizers report), and one being cleared is never destroyed.
TEST_F(DsTest, CyclesOfMarksDestroyEachStructureOnce) {
    struct Case {
        const char* name;
        // Plain function pointers are enough because the lambdas capture nothing and reach the
        // structures by index.
        void (*build)();       // maps 0, 1 and lists 0, 1 exist
        void (*act)();
        bool mapsLeft[2];
        bool listsLeft[2];
    };
    const Case cases[] = {
        {"a map marking itself, destroyed",
         [] { MapMarks(0, 1, 0, DS_MARK_MAP); }, [] { DS_DestroyMapAt(0); }, {false, true}, {true, true}},
        {"a map marking itself, cleared",
         [] { MapMarks(0, 1, 0, DS_MARK_MAP); }, [] { g_DsMaps.Get(0)->Clear(); }, {true, true}, {true, true}},
        {"a list marking itself, destroyed",
         [] { ListMarks(0, 0, DS_MARK_LIST); }, [] { DS_DestroyListAt(0); }, {true, true}, {false, true}},
        {"list and map marking each other, list destroyed",
         [] {
             // Destroying list 0 leads to map 0, whose mark leads back to list 0, already on its
             // way out.
             ListMarks(0, 0, DS_MARK_MAP);
             MapMarks(0, 1, 0, DS_MARK_LIST);
         },
         [] { DS_DestroyListAt(0); }, {false, true}, {false, true}},
        {"list and map marking each other, list cleared",
         [] {
             // The same pair, but list 0 is only cleared: the mark that comes back from map 0 must
             // not destroy it.
             ListMarks(0, 0, DS_MARK_MAP);
             MapMarks(0, 1, 0, DS_MARK_LIST);
         },
         [] { g_DsLists.Get(0)->Clear(); }, {false, true}, {true, true}},
        {"list and map marking each other, map cleared",
         [] {
             ListMarks(0, 0, DS_MARK_MAP);
             MapMarks(0, 1, 0, DS_MARK_LIST);
         },
         [] { g_DsMaps.Get(0)->Clear(); }, {true, true}, {false, true}},
        {"a ring of four, entered at a map",
         [] {
             // The ring runs list 0, map 0, list 1, map 1 and back to list 0. Entered at map 1, it
             // passes through the other three before it meets map 1 again.
             ListMarks(0, 0, DS_MARK_MAP);
             MapMarks(0, 1, 1, DS_MARK_LIST);
             ListMarks(1, 1, DS_MARK_MAP);
             MapMarks(1, 1, 0, DS_MARK_LIST);
         },
         [] { DS_DestroyMapAt(1); }, {false, false}, {false, false}},
        {"a ring of four cleared at a list, with chords back to it",
         [] {
             ListMarks(0, 0, DS_MARK_MAP);
             MapMarks(0, 1, 1, DS_MARK_LIST);
             // This second key, and the second element of list 1 below, point straight back to
             // list 0, so the list being cleared is reached by three paths.
             MapMarks(0, 2, 0, DS_MARK_LIST);
             ListMarks(1, 1, DS_MARK_MAP);
             ListMarks(1, 0, DS_MARK_LIST);
             MapMarks(1, 1, 0, DS_MARK_LIST);
         },
         [] { g_DsLists.Get(0)->Clear(); }, {false, false}, {true, false}},
        {"everything freed at shutdown",
         [] {
             ListMarks(0, 0, DS_MARK_MAP);
             MapMarks(0, 1, 1, DS_MARK_LIST);
             ListMarks(1, 1, DS_MARK_MAP);
             MapMarks(1, 1, 0, DS_MARK_LIST);
             // Map 1 also marks itself, so the shutdown meets both a ring and a self reference.
             MapMarks(1, 2, 1, DS_MARK_MAP);
         },
         [] { DS_FreeAll(); }, {false, false}, {false, false}},
    };
    for (const Case& c : cases) {
        // The builders use literal indices, so every case needs tables that hand out 0 and 1
        // again.
        ASSERT_EQ(NewMap(), 0);
        ASSERT_EQ(NewMap(), 1);
        ASSERT_EQ(NewList(), 0);
        ASSERT_EQ(NewList(), 1);
        c.build();
        c.act();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(g_DsMaps.Valid(i), c.mapsLeft[i]) << c.name << ": map " << i;
            EXPECT_EQ(g_DsLists.Valid(i), c.listsLeft[i]) << c.name << ": list " << i;
        }
        // Frees whatever the case left alive, so that the next one starts with empty tables.
        DS_FreeAll();
    }
}

// ---- the collector proxy ----

class DsListCollectedTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        OpenCollectedGlobal();
    }
    // The base teardown runs while the collected global is still open, and the live count is read
    // only after both steps.
    void TearDown() override {
        DsTest::TearDown();
        CloseCollectedGlobal();
        EXPECT_EQ(GC_LiveCount(), 0) << "every proxy and array is freed";
    }
    static void Collect() {
        GC_CollectAll();
        GC_CollectAll();
    }
};

TEST_F(DsListCollectedTest, AStoredArrayLivesUntilTheListIsDestroyed) {
    const int l = NewList();
    CDS_List* list = g_DsLists.Get(l);
    list->Add(Num(1));
    EXPECT_EQ(list->proxy, nullptr) << "no proxy for plain numbers";
    RValue a = testvalues::Kind(VALUE_ARRAY);
    a.arr = Array_Create(1);
    a.arr->items[0].real = 42;
    // A bare pointer that does not keep the array alive. It serves only to ask the collector about
    // the array, and has to be taken before the local value is reset.
    ZVObjectBase* array = a.arr;
    list->Add(a);
    // Drops the test's own reference, so that only the list still holds the array when the
    // collector runs.
    a = RValue();
    ASSERT_NE(list->proxy, nullptr);
    Collect();
    ASSERT_TRUE(GC_IsInTable(array)) << "the list's proxy keeps the array alive";
    EXPECT_EQ(list->GetItem(1)->arr->items[0].real, 42.0);

    // A copy of a list with a proxy gets one of its own and keeps the array
    // alive after the original goes.
    CDS_List* copy = new CDS_List();
    // This copy is not entered in the list table, so the test owns it and deletes it itself.
    copy->Copy(list);
    ASSERT_NE(copy->proxy, nullptr);
    EXPECT_NE(copy->proxy, list->proxy);
    // After this call the pointer list is dangling; only the copy is used from here on.
    DS_DestroyListAt(l);
    Collect();
    ASSERT_TRUE(GC_IsInTable(array));

    delete copy;
    Collect();
    EXPECT_FALSE(GC_IsInTable(array)) << "released once no list holds it";
}

}  // namespace

}  // namespace DsList_test
