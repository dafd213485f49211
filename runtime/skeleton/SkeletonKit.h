// The skeletal-animation kit: texture atlases (the atlas text format), skeleton
// data read from the JSON skeleton format, skeletons posed from bone
// transforms, skins and attachments, animations with their timelines, the
// animation state with tracks and mixing, and bounding polygons.
//
// The C-style entry points (sp*) are what the skeleton sprite and instance
// layer calls; the structs are plain and public so that layer can walk them.
// Every object made by a *_create function is released by its *_dispose.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// ---- colours ----

struct spColor {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};
// Sets the four channels, each clamped to [0, 1].
void spColor_setFromFloats(spColor* color, float r, float g, float b, float a);

// ---- atlas ----

struct spAtlas;

struct spAtlasPage {
    std::string name;
    int width = 0, height = 0;
    bool pma = false;
    spAtlas* atlas = nullptr;
    void* rendererObject = nullptr;  // the runtime's page texture record
    spAtlasPage* next = nullptr;
};

struct spAtlasRegion {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;  // packed position and size on the page
    float u = 0, v = 0, u2 = 0, v2 = 0;
    int offsetX = 0, offsetY = 0;                // whitespace stripped left and bottom
    int originalWidth = 0, originalHeight = 0;  // size before whitespace was stripped
    int index = -1;
    int degrees = 0;  // rotation on the page: 0 or 90
    std::vector<int> splits, pads;
    spAtlasPage* page = nullptr;
    spAtlasRegion* next = nullptr;
};

struct spAtlas {
    spAtlasPage* pages = nullptr;
    spAtlasRegion* regions = nullptr;
    void* rendererObject = nullptr;
};

// Reads an atlas text; null (with spKit_lastError set) when the text is broken.
// Calls _spAtlasPage_createTexture for each page, in order, before returning.
spAtlas* spAtlas_create(const char* text, int length, const char* dir, void* rendererObject);
// Calls _spAtlasPage_disposeTexture for each page, then frees everything.
void spAtlas_dispose(spAtlas* atlas);
spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name);
// A page made by hand (for attachments built at run time).
spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name);
spAtlasRegion* spAtlasRegion_create();

// Provided by the runtime: makes and releases a page's texture.
void _spAtlasPage_createTexture(spAtlasPage* page, const char* path);
void _spAtlasPage_disposeTexture(spAtlasPage* page);

// The error text of the last failed atlas or JSON read on this thread.
const char* spKit_lastError();
void spKit_setLastError(const std::string& text);

// ---- skeleton data ----

enum spTransformMode {
    SP_TRANSFORMMODE_NORMAL,
    SP_TRANSFORMMODE_ONLYTRANSLATION,
    SP_TRANSFORMMODE_NOROTATIONORREFLECTION,
    SP_TRANSFORMMODE_NOSCALE,
    SP_TRANSFORMMODE_NOSCALEORREFLECTION
};

enum spBlendMode { SP_BLEND_MODE_NORMAL, SP_BLEND_MODE_ADDITIVE, SP_BLEND_MODE_MULTIPLY, SP_BLEND_MODE_SCREEN };

struct spBoneData {
    int index = 0;
    std::string name;
    spBoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    spTransformMode transformMode = SP_TRANSFORMMODE_NORMAL;
    bool skinRequired = false;
};

struct spSlotData {
    int index = 0;
    std::string name;
    spBoneData* boneData = nullptr;
    std::string attachmentName;  // empty: none
    bool hasAttachmentName = false;
    spColor color;
    spColor darkColor;
    bool hasDarkColor = false;
    spBlendMode blendMode = SP_BLEND_MODE_NORMAL;
};

enum spAttachmentType {
    SP_ATTACHMENT_REGION,
    SP_ATTACHMENT_BOUNDING_BOX,
    SP_ATTACHMENT_MESH,
    SP_ATTACHMENT_LINKED_MESH,
    SP_ATTACHMENT_PATH,
    SP_ATTACHMENT_POINT,
    SP_ATTACHMENT_CLIPPING
};

