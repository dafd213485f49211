// Texture groups (the TGIN chunk) and the texture load manager: groups live in
// the data file or in one file per texture beside the game (or in the save
// area); the manager loads textures and groups on demand or on request,
// reads their files and decodes them on job workers, and keeps each group's
// status (unloaded, loading, loaded, fetched).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Thread.h"

struct TextureEntry;

struct TextureGroupInfo {
    const char* name = nullptr;       // "__ZV__..." names internal groups
    const char* directory = nullptr;  // folder of its texture files, or null
    const char* extension = nullptr;  // appended to file names as it is, or null
    int32_t loadType = 0;  // 0 data file; 1 whole group from files; other: from files, one by one
    uint8_t loaded = 0;
    uint8_t fetched = 0;
    uint8_t failed = 0;
    int32_t textureCount = 0, spriteCount = 0, fontCount = 0, tilesetCount = 0;
    // Texture-table indices after the TXTR chunk (data-file numbers before).
    std::vector<int32_t> textures;
    // Sprite, font and tileset indices (copies of the file's lists).
    std::vector<int32_t> sprites, fonts, tilesets;
};

// ---- groups ----

// Reads the TGIN chunk. A version above 1 reads nothing and returns false;
// a broken chunk returns false with the load error set.
bool TextureGroup_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void TextureGroup_MapTextureIndices();
void TextureGroup_AssignTextures();
int TextureGroup_Count();
TextureGroupInfo* TextureGroup_Get(int index);
TextureGroupInfo* TextureGroup_Find(const char* name, int* index = nullptr);
TextureGroupInfo* TextureGroup_FindByTexture(int textureIndex);
void TextureGroup_UpdateStatus(int group);
// 0 unloaded, 1 loading, 2 loaded, 3 fetched; -1 out of range.
int TextureGroup_GetStatus(int group);
// Frees every group (restart, tests).
void TextureGroup_FreeAll();

// One line of the "Texture Group Info" view.
struct TextureGroupInfoLine {
    float x = 0.0f, y = 0.0f;
    std::string text;
};
// Builds the view's lines and draws them with the debug overlay's outlined text.
void TextureGroup_DrawInfo();
const std::vector<TextureGroupInfoLine>& TextureGroup_GetInfoLines();

// ---- requests ----

struct TextureLoadRequest {
    int32_t id = 0;
    int32_t texture = -1;
    uint8_t upload = 0;
    char* fileName = nullptr;  // owned
    uint8_t* data = nullptr;   // the file's bytes (memory manager)
    int32_t dataSize = 0;
    void* pixels = nullptr;  // decoded (memory manager)
    int32_t width = 0, height = 0;
    int32_t decoder = -1;  // 1 PNG, 2 QOI-style, 3 GIF, 4 JPEG
    std::atomic<int32_t> state{0};
    std::atomic<uint8_t> cancelled{0};
    TextureEntry* entry = nullptr;
    bool outcome = false;
    TextureLoadRequest* next = nullptr;
    TextureLoadRequest* previous = nullptr;
};

struct GroupLoadRequest {
    int32_t id = 0;
    int32_t group = -1;
    uint8_t upload = 0;
    std::atomic<int32_t> state{0};
    std::atomic<uint8_t> cancelled{0};
    bool outcome = false;
    GroupLoadRequest* next = nullptr;
    GroupLoadRequest* previous = nullptr;
};

// Sprite-load requests (graphics/sprites/SpriteLoadRequest.h).
struct SpriteLoadRequest;

template <class T>
struct RequestList {
    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;
};

class TextureLoadManager {
public:
    TextureLoadManager();
    ~TextureLoadManager();
    TextureLoadManager(const TextureLoadManager&) = delete;
    TextureLoadManager& operator=(const TextureLoadManager&) = delete;

    void Init();
    bool LoadGroup(int group, bool upload, bool asynchronous);
    bool UnloadGroup(int group);
    void Update();
    bool StepTextureRequest(TextureLoadRequest* request, bool asynchronous);
    bool StepGroupRequest(GroupLoadRequest* request, bool asynchronous);
    // Advances a sprite-load request by one state (always asynchronous: state 0
    // enters it in the sprite list). Defined with the requests.
    bool StepSpriteRequest(SpriteLoadRequest* request, bool asynchronous);
    // Enters a sprite-load request at the tail of the sprite list (mutex held).
    void AppendSprite(SpriteLoadRequest* request);
    // Completions (job workers).
    void OnTextureFileLoaded(uint8_t* data, int size, int requestId);
    void OnTextureDecoded(void* pixels, int width, int height, int requestId);
    // Lookups under the mutex: the request with that id, or null.
    TextureLoadRequest* FindTextureRequest(int id);
    // The id of a pending request for group (with its upload flag set when
    // uploadOnly), or -1.
    int FindGroupRequest(int group, bool uploadOnly);
    // The id of a pending texture request for the texture (upload flag set when uploadOnly), or -1.
    int FindTextureRequestFor(int texture, bool uploadOnly);
    SpriteLoadRequest* FindSpriteRequest(int id);
    void CancelGroupRequest(GroupLoadRequest* request, bool alsoTextures);
    void CancelGroupRequests(int group, bool alsoTextures);
    void CancelTextureRequests(int texture, bool alsoGroup);
    void CancelSpriteRequests(int sprite);
    // texturegroup_set_mode.
    void SetMode(bool explicitMode, bool debug, int defaultSprite);

    int NextTextureRequestId();
    int NextGroupRequestId();
    int NextSpriteRequestId();

    // Drops every request (shutdown, tests). Waits for nothing: callers make
    // sure no job still refers to a request.
    void Clear();

    RequestList<TextureLoadRequest> textureRequests;
    RequestList<SpriteLoadRequest> spriteRequests;
    RequestList<GroupLoadRequest> groupRequests;
    uint8_t implicitLoading = 1;
    uint8_t debugView = 0;
    uint8_t asynchronous = 1;
    int32_t defaultSprite = -1;
    Mutex* mutex = nullptr;
    uint8_t initialised = 0;
    int32_t textureRequestCounter = 0;
    int32_t groupRequestCounter = 0;
    int32_t spriteRequestCounter = 0;

private:
    void Unlink(TextureLoadRequest* r);
    void Unlink(GroupLoadRequest* r);
    void Append(TextureLoadRequest* r);
    void Append(GroupLoadRequest* r);
};

// The process's load manager.
TextureLoadManager& TextureLoadManager_Get();
// Creates the mutex (start-up, right after the job manager).
void TextureLoadManager_Init();
// The per-frame step (the frame loop calls it).
void TextureLoadManager_Update();
// Frees a finished request and what it owns.
void TextureLoadRequest_Delete(TextureLoadRequest* request);
// The debug overlay's flag word as the mode setter leaves it (128 with debug view).
int TextureLoadManager_GetDebugFlags();

struct GRTexture;

// ---- texture residency log ----
// The texture debug level (texture_debug_messages): 0 logs nothing, 1 the
// textures of texture groups, 2 and above every texture.
int Texture_GetDebugLevel();
void Texture_SetDebugLevel(int level);
// The level itself, which texture_debug_messages sets.
extern int g_textureDebugLevel;
// The device layer calls these when a native texture's GL objects are
// released / have been made, while the debug level is not 0.
void Texture_LogFlush(const GRTexture* texture);
void Texture_LogUnpack(const GRTexture* texture);
