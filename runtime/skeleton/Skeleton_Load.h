// Stand-in for the skeletal-animation loader; the skeletal-animation subsystem replaces it.
#pragma once

class CSprite;

// Loads the skeleton file at path (its ".json" with the atlas beside it) into
// the sprite; false when none was loaded.
bool Skeleton_LoadFile(CSprite* sprite, const char* path);
