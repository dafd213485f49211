// Fonts: the record, the FONT chunk, the table, the current and default font,
// glyph lookup, widths and one line of text drawn as textured quads.
#include "graphics/text/Font.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/MemoryManager.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/DefaultFontData.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "data/io/GameDataReads.h"
#include "data/io/GameHeader.h"

// Fonts are built here from records of the data file and kept in one table addressed by index,
// with a built-in font behind the current index. Font_LoadChunk lets each record check its own
// offsets before its slot is filled. The records point at glyphs and pages inside the file image
// instead of copying them, so the image must stay in place as long as its fonts. Font_Resolve
// picks the font to use, and widths rest on GetGlyph with its replacement character. The table
// owns its fonts, while the default font lives outside it and is remade when the texture table
// changes generation.
int32_t g_FontSDFSpread = 8;

namespace {

// fonts and names run in parallel: whatever adds or clears slots must do so in both, since one
// index reads both. The table owns the fonts it points to.
struct FontTable {
    std::vector<CFontTW*> fonts;  // null: an empty slot
    std::vector<std::string> names;
    int current = -1;
    // Owned here but without an index, so destroying the table's fonts leaves it alive.
    CFontTW* defaultFont = nullptr;
    TexturePageEntry defaultPage{};   // the whole of the default font's texture
    uint32_t defaultTableGeneration = 0;  // the texture table it was made in
};

FontTable& T() {
    static FontTable table;
    return table;
}

// Leaves current and the default font alone. An index that no longer names a font does no harm,
// because Font_Resolve checks it on each call.
void DestroyAll() {
    for (CFontTW* f : T().fonts) delete f;
    T().fonts.clear();
    T().names.clear();
    T().fonts.shrink_to_fit();
    T().names.shrink_to_fit();
}

// The pairs start right behind the 16-byte glyph, so the address means something only when kerning
// is above 0.
const FontKerningPair* Pairs(const FontGlyph* g) {
    return reinterpret_cast<const FontKerningPair*>(reinterpret_cast<const uint8_t*>(g) + sizeof(FontGlyph));
}

// (i32)v, saturating: a scale read from the file can make any width.
int ToInt(float v) {
    // NaN is the one value unequal to itself; it becomes 0, as converting it to int is undefined.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31, so that value and everything above it give
    // INT32_MAX.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(v);
}

bool ReadF32(const uint8_t* image, size_t imageSize, size_t offset, float* out) {
    uint32_t bits = 0;
    if (!GameData_ReadU32(image, imageSize, offset, &bits)) return false;
    std::memcpy(out, &bits, 4);
    return true;
}

}  // namespace

