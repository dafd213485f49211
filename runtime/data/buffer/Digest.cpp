/*
 * Converts between bytes and Base64 text. Encoding takes three bytes as a 24-bit number and cuts
 * it into four 6-bit indices into the alphabet; decoding shifts 6-bit values into an accumulator
 * and takes a byte out whenever eight bits are there. ValidCount tells both decoding functions
 * where the text ends, so the length and the bytes written agree.
 */
#include "data/buffer/Digest.h"

#include <cstring>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

size_t ValidCount(const char* text) {
    size_t n = 0;
    while (text[n] != '\0' && Base64Value(static_cast<unsigned char>(text[n])) >= 0) ++n;
    return n;
}
}  // namespace

std::string Base64_Encode(const uint8_t* bytes, size_t n) {
    std::string s;
    s.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        s += kAlphabet[v >> 18];
        s += kAlphabet[(v >> 12) & 63];
        s += kAlphabet[(v >> 6) & 63];
        s += kAlphabet[v & 63];
    }
    if (n - i == 1) {
        // One byte left gives two characters: 0x4D becomes "TQ==".
        uint32_t v = uint32_t(bytes[i]) << 16;
        s += kAlphabet[v >> 18];
        s += kAlphabet[(v >> 12) & 63];
        s += "==";
    } else if (n - i == 2) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
        s += kAlphabet[v >> 18];
        s += kAlphabet[(v >> 12) & 63];
        s += kAlphabet[(v >> 6) & 63];
        s += '=';
    }
    return s;
}

size_t Base64_DecodedLength(const char* text) {
    if (!text) return 0;
    size_t v = ValidCount(text);
    if (v == 0) return 0;
    size_t whole = v / 4, rest = v % 4;
    if (rest == 0) return whole * 3;
    // Two leftover characters hold one byte and three hold two: 7 characters give 3 + 3 - 1 = 5
    // bytes.
    return whole * 3 + rest - 1;
}

void Base64_Decode(const char* text, uint8_t* out) {
    size_t v = ValidCount(text);
    size_t o = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < v; ++i) {
        acc = (acc << 6) | static_cast<uint32_t>(Base64Value(static_cast<unsigned char>(text[i])));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The cast drops older bits still in acc; the bits below the shift wait for the next
            // character.
            out[o++] = static_cast<uint8_t>(acc >> bits);
        }
    }
}
