// Asynchronous skeleton-sprite loads over the sprite-load requests.
#include "graphics/sprites/SkeletonLoad.h"

#include <climits>
#include <cstring>
#include <thread>

#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/sprites/SpriteLoadRequest.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "skeleton/SkeletonAnimation_Class.h"

namespace {

// Loads a skeleton sprite in stages recorded on a shared load request. The start call attaches the
// sprite and begins two text reads, atlas and JSON, which finish at once or in jobs. A parse job
// requeues itself until both reads have ended, then builds the sprite and sets the request's next
// state. Once the page images are read, a last step turns them into textures. Jobs carry the
// request's id and look it up under the manager's lock, so a request that has gone is noticed.
TextureLoadManager& Manager() { return TextureLoadManager_Get(); }

char* CopyText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemAllocNoClear(n));
    std::memcpy(copy, text, n);
    return copy;
}

// Lets the request hold the sprite as an untyped pointer and still run its real destructor.
void FreeSkeleton(void* sprite) { delete static_cast<CSkeletonSprite*>(sprite); }

// Owns its copy of the name, since the caller's string may be gone when the job runs; TextReadBody
// frees both.
struct TextRead {
    char* name;
    int requestId;
    bool atlas;
};

// Runs as a job, or directly when none can be queued. The loaded bytes pass to the handler, so
// they aren't freed here.
void TextReadBody(void* argument) {
    auto* job = static_cast<TextRead*>(argument);
    size_t size = 0;
    uint8_t* data = File_LoadFromBundle(job->name, &size);
    // Sizes are handed on as int; a larger file is reported as empty, which StoreText treats as no
    // text.
    if (size > size_t(INT_MAX)) size = 0;
    (job->atlas ? SkeletonLoad_OnAtlasFile : SkeletonLoad_OnJsonFile)(data, int(size), job->requestId);
    MemFree(job->name);
    delete job;
}

// Stores a text read for the request and counts the pending reads down.
void StoreText(uint8_t* data, int size, int requestId, bool atlas) {
    {
        MutexLock lock(*Manager().mutex);
        if (SpriteLoadRequest* r = Manager().FindSpriteRequest(requestId)) {
            if (data != nullptr && size > 0) {
                char*& text = atlas ? r->atlasText : r->skeletonText;
                int32_t& length = atlas ? r->atlasLength : r->skeletonLength;
                MemFree(text);
                text = reinterpret_cast<char*>(data);
                length = size;
                // The request owns the bytes now; clearing the pointer keeps the final free from
                // releasing them.
                data = nullptr;
            }
            // Counts down for a failed read too, or the parse job would requeue itself without
            // end. The text is stored first, so a count of zero means both results are in.
            r->pending.fetch_sub(1);
        }
    }
    MemFree(data);
}

// If the job can't be queued, the request is marked failed here, because nothing else would move
// it on.
void QueueParse(int requestId) {
    void* argument = reinterpret_cast<void*>(intptr_t(requestId));
    if (g_JobManager == nullptr || g_JobManager->AddJob(SkeletonLoad_ParseJob, argument) < 0) {
        MutexLock lock(*Manager().mutex);
        if (SpriteLoadRequest* r = Manager().FindSpriteRequest(requestId)) r->state.exchange(SR_LOAD_FAILED);
    }
}

}  // namespace

// Picks the decoder from the leading bytes, not the file name. Returns null for an unknown or
// undecodable image.
void* Skeleton_DecodePageImage(const uint8_t* d, size_t size, int* width, int* height) {
    if (d == nullptr || size < 4 || size > size_t(INT_MAX)) return nullptr;
    const int n = int(size);
    if (std::memcmp(d, "RAW ", 4) == 0) {
        if (size < 16) return nullptr;
        // The header is 16 bytes, with width at 4 and height at 8, then four bytes a pixel: a 2 x
        // 2 image needs 16 + 16 = 32 bytes. The pixel limit of 1 << 26 also rejects sizes whose
        // byte count would wrap in 64 bits.
        uint32_t w = 0, h = 0;
        std::memcpy(&w, d + 4, 4);
        std::memcpy(&h, d + 8, 4);
        // The pixels must all be in the file.
        if (w == 0 || h == 0 || uint64_t(w) * h * 4 > size - 16 || uint64_t(w) * h > (1u << 26)) return nullptr;
        void* pixels = MemAllocNoClear(size_t(w) * h * 4);
        std::memcpy(pixels, d + 16, size_t(w) * h * 4);
        *width = int(w);
        *height = int(h);
        return pixels;
    }
    if (d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0) {
        void* pixels = nullptr;
        if (!ReadPNG(d, n, width, height, &pixels)) {
            // A failed read may already have set the pixel pointer, so it is released here.
            MemFree(pixels);
            return nullptr;
        }
        return pixels;
    }
    if (std::memcmp(d, "fioq", 4) == 0 || std::memcmp(d, "2zoq", 4) == 0) return QOI_Decode(d, n, width, height);
    if (std::memcmp(d, "GIF8", 4) == 0) return ReadGIF(d, n, width, height, false);
    if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ReadJPEG(d, n, width, height);
    return nullptr;
}

