#include "graphics/room/Layer_Draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/Code_Main.h"
#include "core/Convert.h"
#include "core/Method.h"
#include "graphics/DrawState.h"
#include "graphics/device/BatchVertex.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/effects/EffectInstance.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Particle_Elements.h"
#include "graphics/room/Sequence_Draw.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Camera.h"
#include "script/Error.h"
#include "script/Script_Main.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_SkeletonPose.h"
#include "world/Object_Class.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// Layer depth forcing (layer_force_draw_depth); main thread only.
bool g_depthForced = false;
float g_forcedDepth = 0.0f;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int kQuadVerts = 4;  // a batched quad's vertices
constexpr uint32_t kTexturedLayout = sizeof(TexturedVertex);
constexpr uint32_t kColourLayout = sizeof(ColourVertex);
// Visible, and neither removed, deactivated nor destroy-pending.
constexpr uint32_t kDrawableMask = INSTANCE_FLAG_REMOVED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_VISIBLE |
                                   INSTANCE_FLAG_DESTROY_PENDING;
// Both set: a sequence draws the instance.
constexpr uint32_t kSequenceDrawn = 0x800000u | INSTANCE_FLAG_CONSTRUCTED;

// trunc(v) limited to lo..hi; NaN gives lo.
int32_t TruncToRange(float v, int32_t lo, int32_t hi) {
    if (std::isnan(v)) return lo;
    const double t = std::trunc(static_cast<double>(v));
    if (t <= static_cast<double>(lo)) return lo;
    if (t >= static_cast<double>(hi)) return hi;
    return static_cast<int32_t>(t);
}

