// Fonts made at run time: fonts from TrueType/OpenType files rasterised with
// FreeType glyph by glyph into a glyph-cache texture (optionally as
// signed-distance fields), fonts made from the frames of a sprite, and the
// system-font lookup. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/text/Font.h"

struct FT_FaceRec_;
struct GRTexture;

// One cell of the glyph-cache texture.
struct FontGlyphSlot {
    FontGlyphSlot* next = nullptr;
    FontGlyphSlot* prev = nullptr;
    FontGlyph* glyph = nullptr;  // the glyph whose image the cell holds, or null
    int32_t x = 0, y = 0;        // top-left of the cell's image area
    int32_t frame = -1;          // frame number of the glyph's last use
};

// The glyph cache of a FreeType font: a texture cut into equal cells, reused
// in the order they were filled.
struct FontFileStream;

struct FontGlyphCache {
    FontGlyphCache() = default;
    ~FontGlyphCache();
    FontGlyphCache(const FontGlyphCache&) = delete;
    FontGlyphCache& operator=(const FontGlyphCache&) = delete;

    // Forgets every cached image and, once a cell size is known, cuts the
    // texture into cells again. The batch is flushed first.
    void Layout();
    // Rasterises the glyph into a cell (see the cache rules); the slot that
    // holds it now, or null when no cell exists yet to hold it.
    FontGlyphSlot* CacheGlyph(FontGlyph* glyph, int frame, bool antialias);
    // Fills in the metrics (w, h, shift, offset) of record `index` of the
    // font's sorted list the first time it is asked for; later calls do
    // nothing. A glyph that does not load keeps zero metrics.
    void Measure(size_t index, FontGlyph* glyph);

    FontGlyphSlot* front = nullptr;  // most recently filled
    FontGlyphSlot* back = nullptr;   // filled longest ago
    GRTexture* texture = nullptr;    // its pixel copy is written and uploaded by regions
    FT_FaceRec_* face = nullptr;
    int32_t textureId = -1;
    int32_t slotCount = 0;
    int32_t cellWidth = -1, cellHeight = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t padX = 2, padY = 2;
    bool sdf = false;
    int32_t spread = 8;
    int32_t ascender = 0;  // the size's ascender in pixels
    // Glyph records are measured on first use, not when the font is made (a
    // large face has tens of thousands): the face's glyph index of each
    // record of the sorted list, 0 once measured (or with nothing to
    // measure), and the face they are measured from (the font's face; the
    // records never depend on how glyphs render).
    std::vector<uint32_t> unmeasured;
    FT_FaceRec_* recordFace = nullptr;

    // Owned storage: the slots, the glyph records with their kerning pairs,
    // and the font's per-glyph slot array that a layout empties.
    std::vector<FontGlyphSlot> slots;
    std::vector<uint8_t> glyphStore;
    void** glyphSlots = nullptr;
    size_t glyphSlotCount = 0;
    // The font file the face reads from, when it was opened from a file (the
    // face reads the parts it needs as it needs them); closed after the face.
    FontFileStream* file = nullptr;
};

// ---- settings ----
// Size of a new glyph-cache texture before it is fitted to the font (1024 at start).
int Font_GetTexturePageSize();
void Font_SetTexturePageSize(int size);
// Anti-aliasing of fonts made by Font_Add (on at start).
bool Font_GetAddEnableAA();
void Font_SetAddEnableAA(bool on);

// ---- FreeType ----
// Starts the library (once) and reads the current distance-field spread into
// g_FontSDFSpread; failures go to the debug console.
void FontFreeType_Init();
// Closes the library (fonts made from it must be gone).
void FontFreeType_Shutdown();
// The spread the distance-field renderer uses now.
int FontFreeType_GetSpread();

// ---- the font table's run-time additions (kept with the table, Font.cpp) ----
// Appends the font (the table takes it) named "__newfont<index>"; its index.
int Font_Append(CFontTW* font);
// Puts the font (the table takes it) into an existing font's slot, destroying
// the old one; the asset name stays. False when the slot holds no font.
bool Font_ReplaceAt(int index, CFontTW* font);

// ---- run-time fonts ----
// A font from a font file (save area, game folder, then system fonts); its
// index, or -1 after the failure's log line.
int Font_Add(const char* name, float size, bool bold, bool italic, int first, int last);
// Sprite fonts: one character per frame, first, first + 1, ... or the text given.
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* text, bool proportional, int separation);
// Replace the font in the slot (its asset name kept); false leaves it as it was.
bool Font_ReplaceSprite(int font, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int font, int sprite, const char* text, bool proportional, int separation);
// The spread setter with the range check of font_sdf_spread (2 to 32): out of
// range it writes the out-of-range line and changes nothing.
void Font_SetSDFSpreadChecked(CFontTW* font, int spread);

// ---- drawing hooks ----
// Remembers the data file's shader named "__zv_sdf_shader" (none when it has none).
void Font_FindSDFShader();
// Before and after drawing a font with sdfEnabled.
void Font_ApplySDFShader(const CFontTW* font);
void Font_RestoreShader();
// Glyph lookup of a FreeType font: the glyph at index of the sorted glyphs,
// rasterised into the cache when it is not there, its slot stamped with the
// current frame number.
const FontGlyph* Font_CachedGlyph(const CFontTW* font, size_t index);
// The record at index of a FreeType font's sorted glyphs with its metrics
// (measured now when they were not yet), not rasterised.
const FontGlyph* Font_MeasuredGlyph(const CFontTW* font, size_t index);
// Releases the FreeType state of a font (face, glyph records, slots); the
// record's other fields are the caller's.
void Font_ReleaseFreeType(CFontTW* font);
// The frame number that stamps cache slots (raised once per drawn frame).
int Font_FrameNumber();

// ---- system fonts ----
// Searches a plain file name (no separator, no "..") in the font folders of
// the XDG data folders, recursively: $XDG_DATA_HOME/fonts (else
// ~/.local/share/fonts), then each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share) + /fonts; the name as given first, then with
// ".ttf". The first readable match, or an empty text.
std::string SystemFont_FindPath(const char* name);
bool SystemFont_Exists(const char* name);
// The file's bytes (a memory-manager block) and size, or null.
uint8_t* SystemFont_Load(const char* name, size_t* size);
