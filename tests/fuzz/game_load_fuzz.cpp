// A saved game from outside bytes queued with game_load_buffer and applied as
// the next frame would apply it, over a loaded game with its room running. A
// stream that does not read must leave the world as it was; one that does
// replaces it.
#include <cstdint>

#include "core/ErrorReport.h"
#include "core/GC.h"
#include "data/Buffer.h"
#include "fuzz/FuzzSupport.h"
#include "shell/GameSave.h"
#include "world/Room_Main.h"
#include "world/World_Hooks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::LoadGame();
    Error_SetSuppressed(true);
    World_InstallHooks();
    Room_SetCurrent(Room_MakeRunCopy(0), 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int32_t index = Buffer_New(static_cast<int32_t>(size), eBuffer_Grow, 1);
    fuzz::Fill(Buffer_Get(index), data, size);
    if (Game_QueueLoadBuffer(index)) Game_LoadQueued();
    Buffer_Delete(index);
    return 0;
}
