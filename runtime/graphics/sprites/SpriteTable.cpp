// The sprite table: slots that never move, owned names and the name map, the
// SPRT chunk loader and the operations behind sprite_add, sprite_add_ext,
// sprite_replace, sprite_assign, sprite_duplicate and sprite_delete.
#include "graphics/sprites/SpriteTable.h"
#include "graphics/sprites/VectorSprite.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "data/DsMap.h"
#include "data/ScriptFileRead.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteLoadRequest.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "network/HTTP.h"
#include "platform/Files.h"
#include "data/io/GameDataReads.h"
#include "data/io/GameHeader.h"

namespace {

// Both vectors have the same length and share one index. A deleted sprite leaves null in both, so
// other indexes keep their meaning. The struct frees nothing itself; Sprite_Init and
// Sprite_Shutdown release the sprites and the name texts.
struct SpriteTable {
    std::vector<CSprite*> sprites;
    std::vector<char*> names;
    // Name -> index. Keys point at the names above; a match compares the text
    // after the hash, so colliding names never find each other.
    CHashMap<const char*, int> map;
};

SpriteTable& T() {
    static SpriteTable table;
    return table;
}

// Counts slots, the deleted ones included, so it is the bound for an index and not the number of
// sprites.
int Length() { return static_cast<int>(T().sprites.size()); }

// The copy includes the terminator and must be released with MemFree, as the table does for its
// names.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemAllocNoClear(n));
    std::memcpy(copy, text, n);
    return copy;
}

// Insert or replace; the entry keeps the pointer of the slot it names.
void MapInsert(char* name, int index) {
    if (name == nullptr) return;
    // When two slots share a name, the later insert wins, and the key moves with the value. With
    // slots 2 and 5 both named "x" the entry points at 5 and at its text, so freeing slot 2's name
    // leaves no dangling key.
    if (auto* e = T().map.Find(name)) {
        e->k = name;
        e->v = index;
        return;
    }
    T().map.Insert(name, index);
}

// Removes the slot's name from the map when the map points at that slot.
void MapRemove(int index) {
    // Must run before the name is freed: the lookup reads the text, and the map's key may be that
    // same pointer.
    char* name = T().names[index];
    if (name == nullptr) return;
    if (auto* e = T().map.Find(name); e != nullptr && e->v == index) T().map.Remove(name);
}

// Copies the slot's index and name pointer into the sprite. The text stays the table's, so this
// has to run again whenever a slot gets a new sprite or name.
void Tell(int index) {
    CSprite* s = T().sprites[index];
    if (s == nullptr) return;
    s->index = index;
    s->name = T().names[index];
}

// A new slot at the end with its "__newsprite%d" name and an empty sprite.
int NewSlot() {
    // Always appends, even when deleted slots exist. With 12 slots in the table the new one is
    // index 12, named "__newsprite12". The name is not yet in the map and the sprite does not know
    // its index: callers do both with MapInsert and Tell.
    const int index = Length();
    char name[256];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    T().names.push_back(CopyText(name));
    T().sprites.push_back(new CSprite);
    return index;
}

// Gives the last slot back (a failed add).
void GiveBack(int index) {
    // Only the last slot can be removed, because taking one from the middle would shift the index
    // of every sprite after it.
    if (index != Length() - 1) return;
    // The map entry goes first, while the name it is found by still exists. A name that was never
    // inserted is simply not found.
    MapRemove(index);
    delete T().sprites[index];
    MemFree(T().names[index]);
    T().sprites.pop_back();
    T().names.pop_back();
}

bool IsUrl(const char* name) { return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0; }

// The dot has to come after the last slash, so "a.zvs/b" does not count as a vector file. Case is
// ignored.
bool HasVectorExtension(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    return dot != nullptr && (slash == nullptr || dot > slash) && strcasecmp(dot, ".zvs") == 0;
}

// A vector sprite file (save area first, then game folder) read as a vector data block.
bool LoadVectorFromFile(CSprite* sprite, const char* name, int xoffset, int yoffset) {
    size_t size = 0;
    uint8_t* bytes = File_LoadForReading(name, &size);
    if (bytes == nullptr) return false;
    sprite->vectorFromChunk = 0;
    const bool ok = Sprite_LoadVectorData(sprite, bytes, size, xoffset, yoffset);
    MemFree(bytes);
    // The type changes only after a successful load, so a failed one does not turn the sprite into
    // a vector sprite.
    if (ok) sprite->type = SPRITE_VECTOR;
    return ok;
}

