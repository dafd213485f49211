// A texture blob in the "RAW " form the texture loader reads: the tag, the
// width and height (little-endian 32-bit), a zero word, then w x h 32-bit
// RGBA pixels, here all of one colour (white unless given).
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> RawImage(uint32_t w, uint32_t h, uint32_t rgba = 0xFFFFFFFFu) {
    std::vector<uint8_t> b(16 + size_t(w) * h * 4);
    std::memcpy(b.data(), "RAW ", 4);
    std::memcpy(b.data() + 4, &w, 4);
    std::memcpy(b.data() + 8, &h, 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(b.data() + 16 + i * 4, &rgba, 4);
    return b;
}
