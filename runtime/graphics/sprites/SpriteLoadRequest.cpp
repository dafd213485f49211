// Sprite-load requests: the record, the per-frame states run by the texture
// load manager and the completions of file reads, downloads and decodes.
#include "graphics/sprites/SpriteLoadRequest.h"

#include <climits>
#include <cstring>
#include <thread>

#include "core/Console.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "data/DsMap.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "network/Async_Events.h"
#include "platform/Files.h"

namespace {

// Null text is copied as an empty string, so the result can be read as a C string without a check.
// The block comes from the memory manager and its owner must release it with MemFree.
char* CopyText(const char* text) {
    if (text == nullptr) text = "";
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemAllocNoClear(n));
    std::memcpy(copy, text, n);
    return copy;
}

TextureLoadManager& Manager() { return TextureLoadManager_Get(); }

// ---- the single image of sprite_add_ext ----

struct BundleRead {
    char* name;
    int requestId;
};

// Owns the job record and its name, and frees both whether the read worked or not. A file larger
// than INT_MAX is reported with size 0, which SpriteRequest_DataLoaded handles as a failed read
// while still freeing the bytes.
void BundleReadBody(void* argument) {
    BundleRead* job = static_cast<BundleRead*>(argument);
    size_t size = 0;
    uint8_t* data = File_LoadFromBundle(job->name, &size);
    if (size > static_cast<size_t>(INT_MAX)) size = 0;
    SpriteRequest_DataLoaded(data, static_cast<int>(size), job->requestId);
    MemFree(job->name);
    delete job;
}

// ---- atlas page files of skeleton sprites ----

uint64_t PageUser(int requestId, int file) {
    // Packs both numbers into the single user value a decode carries: request 5, file 2 becomes
    // 0x0000000500000002. PageDecoded splits it again the same way, so the two must change
    // together.
    return static_cast<uint64_t>(static_cast<uint32_t>(requestId)) << 32 | static_cast<uint32_t>(file);
}

struct PageRead {
    char* name;
    int requestId;
    int file;
};

// Reads the file before taking the mutex, so a slow disk does not hold up the main thread. The
// request is found by id afterwards because it may have ended during the read.
void PageReadBody(void* argument) {
    PageRead* job = static_cast<PageRead*>(argument);
    size_t size = 0;
    uint8_t* data = File_LoadFromBundle(job->name, &size);
    if (size > static_cast<size_t>(INT_MAX)) {
        MemFree(data);
        data = nullptr;
    }
    {
        MutexLock lock(*Manager().mutex);
        SpriteLoadRequest* r = Manager().FindSpriteRequest(job->requestId);
        if (r != nullptr && job->file < r->fileCount && data != nullptr && size != 0) {
            r->fileData[job->file] = data;
            r->fileSizes[job->file] = static_cast<int32_t>(size);
            // Clearing the local pointer marks the bytes as the request's, so the free after the
            // lock does not release them.
            data = nullptr;
        }
        // A failed read is counted off too. Without that, pending would stay above zero and
        // PagesReadWaitBody would queue itself without end.
        if (r != nullptr) r->pending.fetch_sub(1);
    }
    MemFree(data);
    MemFree(job->name);
    delete job;
}

// Waits (by queuing itself again) until every page read has ended.
void PagesReadWaitBody(void* argument) {
    // The request id travels in the pointer value itself, so this job has no record to free and
    // can be queued again with the same argument.
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    {
        MutexLock lock(*Manager().mutex);
        SpriteLoadRequest* r = Manager().FindSpriteRequest(id);
        if (r == nullptr) return;
        if (r->pending.load() <= 0) {
            // With decoding off, the page bytes go to the sprite as they were read and both page
            // decode states are skipped.
            r->state.exchange(r->decode ? SR_DECODE_PAGES : SR_DECODED);
            return;
        }
    }
    // The lock has been released by now, which the page reads need in order to store their results
    // and lower pending.
    std::this_thread::yield();
    // If the wait cannot be queued again, nothing else would move the request out of SR_READING,
    // so it ends as a failed load.
    if (g_JobManager == nullptr || g_JobManager->AddJob(PagesReadWaitBody, argument) < 0) {
        MutexLock lock(*Manager().mutex);
        if (SpriteLoadRequest* r = Manager().FindSpriteRequest(id)) r->state.exchange(SR_LOAD_FAILED);
    }
}

