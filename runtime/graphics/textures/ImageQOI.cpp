// Our run-length texture format: "fioq" (12-byte header, then operations) and
// "2zoq" (the same blob packed with bzip2). Decoding stops at the end of its
// input and of its output.
#include <bzlib.h>

#include <cstring>

#include "core/MemoryManager.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/ImageDecodeInternal.h"

namespace {

// Reads the low bits of value as a two's complement number; higher bits are masked off, so callers
// may pass a shifted byte unmasked. With 2 bits, 3 gives 3 - 4 = -1, 2 gives -2 and 1 stays 1.
inline int Signed(uint32_t value, int bits) {
    const int v = static_cast<int>(value & ((1u << bits) - 1));
    return v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
}

// Runs the operations of data[12..size) into out (count pixels). False when the
// input ends before every pixel is written; runs that reach past the end of the
// output are cut there.
bool RunOperations(const uint8_t* data, size_t size, uint8_t* out, size_t count) {
    // The slots start as zeros, so an index operation that names a slot not yet filled yields 0,
    // 0, 0, 0, while the running pixel itself starts with 255 in its last channel.
    uint8_t table[64][4] = {};
    uint8_t px[4] = {0, 0, 0, 255};
    size_t at = 12, written = 0;
    while (written < count) {
        if (at >= size) return false;
        const uint8_t f = data[at++];
        // A clear top bit means whole pixels are repeated: 00 takes a table slot once, 010 repeats
        // the running pixel 1 to 32 times, 011 adds a second byte for 33 to 8224 times. The bytes
        // 0x61 0x02 give (1 << 8 | 2) + 33 = 291.
        if ((f & 0x80) == 0) {
            size_t times = 1;
            if ((f & 0xC0) == 0x00) {
                std::memcpy(px, table[f & 63], 4);
            } else if ((f & 0xE0) == 0x40) {
                times = (f & 31) + 1;
            } else {
                if (at >= size) return false;
                times = ((static_cast<size_t>(f & 31) << 8) | data[at++]) + 33;
            }
            if (times > count - written) times = count - written;
            for (size_t i = 0; i < times; ++i) std::memcpy(out + (written + i) * 4, px, 4);
            written += times;
            // Skips the single write and the table update below, which belong to operations that
            // change the pixel.
            continue;
        }
        // Two-bit steps for the first three channels; the fourth is kept. 0xB6 holds 11, 01, 10,
        // which means -1, +1, -2. The cast wraps modulo 256, so 0 - 1 becomes 255.
        if ((f & 0xC0) == 0x80) {
            px[0] = static_cast<uint8_t>(px[0] + Signed(f >> 4, 2));
            px[1] = static_cast<uint8_t>(px[1] + Signed(f >> 2, 2));
            px[2] = static_cast<uint8_t>(px[2] + Signed(f, 2));
        } else if ((f & 0xE0) == 0xC0) {
            if (at >= size) return false;
            const uint8_t b = data[at++];
            px[0] = static_cast<uint8_t>(px[0] + Signed(f, 5));
            px[1] = static_cast<uint8_t>(px[1] + Signed(b >> 4, 4));
            px[2] = static_cast<uint8_t>(px[2] + Signed(b, 4));
        } else if ((f & 0xF0) == 0xE0) {
            // at never passes size here, so the subtraction cannot wrap.
            if (size - at < 2) return false;
            // The low four bits of f and the next two bytes make 20 bits, five for each of the
            // four channels.
            const uint32_t bits = static_cast<uint32_t>(f) << 16 | static_cast<uint32_t>(data[at]) << 8 | data[at + 1];
            at += 2;
            px[0] = static_cast<uint8_t>(px[0] + Signed(bits >> 15, 5));
            px[1] = static_cast<uint8_t>(px[1] + Signed(bits >> 10, 5));
            px[2] = static_cast<uint8_t>(px[2] + Signed(bits >> 5, 5));
            px[3] = static_cast<uint8_t>(px[3] + Signed(bits, 5));
        } else {
            // Bits 8, 4, 2, 1 say which channels follow as full bytes: 0xF9 reads channels 0 and 3
            // and keeps the other two.
            for (int c = 0; c < 4; ++c) {
                if (!(f & (8 >> c))) continue;
                if (at >= size) return false;
                px[c] = data[at++];
            }
        }
        std::memcpy(out + written * 4, px, 4);
        ++written;
        // The slot is the xor of the four channels, cut to 0..63; a pixel of 0, 0, 0, 255 lands in
        // slot 63.
        std::memcpy(table[(px[0] ^ px[1] ^ px[2] ^ px[3]) & 63], px, 4);
    }
    return true;
}

}  // namespace

// Reads only the size fields and does not check the tag. On failure the outputs are left
// untouched.
bool QOI_ReadSize(const void* blob, int size, int* width, int* height) {
    if (blob == nullptr || size < 8) return false;
    const uint8_t* b = static_cast<const uint8_t*>(blob);
    if (width) *width = Image_ReadU16(b + 4);
    if (height) *height = Image_ReadU16(b + 6);
    return true;
}

// The outputs stay -1 unless decoding succeeds. The block returned belongs to the caller.
void* QOI_Decode(const void* blob, int size, int* width, int* height) {
    if (width) *width = -1;
    if (height) *height = -1;
    const uint8_t* b = static_cast<const uint8_t*>(blob);
    if (b == nullptr || size < 12) return nullptr;
    const bool packed = std::memcmp(b, "2zoq", 4) == 0;
    if (!packed && std::memcmp(b, "fioq", 4) != 0) return nullptr;
    const int outerWidth = Image_ReadU16(b + 4), outerHeight = Image_ReadU16(b + 6);
    size_t bytes = 0;
    if (!Image_PixelBytes(outerWidth, outerHeight, &bytes)) return nullptr;
    const size_t capacity = bytes / 4;

    const uint8_t* data = b;
    size_t dataSize = static_cast<size_t>(size);
    char* unpacked = nullptr;
    if (packed) {
        // A "fioq" blob of this many pixels needs at most 5 bytes a pixel; a
        // larger claimed length is forged.
        const uint32_t claimed = Image_ReadU32(b + 8);
        if (claimed < 12 || claimed > 12 + capacity * 5) return nullptr;
        unpacked = static_cast<char*>(MemAllocNoClear(claimed));
        // Goes in as the room in the buffer and comes back as the bytes really unpacked, which may
        // be fewer than claimed; hence the second check for 12 bytes below.
        unsigned int length = claimed;
        const int result = BZ2_bzBuffToBuffDecompress(unpacked, &length, const_cast<char*>(reinterpret_cast<const char*>(b + 12)),
                                                      static_cast<unsigned int>(size - 12), 1, 0);
        if (result != BZ_OK) {
            MemFree(unpacked);
            return nullptr;
        }
        data = reinterpret_cast<const uint8_t*>(unpacked);
        dataSize = length;
    }
    const int w = dataSize >= 12 ? Image_ReadU16(data + 4) : 0;
    const int h = dataSize >= 12 ? Image_ReadU16(data + 6) : 0;
    // The image decoded must fit the block the outer header sized.
    if (dataSize < 12 || std::memcmp(data, "fioq", 4) != 0 || w == 0 || h == 0 ||
        static_cast<size_t>(w) * h > capacity) {
        MemFree(unpacked);
        return nullptr;
    }
    uint8_t* pixels = static_cast<uint8_t*>(MemAlloc(bytes));
    const bool ok = RunOperations(data, dataSize, pixels, static_cast<size_t>(w) * h);
    MemFree(unpacked);
    if (!ok) {
        MemFree(pixels);
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}
