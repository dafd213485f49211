// Script values: release, copy and assignment rules, string records, array
// counts and owners, owned pointers, argument lists, and string counts shared
// with a second thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "support/Values.h"

namespace Values_test {

namespace {

// Every test must leave exactly as many string records alive as it found:
// a missing release leaks a record, an extra one deletes it early.
class ValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The baseline is taken before the test body, so the check in TearDown is relative and
        // records kept alive elsewhere do not disturb it.
        liveBefore_ = RefString_LiveCount();
        CurrentArrayOwner = nullptr;
    }
    void TearDown() override {
        // Some tests point this global at a ZVObjectBase on their own stack. That object is gone
        // by now, so the pointer must not reach the next test.
        CurrentArrayOwner = nullptr;
        // The body's locals are destroyed before TearDown runs, so their destructors have already
        // given back their strings when the count is compared.
        EXPECT_EQ(RefString_LiveCount(), liveBefore_) << "string records leaked or deleted twice";
    }
    int64_t liveBefore_ = 0;
};

// A value holding an array with an uncounted reference, as a raw 16-byte copy
// of a slot (the way stack slots alias the storage they were read from).
RValue RawArrayValue(RefDynamicArrayOfRValue* array) {
    // The fields are written by hand, so refCount is not raised. The result either takes over the
    // reference made by Array_Create, and is then released with RValue_Free, or is a mere alias
    // and must go through ForgetWithoutRelease before its destructor runs.
    RValue v;
    v.arr = array;
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    return v;
}

// Turns the value into an unset one without lowering any count. An array value needs this after
// RValue_Free, because the release leaves arr in place and the destructor would otherwise count
// down a second time, perhaps on an array already deleted.
void ForgetWithoutRelease(RValue* v) {
    v->bits = 0;
    v->kind = VALUE_UNSET;
}

TEST(ValueKinds, OnlyStringArrayAndStructAreManaged) {
    for (uint32_t kind = 0; kind <= VALUE_REF; ++kind) {
        bool expected = kind == VALUE_STRING || kind == VALUE_ARRAY || kind == VALUE_STRUCT;
        EXPECT_EQ(RValue_IsManagedKind(kind), expected) << "kind " << kind;
    }
    EXPECT_FALSE(RValue_IsManagedKind(VALUE_UNSET));
    // The high byte of the kind word is never part of the kind.
    EXPECT_TRUE(RValue_IsManagedKind(0x01000000u | VALUE_STRING));
    // The opposite direction: a set high byte must not make an unmanaged kind look managed.
    EXPECT_FALSE(RValue_IsManagedKind(0x02000000u | VALUE_NUMBER));
    RValue v;
    v.kind = 0x7F000000u | VALUE_STRUCT;
    EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_STRUCT));
}

TEST(ValueInit, InitialisersSetKindAndPayloadButNotFlags) {
    RValue fresh;
    EXPECT_EQ(fresh.kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(fresh.bits, 0u);

    RValue v;
    // The flags are set to something other than zero first, so an initialiser that cleared or
    // replaced them would be noticed.
    v.flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE;
    v.InitReal(2.5);
    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(v.real, 2.5);
    EXPECT_EQ(v.flags, VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE);

    // InitInt stores a double of kind VALUE_NUMBER, not a VALUE_INT32: -7 is held as -7.0.
    v.InitInt(-7);
    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(v.real, -7.0);
    EXPECT_EQ(v.flags, VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE);
}

TEST(ValueInit, RefKeepsIdInLowWordAndNaNMarkerInHighWord) {
    const int32_t ids[] = {100001, 0, -4, std::numeric_limits<int32_t>::max()};
    for (int32_t id : ids) {
        RValue v;
        v.InitRef(id);
        EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_REF));
        // The high word alone makes the double a quiet NaN, whatever the id. Id 100001 is 0x186A1,
        // giving the bits 0x7FF80000000186A1. Id -4 gives 0x7FF80000FFFFFFFC, so its sign must not
        // spread into the marker.
        EXPECT_EQ(static_cast<uint32_t>(v.bits >> 32), 0x7FF80000u) << id;
        EXPECT_EQ(static_cast<uint32_t>(v.bits), static_cast<uint32_t>(id)) << id;
        EXPECT_TRUE(std::isnan(v.real)) << id;
        EXPECT_EQ(v.AsInt32(), id);
    }
}

// ---- strings ----

