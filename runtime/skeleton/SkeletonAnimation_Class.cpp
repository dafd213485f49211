// Skeleton sprites (loading, page textures, lists), skeleton states (the pose
// step, tracks and mixing, animation events, skins, attachments made from
// sprites, bones and slots, copying) and combined skins.
#include "skeleton/SkeletonAnimation_Class.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/Console.h"
#include "core/Error.h"
#include "core/MathUtil.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "skeleton/Skeleton_Hooks.h"
#include "skeleton/Skeleton_TextScramble.h"

// Every hook may be null. Code here tests each before calling it and falls back to a neutral
// answer, such as -1 for a texture or map.
SkeletonHooks g_skeletonHooks;

namespace {

// ---- errors ----

std::atomic<int> g_errorCount{0};
// Guards g_lastError only; the count is atomic and can be read without it.
std::mutex g_errorMutex;
std::string g_lastError;

// Keeps the latest text only, while the count goes on rising until Skeleton_ResetErrors.
void RecordError(const std::string& text) {
    ++g_errorCount;
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_lastError = text;
}

// ---- the data-file page tables (main thread, while the data file loads) ----

struct PageTables {
    std::vector<const uint8_t*> imageData;
    std::vector<int32_t> spare, widths, heights;
    std::vector<void*> items;
    // Doubles as a switch: 0 makes _spAtlasPage_createTexture read image files, anything else
    // makes it take the entries here. It must return to 0 once a data-file sprite is built.
    int count = 0;
    // The entry the next atlas page will take. Pages are matched to entries by order, not by name.
    int cursor = 0;
    // Only grows, so entries of an earlier sprite may remain behind count; readers must go by
    // count, not by the vector sizes.
    void Reserve(size_t n) {
        if (imageData.size() >= n) return;
        imageData.resize(n);
        spare.resize(n);
        widths.resize(n);
        heights.resize(n);
        items.resize(n);
    }
};
PageTables g_pages;

// Raised by ~CSkeletonSprite while its atlas goes: page textures are freed then.
thread_local bool t_disposing = false;

// ---- hooks with their unset answers ----

uint8_t* ReadGameFile(const char* name, size_t* size) {
    *size = 0;
    // The save area is asked first, so a file there hides one of the same name in the game folder.
    if (g_skeletonHooks.readSaveArea != nullptr)
        if (uint8_t* data = g_skeletonHooks.readSaveArea(name, size)) return data;
    *size = 0;
    // The size is cleared again before this second attempt, in case the first hook wrote to it.
    // The returned buffer belongs to the caller, who hands it to MemFree.
    if (g_skeletonHooks.readGameFolder != nullptr) return g_skeletonHooks.readGameFolder(name, size);
    return nullptr;
}

// Frames per second. Callers may pass a null sprite when none is at hand, and without a hook the
// rate is 30.
double Rate(const void* sprite) { return g_skeletonHooks.rate != nullptr ? g_skeletonHooks.rate(sprite) : 30.0; }

void LockMaps() {
    if (g_skeletonHooks.lockMaps != nullptr) g_skeletonHooks.lockMaps();
}
void UnlockMaps() {
    if (g_skeletonHooks.unlockMaps != nullptr) g_skeletonHooks.unlockMaps();
}
// Holds the maps lock for a scope, so the early returns in the bone functions release it too.
// Copying is barred because a copy would unlock a second time.
struct MapsLock {
    MapsLock() { LockMaps(); }
    ~MapsLock() { UnlockMaps(); }
    MapsLock(const MapsLock&) = delete;
    MapsLock& operator=(const MapsLock&) = delete;
};

bool MapLive(int32_t map) { return g_skeletonHooks.mapExists != nullptr && g_skeletonHooks.mapExists(map); }
void MapReal(int32_t map, const char* key, double v) {
    if (g_skeletonHooks.mapSetReal != nullptr) g_skeletonHooks.mapSetReal(map, key, v);
}
void MapText(int32_t map, const char* key, const char* v) {
    if (g_skeletonHooks.mapSetText != nullptr) g_skeletonHooks.mapSetText(map, key, v);
}
// Callers read v only after a true result, which is how an absent key leaves a bone field
// unchanged.
bool MapGet(int32_t map, const char* key, double* v) {
    return g_skeletonHooks.mapGetReal != nullptr && g_skeletonHooks.mapGetReal(map, key, v);
}
void ListText(int32_t list, const char* text) {
    if (g_skeletonHooks.listAppendText != nullptr) g_skeletonHooks.listAppendText(list, text);
}
int32_t MapFromPairs(const SkeletonMapPair* pairs, int count) {
    return g_skeletonHooks.mapFromPairs != nullptr ? g_skeletonHooks.mapFromPairs(pairs, count) : -1;
}
void ListReal(int32_t list, double v) {
    if (g_skeletonHooks.listAppendReal != nullptr) g_skeletonHooks.listAppendReal(list, v);
}

// A page backed by an item keeps texture -1 in its record and is resolved through the hook on each
// call; other pages answer with their stored index. No record means -1.
int32_t PageTextureIndex(const spAtlasPage* page) {
    const auto* pt = static_cast<const PageTexture*>(page->rendererObject);
    if (pt == nullptr) return -1;
    if (pt->item != nullptr) return g_skeletonHooks.itemTexture != nullptr ? g_skeletonHooks.itemTexture(pt->item) : -1;
    return pt->texture;
}

}  // namespace

int32_t Skeleton_PageTexture(const spAtlasPage* page) { return page != nullptr ? PageTextureIndex(page) : -1; }

int Skeleton_ErrorCount() { return g_errorCount.load(); }

std::string Skeleton_LastError() {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    return g_lastError;
}

void Skeleton_ResetErrors() {
    g_errorCount = 0;
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_lastError.clear();
}

// Scans backwards, so the last dot ends the base name and the last separator ends the folder,
// which keeps that separator. "sprites/hero.v2.json" gives "sprites/" and "hero.v2". A dot in a
// folder name has no effect, as the scan stops at the separator.
void Skeleton_SplitPath(const char* path, std::string* folder, std::string* base) {
    folder->clear();
    base->clear();
    if (path == nullptr) return;
    const size_t n = std::strlen(path);
    size_t end = n;
    for (size_t i = n; i-- > 0;) {
        const char c = path[i];
        if (c == '/' || c == '\\') {
            folder->assign(path, i + 1);
            base->assign(path + i + 1, end - i - 1);
            return;
        }
        if (c == '.' && end == n) end = i;
    }
    // No separator: the file lies in the game's own folder.
    base->assign(path, end);
}

// ---- page textures ----

void _spAtlasPage_createTexture(spAtlasPage* page, const char* path) {
    // An atlas with a rendererObject is one being loaded asynchronously: the page is handed to the
    // hook and gets no record here.
    if (page->atlas != nullptr && page->atlas->rendererObject != nullptr) {
        if (g_skeletonHooks.asyncPage != nullptr) g_skeletonHooks.asyncPage(page->atlas->rendererObject, page, path);
        return;
    }
    if (g_pages.count == 0) {
        size_t size = 0;
        uint8_t* data = ReadGameFile(path, &size);
        int w = 0, h = 0;
        int32_t texture = -1;
        // The hook is given the page size from the atlas and reports the real one in w and h,
        // which then replace it.
        if (data != nullptr && size > 0 && g_skeletonHooks.textureFromImageFile != nullptr)
            texture = g_skeletonHooks.textureFromImageFile(data, size, page->width, page->height, &w, &h);
        MemFree(data);
        if (texture < 0) return;  // no renderer record: the page's attachments are not drawn
        page->rendererObject = new PageTexture{nullptr, texture, 0};
        page->width = w;
        page->height = h;
        return;
    }
    // With two recorded entries, the atlas pages take entries 0, 1, 1, 1 and so on. The texture
    // stays -1 because it is found later through the item.
    const size_t at = size_t(g_pages.cursor);
    page->rendererObject = new PageTexture{g_pages.items[at], -1, 0};
    page->width = g_pages.widths[at];
    page->height = g_pages.heights[at];
    // Pages past the recorded ones reuse the last entry.
    if (g_pages.cursor < g_pages.count - 1) ++g_pages.cursor;
}