// A binary search over pairs sorted by signed value. On false, amount is left untouched, so a
// caller that adds it regardless must set it to 0 first.
bool FontGlyph_FindKerning(uint16_t previous, const FontGlyph* glyph, int* amount) {
    if (glyph == nullptr || glyph->kerning <= 0) return false;
    const FontKerningPair* pairs = Pairs(glyph);
    int lo = 0, hi = glyph->kerning - 1;
    // Widened without a sign, the key lies in 0..65535, while other is sign-extended. With three
    // pairs the search looks at index 1 first, then at 0 or 2.
    const int key = previous;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int other = pairs[mid].other;
        if (other == key) {
            *amount = pairs[mid].amount;
            return true;
        }
        if (other < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The record

CFontTW::CFontTW() : sdfSpread(g_FontSDFSpread) { Clear(); }

CFontTW::~CFontTW() { Clear(); }

void CFontTW::Clear() {
    name.clear();
    // Data-file glyphs lie in the data file; a run-time font's glyph records (and a FreeType
    // font's face and slots) are held by its cache and go with it.
    if (cache != nullptr) Font_ReleaseFreeType(this);
    // The list only points at glyphs held elsewhere, so emptying it frees none of them.
    glyphs.clear();
    glyphs.shrink_to_fit();
    MemFree(cacheSlots);
    cacheSlots = nullptr;
    MemFree(fileData);
    fileData = nullptr;
    fileSize = 0;
    // An id of 0 or more means the record owns the texture. Code that has already freed it or
    // given it up sets -1 beforehand, which keeps this from freeing a number twice.
    if (textureId >= 0) Texture_Free(textureId);
    size = 12.0f;
    ascenderOffset = 0;
    ascender = 0;
    bold = italic = false;
    first = 32;
    last = 128;
    spriteIndex = -1;
    valid = true;
    scaleX = scaleY = 1.0f;
    // The constructor runs Clear too, so a new record starts with 0 here and not with the member's
    // initial value.
    pad = 0.0f;
    textureId = -1;
    maxGlyphHeight = 0;
}

// The glyph list is gathered in a local and stored only after every check has passed, so a failed
// load leaves the record without glyphs. Scale, ascender and distance-field settings may have
// changed by then, so a record that failed should be dropped, as Font_LoadChunk does.
bool CFontTW::LoadFromChunk(const uint8_t* image, size_t imageSize, size_t offset, int formatVersion,
                            const char** assetName) {
    Clear();
    const bool current = formatVersion >= 17;
    // The newer layout puts three more words before the glyph count, which moves it from +40 to
    // +52 and the list from +44 to +56. The size check just below covers the whole head, which is
    // why the reads of its words ignore their results.
    const size_t head = current ? 56 : 44;
    if (offset > imageSize || imageSize - offset < head) {
        GameData_Fail("FONT", "the font record lies outside the file");
        return false;
    }
    uint32_t assetText = 0, familyText = 0, sizeWord = 0, boldWord = 0, italicWord = 0, range = 0, lastWord = 0,
             pageOffset = 0, count = 0;
    GameData_ReadU32(image, imageSize, offset, &assetText);
    GameData_ReadU32(image, imageSize, offset + 4, &familyText);
    GameData_ReadU32(image, imageSize, offset + 8, &sizeWord);
    GameData_ReadU32(image, imageSize, offset + 12, &boldWord);
    GameData_ReadU32(image, imageSize, offset + 16, &italicWord);
    GameData_ReadU32(image, imageSize, offset + 20, &range);
    GameData_ReadU32(image, imageSize, offset + 24, &lastWord);
    GameData_ReadU32(image, imageSize, offset + 28, &pageOffset);
    ReadF32(image, imageSize, offset + 32, &scaleX);
    ReadF32(image, imageSize, offset + 36, &scaleY);
    size_t listAt = 0;
    if (current) {
        GameData_ReadI32(image, imageSize, offset + 40, &ascenderOffset);
        GameData_ReadI32(image, imageSize, offset + 44, &ascender);
        GameData_ReadI32(image, imageSize, offset + 48, &sdfSpread);
        sdfEnabled = sdfSpread > 0;
        GameData_ReadU32(image, imageSize, offset + 52, &count);
        listAt = offset + 56;
    } else {
        sdfEnabled = false;
        GameData_ReadU32(image, imageSize, offset + 40, &count);
        listAt = offset + 44;
    }
    const char* asset = nullptr;
    const char* family = nullptr;
    if (!GameData_ReadText(image, imageSize, assetText, &asset) ||
        !GameData_ReadText(image, imageSize, familyText, &family)) {
        GameData_Fail("FONT", "a name of the font record lies outside the file");
        return false;
    }
    // Multiplying in 64 bits keeps a huge count from wrapping to a small one, and the subtraction
    // cannot go below zero because the head was found to fit. Passing this also bounds the reserve
    // further down.
    if (static_cast<uint64_t>(count) * 4 > imageSize - listAt) {
        GameData_Fail("FONT", "the glyph list (%u glyphs) does not fit the file", count);
        return false;
    }
    TexturePageEntry* pageEntry = nullptr;
    // Offset 0 means the record has no page; the font then loads with page null and both page
    // sizes 0.
    if (pageOffset != 0) {
        if (pageOffset > imageSize || imageSize - pageOffset < sizeof(TexturePageEntry)) {
            GameData_Fail("FONT", "the font's texture page lies outside the file");
            return false;
        }
        // The page record is used where it lies (the texture fix-up edits it in place).
        pageEntry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(image) + pageOffset);
    }
    std::vector<const FontGlyph*> list;
    list.reserve(count);
    int maxHeight = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        GameData_ReadU32(image, imageSize, listAt + static_cast<size_t>(i) * 4, &at);
        if (at > imageSize || imageSize - at < sizeof(FontGlyph)) {
            GameData_Fail("FONT", "glyph %u lies outside the file", i);
            return false;
        }
        const auto* g = reinterpret_cast<const FontGlyph*>(image + at);
        const size_t pairs = g->kerning > 0 ? static_cast<size_t>(g->kerning) : 0;
        // The glyph itself is known to fit, so the right side cannot wrap. A glyph with 3 pairs
        // needs 16 + 12 = 28 bytes from its offset.
        if (pairs * sizeof(FontKerningPair) > imageSize - at - sizeof(FontGlyph)) {
            GameData_Fail("FONT", "the kerning pairs of glyph %u (%zu) do not fit the file", i, pairs);
            return false;
        }
        if (g->h > maxHeight) maxHeight = g->h;
        list.push_back(g);
    }

    name = family != nullptr ? family : "";
    if (current) {
        // Newer records hold the size as the bits of a float, older ones as a signed integer. The
        // sign is dropped in both, so -12 gives 12.
        std::memcpy(&size, &sizeWord, 4);
        size = std::fabs(size);
    } else {
        size = std::fabs(static_cast<float>(static_cast<int32_t>(sizeWord)));
    }
    bold = boldWord != 0;
    italic = italicWord != 0;
    // One word packs three values: the first character in the low 16 bits, then charset, then
    // antialias plus one. 0x03010020 gives first 32, charset 1 and antialias 2. A zero in either
    // upper byte leaves that field as it was.
    first = static_cast<int32_t>(range & 0xFFFF);
    if (((range >> 16) & 0xFF) != 0) charset = static_cast<int32_t>((range >> 16) & 0xFF);
    if ((range >> 24) != 0) antialias = static_cast<int32_t>(range >> 24) - 1;
    last = static_cast<int32_t>(lastWord);
    page = pageEntry;
    pageWidth = page != nullptr ? page->w : 0;
    pageHeight = page != nullptr ? page->h : 0;
    glyphs = std::move(list);
    glyphCount = static_cast<int32_t>(glyphs.size());
    maxGlyphHeight = maxHeight;
    if (assetName != nullptr) *assetName = asset;
    return true;
}

