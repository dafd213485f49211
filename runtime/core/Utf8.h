// UTF-8 decoding and encoding, shared by the whole runtime.
#pragma once
#include <cstdint>

// The project's UTF-8 decoder and encoder.

// One code point of UTF-8 text at p (not at its terminator); p moves past it.
// A stray continuation byte, an invalid lead byte or a sequence cut short
// (also by the terminator) is malformed. Lenient (text comparison and
// layout): a malformed sequence gives its first byte. Strict (text typed or
// set as input): an overlong form, a surrogate or a value past U+10FFFF is
// malformed too, and a malformed sequence gives U+FFFD. Either way p then
// moves past the first byte only.
inline uint32_t Utf8_NextCodePoint(const unsigned char*& p, bool strict = false) {
    const uint32_t lead = *p++;
    int extra;
    uint32_t cp, min;
    if (lead < 0x80) {
        return lead;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return strict ? 0xFFFDu : lead;
    }
    const unsigned char* start = p;
    for (int i = 0; i < extra; ++i) {
        if ((*p & 0xC0) != 0x80) {
            p = start;
            return strict ? 0xFFFDu : lead;
        }
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    if (strict && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
        p = start;
        return 0xFFFDu;
    }
    return cp;
}

// Whether cp is a Unicode scalar value (not a surrogate, not past U+10FFFF).
inline bool Utf8_IsScalar(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Writes cp as 1 to 4 bytes at w and moves w past them; writes no terminator.
// The caller provides room for 4 bytes. The bits that do not fit the lead
// byte of the four-byte form are dropped.
inline void Utf8_Encode(char*& w, uint32_t cp) {
    auto put = [&w](uint32_t b) { *w++ = static_cast<char>(static_cast<unsigned char>(b)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | ((cp >> 6) & 0x1F));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | ((cp >> 12) & 0x0F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | ((cp >> 18) & 0x07));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}
