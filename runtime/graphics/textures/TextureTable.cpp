/*
 * Keeps one table of textures and hands out indices into it; an entry can own a native texture,
 * hold none yet, or borrow another entry's as a placeholder. The TXTR loader turns data-file
 * records into entries, and the TPAG records are then patched in place from file numbers to table
 * indices, whichever chunk comes first. The create calls make or take over a native texture and
 * fill a slot with TakeNative. Texture_Get has Texture_Prepare start a load through the load
 * manager, and looks for a placeholder when the texture is not there. Shutdown must free the
 * native textures before the table, because freeing one walks the entries.
 */
#include "graphics/textures/TextureTable.h"

#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "shell/GameData.h"

namespace {

// Seven 32-bit fields, 7 * 4 = 28 bytes; it has to agree with the field list that
// Texture_LoadChunk reads.
constexpr uint32_t kTextureRecordSize = 28;
constexpr uint32_t kGroupFlagHalve = 1;

// Entries are held by pointer, so a TextureEntry* stays valid when the vector grows. Deleting an
// entry does not free its native texture; FreeNative does that.
struct TableState {
    std::vector<TextureEntry*> entries;
    // The data file's textures: TXTR record number -> table index.
    std::vector<int32_t> dataFileMap;
    // Set once dataFileMap is filled. TexturePage_SetChunk uses it to decide whether the page
    // records can be fixed up at once or must wait for the textures.
    bool dataFileLoaded = false;
    // The held TPAG records (inside the loaded data file).
    std::vector<TexturePageEntry*> pages;
    std::vector<EmbeddedImage> embedded;
    // Points into embedded's storage, so whatever clears or replaces that vector has to reset this
    // too.
    EmbeddedImage* fallback = nullptr;
    // Surfaces get depth buffers unless surface_depth_disable turned them off.
    bool surfaceDepth = true;
};

TableState& T() {
    // Never destroyed: textures still held at process end stay reachable.
    static TableState& state = *new TableState;
    return state;
}

// Bounds check only: the entry returned may not be in use. Callers that need a live texture test
// inUse or go through Texture_GetEntry.
TextureEntry* Slot(int index) {
    TableState& t = T();
    if (index < 0 || index >= static_cast<int>(t.entries.size())) return nullptr;
    return t.entries[static_cast<size_t>(index)];
}

// Resets the fields without freeing anything, so an entry must have let go of its native texture
// before it comes here.
void ClearEntry(TextureEntry* e) { *e = TextureEntry{}; }

// Marks the entry's group as not loaded (its texture is going away).
void ClearGroupLoaded(const TextureEntry* e) {
    TextureGroupInfo* g = TextureGroup_Get(e->group);
    if (g != nullptr) g->loaded = 0;
}

// Entries that borrowed this native texture as a placeholder stop pointing at
// it before it is freed.
void ForgetBorrowers(const GRTexture* native) {
    // Borrowing keeps no count on the lender, so the whole table is searched for entries that
    // share the pointer.
    for (TextureEntry* e : T().entries) {
        if (e != nullptr && e->borrowed && e->texture == native) {
            e->texture = nullptr;
            e->borrowed = 0;
        }
    }
}

// Only the owner frees. A borrower just drops its pointer, since the native texture still belongs
// to the lender's entry.
void FreeNative(TextureEntry* e) {
    if (e->texture != nullptr && !e->borrowed) {
        ForgetBorrowers(e->texture);
        GR_Texture_Free(e->texture);
    }
    e->texture = nullptr;
    e->borrowed = 0;
}

// Sets the entry's native texture and the sizes that follow from it.
void TakeNative(int index, TextureEntry* e, GRTexture* native, int width, int height) {
    // The old pointer is overwritten, not freed, so the entry must not own a native texture at
    // this point.
    e->texture = native;
    e->borrowed = 0;
    e->inUse = 1;
    e->width = static_cast<int16_t>(width);
    e->height = static_cast<int16_t>(height);
    // The native texture may be larger than the image in it, and the reciprocals follow the native
    // size. A 100-wide image in a 128-wide texture gets recipWidth 1/128, so Texture_GetUVWidth
    // gives 100/128 = 0.78125.
    const int tw = native != nullptr ? native->width : width;
    const int th = native != nullptr ? native->height : height;
    e->textureWidth = static_cast<int16_t>(tw);
    e->textureHeight = static_cast<int16_t>(th);
    e->recipWidth = tw != 0 ? 1.0f / static_cast<float>(tw) : 1.0f;
    e->recipHeight = th != 0 ? 1.0f / static_cast<float>(th) : 1.0f;
    // The back link lets code that holds just the native texture find its table index.
    if (native != nullptr) native->textureId = index;
}

// Runs the TPAG fix-up: each record's data-file texture number becomes the
// table index of that texture.
void FixPages() {
    // Each record may pass through here once per load: the result overwrites the input, so a
    // second pass would take table indices for file numbers.
    TableState& t = T();
    const int n = static_cast<int>(t.dataFileMap.size());
    for (TexturePageEntry* page : t.pages) {
        int16_t number;
        // The record lies at whatever offset the file gives, with no alignment check, so the
        // 16-bit field is copied out and back rather than accessed directly.
        std::memcpy(&number, &page->texture, sizeof number);
        if (number >= 0 && number < n) {
            // If file number 3 was given table index 12, the record's 3 becomes 12. The field has
            // 16 bits, so just the low half of the index is stored.
            const int16_t index = static_cast<int16_t>(t.dataFileMap[static_cast<size_t>(number)] & 0xFFFF);
            std::memcpy(&page->texture, &index, sizeof index);
        } else {
            DebugConsole->Output("what!!!!\n");
        }
    }
}

// Whether an image file handed to the create calls becomes the texture's own
// block: not when it lies in the loaded data file or the built-in image table.
bool TakesImage(const void* data) { return !Wad_Contains(data) && !BuiltinImage_Contains(data); }

// The platform's residency hint for a texture; nothing to do with GL.
void Texture_PlatformHint(GRTexture*, int) {}

// The texture of the default sprite's first frame: its texture-page entry's,
// else its first run-time texture; -1 without such a sprite or frame.
int DefaultSpriteTexture(int sprite) {
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return -1;
    // Frame pointers may be missing even when the sprite reports subimages, so both the list and
    // its first element are tested.
    if (s->frames != nullptr && s->num_subimages > 0 && s->frames[0] != nullptr) {
        int16_t texture;
        std::memcpy(&texture, &s->frames[0]->texture, sizeof texture);
        return texture;
    }
    if (s->textureIds != nullptr && s->textureIdCount > 0) return s->textureIds[0];
    return -1;
}

}  // namespace

