// CStream byte I/O, hex text, and zlib inflation.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Stream.h"

namespace Stream_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the whole capacity, not just the bytes before position, so comparisons also cover spare
// space. The check on capacity avoids forming a range from the null buffer of an empty stream.
Bytes Contents(const CStream& s) {
    return s.capacity > 0 ? Bytes(s.buffer, s.buffer + s.capacity) : Bytes();
}

TEST(CStream, ConstructionZeroFillsOwnedBuffer) {
    CStream s(5);
    EXPECT_EQ(s.external, 0);
    EXPECT_EQ(s.capacity, 5);
    EXPECT_EQ(s.position, 0);
    ASSERT_NE(s.buffer, nullptr);
    EXPECT_EQ(Contents(s), Bytes(5, 0));

    // Zero and negative sizes end in the same state: capacity 0 and no buffer.
    CStream empty(0);
    EXPECT_EQ(empty.capacity, 0);
    EXPECT_EQ(empty.buffer, nullptr);
    CStream negative(-4);
    EXPECT_EQ(negative.capacity, 0);
    EXPECT_EQ(negative.buffer, nullptr);
}

// The new capacity is the larger of twice the old one and the bytes needed. From 2, needing 3
// gives 4; needing 7 then gives 8; needing 47 then gives 47, since doubling reaches only 16.
TEST(CStream, WriteGrowsToTwiceCapacityOrWhatIsNeeded) {
    CStream s(2);
    const uint8_t three[] = {1, 2, 3};
    EXPECT_EQ(s.Write(three, 3), 3);
    EXPECT_EQ(s.capacity, 4);
    EXPECT_EQ(s.position, 3);
    s.WriteInteger(0x11223344);
    EXPECT_EQ(s.capacity, 8);
    EXPECT_EQ(s.position, 7);
    // The eighth byte lies beyond position and must be zero, which shows that grown space is
    // cleared.
    EXPECT_EQ(Contents(s), (Bytes{1, 2, 3, 0x44, 0x33, 0x22, 0x11, 0}));

    // A write larger than double the capacity grows to exactly what it needs.
    Bytes big(40, 0xAB);
    EXPECT_EQ(s.Write(big.data(), 40), 40);
    EXPECT_EQ(s.capacity, 47);
    EXPECT_EQ(s.position, 47);
}

TEST(CStream, WriteRefusesBadArgumentsAndOverflow) {
    CStream s(4);
    const uint8_t b[] = {9};
    EXPECT_EQ(s.Write(b, 0), 0);
    EXPECT_EQ(s.Write(b, -1), 0);
    EXPECT_EQ(s.Write(nullptr, 1), 0);
    EXPECT_EQ(s.position, 0);

    // position + n would overflow: nothing is written or allocated.
    s.Seek(std::numeric_limits<int64_t>::max() - 1, 0);
    EXPECT_EQ(s.Write(b, 4), 0);
    // The fixed-width writes meet the same limit: adding 4 or 8 to a position one below the
    // maximum cannot be represented, so position and capacity must both stay as they were.
    s.WriteInteger(1);
    s.WriteInt64(1);
    EXPECT_EQ(s.capacity, 4);
    EXPECT_EQ(s.position, std::numeric_limits<int64_t>::max() - 1);
}

TEST(CStream, WriteAfterSeekPastEndLeavesZeroGap) {
    CStream s(0);
    // Seeking alone allocates nothing. The write that follows needs 10 + 2 = 12 bytes, and the ten
    // skipped ones must read as zero.
    s.Seek(10, 0);
    const uint8_t b[] = {0xEE, 0xFF};
    EXPECT_EQ(s.Write(b, 2), 2);
    EXPECT_EQ(s.capacity, 12);
    Bytes expected(12, 0);
    expected[10] = 0xEE;
    expected[11] = 0xFF;
    EXPECT_EQ(Contents(s), expected);
}