void _spAtlasPage_disposeTexture(spAtlasPage* page) {
    auto* pt = static_cast<PageTexture*>(page->rendererObject);
    if (pt == nullptr) return;
    // The texture goes only with a sprite's own atlas; the record always goes
    // (the atlases of attachments made from sprites hold records too).
    if (t_disposing && pt->texture != -1 && pt->spriteOwned == 0 && g_skeletonHooks.freeTexture != nullptr)
        g_skeletonHooks.freeTexture(pt->texture);
    delete pt;
    // Cleared so that PageTextureIndex, or a second dispose, finds no record instead of a deleted
    // one.
    page->rendererObject = nullptr;
}

// ---- CSkeletonSprite ----

CSkeletonSprite::CSkeletonSprite(const char* path, int requestId) {
    std::string folder, base;
    Skeleton_SplitPath(path, &folder, &base);
    // Makes pages created from now on read their image files instead of the data-file tables. A
    // negative requestId loads at once; others go through the asynchronous hook.
    g_pages.count = 0;
    if (requestId < 0)
        LoadFromFiles(base.c_str(), folder.c_str());
    else
        LoadFromFilesAsync(base.c_str(), folder.c_str(), requestId);
}

CSkeletonSprite::CSkeletonSprite(const uint8_t* text, int jsonLength, int atlasLength, int first, int width,
                                 int height) {
    g_pages.Reserve(1);
    g_pages.imageData[0] = text != nullptr ? text + size_t(jsonLength) + size_t(atlasLength) : nullptr;
    g_pages.spare[0] = first;
    g_pages.widths[0] = width;
    g_pages.heights[0] = height;
    g_pages.items[0] = nullptr;
    // One entry serves the whole atlas: any page gets this width and height, a null item and
    // texture -1.
    g_pages.count = 1;
    g_pages.cursor = 0;
    BuildFromDataFile(text, jsonLength, atlasLength);
}

CSkeletonSprite::CSkeletonSprite(const uint8_t* text, int jsonLength, int atlasLength, int pageCount,
                                 const uint8_t* pageRecords, void* const* items, int itemCount) {
    if (pageCount < 0) pageCount = 0;
    g_pages.Reserve(size_t(pageCount));
    for (int i = 0; i < pageCount; ++i) {
        int32_t record[3] = {0, 0, 0};
        // Each record is 12 bytes: width, height and a third number. It is copied out because the
        // bytes need not be aligned for int32_t.
        if (pageRecords != nullptr) std::memcpy(record, pageRecords + size_t(i) * 12, 12);
        g_pages.widths[size_t(i)] = record[0];
        g_pages.heights[size_t(i)] = record[1];
        g_pages.spare[size_t(i)] = record[2];
        // Fewer items than pages is allowed: the pages left over get a null item and so have no
        // texture.
        g_pages.items[size_t(i)] = i < itemCount && items != nullptr ? items[i] : nullptr;
        g_pages.imageData[size_t(i)] = nullptr;
    }
    g_pages.count = pageCount;
    g_pages.cursor = 0;
    if (pageCount == 0) {
        // No page records: the atlas' pages get no texture at all.
        g_pages.Reserve(1);
        g_pages.items[0] = nullptr;
        g_pages.widths[0] = g_pages.heights[0] = 0;
        // Count must not stay 0, or _spAtlasPage_createTexture would go looking for image files.
        g_pages.count = 1;
    }
    BuildFromDataFile(text, jsonLength, atlasLength);
}

// Expects the JSON text and the atlas text back to back in text, with the JSON first. Both exits
// set the page count back to 0, so the tables apply to this one build.
void CSkeletonSprite::BuildFromDataFile(const uint8_t* text, int jsonLength, int atlasLength) {
    if (text == nullptr || jsonLength < 0 || atlasLength < 0) {
        g_pages.count = 0;
        return;
    }
    // Each text is unscrambled in a copy of its own, ended by a NUL.
    std::vector<uint8_t> jsonText(text, text + jsonLength), atlasText(text + jsonLength, text + jsonLength + atlasLength);
    Skeleton_UnscrambleText(jsonText.data(), jsonText.size());
    Skeleton_UnscrambleText(atlasText.data(), atlasText.size());
    BuildFromTexts(reinterpret_cast<const char*>(atlasText.data()), atlasLength,
                   reinterpret_cast<const char*>(jsonText.data()), jsonLength, "", nullptr);
    g_pages.count = 0;
}

// The atlas comes first because the JSON reader makes its attachments from the atlas regions. On
// failure the objects made so far stay in the members for the destructor, and skeletonData stays
// null, which is how other code recognises a sprite that did not load.
bool CSkeletonSprite::BuildFromTexts(const char* atlasText, int atlasLength, const char* jsonText, int jsonLength,
                                     const char* folder, void* rendererObject) {
    atlas = spAtlas_create(atlasText, atlasLength, folder, rendererObject);
    if (atlas == nullptr) {
        DebugConsole->Output("Error: %s\n", spKit_lastError());
        RecordError(spKit_lastError());
        return false;
    }
    json = spSkeletonJson_create(atlas);
    skeletonData = spSkeletonJson_readSkeletonDataLength(json, jsonText, size_t(jsonLength));
    if (skeletonData == nullptr) {
        DebugConsole->Output("Error: %s\n", json->error.c_str());
        RecordError(json->error);
        return false;
    }
    return true;
}

// The skeleton data goes before the atlas, since its attachments refer to regions of that atlas.
// The flag is raised around the atlas alone, so _spAtlasPage_disposeTexture frees textures here
// and not when a custom attachment's atlas goes.
CSkeletonSprite::~CSkeletonSprite() {
    spSkeletonData_dispose(skeletonData);
    spSkeletonJson_dispose(json);
    spSkeletonClipping_dispose(clipper);
    clipper = nullptr;
    t_disposing = true;
    spAtlas_dispose(atlas);
    t_disposing = false;
}

