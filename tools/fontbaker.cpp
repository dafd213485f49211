// Bakes the runtime's built-in default fonts from two TrueType files and
// writes them as a C++ source of byte arrays (see
// runtime/graphics/text/DefaultFontData.h):
// - the layer-format font: the bold face at 11 points (96 dpi), characters
//   32 to 127 packed into a PNG atlas (white, alpha coverage) with a glyph
//   record each; every glyph image is one line high, so the baseline lies on
//   the same row of each;
// - the debug font: the regular face at 10 points in a 16 x 7 grid of a
//   256 x 128 coverage image, characters 32 to 136 (128 to 136 blank), with
//   x, y, w, h bytes per character.
// Every glyph image keeps at least two clear pixels to its neighbours, so the
// one-pixel margin (and a half-pixel widening) around it samples nothing else.
//
// usage: fontbaker bold.ttf regular.ttf output.cpp
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Glyph {
    int ch, x, y, w, h, shift, offset;
};

struct Baked {
    int width = 0, height = 0;
    std::vector<uint8_t> coverage;
    std::vector<Glyph> glyphs;
    int ascender = 0;
};

bool Fail(const std::string& what) {
    std::cerr << "fontbaker: " << what << "\n";
    return false;
}

int Ceil26(long v) { return static_cast<int>((v + 63) >> 6); }
int Round26(long v) { return static_cast<int>((v + 32) >> 6); }

bool OpenFace(FT_Library lib, const char* path, int points, FT_Face* face) {
    if (FT_New_Face(lib, path, 0, face) != 0) return Fail(std::string("cannot read the font ") + path);
    if (FT_Set_Char_Size(*face, 0, points * 64, 96, 96) != 0) return Fail(std::string("cannot size ") + path);
    return true;
}

// Renders character ch and copies its coverage into the image with the top
// of the line at (x, y), clipped to the box (x, y, clipW, clipH).
bool Render(FT_Face face, int ch, int ascender, std::vector<uint8_t>& image, int width, int x, int y, int clipX,
            int clipW, int clipH) {
    if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER) != 0)
        return Fail("cannot render character " + std::to_string(ch));
    const FT_Bitmap& b = face->glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return Fail("unexpected pixel mode for character " + std::to_string(ch));
    const int top = ascender - face->glyph->bitmap_top;
    for (unsigned row = 0; row < b.rows; ++row) {
        const int py = top + static_cast<int>(row);
        if (py < 0 || py >= clipH) continue;
        for (unsigned col = 0; col < b.width; ++col) {
            const int px = clipX + static_cast<int>(col);
            if (px < 0 || px >= clipW) continue;
            const uint8_t v = b.buffer[static_cast<long>(row) * b.pitch + col];
            image[static_cast<size_t>(y + py) * width + x + px] = v;
        }
    }
    return true;
}

bool BakeLayerFont(FT_Library lib, const char* path, Baked* out) {
    FT_Face face = nullptr;
    if (!OpenFace(lib, path, 11, &face)) return false;
    const int asc = Ceil26(face->size->metrics.ascender);
    const int lineHeight = asc + Ceil26(-face->size->metrics.descender);
    out->ascender = asc;
    const int spaceIndex = static_cast<int>(FT_Get_Char_Index(face, ' '));
    FT_Load_Glyph(face, static_cast<FT_UInt>(spaceIndex), FT_LOAD_DEFAULT);
    const int spaceAdvance = Round26(face->glyph->advance.x);
    // Shelf packing in a 256-wide image: a clear pixel around every image
    // plus one more between neighbours.
    out->width = 256;
    int penX = 2, penY = 2;
    struct Placed {
        int ch, left, w;
    };
    std::vector<Placed> placed;
    for (int ch = 32; ch <= 127; ++ch) {
        Glyph g{ch, 0, 0, 0, 0, spaceAdvance, 0};
        if (ch != 32 && FT_Get_Char_Index(face, static_cast<FT_ULong>(ch)) != 0) {
            if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER) != 0)
                return Fail("cannot render character " + std::to_string(ch));
            g.shift = Round26(face->glyph->advance.x);
            g.offset = face->glyph->bitmap_left;
            g.w = static_cast<int>(face->glyph->bitmap.width);
            g.h = g.w > 0 ? lineHeight : 0;
        }
        if (g.w > 0) {
            if (penX + g.w + 2 > out->width) {
                penX = 2;
                penY += lineHeight + 3;
            }
            g.x = penX;
            g.y = penY;
            penX += g.w + 3;
        }
        out->glyphs.push_back(g);
    }
    int height = 1;
    while (height < penY + lineHeight + 2) height *= 2;
    out->height = height;
    out->coverage.assign(static_cast<size_t>(out->width) * height, 0);
    for (const Glyph& g : out->glyphs) {
        if (g.w <= 0) continue;
        if (!Render(face, g.ch, asc, out->coverage, out->width, g.x, g.y, 0, g.w, g.h))
            return false;
    }
    FT_Done_Face(face);
    return true;
}

