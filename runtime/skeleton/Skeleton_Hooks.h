// What the skeleton layer asks of the layers above it: game files, textures,
// the asynchronous sprite-load requests, instances and their events, the
// animation rate, the ds_map and ds_list tables, and sprite frames used as
// attachments. The runtime library fills them in when it is linked in
// (functions/Skeleton_HooksInstall.cpp). Unset (the layer on its own),
// each answers as a game with no files, textures, instances or data
// structures would, as the comments say.
#pragma once
#include <cstddef>
#include <cstdint>

class CSkeletonSprite;
struct spAtlasPage;

struct SkeletonMapPair {
    const char* key;
    double real;
    const char* text;  // the value when not null
};

// A bitmap sprite frame as an attachment sees it.
struct SkeletonSpriteFrame {
    const char* spriteName = "";
    int32_t frameCount = 0;  // 0: the sprite has no bitmap frames
    int32_t texture = -1;
    float x = 0, y = 0, w = 0, h = 0;                  // the frame's rectangle on its page
    float xOffset = 0, yOffset = 0;                    // where the rectangle sits in the frame
    float originalWidth = 0, originalHeight = 0;       // the frame before cropping
    float texelWidth = 0, texelHeight = 0;             // 1 / page width, 1 / page height
    int32_t xOrigin = 0, yOrigin = 0;
};

// A sprite's collision mask as the skeleton collision reads it.
struct SkeletonSpriteMask {
    int32_t width = 0, height = 0, xOrigin = 0, yOrigin = 0, frameCount = 0;
};

class CSkeletonInstance;

struct SkeletonHooks {
    // A file's bytes (memory manager) from the save area or the game folder;
    // null when absent. Unset: null.
    uint8_t* (*readSaveArea)(const char* name, size_t* size) = nullptr;
    uint8_t* (*readGameFolder)(const char* name, size_t* size) = nullptr;
    // Decodes an image file held in memory (by its first bytes) and makes a
    // texture of the page size from its pixels; the decoded size is written.
    // -1 when it cannot be decoded. Unset: -1.
    int32_t (*textureFromImageFile)(const uint8_t* data, size_t size, int pageWidth, int pageHeight, int* width,
                                    int* height) = nullptr;
    void (*freeTexture)(int32_t texture) = nullptr;
    // The texture index of a texture-page entry. Unset: -1.
    int32_t (*itemTexture)(const void* item) = nullptr;

    // Starts an asynchronous load for the sprite-load request; false when no
    // request has that id. Unset: false.
    bool (*startAsyncLoad)(CSkeletonSprite* sprite, const char* base, const char* folder, int requestId) = nullptr;
    // Records a page of an atlas read for an asynchronous request (the
    // atlas' renderer object). Unset: nothing.
    void (*asyncPage)(void* request, spAtlasPage* page, const char* path) = nullptr;

    // The animation rate in frames a second for the sprite (null: none). Unset: 30.
    double (*rate)(const void* sprite) = nullptr;
    // The sprite an instance shows, null when none. Unset: null.
    const void* (*instanceSprite)(void* instance) = nullptr;
    double (*imageSpeed)(void* instance) = nullptr;  // Unset: 1.
    // Performs Other event subtype on the instance. Unset: nothing.
    void (*performOther)(void* instance, int subtype) = nullptr;
    // The current instance for sprite operations. Unset: null.
    void* (*currentInstance)() = nullptr;

    // "DsMutex". Unset: nothing.
    void (*lockMaps)() = nullptr;
    void (*unlockMaps)() = nullptr;
    // A new ds_map holding the pairs; its index. Unset: -1.
    int32_t (*mapFromPairs)(const SkeletonMapPair* pairs, int count) = nullptr;
    // Destroys the map at the index and empties its slot (DsMutex held). Unset: nothing.
    void (*destroyMapAt)(int32_t index) = nullptr;
    void (*setEventData)(int32_t map) = nullptr;
    int32_t (*getEventData)() = nullptr;  // Unset: -1.
    // Map access by index (DsMutex held); false for an index that names no live map.
    bool (*mapExists)(int32_t map) = nullptr;
    void (*mapClear)(int32_t map) = nullptr;
    void (*mapSetReal)(int32_t map, const char* key, double value) = nullptr;
    void (*mapSetText)(int32_t map, const char* key, const char* value) = nullptr;
    bool (*mapGetReal)(int32_t map, const char* key, double* value) = nullptr;
    // Empties the ds_list at the index. Unset: nothing.
    void (*listClear)(int32_t list) = nullptr;
    // Appends to the ds_list at the index. Unset: nothing.
    void (*listAppendText)(int32_t list, const char* text) = nullptr;
    void (*listAppendReal)(int32_t list, double value) = nullptr;

    // The frame of a sprite (frame taken modulo its frame count). Unset: false.
    bool (*spriteFrame)(const void* sprite, int frame, SkeletonSpriteFrame* out) = nullptr;

    // The collision mask of a sprite: its size, origin and frame count; false
    // when it has no masks. Unset: false.
    bool (*spriteMask)(const void* sprite, SkeletonSpriteMask* out) = nullptr;
    // Whether the mask of the frame is set at (x, y) (inside the sprite). Unset: false.
    bool (*maskPixel)(const void* sprite, int frame, int x, int y) = nullptr;
    // The skeleton state of an instance, made on first use when its sprite is
    // a skeleton sprite; null otherwise. Unset: null.
    CSkeletonInstance* (*instanceState)(void* instance) = nullptr;

    // ---- drawing (main thread) ----
    // Room for n vertices of 24 bytes (u, v, colour 0xAABBGGRR, x, y, z) of the
    // primitive (2 line list, 4 triangle list) with the texture (-1: white),
    // batched. Unset: null (nothing is drawn).
    void* (*allocVerts)(int primitive, int32_t texture, int n) = nullptr;
    // Submits the batch. Unset: nothing.
    void (*flush)() = nullptr;
    // The current user shader (null: the built-in ones). Unset: null.
    const void* (*userShader)() = nullptr;
    // The uniform's index in the shader, -1 when it has none. Unset: -1.
    int (*shaderUniform)(const void* shader, const char* name) = nullptr;
    // Writes count floats to the uniform of the current shader. Unset: nothing.
    void (*setUniformF)(int uniform, int count, const float* values) = nullptr;
    // Render states by number (6 / 7 source / destination blend, 34 / 35 the
    // alpha ones). Unset: 0 and nothing.
    uint32_t (*getRenderState)(int state) = nullptr;
    void (*setRenderState)(int state, uint32_t value) = nullptr;
    // Whether slots draw with their own blend modes. Unset: false.
    bool (*blendModes)() = nullptr;
    float (*drawDepth)() = nullptr;     // Unset: 0.
    uint32_t (*drawColour)() = nullptr; // 0xAABBGGRR. Unset: opaque white.
    // A line in the draw colour with the built-in shaders. Unset: nothing.
    void (*drawLine)(float x1, float y1, float x2, float y2) = nullptr;
};
extern SkeletonHooks g_skeletonHooks;
