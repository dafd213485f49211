// CStream: a growable byte stream with little-endian value I/O, hex text
// conversion and zlib inflation.
#pragma once
#include <cstdint>

class CStream {
public:
    // An owned, zero-filled buffer of size bytes (none when size is 0 or less).
    explicit CStream(int64_t size);
    // Wraps size bytes of memory the stream does not own; it is never freed
    // or grown, so writes stop at its end.
    CStream(void* memory, int64_t size);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Copies n bytes in at position, growing the buffer when needed.
    // Returns n, or 0 when n <= 0, bytes is null or the buffer cannot grow.
    int64_t Write(const void* bytes, int64_t n);
    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    void WriteReal(double value);
    // A 4-byte length (0 for null) followed by the text without its terminator.
    void WriteString(const char* text);

    // Copies up to n bytes from position; returns the count copied.
    int64_t ReadBytes(void* destination, int64_t n);
    // Values read at or past the end are 0 and leave position alone. A tail
    // shorter than the value gives 0 and moves position to the end.
    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadReal();
    // A length-prefixed text as a new zero-terminated block (MemFree it), or
    // null for length 0, a negative length or a missing length. The text is
    // clamped to the bytes present.
    char* ReadString();

    // origin 0: from the start, 1: from position, 2: from the end. A target
    // below 0 is clamped to 0. Returns the new position.
    int64_t Seek(int64_t offset, int origin);

    // Replaces the contents with the bytes of the leading hex digit pairs.
    void SetFromHexString(const char* text);
    // The bytes before position as upper-case hex text (MemFree it), or null.
    char* ToHexString();

    // Inflates zlib data read from position into destination. Returns 0 on
    // success or a zlib error code (-3 data, -4 memory, -1 destination full).
    int ZInflate(CStream* destination);

    uint8_t external;   // 1 when the buffer is borrowed memory
    int64_t capacity;   // bytes in the buffer; also the limit of reading
    int64_t position;   // next byte to read or write
    uint8_t* buffer;

private:
    // Makes room for n bytes at position; false when it cannot.
    bool Reserve(int64_t n);
    // Bytes readable at position (0 when position is outside the buffer).
    int64_t Remaining() const;
    // Reads size bytes of a fixed-size value; false (and zero) on a short tail.
    bool ReadFixed(void* out, int64_t size);
};

// Reads a 4-byte length from source and inflates that many following bytes
// (or, for length 0, the whole source buffer) into a new stream positioned at
// 0. Returns null on any failure.
CStream* ZDecompressStream(CStream* source);
