// Values in buffers: the byte layout of each kind, round trips of every kind
// (nested arrays included), flags left alone, empty arrays for array values
// that hold none, and forged or cut-short data that must fail cleanly.
// Also the typed reads and writes of the byte buffer underneath.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "data/buffer/ValueBuffer.h"
#include "data/Buffer.h"
#include "script/Error.h"
#include "support/Values.h"

namespace ValueBuffer_test {

namespace {

using testvalues::Kind, testvalues::Num, testvalues::Str;

// Values are written with RValue_WriteToBuffer and read back with RValue_ReadFromBuffer, each
// record being a kind word followed by whatever payload that kind has. Writing and reading share
// the buffer's position, so each test seeks to the start before it reads. Good data is built from
// values with helpers such as ArrayOf, and compared as raw bytes or value by value; forged data is
// put together word by word and loaded with Fill. Copying an RValue that holds an array shares the
// array, which is how the later tests build cycles and repeated arrays.
RValue ArrayOf(std::vector<RValue> items) {
    RValue v = Kind(VALUE_ARRAY);
    v.arr = Array_Create(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) v.arr->items[i] = items[i];
    return v;
}

// Copies everything written so far, wherever the current position is.
std::vector<uint8_t> Bytes(const IBuffer& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.UsedSize()); }

// Appends the low byte first, so 0x01020304 becomes 4, 3, 2, 1.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A buffer holding the given bytes, positioned at the start.
void Fill(IBuffer* b, const std::vector<uint8_t>& bytes) {
    // Bytes go in through 4-byte words; any tail through a string write.
    size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, &bytes[i], 4);
        // The word travels as a double, which holds every 32-bit value exactly, so no forged bit
        // is lost.
        RValue v = Num(static_cast<double>(w));
        ASSERT_TRUE(b->WriteChecked(eBuffer_U32, &v));
    }
    // The loop stops at the last multiple of four, so 6 bytes would leave i at 4 and fail here.
    ASSERT_EQ(i, bytes.size()) << "forged data must be whole words";
    b->Seek(eBuffer_SeekStart, 0);
}

// Same kind word, same payload bits where the format carries them, and the
// same contents for strings and arrays.
void ExpectSameValue(const RValue& a, const RValue& b) {
    // Compares the stored kind word and not Kind(), so extra high bits must survive as well.
    ASSERT_EQ(a.kind, b.kind);
    switch (a.Kind()) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
    case VALUE_PTR:
    case VALUE_INT64:
    // Bits are compared because == on doubles would reject equal NaNs and accept 0.0 for -0.0.
    case VALUE_REF: EXPECT_EQ(a.bits, b.bits); break;
    // Only 32 bits of this kind are written, so the upper half of the payload may differ.
    case VALUE_INT32: EXPECT_EQ(a.i32, b.i32); break;
    case VALUE_STRING: EXPECT_STREQ(a.AsString(), b.AsString()); break;
    case VALUE_ARRAY:
        ASSERT_NE(b.arr, nullptr);
        ASSERT_EQ(a.arr->length, b.arr->length);
        // Elements are compared with the same rules, so nested arrays are checked to the bottom.
        // The length check above keeps the index inside both arrays.
        for (int i = 0; i < a.arr->length; ++i) ExpectSameValue(a.arr->items[i], b.arr->items[i]);
        break;
    // The remaining kinds have no payload to compare here, so the kind check is enough.
    default: break;
    }
}

// Many of these tests feed in bad data on purpose, so error reporting is suppressed during each
// test and switched back on afterwards.
class ValueBufferTest : public ::testing::Test {
protected:
    void SetUp() override { Error_SetSuppressed(true); }
    void TearDown() override { Error_SetSuppressed(false); }
};