// ---- loading ----

bool TexturePage_SetChunk(uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    TableState& t = T();
    // The old list goes first, so a chunk that fails below leaves no pages rather than those of
    // the previous load. An empty chunk is valid and means no pages.
    t.pages.clear();
    if (length == 0) return true;
    uint32_t count = 0;
    if (length < 4 || !GameData_ReadU32(image, imageSize, chunkOffset, &count)) {
        GameData_Fail("TPAG", "the chunk is too short for its count");
        return false;
    }
    // The product is taken in 64 bits because count comes from the file and count * 4 could wrap
    // in 32. The check above ensures length is at least 4, so length - 4 cannot wrap either. A
    // chunk of 44 bytes has room for (44 - 4) / 4 = 10 offsets.
    if (static_cast<uint64_t>(count) * 4 > length - 4) {
        GameData_Fail("TPAG", "%u records do not fit in the chunk's %zu bytes", count, length);
        return false;
    }
    std::vector<TexturePageEntry*> pages;
    pages.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        GameData_ReadU32(image, imageSize, chunkOffset + 4 + static_cast<size_t>(i) * 4, &at);
        // The offset counts from the start of the file, not of the chunk, and the whole record has
        // to fit. Offset 0 is refused as well.
        if (at == 0 || static_cast<uint64_t>(at) + sizeof(TexturePageEntry) > imageSize) {
            GameData_Fail("TPAG", "record %u at %u lies outside the file", i, at);
            return false;
        }
        // The list points into the image instead of copying it. The image must therefore stay in
        // memory and writable for as long as the pages are held, as FixPages writes to it.
        pages.push_back(reinterpret_cast<TexturePageEntry*>(image + at));
    }
    t.pages = std::move(pages);
    // With the textures already loaded the numbers can be translated now; otherwise
    // Texture_LoadChunk does it when it ends. Either way the new list is fixed up once.
    if (t.dataFileLoaded) FixPages();
    return true;
}

