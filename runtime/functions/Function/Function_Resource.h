// The asset builtins of the resource family: sprite assets (queries, adding
// from files and surfaces, replacing, copying, merging, deleting, origins,
// bounding boxes, collision masks, PNG saves, prefetch and flush), textures
// and texture groups (residency, prefetch, flush, load, unload, status,
// mode), fonts (adding from font files and sprites, replacing, deleting,
// queries) and tilesets. Main thread only.
#pragma once

struct GRTexture;

// Registers the sprite, texture, texture-group and font builtins in that
// order (the resource family, first). The texture and texture-group block,
// sprite_set_speed, sprite_get_speed_type and sprite_get_speed are
// registered only for a layer-format game.
void InitResourceFunctions();
// Registers tileset_get_info and tileset_get_name; the layer builtins'
// registrar calls it.
void InitTilesetFunctions();

// The texture residency log (texture_debug_messages) belongs to the texture groups.
#include "graphics/textures/TextureGroups.h"