TEST_F(ValuesTest, InitStringOwnsACopyOfTheText) {
    char source[] = "hello world";
    RValue v;
    v.flags = VALUE_FLAG_CONFIGURABLE;
    RValue_InitString(&v, source);
    // If the record only pointed at the source, this change would show up in the value's text
    // below.
    source[0] = 'J';

    ASSERT_EQ(v.kind, static_cast<uint32_t>(VALUE_STRING));
    ASSERT_NE(v.str, nullptr);
    EXPECT_NE(v.str->text, source);
    EXPECT_STREQ(v.AsString(), "hello world");
    EXPECT_EQ(v.str->length, 11);
    EXPECT_FALSE(v.str->IsConstant());
    EXPECT_EQ(v.str->refCount.load(), 1);
    EXPECT_EQ(v.flags, static_cast<uint32_t>(VALUE_FLAG_CONFIGURABLE));
    EXPECT_EQ(RefString_LiveCount(), liveBefore_ + 1);
}

TEST_F(ValuesTest, ConstantTextSurvivesTheLastReleaseButTheRecordDoesNot) {
    char text[] = "constant text";  // not a memory-manager block: freeing it would be caught
    {
        RValue a;
        RValue_SetConstString(&a, text);
        ASSERT_NE(a.str, nullptr);
        // Unlike RValue_InitString, the record points straight at the caller's characters, so they
        // must outlive every value that shares the record.
        EXPECT_EQ(a.str->text, text);
        EXPECT_TRUE(a.str->IsConstant());
        // The top bit of length marks constant text, so 13 is stored as 0x8000000D. Length()
        // strips the mark; code that reads the field directly has to do so itself.
        EXPECT_EQ(static_cast<uint32_t>(a.str->length), 13u | 0x80000000u);
        EXPECT_EQ(a.str->Length(), 13);
        EXPECT_EQ(a.str->refCount.load(), 1);

        RValue b(a);
        EXPECT_EQ(b.str, a.str);
        EXPECT_EQ(a.str->refCount.load(), 2);
        EXPECT_EQ(RefString_LiveCount(), liveBefore_ + 1);
    }
    // Both holders have left the scope, so the record is deleted, while the array it pointed to is
    // still readable on the next line.
    EXPECT_EQ(RefString_LiveCount(), liveBefore_);
    EXPECT_STREQ(text, "constant text");
}

TEST_F(ValuesTest, NullTextMakesAnEmptyStringOfLengthZero) {
    using Maker = void (*)(RValue*, const char*);
    // Both makers have the same signature and must agree on null: a record is still created, with
    // no text and without the constant mark.
    const Maker makers[] = {RValue_InitString, RValue_SetConstString};
    for (Maker make : makers) {
        RValue v;
        make(&v, nullptr);
        ASSERT_EQ(v.kind, static_cast<uint32_t>(VALUE_STRING));
        ASSERT_NE(v.str, nullptr);
        EXPECT_EQ(v.str->text, nullptr);
        EXPECT_EQ(v.str->length, 0);
        EXPECT_FALSE(v.str->IsConstant());
        EXPECT_EQ(v.str->refCount.load(), 1);
        EXPECT_STREQ(v.AsString(), "");

        // Copying has to cope with a record whose text is null, since the value still counts as a
        // string.
        RValue copy(v);
        EXPECT_STREQ(copy.AsString(), "");
    }
}

TEST_F(ValuesTest, AdoptedTextIsOwnedAndFreedWithTheRecord) {
    // The block must come from the memory manager because the record's release frees it. Six bytes
    // hold five characters and the terminator, and the length handed to Adopt leaves the
    // terminator out.
    char* block = static_cast<char*>(MemAllocNoClear(6));
    std::memcpy(block, "adopt", 6);
    RefString* record = RefString::Adopt(block, 5);
    EXPECT_EQ(RefString_LiveCount(), liveBefore_ + 1);
    EXPECT_EQ(record->text, block) << "the block is taken over, not copied";
    EXPECT_EQ(record->Length(), 5);
    EXPECT_FALSE(record->IsConstant());
    EXPECT_EQ(record->refCount.load(), 1);
    record->Release();  // frees the block too: a leak or double free shows under the sanitizers
    EXPECT_EQ(RefString_LiveCount(), liveBefore_);

    // The length of 7 is dropped because there is no text it could describe.
    RefString* empty = RefString::Adopt(nullptr, 7);
    EXPECT_EQ(empty->text, nullptr);
    EXPECT_EQ(empty->Length(), 0) << "no text has no length";
    empty->Release();
}