TEST_F(ValueBufferTest, ByteLayoutOfEachKind) {
    {
        IBuffer b;
        RValue v = Num(1.5);
        ASSERT_TRUE(RValue_WriteToBuffer(&v, &b));
        std::vector<uint8_t> expected;
        PutU32(&expected, VALUE_NUMBER);
        uint64_t bits;
        const double d = 1.5;
        std::memcpy(&bits, &d, 8);
        PutU32(&expected, static_cast<uint32_t>(bits));
        // The 64-bit payload is expected low word first, which together with PutU32 makes all
        // eight bytes little-endian.
        PutU32(&expected, static_cast<uint32_t>(bits >> 32));
        EXPECT_EQ(Bytes(b), expected);
    }
    {
        IBuffer b;
        RValue v = Str("ab");
        RValue_WriteToBuffer(&v, &b);
        // A string has no length field: after kind 1 come its characters and a zero byte that ends
        // it.
        EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 0, 0, 0, 'a', 'b', 0}));
    }
    {
        IBuffer b;
        RValue i = Kind(VALUE_INT32, 0xFFFFFFFF00000007ull);
        RValue v = ArrayOf({i});
        RValue_WriteToBuffer(&v, &b);
        // Four words: kind 2 for the array, length 1, then the element's kind 7 and its value 7.
        // The 0xFFFFFFFF set in the element's upper half is not written.
        EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 7, 0, 0, 0}));
    }
    {
        IBuffer b;
        RValue ref;
        ref.InitRef(0x01020304);
        ref.flags = 0;
        RValue_WriteToBuffer(&ref, &b);
        // After kind 15 come eight bytes: the id 0x01020304 in the low half and 0x7FF80000, the
        // top of a quiet NaN, in the high half.
        EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{15, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0xF8, 0x7F}));
    }
    {
        // Kinds without a payload write their kind word only.
        IBuffer b;
        RValue v = Kind(VALUE_UNDEFINED);
        RValue_WriteToBuffer(&v, &b);
        EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{5, 0, 0, 0}));
    }
}

TEST_F(ValueBufferTest, RoundTripsOfEveryKindInOneBuffer) {
    RValue boolean = Kind(VALUE_BOOL);
    // A boolean keeps its value as a double, so it is set through real.
    boolean.real = 1.0;
    RValue ref;
    ref.InitRef(123456);
    ref.flags = 0;
    int target = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The list favours values that are easily damaged: negative zero, NaN, an empty string,
    // 0xFFFFFFF9 (-7 as a signed 32-bit number), the lowest 64-bit integer and arrays nested
    // several levels deep, one of them empty.
    std::vector<RValue> values = {
        Num(-0.0),
        Num(nan),
        Num(6.02214076e23),
        boolean,
        Str(""),
        Str("h\xC3\xA9llo, world"),
        Kind(VALUE_INT32, 0x00000000FFFFFFF9ull),
        Kind(VALUE_INT64, 0x8000000000000000ull),
        Kind(VALUE_PTR, reinterpret_cast<uintptr_t>(&target)),
        ref,
        Kind(VALUE_UNDEFINED),
        Kind(VALUE_NULL),
        Kind(0x01000000u | VALUE_INT32, 5),  // the whole kind word is kept
        ArrayOf({Num(1), Str("a"), ArrayOf({Num(2), ArrayOf({Num(3)}), ArrayOf({})}), Kind(VALUE_UNDEFINED),
                 Kind(VALUE_INT64, 42)}),
    };
    IBuffer b;
    for (const RValue& v : values) ASSERT_TRUE(RValue_WriteToBuffer(&v, &b));
    b.Seek(eBuffer_SeekStart, 0);
    // The records have no separators, so a read that took too many or too few bytes would also
    // spoil the values after it.
    for (const RValue& v : values) {
        RValue back = Kind(VALUE_UNDEFINED);
        ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
        ExpectSameValue(v, back);
    }
    // Nothing left over shows that the reads consumed exactly what the writes produced.
    EXPECT_EQ(b.BytesLeft(), 0);
}