// Both files are read before either is parsed. If one is missing the result is false with nothing
// recorded as an error; parse failures are logged and recorded.
bool CSkeletonSprite::LoadFromFiles(const char* base, const char* folder) {
    const std::string atlasName = std::string(folder) + base + ".atlas";
    const std::string jsonName = std::string(folder) + base + ".json";
    size_t atlasSize = 0, jsonSize = 0;
    uint8_t* atlasText = ReadGameFile(atlasName.c_str(), &atlasSize);
    uint8_t* jsonText = ReadGameFile(jsonName.c_str(), &jsonSize);
    bool ok = false;
    // spAtlas_create takes its length as an int, so sizes beyond 0x7fffffff are turned away before
    // the cast.
    if (atlasText != nullptr && jsonText != nullptr && atlasSize <= 0x7fffffff && jsonSize <= 0x7fffffff) {
        atlas = spAtlas_create(reinterpret_cast<const char*>(atlasText), int(atlasSize), folder, nullptr);
        if (atlas == nullptr) {
            DebugConsole->Output("Error: %s\n", spKit_lastError());
            RecordError(spKit_lastError());
        } else {
            if (const spAtlasRegion* r = atlas->regions)
                DebugConsole->Output("First region name: %s, x: %d, y: %d\n", r->name.c_str(), r->x, r->y);
            if (const spAtlasPage* p = atlas->pages)
                DebugConsole->Output("First page name: %s, size: %d, %d\n", p->name.c_str(), p->width, p->height);
            json = spSkeletonJson_create(atlas);
            skeletonData =
                spSkeletonJson_readSkeletonDataLength(json, reinterpret_cast<const char*>(jsonText), jsonSize);
            if (skeletonData != nullptr) {
                if (skeletonData->defaultSkin != nullptr)
                    DebugConsole->Output("Default skin name: %s\n", skeletonData->defaultSkin->name.c_str());
                ok = true;
            } else {
                DebugConsole->Output("Error: %s\n", json->error.c_str());
                RecordError(json->error);
            }
        }
    }
    // Reached on every path, so both buffers are freed whether or not the load worked.
    MemFree(atlasText);
    MemFree(jsonText);
    return ok;
}

// True only means that the hook took the request. Without a hook the sprite stays empty.
bool CSkeletonSprite::LoadFromFilesAsync(const char* base, const char* folder, int requestId) {
    if (g_skeletonHooks.startAsyncLoad == nullptr) return false;
    return g_skeletonHooks.startAsyncLoad(this, base, folder, requestId);
}

int CSkeletonSprite::GetAtlasPageCount() const {
    int n = 0;
    if (atlas != nullptr)
        for (const spAtlasPage* p = atlas->pages; p != nullptr; p = p->next) ++n;
    return n;
}

// Anything out of range answers for the first page: with two pages, 1 gives the second, while -1,
// 0 and 2 give the first.
int CSkeletonSprite::GetAtlasPageTexture(int n) const {
    if (atlas == nullptr || atlas->pages == nullptr) return -1;
    const spAtlasPage* page = atlas->pages;
    if (n > 0) {
        const spAtlasPage* p = atlas->pages;
        for (int i = 0; i < n && p != nullptr; ++i) p = p->next;
        if (p != nullptr) page = p;  // past the last page: the first
    }
    return PageTextureIndex(page);
}

// This and the three lists below append names in the order of the skeleton data. A negative list
// or a sprite that did not load appends nothing.
void CSkeletonSprite::ListAnimations(int32_t list) const {
    if (list < 0 || skeletonData == nullptr) return;
    for (const spAnimation* a : skeletonData->animations) ListText(list, a->name.c_str());
}
void CSkeletonSprite::ListBones(int32_t list) const {
    if (list < 0 || skeletonData == nullptr) return;
    for (const spBoneData* b : skeletonData->bones) ListText(list, b->name.c_str());
}
void CSkeletonSprite::ListSkins(int32_t list) const {
    if (list < 0 || skeletonData == nullptr) return;
    for (const spSkin* s : skeletonData->skins) ListText(list, s->name.c_str());
}
void CSkeletonSprite::ListSlots(int32_t list) const {
    if (list < 0 || skeletonData == nullptr) return;
    for (const spSlotData* s : skeletonData->slots) ListText(list, s->name.c_str());
}
// Appends one map per slot, describing the setup pose; the list of the same name on
// CSkeletonInstance reports what the slots show at the moment.
void CSkeletonSprite::ListSlotData(int32_t list) const {
    if (list < 0 || skeletonData == nullptr) return;
    for (const spSlotData* s : skeletonData->slots) {
        const SkeletonMapPair pairs[3] = {{"name", 0, s->name.c_str()},
                                          {"bone", 0, s->boneData->name.c_str()},
                                          {"attachment", 0, s->hasAttachmentName ? s->attachmentName.c_str() : "(none)"}};
        ListReal(list, MapFromPairs(pairs, 3));
    }
}

// ---- CSkeletonSkin ----

CSkeletonSkin::CSkeletonSkin(spSkin* s) : ZVObjectBase(0, VALUE_UNSET), skin(s) {
    objectKind = OBJECT_KIND_SKELETON_SKIN;
    className = "SkeletonSkin";
    // From here on the collector may free the object once nothing refers to it, so a skin in use
    // by a skeleton has to be rooted through Hold.
    RegisterWithCollector();
}

CSkeletonSkin::~CSkeletonSkin() {
    if (owns) spSkin_dispose(skin);
    skin = nullptr;
}

// Gives up the spSkin ahead of the destructor. Clearing the pointer keeps the destructor from
// disposing the same skin again.
void CSkeletonSkin::PreFree() {
    ZVObjectBase::PreFree();
    if (owns) spSkin_dispose(skin);
    skin = nullptr;
}

// Counts the instances wearing this skin. Only the first adds the collector root and only the last
// Release removes it, so several instances can share one object.
void CSkeletonSkin::Hold() {
    if (referenceCount++ == 0) GC_AddRoot(this);
}

void CSkeletonSkin::Release() {
    // A release without a matching hold is ignored, so the count cannot go negative.
    if (referenceCount <= 0) return;
    if (--referenceCount == 0) GC_RemoveRoot(this);
}

// ---- CSkeletonInstance: life ----

CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* sprite) {
    // With a sprite that did not load, Init is skipped and the instance has no skeleton or
    // animation state.
    if (sprite != nullptr && sprite->skeletonData != nullptr) Init(sprite->skeletonData);
}

// Each object is built from the one before it, and a failure returns with the earlier ones in
// place; the destructor tests them one by one.
void CSkeletonInstance::Init(spSkeletonData* data) {
    skeletonData = data;
    skeleton = spSkeleton_create(data);
    if (skeleton == nullptr) return;
    stateData = spAnimationStateData_create(data);
    if (stateData == nullptr) return;
    state = spAnimationState_create(stateData);
    if (state == nullptr) return;
    state->rendererObject = this;
    state->listener = Skeleton_OnAnimationStateEvent;
    // A null name picks the first animation, looping on track 0. This comes after the listener is
    // set, so the state is complete before it plays anything.
    if (!data->animations.empty()) SetAnimation(nullptr, true, nullptr);
    if (data->defaultSkin != nullptr) {
        // Setting a skin alone does not refill the slots; resetting them to the setup pose makes
        // them pick up the attachments of the new skin.
        spSkeleton_setSkinByName(skeleton, data->defaultSkin->name.c_str());
        spSkeleton_setSlotsToSetupPose(skeleton);
    }
    bounds = spSkeletonBounds_create();
}

CSkeletonInstance::~CSkeletonInstance() {
    // Must run while the skeleton still exists, because it takes the skin off the skeleton before
    // letting go of it.
    ReleaseSkin();
    if (state != nullptr) spAnimationState_dispose(state);
    if (stateData != nullptr) spAnimationStateData_dispose(stateData);
    if (skeleton != nullptr) {
        spSkeletonBounds_dispose(bounds);
        spSkeleton_dispose(skeleton);
    }
    // Custom attachments go after the skeleton, whose slots may point at them. Their atlases free
    // just the page records: the textures belong to the sprites they were made from.
    for (int i = 0; i < customCount; ++i) {
        spAtlas_dispose(customAtlases[i]);
        spAttachment_dispose(customAttachments[i]);
    }
    MemFree(customAtlases);
    MemFree(customAttachments);
}

