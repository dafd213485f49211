// Binary buffers: a block of bytes with a read/write position, an alignment
// and one of five behaviours at the end (fixed, grow, wrap, fast, vbuffer),
// with typed little-endian reads and writes, copies, digests, base64, zlib
// compression and whole-file save and load through the file-name rules.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Code_Main.h"

// What happens at the end of the buffer.
enum BufferType : int {
    eBuffer_Fixed = 0,    // writes fail with -2, reads fail
    eBuffer_Grow = 1,     // writes enlarge the buffer
    eBuffer_Wrap = 2,     // positions wrap to 0
    eBuffer_Fast = 3,     // unsigned bytes only, no alignment
    eBuffer_VBuffer = 4,  // as fixed
};

// Value types of read, write, peek, poke and fill.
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
    eBuffer_String = 11,  // text and a terminating 0
    eBuffer_U64 = 12,
    eBuffer_Text = 13,  // text without terminator
};

// Seek bases.
constexpr int eBuffer_SeekStart = 0;
constexpr int eBuffer_SeekRelative = 1;
constexpr int eBuffer_SeekEnd = 2;

// Result codes of writes and reads.
constexpr int BUFFER_OK = 0;
constexpr int BUFFER_BAD_TYPE = -1;  // unknown type, missing text, or a read past the end
constexpr int BUFFER_NO_ROOM = -2;
constexpr int BUFFER_BYTES_ONLY = -4;

// The largest buffer size: size + alignment must fit an i32.
constexpr int32_t BUFFER_MAX_SIZE = INT32_MAX - 1024;

// What a buffer asks of the graphics layer to copy a surface's pixels in and
// out (buffer_get_surface, buffer_set_surface). The graphics layer fills it
// in when it is linked in (graphics/device/Surface_BufferHooks.cpp). Unset
// (no graphics layer), no surface exists and nothing is copied.
struct BufferSurfaceHooks {
    // The surface's size and bytes per pixel; false when it does not exist,
    // has no texture or an empty size.
    bool (*size)(int32_t surface, int* width, int* height, int* pixelSize) = nullptr;
    // The surface's pixels as a new memory-manager block of width * height *
    // pixelSize bytes, its size in the outputs; null when it has none.
    uint8_t* (*readPixels)(int32_t surface, int* width, int* height, int* pixelSize) = nullptr;
    // Writes width * height pixels (the surface's size) to the surface.
    void (*writePixels)(int32_t surface, const uint8_t* pixels) = nullptr;
};
extern BufferSurfaceHooks g_bufferSurfaceHooks;