TEST_F(ValueBufferTest, StructsReadBackAsNullAndFlagsStay) {
    RValue s = Kind(VALUE_UNDEFINED);
    Struct_Create(&s);
    IBuffer b;
    RValue_WriteToBuffer(&s, &b);
    // The number after the struct shows that reading the struct stops at the right place.
    RValue n = Num(9);
    RValue_WriteToBuffer(&n, &b);
    b.Seek(eBuffer_SeekStart, 0);
    // The target starts with a stray payload and non-zero flags: the read must replace the first
    // with null and leave the second as it is.
    RValue back = Kind(VALUE_NUMBER, 0x1234);
    back.flags = 7;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    EXPECT_EQ(back.Kind(), VALUE_STRUCT);
    EXPECT_EQ(back.obj, nullptr);
    EXPECT_EQ(back.flags, 7u);
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    EXPECT_EQ(back.real, 9.0);
}

TEST_F(ValueBufferTest, NullStringRecordWritesTheBuffersNullString) {
    RValue s = Kind(VALUE_STRING);
    IBuffer b;
    RValue_WriteToBuffer(&s, &b);
    // After the kind word come the byte 4 and the terminator, so the record reads back as a
    // one-character string and not as null.
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 0, 0, 0, 4, 0}));
    b.Seek(eBuffer_SeekStart, 0);
    RValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    EXPECT_STREQ(back.AsString(), "\x04");
}

// An array value holding no array must not swallow the value after it.
TEST_F(ValueBufferTest, ArrayValueWithoutArrayReadsBackEmpty) {
    RValue empty = Kind(VALUE_ARRAY);
    RValue after = Num(5);
    IBuffer b;
    ASSERT_TRUE(RValue_WriteToBuffer(&empty, &b));
    ASSERT_TRUE(RValue_WriteToBuffer(&after, &b));
    b.Seek(eBuffer_SeekStart, 0);
    RValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b));
    ASSERT_EQ(back.Kind(), VALUE_ARRAY);
    // The value comes back with a real array of length 0, so the reader does not reproduce the
    // missing array.
    ASSERT_NE(back.arr, nullptr);
    EXPECT_EQ(back.arr->length, 0);
    RValue five;
    // If the writer left out the length, the reader would take the kind word of the 5 as the
    // array's length and this read would go wrong.
    ASSERT_TRUE(RValue_ReadFromBuffer(&five, &b));
    EXPECT_EQ(five.Kind(), VALUE_NUMBER);
    EXPECT_EQ(five.real, 5.0);
}

TEST_F(ValueBufferTest, ForgedLengthsFailWithoutAllocating) {
    // As signed 32-bit numbers these are the largest positive value, the lowest negative one and
    // -1. The 3 is only just too long: every element needs at least a 4-byte kind word, so three
    // need 12 bytes and only 8 follow.
    const uint32_t lengths[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 3};
    for (uint32_t length : lengths) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data;
        PutU32(&data, VALUE_ARRAY);
        PutU32(&data, length);
        PutU32(&data, VALUE_UNDEFINED);
        PutU32(&data, VALUE_UNDEFINED);  // room for two elements, not three
        IBuffer b;
        Fill(&b, data);
        // Measured after Fill so that the buffer's own memory is not counted.
        const int64_t heapBefore = MemoryManager::HeapBytes();
        RValue back;
        EXPECT_FALSE(RValue_ReadFromBuffer(&back, &b));
        // The margin leaves room for small allocations, but an array sized from the huge length
        // would go far beyond it.
        EXPECT_LT(MemoryManager::HeapBytes() - heapBefore, 4096);
    }
}