struct spSlot;

// Attachments are shared by the skins that hold them: each skin entry holds
// one reference, and spAttachment_dispose drops one.
struct spAttachment {
    virtual ~spAttachment() = default;
    std::string name;
    spAttachmentType type = SP_ATTACHMENT_REGION;
    int refCount = 1;
};
void spAttachment_dispose(spAttachment* attachment);

struct spRegionAttachment : spAttachment {
    std::string path;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 32, height = 32;
    spColor color;
    spAtlasRegion* region = nullptr;  // not owned
    void* rendererObject = nullptr;
    // The region's placement values, copied from the atlas region.
    float regionOffsetX = 0, regionOffsetY = 0, regionWidth = 0, regionHeight = 0, regionOriginalWidth = 0,
          regionOriginalHeight = 0;
    float offset[8] = {};  // local corners: BL, UL, UR, BR (x, y pairs)
    float uvs[8] = {};
};
// Recomputes the local corners from the placement values.
void spRegionAttachment_updateOffset(spRegionAttachment* self);
// Copies the region's placement and texture coordinates into the attachment.
void spRegionAttachment_setRegion(spRegionAttachment* self, spAtlasRegion* region);
// The four world corners (BL, UL, UR, BR) through the bone's world transform.
void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, const struct spBone* bone,
                                             float* vertices, int offset, int stride);

struct spVertexAttachment : spAttachment {
    // Unweighted: x, y pairs. Weighted: bones holds, per vertex, a count
    // followed by that many bone indices; vertices holds x, y, weight triples.
    std::vector<int> bones;
    std::vector<float> vertices;
    int worldVerticesLength = 0;  // floats (2 per vertex)
    // The attachment whose deform keys move this one: itself, or for a
    // linked mesh that inherits deform, its parent mesh.
    spVertexAttachment* deformAttachment = this;
};
// The floats of a deform of the attachment: its vertex floats unweighted,
// one x, y offset per bone weight when weighted.
int spVertexAttachment_deformLength(const spVertexAttachment* self);
// World positions of count floats from start (both even) written at offset;
// the slot's deform (when it has one of the right length) moves the vertices.
void spVertexAttachment_computeWorldVertices(const spVertexAttachment* self, const spSlot* slot, int start,
                                             int count, float* worldVertices, int offset, int stride);

struct spMeshAttachment : spVertexAttachment {
    std::string path;
    spAtlasRegion* region = nullptr;
    void* rendererObject = nullptr;
    std::vector<float> regionUVs, uvs;
    std::vector<unsigned short> triangles;
    std::vector<int> edges;
    int hullLength = 0;
    float width = 0, height = 0;
    spColor color;
    // A linked mesh shares its parent's vertices and triangles (one reference held).
    spMeshAttachment* parentMesh = nullptr;
    ~spMeshAttachment() override;
};
// Makes the mesh a linked mesh of parent: vertices, bones, triangles, region
// coordinates and hull are taken from parent.
void spMeshAttachment_setParentMesh(spMeshAttachment* self, spMeshAttachment* parent);
// The texture coordinates of the mesh on its region's page.
void spMeshAttachment_updateUVs(spMeshAttachment* self);

struct spBoundingBoxAttachment : spVertexAttachment {
    spColor color;
};
struct spClippingAttachment : spVertexAttachment {
    struct spSlotData* endSlot = nullptr;
    spColor color;
};
struct spPointAttachment : spAttachment {
    float x = 0, y = 0, rotation = 0;
    spColor color;
};
struct spPathAttachment : spVertexAttachment {
    std::vector<float> lengths;
    bool closed = false, constantSpeed = false;
    spColor color;
};

struct spIkConstraintData;
struct spTransformConstraintData;
struct spPathConstraintData;

