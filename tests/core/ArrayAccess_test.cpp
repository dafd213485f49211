// Array elements through values: creation and growth on write, copy on write
// between scripts, immutable arrays, out-of-range reads and their record,
// reads of values that are not arrays, whole-value access, reference-mode
// reads and "Property" objects in elements.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ErrorReport.h"
#include "core/VariableNames.h"
#include "core/Error.h"
#include "support/Values.h"

namespace ArrayAccess_test {

namespace {

using testvalues::Str;

// Two script selves and the shared state every test starts from. Each test
// must leave as many string records alive as it found.
class ArrayAccessTest : public ::testing::Test {
protected:
    // Ownership, the copy-on-write switch, the index record and the error state are globals shared
    // by all the tests, so each test starts by resetting them.
    void SetUp() override {
        scriptA_ = new ZVObjectBase();
        scriptB_ = new ZVObjectBase();
        CurrentArrayOwner = nullptr;
        Array_SetCopyOnWrite(true);
        ArrayIndexError_Clear();
        g_pLastArrayReferenced = nullptr;
        g_pVariableHolder = nullptr;
        // Reports return to the caller, as inside a script's try.
        Error_SetSuppressed(true);
        // The baselines are taken last, after the script selves exist, so the set-up's own work is
        // not counted against the test.
        errorsBefore_ = Error_RaisedCount();
        stringsBefore_ = RefString_LiveCount();
        protectBefore_ = GC_ProtectedCount();
    }
    void TearDown() override {
        // Held values go first, while the arrays they refer to still exist; the arrays themselves
        // are deleted further down.
        values_.clear();
        CurrentArrayOwner = nullptr;
        Array_SetCopyOnWrite(true);
        // Suppression and the happened flag are global too and would carry over into whatever test
        // runs next.
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        EXPECT_EQ(GC_ProtectedCount(), protectBefore_) << "protect stack left unbalanced";
        // Elements may hold strings, so the arrays must be gone before the string records are
        // counted.
        for (RefDynamicArrayOfRValue* a : arrays_) delete a;
        EXPECT_EQ(RefString_LiveCount(), stringsBefore_) << "string records leaked or freed twice";
        delete scriptA_;
        delete scriptB_;
    }

    // Errors raised since the test began.
    int NewErrors() const { return Error_RaisedCount() - errorsBefore_; }

    // Every array a test makes or observes is deleted at the end (the
    // collector would do it); arrays are collected at most once.
    RefDynamicArrayOfRValue* Track(RefDynamicArrayOfRValue* a) {
        // Null passes through, so callers can track a result first and assert on it afterwards.
        if (a == nullptr) return a;
        // An array reached through several values is listed once; a second entry would delete it
        // twice in TearDown.
        for (RefDynamicArrayOfRValue* known : arrays_)
            if (known == a) return a;
        arrays_.push_back(a);
        return a;
    }
    // Accepts any value and tracks its array if there is one, giving null for other kinds.
    RefDynamicArrayOfRValue* TrackValue(const RValue& v) {
        return v.Kind() == VALUE_ARRAY ? Track(v.arr) : nullptr;
    }

    // A new array with the given numbers, owned by owner, count 1.
    RefDynamicArrayOfRValue* NumberArray(std::initializer_list<double> numbers, ZVObjectBase* owner) {
        // Builds the array through the normal element writes, using a temporary value that borrows
        // the creation count instead of adding a reference.
        RefDynamicArrayOfRValue* a = Track(Array_Create());
        RValue value;
        value.arr = a;
        value.flags = 0;
        value.kind = VALUE_ARRAY;
        int i = 0;
        for (double d : numbers) {
            // Each write is one past the current length, so the array grows by one element per
            // number.
            RValue n(d);
            RValue_SetArrayElement(&value, &n, nullptr, i++);
        }
        value.kind = VALUE_UNDEFINED;  // the value's reference is the array's creation count
        // Set after the writes, so the requested owner holds whatever CurrentArrayOwner was while
        // the elements were filled.
        a->owner = owner;
        return a;
    }
    // A value holding the array with one more reference.
    static void HoldArray(RValue* v, RefDynamicArrayOfRValue* a) {
        // Overwrites the fields without releasing what v held, so v must not own a string or an
        // array beforehand. Callers usually drop the creation count next: 1 at creation, 2 after
        // the hold, 1 after the DecRef.
        v->arr = a;
        v->flags = 0;
        v->kind = VALUE_ARRAY;
        a->IncRef();
    }
    // Reads the number field without looking at the kind, so it suits elements that are known to
    // be numbers.
    static double Num(RefDynamicArrayOfRValue* a, int i) { return a->GetItem(i)->real; }

