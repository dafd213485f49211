// The built-in default fonts' assets, baked at build time by tools/fontbaker
// from DejaVu Sans Mono: the layer-format font (a PNG atlas and its glyph
// records) and the debug font (a 256 x 128 coverage image and a table of
// x, y, w, h bytes per character).
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/text/Font.h"

// Layer-format font: characters 32 to 127, no kerning, glyph x and y on the
// whole PNG image; every glyph image is one line high.
extern const uint8_t kDefaultFontPng[];
extern const size_t kDefaultFontPngSize;
extern const int kDefaultFontPngWidth, kDefaultFontPngHeight;
constexpr int kDefaultFontFirst = 32, kDefaultFontLast = 127;
constexpr int kDefaultFontGlyphCount = kDefaultFontLast - kDefaultFontFirst + 1;
extern const FontGlyph kDefaultFontGlyphs[kDefaultFontGlyphCount];

// Debug font: white glyphs, alpha coverage, one byte a pixel, row 0 first.
constexpr int kDebugFontImageWidth = 256, kDebugFontImageHeight = 128;
extern const uint8_t kDebugFontCoverage[kDebugFontImageWidth * kDebugFontImageHeight];
constexpr int kDebugFontFirst = 32, kDebugFontLast = 136;
constexpr int kDebugFontCount = kDebugFontLast - kDebugFontFirst + 1;
extern const uint8_t kDebugFontTable[kDebugFontCount * 4];  // x, y, w, h per character