// The event globals a layer's hook or script runs under, restored afterwards.
class EventScope {
public:
    EventScope(int32_t object, int type, int subtype)
        : m_object(g_currentEventObject), m_type(g_currentEventType), m_number(g_currentEventNumber) {
        g_currentEventObject = object;
        g_currentEventType = type;
        g_currentEventNumber = subtype;
    }
    ~EventScope() {
        g_currentEventObject = m_object;
        g_currentEventType = m_type;
        g_currentEventNumber = m_number;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    int m_object, m_type, m_number;
};

// The layer-script instance stands on the layer while a script runs.
class ScriptInstanceOnLayer {
public:
    ScriptInstanceOnLayer(CInstance* instance, int32_t layerId) {
        instance->instanceFlags |= INSTANCE_FLAG_ON_LAYER;
        instance->layer = layerId;
    }
    ~ScriptInstanceOnLayer() {
        if (CInstance* instance = Layer_GetScriptInstance()) {
            instance->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
            instance->layer = -1;
        }
    }
    ScriptInstanceOnLayer(const ScriptInstanceOnLayer&) = delete;
    ScriptInstanceOnLayer& operator=(const ScriptInstanceOnLayer&) = delete;
};

// The instance being drawn, for sprite drawing, while its Draw event runs.
class InstanceBeingDrawn {
public:
    explicit InstanceBeingDrawn(CInstance* instance) { Draw_SkeletonInstance = instance; }
    ~InstanceBeingDrawn() { Draw_SkeletonInstance = nullptr; }
    InstanceBeingDrawn(const InstanceBeingDrawn&) = delete;
    InstanceBeingDrawn& operator=(const InstanceBeingDrawn&) = delete;
};

// A sprite's origin held at (0, 0) for one draw.
class OriginAtZero {
public:
    explicit OriginAtZero(CSprite* sprite) : m_sprite(sprite), m_x(sprite->xoffset), m_y(sprite->yoffset) {
        sprite->xoffset = 0;
        sprite->yoffset = 0;
    }
    ~OriginAtZero() {
        m_sprite->xoffset = m_x;
        m_sprite->yoffset = m_y;
    }
    OriginAtZero(const OriginAtZero&) = delete;
    OriginAtZero& operator=(const OriginAtZero&) = delete;

private:
    CSprite* m_sprite;
    int32_t m_x, m_y;
};

void ShaderReset() {
    VertexBuilder_Flush();
    Shader_SetPending(nullptr);
    if (Shader_IsChanged()) Shader_Apply();
}

// What a tileset draws with: the texture entry, and for the quad path the
// texture-coordinate steps of its grid.
struct TilesetTexture {
    TextureEntry* entry = nullptr;
    bool quadPath = false;
    float sepU = 0.0f, sepV = 0.0f, tileU = 0.0f, tileV = 0.0f, baseU = 0.0f, baseV = 0.0f;
};

// The entry of a texture index when it can be drawn now. A texture that is
// still loading (or stands in as the fallback) draws nothing this frame.
TextureEntry* ReadyEntry(int index) {
    if (!Texture_Prepare(index, false, false, false, true)) return nullptr;
    TextureEntry* e = Texture_Get(index, false, false, false, true);
    if (e == nullptr || e->texture == nullptr || e->borrowed) return nullptr;
    return e;
}

// False when the tileset cannot be drawn: no ready texture, or a grid the
// lookups cannot use (no tile size, no columns, no frames).
bool SetUpTileset(const CBackground* t, TilesetTexture* out) {
    if (t->tileWidth <= 0 || t->tileHeight <= 0 || t->tileColumns <= 0 || t->frameCount <= 0) return false;
    const float hsep = static_cast<float>(t->tileHorizontalSeparator);
    const float vsep = static_cast<float>(t->tileVerticalSeparator);
    const float tw = static_cast<float>(t->tileWidth), th = static_cast<float>(t->tileHeight);
    if (const TexturePageEntry* p = t->page) {
        if (p->original_width <= 0 || p->original_height <= 0) return false;
        out->entry = ReadyEntry(p->texture);
        if (out->entry == nullptr) return false;
        const float kx = static_cast<float>(p->w) / static_cast<float>(p->original_width);
        const float ky = static_cast<float>(p->h) / static_cast<float>(p->original_height);
        const bool uncropped = p->x_offset == 0 && p->y_offset == 0 && p->crop_width == p->original_width &&
                               p->crop_height == p->original_height;
        if (!uncropped) return true;
        const float tu = out->entry->recipWidth, tv = out->entry->recipHeight;
        out->quadPath = true;
        out->sepU = hsep * tu * kx;
        out->sepV = vsep * tv * ky;
        out->tileU = tw * tu * kx;
        out->tileV = th * tv * ky;
        out->baseU = static_cast<float>(p->x) * tu + out->sepU;
        out->baseV = static_cast<float>(p->y) * tv + out->sepV;
        return true;
    }
    if (t->textureId < 0 || t->width <= 0 || t->height <= 0) return false;
    out->entry = ReadyEntry(t->textureId);
    if (out->entry == nullptr) return false;
    const float w = static_cast<float>(t->width), h = static_cast<float>(t->height);
    out->quadPath = true;
    out->sepU = hsep / w;
    out->sepV = vsep / h;
    out->tileU = tw / w;
    out->tileV = th / h;
    out->baseU = out->sepU;
    out->baseV = out->sepV;
    return true;
}

// The tile number drawn for a tile index in an animation frame; 0 (nothing)
// also for an index or frame outside the tileset's table.
uint32_t TileNumber(const CBackground* t, uint32_t index, int32_t frame) {
    const int64_t n = t->GetTileFrame(static_cast<int>(index), frame);
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
}

// The four vertices of one batched tile quad: the cell's corners with the
// tile's texture corners, mirrored, flipped and turned as the cell value
// asks, in the order top-right, bottom-right, bottom-left, top-left, so that
// the batch's triangles (0, 1, 2) and (2, 3, 0) split the cell along its
// top-right to bottom-left diagonal.
void WriteTileQuad(TexturedVertex* v, const TilesetTexture& s, uint32_t columns, uint32_t tile, uint32_t cell,
                   float x0, float y0, float x1, float y1, float z, uint32_t colour) {
    const uint32_t c = tile % columns, r = tile / columns;
    const float uLeft = static_cast<float>(c) * (2.0f * s.sepU + s.tileU) + s.baseU;
    const float vTop = static_cast<float>(r) * (2.0f * s.sepV + s.tileV) + s.baseV;
    float left = uLeft, right = uLeft + s.tileU, top = vTop, bottom = vTop + s.tileV;
    if (cell & TileData_Mirror) std::swap(left, right);
    if (cell & TileData_Flip) std::swap(top, bottom);
    struct UV {
        float u, v;
    };
    UV tl{left, top}, tr{right, top}, bl{left, bottom}, br{right, bottom};
    if (cell & TileData_Rotate) {
        // A quarter turn clockwise on screen.
        tl = {left, bottom};
        tr = {left, top};
        bl = {right, bottom};
        br = {right, top};
    }
    v[0] = {tr.u, tr.v, colour, x1, y0, z};
    v[1] = {br.u, br.v, colour, x1, y1, z};
    v[2] = {bl.u, bl.v, colour, x0, y1, z};
    v[3] = {tl.u, tl.v, colour, x0, y0, z};
}

// One tile through the background's general draw (cropped pages): the
// tile's source rectangle in the image's own pixels (the page draw applies
// the crop and the page's scale itself), mirrored and flipped by negative
// scales and turned by -90 degrees, placed so that it covers the cell at (x, y).
void DrawTileGeneral(CBackground* t, uint32_t tile, uint32_t cell, float x, float y, uint32_t colour, float alpha) {
    const uint32_t columns = static_cast<uint32_t>(t->tileColumns);
    const float c = static_cast<float>(tile % columns), r = static_cast<float>(tile / columns);
    const float tw = static_cast<float>(t->tileWidth), th = static_cast<float>(t->tileHeight);
    const float hsep = static_cast<float>(t->tileHorizontalSeparator);
    const float vsep = static_cast<float>(t->tileVerticalSeparator);
    const float sx = (cell & TileData_Mirror) ? -1.0f : 1.0f;
    const float sy = (cell & TileData_Flip) ? -1.0f : 1.0f;
    const float left = c * (2.0f * hsep + tw) + hsep;
    const float top = r * (2.0f * vsep + th) + vsep;
    const bool rotate = (cell & TileData_Rotate) != 0;
    const float ox = rotate ? th / 2.0f * (1.0f + sy) : tw / 2.0f * (1.0f - sx);
    const float oy = rotate ? tw / 2.0f * (1.0f - sx) : th / 2.0f * (1.0f - sy);
    t->DrawGeneral(left, top, tw, th, x + ox, y + oy, sx, sy, rotate ? -90.0f : 0.0f, colour, colour, colour, colour,
                   alpha);
}

// The draw depth set to z for a draw through the general path, restored afterwards.
class DrawDepthAt {
public:
    explicit DrawDepthAt(float z) : m_saved(GR_GetDrawDepth()) {
        if (z != m_saved) GR_SetDrawDepth(z);
    }
    ~DrawDepthAt() {
        if (GR_GetDrawDepth() != m_saved) GR_SetDrawDepth(m_saved);
    }
    DrawDepthAt(const DrawDepthAt&) = delete;
    DrawDepthAt& operator=(const DrawDepthAt&) = delete;

private:
    float m_saved;
};

// The quad path of a tilemap: only the cells inside the bounds, written into
// reservations sized to the cells still to visit (at most 2730 quads each);
// what is left of the last reservation goes back to the batch.
void DrawTilemapQuads(const ViewBounds& bounds, CBackground* t, const TilesetTexture& s,
                      const CLayerTilemap* map, float X, float Y, float Z, uint32_t mask, int32_t frame) {
    const float tw = static_cast<float>(t->tileWidth), th = static_cast<float>(t->tileHeight);
    const float xi = static_cast<float>(Real_TruncInt32(X)), yi = static_cast<float>(Real_TruncInt32(Y));
    const int32_t firstColumn = TruncToRange((bounds.left - xi) / tw, 0, map->width);
    const int32_t endColumn = TruncToRange((bounds.right - xi + tw) / tw, 0, map->width);
    const int32_t firstRow = TruncToRange((bounds.top - yi) / th, 0, map->height);
    const int32_t endRow = TruncToRange((bounds.bottom - yi + th) / th, 0, map->height);
    if (firstRow >= endRow || firstColumn >= endColumn) return;
    int64_t remaining = static_cast<int64_t>(endRow - firstRow) * static_cast<int64_t>(endColumn - firstColumn);
    const uint32_t columns = static_cast<uint32_t>(t->tileColumns);
    GRTexture* texture = s.entry->texture;
    TexturedVertex* out = nullptr;
    int reserved = 0;  // quads reserved and not yet written
    for (int32_t row = firstRow; row < endRow; ++row) {
        const uint32_t* cells = map->cells + static_cast<size_t>(row) * static_cast<size_t>(map->width);
        for (int32_t column = firstColumn; column < endColumn; ++column) {
            const int64_t cellsLeft = remaining--;  // this cell included
            const uint32_t cell = cells[column] & mask;
            const uint32_t index = cell & TileData_IndexMask;
            if (index == 0) continue;
            const uint32_t tile = TileNumber(t, index, frame);
            if (tile == 0) continue;
            if (reserved == 0) {
                const int q = static_cast<int>(std::min<int64_t>(cellsLeft, LAYER_DRAW_MAX_QUADS));
                out = static_cast<TexturedVertex*>(VertexBuilder_AllocQuads(texture, kTexturedLayout, q));
                if (out == nullptr) return;
                reserved = q;
            }
            const float x0 = static_cast<float>(column) * tw + X, y0 = static_cast<float>(row) * th + Y;
            WriteTileQuad(out, s, columns, tile, cell, x0, y0, x0 + tw, y0 + th, Z, kWhite);
            out += kQuadVerts;
            --reserved;
        }
    }
    if (reserved > 0) VertexBuilder_ReturnVerts(reserved * kQuadVerts);
}

// The general path of a tilemap: every cell, tile by tile.
void DrawTilemapGeneral(CBackground* t, const CLayerTilemap* map, float X, float Y, float Z,
                        uint32_t mask, int32_t frame) {
    const float tw = static_cast<float>(t->tileWidth), th = static_cast<float>(t->tileHeight);
    DrawDepthAt depth(Z);
    for (int32_t row = 0; row < map->height; ++row)
        for (int32_t column = 0; column < map->width; ++column) {
            const uint32_t cell =
                map->cells[static_cast<size_t>(row) * static_cast<size_t>(map->width) + static_cast<size_t>(column)] &
                mask;
            const uint32_t index = cell & TileData_IndexMask;
            if (index == 0) continue;
            const uint32_t tile = TileNumber(t, index, frame);
            if (tile == 0) continue;
            DrawTileGeneral(t, tile, cell, static_cast<float>(column) * tw + X, static_cast<float>(row) * th + Y,
                            kWhite, 1.0f);
        }
}

// An instance element: its Draw event, or without one its own sprite.
void DrawInstance(CInstance* inst) {
    const uint32_t flags = inst->instanceFlags;
    if ((flags & kDrawableMask) != INSTANCE_FLAG_VISIBLE) return;
    if ((flags & kSequenceDrawn) == kSequenceDrawn) return;
    if (inst->object == nullptr) return;
    if (inst->object->HasEvent(EVENT_DRAW, 0)) {
        InstanceBeingDrawn record(inst);
        Event_Perform(inst, inst, EVENT_DRAW, 0);
        return;
    }
    CSprite* sprite = Sprite_Get(inst->sprite_index);
    if (sprite == nullptr) return;
    if (inst->instanceFlags & INSTANCE_FLAG_SIMPLE_DRAW)
        sprite->DrawInstanceSimple(inst);
    else
        sprite->DrawInstance(inst);
}

// A legacy tile: a part of its sprite's first frame, skipped when it lies
// wholly outside the bounds.
void DrawTileElement(const ViewBounds& bounds, const CLayer* layer, const CLayerTileElement* tile) {
    if (!tile->visible || !Sprite_Exists(tile->sprite)) return;
    const float x = layer->x + tile->x, y = layer->y + tile->y;
    const float x2 = layer->x + tile->x + static_cast<float>(tile->width) * tile->xscale;
    const float y2 = layer->y + tile->y + static_cast<float>(tile->height) * tile->yscale;
    if (bounds.right < std::min(x, x2) || bounds.bottom < std::min(y, y2) || std::max(x, x2) < bounds.left ||
        std::max(y, y2) < bounds.top)
        return;
    Sprite_Get(tile->sprite)
        ->DrawPart(0, static_cast<float>(tile->left), static_cast<float>(tile->top), static_cast<float>(tile->width),
                   static_cast<float>(tile->height), x, y, tile->xscale, tile->yscale, tile->blend, tile->alpha);
}

// The elements of one layer in list order. The next element is read before
// the current one is drawn, so an element may remove itself. A deactivated
// instance ends the walk: those stand at the end of the list.
void DrawElements(const ViewBounds& bounds, CLayer* layer) {
    for (CLayerElement* e = layer->elements.head; e != nullptr;) {
        CLayerElement* next = e->next;
        switch (e->kind) {
            case LayerElement_Background:
                Room_DrawBackground(bounds, layer, static_cast<CLayerBackgroundElement*>(e));
                break;
            case LayerElement_Instance: {
                CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
                if (inst == nullptr) break;
                if (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) return;
                DrawInstance(inst);
                break;
            }
            case LayerElement_Sprite: {
                auto* s = static_cast<CLayerSpriteElement*>(e);
                if (Sprite_Exists(s->sprite))
                    Sprite_Get(s->sprite)->Draw(s->imageIndex, layer->x + s->x, layer->y + s->y, s->xscale, s->yscale,
                                                s->angle, s->blend, s->alpha);
                break;
            }
            case LayerElement_Tilemap:
                Room_DrawTilemap(bounds, layer, static_cast<CLayerTilemap*>(e), 0.0f, 0.0f, 0.0f);
                break;
            case LayerElement_ParticleSystem:
                ParticleElement_Draw(layer, static_cast<CLayerParticleElement*>(e));
                break;
            case LayerElement_Tile:
                DrawTileElement(bounds, layer, static_cast<CLayerTileElement*>(e));
                break;
            case LayerElement_Sequence:
                Room_DrawSequenceElement(&bounds, layer, static_cast<CLayerSequenceElement*>(e));
                break;
            default:
                break;
        }
        e = next;
    }
}

// One visible layer: depth, the opening bracket, the elements, the closing
// bracket. The closing half runs even when the walk stopped early.
void DrawLayer(const ViewBounds& bounds, CLayer* layer) {
    GR_SetDrawDepth(g_depthForced ? g_forcedDepth : static_cast<float>(layer->depth));
    if (layer->effectEnabled) Layer_CallEffectHook(layer, "layer_begin", EVENT_DRAW, 0);
    Layer_ApplyShader(layer->shader);
    Layer_RunScript(layer->id, layer->beginScript, EVENT_DRAW, 0);
    DrawElements(bounds, layer);
    Layer_RunScript(layer->id, layer->endScript, EVENT_DRAW, 0);
    if (layer->shader != -1) ShaderReset();
    if (layer->effectEnabled) Layer_CallEffectHook(layer, "layer_end", EVENT_DRAW, 0);
}

// Fills the whole viewport with the colour (0xAABBGGRR): a clip-space quad
// under identity matrices, drawn at once.
void FillViewport(uint32_t colour) {
    GR_SavedMatrices saved;
    saved.SaveAndSetIdentity();
    RenderStateManager::PushStates();
    RenderStateManager::SetRenderState(eRenderState_CullMode, 0);
    RenderStateManager::SetRenderState(eRenderState_FogEnable, 0);
    GRTexture* white = GR_GetWhiteTexture();
    if (GR_FillViewportByClear(colour)) {
        // Drawn: an opaque fill over the whole target is a clear (no pipeline to build).
    } else if (Shader_Current() != nullptr && white != nullptr && white->device != nullptr) {
        // A user shader samples its base texture: the white texture keeps the colour as it is.
        if (auto* v = static_cast<TexturedVertex*>(
                VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, white, kTexturedLayout, 4))) {
            v[0] = {0.0f, 0.0f, colour, -1.0f, -1.0f, 1.0f};
            v[1] = {0.0f, 1.0f, colour, -1.0f, 1.0f, 1.0f};
            v[2] = {1.0f, 0.0f, colour, 1.0f, -1.0f, 1.0f};
            v[3] = {1.0f, 1.0f, colour, 1.0f, 1.0f, 1.0f};
        }
    } else if (auto* v = static_cast<ColourVertex*>(
                   VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, nullptr, kColourLayout, 4))) {
        v[0] = {-1.0f, -1.0f, 1.0f, colour};
        v[1] = {-1.0f, 1.0f, 1.0f, colour};
        v[2] = {1.0f, -1.0f, 1.0f, colour};
        v[3] = {1.0f, 1.0f, 1.0f, colour};
    }
    VertexBuilder_Flush();
    saved.Restore();
    RenderStateManager::PopStates(false);
}

}  // namespace