int TexturePage_Count() { return static_cast<int>(T().pages.size()); }

TexturePageEntry* TexturePage_Get(int n) {
    TableState& t = T();
    if (n < 0 || n >= static_cast<int>(t.pages.size())) return nullptr;
    return t.pages[static_cast<size_t>(n)];
}

// Works in two passes: the first reads and checks the records, the second creates one entry for
// each. A texture without data, or whose image cannot be made, does not fail the chunk; it gets an
// entry with sizes but no native texture.
bool Texture_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    uint32_t count = 0;
    if (length < 4 || !GameData_ReadU32(image, imageSize, chunkOffset, &count)) {
        GameData_Fail("TXTR", "the chunk is too short for its count");
        return false;
    }
    if (static_cast<uint64_t>(count) * 4 > length - 4) {
        GameData_Fail("TXTR", "%u records do not fit in the chunk's %zu bytes", count, length);
        return false;
    }
    // Every record and blob is checked before the first entry is made, so a
    // broken chunk leaves the table as it was.
    struct Record {
        uint32_t flags, mips, size, width, height, indexInGroup, dataOffset;
    };
    std::vector<Record> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        GameData_ReadU32(image, imageSize, chunkOffset + 4 + static_cast<size_t>(i) * 4, &at);
        if (at == 0 || static_cast<uint64_t>(at) + kTextureRecordSize > imageSize) {
            GameData_Fail("TXTR", "texture record %u at %u lies outside the file", i, at);
            return false;
        }
        Record& r = records[i];
        // The order of these pointers is the order of the fields in the file; changing it would
        // shift values into the wrong members.
        uint32_t* fields[] = {&r.flags, &r.mips, &r.size, &r.width, &r.height, &r.indexInGroup, &r.dataOffset};
        for (size_t f = 0; f < 7; ++f) GameData_ReadU32(image, imageSize, at + f * 4, fields[f]);
        // A data offset of 0 means that the record carries no image here, so its size is not
        // checked. Otherwise the size must also fit in an int, because it is passed on as one.
        if (r.dataOffset != 0 && (static_cast<uint64_t>(r.dataOffset) + r.size > imageSize || r.size > 0x7FFFFFFFu)) {
            GameData_Fail("TXTR", "texture %u: %u bytes of data at %u lie outside the file", i, r.size, r.dataOffset);
            return false;
        }
    }

    TableState& t = T();
    t.dataFileMap.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        const Record& r = records[i];
        const void* blob = r.dataOffset != 0 ? image + r.dataOffset : nullptr;
        // The index need not equal i, since Texture_Alloc reuses free slots. That is why the map
        // is kept and the page records need translating.
        const int index = Texture_CreateFromChunkData(blob, static_cast<int>(r.size), (r.flags & kGroupFlagHalve) != 0);
        t.dataFileMap[i] = index;
        TextureEntry* e = Slot(index);
        if (e == nullptr) continue;
        // A number other than -1 also marks the entry as belonging to the data file, and
        // Texture_Free then keeps its slot in use.
        e->dataFileNumber = static_cast<int32_t>(i);
        e->indexInGroup = static_cast<int32_t>(r.indexInGroup);
        e->mipLevels = static_cast<int32_t>(r.mips);
        if (e->texture == nullptr) {
            const int16_t w = static_cast<int16_t>(r.width), h = static_cast<int16_t>(r.height);
            e->width = e->textureWidth = w;
            e->height = e->textureHeight = h;
            e->recipWidth = w != 0 ? 1.0f / w : 1.0f;
            e->recipHeight = h != 0 ? 1.0f / h : 1.0f;
        } else if (r.mips != 0) {
            e->texture->mipLimit = static_cast<int>(r.mips);
            e->texture->flags |= GR_TEXTURE_MIPMAPS_WANTED;
        }
    }
    // These steps need the finished map: the page records and the groups' texture lists still hold
    // data-file numbers up to here.
    t.dataFileLoaded = true;
    FixPages();
    TextureGroup_MapTextureIndices();
    TextureGroup_AssignTextures();
    return true;
}