// Keeps the first pixels that arrive for a file; a later result, or one for a request that has
// gone, is freed here. A failed decode leaves the file's filePixels entry null and does not fail
// the request by itself.
void PageDecoded(void* pixels, int width, int height, uint64_t user) {
    const int id = static_cast<int>(user >> 32);
    const int file = static_cast<int>(user & 0xFFFFFFFFu);
    if (pixels != nullptr) {
        MutexLock lock(*Manager().mutex);
        SpriteLoadRequest* r = Manager().FindSpriteRequest(id);
        if (r != nullptr && file < r->fileCount && r->filePixels[file] == nullptr) {
            r->filePixels[file] = pixels;
            r->fileWidths[file] = width;
            r->fileHeights[file] = height;
            pixels = nullptr;
        }
    }
    MemFree(pixels);
}

// Runs after every page decode of the request's token.
void PagesDecodedBody(void* argument) {
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    MutexLock lock(*Manager().mutex);
    // Moves on however many pages failed, so whoever builds the sprite must expect null entries in
    // filePixels.
    if (SpriteLoadRequest* r = Manager().FindSpriteRequest(id)) r->state.exchange(SR_DECODED);
}

using DecodeAsync = bool (*)(const void*, int, ImageDecodeCallback, uint64_t, int, bool);

// The decode job for the bytes' format, or null.
DecodeAsync DecoderFor(const uint8_t* d, int n, const char** name) {
    // The length tests come before the byte tests, so short data is not read past its end. The
    // comma expression stores the format name and then yields the function; name is written only
    // on a match.
    if (n >= 4 && std::memcmp(d, "GIF8", 4) == 0) return *name = "GIF", GIF_DecodeAsync;
    if (n >= 4 && d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0) return *name = "PNG", PNG_DecodeAsync;
    if (n >= 4 && (std::memcmp(d, "fioq", 4) == 0 || std::memcmp(d, "2zoq", 4) == 0))
        return *name = "QIOF", QOI_DecodeAsync;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return *name = "JPEG", JPEG_DecodeAsync;
    return nullptr;
}

void FreeFrames(TexturePageEntry** frames, int count) {
    if (frames == nullptr) return;
    for (int i = 0; i < count; ++i) MemFree(frames[i]);
    MemFree(frames);
}

}  // namespace

// A negative frame count is stored as 0, which SpriteRequest_Decoded later treats as one frame.
// The id is drawn under the mutex because the manager's counter is shared by every request.
SpriteLoadRequest::SpriteLoadRequest(const char* text, int spriteIndex, int frames, int x, int y, bool decodeImages)
    : sprite(spriteIndex), frameCount(frames < 0 ? 0 : frames), xorigin(x), yorigin(y), decode(decodeImages ? 1 : 0) {
    source = CopyText(text);
    MutexLock lock(*Manager().mutex);
    id = Manager().NextSpriteRequestId();
}

// Decoded pixels and the texts are freed in both cases, even after delivery. The loops run to
// fileCount, so the per-file arrays must have been allocated for at least that many files.
SpriteLoadRequest::~SpriteLoadRequest() {
    MemFree(source);
    MemFree(pixels);
    if (filePixels != nullptr)
        for (int i = 0; i < fileCount; ++i) MemFree(filePixels[i]);
    MemFree(atlasFolder);
    MemFree(atlasText);
    MemFree(skeletonText);
    // After delivery the download, frame entries, page bytes and skeleton holder belong to the
    // sprite, and freeing them here would free them twice. The fileData array itself stays the
    // request's and is freed below.
    if (!delivered) {
        MemFree(download);
        FreeFrames(frames, frameEntryCount);
        if (fileData != nullptr)
            for (int i = 0; i < fileCount; ++i) MemFree(fileData[i]);
        if (skeleton != nullptr && skeletonFree != nullptr) skeletonFree(skeleton);
    }
    if (fileNames != nullptr)
        for (int i = 0; i < fileCount; ++i) MemFree(fileNames[i]);
    MemFree(fileNames);
    MemFree(fileData);
    MemFree(fileSizes);
    MemFree(filePixels);
    MemFree(fileWidths);
    MemFree(fileHeights);
}