struct spSkin {
    std::string name;
    // (slot index, attachment name) -> attachment (one reference each).
    std::map<std::pair<int, std::string>, spAttachment*> entries;
    // Bones and constraints that are active only while this skin is in use.
    std::vector<spBoneData*> bones;
    std::vector<spIkConstraintData*> ikConstraints;
    std::vector<spTransformConstraintData*> transformConstraints;
    std::vector<spPathConstraintData*> pathConstraints;
};
spSkin* spSkin_create(const char* name);
void spSkin_dispose(spSkin* skin);
// Puts the attachment in the skin, taking a reference; a previous entry is released.
void spSkin_setAttachment(spSkin* skin, int slotIndex, const char* name, spAttachment* attachment);
spAttachment* spSkin_getAttachment(const spSkin* skin, int slotIndex, const char* name);
// Adds every attachment, bone and constraint of other (references shared).
void spSkin_addSkin(spSkin* skin, const spSkin* other);

struct spEventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    bool hasString = false;
    std::string audioPath;
    float volume = 1, balance = 0;
};

struct spEvent {
    spEventData* data = nullptr;
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    bool hasString = false;
    float volume = 1, balance = 0;
};

struct spTimeline;

struct spAnimation {
    std::string name;
    float duration = 0;
    std::vector<spTimeline*> timelines;  // owned
    bool hasTimelineList = true;
};
spAnimation* spAnimation_create(const char* name, float duration);
void spAnimation_dispose(spAnimation* animation);

// ---- constraints ----

struct spIkConstraintData {
    std::string name;
    int order = 0;
    bool skinRequired = false;
    std::vector<spBoneData*> bones;  // one or two (parent, then child)
    spBoneData* target = nullptr;
    int bendDirection = 1;
    bool compress = false, stretch = false, uniform = false;
    float mix = 1, softness = 0;
};

struct spTransformConstraintData {
    std::string name;
    int order = 0;
    bool skinRequired = false;
    std::vector<spBoneData*> bones;
    spBoneData* target = nullptr;
    float mixRotate = 1, mixX = 1, mixY = 1, mixScaleX = 1, mixScaleY = 1, mixShearY = 1;
    float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
    bool relative = false, local = false;
};

enum spPositionMode { SP_POSITION_MODE_FIXED, SP_POSITION_MODE_PERCENT };
enum spSpacingMode { SP_SPACING_MODE_LENGTH, SP_SPACING_MODE_FIXED, SP_SPACING_MODE_PERCENT, SP_SPACING_MODE_PROPORTIONAL };
enum spRotateMode { SP_ROTATE_MODE_TANGENT, SP_ROTATE_MODE_CHAIN, SP_ROTATE_MODE_CHAIN_SCALE };

struct spPathConstraintData {
    std::string name;
    int order = 0;
    bool skinRequired = false;
    std::vector<spBoneData*> bones;
    spSlotData* target = nullptr;  // the slot whose path attachment the bones follow
    spPositionMode positionMode = SP_POSITION_MODE_PERCENT;
    spSpacingMode spacingMode = SP_SPACING_MODE_LENGTH;
    spRotateMode rotateMode = SP_ROTATE_MODE_TANGENT;
    float offsetRotation = 0, position = 0, spacing = 0, mixRotate = 1, mixX = 1, mixY = 1;
};