// Needs glyphs sorted ascending by ch; the loader does not sort them.
const FontGlyph* CFontTW::GetGlyph(uint32_t c) const {
    // Glyph codes are 16-bit: a code point beyond them is a missing character.
    const uint32_t key = c;
    // The range is half-open. A code such as 0x1F600 starts with hi at 0, skips the search and
    // goes straight to the replacement character.
    size_t lo = 0, hi = c <= 0xFFFF ? glyphs.size() : 0;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const uint32_t ch = glyphs[mid]->ch;
        // Fonts with cache slots hand out the glyph through their cache, looked up by its position
        // in the list, so slots and glyphs must keep the same order.
        if (ch == key) return cacheSlots != nullptr ? Font_CachedGlyph(this, mid) : glyphs[mid];
        if (ch < key) lo = mid + 1;
        else hi = mid;
    }
    // Ends the recursion when the font lacks the replacement character itself.
    if (c == kFontReplacementChar) return nullptr;
    return GetGlyph(kFontReplacementChar);
}

int CFontTW::GetGlyphShift(uint32_t c) const {
    const FontGlyph* g = GetGlyph(c);
    return g != nullptr ? g->shift : 0;
}

// Truncates to a whole number after each glyph and again after the spacing, and adds no spacing
// after the last character. Two glyphs of shift 7 at scale 1.5 with spacing 1 give 10.5, cut to
// 10, plus 1 is 11, then 21.5, cut to 21. RunWidth gives 22 for the same text.
int CFontTW::TextWidth(const uint32_t* text, float spacing) const {
    if (text == nullptr || text[0] == 0) return 0;
    int w = 0;
    for (const uint32_t* p = text; *p != 0; ++p) {
        const float r = static_cast<float>(GetGlyphShift(*p)) * scaleX + static_cast<float>(w);
        if (p[1] == 0) return ToInt(r);
        w = ToInt(static_cast<float>(ToInt(r)) + spacing);
    }
    return w;
}

