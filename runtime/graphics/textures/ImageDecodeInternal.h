// Helpers shared by the image decoders (not for callers outside textures/).
#pragma once
#include <cstddef>
#include <cstdint>

// The block size of width x height 32-bit pixels in *bytes; false when a side
// is not positive or the block would not fit a 32-bit size.
inline bool Image_PixelBytes(int64_t width, int64_t height, size_t* bytes) {
    if (width <= 0 || height <= 0) return false;
    if (width > 0x7fffffff / 4 || height > 0x7fffffff / (width * 4)) return false;
    *bytes = static_cast<size_t>(width * height * 4);
    return true;
}

inline uint32_t Image_ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t Image_ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Halves 32-bit pixels in place while the texture scale allows (one halving
// per power of two, both sides at least 2 before each).
void Image_HalveByTextureScale(void* pixels, int* width, int* height);

// The PNG job's body: header, then a full read into its own block.
void* PNG_DecodeFresh(const void* blob, int size, int* width, int* height, bool halve);
