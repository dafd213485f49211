// The buffer builtins called by name: the index table (first index 0, growth
// to 64 entries, reuse), index errors, deletion refused while in use, reads
// past the end, used sizes, copies, save and load (whole and in part, save
// area first), base64, digests and compression into new buffers.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FileFixture.h"

namespace BufferBuiltins_test {

namespace {

using testvalues::Kind;
using testvalues::Num;
using testvalues::Str;

class BufferBuiltinsTest : public FileTest {
protected:
    // Goes through the builtin rather than the Buffer API, so the result is an index into the
    // shared table, or -1 when creation is refused.
    int Create(int size, int type, int alignment = 1) {
        return static_cast<int>(N(Call("buffer_create", {Num(size), Num(type), Num(alignment)})));
    }
};

TEST_F(BufferBuiltinsTest, IndicesGrowAndAreReused) {
    std::vector<int> ids;
    for (int i = 0; i < 33; ++i) ids.push_back(Create(4, eBuffer_Fixed));
    // Exact indices are expected, so the table must be empty when this test starts; one leftover
    // buffer would shift them all.
    for (int i = 0; i < 33; ++i) EXPECT_EQ(ids[i], i);
    int32_t last = 0, capacity = 0;
    EXPECT_EQ(Buffer_Count(&last, &capacity), 33);
    // Indices 0 to 32 are live here, so the 64 is the number of slots and the last index is one
    // less than the count.
    EXPECT_EQ(capacity, 64);
    EXPECT_EQ(last, 32);
    Call("buffer_delete", {Num(5)});
    EXPECT_EQ(Create(4, eBuffer_Grow), 5);
    // An unknown type raises and keeps no slot reserved.
    EXPECT_EQ(N(Call("buffer_create", {Num(16), Num(9), Num(4)})), -1);
    EXPECT_EQ(RaisedError(),
              "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
              "buffer_vbuffer");
    // Indices 0 to 32 are all live again after the failed create, so deleting 7 opens a single
    // hole there, which the next create has to fill.
    Call("buffer_delete", {Num(7)});
    EXPECT_EQ(Create(4, eBuffer_Grow), 7);
}

TEST_F(BufferBuiltinsTest, ArgumentAndIndexErrors) {
    // A live buffer lets the cases with one good index get past that check: with b as the source,
    // buffer_copy goes on to reject destination 30.
    const int b = Create(8, eBuffer_Fixed);
    const struct {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {"buffer_create", {Num(-1), Num(0), Num(1)}, "buffer_create: Illegal size -1"},
        {"buffer_create", {Num(4), Num(0), Num(0)}, "buffer_create: Illegal alignment size 0"},
        {"buffer_create", {Num(4), Num(0), Num(1025)}, "buffer_create: Illegal alignment size 1025"},
        {"buffer_write", {Num(40), Num(1), Num(1)}, "Illegal Buffer Index 40"},
        {"buffer_tell", {Num(-1)}, "Illegal Buffer Index -1"},
        {"buffer_set_used_size", {Num(b), Num(-2)}, "Illegal size passed to buffer_set_used_size -2"},
        {"buffer_copy", {Num(30), Num(0), Num(1), Num(b), Num(0)}, "Illegal Source Buffer Index 30"},
        {"buffer_copy", {Num(b), Num(0), Num(1), Num(30), Num(0)}, "Illegal Destination Buffer Index 30"},
        {"buffer_copy", {Num(b), Num(0), Num(1), Num(b), Num(0)}, "Source and Destination buffers can't be the same"},
        {"buffer_compress", {Num(30), Num(0), Num(-1)}, "Error in buffer_compress(): Illegal Buffer Index"},
        {"buffer_decompress", {Num(30)}, "Error in buffer_decompress(): Illegal Buffer Index"},
        {"buffer_get_surface", {Num(b), Num(999), Num(0)}, "surface does not exist 999"},
    };
    // The message is read straight after each call, so it belongs to that builtin alone; the check
    // after the loop shows that the last one does not linger.
    for (const auto& c : cases) {
        CallArgs(c.builtin, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.builtin;
    }
    // These never raise.
    Call("buffer_delete", {Num(20)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(N(Call("buffer_get_type", {Num(20)})), -1);
    EXPECT_EQ(N(Call("buffer_get_alignment", {Str("x")})), -1);
    // The kind is checked as well as the value, because a plain number 0 would also pass the
    // comparison with 0.0.
    RValue exists = Call("buffer_exists", {Kind(VALUE_UNDEFINED)});
    EXPECT_EQ(exists.Kind(), VALUE_BOOL);
    EXPECT_EQ(exists.real, 0.0);
    EXPECT_EQ(Call("buffer_exists", {Num(b)}).real, 1.0);
    // A string holding the index in digits is accepted like the number itself, while text that is
    // no number simply gives false.
    EXPECT_EQ(Call("buffer_exists", {Str(std::to_string(b).c_str())}).real, 1.0);
    EXPECT_EQ(Call("buffer_exists", {Str("not a number")}).real, 0.0);
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(BufferBuiltinsTest, DeleteRefusedWhileInUse) {
    const int b = Create(8, eBuffer_Fixed);
    // Raising the count by hand stands in for another user of the buffer. It must drop back to 0
    // below, or the second delete would be refused too.
    Buffer_Get(b)->refCount = 1;
    Call("buffer_delete", {Num(b)});
    EXPECT_EQ(RaisedError(), "Cannot delete buffer, it's in use by 1 others");
    EXPECT_NE(Buffer_Get(b), nullptr);
    Buffer_Get(b)->refCount = 0;
    Call("buffer_delete", {Num(b)});
    EXPECT_EQ(Buffer_Get(b), nullptr);
}

TEST_F(BufferBuiltinsTest, ReadPastTheEndRaisesExceptForFastBuffers) {
    const int fixed = Create(1, eBuffer_Fixed);
    // Position 1 in a one-byte buffer is already its end, so even a one-byte read finds nothing.
    Call("buffer_seek", {Num(fixed), Num(0), Num(1)});
    RValue r = Call("buffer_read", {Num(fixed), Num(eBuffer_U8)});
    EXPECT_EQ(RaisedError(), "Attempting to read from outside the buffer, returning 0");
    EXPECT_EQ(N(r), 0);
    const int fast = Create(1, eBuffer_Fast);
    Call("buffer_seek", {Num(fast), Num(0), Num(1)});
    // The fast buffer gives the same 0 as the fixed one, but without raising, so a script cannot
    // tell it from a stored zero.
    r = Call("buffer_read", {Num(fast), Num(eBuffer_U8)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(N(r), 0);
    // IBuffer's Peek leaves its result alone when the offset is out of range, so the builtin
    // returns undefined here and not 0.
    EXPECT_EQ(Call("buffer_peek", {Num(fixed), Num(5), Num(eBuffer_U8)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(N(Call("buffer_sizeof", {Num(eBuffer_F64)})), 8);
    // Strings have no fixed size, so their entry in the size table is 0.
    EXPECT_EQ(N(Call("buffer_sizeof", {Num(eBuffer_String)})), 0);
}

TEST_F(BufferBuiltinsTest, UsedSizeOnlyRises) {
    const int b = Create(16, eBuffer_Fixed);
    Buffer_Get(b)->RaiseUsedSize(10);
    // A request below the current mark is ignored: 0 leaves the 10 in place. One above the buffer
    // is cut to its size, so 99 becomes 16.
    Call("buffer_set_used_size", {Num(b), Num(0)});
    EXPECT_EQ(Buffer_Get(b)->UsedSize(), 10);
    Call("buffer_set_used_size", {Num(b), Num(99)});
    EXPECT_EQ(Buffer_Get(b)->UsedSize(), 16);
}

TEST_F(BufferBuiltinsTest, SaveAndLoadWholeAndInPart) {
    const int b = Create(0, eBuffer_Grow);
    for (int i = 0; i < 10; ++i) Call("buffer_write", {Num(b), Num(eBuffer_U8), Num('a' + i)});
    Call("buffer_save", {Num(b), Str("saves/all.bin")});
    EXPECT_EQ(ReadAll(save + "saves/all.bin"), "abcdefghij");
    // The last two arguments are offset and length: three bytes from offset 2 of "abcdefghij" are
    // "cde".
    Call("buffer_save_ext", {Num(b), Str("part.bin"), Num(2), Num(3)});
    EXPECT_EQ(ReadAll(save + "part.bin"), "cde");

    // The backslash finds the file that was saved with a forward slash.
    const int loaded = static_cast<int>(N(Call("buffer_load", {Str("saves\\all.bin")})));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Buffer_Get(loaded)->UsedSize(), 10);
    EXPECT_EQ(Buffer_Get(loaded)->Type(), eBuffer_Grow);
    EXPECT_EQ(N(Call("buffer_load", {Str("none.bin")})), -1);
    EXPECT_EQ(N(Call("buffer_load", {Str("http://example.org/x")})), -1);

    // Both areas now hold a part.bin with different bytes, so the content loaded below shows that
    // the save area is searched first.
    WriteAll(game + "part.bin", "GAME");
    const int fixed = Create(6, eBuffer_Fixed);
    // Reads from file offset 1, up to 5 bytes, to buffer offset 4. The saved file has only three
    // bytes, so just "de" arrives, and bytes 0 to 3 keep their zeros.
    Call("buffer_load_partial", {Num(fixed), Str("part.bin"), Num(1), Num(5), Num(4)});
    // The length is given explicitly because the leading zeros would end a C string at once.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(fixed)->Data()), 6), std::string("\0\0\0\0de", 6));
    // The file has ten bytes and a fixed buffer cannot grow, so loading stops after the six that
    // fit.
    Call("buffer_load_ext", {Num(fixed), Str("saves/all.bin"), Num(0)});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(fixed)->Data()), 6), "abcdef");
    // Saving to a refused name writes nothing anywhere.
    Call("buffer_save", {Num(b), Str("../../escape.bin")});
    EXPECT_FALSE(std::filesystem::exists(root + "/escape.bin"));
    EXPECT_FALSE(std::filesystem::exists(root + "/data/escape.bin"));
}

TEST_F(BufferBuiltinsTest, Base64DigestsAndCompressionMakeNewBuffers) {
    const int b = static_cast<int>(N(Call("buffer_base64_decode", {Str("YWJj")})));
    ASSERT_GE(b, 0);
    EXPECT_EQ(Text(Call("buffer_md5", {Num(b), Num(0), Num(-1)})), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Text(Call("buffer_sha1", {Num(b), Num(0), Num(-1)})), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // This checksum is above the int32 maximum of 2147483647, so it has to come back as an
    // unsigned quantity and not as a negative number.
    EXPECT_EQ(N(Call("buffer_crc32", {Num(b), Num(0), Num(-1)})), 3403398717.0);
    EXPECT_EQ(Text(Call("buffer_base64_encode", {Num(b), Num(0), Num(-1)})), "YWJj");
    EXPECT_EQ(N(Call("buffer_base64_decode", {Str("")})), -1);
    // Decoding starts at offset 1 of the existing buffer, so the first byte stays and only what
    // follows is replaced.
    Call("buffer_base64_decode_ext", {Num(b), Str("eHk="), Num(1)});
    EXPECT_EQ(Text(Call("buffer_base64_encode", {Num(b), Num(0), Num(-1)})), "YXh5");

    const int fast = Create(64, eBuffer_Fast);
    for (int i = 0; i < 64; ++i) Call("buffer_write", {Num(fast), Num(eBuffer_U8), Num(i % 3)});
    const int packed = static_cast<int>(N(Call("buffer_compress", {Num(fast), Num(0), Num(-1)})));
    ASSERT_GE(packed, 0);
    IBuffer* p = Buffer_Get(packed);
    EXPECT_EQ(p->Type(), eBuffer_Fast);
    // The new buffer's position is at its end, yet decompressing it below works without a seek, so
    // decompression does not start from the position.
    EXPECT_EQ(p->Tell(), p->Size());
    const int plain = static_cast<int>(N(Call("buffer_decompress", {Num(packed)})));
    ASSERT_GE(plain, 0);
    EXPECT_EQ(Buffer_Get(plain)->Size(), 64);
    EXPECT_EQ(std::memcmp(Buffer_Get(plain)->Data(), Buffer_Get(fast)->Data(), 64), 0);
    const int junk = Create(4, eBuffer_Fixed);
    // Stored low byte first, 12345 (0x3039) begins with 0x39. Its low four bits give method 9
    // where a zlib header needs 8, so decompression fails with -1 and no buffer index.
    Call("buffer_write", {Num(junk), Num(eBuffer_U32), Num(12345)});
    EXPECT_EQ(N(Call("buffer_decompress", {Num(junk)})), -1);
}

}  // namespace

}  // namespace BufferBuiltins_test