struct spSkeletonData {
    std::string name, version, hash;
    float x = 0, y = 0, width = 0, height = 0;
    std::vector<spBoneData*> bones;
    std::vector<spSlotData*> slots;
    std::vector<spSkin*> skins;
    spSkin* defaultSkin = nullptr;  // one of skins
    std::vector<spEventData*> events;
    std::vector<spAnimation*> animations;
    std::vector<spIkConstraintData*> ikConstraints;  // owned, each kind in file order
    std::vector<spTransformConstraintData*> transformConstraints;
    std::vector<spPathConstraintData*> pathConstraints;
};
void spSkeletonData_dispose(spSkeletonData* data);
spBoneData* spSkeletonData_findBone(const spSkeletonData* data, const char* name);
spSlotData* spSkeletonData_findSlot(const spSkeletonData* data, const char* name);
int spSkeletonData_findSlotIndex(const spSkeletonData* data, const char* name);
spSkin* spSkeletonData_findSkin(const spSkeletonData* data, const char* name);
spEventData* spSkeletonData_findEvent(const spSkeletonData* data, const char* name);
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name);
spIkConstraintData* spSkeletonData_findIkConstraint(const spSkeletonData* data, const char* name);
spTransformConstraintData* spSkeletonData_findTransformConstraint(const spSkeletonData* data, const char* name);
spPathConstraintData* spSkeletonData_findPathConstraint(const spSkeletonData* data, const char* name);

// ---- attachment loaders and the JSON reader ----

struct spAttachmentLoader {
    virtual ~spAttachmentLoader() = default;
    // A new attachment of the type, or null (error set) when it cannot be made.
    virtual spAttachment* createAttachment(spSkin* skin, spAttachmentType type, const char* name,
                                           const char* path) = 0;
    std::string error;
};
// Finds each region and mesh's image in the atlas by its path.
struct spAtlasAttachmentLoader : spAttachmentLoader {
    explicit spAtlasAttachmentLoader(spAtlas* a) : atlas(a) {}
    spAttachment* createAttachment(spSkin* skin, spAttachmentType type, const char* name, const char* path) override;
    spAtlas* atlas;
};
spAtlasAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas);
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* loader, spSkin* skin, spAttachmentType type,
                                                  const char* name, const char* path);
void spAttachmentLoader_dispose(spAttachmentLoader* loader);

struct spSkeletonJson {
    spAttachmentLoader* attachmentLoader = nullptr;  // owned
    float scale = 1;
    std::string error;
};
spSkeletonJson* spSkeletonJson_create(spAtlas* atlas);
void spSkeletonJson_dispose(spSkeletonJson* json);
// Null with json->error set when the text is not a skeleton the kit can read.
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* json, const char* text);
// The same on a text of a given length (need not end in a NUL).
spSkeletonData* spSkeletonJson_readSkeletonDataLength(spSkeletonJson* json, const char* text, size_t length);

// ---- skeleton ----

struct spSkeleton;

struct spBone {
    spBoneData* data = nullptr;
    spSkeleton* skeleton = nullptr;
    spBone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    bool active = true;
    bool sorted = false;
    std::vector<spBone*> children;
};
// The y-down flag: world y grows downwards when set (screen coordinates).
void spBone_setYDown(int yDown);
int spBone_isYDown();
void spBone_setToSetupPose(spBone* bone);
// World transform from the bone's local pose values.
void spBone_updateWorldTransform(spBone* bone);
// World transform from the given local values, which become the applied ones.
void spBone_updateWorldTransformWith(spBone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                     float shearX, float shearY);
// The applied local values that give the bone's world transform (after a
// constraint moved it), so later constraints see the constrained pose.
void spBone_updateAppliedTransform(spBone* bone);
float spBone_getWorldRotationX(const spBone* bone);
float spBone_getWorldRotationY(const spBone* bone);
float spBone_getWorldScaleX(const spBone* bone);
float spBone_getWorldScaleY(const spBone* bone);
void spBone_worldToLocal(const spBone* bone, float worldX, float worldY, float* localX, float* localY);
void spBone_localToWorld(const spBone* bone, float localX, float localY, float* worldX, float* worldY);

struct spSlot {
    spSlotData* data = nullptr;
    spBone* bone = nullptr;
    spColor color;
    spColor darkColor;
    bool hasDarkColor = false;
    spAttachment* attachment = nullptr;  // not owned
    float attachmentTime = 0;
    std::vector<float> deform;
};
void spSlot_setAttachment(spSlot* slot, spAttachment* attachment);
void spSlot_setToSetupPose(spSlot* slot);