    ZVObjectBase* scriptA_ = nullptr;
    ZVObjectBase* scriptB_ = nullptr;
    // Values that must keep their references until the end of the test, such as a second holder of
    // an array.
    std::vector<RValue> values_;
    // Each tracked array once; TearDown deletes them whatever their reference counts say.
    std::vector<RefDynamicArrayOfRValue*> arrays_;
    int errorsBefore_ = 0;
    int64_t stringsBefore_ = 0;
    int protectBefore_ = 0;
};

// Not the same as a default-constructed RValue, which is unset; the tests treat the two as
// separate cases.
RValue Undefined() {
    RValue v;
    v.kind = VALUE_UNDEFINED;
    return v;
}

// ---------------------------------------------------------------------------
// Creation and growth on write

TEST_F(ArrayAccessTest, WritingElementFiveOfANonArrayMakesSixElements) {
    // A kind of starting value that a write has to replace with a new array.
    struct Case {
        const char* what;
        RValue start;
    };
    std::vector<Case> cases;
    cases.push_back({"undefined", Undefined()});
    cases.push_back({"unset", RValue()});
    cases.push_back({"number", RValue(3.5)});
    cases.push_back({"string", Str("was a string")});
    RValue nullArray;
    // The kind says array but the pointer is null. The write must look at both, or it would
    // dereference null instead of making an array.
    nullArray.arr = nullptr;
    nullArray.kind = VALUE_ARRAY;
    cases.push_back({"array value without array", nullArray});

    CurrentArrayOwner = scriptA_;
    for (Case& c : cases) {
        RValue v = c.start;
        c.start = Undefined();  // only v holds the start value now
        // Index 5 needs six elements. The old contents are dropped, and for the string case the
        // count in TearDown shows whether its record was released.
        RValue* e = Array_GetElementForWrite(&v, 5);
        ASSERT_EQ(v.Kind(), VALUE_ARRAY) << c.what;
        RefDynamicArrayOfRValue* a = Track(v.arr);
        ASSERT_NE(a, nullptr) << c.what;
        ASSERT_EQ(a->GetLength(), 6) << c.what;
        EXPECT_EQ(e, a->GetItem(5)) << c.what;
        e->InitReal(42);
        // The elements skipped over must be the number 0 with clear flags, not undefined or
        // leftover bytes.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(a->GetItem(i)->Kind(), VALUE_NUMBER) << c.what << " element " << i;
            EXPECT_EQ(a->GetItem(i)->real, 0.0) << c.what << " element " << i;
            EXPECT_EQ(a->GetItem(i)->flags, 0u) << c.what << " element " << i;
        }
        EXPECT_EQ(Num(a, 5), 42.0);
        EXPECT_EQ(v.flags, 0u);
        // The variable is the sole holder, so the creation count serves as its reference and
        // nothing is added.
        EXPECT_EQ(a->refCount, 1) << c.what;
        EXPECT_EQ(a->owner, scriptA_) << c.what << ": the writing script owns the new array";
        // Blanking the kind makes v forget the array without releasing it, which leaves the
        // tracked array to be deleted once in TearDown. Many tests below end the same way.
        v.kind = VALUE_UNDEFINED;
    }
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(ArrayAccessTest, WritesGrowToExactlyTheIndexAndKeepElements) {
    RValue v = Undefined();
    // Index 0 turns the undefined value into a one-element array. The write at 2 then gives length
    // 3 and leaves element 1 as 0.
    Array_GetElementForWrite(&v, 0)->InitReal(1);
    RefDynamicArrayOfRValue* a = Track(v.arr);
    Array_GetElementForWrite(&v, 2)->InitReal(3);
    EXPECT_EQ(a->GetLength(), 3);
    RValue* same = Array_GetElementForWrite(&v, 1);
    EXPECT_EQ(a->GetLength(), 3) << "a write inside the array must not grow it";
    EXPECT_EQ(same, a->GetItem(1));
    EXPECT_EQ(Num(a, 0), 1.0);
    EXPECT_EQ(Num(a, 1), 0.0);
    EXPECT_EQ(Num(a, 2), 3.0);

    RValue seven(7.0);
    // The other write path follows the same rule: index 9 on a length of 3 gives length 10, with
    // the earlier elements kept.
    Array_SetValue(&v, &seven, nullptr, 9);
    EXPECT_EQ(a->GetLength(), 10);
    EXPECT_EQ(Num(a, 9), 7.0);
    EXPECT_EQ(Num(a, 2), 3.0);
    v.kind = VALUE_UNDEFINED;
}

// Appending one element at a time moves the element block only a
// logarithmic number of times, and an element beyond the old length reads as
// 0 even where the block had room left over from earlier growth.
TEST_F(ArrayAccessTest, AppendsMoveTheBlockRarelyAndNewElementsReadZero) {
    RValue v = Undefined();
    Array_GetElementForWrite(&v, 0)->InitReal(0);
    RefDynamicArrayOfRValue* a = Track(v.arr);
    int moves = 0;
    // Remembering the block address is enough to count moves, since the array object itself stays
    // in place as it grows.
    const RValue* block = a->items;
    for (int i = 1; i < 100000; ++i) {
        Array_GetElementForWrite(&v, i)->InitReal(i);
        if (a->items != block) {
            ++moves;
            block = a->items;
        }
    }
    // Doubling from one element passes 100000 after 17 steps and growing by half takes about 29,
    // so 40 leaves room for either. Growing one element at a time could move the block at nearly
    // every append.
    EXPECT_LE(moves, 40) << "the block must grow geometrically, not by one element";
    ASSERT_EQ(a->GetLength(), 100000);
    // A stride of 997 samples about a hundred elements across the array, enough to notice a move
    // that lost or shifted data.
    for (int i = 0; i < 100000; i += 997) ASSERT_EQ(Num(a, i), static_cast<double>(i));

    // Spare room holding stale bytes: shrink the length by hand as a removal
    // would, then grow past it again.
    a->items[99999].InitReal(42);
    // The block keeps its room, so elements 99990 to 99999 lie beyond the length but still hold
    // their old numbers.
    a->length = 99990;
    Array_GetElementForWrite(&v, 99999)->InitReal(5);
    // If growth did not clear the room it reuses, element 99990 would still read 99990, the number
    // the loop above stored there.
    for (int i = 99990; i < 99999; ++i) EXPECT_EQ(Num(a, i), 0.0) << i;
    EXPECT_EQ(Num(a, 99999), 5.0);
    v.kind = VALUE_UNDEFINED;
}

// ---------------------------------------------------------------------------
// Copy on write

enum class WritePath { GetElementForWrite, SetValue };

// Sends the same write down either path, so each copy-on-write case can be run on both and must
// give the same result.
void WriteNumber(WritePath path, RValue* target, int index, double d) {
    if (path == WritePath::GetElementForWrite) {
        Array_GetElementForWrite(target, index)->InitReal(d);
    } else {
        RValue n(d);
        Array_SetValue(target, &n, nullptr, index);
    }
}

TEST_F(ArrayAccessTest, CopyOnWriteBetweenTwoHolders) {
    // With two holders, a copy is expected for just one combination: the switch is on and the
    // writer is not the owner.
    struct Case {
        const char* what;
        bool writerIsOwner;
        bool copyOnWrite;
        bool expectCopy;
    };
    const Case cases[] = {
        {"owner writes", true, true, false},
        {"another script writes", false, true, true},
        {"another script writes, switch off", false, false, false},
        {"owner writes, switch off", true, false, false},
    };
    for (WritePath path : {WritePath::GetElementForWrite, WritePath::SetValue}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (path == WritePath::SetValue ? " (set value)" : " (element for write)"));
            RefDynamicArrayOfRValue* shared = NumberArray({10, 20, 30}, scriptA_);
            RValue first, second;
            HoldArray(&first, shared);
            HoldArray(&second, shared);
            shared->DecRef();  // drop the creation count: two holders
            ASSERT_EQ(shared->refCount, 2);

            // Set after the shared array is built and counted, so it governs the write below. The
            // previous case may have left the switch the other way.
            Array_SetCopyOnWrite(c.copyOnWrite);
            // CurrentArrayOwner stands for the running script; the write compares it with the
            // owner stored in the array.
            CurrentArrayOwner = c.writerIsOwner ? scriptA_ : scriptB_;
            WriteNumber(path, &second, 1, 99);

            if (c.expectCopy) {
                // The copy is a separate array that has to be tracked as well, or nothing would
                // delete it.
                RefDynamicArrayOfRValue* copy = Track(second.arr);
                ASSERT_NE(copy, shared);
                EXPECT_EQ(first.arr, shared);
                EXPECT_EQ(Num(shared, 1), 20.0) << "the first holder's array must not change";
                EXPECT_EQ(Num(copy, 0), 10.0);
                EXPECT_EQ(Num(copy, 1), 99.0);
                EXPECT_EQ(Num(copy, 2), 30.0);
                EXPECT_EQ(copy->GetLength(), 3);
                // The count goes from 2 to 1 because the writer moved to the copy, which starts
                // with a count of 1 for its new holder.
                EXPECT_EQ(shared->refCount, 1) << "the copied array lost exactly one holder";
                EXPECT_EQ(copy->refCount, 1);
                EXPECT_EQ(copy->owner, scriptB_);
                // The writer owns the copy: its next write goes there directly.
                WriteNumber(path, &second, 2, 77);
                EXPECT_EQ(second.arr, copy);
                EXPECT_EQ(Num(copy, 2), 77.0);
                EXPECT_EQ(Num(shared, 2), 30.0);
            } else {
                EXPECT_EQ(second.arr, shared);
                EXPECT_EQ(first.arr, shared);
                EXPECT_EQ(Num(shared, 1), 99.0) << "both holders see the write";
                EXPECT_EQ(shared->refCount, 2);
            }
            first.kind = VALUE_UNDEFINED;
            second.kind = VALUE_UNDEFINED;
        }
    }
    EXPECT_EQ(NewErrors(), 0);
}

