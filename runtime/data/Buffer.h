// Stand-in until the buffers subsystem is built: a growable little-endian byte buffer with the typed reads and writes that values are saved with.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

// Data types of typed buffer access.
enum BufferDataType : int {
    eBuffer_U8 = 1,
    eBuffer_S8 = 2,
    eBuffer_U16 = 3,
    eBuffer_S16 = 4,
    eBuffer_U32 = 5,
    eBuffer_S32 = 6,
    eBuffer_F16 = 7,
    eBuffer_F32 = 8,
    eBuffer_F64 = 9,
    eBuffer_Bool = 10,
    eBuffer_String = 11,
    eBuffer_U64 = 12,
};

// Seek bases.
constexpr int eBuffer_SeekStart = 0;
constexpr int eBuffer_SeekRelative = 1;
constexpr int eBuffer_SeekEnd = 2;

class IBuffer {
public:
    explicit IBuffer(int32_t initialSize = 0);
    ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Writes the value as type at the position (growing the buffer) and
    // advances. Types: 5 u32, 6 s32, 8 f32, 9 f64, 12 u64. False for other types.
    bool Write(int type, const RValue* value);
    // Reads type at the position into out and advances: a number for 5, 6, 8
    // and 9, an int64 holding the 8 bytes for 12. False, with out and the
    // position untouched, past the end or for other types.
    bool Read(int type, RValue* out);
    // Writes the text and its terminating zero; a null text writes the
    // one-character string 0x04.
    bool WriteString(const char* text);
    // A new memory-manager copy of the zero-terminated text at the position,
    // or null when no terminator lies before the end (position unchanged).
    char* ReadString();
    // Moves the position (clamped to 0 .. size).
    void Seek(int base, int32_t offset);

    int32_t Size() const { return m_size; }
    int32_t Tell() const { return m_position; }
    int32_t BytesLeft() const { return m_size - m_position; }
    const uint8_t* Data() const { return m_data; }
    // Cuts the buffer at size bytes (tests forge truncated data with it).
    void Truncate(int32_t size);

    // Scratch value of typed writes.
    RValue scratch;

private:
    bool Reserve(int64_t bytes);
    bool Put(const void* bytes, int32_t n);

    uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_position = 0;
    int32_t m_allocated = 0;
};

// Stand-in until the buffer table exists: a table of buffers by index, with
// the type and alignment not yet used.
// A new buffer of size bytes at the lowest free index; any thread.
int32_t Buffer_New(int32_t size, int32_t type, int32_t alignment);
// The buffer at the index, or null for a free or invalid index.
IBuffer* Buffer_Get(int32_t index);
// Deletes the buffer at the index and frees the slot; nothing for a free or invalid index.
void Buffer_Delete(int32_t index);