struct spIkConstraint {
    spIkConstraintData* data = nullptr;
    std::vector<spBone*> bones;
    spBone* target = nullptr;
    int bendDirection = 1;
    bool compress = false, stretch = false, active = false;
    float mix = 1, softness = 0;
};
// Turns one bone (rotation, and with compress or stretch its x scale) to point at the target.
void spIkConstraint_apply1(spBone* bone, float targetX, float targetY, int compress, int stretch, int uniform,
                           float alpha);
// Bends a parent and child bone so the child's tip reaches the target.
void spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY, int bendDirection,
                           int stretch, int uniform, float softness, float alpha);
void spIkConstraint_update(spIkConstraint* self);

struct spTransformConstraint {
    spTransformConstraintData* data = nullptr;
    std::vector<spBone*> bones;
    spBone* target = nullptr;
    float mixRotate = 1, mixX = 1, mixY = 1, mixScaleX = 1, mixScaleY = 1, mixShearY = 1;
    bool active = false;
};
void spTransformConstraint_update(spTransformConstraint* self);

struct spPathConstraint {
    spPathConstraintData* data = nullptr;
    std::vector<spBone*> bones;
    spSlot* target = nullptr;
    float position = 0, spacing = 0, mixRotate = 1, mixX = 1, mixY = 1;
    bool active = false;
    // Scratch of the update: spaces, positions (x, y, angle), world points, lengths.
    std::vector<float> spaces, positions, world, curves, lengths;
    float segments[10] = {};
};
void spPathConstraint_update(spPathConstraint* self);
// Positions (x, y, tangent angle) of spacesCount points along the path from
// the constraint's spaces; returns positions.data().
float* spPathConstraint_computeWorldPositions(spPathConstraint* self, spPathAttachment* path, int spacesCount,
                                              int tangents);

enum spUpdateType { SP_UPDATE_BONE, SP_UPDATE_IK_CONSTRAINT, SP_UPDATE_PATH_CONSTRAINT, SP_UPDATE_TRANSFORM_CONSTRAINT };
struct spUpdate {
    spUpdateType type;
    void* object;
};

struct spSkeleton {
    spSkeletonData* data = nullptr;
    std::vector<spBone*> bones;  // owned, in data order (parents first)
    std::vector<spSlot*> slots;  // owned, in data order
    std::vector<spSlot*> drawOrder;
    std::vector<spIkConstraint*> ikConstraints;  // owned, in data order
    std::vector<spTransformConstraint*> transformConstraints;
    std::vector<spPathConstraint*> pathConstraints;
    // Bones and constraints in the order they are updated: each constraint
    // after what it reads, and the bones below a constrained bone after it.
    std::vector<spUpdate> updateCache;
    spSkin* skin = nullptr;  // not owned
    spColor color;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, time = 0;
};
spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* skeleton);
// Rebuilds the update order (after a skin change: skin bones and constraints come and go).
void spSkeleton_updateCache(spSkeleton* skeleton);
// Poses every active bone and applies the constraints, in the update order.
void spSkeleton_updateWorldTransform(spSkeleton* skeleton);
void spSkeleton_setToSetupPose(spSkeleton* skeleton);
// Bones and constraints back to their setup values.
void spSkeleton_setBonesToSetupPose(spSkeleton* skeleton);
void spSkeleton_setSlotsToSetupPose(spSkeleton* skeleton);
spBone* spSkeleton_findBone(const spSkeleton* skeleton, const char* name);
spSlot* spSkeleton_findSlot(const spSkeleton* skeleton, const char* name);
int spSkeleton_findSlotIndex(const spSkeleton* skeleton, const char* name);
spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* skeleton, const char* name);
spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* skeleton, const char* name);
spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* skeleton, const char* name);
// Switches skins; slots whose attachment came from the old skin take the new
// skin's attachment of the same name (with no old skin, each slot's setup attachment).
void spSkeleton_setSkin(spSkeleton* skeleton, spSkin* skin);
// False when the data has no skin of that name (null: no skin).
int spSkeleton_setSkinByName(spSkeleton* skeleton, const char* name);
// The skeleton's skin first, then the data's default skin.
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* skeleton, int slotIndex, const char* name);
spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* skeleton, const char* slot, const char* name);
void spSkeleton_update(spSkeleton* skeleton, float delta);