void Layer_ForceDrawDepth(bool force, float depth) {
    g_depthForced = force;
    g_forcedDepth = depth;
}
bool Layer_IsDrawDepthForced() { return g_depthForced; }
float Layer_GetForcedDrawDepth() { return g_forcedDepth; }

void Room_DrawLayers(const ViewBounds& bounds) {
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    // From the greatest depth to the smallest; among equal depths the most
    // recently inserted first. Depth changes made by the layers' events wait
    // for the end of the walk, so the list does not move under it.
    struct Walk {
        explicit Walk(CRoom* r) { Layer_BeginDrawWalk(r); }
        ~Walk() { Layer_EndDrawWalk(); }
    } walk(room);
    for (CLayer* layer = room->layerTail; layer != nullptr; layer = layer->prev)
        if (layer->visible) DrawLayer(bounds, layer);
    VertexBuilder_Flush();
}

void Room_DrawBackground(const ViewBounds& bounds, CLayer* layer, CLayerBackgroundElement* element) {
    if (element == nullptr || element->background == nullptr) return;
    const LayerBackground& b = *element->background;
    if (!b.visible) return;
    CSprite* sprite = Sprite_Get(b.sprite);
    if (sprite == nullptr) {
        const int32_t a = std::clamp(Real_TruncInt32(b.alpha * 255.0f), 0, 255);
        FillViewport((b.blend & 0xFFFFFFu) | static_cast<uint32_t>(a) << 24);
        return;
    }
    float xscale = b.xscale, yscale = b.yscale;
    const CRoom* room = Room_GetCurrent();
    if (b.stretch && room != nullptr && sprite->width > 0 && sprite->height > 0) {
        xscale = static_cast<float>(room->width) / static_cast<float>(sprite->width);
        yscale = static_cast<float>(room->height) / static_cast<float>(sprite->height);
    }
    // The background's position is the layer's: the sprite's origin does not move it.
    OriginAtZero origin(sprite);
    if (sprite->nineSlice != nullptr && sprite->nineSlice->enabled)
        Error_RaiseText("Background can't draw sprites that have nine-slice drawing enabled\n");
    const float x = layer != nullptr ? layer->x : 0.0f, y = layer != nullptr ? layer->y : 0.0f;
    sprite->DrawTiled(Real_TruncInt32(b.imageIndex), x, y, xscale, yscale, b.htiled, b.vtiled, bounds.left,
                      bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, b.blend, b.alpha);
}