// Looks the file up in the save area, then in the game folder.
bool FindFile(const char* name, bool* inGameFolder) { return ScriptFile_Find(name, inGameFolder); }

void PostEvent(const char* filename, int id, int httpStatus, int status) {
    SpriteRequest_PostEvent(filename, id, httpStatus, status);
}

// Releases the id block that Sprite_AddExt attached to its download. Clearing the pointer stops
// later use of the freed block.
void FreeIdBlock(HTTP_REQ_CONTEXT* request) {
    if (request != nullptr) {
        MemFree(request->userData);
        request->userData = nullptr;
    }
}

// The HTTP layer fires no event for a sprite_add_ext download: the request posts its own once decoded.
int32_t RequestHttpLoaded(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapId) {
    // An id of -1 says there is no event map. The user data holds the request's number and not a
    // pointer to it, so the request is looked up afresh when the download ends.
    if (mapId != nullptr) *mapId = -1;
    // A failed download (an error, a time limit, a body cut short) ends the
    // load as unreadable, whatever part of the body arrived.
    if (request != nullptr && userData != nullptr)
        SpriteRequest_HttpLoaded(*static_cast<int32_t*>(userData), request->status,
                                 request->failed ? nullptr : request->buffer, request->failed ? 0 : request->received);
    return 0;
}

// Starts the HTTP load of a sprite_add / sprite_replace URL into a slot.
bool StartHttpLoad(int index, const char* url, int frames, int xorig, int yorig, int flags, bool placeholder) {
    // The record carries what the callback needs, since the arguments here are gone by the time
    // the download ends. Sprite_FreeLoadRecord releases it afterwards.
    SpriteLoadRecord* record = static_cast<SpriteLoadRecord*>(MemAlloc(sizeof(SpriteLoadRecord)));
    *record = SpriteLoadRecord{index, frames, xorig, yorig, flags};
    HTTP_SetReportErrors(true);
    if (HTTP_Get(url, placeholder ? Sprite_HttpLoadedOrPlaceholder : Sprite_HttpLoaded, Sprite_FreeLoadRecord,
                 record) >= 0)
        return true;
    // A negative result means the download did not start, so the record is freed here instead of
    // by the HTTP layer's cleanup call.
    MemFree(record);
    return false;
}

// Packs the options into bits that Sprite_HttpLoaded takes apart again: useMask with smooth gives
// 1 + 4 = 5.
int LoadFlags(bool useMask, bool removeBackground, bool smooth, bool flag3) {
    return (useMask ? 1 : 0) | (removeBackground ? 2 : 0) | (smooth ? 4 : 0) | (flag3 ? 8 : 0);
}

}  // namespace

// Null covers both an index out of range and a slot whose sprite was deleted, so callers need a
// single test.
CSprite* Sprite_Get(int index) {
    if (index < 0 || index >= Length()) return nullptr;
    return T().sprites[index];
}

bool Sprite_Exists(int index) { return Sprite_Get(index) != nullptr; }

int Sprite_Find(const char* name) {
    if (name == nullptr) return -1;
    const auto* e = T().map.Find(name);
    return e != nullptr ? e->v : -1;
}

// The text belongs to the table and is valid until the slot's name is freed or replaced.
const char* Sprite_GetName(int index) {
    if (Sprite_Get(index) == nullptr || T().names[index] == nullptr) return "<undefined>";
    return T().names[index];
}

// Counts live sprites only. After deleting one of three, this gives 2 while Sprite_TableLength
// still gives 3.
int Sprite_Count() {
    int n = 0;
    for (CSprite* s : T().sprites) n += s != nullptr ? 1 : 0;
    return n;
}

int Sprite_TableLength() { return Length(); }

