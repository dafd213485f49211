/*
 * Binds particle code to the room, layer, sprite, texture and batching code through function
 * pointers in g_particleHooks, and handles the layer elements that carry particle systems. Calls
 * through the table name layers, elements and systems by integer id, with -1 for failure, and pass
 * images and textures as untyped pointers that are cast back here. An element may name a system
 * asset: instantiation turns that into a live system id, which drawing then looks up again on each
 * call. Batched vertices are flushed before a blend mode, a differing render state or the world
 * matrix is set.
 */
#include "graphics/room/Particle_Elements.h"

#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/textures/TexturedQuad.h"
#include "particles/Particle_Main.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// For an element that could not be added to a layer: the record returns to the pool, and the -1
// lets the add functions pass the failure on in one expression.
int32_t GiveBack(CLayerParticleElement* e) {
    LayerPool_GiveElement(e);
    return -1;
}

int32_t AddAtDepth(CRoom* room, int32_t depth, int32_t system) {
    CLayerParticleElement* e = Layer_NewParticleElement();
    if (e == nullptr) return -1;
    // Bound before the element is added, so it is never on a layer without its system id.
    e->system = system;
    const int32_t id = Layer_AddElementAtDepth(room, depth, e, true, true);
    return id == -1 ? GiveBack(e) : id;
}

int32_t AddToLayer(CRoom* room, int32_t layerId, int32_t system) {
    CLayer* layer = Layer_FindById(room, layerId);
    // The layer is resolved before a record is taken, so an unknown id leaves nothing to give
    // back.
    if (layer == nullptr) return -1;
    CLayerParticleElement* e = Layer_NewParticleElement();
    if (e == nullptr) return -1;
    e->system = system;
    const int32_t id = Layer_AddElement(room, layer, e, true);
    return id == -1 ? GiveBack(e) : id;
}

void DeleteElement(CRoom* room, int32_t elementId, bool deleteEmptyDynamic) {
    Layer_DeleteElement(room, elementId, deleteEmptyDynamic, false);
}

void Describe(const CLayer* layer, ParticleLayerInfo* out) {
    out->id = layer->id;
    out->depth = layer->depth;
    out->dynamic = layer->dynamic;
    out->name = layer->name;
}

// Writes out only on success; after false the caller's record is unchanged.
bool ElementLayer(CRoom* room, int32_t elementId, ParticleLayerInfo* out) {
    CLayer* layer = nullptr;
    CLayerElement* e = Layer_FindElement(room, elementId, &layer);
    if (e == nullptr || layer == nullptr) return false;
    Describe(layer, out);
    return true;
}

bool FindLayer(CRoom* room, int32_t layerId, ParticleLayerInfo* out) {
    CLayer* layer = Layer_FindById(room, layerId);
    if (layer == nullptr) return false;
    Describe(layer, out);
    return true;
}

// The depth counts only when the layer has to be created; a layer already bearing the name is
// returned at whatever depth it has.
int32_t LayerByName(CRoom* room, const char* name, int32_t depth) {
    CLayer* layer = Layer_FindByName(room, name);
    if (layer == nullptr) layer = Layer_Create(room, depth, name);
    return layer != nullptr ? layer->id : -1;
}

void DrawSprite(int32_t sprite, int32_t subimage, float x, float y, float xs, float ys, float degrees, uint32_t colour,
                float alpha) {
    if (CSprite* s = Sprite_Get(sprite))
        s->Draw(static_cast<float>(subimage), x, y, xs, ys, degrees, colour, alpha);
}

// The page travels through the hook table as an untyped pointer, and DrawImage casts it back, so
// only a pointer obtained here may be passed there. Null when no image has the name.
void* FindImage(const char* name) {
    EmbeddedImage* image = EmbeddedImage_Find(name, true);
    return image != nullptr ? const_cast<TexturePageEntry*>(image->page) : nullptr;
}

void DrawImage(void* page, float x, float y, float xs, float ys, float radians, uint32_t colour, float alpha) {
    GR_TexturePage_Draw(static_cast<TexturePageEntry*>(page), 32.0f, 32.0f, x, y, xs, ys, radians, colour, alpha);
}

void* MakeTexture(int n) { return BuiltinImage_Decode(n); }
void FreeTexture(void* texture) { GR_Texture_Free(static_cast<GRTexture*>(texture)); }