// Grows the pointer array by one and moves the existing strings over without copying them. The
// SR_READ_PAGES step sizes the other per-file arrays from fileCount, so a name added after it
// would make later loops run past their ends.
void SpriteLoadRequest::AddFile(const char* name) {
    char** grown = static_cast<char**>(MemAlloc(sizeof(char*) * static_cast<size_t>(fileCount + 1)));
    if (fileNames != nullptr) std::memcpy(grown, fileNames, sizeof(char*) * static_cast<size_t>(fileCount));
    MemFree(fileNames);
    fileNames = grown;
    fileNames[fileCount++] = CopyText(name);
}

static int32_t SpriteRequest_MakeEventMap(const char* source, int sprite, int httpStatus, int status) {
    return DsMap_CreateFromPairs({{"filename", 0.0, source != nullptr ? source : ""},
                                  {"id", static_cast<double>(sprite), nullptr},
                                  {"http_status", static_cast<double>(httpStatus), nullptr},
                                  {"status", static_cast<double>(status), nullptr}});
}

void SpriteRequest_PostEvent(const char* source, int sprite, int httpStatus, int status) {
    Async_PostMapEvent(SpriteRequest_MakeEventMap(source, sprite, httpStatus, status), kImageLoadedEvent);
}

// AddJob returns a negative value when it did not take the job. The read then runs on the calling
// thread, and the request may already have changed state on return. BundleReadBody frees the
// record on both paths.
void SpriteRequest_QueueBundleRead(const char* name, int requestId) {
    BundleRead* job = new BundleRead{CopyText(name), requestId};
    if (g_JobManager != nullptr && g_JobManager->AddJob(BundleReadBody, job) >= 0) return;
    BundleReadBody(job);
}

// Takes over data on every path. Bytes are accepted only in SR_WAIT and only once: a second
// answer, or one for a request that has moved on, is freed without touching the state.
void SpriteRequest_DataLoaded(uint8_t* data, int size, int requestId) {
    MutexLock lock(*Manager().mutex);
    SpriteLoadRequest* r = Manager().FindSpriteRequest(requestId);
    if (r == nullptr || r->state.load() != SR_WAIT || r->download != nullptr) {
        MemFree(data);
        return;
    }
    if (data != nullptr && size > 0) {
        r->download = data;
        r->downloadSize = size;
        SpriteRequest_StartDecode(r);
    } else {
        MemFree(data);
        r->state.exchange(SR_LOAD_FAILED);
    }
}

// The body stays the caller's, so it is copied before the decode, which outlives this call.
void SpriteRequest_HttpLoaded(int requestId, int httpStatus, const void* body, int size) {
    MutexLock lock(*Manager().mutex);
    SpriteLoadRequest* r = Manager().FindSpriteRequest(requestId);
    if (r == nullptr || r->state.load() != SR_WAIT || r->download != nullptr) return;
    // A deleted sprite also ends the load here, before the cost of a copy and a decode. The HTTP
    // status is kept for the event: a 404 is posted as http_status 404 with status -4.
    if (httpStatus != 200 || body == nullptr || size <= 0 || !Sprite_Exists(r->sprite)) {
        r->httpStatus = httpStatus;
        r->state.exchange(SR_LOAD_FAILED);
        return;
    }
    r->httpStatus = httpStatus;
    r->download = static_cast<uint8_t*>(MemAllocNoClear(static_cast<size_t>(size)));
    std::memcpy(r->download, body, static_cast<size_t>(size));
    r->downloadSize = size;
    SpriteRequest_StartDecode(r);
}

// On success the state stays SR_WAIT, and SpriteRequest_Decoded moves it when the job ends. The
// download must already be stored in the request, since the decoder reads from that block.
void SpriteRequest_StartDecode(SpriteLoadRequest* r) {
    const char* format = nullptr;
    DecodeAsync decode = DecoderFor(r->download, r->downloadSize, &format);
    if (decode == nullptr) {
        r->state.exchange(SR_DECODE_FAILED);
        return;
    }
    // The completion waits for the mutex, which the caller holds; the
    // download stays alive until the request ends, after the completion.
    if (!decode(r->download, r->downloadSize, SpriteRequest_Decoded, static_cast<uint64_t>(r->id), -1, true)) {
        DebugConsole->Output("sprite_add_ext() - couldn't decompress %s\n", format);
        r->state.exchange(SR_DECODE_FAILED);
    }
}