// Being a foreign script is not enough to cause a copy. With a count of 1 nobody else could see
// the change, so the write goes in place and the owner stays as it was.
TEST_F(ArrayAccessTest, AnUnsharedArrayIsWrittenInPlaceByAnyScript) {
    RefDynamicArrayOfRValue* a = NumberArray({1, 2}, scriptA_);
    RValue only;
    HoldArray(&only, a);
    a->DecRef();
    CurrentArrayOwner = scriptB_;
    WriteNumber(WritePath::SetValue, &only, 0, 5);
    EXPECT_EQ(only.arr, a);
    EXPECT_EQ(Num(a, 0), 5.0);
    EXPECT_EQ(a->owner, scriptA_);
    only.kind = VALUE_UNDEFINED;
}

// ---------------------------------------------------------------------------
// Immutable arrays and missing elements

TEST_F(ArrayAccessTest, WritesToAnImmutableArrayAreReportedAndStoreNothing) {
    // All three write paths must refuse alike, so they share one body and the same checks.
    enum Path { ForWrite, SetValue, SetArrayElement };
    for (Path path : {ForWrite, SetValue, SetArrayElement}) {
        // 0 and 1 lie inside the array and 5 lies beyond it, so both overwriting and growing are
        // covered.
        for (int index : {0, 1, 5}) {
            SCOPED_TRACE("path " + std::to_string(path) + " index " + std::to_string(index));
            RefDynamicArrayOfRValue* a = NumberArray({1, 2}, nullptr);
            // Set after NumberArray has filled the elements, since those writes would be refused
            // on an immutable array.
            a->flags |= ARRAY_FLAG_IMMUTABLE;
            RValue v;
            HoldArray(&v, a);
            a->DecRef();
            // Taken anew in each round, because the error count keeps rising and every refused
            // write must add exactly one.
            int before = Error_RaisedCount();
            RValue s = Str("must not be stored");
            if (path == ForWrite) {
                RValue* e = Array_GetElementForWrite(&v, index);
                ASSERT_NE(e, nullptr);
                // The caller writes through the returned address without checking it, so it must
                // be non-null yet lie outside the two elements.
                EXPECT_TRUE(e < a->GetItem(0) || e >= a->GetItem(0) + 2) << "no element of the array is handed out";
                EXPECT_EQ(e->Kind(), VALUE_UNDEFINED);
                e->Assign(s);  // what compiled code does with the address
            } else if (path == SetValue) {
                Array_SetValue(&v, &s, nullptr, index);
            } else {
                RValue_SetArrayElement(&v, &s, nullptr, index);
            }
            EXPECT_EQ(Error_RaisedCount(), before + 1);
            EXPECT_STREQ(Error_LastRaised(), "Unable to write to immutable array");
            EXPECT_EQ(v.arr, a);
            EXPECT_EQ(a->GetLength(), 2);
            EXPECT_EQ(Num(a, 0), 1.0);
            EXPECT_EQ(Num(a, 1), 2.0);
            v.kind = VALUE_UNDEFINED;
        }
    }
    // The scratch value handed out above is cleared on its next use, which
    // releases the string stored into it.
    RValue u = Undefined();
    RValue* scratch = Array_GetElementForWrite(&u, -1);
    EXPECT_EQ(scratch->Kind(), VALUE_UNDEFINED);
    // Covers both outcomes: if the call turned u into an array it gets tracked, otherwise nothing
    // happens.
    TrackValue(u);
    u.kind = VALUE_UNDEFINED;
}