// Adds a sprite from a file or URL. A file is loaded before the call returns; a URL gives back the
// index at once, with the sprite empty until the download ends.
int Sprite_Add(const char* name, int frames, bool useMask, bool removeBackground, bool smooth, bool flag3, int xorig,
               int yorig, bool placeholderOnFailure) {
    if (name == nullptr) return -1;
    const int index = NewSlot();
    if (IsUrl(name)) {
        MapInsert(T().names[index], index);
        if (StartHttpLoad(index, name, frames, xorig, yorig, LoadFlags(useMask, removeBackground, smooth, flag3),
                          placeholderOnFailure))
            return index;
        GiveBack(index);
        return -1;
    }
    bool inGameFolder = false;
    if (!FindFile(name, &inGameFolder)) {
        GiveBack(index);
        return -1;
    }
    CSprite* s = T().sprites[index];
    // The negated removeBackground is passed as keepPixels, so the image's pixels are converted
    // unchanged unless the background is to be removed.
    const bool ok = HasVectorExtension(name)
                        ? LoadVectorFromFile(s, name, xorig, yorig)
                        : s->LoadFromFile(name, frames, useMask, removeBackground, smooth, !removeBackground, xorig,
                                          yorig);
    // Giving the slot back makes a failed add leave no trace: the next add gets the same index and
    // name.
    if (!ok) {
        GiveBack(index);
        return -1;
    }
    Tell(index);
    MapInsert(T().names[index], index);
    return index;
}

// Adds a sprite whose image arrives later through a load request. The index is returned while the
// sprite is still empty, and the outcome is told by an event.
int Sprite_AddExt(const char* name, int frames, int xorig, int yorig, bool decode) {
    if (name == nullptr) return -1;
    const int index = NewSlot();
    // This has to come before the load starts, because LoadFromFileAsync puts the sprite's own
    // index into the request.
    Tell(index);
    MapInsert(T().names[index], index);
    if (IsUrl(name)) {
        TextureLoadManager& manager = TextureLoadManager_Get();
        SpriteLoadRequest* r = new SpriteLoadRequest(name, index, frames == 0 ? 1 : frames, xorig, yorig, decode);
        int32_t* idBlock = static_cast<int32_t*>(MemAlloc(sizeof(int32_t)));
        *idBlock = r->id;
        // The lock is held until this branch returns, covering both the registration of the
        // request and the start of its download, so the state of r can still be set below if the
        // download does not start.
        MutexLock lock(*manager.mutex);
        manager.StepSpriteRequest(r, true);
        if (HTTP_Get(name, RequestHttpLoaded, FreeIdBlock, idBlock) < 0) {
            MemFree(idBlock);
            // The slot is kept and its index returned even here; the request is marked as failed
            // so that the failure is reported through it.
            r->state.exchange(SR_LOAD_FAILED);
        }
        return index;
    }
    bool inGameFolder = false;
    if (!FindFile(name, &inGameFolder)) {
        // The event carries -1 as its id because the slot is about to be given back.
        PostEvent(name, -1, 0, SPRITE_LOAD_NO_SPRITE);
        GiveBack(index);
        return -1;
    }
    if (HasVectorExtension(name)) {
        // Vector files do not go through a load request: they are read and parsed within this
        // call.
        if (LoadVectorFromFile(T().sprites[index], name, xorig, yorig)) return index;
        PostEvent(name, -1, 0, SPRITE_LOAD_NOT_READ);
        GiveBack(index);
        return -1;
    }
    T().sprites[index]->LoadFromFileAsync(name, frames == 0 ? 1 : frames, xorig, yorig, decode, inGameFolder);
    return index;
}

int Sprite_AddEmpty() {
    const int index = NewSlot();
    MapInsert(T().names[index], index);
    Tell(index);
    return index;
}

// The drawCircle hook is tested for null before use. Without it the placeholder is still made, as
// a clear 64 x 64 frame.
SpriteTableHooks g_spriteTableHooks;

// One 64 x 64 frame with a filled circle in the draw colour on a clear background.
int Sprite_MakePlaceholder(int index) {
    // Draws into a temporary surface, reads that back as a bitmap and makes it the sprite's only
    // frame. Each early return after the surface is made frees it first.
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return -1;
    const int32_t surface = GR_Surface_Create(64, 64, -1, eSurface_RGBA8);
    if (surface < 0) return -1;
    if (!GR_Surface_PushTarget(0, surface)) {
        GR_Surface_Free(surface, true);
        return -1;
    }
    GR_Clear(0, 1.0f, GR_CLEAR_COLOUR);
    if (g_spriteTableHooks.drawCircle != nullptr) g_spriteTableHooks.drawCircle(32.0f, 32.0f, 32.0f, false);
    TBitmap* shot = GR_Surface_Screenshot_Part(surface, 0, 0, 64, 64);
    if (shot != nullptr) {
        CBitmap32 frame(shot, false, false, Bitmap32KeepRows{});
        // The sprite copies the frame, so both the local bitmap and the screenshot can go once
        // this returns.
        sprite->CreateFromBitmap(&frame, true, true, true, false, 0, 0, false);
        delete shot;
    }
    // The target is popped before the surface is freed, so drawing never points at a surface that
    // is gone.
    GR_Surface_PopTarget();
    GR_Surface_Free(surface, true);
    return index;
}