TEST(CStream, ValuesAreLittleEndian) {
    CStream s(0);
    s.WriteInteger(-2);
    s.WriteInt64(0x0102030405060708LL);
    s.WriteReal(1.0);
    EXPECT_EQ(s.capacity, 24);  // 0 -> 4 -> max(8, 12) -> max(24, 20)
    // Compared up to position, 20, because the capacity of 24 includes four spare bytes. The real
    // 1.0 has the bit pattern 0x3FF0000000000000, so its F0 3F comes last.
    EXPECT_EQ(Bytes(s.buffer, s.buffer + s.position), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(CStream, RoundTripOfEveryValueKind) {
    // Starting at 3 bytes makes the very first integer outgrow the buffer, so growth is exercised
    // along with the values.
    CStream s(3);
    const int32_t ints[] = {0, 1, -1, INT32_MAX, INT32_MIN};
    const int64_t longs[] = {0, -1, INT64_MAX, INT64_MIN, 0x123456789ALL};
    const double reals[] = {0.0, -0.0, 3.25, -1e300, std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity()};
    const char* texts[] = {"hello", "", nullptr, "with\ttab and \xC3\xA9"};
    const uint8_t raw[] = {0, 255, 128, 7};
    for (int32_t v : ints) s.WriteInteger(v);
    for (int64_t v : longs) s.WriteInt64(v);
    for (double v : reals) s.WriteReal(v);
    s.WriteReal(std::nan(""));
    for (const char* t : texts) s.WriteString(t);
    EXPECT_EQ(s.Write(raw, 4), 4);
    const int64_t written = s.position;

    EXPECT_EQ(s.Seek(0, 0), 0);
    // The stream stores no type marks, so values must be read in exactly the order and kinds in
    // which they were written.
    for (int32_t v : ints) EXPECT_EQ(s.ReadInteger(), v);
    for (int64_t v : longs) EXPECT_EQ(s.ReadInt64(), v);
    for (double v : reals) {
        const double r = s.ReadReal();
        // Comparing the bytes tells -0.0 from 0.0, which == would treat as equal. NaN is checked
        // apart with isnan, since its bit pattern need not be preserved for this test.
        EXPECT_EQ(std::memcmp(&r, &v, sizeof r), 0) << v;
    }
    EXPECT_TRUE(std::isnan(s.ReadReal()));
    for (const char* t : texts) {
        char* r = s.ReadString();
        if (!t || !*t) {
            EXPECT_EQ(r, nullptr);  // length 0 reads back as null
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r, t);
        }
        // The text returned by ReadString belongs to the caller and is released with MemFree.
        MemFree(r);
    }
    uint8_t back[4] = {};
    EXPECT_EQ(s.ReadBytes(back, 4), 4);
    EXPECT_EQ(std::memcmp(back, raw, 4), 0);
    // Ending where the writes ended shows that each read consumed exactly the bytes its write
    // produced, including the length of the empty texts.
    EXPECT_EQ(s.position, written);
}

TEST(CStream, SeekOrigins) {
    struct Case {
        int64_t offset;
        int origin;
        int64_t expected;
    };
    // Each case starts at position 4 of 10 bytes. Origin 0 counts from the start, 1 from the
    // position and 2 from the capacity, so -2 from origin 2 gives 8. Other origins leave 4.
    // Results below zero become 0, results past the end are kept, as in 10 + 5 = 15, and a sum
    // that would overflow stops at the int64 maximum.
    const Case cases[] = {
        {3, 0, 3},  {0, 0, 0},   {2, 1, 6},   {-4, 1, 0},  {-2, 2, 8},  {0, 2, 10},
        {5, 2, 15}, {5, 3, 4},   {5, -1, 4},  {-20, 0, 0}, {-20, 1, 0}, {-11, 2, 0},
        {std::numeric_limits<int64_t>::max(), 1, std::numeric_limits<int64_t>::max()},
    };
    for (const Case& c : cases) {
        CStream s(10);
        s.position = 4;
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
        EXPECT_EQ(s.position, c.expected);
    }
}

TEST(CStream, ReadBytesClampsToWhatRemains) {
    CStream s(5);
    const uint8_t src[] = {10, 20, 30, 40, 50};
    s.Write(src, 5);
    s.Seek(3, 0);
    uint8_t dst[10];
    // The filler shows that bytes beyond the returned count are left alone.
    std::memset(dst, 0x77, sizeof dst);
    // From position 3 of 5 only two bytes remain, so a request for 10 gives 2.
    EXPECT_EQ(s.ReadBytes(dst, 10), 2);
    EXPECT_EQ(dst[0], 40);
    EXPECT_EQ(dst[1], 50);
    EXPECT_EQ(dst[2], 0x77);
    EXPECT_EQ(s.position, 5);
    EXPECT_EQ(s.ReadBytes(dst, 10), 0);
    s.Seek(0, 0);
    EXPECT_EQ(s.ReadBytes(nullptr, 3), 0);
    EXPECT_EQ(s.ReadBytes(dst, 0), 0);
    EXPECT_EQ(s.ReadBytes(dst, -5), 0);
    EXPECT_EQ(s.position, 0);
}

// Streams whose buffers are exactly their capacity, so a read past the end is
// caught by the address sanitizer.
class CStreamTail : public ::testing::Test {
protected:
    // Fills the buffer directly, which leaves position at 0. The bytes start at 0xA0 and are
    // nonzero for the sizes used here, so a zero result cannot come from the data.
    static std::unique_ptr<CStream> Filled(int64_t size) {
        auto s = std::make_unique<CStream>(size);
        for (int64_t i = 0; i < size; ++i) s->buffer[i] = static_cast<uint8_t>(0xA0 + i);
        return s;
    }
};

TEST_F(CStreamTail, ValueReadsAtOrPastEndGiveZeroAndKeepPosition) {
    auto s = Filled(8);
    s->Seek(0, 2);
    EXPECT_EQ(s->ReadInteger(), 0);
    EXPECT_EQ(s->ReadInt64(), 0);
    EXPECT_EQ(s->ReadReal(), 0.0);
    EXPECT_EQ(s->ReadString(), nullptr);
    EXPECT_EQ(s->position, 8);
    // Five past the end of 8 is 13. A failed read must not pull the position back to the end.
    s->Seek(5, 2);
    EXPECT_EQ(s->ReadInteger(), 0);
    EXPECT_EQ(s->position, 13);
}

TEST_F(CStreamTail, ShortTailGivesZeroAndMovesToEnd) {
    struct Case {
        int64_t size, start;
        int which;  // 0 int, 1 int64, 2 real, 3 string
    };
    // In each case some bytes remain, but fewer than the value needs. With size 6 and start 3, an
    // int finds 3 of its 4 bytes, gives 0 and leaves position at 6. The string cases fall short
    // within the 4-byte length itself.
    const Case cases[] = {
        {6, 3, 0}, {3, 0, 0}, {8, 1, 1}, {7, 0, 1}, {12, 5, 2}, {4, 1, 2}, {3, 0, 3}, {9, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " start " << c.start << " kind " << c.which);
        auto s = Filled(c.size);
        s->Seek(c.start, 0);
        switch (c.which) {
            case 0: EXPECT_EQ(s->ReadInteger(), 0); break;
            case 1: EXPECT_EQ(s->ReadInt64(), 0); break;
            case 2: EXPECT_EQ(s->ReadReal(), 0.0); break;
            default: EXPECT_EQ(s->ReadString(), nullptr); break;
        }
        EXPECT_EQ(s->position, c.size);
    }
}

TEST(CStream, ReadStringClampsDeclaredLengthToBytesPresent) {
    CStream s(0);
    s.WriteInteger(1000000000);  // far more than follows
    s.Write("hello", 5);
    // Sized from position, this stream holds 4 length bytes and 5 text bytes with nothing spare,
    // so the clamped length must be 5. Copying into the buffer directly leaves its position at 0,
    // ready to read.
    CStream exact(s.position);
    std::memcpy(exact.buffer, s.buffer, static_cast<size_t>(s.position));
    char* text = exact.ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(exact.position, 9);
    MemFree(text);

    // A declared length with nothing after it gives an empty text.
    CStream bare(0);
    bare.WriteInteger(7);
    bare.Seek(0, 0);
    text = bare.ReadString();
    // A nonzero declared length gives an allocated empty text here, while a declared length of 0
    // reads back as null.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(bare.position, 4);
    MemFree(text);
}

TEST(CStream, ReadStringWithNegativeLengthReadsNothing) {
    CStream s(0);
    s.WriteInteger(-5);
    s.Write("abcdefgh", 8);
    s.Seek(0, 0);
    EXPECT_EQ(s.ReadString(), nullptr);
    EXPECT_EQ(s.position, 4);  // only the length is consumed
    // The next read starts at the text itself: the bytes of abcd, lowest first, form 0x64636261.
    EXPECT_EQ(s.ReadInteger(), 0x64636261);
}

TEST(CStream, SetFromHexString) {
    struct Case {
        const char* text;
        Bytes expected;
    };
    // Digits are taken in pairs, either case, and conversion stops at the first pair that is not
    // valid, keeping the bytes before it.
    const Case cases[] = {
        {"0aF7zz", {0x0A, 0xF7}},
        {"00ffFF10", {0x00, 0xFF, 0xFF, 0x10}},
        {"abc", {0xAB}},   // the unpaired last digit is dropped
        {"1g23", {}},      // the first pair is not two digits
        {"zz", {}},
        {"deadbeef ", {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CStream s(3);
        // A nonzero position and an existing buffer show that the call replaces the old contents
        // and rewinds, even when no pair converts.
        s.position = 2;
        s.SetFromHexString(c.text);
        EXPECT_EQ(s.capacity, static_cast<int64_t>(c.expected.size()));
        EXPECT_EQ(s.position, 0);
        EXPECT_EQ(Contents(s), c.expected);
    }

    CStream keep(0);
    keep.Write("xy", 2);
    keep.SetFromHexString("");
    // A null text leaves contents and position alone, unlike a text without a valid first pair,
    // which empties the stream.
    keep.SetFromHexString(nullptr);
    EXPECT_EQ(keep.position, 2);
    EXPECT_EQ(Contents(keep), (Bytes{'x', 'y'}));
}

TEST(CStream, HexTextRoundTrip) {
    std::mt19937 rng(3);
    for (int n : {1, 2, 15, 256, 1001}) {
        SCOPED_TRACE(n);
        Bytes data(static_cast<size_t>(n));
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        CStream s(0);
        s.Write(data.data(), n);
        char* hex = s.ToHexString();
        ASSERT_NE(hex, nullptr);
        ASSERT_EQ(std::strlen(hex), static_cast<size_t>(2 * n));
        // The output must use uppercase digits only, although the parser accepts both cases.
        for (int i = 0; i < 2 * n; ++i) ASSERT_TRUE(std::isxdigit(hex[i]) && !std::islower(hex[i])) << hex[i];
        char expectFirst[3];
        std::snprintf(expectFirst, sizeof expectFirst, "%02X", data[0]);
        EXPECT_EQ(std::string(hex, 2), expectFirst);

        CStream back(0);
        back.SetFromHexString(hex);
        EXPECT_EQ(Contents(back), data);
        MemFree(hex);
    }
}

TEST(CStream, ToHexStringCoversBytesBeforePositionOnly) {
    CStream s(0);
    s.Write("\x01\xAB\x10", 3);
    // Position 2 selects two of the three bytes, giving four digits.
    s.Seek(2, 0);
    char* hex = s.ToHexString();
    ASSERT_NE(hex, nullptr);
    EXPECT_STREQ(hex, "01AB");
    MemFree(hex);

    s.Seek(0, 0);
    // With nothing before the position the result is null, so there is no text to free.
    EXPECT_EQ(s.ToHexString(), nullptr);

    // A position past the end converts only the bytes that exist.
    s.Seek(100, 0);
    hex = s.ToHexString();
    ASSERT_NE(hex, nullptr);
    EXPECT_STREQ(hex, "01AB10");
    MemFree(hex);
}

TEST(CStream, ExternalMemoryIsUsedInPlaceAndNeverGrown) {
    uint8_t memory[6] = {1, 2, 3, 4, 5, 6};
    {
        CStream s(memory, 6);
        EXPECT_EQ(s.external, 1);
        EXPECT_EQ(s.capacity, 6);
        EXPECT_EQ(s.ReadInteger(), 0x04030201);
        s.Seek(0, 0);
        s.WriteInteger(0x0D0C0B0A);
        // At position 4, three more bytes need 7 of the 6 available. The write is refused whole,
        // so the next one still starts at 4 and its two bytes fit exactly.
        EXPECT_EQ(s.Write("xyz", 3), 0);  // does not fit, and borrowed memory cannot grow
        EXPECT_EQ(s.Write("xy", 2), 2);
        EXPECT_EQ(s.buffer, memory);
        EXPECT_EQ(s.capacity, 6);
    }  // the destructor must not free the borrowed memory
    EXPECT_EQ(Bytes(memory, memory + 6), (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 'x', 'y'}));
}

// ---- zlib inflation ----

Bytes MakeData(size_t n, uint32_t seed) {
    // Mildly compressible: small symbols with runs, so large inputs still
    // compress to many input chunks.
    std::mt19937 rng(seed);
    Bytes data(n);
    // Values stay in 0 to 22, with 200 added at each index divisible by 97, so the largest is 222
    // and fits a byte.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>((rng() % 23) + (i % 97 == 0 ? 200 : 0));
    return data;
}

Bytes Compress(const Bytes& data, int level = 6) {
    // outLen goes in as the room available, the worst case for this size, and comes back as the
    // bytes really used, hence the resize.
    uLongf outLen = compressBound(static_cast<uLong>(data.size()));
    Bytes out(outLen);
    EXPECT_EQ(compress2(out.data(), &outLen, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(outLen);
    return out;
}

// Formats each message and keeps it as one entry, so tests can compare the exact lines and their
// order. Text longer than 255 characters is cut in the entry, while the returned count is still
// the full length.
class RecordingConsole : public tagIConsole {
public:
    int Output(const char* format, ...) override {
        char line[256];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        lines.emplace_back(line);
        return n;
    }
    std::vector<std::string> lines;
};

class Inflate : public ::testing::TestWithParam<size_t> {
protected:
    // DebugConsole is a global, so it is replaced only while the test runs. It must be restored in
    // TearDown because console_ is destroyed with the fixture and the pointer would then dangle.
    void SetUp() override {
        saved_ = DebugConsole;
        DebugConsole = &console_;
    }
    void TearDown() override { DebugConsole = saved_; }
    RecordingConsole console_;
    tagIConsole* saved_ = nullptr;
};

TEST_P(Inflate, ZInflateReproducesTheData) {
    const Bytes data = MakeData(GetParam(), 11);
    const Bytes packed = Compress(data);
    CStream in(0);
    in.Write(packed.data(), static_cast<int64_t>(packed.size()));
    // Writing left the position at the end, so the stream is rewound before its data is inflated.
    in.Seek(0, 0);
    CStream out(0);
    ASSERT_EQ(in.ZInflate(&out), 0);
    EXPECT_EQ(out.position, static_cast<int64_t>(data.size()));
    EXPECT_EQ(in.position, static_cast<int64_t>(packed.size()));
    ASSERT_GE(out.capacity, out.position);
    // Only data.size() bytes are compared, since the output may have spare capacity. Empty data is
    // skipped because the output may then have no buffer.
    EXPECT_TRUE(data.empty() || std::memcmp(out.buffer, data.data(), data.size()) == 0);
}

TEST_P(Inflate, LengthPrefixedBlocksFollowEachOther) {
    const Bytes a = MakeData(GetParam(), 1);
    // Half the parameter plus 3 keeps the second block nonempty even when the first holds no data.
    const Bytes b = MakeData(GetParam() / 2 + 3, 2);
    const Bytes pa = Compress(a), pb = Compress(b, 9);
    CStream src(0);
    src.WriteInteger(static_cast<int32_t>(pa.size()));
    src.Write(pa.data(), static_cast<int64_t>(pa.size()));
    src.WriteInteger(static_cast<int32_t>(pb.size()));
    src.Write(pb.data(), static_cast<int64_t>(pb.size()));
    // This marker directly after the second block shows that decompression consumes the declared
    // bytes and no more.
    src.WriteInteger(0x5A5A1234);
    src.Seek(0, 0);

    for (const Bytes* expected : {&a, &b}) {
        CStream* out = ZDecompressStream(&src);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->position, 0);
        // Contents covers the whole capacity, so the returned stream must be exactly as large as
        // the data, with no growth slack. The caller owns it and deletes it.
        EXPECT_EQ(Contents(*out), *expected);
        delete out;
    }
    // The 8 is two 4-byte lengths, one before each compressed block.
    EXPECT_EQ(src.position, static_cast<int64_t>(8 + pa.size() + pb.size()));
    EXPECT_EQ(src.ReadInteger(), 0x5A5A1234);

    // The logged number is the compressed length read from the prefix, not the inflated size.
    const std::vector<std::string> expectedLines = {
        "ZDecompressStream " + std::to_string(pa.size()) + "\n", "Done ZDecompressStream\n",
        "ZDecompressStream " + std::to_string(pb.size()) + "\n", "Done ZDecompressStream\n"};
    EXPECT_EQ(console_.lines, expectedLines);
}

TEST_P(Inflate, ZeroLengthTakesTheWholeBuffer) {
    const Bytes data = MakeData(GetParam(), 5);
    const Bytes packed = Compress(data);
    CStream src(0);
    src.Write(packed.data(), static_cast<int64_t>(packed.size()));  // position is now at the end
    ASSERT_EQ(src.position, src.capacity);
    // Reading the length at the end of the stream gives 0, and 0 selects the whole buffer from its
    // start, not from the current position.
    CStream* out = ZDecompressStream(&src);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Contents(*out), data);
    EXPECT_EQ(out->position, 0);
    EXPECT_EQ(src.position, src.capacity);
    EXPECT_EQ(Contents(src), packed);  // the source itself is untouched
    delete out;
    EXPECT_EQ(console_.lines, (std::vector<std::string>{"ZDecompressStream 0\n", "Done ZDecompressStream\n"}));
}

// The sizes cover no data, a single byte, and one below, at and one above 16384, then lengths that
// span several such blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, Inflate,
                         ::testing::Values(size_t{0}, size_t{1}, size_t{1000}, size_t{16383}, size_t{16384},
                                           size_t{16385}, size_t{3 * 16384 + 7}, size_t{400000}));

// Takes over the console swap from Inflate. Its tests use TEST_F and so have no parameter; they
// must not call GetParam.
class InflateFailure : public Inflate {};

// Builds a length followed by the payload, where the declared length may differ from the real one.
// The result starts at position 0 and is deleted by the caller.
CStream* Prefixed(const Bytes& payload, int32_t declared) {
    auto* s = new CStream(0);
    s->WriteInteger(declared);
    s->Write(payload.data(), static_cast<int64_t>(payload.size()));
    // Copy into a stream of exact size so any read past the end is caught.
    auto* exact = new CStream(s->position);
    std::memcpy(exact->buffer, s->buffer, static_cast<size_t>(s->position));
    delete s;
    return exact;
}

TEST_F(InflateFailure, CorruptAndTruncatedDataGiveNull) {
    const Bytes data = MakeData(70000, 8);
    const Bytes packed = Compress(data);
    // The cut at 16384 bytes below needs a longer packed input, and must drop part of it to count
    // as truncated.
    ASSERT_GT(packed.size(), 20000u);

    // XOR with a nonzero mask changes every byte in the chosen range, and XOR with 0 leaves the
    // others as they were.
    auto corrupted = [&packed](size_t from, size_t count, uint8_t mask) {
        Bytes b(packed.size());
        for (size_t i = 0; i < packed.size(); ++i)
            b[i] = static_cast<uint8_t>(packed[i] ^ (i >= from && i < from + count ? mask : 0));
        return b;
    };
    const Bytes badHeader = corrupted(0, 1, 0xFF);
    const Bytes badChecksum = corrupted(packed.size() - 2, 1, 0x01);  // inside the trailing Adler-32
    const Bytes badBody = corrupted(100, 40, 0x5C);
    Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    Bytes truncatedAtChunk(packed.begin(), packed.begin() + 16384);
    std::mt19937 rng(1);
    Bytes garbage(5000);
    for (auto& b : garbage) b = static_cast<uint8_t>(rng());

    for (const Bytes* payload : std::initializer_list<const Bytes*>{&badHeader, &badChecksum, &badBody, &truncated,
                                                                    &truncatedAtChunk, &garbage}) {
        // The declared length matches the payload, so the failure must come from the data and not
        // from the length check.
        CStream* src = Prefixed(*payload, static_cast<int32_t>(payload->size()));
        EXPECT_EQ(ZDecompressStream(src), nullptr) << "payload of " << payload->size();
        delete src;
    }
}

TEST_F(InflateFailure, DeclaredLengthBeyondTheEndOrNegativeGivesNull) {
    const Bytes packed = Compress(MakeData(5000, 9));
    // The first value is just one byte too long, the nearest miss. Zero is not listed because it
    // selects the whole buffer instead of declaring a length.
    for (int32_t declared : {static_cast<int32_t>(packed.size()) + 1, static_cast<int32_t>(packed.size()) + 100000,
                             INT32_MAX, -1, INT32_MIN}) {
        SCOPED_TRACE(declared);
        CStream* src = Prefixed(packed, declared);
        EXPECT_EQ(ZDecompressStream(src), nullptr);
        delete src;
    }
    // The exact length still works from the same layout.
    CStream* src = Prefixed(packed, static_cast<int32_t>(packed.size()));
    CStream* out = ZDecompressStream(src);
    ASSERT_NE(out, nullptr);
    // The same size and seed generate the same bytes again, so the original need not be kept.
    EXPECT_EQ(Contents(*out), MakeData(5000, 9));
    delete out;
    delete src;
}

TEST_F(InflateFailure, EmptyOrHeaderOnlySourcesGiveNull) {
    CStream empty(0);
    EXPECT_EQ(ZDecompressStream(&empty), nullptr);
    CStream zeros(4);  // length 0 at position 0: the whole buffer (four zero bytes) is not zlib data
    EXPECT_EQ(ZDecompressStream(&zeros), nullptr);
    EXPECT_EQ(ZDecompressStream(nullptr), nullptr);
}

TEST(ZInflate, ReturnCodes) {
    const Bytes data = MakeData(30000, 4);
    const Bytes packed = Compress(data);

    CStream out(0);
    // The last four bytes are the checksum, so dropping ten also removes six bytes before it. The
    // stream borrows cut, which must outlive it.
    Bytes cut(packed.begin(), packed.end() - 10);
    CStream truncated(cut.data(), static_cast<int64_t>(cut.size()));
    EXPECT_EQ(truncated.ZInflate(&out), Z_DATA_ERROR);

    Bytes corrupt = packed;
    // The two header bytes, read as one big-endian number, must be divisible by 31. At level 6
    // they are 0x789C, or 31 * 996; the change makes 0x78C6, which leaves a remainder of 11.
    corrupt[1] ^= 0x5A;  // header check fails
    CStream bad(corrupt.data(), static_cast<int64_t>(corrupt.size()));
    CStream out2(0);
    EXPECT_EQ(bad.ZInflate(&out2), Z_DATA_ERROR);

    // A destination over borrowed memory cannot grow.
    Bytes small(100);
    CStream fixed(small.data(), 100);
    CStream good(const_cast<uint8_t*>(packed.data()), static_cast<int64_t>(packed.size()));
    // The 30000 inflated bytes cannot fit in 100, and the refused write is reported as Z_ERRNO,
    // apart from the code for bad data.
    EXPECT_EQ(good.ZInflate(&fixed), Z_ERRNO);

    // Data compressed against a preset dictionary asks for it; that is a failure.
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 6), Z_OK);
    const char dict[] = "dictionary words";
    // The dictionary has to be set after deflateInit and before the first deflate call. Its length
    // leaves out the terminating zero.
    ASSERT_EQ(deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict), sizeof dict - 1), Z_OK);
    Bytes withDict(1000);
    zs.next_in = const_cast<Bytef*>(data.data());
    // 500 input bytes with 1000 bytes of output room let a single Z_FINISH call complete the
    // stream.
    zs.avail_in = 500;
    zs.next_out = withDict.data();
    zs.avail_out = static_cast<uInt>(withDict.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // total_out is the real compressed size, so the unused tail is removed before the stream is
    // built over this memory.
    withDict.resize(zs.total_out);
    deflateEnd(&zs);
    CStream needsDict(withDict.data(), static_cast<int64_t>(withDict.size()));
    CStream out3(0);
    // zlib's own inflate answers with Z_NEED_DICT, a positive code that is not an error there;
    // ZInflate must turn it into Z_DATA_ERROR.
    EXPECT_EQ(needsDict.ZInflate(&out3), Z_DATA_ERROR);

    // A missing destination has its own code, Z_STREAM_ERROR, whatever the state of the source.
    EXPECT_EQ(good.ZInflate(nullptr), Z_STREAM_ERROR);
}

}  // namespace

}  // namespace Stream_test