// ---- timelines and animations ----

enum spMixBlend { SP_MIX_BLEND_SETUP, SP_MIX_BLEND_FIRST, SP_MIX_BLEND_REPLACE, SP_MIX_BLEND_ADD };
enum spMixDirection { SP_MIX_DIRECTION_IN, SP_MIX_DIRECTION_OUT };

enum spTimelineType {
    SP_TIMELINE_ROTATE,
    SP_TIMELINE_TRANSLATE,
    SP_TIMELINE_TRANSLATEX,
    SP_TIMELINE_TRANSLATEY,
    SP_TIMELINE_SCALE,
    SP_TIMELINE_SCALEX,
    SP_TIMELINE_SCALEY,
    SP_TIMELINE_SHEAR,
    SP_TIMELINE_SHEARX,
    SP_TIMELINE_SHEARY,
    SP_TIMELINE_RGBA,
    SP_TIMELINE_RGB,
    SP_TIMELINE_ALPHA,
    SP_TIMELINE_RGBA2,
    SP_TIMELINE_RGB2,
    SP_TIMELINE_ATTACHMENT,
    SP_TIMELINE_DRAWORDER,
    SP_TIMELINE_EVENT,
    SP_TIMELINE_DEFORM,
    SP_TIMELINE_IKCONSTRAINT,         // mix, softness (+ bend, compress, stretch stepped)
    SP_TIMELINE_TRANSFORMCONSTRAINT,  // mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY
    SP_TIMELINE_PATHCONSTRAINTPOSITION,
    SP_TIMELINE_PATHCONSTRAINTSPACING,
    SP_TIMELINE_PATHCONSTRAINTMIX  // mixRotate, mixX, mixY
};

// Curve kinds of a key (to the next key).
enum : uint8_t { SP_CURVE_LINEAR = 0, SP_CURVE_STEPPED = 1, SP_CURVE_BEZIER = 2 };

struct spTimeline {
    virtual ~spTimeline() = default;
    spTimelineType type = SP_TIMELINE_ROTATE;
    int index = 0;  // bone, slot or constraint index
    // Applies the pose at time. blend SETUP/FIRST: value = setup + (key - setup) x alpha
    // (the property is first put back to setup); REPLACE: current + (key - current) x alpha;
    // ADD: current + (key - setup) x alpha. Events between lastTime and time are appended.
    virtual void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<spEvent*>* events, float alpha,
                       spMixBlend blend, spMixDirection direction) = 0;
    // Puts the property the timeline keys back to its setup value.
    virtual void setToSetup(spSkeleton* skeleton) = 0;
};

// Keys of n values each with their curves to the next key.
struct spCurveTimeline : spTimeline {
    int valueCount = 1;
    std::vector<float> times;
    std::vector<float> values;    // valueCount per key
    std::vector<uint8_t> curves;  // kind per key
    std::vector<float> beziers;   // 4 x valueCount per key: cx1, cy1, cx2, cy2
    // The value v of the curve at time (time within the keys' range is interpolated).
    float valueAt(float time, int v) const;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<spEvent*>* events, float alpha,
               spMixBlend blend, spMixDirection direction) override;
    void setToSetup(spSkeleton* skeleton) override;
};

// Stepped flags of IK keys: bend direction, compress and stretch.
struct spIkConstraintTimeline : spCurveTimeline {
    std::vector<int> bendDirections;
    std::vector<uint8_t> compress, stretch;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<spEvent*>* events, float alpha,
               spMixBlend blend, spMixDirection direction) override;
    void setToSetup(spSkeleton* skeleton) override;
};