bool EmbeddedImage_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    TableState& t = T();
    uint32_t version = 0, count = 0;
    // The header is read before anything is cleared, so a chunk too short for it leaves the
    // previous images in place.
    if (length < 8 || !GameData_ReadU32(image, imageSize, chunkOffset, &version) ||
        !GameData_ReadU32(image, imageSize, chunkOffset + 4, &count)) {
        GameData_Fail("EMBI", "the chunk is too short for its header");
        return false;
    }
    t.embedded.clear();
    t.fallback = nullptr;
    // Another version counts as having no images: the list is already empty, false is returned and
    // no load error is set.
    if (version != 1) return false;
    if (static_cast<uint64_t>(count) * 8 > length - 8) {
        GameData_Fail("EMBI", "%u images do not fit in the chunk's %zu bytes", count, length);
        return false;
    }
    // Filled locally and moved over at the end, so a bad image part way through leaves the list
    // empty, not half filled.
    std::vector<EmbeddedImage> images(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = chunkOffset + 8 + static_cast<size_t>(i) * 8;
        uint32_t nameOffset = 0, pageOffset = 0;
        GameData_ReadU32(image, imageSize, at, &nameOffset);
        GameData_ReadU32(image, imageSize, at + 4, &pageOffset);
        if (!GameData_ReadText(image, imageSize, nameOffset, &images[i].name)) {
            GameData_Fail("EMBI", "image %u names text at %u, outside the file", i, nameOffset);
            return false;
        }
        if (pageOffset != 0) {
            if (static_cast<uint64_t>(pageOffset) + sizeof(TexturePageEntry) > imageSize) {
                GameData_Fail("EMBI", "image %u: page record at %u lies outside the file", i, pageOffset);
                return false;
            }
            // The page is referenced in place. If the TPAG list holds the same record, its texture
            // field reads as a table index once FixPages has run.
            images[i].page = reinterpret_cast<const TexturePageEntry*>(image + pageOffset);
        }
    }
    t.embedded = std::move(images);
    return true;
}

// Has to run after the EMBI chunk is loaded, and again after a reload, because
// EmbeddedImage_LoadChunk resets the fallback.
void Texture_FindFallback() {
    TableState& t = T();
    t.fallback = EmbeddedImage_Find("fallbacktexture", true);
}

// With substring set, name may occur anywhere in the image's name; otherwise the two must be
// equal. The first match wins, and the pointer is good until the list is reloaded or cleared.
EmbeddedImage* EmbeddedImage_Find(const char* name, bool substring) {
    if (name == nullptr) return nullptr;
    for (EmbeddedImage& image : T().embedded) {
        if (image.name == nullptr) continue;
        if (substring ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0) return &image;
    }
    return nullptr;
}

int EmbeddedImage_Count() { return static_cast<int>(T().embedded.size()); }

EmbeddedImage* EmbeddedImage_Get(int n) {
    TableState& t = T();
    if (n < 0 || n >= static_cast<int>(t.embedded.size())) return nullptr;
    return &t.embedded[static_cast<size_t>(n)];
}

EmbeddedImage* Texture_GetFallback() { return T().fallback; }