bool Sprite_Replace(int index, const char* name, int frames, bool useMask, bool removeBackground, bool smooth,
                    bool flag3, int xorig, int yorig) {
    if (index < 0 || index >= Length() || name == nullptr) return false;
    if (IsUrl(name)) {
        // A deleted slot needs an empty sprite before the download starts, because
        // Sprite_HttpLoaded decodes only into a sprite that exists.
        if (T().sprites[index] == nullptr) T().sprites[index] = new CSprite;
        StartHttpLoad(index, name, frames, xorig, yorig, LoadFlags(useMask, removeBackground, smooth, flag3), false);
        // False for a URL means the sprite has not been replaced yet; the download reports its own
        // result later.
        return false;
    }
    bool inGameFolder = false;
    // The file is looked for before an empty slot is filled, so a missing file leaves the table as
    // it was.
    if (!FindFile(name, &inGameFolder)) return false;
    if (T().sprites[index] == nullptr) T().sprites[index] = new CSprite;
    if (T().names[index] == nullptr) {
        char text[256];
        std::snprintf(text, sizeof text, "__newsprite%d", index);
        T().names[index] = CopyText(text);
    }
    const bool ok = T().sprites[index]->LoadFromFile(name, frames, useMask, removeBackground, smooth,
                                                     !removeBackground, xorig, yorig);
    // Index, name, map and instances are brought up to date after a failed load too, since the
    // slot may have just received a new sprite and name.
    Tell(index);
    MapInsert(T().names[index], index);
    Sprite_MarkInstancesDirty(index);
    return ok;
}

bool Sprite_Assign(int destination, int source) {
    CSprite* from = Sprite_Get(source);
    if (from == nullptr || destination < 0 || destination >= Length()) return false;
    // Assigning a sprite to itself counts as done, with nothing copied.
    if (destination == source) return true;
    if (T().sprites[destination] == nullptr) T().sprites[destination] = new CSprite;
    // A deleted slot is brought back under a generated name. A slot that still has its name is
    // normally in the map already, so the insert belongs to this case only.
    if (T().names[destination] == nullptr) {
        char text[256];
        std::snprintf(text, sizeof text, "__newsprite%d", destination);
        T().names[destination] = CopyText(text);
        MapInsert(T().names[destination], destination);
    }
    T().sprites[destination]->Assign(from);
    Tell(destination);
    return true;
}

// Copies a sprite into a new slot. For a data file sprite the shared entries are then replaced by
// bitmaps, textures and entries of the copy's own, which makes it editable by sprite_merge and the
// alpha operation.
int Sprite_Duplicate(int index) {
    CSprite* source = Sprite_Get(index);
    if (source == nullptr) return -1;
    // Growing the table may move its vector, but the source stays valid because the slots hold
    // pointers to sprites.
    const int copyIndex = NewSlot();
    MapInsert(T().names[copyIndex], copyIndex);
    CSprite* copy = T().sprites[copyIndex];
    copy->Assign(source);
    if (copy->bitmapCount == 0 && copy->GenerateBitmapData()) {
        const int n = copy->num_subimages;
        // The old entries are saved by value because the next steps drop them, and their scale is
        // needed afterwards.
        std::vector<TexturePageEntry> saved(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            if (copy->frames[i] != nullptr) std::memcpy(&saved[i], copy->frames[i], sizeof(TexturePageEntry));
            else std::memset(&saved[i], 0, sizeof(TexturePageEntry));
        }
        // Only the pointer array is freed, as the entries belong to the data file. With frames
        // null the sprite no longer counts as a data file sprite, so the two create calls do their
        // work instead of returning early.
        if (!copy->ownsFrames) {
            MemFree(copy->frames);
            copy->frames = nullptr;
        }
        copy->CreateTextures();
        copy->CreateTexturePageEntries();
        // A page stored at reduced size keeps drawing at its full size.
        for (int i = 0; i < n && i < copy->ownedFrameCount; ++i) {
            TexturePageEntry* e = copy->frames[i];
            int scale = 1;
            if (saved[i].w > 0) {
                // A page with w = 32 and crop_width 64 gives scale 2. If the original width was
                // 100, the bitmap is 50 wide, and the new entry keeps w = 50 but gets crop_width
                // and original_width 100. A width of 0, or a ratio below 1, leaves the scale at 1.
                const double ratio = std::trunc(static_cast<double>(saved[i].crop_width) / saved[i].w);
                if (ratio >= 1.0 && ratio < 32768.0) scale = static_cast<int>(ratio);
            }
            e->crop_width = static_cast<int16_t>(e->crop_width * scale);
            e->crop_height = static_cast<int16_t>(e->crop_height * scale);
            e->original_width = e->crop_width;
            e->original_height = e->crop_height;
        }
    }
    Tell(copyIndex);
    return copyIndex;
}