// Takes off a skin set by SetCustomSkin; does nothing if there is none. The skeleton is detached
// first because after Release the collector may free the skin.
void CSkeletonInstance::ReleaseSkin() {
    if (skin == nullptr) return;
    if (skeleton != nullptr) spSkeleton_setSkin(skeleton, nullptr);
    skin->Release();
    skin = nullptr;
}

// The fraction is cut off, so a rate of 29.97 counts as 29 and one below 1 as 0. Callers that
// divide by it check for that.
int CSkeletonInstance::IntegerRate() const { return int(Rate(nullptr)); }

// ---- frames and time ----

float CSkeletonInstance::GetAnimationFrameCount(const void* sprite, int track) const {
    const spTrackEntry* e = spAnimationState_getCurrent(state, track);
    if (e == nullptr || e->animation == nullptr) return 0;
    // Seconds times rate: a 1.5 second animation at 30 frames per second has 45 frames. The value
    // may have a fraction.
    return float(Rate(sprite)) * e->animation->duration;
}

// Moves the skeleton to frame f and the given placement. The animation state only understands
// elapsed time, so the step from the last frame to f is worked out and fed to it as a delta.
// Placement changes alone re-apply the pose without advancing time.
void CSkeletonInstance::Pose(float f, float x, float y, float xscale, float yscale, float a, void* instance,
                             const void* sprite) {
    if (skeleton == nullptr) return;
    // Mirroring on exactly one axis reverses the sense of rotation, so the angle changes sign:
    // scales -1 and 1 with 30 degrees give -30. Mirroring on both axes leaves it alone.
    const float pa = (xscale < 0) != (yscale < 0) ? -a : a;
    const bool changed = std::fabs(double(frame) - double(f)) > 1e-5;
    const bool moved = skeleton->x != x || skeleton->y != y || skeleton->scaleX != xscale ||
                       skeleton->scaleY != yscale || angle != pa;
    if (dirty || changed || moved) {
        // The sprite matters only for its frame rate, which turns the duration into frames.
        if (sprite == nullptr && instance != nullptr && g_skeletonHooks.instanceSprite != nullptr)
            sprite = g_skeletonHooks.instanceSprite(instance);
        const float n = GetAnimationFrameCount(sprite, 0);
        if (n > 0) {
            // Both ends are brought into one cycle, so a frame counter that runs on past the end
            // still compares correctly.
            float t = Math_WrapFloat(f, n), s = Math_WrapFloat(frame, n);
            if (dirty || (changed && s != t)) {
                int newDirection = t > s ? 1 : (t < s ? -1 : 0);
                // A jump of half the animation or more could have gone either way round, so no
                // direction is recorded for it.
                if (!(n * 0.5f > std::fabs(t - s))) newDirection = 0;
                // Playing forwards, a drop in the frame means the end was passed. With 45 frames,
                // going from 44 to 1 makes t 46, a step of 2 frames instead of -43. The branch
                // below does the same for backward play by raising s.
                if (direction > 0 && s > t) t += n;
                else if (direction < 0 && t > s) s += n;
                // Catches the wrap when no direction is known yet: from 44 to 0 with 45 frames,
                // the gap of 44 reaches n - 1, so t becomes 45 and the step is one frame forward.
                if (s - t >= n - 1) t += n;
                const spTrackEntry* e = spAnimationState_getCurrent(state, 0);
                const float duration = currentAnimation != nullptr ? currentAnimation->duration
                                                                   : (e != nullptr ? e->animation->duration : 0.0f);
                // Frames back to seconds: 2 of 45 frames in a 1.5 second animation is about 0.067.
                // The delta is negative when playing backwards.
                const float delta = (t - s) / n * duration;
                // Recorded only when time really advanced, so the next step is measured from the
                // frame last fed to the state.
                frame = f;
                direction = newDirection;
                spAnimationState_update(state, delta);
            }
        } else if (dirty) {
            // Without a track 0 animation of any length there are no frames to measure, so a dirty
            // state is advanced by a fixed step.
            spAnimationState_update(state, 1.0f);
        }
        spAnimationState_apply(state, skeleton);
        skeleton->x = x;
        skeleton->y = y;
        skeleton->scaleX = xscale;
        skeleton->scaleY = yscale;
        angle = pa;
        // Cleared before the event below, so an animation change made in the handler can mark the
        // state dirty for the next call.
        dirty = 0;
    } else if (instance == nullptr) {
        // Nothing changed and no instance to notify. With an instance, the event and the bounds
        // update still happen on each call.
        return;
    }
    // Performed after the animation is applied and before world transforms are computed, so bone
    // changes made in the handler show in this frame's transforms and bounds.
    if (instance != nullptr && g_skeletonHooks.performOther != nullptr) g_skeletonHooks.performOther(instance, 58);
    UpdateBounds();
}

// The skeleton's own transform knows position and scale but not angle, so the bounding polygons
// are turned here, about the skeleton's origin.
void CSkeletonInstance::UpdateBounds() {
    if (skeleton == nullptr || bounds == nullptr) return;
    spSkeleton_updateWorldTransform(skeleton);
    spSkeletonBounds_update(bounds, skeleton, 1);
    // Negated because y points down: with an angle of 90, a point 10 to the right of the origin
    // ends up 10 above it.
    const double r = -double(angle) * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(r), sn = std::sin(r), cx = skeleton->x, cy = skeleton->y;
    // The box from spSkeletonBounds_update fits the unturned polygons, so it is rebuilt from the
    // turned points. The first point replaces the old box; later ones widen it. With no points the
    // old box stays.
    bool first = true;
    for (int p = 0; p < bounds->count; ++p) {
        spPolygon& poly = bounds->polygons[size_t(p)];
        // count is the number of floats, not of points, hence the step of two and the check that a
        // y follows the x.
        for (int i = 0; i + 1 < poly.count; i += 2) {
            const double px = poly.vertices[size_t(i)] - cx, py = poly.vertices[size_t(i) + 1] - cy;
            const float nx = float(px * cs - py * sn + cx), ny = float(px * sn + py * cs + cy);
            poly.vertices[size_t(i)] = nx;
            poly.vertices[size_t(i) + 1] = ny;
            if (first) {
                bounds->minX = bounds->maxX = nx;
                bounds->minY = bounds->maxY = ny;
                first = false;
            } else {
                bounds->minX = std::fmin(bounds->minX, nx);
                bounds->maxX = std::fmax(bounds->maxX, nx);
                bounds->minY = std::fmin(bounds->minY, ny);
                bounds->maxY = std::fmax(bounds->maxY, ny);
            }
        }
    }
}

// The track time as a frame within the current cycle: at 30 frames per second, 2 seconds into a
// looping 1.5 second animation is frame 60, wrapped at 45 to 15.
float CSkeletonInstance::GetAnimationPosition(int track) const {
    const spTrackEntry* e = spAnimationState_getCurrent(state, track);
    const int rate = IntegerRate();
    if (e == nullptr || rate <= 0) return 0;
    return Math_WrapFloat(float(rate) * e->trackTime, float(rate) * e->animation->duration);
}

