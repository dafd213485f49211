// Sprites made while the game runs: frames kept as 32-bit bitmaps from which
// the sprite makes one texture and one whole-texture page entry per frame.
// A sprite whose entries lie in the data file is never changed by the texture
// operations here.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/ScriptFileRead.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteLoadRequest.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "script/Error.h"
#include "graphics/sprites/SkeletonLoad.h"
#include "skeleton/SkeletonAnimation_Class.h"

namespace {

// Frees the sprite's contents but keeps the table's name and index.
void FreeKeepingName(CSprite* s);

// Makes the sprite a skeleton sprite holding the loaded skeleton (deleted
// when it did not load): its size is the skeleton's own.
bool LoadSkeleton(CSprite* s, CSkeletonSprite* skeleton) {
    // The skeleton belongs to this function from the call on, whether it loads or not. The test
    // comes before the sprite is emptied, so a skeleton that did not load leaves the sprite's old
    // contents in place.
    if (!skeleton->IsLoaded()) {
        delete skeleton;
        return false;
    }
    // Emptying comes before the new fields are set, because Free() has to work on the old contents
    // and would otherwise meet the new skeleton.
    FreeKeepingName(s);
    s->type = SPRITE_SKELETON;
    s->skeleton = skeleton;
    s->num_subimages = SPRITE_SKELETON_FRAMES;
    // The size is cut to whole pixels and kept at 1 or more: a width of 120.7 gives 120, and 0.5
    // gives 1 rather than 0.
    s->width = std::max(1, int(skeleton->skeletonData->width));
    s->height = std::max(1, int(skeleton->skeletonData->height));
    return true;
}

// Free() works on the whole sprite, so the two values that tie it to its table slot are carried
// across the call. The name pointer is put back, not copied: its text stays owned by the table.
void FreeKeepingName(CSprite* s) {
    const char* name = s->name;
    const int32_t index = s->index;
    s->Free();
    s->name = name;
    s->index = index;
}

// Largest image a sprite is made from: 64 Mi pixels (a strip of 64 frames of
// 1024 x 1024, 256 MB of pixels).
constexpr int64_t kMaxSpriteImagePixels = int64_t(64) << 20;

// Entries that are present but not owned mark a data file sprite. CSprite::Assign puts a copy of
// such a sprite in the same state, with shared entries behind a pointer array of its own.
bool DataFileFrames(const CSprite* s) { return s->frames != nullptr && !s->ownsFrames; }

// The length must exceed 5, so a path that is just ".json" does not match while "a.json" does.
// Case is ignored.
bool EndsWithJson(const char* path) {
    const size_t n = std::strlen(path);
    return n > 5 && strcasecmp(path + n - 5, ".json") == 0;
}

const char* SurfaceFormatName(uint32_t format) {
    switch (format) {
    case eSurface_RGBA8: return "surface_rgba8unorm";
    case eSurface_RGBA4: return "surface_rgba4unorm";
    case eSurface_R16F: return "surface_r16float";
    case eSurface_R32F: return "surface_r32float";
    case eSurface_R8: return "surface_r8unorm";
    case eSurface_RG8: return "surface_rg8unorm";
    case eSurface_RGBA16F: return "surface_rgba16float";
    case eSurface_RGBA32F: return "surface_rgba32float";
    default: return "unknown";
    }
}

// Reads the (x, y, w, h) rectangle of a native rgba8 texture as 32-bit pixels:
// back from the device, else from its pixel memory or its source image.
bool ReadTextureRect(GRTexture* native, int x, int y, int w, int h, uint32_t* out) {
    // A null texture or a negative size fails. An empty rectangle succeeds without writing to out,
    // so a frame with no pixels is not an error for GenerateBitmapData.
    if (native == nullptr || w < 0 || h < 0) return false;
    if (w == 0 || h == 0) return true;
    GR_Texture_Prepare(native);
    if (GR_Texture_ReadPixels(native, x, y, w, h, reinterpret_cast<uint8_t*>(out))) return true;
    // When the device gives nothing back, the pixels in memory are used, and the source image is
    // decoded only if there are none. Decoding also overwrites tw and th, so the bounds test and
    // the row stride below go with the image the pixels really come from.
    const uint8_t* pixels = native->pixels;
    int tw = native->width, th = native->height;
    void* decoded = nullptr;
    if (pixels == nullptr && native->source != nullptr) {
        uint32_t format = 0;
        decoded = Image_DecodeSource(native->source, native->sourceSize, false, &tw, &th, &format);
        // Only rgba8 is taken, since the copy below counts four bytes per pixel. The free also
        // runs when decoding gave null.
        if (decoded == nullptr || format != eSurface_RGBA8) {
            MemFree(decoded);
            return false;
        }
        pixels = static_cast<const uint8_t*>(decoded);
    }
    // The rectangle must lie wholly inside, otherwise nothing is copied and the call fails. In a
    // texture 64 wide, x = 48 with w = 16 ends at 64 and passes; w = 17 does not.
    const bool inside = pixels != nullptr && x >= 0 && y >= 0 && x + w <= tw && y + h <= th;
    if (inside) {
        // Source rows are tw pixels apart, while the rows in out are packed w apart. With tw = 64,
        // x = 8 and y = 2, row 1 starts at byte (3 * 64 + 8) * 4 = 800 of the source.
        for (int row = 0; row < h; ++row)
            std::memcpy(out + static_cast<size_t>(row) * w, pixels + (static_cast<size_t>(y + row) * tw + x) * 4,
                        static_cast<size_t>(w) * 4);
    }
    MemFree(decoded);
    return inside;
}

// Frees the entries and their array only when the sprite owns them. The loop runs to
// ownedFrameCount and not num_subimages, because Merge and AddFromBitmap raise num_subimages
// before the entries are rebuilt: going from 2 to 3 frames, there are still only 2 entries to
// free.
void FreeOwnedEntries(CSprite* s) {
    if (!s->ownsFrames || s->frames == nullptr) return;
    for (int i = 0; i < s->ownedFrameCount; ++i) MemFree(s->frames[i]);
    MemFree(s->frames);
    s->frames = nullptr;
    s->ownsFrames = 0;
    s->ownedFrameCount = 0;
}

// The sprite takes over the pointer, which may be null for an empty frame. The array grows by
// exactly one each time, and only bitmaps and bitmapCount change: num_subimages, textures and
// entries are left to the caller.
void AppendBitmap(CSprite* s, CBitmap32* bitmap) {
    CBitmap32** grown = static_cast<CBitmap32**>(MemAlloc(sizeof(CBitmap32*) * (s->bitmapCount + 1)));
    if (s->bitmaps != nullptr) std::memcpy(grown, s->bitmaps, sizeof(CBitmap32*) * s->bitmapCount);
    MemFree(s->bitmaps);
    s->bitmaps = grown;
    s->bitmaps[s->bitmapCount++] = bitmap;
}

}  // namespace