TEST_F(ValuesTest, AppendedSlicesOfTheOwnTextSurviveTheBlockMoving) {
    // Appending a slice of the record's own text: every step needs more room
    // than the block has, so the slice is read after the block has moved.
    RValue v;
    RValue_InitString(&v, "0123456789");
    std::string expected = "0123456789";
    for (int i = 0; i < 14; ++i) {
        // The offset runs through 0 to 6 twice, so the slice starts at different places in the
        // block. Each step turns a length of size into 2 x size - from: 10, 20, 39, 76 and so on
        // up to 148360.
        const size_t from = static_cast<size_t>(i) % 7;
        const size_t n = expected.size() - from;
        // The source pointer is worked out from the old block before the call. Append must
        // therefore find the slice again after growing, or it would read memory that has been
        // freed.
        ASSERT_TRUE(v.str->Append(v.str->text + from, n));
        expected += expected.substr(from, n);
        ASSERT_EQ(v.str->Length(), static_cast<int32_t>(expected.size())) << i;
        // Equal lengths show that the terminator was moved to the new end and that no zero byte
        // got into the middle.
        ASSERT_EQ(std::strlen(v.str->text), expected.size()) << i;
        ASSERT_EQ(std::string(v.str->text), expected) << i;
    }
    // Nothing appended changes nothing, also with no text to read.
    char* before = v.str->text;
    ASSERT_TRUE(v.str->Append(nullptr, 0));
    EXPECT_EQ(v.str->text, before);
    EXPECT_EQ(v.str->Length(), static_cast<int32_t>(expected.size()));
}

TEST_F(ValuesTest, ReleasingAStringClearsThePayloadOnly) {
    RValue v;
    v.flags = VALUE_FLAG_WRITABLE;
    RValue_InitString(&v, "abc");
    // The second holder keeps the record alive after the release, so its count can still be read
    // through the raw pointer.
    RValue keep(v);
    RefString* record = v.str;

    RValue_Free(&v);
    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(v.flags, static_cast<uint32_t>(VALUE_FLAG_WRITABLE));
    // The cleared payload is what makes a second release harmless: the kind still says string, but
    // there is no record left to count down.
    EXPECT_EQ(v.str, nullptr);
    EXPECT_STREQ(v.AsString(), "");
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_STREQ(keep.AsString(), "abc");

    // A released value can be released and destroyed again without effect.
    RValue_Free(&v);
    RValue_Destroy(&v);
    EXPECT_EQ(record->refCount.load(), 1);
}

TEST_F(ValuesTest, StringRecordIsDeletedWhenTheLastHolderLetsGo) {
    RValue a;
    RValue_InitString(&a, "shared");
    a.flags = VALUE_FLAG_ENUMERABLE;
    RefString* record = a.str;

    RValue b;
    EXPECT_EQ(b.InitCopy(a), &b);
    EXPECT_EQ(b.flags, static_cast<uint32_t>(VALUE_FLAG_ENUMERABLE));
    RValue c;
    RValue_Copy(&c, &a);
    RValue d;
    d = c;
    // The four holders are a, b through InitCopy, c through RValue_Copy and d through operator=.
    // All of them share one record instead of copying the text.
    EXPECT_EQ(record->refCount.load(), 4);
    EXPECT_EQ(d.str, record);

    // The count falls from 4 to 3 here, to 2 when b is freed and to 1 when c is overwritten.
    // Clearing a by hand makes sure its destructor cannot release the string again, whatever
    // RValue_Destroy left in the payload.
    RValue_Destroy(&a);
    ForgetWithoutRelease(&a);
    RValue_Free(&b);
    RValue_Assign(&c, &b);  // c takes b's null payload: the string is released
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_EQ(RefString_LiveCount(), liveBefore_ + 1);
    // d was the last holder, so the record is deleted during this call and the raw pointer above
    // must not be read any more.
    d.AssignInt(3);
    EXPECT_EQ(RefString_LiveCount(), liveBefore_);
    EXPECT_EQ(d.kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(d.real, 3.0);
}

// ---- self assignment and keep-alive ----

TEST_F(ValuesTest, SelfAssignmentWithTheOnlyReferenceChangesNothing) {
    struct Case {
        const char* name;
        bool useOperator;
        bool isArray;
    };
    const Case cases[] = {
        {"Assign string", false, false},
        {"operator= string", true, false},
        {"Assign array", false, true},
        {"operator= array", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue v;
        RefDynamicArrayOfRValue* array = nullptr;
        if (c.isArray) {
            // Array_Create returns the array with a count of 1. Writing it straight into v makes v
            // the holder of that one reference.
            array = Array_Create(2);
            v.arr = array;
            v.kind = VALUE_ARRAY;
            v.flags = VALUE_FLAG_ENUMERABLE;
        } else {
            RValue_InitString(&v, "only");
            v.flags = VALUE_FLAG_ENUMERABLE;
        }
        RefString* record = c.isArray ? nullptr : v.str;

        // Source and destination are the same storage. With a count of 1, an assignment that
        // released the old content before securing the new one would delete the string record and
        // leave v pointing at freed memory.
        RValue& alias = v;
        if (c.useOperator)
            v = alias;
        else
            v.Assign(alias);

        EXPECT_EQ(v.flags, static_cast<uint32_t>(VALUE_FLAG_ENUMERABLE));
        if (c.isArray) {
            EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_ARRAY));
            EXPECT_EQ(v.arr, array);
            EXPECT_EQ(array->refCount, 1);
            // Releasing lowers the count to 0 but does not delete the array, so the test deletes
            // it. v has to forget the pointer first, since its destructor runs after the delete.
            RValue_Free(&v);
            ForgetWithoutRelease(&v);
            delete array;
        } else {
            EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_STRING));
            EXPECT_EQ(v.str, record);
            EXPECT_EQ(record->refCount.load(), 1);
            EXPECT_STREQ(v.AsString(), "only");
        }
    }
}

