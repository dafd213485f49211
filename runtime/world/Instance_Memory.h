// The memory instances live in: slots of an odd number of 64-byte lines,
// aligned to a line, carved from chunks of their own.
//
// A frame's walks read the same few lines of every instance. Blocks of a
// power-of-two size class laid end to end put line k of every instance in the
// same few sets of the first-level cache (512-byte blocks: 8 of its 64 sets),
// so a room of a hundred instances already evicts its own lines between walks.
// A stride of an odd number of lines is prime to the number of sets: line k of
// consecutive slots goes round all of them, and each line stays whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

// Slots of one size. Any thread may take and give back slots (instances are
// made on the main thread and may be freed on the collector's).
class InstanceSlotPool {
public:
    static constexpr size_t kLineBytes = 64;

    // The slot stride for objects of size bytes: whole lines, an odd number.
    static constexpr size_t StrideFor(size_t size) {
        size_t lines = (size + kLineBytes - 1) / kLineBytes;
        if (lines == 0) lines = 1;
        if (lines % 2 == 0) ++lines;
        return lines * kLineBytes;
    }

    // Slots of objects up to size bytes, slotsPerChunk of them per chunk.
    constexpr InstanceSlotPool(size_t size, int slotsPerChunk)
        : m_size(size), m_stride(StrideFor(size)), m_slotsPerChunk(slotsPerChunk) {}
    InstanceSlotPool(const InstanceSlotPool&) = delete;
    InstanceSlotPool& operator=(const InstanceSlotPool&) = delete;
    // Gives the chunks back; every slot must have been freed by then.
    ~InstanceSlotPool();

    // A zero-filled slot of size() bytes, or null when no memory can be had.
    void* Alloc();
    // Takes back a slot Alloc handed out.
    void Free(void* slot);

    size_t size() const { return m_size; }
    size_t stride() const { return m_stride; }
    // Slots handed out and not given back; chunks made.
    int64_t LiveCount() const;
    int64_t ChunkCount() const;

private:
    bool MakeChunk();

    const size_t m_size;
    const size_t m_stride;
    const int m_slotsPerChunk;
    mutable std::mutex m_mutex;
    void* m_chunks = nullptr;    // newest first, linked through each chunk's first word
    void* m_freeList = nullptr;  // linked through the first word of each free slot
    // The newest chunk's slots not handed out yet, [m_freshNext, m_freshEnd),
    // handed out in address order so that instances made together lie together.
    uintptr_t m_freshNext = 0;
    uintptr_t m_freshEnd = 0;
    int64_t m_live = 0;
    int64_t m_chunkCount = 0;
};
