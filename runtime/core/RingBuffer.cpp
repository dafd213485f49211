/*
 * Moves bytes through a fixed block using read and write offsets that wrap at size. Read and Write
 * lock the mutex, work out how much can move, copy it in one or two pieces, then advance their own
 * offset. Readable and Writable take no lock, so their callers must hold it.
 */
#include "core/RingBuffer.h"

#include <cstring>
#include <limits>

#include "core/MemoryManager.h"

RingBuffer::RingBuffer(uint64_t size)
    : mutex("ZVRingBufferMutex"), buffer(nullptr), size(0), read(0), write(0) {
    // The read and write indices are 32-bit, so larger sizes cannot be addressed.
    if (size == 0 || size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return;
    buffer = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size)));
    // size stays 0 when the allocation fails, so Readable and Writable return 0 and no copy
    // touches the null buffer.
    if (buffer) this->size = size;
}

RingBuffer::~RingBuffer() {
    MemFree(buffer);
    buffer = nullptr;
}

int RingBuffer::Readable() const {
    if (size == 0) return 0;
    const int64_t s = static_cast<int64_t>(size);
    // Adding s keeps the sum from going negative after a wrap: size 8, read 6, write 2 gives (8 +
    // 2 - 6) % 8 = 4.
    return static_cast<int>((s + write - read) % s);
}

int RingBuffer::Writable() const {
    if (size == 0) return 0;
    const int64_t s = static_cast<int64_t>(size);
    // Equal offsets mean empty, so one byte is held back: the same state gives (8 + 6 - 2 - 1) % 8
    // = 3.
    return static_cast<int>((s + read - write - 1) % s);
}

int RingBuffer::GetReadable() {
    MutexLock lock(mutex);
    return Readable();
}

int RingBuffer::Read(void* destination, int n) {
    if (!destination || n <= 0) return 0;
    MutexLock lock(mutex);
    const int available = Readable();
    const int count = n < available ? n : available;
    if (count <= 0) return 0;
    const int s = static_cast<int>(size);
    // Reading 4 bytes at offset 6 of 8 copies 2 up to the end and 2 from the start, leaving read
    // at 2.
    const int first = count < s - read ? count : s - read;
    auto* out = static_cast<uint8_t*>(destination);
    std::memcpy(out, buffer + read, static_cast<size_t>(first));
    if (count > first) std::memcpy(out + first, buffer, static_cast<size_t>(count - first));
    read = static_cast<int32_t>((static_cast<int64_t>(read) + count) % s);
    return count;
}

int RingBuffer::Write(const void* source, int n) {
    if (!source || n <= 0) return 0;
    MutexLock lock(mutex);
    const int space = Writable();
    const int count = n < space ? n : space;
    if (count <= 0) return 0;
    const int s = static_cast<int>(size);
    const int first = count < s - write ? count : s - write;
    const auto* in = static_cast<const uint8_t*>(source);
    std::memcpy(buffer + write, in, static_cast<size_t>(first));
    if (count > first) std::memcpy(buffer, in + first, static_cast<size_t>(count - first));
    write = static_cast<int32_t>((static_cast<int64_t>(write) + count) % s);
    return count;
}