class IBuffer {
public:
    // An empty grow buffer of alignment 1 with no memory.
    IBuffer();
    // A zero-filled buffer; the alignment is rounded as BufferAlignment says.
    // A size that cannot be held makes a buffer of size 0.
    IBuffer(int32_t size, int type, int alignment);
    // Wraps the given block (no copy); owns decides whether it is freed.
    IBuffer(uint8_t* data, int32_t size, int type, int alignment, bool owns);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Aligns the position, then writes the value as type and advances.
    // 0; -1 unknown type or no text; -2 no room.
    virtual int Write(int type, const RValue* value);
    // Bytes at the position (type must be 1, else -4); -2 when they do not fit.
    virtual int WriteU8Array(int type, const uint8_t* bytes, int32_t count);
    // Aligns the position, reads type into out and advances. 0; -1 past the
    // end (out is the number -3) or unknown type (out is 0).
    virtual int Read(int type, RValue* out);
    // Base 0 start, 1 relative, 2 from the end; returns the position.
    virtual int32_t Seek(int base, int32_t offset);
    // Typed access at an offset without moving or aligning the position; out
    // of range does nothing (out is left as it was).
    virtual void Peek(int32_t offset, int type, RValue* out);
    virtual void Poke(int32_t offset, int type, const RValue* value);
    // A range of the used part written to the save area (atomically).
    virtual bool Save(const char* name, int32_t offset, int32_t size);
    // A file (save area first, then game folder) read into the buffer.
    virtual bool Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destOffset);
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
    virtual bool Base64Decode(const char* text, int32_t destOffset, int32_t size);
    virtual void MD5(RValue* out, int32_t offset, int32_t size);
    virtual void SHA1(RValue* out, int32_t offset, int32_t size);
    virtual void CRC32(RValue* out, int32_t offset, int32_t size);
    // Returns the used size afterwards.
    virtual int32_t Resize(int32_t newSize);
    virtual void CopyTo(int32_t offset, int32_t size, IBuffer* dest, int32_t destOffset);
    virtual void Fill(int32_t offset, int32_t size, int type, const RValue* value, int32_t stride, bool zeroGaps);
    virtual void GetSurface(int32_t surface);
    virtual void SetSurface(int32_t surface, int32_t offset);
    // A new memory-manager block holding the compressed range, or null.
    virtual uint8_t* Compress(int32_t offset, int32_t size, int32_t* outLength);
    // A new block holding the inflated used part, or null.
    virtual uint8_t* Decompress(int32_t* outLength);

    // Untyped bytes at the position (no alignment); the byte count moved.
    int32_t ReadBytes(void* dest, int32_t size, int32_t count);
    int32_t WriteBytes(const void* source, int32_t size, int32_t count);
    // A new memory-manager copy of the string at the position (type 11), or
    // null when the read gave no string.
    char* ReadString();
    // Writes the text as type 11; a null text writes the text "\x04".
    int WriteString(const char* text);

    // For the runtime's own record readers and writers: Write that reports
    // success as true, and a typed read that must lie within the used bytes
    // (false, nothing read, otherwise). Its numbers come back as plain
    // numbers; type 12 as the 8 bytes in an int64.
    bool WriteChecked(int type, const RValue* value) { return Write(type, value) == BUFFER_OK; }
    bool ReadChecked(int type, RValue* out);
    // A zero-terminated string that lies within the used bytes, as a new
    // memory-manager copy; null (position unchanged) when it has no terminator there.
    char* ReadStringChecked();

    int32_t Size() const { return m_size; }
    int32_t UsedSize() const { return m_usedSize; }
    // Raises the used size to at most the buffer size (never lowers it).
    void RaiseUsedSize(int32_t size);
    int32_t Tell() const { return m_position; }
    // Used bytes after the position (0 when the position is beyond them).
    int32_t BytesLeft() const { return m_usedSize > m_position ? m_usedSize - m_position : 0; }
    uint8_t* Data() { return m_data; }
    const uint8_t* Data() const { return m_data; }
    int Type() const { return m_type; }
    int Alignment() const { return m_alignment; }
    int32_t WrapPhase() const { return m_wrapPhase; }
    bool OwnsMemory() const { return m_owns; }

    // Users that need the memory to stay (pending loads, playing sounds).
    int32_t refCount = 0;
    // Temporary value of the string operations.
    RValue scratch;

protected:
    // Position aligned for a typed access.
    void AlignPosition();
    // End handling after alignment; false when the access cannot proceed.
    bool CheckEnd(bool forWrite);
    // Makes the buffer at least `needed` bytes by doubling (grow buffers).
    bool GrowTo(int64_t needed);
    void UpdateUsed(int64_t end);
    // Resize with a block of at least capacity bytes (kept for later growth).
    int32_t Reallocate(int32_t newSize, int64_t capacity);
    // Reads n bytes from offset, wrapping at the size (wrap buffers).
    void GatherWrapped(int64_t offset, uint8_t* out, int32_t n) const;

    uint8_t* m_raw = nullptr;
    uint8_t* m_data = nullptr;
    int32_t m_allocated = 0;
    int32_t m_size = 0;
    int32_t m_alignment = 1;
    int m_type = eBuffer_Grow;
    int32_t m_position = 0;
    int32_t m_usedSize = 0;
    int32_t m_wrapPhase = 0;
    bool m_owns = true;
    // Blocks replaced by a resize while users held the buffer; freed with it.
    std::vector<uint8_t*> m_retired;
};

// Standard buffers: fixed, grow, wrap and vbuffer.
class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
};

// Fast buffers: unsigned bytes only, no alignment, no growth, no wrapping.
class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;
    int Write(int type, const RValue* value) override;
    int Read(int type, RValue* out) override;
    void Peek(int32_t offset, int type, RValue* out) override;
    void Poke(int32_t offset, int type, const RValue* value) override;
};

// The alignment used for a requested one: the smallest power of two at least
// (requested mod 512); 1 when that is 0 or 1.
int32_t BufferAlignment(int32_t requested);
// Bytes of a value type (0 for the two text types and unknown codes).
int32_t Buffer_TypeSize(int type);
// IEEE binary16 conversions (rounding: nearest, ties away from zero).
uint16_t Buffer_FloatToHalf(double value);
float Buffer_HalfToFloat(uint16_t half);

// Copies bytes of source into the buffer (see the buffer rules for the flags);
// the end offset of the copy in the destination, or -1.
int32_t Buffer_CopyFromMemory(IBuffer* buffer, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                              int32_t size, int32_t destOffset, bool grow, bool destWrap, bool sourceWrap);
