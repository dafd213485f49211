// Font records built in tests: glyphs with their kerning pairs laid out as in
// a data file, and texts as the zero-terminated code points fonts draw.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/text/Font.h"

// Glyph records with their pairs, each in a block of its own that lives as
// long as the holder (fonts point at them).
struct GlyphBlock {
    std::vector<std::vector<uint8_t>> blocks;

    const FontGlyph* Add(uint16_t ch, int x, int y, int w, int h, int shift, int offset,
                         std::vector<FontKerningPair> pairs = {}) {
        FontGlyph g{ch, int16_t(x), int16_t(y), int16_t(w), int16_t(h), int16_t(shift), int16_t(offset),
                    int16_t(pairs.size())};
        std::vector<uint8_t> b(sizeof g + pairs.size() * sizeof(FontKerningPair));
        std::memcpy(b.data(), &g, sizeof g);
        if (!pairs.empty()) std::memcpy(b.data() + sizeof g, pairs.data(), pairs.size() * sizeof(FontKerningPair));
        blocks.push_back(std::move(b));
        return reinterpret_cast<const FontGlyph*>(blocks.back().data());
    }
};

// The bytes of an 8-bit text as code points, zero-terminated.
inline std::vector<uint32_t> U32(const char* text) {
    std::vector<uint32_t> out;
    for (const char* p = text; *p != 0; ++p) out.push_back(uint8_t(*p));
    out.push_back(0);
    return out;
}