// The folder must end in its separator, as the names are simply joined: "spr/" and "hero" give
// "spr/hero.atlas". False means the request wasn't found and the sprite wasn't attached; a missing
// file still returns true and shows up later in the request's state.
bool SkeletonLoad_Start(CSkeletonSprite* sprite, const char* base, const char* folder, int requestId) {
    {
        MutexLock lock(*Manager().mutex);
        SpriteLoadRequest* r = Manager().FindSpriteRequest(requestId);
        if (r == nullptr) return false;
        r->skeleton = sprite;
        r->skeletonFree = FreeSkeleton;
        MemFree(r->atlasFolder);
        r->atlasFolder = CopyText(folder);
        // Set before either read starts, since a job could finish and count down straight away.
        // The lock ends with this block because StoreText takes it again.
        r->pending.store(2);
    }
    const std::string names[2] = {std::string(folder) + base + ".atlas", std::string(folder) + base + ".json"};
    for (int i = 0; i < 2; ++i) {
        const char* name = names[i].c_str();
        const bool atlas = i == 0;
        // The save area is tried first, so a file there replaces the bundled one. It is read on
        // the calling thread.
        if (File_ExistsInSaveArea(name)) {
            size_t size = 0;
            uint8_t* data = File_LoadFromSaveArea(name, &size);
            StoreText(data, size > size_t(INT_MAX) ? 0 : int(size), requestId, atlas);
            continue;
        }
        if (File_ExistsInBundle(name)) {
            auto* job = new TextRead{CopyText(name), requestId, atlas};
            // Once queued, the job belongs to TextReadBody and must not be touched here.
            if (g_JobManager != nullptr && g_JobManager->AddJob(TextReadBody, job) >= 0) continue;
            TextReadBody(job);
            continue;
        }
        // In neither place: the read ends at once with no text, so the parse
        // job ends the request (state 13) instead of waiting for ever.
        StoreText(nullptr, 0, requestId, atlas);
    }
    QueueParse(requestId);
    return true;
}

// Files must be added in page order: SkeletonLoad_CompleteTextures pairs file i with page i.
void SkeletonLoad_AddPage(void* request, spAtlasPage*, const char* path) {
    static_cast<SpriteLoadRequest*>(request)->AddFile(path);
}

void SkeletonLoad_OnAtlasFile(uint8_t* data, int size, int requestId) { StoreText(data, size, requestId, true); }

void SkeletonLoad_OnJsonFile(uint8_t* data, int size, int requestId) { StoreText(data, size, requestId, false); }

void SkeletonLoad_ParseJob(void* argument) {
    const int id = int(reinterpret_cast<intptr_t>(argument));
    {
        MutexLock lock(*Manager().mutex);
        SpriteLoadRequest* r = Manager().FindSpriteRequest(id);
        // With the request gone there is nothing to finish, so the job ends without requeueing.
        if (r == nullptr) return;
        if (r->pending.load() <= 0) {
            if (r->atlasText == nullptr || r->skeletonText == nullptr) {
                r->state.exchange(SR_LOAD_FAILED);
            } else if (r->skeleton == nullptr) {
                r->state.exchange(SR_NO_SPRITE);
            } else {
                auto* sprite = static_cast<CSkeletonSprite*>(r->skeleton);
                // The lock stays held while building, so the texts and the sprite can't be
                // replaced through the request meanwhile; other users of the lock wait.
                const bool ok = sprite->BuildFromTexts(r->atlasText, r->atlasLength, r->skeletonText,
                                                       r->skeletonLength, r->atlasFolder ? r->atlasFolder : "", r);
                r->state.exchange(ok ? SR_READ_PAGES : SR_LOAD_FAILED);
            }
            return;
        }
    }
    // Requeueing instead of blocking frees the worker to run the text reads this job is waiting
    // for.
    std::this_thread::yield();
    QueueParse(id);
}

// Returns true even if some pages got no texture; false means the sprite or its atlas wasn't ready
// for this request.
bool SkeletonLoad_CompleteTextures(SpriteLoadRequest* r) {
    if (r == nullptr || r->skeleton == nullptr) return false;
    auto* sprite = static_cast<CSkeletonSprite*>(r->skeleton);
    // The atlas points to its request only until completion, so a second call stops here.
    if (sprite->atlas == nullptr || sprite->atlas->rendererObject != r) return false;
    int i = 0;
    for (spAtlasPage* page = sprite->atlas->pages; page != nullptr && i < r->fileCount; page = page->next, ++i) {
        // Skipping still advances both page and index, so later files stay matched to their pages.
        if (r->fileData == nullptr || r->fileData[i] == nullptr) continue;  // not read: no texture
        const int texture = Texture_CreateFromImage(r->fileData[i], r->fileSizes[i]);
        // On failure the bytes stay with the request.
        if (texture < 0) continue;
        // The texture took the file's bytes as its source image.
        r->fileData[i] = nullptr;
        r->fileSizes[i] = 0;
        page->rendererObject = new PageTexture{nullptr, texture, 0};
        // Pixels decoded earlier are passed to the native texture along with their size.
        if (r->decode && r->filePixels != nullptr && r->filePixels[i] != nullptr) {
            if (GRTexture* native = Texture_GetNative(texture))
                GR_Texture_PrepareWithPixels(native, r->filePixels[i], r->fileWidths[i], r->fileHeights[i]);
        }
    }
    // Drops the link to the request, so the atlas doesn't keep a pointer to it after loading.
    sprite->atlas->rendererObject = nullptr;
    return true;
}
