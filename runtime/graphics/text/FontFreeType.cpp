// Fonts made from font files with FreeType: the glyph records built from the
// face's character map, the glyph cache (cells on one texture, filled on
// first use and reused in fill order), signed-distance-field rendering with
// the "bsdf" spread, and the lookup of system fonts in the XDG font folders.
#include "graphics/text/FontFreeType.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/ScriptFileRead.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "script/Error.h"

namespace {

struct FreeTypeState {
    FT_Library library = nullptr;
    int texturePageSize = 1024;
    bool addEnableAA = true;
    int sdfShader = -1;          // "__zv_sdf_shader", -1 none
    bool shaderApplied = false;  // the SDF shader is applied now
    int savedStage = 0;          // its base stage and the filters found there
    uint32_t savedMag = 0, savedMin = 0;
};

FreeTypeState& S() {
    static FreeTypeState state;
    return state;
}

// A 26.6 value rounded up to whole pixels (arithmetic shift).
int Ceil26(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

FT_Library Library() {
    if (S().library == nullptr) FontFreeType_Init();
    return S().library;
}

// Coverage of pixel i of a bitmap row in 0..255.
uint8_t Coverage(const FT_Bitmap& b, const uint8_t* row, unsigned i) {
    switch (b.pixel_mode) {
        case FT_PIXEL_MODE_MONO: return (row[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
        case FT_PIXEL_MODE_GRAY2: return static_cast<uint8_t>(((row[i >> 2] >> (6 - 2 * (i & 3))) & 3) * 85);
        case FT_PIXEL_MODE_GRAY4: return static_cast<uint8_t>(((row[i >> 1] >> (4 - 4 * (i & 1))) & 15) * 17);
        default: return row[i];
    }
}

// Bytes a row of the bitmap needs for its width (for the bounds of other modes).
unsigned RowBytes(const FT_Bitmap& b) {
    switch (b.pixel_mode) {
        case FT_PIXEL_MODE_MONO: return (b.width + 7) / 8;
        case FT_PIXEL_MODE_GRAY2: return (b.width + 3) / 4;
        case FT_PIXEL_MODE_GRAY4: return (b.width + 1) / 2;
        default: return b.width;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings and the library

int Font_GetTexturePageSize() { return S().texturePageSize; }
void Font_SetTexturePageSize(int size) { S().texturePageSize = size; }
bool Font_GetAddEnableAA() { return S().addEnableAA; }
void Font_SetAddEnableAA(bool on) { S().addEnableAA = on; }

void FontFreeType_Init() {
    if (S().library == nullptr) {
        const FT_Error e = FT_Init_FreeType(&S().library);
        if (e != 0) {
            S().library = nullptr;
            DebugConsole->Output("Error while initialising FreeType %d\n", e);
            return;
        }
    }
    FT_Int spread = 0;
    const FT_Error e = FT_Property_Get(S().library, "bsdf", "spread", &spread);
    if (e != 0) {
        DebugConsole->Output("Couldn't get SDF spread value from FreeType %d\n", e);
        return;
    }
    g_FontSDFSpread = spread;
}

void FontFreeType_Shutdown() {
    if (S().library != nullptr) FT_Done_FreeType(S().library);
    S().library = nullptr;
    S().shaderApplied = false;
}

int FontFreeType_GetSpread() { return g_FontSDFSpread; }

int Font_FrameNumber() { return Draw_FrameCount(); }

// ---------------------------------------------------------------------------
// The glyph cache

// A font file read through its descriptor: FreeType asks for the table and
// glyph bytes it needs, so the file is never held in memory whole. Reads use
// pread, so a file cut short while the font lives gives a read error (a glyph
// that does not load), never a fault.
struct FontFileStream {
    FT_StreamRec rec{};
    int fd = -1;
    ~FontFileStream() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

unsigned long ReadFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    auto* file = static_cast<FontFileStream*>(stream->descriptor.pointer);
    // A count of zero asks for a seek: 0 when the offset lies in the file.
    if (count == 0) return offset <= stream->size ? 0 : 1;
    unsigned long done = 0;
    while (done < count) {
        const ssize_t n = ::pread(file->fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<unsigned long>(n);
    }
    return done;
}

void CloseFontFile(FT_Stream) {}  // the descriptor goes with its FontFileStream

// Opens face 0 of the font file at path on a FontFileStream; FreeType's error
// (the file's, when it cannot be opened) and no stream on failure.
FT_Error OpenFontFile(FT_Library library, const std::string& path, FT_Face* face,
                      std::unique_ptr<FontFileStream>* out) {
    auto file = std::make_unique<FontFileStream>();
    file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return FT_Err_Cannot_Open_Resource;
    if (static_cast<unsigned long long>(st.st_size) > 0x7FFFFFFFull) return FT_Err_Invalid_Stream_Operation;
    file->rec.size = static_cast<unsigned long>(st.st_size);
    file->rec.descriptor.pointer = file.get();
    file->rec.read = ReadFontFile;
    file->rec.close = CloseFontFile;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &file->rec;
    const FT_Error e = FT_Open_Face(library, &args, 0, face);
    if (e == 0) *out = std::move(file);
    return e;
}

}  // namespace

FontGlyphCache::~FontGlyphCache() {
    // The face reads from the stream until it is done.
    if (face != nullptr) FT_Done_Face(face);
    delete file;
}

void FontGlyphCache::Layout() {
    VertexBuilder_Flush();
    for (FontGlyphSlot& s : slots) {
        if (s.glyph != nullptr) s.glyph->x = s.glyph->y = -1;
    }
    slots.clear();
    front = back = nullptr;
    slotCount = 0;
    // The font's per-glyph slot pointers would point at the freed slots.
    if (glyphSlots != nullptr) std::fill(glyphSlots, glyphSlots + glyphSlotCount, nullptr);
    if (cellWidth < 0) return;
    const int stepX = cellWidth + 2 * padX, stepY = cellHeight + 2 * padY;
    slotCount = std::max(1, (textureHeight / stepY) * (textureWidth / stepX));
    slots.resize(static_cast<size_t>(slotCount));
    int x = padX, y = padY;
    // Made in order; each new one goes to the front, so the first made is
    // at the back and filled first.
    for (FontGlyphSlot& s : slots) {
        s.x = x;
        s.y = y;
        s.next = front;
        if (front != nullptr) front->prev = &s;
        else back = &s;
        front = &s;
        x += stepX;
        if (textureWidth - cellWidth < x) {
            x = padX;
            y += stepY;
        }
    }
}

FontGlyphSlot* FontGlyphCache::CacheGlyph(FontGlyph* glyph, int frame, bool antialias) {
    FT_GlyphSlot g = face != nullptr ? face->glyph : nullptr;
    bool ok = false;
    if (face != nullptr) {
        const FT_UInt index = FT_Get_Char_Index(face, glyph->ch);
        ok = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
             FT_Render_Glyph(g, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
        if (ok && sdf) ok = FT_Render_Glyph(g, FT_RENDER_MODE_SDF) == 0;
    }
    int top = 0;
    if (ok) {
        top = std::max(0, ascender - Ceil26(g->metrics.horiBearingY));
        const int width = static_cast<int>(g->bitmap.width), rows = static_cast<int>(g->bitmap.rows);
        if (width > cellWidth || top + rows > cellHeight) {
            cellWidth = std::max(cellWidth, width);
            cellHeight = std::max(cellHeight, top + rows);
            Layout();
        }
    }
    // Before the first cell size is known there is no cell: the glyph stays uncached.
    if (back == nullptr) return nullptr;

    FontGlyphSlot* slot = back;
    if (slot != front) {
        back = slot->prev;
        back->next = nullptr;
        slot->prev = nullptr;
        slot->next = front;
        front->prev = slot;
        front = slot;
    }
    if (slot->glyph != nullptr) {
        // Quads of the old glyph already in the batch must draw before its image goes.
        if (slot->frame == frame) VertexBuilder_Flush();
        slot->glyph->x = slot->glyph->y = -1;
    }
    slot->glyph = glyph;
    glyph->x = Clamp16(slot->x);
    glyph->y = Clamp16(slot->y);

    // The cell with its padding, clipped to the texture.
    const int x0 = std::max(0, slot->x - padX), y0 = std::max(0, slot->y - padY);
    const int x1 = std::min(textureWidth, slot->x + cellWidth + padX);
    const int y1 = std::min(textureHeight, slot->y + cellHeight + padY);
    uint8_t* pixels = texture != nullptr ? texture->pixels : nullptr;
    const int stride = texture != nullptr ? texture->width : 0;
    if (pixels != nullptr) {
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(pixels + (static_cast<size_t>(y) * stride + x0) * 4);
            std::fill(row, row + std::max(0, x1 - x0), 0x00FFFFFFu);
        }
    }
    if (ok) {
        const FT_Bitmap& b = g->bitmap;
        glyph->w = Clamp16(static_cast<int>(b.width));
        glyph->h = Clamp16(top + static_cast<int>(b.rows));
        glyph->shift = Clamp16(Ceil26(g->advance.x));
        glyph->offset = Clamp16(Ceil26(g->metrics.horiBearingX));
        const unsigned pitch = static_cast<unsigned>(b.pitch < 0 ? -b.pitch : b.pitch);
        if (pixels != nullptr && b.buffer != nullptr && RowBytes(b) <= pitch) {
            for (unsigned i = 0; i < b.rows && top + static_cast<int>(i) < cellHeight; ++i) {
                const int ty = slot->y + top + static_cast<int>(i);
                if (ty < 0 || ty >= textureHeight) continue;
                const uint8_t* src = b.buffer + static_cast<size_t>(b.pitch >= 0 ? i : b.rows - 1 - i) * pitch;
                auto* dst = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(ty) * stride * 4);
                for (unsigned c = 0; c < b.width; ++c) {
                    const int tx = slot->x + static_cast<int>(c);
                    if (tx < 0 || tx >= textureWidth) continue;
                    dst[tx] = 0x00FFFFFFu | static_cast<uint32_t>(Coverage(b, src, c)) << 24;
                }
            }
        }
    }
    if (texture != nullptr && x1 > x0 && y1 > y0) GR_Texture_SetPixelsRect(texture, x0, y0, x1 - x0, y1 - y0);
    return slot;
}

void FontGlyphCache::Measure(size_t index, FontGlyph* glyph) {
    if (index >= unmeasured.size() || unmeasured[index] == 0) return;
    const FT_UInt gi = unmeasured[index];
    unmeasured[index] = 0;
    if (recordFace == nullptr || FT_Load_Glyph(recordFace, gi, FT_LOAD_DEFAULT) != 0) return;
    const FT_Glyph_Metrics& gm = recordFace->glyph->metrics;
    glyph->w = Clamp16(Ceil26(gm.width));
    glyph->h = Clamp16(ascender + Ceil26(gm.height) - Ceil26(gm.horiBearingY));
    glyph->shift = Clamp16(Ceil26(recordFace->glyph->advance.x));
    glyph->offset = Clamp16(Ceil26(gm.horiBearingX));
}

const FontGlyph* Font_MeasuredGlyph(const CFontTW* font, size_t index) {
    auto* glyph = const_cast<FontGlyph*>(font->glyphs[index]);
    if (auto* cache = static_cast<FontGlyphCache*>(font->cache)) cache->Measure(index, glyph);
    return glyph;
}

const FontGlyph* Font_CachedGlyph(const CFontTW* font, size_t index) {
    auto* glyph = const_cast<FontGlyph*>(Font_MeasuredGlyph(font, index));
    auto* cache = static_cast<FontGlyphCache*>(font->cache);
    const int frame = Font_FrameNumber();
    if (cache != nullptr && glyph->w > 0 && glyph->h > 0 && glyph->x == -1 && glyph->y == -1)
        font->cacheSlots[index] = cache->CacheGlyph(glyph, frame, font->antialias != 0);
    // A slot since given to another glyph is not this glyph's any more.
    auto* slot = static_cast<FontGlyphSlot*>(font->cacheSlots[index]);
    if (slot != nullptr && slot->glyph == glyph) slot->frame = frame;
    return glyph;
}

void Font_ReleaseFreeType(CFontTW* font) {
    delete static_cast<FontGlyphCache*>(font->cache);  // closes the face, frees glyph records and slots
    font->cache = nullptr;
}

// ---------------------------------------------------------------------------
// Fonts from files

namespace {

// Takes the face just opened (or the error opening it) and the file stream it
// reads through, if any, into the font's glyph cache.
bool AdoptFace(CFontTW* font, FT_Error e, FT_Face face, std::unique_ptr<FontFileStream> file) {
    if (e != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, font->name.c_str());
        font->valid = false;
        return false;
    }
    auto* c = new FontGlyphCache;
    c->face = face;
    c->file = file.release();
    font->cache = c;
    return font->SetUpFace();
}

}  // namespace

bool CFontTW::LoadFreeType() {
    const std::string file = name;
    // The save area, then the game folder, then the system fonts.
    std::string path;
    if (ScriptFile_Find(file.c_str(), nullptr)) path = File_FindForReading(file.c_str());
    else path = SystemFont_FindPath(file.c_str());
    if (path.empty()) {
        DebugConsole->Output("FreeType :: unable to find font file %s\n", file.c_str());
        valid = false;
        return false;
    }
    FT_Library library = Library();
    FT_Face face = nullptr;
    std::unique_ptr<FontFileStream> stream;
    const FT_Error e = library != nullptr ? OpenFontFile(library, path, &face, &stream) : FT_Err_Invalid_Library_Handle;
    return AdoptFace(this, e, face, std::move(stream));
}

bool CFontTW::LoadFreeTypeFromMemory(uint8_t* bytes, size_t length) {
    // The face reads from these bytes for as long as it lives.
    fileData = bytes;
    fileSize = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));

    FT_Library library = Library();
    FT_Face face = nullptr;
    FT_Error e = library != nullptr ? FT_New_Memory_Face(library, fileData, fileSize, 0, &face)
                                    : FT_Err_Invalid_Library_Handle;
    return AdoptFace(this, e, face, nullptr);
}

bool CFontTW::SetUpFace() {
    auto* c = static_cast<FontGlyphCache*>(cache);
    FT_Face face = c->face;
    FT_Error e = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64.0f), 96, 96);
    if (e != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
        valid = false;
        return false;
    }
    e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (e != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
        valid = false;
        return false;
    }
    const FT_Size_Metrics& m = face->size->metrics;
    c->ascender = Ceil26(m.ascender);

