// Loads a benchmark's compiled scripts the way the game-data loader does: the
// linkage record, the global object with its root container, a script chunk
// naming every compiled entry at its code index, then the second resolution
// pass. A failure ends the benchmark with its message.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/CompiledLinkage.h"
#include "script/Script_Main.h"
#include "support/Linkage.h"

[[noreturn]] inline void BenchFail(const char* what) {
    std::fprintf(stderr, "benchmark set-up: %s\n", what);
    std::abort();
}

// A script chunk naming the linked scripts, each at its code index: a u32
// count, then u32 offsets of {u32 name offset, u32 code index} records.
inline std::vector<uint8_t> BenchScriptChunk(const CompiledCodeLinkage* linkage, size_t* chunkOffset,
                                             size_t* chunkSize) {
    const uint32_t count = linkage->scriptEntryCount;
    std::vector<uint8_t> file(16, 0);  // leading bytes so that no offset is 0
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    std::vector<uint32_t> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = linkage->scripts[i].name;
        names[i] = static_cast<uint32_t>(file.size());
        file.insert(file.end(), name, name + std::strlen(name) + 1);
    }
    while (file.size() % 4) file.push_back(0);
    const size_t records = file.size();
    file.resize(records + 8 * static_cast<size_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        put32(records + 8 * i, names[i]);
        put32(records + 8 * i + 4, i);
    }
    *chunkOffset = file.size();
    *chunkSize = 4 + 4 * static_cast<size_t>(count);
    file.resize(*chunkOffset + *chunkSize);
    put32(*chunkOffset, count);
    for (uint32_t i = 0; i < count; ++i) put32(*chunkOffset + 4 + 4 * i, static_cast<uint32_t>(records + 8 * i));
    return file;
}

inline CompiledCodeLinkage* BenchLoadScripts(CompiledLinkageFunction link) {
    LoadLinkageWithGlobal(link);
    CompiledCodeLinkage* linkage = CompiledLinkage_Get();
    static std::vector<uint8_t> file;
    size_t chunkOffset = 0, chunkSize = 0;
    file = BenchScriptChunk(linkage, &chunkOffset, &chunkSize);
    if (!Script_LoadChunk(file.data(), file.size(), chunkOffset, chunkSize) || !Script_Prepare())
        BenchFail(Script_GetLoadError());
    if (!CompiledLinkage_ResolveNames(linkage)) BenchFail(CompiledLinkage_ResolveError());
    return linkage;
}