void* AllocVerts(void* texture, int n) {
    return VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, static_cast<GRTexture*>(texture), 24, n);
}

uint32_t GetState(int state) { return RenderStateManager::GetRenderState(state); }

// The batch drawn so far keeps the states it was written with.
void SetState(int state, uint32_t value) {
    // Flushing must come before the change. Setting a value already in force skips the flush, so
    // repeated sets do not split the batch.
    if (RenderStateManager::GetRenderState(state) != value) VertexBuilder_Flush();
    RenderStateManager::SetRenderState(state, value);
}

// Unlike SetState there is no comparison with the current mode, so each call ends the batch, even
// when the mode stays the same.
void SetBlendMode(int mode) {
    VertexBuilder_Flush();
    GR_SetBlendMode(mode);
}

}  // namespace

void Particles_InstallHooks() {
    ParticleHooks& h = g_particleHooks;
    h.layerModel = Run_GetGameSpeedMode;
    h.currentRoom = Room_GetCurrent;
    h.targetRoom = Layer_GetTargetRoom;
    // This hook and roomSize dereference the room unchecked, so callers must pass a non-null one.
    h.roomSpeed = [](CRoom* room) { return static_cast<double>(room->speed); };
    h.roomSize = [](CRoom* room, float* w, float* hgt) {
        *w = static_cast<float>(room->width);
        *hgt = static_cast<float>(room->height);
        return true;
    };
    h.measuredFps = [] { return static_cast<double>(Run_GetMeasuredFps()); };
    h.addElementAtDepth = AddAtDepth;
    h.addElementToLayer = AddToLayer;
    h.deleteElement = DeleteElement;
    h.elementLayer = ElementLayer;
    h.findLayer = FindLayer;
    h.layerByName = LayerByName;
    h.spriteExists = Sprite_Exists;
    h.spriteFrames = Sprite_GetFrameCount;
    h.drawSprite = DrawSprite;
    h.findImage = FindImage;
    h.drawImage = DrawImage;
    h.makeBuiltinTexture = MakeTexture;
    h.freeTexture = FreeTexture;
    h.allocVerts = AllocVerts;
    h.drawDepth = GR_GetDrawDepth;
    h.getRenderState = GetState;
    h.setRenderState = SetState;
    h.setBlendMode = SetBlendMode;
}

void ParticleElement_Instantiate(CRoom* room, CLayerParticleElement* element) {
    (void)room;
    // An element whose system still exists keeps it, so a repeated call does not create a second
    // system.
    if (element->systemAsset == -1 || ParticleSystem_Exists(element->system)) return;
    element->system = ParticleSystem_CreateFromAsset(element->systemAsset, -1, false, element->id);
}

void ParticleElement_Draw(CLayer* layer, CLayerParticleElement* element) {
    const CParticleSystem* s = ParticleSystem_Get(element->system);
    if (s == nullptr || !s->automaticDraw) return;
    // A layer at (0, 0), or no layer, takes the direct path and avoids both flushes and the matrix
    // changes.
    const bool offset = layer != nullptr && (layer->x != 0.0f || layer->y != 0.0f);
    if (!offset) {
        ParticleSystem_Draw(element->system, element->blend, element->alpha);
        return;
    }
    // The layer's offset as the world transform around the draw.
    float saved[16], moved[16];
    GR_GetMatrix(eMatrix_World, saved);
    for (int i = 0; i < 16; ++i) moved[i] = saved[i];
    // The offset passes through the first two rows of the saved matrix, so it follows any scale or
    // rotation already there. With saved[0] = 2, saved[4] = 0, saved[12] = 5 and layer x = 10,
    // moved[12] becomes 5 + 10 * 2 = 25.
    moved[12] += layer->x * saved[0] + layer->y * saved[4];
    moved[13] += layer->x * saved[1] + layer->y * saved[5];
    moved[14] += layer->x * saved[2] + layer->y * saved[6];
    // Vertices batched earlier must be submitted under the old matrix.
    VertexBuilder_Flush();
    GR_SetMatrix(eMatrix_World, moved);
    ParticleSystem_Draw(element->system, element->blend, element->alpha);
    // The particles must go out while the moved matrix is set; restoring first would draw those
    // still batched without the layer's offset.
    VertexBuilder_Flush();
    GR_SetMatrix(eMatrix_World, saved);
}