// Cuts the pixels into frame bitmaps through LoadStrip, then builds everything derived from them
// with Refresh. Bad arguments are turned away before the sprite is touched.
bool CSprite::LoadFromPixels(const uint32_t* pixels, int w, int h, int frameCount, bool useMask, bool transparentBg,
                             bool smoothEdges, int xorigin, int yorigin, bool keepPixels) {
    if (pixels == nullptr || w <= 0 || h <= 0) return false;
    BitmapLoader loader(pixels, w, h);
    LoadStrip(&loader, transparentBg, smoothEdges, frameCount, keepPixels);
    // These fields are set after LoadStrip because it empties the sprite first, and before
    // Refresh, whose CreateTextures reads preload.
    bboxMode = 0;
    preload = 1;
    use_mask = useMask ? 1 : 0;
    xoffset = xorigin;
    yoffset = yorigin;
    Refresh();
    // An image narrower than its frame count has no usable frame.
    return bitmapCount > 0 && width > 0;
}

// Replaces the sprite's contents with frames cut side by side from one image. Only bitmaps are
// made here, so a caller must run Refresh before the sprite has textures, page entries, a bounding
// box or masks.
void CSprite::LoadStrip(IBitmapLoader* loader, bool transparentBg, bool smoothEdges, int frameCount,
                        bool keepPixels) {
    IBitmap* image = loader != nullptr ? loader->CreateFrame(0) : nullptr;
    // The image is checked before the sprite is emptied, so a failed load keeps the old contents.
    if (image == nullptr) {
        DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return;
    }
    FreeKeepingName(this);
    transparent = transparentBg ? 1 : 0;
    smooth = smoothEdges ? 1 : 0;
    if (frameCount <= 0) frameCount = 1;
    num_subimages = frameCount;
    // The division drops the remainder: a strip 100 wide with 3 frames gives frames 33 wide at x =
    // 0, 33 and 66, and the last column is unused.
    width = image->GetWidth() / frameCount;
    height = image->GetHeight();
    // With keepPixels the background and smoothing choices are not passed to the conversion; they
    // live on only in the transparent and smooth fields set above.
    CBitmap32 strip = keepPixels ? CBitmap32(image, false, false, Bitmap32KeepRows{})
                                 : CBitmap32(image, transparentBg, smoothEdges);
    bitmaps = static_cast<CBitmap32**>(MemAlloc(sizeof(CBitmap32*) * static_cast<size_t>(frameCount)));
    for (int i = 0; i < frameCount; ++i) bitmaps[i] = new CBitmap32(strip, i * width, 0, width, height);
    bitmapCount = frameCount;
    // The image made by the loader belongs to this method and is no longer needed once the frames
    // are cut.
    delete image;
}