// Sums in floats without truncating.
float CFontTW::RunWidth(const uint32_t* text, int count, float spacing) const {
    if (text == nullptr || count <= 0) return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < count && text[i] != 0; ++i) {
        sum += static_cast<float>(GetGlyphShift(text[i])) * scaleX;
        // Looks at the next character even when it lies past count, so a run cut from a longer
        // text includes the spacing after its last character: one glyph of 10.5 followed by more
        // text gives 11.5 at spacing 1. For this reason text[count] must be readable.
        if (text[i + 1] != 0) sum += spacing;
    }
    return sum;
}

// The same for any text: the tallest glyph of the font, scaled.
int CFontTW::LineHeight(const uint32_t*) const {
    return ToInt(static_cast<float>(maxGlyphHeight) * scaleY);
}

intptr_t CFontTW::GetTexture() const {
    return page != nullptr ? reinterpret_cast<intptr_t>(page) : static_cast<intptr_t>(textureId);
}

// ---------------------------------------------------------------------------
// The table

CFontTW* Font_Get(int index) {
    if (index < 0 || static_cast<size_t>(index) >= T().fonts.size()) return nullptr;
    return T().fonts[static_cast<size_t>(index)];
}

bool Font_Exists(int index) { return Font_Get(index) != nullptr; }

// Compares the table's names, not the family name in the record; with duplicates the lowest index
// wins.
int Font_Find(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < T().fonts.size(); ++i)
        if (T().fonts[i] != nullptr && T().names[i] == name) return static_cast<int>(i);
    return -1;
}

// The result points into the table's own string, so it must not be kept across Font_Append, which
// can move the strings, or across a delete or reload.
const char* Font_GetName(int index) {
    if (!Font_Exists(index)) return "<undefined>";
    return T().names[static_cast<size_t>(index)].c_str();
}

// Counts filled slots only, so it is no upper limit for indices: with font 0 of three deleted it
// gives 2, yet index 2 is still in use.
int Font_Count() {
    int n = 0;
    for (CFontTW* f : T().fonts) n += f != nullptr;
    return n;
}

// The slot stays behind as null so that the indices of the other fonts do not shift.
bool Font_Delete(int index) {
    if (!Font_Exists(index)) return false;
    delete T().fonts[static_cast<size_t>(index)];
    T().fonts[static_cast<size_t>(index)] = nullptr;
    T().names[static_cast<size_t>(index)].clear();
    return true;
}

void Font_Init() {
    FontFreeType_Init();
    DestroyAll();
}

