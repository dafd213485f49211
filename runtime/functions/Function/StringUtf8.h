// UTF-8 text functions shared by the string builtins and the rest of the
// runtime. Text is a NUL-terminated byte string. A character's byte length is
// decided by its first byte alone (see UTF8_CharLength); continuation bits are
// not verified. No routine here ever steps or reads past the terminator: a
// character whose length would run past it ends at the terminator, and such a
// cut-short character decodes to its first byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Utf8.h"

// Byte length of the character whose first byte is b: below 0x80 one byte,
// 0xF0..0xF7 four, otherwise bit 0x20 set three, otherwise two.
inline int UTF8_CharLength(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xF8) == 0xF0) return 4;
    if (b & 0x20) return 3;
    return 2;
}

// Byte length of the character at p, never reaching past the terminator
// (0 at the terminator itself).
inline int UTF8_CharBytes(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0) return 0;
    const int want = UTF8_CharLength(u[0]);
    int n = 1;
    while (n < want && u[n] != 0) ++n;
    return n;
}

// Start of the character after the one at p; p itself at the terminator.
inline const char* UTF8_Next(const char* p) { return p + UTF8_CharBytes(p); }
inline char* UTF8_Next(char* p) { return p + UTF8_CharBytes(p); }

// Steps over up to k characters from p and stops early at the terminator.
// *stepped (optional) receives the number of characters actually stepped over.
inline const char* UTF8_Advance(const char* p, int64_t k, int64_t* stepped = nullptr) {
    int64_t i = 0;
    while (i < k && *p != 0) {
        p = UTF8_Next(p);
        ++i;
    }
    if (stepped) *stepped = i;
    return p;
}

// Code point of the character at p (0 at the terminator); nothing moves.
// A character cut short by the terminator gives its first byte.
inline uint32_t UTF8_Peek(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const uint32_t b = u[0];
    const int want = UTF8_CharLength(static_cast<unsigned char>(b));
    if (want == 1) return b;
    if (UTF8_CharBytes(p) != want) return b;
    switch (want) {
        case 2: return ((b & 0x1F) << 6) | (u[1] & 0x3Fu);
        case 3: return ((b & 0x0F) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
        default:
            return ((b & 0x07) << 18) | ((u[1] & 0x3Fu) << 12) | ((u[2] & 0x3Fu) << 6) | (u[3] & 0x3Fu);
    }
}

// Code point of the character at the cursor; the cursor moves past it
// (it stays put at the terminator, which decodes to 0).
inline uint32_t UTF8_Decode(const char*& p) {
    const uint32_t cp = UTF8_Peek(p);
    p = UTF8_Next(p);
    return cp;
}

// Byte length of the encoding of cp (1 to 4).
inline int UTF8_EncodedLength(uint32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return 4;
}

// Writes cp as 1 to 4 bytes at w and moves w past them; writes no terminator.
// The caller provides room for 4 bytes.
inline void UTF8_Encode(char*& w, uint32_t cp) { Utf8_Encode(w, cp); }

// Appends the encoding of cp to out.
inline void UTF8_Append(std::string& out, uint32_t cp) {
    char buf[4];
    char* w = buf;
    UTF8_Encode(w, cp);
    out.append(buf, static_cast<size_t>(w - buf));
}

// Number of characters of the n bytes at s: the bytes that are not
// continuation bytes (0x80..0xBF). Counts a word of 8 bytes at a time.
inline int64_t UTF8_CountChars(const char* s, size_t n) {
    int64_t continuation = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        // A continuation byte has its top bit set and the next bit clear.
        const uint64_t cont = w & ~(w << 1) & 0x8080808080808080ull;
        continuation += __builtin_popcountll(cont);
    }
    for (; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++continuation;
    return static_cast<int64_t>(n) - continuation;
}

// Number of characters before the terminator (see UTF8_CountChars).
inline int64_t UTF8_Length(const char* s) { return UTF8_CountChars(s, std::strlen(s)); }

// True for the white-space code points: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+180E, U+2000..U+200D, U+2028, U+2029, U+202F, U+205F,
// U+2060, U+3000, U+FEFF.
inline bool UTF8_IsWhiteSpaceCode(uint32_t cp) {
    if (cp >= 0x09 && cp <= 0x0D) return true;
    if (cp >= 0x2000 && cp <= 0x200D) return true;
    switch (cp) {
        case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x180E:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x2060:
        case 0x3000: case 0xFEFF:
            return true;
        default:
            return false;
    }
}

// True when the character at p is white space.
inline bool UTF8_IsWhiteSpace(const char* p) { return UTF8_IsWhiteSpaceCode(UTF8_Peek(p)); }

// 0 when a and b are equal ignoring case (wide-character lower-case mapping of
// the thread's current locale; code points above U+FFFF compare unmapped), else
// the difference of the first differing code points as decoded (a minus b).
int UTF8_CompareNoCase(const char* a, const char* b);

// 0 when the first n characters of a and b are equal, else the difference of
// the first differing code points (a minus b). At least one pair is compared.
int UTF8_CompareN(const char* a, const char* b, int32_t n);

// Start of the last character of text equal to c1 or c2 (each taken as a
// signed 8-bit value, so only 0..0x7F can match; 0 finds the terminator), or
// nullptr when there is none.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);

// The format with every placeholder "{i}" for i below count replaced by
// values[i], wherever it stands; substituted text is never scanned again and
// other braces are copied. count 0 gives the format unchanged.
std::string String_FormatPlaceholders(const char* format, const std::string* values, size_t count);

// The text with the first (all false) or every (all true) occurrence of search
// replaced, matched left to right at character starts, never overlapping. An
// empty search gives an unchanged copy.
std::string String_Replace(const char* text, const char* search, const char* replacement, bool all);