// Argument order differs between the loaders: here the origin comes after keepPixels, while
// LoadFromPixels takes it before. The types convert into each other silently, so a swapped call
// would still compile.
bool CSprite::LoadFromFile(const char* path, int frameCount, bool useMask, bool transparentBg, bool smoothEdges,
                           bool keepPixels, int xorigin, int yorigin) {
    if (path == nullptr) return false;
    // A ".json" name that holds no skeleton is still read as an image: files
    // are told apart by content.
    if (EndsWithJson(path) && LoadSkeleton(this, new CSkeletonSprite(path, -1))) return true;
    size_t size = 0;
    // A failed read needs no test here, since LoadFromImageData refuses null data. The file's
    // bytes are freed after either result.
    uint8_t* data = ScriptFile_Read(path, &size);
    const bool ok = LoadFromImageData(data, size, frameCount, useMask, transparentBg, smoothEdges, keepPixels,
                                      xorigin, yorigin);
    MemFree(data);
    return ok;
}

// Picks the decoder from the first bytes of the data, never from a file name. False comes back for
// a signature other than GIF, PNG or JPEG, even if the header reader could size it.
bool CSprite::LoadFromImageData(const uint8_t* data, size_t size, int frameCount, bool useMask, bool transparentBg,
                                bool smoothEdges, bool keepPixels, int xorigin, int yorigin) {
    // Three bytes is the shortest length the JPEG test below can read, and the upper limit keeps
    // the cast to int from overflowing.
    if (data == nullptr || size < 3 || size > 0x7fffffff) return false;
    const int n = static_cast<int>(size);
    // The size the header promises is checked before anything is decoded:
    // a few bytes of a file can ask for gigabytes of pixels.
    int w = 0, h = 0;
    if (!Image_ReadHeaderSize(data, n, &w, &h)) return false;
    // The product is formed in 64 bits because 65536 * 65536 would not fit an int. An image of
    // 8192 x 8192 is 67108864 pixels, exactly the limit, and passes; one more column is refused.
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > kMaxSpriteImagePixels) {
        DebugConsole->Output("Sprite image of %d x %d pixels refused (at most %lld pixels)\n", w, h,
                             static_cast<long long>(kMaxSpriteImagePixels));
        return false;
    }
    if (n >= 4 && std::memcmp(data, "GIF8", 4) == 0)
        return LoadFromGIF(data, n, frameCount, useMask, transparentBg, smoothEdges, keepPixels, xorigin, yorigin);
    if (n >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0)
        return LoadFromPNG(data, n, frameCount, useMask, transparentBg, smoothEdges, keepPixels, xorigin, yorigin);
    // No length test is needed for these three bytes, as anything shorter has already returned.
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return LoadFromJPEG(data, n, frameCount, useMask, transparentBg, smoothEdges, keepPixels, xorigin, yorigin);
    return false;
}

