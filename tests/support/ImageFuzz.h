// The body of the image-decoding fuzz target, shared with the seed replay in
// the decoder tests: outside bytes through every size reader and, when the
// header promises a block of bounded size, through the decoders.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/MemoryManager.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/textures/ImageDecode.h"

// Decodes larger than this many pixels are skipped (the fuzzer's memory limit).
constexpr int64_t kImageFuzzMaxPixels = int64_t(1) << 22;

// False when a decoder broke its contract (a result without a size, or no
// -1 size without one). ASan reports a block smaller than its size says. The
// size is read by reference, after the decoder in the same call has set it.
inline bool ImageFuzz_CheckResult(void* pixels, const int& w, const int& h, size_t bytesPerPixel) {
    if (pixels == nullptr) return w == -1 && h == -1;
    const bool ok = w > 0 && h > 0;
    if (ok) {
        // Touch the first and last byte: ASan reports a short block.
        volatile uint8_t first = static_cast<uint8_t*>(pixels)[0];
        volatile uint8_t last = static_cast<uint8_t*>(pixels)[size_t(w) * size_t(h) * bytesPerPixel - 1];
        (void)first;
        (void)last;
    }
    MemFree(pixels);
    return ok;
}

inline bool ImageFuzz_RunOne(const uint8_t* data, size_t size) {
    const int n = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    bool ok = true;
    int w = 0, h = 0;
    int64_t pixels = -1;
    auto note = [&](bool read) {
        if (read && w >= 0 && h >= 0) pixels = pixels < 0 ? int64_t(w) * h : pixels;
    };
    note(PNG_ReadSize(data, n, &w, &h) && size >= 4 && data[0] == 0x89);
    note(GIF_ReadSize(data, n, &w, &h) && size >= 4 && std::memcmp(data, "GIF8", 4) == 0);
    note(JPEG_ReadSize(data, n, &w, &h) && size >= 3 && data[0] == 0xFF);
    const bool qoi = size >= 4 && (std::memcmp(data, "fioq", 4) == 0 || std::memcmp(data, "2zoq", 4) == 0);
    note(QOI_ReadSize(data, n, &w, &h) && qoi);
    const bool raw = size >= 4 && std::memcmp(data, "RAW ", 4) == 0;  // bounded by the blob's own size
    ImageInfo info{};
    // The input is not ours to free: the record only borrows it.
    if (GRTexture* t = GR_Texture_CreateFromImage(data, n, &info, 0, true, false)) GR_Texture_Free(t);
    if (raw || (pixels >= 0 && pixels <= kImageFuzzMaxPixels)) {
        uint32_t format = 0;
        void* p = Image_DecodeSource(data, n, true, &w, &h, &format);
        ok &= ImageFuzz_CheckResult(p, w, h, format == 11 ? 2 : 4);
        if (!raw) {
            ok &= ImageFuzz_CheckResult(ReadGIF(data, n, &w, &h, false), w, h, 4);
            ok &= ImageFuzz_CheckResult(QOI_Decode(data, n, &w, &h), w, h, 4);
            void* block = nullptr;
            const bool read = ReadPNG(data, n, &w, &h, &block);
            ok &= read == (block != nullptr);
            if (block) ok &= ImageFuzz_CheckResult(block, w, h, 4);
        }
    }
    return ok;
}
