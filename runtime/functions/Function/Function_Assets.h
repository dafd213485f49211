// The asset builtins of the "Resource.." family for objects, paths, rooms,
// scripts and timelines, the asset lookup by name behind asset_get_index and
// asset_get_type, and their registrar.
#pragma once

// The asset kind codes of asset_get_type and the tag builtins.
enum AssetType : int {
    ASSET_NONE = -1,
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_BACKGROUND = 4,
    ASSET_PATH = 5,
    ASSET_SCRIPT = 6,
    ASSET_FONT = 7,
    ASSET_TIMELINE = 8,
    ASSET_TILESET = 9,
    ASSET_SHADER = 10,
    ASSET_SEQUENCE = 11,
    ASSET_ANIMCURVE = 12,
    ASSET_PARTICLESYSTEM = 13,
};

// The first asset named exactly name, searched kind by kind in a fixed order
// (objects, sprites, sounds, backgrounds/tilesets, paths, fonts, timelines,
// scripts, rooms, shaders, sequences, curves, particle systems). Its index
// (a script's id for scripts); -1 with *type left as it was when none.
int Asset_FindByName(const char* name, AssetType* type);

// The name of the asset of that index and AssetType, for the kinds that have
// names here (objects to animation curves; 4 and 9 both backgrounds, a
// script without its "twl_Script_" prefix); null when there is no such
// asset or the kind has none.
const char* Asset_GetName(int index, int type);

// Registers the object, path, room, script and timeline builtins (after the
// sprite asset builtins of the family).
void InitAssetFunctions();
