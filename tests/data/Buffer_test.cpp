// Binary buffers: the value-type table (sizes, stored bytes, read kinds),
// alignment, the end behaviour of the five buffer kinds (fixed, grow, wrap,
// fast, vbuffer), seek bases, peek and poke, fills, copies, resizing, digests,
// base64, compression, and binary16 rounding against a reference computed
// here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/ErrorReport.h"
#include "data/Buffer.h"
#include "support/Values.h"

namespace Buffer_test {

namespace {

using testvalues::I32;
using testvalues::I64;
using testvalues::Num;
using testvalues::Str;

// Copies raw storage whatever the position and used size are, so the caller must keep from + n
// within the buffer's allocation.
std::vector<uint8_t> Bytes(const IBuffer& b, int32_t from, int32_t n) {
    return std::vector<uint8_t>(b.Data() + from, b.Data() + from + n);
}

class BufferTest : public ::testing::Test {
protected:
    // Many tests provoke failing reads and writes on purpose. TearDown resets both flags so that
    // neither the suppression nor a recorded error reaches the next test.
    void SetUp() override { Error_SetSuppressed(true); }
    void TearDown() override {
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
};

// ---- the value-type table ----

TEST_F(BufferTest, EveryTypeStoresItsBytesAndReadsBackItsKind) {
    struct Case {
        int type;
        RValue value;
        std::vector<uint8_t> stored;
        uint32_t readKind;
        double readBack;  // numeric payload of the read (for int kinds, the integer)
    };
    // Integers keep their low bytes, stored lowest first: 300 is 0x12C, so U8 stores 0x2C and
    // reads back 44. U32 reads back as int64 because 4294967295 does not fit an int32. A bool
    // stores 1 for 5.
    const Case cases[] = {
        {eBuffer_U8, Num(300), {0x2C}, VALUE_INT32, 44},
        {eBuffer_S8, Num(-2), {0xFE}, VALUE_INT32, -2},
        {eBuffer_U16, Num(65537), {0x01, 0x00}, VALUE_INT32, 1},
        {eBuffer_S16, Num(-2), {0xFE, 0xFF}, VALUE_INT32, -2},
        {eBuffer_U32, Num(4294967295.0), {0xFF, 0xFF, 0xFF, 0xFF}, VALUE_INT64, 4294967295.0},
        {eBuffer_S32, Num(-1), {0xFF, 0xFF, 0xFF, 0xFF}, VALUE_INT32, -1},
        {eBuffer_F16, Num(1.5), {0x00, 0x3E}, VALUE_NUMBER, 1.5},
        {eBuffer_F32, Num(0.5), {0x00, 0x00, 0x00, 0x3F}, VALUE_NUMBER, 0.5},
        {eBuffer_F64, Num(2.0), {0, 0, 0, 0, 0, 0, 0, 0x40}, VALUE_NUMBER, 2.0},
        {eBuffer_Bool, Num(5), {0x01}, VALUE_INT32, 1},
        {eBuffer_U64, I64(0x0102030405060708ll), {8, 7, 6, 5, 4, 3, 2, 1}, VALUE_INT64, double(0x0102030405060708ll)},
    };
    for (const Case& c : cases) {
        // Alignment 1 keeps padding out, so the position after a write equals the number of bytes
        // stored.
        Buffer_Standard b(16, eBuffer_Fixed, 1);
        ASSERT_EQ(b.Write(c.type, &c.value), 0) << c.type;
        EXPECT_EQ(b.Tell(), static_cast<int32_t>(c.stored.size())) << c.type;
        EXPECT_EQ(Buffer_TypeSize(c.type), static_cast<int32_t>(c.stored.size())) << c.type;
        EXPECT_EQ(Bytes(b, 0, static_cast<int32_t>(c.stored.size())), c.stored) << c.type;
        b.Seek(eBuffer_SeekStart, 0);
        RValue r;
        ASSERT_EQ(b.Read(c.type, &r), 0) << c.type;
        EXPECT_EQ(r.Kind(), c.readKind) << c.type;
        // The kind decides which payload field is valid. The 64-bit case is above 2^53, so this
        // comparison as doubles is rounded; the check of the stored bytes is the exact one.
        double got = r.Kind() == VALUE_INT32 ? r.i32 : r.Kind() == VALUE_INT64 ? double(r.i64) : r.real;
        EXPECT_EQ(got, c.readBack) << c.type;
    }
}

TEST_F(BufferTest, TextTypesStopAtZeroAndOnlyStringsStoreTheTerminator) {
    Buffer_Standard b(16, eBuffer_Fixed, 1);
    RValue hi = Str("hi"), yo = Str("yo");
    ASSERT_EQ(b.Write(eBuffer_String, &hi), 0);
    EXPECT_EQ(b.Tell(), 3);
    ASSERT_EQ(b.Write(eBuffer_Text, &yo), 0);
    EXPECT_EQ(b.Tell(), 5);
    // Byte 5 was never written. It is 0 because a new buffer starts zeroed, and that zero ends
    // "yo" for the read below.
    EXPECT_EQ(Bytes(b, 0, 6), (std::vector<uint8_t>{'h', 'i', 0, 'y', 'o', 0}));
    EXPECT_EQ(Buffer_TypeSize(eBuffer_String), 0);
    EXPECT_EQ(Buffer_TypeSize(eBuffer_Text), 0);
    b.Seek(eBuffer_SeekStart, 0);
    RValue r;
    ASSERT_EQ(b.Read(eBuffer_Text, &r), 0);
    EXPECT_STREQ(r.str->text, "hi");
    // Getting "yo" here proves that the text read also stepped over the zero after "hi"; otherwise
    // this read would stop at that zero at once.
    ASSERT_EQ(b.Read(eBuffer_String, &r), 0);
    EXPECT_STREQ(r.str->text, "yo");
    EXPECT_EQ(b.Tell(), 6);
    // Unknown codes.
    RValue v = Num(1);
    EXPECT_EQ(b.Write(14, &v), -1);
    b.Seek(eBuffer_SeekStart, 0);
    EXPECT_EQ(b.Read(0, &r), -1);
    // The failed read replaces the string that r still held with 0.
    EXPECT_EQ(r.real, 0.0);
}

TEST_F(BufferTest, AlignmentRoundsToAPowerOfTwoBelow512) {
    // The pairs follow one rule: take the request modulo 512, then round up to a power of two,
    // with 0 becoming 1. So 600 leaves 88 and gives 128, while 512 and 1024 leave 0 and give 1.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {100, 128}, {512, 1}, {513, 1},
                                         {600, 128}, {1024, 1}, {0, 1}};
    for (auto [requested, used] : cases) EXPECT_EQ(BufferAlignment(requested), used) << requested;
    Buffer_Standard b(8, eBuffer_Fixed, 64);
    // The storage address itself has to be aligned, not just the offsets within the buffer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % 64, 0u);
}

// ---- end behaviour ----

TEST_F(BufferTest, FixedBufferAlignsBeforeItFailsForWantOfRoom) {
    Buffer_Standard b(4, eBuffer_Fixed, 4);
    b.Seek(eBuffer_SeekStart, 1);
    RValue v = Num(1);
    // Without alignment the two bytes would fit at 1 and 2. Aligning moves the position to 4
    // first, where nothing is left, and the position stays there after the failure.
    EXPECT_EQ(b.Write(eBuffer_U16, &v), -2);
    EXPECT_EQ(b.Tell(), 4);
    // A vbuffer behaves the same.
    Buffer_Standard vb(4, eBuffer_VBuffer, 4);
    vb.Seek(eBuffer_SeekStart, 1);
    EXPECT_EQ(vb.Write(eBuffer_U16, &v), -2);
}

TEST_F(BufferTest, GrowBufferDoublesUntilTheWriteFits) {
    Buffer_Standard b(0, eBuffer_Grow, 1);
    RValue v = Num(7);
    ASSERT_EQ(b.Write(eBuffer_U32, &v), 0);
    EXPECT_EQ(b.Size(), 4);
    ASSERT_EQ(b.Write(eBuffer_U8, &v), 0);
    EXPECT_EQ(b.Size(), 8);
    // A write far past the end grows until it fits, not by one doubling only.
    b.Seek(eBuffer_SeekStart, 100);
    ASSERT_EQ(b.Write(eBuffer_F64, &v), 0);
    // The write ends at 100 + 8 = 108, so the size doubles from 8 through 16, 32 and 64 to 128.
    // The used size is the end of the write and includes the gap that was skipped.
    EXPECT_EQ(b.Size(), 128);
    EXPECT_EQ(b.UsedSize(), 108);
}

TEST_F(BufferTest, WrapBufferCarriesItsPhase) {
    // Size 6 is not a multiple of the alignment 4, so aligned places shift on every lap. The
    // second value ends at running offset 8, which is position 2 after subtracting 6; the phase
    // records that shift.
    Buffer_Standard b(6, eBuffer_Wrap, 4);
    RValue one = Num(0x11111111), two = Num(0x22222222);
    ASSERT_EQ(b.Write(eBuffer_U32, &one), 0);
    ASSERT_EQ(b.Write(eBuffer_U32, &two), 0);
    // The second value's last two bytes wrapped to 0 and 1.
    EXPECT_EQ(Bytes(b, 0, 6), (std::vector<uint8_t>{0x22, 0x22, 0x11, 0x11, 0x22, 0x22}));
    EXPECT_EQ(b.WrapPhase(), 2);
    EXPECT_EQ(b.Tell(), 2);
    RValue three = Num(0x33);
    ASSERT_EQ(b.Write(eBuffer_U8, &three), 0);
    // Judged by position alone, 2 would be rounded up to 4 and the byte would land there.
    EXPECT_EQ(b.Data()[2], 0x33);  // 2 + phase 2 is aligned
    // A wrap buffer of size 0 neither loops nor writes.
    Buffer_Standard empty(0, eBuffer_Wrap, 1);
    EXPECT_EQ(empty.Write(eBuffer_U8, &three), -2);
    RValue r;
    // The failure codes differ by direction: -2 from the write, -1 from the read.
    EXPECT_EQ(empty.Read(eBuffer_U8, &r), -1);
}

// A one-byte write (codes 1 and 2) that fills a wrap buffer leaves the
// position at the size; the next write wraps before it stores. Every other
// write wraps as soon as the position reaches the size. The used size is the
// high-water mark of the bytes written, also when the position has wrapped.
TEST_F(BufferTest, WrapBufferPositionAndUsedSizeAtTheEnd) {
    struct Write {
        int type;
        double value;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        int32_t tell;
        int32_t used;
        const char* base64;
    };
    // In the case across the end, 0x0504 starts at position 3: its low byte 04 goes there and 05
    // wraps to 0. That leaves 5, 2, 3, 4 with the position at 1 and the used size still 4.
    const Case cases[] = {
        {"two bytes", {{eBuffer_U8, 1}, {eBuffer_U8, 2}}, 2, 2, "AQI="},
        {"four bytes fill it", {{eBuffer_U8, 1}, {eBuffer_U8, 2}, {eBuffer_U8, 3}, {eBuffer_U8, 4}}, 4, 4, "AQIDBA=="},
        {"a fifth byte wraps first",
         {{eBuffer_U8, 1}, {eBuffer_U8, 2}, {eBuffer_U8, 3}, {eBuffer_U8, 4}, {eBuffer_U8, 9}},
         1,
         4,
         "CQIDBA=="},
        {"signed bytes alike", {{eBuffer_S8, 1}, {eBuffer_S8, 2}, {eBuffer_S8, 3}, {eBuffer_S8, -4}}, 4, 4, "AQID/A=="},
        {"a 16-bit value after a full buffer wraps first",
         {{eBuffer_U8, 1}, {eBuffer_U8, 2}, {eBuffer_U8, 3}, {eBuffer_U8, 4}, {eBuffer_U16, 0x0605}},
         2,
         4,
         "BQYDBA=="},
        {"a 32-bit value fills it", {{eBuffer_U32, 0x04030201}}, 0, 4, "AQIDBA=="},
        {"two 16-bit values fill it", {{eBuffer_U16, 0x0201}, {eBuffer_U16, 0x0403}}, 0, 4, "AQIDBA=="},
        {"a 16-bit value across the end", {{eBuffer_U8, 1}, {eBuffer_U8, 2}, {eBuffer_U8, 3}, {eBuffer_U16, 0x0504}},
         1,
         4,
         "BQIDBA=="},
        {"a bool at the end wraps at once", {{eBuffer_U8, 1}, {eBuffer_U8, 2}, {eBuffer_U8, 3}, {eBuffer_Bool, 1}},
         0,
         4,
         "AQIDAQ=="},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(4, eBuffer_Wrap, 1);
        for (const Write& w : c.writes) {
            RValue v = Num(w.value);
            ASSERT_EQ(b.Write(w.type, &v), 0) << c.what;
        }
        EXPECT_EQ(b.Tell(), c.tell) << c.what;
        EXPECT_EQ(b.UsedSize(), c.used) << c.what;
        RValue r;
        // Length -1 stops at the used size here: the case with two bytes encodes two bytes, not
        // the whole four-byte buffer.
        b.Base64Encode(&r, 0, -1);
        ASSERT_EQ(r.Kind(), VALUE_STRING) << c.what;
        EXPECT_STREQ(r.str->text, c.base64) << c.what;
    }
}

TEST_F(BufferTest, ReadingPastTheEndGivesMinusThree) {
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    b.Seek(eBuffer_SeekStart, 3);
    RValue r;
    // A U16 at position 3 needs bytes 3 and 4, but the last byte is 3. Read reports failure and
    // also overwrites the result with -3, whereas Peek leaves the caller's value as it was.
    EXPECT_EQ(b.Read(eBuffer_U16, &r), -1);
    EXPECT_EQ(r.real, -3.0);
    RValue untouched = Num(42);
    b.Peek(3, eBuffer_U16, &untouched);
    EXPECT_EQ(untouched.real, 42.0);
}

TEST_F(BufferTest, FastBufferTakesBytesOnly) {
    Buffer_Fast b(2, eBuffer_Fast, 8);
    RValue v = Num(0x1FF);
    EXPECT_EQ(b.Write(eBuffer_U16, &v), -4);
    // Only the low byte of 0x1FF is kept, hence 255 below. The two writes land side by side
    // despite the alignment of 8; rounding the position up would put the second one outside the
    // buffer.
    EXPECT_EQ(b.Write(eBuffer_U8, &v), 0);
    EXPECT_EQ(b.Write(eBuffer_U8, &v), 0);
    EXPECT_EQ(b.Write(eBuffer_U8, &v), -2);
    EXPECT_EQ(b.UsedSize(), 2);
    b.Seek(eBuffer_SeekStart, 0);
    RValue r;
    ASSERT_EQ(b.Read(eBuffer_U8, &r), 0);
    // A standard buffer reads U8 as an int32, but a fast buffer gives a plain number.
    EXPECT_EQ(r.Kind(), VALUE_NUMBER);
    EXPECT_EQ(r.real, 255.0);
    b.Seek(eBuffer_SeekStart, 2);
    // The end is reported differently from a standard buffer too: -2 with a result of 0, not -1
    // with -3.
    EXPECT_EQ(b.Read(eBuffer_U8, &r), -2);
    EXPECT_EQ(r.real, 0.0);
}

// ---- seek, peek, poke ----

TEST_F(BufferTest, SeekBases) {
    struct Case {
        int type;
        int32_t size, start, base, offset, expected;
    };
    // An end seek subtracts its offset, so 4 - 1 gives 3 and 4 - 10 is held at 0. A wrap buffer
    // folds the sum into its size instead: 2 + 3 = 5 becomes 1, and 1 - 3 = -2 becomes 2.
    const Case cases[] = {
        {eBuffer_Fixed, 4, 0, eBuffer_SeekEnd, 10, 0},
        {eBuffer_Fixed, 4, 0, eBuffer_SeekEnd, 1, 3},
        {eBuffer_Fixed, 4, 0, eBuffer_SeekStart, -5, 0},
        {eBuffer_Fixed, 4, 2, eBuffer_SeekRelative, 10, 12},  // may lie beyond the size
        {eBuffer_Fixed, 4, 2, eBuffer_SeekRelative, -10, 0},
        {eBuffer_Wrap, 4, 2, eBuffer_SeekRelative, 3, 1},
        {eBuffer_Wrap, 4, 1, eBuffer_SeekRelative, -3, 2},
        {eBuffer_Fixed, 4, 2, 7, 1, 2},  // unknown base changes nothing
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, c.type, 1);
        b.Seek(eBuffer_SeekStart, c.start);
        EXPECT_EQ(b.Seek(c.base, c.offset), c.expected) << c.type << " " << c.base << " " << c.offset;
    }
    // Past the end of a fixed buffer, the next typed write fails.
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    b.Seek(eBuffer_SeekRelative, 8);
    RValue v = Num(1);
    EXPECT_EQ(b.Write(eBuffer_U8, &v), -2);
}

TEST_F(BufferTest, PeekAndPokeNeitherMoveNorAlign) {
    Buffer_Standard b(8, eBuffer_Fixed, 4);
    RValue v = Num(0xABCD);
    // Offset 1 is used as given in spite of the alignment 4. The value fills bytes 1 and 2, which
    // raises the used size to 3 while the position stays at 0.
    b.Poke(1, eBuffer_U16, &v);
    EXPECT_EQ(b.Tell(), 0);
    EXPECT_EQ(b.UsedSize(), 3);
    RValue r;
    b.Peek(1, eBuffer_U16, &r);
    EXPECT_EQ(r.i32, 0xABCD);
    // Out of range does nothing.
    b.Poke(7, eBuffer_U16, &v);
    b.Poke(-1, eBuffer_U8, &v);
    EXPECT_EQ(b.UsedSize(), 3);
    // A wrap buffer reduces the offset and wraps the bytes.
    Buffer_Standard w(4, eBuffer_Wrap, 1);
    RValue word = Num(0x04030201);
    // Offset 7 becomes 3 modulo 4, so the low byte 1 goes to position 3 and 2, 3, 4 follow from
    // position 0.
    w.Poke(7, eBuffer_U32, &word);
    EXPECT_EQ(Bytes(w, 0, 4), (std::vector<uint8_t>{2, 3, 4, 1}));
}

// ---- fill, copy, resize ----

TEST_F(BufferTest, FillWritesWholeValuesAndZeroesTheGaps) {
    Buffer_Standard b(12, eBuffer_Fixed, 1);
    // The 0xEE background tells bytes that Fill sets to zero from bytes it never touches.
    std::memset(b.Data(), 0xEE, 12);
    RValue v = Num(0x01020304);
    // Two whole values fill bytes 0 to 7. A third would need 12 bytes and only 10 are to be
    // filled, so bytes 8 and 9 become zero, and 10 and 11 keep the background.
    b.Fill(0, 10, eBuffer_U32, &v, -1, true);
    EXPECT_EQ(Bytes(b, 0, 12), (std::vector<uint8_t>{4, 3, 2, 1, 4, 3, 2, 1, 0, 0, 0xEE, 0xEE}));
    EXPECT_EQ(b.UsedSize(), 10);
    // With alignment 4, a two-byte value sits at each multiple of 4.
    Buffer_Standard a(8, eBuffer_Fixed, 4);
    std::memset(a.Data(), 0xEE, 8);
    RValue h = Num(0x0102);
    // Size -1 runs to the end of the buffer. Each value takes two bytes, and the two up to the
    // next multiple of 4 are zeroed.
    a.Fill(0, -1, eBuffer_U16, &h, -1, true);
    EXPECT_EQ(Bytes(a, 0, 8), (std::vector<uint8_t>{2, 1, 0, 0, 2, 1, 0, 0}));
}

TEST_F(BufferTest, CopiesFollowGrowAndWrapRules) {
    Buffer_Standard src(4, eBuffer_Fixed, 1);
    for (int i = 0; i < 4; ++i) src.Data()[i] = static_cast<uint8_t>(i + 1);
    // Bytes stored through Data() leave the used size unchanged, so it is raised by hand.
    src.RaiseUsedSize(4);
    Buffer_Standard grow(0, eBuffer_Grow, 1);
    src.CopyTo(0, -1, &grow, 2);
    // A copy grows the target to exactly offset 2 + 4 bytes = 6, unlike a typed write, which
    // doubles the size.
    EXPECT_EQ(grow.Size(), 6);
    EXPECT_EQ(Bytes(grow, 2, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    Buffer_Standard wrap(3, eBuffer_Wrap, 1);
    src.CopyTo(0, 4, &wrap, 2);
    EXPECT_EQ(Bytes(wrap, 0, 3), (std::vector<uint8_t>{2, 3, 4}));  // 1 at 2, then 2, 3, 4 wrapped
    Buffer_Standard fixed(3, eBuffer_Fixed, 1);
    // Cut at both ends: from source offset 1 only 2, 3, 4 remain, and the target has room for two
    // bytes after its offset 1.
    src.CopyTo(1, 4, &fixed, 1);
    EXPECT_EQ(Bytes(fixed, 0, 3), (std::vector<uint8_t>{0, 2, 3}));
    // Target offset 3 is already the end of the three-byte fixed buffer, so nothing can be copied.
    EXPECT_EQ(Buffer_CopyFromMemory(&fixed, src.Data(), 4, 0, 2, 3, false, false, false), -1);
}

TEST_F(BufferTest, ResizeKeepsTheBytesAndResetsAPositionOutside) {
    Buffer_Standard b(8, eBuffer_Fixed, 1);
    RValue v = Num(0x01020304);
    b.Write(eBuffer_U32, &v);
    b.Write(eBuffer_U32, &v);
    EXPECT_EQ(b.Resize(2), 2);
    // The position was 8 after the two writes, outside the new size, so it goes back to 0 and not
    // to the new end.
    EXPECT_EQ(b.Tell(), 0);
    EXPECT_EQ(Bytes(b, 0, 2), (std::vector<uint8_t>{4, 3}));
    b.Resize(4);
    // Growing again does not bring back the cut bytes; the added ones are zero.
    EXPECT_EQ(Bytes(b, 0, 4), (std::vector<uint8_t>{4, 3, 0, 0}));
}

// ---- digests, base64, compression ----

TEST_F(BufferTest, DigestsOfRanges) {
    Buffer_Standard b(3, eBuffer_Fixed, 1);
    std::memcpy(b.Data(), "abc", 3);
    RValue r;
    // The used size was never raised after the memcpy, yet all three bytes are digested, so -1
    // means up to the size here, unlike in Base64Encode.
    b.CRC32(&r, 0, -1);
    EXPECT_EQ(r.real, 3403398717.0);
    b.MD5(&r, 0, -1);
    EXPECT_STREQ(r.str->text, "900150983cd24fb0d6963f7d28e17f72");
    b.SHA1(&r, 0, -1);
    EXPECT_STREQ(r.str->text, "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A range of length 0 still gives a result, the digest of no data. An empty buffer, below,
    // leaves the caller's value untouched instead.
    b.MD5(&r, 1, 0);
    EXPECT_STREQ(r.str->text, "d41d8cd98f00b204e9800998ecf8427e");
    Buffer_Standard none(0, eBuffer_Fixed, 1);
    RValue kept = Num(5);
    none.MD5(&kept, 0, -1);
    EXPECT_EQ(kept.real, 5.0);
    // A wrap range runs on from the end to the start.
    Buffer_Standard w(3, eBuffer_Wrap, 1);
    std::memcpy(w.Data(), "cab", 3);
    // Starting at 1, the range reads "a" and "b", then wraps to the "c" at 0, so the digest equals
    // that of "abc".
    w.MD5(&r, 1, 3);
    EXPECT_STREQ(r.str->text, "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(BufferTest, Base64RoundTrip) {
    // The lengths run through every padding form: one leftover byte gives two equals signs, two
    // give one, and three give none.
    const char* cases[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
    for (auto& c : cases) {
        size_t n = std::strlen(c[0]);
        Buffer_Standard b(static_cast<int32_t>(n), eBuffer_Fixed, 1);
        std::memcpy(b.Data(), c[0], n);
        // Base64Encode with -1 covers only the used size, which the memcpy did not change.
        b.RaiseUsedSize(static_cast<int32_t>(n));
        RValue r;
        b.Base64Encode(&r, 0, -1);
        EXPECT_STREQ(r.str->text, c[1]);
        if (n == 0) continue;
        Buffer_Standard d(0, eBuffer_Grow, 1);
        ASSERT_TRUE(d.Base64Decode(c[1], 0, -1));
        EXPECT_EQ(d.UsedSize(), static_cast<int32_t>(n));
        EXPECT_EQ(std::memcmp(d.Data(), c[0], n), 0);
    }
    Buffer_Standard d(0, eBuffer_Grow, 1);
    // Invalid text and a null pointer both give false, not an empty success.
    EXPECT_FALSE(d.Base64Decode("!!", 0, -1));
    EXPECT_FALSE(d.Base64Decode(nullptr, 0, -1));
}

TEST_F(BufferTest, CompressAndDecompressRoundTrip) {
    Buffer_Standard b(0, eBuffer_Grow, 1);
    for (int i = 0; i < 10000; ++i) {
        RValue v = Num(i % 97);
        b.Write(eBuffer_U8, &v);
    }
    int32_t length = 0;
    uint8_t* packed = b.Compress(0, -1, &length);
    ASSERT_NE(packed, nullptr);
    // zlib reads the stream back.
    std::vector<uint8_t> out(10000);
    // uncompress reads this as the room available and overwrites it with the decoded length, so it
    // has to be set before the call. The 10000 that comes back shows that Compress covered the
    // used size, not the larger size the buffer may have grown to.
    uLongf outLength = out.size();
    ASSERT_EQ(uncompress(out.data(), &outLength, packed, static_cast<uLong>(length)), Z_OK);
    ASSERT_EQ(outLength, 10000u);
    EXPECT_EQ(std::memcmp(out.data(), b.Data(), 10000), 0);
    // The buffer is built on the packed block itself, with true as the last argument, and the test
    // does not free that block. The block from Decompress, in contrast, is released here with
    // MemFree.
    Buffer_Standard z(packed, length, eBuffer_Fixed, 1, true);
    z.RaiseUsedSize(length);
    int32_t back = 0;
    uint8_t* inflated = z.Decompress(&back);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(back, 10000);
    EXPECT_EQ(std::memcmp(inflated, b.Data(), 10000), 0);
    MemFree(inflated);
    // A cut stream fails and gives nothing.
    Buffer_Standard cut(length / 2, eBuffer_Fixed, 1);
    std::memcpy(cut.Data(), z.Data(), static_cast<size_t>(length / 2));
    cut.RaiseUsedSize(length / 2);
    EXPECT_EQ(cut.Decompress(&back), nullptr);
    // The variable still held 10000 from the successful call, so the 0 shows that a failure writes
    // the length too.
    EXPECT_EQ(back, 0);
}

// ---- binary16 ----

// The rule, computed independently: the double rounded to binary32, then to
// the nearest half with ties away from zero in the normal range, infinity
// from 65520 up, subnormals truncated towards zero.
double ReferenceHalf(double x) {
    float f = static_cast<float>(x);
    if (std::isnan(f)) return f;
    double a = std::fabs(static_cast<double>(f));
    double sign = std::signbit(f) ? -1.0 : 1.0;
    // 65520 lies halfway between the largest finite half, 65504, and 65536, so rounding ties away
    // from zero already reaches infinity there.
    if (a >= 65520.0) return sign * INFINITY;
    if (a >= std::ldexp(1.0, -14)) {
        int e = std::ilogb(a);
        // A normal half has ten fraction bits, so neighbours near 2^e are 2^(e-10) apart. For 1 +
        // 2^-11, k is 1024 with exactly half a step left, which rounds up to 1025 steps, or
        // 0x3C01. If k reaches 2048, the product is simply the next power of two.
        double ulp = std::ldexp(1.0, e - 10);
        double k = std::floor(a / ulp);
        if (a - k * ulp >= ulp / 2) k += 1;
        return sign * k * ulp;
    }
    double ulp = std::ldexp(1.0, -24);
    // Subnormals are multiples of 2^-24 and are cut, not rounded. Multiplying by the sign keeps a
    // negative zero when nothing is left.
    return sign * std::floor(a / ulp) * ulp;
}

double DecodeHalf(uint16_t h) {
    double sign = (h & 0x8000) ? -1.0 : 1.0;
    int e = (h >> 10) & 31;
    int m = h & 1023;
    if (e == 31) return m ? NAN : sign * INFINITY;
    if (e == 0) return sign * std::ldexp(m, -24);
    // The hidden bit adds 1024, and 25 is the bias 15 plus the ten fraction bits. For 0x3E00, e is
    // 15 and m is 512, so 1536 * 2^-10 gives 1.5.
    return sign * std::ldexp(1024 + m, e - 25);
}

TEST_F(BufferTest, HalfRoundingMatchesTheReference) {
    // The two values at 2^-11 beyond 1 and -1 are exact ties; rounding to even would give 0x3C00
    // and 0xBC00 instead. NaN is checked by its bits here because it never compares equal in the
    // loops below.
    const struct {
        double in;
        uint16_t bits;
    } fixed[] = {{65520.0, 0x7C00}, {70000.0, 0x7C00}, {65504.0, 0x7BFF}, {1e-10, 0x0000},
                 {1.0 + std::ldexp(1.0, -11), 0x3C01}, {-1.0 - std::ldexp(1.0, -11), 0xBC01}, {-0.0, 0x8000},
                 {NAN, 0x7E00}, {-INFINITY, 0xFC00}, {std::ldexp(1.0, -24), 0x0001}};
    for (const auto& c : fixed) EXPECT_EQ(Buffer_FloatToHalf(c.in), c.bits) << c.in;

    std::mt19937_64 rng(12345);
    // Drawing the exponent evenly gives small magnitudes as many samples as large ones. The range
    // runs from below 2^-24, where the result is zero, through subnormals and normals to beyond
    // 65520, where it is infinity.
    std::uniform_real_distribution<double> exponent(-27.0, 17.0);
    for (int i = 0; i < 200000; ++i) {
        double x = std::exp2(exponent(rng)) * ((rng() & 1) ? -1.0 : 1.0);
        uint16_t h = Buffer_FloatToHalf(x);
        double want = ReferenceHalf(x);
        double got = DecodeHalf(h);
        ASSERT_EQ(got, want) << x;
        // Zero and negative zero compare equal, so a lost sign would go unnoticed without this
        // check.
        ASSERT_EQ(std::signbit(got), std::signbit(want)) << x;
    }
    // Every half converts to float and back unchanged.
    for (uint32_t h = 0; h < 65536; ++h) {
        if (((h >> 10) & 31) == 31 && (h & 1023)) continue;  // NaNs
        float f = Buffer_HalfToFloat(static_cast<uint16_t>(h));
        ASSERT_EQ(static_cast<double>(f), DecodeHalf(static_cast<uint16_t>(h))) << h;
        ASSERT_EQ(Buffer_FloatToHalf(f), h) << h;
    }
}

}  // namespace

}  // namespace Buffer_test