void Room_DrawTilemap(const ViewBounds& bounds, CLayer* layer, CLayerTilemap* element, float x, float y,
                      float z) {
    if (element == nullptr || !Background_Exists(element->tileset)) return;
    CBackground* t = Background_Get(element->tileset);
    TilesetTexture s;
    if (!SetUpTileset(t, &s)) return;
    if (element->cells == nullptr || element->width <= 0 || element->height <= 0) return;
    float X = x, Y = y, Z = z;
    if (layer != nullptr) {
        X = element->x + layer->x;
        Y = element->y + layer->y;
        Z = GR_GetDrawDepth();
    }
    const uint32_t mask = element->mask & Tilemap_GetGlobalMask();
    const int32_t frame = Real_TruncInt32(element->frame);
    if (s.quadPath)
        DrawTilemapQuads(bounds, t, s, element, X, Y, Z, mask, frame);
    else
        DrawTilemapGeneral(t, element, X, Y, Z, mask, frame);
}

void Room_DrawTile(const ViewBounds* bounds, CBackground* tileset, uint32_t cell, int32_t frame, float x, float y,
                   float z) {
    if (bounds == nullptr || tileset == nullptr) return;
    TilesetTexture s;
    if (!SetUpTileset(tileset, &s)) return;
    cell &= Tilemap_GetGlobalMask();
    const uint32_t index = cell & TileData_IndexMask;
    if (index == 0) return;
    // A frame past the count (or below 0) wraps around.
    int32_t f = frame % tileset->frameCount;
    if (f < 0) f += tileset->frameCount;
    const uint32_t tile = TileNumber(tileset, index, f);
    if (tile == 0) return;
    const uint32_t colour = Draw_GetColour();
    if (!s.quadPath) {
        DrawDepthAt depth(z);
        DrawTileGeneral(tileset, tile, cell, x, y, colour, static_cast<float>(colour >> 24) / 255.0f);
        return;
    }
    auto* v = static_cast<TexturedVertex*>(VertexBuilder_AllocQuads(s.entry->texture, kTexturedLayout, 1));
    if (v == nullptr) return;
    WriteTileQuad(v, s, static_cast<uint32_t>(tileset->tileColumns), tile, cell, x, y,
                  x + static_cast<float>(tileset->tileWidth), y + static_cast<float>(tileset->tileHeight), z, colour);
}