int Texture_GetDataFileCount() { return static_cast<int>(T().dataFileMap.size()); }
// Indexed by data-file number, with Texture_GetDataFileCount elements. The pointer goes stale when
// the map is rebuilt or cleared.
const int32_t* Texture_GetDataFileMap() { return T().dataFileMap.data(); }
bool Texture_DataFileLoaded() { return T().dataFileLoaded; }

// Drops just the views of the data file; entries made from it stay in the table. The pages point
// into the image, so they must not be used once it has been released.
void Texture_ForgetDataFile() {
    TableState& t = T();
    t.dataFileMap.clear();
    t.dataFileLoaded = false;
    t.pages.clear();
    t.embedded.clear();
    t.fallback = nullptr;
}

// ---- creating textures ----

int Texture_Alloc() {
    // Takes the first empty or unused slot before growing the table, so the index of a freed
    // texture can come back for a new one. The create calls then mark the slot as used through
    // TakeNative; until that happens, another call could return the same slot.
    TableState& t = T();
    for (size_t i = 0; i < t.entries.size(); ++i) {
        TextureEntry* e = t.entries[i];
        if (e == nullptr) {
            t.entries[i] = e = new TextureEntry;
            return static_cast<int>(i);
        }
        if (!e->inUse) {
            ClearEntry(e);
            return static_cast<int>(i);
        }
    }
    t.entries.push_back(new TextureEntry);
    return static_cast<int>(t.entries.size() - 1);
}

// Returns an index even without a blob or when the image cannot be made, because each data-file
// number needs an entry to map to.
int Texture_CreateFromChunkData(const void* blob, int size, bool scaled) {
    const int index = Texture_Alloc();
    TextureEntry* e = Slot(index);
    GRTexture* native = nullptr;
    ImageInfo info{};
    // The blob lies in the game's data, which stays the loader's or the
    // caller's (a game loaded from memory): the texture only borrows it.
    if (blob != nullptr) native = GR_Texture_CreateFromImage(blob, size, &info, eSurface_RGBA8, scaled, false);
    if (native != nullptr) {
        TakeNative(index, e, native, info.width, info.height);
    } else {
        TakeNative(index, e, nullptr, 1, 1);
        e->recipWidth = e->recipHeight = 1.0f;
    }
    return index;
}

int Texture_CreateFromMemory(int width, int height, const void* data, int size) {
    if (data == nullptr || width <= 0 || height <= 0) return -1;
    ImageInfo info{};
    GRTexture* native;
    // The byte count selects the format: exactly width * height * 4 means raw pixels, so 64 by 32
    // needs 8192 bytes. Other sizes are read as an image file. The product is 64-bit so that large
    // dimensions do not overflow.
    if (static_cast<int64_t>(size) == static_cast<int64_t>(width) * height * 4) {
        native = GR_Texture_CreateFromPixels(data, size, width, height, &info, eSurface_RGBA8);
    } else {
        native = GR_Texture_CreateFromImage(data, size, &info, eSurface_RGBA8, false, TakesImage(data));
    }
    // The native texture is made before a slot is taken, so a failure leaves the table untouched.
    if (native == nullptr) return -1;
    const int index = Texture_Alloc();
    TakeNative(index, Slot(index), native, width, height);
    return index;
}

int Texture_CreateFromBitmap(CBitmap32* bitmap) {
    if (bitmap == nullptr) return -1;
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    // This size always matches the raw-pixel case in Texture_CreateFromMemory, which also turns
    // away an empty bitmap or a null pixel block with -1.
    return Texture_CreateFromMemory(w, h, bitmap->GetPixelBlock(nullptr), w * h * 4);
}

int Texture_CreateFromImage(const void* data, int size) {
    if (data == nullptr || size <= 0) return -1;
    ImageInfo info{};
    GRTexture* native = GR_Texture_CreateFromImage(data, size, &info, eSurface_RGBA8, false, TakesImage(data));
    if (native == nullptr) return -1;
    const int index = Texture_Alloc();
    TakeNative(index, Slot(index), native, info.width, info.height);
    return index;
}