TEST_F(ValuesTest, AssigningAnArrayOverItsLastReferenceKeepsTheCount) {
    RefDynamicArrayOfRValue* array = Array_Create(1);
    RValue slot;
    slot.arr = array;
    slot.kind = VALUE_ARRAY;
    ASSERT_EQ(array->refCount, 1);

    // The source is an uncounted alias of the slot's own reference.
    RValue alias = RawArrayValue(array);
    slot.Assign(alias);
    // The assignment gives up one reference and takes one, both on the same array, so the count
    // ends at 1 although it may pass through another value on the way.
    EXPECT_EQ(slot.arr, array);
    EXPECT_EQ(array->refCount, 1);
    // The alias was never counted. Letting its destructor release it would use up the reference
    // that belongs to slot.
    ForgetWithoutRelease(&alias);

    // A counted second holder: the count stays at two.
    RValue second(slot);
    ASSERT_EQ(array->refCount, 2);
    slot.Assign(second);
    EXPECT_EQ(array->refCount, 2);
    second = slot;
    EXPECT_EQ(array->refCount, 2);

    RValue_Free(&slot);
    RValue_Free(&second);
    EXPECT_EQ(array->refCount, 0);
    ForgetWithoutRelease(&slot);
    ForgetWithoutRelease(&second);
    delete array;
}

// ---- arrays ----

TEST_F(ValuesTest, ReleasingAnArrayLowersTheCountAndKeepsThePointer) {
    ZVObjectBase ownerA;
    ZVObjectBase ownerB;
    struct Case {
        const char* name;
        ZVObjectBase* ownerBefore;
        ZVObjectBase* current;
        ZVObjectBase* ownerAfter;
    };
    const Case cases[] = {
        {"no owner takes the current one", nullptr, &ownerA, &ownerA},
        {"existing owner is kept", &ownerB, &ownerA, &ownerB},
        {"no owner and no current owner", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefDynamicArrayOfRValue* array = Array_Create(0);
        array->owner = c.ownerBefore;
        // The count is set by hand to 3, so the release ends at 2 and the owner can be looked at
        // without the array reaching zero.
        array->refCount = 3;
        CurrentArrayOwner = c.current;

        RValue v = RawArrayValue(array);
        v.flags = VALUE_FLAG_WRITABLE;
        // Releasing an array also settles its owner: an array without one takes CurrentArrayOwner,
        // and one that has an owner keeps it even when another is current.
        RValue_Free(&v);
        EXPECT_EQ(array->refCount, 2);
        EXPECT_EQ(v.arr, array);
        EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_ARRAY));
        EXPECT_EQ(v.flags, static_cast<uint32_t>(VALUE_FLAG_WRITABLE));
        EXPECT_EQ(array->owner, c.ownerAfter);
        ForgetWithoutRelease(&v);
        delete array;
    }
}

TEST_F(ValuesTest, CopyingAnArraySharesItAndGivesItTheCurrentOwner) {
    ZVObjectBase self;
    RefDynamicArrayOfRValue* array = Array_Create(3);
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(array->owner, nullptr);
    EXPECT_EQ(array->objectKind, OBJECT_KIND_ARRAY);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(array->GetItem(i)->kind, static_cast<uint32_t>(VALUE_NUMBER));
        EXPECT_EQ(array->GetItem(i)->real, 0.0);
    }

    RValue first = RawArrayValue(array);  // takes over the creation reference
    CurrentArrayOwner = &self;
    // One push is matched by one pop right after the copy, so the protect stack is back at its
    // former height for later tests.
    GC_PushProtected(&self);
    RValue second(first);
    GC_PopProtected(1);
    EXPECT_EQ(second.arr, array);
    EXPECT_EQ(array->refCount, 2);
    EXPECT_EQ(array->owner, &self);

    // Copies under another owner share the array; the first owner stays.
    ZVObjectBase other;
    CurrentArrayOwner = &other;
    RValue third;
    third = second;
    EXPECT_EQ(array->refCount, 3);
    EXPECT_EQ(array->owner, &self);

    RValue_Free(&first);
    RValue_Free(&second);
    RValue_Free(&third);
    EXPECT_EQ(array->refCount, 0);
    // All three values still hold the array pointer after their release, and their destructors run
    // after the delete, so each has to be cleared first.
    for (RValue* v : {&first, &second, &third}) ForgetWithoutRelease(v);
    delete array;
}

