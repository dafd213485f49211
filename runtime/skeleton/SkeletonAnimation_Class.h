// The runtime's skeleton sprites and skeleton states over the kit
// (skeleton/SkeletonKit.h): CSkeletonSprite holds what belongs to a sprite
// (atlas, shared skeleton data, page textures) and is filled from the data
// file, from a pair of files now or asynchronously; CSkeletonInstance is the
// posable state of one instance (skeleton, animation state, bounds, skin and
// attachments made from sprites); CSkeletonSkin is a combined skin as a
// script object.
#pragma once
#include <cstdint>
#include <string>

#include "core/ObjectBase.h"
#include "skeleton/SkeletonKit.h"

// The renderer record of an atlas page.
struct PageTexture {
    void* item = nullptr;      // a sprite frame's texture-page entry, or null
    int32_t texture = -1;      // a texture index, -1 when none
    uint8_t spriteOwned = 0;   // the texture belongs to a sprite: not freed with the page
};

// The skeleton layer's error count and last error text (start-up report).
int Skeleton_ErrorCount();
std::string Skeleton_LastError();
void Skeleton_ResetErrors();

// The path split of the file constructor: folder (up to and including the
// last separator) and base name (without its extension).
void Skeleton_SplitPath(const char* path, std::string* folder, std::string* base);

class CSkeletonSprite {
public:
    // From files: path is the ".json" (or extensionless) name; a negative
    // request id loads now, else asynchronously for that sprite-load request.
    CSkeletonSprite(const char* path, int requestId);
    // From the data file, payload versions 0 and 1 (one page). The texts are
    // copied before they are unscrambled: the data file image stays as read.
    CSkeletonSprite(const uint8_t* text, int jsonLength, int atlasLength, int first, int width, int height);
    // From the data file, versions 2 and 3: pageRecords holds pageCount
    // records of three int32 (width, height, unused); items the sprite's frames.
    CSkeletonSprite(const uint8_t* text, int jsonLength, int atlasLength, int pageCount, const uint8_t* pageRecords,
                    void* const* items, int itemCount);
    ~CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    bool IsLoaded() const { return json != nullptr && skeletonData != nullptr && atlas != nullptr; }
    int GetAtlasPageCount() const;
    int GetAtlasPageTexture(int n) const;
    bool IsPremultiplied() const { return premultiplied != 0; }
    void ListAnimations(int32_t list) const;
    void ListBones(int32_t list) const;
    void ListSkins(int32_t list) const;
    void ListSlots(int32_t list) const;
    void ListSlotData(int32_t list) const;
    bool LoadFromFiles(const char* base, const char* folder);
    bool LoadFromFilesAsync(const char* base, const char* folder, int requestId);
    // Builds atlas, reader and data from the two texts (the parse step of
    // both loads); false with "Error: %s" written and counted on failure.
    bool BuildFromTexts(const char* atlasText, int atlasLength, const char* jsonText, int jsonLength,
                        const char* folder, void* rendererObject);

    // ---- picking ----
    // Clears the ds_list and appends the names of the slots whose attachment
    // holds (px, py), front-most first, after posing state (the instance's
    // own) with the animation and skin when named.
    void FindSlotsAtPoint(class CSkeletonInstance* state, void* instance, const char* animation, const char* skin,
                          float frame, float x, float y, float xscale, float yscale, float angle, float px, float py,
                          int32_t list);

    // ---- drawing (SkeletonAnimation_Draw.cpp) ----
    // The sprite drawing of a skeleton sprite: the current instance for
    // sprite operations with its own state, else a default pose.
    void Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    void DrawWithAnimation(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha, void* instance);
    // The bounds only, with the draw colour (colour is not used).
    void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                       uint32_t colour, const void* sprite);
    void DrawInstanceCopy(class CSkeletonInstance* source, const char* animation, const char* skin, float frame,
                          float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // Without a current animation, or one of no length, the setup pose is drawn.
    void DrawAtTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                    float yscale, float angle, uint32_t colour, float alpha);
    // Slots in draw order as batched triangles, rotated by angle about (cx, cy).
    void RenderSkeleton(spSkeleton* skeleton, uint32_t colour, float alpha, float angle, float cx, float cy);

    spSkeletonJson* json = nullptr;
    spSkeletonData* skeletonData = nullptr;
    spAtlas* atlas = nullptr;
    spSkeletonClipping* clipper = nullptr;  // made by drawing on first need
    uint8_t premultiplied = 0;

private:
    void BuildFromDataFile(const uint8_t* text, int jsonLength, int atlasLength);
};