    // One record per mapped character below U+10000, in the character map's
    // walk order behind the space record, written straight into the store;
    // each record's glyph index (measured from on first use; 0 for the space,
    // measured here) goes to the same position of `unmeasured`.
    std::vector<uint8_t>& store = c->glyphStore;
    std::vector<uint32_t>& indices = c->unmeasured;
    const size_t expected = 1 + static_cast<size_t>(std::max<FT_Long>(face->num_glyphs, 0));
    store.reserve(sizeof(FontGlyph) * expected);
    indices.reserve(expected);
    store.resize(sizeof(FontGlyph));
    indices.assign(1, 0);
    FT_UInt gi = 0;
    for (FT_ULong ch = FT_Get_First_Char(face, &gi); gi != 0; ch = FT_Get_Next_Char(face, ch, &gi)) {
        if (ch >= 0x10000) continue;
        // Metrics come with the first use (FontGlyphCache::Measure).
        const FontGlyph g{static_cast<uint16_t>(ch), -1, -1, 0, 0, 0, 0, 0};
        const auto* bytes = reinterpret_cast<const uint8_t*>(&g);
        store.insert(store.end(), bytes, bytes + sizeof g);
        indices.push_back(gi);
    }
    const size_t count = indices.size();
    {
        FontGlyph space{32, 0, 0, 0, 0, 0, 0, 0};
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0)
            space.shift = Clamp16(Ceil26(face->glyph->advance.x));
        std::memcpy(store.data(), &space, sizeof space);
    }
    // The i-th record while the store still holds records only.
    const auto recordAt = [&](size_t i) {
        FontGlyph g;
        std::memcpy(&g, store.data() + i * sizeof(FontGlyph), sizeof g);
        return g;
    };
    const auto recordCh = [&](size_t i) { return recordAt(i).ch; };
    // Records go into one block, each glyph followed by its kerning pairs:
    // a character in first..last has its pairs with every mapped character of
    // that range on the left (in walk order), sorted by that character. Only a
    // face with such pairs has its records copied once more to make room.
    if (FT_HAS_KERNING(face)) {
        std::vector<size_t> kernable;
        for (size_t i = 1; i < count; ++i)
            if (recordCh(i) >= first && recordCh(i) <= last) kernable.push_back(i);
        if (!kernable.empty()) {
            std::vector<uint8_t> spaced;
            spaced.reserve(store.size() + kernable.size() * kernable.size() * sizeof(FontKerningPair));
            spaced.insert(spaced.end(), store.begin(), store.begin() + sizeof(FontGlyph));
            std::vector<FontKerningPair> pairs;
            for (size_t i = 1; i < count; ++i) {
                FontGlyph g = recordAt(i);
                pairs.clear();
                if (g.ch >= first && g.ch <= last) {
                    for (size_t o : kernable) {
                        FT_Vector k{0, 0};
                        if (FT_Get_Kerning(face, indices[o], indices[i], FT_KERNING_DEFAULT, &k) == 0 && k.x != 0)
                            pairs.push_back({static_cast<int16_t>(recordCh(o)), Clamp16(Ceil26(k.x))});
                    }
                    // Sorted by other as signed values, as the kerning search reads them.
                    std::sort(pairs.begin(), pairs.end(),
                              [](const FontKerningPair& a, const FontKerningPair& b) { return a.other < b.other; });
                    if (pairs.size() > 32767) pairs.resize(32767);
                }
                g.kerning = static_cast<int16_t>(pairs.size());
                const auto* bytes = reinterpret_cast<const uint8_t*>(&g);
                spaced.insert(spaced.end(), bytes, bytes + sizeof g);
                const auto* pairBytes = reinterpret_cast<const uint8_t*>(pairs.data());
                spaced.insert(spaced.end(), pairBytes, pairBytes + pairs.size() * sizeof(FontKerningPair));
            }
            store.swap(spaced);
        }
    }
    int maxAdvance = 0;
    // The records in store order (the space, then the mapped characters in
    // walk order), each with the face's glyph index it is measured from on
    // first use (0: measured here); a record is followed by its pairs.
    const uint8_t* base = store.data();
    glyphs.clear();
    glyphs.reserve(count);
    for (size_t i = 0, at = 0; i < count; ++i) {
        const auto* g = reinterpret_cast<const FontGlyph*>(base + at);
        glyphs.push_back(g);
        at += sizeof(FontGlyph) + static_cast<size_t>(g->kerning) * sizeof(FontKerningPair);
    }
    // Ordered by character, stably. The character map walks in ascending
    // order: only the leading space record has to move, in front of any
    // mapped U+0020.
    const auto byCharacter = [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; };
    if (std::is_sorted(glyphs.begin() + 1, glyphs.end(), byCharacter)) {
        const auto firstAtSpace = std::partition_point(glyphs.begin() + 1, glyphs.end(),
                                                       [](const FontGlyph* g) { return g->ch < 32; });
        const std::ptrdiff_t to = firstAtSpace - glyphs.begin();
        std::rotate(glyphs.begin(), glyphs.begin() + 1, glyphs.begin() + to);
        std::rotate(indices.begin(), indices.begin() + 1, indices.begin() + to);
    } else {
        std::vector<size_t> order(count);
        for (size_t i = 0; i < count; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return glyphs[a]->ch < glyphs[b]->ch; });
        std::vector<const FontGlyph*> sortedGlyphs(count);
        std::vector<uint32_t> sortedIndices(count);
        for (size_t i = 0; i < count; ++i) {
            sortedGlyphs[i] = glyphs[order[i]];
            sortedIndices[i] = indices[order[i]];
        }
        glyphs.assign(sortedGlyphs.begin(), sortedGlyphs.end());
        indices.swap(sortedIndices);
    }
    c->recordFace = face;
    glyphCount = static_cast<int32_t>(glyphs.size());
    maxGlyphHeight = Ceil26(m.height);
    maxAdvance = Ceil26(m.max_advance);

    // The cache texture: the page size, halved while it would hold more than
    // four cells per character.
    const int cellH = maxGlyphHeight + 4, cellW = maxAdvance + 4;
    int64_t side = Font_GetTexturePageSize();
    const int64_t cellArea = std::max<int64_t>(1, static_cast<int64_t>(cellW) * cellH);
    while (side > 1 && side * side / cellArea > 4 * static_cast<int64_t>(count)) side /= 2;
    // Each cell is cleared (padding included) when a glyph takes it, so the
    // texture is not filled here: quads sample inside their cells only.
    const int tex = side >= 1 && side <= GR_TEXTURE_DIMENSION_LIMIT
                        ? Texture_CreateZeroed(static_cast<int>(side), static_cast<int>(side), eSurface_RGBA8)
                        : -1;
    GRTexture* native = tex >= 0 ? Texture_GetNative(tex) : nullptr;
    if (native == nullptr || native->pixels == nullptr) {
        if (tex >= 0) Texture_Free(tex);
        valid = false;
        Error_Raise("Couldn't initialise glyph cache due to missing texture");
        return false;
    }
    c->texture = native;
    c->textureId = tex;
    c->textureWidth = native->width;
    c->textureHeight = native->height;
    c->padX = c->padY = 2;
    c->spread = sdfSpread;
    c->sdf = false;
    // Cleared by the memory manager: a large array stays untouched (and
    // unresident) until glyphs are cached into it.
    cacheSlots = static_cast<void**>(MemCalloc(glyphs.size(), sizeof(void*)));
    c->glyphSlots = cacheSlots;
    c->glyphSlotCount = glyphs.size();
    textureId = tex;
    pad = 0.0f;
    return true;
}