// The decoded buffer belongs to this method and is freed whether or not the sprite was made. The
// frames come from cutting the decoded image as a strip, by frameCount.
bool CSprite::LoadFromGIF(const uint8_t* data, int size, int frameCount, bool useMask, bool transparentBg,
                          bool smoothEdges, bool keepPixels, int xorigin, int yorigin) {
    int w = 0, h = 0;
    void* pixels = ReadGIF(data, size, &w, &h, false);
    if (pixels == nullptr) return false;
    const bool ok = LoadFromPixels(static_cast<const uint32_t*>(pixels), w, h, frameCount, useMask, transparentBg,
                                   smoothEdges, xorigin, yorigin, keepPixels);
    MemFree(pixels);
    return ok;
}

// Works as LoadFromGIF does: decode, hand the pixels to LoadFromPixels, free the buffer. A
// decoding failure returns before the sprite is touched.
bool CSprite::LoadFromJPEG(const uint8_t* data, int size, int frameCount, bool useMask, bool transparentBg,
                           bool smoothEdges, bool keepPixels, int xorigin, int yorigin) {
    int w = 0, h = 0;
    void* pixels = ReadJPEG(data, size, &w, &h);
    if (pixels == nullptr) return false;
    const bool ok = LoadFromPixels(static_cast<const uint32_t*>(pixels), w, h, frameCount, useMask, transparentBg,
                                   smoothEdges, xorigin, yorigin, keepPixels);
    MemFree(pixels);
    return ok;
}

bool CSprite::LoadFromPNG(const uint8_t* data, int size, int frameCount, bool useMask, bool transparentBg,
                          bool smoothEdges, bool keepPixels, int xorigin, int yorigin) {
    int w = 0, h = 0;
    void* pixels = nullptr;
    // This reader reports success and hands over its buffer separately, so both are tested. On
    // failure the buffer is freed too, in case one was set.
    if (!ReadPNG(data, size, &w, &h, &pixels) || pixels == nullptr) {
        MemFree(pixels);
        return false;
    }
    const bool ok = LoadFromPixels(static_cast<const uint32_t*>(pixels), w, h, frameCount, useMask, transparentBg,
                                   smoothEdges, xorigin, yorigin, keepPixels);
    MemFree(pixels);
    return ok;
}

// Starts a load and returns; the sprite itself is not filled here. The request carries the
// sprite's index, so the index must already be set, as Sprite_AddExt does through Tell.
bool CSprite::LoadFromFileAsync(const char* path, int frameCount, int xorigin, int yorigin, bool decode,
                                bool fromGameFolder) {
    if (path == nullptr) return false;
    TextureLoadManager& manager = TextureLoadManager_Get();
    SpriteLoadRequest* r = new SpriteLoadRequest(path, index, frameCount, xorigin, yorigin, decode);
    // The id is taken before the request is registered. From then on the request is looked up by
    // id, because it may leave the manager's list at some later point.
    const int id = r->id;
    {
        // The inner block releases the lock before the file is read or the skeleton holder is
        // built, so neither happens while the manager is locked.
        MutexLock lock(*manager.mutex);
        manager.StepSpriteRequest(r, true);
    }
    if (EndsWithJson(path)) {
        // The request owns the skeleton holder until it is delivered.
        CSkeletonSprite* holder = new CSkeletonSprite(path, id);
        MutexLock lock(*manager.mutex);
        // The holder is kept only if the request is still listed and points to it. The order of
        // the test matters: r is not read when its id is no longer found.
        if (manager.FindSpriteRequest(id) == nullptr || r->skeleton != holder) delete holder;
        return true;
    }
    // A game folder file is queued for reading, while a save area file is read during this call
    // and its bytes are passed on with the id. They are not freed here.
    if (fromGameFolder) {
        SpriteRequest_QueueBundleRead(path, id);
    } else {
        size_t size = 0;
        uint8_t* data = File_LoadFromSaveArea(path, &size);
        // A size beyond the int range is passed on as 0, since the call below takes an int.
        if (size > 0x7fffffff) size = 0;
        SpriteRequest_DataLoaded(data, static_cast<int>(size), id);
    }
    // True means only that the load was started; its outcome arrives through the request.
    return true;
}

