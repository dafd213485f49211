// Fills in what the skeleton layer (skeleton/) reaches of the layers above it
// through hooks: game files, page textures, sprite-load requests, instances
// and their events, the animation rate, ds_maps and ds_lists, and sprite
// frames used as attachments. The runtime library's link interface names this
// file's marker, so every program that links the library has the hooks set
// before main.
#include <cstring>
#include <vector>

#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/Convert.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "functions/Function/Function_DrawSprite.h"
#include "functions/Function/Function_Shapes.h"
#include "graphics/DrawState.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/SkeletonLoad.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "script/Variable_BuiltIn.h"
#include "data/io/GameHeader.h"
#include "skeleton/Skeleton_Hooks.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Current.h"

namespace {

// Existence is tested first, so a missing file gives null and leaves size untouched.
// ReadGameFolder does the same for the bundle, and the choice between the two places is left to
// the caller.
uint8_t* ReadSaveArea(const char* name, size_t* size) {
    if (!File_ExistsInSaveArea(name)) return nullptr;
    return File_LoadFromSaveArea(name, size);
}

uint8_t* ReadGameFolder(const char* name, size_t* size) {
    if (!File_ExistsInBundle(name)) return nullptr;
    return File_LoadFromBundle(name, size);
}

// Decodes an image and turns it into a texture, returning its index or -1. The two unnamed
// parameters are ignored, and width and height receive the decoded size only on success.
int32_t TextureFromImageFile(const uint8_t* data, size_t size, int, int, int* width, int* height) {
    int w = 0, h = 0;
    void* pixels = Skeleton_DecodePageImage(data, size, &w, &h);
    if (pixels == nullptr) return -1;
    // The texture takes the decoded size: a page whose declared size differs
    // from its image would otherwise read the pixels with the wrong stride.
    const int texture = Texture_CreateFromMemory(w, h, pixels, w * h * 4);
    // Freed before the result is checked, so the failure path does not leak. At 4 bytes a pixel, a
    // 256 by 128 page takes 131072 bytes.
    MemFree(pixels);
    if (texture < 0) return -1;
    *width = w;
    *height = h;
    return texture;
}

// The item must point to a TexturePageEntry; the cast does not check it.
int32_t ItemTexture(const void* item) { return static_cast<const TexturePageEntry*>(item)->texture; }

// Gives the animation rate. Without layerMode it is the room's speed, or 30 with no room, and the
// sprite plays no part. With layerMode, a sprite whose playbackSpeedType is not 1 supplies its own
// playbackSpeed; type 1 or a null sprite falls back to the game clock's rate.
double Rate(const void* sprite) {
    if (!g_GameDataFile.layerMode) return g_RoomCurrent != nullptr ? double(g_RoomCurrent->speed) : 30.0;
    const auto* s = static_cast<const CSprite*>(sprite);
    if (s != nullptr && s->playbackSpeedType != 1) return s->playbackSpeed;
    return g_GameSpeedClock.GetFPS();
}

// The index is looked up on each call, so a changed sprite_index takes effect at once. Rate,
// SpriteFrame and SpriteMaskOf accept a null sprite, but MaskPixel does not.
const void* InstanceSprite(void* instance) { return Sprite_Get(static_cast<CInstance*>(instance)->sprite_index); }

double ImageSpeed(void* instance) { return static_cast<CInstance*>(instance)->image_speed; }

// The instance acts as both self and other in the event.
void PerformOther(void* instance, int subtype) {
    auto* inst = static_cast<CInstance*>(instance);
    Event_Perform(inst, inst, 7, subtype);
}

void* CurrentInstance() { return Draw_SkeletonInstance; }

// Copied field by field because the skeleton layer has a pair type of its own. The order key,
// real, text must fit the members of DsMapPair. A count of 0 passes no pairs.
int32_t MapFromPairs(const SkeletonMapPair* pairs, int count) {
    std::vector<DsMapPair> copy;
    for (int i = 0; i < count; ++i) copy.push_back({pairs[i].key, pairs[i].real, pairs[i].text});
    return DsMap_CreateFromPairs(copy.data(), count);
}

bool MapExists(int32_t map) { return DsMap_Get(map) != nullptr; }

void MapClear(int32_t map) {
    if (CDS_Map* m = DsMap_Get(map)) m->Clear();
}

// The key is a temporary string value and must be released after Set. The real in v holds nothing
// that needs releasing. A missing map is ignored.
void MapSetReal(int32_t map, const char* key, double value) {
    if (CDS_Map* m = DsMap_Get(map)) {
        RValue k{}, v(value);
        RValue_InitString(&k, key);
        m->Set(k, v, nullptr);
        RValue_Destroy(&k);
    }
}

// Like MapSetReal, but here the value is a string too, so both temporaries are released.
void MapSetText(int32_t map, const char* key, const char* value) {
    if (CDS_Map* m = DsMap_Get(map)) {
        RValue k{}, v{};
        RValue_InitString(&k, key);
        RValue_InitString(&v, value);
        m->Set(k, v, nullptr);
        RValue_Destroy(&k);
        RValue_Destroy(&v);
    }
}

// False means that the map or the key is missing, and out then keeps its old value.
bool MapGetReal(int32_t map, const char* key, double* out) {
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return false;
    RValue k{};
    RValue_InitString(&k, key);
    const CDS_MapEntry* e = m->Find(k);
    // The key can go before the entry is read, because the entry belongs to the map and not to the
    // key used to find it.
    RValue_Destroy(&k);
    if (e == nullptr) return false;
    *out = RValue_ToReal(&e->value);
    return true;
}

// The string value is a temporary, released once it has been added.
void ListAppendText(int32_t list, const char* text) {
    if (CDS_List* l = DsList_Get(list)) {
        RValue v{};
        RValue_InitString(&v, text);
        l->Add(v);
        RValue_Destroy(&v);
    }
}

void ListAppendReal(int32_t list, double value) {
    if (CDS_List* l = DsList_Get(list)) l->Add(RValue(value));
}

// False only for a null sprite. True may still come with just the name and origin filled in, when
// the sprite is no bitmap or has no usable frame. The frame fields are then left alone, so the
// caller should set frameCount beforehand to be able to tell.
bool SpriteFrame(const void* sprite, int frame, SkeletonSpriteFrame* out) {
    const auto* s = static_cast<const CSprite*>(sprite);
    if (s == nullptr) return false;
    out->spriteName = s->name != nullptr ? s->name : "";
    out->xOrigin = s->xoffset;
    out->yOrigin = s->yoffset;
    if (s->type != SPRITE_BITMAP || s->frames == nullptr || s->num_subimages <= 0) return true;
    const int n = s->num_subimages;
    // Wraps the frame in both directions, since % keeps the sign of its left operand. With n = 4,
    // frame 6 gives 2, and frame -1 gives -1, then 3 after adding 4, and stays 3.
    const TexturePageEntry* e = s->frames[((frame % n) + n) % n];
    if (e == nullptr) return true;
    const TextureEntry* t = Texture_GetEntry(e->texture);
    out->frameCount = n;
    out->texture = e->texture;
    out->x = e->x, out->y = e->y, out->w = e->w, out->h = e->h;
    out->xOffset = e->x_offset, out->yOffset = e->y_offset;
    out->originalWidth = e->original_width, out->originalHeight = e->original_height;
    // Without a texture entry the texel size is 0, while the rest of the frame data stays valid.
    out->texelWidth = t != nullptr ? t->recipWidth : 0.0f;
    out->texelHeight = t != nullptr ? t->recipHeight : 0.0f;
    return true;
}

// Mask 0 decides whether the sprite has masks at all; out is written only if it does.
bool SpriteMaskOf(const void* sprite, SkeletonSpriteMask* out) {
    const auto* s = static_cast<const CSprite*>(sprite);
    if (s == nullptr || s->GetMask(0) == nullptr) return false;
    out->width = s->width;
    out->height = s->height;
    out->xOrigin = s->xoffset;
    out->yOrigin = s->yoffset;
    out->frameCount = s->num_subimages;
    return true;
}

// The sprite must not be null here, which a true result from SpriteMaskOf assures. A frame without
// a mask reads as an unset pixel.
bool MaskPixel(const void* sprite, int frame, int x, int y) {
    const auto* s = static_cast<const CSprite*>(sprite);
    const uint8_t* mask = s->GetMask(frame);
    return mask != nullptr && s->MaskBitSet(x, y, mask);
}

CSkeletonInstance* InstanceState(void* instance) {
    return static_cast<CInstance*>(instance)->GetSkeletonAnimation();
}

// A negative texture index asks for untextured vertices and passes a null texture on. An index
// that cannot be resolved returns null instead, so callers must check the result before writing
// vertices.
void* AllocVerts(int primitive, int32_t texture, int n) {
    GRTexture* native = nullptr;
    if (texture >= 0) {
        native = Texture_GetNative(texture);
        if (native == nullptr) return nullptr;
    }
    return VertexBuilder_AllocVerts(primitive, native, 24, n);
}

// What the next draw uses: a selection not yet applied counts.
const void* UserShader() { return Shader_IsChanged() ? Shader_GetPending() : Shader_Current(); }

int ShaderUniform(const void* shader, const char* name) {
    return Shader_GetUniform(static_cast<const CShader*>(shader), name);
}

// The order is needed: vertices already batched must be drawn with the old uniform values, and a
// shader still waiting to be applied has to become current before its uniform is set.
void SetUniformF(int uniform, int count, const float* values) {
    VertexBuilder_Flush();
    if (Shader_IsChanged()) Shader_Apply();
    Shader_SetUniformFArray(uniform, count, values);
}

uint32_t GetState(int state) { return RenderStateManager::GetRenderState(state); }

// The batch drawn so far keeps the states it was written with.
void SetState(int state, uint32_t value) {
    // The old value must be compared before it is overwritten. Setting a state to the value it
    // already has causes no flush, so the batch can go on growing.
    if (RenderStateManager::GetRenderState(state) != value) VertexBuilder_Flush();
    RenderStateManager::SetRenderState(state, value);
}

uint32_t DrawColour() { return Draw_GetColour(); }

// Runs before main and only stores function pointers, so it does not depend on other modules being
// ready. The table itself must not be initialized dynamically, since that could happen afterwards
// and undo this.
bool Install() {
    SkeletonHooks& h = g_skeletonHooks;
    h.readSaveArea = ReadSaveArea;
    h.readGameFolder = ReadGameFolder;
    h.textureFromImageFile = TextureFromImageFile;
    h.freeTexture = Texture_Free;
    h.itemTexture = ItemTexture;
    h.startAsyncLoad = SkeletonLoad_Start;
    h.asyncPage = SkeletonLoad_AddPage;
    h.rate = Rate;
    h.instanceSprite = InstanceSprite;
    h.imageSpeed = ImageSpeed;
    h.performOther = PerformOther;
    h.currentInstance = CurrentInstance;
    // The map helpers above do not call DsMutex_Lock themselves; the lock is handed out so that
    // the skeleton layer can hold it across several steps.
    h.lockMaps = DsMutex_Lock;
    h.unlockMaps = DsMutex_Unlock;
    h.mapFromPairs = MapFromPairs;
    h.destroyMapAt = DS_DestroyMapAt;
    h.setEventData = BuiltinVar_SetEventData;
    h.getEventData = BuiltinVar_GetEventData;
    h.mapExists = MapExists;
    h.mapClear = MapClear;
    h.mapSetReal = MapSetReal;
    h.mapSetText = MapSetText;
    h.mapGetReal = MapGetReal;
    h.listAppendText = ListAppendText;
    h.listAppendReal = ListAppendReal;
    // A list that does not exist is ignored, as in the append hooks.
    h.listClear = [](int32_t list) {
        if (CDS_List* l = DsList_Get(list)) l->Clear();
    };
    h.spriteFrame = SpriteFrame;
    h.spriteMask = SpriteMaskOf;
    h.maskPixel = MaskPixel;
    h.instanceState = InstanceState;
    h.allocVerts = AllocVerts;
    h.flush = VertexBuilder_Flush;
    h.userShader = UserShader;
    h.shaderUniform = ShaderUniform;
    h.setUniformF = SetUniformF;
    h.getRenderState = GetState;
    h.setRenderState = SetState;
    h.blendModes = Draw_GetSkeletonBlendModes;
    h.drawDepth = GR_GetDrawDepth;
    h.drawColour = DrawColour;
    h.drawLine = Draw_Line;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_skeleton_hooks;
// The initializer runs Install, and the extern declaration above gives the const a name the linker
// can see.
const bool tw_skeleton_hooks = Install();
}
