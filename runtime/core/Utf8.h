// UTF-8 decoding shared by text comparison and text layout.
#pragma once
#include <cstdint>

// One code point of UTF-8 text at p (not at its terminator); p moves past it.
// A stray continuation byte, an invalid lead byte or a sequence cut short
// (also by the terminator) gives its first byte, and p moves past that byte only.
inline uint32_t Utf8_NextCodePoint(const unsigned char*& p) {
    const uint32_t lead = *p++;
    int extra;
    uint32_t cp;
    if (lead >= 0xC0 && lead < 0xE0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return lead;
    }
    const unsigned char* start = p;
    for (int i = 0; i < extra; ++i) {
        if ((*p & 0xC0) != 0x80) {
            p = start;
            return lead;
        }
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp;
}