// Vertex keys of one attachment in one slot: each key holds the whole
// deform (spVertexAttachment_deformLength floats): positions for an
// unweighted attachment, offsets for a weighted one. Keys interpolate by
// their curve's 0..1 progress.
struct spDeformTimeline : spTimeline {
    spVertexAttachment* attachment = nullptr;  // not owned
    std::vector<float> times;
    std::vector<std::vector<float>> frames;
    std::vector<uint8_t> curves;
    std::vector<float> beziers;  // 4 per key: cx1, cy1, cx2, cy2 (cy in 0..1)
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<spEvent*>* events, float alpha,
               spMixBlend blend, spMixDirection direction) override;
    void setToSetup(spSkeleton* skeleton) override;
};

struct spAttachmentTimeline : spTimeline {
    std::vector<float> times;
    std::vector<std::string> names;
    std::vector<uint8_t> hasName;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<spEvent*>* events, float alpha,
               spMixBlend blend, spMixDirection direction) override;
    void setToSetup(spSkeleton* skeleton) override;
};

struct spDrawOrderTimeline : spTimeline {
    std::vector<float> times;
    std::vector<std::vector<int>> orders;  // empty: the setup order
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<spEvent*>* events, float alpha,
               spMixBlend blend, spMixDirection direction) override;
    void setToSetup(spSkeleton* skeleton) override;
};

struct spEventTimeline : spTimeline {
    std::vector<spEvent*> events;  // owned, by time
    ~spEventTimeline() override;
    void apply(spSkeleton* skeleton, float lastTime, float time, std::vector<spEvent*>* events, float alpha,
               spMixBlend blend, spMixDirection direction) override;
    void setToSetup(spSkeleton*) override {}
};

// Solves the cubic bezier from (0,0) through (x1,y1), (x2,y2) to (1,1) for x;
// the curve's y there. Used by the bezier keys (in their normalised form).
float spCurve_bezierY(float x1, float y1, float x2, float y2, float x);

// Applies the animation at time (looping wraps time and the events' last time).
void spAnimation_apply(const spAnimation* animation, spSkeleton* skeleton, float lastTime, float time, int loop,
                       std::vector<spEvent*>* events, float alpha, spMixBlend blend, spMixDirection direction);

// ---- animation state ----

struct spAnimationStateData {
    spSkeletonData* skeletonData = nullptr;
    float defaultMix = 0;
    std::map<std::pair<const spAnimation*, const spAnimation*>, float> mixes;
};
spAnimationStateData* spAnimationStateData_create(spSkeletonData* data);
void spAnimationStateData_dispose(spAnimationStateData* self);
void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* from, const char* to, float duration);
void spAnimationStateData_setMix(spAnimationStateData* self, const spAnimation* from, const spAnimation* to,
                                 float duration);
float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to);

enum spEventType {
    SP_ANIMATION_START,
    SP_ANIMATION_INTERRUPT,
    SP_ANIMATION_END,
    SP_ANIMATION_COMPLETE,
    SP_ANIMATION_DISPOSE,
    SP_ANIMATION_EVENT
};

struct spTrackEntry {
    spAnimation* animation = nullptr;
    int trackIndex = 0;
    int loop = 0;
    float delay = 0, trackTime = 0, trackLast = -1, nextTrackLast = -1, trackEnd = 0;
    float animationStart = 0, animationEnd = 0, animationLast = -1, nextAnimationLast = -1;
    float timeScale = 1, alpha = 1, mixTime = 0, mixDuration = 0;
    spTrackEntry* mixingFrom = nullptr;  // owned
    spTrackEntry* mixingTo = nullptr;
};
// The entry's animation time: wrapped when it loops, else held at the end.
float spTrackEntry_getAnimationTime(const spTrackEntry* entry);

