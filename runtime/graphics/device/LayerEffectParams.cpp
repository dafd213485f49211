/*
 * Copies and frees effect descriptions in which each record owns its texts and value blocks. The
 * deep copy sizes its parameter array through AllocateParams, then duplicates each entry by its
 * kind, and the entry destructor uses that same kind to decide what to free.
 */
#include "graphics/device/LayerEffectParams.h"

#include <cstring>

#include "core/MemoryManager.h"

namespace {

char* DupText(const char* text) { return text != nullptr ? MemStrDup(text) : nullptr; }

// A zero-filled copy of bytes; none for zero bytes.
void* CopyBlock(const void* source, size_t bytes) {
    if (bytes == 0 || source == nullptr) return nullptr;
    void* block = MemAlloc(bytes);
    if (block != nullptr) std::memcpy(block, source, bytes);
    return block;
}

}  // namespace

LayerEffectParam::~LayerEffectParam() {
    if (name != nullptr) MemFree(name);
    name = nullptr;
    if (values != nullptr) {
        if (kind == EffectParam_Sampler) {
            char** texts = static_cast<char**>(values);
            // Kind and valueCount must still match the block as allocated, since they alone say
            // how many texts hang off it.
            for (int32_t i = 0; i < valueCount; ++i)
                if (texts[i] != nullptr) MemFree(texts[i]);
        }
        MemFree(values);
    }
    values = nullptr;
}

LayerEffectParams::LayerEffectParams(const LayerEffectParams& source) {
    typeName = DupText(source.typeName);
    // Relies on params starting null, because AllocateParams deletes the old array first.
    AllocateParams(source.paramCount);
    for (int32_t i = 0; i < paramCount && source.params != nullptr; ++i) {
        const LayerEffectParam& from = source.params[i];
        LayerEffectParam& to = params[i];
        to.name = DupText(from.name);
        to.kind = from.kind;
        to.valueCount = from.valueCount;
        // A negative count becomes 0, which leaves values null while valueCount keeps the source's
        // number.
        const size_t count = from.valueCount > 0 ? static_cast<size_t>(from.valueCount) : 0;
        switch (from.kind) {
            case EffectParam_Float:
            // Both kinds hold 4-byte elements, so three floats copy 12 bytes, while three bools
            // copy 3.
            case EffectParam_Int: to.values = CopyBlock(from.values, count * 4); break;
            case EffectParam_Bool: to.values = CopyBlock(from.values, count); break;
            case EffectParam_Sampler:
                if (count != 0) {
                    // Zeroed slots let the destructor skip texts that were never filled in.
                    char** texts = static_cast<char**>(MemCalloc(count, sizeof(char*)));
                    const char* const* src = static_cast<const char* const*>(from.values);
                    for (size_t t = 0; t < count && src != nullptr; ++t) texts[t] = DupText(src[t]);
                    to.values = texts;
                }
                break;
            default: to.values = nullptr; break;
        }
    }
    affectsSingleLayerOnly = source.affectsSingleLayerOnly;
}

LayerEffectParams::~LayerEffectParams() {
    if (typeName != nullptr) MemFree(typeName);
    typeName = nullptr;
    delete[] params;
    params = nullptr;
    paramCount = 0;
}

void LayerEffectParams::AllocateParams(int32_t count) {
    // Runs each old entry's destructor, freeing its name and values too.
    delete[] params;
    if (count < 0) count = 0;
    params = new LayerEffectParam[static_cast<size_t>(count)];
    paramCount = count;
}