// Moves a finished request's data into the sprite. Each pointer taken over is cleared in the
// request, so that what remains there is still the request's own. The sprite is emptied first, and
// therefore stays empty when a later check fails.
bool CSprite::ApplyLoadRequest(SpriteLoadRequest* r) {
    if (r == nullptr) return false;
    FreeKeepingName(this);
    if (r->skeleton != nullptr) {
        if (!SkeletonLoad_CompleteTextures(r)) return false;
        auto* holder = static_cast<CSkeletonSprite*>(r->skeleton);
        if (!holder->IsLoaded()) return false;
        // Cleared before the call because LoadSkeleton owns the holder from there on, even if it
        // fails.
        r->skeleton = nullptr;
        return LoadSkeleton(this, holder);
    }
    if (r->download == nullptr || r->frames == nullptr) return false;
    const int n = r->frameCount > 0 ? r->frameCount : 1;
    // There must be one entry per frame, and each frame must be at least one pixel wide: an image
    // 3 wide with 4 frames gives 3 / 4 = 0 and is refused.
    if (r->frameEntryCount != n || r->width / n <= 0 || r->height <= 0) return false;
    const int texture = Texture_CreateFromImage(r->download, r->downloadSize);
    if (texture < 0) return false;
    // The texture took the download as its source image.
    r->download = nullptr;
    r->downloadSize = 0;
    transparent = 0;
    smooth = 0;
    num_subimages = n;
    width = r->width / n;
    height = r->height;
    bboxMode = 0;
    preload = 1;
    use_mask = 0;
    xoffset = r->xorigin;
    yoffset = r->yorigin;
    // All frames share this single texture, each entry showing its own part, whereas
    // CreateTextures makes one texture per bitmap.
    textureIds = static_cast<int32_t*>(MemAlloc(sizeof(int32_t)));
    textureIds[0] = texture;
    textureIdCount = 1;
    // Pixels that were already decoded go straight to the texture and are then freed. Without them
    // the texture has just its source image.
    if (r->decode && r->pixels != nullptr) {
        GR_Texture_PrepareWithPixels(Texture_GetNative(texture), r->pixels, r->width, r->height);
        MemFree(r->pixels);
        r->pixels = nullptr;
    }
    FreeOwnedEntries(this);
    frames = r->frames;
    r->frames = nullptr;
    r->frameEntryCount = 0;
    ownsFrames = 1;
    ownedFrameCount = n;
    // The entries were laid out before the texture existed, so its number is filled in only now.
    for (int i = 0; i < n; ++i) frames[i]->texture = static_cast<int16_t>(texture);
    ComputeCullRadius();
    // This path makes no CBitmap32 frames, so the box comes from the request instead of
    // CalcBoundingBox.
    bbox_left = static_cast<float>(r->bboxLeft);
    bbox_right = static_cast<float>(r->bboxRight);
    bbox_top = static_cast<float>(r->bboxTop);
    bbox_bottom = static_cast<float>(r->bboxBottom);
    Sprite_MarkInstancesDirty(index);
    return true;
}

// The sprite is emptied before the bitmap is checked, so a null or invalid bitmap leaves an empty
// sprite rather than the old one.
void CSprite::CreateFromBitmap(CBitmap32* bitmap, bool useMask, bool transparentBg, bool smoothEdges,
                               bool preloadTextures, int xorigin, int yorigin, bool keepPixels) {
    FreeKeepingName(this);
    if (bitmap == nullptr || !bitmap->valid) return;
    transparent = transparentBg ? 1 : 0;
    smooth = smoothEdges ? 1 : 0;
    preload = preloadTextures ? 1 : 0;
    use_mask = useMask ? 1 : 0;
    xoffset = xorigin;
    yoffset = yorigin;
    width = bitmap->GetWidth();
    height = bitmap->GetHeight();
    num_subimages = 1;
    bboxMode = 0;
    (void)keepPixels;  // the bitmap's pixels are always taken as they are
    // The sprite gets a copy, so the caller keeps its own bitmap and may pass a local one, as
    // Sprite_MakePlaceholder does.
    AppendBitmap(this, new CBitmap32(*bitmap));
    Refresh();
}