// The reverse of GetAnimationPosition: frame 50 of a 45-frame animation wraps to 5 and becomes 1/6
// second at 30 frames per second.
void CSkeletonInstance::SetAnimationFrame(int track, float f) {
    spTrackEntry* e = spAnimationState_getCurrent(state, track);
    const int rate = IntegerRate();
    if (e == nullptr || rate <= 0) return;
    e->trackTime = Math_WrapFloat(f, float(rate) * e->animation->duration) / float(rate);
    // The frame kept for Pose has not changed, so without this flag the next Pose could see no
    // difference and leave the old pose on screen.
    dirty = 1;
}

// In seconds. An unknown name is logged and gives 0, the same answer as an animation of no length.
float CSkeletonInstance::GetAnimationDuration(const char* name) const {
    const spAnimation* a = spSkeletonData_findAnimation(skeletonData, name);
    if (a == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const {
    const spAnimation* a = spSkeletonData_findAnimation(skeletonData, name);
    if (a == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    // Rounded to the nearest whole frame: 1.49 seconds at 30 gives 44.7, which becomes 45.
    return int32_t(float(IntegerRate()) * a->duration + 0.5f);
}

// Gives the frame numbers at which the named event fires in an animation. The array comes from
// MemAlloc and passes to the caller; each failure is logged and returns null with a count of 0.
float* CSkeletonInstance::GetEventFrames(const char* animation, const char* event, int* count) const {
    *count = 0;
    const char* an = animation != nullptr ? animation : "";
    const spAnimation* a = spSkeletonData_findAnimation(skeletonData, animation);
    if (a == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", an);
        return nullptr;
    }
    if (a->timelines.empty()) {
        DebugConsole->Output("WARNING: Animation \"%s\" has no timelines\n", an);
        return nullptr;
    }
    const spEventTimeline* timeline = nullptr;
    // Takes the first event timeline and looks no further.
    for (const spTimeline* t : a->timelines)
        if (t->type == SP_TIMELINE_EVENT) {
            timeline = static_cast<const spEventTimeline*>(t);
            break;
        }
    if (timeline == nullptr) {
        DebugConsole->Output("WARNING: Could not find any events in animation \"%s\"\n", an);
        return nullptr;
    }
    // The rate is used with its fraction here, so an event at 0.5 seconds gives frame 15 at a rate
    // of 30, and results need not be whole.
    const float rate = float(Rate(nullptr));
    std::vector<float> frames;
    for (const spEvent* e : timeline->events)
        if (event != nullptr && e->data->name == event) frames.push_back(rate * e->time);
    if (frames.empty()) {
        DebugConsole->Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n",
                             event != nullptr ? event : "", an);
        return nullptr;
    }
    auto* out = static_cast<float*>(MemAlloc(sizeof(float) * frames.size()));
    std::memcpy(out, frames.data(), sizeof(float) * frames.size());
    *count = int(frames.size());
    return out;
}

// ---- tracks and mixing ----

bool CSkeletonInstance::SetAnimation(const char* name, bool loop, void* instance) {
    return SetAnimationOnTrack(name, 0, loop, instance);
}

// True only if track 0 now blends from the previous animation. False covers failure, other tracks
// and an immediate switch alike, so it cannot be taken as "not set".
bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int track, bool loop, void* instance) {
    if (skeletonData == nullptr || state == nullptr || track < 0) return false;
    // A null name means the first animation, but on track 0 only; elsewhere it sets nothing.
    spAnimation* animation = nullptr;
    if (name != nullptr)
        animation = spSkeletonData_findAnimation(skeletonData, name);
    else if (track == 0 && !skeletonData->animations.empty())
        animation = skeletonData->animations.front();
    if (animation == nullptr) return false;
    const spTrackEntry* current = spAnimationState_getCurrent(state, track);
    // With no mix time between the two animations, the track is first set to the empty animation
    // with a mix of 0. An instance whose image speed is 0 also gets a tiny update straight away.
    if (current != nullptr && current->animation != nullptr &&
        spAnimationStateData_getMix(stateData, current->animation, animation) == 0) {
        spAnimationState_setEmptyAnimation(state, track, 0);
        if (instance != nullptr && g_skeletonHooks.imageSpeed != nullptr && g_skeletonHooks.imageSpeed(instance) == 0)
            spAnimationState_update(state, 0.001f);
    }
    spTrackEntry* entry = spAnimationState_setAnimation(state, track, animation, loop ? 1 : 0);
    if (track != 0 || entry == nullptr) return false;
    currentAnimation = animation;
    // An immediate switch starts over at frame 0 and forces the next Pose to apply it. During a
    // blend the frame is kept, so Pose goes on stepping from where it was.
    if (entry->mixDuration == 0) {
        frame = 0;
        dirty = 1;
        return false;
    }
    return true;
}

void CSkeletonInstance::ClearTrack(int track) {
    // The track is checked against the current number of tracks, so clearing one that was never
    // used does nothing.
    if (state != nullptr && track >= 0 && size_t(track) < state->tracks.size()) spAnimationState_clearTrack(state, track);
}

// Applies in one direction: a blend from "walk" to "run" says nothing about "run" to "walk", which
// needs its own call.
void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
    spAnimationStateData_setMixByName(stateData, from, to, duration);
}

// The text belongs to the animation and is not to be freed; an empty track gives "".
const char* CSkeletonInstance::GetAnimationName(int track) const {
    const spTrackEntry* e = spAnimationState_getCurrent(state, track);
    return e != nullptr && e->animation != nullptr ? e->animation->name.c_str() : "";
}

// A looping animation is never finished, however long it has played, and neither is an empty
// track.
bool CSkeletonInstance::IsAnimationFinished(int track) const {
    const spTrackEntry* e = spAnimationState_getCurrent(state, track);
    return e != nullptr && !e->loop && e->trackTime >= e->animation->duration;
}

bool CSkeletonInstance::IsAnimationLooping(int track) const {
    const spTrackEntry* e = spAnimationState_getCurrent(state, track);
    return e != nullptr && e->loop != 0;
}

// ---- events ----

void Skeleton_OnAnimationStateEvent(spAnimationState*, spEventType type, spTrackEntry* entry, spEvent* event) {
    // The listener also hears of animations starting, ending and the like, which are dropped here.
    if (type != SP_ANIMATION_EVENT || event == nullptr || event->data == nullptr) return;
    // Goes to whichever instance the runtime reports as current, not to one remembered by the
    // state. Without a current instance the event is dropped.
    void* instance = g_skeletonHooks.currentInstance != nullptr ? g_skeletonHooks.currentInstance() : nullptr;
    if (instance == nullptr) return;
    // A string on the key itself wins; otherwise the default from the event's definition is used,
    // and failing that "".
    const char* text = event->hasString ? event->stringValue.c_str()
                                        : (event->data->hasString ? event->data->stringValue.c_str() : "");
    const SkeletonMapPair pairs[5] = {{"name", 0, event->data->name.c_str()},
                                      {"track", double(entry != nullptr ? entry->trackIndex : 0), nullptr},
                                      {"integer", double(event->intValue), nullptr},
                                      {"float", double(event->floatValue), nullptr},
                                      {"string", 0, text}};
    const int32_t map = MapFromPairs(pairs, 5);
    if (g_skeletonHooks.setEventData != nullptr) g_skeletonHooks.setEventData(map);
    if (g_skeletonHooks.performOther != nullptr) g_skeletonHooks.performOther(instance, 59);
    // Asked again instead of reusing map, because the handler may have changed which map is
    // registered; whatever is registered now gets destroyed.
    const int32_t now = g_skeletonHooks.getEventData != nullptr ? g_skeletonHooks.getEventData() : -1;
    if (now >= 0) {
        // The lock covers the destruction only. It is not held while the event runs, when scripts
        // may work with maps themselves.
        MapsLock lock;
        if (g_skeletonHooks.destroyMapAt != nullptr) g_skeletonHooks.destroyMapAt(now);
    }
    if (g_skeletonHooks.setEventData != nullptr) g_skeletonHooks.setEventData(-1);
}

