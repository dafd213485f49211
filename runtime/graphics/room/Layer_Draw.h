// Drawing the current room's layers for one view: every visible layer from
// the greatest depth to the smallest, its elements in list order (instances
// through their Draw event or their sprite, backgrounds, sprites, tilemaps,
// particle systems, legacy tiles, sequences), bracketed by the layer's effect
// hooks, shader and begin and end scripts. Tilemaps and single tiles are
// written as batched quads straight into the vertex batch (a few reservations
// per tilemap, only the cells inside the visible bounds); they are also the
// back ends of draw_tilemap and draw_tile. Main thread only.
#pragma once
#include <cstdint>

struct CLayer;
struct CLayerBackgroundElement;
struct CLayerTilemap;
struct RValue;
struct ViewBounds;
class CBackground;

// Most tile quads one reservation of the batch holds (16384 vertices / 6).
constexpr int LAYER_DRAW_MAX_QUADS = 2730;

// The main Draw pass of the current room through the current view (bounds:
// its visible area in room coordinates); nothing without a current room. The
// batch is flushed after the last layer.
void Room_DrawLayers(const ViewBounds& bounds);
// A background element: its sprite tiled (or stretched over the room) from
// the layer's position, or without a sprite a fill of the whole viewport in
// its blend colour and alpha.
void Room_DrawBackground(const ViewBounds& bounds, CLayer* layer, CLayerBackgroundElement* element);
// A tilemap at its position plus the layer's; without a layer at (x, y) and
// depth z (draw_tilemap).
void Room_DrawTilemap(const ViewBounds& bounds, CLayer* layer, CLayerTilemap* element, float x, float y,
                      float z);
// One tile cell value of the tileset at (x, y, z) in the draw colour and
// alpha (draw_tile); frame wraps at the tileset's frame count.
void Room_DrawTile(const ViewBounds* bounds, CBackground* tileset, uint32_t cell, int32_t frame, float x, float y,
                   float z);

// ---- the layer bracket (also used by the room draw's event walks) ----
// Calls method (one argument: the layer id) on the layer's effect object.
void Layer_CallEffectHook(CLayer* layer, const char* method, int type, int subtype);
// Runs a begin or end script value: a method on the camera-script instance,
// else a script index (-1 none) on the layer-script instance.
void Layer_RunScript(int32_t layerId, const RValue& script, int type, int subtype);
// shader_set with the id unless it is -1.
void Layer_ApplyShader(int32_t shader);

// Depth forcing (layer_force_draw_depth): while forced, every layer draws at
// the forced depth instead of its own.
void Layer_ForceDrawDepth(bool force, float depth);
bool Layer_IsDrawDepthForced();
float Layer_GetForcedDrawDepth();
