// Saved layer records read into a fresh room one after another until one
// fails; what was read is written out again and the room torn down.
#include <cstdint>

#include "core/ErrorReport.h"
#include "data/Buffer.h"
#include "fuzz/FuzzSupport.h"
#include "graphics/room/Layer.h"
#include "world/Room_Class.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::LoadGame();
    Error_SetSuppressed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    IBuffer buffer;
    fuzz::Fill(&buffer, data, size);
    {
        CRoom room;
        // Every record read takes at least one byte, so the loop ends.
        while (Layer_ReadFromBuffer(&room, &buffer)) {
        }
        IBuffer out;
        Layer_WriteToBuffer(&room, &out);
    }
    Layer_DeleteScriptInstance();
    return 0;
}
