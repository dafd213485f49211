// A byte ring buffer shared by one writer thread and one reader thread.
// One byte always stays free, so a buffer of size n holds at most n - 1 bytes.
#pragma once
#include <cstdint>

#include "platform/Thread.h"

class RingBuffer {
public:
    // A zero-filled buffer of size bytes. Sizes of 0 or beyond the 32-bit
    // index range give a buffer that holds nothing.
    explicit RingBuffer(uint64_t size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Bytes waiting to be read.
    int GetReadable();
    // Copies up to n waiting bytes out; returns the count.
    int Read(void* destination, int n);
    // Copies up to n bytes in, as many as fit; returns the count.
    int Write(const void* source, int n);

private:
    int Readable() const;
    int Writable() const;

    Mutex mutex;
    uint8_t* buffer;
    uint64_t size;
    int32_t read;
    int32_t write;
};