bool Sprite_Delete(int index) {
    CSprite* s = Sprite_Get(index);
    if (s == nullptr) return false;
    // Pending requests are cancelled first, so that none of them delivers into this slot after the
    // sprite is gone. A plain URL download holds just the index and finds no sprite there.
    TextureLoadManager_Get().CancelSpriteRequests(index);
    s->Free();
    delete s;
    // The slot is emptied and not erased, which keeps all other indexes valid.
    T().sprites[index] = nullptr;
    // Must precede freeing the name, which the map lookup reads and the key may point at.
    MapRemove(index);
    MemFree(T().names[index]);
    T().names[index] = nullptr;
    return true;
}

// Makes an empty, named sprite and the record an HTTP load needs to fill it later. The caller owns
// the record until it is handed on as a request's user data, where Sprite_FreeLoadRecord can
// release it.
SpriteLoadRecord* Sprite_CreateForLoad(int* index, int xorig, int yorig, int frames, int flags) {
    const int slot = NewSlot();
    MapInsert(T().names[slot], slot);
    Tell(slot);
    if (index != nullptr) *index = slot;
    SpriteLoadRecord* record = static_cast<SpriteLoadRecord*>(MemAlloc(sizeof(SpriteLoadRecord)));
    *record = SpriteLoadRecord{slot, frames, xorig, yorig, flags};
    return record;
}

// Decodes a finished download into its sprite and builds the map for the event. The sprite is
// looked up by index, so one deleted in the meantime is not decoded into, though the event is
// still sent.
int32_t Sprite_HttpLoaded(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapId) {
    const SpriteLoadRecord* record = static_cast<const SpriteLoadRecord*>(userData);
    if (mapId != nullptr) *mapId = -1;
    if (request == nullptr || record == nullptr) return kImageLoadedEvent;
    const char* url = request->url != nullptr ? request->url : "";
    const int slot = record->sprite;
    CSprite* s = Sprite_Get(slot);
    // A failed download reports that the URL could not be read, and what part
    // of the body arrived is not decoded.
    int status = request->failed ? SPRITE_LOAD_NOT_READ : request->received > 0 ? SPRITE_LOAD_OK : SPRITE_LOAD_EMPTY;
    // Decoding needs a complete download, HTTP status 200, a body and a live sprite; otherwise the
    // sprite is left alone and only the event map is made.
    if (!request->failed && request->status == 200 && request->received > 0 && request->buffer != nullptr &&
        s != nullptr) {
        const uint8_t* d = request->buffer;
        const int n = request->received;
        const bool useMask = (record->flags & 1) != 0, removeBackground = (record->flags & 2) != 0,
                   smooth = (record->flags & 4) != 0;
        bool ok = false;
        // The first bytes choose the decoder, each test checking the length it reads. Data with
        // none of the three signatures leaves ok false and is reported like a failed decode.
        if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
            ok = s->LoadFromJPEG(d, n, record->frames, useMask, removeBackground, smooth, !removeBackground,
                                 record->xorig, record->yorig);
        if (!ok && n >= 4 && std::memcmp(d, "GIF8", 4) == 0)
            ok = s->LoadFromGIF(d, n, record->frames, useMask, removeBackground, smooth, !removeBackground,
                                record->xorig, record->yorig);
        if (!ok && n >= 4 && d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0)
            ok = s->LoadFromPNG(d, n, record->frames, useMask, removeBackground, smooth, !removeBackground,
                                record->xorig, record->yorig);
        if (!ok) {
            DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
            // The event says the data could not be decoded rather than "loaded".
            status = SPRITE_LOAD_NOT_DECODED;
        }
        Tell(slot);
        Sprite_MarkInstancesDirty(slot);
    }
    // The dispatcher fires the event with this map once the hook returns.
    const int32_t map = DsMap_CreateFromPairs({{"filename", 0.0, url},
                                               {"id", static_cast<double>(slot), nullptr},
                                               {"http_status", static_cast<double>(request->status), nullptr},
                                               {"status", static_cast<double>(status), nullptr}});
    // The map passes to the caller when it asked for one; otherwise it is destroyed here, as
    // nobody else would hold it.
    if (mapId != nullptr)
        *mapId = map;
    else
        DsMap_Destroy(map);
    return kImageLoadedEvent;
}