// Adds one frame at the end. The first frame sets the sprite's size and later ones are stretched
// to it: a 64 x 16 bitmap added to a 32 x 32 sprite becomes 32 x 32.
void CSprite::AddFromBitmap(CBitmap32* bitmap, bool transparentBg, bool smoothEdges, bool keepPixels) {
    if (bitmap == nullptr || !bitmap->valid || DataFileFrames(this)) return;
    if (num_subimages <= 0 || bitmapCount == 0) {
        width = bitmap->GetWidth();
        height = bitmap->GetHeight();
    }
    (void)transparentBg;
    (void)smoothEdges;
    (void)keepPixels;
    FreeOwnedEntries(this);
    CBitmap32* copy = new CBitmap32(*bitmap);
    Bitmap32_Stretch(copy, width, height);
    AppendBitmap(this, copy);
    num_subimages = bitmapCount;
    Refresh();
}

// Appends copies of the source's frames, stretched to this sprite's size. Both sprites need
// bitmaps in memory, which Sprite_Duplicate makes for a data file sprite, hence the wording of the
// errors.
void CSprite::Merge(CSprite* source) {
    if (source == nullptr) return;
    if (bitmapCount == 0 || bitmaps == nullptr) {
        Error_Raise("sprite_merge() requires the destination sprite to have been duplicated");
        return;
    }
    if (source->bitmapCount == 0 || source->bitmaps == nullptr) {
        Error_Raise("sprite_merge() requires the source sprite to have been duplicated");
        return;
    }
    if (num_subimages <= 0) {
        width = source->width;
        height = source->height;
    }
    // The count is fixed before the loop because the source may be this very sprite: each append
    // would then raise bitmapCount, and a live test would never end.
    const int count = source->bitmapCount;
    for (int i = 0; i < count; ++i) {
        CBitmap32* copy = new CBitmap32(*source->bitmaps[i]);
        Bitmap32_Stretch(copy, width, height);
        AppendBitmap(this, copy);
    }
    num_subimages = bitmapCount;
    Refresh();
}

