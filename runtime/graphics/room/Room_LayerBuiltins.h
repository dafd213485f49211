// The layer builtins: creating, finding and deleting layers of the target
// room, their depth, visibility, offset, scroll speed, scripts and shader,
// lists of layers and elements, moving elements, instances on layers and
// their activation, the target room and the forced draw depth.
#pragma once

class CRoom;
struct CLayer;
struct RValue;

// Registers the layer builtins in their fixed order (the element builtins
// among them).
void InitLayerFunctions();
// What the layer builtins ask of the builtin tables: the tileset queries,
// registered with them. The builtin tables fill it in when they are linked in
// (functions/Function/Function_Registrars.cpp); unset, there are none.
struct LayerBuiltinHooks {
    void (*addTilesetFunctions)() = nullptr;
};
extern LayerBuiltinHooks g_layerBuiltinHooks;

// Registers the background, sprite and tilemap element builtins: creation,
// removal, lookup, and the properties of backgrounds and sprites.
void InitLayerElementFunctions();

// Registers the tile element builtins: creation, removal, membership, the
// region and the properties of single tiles.
void InitLayerTileFunctions();

// Registers the tilemap builtins: cells by column and row or by pixel, size,
// position, tileset, frame and masks, single cell values, draw_tilemap and
// draw_tile.
void InitTilemapFunctions();

// A layer argument in a room: a string names a layer (ASCII case ignored,
// the first in depth order wins); anything else is a layer id. Null when
// there is no room or no such layer.
CLayer* Layer_FindFromArgument(const RValue& argument, CRoom* room);