bool Font_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    uint32_t count = 0;
    // The payload is a count followed by that many offsets, so 3 fonts need at least 16 bytes. The
    // old fonts are destroyed only after this check; a broken font record later on empties the
    // whole table.
    if (length < 4 || !GameData_ReadU32(image, imageSize, chunkOffset, &count) ||
        static_cast<uint64_t>(count) * 4 + 4 > length) {
        GameData_Fail("FONT", "the font list does not fit the chunk");
        return false;
    }
    DestroyAll();
    T().fonts.assign(count, nullptr);
    T().names.assign(count, std::string());
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        GameData_ReadU32(image, imageSize, chunkOffset + 4 + static_cast<size_t>(i) * 4, &offset);
        // A zero offset keeps its empty slot, so later fonts hold the index the file gave them.
        if (offset == 0) continue;
        auto* font = new CFontTW;
        const char* asset = nullptr;
        if (!font->LoadFromChunk(image, imageSize, offset, g_GameDataFile.version, &asset)) {
            delete font;
            GameData_Fail("FONT", "font %u: broken record", i);
            DestroyAll();
            return false;
        }
        T().fonts[i] = font;
        T().names[i] = asset != nullptr ? asset : "";
    }
    return true;
}

void Font_Shutdown() {
    // The glyph-cache textures go first, while the texture table still holds them.
    for (CFontTW* f : T().fonts) {
        if (f == nullptr || !f->IsFreeType() || f->textureId < 0) continue;
        Texture_Free(f->textureId);
        // The id is cleared because the record's destructor would otherwise free the same texture
        // again.
        f->textureId = -1;
    }
    DestroyAll();
    T().current = -1;
    FontFreeType_Shutdown();
}

// The table takes the font over. Empty slots are not reused: the new index is the old table size,
// so a table of 3 slots gives index 3 and the name "__newfont3".
int Font_Append(CFontTW* font) {
    const int index = static_cast<int>(T().fonts.size());
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    T().fonts.push_back(font);
    T().names.emplace_back(name);
    return index;
}

// The slot's table name stays while its font is swapped. On false the font passed in was not taken
// and still belongs to the caller.
bool Font_ReplaceAt(int index, CFontTW* font) {
    if (!Font_Exists(index)) return false;
    delete T().fonts[static_cast<size_t>(index)];
    T().fonts[static_cast<size_t>(index)] = font;
    return true;
}

// ---------------------------------------------------------------------------
// The current and the default font

void Font_SetCurrent(int index) {
    if (Font_Exists(index)) {
        T().current = index;
        return;
    }
    // An index without a font selects the default: it is made now, and -1 sends later Font_Resolve
    // calls to it.
    Font_MakeDefault();
    T().current = -1;
}

int Font_GetCurrent() { return T().current; }

CFontTW* Font_Resolve() {
    if (CFontTW* f = Font_Get(T().current)) return f;
    return Font_MakeDefault();
}

