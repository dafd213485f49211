// The debug-information file (".zvdebug" beside the data file): any bytes are
// taken or dropped without harm, and every record it yields lies inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "shell/GameData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Runner_InitSubsystems();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto* image = static_cast<uint8_t*>(MemAllocNoClear(size));
    std::memcpy(image, data, size);
    GameData_TakeDebugInfo(image, size);
    if (GameData_HasDebugInfo()) {
        for (int index = -1; index < 4096; ++index) {
            const uint8_t* record = Code_GetDebugInfo(index);
            if (record == nullptr) continue;
            if (record < image || record >= image + size) {
                std::fprintf(stderr, "debug information: record %d lies outside the file\n", index);
                std::abort();
            }
            // The first word of a record is read by whoever asks for it.
            volatile uint8_t first = *record;
            (void)first;
        }
    }
    GameData_Free();
    return 0;
}
