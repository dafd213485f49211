// MD5, SHA-1 and base64 against the published test vectors (RFC 1321's suite,
// FIPS 180-1's examples, RFC 4648's examples), on strings, the "unicode" form
// and files in the save area and the game folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Digests.h"
#include "core/ErrorReport.h"
#include "functions/Function/Osprel_Functions.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"

namespace HashBuiltins_test {

namespace {

using testvalues::Str;

// Registers the platform builtins for each test and lets it call them by name.
class HashBuiltinsTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        Function_FreeAll();
        InitPlatformFunctions();
        Error_SetSuppressed(true);
    }
    // Clears the error flag too, so an error raised on purpose by one test is not seen by the
    // next.
    void TearDown() override {
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    // Calls a one-argument builtin and copies its text out before the RValue goes away. The
    // argument passes through c_str(), so text with an embedded zero would be cut there.
    std::string Text(const char* name, const std::string& arg) {
        RValue r = Call(name, {Str(arg.c_str())});
        EXPECT_EQ(r.Kind(), VALUE_STRING) << name;
        return r.AsString();
    }
};

TEST_F(HashBuiltinsTest, Md5OfTheRfc1321Suite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The lengths also exercise the padding. The 62-character case leaves no room in its 64-byte
    // block for the marker byte and the 8-byte length, and the 80-character case fills one block
    // and part of a second.
    for (const auto& [text, digest] : cases) EXPECT_EQ(Text("md5_string_utf8", text), digest) << text;
}

TEST_F(HashBuiltinsTest, Sha1OfTheFips180Examples) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The 56-character example needs 56 + 1 + 8 = 65 bytes with its padding, one more than a
    // block. Only 20 characters are printed on failure, since the last input has a million.
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(Text("sha1_string_utf8", text), digest) << text.substr(0, 20);
}

TEST_F(HashBuiltinsTest, ContextsFedInPiecesGiveTheSameDigest) {
    // 10000 bytes are 156 full blocks of 64 and 16 left over, so the contexts also end on a
    // partial block.
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    const std::string md5 = MD5_Hex(bytes.data(), bytes.size()), sha = SHA1_Hex(bytes.data(), bytes.size());
    // The sizes lie below, at and above the 64-byte block, so pieces end inside a block, exactly
    // on its edge and just past it.
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
        MD5Context m;
        SHA1Context s;
        MD5_Init(&m);
        SHA1_Reset(&s);
        for (size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece may be shorter: with 63-byte pieces, 158 of them cover 9954 bytes and
            // the last one has 46.
            const size_t n = std::min(piece, bytes.size() - at);
            MD5_Update(&m, bytes.data() + at, static_cast<uint32_t>(n));
            SHA1_Input(&s, bytes.data() + at, static_cast<int32_t>(n));
        }
        // Both contexts must be finished before their digests are read, as this adds the padding
        // and the length.
        MD5_Final(&m);
        ASSERT_TRUE(SHA1_Result(&s));
        EXPECT_EQ(MD5_HexDigest(m), md5) << piece;
        EXPECT_EQ(SHA1_HexDigest(s), sha) << piece;
    }
    // Input after the result corrupts the context.
    SHA1Context s;
    SHA1_Reset(&s);
    // This first result closes the context, so the single byte fed next is refused and the second
    // result reports failure.
    SHA1_Result(&s);
    SHA1_Input(&s, bytes.data(), 1);
    EXPECT_FALSE(SHA1_Result(&s));
}

