/*
 * Looks a script's file name up in two places and loads from the one that matched, so lookup and
 * read agree on which copy wins.
 */
#include "data/ScriptFileRead.h"

#include "platform/Files.h"

bool ScriptFile_Find(const char* name, bool* inGameFolder) {
    if (name == nullptr) return false;
    if (File_ExistsInSaveArea(name)) {
        if (inGameFolder != nullptr) *inGameFolder = false;
        return true;
    }
    if (File_ExistsInBundle(name)) {
        if (inGameFolder != nullptr) *inGameFolder = true;
        return true;
    }
    return false;
}

uint8_t* ScriptFile_Read(const char* name, size_t* size) {
    // Zeroed before the lookup, so a name found nowhere still leaves the caller a defined size.
    if (size != nullptr) *size = 0;
    bool inGameFolder = false;
    if (!ScriptFile_Find(name, &inGameFolder)) return nullptr;
    return inGameFolder ? File_LoadFromBundle(name, size) : File_LoadFromSaveArea(name, size);
}