int Texture_CreateFromAlpha(int width, int height, const uint8_t* coverage) {
    if (width <= 0 || height <= 0 || coverage == nullptr) return -1;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The block can stay uncleared because the loop writes every pixel.
    uint32_t* pixels = static_cast<uint32_t*>(MemAllocNoClear(count * 4));
    // White with the coverage as alpha: a coverage of 0x80 gives 0x80FFFFFF.
    for (size_t i = 0; i < count; ++i) pixels[i] = 0x00FFFFFFu | static_cast<uint32_t>(coverage[i]) << 24;
    const int index = Texture_Alloc();
    TakeNative(index, Slot(index), GR_Texture_Create(width, height, 0, 0, eSurface_RGBA8), width, height);
    TextureEntry* e = Texture_Get(index, false, false, false, true);
    // If the native texture could not be created, Texture_Get may have lent this entry a
    // placeholder. Without the borrowed test the pixels would be copied into the lender's texture.
    const bool copied = e != nullptr && !e->borrowed && e->texture != nullptr &&
                        Graphics::CopySurface(e->texture, width, height, pixels, static_cast<int>(count * 4),
                                              eSurface_RGBA8);
    MemFree(pixels);
    if (!copied) {
        Texture_Free(index);
        return -1;
    }
    return index;
}

int Texture_CreateBlank(int width, int height, bool renderTarget, int sampleLevel, uint32_t format) {
    uint32_t flags = 0;
    if (renderTarget) {
        // The sample level goes into the flag bits from bit 3 up, so level 2 adds 16. It has no
        // effect without renderTarget.
        flags = GR_CREATE_RENDER_TARGET | (T().surfaceDepth ? GR_CREATE_DEPTH : 0u) |
                static_cast<uint32_t>(sampleLevel) << 3;
    }
    GRTexture* native = GR_Texture_Create(width, height, 0, flags, format);
    if (native == nullptr) return -1;
    const int index = Texture_Alloc();
    TakeNative(index, Slot(index), native, width, height);
    return index;
}

int Texture_CreateZeroed(int width, int height, uint32_t format) {
    GRTexture* native = GR_Texture_Create(width, height, 0, GR_CREATE_ZEROED, format);
    if (native == nullptr) return -1;
    const int index = Texture_Alloc();
    TakeNative(index, Slot(index), native, width, height);
    return index;
}

// The entry takes over the native texture, and freeing the entry frees it.
int Texture_AddNative(GRTexture* native, int width, int height) {
    const int index = Texture_Alloc();
    TextureEntry* e = Slot(index);
    TakeNative(index, e, native, width, height);
    // Replaces the sizes TakeNative took from the native texture with the caller's. With a width
    // of 100 the UV width is 100 * 1/100 = 1, even if the native texture is 128 wide.
    e->textureWidth = static_cast<int16_t>(width);
    e->textureHeight = static_cast<int16_t>(height);
    e->recipWidth = width != 0 ? 1.0f / static_cast<float>(width) : 1.0f;
    e->recipHeight = height != 0 ? 1.0f / static_cast<float>(height) : 1.0f;
    return index;
}

void Texture_SetSurfaceDepth(bool enabled) { T().surfaceDepth = enabled; }
bool Texture_GetSurfaceDepth() { return T().surfaceDepth; }

// ---- using textures ----