// ---- skins ----

void CSkeletonInstance::SetSkin(const char* name) {
    // Done first so that a custom skin is off the skeleton before the name check below. A custom
    // skin of the same name therefore does not count as already worn.
    ReleaseSkin();
    if (skeleton == nullptr) return;
    if (name == nullptr) {
        if (skeletonData->defaultSkin == nullptr) return;
        name = skeletonData->defaultSkin->name.c_str();
    }
    // Returning here preserves attachments changed by hand, which the reset to the setup pose
    // would undo.
    if (skeleton->skin != nullptr && skeleton->skin->name == name) return;
    if (spSkeleton_setSkinByName(skeleton, name)) spSkeleton_setSlotsToSetupPose(skeleton);
}

void CSkeletonInstance::SetCustomSkin(CSkeletonSkin* object) {
    if (object == nullptr || skeleton == nullptr) return;
    // Compares the underlying skins, so setting the one already worn neither changes the count nor
    // resets the slots.
    if (object->skin == skeleton->skin) return;
    object->Hold();  // before the release, in case it is the one held
    ReleaseSkin();
    skin = object;
    spSkeleton_setSkin(skeleton, object->skin);
    spSkeleton_setSlotsToSetupPose(skeleton);
}

const char* CSkeletonInstance::GetSkinName() const {
    return skeleton != nullptr && skeleton->skin != nullptr ? skeleton->skin->name.c_str() : "";
}

// Merges the named skins into a new one. Names not found are logged and skipped, so the result may
// hold fewer skins than asked for, or none.
CSkeletonSkin* CSkeletonInstance::CreateSkin(const char* name, const char* const* names, int count) {
    spSkin* combined = spSkin_create(name);
    for (int i = 0; i < count; ++i) {
        const spSkin* s = spSkeletonData_findSkin(skeletonData, names[i]);
        if (s == nullptr) {
            DebugConsole->Output("Skin %s not found in skeleton\n", names[i] != nullptr ? names[i] : "");
            continue;
        }
        spSkin_addSkin(combined, s);
    }
    // The object is registered with the collector but not rooted; the caller has to keep it
    // reachable until SetCustomSkin holds it.
    return new CSkeletonSkin(combined);
}

// ---- attachments ----

int CSkeletonInstance::FindCustom(const char* name) const {
    if (name == nullptr) return -1;
    for (int i = 0; i < customCount; ++i)
        if (customAttachments[i]->name == name) return i;
    return -1;
}

void CSkeletonInstance::CreateAttachmentFromSprite(const char* name, const void* sprite, int f, float x, float y,
                                                   float xscale, float yscale, float rotation, uint32_t colour,
                                                   float alpha, bool replace) {
    SkeletonSpriteFrame fr;
    if (g_skeletonHooks.spriteFrame == nullptr || !g_skeletonHooks.spriteFrame(sprite, f, &fr) || fr.frameCount <= 0) {
        NormalConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", fr.spriteName);
        return;
    }
    // Pixels to texture coordinates: x 64 and width 32 on a 256 pixel wide texture give u 0.25 and
    // u2 0.375.
    const float u = fr.x * fr.texelWidth, v = fr.y * fr.texelHeight;
    const float u2 = (fr.x + fr.w) * fr.texelWidth, v2 = (fr.y + fr.h) * fr.texelHeight;
    // A warning only: the attachment is still made, with the cropped size.
    if (fr.w != fr.originalWidth || fr.h != fr.originalHeight)
        DebugConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n", fr.spriteName);
    spColor c;
    // Red sits in the low byte, so 0x0000FF is pure red. Alpha comes in separately and bits above
    // the lowest 24 are ignored.
    spColor_setFromFloats(&c, float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                          float((colour >> 16) & 0xFF) / 255.0f, alpha);
    // The sprite's offset is taken off the position before the attachment is placed.
    CreateAttachment(name, fr.spriteName, fr.texture, int(fr.w), int(fr.h), u, v, u2, v2, x - fr.xOffset,
                     y - fr.yOffset, xscale, yscale, rotation, c, replace);
}

// Wraps a texture rectangle in an atlas of one page and one region, so that the ordinary atlas
// loader can make a region attachment from it. The instance owns both the attachment and its
// atlas.
void CSkeletonInstance::CreateAttachment(const char* name, const char* pageName, int32_t texture, int width,
                                         int height, float u, float v, float u2, float v2, float x, float y,
                                         float xscale, float yscale, float rotation, const spColor& colour,
                                         bool replace) {
    if (name == nullptr) name = "";
    const int existing = FindCustom(name);
    if (existing >= 0 && !replace) {
        Error_Raise("Custom attachment with name '%s' already exists", name);
        return;  // the error may be suppressed: nothing is made then
    }
    if (skeletonData == nullptr) return;
    auto* newAtlas = new spAtlas;
    spAtlasPage* page = spAtlasPage_create(newAtlas, pageName);
    // The last field marks the texture as belonging to a sprite, so disposing this atlas leaves it
    // alone and deletes just the record.
    page->rendererObject = new PageTexture{nullptr, texture, 1};
    page->width = width;
    page->height = height;
    newAtlas->pages = page;
    spAtlasRegion* region = spAtlasRegion_create();
    // Has to equal the name given to the loader below, which finds the region by it.
    region->name = name;
    // Original and packed size are equal, so the loader sees an untrimmed region.
    region->width = region->originalWidth = width;
    region->height = region->originalHeight = height;
    region->u = u, region->v = v, region->u2 = u2, region->v2 = v2;
    region->index = 0;
    region->page = page;
    newAtlas->regions = region;
    spAttachmentLoader* loader = spAtlasAttachmentLoader_create(newAtlas);
    spSkin* firstSkin = skeletonData->skins.empty() ? nullptr : skeletonData->skins.front();
    auto* attachment = static_cast<spRegionAttachment*>(
        spAttachmentLoader_createAttachment(loader, firstSkin, SP_ATTACHMENT_REGION, name, name));
    spAttachmentLoader_dispose(loader);
    // Nothing has been swapped yet, so on failure an existing attachment of this name stays in
    // use.
    if (attachment == nullptr) {
        spAtlas_dispose(newAtlas);
        return;
    }
    attachment->width = float(width);
    attachment->height = float(height);
    attachment->x = x;
    attachment->y = y;
    attachment->scaleX = xscale;
    attachment->scaleY = yscale;
    attachment->rotation = rotation;
    attachment->color = colour;
    // Computes the corner offsets from the size, position, scale, rotation and region, so it has
    // to follow the assignments above.
    spRegionAttachment_updateOffset(attachment);
    if (existing >= 0) {
        // Slots are moved to the new attachment before the old one is freed, or they would be left
        // pointing at it. The new pair takes over the same index.
        ReplaceAttachmentInSlots(customAttachments[existing], attachment);
        spAtlas_dispose(customAtlases[existing]);
        spAttachment_dispose(customAttachments[existing]);
        customAttachments[existing] = attachment;
        customAtlases[existing] = newAtlas;
        return;
    }
    // Both arrays grow by exactly one per new name. They are copied in full before the old ones
    // are freed, and an attachment and its atlas keep the same index.
    const size_t n = size_t(customCount) + 1;
    auto* attachments = static_cast<spRegionAttachment**>(MemAlloc(sizeof(spRegionAttachment*) * n));
    auto* atlases = static_cast<spAtlas**>(MemAlloc(sizeof(spAtlas*) * n));
    if (customCount > 0) {
        std::memcpy(attachments, customAttachments, sizeof(spRegionAttachment*) * size_t(customCount));
        std::memcpy(atlases, customAtlases, sizeof(spAtlas*) * size_t(customCount));
    }
    MemFree(customAttachments);
    MemFree(customAtlases);
    customAttachments = attachments;
    customAtlases = atlases;
    customAttachments[customCount] = attachment;
    customAtlases[customCount] = newAtlas;
    ++customCount;
}

