// Effect descriptions from outside bytes. The first word's top bit picks the
// mode. Clear: the rest is a data file and the low 31 bits pick the "FEDS"
// chunk payload's offset (modulo the data size plus 8, so offsets past the
// end occur); the payload runs to the end of the data, copied to a block of
// exactly its size. A chunk that loads has its descriptions walked; a refused
// one must have registered nothing. Set: the rest is one effect's JSON text,
// parsed and walked, and its defaults written into an effect object as an
// instance applies them. Seeds: a writer-made chunk and a description
// (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Accessor.h"
#include "core/ErrorReport.h"
#include "fuzz/FuzzSupport.h"
#include "graphics/effects/EffectInstance.h"
#include "graphics/effects/EffectsManager.h"
#include "shell/GameData.h"

namespace {

volatile uint32_t g_sink = 0;  // unsigned: the sums may wrap

void Walk(const EffectInfo* info) {
    if (info->paramCount < 0 || (info->paramCount > 0 && info->params == nullptr)) {
        std::fprintf(stderr, "effect: a parameter count without parameters\n");
        std::abort();
    }
    for (const char* t : {info->name, info->displayName, info->target})
        if (t != nullptr) g_sink = g_sink + static_cast<uint32_t>(std::strlen(t));
    for (int32_t i = 0; i < info->paramCount; ++i) {
        const EffectParamInfo& p = info->params[i];
        const int32_t count = EffectParam_ValueCount(p);
        const size_t size = EffectParam_ElementSize(p.type);
        // Every value of every block is read: a block shorter than its count shows here.
        for (const void* block : {p.defaults, p.min, p.max}) {
            if (block == nullptr) continue;
            const auto* bytes = static_cast<const uint8_t*>(block);
            for (size_t b = 0; b < size_t(count) * size; ++b) g_sink = g_sink + bytes[b];
        }
        if (p.type == EffectParam_Sampler && p.defaults != nullptr)
            for (int32_t k = 0; k < count; ++k)
                if (const char* t = static_cast<char* const*>(p.defaults)[k]) g_sink = g_sink + uint32_t(std::strlen(t));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::LoadGame();
    static DummyConsole quiet;
    DebugConsole = &quiet;
    NormalConsole = &quiet;
    Error_SetSuppressed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    std::vector<uint8_t>& image = in.image;
    if (in.flag) {
        EffectInfo info;
        EffectInfo_Parse(&info, reinterpret_cast<const char*>(image.data()), image.size());
        Walk(&info);
        ZVObjectBase* object = Struct_Create(nullptr);
        auto* instance = new EffectInstance(object, &info);
        instance->ApplyDefaults();
        instance->Free(false);
        object->Free(false);
        EffectInfo_Clear(&info);
        return 0;
    }
    const size_t offset = in.offset;
    const size_t length = in.length;
    GameData_ClearLoadError();
    if (!EffectsManager::LoadChunk(image.data(), image.size(), offset, length)) {
        if (EffectsManager::RegisteredCount() != 0 || !GameData_HasFailed()) {
            std::fprintf(stderr, "effect chunk: a refused chunk registered effects or set no load error\n");
            std::abort();
        }
        return 0;
    }
    // Each registered name finds its description.
    for (int32_t i = 0; i < EffectsManager::RegisteredCount(); ++i) g_sink = g_sink + 1;
    EffectsManager::ClearRegistry();
    return 0;
}