void CSprite::SetAlphaFromSprite(CSprite* source) {
    if (source == nullptr || source->num_subimages <= 0) return;
    if (DataFileFrames(this) || bitmapCount == 0) {
        Error_Raise("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (DataFileFrames(source) || source->bitmapCount == 0) {
        Error_Raise("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    for (int i = 0; i < bitmapCount; ++i) {
        // A source with fewer frames is repeated: 5 frames here against 2 there use source frames
        // 0, 1, 0, 1, 0. Null frames on either side are skipped.
        const CBitmap32* other = source->bitmaps[i % source->bitmapCount];
        if (bitmaps[i] != nullptr && other != nullptr) bitmaps[i]->SetAlphaFromBitmap(*other);
    }
    // Only textures and entries are rebuilt, so unlike after Refresh the bounding box and masks
    // stay as they were.
    CreateTextures();
    CreateTexturePageEntries();
}

void CSprite::Assign(CSprite* source) {
    // Assigning a sprite to itself must stop here, since the next step would empty the source. A
    // source that is not a bitmap sprite leaves this one unchanged.
    if (source == nullptr || source == this || source->type != SPRITE_BITMAP) return;
    FreeKeepingName(this);
    width = source->width;
    height = source->height;
    bbox_left = source->bbox_left;
    bbox_top = source->bbox_top;
    bbox_right = source->bbox_right;
    bbox_bottom = source->bbox_bottom;
    transparent = source->transparent;
    smooth = source->smooth;
    preload = source->preload;
    bboxMode = source->bboxMode;
    use_mask = source->use_mask;
    xoffset = source->xoffset;
    yoffset = source->yoffset;
    num_subimages = source->num_subimages;
    cullRadius = source->cullRadius;
    if (DataFileFrames(source) && source->num_subimages > 0) {
        // The data file's entries are shared; the pointer array is the copy's own.
        const size_t bytes = sizeof(TexturePageEntry*) * static_cast<size_t>(source->num_subimages);
        frames = static_cast<TexturePageEntry**>(MemAlloc(bytes));
        std::memcpy(frames, source->frames, bytes);
        // Frames without ownership make DataFileFrames true for the copy, so FreeOwnedEntries
        // leaves the shared entries alone and the two create calls below return early.
        ownsFrames = 0;
        fileMasks = source->fileMasks;
        fileMaskCount = source->fileMaskCount;
        separateMasks = source->separateMasks;
    }
    // Null frames are appended as null to keep frame numbers in step with the source.
    for (int i = 0; i < source->bitmapCount; ++i)
        AppendBitmap(this, source->bitmaps[i] != nullptr ? new CBitmap32(*source->bitmaps[i]) : nullptr);
    CreateTextures();
    if (source->frames == nullptr || source->ownsFrames) CreateTexturePageEntries();
    BuildMasks();
    if (source->nineSlice != nullptr) {
        // The nine-slice settings go into an object of the copy's own, so later changes to one
        // sprite do not reach the other. It starts out dirty whatever the source's state.
        CNineSliceData* copy = new CNineSliceData;
        copy->left = source->nineSlice->left;
        copy->top = source->nineSlice->top;
        copy->right = source->nineSlice->right;
        copy->bottom = source->nineSlice->bottom;
        copy->enabled = source->nineSlice->enabled;
        std::memcpy(copy->tileMode, source->nineSlice->tileMode, sizeof copy->tileMode);
        copy->dirty = true;
        SetNineSlice(copy);
    }
}

// Rebuilds the frame bitmaps from the texture pages: each page rectangle is read back and placed
// at its offset in a cleared bitmap of the frame's full size. Needs page entries; existing bitmaps
// are replaced.
bool CSprite::GenerateBitmapData() {
    if (type != SPRITE_BITMAP || num_subimages <= 0 || frames == nullptr) return false;
    if (bitmaps != nullptr) {
        for (int i = 0; i < bitmapCount; ++i) delete bitmaps[i];
        MemFree(bitmaps);
    }
    bitmaps = static_cast<CBitmap32**>(MemAlloc(sizeof(CBitmap32*) * static_cast<size_t>(num_subimages)));
    bitmapCount = 0;
    for (int i = 0; i < num_subimages; ++i) {
        const TexturePageEntry* page = frames[i];
        if (page == nullptr) return false;
        TextureEntry* e = Texture_Get(page->texture);
        if (e == nullptr || e->texture == nullptr) return false;
        if (e->texture->format != eSurface_RGBA8) {
            Error_Raise("GenerateBitmapData() - can't use texture with format %s, must be %s",
                        SurfaceFormatName(e->texture->format), SurfaceFormatName(eSurface_RGBA8));
            return false;
        }
        const int w = page->w, h = page->h;
        if (w < 0 || h < 0) return false;
        // The page may hold the frame scaled down by an integer factor. An
        // entry wider than its crop (factor 0) is taken at scale 1.
        int s = w > 0 ? page->crop_width / w : 1;
        if (s < 1) s = 1;
        // The four extra bytes keep the allocation from being empty when w or h is 0.
        uint32_t* rect = static_cast<uint32_t*>(MemAllocNoClear(static_cast<size_t>(w) * h * 4 + 4));
        if (!ReadTextureRect(e->texture, page->x, page->y, w, h, rect)) {
            MemFree(rect);
            return false;
        }
        CBitmap32* bitmap = new CBitmap32(page->original_width / s, page->original_height / s, 0);
        // The page holds only the cropped part, so the border around it must be zeroed to come out
        // fully transparent.
        if (bitmap->pixels != nullptr) std::memset(bitmap->pixels, 0, static_cast<size_t>(bitmap->byteSize));
        const int bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
        const int ox = page->x_offset / s, oy = page->y_offset / s;
        // Rows that would fall outside the bitmap are clipped.
        for (int row = 0; row < h; ++row) {
            const int ty = oy + row;
            if (ty < 0 || ty >= bh) continue;
            for (int col = 0; col < w; ++col) {
                const int tx = ox + col;
                if (tx >= 0 && tx < bw) bitmap->pixels[ty * bw + tx] = rect[static_cast<size_t>(row) * w + col];
            }
        }
        MemFree(rect);
        bitmaps[i] = bitmap;
        // The count rises only after a frame is stored, so a failure halfway leaves bitmapCount
        // covering just the finished frames.
        bitmapCount = i + 1;
    }
    return true;
}

TBitmap* CSprite::CreateFrameTBitmap(int frame) {
    if (type != SPRITE_BITMAP || bitmaps == nullptr || frame < 0 || frame >= bitmapCount) return nullptr;
    return bitmaps[frame] != nullptr ? bitmaps[frame]->CreateTBitmap() : nullptr;
}

// Makes one texture per bitmap. Old textures are released first, while the id array still names
// them; a data file sprite then returns without getting new ones.
void CSprite::CreateTextures() {
    FreeTextures();
    if (DataFileFrames(this)) return;
    MemFree(textureIds);
    textureIds = nullptr;
    textureIdCount = 0;
    if (bitmapCount <= 0) return;
    textureIds = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(bitmapCount)));
    textureIdCount = bitmapCount;
    for (int i = 0; i < bitmapCount; ++i) {
        CBitmap32* b = bitmaps[i];
        // An id of -1 stands for a frame without a usable bitmap, and the page entry built from it
        // carries -1 as well.
        textureIds[i] = b != nullptr && b->valid ? Texture_CreateFromBitmap(b) : -1;
        if (textureIds[i] >= 0 && preload) Texture_Preload(textureIds[i]);
    }
}

