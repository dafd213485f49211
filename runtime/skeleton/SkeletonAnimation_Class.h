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

    spSkeletonJson* json = nullptr;
    spSkeletonData* skeletonData = nullptr;
    spAtlas* atlas = nullptr;
    void* clipper = nullptr;  // made by drawing on first need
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
