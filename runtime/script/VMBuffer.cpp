/*
 * Wraps instruction words that are borrowed unless ownsWords is set, and releases decoded data
 * through a hook installed separately.
 */
#include "script/VMBuffer.h"

#include "core/MemoryManager.h"

namespace {
VMBufferFreeHook g_freeHook = nullptr;
}  // namespace

VMBuffer::VMBuffer(const uint32_t* words, int32_t sizeArg, int32_t localsArg, int32_t argsAndFlagsArg)
    : size(sizeArg), locals(localsArg), argsAndFlags(argsAndFlagsArg), code(words) {}

VMBuffer::~VMBuffer() {
    // Runs first, while the buffer's fields are still intact.
    if (g_freeHook != nullptr) g_freeHook(this);
    if (ownsWords) MemFree(const_cast<uint32_t*>(code));
    code = nullptr;
}

void VMBuffer_SetFreeHook(VMBufferFreeHook hook) { g_freeHook = hook; }