// Works in three parts: read the frame count under the mutex, scan the pixels without it, then
// take it again to store the result. The scan can be long, and other completions and the main
// thread need the mutex meanwhile.
void SpriteRequest_Decoded(void* pixels, int width, int height, uint64_t user) {
    const int id = static_cast<int>(user);
    int frames = 0;
    {
        MutexLock lock(*Manager().mutex);
        SpriteLoadRequest* r = Manager().FindSpriteRequest(id);
        if (r == nullptr) {
            MemFree(pixels);
            return;
        }
        if (pixels == nullptr || width <= 0 || height <= 0) {
            MemFree(pixels);
            r->state.exchange(SR_DECODE_FAILED);
            return;
        }
        frames = r->frameCount;
    }
    // Cut the image into frames, each with the rectangle of its opaque pixels.
    const int n = frames > 0 ? frames : 1;
    // Integer division drops leftover columns: an image 100 wide with 3 frames gives cells of 33,
    // and column 99 belongs to no frame.
    const int fw = width / n;
    TexturePageEntry** entries = nullptr;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    // Page entries hold 16-bit values, so a larger image cannot be described. In that case, or
    // when a frame would be 0 wide, entries stays null and the request ends in SR_BUILD_FAILED.
    if (fw > 0 && width <= INT16_MAX && height <= INT16_MAX) {
        const uint8_t* p = static_cast<const uint8_t*>(pixels);
        entries = static_cast<TexturePageEntry**>(MemAlloc(sizeof(TexturePageEntry*) * static_cast<size_t>(n)));
        for (int k = 0; k < n; ++k) {
            const int cx = k * fw;
            int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
            for (int y = 0; y < height; ++y) {
                const uint8_t* row = p + static_cast<size_t>(y) * width * 4;
                for (int x = cx; x < cx + fw; ++x) {
                    // The fourth byte of a pixel is its alpha, and a value above 0 counts as
                    // opaque here.
                    if (row[x * 4 + 3] == 0) continue;
                    if (x < minX) minX = x;
                    if (x > maxX) maxX = x;
                    if (y < minY) minY = y;
                    if (y > maxY) maxY = y;
                }
            }
            TexturePageEntry* e = static_cast<TexturePageEntry*>(MemAlloc(sizeof(TexturePageEntry)));
            e->original_width = static_cast<int16_t>(fw);
            e->original_height = static_cast<int16_t>(height);
            e->texture = -1;
            // The limits start crossed, so maxX below minX means no opaque pixel was found. Such a
            // cell adds nothing to the shared box.
            if (maxX < minX) {
                // A cell with no opaque pixel keeps its whole (transparent) area.
                e->x = static_cast<int16_t>(cx);
                e->y = 0;
                e->w = e->crop_width = static_cast<int16_t>(fw);
                e->h = e->crop_height = static_cast<int16_t>(height);
                e->x_offset = e->y_offset = 0;
            } else {
                // The entry's texture rectangle is the opaque area itself, so
                // drawing places those texels at their offsets unscaled.
                e->x = static_cast<int16_t>(minX);
                e->y = static_cast<int16_t>(minY);
                e->w = e->crop_width = static_cast<int16_t>(maxX - minX + 1);
                e->h = e->crop_height = static_cast<int16_t>(maxY - minY + 1);
                // Offsets and box are relative to the cell, not the image. With cells 32 wide,
                // opaque columns 40 to 50 of frame 1 give x 40, w 11 and x_offset 8, and widen the
                // box to cover 8 to 18.
                e->x_offset = static_cast<int16_t>(minX - cx);
                e->y_offset = static_cast<int16_t>(minY);
                if (minX - cx < left) left = minX - cx;
                if (maxX - cx > right) right = maxX - cx;
                if (minY < top) top = minY;
                if (maxY > bottom) bottom = maxY;
            }
            entries[k] = e;
        }
    }
    if (right < left) {
        // Nothing opaque: the box is the whole frame.
        left = top = 0;
        right = fw - 1;
        bottom = height - 1;
    }
    MutexLock lock(*Manager().mutex);
    SpriteLoadRequest* r = Manager().FindSpriteRequest(id);
    // The lookup is repeated because the request may have ended or left SR_WAIT while the mutex
    // was free; the pointer from the first lookup must not be reused.
    if (r == nullptr || r->state.load() != SR_WAIT) {
        MemFree(pixels);
        FreeFrames(entries, n);
        return;
    }
    if (entries == nullptr) {
        // Narrower than its frame count (or too large for page entries).
        MemFree(pixels);
        r->state.exchange(SR_BUILD_FAILED);
        return;
    }
    r->frames = entries;
    r->frameEntryCount = n;
    r->bboxLeft = left;
    r->bboxTop = top;
    r->bboxRight = right;
    r->bboxBottom = bottom;
    r->width = width;
    r->height = height;
    // With decoding off the pixels served only to cut the frames; the sprite is given the
    // undecoded download instead.
    if (r->decode) {
        r->pixels = pixels;
    } else {
        MemFree(pixels);
    }
    r->state.exchange(SR_DECODED);
}

