// The sprite asset: a named set of equally sized frames with an origin, a
// bounding box, collision masks and drawing settings. Frames are texture-page
// entries (inside the loaded data file, or owned by sprites made at run time)
// or, for run-time sprites, 32-bit bitmaps with textures of their own.
#pragma once
#include <vector>
#include <cstddef>
#include <cstdint>

#include "core/ObjectBase.h"

class CBitmap32;
class CInstance;
class IBitmapLoader;
struct TexturePageEntry;
struct SpriteLoadRequest;

enum SpriteType : int32_t { SPRITE_BITMAP = 0, SPRITE_VECTOR = 1, SPRITE_SKELETON = 2 };

// Frame count of skeleton sprites (their frames are animation time).
constexpr int32_t SPRITE_SKELETON_FRAMES = 2147483647;

// Nine-slice settings: four slice widths that cut each frame into a 3 x 3
// grid whose corners keep their size when the sprite is drawn at another size,
// the switch, and the tile mode of the left, top, right and bottom edges and
// the centre (0 stretch, 1 repeat, 2 mirror, 3 once at source size, 4 hide).
// The geometry of the tiled modes is cached per size, frame and sprite.
// Scripts see it as a collected struct of class "NineSlice" (object kind 20)
// with the native properties "left", "top", "right", "bottom", "enabled" and
// "tilemode"; a sprite holding it keeps it a collector root.
class CNineSliceData : public ZVObjectBase {
public:
    CNineSliceData();
    ~CNineSliceData() override = default;

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileMode[5] = {};
    bool dirty = true;
    float cacheWidth = 0, cacheHeight = 0;
    int32_t cacheSprite = -1, cacheFrame = -1;
    float cacheOriginX = 0, cacheOriginY = 0;
    std::vector<float> positions;  // x, y pairs, six vertices a quad
    std::vector<float> texcoords;  // u, v pairs, one a vertex
    int32_t holders = 0;           // sprites holding it (one object may serve several)

    // Draws the frame at width x height (a negative size mirrors); stretched
    // drops the origin. Nothing for a vector or skeleton sprite, one without
    // frames, or a frame whose texture is not available.
    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int frame,
              class CSprite* sprite, bool stretched);
    // Fills the cache for that size and frame; false when the frame has no texture.
    bool BuildGeometry(float width, float height, int frame, class CSprite* sprite);
};

// out becomes a struct value holding the nine-slice object, undefined for null.
void NineSlice_ToValue(CNineSliceData* data, RValue* out);
// The nine-slice object a value holds; null for any other value.
CNineSliceData* NineSlice_FromValue(const RValue* value);

class CSkeletonSprite;  // skeleton/SkeletonAnimation_Class.h

// One run-time collision mask.
struct SpriteMask {
    int32_t size = 0;          // bytes
    uint8_t* bits = nullptr;   // height rows of (width + 7) / 8 bytes, bit 7 = leftmost pixel
};