int Font_Add(const char* name, float size, bool bold, bool italic, int first, int last) {
    auto font = std::make_unique<CFontTW>();
    font->name = name != nullptr ? name : "";
    font->size = size;
    font->bold = bold;
    font->italic = italic;
    font->first = std::max(first, 0);
    font->last = std::min(last, 255);
    font->antialias = Font_GetAddEnableAA() ? 3 : 0;
    font->charset = 0;
    font->scaleX = font->scaleY = 1.0f;
    if (!font->LoadFreeType() || !font->valid) return -1;
    return Font_Append(font.release());
}

// ---------------------------------------------------------------------------
// Signed-distance fields

void CFontTW::EnableSDF(bool on) {
    auto* c = static_cast<FontGlyphCache*>(cache);
    if (!IsFreeType() || c == nullptr) return;
    sdfEnabled = on;
    if (on != c->sdf) {
        c->sdf = on;
        c->Layout();
    }
}

void CFontTW::SetSDFSpread(int spread) {
    auto* c = static_cast<FontGlyphCache*>(cache);
    if (!IsFreeType() || c == nullptr) return;
    sdfSpread = spread;
    if (spread != c->spread) {
        c->spread = spread;
        if (c->sdf) c->Layout();
    }
}

void Font_SetSDFSpreadChecked(CFontTW* font, int spread) {
    if (spread < 2 || spread > 32) {
        DebugConsole->Output("font_sdf_spread() - specified spread value %d out of range (must be between %d and %d)\n",
                             spread, 2, 32);
        return;
    }
    if (font != nullptr) font->SetSDFSpread(spread);
}