TEST_F(ValuesTest, NullArrayAndStructValuesTouchNothing) {
    for (uint32_t kind : {uint32_t(VALUE_ARRAY), uint32_t(VALUE_STRUCT), uint32_t(VALUE_STRING)}) {
        SCOPED_TRACE(kind);
        RValue a;
        a.kind = kind;
        a.bits = 0;
        // Every way of taking or dropping a value is tried with a null payload. None may follow
        // the pointer to a count, but the kind must still be carried over.
        RValue b(a);
        RValue c;
        c = b;
        RValue_Assign(&c, &a);
        RValue_Free(&a);
        EXPECT_EQ(b.kind, kind);
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(c.bits, 0u);
        EXPECT_EQ(c.AsObject(), nullptr);
    }
}

TEST_F(ValuesTest, DeletingAnArrayReleasesItsElements) {
    RefDynamicArrayOfRValue* inner = Array_Create(0);
    RefDynamicArrayOfRValue* outer = Array_Create(3);
    RValue_InitString(outer->GetItem(0), "element");
    RValue text;
    RValue_InitString(&text, "shared element");
    outer->GetItem(1)->InitCopy(text);
    RValue innerValue = RawArrayValue(inner);
    outer->GetItem(2)->InitCopy(innerValue);
    // One reference is the creation reference held by innerValue, the other belongs to the element
    // inside outer.
    EXPECT_EQ(inner->refCount, 2);
    EXPECT_EQ(text.str->refCount.load(), 2);

    // Destroying the array lets go of all three elements: the first string had no other holder and
    // is deleted, while the shared string and the inner array each drop from 2 to 1.
    delete outer;
    EXPECT_EQ(inner->refCount, 1);
    EXPECT_EQ(text.str->refCount.load(), 1);
    // Only the record held by text is left; the one reading "element" went with the outer array.
    EXPECT_EQ(RefString_LiveCount(), liveBefore_ + 1);

    RValue_Free(&innerValue);
    ForgetWithoutRelease(&innerValue);
    delete inner;
}

// ---- assignment across kinds ----

