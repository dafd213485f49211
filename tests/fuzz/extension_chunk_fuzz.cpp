// Extension records from outside bytes: the first word (top bit ignored)
// picks the "EXTN" chunk payload's offset in the rest, which is a data file
// (modulo its size plus 8, so offsets past the end occur); the payload runs
// to the end of the data. A chunk that loads has every package, file,
// function and option walked and decoded; a refused one must leave no
// package and set the load error. Seed: a writer-made chunk (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "fuzz/FuzzSupport.h"
#include "shell/GameData.h"
#include "shell/extensions/Extension_Main.h"

namespace {
volatile uint32_t g_sink = 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static DummyConsole quiet;
    DebugConsole = &quiet;
    NormalConsole = &quiet;
    Error_SetSuppressed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    const std::vector<uint8_t>& image = in.image;
    const size_t offset = in.offset;
    const size_t length = in.length;
    GameData_ClearLoadError();
    if (!Extension_LoadChunk(image.data(), image.size(), offset, length)) {
        if (Extension_GetPackageCount() != 0 || !GameData_HasFailed()) {
            std::fprintf(stderr, "extension chunk: a refused chunk kept packages or set no load error\n");
            std::abort();
        }
        return 0;
    }
    for (int p = 0; p < Extension_GetPackageCount(); ++p) {
        const CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr) continue;
        g_sink = g_sink + static_cast<uint32_t>(package->name.size() + package->version.size());
        for (const auto& file : package->files)
            for (const auto& f : file->functions)
                // Unsigned sums: the file's numbers may be anything, and only the sink adds them.
                g_sink = g_sink + static_cast<uint32_t>(f->GetArgType(static_cast<int>(static_cast<uint32_t>(f->argCount) - 1u))) +
                         static_cast<uint32_t>(f->id);
        for (const auto& option : package->options) {
            RValue value;
            Extension_DecodeOption(*option, &value);
            g_sink = g_sink + value.kind;
        }
        RValue all;
        Extension_GetOptions(p, &all);
    }
    Extension_Clear();
    return 0;
}
