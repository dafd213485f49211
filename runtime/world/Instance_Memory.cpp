/*
 * Hands out fixed-size, zero-filled slots carved from aligned chunks. Alloc reuses a freed slot
 * first and otherwise cuts the next one from the newest chunk, calling MakeChunk when that is used
 * up; Free pushes slots back for reuse. One mutex guards the lists and counts, and the chunks
 * themselves are released only by the destructor.
 */
#include "world/Instance_Memory.h"

#include <cstring>

#include "core/MemoryManager.h"

namespace {
// A chunk: one line holding the link to the next chunk, then the slots.
constexpr size_t kChunkHeader = InstanceSlotPool::kLineBytes;
}  // namespace

InstanceSlotPool::~InstanceSlotPool() {
    for (void* chunk = m_chunks; chunk != nullptr;) {
        void* next = *static_cast<void**>(chunk);
        MemFree(chunk);
        chunk = next;
    }
}

// Runs with m_mutex already held by Alloc. On failure no member has changed, so a later Alloc can
// try again.
bool InstanceSlotPool::MakeChunk() {
    const uint64_t bytes = kChunkHeader + uint64_t(m_stride) * uint64_t(m_slotsPerChunk);
    void* chunk = MemoryManager::AllocAligned(bytes, kLineBytes, __FILE__, __LINE__, false);
    if (chunk == nullptr) return false;
    *static_cast<void**>(chunk) = m_chunks;
    m_chunks = chunk;
    ++m_chunkCount;
    // The header takes a whole line, so the first slot is line-aligned like the chunk.
    m_freshNext = reinterpret_cast<uintptr_t>(chunk) + kChunkHeader;
    m_freshEnd = m_freshNext + uintptr_t(m_stride) * uintptr_t(m_slotsPerChunk);
    return true;
}

void* InstanceSlotPool::Alloc() {
    void* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_freeList != nullptr) {
            slot = m_freeList;
            m_freeList = *static_cast<void**>(slot);
        } else {
            if (m_freshNext == m_freshEnd && !MakeChunk()) return nullptr;
            slot = reinterpret_cast<void*>(m_freshNext);
            m_freshNext += m_stride;
        }
        ++m_live;
    }
    // As the global allocation operators hand out every block.
    std::memset(slot, 0, m_size);
    return slot;
}

void InstanceSlotPool::Free(void* slot) {
    if (slot == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    *static_cast<void**>(slot) = m_freeList;
    m_freeList = slot;
    --m_live;
}

int64_t InstanceSlotPool::LiveCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live;
}

int64_t InstanceSlotPool::ChunkCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chunkCount;
}