TEST_F(ValueBufferTest, EveryCutOfValidDataFails) {
    // The mix of a string, a nested array and payloads of 4 and 8 bytes makes the cuts fall inside
    // every part of a record: kind word, length, characters and number.
    RValue v = ArrayOf({Str("text"), ArrayOf({Num(1), Kind(VALUE_INT64, 2)}), Kind(VALUE_INT32, 3), Num(4)});
    IBuffer whole;
    ASSERT_TRUE(RValue_WriteToBuffer(&v, &whole));
    const std::vector<uint8_t> bytes = Bytes(whole);
    // The full size is left out because uncut data is valid and would be read successfully.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        IBuffer b;
        RValue copy = v;
        // The value is written anew and then shortened because Fill accepts only whole words,
        // while a cut can fall on any byte.
        RValue_WriteToBuffer(&copy, &b);
        b.Resize(static_cast<int32_t>(cut));
        b.Seek(eBuffer_SeekStart, 0);
        RValue back;
        EXPECT_FALSE(RValue_ReadFromBuffer(&back, &b));
        // Whatever was read is a valid value that can be copied and released.
        RValue again = back;
        (void)again;
    }
}

TEST_F(ValueBufferTest, NestingDepthIsCapped) {
    // Builds arrays of one element inside each other with undefined in the innermost. A depth of 2
    // gives five words: array, 1, array, 1, undefined.
    auto nested = [](int depth) {
        std::vector<uint8_t> data;
        for (int i = 0; i < depth; ++i) {
            PutU32(&data, VALUE_ARRAY);
            PutU32(&data, 1);
        }
        PutU32(&data, VALUE_UNDEFINED);
        return data;
    };
    {
        IBuffer b;
        Fill(&b, nested(VALUE_BUFFER_MAX_DEPTH));
        RValue back;
        EXPECT_TRUE(RValue_ReadFromBuffer(&back, &b));
        int depth = 0;
        // Follows the first element downwards and counts arrays until it meets the undefined.
        // Every array here has one element, so items[0] exists.
        for (const RValue* p = &back; p->Kind() == VALUE_ARRAY; p = &p->arr->items[0]) ++depth;
        EXPECT_EQ(depth, VALUE_BUFFER_MAX_DEPTH);
    }
    {
        IBuffer b;
        // One level more than the limit must fail, which together with the case above fixes the
        // exact boundary.
        Fill(&b, nested(VALUE_BUFFER_MAX_DEPTH + 1));
        RValue back;
        EXPECT_FALSE(RValue_ReadFromBuffer(&back, &b));
    }
    {
        IBuffer b;
        // Far past the limit, the read must give up early; recursing through all these levels
        // could exhaust the stack.
        Fill(&b, nested(100000));
        RValue back;
        EXPECT_FALSE(RValue_ReadFromBuffer(&back, &b));
    }
}

// An array that holds itself cannot be written out in full: where it recurs
// inside itself it is written as undefined and the write says so, however
// many elements hold it. The data still reads back, and writing what was read
// gives the same bytes.
TEST_F(ValueBufferTest, ArrayHoldingItselfIsWrittenAsUndefinedWhereItRecurs) {
    for (int selfReferences : {1, 2, 10}) {
        RValue a = ArrayOf(std::vector<RValue>(static_cast<size_t>(selfReferences) + 1, Num(1)));
        // Element 0 stays a plain number and the others refer to the array itself. With 10 such
        // elements, a writer that stopped only at some depth would branch tenfold at every level.
        for (int i = 1; i <= selfReferences; ++i) a.arr->items[i] = a;
        IBuffer b;
        // The false result reports that something was replaced, but the record is still complete
        // and readable.
        EXPECT_FALSE(RValue_WriteToBuffer(&a, &b)) << selfReferences;
        // Taken before the 8 is added, so the comparison at the end covers the array's bytes
        // alone.
        const size_t written = b.UsedSize();
        RValue after = Num(8);
        RValue_WriteToBuffer(&after, &b);
        b.Seek(eBuffer_SeekStart, 0);

        RValue back;
        ASSERT_TRUE(RValue_ReadFromBuffer(&back, &b)) << selfReferences;
        ASSERT_EQ(back.Kind(), VALUE_ARRAY);
        ASSERT_EQ(back.arr->length, selfReferences + 1);
        EXPECT_EQ(back.arr->items[0].real, 1.0);
        for (int i = 1; i <= selfReferences; ++i) EXPECT_EQ(back.arr->items[i].Kind(), VALUE_UNDEFINED) << i;
        RValue eight;
        ASSERT_TRUE(RValue_ReadFromBuffer(&eight, &b));
        EXPECT_EQ(eight.real, 8.0);

        IBuffer again;
        // What was read holds undefined in place of the cycle, so this write has nothing to
        // replace and returns true.
        EXPECT_TRUE(RValue_WriteToBuffer(&back, &again));
        EXPECT_EQ(Bytes(again), std::vector<uint8_t>(b.Data(), b.Data() + written)) << selfReferences;
        for (int i = 1; i <= selfReferences; ++i) a.arr->items[i] = Num(0);  // break the cycle
    }
}