bool Texture_Prepare(int index, bool acceptQueued, bool force, bool immediate, bool viaGroup) {
    // Answers whether the caller may go on: true when the entry has its own texture, when its
    // whole-file group is marked loaded, or, with acceptQueued, when loading is merely pending or
    // not permitted. A caller that passes acceptQueued must still check the texture pointer.
    TextureEntry* e = Slot(index);
    if (e == nullptr || !e->inUse) return false;
    // A borrowed placeholder does not count as ready, so an entry showing one still gets its own
    // load requested.
    auto ready = [e] { return e->texture != nullptr && !e->borrowed; };
    TextureLoadManager& manager = TextureLoadManager_Get();
    // Explicit loading: only scripts load groups, except the internal ones.
    if (!force && !e->internalGroup && !manager.implicitLoading) return acceptQueued || ready();
    const bool asynchronous = !immediate && manager.asynchronous;

    TextureGroupInfo* group = TextureGroup_Get(e->group);
    if (viaGroup && group != nullptr && group->loadType == 1) {
        // The group's flag is believed without looking at the entry. Texture_Free and
        // Texture_Shutdown therefore clear it; a stale flag would report a freed texture as
        // loaded.
        if (group->loaded) return true;
        // Held from the lookup until the request is entered, so two callers cannot both find
        // nothing pending and load the same group twice.
        MutexLock lock(*manager.mutex);
        if (manager.FindGroupRequest(e->group, true) >= 0) return acceptQueued || ready();
        GroupLoadRequest* request = new GroupLoadRequest;
        request->id = manager.NextGroupRequestId();
        request->group = e->group;
        request->upload = 1;
        manager.StepGroupRequest(request, asynchronous);
        // A synchronous request is finished with when the step returns and is freed here; an
        // asynchronous one stays in the manager's list and must not be touched.
        if (!asynchronous) delete request;
        return acceptQueued || ready();
    }
    if (ready()) return true;
    MutexLock lock(*manager.mutex);
    // Looks only for requests that also upload; a pending one that just fetches the file would not
    // make the texture usable.
    if (manager.FindTextureRequestFor(index, true) >= 0) return acceptQueued || ready();
    TextureLoadRequest* request = new TextureLoadRequest;
    request->id = manager.NextTextureRequestId();
    request->texture = index;
    request->upload = 1;
    manager.StepTextureRequest(request, asynchronous);
    // Unlike a group request, a texture request owns a file name and may hold buffers, so plain
    // delete would not be enough.
    if (!asynchronous) TextureLoadRequest_Delete(request);
    return acceptQueued || ready();
}

// Returns the entry with its own texture, with a borrowed one, or null. With acceptQueued the
// texture may also still be null. Callers that write to the texture or keep it have to check
// borrowed first.
TextureEntry* Texture_Get(int index, bool acceptQueued, bool force, bool immediate, bool viaGroup) {
    TextureEntry* e = Slot(index);
    if (e == nullptr || !e->inUse) return nullptr;
    if (Texture_Prepare(index, acceptQueued, force, immediate, viaGroup)) return e;
    if (e->texture != nullptr && !e->borrowed) {
        DebugConsole->Output("State error for texture %d\n", index);
        return e;
    }
    // Loads the lender with force, so placeholders work in explicit mode too. The lender must own
    // its texture: borrowing from a borrower would make a chain that ForgetBorrowers could not
    // trace to its owner. An entry cannot lend to itself.
    auto borrow = [e](int lender, bool acceptQueuedLender, bool immediateLender, bool viaGroupLender) -> bool {
        if (lender < 0) return false;
        if (!Texture_Prepare(lender, acceptQueuedLender, true, immediateLender, viaGroupLender)) return false;
        TextureEntry* l = Slot(lender);
        if (l == nullptr || l->borrowed || l->texture == nullptr || l == e) return false;
        e->texture = l->texture;
        e->borrowed = 1;
        return true;
    };
    const int defaultSprite = TextureLoadManager_Get().defaultSprite;
    // The default sprite is tried before the embedded fallback. Its load may still be queued, in
    // which case borrow finds no texture and the fallback gets its turn.
    if (defaultSprite >= 0 && borrow(DefaultSpriteTexture(defaultSprite), true, false, false)) return e;
    const EmbeddedImage* fallback = T().fallback;
    if (fallback != nullptr && fallback->page != nullptr) {
        int16_t lender;
        std::memcpy(&lender, &fallback->page->texture, sizeof lender);
        if (borrow(lender, false, false, false)) return e;
    }
    // No placeholder: a pointer borrowed earlier must not outlive its lender.
    if (e->borrowed) {
        e->texture = nullptr;
        e->borrowed = 0;
    }
    return nullptr;
}