void Font_ApplySDFShader(const CFontTW* font) {
    if (font != nullptr && font->IsFreeType() && font->sdfSpread != g_FontSDFSpread) {
        FT_Library library = Library();
        FT_Int spread = font->sdfSpread;
        if (library == nullptr || FT_Property_Set(library, "bsdf", "spread", &spread) != 0) {
            DebugConsole->Output("Could not set spread value of %d for SDF rendering of font %s\n", font->sdfSpread,
                                 font->name.empty() ? "unknown" : font->name.c_str());
        } else {
            g_FontSDFSpread = font->sdfSpread;
        }
    }
    // A shader the game set draws the text as it is.
    if (Shader_Current() != nullptr || S().shaderApplied) return;
    CShader* sdf = Shader_Get(S().sdfShader);
    if (sdf == nullptr) return;
    Shader_SetPending(sdf);
    Shader_Apply();
    const int stage = GR_GetBaseTextureStage();
    S().savedStage = stage;
    S().savedMag = RenderStateManager::GetSamplerState(stage, eSamplerState_MagFilter);
    S().savedMin = RenderStateManager::GetSamplerState(stage, eSamplerState_MinFilter);
    RenderStateManager::SetSamplerState(stage, eSamplerState_MagFilter, 1);
    RenderStateManager::SetSamplerState(stage, eSamplerState_MinFilter, 1);
    S().shaderApplied = true;
}