// Holds the mutex for the whole step, so completions see a request either before or after it. The
// delivered, abandoned and quiet endings set outcome and return true; the failure endings leave
// outcome as it was.
bool TextureLoadManager::StepSpriteRequest(SpriteLoadRequest* r, bool /*asynchronous*/) {
    MutexLock lock(*mutex);
    auto set = [r](int32_t state) { r->state.exchange(state); };
    const bool abandoned = r->abandoned.load() != 0;
    switch (r->state.load()) {
    // SpriteRequest_DataLoaded and SpriteRequest_HttpLoaded take results only in SR_WAIT, so a
    // request accepts its image from this step on.
    case SR_NEW:
        set(SR_WAIT);
        AppendSprite(r);
        return false;
    // Nothing to do until a completion moves the state. Abandoning is not looked at here either;
    // it takes effect when the request next reaches SR_READ_PAGES, SR_DECODE_PAGES or SR_DECODED.
    case SR_WAIT:
    case SR_READING:
    case SR_DECODING:
        return false;
    case SR_READ_PAGES: {
        if (abandoned) {
            set(SR_ABANDONED);
            return false;
        }
        if (r->skeleton == nullptr || r->fileCount <= 0) {
            set(SR_NO_SPRITE);
            return false;
        }
        // These arrays start cleared, and a null in fileData means the page was not read; the
        // decode step skips it.
        const size_t count = static_cast<size_t>(r->fileCount);
        r->fileData = static_cast<uint8_t**>(MemAlloc(sizeof(uint8_t*) * count));
        r->fileSizes = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * count));
        r->filePixels = static_cast<void**>(MemAlloc(sizeof(void*) * count));
        r->fileWidths = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * count));
        r->fileHeights = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * count));
        // Starts at the full count, and each page takes one off whoever reads it. With three
        // pages, one in the save area and two queued, it falls to 2 in this loop and to 0 when
        // both jobs end.
        r->pending.store(r->fileCount);
        for (int i = 0; i < r->fileCount; ++i) {
            const char* name = r->fileNames[i];
            size_t size = 0;
            uint8_t* data = nullptr;
            // A file in the save area takes the place of one of the same name in the bundle, and
            // is read at once rather than on a worker.
            if (File_ExistsInSaveArea(name)) {
                data = File_LoadFromSaveArea(name, &size);
            } else if (File_ExistsInBundle(name)) {
                PageRead* job = new PageRead{CopyText(name), r->id, i};
                // A queued page skips the countdown at the end of the loop, because PageReadBody
                // does it. When the job is refused, the file is read here instead.
                if (g_JobManager != nullptr && g_JobManager->AddJob(PageReadBody, job) >= 0) continue;
                MemFree(job->name);
                delete job;
                data = File_LoadFromBundle(name, &size);
            }
            if (data != nullptr && size != 0 && size <= static_cast<size_t>(INT_MAX)) {
                r->fileData[i] = data;
                r->fileSizes[i] = static_cast<int32_t>(size);
            } else {
                MemFree(data);
            }
            r->pending.fetch_sub(1);
        }
        set(SR_READING);
        const intptr_t id = r->id;
        // Queued even when the loop has read every page, because PagesReadWaitBody is what moves
        // the request out of SR_READING.
        if (g_JobManager == nullptr || g_JobManager->AddJob(PagesReadWaitBody, reinterpret_cast<void*>(id)) < 0)
            set(SR_LOAD_FAILED);
        return false;
    }
    case SR_DECODE_PAGES: {
        if (abandoned) {
            set(SR_ABANDONED);
            return false;
        }
        if (r->skeleton == nullptr || r->fileCount <= 0 || g_JobManager == nullptr) {
            set(r->skeleton == nullptr || r->fileCount <= 0 ? SR_NO_SPRITE : SR_DECODE_FAILED);
            return false;
        }
        // The token ties this request's decodes together, so that PagesDecodedBody can be queued
        // to wait for the whole group.
        const int32_t token = g_JobManager->CreateTaskToken();
        for (int i = 0; i < r->fileCount; ++i) {
            // Pages that were not read or have an unknown format are passed over; the rest of the
            // atlas still loads.
            if (r->fileData[i] == nullptr) continue;
            const char* format = nullptr;
            if (DecodeAsync decode = DecoderFor(r->fileData[i], r->fileSizes[i], &format))
                decode(r->fileData[i], r->fileSizes[i], PageDecoded, PageUser(r->id, i), token, true);
        }
        g_JobManager->ReleaseTaskToken(token);
        set(SR_DECODING);
        const intptr_t id = r->id;
        if (g_JobManager->AddJob(PagesDecodedBody, reinterpret_cast<void*>(id), -1, &token, 1) < 0)
            set(SR_DECODE_FAILED);
        return false;
    }
    case SR_DECODED: {
        if (abandoned) {
            set(SR_ABANDONED);
            return false;
        }
        // The sprite is looked up by index again, since it may have been deleted while the image
        // was loading.
        CSprite* s = Sprite_Get(r->sprite);
        if (s == nullptr) {
            set(SR_NO_SPRITE);
            return false;
        }
        set(s->ApplyLoadRequest(r) ? SR_DELIVERED : SR_BUILD_FAILED);
        return false;
    }
    // The event is posted one step after the sprite was built, so a handler finds it ready.
    // Setting delivered tells the destructor to leave what the sprite took over.
    case SR_DELIVERED:
        SpriteRequest_PostEvent(r->source, r->sprite, r->httpStatus, SPRITE_LOAD_OK);
        r->delivered = 1;
        r->outcome = true;
        set(SR_FINISHED);
        return true;
    case SR_ABANDONED:
        SpriteRequest_PostEvent(r->source, r->sprite, r->httpStatus, SPRITE_LOAD_ABANDONED);
        r->outcome = true;
        set(SR_FINISHED);
        return true;
    // Ends like a success but posts no event.
    case SR_QUIET:
        r->outcome = true;
        set(SR_FINISHED);
        return true;
    case SR_ENDED:
        set(SR_FINISHED);
        return r->outcome;
    case SR_NO_SPRITE:
    case SR_LOAD_FAILED:
    case SR_DECODE_FAILED:
    // The table is indexed by the distance from SR_NO_SPRITE, so its order must match the enum:
    // SR_DECODE_FAILED is 14 - 12 = 2, which gives -5. Moving to SR_ENDED keeps the event from
    // being posted again.
    case SR_BUILD_FAILED: {
        static const int32_t kStatus[4] = {SPRITE_LOAD_NO_SPRITE, SPRITE_LOAD_NOT_READ, SPRITE_LOAD_NOT_DECODED,
                                           SPRITE_LOAD_NOT_BUILT};
        SpriteRequest_PostEvent(r->source, r->sprite, r->httpStatus, kStatus[r->state.load() - SR_NO_SPRITE]);
        set(SR_ENDED);
        return false;
    }
    case SR_FINISHED:
    default:
        return r->outcome;
    }
}