// False if no custom attachment has this name. Slots showing it are emptied before it is freed.
bool CSkeletonInstance::DestroyAttachment(const char* name) {
    const int i = FindCustom(name);
    if (i < 0) return false;
    ReplaceAttachmentInSlots(customAttachments[i], nullptr);
    spAtlas_dispose(customAtlases[i]);
    spAttachment_dispose(customAttachments[i]);
    // Closes the gap in both arrays alike, so pairs stay matched. The memory is not shrunk; the
    // next CreateAttachment copies just the first customCount entries.
    for (int k = i; k + 1 < customCount; ++k) {
        customAttachments[k] = customAttachments[k + 1];
        customAtlases[k] = customAtlases[k + 1];
    }
    --customCount;
    return true;
}

// Touches only slots that show the old attachment at this moment; a null replacement empties them.
void CSkeletonInstance::ReplaceAttachmentInSlots(spAttachment* old, spAttachment* replacement) {
    if (skeleton == nullptr || old == nullptr) return;
    for (spSlot* slot : skeleton->slots)
        if (slot->attachment == old) spSlot_setAttachment(slot, replacement);
}

// Looks through the sprite's skins, worn or not, and then the custom attachments, which are not
// tied to a slot. The text returned belongs to the attachment found, so one from a custom
// attachment ends with DestroyAttachment.
const char* CSkeletonInstance::FindAttachment(const char* slot, const char* name, bool customOnly) const {
    if (name == nullptr) return nullptr;
    if (!customOnly && skeletonData != nullptr) {
        const int index = skeleton != nullptr ? spSkeleton_findSlotIndex(skeleton, slot) : -1;
        for (const spSkin* s : skeletonData->skins)
            if (const spAttachment* a = spSkin_getAttachment(s, index, name)) return a->name.c_str();
    }
    const int i = FindCustom(name);
    return i >= 0 ? customAttachments[i]->name.c_str() : nullptr;
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool customOnly) {
    if (skeleton == nullptr) {
        DebugConsole->Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                             name != nullptr ? name : "", slotName != nullptr ? slotName : "");
        return;
    }
    // A skin has to be worn even to place a custom attachment or to empty a slot.
    if (skeleton->skin == nullptr) {
        DebugConsole->Output("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
                             name != nullptr ? name : "", slotName != nullptr ? slotName : "");
        return;
    }
    spSlot* slot = spSkeleton_findSlot(skeleton, slotName);
    if (slot == nullptr) return;
    // A null name empties the slot, unlike an unknown name, which leaves it as it was.
    if (name == nullptr) {
        spSlot_setAttachment(slot, nullptr);
        return;
    }
    spAttachment* found = nullptr;
    const int index = slot->data->index;
    if (!customOnly) {
        // The worn skin comes first, then the other skins in their order, then custom attachments.
        // A custom attachment sharing a name with one in a skin for this slot is therefore reached
        // only with customOnly.
        found = spSkin_getAttachment(skeleton->skin, index, name);
        for (size_t i = 0; found == nullptr && i < skeletonData->skins.size(); ++i)
            if (skeletonData->skins[i] != skeleton->skin) found = spSkin_getAttachment(skeletonData->skins[i], index, name);
    }
    if (found == nullptr) {
        const int i = FindCustom(name);
        if (i >= 0) found = customAttachments[i];
    }
    if (found != nullptr) spSlot_setAttachment(slot, found);
}

const char* CSkeletonInstance::GetAttachmentName(const char* slotName) const {
    const spSlot* slot = spSkeleton_findSlot(skeleton, slotName);
    // "" stands for an empty slot as well as for one that does not exist.
    return slot != nullptr && slot->attachment != nullptr ? slot->attachment->name.c_str() : "";
}

// ---- bones ----

bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t map) const {
    spBoneData* bone = spSkeletonData_findBone(skeletonData, boneName);
    // Taken before the map is checked and held until return, so the map cannot vanish between the
    // check and the writes for code that uses the same lock.
    MapsLock lock;
    if (bone == nullptr || !MapLive(map)) return false;
    // Old entries are removed first, so after the call the map holds this bone's values alone.
    if (g_skeletonHooks.mapClear != nullptr) g_skeletonHooks.mapClear(map);
    MapReal(map, "length", bone->length);
    MapReal(map, "x", bone->x);
    MapReal(map, "y", bone->y);
    MapReal(map, "angle", bone->rotation);
    MapReal(map, "xscale", bone->scaleX);
    MapReal(map, "yscale", bone->scaleY);
    MapText(map, "parent", bone->parent != nullptr ? bone->parent->name.c_str() : "");
    return true;
}

// Changes the setup pose, which lies in the sprite's skeleton data: other instances of the same
// sprite share it and are affected too. Keys missing from the map leave their field as it is.
bool CSkeletonInstance::SetBoneData(const char* boneName, int32_t map) {
    spBoneData* bone = spSkeletonData_findBone(skeletonData, boneName);
    MapsLock lock;
    if (bone == nullptr || !MapLive(map)) return false;
    double v = 0;
    if (MapGet(map, "length", &v)) bone->length = float(v);
    if (MapGet(map, "x", &v)) bone->x = float(v);
    if (MapGet(map, "y", &v)) bone->y = float(v);
    if (MapGet(map, "angle", &v)) bone->rotation = float(v);
    if (MapGet(map, "xscale", &v)) bone->scaleX = float(v);
    if (MapGet(map, "yscale", &v)) bone->scaleY = float(v);
    return true;
}