TEST_F(HashBuiltinsTest, UnicodeFormHashesSixteenBitUnits) {
    // ASCII: each character followed by a zero byte.
    const std::string wide("a\0b\0c\0", 6);
    // The expected bytes were built with an explicit length of 6, because the embedded zeros would
    // otherwise end the string after the first character.
    EXPECT_EQ(Text("md5_string_unicode", "abc"), MD5_Hex(reinterpret_cast<const uint8_t*>(wide.data()), 6));
    EXPECT_EQ(Text("sha1_string_unicode", "abc"), SHA1_Hex(reinterpret_cast<const uint8_t*>(wide.data()), 6));
    // U+00E9 is one unit; U+1F600 is its low 16 bits (F600) then its high bits (0001).
    const uint8_t units[] = {0xE9, 0x00, 0x00, 0xF6, 0x01, 0x00};
    // The units are stored low byte first, and the character above U+FFFF is split into plain
    // halves. UTF-16 surrogates would give D83D DE00 and another digest.
    EXPECT_EQ(Text("md5_string_unicode", "\xC3\xA9\xF0\x9F\x98\x80"), MD5_Hex(units, sizeof units));
    // No characters means no bytes, so this equals the digest of the empty string.
    EXPECT_EQ(Text("md5_string_unicode", ""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(HashBuiltinsTest, Base64OfTheRfc4648Examples) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\xFD", "//79"},
    };
    // Each pair is checked both ways. The bytes FF FE FD split into the six-bit values 63, 63, 59
    // and 61, which covers the slash as well as letters and digits.
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Text("base64_encode", plain), encoded) << plain;
        EXPECT_EQ(Text("base64_decode", encoded), plain) << encoded;
    }
    // Decoding stops at a line break or any character outside the alphabet;
    // an unpadded tail decodes; a decoded zero byte ends the string.
    EXPECT_EQ(Text("base64_decode", "Zm9v\nYmFy"), "foo");
    // Two characters left over carry 12 bits, enough for one byte; three carry 18, enough for two.
    EXPECT_EQ(Text("base64_decode", "Zm9vYg"), "foob");
    EXPECT_EQ(Text("base64_decode", "Zm9vYmE"), "fooba");
    EXPECT_EQ(Text("base64_decode", "Zm8AYmFy"), "fo");
    // A single character holds only six bits, less than a byte, so nothing comes out.
    EXPECT_EQ(Text("base64_decode", "Z"), "");
}

TEST_F(HashBuiltinsTest, EncoderRefusesASmallBufferAndDecoderStaysInsideItsOwn) {
    char out[8];
    // The marker shows whether the encoder wrote anything before it refused.
    std::memset(out, '#', sizeof out);
    const uint8_t bytes[] = {'f', 'o', 'o', 'b', 'a'};
    Base64_Encode(bytes, 5, out, 8);  // needs 8 characters and the terminator
    EXPECT_NE(std::string(Error_LastRaised()).find("base64_encode:: error too small a buffer"), std::string::npos);
    EXPECT_EQ(out[0], '#');
    uint8_t decoded[4] = {9, 9, 9, 9};
    // The limit of 3 bytes stops the decoder halfway through the text, and with no terminator
    // asked for, the fourth byte must keep its 9.
    Base64_Decode("Zm9vYmFy", 3, decoded, false);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), 3), "foo");
    EXPECT_EQ(decoded[3], 9);
    uint8_t terminated[4] = {9, 9, 9, 9};
    // With the last argument true a zero follows the two decoded bytes, which lets the result be
    // read as a C string.
    Base64_Decode("Zm8=", 4, terminated, true);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(terminated)), "fo");
}

TEST_F(HashBuiltinsTest, FileDigestsPreferTheSaveArea) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("hashfiles_" + std::to_string(getpid()));
    fs::create_directories(root / "game");
    fs::create_directories(root / "data" / "HashGame");
    // The ASSERT inside returns from the lambda only; after a failure the test itself goes on.
    auto write = [](const fs::path& p, const std::string& text) {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    write(root / "game" / "both.txt", "game copy");
    write(root / "data" / "HashGame" / "both.txt", "abc");
    // 5000 bytes make 78 full hash blocks and 8 bytes more, so the file digest covers more than
    // one block.
    std::string big(5000, 'q');
    write(root / "game" / "only.bin", big);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // The reset follows the change of the variable, so the save area is worked out again from the
    // new folder.
    File_ResetSaveArea();
    File_SetGameName("HashGame");
    // The folder is given with a trailing slash.
    File_SetGameFolder((root / "game").string().append("/").c_str());
    // This is the digest of "abc", the save area's copy; the game folder's file of the same name
    // holds other text.
    EXPECT_EQ(Text("md5_file", "both.txt"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Text("sha1_file", "both.txt"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The save area has no such file, so the lookup falls back to the game folder.
    EXPECT_EQ(Text("md5_file", "only.bin"), MD5_Hex(reinterpret_cast<const uint8_t*>(big.data()), big.size()));
    EXPECT_EQ(Text("sha1_file", "only.bin"), SHA1_Hex(reinterpret_cast<const uint8_t*>(big.data()), big.size()));
    // A file found in neither place gives an empty string, still of string kind, as Text checks.
    EXPECT_EQ(Text("md5_file", "missing.txt"), "");
    // The game folder is global state, so it is put back to empty for the tests that follow.
    File_SetGameFolder("");
    File_ResetSaveArea();
    fs::remove_all(root);
}

}  // namespace

}  // namespace HashBuiltins_test
