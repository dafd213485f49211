// Stand-in until the buffers subsystem is built: a growable little-endian byte buffer with the typed reads and writes that values are saved with.
#include "data/Buffer.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"

// Values and zero-terminated texts are copied as raw bytes into a block that grows on demand, and
// read back from the same cursor. Writes go through Put, which reserves room, copies and advances
// the position; reads check the bytes left first and advance once they succeed. The bytes are
// copied in host order, so the stored layout depends on this check. Buffers are handed out as
// indexes into a table shared under one mutex, which guards the table and not the buffers'
// contents.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "buffers are little-endian on a little-endian host");

IBuffer::IBuffer(int32_t initialSize) {
    if (initialSize > 0) Reserve(initialSize);
}

IBuffer::~IBuffer() { MemFree(m_data); }

// Doubles the block, or takes the needed size when that is larger: with 64 bytes allocated, a need
// of 65 gives 128 and a need of 300 gives 300. Sizes are 64-bit here so that doubling cannot
// overflow before the clamp. On failure the old block and its contents stay valid.
bool IBuffer::Reserve(int64_t bytes) {
    if (bytes <= m_allocated) return true;
    if (bytes > INT32_MAX) return false;
    int64_t grown = m_allocated > 0 ? static_cast<int64_t>(m_allocated) * 2 : 64;
    if (grown < bytes) grown = bytes;
    if (grown > INT32_MAX) grown = INT32_MAX;
    auto* data = static_cast<uint8_t*>(MemRealloc(m_data, static_cast<size_t>(grown)));
    if (data == nullptr) return false;
    m_data = data;
    m_allocated = static_cast<int32_t>(grown);
    return true;
}

bool IBuffer::Put(const void* bytes, int32_t n) {
    const int64_t end = static_cast<int64_t>(m_position) + n;
    if (!Reserve(end)) return false;
    std::memcpy(m_data + m_position, bytes, static_cast<size_t>(n));
    m_position = static_cast<int32_t>(end);
    // Overwriting inside the data leaves the size alone: with size 10 and position 4, four bytes
    // move the position to 8 and the size stays 10.
    if (m_position > m_size) m_size = m_position;
    return true;
}

bool IBuffer::Write(int type, const RValue* value) {
    switch (type) {
    case eBuffer_U32: {
        const uint32_t v = ZVGU32(value, 0);
        return Put(&v, 4);
    }
    case eBuffer_S32: {
        const int32_t v = ZVGI32(value, 0);
        return Put(&v, 4);
    }
    case eBuffer_F32: {
        const float v = static_cast<float>(ZVGR(value, 0));
        return Put(&v, 4);
    }
    case eBuffer_F64: {
        const double v = ZVGR(value, 0);
        return Put(&v, 8);
    }
    case eBuffer_U64: {
        // Read returns this type as VALUE_INT64 and not as a real, so integers beyond 2^53 keep
        // their exact digits.
        const int64_t v = RValue_ToInt64(value);
        return Put(&v, 8);
    }
    default: return false;
    }
}

bool IBuffer::Read(int type, RValue* out) {
    const int32_t n = (type == eBuffer_F64 || type == eBuffer_U64) ? 8 : 4;
    if (type != eBuffer_U32 && type != eBuffer_S32 && type != eBuffer_F32 && type != eBuffer_F64 && type != eBuffer_U64)
        return false;
    // The type and length checks come before out is destroyed, so a failed read leaves out and the
    // position unchanged.
    if (BytesLeft() < n) return false;
    const uint8_t* p = m_data + m_position;
    RValue_Destroy(out);
    switch (type) {
    case eBuffer_U32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        out->InitReal(static_cast<double>(v));
        break;
    }
    case eBuffer_S32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        out->InitReal(static_cast<double>(v));
        break;
    }
    case eBuffer_F32: {
        float v;
        std::memcpy(&v, p, 4);
        out->InitReal(static_cast<double>(v));
        break;
    }
    case eBuffer_F64: {
        double v;
        std::memcpy(&v, p, 8);
        out->InitReal(v);
        break;
    }
    default: {
        std::memcpy(&out->i64, p, 8);
        out->kind = VALUE_INT64;
        break;
    }
    }
    m_position += n;
    return true;
}

bool IBuffer::WriteString(const char* text) {
    // Null is stored as this one-character text, so ReadString returns that text for it, not null.
    if (text == nullptr) text = "\x04";
    const size_t n = std::strlen(text) + 1;
    if (n > static_cast<size_t>(INT32_MAX)) return false;
    return Put(text, static_cast<int32_t>(n));
}

// Returns a memory-manager copy that the caller frees. Without a terminator in the remaining bytes
// it gives null and the position stays.
char* IBuffer::ReadString() {
    if (BytesLeft() <= 0) return nullptr;
    const uint8_t* start = m_data + m_position;
    const void* zero = std::memchr(start, 0, static_cast<size_t>(BytesLeft()));
    if (zero == nullptr) return nullptr;
    const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
    auto* copy = static_cast<char*>(MemAllocNoClear(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, start, n + 1);
    m_position += static_cast<int32_t>(n + 1);
    return copy;
}

void IBuffer::Seek(int base, int32_t offset) {
    int64_t at = offset;
    if (base == eBuffer_SeekRelative) at += m_position;
    if (base == eBuffer_SeekEnd) at += m_size;
    // Clamping keeps the position within the data: with size 10, an offset of -4 from the end
    // gives 6, and +5 gives 10.
    if (at < 0) at = 0;
    if (at > m_size) at = m_size;
    m_position = static_cast<int32_t>(at);
}

void IBuffer::Truncate(int32_t size) {
    if (size < 0) size = 0;
    if (size < m_size) m_size = size;
    // The block keeps its capacity, but the position must not stay beyond the new end.
    if (m_position > m_size) m_position = m_size;
}

namespace {
std::mutex& BufferTableMutex() {
    static std::mutex m;
    return m;
}
std::vector<IBuffer*>& BufferTable() {
    static std::vector<IBuffer*> table;
    return table;
}
}  // namespace

int32_t Buffer_New(int32_t size, int32_t, int32_t) {
    IBuffer* buffer = new IBuffer(size > 0 ? size : 0);
    std::lock_guard<std::mutex> lock(BufferTableMutex());
    // A null entry marks a free index, and the lowest one is reused before the table grows.
    std::vector<IBuffer*>& table = BufferTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr) {
            table[i] = buffer;
            return static_cast<int32_t>(i);
        }
    table.push_back(buffer);
    return static_cast<int32_t>(table.size() - 1);
}

IBuffer* Buffer_Get(int32_t index) {
    std::lock_guard<std::mutex> lock(BufferTableMutex());
    const std::vector<IBuffer*>& table = BufferTable();
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
    return table[static_cast<size_t>(index)];
}

void Buffer_Delete(int32_t index) {
    IBuffer* buffer = nullptr;
    {
        std::lock_guard<std::mutex> lock(BufferTableMutex());
        std::vector<IBuffer*>& table = BufferTable();
        if (index < 0 || static_cast<size_t>(index) >= table.size()) return;
        buffer = table[static_cast<size_t>(index)];
        // The slot is emptied and not erased, so other buffers keep their indexes. Deleting the
        // same index again then finds null and does nothing, unless Buffer_New has reused it.
        table[static_cast<size_t>(index)] = nullptr;
    }
    delete buffer;
}