void Font_RestoreShader() {
    if (!S().shaderApplied) return;
    Shader_SetPending(nullptr);
    Shader_Apply();
    RenderStateManager::SetSamplerState(S().savedStage, eSamplerState_MagFilter, S().savedMag);
    RenderStateManager::SetSamplerState(S().savedStage, eSamplerState_MinFilter, S().savedMin);
    S().shaderApplied = false;
}

void Font_FindSDFShader() {
    S().sdfShader = Shader_FindByName("__zv_sdf_shader");
    S().shaderApplied = false;
}

// ---------------------------------------------------------------------------
// System fonts

namespace {

// A plain file name: no separator and no "..".
bool PlainName(const char* name) {
    return name != nullptr && name[0] != 0 && std::strchr(name, '/') == nullptr &&
           std::strchr(name, '\\') == nullptr && std::strstr(name, "..") == nullptr;
}

std::vector<std::string> FontFolders() {
    std::vector<std::string> out;
    auto add = [&out](const std::string& folder) {
        if (folder.empty() || folder[0] != '/') return;  // XDG paths are absolute; others are ignored
        if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    };
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] != 0) add(std::string(dataHome) + "/fonts");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0) add(std::string(home) + "/.local/share/fonts");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs != nullptr && dirs[0] != 0 ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= list.size()) {
        const size_t colon = list.find(':', start);
        const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty()) add(dir + "/fonts");
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return out;
}

