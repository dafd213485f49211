/*
 * Holds the global header, display flags and options records and answers small queries on them.
 */
#include "data/io/GameHeader.h"

#include <cstring>

GameDataFile g_GameDataFile;
uint32_t GR_DisplayFlags = 2;
GameOptions g_GameOptions;

namespace {

// Process start: the defaults, with the array-write switch on.
struct InitialBits {
    // g_GameOptions is defined above in this same file, so it is already initialised when this
    // constructor sets its bits.
    InitialBits() { g_GameOptions.bits = OPTION_DEFAULT_ON_BITS | (1u << OPTION_ARRAY_WRITE); }
} g_initialBits;

}  // namespace

bool GameData_IsLayerMode() { return g_GameDataFile.layerMode; }

bool GameData_UsesFunction(int bit) {
    // The range test comes first because shifting a 64-bit value by 64 or more, or by a negative
    // count, is undefined.
    return bit >= 0 && bit < 64 && ((g_GameDataFile.functionUsage >> bit) & 1u) != 0;
}

bool Option_IsSet(int bit) { return bit >= 0 && bit < 32 && ((g_GameOptions.bits >> bit) & 1u) != 0; }

const char* Option_GetConstant(const char* name) {
    if (name == nullptr) return nullptr;
    // Names must match exactly, case included; the first match wins.
    for (int i = 0; i < g_GameOptions.constantCount; ++i)
        if (std::strcmp(g_GameOptions.constantNames[i], name) == 0) return g_GameOptions.constantValues[i];
    return nullptr;
}
