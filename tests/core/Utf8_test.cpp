// The runtime's one UTF-8 decoder (lenient and strict) and encoder: a table
// of well-formed and malformed sequences with the code points and the bytes
// consumed in each mode, and encodings read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Utf8.h"

namespace Utf8_test {

namespace {

struct DecodeCase {
    const char* what;
    std::string bytes;
    uint32_t lenient, strict;                // the first code point, by mode
    int lenientBytes, strictBytes;           // the bytes it took
};

TEST(Utf8Test, DecodesOneCodePointLenientlyOrStrictly) {
    const DecodeCase cases[] = {
        {"ASCII", "A", 0x41, 0x41, 1, 1},
        {"two bytes", "\xC3\xA9", 0xE9, 0xE9, 2, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 0x20AC, 3, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 0x1F600, 4, 4},
        {"stray continuation byte", "\x80", 0x80, 0xFFFD, 1, 1},
        {"invalid lead byte", "\xF8\x80", 0xF8, 0xFFFD, 1, 1},
        {"cut short by the terminator", "\xC3", 0xC3, 0xFFFD, 1, 1},
        {"cut short by another lead", "\xE2\x82" "A", 0xE2, 0xFFFD, 1, 1},
        {"overlong", "\xC0\x80", 0x0, 0xFFFD, 2, 1},
        {"surrogate", "\xED\xA0\x80", 0xD800, 0xFFFD, 3, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0x110000, 0xFFFD, 4, 1},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool strict : {false, true}) {
            const auto* start = reinterpret_cast<const unsigned char*>(c.bytes.c_str());
            const unsigned char* p = start;
            EXPECT_EQ(Utf8_NextCodePoint(p, strict), strict ? c.strict : c.lenient) << "strict " << strict;
            EXPECT_EQ(p - start, strict ? c.strictBytes : c.lenientBytes) << "strict " << strict;
        }
    }
}

TEST(Utf8Test, EncodesWhatTheDecoderReadsBack) {
    for (uint32_t cp : {0x0u, 0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        char buf[5] = {};
        char* w = buf;
        Utf8_Encode(w, cp);
        EXPECT_EQ(w - buf, cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4) << cp;
        if (cp == 0) continue;
        const auto* p = reinterpret_cast<const unsigned char*>(buf);
        EXPECT_EQ(Utf8_NextCodePoint(p, true), cp);
        EXPECT_EQ(reinterpret_cast<const char*>(p), w);
    }
    EXPECT_TRUE(Utf8_IsScalar(0x10FFFF));
    EXPECT_FALSE(Utf8_IsScalar(0x110000));
    EXPECT_FALSE(Utf8_IsScalar(0xDFFF));
}

}  // namespace

}  // namespace Utf8_test