// Depth-first search with the entries of each folder in name order, so the
// first match does not depend on the file system's listing order.
bool FindIn(const std::string& folder, const std::string& file, int depth, std::string* out) {
    if (depth > 16) return false;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return false;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    const std::string direct = folder + "/" + file;
    if (std::binary_search(names.begin(), names.end(), file) && File_Exists(direct.c_str()) &&
        File_CanRead(direct.c_str())) {
        *out = direct;
        return true;
    }
    for (const std::string& n : names) {
        const std::string path = folder + "/" + n;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && FindIn(path, file, depth + 1, out)) return true;
    }
    return false;
}

}  // namespace

std::string SystemFont_FindPath(const char* name) {
    if (!PlainName(name)) return std::string();
    const std::vector<std::string> folders = FontFolders();
    std::string found;
    for (const std::string& file : {std::string(name), std::string(name) + ".ttf"})
        for (const std::string& folder : folders)
            if (FindIn(folder, file, 0, &found)) return found;
    return std::string();
}

bool SystemFont_Exists(const char* name) { return !SystemFont_FindPath(name).empty(); }

uint8_t* SystemFont_Load(const char* name, size_t* size) {
    if (size != nullptr) *size = 0;
    const std::string path = SystemFont_FindPath(name);
    return path.empty() ? nullptr : File_ReadWhole(path.c_str(), size);
}