TEST_F(ArrayAccessTest, NegativeWriteIndicesTouchNoElement) {
    RefDynamicArrayOfRValue* a = NumberArray({4, 5, 6}, nullptr);
    RValue v;
    HoldArray(&v, a);
    a->DecRef();
    // ARRAY_INDEX_NONE means the whole value in other calls, but here it is one more index without
    // an element. The value next to INT32_MIN checks that arithmetic on the index does not turn it
    // into a usable one.
    for (int index : {-1, -2, INT32_MIN + 1, ARRAY_INDEX_NONE}) {
        RValue* e = Array_GetElementForWrite(&v, index);
        ASSERT_NE(e, nullptr) << index;
        EXPECT_EQ(e->Kind(), VALUE_UNDEFINED) << index;
        EXPECT_TRUE(e < a->GetItem(0) || e >= a->GetItem(0) + 3) << index;
        // Leaves a number in the scratch value, so the next call shows whether it is cleared again
        // before being handed out.
        e->InitReal(-1);
        EXPECT_EQ(Array_GetElementForWrite(&v, index)->Kind(), VALUE_UNDEFINED) << "scratch is reset on each use";
    }
    EXPECT_EQ(a->GetLength(), 3);

    RValue n(8.0);
    // This path fills in ArrayIndexError and raises nothing, as the check on NewErrors below
    // confirms. The record keeps the requested index -4 and the length 3.
    Array_SetValue(&v, &n, nullptr, -4);
    EXPECT_TRUE(ArrayIndexError.set);
    EXPECT_EQ(ArrayIndexError.index, -4);
    EXPECT_EQ(ArrayIndexError.index2, 0);
    EXPECT_EQ(ArrayIndexError.length, 3);
    EXPECT_EQ(ArrayIndexError.last, -1);
    EXPECT_EQ(a->GetLength(), 3);
    EXPECT_EQ(Num(a, 0), 4.0);
    EXPECT_EQ(Num(a, 1), 5.0);
    EXPECT_EQ(Num(a, 2), 6.0);
    EXPECT_EQ(NewErrors(), 0);
    v.kind = VALUE_UNDEFINED;
}

// ---------------------------------------------------------------------------
// Reads

TEST_F(ArrayAccessTest, OutOfRangeReads) {
    RefDynamicArrayOfRValue* a = NumberArray({1, 2, 3}, nullptr);
    RValue v;
    HoldArray(&v, a);
    a->DecRef();
    // 3 is the first index past the end, the case an off-by-one comparison would let through.
    for (int index : {3, 4, -1, 1000000}) {
        SCOPED_TRACE(index);
        // The record is global and stays set, so without clearing it a later round could pass on
        // what an earlier one left.
        ArrayIndexError_Clear();
        // The result starts out holding a string. The failed read must release it before storing
        // 0, or the string count in TearDown would not match.
        RValue result = Str("old result");
        // The failure shows in the return value and in the record, while the result still becomes
        // the number 0 so that it can be used.
        EXPECT_FALSE(Array_GetElement(&result, &v, nullptr, index, false, false));
        EXPECT_EQ(result.Kind(), VALUE_NUMBER);
        EXPECT_EQ(result.real, 0.0);
        EXPECT_TRUE(ArrayIndexError.set);
        EXPECT_EQ(ArrayIndexError.index, index);
        EXPECT_EQ(ArrayIndexError.index2, 0);
        EXPECT_EQ(ArrayIndexError.length, 3);
        EXPECT_EQ(ArrayIndexError.last, -1);

        int before = Error_RaisedCount();
        // This read returns an address instead of a copy, so out of range it hands back an
        // undefined value that lies outside the array's elements, and it raises an error.
        RValue* e = RValue_GetArrayElement(&v, index);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Kind(), VALUE_UNDEFINED);
        EXPECT_TRUE(e < a->GetItem(0) || e >= a->GetItem(0) + 3);
        EXPECT_EQ(Error_RaisedCount(), before + 1);
        // The message gives the length as the maximum: for index 4 it reads "request 4 maximum
        // size is 3".
        std::string expected = "index out of bounds request " + std::to_string(index) + " maximum size is 3";
        EXPECT_EQ(std::string(Error_LastRaised()), expected);
    }
    EXPECT_EQ(a->GetLength(), 3) << "reads never grow";
    v.kind = VALUE_UNDEFINED;
}