// A complete download with status 200 is handled as usual. Anything else puts the placeholder
// circle into the slot and leaves the map id at -1.
int32_t Sprite_HttpLoadedOrPlaceholder(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapId) {
    if (request != nullptr && request->status == 200 && !request->failed)
        return Sprite_HttpLoaded(request, userData, mapId);
    if (mapId != nullptr) *mapId = -1;
    if (const SpriteLoadRecord* record = static_cast<const SpriteLoadRecord*>(userData))
        Sprite_MakePlaceholder(record->sprite);
    return kImageLoadedEvent;
}

void Sprite_FreeLoadRecord(HTTP_REQ_CONTEXT* request) {
    if (request == nullptr) return;
    MemFree(request->userData);
    request->userData = nullptr;
}

// Empties the table for a fresh load. The map is cleared before the names are freed because its
// keys point at them, and shrinking hands back the vectors' storage.
void Sprite_Init() {
    for (CSprite* s : T().sprites) delete s;
    T().map.Clear();
    for (char* n : T().names) MemFree(n);
    T().sprites.clear();
    T().names.clear();
    T().sprites.shrink_to_fit();
    T().names.shrink_to_fit();
}

// Reads a count followed by that many record offsets, each measured from the start of the image
// and not of the chunk. Sprite i of the list becomes table index i.
bool Sprite_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    uint32_t count = 0;
    // Three sprites need 4 + 3 * 4 = 16 bytes. The product is taken in 64 bits because a count of
    // 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
    if (length < 4 || !GameData_ReadU32(image, imageSize, chunkOffset, &count) ||
        static_cast<uint64_t>(count) * 4 + 4 > length) {
        GameData_Fail("SPRT", "the sprite list does not fit the chunk");
        return false;
    }
    // The old table is dropped only once the list is known to fit the chunk.
    Sprite_Init();
    T().sprites.assign(count, nullptr);
    T().names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        GameData_ReadU32(image, imageSize, chunkOffset + 4 + static_cast<size_t>(i) * 4, &offset);
        // An offset of 0 leaves the slot null, and the sprites after it still keep their index.
        if (offset == 0) continue;
        uint32_t nameOffset = 0;
        const char* text = nullptr;
        if (!GameData_ReadU32(image, imageSize, offset, &nameOffset) ||
            !GameData_ReadText(image, imageSize, nameOffset, &text)) {
            GameData_Fail("SPRT", "sprite %u: the record or its name lies outside the file", i);
            return false;
        }
        CSprite* s = new CSprite;
        // A broken record ends the load. Its sprite is deleted here because it is not in the table
        // yet, while those read before it stay in the table.
        if (!s->LoadFromChunk(image, imageSize, offset, g_GameDataFile.layerMode)) {
            delete s;
            // The record's own check may already have said why; the first message is kept.
            GameData_Fail("SPRT", "sprite %u: broken record", i);
            return false;
        }
        const int index = static_cast<int>(i);
        MemFree(T().names[index]);
        // The name is copied because the table frees its names with MemFree, which must not meet a
        // pointer into the image.
        T().names[index] = CopyText(text != nullptr ? text : "");
        T().sprites[index] = s;
        Tell(index);
        MapInsert(T().names[index], index);
    }
    return true;
}

void Sprite_InitTextures() {
    DebugConsole->Output("Sprite_InitTextures()\n");
    for (CSprite* s : T().sprites) {
        if (s == nullptr) continue;
        // The entries take their numbers from the textures, so the order counts. Sprites whose
        // entries come from the data file get nothing new, as both calls return early for them.
        s->CreateTextures();
        s->CreateTexturePageEntries();
    }
}

void Sprite_Shutdown() {
    T().map.Clear();
    for (char* n : T().names) MemFree(n);
    T().names.clear();
    for (CSprite* s : T().sprites) {
        if (s == nullptr) continue;
        s->FreeTextures();
        // The names were freed above, so the sprite's pointer to its name is cleared before its
        // destructor runs. Textures are released before the sprite that holds their ids.
        s->name = nullptr;
        delete s;
    }
    T().sprites.clear();
}
