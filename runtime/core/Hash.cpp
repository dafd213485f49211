/*
 * Hashing and text helpers behind the hash maps. String_Hash measures its text and passes the
 * bytes to MurmurHash3_x86_32, which folds in four-byte blocks, then the leftover bytes and the
 * length, and ends in FinalMix. The functions share no state.
 */
#include "core/Hash.h"

#include <cstring>

namespace {
// r must stay within 1 to 31, since a shift by 32 is undefined.
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Each step is reversible, so different inputs stay different; 0 stays 0, which makes the empty
// text hash to 0 under seed 0.
inline uint32_t FinalMix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}
}  // namespace

uint32_t MurmurHash3_x86_32(const void* key, int len, uint32_t seed) {
    if (key == nullptr || len < 0) len = 0;
    const auto* data = static_cast<const uint8_t*>(key);
    const int blocks = len / 4;
    constexpr uint32_t c1 = 0xCC9E2D51u;
    constexpr uint32_t c2 = 0x1B873593u;
    uint32_t h = seed;

    for (int i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, data + i * 4, 4);  // little-endian block, any alignment
        k *= c1;
        k = Rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = Rotl32(h, 13);
        h = h * 5u + 0xE6546B64u;
    }

    const uint8_t* tail = data + blocks * 4;
    uint32_t k = 0;
    // For len 7, one block is done and bytes 4 to 6 fall through all three cases, mixed once in
    // the last.
    switch (len & 3) {
        case 3:
            k ^= static_cast<uint32_t>(tail[2]) << 16;
            [[fallthrough]];
        case 2:
            k ^= static_cast<uint32_t>(tail[1]) << 8;
            [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = Rotl32(k, 15);
            k *= c2;
            h ^= k;
            break;
        default:
            break;
    }

    // Zero tail bytes leave h unchanged; the length tells such inputs apart.
    h ^= static_cast<uint32_t>(len);
    return FinalMix(h);
}

uint32_t String_Hash(const char* text) {
    if (text == nullptr) return MurmurHash3_x86_32(nullptr, 0, 0);
    return MurmurHash3_x86_32(text, static_cast<int>(std::strlen(text)), 0);
}

bool String_Equals(const char* a, const char* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return std::strcmp(a, b) == 0;
}

uint32_t NextPowerOf2(uint32_t n) {
    if (n == 0) return 0;
    // Keeps exact powers: 8 becomes 7, then 8 again, while 5 becomes 4, fills to 7 and gives 8.
    --n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;  // wraps to 0 above 2^31
}

int UTF32_Length(const char32_t* text) {
    if (text == nullptr) return 0;
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

int UTF32_Length(const uint32_t* text) {
    if (text == nullptr) return 0;
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}