// Plain lookup that starts no load and borrows nothing, for callers that need just the entry's
// fields.
TextureEntry* Texture_GetEntry(int index) {
    TextureEntry* e = Slot(index);
    return e != nullptr && e->inUse ? e : nullptr;
}

// May start a load, and returns null rather than a placeholder, so the result is always the
// texture's own.
GRTexture* Texture_GetNative(int index) {
    TextureEntry* e = Texture_Get(index, false, false, false, true);
    if (e == nullptr || e->borrowed) return nullptr;
    return e->texture;
}

float Texture_GetUVWidth(int index) {
    const TextureEntry* e = Texture_Get(index, false, false, false, true);
    // Borrowing leaves the entry's sizes alone, so this is the texture's own ratio even while a
    // placeholder is shown.
    return e != nullptr ? static_cast<float>(e->width) * e->recipWidth : 1.0f;
}

float Texture_GetUVHeight(int index) {
    const TextureEntry* e = Texture_Get(index, false, false, false, true);
    return e != nullptr ? static_cast<float>(e->height) * e->recipHeight : 1.0f;
}

void Texture_Preload(int index) {
    // Stops here while the load is pending, so that a preload does not go looking for a
    // placeholder.
    if (!Texture_Prepare(index, false, false, false, true)) return;
    TextureEntry* e = Texture_Get(index, false, false, false, true);
    if (e != nullptr && !e->borrowed) Texture_PlatformHint(e->texture, 0);
}

void Texture_SetPriority(int index, int priority) {
    TextureEntry* e = Texture_Get(index, false, false, false, true);
    if (e != nullptr && !e->borrowed) Texture_PlatformHint(e->texture, priority);
}

void Texture_UpdateGroupStatus(int index) {
    // Uses the plain lookup because asking for a status must not set off a load.
    TextureEntry* e = Texture_GetEntry(index);
    if (e != nullptr) TextureGroup_UpdateStatus(e->group);
}

void Texture_Free(int index) {
    TextureEntry* e = Slot(index);
    if (e == nullptr) return;
    FreeNative(e);
    ClearGroupLoaded(e);
    // A data-file entry keeps its slot, so page records and groups that name its index stay valid
    // and it can be loaded again. Other slots become free for Texture_Alloc.
    if (e->dataFileNumber == -1) e->inUse = 0;
}

void GR_Texture_FlushAll(bool force) {
    for (GRTexture* t = GR_Texture_ListHead(); t != nullptr; t = t->next) {
        // The loop reads t->next after this call, so evicting must leave the texture in the list.
        // Textures flagged to be kept are skipped unless force is set.
        if (force || (t->flags & GR_TEXTURE_KEEP) == 0) GR_Texture_Evict(t);
    }
}

void Texture_Shutdown() {
    // Surfaces go first, so that none of their textures is still a render target when freed.
    GR_Surface_FreeAll();
    TableState& t = T();
    for (TextureEntry* e : t.entries) {
        if (e == nullptr) continue;
        // Must come before the table is freed: ForgetBorrowers walks the entries, and
        // Texture_FreeTable deletes them without releasing their native textures.
        FreeNative(e);
        ClearGroupLoaded(e);
        if (e->dataFileNumber == -1) e->inUse = 0;
    }
    Texture_FreeTable();
    Texture_ForgetDataFile();
}

namespace {
// Goes up each time the table is freed, so code that caches indices or entry pointers can compare
// values and see that they are out of date.
uint32_t g_tableGeneration = 0;
}  // namespace

void Texture_FreeTable() {
    TableState& t = T();
    for (TextureEntry* e : t.entries) delete e;
    t.entries.clear();
    t.entries.shrink_to_fit();
    ++g_tableGeneration;
}

uint32_t Texture_TableGeneration() { return g_tableGeneration; }

bool Surface_FormatIsSupported(uint32_t format) { return GR_D3D_GetFormatSupport(static_cast<int>(format)); }

// Counts slots, including unused ones, so it is a bound for loops and not the number of live
// textures.
int Texture_Count() { return static_cast<int>(T().entries.size()); }