namespace {

constexpr int kBuiltinDebugImage = 15;  // the debug overlay's image in the built-in table

// The page's x and y stay 0, so glyph positions on the image serve as page positions unchanged.
// Sizes and texture index are narrowed to 16 bits and must fit them.
TexturePageEntry WholeTexturePage(int texture, int width, int height) {
    TexturePageEntry e{};
    e.w = e.crop_width = e.original_width = static_cast<int16_t>(width);
    e.h = e.crop_height = e.original_height = static_cast<int16_t>(height);
    e.texture = static_cast<int16_t>(texture);
    return e;
}

// The glyphs, the page over the whole texture and the texture itself (the
// record frees it); no texture when it cannot be made, so the font only measures.
void SetDefaultGlyphsAndTexture(CFontTW* f, const FontGlyph* glyphs, int count, int texture, int width,
                                int height) {
    // Only addresses are stored, so the glyph array must outlive the font and be sorted by
    // character; both callers pass static tables.
    for (int i = 0; i < count; ++i) {
        f->glyphs.push_back(&glyphs[i]);
        if (glyphs[i].h > f->maxGlyphHeight) f->maxGlyphHeight = glyphs[i].h;
    }
    f->glyphCount = count;
    f->pageWidth = width;
    f->pageHeight = height;
    if (texture < 0) return;
    f->textureId = texture;
    T().defaultPage = WholeTexturePage(texture, width, height);
    f->page = &T().defaultPage;
    // Remembered so that a later change of generation shows that the texture number no longer
    // belongs to this font.
    T().defaultTableGeneration = Texture_TableGeneration();
}

// Layer-format data files: the bold monospaced font at 11 points with its PNG atlas.
void MakeLayerDefault(CFontTW* f) {
    f->name = "Roboto Mono";
    f->size = 11.0f;
    f->bold = true;
    f->italic = false;
    f->first = kDefaultFontFirst;
    f->last = kDefaultFontLast;
    f->charset = 1;
    f->antialias = 2;
    f->scaleX = f->scaleY = 1.0f;
    // The texture takes the image as its source and frees it with itself.
    void* png = MemAlloc(kDefaultFontPngSize);
    // The image is copied because the texture will free its source, which the built-in array must
    // not be.
    std::memcpy(png, kDefaultFontPng, kDefaultFontPngSize);
    const int texture = Texture_CreateFromImage(png, static_cast<int>(kDefaultFontPngSize));
    // Without a texture nothing took the block over, so it is freed here.
    if (texture < 0) MemFree(png);
    SetDefaultGlyphsAndTexture(f, kDefaultFontGlyphs, kDefaultFontGlyphCount, texture, kDefaultFontPngWidth,
                               kDefaultFontPngHeight);
}

// Other data files: the debug font on the built-in debug-overlay image.
void MakeDebugDefault(CFontTW* f) {
    // Static because the font keeps pointers into it after this function returns.
    static FontGlyph table[kDebugFontCount];
    for (int i = 0; i < kDebugFontCount; ++i) {
        const uint8_t* r = kDebugFontTable + 4 * i;
        // A row holds x, y, w and h; the width doubles as the advance. Kerning must be 0, since
        // the bytes behind each entry are the next glyph, not pairs. Counting the characters up
        // from the first keeps the table sorted for GetGlyph.
        table[i] = FontGlyph{static_cast<uint16_t>(kDebugFontFirst + i), r[0], r[1], r[2], r[3], r[2], 0, 0};
    }
    f->name = "debug";
    f->size = 10.0f;
    f->antialias = 3;
    f->first = kDebugFontFirst;
    f->last = kDebugFontLast;
    f->pad = 0.5f;  // the debug-table font keeps the record's initial widening
    int texture = -1;
    if (GRTexture* native = BuiltinImage_Decode(kBuiltinDebugImage))
        texture = Texture_AddNative(native, native->width, native->height);
    SetDefaultGlyphsAndTexture(f, table, kDebugFontCount, texture, kDebugFontImageWidth, kDebugFontImageHeight);
}

// A texture table emptied under the default font leaves its texture number to
// other textures: the font lets go of it without freeing it. True when it did.
bool ForgetStaleDefaultTexture() {
    CFontTW* f = T().defaultFont;
    // Equal generations mean the number is still this font's own, and it is then kept and freed in
    // the normal way.
    if (f == nullptr || f->textureId < 0 || T().defaultTableGeneration == Texture_TableGeneration()) return false;
    f->textureId = -1;
    f->page = nullptr;
    return true;
}

}  // namespace

CFontTW* Font_MakeDefault() {
    // Made once, and again only when the texture table was emptied under it.
    if (ForgetStaleDefaultTexture()) Font_FreeDefault();
    if (T().defaultFont != nullptr) return T().defaultFont;
    auto* f = new CFontTW;
    // The form is chosen only when the font is made; a later change of layerMode has no effect
    // until Font_FreeDefault drops it.
    if (g_GameDataFile.layerMode) MakeLayerDefault(f);
    else MakeDebugDefault(f);
    T().defaultFont = f;
    return f;
}

void Font_FreeDefault() {
    // Must come before the delete: the destructor frees textureId, and after the table was emptied
    // that number may stand for another texture.
    ForgetStaleDefaultTexture();
    delete T().defaultFont;
    T().defaultFont = nullptr;
}