struct spAnimationState;
using spAnimationStateListener = void (*)(spAnimationState* state, spEventType type, spTrackEntry* entry,
                                          spEvent* event);

struct spAnimationState {
    spAnimationStateData* data = nullptr;
    std::vector<spTrackEntry*> tracks;  // owned; null for an empty track
    spAnimationStateListener listener = nullptr;
    void* rendererObject = nullptr;  // the owner
    float timeScale = 1;
    std::vector<spEvent*> scratchEvents;
    // Entries replaced or mixed out whose keyed properties go back to setup at the next apply.
    std::vector<spTimeline*> pendingSetup;
};
spAnimationState* spAnimationState_create(spAnimationStateData* data);
void spAnimationState_dispose(spAnimationState* self);
void spAnimationState_update(spAnimationState* self, float delta);
int spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton);
void spAnimationState_clearTrack(spAnimationState* self, int trackIndex);
void spAnimationState_clearTracks(spAnimationState* self);
spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop);
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* name,
                                                  int loop);
spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration);
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex);

// ---- bounds ----

struct spPolygon {
    std::vector<float> vertices;  // x, y pairs
    int count = 0;                // floats in use
};

struct spSkeletonBounds {
    std::vector<spBoundingBoxAttachment*> boundingBoxes;
    std::vector<spPolygon> polygons;
    int count = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};
spSkeletonBounds* spSkeletonBounds_create();
void spSkeletonBounds_dispose(spSkeletonBounds* self);
// Collects the world polygons of the slots' bounding-box attachments (and, with updateAabb, their box).
void spSkeletonBounds_update(spSkeletonBounds* self, spSkeleton* skeleton, int updateAabb);
int spSkeletonBounds_polygonContainsPoint(const spPolygon* polygon, float x, float y);
// The first bounding box whose polygon holds the point, or null.
spBoundingBoxAttachment* spSkeletonBounds_containsPoint(const spSkeletonBounds* self, float x, float y);
int spPolygon_intersectsSegment(const spPolygon* polygon, float x1, float y1, float x2, float y2);
spBoundingBoxAttachment* spSkeletonBounds_intersectsSegment(const spSkeletonBounds* self, float x1, float y1,
                                                            float x2, float y2);

// ---- clipping ----

// Clips triangles to the polygon of a clipping attachment from its slot until
// the attachment's end slot (or the end of the skeleton). The polygon may be
// concave: it is cut into triangles, and every input triangle is clipped
// against each of them.
struct spSkeletonClipping {
    spClippingAttachment* clipAttachment = nullptr;
    std::vector<float> clippingPolygon;                // world x, y pairs
    std::vector<std::vector<float>> clippingPolygons;  // convex pieces, counter-clockwise
    std::vector<float> clippedVertices, clippedUVs;
    std::vector<unsigned short> clippedTriangles;
};
spSkeletonClipping* spSkeletonClipping_create();
void spSkeletonClipping_dispose(spSkeletonClipping* self);
// Starts clipping to the attachment's polygon on the slot's bone; the number of
// convex pieces (0 when already clipping or the polygon has no area).
int spSkeletonClipping_clipStart(spSkeletonClipping* self, spSlot* slot, spClippingAttachment* clip);
// Ends clipping when the slot is the clipping attachment's end slot.
void spSkeletonClipping_clipEnd(spSkeletonClipping* self, spSlot* slot);
// Ends clipping whatever the slot.
void spSkeletonClipping_clipEnd2(spSkeletonClipping* self);
int spSkeletonClipping_isClipping(const spSkeletonClipping* self);
// Clips the indexed triangles (positions and texture coordinates at the stride,
// in floats) into clippedVertices, clippedUVs and clippedTriangles.
void spSkeletonClipping_clipTriangles(spSkeletonClipping* self, const float* vertices, int verticesLength,
                                      const unsigned short* triangles, int trianglesLength, const float* uvs,
                                      int stride);