// A rectangle of four floats: left, top, right, bottom.
struct SpriteRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // ---- record (Sprite.cpp) ----
    // Releases the frame data and returns the record to its empty state.
    void Free();
    // Reads the SPRT record at recordOffset of the loaded data file. Every
    // offset and count is checked against the image; a record that does not
    // fit leaves the sprite empty and gives false. layerFormat: the header's
    // format generation is 2 or more.
    bool LoadFromChunk(const uint8_t* image, size_t imageSize, size_t recordOffset, bool layerFormat);
    void ComputeCullRadius();
    // The frame's texture-page entry (as a pointer-sized value) when frames
    // exist, else its texture id; -1 for vector sprites and sprites without frames.
    intptr_t GetTexture(int frame) const;
    // The frame's placement rectangle (see the frame-bounds rules).
    SpriteRect GetFrameBounds(int frame) const;
    void SetNineSlice(CNineSliceData* data);
    bool IsRuntime() const { return frames == nullptr || ownsFrames; }

    // ---- masks and bounding boxes (SpriteMask.cpp) ----
    const uint8_t* GetMask(int frame) const;
    bool MaskBitSet(int x, int y, const uint8_t* mask) const;
    void FreeMasks();
    // sprite_collision_mask: tolerance is already shifted into the top byte.
    void SetCollisionMask(bool separate, int bboxMode, const SpriteRect& manualBox, int kind, uint32_t tolerance);
    void BuildMasks();
    void CalcBoundingBox();
    SpriteRect ComputeBoundingBox(float xscale, float yscale) const;
    void SetBoundingBox(float left, float top, float right, float bottom);
    void SetBoundingBoxMode(int mode);

    // ---- precise collisions (SpriteCollision.cpp) ----
    bool PreciseCollisionSprite(int frame, const SpriteRect& box, float x, float y, float xscale, float yscale,
                                float angle, CSprite* other, int otherFrame, const SpriteRect& otherBox, float otherX,
                                float otherY, float otherXScale, float otherYScale, float otherAngle);
    bool PreciseCollisionSpriteFloat(int frame, const SpriteRect& box, float x, float y, float xscale, float yscale,
                                     float angle, CSprite* other, int otherFrame, const SpriteRect& otherBox,
                                     float otherX, float otherY, float otherXScale, float otherYScale,
                                     float otherAngle);
    bool PreciseCollisionPoint(int frame, int x, int y, float xscale, float yscale, float angle, int px, int py);
    bool PreciseCollisionRectangle(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                                   float angle, const SpriteRect& rect);
    bool PreciseCollisionEllipse(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale,
                                 float angle, const SpriteRect& ellipse);
    bool PreciseCollisionLine(int frame, const SpriteRect& box, int x, int y, float xscale, float yscale, float angle,
                              float x1, float y1, float x2, float y2);

    // ---- drawing (SpriteDraw.cpp); colours 0xBBGGRR (-1 white), alpha 0..1, angles in degrees ----
    void Draw(float subimage, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha);
    void DrawInstance(CInstance* instance);
    void DrawSimple(float subimage, float x, float y);
    void DrawInstanceSimple(CInstance* instance);
    void DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int frame, float left, float top, float width, float height, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 float alpha);
    void DrawTiled(int frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float left,
                   float top, float width, float height, uint32_t colour, float alpha);

    // ---- run-time frames (SpriteRuntime.cpp) ----
    bool LoadFromPixels(const uint32_t* pixels, int width, int height, int frames, bool useMask, bool transparent,
                        bool smooth, int xoffset, int yoffset, bool keepPixels);
    void LoadStrip(IBitmapLoader* loader, bool transparent, bool smooth, int frames, bool keepPixels);
    bool LoadFromFile(const char* path, int frames, bool useMask, bool transparent, bool smooth, bool keepPixels,
                      int xoffset, int yoffset);
    // An image file's bytes: GIF, PNG or JPEG by their first bytes; false for anything else.
    bool LoadFromImageData(const uint8_t* data, size_t size, int frames, bool useMask, bool transparent, bool smooth,
                           bool keepPixels, int xoffset, int yoffset);
    bool LoadFromGIF(const uint8_t* data, int size, int frames, bool useMask, bool transparent, bool smooth,
                     bool keepPixels, int xoffset, int yoffset);
    bool LoadFromJPEG(const uint8_t* data, int size, int frames, bool useMask, bool transparent, bool smooth,
                      bool keepPixels, int xoffset, int yoffset);
    bool LoadFromPNG(const uint8_t* data, int size, int frames, bool useMask, bool transparent, bool smooth,
                     bool keepPixels, int xoffset, int yoffset);
    bool LoadFromFileAsync(const char* path, int frames, int xoffset, int yoffset, bool decode, bool fromGameFolder);
    bool ApplyLoadRequest(SpriteLoadRequest* request);
    void CreateFromBitmap(CBitmap32* bitmap, bool useMask, bool transparent, bool smooth, bool preload, int xoffset,
                          int yoffset, bool keepPixels);
    void AddFromBitmap(CBitmap32* bitmap, bool transparent, bool smooth, bool keepPixels);
    void Merge(CSprite* source);
    void SetAlphaFromSprite(CSprite* source);
    void Assign(CSprite* source);
    bool GenerateBitmapData();
    class TBitmap* CreateFrameTBitmap(int frame);
    void CreateTextures();
    void CreateTexturePageEntries();
    void FreeTextures();
    // The refresh sequence after frames change: textures, entries, box, masks.
    void Refresh();

    // ---- fields ----
    int32_t runtimeMaskCount = 0;
    SpriteMask* runtimeMasks = nullptr;
    int32_t bitmapCount = 0;
    CBitmap32** bitmaps = nullptr;
    int32_t textureIdCount = 0;
    int32_t* textureIds = nullptr;
    // The pointer array (MemAlloc) always belongs to the sprite and Free releases it; the entries are
    // owned only with ownsFrames (MemAlloc each). A sprite sharing data-file entries keeps its own copy of the array.
    TexturePageEntry** frames = nullptr;
    CSkeletonSprite* skeleton = nullptr;
    // Entries of frames a skeleton sprite holds (its atlas pages' texture-page entries).
    int32_t skeletonFrameCount = 0;
    const uint8_t* fileMasks = nullptr;
    const char* name = nullptr;  // belongs to the sprite table's name list
    void** vectorItems = nullptr;
    void* vectorData = nullptr;
    void* sequence = nullptr;
    CNineSliceData* nineSlice = nullptr;
    int32_t vectorItemCount = 0;
    int32_t bboxMode = 0;
    float bbox_left = 0.0f, bbox_top = 0.0f, bbox_right = 0.0f, bbox_bottom = 0.0f;
    int32_t num_subimages = 0;
    int32_t width = 1, height = 1;
    int32_t xoffset = 0, yoffset = 0;
    int32_t cullRadius = 0;
    int32_t ownedFrameCount = 0;
    int32_t index = 0;
    int32_t fileMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    int32_t type = SPRITE_BITMAP;
    uint8_t vectorFromChunk = 0;
    uint8_t use_mask = 1;
    uint8_t rotated_bounds = 0;
    uint8_t runtimeMasksValid = 0;
    uint8_t transparent = 1, smooth = 0, preload = 1;
    uint8_t separateMasks = 1;
    uint8_t ownsFrames = 0;
};

// The integer-bounding-box option (bit 27 of the options chunk's option bits).
bool Sprite_IntegerBoundingBoxes();
// Sphere test of a point in world space against the current view frustum.
bool Frustum_SphereVisible(float x, float y, float z, float radius);