TEST_F(ValuesTest, AssignmentReleasesTheOldContentAndTakesTheNew) {
    RValue number(4.0);
    number.flags = VALUE_FLAG_WRITABLE;
    RValue text;
    RValue_InitString(&text, "text");
    text.flags = VALUE_FLAG_ENUMERABLE;
    RefDynamicArrayOfRValue* array = Array_Create(0);
    RValue arrayValue = RawArrayValue(array);
    RefString* record = text.str;

    RValue dest;
    // dest goes through string, array and number. Each step must release what the step before had
    // taken, which shows as one count going down while the next goes up. The source's flags come
    // along with its content.
    dest.Assign(text);
    EXPECT_EQ(record->refCount.load(), 2);
    EXPECT_EQ(dest.flags, static_cast<uint32_t>(VALUE_FLAG_ENUMERABLE));
    dest.Assign(arrayValue);
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_EQ(array->refCount, 2);
    dest.Assign(number);
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(dest.kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(dest.real, 4.0);
    EXPECT_EQ(dest.flags, static_cast<uint32_t>(VALUE_FLAG_WRITABLE));

    RValue_Assign(&dest, &text);
    EXPECT_EQ(record->refCount.load(), 2);
    RValue_Assign(&dest, &arrayValue);
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_EQ(array->refCount, 2);

    dest.flags = VALUE_FLAG_CONFIGURABLE;
    // AssignInt has no source value to take flags from, so dest keeps its own, unlike with Assign
    // above.
    dest.AssignInt(-2);
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(dest.real, -2.0);
    EXPECT_EQ(dest.flags, static_cast<uint32_t>(VALUE_FLAG_CONFIGURABLE));

    RValue_Free(&arrayValue);
    ForgetWithoutRelease(&arrayValue);
    delete array;
}

TEST_F(ValuesTest, MovingStealsWithoutTouchingCounts) {
    RValue a;
    RValue_InitString(&a, "moved");
    RefString* record = a.str;

    RValue b(std::move(a));
    // The source becomes unset, so its destructor releases nothing and the single reference now
    // belongs to b.
    EXPECT_EQ(a.kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(b.str, record);
    EXPECT_EQ(record->refCount.load(), 1);

    RValue c;
    RValue_InitString(&c, "overwritten");
    EXPECT_EQ(RefString_LiveCount(), liveBefore_ + 2);
    // The destination's old string is released, which takes the live count from two records to
    // one, and b's reference is then carried over without being counted again.
    c = std::move(b);
    EXPECT_EQ(RefString_LiveCount(), liveBefore_ + 1);
    EXPECT_EQ(c.str, record);
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_EQ(b.kind, static_cast<uint32_t>(VALUE_UNSET));

    std::vector<RValue> grown;
    for (int i = 0; i < 50; ++i) grown.push_back(c);  // reallocation moves the elements
    // 50 elements and c itself. A reference lost or gained while the vector grew would show here.
    EXPECT_EQ(record->refCount.load(), 51);
    grown.clear();
    EXPECT_EQ(record->refCount.load(), 1);
}

// ---- owned pointers ----

class Pointee : public OwnedValueObject {
public:
    explicit Pointee(int* deletions) : deletions_(deletions) {}
    // Deletion happens through a pointer to OwnedValueObject, so the virtual destructor is needed
    // to reach this counter. The integer belongs to the test and must outlive the object.
    ~Pointee() override { ++*deletions_; }

private:
    int* deletions_;
};

TEST_F(ValuesTest, OwnedPointersAreDeletedOnlyWhenFlaggedAndNonNull) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool withPointee;
        int expectedDeletions;
    };
    const Case cases[] = {
        {"not owned", 0, true, 0},
        {"not owned, attribute flags", VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE, true, 0},
        {"owned", VALUE_FLAG_OWNED, true, 1},
        {"owned null", VALUE_FLAG_OWNED, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int deletions = 0;
        Pointee* pointee = c.withPointee ? new Pointee(&deletions) : nullptr;
        RValue v;
        // ptr is untyped, so the conversion to the base comes first: the stored address must be
        // that of the OwnedValueObject part for a later delete through that type to be valid.
        v.ptr = static_cast<OwnedValueObject*>(pointee);
        v.flags = c.flags;
        v.kind = VALUE_PTR;

        RValue copy(v);  // a pointer is copied, never shared or counted
        EXPECT_EQ(copy.ptr, v.ptr);
        // RValue_Destroy leaves the pointee alone even when the copy carries VALUE_FLAG_OWNED;
        // only RValue_Free below acts on that flag.
        RValue_Destroy(&copy);  // pointers are not a managed kind
        EXPECT_EQ(deletions, 0);

        RValue_Free(&v);
        EXPECT_EQ(deletions, c.expectedDeletions);
        EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_PTR));
        EXPECT_EQ(v.flags, c.flags);
        // Kind and flags are still those of an owned pointer after the first release, so the
        // payload has to be what stops a second delete.
        RValue_Free(&v);  // releasing the same storage again never deletes twice
        EXPECT_EQ(deletions, c.expectedDeletions);
        // Where the value did not delete the pointee, the test has to. In the owned null case this
        // deletes a null pointer, which does nothing.
        if (c.expectedDeletions == 0) delete pointee;
    }
}

// ---- access helpers ----

