// Fonts: the font record (CFontTW) with its glyphs and kerning pairs, the
// font table filled from the data file's FONT chunk, the current font with
// the built-in default font behind it, glyph lookup with the replacement
// glyph U+25AF, text widths and the drawing of one line of text as textured
// quads through the vertex batcher.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TexturePageEntry;

// One glyph, 16 bytes, then `kerning` pairs {i16 other, i16 amount} sorted
// ascending by other (as signed values). Little-endian and identical in the
// data file and in memory: data-file glyphs are used where they lie.
#pragma pack(push, 1)
struct FontGlyph {
    uint16_t ch;     // character code
    int16_t x, y;    // top-left of the image on the font's page (-1, -1: not cached)
    int16_t w, h;    // image size in pixels (sprite fonts: w is the frame)
    int16_t shift;   // advance to the next glyph
    int16_t offset;  // horizontal offset of the image from the pen
    int16_t kerning; // number of pairs that follow
};
struct FontKerningPair {
    int16_t other;
    int16_t amount;
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16);
static_assert(sizeof(FontKerningPair) == 4);

// The pair of the glyph for the previous character; false when there is none.
// other is compared as a signed value, so characters from U+8000 up never kern.
bool FontGlyph_FindKerning(uint16_t previous, const FontGlyph* glyph, int* amount);

// The character drawn in place of a missing one.
constexpr uint32_t kFontReplacementChar = 0x25AF;

class CFontTW {
public:
    CFontTW();
    virtual ~CFontTW();
    CFontTW(const CFontTW&) = delete;
    CFontTW& operator=(const CFontTW&) = delete;

    // Fills the record from a FONT record at file offset `offset` of the image
    // (layout by the format version). False (with the load error set) when the
    // record, its texts, its page or a glyph with its pairs lies outside the image.
    bool LoadFromChunk(const uint8_t* image, size_t imageSize, size_t offset, int formatVersion,
                       const char** assetName);
    // Releases what the record owns and resets its settings.
    void Clear();

    // Binary search by character; a missing character gives the glyph of
    // U+25AF (null when that is missing too).
    const FontGlyph* GetGlyph(uint32_t c) const;
    int GetGlyphShift(uint32_t c) const;
    // Widths without kerning; text is zero-terminated 32-bit code points.
    int TextWidth(const uint32_t* text, float spacing) const;
    float RunWidth(const uint32_t* text, int count, float spacing) const;
    int LineHeight(const uint32_t* text) const;
    // The page when present (as an address), else textureId.
    intptr_t GetTexture() const;
    bool IsFreeType() const { return cacheSlots != nullptr; }
    bool GetBold() const { return bold; }
    bool GetItalic() const { return italic; }
    int GetLast() const { return last; }
    float GetSize() const { return size; }
    bool GetSdfEnabled() const { return sdfEnabled; }

    // One line of text at (x, y) (colour 0xBBGGRR, alpha 0..1).
    void Draw(float x, float y, const uint32_t* text, uint32_t colour, float alpha) const;
    // Draw with four corner colours (top-left, top-right, bottom-right, bottom-left).
    void DrawColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float alpha) const;
    // A laid-out line: charSpacing after every character, spaceExtra after every space.
    void DrawLine(float x, float y, const uint32_t* text, uint32_t colour, float alpha, float charSpacing,
                  float spaceExtra) const;
    // Scaled (the font's own scale already applied by the caller) and rotated by angle degrees.
    void DrawTransformed(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha) const;
    void DrawTransformedColour(float x, float y, const uint32_t* text, float xscale, float yscale, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;

    // Run-time fonts. Opens the font file (save area, game folder, system
    // fonts; the face reads it as it needs, the file is not held whole) and
    // builds the glyph records and the glyph cache; false leaves the record
    // invalid.
    bool LoadFreeType();
    // The same from a font file's bytes (a memory-manager block the font takes).
    bool LoadFreeTypeFromMemory(uint8_t* bytes, size_t length);
    // The glyph records and cache of the face just opened into `cache`.
    bool SetUpFace();
    // A font from the frames of a sprite, one character of text per frame.
    bool InitFromSprite(int sprite, const char* text, bool proportional, int separation);
    void EnableSDF(bool on);
    void SetSDFSpread(int spread);

    std::string name;                  // family name
    TexturePageEntry* page = nullptr;  // glyph images; null for run-time fonts
    int32_t fileSize = 0;
    uint8_t* fileData = nullptr;       // font file bytes of a run-time font
    std::vector<const FontGlyph*> glyphs;  // sorted ascending by ch
    void* cache = nullptr;             // glyph cache of a run-time font
    void** cacheSlots = nullptr;       // per-glyph cache slots (run-time FreeType fonts)
    float size = 12.0f;
    int32_t ascenderOffset = 0;
    int32_t ascender = 0;
    int32_t sdfSpread = 0;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32, last = 128;
    int32_t spriteIndex = -1;
    int32_t pageWidth = 0, pageHeight = 0;
    int32_t maxGlyphHeight = 0;
    int32_t textureId = -1;
    int32_t glyphCount = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    float pad = 0.5f;  // widening of each quad beyond its one-pixel margin
    bool bold = false, italic = false;
    bool valid = true;
    bool sdfEnabled = false;
};

// The spread a new record starts with (the signed-distance-field renderer's).
extern int32_t g_FontSDFSpread;

// ---- the font table ----
CFontTW* Font_Get(int index);
bool Font_Exists(int index);
int Font_Find(const char* name);
const char* Font_GetName(int index);
int Font_Count();
bool Font_Delete(int index);
// Start of a data-file load: destroys every font and frees the table.
void Font_Init();
// The FONT chunk (payload at chunkOffset of the image); false (with the load
// error set) for a broken chunk.
bool Font_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void Font_Shutdown();

// ---- the current font ----
void Font_SetCurrent(int index);
int Font_GetCurrent();
// The current font when it exists, else the default font (made if needed).
CFontTW* Font_Resolve();
// The built-in default font, made on first need.
CFontTW* Font_MakeDefault();
void Font_FreeDefault();
