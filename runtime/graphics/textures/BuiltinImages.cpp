// The built-in image table: particle shapes drawn by code once, on first use, and
// the debug overlay's font image (baked at build time). Images 0 to 14 are raw
// 64 x 64, 15 a raw 256 x 128, 16 a 64 x 64 PNG.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "core/MemoryManager.h"
#include "graphics/text/DefaultFontData.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/ImageDecodeInternal.h"

namespace {

const uint8_t* g_table = nullptr;
size_t g_tableBytes = 0;  // from the table's start to the end of its last image
// The program's own table is asked for but not yet made: it is drawn when an
// image is first read from it, so a game that never uses one never pays.
bool g_defaultPending = false;


// Coverage (0..1) of shape n at the centre of pixel (x, y) of a 64 x 64 image.
double ShapeAlpha(int n, int x, int y) {
    const double cx = x + 0.5 - 32.0, cy = y + 0.5 - 32.0;
    const double r = std::sqrt(cx * cx + cy * cy) / 32.0;  // 1 at the edge
    const double a = std::atan2(cy, cx);
    auto clamp = [](double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); };
    // Images 1 to 14 are the particle shapes 0 to 13 in their order (pixel,
    // disk, square, line, star, circle, ring, sphere, flare, spark,
    // explosion, cloud, smoke, snow).
    switch (n) {
    case 0: return 1.0;                                                            // solid
    case 1: return (x >= 30 && x < 34 && y >= 30 && y < 34) ? 1.0 : 0.0;           // pixel
    case 2: return clamp((0.9 - r) * 16);                                          // disk
    case 3: return (x >= 2 && x < 62 && y >= 2 && y < 62) ? 1.0 : 0.0;             // square
    case 4: return clamp(1.0 - std::fabs(cy) / 2.5);                              // line
    case 5: return clamp((0.35 + 0.55 * std::pow(std::fabs(std::cos(2.5 * a)), 3) - r) * 10);  // star
    case 6: return clamp(1.0 - std::fabs(r - 0.85) * 24);                          // circle
    case 7: return clamp(1.0 - std::fabs(r - 0.7) * 12);                           // ring
    case 8: return clamp(1.0 - r);                                                 // sphere
    case 9: return clamp(std::pow(clamp(1.0 - r), 3) + 0.3 * clamp(1.0 - std::fabs(std::sin(4 * a)) * 6) * clamp(1.0 - r));  // flare
    case 10: return clamp(1.0 - std::fabs(cx) / 3) * clamp(1.0 - r) + clamp(1.0 - std::fabs(cy) / 3) * clamp(1.0 - r);  // spark
    case 11: return clamp((0.7 + 0.2 * std::sin(11 * a) - r) * 6);                  // explosion
    case 12: return clamp(1.0 - r) * (0.6 + 0.4 * std::sin(5 * a) * std::sin(7 * r));  // cloud
    case 13: return clamp(1.0 - r * r) * (0.5 + 0.5 * std::cos(3 * a + 9 * r));     // smoke
    case 14: return clamp(1.0 - std::fabs(std::sin(3 * a)) * r * 8) * clamp((0.95 - r) * 16);  // snow
    default: return clamp(1.0 - r * r);                                             // glow (the PNG)
    }
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> RawImage(int width, int height, int n) {
    std::vector<uint8_t> out(16 + static_cast<size_t>(width) * height * 4);
    std::memcpy(out.data(), "RAW ", 4);
    PutU32(out, 4, width);
    PutU32(out, 8, height);
    PutU32(out, 12, 0);
    uint8_t* p = out.data() + 16;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 4) {
            if (n == 15) {
                // The overlay image: the debug font's glyphs, white with coverage in alpha.
                p[0] = p[1] = p[2] = 255;
                p[3] = kDebugFontCoverage[static_cast<size_t>(y) * kDebugFontImageWidth + x];
            } else {
                p[0] = p[1] = p[2] = 255;
                p[3] = static_cast<uint8_t>(std::lround(ShapeAlpha(n, x, y) * 255));
            }
        }
    }
    return out;
}

void AppendToVector(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

bool EncodePng(std::vector<uint8_t>* out, const uint8_t* pixels, int width, int height, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendToVector, NoFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) rows[y] = const_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * width * 4;
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<uint8_t> PngImage() {
    std::vector<uint8_t> raw = RawImage(64, 64, 16);
    std::vector<uint8_t> out;
    png_bytep rows[64];
    if (!EncodePng(&out, raw.data() + 16, 64, 64, rows)) out.clear();
    return out;
}

const uint8_t* BuildDefaultTable() {
    std::vector<std::vector<uint8_t>> images;
    for (int n = 0; n < 15; ++n) images.push_back(RawImage(64, 64, n));
    images.push_back(RawImage(256, 128, 15));
    images.push_back(PngImage());
    size_t at = 4 + 8 * images.size();
    std::vector<size_t> offsets;
    for (const auto& image : images) {
        at = (at + 3) & ~static_cast<size_t>(3);
        offsets.push_back(at);
        at += image.size();
    }
    // Lives for the whole process, like constant data.
    uint8_t* table = static_cast<uint8_t*>(MemAlloc(at));
    const int32_t count = static_cast<int32_t>(images.size());
    std::memcpy(table, &count, 4);
    for (size_t i = 0; i < images.size(); ++i) {
        const int32_t pair[2] = {static_cast<int32_t>(images[i].size()), static_cast<int32_t>(offsets[i])};
        std::memcpy(table + 4 + 8 * i, pair, 8);
        std::memcpy(table + offsets[i], images[i].data(), images[i].size());
    }
    return table;
}

bool Entry(int n, int32_t* size, int32_t* offset) {
    if (g_table == nullptr && g_defaultPending) BuiltinImage_SetTable(BuiltinImage_DefaultTable());
    if (g_table == nullptr) return false;
    int32_t count = 0;
    std::memcpy(&count, g_table, 4);
    if (n < 0 || n >= count) return false;
    std::memcpy(size, g_table + 4 + 8 * n, 4);
    std::memcpy(offset, g_table + 8 + 8 * n, 4);
    return *size > 0 && *offset >= 0;
}

}  // namespace

const void* BuiltinImage_DefaultTable() {
    static const uint8_t* table = BuildDefaultTable();
    return table;
}

void BuiltinImage_UseDefaultTable() {
    BuiltinImage_SetTable(nullptr);
    g_defaultPending = true;
}

void BuiltinImage_SetTable(const void* table) {
    g_defaultPending = false;
    g_table = static_cast<const uint8_t*>(table);
    g_tableBytes = 0;
    if (g_table == nullptr) return;
    int32_t count = 0;
    std::memcpy(&count, g_table, 4);
    for (int n = 0; n < count; ++n) {
        int32_t size = 0, offset = 0;
        if (!Entry(n, &size, &offset)) continue;
        const size_t end = static_cast<size_t>(offset) + static_cast<size_t>(size);
        if (end > g_tableBytes) g_tableBytes = end;
    }
}

GRTexture* BuiltinImage_Decode(int n) {
    int32_t size = 0, offset = 0;
    if (!Entry(n, &size, &offset)) return nullptr;
    ImageInfo info;
    return GR_Texture_CreateFromImage(g_table + offset, size, &info, 0, true, false);
}

bool BuiltinImage_Contains(const void* pointer) {
    // A table not made yet holds no image a record could point into.
    if (g_table == nullptr || pointer == nullptr) return false;
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    return p >= g_table && p < g_table + g_tableBytes;
}
