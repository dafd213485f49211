// Stand-in until the garbage collector is built: the write barrier does nothing yet; the protect stack is complete.
#include "core/GC.h"

#include "core/MemoryManager.h"

namespace {
// Main thread only, like every script object.
ZVObjectBase** g_protect = nullptr;
int g_protectCount = 0;
int g_protectCapacity = 0;
}  // namespace

void GC_WriteBarrier(ZVObjectBase* holder, ZVObjectBase* referenced) {
    (void)holder;
    (void)referenced;
}

void GC_PushProtected(ZVObjectBase* object) {
    if (g_protectCount == g_protectCapacity) {
        int capacity = g_protectCapacity == 0 ? 1 : g_protectCapacity * 2;
        void* grown = MemRealloc(g_protect, sizeof(ZVObjectBase*) * static_cast<size_t>(capacity));
        if (grown == nullptr) return;  // the memory manager has reported the failure
        g_protect = static_cast<ZVObjectBase**>(grown);
        g_protectCapacity = capacity;
    }
    g_protect[g_protectCount++] = object;
}

void GC_PopProtected(int count) {
    if (count <= 0) return;
    g_protectCount = count >= g_protectCount ? 0 : g_protectCount - count;
}

ZVObjectBase* GC_TopProtected() {
    return g_protectCount > 0 ? g_protect[g_protectCount - 1] : nullptr;
}

int GC_ProtectedCount() { return g_protectCount; }