class CSkeletonSkin;

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* sprite);
    CSkeletonInstance(const CSkeletonInstance& other);
    ~CSkeletonInstance();
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;

    void Init(spSkeletonData* data);

    // ---- frames and time ----
    // The pose step: instance and sprite may be null.
    void Pose(float frame, float x, float y, float xscale, float yscale, float angle, void* instance,
              const void* sprite);
    float GetAnimationFrameCount(const void* sprite, int track) const;
    float GetAnimationPosition(int track) const;
    void SetAnimationFrame(int track, float frame);
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;
    // Frames of the named event's keys; null (count 0) with a warning when none.
    float* GetEventFrames(const char* animation, const char* event, int* count) const;

    // ---- tracks and mixing ----
    bool SetAnimation(const char* name, bool loop, void* instance);
    bool SetAnimationOnTrack(const char* name, int track, bool loop, void* instance);
    void ClearTrack(int track);
    void SetMix(const char* from, const char* to, float duration);
    const char* GetAnimationName(int track) const;
    bool IsAnimationFinished(int track) const;
    bool IsAnimationLooping(int track) const;

    // ---- skins ----
    void SetSkin(const char* name);
    void SetCustomSkin(CSkeletonSkin* skin);
    const char* GetSkinName() const;
    CSkeletonSkin* CreateSkin(const char* name, const char* const* names, int count);

    // ---- attachments ----
    void CreateAttachmentFromSprite(const char* name, const void* sprite, int frame, float x, float y, float xscale,
                                    float yscale, float rotation, uint32_t colour, float alpha, bool replace);
    void CreateAttachment(const char* name, const char* pageName, int32_t texture, int width, int height, float u,
                          float v, float u2, float v2, float x, float y, float xscale, float yscale, float rotation,
                          const spColor& colour, bool replace);
    bool DestroyAttachment(const char* name);
    void ReplaceAttachmentInSlots(spAttachment* old, spAttachment* replacement);
    const char* FindAttachment(const char* slot, const char* name, bool customOnly) const;
    void SetAttachment(const char* slot, const char* name, bool customOnly);
    const char* GetAttachmentName(const char* slot) const;

    // ---- bones and slots ----
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneState(const char* bone, int32_t map);
    float GetSlotAlpha(const char* slot) const;
    uint32_t GetSlotColour(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    void ListSlotData(int32_t list) const;

    // Refreshes the bounding polygons (rotated by the stored angle).
    void UpdateBounds();

    // ---- bounds and collision (SkeletonAnimation_Collision.cpp) ----
    // box: left, top, right, bottom. False (box untouched) when the bounds held
    // no polygon at their last update; else poses and writes the box.
    bool GetBoundingBox(float box[4], float frame, float x, float y, float xscale, float yscale, float angle);
    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int GetBoundingBoxCount();
    // Polygon n's attachment name, its point count and (values not null) its floats.
    bool GetBoundingBoxAttachment(int n, const char** name, int* pointCount, float* values);
    // Each test poses first with (frame, x, y, xscale, yscale, angle).
    bool CollisionPoint(float frame, float x, float y, float xscale, float yscale, float angle, float px, float py);
    bool CollisionLine(float frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                       float x2, float y2);
    bool CollisionRectangle(float frame, float x, float y, float xscale, float yscale, float angle, float x1,
                            float y1, float x2, float y2);
    bool CollisionEllipse(float frame, float x, float y, float xscale, float yscale, float angle, float l, float t,
                          float r, float b);
    bool CollisionSkeleton(float frame, float x, float y, float xscale, float yscale, float angle,
                           CSkeletonInstance* other, float oframe, float ox, float oy, float oxscale, float oyscale,
                           float oangle);
    // otherBox: the other instance's left, top, right, bottom.
    bool CollisionSpriteMask(float frame, float x, float y, float xscale, float yscale, float angle,
                             const void* sprite, const float otherBox[4], float oframe, float ox, float oy,
                             float oxscale, float oyscale, float oangle);

    float frame = 0;
    int32_t direction = 0;
    uint8_t drawCollision = 0;
    uint8_t dirty = 0;
    float angle = 0;
    int32_t customCount = 0;
    spRegionAttachment** customAttachments = nullptr;
    spAtlas** customAtlases = nullptr;
    spSkeleton* skeleton = nullptr;
    spSkeletonBounds* bounds = nullptr;
    spAnimation* currentAnimation = nullptr;
    spAnimationState* state = nullptr;
    spAnimationStateData* stateData = nullptr;
    spSkeletonData* skeletonData = nullptr;
    CSkeletonSkin* skin = nullptr;

private:
    int IntegerRate() const;
    void ReleaseSkin();
    int FindCustom(const char* name) const;
};

// The texture index of an atlas page (-1 when none).
int32_t Skeleton_PageTexture(const spAtlasPage* page);

// The drawing state shared by all skeleton draws.
// The world-vertex scratch with room for at least n vertex pairs (only grows).
float* Skeleton_GetVertexScratch(int n);
// The box, then every polygon, as lines in the draw colour.
void Skeleton_DrawBounds(const spSkeletonBounds* bounds);
void Skeleton_DrawBoundsLine(float x1, float y1, float x2, float y2);
// Forgets the shader seen last and the tint value sent (a new device or game).
void Skeleton_ResetDrawState();

// The kit's animation-state listener: user events become Other event 59.
void Skeleton_OnAnimationStateEvent(spAnimationState* state, spEventType type, spTrackEntry* entry, spEvent* event);

class CSkeletonSkin : public ZVObjectBase {
public:
    explicit CSkeletonSkin(spSkin* skin);
    ~CSkeletonSkin() override;
    void PreFree() override;
    // Held by a skeleton state: a collector root while held.
    void Hold();
    void Release();

    spSkin* skin = nullptr;
    uint8_t owns = 1;
    int32_t referenceCount = 0;
};
