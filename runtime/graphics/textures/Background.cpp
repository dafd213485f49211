/*
 * Parses a chunk of background records into a table whose slot numbers serve as the indices other
 * code looks up. Loading goes from the chunk's offset list through ReadRecord, which
 * CBackground::LoadFromChunk shares; textures and owned pages are made in a later pass over the
 * filled table. Records keep pointers into the loaded file image (page entry and tile ids), so
 * that image must stay in memory as long as they are used. Emptying the table goes through
 * FreeTable, which also runs before each load and after a failed one.
 */
#include "graphics/textures/Background.h"

#include <cstdlib>
#include <cstring>

#include "graphics/textures/Bitmap.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/textures/TexturedQuad.h"
#include "data/io/GameDataReads.h"
#include "data/io/GameHeader.h"

namespace {

// Record layout: the fixed part, the tileset version word and the tile grid.
constexpr size_t kRecordBase = 20;
constexpr size_t kVersionAt = 20;
// Distance from the start of the record to its first tile id.
constexpr size_t kGridHeader = 64;
constexpr int32_t kFirstGridVersion = 2;

// The table: count and capacity, the records (null = empty slot) and the
// owned names. Main thread only.
struct BackgroundTable {
    int32_t count = 0;
    int32_t capacity = 0;
    CBackground** items = nullptr;
    char** names = nullptr;
};
BackgroundTable g_table;

// A null name becomes an owned empty string, so a filled slot always has a name that can be
// compared and deleted.
char* CopyName(const char* name) {
    const size_t n = name != nullptr ? std::strlen(name) : 0;
    char* copy = new char[n + 1];
    if (n > 0) std::memcpy(copy, name, n);
    copy[n] = '\0';
    return copy;
}

// Frees every record and name; with freeTextures each record's texture is
// released first (the shutdown order).
void FreeTable(bool freeTextures) {
    // Textures are released with either flag value, because Clear calls FreeTexture too; the flag
    // only moves that ahead of deleting the bitmap and page. The -1 left by the first release
    // makes the second do nothing.
    for (int32_t i = 0; i < g_table.count; ++i) {
        delete[] g_table.names[i];
        g_table.names[i] = nullptr;
        if (CBackground* b = g_table.items[i]) {
            if (freeTextures) b->FreeTexture();
            b->Clear();
            delete b;
            g_table.items[i] = nullptr;
        }
    }
    delete[] g_table.items;
    delete[] g_table.names;
    g_table = BackgroundTable{};
}

// Copying the bytes avoids a misaligned read, since a file offset need not be a multiple of four.
int32_t I32At(const uint8_t* image, size_t at) {
    int32_t v;
    std::memcpy(&v, image + at, sizeof v);
    return v;
}

uint32_t U32At(const uint8_t* image, size_t at) {
    uint32_t v;
    std::memcpy(&v, image + at, sizeof v);
    return v;
}

// Reads the record into b (already cleared); why names the fault when it
// does not fit.
bool ReadRecord(CBackground* b, const uint8_t* image, size_t imageSize, size_t at, bool layerFormat,
                const char** why) {
    // The order matters: testing at first keeps the unsigned subtraction from wrapping. With a
    // 100-byte image and at = 90, 10 bytes are left, fewer than the 20 needed.
    if (at > imageSize || imageSize - at < kRecordBase) {
        *why = "the record runs past the end of the file";
        return false;
    }
    // Fields start at +4 because the first word is the name's offset, which Background_LoadChunk
    // reads itself.
    b->transparent = U32At(image, at + 4) != 0;
    b->smooth = U32At(image, at + 8) != 0;
    b->preload = U32At(image, at + 12) != 0;
    const uint32_t pageOffset = U32At(image, at + 16);
    // Offset 0 means no page: the record is still accepted, with width and height left at 0.
    if (pageOffset != 0) {
        if (pageOffset > imageSize || imageSize - pageOffset < sizeof(TexturePageEntry)) {
            *why = "its texture-page entry lies outside the file";
            return false;
        }
        // The entry is used where it lies: the texture chunk's fix-up edits it.
        b->page = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(image) + pageOffset);
        b->width = b->page->original_width;
        b->height = b->page->original_height;
    }
    // The tile grid exists only in the layer-based layout.
    if (!layerFormat) return true;
    if (imageSize - at < kVersionAt + 4) {
        *why = "the record runs past the end of the file";
        return false;
    }
    // An older tileset version is a success without a grid, so frames stays null and GetTileFrame
    // answers -1.
    if (I32At(image, at + kVersionAt) < kFirstGridVersion) return true;
    if (imageSize - at < kGridHeader) {
        *why = "the tileset data runs past the end of the file";
        return false;
    }
    const int32_t frameCount = I32At(image, at + 44);
    const int32_t tileCount = I32At(image, at + 48);
    // Must come before the casts below, which would turn a negative count into a huge unsigned
    // one.
    if (frameCount < 0 || tileCount < 0) {
        *why = "the tile or frame count is negative";
        return false;
    }
    // The 64-bit product cannot overflow: 70000 x 70000 is 4,900,000,000, too large for 32 bits.
    // If 100 bytes follow the grid header, 25 ids fit, so 5 frames x 6 tiles = 30 is refused.
    const uint64_t ids = static_cast<uint64_t>(frameCount) * static_cast<uint64_t>(tileCount);
    if (ids > (imageSize - at - kGridHeader) / 4) {
        *why = "its tile ids run past the end of the file";
        return false;
    }
    b->tileWidth = I32At(image, at + 24);
    b->tileHeight = I32At(image, at + 28);
    b->tileHorizontalSeparator = I32At(image, at + 32);
    b->tileVerticalSeparator = I32At(image, at + 36);
    b->tileColumns = I32At(image, at + 40);
    b->frameCount = frameCount;
    b->tileCount = tileCount;
    std::memcpy(&b->frameLength, image + at + 56, sizeof b->frameLength);
    b->frames = ids > 0 ? image + at + kGridHeader : nullptr;
    return true;
}

}  // namespace