// Reports the live bone. The world values date from the last world transform update and leave out
// the instance's angle, which UpdateBounds applies to the polygons alone.
bool CSkeletonInstance::GetBoneState(const char* boneName, int32_t map) const {
    const spBone* bone = spSkeleton_findBone(skeleton, boneName);
    MapsLock lock;
    if (bone == nullptr || !MapLive(map)) return false;
    if (g_skeletonHooks.mapClear != nullptr) g_skeletonHooks.mapClear(map);
    MapReal(map, "x", bone->x);
    MapReal(map, "y", bone->y);
    MapReal(map, "angle", bone->rotation);
    MapReal(map, "xscale", bone->scaleX);
    MapReal(map, "yscale", bone->scaleY);
    MapReal(map, "worldX", bone->worldX);
    MapReal(map, "worldY", bone->worldY);
    MapReal(map, "worldAngleX", spBone_getWorldRotationX(bone));
    MapReal(map, "worldAngleY", spBone_getWorldRotationY(bone));
    MapReal(map, "worldScaleX", spBone_getWorldScaleX(bone));
    MapReal(map, "worldScaleY", spBone_getWorldScaleY(bone));
    MapReal(map, "appliedAngle", bone->arotation);
    // A root bone gets no "parent" entry here, whereas GetBoneData writes "".
    if (bone->parent != nullptr) MapText(map, "parent", bone->parent->data->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneState(const char* boneName, int32_t map) {
    spBone* bone = spSkeleton_findBone(skeleton, boneName);
    MapsLock lock;
    if (bone == nullptr || !MapLive(map)) return false;
    double v = 0;
    if (MapGet(map, "angle", &v)) bone->rotation = float(v);
    if (MapGet(map, "xscale", &v)) bone->scaleX = float(v);
    if (MapGet(map, "yscale", &v)) bone->scaleY = float(v);
    // World coordinates start out as the bone's current ones, so a map without them counts as not
    // moved.
    double wx = bone->worldX, wy = bone->worldY;
    if (MapGet(map, "worldX", &v)) wx = v;
    if (MapGet(map, "worldY", &v)) wy = v;
    // Chooses between local and world coordinates. A map filled by GetBoneState holds both: if its
    // world position is still within 0.01 of the bone's, x and y are used; if a script moved
    // worldX from 100 to 120, the world position wins and x and y are ignored.
    if (std::fabs(wx - bone->worldX) < 0.01 && std::fabs(wy - bone->worldY) < 0.01) {
        if (MapGet(map, "x", &v)) bone->x = float(v);
        if (MapGet(map, "y", &v)) bone->y = float(v);
    } else {
        // A bone's x and y are measured in its parent's space, so the parent's transform is the
        // one to undo.
        const spBone* frameOf = bone->parent != nullptr ? bone->parent : bone;
        spBone_worldToLocal(frameOf, float(wx), float(wy), &bone->x, &bone->y);
    }
    return true;
}

// ---- slots ----

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const {
    const spSlot* slot = spSkeleton_findSlot(skeleton, slotName);
    return slot != nullptr ? slot->color.a : 1.0f;
}

// Packs blue, green and red with the top byte fixed at 0xFF; the slot's own alpha is read through
// GetSlotAlpha. A missing slot gives white.
uint32_t CSkeletonInstance::GetSlotColour(const char* slotName) const {
    const spSlot* slot = spSkeleton_findSlot(skeleton, slotName);
    if (slot == nullptr) return 0xFFFFFFFFu;
    // Clamped first, since values outside 0 to 1 would spill into the neighbouring byte. The
    // fraction is cut off: red 1, green 0.5 and blue 0 give 0xFF007FFF.
    auto byte = [](float c) { return uint32_t(std::fmin(1.0f, std::fmax(0.0f, c)) * 255.0f); };
    return 0xFF000000u | byte(slot->color.b) << 16 | byte(slot->color.g) << 8 | byte(slot->color.r);
}

// Takes the same byte order as GetSlotColour returns. The top byte is ignored and the slot keeps
// its alpha.
void CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour) {
    spSlot* slot = spSkeleton_findSlot(skeleton, slotName);
    if (slot == nullptr) return;
    spColor_setFromFloats(&slot->color, float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                          float((colour >> 16) & 0xFF) / 255.0f, slot->color.a);
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha) {
    spSlot* slot = spSkeleton_findSlot(skeleton, slotName);
    if (slot == nullptr) return;
    spColor_setFromFloats(&slot->color, slot->color.r, slot->color.g, slot->color.b, alpha);
}

// Describes the slots as they are now, including attachments set by hand; "(none)" marks an empty
// one.
void CSkeletonInstance::ListSlotData(int32_t list) const {
    if (skeleton == nullptr || list < 0) return;
    for (const spSlot* s : skeleton->slots) {
        const SkeletonMapPair pairs[3] = {{"name", 0, s->data->name.c_str()},
                                          {"bone", 0, s->data->boneData->name.c_str()},
                                          {"attachment", 0, s->attachment != nullptr ? s->attachment->name.c_str() : "(none)"}};
        ListReal(list, MapFromPairs(pairs, 3));
    }
}

// ---- copying ----

CSkeletonInstance::CSkeletonInstance(const CSkeletonInstance& other) {
    if (other.skeletonData == nullptr) return;
    // Builds a fresh skeleton and state over the shared skeleton data, with the first animation
    // and default skin; the steps below then replace those with the source's.
    Init(other.skeletonData);
    if (skeleton == nullptr || state == nullptr) return;
    const spTrackEntry* e = spAnimationState_getCurrent(other.state, 0);
    // Only the animation on track 0 is taken over, and it loops whatever the source did.
    if (e != nullptr && e->animation != nullptr) SetAnimation(e->animation->name.c_str(), true, nullptr);
    if (other.skin != nullptr) {
        // Both instances now wear the same skin object, each with its own hold. It is taken before
        // ReleaseSkin, like in SetCustomSkin.
        other.skin->Hold();
        ReleaseSkin();
        skin = other.skin;
        if (skeleton->skin != skin->skin) {
            spSkeleton_setSkin(skeleton, skin->skin);
            spSkeleton_setSlotsToSetupPose(skeleton);
        }
    } else if (other.skeleton != nullptr && other.skeleton->skin != nullptr) {
        const spSkin* s = other.skeleton->skin;
        const char* name = s->name.c_str();
        if (s->name.empty() && skeletonData->defaultSkin != nullptr) name = skeletonData->defaultSkin->name.c_str();
        SetSkin(name);
    }
    // Rebuilt one by one so that the copy owns its attachments and atlases and either instance can
    // be destroyed first. Only the texture index is shared.
    for (int i = 0; i < other.customCount; ++i) {
        const spRegionAttachment* a = other.customAttachments[i];
        const spAtlas* at = other.customAtlases[i];
        const spAtlasRegion* r = at->regions;
        const auto* pt = static_cast<const PageTexture*>(at->pages->rendererObject);
        CreateAttachment(r->name.c_str(), at->pages->name.c_str(), pt != nullptr ? pt->texture : -1, r->width,
                         r->height, r->u, r->v, r->u2, r->v2, a->x, a->y, a->scaleX, a->scaleY, a->rotation, a->color,
                         false);
    }
    // Has to follow the custom attachments: slots are filled by name, so a slot showing a custom
    // one finds the copy's own and not the source's.
    if (other.skeleton != nullptr)
        for (size_t i = 0; i < skeletonData->slots.size() && i < other.skeleton->slots.size(); ++i)
            if (const spAttachment* a = other.skeleton->slots[i]->attachment)
                SetAttachment(skeletonData->slots[i]->name.c_str(), a->name.c_str(), false);
    // Taken over after the animation was set above, so the source's mix times apply to later
    // changes only.
    if (other.stateData != nullptr) stateData->mixes = other.stateData->mixes;
    drawCollision = other.drawCollision;
    if (other.skeleton != nullptr) {
        // Unless x is 0, the negated value differs from the one passed to Pose below, so Pose sees
        // a move and applies the animation.
        skeleton->x = -other.skeleton->x;
        const spBone* root = other.skeleton->bones.empty() ? nullptr : other.skeleton->bones.front();
        Pose(other.frame, other.skeleton->x, other.skeleton->y, root != nullptr ? root->scaleX : 1.0f,
             root != nullptr ? root->scaleY : 1.0f, other.angle, nullptr, nullptr);
    }
    // Cleared last, because Pose sets the direction itself: the copy's next step starts with no
    // direction known.
    direction = 0;
    dirty = 0;
}