// Has to follow CreateTextures, whose ids it copies. Each entry covers its whole bitmap with no
// offset: a 48 x 32 frame gets w, crop_width and original_width of 48. A null bitmap gets a 0 x 0
// entry.
void CSprite::CreateTexturePageEntries() {
    if (DataFileFrames(this)) return;
    FreeOwnedEntries(this);
    if (bitmapCount <= 0) return;
    frames = static_cast<TexturePageEntry**>(MemAlloc(sizeof(TexturePageEntry*) * static_cast<size_t>(bitmapCount)));
    for (int i = 0; i < bitmapCount; ++i) {
        TexturePageEntry* e = static_cast<TexturePageEntry*>(MemAlloc(sizeof(TexturePageEntry)));
        const CBitmap32* b = bitmaps[i];
        const int16_t w = static_cast<int16_t>(b != nullptr ? b->GetWidth() : 0);
        const int16_t h = static_cast<int16_t>(b != nullptr ? b->GetHeight() : 0);
        e->x = e->y = 0;
        e->w = e->crop_width = e->original_width = w;
        e->h = e->crop_height = e->original_height = h;
        e->x_offset = e->y_offset = 0;
        e->texture = static_cast<int16_t>(i < textureIdCount ? textureIds[i] : -1);
        frames[i] = e;
    }
    ownsFrames = 1;
    ownedFrameCount = bitmapCount;
}

// Ids are set to -1 as they are freed and the array stays, so a second call releases nothing
// twice.
void CSprite::FreeTextures() {
    if (textureIds == nullptr) return;
    for (int i = 0; i < textureIdCount; ++i) {
        if (textureIds[i] >= 0) Texture_Free(textureIds[i]);
        textureIds[i] = -1;
    }
}

// Rebuilds all that depends on the bitmaps and must follow a change to them. The first two calls
// cannot be swapped, because the entries take their texture numbers from CreateTextures.
void CSprite::Refresh() {
    CreateTextures();
    CreateTexturePageEntries();
    CalcBoundingBox();
    BuildMasks();
}
