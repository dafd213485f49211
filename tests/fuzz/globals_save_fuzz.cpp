// The globals of a game save read into a loaded game with three globals. A
// load that fails leaves the globals as they were; one that succeeds saves
// again to the same bytes it read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ErrorReport.h"
#include "core/GC.h"
#include "data/Buffer.h"
#include "fuzz/FuzzSupport.h"
#include "script/Code_Variable.h"

namespace {

void Save(IBuffer* out) {
    Variable_SaveGlobals(out);
    out->Seek(eBuffer_SeekStart, 0);
}

bool Same(const IBuffer& a, const IBuffer& b) {
    return a.UsedSize() == b.UsedSize() && std::memcmp(a.Data(), b.Data(), static_cast<size_t>(a.UsedSize())) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::LoadGame();
    Error_SetSuppressed(true);
    if (Variable_GlobalCount() != 3) {
        std::fprintf(stderr, "fuzz: the game has %d globals, not 3\n", Variable_GlobalCount());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    IBuffer before, input, after;
    Save(&before);
    fuzz::Fill(&input, data, size);
    if (Variable_LoadGlobals(&input)) {
        // The save of what was loaded reads back to the same save.
        IBuffer again;
        Save(&after);
        if (!Variable_LoadGlobals(&after)) {
            std::fprintf(stderr, "globals: a save of loaded globals does not load\n");
            std::abort();
        }
        Save(&again);
        after.Seek(eBuffer_SeekStart, 0);
        if (!Same(after, again)) {
            std::fprintf(stderr, "globals: save, load, save gives two different saves\n");
            std::abort();
        }
    } else {
        Save(&after);
        if (!Same(before, after)) {
            std::fprintf(stderr, "globals: a failed load changed the globals\n");
            std::abort();
        }
    }
    GC_CollectAll();
    return 0;
}