void Layer_CallEffectHook(CLayer* layer, const char* method, int type, int subtype) {
    if (layer == nullptr || method == nullptr) return;
    ZVObjectBase* object = FX_GetEffectObject(&layer->effect);
    if (object == nullptr) return;
    EventScope scope(layer->id, type, subtype);
    RValue id;
    id.flags = 0;
    id.i32 = layer->id;
    id.kind = VALUE_INT32;
    FX_CallMethod(object, method, 1, &id);
}

void Layer_RunScript(int32_t layerId, const RValue& script, int type, int subtype) {
    const uint32_t kind = script.Kind();
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) return;
    // A copy: the script may replace the value it was read from.
    RValue value(script);
    RValue result;
    if (kind == VALUE_STRUCT) {
        EventScope scope(layerId, type, subtype);
        JS_CallSelf(g_CameraManager.GetScriptInstance(), &result, &value, 0, nullptr);
        return;
    }
    const int32_t index = RValue_ToInt32(&value);
    if (index == -1) return;
    EventScope scope(layerId, type, subtype);
    Layer_EnsureScriptInstance();
    CInstance* self = Layer_GetScriptInstance();
    ScriptInstanceOnLayer onLayer(self, layerId);
    Script_Call(index, self, self, 0, &result, nullptr);
}

void Layer_ApplyShader(int32_t shader) {
    if (shader == -1) return;
    Shader_SetByIndex(shader);
}