// ---- CBackground ----

CBackground::~CBackground() { Clear(); }

bool CBackground::LoadFromChunk(const uint8_t* image, size_t imageSize, size_t recordOffset, bool layerFormat) {
    Clear();
    const char* why = nullptr;
    if (image != nullptr && ReadRecord(this, image, imageSize, recordOffset, layerFormat, &why)) return true;
    // ReadRecord may have set flags, size and page before it failed; this drops them.
    Clear();
    return false;
}

void CBackground::Clear() {
    delete bitmap;
    bitmap = nullptr;
    width = height = 0;
    transparent = smooth = preload = false;
    // ownsPage has to be tested before it is reset: a page inside the file image was not allocated
    // here and must not be deleted.
    if (ownsPage) delete page;
    page = nullptr;
    ownsPage = false;
    FreeTexture();
    tileWidth = tileHeight = 0;
    tileHorizontalSeparator = tileVerticalSeparator = 0;
    tileColumns = 0;
    // The grid points into a data file that may be gone: it is forgotten too.
    frameCount = tileCount = 0;
    frameLength = 0;
    frames = nullptr;
}

void CBackground::MakeTexture() {
    FreeTexture();
    textureId = bitmap != nullptr ? Texture_CreateFromBitmap(bitmap) : -1;
    if (preload && textureId >= 0) Texture_Preload(textureId);
}

// Call after MakeTexture, because the new page stores a copy of textureId. Remaking the texture
// later leaves the old id in the page until this runs again.
void CBackground::MakePage() {
    if (page != nullptr && !ownsPage) return;
    if (ownsPage) delete page;
    page = nullptr;
    ownsPage = false;
    if (bitmap == nullptr) return;
    const int16_t w = static_cast<int16_t>(bitmap->GetWidth());
    const int16_t h = static_cast<int16_t>(bitmap->GetHeight());
    page = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(textureId)};
    ownsPage = true;
}

void CBackground::FreeTexture() {
    if (textureId >= 0) Texture_Free(textureId);
    textureId = -1;
}

