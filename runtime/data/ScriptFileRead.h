// Reading a file that a script names (an image for sprite_add, a font for
// font_add): the save area first, then the game folder, each through the
// runtime's file-name rules (platform/Files.h). Every script-named read of
// the sprite and font loaders goes through these two functions, so the
// name mapping lives in one place.
#pragma once
#include <cstddef>
#include <cstdint>

// Whether the named file exists; *inGameFolder (may be null) tells where.
bool ScriptFile_Find(const char* name, bool* inGameFolder);
// The whole file as a new memory-manager block (free with MemFree) and its
// size; null when it is in neither place or cannot be read.
uint8_t* ScriptFile_Read(const char* name, size_t* size);