TEST_F(ArrayAccessTest, InRangeReadsCopyTheElementAndTakeAnOwner) {
    RefDynamicArrayOfRValue* a = Track(Array_Create());
    RValue v;
    HoldArray(&v, a);
    a->DecRef();
    RValue s = Str("text");
    RValue_SetArrayElement(&v, &s, nullptr, 0);
    // No script was current during the write, so the array is still ownerless and the read below
    // is what sets its owner.
    ASSERT_EQ(a->owner, nullptr);
    CurrentArrayOwner = scriptB_;
    // Set by hand to show that a plain read clears it. A read in reference mode sets it instead,
    // as tested further down.
    g_pLastArrayReferenced = a;
    RValue result;
    EXPECT_TRUE(Array_GetElement(&result, &v, nullptr, 0, false, false));
    EXPECT_STREQ(result.AsString(), "text");
    // Comparing the pointers shows that the copy shares the string record; equal text alone would
    // not.
    EXPECT_EQ(result.str, a->GetItem(0)->str) << "strings are shared, not duplicated";
    EXPECT_EQ(a->owner, scriptB_);
    EXPECT_EQ(g_pLastArrayReferenced, nullptr);
    EXPECT_EQ(RValue_GetArrayElement(&v, 0), a->GetItem(0));
    v.kind = VALUE_UNDEFINED;
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(ArrayAccessTest, ReadsOfValuesThatAreNotArrays) {
    RValue number(12.5);
    RValue result = Str("old");
    int before = Error_RaisedCount();
    // Indexing a number is reported, yet the read succeeds and yields the number itself, so the
    // old string in result gives way to 12.5.
    EXPECT_TRUE(Array_GetElement(&result, &number, nullptr, 0, false, false));
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(Error_LastRaised(), "trying to index a variable which is not an array");
    EXPECT_EQ(result.Kind(), VALUE_NUMBER);
    EXPECT_EQ(result.real, 12.5);

    // The whole-value index reads the value itself without a report.
    RValue s = Str("whole");
    EXPECT_TRUE(Array_GetElement(&result, &s, nullptr, ARRAY_INDEX_NONE, false, false));
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(result.AsString(), "whole");

    // The compiled-code read reports and hands back the value itself.
    RValue* e = RValue_GetArrayElement(&number, 0);
    EXPECT_EQ(e, &number);
    EXPECT_STREQ(Error_LastRaised(), "trying to index variable that is not an array");
    EXPECT_EQ(Error_RaisedCount(), before + 2);
}

// This lookup takes no owner and does not grow the array. Without an element it returns null,
// where RValue_GetArrayElement would report an error and hand out a substitute.
TEST_F(ArrayAccessTest, ItemPointerWithoutSideEffects) {
    RefDynamicArrayOfRValue* a = NumberArray({1, 2}, nullptr);
    RValue v;
    HoldArray(&v, a);
    a->DecRef();
    RValue nullArray;
    nullArray.arr = nullptr;
    nullArray.kind = VALUE_ARRAY;
    RValue number(1.0);
    RValue unset;
    struct Case {
        RValue* value;
        int index;
        RValue* expected;
        bool reports;
    };
    // Numbers, null arrays and indices outside the array give null quietly; of these cases only
    // the unset value is reported.
    const Case cases[] = {
        {&v, 0, a->GetItem(0), false}, {&v, 1, a->GetItem(1), false}, {&v, 2, nullptr, false},
        {&v, -1, nullptr, false},      {&number, 0, nullptr, false},   {&nullArray, 0, nullptr, false},
        {&unset, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        int before = Error_RaisedCount();
        EXPECT_EQ(RValue_GetArrayItemPtr(c.value, c.index), c.expected) << c.index;
        EXPECT_EQ(Error_RaisedCount(), before + (c.reports ? 1 : 0));
        if (c.reports) {
            EXPECT_STREQ(Error_LastRaised(), "ARRAY argument is unset");
        }
    }
    EXPECT_EQ(a->owner, nullptr) << "no owner is taken";
    EXPECT_EQ(a->GetLength(), 2);
    v.kind = VALUE_UNDEFINED;
}

// ---------------------------------------------------------------------------
// Whole values and self-referencing writes

TEST_F(ArrayAccessTest, SourceElementOfTheSameArrayAtAGrowingIndex) {
    RValue v = Undefined();
    for (int i = 0; i < 3; ++i) {
        // The temporary string goes away at the end of each round, so every element ends up as the
        // sole holder of its record.
        RValue s = Str(("element " + std::to_string(i)).c_str());
        Array_SetValue(&v, &s, nullptr, i);
    }
    // Tracked after the first growth. Later growth moves the items but not the array object, so
    // this pointer stays good.
    RefDynamicArrayOfRValue* a = Track(v.arr);
    // The block moves as it grows far enough; the source must follow it.
    Array_SetValue(&v, a->GetItem(1), nullptr, 4000);
    ASSERT_EQ(a->GetLength(), 4001);
    EXPECT_STREQ(a->GetItem(4000)->AsString(), "element 1");
    EXPECT_STREQ(a->GetItem(1)->AsString(), "element 1");
    EXPECT_EQ(a->GetItem(4000)->str, a->GetItem(1)->str);
    // Elements 1 and 4000 share one record, which makes two references; a third would mean that
    // the write left one behind.
    EXPECT_EQ(a->GetItem(4000)->str->refCount.load(), 2);
    // Writing an element onto itself changes nothing.
    Array_SetValue(&v, a->GetItem(2), nullptr, 2);
    EXPECT_STREQ(a->GetItem(2)->AsString(), "element 2");
    // Releasing the old content before taking the new reference would bring the count to 0 and
    // free the string being assigned.
    EXPECT_EQ(a->GetItem(2)->str->refCount.load(), 1);
    // Release the elements as the collector would.
    v.kind = VALUE_UNDEFINED;
}

TEST_F(ArrayAccessTest, WholeValueIndexAssignsTheValueItself) {
    // A target that is not an array takes the source.
    RValue target(1.0);
    RValue s = Str("assigned");
    // With ARRAY_INDEX_NONE the value itself is the target, so the number is replaced and no array
    // is made.
    Array_SetValue(&target, &s, nullptr, ARRAY_INDEX_NONE);
    EXPECT_STREQ(target.AsString(), "assigned");
    EXPECT_EQ(target.str, s.str);

    // An array target is replaced, its array losing a holder.
    RefDynamicArrayOfRValue* old = NumberArray({1}, nullptr);
    RValue arrayTarget;
    HoldArray(&arrayTarget, old);
    old->DecRef();
    // Keeps the array in use once arrayTarget lets go, so the drop from 2 to 1 can be observed.
    // TearDown releases this holder.
    HoldArray(&values_.emplace_back(), old);  // a second holder
    ASSERT_EQ(old->refCount, 2);
    Array_SetValue(&arrayTarget, &s, nullptr, ARRAY_INDEX_NONE);
    EXPECT_STREQ(arrayTarget.AsString(), "assigned");
    EXPECT_EQ(old->refCount, 1);

    // An ownerless source array takes the running script as owner.
    RefDynamicArrayOfRValue* fresh = NumberArray({5, 6}, nullptr);
    RValue src;
    HoldArray(&src, fresh);
    fresh->DecRef();
    RValue arrayTarget2 = Undefined();
    // Gives the target an array of its own, so the assignment below has one to replace.
    Array_GetElementForWrite(&arrayTarget2, 0);
    // Tracked now, because after the assignment arrayTarget2 points at another array and this one
    // could no longer be reached.
    TrackValue(arrayTarget2);
    CurrentArrayOwner = scriptA_;
    Array_SetValue(&arrayTarget2, &src, nullptr, ARRAY_INDEX_NONE);
    EXPECT_EQ(arrayTarget2.arr, fresh);
    EXPECT_EQ(fresh->owner, scriptA_);
    // The two holders are src and arrayTarget2, so assigning the whole value shares the array and
    // does not copy its elements.
    EXPECT_EQ(fresh->refCount, 2);

    // Assigning a value to itself keeps it.
    Array_SetValue(&arrayTarget2, &arrayTarget2, nullptr, ARRAY_INDEX_NONE);
    EXPECT_EQ(arrayTarget2.arr, fresh);
    // Assigning a value to itself must leave the count as it was, neither losing the reference nor
    // gaining one.
    EXPECT_EQ(fresh->refCount, 2);

    // The whole-value read gives the array value, sharing it.
    RValue read;
    EXPECT_TRUE(Array_GetElement(&read, &src, nullptr, ARRAY_INDEX_NONE, false, false));
    EXPECT_EQ(read.arr, fresh);
    EXPECT_EQ(fresh->refCount, 3);
    read.kind = src.kind = arrayTarget2.kind = VALUE_UNDEFINED;
    EXPECT_EQ(NewErrors(), 0);
}

// ---------------------------------------------------------------------------
// Reference mode

TEST_F(ArrayAccessTest, ReferenceModeReachesNestedArrays) {
    // The holder starts out undefined, so a single read with grow has to make the outer array as
    // well as the nested one.
    RValue holder = Undefined();
    RValue ref;
    // a[2][...] on an undefined variable: the variable becomes an array, the
    // element becomes an array, and the result addresses the element slot.
    ASSERT_TRUE(Array_GetElement(&ref, &holder, nullptr, 2, true, true));
    RefDynamicArrayOfRValue* outer = Track(holder.arr);
    ASSERT_EQ(holder.Kind(), VALUE_ARRAY);
    ASSERT_EQ(outer->GetLength(), 3);
    EXPECT_EQ(ref.Kind(), VALUE_PTR);
    // The pointer addresses the slot inside the outer element block, so it holds only until that
    // block moves, for instance when the outer array grows.
    EXPECT_EQ(ref.ptr, outer->GetItem(2));
    EXPECT_EQ(g_pLastArrayReferenced, outer);
    RValue* slot = static_cast<RValue*>(ref.ptr);
    ASSERT_EQ(slot->Kind(), VALUE_ARRAY);
    RefDynamicArrayOfRValue* inner = Track(slot->arr);
    EXPECT_EQ(outer->GetItem(0)->Kind(), VALUE_NUMBER) << "only the reached element becomes an array";

    // Writing through the pointer reaches the nested array.
    RValue n(3.0);
    Array_SetValue(slot, &n, nullptr, 1);
    // Index 1 gives the nested array two elements. The write went through the slot, so the outer
    // array is untouched.
    EXPECT_EQ(inner->GetLength(), 2);
    EXPECT_EQ(Num(inner, 1), 3.0);

    // Without grow, an index past the end is out of range.
    EXPECT_FALSE(Array_GetElement(&ref, &holder, nullptr, 7, true, false));
    EXPECT_EQ(ref.Kind(), VALUE_NUMBER);
    EXPECT_TRUE(ArrayIndexError.set);
    EXPECT_EQ(ArrayIndexError.index, 7);
    EXPECT_EQ(ArrayIndexError.length, 3);
    EXPECT_EQ(outer->GetLength(), 3);
    holder.kind = VALUE_UNDEFINED;
    // The slot is blanked as well, since the nested array is tracked and deleted separately from
    // the outer one.
    outer->GetItem(2)->kind = VALUE_UNDEFINED;
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(ArrayAccessTest, ReferenceModeWithGrowUnsharesBeforeGrowing) {
    RefDynamicArrayOfRValue* shared = NumberArray({1, 2}, scriptA_);
    RValue mine, theirs;
    HoldArray(&mine, shared);
    HoldArray(&theirs, shared);
    shared->DecRef();
    // Script B is not the owner and the array has two holders, which are the conditions for a
    // copy.
    CurrentArrayOwner = scriptB_;
    RValue ref;
    // The copy has to come before the growth. In the other order the shared array would reach
    // length 5 and the other holder would see it.
    ASSERT_TRUE(Array_GetElement(&ref, &mine, nullptr, 4, true, true));
    RefDynamicArrayOfRValue* copy = Track(mine.arr);
    ASSERT_NE(copy, shared);
    EXPECT_EQ(copy->owner, scriptB_);
    // Index 4 needs five elements, so the copy grows from 2 to 5.
    EXPECT_EQ(copy->GetLength(), 5);
    EXPECT_EQ(ref.ptr, copy->GetItem(4));
    EXPECT_EQ(shared->GetLength(), 2) << "the other holder's array must not grow";
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(theirs.arr, shared);
    ASSERT_EQ(copy->GetItem(4)->Kind(), VALUE_ARRAY) << "the reached element becomes an array";
    // Tracked before the slot is blanked on the next line, while the nested array can still be
    // reached through it.
    TrackValue(*copy->GetItem(4));
    copy->GetItem(4)->kind = VALUE_UNDEFINED;
    mine.kind = theirs.kind = VALUE_UNDEFINED;
}

// ---------------------------------------------------------------------------
// "Property" objects

// What the accessor functions saw.
struct PropertyCalls {
    // Counts the calls and keeps the arguments of the latest one, so a test can tell whether a
    // function ran and what it was given.
    int gets = 0;
    int sets = 0;
    ZVObjectBase* self = nullptr;
    int32_t index = 0;
    double stored = 0;
};
// Shared by the two plain accessor functions below; each test that uses them resets it first.
PropertyCalls g_calls;

void RecordingGetter(ZVObjectBase* self, RValue* result, int32_t index) {
    ++g_calls.gets;
    g_calls.self = self;
    g_calls.index = index;
    // The result encodes the index, so a test can tell which one arrived: 2 gives 1002, and
    // ARRAY_INDEX_NONE gives 999.
    result->InitReal(1000 + (index == ARRAY_INDEX_NONE ? -1 : index));
    result->flags = 0;
}
// A setter receives the self and the value but no index, so a write with an index cannot pass that
// index on.
void RecordingSetter(ZVObjectBase* self, const RValue* value) {
    ++g_calls.sets;
    g_calls.self = self;
    g_calls.stored = value->AsReal();
}

// Wraps the accessor as a struct value by setting the fields directly. What marks it as a property
// is the object it points to, not the kind.
RValue PropertyValue(ZVObjectBase* accessor) {
    RValue v;
    v.obj = accessor;
    v.flags = 0;
    v.kind = VALUE_STRUCT;
    return v;
}

TEST_F(ArrayAccessTest, PropertyObjectsInElementsCallTheirFunctions) {
    g_calls = PropertyCalls{};
    ZVObjectBase* accessor = Accessor_Create(RecordingGetter, RecordingSetter);
    ASSERT_NE(accessor, nullptr);
    RValue asValue = PropertyValue(accessor);
    ASSERT_TRUE(RValue_IsPropertyObject(&asValue));

    RValue v = Undefined();
    RValue prop = PropertyValue(accessor);
    // The target is not yet a property, so the object itself is stored in element 2 and the setter
    // is not called.
    Array_SetValue(&v, &prop, nullptr, 2);
    RefDynamicArrayOfRValue* a = Track(v.arr);
    ASSERT_EQ(a->GetItem(2)->obj, accessor);

    // A read of the element calls the getter with the caller's self and index.
    RValue result = Str("old");
    EXPECT_TRUE(Array_GetElement(&result, &v, scriptA_, 2, false, false));
    EXPECT_EQ(g_calls.gets, 1);
    // The self is the one passed in by the caller, not the accessor object and not the owner of
    // the array.
    EXPECT_EQ(g_calls.self, scriptA_);
    EXPECT_EQ(g_calls.index, 2);
    EXPECT_EQ(result.Kind(), VALUE_NUMBER);
    EXPECT_EQ(result.real, 1002.0);

    // A write to the element calls the setter; the element keeps the object.
    RValue n(55.0);
    Array_SetValue(&v, &n, scriptB_, 2);
    // The number went to the setter and did not replace the element; otherwise the object would be
    // lost after the first write.
    EXPECT_EQ(g_calls.sets, 1);
    EXPECT_EQ(g_calls.self, scriptB_);
    EXPECT_EQ(g_calls.stored, 55.0);
    EXPECT_EQ(a->GetItem(2)->obj, accessor);

    // A value that is itself the object: reads with any index and writes go
    // through it, without "not an array" reports.
    RValue whole = PropertyValue(accessor);
    EXPECT_TRUE(Array_GetElement(&result, &whole, scriptA_, ARRAY_INDEX_NONE, false, false));
    EXPECT_EQ(g_calls.index, ARRAY_INDEX_NONE);
    EXPECT_EQ(result.real, 999.0);
    EXPECT_TRUE(Array_GetElement(&result, &whole, scriptA_, 4, false, false));
    EXPECT_EQ(g_calls.index, 4);
    RValue m(66.0);
    // The index does not turn the value into an array. The write goes to the setter just as a
    // whole-value write would.
    Array_SetValue(&whole, &m, scriptA_, 3);
    EXPECT_EQ(g_calls.stored, 66.0);
    EXPECT_EQ(whole.obj, accessor) << "the object stays, it is not made an array";
    Array_StoreElement(&whole, &n, scriptA_, ARRAY_INDEX_NONE);
    // Three setter calls in all: the write to element 2, the write to the whole object at index 3,
    // and this store.
    EXPECT_EQ(g_calls.sets, 3);
    EXPECT_EQ(g_calls.stored, 55.0);
    // Three getter calls as well: element 2, the whole object, and the whole object at index 4.
    // None of the writes called the getter.
    EXPECT_EQ(g_calls.gets, 3);
    EXPECT_EQ(NewErrors(), 0);
    v.kind = VALUE_UNDEFINED;
}

TEST_F(ArrayAccessTest, PropertyObjectsWithoutAFunctionOrSelfReport) {
    g_calls = PropertyCalls{};
    // Each accessor lacks one function, so the missing half can be tested while the other half
    // remains available.
    ZVObjectBase* getOnly = Accessor_Create(RecordingGetter, nullptr);
    ZVObjectBase* setOnly = Accessor_Create(nullptr, RecordingSetter);
    ASSERT_NE(getOnly, nullptr);
    ASSERT_NE(setOnly, nullptr);
    RValue result = Str("old");
    RValue n(1.0);

    RValue readable = PropertyValue(getOnly);
    int before = Error_RaisedCount();
    // There is no setter, so the write is reported and dropped; the value is not stored in place
    // of the object.
    Array_SetValue(&readable, &n, scriptA_, 0);
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(Error_LastRaised(), "Unable to set property");
    EXPECT_EQ(g_calls.sets, 0);

    RValue writable = PropertyValue(setOnly);
    // The read returns true even though it was reported. What shows the failure is the undefined
    // result, which has also replaced the old string.
    EXPECT_TRUE(Array_GetElement(&result, &writable, scriptA_, 0, false, false));
    EXPECT_EQ(Error_RaisedCount(), before + 2);
    EXPECT_STREQ(Error_LastRaised(), "Unable to get property");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);

    // Neither a target nor a caller's self: reported, and nothing is called.
    EXPECT_TRUE(Array_GetElement(&result, &readable, nullptr, 0, false, false));
    EXPECT_EQ(Error_RaisedCount(), before + 3);
    EXPECT_STREQ(Error_LastRaised(), "Dynamically bound property called with NULL self");
    // This accessor does have a getter, so the missing self alone kept it from being called. The
    // write below makes the same point for the setter.
    EXPECT_EQ(g_calls.gets, 0);
    Array_SetValue(&writable, &n, nullptr, 0);
    EXPECT_EQ(Error_RaisedCount(), before + 4);
    EXPECT_STREQ(Error_LastRaised(), "Dynamically bound property called with NULL self");
    EXPECT_EQ(g_calls.sets, 0);
}

// ---------------------------------------------------------------------------
// Copies of ranges

TEST_F(ArrayAccessTest, CopyRange) {
    RefDynamicArrayOfRValue* src = Track(Array_Create());
    RValue v;
    HoldArray(&v, src);
    src->DecRef();
    for (int i = 0; i < 5; ++i) {
        RValue s = Str(("s" + std::to_string(i)).c_str());
        RValue_SetArrayElement(&v, &s, nullptr, i);
    }
    // The requested range, the length the copy should have, and the source index its first element
    // should come from.
    struct Case {
        int offset, count;
        int expectedLength;
        int firstIndex;
    };
    // Ranges are clipped to the source: offset 3 with count 10 leaves elements 3 and 4, and offset
    // -2 with count 2 copies elements 0 and 1. A count of 0 gives an empty array, so its
    // firstIndex is not used.
    const Case cases[] = {
        {0, ARRAY_COPY_ALL, 5, 0}, {1, 3, 3, 1}, {4, 1, 1, 4}, {2, 0, 0, 0}, {3, 10, 2, 3}, {-2, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.count));
        // Array_CopyRange gives up one reference to the source. Without this extra one, the first
        // round would take away the reference that v holds.
        src->IncRef();  // the copy takes this holder's place
        int count = src->refCount;
        RefDynamicArrayOfRValue* copy = Track(Array_CopyRange(src, scriptB_, c.offset, c.count));
        EXPECT_EQ(src->refCount, count - 1);
        EXPECT_EQ(copy->refCount, 1);
        // The owner is the script passed in, so later writes by that script go straight to the
        // copy.
        EXPECT_EQ(copy->owner, scriptB_);
        ASSERT_EQ(copy->GetLength(), c.expectedLength);
        for (int i = 0; i < c.expectedLength; ++i) {
            // Elements are copied as values, so both arrays refer to the same string records.
            EXPECT_EQ(copy->GetItem(i)->str, src->GetItem(c.firstIndex + i)->str);
            EXPECT_STREQ(copy->GetItem(i)->AsString(), ("s" + std::to_string(c.firstIndex + i)).c_str());
        }
    }
    v.kind = VALUE_UNDEFINED;
}

}  // namespace

}  // namespace ArrayAccess_test
