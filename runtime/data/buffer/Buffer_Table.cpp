/*
 * Maps small integer indices to buffers on the heap. Buffer_New works in two steps: AllocIndex
 * reserves the lowest free slot under the lock, then the buffer is built without the lock and
 * Store puts it in the slot. Buffer_Get and Buffer_Count treat a reserved slot as holding nothing
 * in the meantime. The table owns what it holds, so Buffer_Delete both frees the slot and destroys
 * the buffer.
 */
#include "data/buffer/Buffer_Table.h"

#include <cstring>

#include "core/MemoryManager.h"
#include "platform/Thread.h"
#include "script/Error.h"

namespace {
// Marks a slot taken by an allocation whose buffer is not stored yet.
IBuffer* const kReserved = reinterpret_cast<IBuffer*>(uintptr_t(1));

IBuffer** g_table = nullptr;
int32_t g_capacity = 0;

// A function-local static is built on first use, so the lock exists even for a buffer made during
// static initialisation.
Mutex& AllocMutex() {
    static Mutex m("Buffer_Alloc");
    return m;
}

// Scans from 0, so freed low indices are reused first. With all 32 slots taken the table doubles
// to 64 and index 32 is returned.
int32_t AllocIndex() {
    MutexLock lock(AllocMutex());
    for (int32_t i = 0; i < g_capacity; ++i)
        if (g_table[i] == nullptr) {
            g_table[i] = kReserved;
            return i;
        }
    int32_t grown = g_capacity == 0 ? 32 : g_capacity * 2;
    auto* table = static_cast<IBuffer**>(MemAlloc(sizeof(IBuffer*) * static_cast<size_t>(grown)));
    if (g_table != nullptr) std::memcpy(table, g_table, sizeof(IBuffer*) * static_cast<size_t>(g_capacity));
    // Clears the new part alone; the old entries, reserved marks included, came over with the
    // copy.
    for (int32_t i = g_capacity; i < grown; ++i) table[i] = nullptr;
    MemFree(g_table);
    g_table = table;
    int32_t index = g_capacity;
    g_capacity = grown;
    g_table[index] = kReserved;
    return index;
}

void Store(int32_t index, IBuffer* buffer) {
    MutexLock lock(AllocMutex());
    g_table[index] = buffer;
}
}  // namespace

Mutex& Buffer_FrameMutex() {
    static Mutex m("g_pBufferMutex");
    return m;
}

int32_t Buffer_New(int32_t size, int type, int alignment) {
    int32_t index = AllocIndex();
    IBuffer* buffer = nullptr;
    switch (type) {
        case eBuffer_Fixed:
        case eBuffer_Grow:
        case eBuffer_Wrap:
        case eBuffer_VBuffer: buffer = new Buffer_Standard(size, type, alignment); break;
        case eBuffer_Fast: buffer = new Buffer_Fast(size, type, alignment); break;
        default:
            // The reserved slot is given back before the error is raised.
            Store(index, nullptr);
            Error_Raise(
                "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                "buffer_vbuffer");
            return -1;
    }
    Store(index, buffer);
    return index;
}

int32_t Buffer_NewFromMemory(uint8_t* data, int32_t size, bool owns, int type, int alignment) {
    IBuffer* buffer;
    if (type == eBuffer_Fast) {
        buffer = new Buffer_Fast(size, type, alignment);
        // The size test skips the copy when the buffer came out smaller than asked for.
        if (data != nullptr && size > 0 && buffer->Size() == size) std::memcpy(buffer->Data(), data, static_cast<size_t>(size));
        buffer->RaiseUsedSize(size);
        buffer->Seek(eBuffer_SeekStart, buffer->Size());
        if (owns) MemFree(data);
    } else {
        // The block itself becomes the storage. When owned it is freed with MemFree by the buffer,
        // so it must come from the same allocator.
        buffer = new Buffer_Standard(data, size, type, alignment, owns);
        buffer->RaiseUsedSize(size);
    }
    return Buffer_Adopt(buffer);
}

int32_t Buffer_Adopt(IBuffer* buffer) {
    int32_t index = AllocIndex();
    Store(index, buffer);
    return index;
}

IBuffer* Buffer_Get(int32_t index) {
    MutexLock lock(AllocMutex());
    if (index < 0 || index >= g_capacity) return nullptr;
    IBuffer* b = g_table[index];
    return b == kReserved ? nullptr : b;
}

void Buffer_Delete(int32_t index) {
    IBuffer* buffer = nullptr;
    {
        MutexLock lock(AllocMutex());
        if (index < 0 || index >= g_capacity || g_table[index] == kReserved) return;
        buffer = g_table[index];
        // The slot is emptied under the lock, and the destructor then runs without it.
        g_table[index] = nullptr;
    }
    delete buffer;
}

void Buffer_DeleteAll() {
    for (int32_t i = 0; i < g_capacity; ++i) Buffer_Delete(i);
}

int32_t Buffer_Count(int32_t* lastIndex, int32_t* capacity) {
    MutexLock lock(AllocMutex());
    int32_t count = 0, last = -1;
    for (int32_t i = 0; i < g_capacity; ++i)
        if (g_table[i] != nullptr && g_table[i] != kReserved) {
            ++count;
            last = i;
        }
    if (lastIndex) *lastIndex = last;
    if (capacity) *capacity = g_capacity;
    return count;
}

int Buffer_WriteBytesAt(int32_t index, const uint8_t* bytes, int32_t count) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->WriteU8Array(eBuffer_U8, bytes, count);
}

int Buffer_WriteValue(int32_t index, int type, const RValue* value) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->Write(type, value);
}
