// Asynchronous sprite loads: a request per sprite_add_ext (and per skeleton
// sprite with atlas page files), kept in the texture load manager's sprite
// list and advanced one state per frame by TextureLoadManager::Update. File
// reads and decodes run on job workers; their completions find the request by
// id under the manager's mutex ("TextureLoadMutex") and only store results and
// move the state. Building the sprite and posting the Image Loaded event
// happen on the main thread.
#pragma once
#include <atomic>
#include <cstdint>

struct TexturePageEntry;

// Request states.
enum SpriteRequestState : int32_t {
    SR_NEW = 0,
    SR_WAIT = 1,          // the file read or download (or the skeleton texts) move it on
    SR_READ_PAGES = 2,    // skeleton texts ready: read the page files
    SR_READING = 3,       // waiting for the page reads
    SR_DECODE_PAGES = 4,  // queue the page decodes
    SR_DECODING = 5,      // waiting for the page decodes
    SR_DECODED = 6,       // build the sprite
    SR_DELIVERED = 7,
    SR_ABANDONED = 8,
    SR_QUIET = 9,
    SR_ENDED = 10,
    SR_FINISHED = 11,
    SR_NO_SPRITE = 12,      // status -3
    SR_LOAD_FAILED = 13,    // status -4
    SR_DECODE_FAILED = 14,  // status -5
    SR_BUILD_FAILED = 15,   // status -6
};

// The Image Loaded event's status of each ending.
enum : int32_t {
    SPRITE_LOAD_OK = 0,
    SPRITE_LOAD_EMPTY = -1,
    SPRITE_LOAD_ABANDONED = -2,
    SPRITE_LOAD_NO_SPRITE = -3,
    SPRITE_LOAD_NOT_READ = -4,
    SPRITE_LOAD_NOT_DECODED = -5,
    SPRITE_LOAD_NOT_BUILT = -6,
};

// The event subtype of Image Loaded (an Other event).
constexpr int kImageLoadedEvent = 60;

struct SpriteLoadRequest {
    // Copies the source text, HTTP status 200, state 0, the next sprite request id.
    SpriteLoadRequest(const char* source, int sprite, int frameCount, int xorigin, int yorigin, bool decode);
    // Frees what the request owns; the download, frames and skeleton holder
    // only when the sprite did not take them over.
    ~SpriteLoadRequest();
    SpriteLoadRequest(const SpriteLoadRequest&) = delete;
    SpriteLoadRequest& operator=(const SpriteLoadRequest&) = delete;

    int32_t id = 0;
    int32_t sprite = -1;
    int32_t frameCount = 0;
    int32_t xorigin = 0, yorigin = 0;
    int32_t decode = 0;
    char* source = nullptr;  // owned

    // The single image: its bytes (memory manager) and, once decoded, its pixels.
    uint8_t* download = nullptr;
    int32_t downloadSize = 0;
    void* pixels = nullptr;
    int32_t width = 0, height = 0;
    int32_t httpStatus = 200;
    // One entry per frame (owned array of owned entries until delivered).
    TexturePageEntry** frames = nullptr;
    int32_t frameEntryCount = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;

    // A skeleton sprite's holder and its inputs. The holder is the skeletal
    // animation layer's; it is freed with skeletonFree unless delivered.
    void* skeleton = nullptr;
    void (*skeletonFree)(void*) = nullptr;
    char* atlasFolder = nullptr;
    char* atlasText = nullptr;
    int32_t atlasLength = 0;
    char* skeletonText = nullptr;
    int32_t skeletonLength = 0;
    // Atlas page image files and, per file, what the reads and decodes stored.
    char** fileNames = nullptr;
    int32_t fileCount = 0;
    uint8_t** fileData = nullptr;
    int32_t* fileSizes = nullptr;
    void** filePixels = nullptr;
    int32_t* fileWidths = nullptr;
    int32_t* fileHeights = nullptr;
    std::atomic<int32_t> pending{0};

    std::atomic<int32_t> state{SR_NEW};
    std::atomic<uint8_t> abandoned{0};
    uint8_t delivered = 0;
    bool outcome = false;
    SpriteLoadRequest* next = nullptr;
    SpriteLoadRequest* previous = nullptr;

    // Adds an atlas page file (copied) before the request reaches state 2.
    void AddFile(const char* name);
};

// ---- completions (any thread; each looks the request up under the manager's mutex) ----

// File bytes read for a request (a memory-manager block the request takes;
// freed when the request is gone). Empty or null: state 13.
void SpriteRequest_DataLoaded(uint8_t* data, int size, int requestId);
// Reads a game-folder file for a request on a job worker (at once when no
// job can be queued) and hands the bytes to SpriteRequest_DataLoaded.
void SpriteRequest_QueueBundleRead(const char* name, int requestId);
// An HTTP answer for a request: status and body (copied).
void SpriteRequest_HttpLoaded(int requestId, int httpStatus, const void* body, int size);
// Picks the decode job by the download's first bytes; state 14 when none can run.
// The caller holds the manager's mutex and the request is in state 1.
void SpriteRequest_StartDecode(SpriteLoadRequest* request);
// A decode job's completion: splits the image into frames, finds the opaque
// box of each and stores everything in the request (state 6), or state 14.
void SpriteRequest_Decoded(void* pixels, int width, int height, uint64_t requestId);

// Posts the Image Loaded event of a sprite load.
void SpriteRequest_PostEvent(const char* source, int sprite, int httpStatus, int status);
