// Per-frame scratch memory: one main block sized to the largest need seen so
// far, and overflow blocks for a frame that outgrows it.
#include "core/ScratchArena.h"

#include <climits>
#include <cstdint>
#include <new>

#include "core/Code_Main.h"
#include "core/MemoryManager.h"

namespace {

// Each overflow block starts with an 8-byte link to the next one.
constexpr int32_t kLinkBytes = 8;

struct ScratchArena {
    char* mainBlock = nullptr;
    int32_t mainSize = 0;
    char* cursor = nullptr;
    int32_t remaining = 0;
    int32_t growthSize = 0;
    char* overflow = nullptr;  // newest first
    int32_t overflowCount = 0;
    int64_t blocksMade = 0;
};
ScratchArena g_arena;

// A value handed out by ScratchArena_AllocValue, linked newest first so that
// the reset can release what each one holds.
struct ValueNode {
    RValue value;
    ValueNode* next;
};
ValueNode* g_values = nullptr;

void ReleaseValueList() {
    for (ValueNode* node = g_values; node != nullptr; node = node->next) {
        if (RValue_IsManagedKind(node->value.kind)) RValue_Free(&node->value);
        node->value.kind = VALUE_UNDEFINED;
    }
    g_values = nullptr;
}

void FreeOverflow() {
    char* block = g_arena.overflow;
    while (block != nullptr) {
        char* next = *reinterpret_cast<char**>(block);
        MemFree(block);
        block = next;
    }
    g_arena.overflow = nullptr;
    g_arena.overflowCount = 0;
}

}  // namespace

void* ScratchArena_Alloc(int32_t n) {
    if (n < 0) return nullptr;
    if (n == 0) n = 1;  // every caller gets a distinct, usable address
    if (g_arena.cursor != nullptr && n <= g_arena.remaining) {
        char* p = g_arena.cursor;
        g_arena.cursor += n;
        g_arena.remaining -= n;
        return p;
    }
    // Growth: half as much again, or half as much again as the request when
    // that is still too small. Requests that cannot grow that far fail.
    if (n > (INT32_MAX - kLinkBytes) / 3 * 2) return nullptr;
    int64_t growth = static_cast<int64_t>(g_arena.growthSize) * 3 / 2;
    if (growth < n) growth = static_cast<int64_t>(n) * 3 / 2;
    if (growth < n) growth = n;
    if (growth > INT32_MAX - kLinkBytes) growth = INT32_MAX - kLinkBytes;
    auto* block = static_cast<char*>(MemAllocNoClear(static_cast<size_t>(growth) + kLinkBytes));
    if (block == nullptr) return nullptr;
    g_arena.growthSize = static_cast<int32_t>(growth);
    *reinterpret_cast<char**>(block) = g_arena.overflow;
    g_arena.overflow = block;
    ++g_arena.overflowCount;
    ++g_arena.blocksMade;
    char* p = block + kLinkBytes;
    g_arena.cursor = p + n;
    g_arena.remaining = g_arena.growthSize - n;
    return p;
}

RValue* ScratchArena_AllocValue() {
    constexpr int32_t kAlign = alignof(ValueNode);
    void* raw = ScratchArena_Alloc(static_cast<int32_t>(sizeof(ValueNode)) + kAlign - 1);
    if (raw == nullptr) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
    auto* node = new (reinterpret_cast<void*>(at)) ValueNode{};
    node->value.kind = VALUE_UNDEFINED;
    node->next = g_values;
    g_values = node;
    return &node->value;
}

void ScratchArena_ForEachValue(void (*visit)(RValue* value)) {
    for (ValueNode* node = g_values; node != nullptr; node = node->next) visit(&node->value);
}

void ScratchArena_ReleaseValues() { ReleaseValueList(); }

void ScratchArena_Reset() {
    ReleaseValueList();
    FreeOverflow();
    if (g_arena.growthSize != g_arena.mainSize) {
        auto* grown = static_cast<char*>(MemRealloc(g_arena.mainBlock, static_cast<size_t>(g_arena.growthSize)));
        if (grown != nullptr) {
            g_arena.mainBlock = grown;
            g_arena.mainSize = g_arena.growthSize;
        }
    }
    g_arena.cursor = g_arena.mainBlock;
    g_arena.remaining = g_arena.mainBlock != nullptr ? g_arena.mainSize : 0;
}

ScratchArenaStats ScratchArena_GetStats() {
    return {g_arena.mainSize, g_arena.remaining, g_arena.growthSize, g_arena.overflowCount, g_arena.blocksMade};
}

void ScratchArena_Free() {
    ReleaseValueList();
    FreeOverflow();
    MemFree(g_arena.mainBlock);
    g_arena = ScratchArena{};
}
