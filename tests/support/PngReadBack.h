// A PNG file read back twice for tests of written images: through the
// runtime's own decoder and through libpng's simplified reader, both as RGBA
// bytes packed into 32-bit words (an empty image when the file is unreadable).
#pragma once
#include <png.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "graphics/textures/ImageDecode.h"

namespace testpng {

struct Png {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};

inline Png ReadWithRuntime(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Png out;
    void* pixels = nullptr;
    if (bytes.empty() || !ReadPNG(bytes.data(), int(bytes.size()), &out.w, &out.h, &pixels) || pixels == nullptr) {
        MemFree(pixels);
        return Png{};
    }
    out.pixels.assign(static_cast<uint32_t*>(pixels), static_cast<uint32_t*>(pixels) + size_t(out.w) * out.h);
    MemFree(pixels);
    return out;
}

inline Png ReadWithLibpng(const std::string& path) {
    Png out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.w = int(image.width);
    out.h = int(image.height);
    out.pixels.resize(size_t(out.w) * out.h);
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return Png{};
    return out;
}

}  // namespace testpng