// A cycle through another array ends the same way; an array that appears
// twice without holding itself is written out in full both times.
TEST_F(ValueBufferTest, CyclesThroughOtherArraysEndAndSharedArraysAreWrittenInFull) {
    RValue a = ArrayOf({Num(1), Num(0)});
    RValue b = ArrayOf({a, a});
    // Now a is [1, b] and b is [a, a]. Writing a goes into b, where both elements lead back to the
    // array being written, so the result is [1, [undefined, undefined]].
    a.arr->items[1] = b;
    IBuffer cyclic;
    EXPECT_FALSE(RValue_WriteToBuffer(&a, &cyclic));
    cyclic.Seek(eBuffer_SeekStart, 0);
    RValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &cyclic));
    ASSERT_EQ(back.arr->length, 2);
    const RValue& inner = back.arr->items[1];
    ASSERT_EQ(inner.Kind(), VALUE_ARRAY);
    ASSERT_EQ(inner.arr->length, 2);
    EXPECT_EQ(inner.arr->items[0].Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(inner.arr->items[1].Kind(), VALUE_UNDEFINED);
    // Overwriting the links takes the cycle apart before a and b go out of scope.
    a.arr->items[1] = Num(0);
    b.arr->items[0] = Num(0);
    b.arr->items[1] = Num(0);

    RValue shared = ArrayOf({Num(4), Num(5)});
    // The value is [[4, 5], [[4, 5]]] with one array in both places. The second use must not be
    // taken for a cycle, so the writer may only replace an array that it is still inside, not
    // every array it has met before.
    RValue twice = ArrayOf({shared, ArrayOf({shared})});
    IBuffer full;
    EXPECT_TRUE(RValue_WriteToBuffer(&twice, &full));
    full.Seek(eBuffer_SeekStart, 0);
    RValue read;
    ASSERT_TRUE(RValue_ReadFromBuffer(&read, &full));
    ASSERT_EQ(read.arr->length, 2);
    ASSERT_EQ(read.arr->items[0].Kind(), VALUE_ARRAY);
    EXPECT_EQ(read.arr->items[0].arr->items[1].real, 5.0);
    ASSERT_EQ(read.arr->items[1].arr->items[0].Kind(), VALUE_ARRAY);
    EXPECT_EQ(read.arr->items[1].arr->items[0].arr->items[0].real, 4.0);
}

TEST_F(ValueBufferTest, StringWithoutTerminatorFails) {
    std::vector<uint8_t> data;
    PutU32(&data, VALUE_STRING);
    // Four characters keep the data in whole words for Fill, and there is no zero byte before the
    // data ends.
    data.insert(data.end(), {'a', 'b', 'c', 'd'});
    IBuffer b;
    Fill(&b, data);
    RValue back;
    EXPECT_FALSE(RValue_ReadFromBuffer(&back, &b));
    // The failed read must leave undefined and not a string kind without valid text.
    EXPECT_EQ(back.Kind(), VALUE_UNDEFINED);
}

}  // namespace

}  // namespace ValueBuffer_test