TEST(ValueAccess, NumericReadsOfNumberAndIntegerKinds) {
    struct Case {
        const char* name;
        RValue value;
        double real;
        int32_t i32;
        bool boolean;
    };
    auto make = [](uint32_t kind, uint64_t bits) {
        RValue v;
        v.bits = bits;
        v.kind = kind;
        return v;
    };
    auto number = [&](uint32_t kind, double d) {
        RValue v = make(kind, 0);
        v.real = d;
        return v;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // AsInt32 cuts towards zero, so -3.75 gives -3, and a double that does not fit gives
    // INT32_MIN. AsBool is still false at 0.5, true at 0.6 and false for negative numbers. An
    // int64 of 0x100000002 reads as 4294967298.0, but as 2 in its low 32 bits.
    const Case cases[] = {
        {"number", number(VALUE_NUMBER, -3.75), -3.75, -3, false},
        {"number 0.5 is false", number(VALUE_NUMBER, 0.5), 0.5, 0, false},
        {"number 0.6 is true", number(VALUE_NUMBER, 0.6), 0.6, 0, true},
        {"number out of int32 range", number(VALUE_NUMBER, 3000000000.0), 3000000000.0, INT32_MIN, true},
        {"bool", number(VALUE_BOOL, 1.0), 1.0, 1, true},
        {"int32", make(VALUE_INT32, 0xFFFFFFFFull), -1.0, -1, false},
        {"int32 ignores the high word", make(VALUE_INT32, 0x1234567800000005ull), 5.0, 5, true},
        {"int64", make(VALUE_INT64, 0x100000002ull), 4294967298.0, 2, true},
        {"undefined", make(VALUE_UNDEFINED, 0), 0.0, 0, false},
        {"unset", make(VALUE_UNSET, 0), 0.0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.AsReal(), c.real);
        EXPECT_EQ(c.value.AsInt32(), c.i32);
        EXPECT_EQ(c.value.AsBool(), c.boolean);
    }
    // NaN is checked outside the table because it compares unequal even to itself, so EXPECT_EQ on
    // AsReal would fail.
    RValue n = number(VALUE_NUMBER, nan);
    EXPECT_TRUE(std::isnan(n.AsReal()));
    EXPECT_EQ(n.AsInt32(), INT32_MIN);
    EXPECT_FALSE(n.AsBool());
}

TEST_F(ValuesTest, AsObjectAndAsStringAnswerOnlyForTheirKind) {
    ZVObjectBase object;
    RValue s;
    s.obj = &object;
    s.kind = VALUE_STRUCT;
    EXPECT_EQ(s.AsObject(), &object);
    EXPECT_STREQ(s.AsString(), "");

    RValue p;
    // The address is the same as above but the kind is VALUE_PTR, so the kind decides the answer
    // and not the payload.
    p.ptr = &object;
    p.kind = VALUE_PTR;
    EXPECT_EQ(p.AsObject(), nullptr);

    RValue t;
    RValue_InitString(&t, "text");
    EXPECT_EQ(t.AsObject(), nullptr);
    EXPECT_STREQ(t.AsString(), "text");
    EXPECT_STREQ(RValue(1.0).AsString(), "");
}

// The two overrides return the addresses of different members and note the id, so a test can tell
// which of them ran and with what argument.
class SlotObject : public ZVObjectBase {
public:
    RValue* GetVariableRef(int id) override {
        lastId = id;
        return &chain;
    }
    RValue* GetOwnVariableRef(int id) override {
        lastId = id;
        return &own;
    }
    RValue chain;
    RValue own;
    int lastId = -1;
};

TEST_F(ValuesTest, VariableLookupsDispatchToTheObject) {
    SlotObject object;
    ZVObjectBase* base = &object;
    EXPECT_EQ(ZVObjectBase_CallGetVariableRef(base, 100003), &object.chain);
    EXPECT_EQ(object.lastId, 100003);
    EXPECT_EQ(ZVObjectBase_CallGetOwnVariableRef(base, 100007), &object.own);
    EXPECT_EQ(object.lastId, 100007);
}

// ---- argument lists ----

TEST_F(ValuesTest, ArgumentListPadsWithUndefinedAndCopiesArguments) {
    RValue text;
    RValue_InitString(&text, "argument");
    RValue number(9.0);
    // The same string appears twice, so a list of all three arguments has to add two references to
    // one record.
    RValue* args[] = {&text, &number, &text};

    struct Case {
        int argc;
        int minimum;
        int expectedCount;
    };
    // The resulting count is the larger of argc and minimum. With {1, 3} the list holds the text
    // followed by two undefined values. argc may not exceed 3, the number of entries in args.
    const Case cases[] = {{1, 3, 3}, {3, 1, 3}, {2, 2, 2}, {0, 0, 0}, {0, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "argc " << c.argc << " minimum " << c.minimum);
        {
            ScriptArgList list(c.argc, c.minimum, args);
            ASSERT_EQ(list.count, c.expectedCount);
            int stringCopies = 0;
            // Pointers and values share one block: count pointers come first and the values follow
            // directly, so the first value lies at items + count. An empty list has no values to
            // address.
            RValue* values = list.count > 0 ? reinterpret_cast<RValue*>(list.items + list.count) : nullptr;
            for (int i = 0; i < list.count; ++i) {
                EXPECT_EQ(list.items[i], values + i) << "pointer " << i << " addresses value " << i;
                const RValue& v = *list.items[i];
                if (i < c.argc) {
                    EXPECT_EQ(v.kind, args[i]->kind);
                    // Equal bits mean that a string argument shares its record with the original
                    // instead of holding a copy of the text.
                    EXPECT_EQ(v.bits, args[i]->bits);
                    if (v.kind == VALUE_STRING) ++stringCopies;
                } else {
                    EXPECT_EQ(v.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
                    EXPECT_EQ(v.bits, 0u);
                }
            }
            EXPECT_EQ(text.str->refCount.load(), 1 + stringCopies);
        }
        // The list has left its scope, so every reference it took must have been given back.
        EXPECT_EQ(text.str->refCount.load(), 1);
    }
}

// ---- protect stack ----

TEST(ProtectStack, TopFollowsPushesAndPopsNeverUnderflow) {
    ZVObjectBase a;
    ZVObjectBase b;
    // Other code may have left entries on this stack, so the counts are compared with its height
    // at the start.
    const int base = GC_ProtectedCount();
    GC_PushProtected(&a);
    // Null is a proper entry that takes up a place: once b is popped, the top is null although a
    // still lies beneath it.
    GC_PushProtected(nullptr);
    GC_PushProtected(&b);
    EXPECT_EQ(GC_TopProtected(), &b);
    GC_PopProtected(1);
    EXPECT_EQ(GC_TopProtected(), nullptr);
    GC_PopProtected(1);
    EXPECT_EQ(GC_TopProtected(), &a);
    EXPECT_EQ(GC_ProtectedCount(), base + 1);
    // Only base + 1 entries are left, so this asks for four too many. The count has to stop at 0,
    // and whatever lay below base is dropped as well.
    GC_PopProtected(base + 5);
    EXPECT_EQ(GC_ProtectedCount(), 0);
    // An empty stack gives the same answer as a null entry on top; only GC_ProtectedCount tells
    // them apart.
    EXPECT_EQ(GC_TopProtected(), nullptr);
}

// ---- strings shared with the collector's thread ----

TEST_F(ValuesTest, CountsStayExactWhileAnotherThreadReleasesCopies) {
    constexpr int kHandedOver = 200000;
    constexpr int kMainRounds = 200000;
    RValue shared;
    RValue_InitString(&shared, "shared between threads");
    RefString* record = shared.str;

    // Copies of freed objects' values, handed to the releasing thread.
    std::vector<RValue> handedOver(kHandedOver, shared);
    ASSERT_EQ(record->refCount.load(), 1 + kHandedOver);

    std::atomic<bool> started{false};
    // The releasing thread is the only one to touch these elements until the join. What both
    // threads share is the string record, and there they meet only in its count.
    std::thread releaser([&handedOver, &started] {
        started.store(true);
        for (RValue& v : handedOver) RValue_Free(&v);
    });
    while (!started.load()) std::this_thread::yield();
    std::vector<RValue> kept;
    // Room for 12501 values is reserved and 12500 are kept, so the vector does not reallocate
    // while the other thread is running.
    kept.reserve(kMainRounds / 16 + 1);
    for (int i = 0; i < kMainRounds; ++i) {
        // Each round adds two references and drops them at its end. In every sixteenth round a
        // third one stays behind in kept.
        RValue copy(shared);
        RValue assigned;
        assigned = copy;
        if (i % 16 == 0) kept.push_back(assigned);
    }
    // The count keeps moving until the other thread has finished, so it can only be compared after
    // the join.
    releaser.join();

    EXPECT_EQ(record->refCount.load(), 1 + static_cast<int32_t>(kept.size()));
    EXPECT_EQ(RefString_LiveCount(), liveBefore_ + 1);
    kept.clear();
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_STREQ(shared.AsString(), "shared between threads");
}

TEST_F(ValuesTest, LastReleaseOnEitherThreadDeletesTheRecordOnce) {
    // Both threads drop many short-lived strings whose last holder may be on
    // either side; the live count must come back exactly.
    constexpr int kStrings = 50000;
    std::vector<RValue> mine(kStrings);
    std::vector<RValue> theirs(kStrings);
    for (int i = 0; i < kStrings; ++i) {
        RValue_InitString(&mine[i], "racing");
        // Each record now has exactly two holders, one for each thread, so either thread may turn
        // out to make the last release.
        theirs[i] = mine[i];
    }
    EXPECT_EQ(RefString_LiveCount(), liveBefore_ + kStrings);
    std::atomic<bool> started{false};
    std::thread releaser([&theirs, &started] {
        started.store(true);
        for (RValue& v : theirs) RValue_Free(&v);
    });
    while (!started.load()) std::this_thread::yield();
    // Both loops run through the records in the same order, so they often work on neighbouring
    // ones. For each record just one of the two releases may see the count reach zero and delete
    // it.
    for (RValue& v : mine) RValue_Free(&v);
    releaser.join();
    EXPECT_EQ(RefString_LiveCount(), liveBefore_);
}

}  // namespace

}  // namespace Values_test
