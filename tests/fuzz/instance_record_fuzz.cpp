// The game-save record of an instance read into a fresh instance of a loaded
// game (objects with a parent chain, so a record may name real objects).
#include <cstdint>

#include "core/ErrorReport.h"
#include "core/GC.h"
#include "data/Buffer.h"
#include "fuzz/FuzzSupport.h"
#include "world/Instance.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::LoadGame();
    Error_SetSuppressed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    IBuffer buffer;
    fuzz::Fill(&buffer, data, size);
    auto* instance = new CInstance(0.0f, 0.0f, 0, -1, false);
    instance->Deserialise(&buffer, true);
    // The instance leaves its object's lists and the id table as it goes.
    delete instance;
    GC_CollectAll();
    return 0;
}
