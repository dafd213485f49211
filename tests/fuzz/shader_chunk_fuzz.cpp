// The shader chunk from outside bytes. The first word picks the chunk
// payload's offset (low 31 bits, modulo the data size plus 8, so offsets past
// the end occur); the payload runs to the end of the data, which is the data
// file, copied to a block of exactly its size. There is no device, so every
// pair of descriptions is parsed and checked but no stage compiles. A chunk
// that loads is then walked the way the runtime reads it. Seeds: writer-made
// chunks (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "graphics/shader/Shader.h"
#include "shell/GameData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    std::vector<uint8_t>& image = in.image;
    const size_t offset = in.offset;
    const size_t length = in.length;
    GameData_ClearLoadError();
    if (!Shader_LoadChunk(image.data(), image.size(), offset, length)) {
        if (Shader_GetCount() != 0 || !GameData_HasFailed()) {
            std::fprintf(stderr, "shader chunk: a refused chunk left shaders behind or set no load error\n");
            std::abort();
        }
        return 0;
    }
    volatile uint32_t sink = 0;  // unsigned: the sums may wrap
    for (int i = 0; i < Shader_GetCount(); ++i) {
        const CShader* s = Shader_Get(i);
        if (s == nullptr || s->index != i || !s->hasError || s->nativeIndex != -1) {
            std::fprintf(stderr, "shader chunk: shader %d is not an unusable record of its index\n", i);
            std::abort();
        }
        sink = sink + static_cast<uint32_t>(std::strlen(Shader_GetName(i)) + s->errorText.size());
        for (int k = 0; k < 6; ++k)
            if (s->sources[k] != nullptr) sink = sink + static_cast<uint32_t>(std::strlen(s->sources[k]));
        for (const char* a : s->attributeNames)
            if (a != nullptr) sink = sink + static_cast<uint32_t>(std::strlen(a));
        for (int k = 0; k < 4; ++k)
            if (s->extraBlobs[k] != nullptr && s->extraSizes[k] > 0)
                sink = sink + s->extraBlobs[k][s->extraSizes[k] - 1];
        if (s->name != nullptr) sink = sink + static_cast<uint32_t>(Shader_FindByName(s->name));
    }
    (void)sink;
    Shader_Shutdown();
    return 0;
}