bool BakeDebugFont(FT_Library lib, const char* path, Baked* out) {
    FT_Face face = nullptr;
    if (!OpenFace(lib, path, 10, &face)) return false;
    // The face's line spacing, with the descent kept whole below the baseline.
    const int lineHeight = Round26(face->size->metrics.height);
    const int asc = lineHeight - Ceil26(-face->size->metrics.descender);
    constexpr int kCellW = 16, kCellH = 18, kColumns = 16;
    if (lineHeight > kCellH - 2) return Fail("the debug font's lines do not fit its cells");
    out->width = 256;
    out->height = 128;
    out->ascender = asc;
    out->coverage.assign(static_cast<size_t>(out->width) * out->height, 0);
    for (int ch = 32; ch <= 136; ++ch) {
        const int i = ch - 32;
        Glyph g{ch, (i % kColumns) * kCellW + 4, (i / kColumns) * kCellH + 1, 0, lineHeight, 0, 0};
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(ch < 128 ? ch : ' '));
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return Fail("cannot load character " + std::to_string(ch));
        g.w = Round26(face->glyph->advance.x);
        if (g.w > kCellW - 4) return Fail("the debug font's glyphs do not fit their cells");
        g.shift = g.w;
        // Characters from 127 up stay blank.
        if (ch > 32 && ch < 127 && index != 0) {
            if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER) != 0)
                return Fail("cannot render character " + std::to_string(ch));
            if (!Render(face, ch, asc, out->coverage, out->width, g.x, g.y, face->glyph->bitmap_left, g.w, g.h))
                return false;
        }
        out->glyphs.push_back(g);
    }
    FT_Done_Face(face);
    return true;
}

void AppendToVector(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

bool EncodePng(const Baked& font, std::vector<uint8_t>* out) {
    std::vector<uint8_t> rgba(font.coverage.size() * 4);
    for (size_t i = 0; i < font.coverage.size(); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = font.coverage[i];
    }
    std::vector<png_bytep> rows(static_cast<size_t>(font.height));
    for (int y = 0; y < font.height; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * font.width * 4;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendToVector, NoFlush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, font.width, font.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void WriteBytes(std::ostream& o, const char* declaration, const std::vector<uint8_t>& bytes) {
    o << declaration << " = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) o << "\n   ";
        o << ' ' << static_cast<int>(bytes[i]) << ',';
    }
    o << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: fontbaker bold.ttf regular.ttf output.cpp\n";
        return 2;
    }
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        Fail("cannot start FreeType");
        return 1;
    }
    Baked layer, debug;
    std::vector<uint8_t> png;
    if (!BakeLayerFont(lib, argv[1], &layer) || !BakeDebugFont(lib, argv[2], &debug)) return 1;
    FT_Done_FreeType(lib);
    if (!EncodePng(layer, &png)) {
        Fail("cannot encode the atlas");
        return 1;
    }

    std::ofstream o(argv[3], std::ios::binary);
    if (!o) {
        Fail(std::string("cannot write ") + argv[3]);
        return 1;
    }
    o << "// Generated by tools/fontbaker from " << argv[1] << " and " << argv[2] << ". Do not edit.\n"
      << "#include \"graphics/text/DefaultFontData.h\"\n\n";
    WriteBytes(o, "const uint8_t kDefaultFontPng[]", png);
    o << "const size_t kDefaultFontPngSize = " << png.size() << ";\n"
      << "const int kDefaultFontPngWidth = " << layer.width << ", kDefaultFontPngHeight = " << layer.height << ";\n"
      << "const FontGlyph kDefaultFontGlyphs[kDefaultFontGlyphCount] = {\n";
    for (const Glyph& g : layer.glyphs)
        o << "    {" << g.ch << ", " << g.x << ", " << g.y << ", " << g.w << ", " << g.h << ", " << g.shift << ", "
          << g.offset << ", 0},\n";
    o << "};\n";
    WriteBytes(o, "const uint8_t kDebugFontCoverage[kDebugFontImageWidth * kDebugFontImageHeight]", debug.coverage);
    std::vector<uint8_t> table;
    for (const Glyph& g : debug.glyphs)
        for (int v : {g.x, g.y, g.w, g.h}) table.push_back(static_cast<uint8_t>(v));
    WriteBytes(o, "const uint8_t kDebugFontTable[kDebugFontCount * 4]", table);
    o.close();
    if (!o) {
        Fail(std::string("cannot write ") + argv[3]);
        return 1;
    }
    return 0;
}