intptr_t CBackground::GetTexture() const {
    if (page != nullptr) return reinterpret_cast<intptr_t>(page);
    return textureId;
}

bool CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    // Callers pass degrees and the draw functions take radians: 90 becomes about 1.5708.
    const float radians = angle * 3.1415927f / 180.0f;
    if (page != nullptr)
        return GR_TexturePage_DrawGeneral(page, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4,
                                          alpha);
    return GR_Texture_DrawGeneral(textureId, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
}

// Frames of one tile lie side by side. With 4 frames per tile, tile 2 frame 1 is entry 2 x 4 + 1 =
// 9, at byte 36. The 64-bit result keeps an id of 0xFFFFFFFF distinct from -1.
int64_t CBackground::GetTileFrame(int tile, int frame) const {
    if (frames == nullptr || tile < 0 || tile >= tileCount || frame < 0 || frame >= frameCount) return -1;
    const size_t at = (static_cast<size_t>(tile) * static_cast<size_t>(frameCount) + static_cast<size_t>(frame)) * 4;
    return U32At(frames, at);
}

// ---- the table ----

CBackground* Background_Get(int index) {
    if (index < 0 || index >= g_table.count) return nullptr;
    return g_table.items[index];
}

bool Background_Exists(int index) { return Background_Get(index) != nullptr; }

// Empty slots have a null name, so the item test must come before strcmp.
int Background_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_table.count; ++i)
        if (g_table.items[i] != nullptr && std::strcmp(g_table.names[i], name) == 0) return i;
    return -1;
}

// The returned name belongs to the table and is gone once the table is emptied or reloaded.
const char* Background_GetName(int index) {
    if (!Background_Exists(index)) return "<undefined>";
    return g_table.names[index];
}

int Background_Count() { return g_table.count; }

void Background_Init() { FreeTable(false); }

// The chunk holds a count, then that many record offsets measured from the start of the image, not
// of the chunk. One bad record fails the whole load and leaves the table empty.
bool Background_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    FreeTable(false);
    if (image == nullptr || chunkOffset > imageSize || length > imageSize - chunkOffset || length < 4) {
        GameData_Fail("BGND", "the chunk is too short for its count");
        return false;
    }
    const uint32_t count = U32At(image, chunkOffset);
    // Dividing avoids overflow in count x 4. A length of 20 leaves 16 bytes after the count, so at
    // most 4 records.
    if (count > (length - 4) / 4) {
        GameData_Fail("BGND", "%u records do not fit in the chunk's %zu bytes", count, length);
        return false;
    }
    const bool layerFormat = GameData_IsLayerMode();
    g_table.count = g_table.capacity = static_cast<int32_t>(count);
    // The parentheses zero both arrays, so unfilled slots are null and FreeTable can run on a
    // half-filled table.
    g_table.items = new CBackground*[count]();
    g_table.names = new char*[count]();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = U32At(image, chunkOffset + 4 + 4 * size_t(i));
        // A zero offset keeps its slot empty, so later backgrounds keep their indices.
        if (at == 0) continue;
        const char* name = nullptr;
        const char* why = nullptr;
        CBackground* b = new CBackground();
        if (at > imageSize || imageSize - at < 4) {
            why = "the record runs past the end of the file";
        } else if (!GameData_ReadText(image, imageSize, U32At(image, at), &name)) {
            why = "its name lies outside the file";
        } else if (!ReadRecord(b, image, imageSize, at, layerFormat, &why)) {
            // why is set
        }
        // b is not in the table yet, so FreeTable would miss it and it is deleted here.
        if (why != nullptr) {
            delete b;
            GameData_Fail("BGND", "background %u at %u: %s", i, at, why);
            FreeTable(false);
            return false;
        }
        g_table.items[i] = b;
        g_table.names[i] = CopyName(name);
    }
    return true;
}

void Background_InitTextures() {
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (CBackground* b = g_table.items[i]) {
            // Texture first, then page, since the page records the texture's id.
            b->MakeTexture();
            b->MakePage();
        }
    }
}

void Background_Shutdown() { FreeTable(true); }
