/*
 * Stores script values and raw bytes in a memory block with a read and write position. Write and
 * Read convert values through Encode and Decode, after AlignPosition and CheckEnd have settled
 * where the value goes; raw byte access skips the alignment. The buffer type decides what happens
 * at the end: grow buffers can enlarge on a write, wrap buffers can go on at the start, and others
 * refuse or cut. m_usedSize is the highest end written so far; saving, Base64 encoding and
 * compression cover just that part, while the digests cover the whole size.
 */
#include "data/buffer/IBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

#include "core/Console.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/Digests.h"
#include "data/buffer/Digest.h"
#include "platform/Files.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "buffers are little-endian on a little-endian host");

namespace {

uint8_t* NewBlock(int64_t bytes) {
    if (bytes < 1) bytes = 1;
    return static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(bytes)));
}

// Rounds an address up to a multiple of the alignment: 0x1003 with 16 gives 0x1010. The mask works
// for powers of two alone, which BufferAlignment guarantees.
uint8_t* AlignUp(uint8_t* p, int32_t alignment) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    uintptr_t a = static_cast<uintptr_t>(alignment);
    return reinterpret_cast<uint8_t*>((v + a - 1) & ~(a - 1));
}

// The text of a string value, or null when the value holds none.
const char* TextOf(const RValue* value) {
    if (value == nullptr) return nullptr;
    if (value->Kind() == VALUE_STRING) return value->str != nullptr ? value->str->text : nullptr;
    return ZVGS(value, 0);
}

// A value converted to the bytes that are stored for type. The unsigned 16-
// and 32-bit codes take the signed fetcher in a fill.
struct Encoded {
    uint8_t bytes[8];
    const uint8_t* text = nullptr;  // the string's own bytes for the two text types
    int32_t length = 0;
    bool ok = true;
    // Never a stored pointer to bytes: the record is copied when returned.
    const uint8_t* Data() const { return text != nullptr ? text : bytes; }
};

// Leaves ok false for an unknown type, a value without text or a text that is too long. Text is
// borrowed and not copied, so the value must outlive the record.
Encoded Encode(int type, const RValue* value, bool forFill) {
    Encoded e;
    switch (type) {
        case eBuffer_U8:
        case eBuffer_S8: e.bytes[0] = static_cast<uint8_t>(ZVGI32(value, 0)); e.length = 1; break;
        case eBuffer_U16: {
            uint16_t v = static_cast<uint16_t>(forFill ? static_cast<uint32_t>(ZVGI32(value, 0)) : ZVGU32(value, 0));
            std::memcpy(e.bytes, &v, 2);
            e.length = 2;
            break;
        }
        case eBuffer_S16: {
            uint16_t v = static_cast<uint16_t>(ZVGI32(value, 0));
            std::memcpy(e.bytes, &v, 2);
            e.length = 2;
            break;
        }
        case eBuffer_U32: {
            uint32_t v = forFill ? static_cast<uint32_t>(ZVGI32(value, 0)) : ZVGU32(value, 0);
            std::memcpy(e.bytes, &v, 4);
            e.length = 4;
            break;
        }
        case eBuffer_S32: {
            int32_t v = ZVGI32(value, 0);
            std::memcpy(e.bytes, &v, 4);
            e.length = 4;
            break;
        }
        case eBuffer_F16: {
            uint16_t v = Buffer_FloatToHalf(ZVGR(value, 0));
            std::memcpy(e.bytes, &v, 2);
            e.length = 2;
            break;
        }
        case eBuffer_F32: {
            float v = ZVGF(value, 0);
            std::memcpy(e.bytes, &v, 4);
            e.length = 4;
            break;
        }
        case eBuffer_F64: {
            double v = ZVGR(value, 0);
            std::memcpy(e.bytes, &v, 8);
            e.length = 8;
            break;
        }
        case eBuffer_Bool: e.bytes[0] = ZVGB(value, 0) ? 1 : 0; e.length = 1; break;
        case eBuffer_U64: {
            int64_t v = RValue_ToInt64(value);
            std::memcpy(e.bytes, &v, 8);
            e.length = 8;
            break;
        }
        case eBuffer_String:
        case eBuffer_Text: {
            const char* text = TextOf(value);
            if (text == nullptr) {
                e.ok = false;
                break;
            }
            // The string type stores its closing zero and the text type does not: "abc" takes 4
            // bytes or 3.
            size_t n = std::strlen(text) + (type == eBuffer_String ? 1 : 0);
            if (n > static_cast<size_t>(BUFFER_MAX_SIZE)) {
                e.ok = false;
                break;
            }
            e.text = reinterpret_cast<const uint8_t*>(text);
            e.length = static_cast<int32_t>(n);
            break;
        }
        default: e.ok = false; break;
    }
    return e;
}

// Decodes element bytes of a fixed-size type into a script value.
void Decode(int type, const uint8_t* p, RValue* out) {
    RValue_Destroy(out);
    out->flags = 0;
    switch (type) {
        case eBuffer_U8: out->i32 = p[0]; out->kind = VALUE_INT32; break;
        case eBuffer_S8: out->i32 = static_cast<int8_t>(p[0]); out->kind = VALUE_INT32; break;
        case eBuffer_U16: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            out->i32 = v;
            out->kind = VALUE_INT32;
            break;
        }
        case eBuffer_S16: {
            int16_t v;
            std::memcpy(&v, p, 2);
            out->i32 = v;
            out->kind = VALUE_INT32;
            break;
        }
        case eBuffer_U32: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            // Values above 2147483647 do not fit the signed 32-bit kind, so 0xFFFFFFFF comes out
            // as the 64-bit integer 4294967295.
            out->i64 = static_cast<int64_t>(v);
            out->kind = VALUE_INT64;
            break;
        }
        case eBuffer_S32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            out->i32 = v;
            out->kind = VALUE_INT32;
            break;
        }
        case eBuffer_F16: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            out->InitReal(Buffer_HalfToFloat(v));
            break;
        }
        case eBuffer_F32: {
            float v;
            std::memcpy(&v, p, 4);
            out->InitReal(v);
            break;
        }
        case eBuffer_F64: {
            double v;
            std::memcpy(&v, p, 8);
            out->InitReal(v);
            break;
        }
        case eBuffer_Bool: out->i32 = p[0]; out->kind = VALUE_INT32; break;
        case eBuffer_U64: std::memcpy(&out->i64, p, 8); out->kind = VALUE_INT64; break;
        default: out->InitReal(0.0); break;
    }
}

void SetNumber(RValue* out, double v) {
    RValue_Destroy(out);
    out->flags = 0;
    out->InitReal(v);
}

// Copies the text before the old value is released, since text may point into the string that out
// still holds. The closing zero is added because bytes from a buffer may have none.
void SetString(RValue* out, const char* text, size_t n) {
    char* copy = static_cast<char*>(MemAllocNoClear(n + 1));
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    RValue_Destroy(out);
    out->flags = 0;
    out->str = RefString::Adopt(copy, static_cast<int32_t>(n));
    out->kind = VALUE_STRING;
}

// C++ gives a remainder the sign of the dividend, so a negative one is moved up: Mod(-3, 8) is 5.
// The divisor must be above 0, so empty buffers have to be ruled out first.
int64_t Mod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

// Takes the request modulo 512 and rounds it up to a power of two: 12 gives 16, 300 gives 512 and
// 512 itself gives 1. Zero and negative requests give 1 as well.
int32_t BufferAlignment(int32_t requested) {
    int32_t r = requested % 512;
    if (r <= 1) return 1;
    int32_t a = 1;
    while (a < r) a <<= 1;
    return a;
}

int32_t Buffer_TypeSize(int type) {
    switch (type) {
        case eBuffer_U8:
        case eBuffer_S8:
        case eBuffer_Bool: return 1;
        case eBuffer_U16:
        case eBuffer_S16:
        case eBuffer_F16: return 2;
        case eBuffer_U32:
        case eBuffer_S32:
        case eBuffer_F32: return 4;
        case eBuffer_F64:
        case eBuffer_U64: return 8;
        default: return 0;
    }
}

// Moves the exponent from bias 127 to bias 15 and cuts the mantissa from 23 bits to 10. 1.0 has
// exponent 127, which becomes 15, and gives 0x3C00; 65536.0 comes to exponent 31 and turns into
// infinity.
uint16_t Buffer_FloatToHalf(double value) {
    float f = static_cast<float>(value);
    uint32_t b;
    std::memcpy(&b, &f, 4);
    uint16_t sign = static_cast<uint16_t>((b >> 16) & 0x8000u);
    int32_t exp = static_cast<int32_t>((b >> 23) & 0xFF);
    uint32_t mant = b & 0x7FFFFFu;
    if (exp == 0xFF) return static_cast<uint16_t>(sign | (mant != 0 ? 0x7E00u : 0x7C00u));
    if (exp == 0 && mant == 0) return sign;
    int32_t e = exp - 127 + 15;
    if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
    if (e <= 0) {
        // Half subnormal: the mantissa with its hidden bit, shifted down (truncated).
        int32_t shift = 14 - e;
        // 2^-24 has e = -9 and shift 23, which leaves 1, the smallest half. Larger shifts give 0,
        // and those of 32 or more must not reach the >>, where they are undefined for a 32-bit
        // value.
        if (exp == 0 || shift >= 32) return sign;
        return static_cast<uint16_t>(sign | ((mant | 0x800000u) >> shift));
    }
    uint32_t hm = mant >> 13;
    if (mant & 0x1000u) ++hm;  // first dropped bit set: round away from zero
    // Rounding can carry out of the ten mantissa bits. 65520.0 has e = 30 and hm = 0x3FF, rounds
    // to 0x400, and so reaches exponent 31, which is infinity.
    if (hm == 0x400u) {
        hm = 0;
        ++e;
        if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
    }
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(e) << 10) | hm);
}

float Buffer_HalfToFloat(uint16_t half) {
    uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    uint32_t exp = (half >> 10) & 0x1F;
    uint32_t mant = half & 0x3FFu;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // A half subnormal is a normal float, so the mantissa is shifted until its top bit
            // reaches the hidden place, and the exponent drops with each further shift. 0x0001
            // takes ten shifts, ends with e = 9 and gets exponent 103, which is 2^-24.
            int32_t e = -1;
            do {
                ++e;
                mant <<= 1;
            } while ((mant & 0x400u) == 0);
            bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mant & 0x3FFu) << 13);
        }
    } else if (exp == 31) {
        bits = sign | 0x7F800000u | (mant << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// ---- construction ----

IBuffer::IBuffer() { scratch.kind = VALUE_UNDEFINED; }

// The block is larger than the size by the alignment, because AlignUp can move the start by up to
// m_alignment - 1 bytes. A size outside the range makes an empty buffer.
IBuffer::IBuffer(int32_t size, int type, int alignment) {
    scratch.kind = VALUE_UNDEFINED;
    m_type = type;
    m_alignment = BufferAlignment(alignment);
    if (size < 0 || size > BUFFER_MAX_SIZE) size = 0;
    m_allocated = size + m_alignment;
    m_raw = NewBlock(m_allocated);
    m_data = AlignUp(m_raw, m_alignment);
    m_size = size;
}

// Uses the given block as it is, without a copy and without moving its start to the alignment. The
// used size is left for the caller to raise, as Buffer_NewFromMemory does.
IBuffer::IBuffer(uint8_t* data, int32_t size, int type, int alignment, bool owns) {
    scratch.kind = VALUE_UNDEFINED;
    m_type = type;
    m_alignment = BufferAlignment(alignment);
    m_raw = data;
    m_data = data;
    m_size = data != nullptr && size > 0 ? size : 0;
    m_allocated = m_size;
    m_owns = owns;
}

// m_raw is the address the allocator gave, while m_data may lie some bytes into the block, so
// m_raw is the one to free. Blocks retired by Reallocate wait until here.
IBuffer::~IBuffer() {
    if (m_owns) MemFree(m_raw);
    for (uint8_t* block : m_retired) MemFree(block);
}

void IBuffer::RaiseUsedSize(int32_t size) { UpdateUsed(size); }

// Raises the used size to end but not past the size, and lowers it only when the size itself is
// smaller. With size 16 and used size 10, an end of 4 leaves 10 and an end of 20 gives 16.
void IBuffer::UpdateUsed(int64_t end) {
    if (end > m_usedSize) m_usedSize = static_cast<int32_t>(std::min<int64_t>(end, m_size));
    if (m_usedSize > m_size) m_usedSize = m_size;
}

// Moves the position up to the next multiple of the alignment. On a wrap buffer the multiple is
// counted along an endless run of bytes, with m_wrapPhase standing for the rounds already walked:
// size 6 and alignment 4 leave phase 2 after one round, so position 0 moves to 2, which is offset
// 8 of the run. The result may lie past the size, so CheckEnd has to follow.
void IBuffer::AlignPosition() {
    if (m_alignment <= 1) return;
    int64_t a = m_alignment;
    int64_t p = ((static_cast<int64_t>(m_position) + m_wrapPhase + a - 1) & ~(a - 1)) - m_wrapPhase;
    m_position = static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
}

// Tells whether access can start at the position, bringing a wrap position back into the buffer on
// the way. A grow buffer passes for a write even past its end, as Write enlarges it afterwards.
bool IBuffer::CheckEnd(bool forWrite) {
    if (m_position < m_size) return true;
    if (m_type == eBuffer_Wrap) {
        // A wrap buffer of size 0 holds nothing and never wraps.
        if (m_size <= 0) return false;
        while (m_position >= m_size) {
            m_position -= m_size;
            m_wrapPhase = (m_wrapPhase + m_size) % m_alignment;
        }
        return true;
    }
    return forWrite && m_type == eBuffer_Grow;
}

// Doubles the size, from 4 for an empty buffer, until needed fits: 9 bytes take it through 4 and 8
// to 16. The doubled figure becomes the size itself, not just spare room.
bool IBuffer::GrowTo(int64_t needed) {
    if (needed <= m_size) return true;
    if (needed > BUFFER_MAX_SIZE) return false;
    int64_t size = m_size > 0 ? m_size : 4;
    while (size < needed) size *= 2;
    if (size > BUFFER_MAX_SIZE) size = BUFFER_MAX_SIZE;
    Resize(static_cast<int32_t>(size));
    return m_size >= needed;
}

void IBuffer::GatherWrapped(int64_t offset, uint8_t* out, int32_t n) const {
    for (int32_t i = 0; i < n; ++i) out[i] = m_data[Mod(offset + i, m_size)];
}

// ---- typed access ----

int IBuffer::Write(int type, const RValue* value) {
    // Aligning comes first because it can push the position to the end or past it, which CheckEnd
    // must then see.
    AlignPosition();
    if (!CheckEnd(true)) return BUFFER_NO_ROOM;
    if (type < eBuffer_U8 || type > eBuffer_Text) return BUFFER_BAD_TYPE;
    Encoded e = Encode(type, value, false);
    if (!e.ok) return BUFFER_BAD_TYPE;
    int64_t end = static_cast<int64_t>(m_position) + e.length;
    if (end > m_size) {
        if (m_type == eBuffer_Grow) {
            // Growing has to come before the copy, since it can replace the block that m_data
            // points to.
            if (!GrowTo(end)) return BUFFER_NO_ROOM;
        } else if (m_type != eBuffer_Wrap) {
            return BUFFER_NO_ROOM;
        }
    }
    if (m_type == eBuffer_Wrap) {
        // A single byte leaves the position at the size when it fills the
        // buffer: the next write wraps before it stores.
        if (type == eBuffer_U8 || type == eBuffer_S8) {
            m_data[m_position++] = e.Data()[0];
            UpdateUsed(m_position);
            return BUFFER_OK;
        }
        // A longer value may straddle the end: with size 4, alignment 1 and position 3, two bytes
        // go to 3 and 0, the position ends at 1 and the used size is 4.
        bool wrapped = false;
        for (int32_t i = 0; i < e.length; ++i) {
            m_data[m_position++] = e.Data()[i];
            if (m_position >= m_size) {
                m_position = 0;
                m_wrapPhase = (m_wrapPhase + m_size) % m_alignment;
                wrapped = true;
            }
        }
        // Bytes written up to the end count as used even after the wrap.
        UpdateUsed(wrapped ? m_size : m_position);
        return BUFFER_OK;
    }
    std::memcpy(m_data + m_position, e.Data(), static_cast<size_t>(e.length));
    m_position += e.length;
    UpdateUsed(m_position);
    return BUFFER_OK;
}

// Stores a run of bytes at the position without aligning it. It is all or nothing: a run that does
// not fit is refused, also by a wrap buffer, which does not wrap here.
int IBuffer::WriteU8Array(int type, const uint8_t* bytes, int32_t count) {
    if (type != eBuffer_U8) return BUFFER_BYTES_ONLY;
    if (count <= 0) return BUFFER_OK;
    int64_t end = static_cast<int64_t>(m_position) + count;
    if (end > m_size) {
        if (m_type != eBuffer_Grow || end > BUFFER_MAX_SIZE) return BUFFER_NO_ROOM;
        Resize(static_cast<int32_t>(std::max<int64_t>(2 * static_cast<int64_t>(m_size), end)));
        if (end > m_size) return BUFFER_NO_ROOM;
    }
    std::memcpy(m_data + m_position, bytes, static_cast<size_t>(count));
    m_position += count;
    UpdateUsed(m_position);
    return BUFFER_OK;
}

// An unknown type leaves out at 0, and running out of bytes sets it to -3. Both return
// BUFFER_BAD_TYPE, so the value is what tells them apart.
int IBuffer::Read(int type, RValue* out) {
    SetNumber(out, 0.0);
    AlignPosition();
    if (!CheckEnd(false)) {
        SetNumber(out, -3.0);
        return BUFFER_BAD_TYPE;
    }
    if (type == eBuffer_String || type == eBuffer_Text) {
        // Both text types read up to a zero byte or the end of the buffer; a wrap buffer's text
        // does not go on at the start. With no zero found the position ends at size + 1, which the
        // next CheckEnd deals with.
        const uint8_t* start = m_data + m_position;
        size_t room = static_cast<size_t>(m_size - m_position);
        const void* zero = std::memchr(start, 0, room);
        size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) : room;
        SetString(out, reinterpret_cast<const char*>(start), n);
        m_position = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(m_position) + n + 1, INT32_MAX));
        return BUFFER_OK;
    }
    int32_t n = Buffer_TypeSize(type);
    if (n == 0) return BUFFER_BAD_TYPE;
    uint8_t bytes[8];
    if (m_type == eBuffer_Wrap) {
        for (int32_t i = 0; i < n; ++i) {
            bytes[i] = m_data[m_position++];
            if (m_position >= m_size) {
                m_position = 0;
                m_wrapPhase = (m_wrapPhase + m_size) % m_alignment;
            }
        }
        Decode(type, bytes, out);
        return BUFFER_OK;
    }
    if (static_cast<int64_t>(m_position) + n > m_size) {
        SetNumber(out, -3.0);
        return BUFFER_BAD_TYPE;
    }
    Decode(type, m_data + m_position, out);
    m_position += n;
    return BUFFER_OK;
}

// Returns the new position; an unknown base changes nothing. A seek from the start or the end
// clears m_wrapPhase, so alignment is counted from the start of the buffer again.
int32_t IBuffer::Seek(int base, int32_t offset) {
    switch (base) {
        case eBuffer_SeekStart:
            m_position = std::max(offset, 0);
            m_wrapPhase = 0;
            break;
        case eBuffer_SeekRelative: {
            int64_t p = static_cast<int64_t>(m_position) + offset;
            if (m_type == eBuffer_Wrap && m_size > 0) {
                while (p < 0) {
                    p += m_size;
                    // Going back a round takes the size off the phase, and m_alignment is added
                    // first to keep the remainder from going negative. Size 6, alignment 4, phase
                    // 0, position 1 and offset -3 give p = -2, then position 4 with phase 2.
                    m_wrapPhase = (m_alignment + m_wrapPhase - m_size % m_alignment) % m_alignment;
                }
                while (p >= m_size) {
                    p -= m_size;
                    m_wrapPhase = (m_size + m_wrapPhase) % m_alignment;
                }
            } else if (p < 0) {
                p = 0;
            }
            m_position = static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
            break;
        }
        case eBuffer_SeekEnd:
            // The offset counts back from the end: with size 10, 3 gives 7, 20 gives 0 and -1
            // gives 10.
            m_position = m_size - std::min(m_size, std::max(offset, 0));
            m_wrapPhase = 0;
            break;
        default: break;
    }
    return m_position;
}

// Reads at an offset without aligning or moving the position. out stays as it was when the offset
// is negative, the buffer is empty or the value does not fit; an unknown type gives 0.
void IBuffer::Peek(int32_t offset, int type, RValue* out) {
    if (offset < 0 || m_size <= 0) return;
    if (m_type == eBuffer_Wrap) {
        while (offset >= m_size) offset -= m_size;
    }
    if (type == eBuffer_String || type == eBuffer_Text) {
        if (offset > m_size) return;
        const uint8_t* start = m_data + offset;
        size_t room = static_cast<size_t>(m_size - offset);
        const void* zero = std::memchr(start, 0, room);
        size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - start) : room;
        SetString(out, reinterpret_cast<const char*>(start), n);
        return;
    }
    int32_t n = Buffer_TypeSize(type);
    if (n == 0) {
        SetNumber(out, 0.0);
        return;
    }
    uint8_t bytes[8];
    if (m_type == eBuffer_Wrap) {
        GatherWrapped(offset, bytes, n);
        Decode(type, bytes, out);
        return;
    }
    if (offset > m_size - n) return;
    Decode(type, m_data + offset, out);
}

// Stores at an offset without moving the position. Unlike Write it does not enlarge a grow buffer:
// a value that does not fit wholly is dropped without a report.
void IBuffer::Poke(int32_t offset, int type, const RValue* value) {
    if (offset < 0 || m_size <= 0 || type < eBuffer_U8 || type > eBuffer_Text) return;
    if (m_type == eBuffer_Wrap) {
        while (offset >= m_size) offset -= m_size;
    }
    Encoded e = Encode(type, value, false);
    if (!e.ok) return;
    if (m_type == eBuffer_Wrap) {
        for (int32_t i = 0; i < e.length; ++i) m_data[Mod(static_cast<int64_t>(offset) + i, m_size)] = e.Data()[i];
        UpdateUsed(static_cast<int64_t>(offset) + e.length);
        return;
    }
    if (e.length == 1 ? offset >= m_size : static_cast<int64_t>(offset) > static_cast<int64_t>(m_size) - e.length)
        return;
    std::memcpy(m_data + offset, e.Data(), static_cast<size_t>(e.length));
    UpdateUsed(static_cast<int64_t>(offset) + e.length);
}

// ---- byte access ----

int32_t IBuffer::ReadBytes(void* dest, int32_t size, int32_t count) {
    // The result counts bytes, not items, and the bound is the size, not the used size. A wrap
    // buffer repeats itself when more is asked for than it holds.
    int64_t n = static_cast<int64_t>(size) * count;
    if (n <= 0 || m_size <= 0) return 0;
    if (m_position < 0) m_position = 0;
    uint8_t* out = static_cast<uint8_t*>(dest);
    if (m_type == eBuffer_Wrap) {
        if (n > BUFFER_MAX_SIZE) return 0;
        // Reading a text without a closing zero can leave the position past the size; without this
        // step the first piece would then have a negative length.
        m_position = static_cast<int32_t>(Mod(m_position, m_size));
        int64_t done = 0;
        while (done < n) {
            int64_t piece = std::min<int64_t>(n - done, m_size - m_position);
            std::memcpy(out + done, m_data + m_position, static_cast<size_t>(piece));
            done += piece;
            m_position += static_cast<int32_t>(piece);
            if (m_position >= m_size) m_position = 0;
        }
        return static_cast<int32_t>(n);
    }
    if (m_position >= m_size) return 0;
    n = std::min<int64_t>(n, m_size - m_position);
    std::memcpy(out, m_data + m_position, static_cast<size_t>(n));
    m_position += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

// Returns the bytes stored. A buffer that neither grows nor wraps takes what fits: with 3 bytes
// left, 5 bytes store 3. A wrap buffer goes on at the start and overwrites what is there.
int32_t IBuffer::WriteBytes(const void* source, int32_t size, int32_t count) {
    int64_t n = static_cast<int64_t>(size) * count;
    if (m_position < 0) m_position = 0;
    if (n <= 0) {
        UpdateUsed(m_position);
        return 0;
    }
    const uint8_t* in = static_cast<const uint8_t*>(source);
    if (m_type == eBuffer_Wrap) {
        if (m_size <= 0 || n > BUFFER_MAX_SIZE) return 0;
        m_position = static_cast<int32_t>(Mod(m_position, m_size));
        int64_t done = 0;
        bool wrapped = false;
        while (done < n) {
            int64_t piece = std::min<int64_t>(n - done, m_size - m_position);
            std::memcpy(m_data + m_position, in + done, static_cast<size_t>(piece));
            done += piece;
            m_position += static_cast<int32_t>(piece);
            if (m_position >= m_size) {
                m_position = 0;
                wrapped = true;
            }
        }
        // After a wrap the position is small again, so the size is given as the end that was
        // reached.
        UpdateUsed(wrapped ? m_size : m_position);
        return static_cast<int32_t>(n);
    }
    int64_t end = static_cast<int64_t>(m_position) + n;
    if (m_type == eBuffer_Grow && end > m_size) {
        if (end > BUFFER_MAX_SIZE) return 0;
        // The size becomes exactly the end; the block grows geometrically
        // underneath, so byte-by-byte writes stay linear.
        Reallocate(static_cast<int32_t>(end), std::max<int64_t>(end, 2 * static_cast<int64_t>(m_size)));
    }
    if (m_position >= m_size) return 0;
    n = std::min<int64_t>(n, m_size - m_position);
    std::memcpy(m_data + m_position, in, static_cast<size_t>(n));
    m_position += static_cast<int32_t>(n);
    UpdateUsed(m_position);
    return static_cast<int32_t>(n);
}

// The first test is against the used size, where Read goes by the whole size. The text types have
// type size 0 and are refused.
bool IBuffer::ReadChecked(int type, RValue* out) {
    int32_t n = Buffer_TypeSize(type);
    if (n == 0 || m_position < 0 || static_cast<int64_t>(m_position) + n > m_usedSize) return false;
    if (Read(type, out) != BUFFER_OK) return false;
    // Integers are handed on as reals, except unsigned 64-bit ones: a double holds every whole
    // number exactly only up to 2^53.
    if (out->Kind() == VALUE_INT32) out->InitReal(out->i32);
    else if (out->Kind() == VALUE_INT64 && type != eBuffer_U64) out->InitReal(static_cast<double>(out->i64));
    return true;
}

// Returns a copy that the caller must free, or null, with the position unmoved, when no closing
// zero lies in the used part. Unlike Read it does not align, nor take the end of the buffer as the
// end of a text.
char* IBuffer::ReadStringChecked() {
    if (m_position < 0 || m_position >= m_usedSize) return nullptr;
    const uint8_t* start = m_data + m_position;
    const void* zero = std::memchr(start, 0, static_cast<size_t>(m_usedSize - m_position));
    if (zero == nullptr) return nullptr;
    size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
    char* copy = static_cast<char*>(MemAllocNoClear(n + 1));
    std::memcpy(copy, start, n + 1);
    m_position += static_cast<int32_t>(n + 1);
    return copy;
}

char* IBuffer::ReadString() {
    char* copy = nullptr;
    if (Read(eBuffer_String, &scratch) == BUFFER_OK && scratch.Kind() == VALUE_STRING && scratch.str != nullptr) {
        const char* text = scratch.str->text ? scratch.str->text : "";
        size_t n = std::strlen(text);
        copy = static_cast<char*>(MemAllocNoClear(n + 1));
        std::memcpy(copy, text, n + 1);
    }
    RValue_Destroy(&scratch);
    scratch.kind = VALUE_UNDEFINED;
    return copy;
}

// A null text is stored as the single byte 4 with its closing zero, so it leaves other bytes than
// an empty string does.
int IBuffer::WriteString(const char* text) {
    RValue_Destroy(&scratch);
    RValue_InitString(&scratch, text != nullptr ? text : "\x04");
    int r = Write(eBuffer_String, &scratch);
    RValue_Destroy(&scratch);
    scratch.kind = VALUE_UNDEFINED;
    return r;
}

// ---- ranges, files, digests ----

namespace {
// Clamps a range to the used part; false when it is empty.
bool UsedRange(int32_t used, int32_t* offset, int32_t* size) {
    if (used <= 0) return false;
    *offset = std::min(std::max(*offset, 0), used - 1);
    // A negative size means all of it, then cut to what follows the offset: used 10, offset 8 and
    // size -1 give 2 bytes.
    if (*size < 0) *size = used;
    *size = std::min(*size, used - *offset);
    return *size > 0;
}
}  // namespace

// With nothing in range a file of length 0 is still asked for, so an empty buffer is not a failure
// in itself.
bool IBuffer::Save(const char* name, int32_t offset, int32_t size) {
    if (!UsedRange(m_usedSize, &offset, &size)) {
        offset = 0;
        size = 0;
    }
    return File_SaveToSaveArea(name, m_data + offset, static_cast<size_t>(size));
}

// The result tells whether the file could be taken, not how much was stored: bytes past the end of
// a fixed buffer are cut, and an empty file changes nothing, both with true.
bool IBuffer::Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destOffset) {
    if (name == nullptr || std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0)
        return false;
    size_t length = 0;
    uint8_t* file = nullptr;
    // The save area is asked first, so a saved file takes the place of a bundled one of the same
    // name.
    if (File_ExistsInSaveArea(name))
        file = File_LoadFromSaveArea(name, &length);
    else if (File_ExistsInBundle(name))
        file = File_LoadFromBundle(name, &length);
    if (file == nullptr) return false;
    if (length > static_cast<size_t>(BUFFER_MAX_SIZE)) {
        MemFree(file);
        return false;
    }
    int32_t len = static_cast<int32_t>(length);
    if (len > 0) {
        sourceOffset = std::min(std::max(sourceOffset, 0), len - 1);
        if (size < 0) size = len;
        size = std::min(size, len - sourceOffset);
    } else {
        sourceOffset = 0;
        size = 0;
    }
    if (destOffset < 0) destOffset = 0;
    if (size > 0) {
        if (m_type == eBuffer_Grow) {
            int64_t end = static_cast<int64_t>(destOffset) + size;
            if (end > BUFFER_MAX_SIZE) {
                MemFree(file);
                return false;
            }
            if (end > m_size) Resize(static_cast<int32_t>(end));
        }
        if (m_size > 0) {
            if (m_type == eBuffer_Wrap) {
                // The copy runs in pieces round the buffer: with size 8, offset 6 and 5 bytes, two
                // go to 6 and three to 0. The used size is raised before d returns to 0, so a
                // filled end counts.
                int64_t d = Mod(destOffset, m_size);
                int32_t done = 0;
                while (done < size) {
                    int32_t piece = static_cast<int32_t>(std::min<int64_t>(size - done, m_size - d));
                    std::memcpy(m_data + d, file + sourceOffset + done, static_cast<size_t>(piece));
                    done += piece;
                    d += piece;
                    UpdateUsed(d);
                    if (d >= m_size) d = 0;
                }
            } else if (destOffset < m_size) {
                int32_t n = std::min(size, m_size - destOffset);
                std::memcpy(m_data + destOffset, file + sourceOffset, static_cast<size_t>(n));
                UpdateUsed(static_cast<int64_t>(destOffset) + n);
            }
        }
    }
    MemFree(file);
    return true;
}

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t size) {
    std::string text;
    if (UsedRange(m_usedSize, &offset, &size)) text = Base64_Encode(m_data + offset, static_cast<size_t>(size));
    SetString(out, text.data(), text.size());
}

// Decodes into a temporary block and lets Buffer_CopyFromMemory apply the rules of the buffer
// type. A true result means that the text held decodable characters, not that the bytes found
// room.
bool IBuffer::Base64Decode(const char* text, int32_t destOffset, int32_t size) {
    if (text == nullptr) return false;
    size_t n = Base64_DecodedLength(text);
    if (n == 0 || n > static_cast<size_t>(BUFFER_MAX_SIZE)) return false;
    uint8_t* bytes = static_cast<uint8_t*>(MemAllocNoClear(n));
    Base64_Decode(text, bytes);
    Buffer_CopyFromMemory(this, bytes, static_cast<int32_t>(n), 0, size, destOffset,
                          m_type == eBuffer_Grow || m_size == 0, m_type == eBuffer_Wrap, false);
    MemFree(bytes);
    return true;
}

namespace {
// Walks a range over the whole size: a wrap buffer's range runs on from the
// end to the start; another buffer's is cut at the size.
template <class F>
bool WalkWholeRange(const uint8_t* data, int32_t bufferSize, int type, int32_t offset, int32_t size, F&& visit) {
    if (bufferSize <= 0) return false;
    // The range is taken from the whole size. On a wrap buffer it may be longer than the buffer:
    // size 8, offset 6 and length 12 visit 2, 8 and 2 bytes.
    if (size < 0) size = bufferSize;
    if (type == eBuffer_Wrap) {
        int64_t at = Mod(offset, bufferSize);
        int64_t left = size;
        while (left > 0) {
            int64_t piece = std::min<int64_t>(left, bufferSize - at);
            visit(data + at, static_cast<size_t>(piece));
            left -= piece;
            at = 0;
        }
        return true;
    }
    offset = std::min(std::max(offset, 0), bufferSize - 1);
    size = std::min(size, bufferSize - offset);
    if (size > 0) visit(data + offset, static_cast<size_t>(size));
    return true;
}
}  // namespace

// The digest takes its input in pieces, so a wrapped range gives the same result as those bytes in
// one run. A buffer of size 0 leaves out untouched.
void IBuffer::MD5(RValue* out, int32_t offset, int32_t size) {
    MD5Context md5;
    MD5_Init(&md5);
    // A buffer is under 2 GB, so each piece fits the digest's length type.
    if (!WalkWholeRange(m_data, m_size, m_type, offset, size,
                        [&](const uint8_t* p, size_t n) { MD5_Update(&md5, p, static_cast<uint32_t>(n)); }))
        return;
    MD5_Final(&md5);
    std::string hex = MD5_HexDigest(md5);
    SetString(out, hex.data(), hex.size());
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t size) {
    SHA1Context sha;
    SHA1_Reset(&sha);
    if (!WalkWholeRange(m_data, m_size, m_type, offset, size,
                        [&](const uint8_t* p, size_t n) { SHA1_Input(&sha, p, static_cast<int32_t>(n)); }))
        return;
    if (!SHA1_Result(&sha)) return;
    std::string hex = SHA1_HexDigest(sha);
    SetString(out, hex.data(), hex.size());
}

void IBuffer::CRC32(RValue* out, int32_t offset, int32_t size) {
    // zlib's CRC chains across pieces; the buffer's figure is its complement
    // (the register without the final inversion).
    uLong crc = crc32(0L, Z_NULL, 0);
    if (!WalkWholeRange(m_data, m_size, m_type, offset, size, [&](const uint8_t* p, size_t n) {
            crc = crc32(crc, p, static_cast<uInt>(n));
        }))
        return;
    // Stored as a real because the figure is unsigned and may pass 2147483647: a range of no bytes
    // gives 4294967295.
    SetNumber(out, static_cast<double>(~static_cast<uint32_t>(crc)));
}

// ---- size and copies ----

int32_t IBuffer::Resize(int32_t newSize) { return Reallocate(newSize, newSize); }

// Keeps m_raw, m_data, m_allocated and m_size in step when the size changes. Pointers taken from
// Data() earlier may be stale afterwards. A size over the limit changes nothing.
int32_t IBuffer::Reallocate(int32_t newSize, int64_t capacity) {
    if (newSize < 0) newSize = 0;
    if (newSize > BUFFER_MAX_SIZE) return m_usedSize;
    if (capacity < newSize) capacity = newSize;
    if (capacity > BUFFER_MAX_SIZE) capacity = BUFFER_MAX_SIZE;
    // m_allocated counts from m_raw, so the bytes skipped for alignment are added to the need.
    // Only growth uses the spare room; a shrink moves to a new block.
    if (m_owns && m_raw != nullptr && newSize > m_size &&
        static_cast<int64_t>(newSize) + (m_data - m_raw) <= m_allocated) {
        // Room left in the block: the new bytes start zeroed.
        std::memset(m_data + m_size, 0, static_cast<size_t>(newSize - m_size));
        m_size = newSize;
    } else {
        uint8_t* raw = NewBlock(capacity + m_alignment);
        uint8_t* data = AlignUp(raw, m_alignment);
        if (m_data != nullptr) std::memcpy(data, m_data, static_cast<size_t>(std::min(m_size, newSize)));
        // A block the buffer does not own is left to its owner; from here on the buffer has one of
        // its own.
        if (m_owns && m_raw != nullptr) {
            // While sounds or loads hold the buffer the old block stays alive.
            if (refCount > 0)
                m_retired.push_back(m_raw);
            else
                MemFree(m_raw);
        }
        m_raw = raw;
        m_data = data;
        m_allocated = static_cast<int32_t>(capacity + m_alignment);
        m_size = newSize;
        m_owns = true;
    }
    // A position at or past the new size goes back to the start, not to the new end.
    if (m_position >= newSize) {
        m_position = 0;
        m_wrapPhase = 0;
    }
    // Bytes before the position count as used: used size 4 and position 10 give 10 when the size
    // becomes 16.
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
    return m_usedSize;
}

void IBuffer::CopyTo(int32_t offset, int32_t size, IBuffer* dest, int32_t destOffset) {
    if (dest == nullptr) return;
    int32_t available = m_usedSize - std::min(std::max(offset, 0), m_usedSize);
    // A size of 0 copies nothing, and so does a positive size that starts at or past the used end.
    // A negative size goes through and stands for the whole source length.
    if (std::min(size, available) == 0) return;
    Buffer_CopyFromMemory(dest, m_data, m_size, offset, size, destOffset,
                          dest->Type() == eBuffer_Grow || dest->Size() == 0, dest->Type() == eBuffer_Wrap,
                          m_type == eBuffer_Wrap);
}

// Copies between two ranges, each of which may wrap, and returns the destination offset after the
// last byte, or -1 when the request is refused.
int32_t Buffer_CopyFromMemory(IBuffer* buffer, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                              int32_t size, int32_t destOffset, bool grow, bool destWrap, bool sourceWrap) {
    if (buffer == nullptr || source == nullptr || sourceLength < 1) return -1;
    if (size < 0) size = sourceLength;
    if (sourceWrap) {
        sourceOffset = static_cast<int32_t>(Mod(sourceOffset, sourceLength));
    } else {
        sourceOffset = std::min(std::max(sourceOffset, 0), sourceLength - 1);
        size = std::min(size, sourceLength - sourceOffset);
    }
    int32_t dest = std::max(destOffset, 0);
    // The flag alone is not enough: callers also pass it for an empty buffer, and one that is not
    // of the grow type is then refused below.
    if (grow && buffer->Type() == eBuffer_Grow) {
        int64_t end = static_cast<int64_t>(dest) + size;
        if (end > BUFFER_MAX_SIZE) return -1;
        if (end > buffer->Size()) buffer->Resize(static_cast<int32_t>(end));
        if (end > buffer->Size()) return -1;
    } else {
        if (buffer->Size() < 1) return -1;
        if (destWrap) {
            dest = static_cast<int32_t>(Mod(dest, buffer->Size()));
        } else {
            if (dest >= buffer->Size()) return -1;
            size = std::min(size, buffer->Size() - dest);
        }
    }
    // Size and data are fetched after the Resize, which can replace both.
    const int32_t bsize = buffer->Size();
    uint8_t* data = buffer->Data();
    int64_t left = size;
    int64_t s = sourceOffset;
    int64_t d = dest;
    // Each round copies up to the nearer of the two ends. Source length 8 from offset 6 and
    // destination size 8 from offset 7, both wrapping, take 4 bytes as 1, 1 and 2, and the result
    // is 3.
    while (left > 0) {
        int64_t piece = left;
        if (sourceWrap) piece = std::min<int64_t>(piece, sourceLength - s);
        piece = std::min<int64_t>(piece, bsize - d);
        if (piece <= 0) break;
        std::memmove(data + d, source + s, static_cast<size_t>(piece));
        left -= piece;
        s += piece;
        d += piece;
        buffer->RaiseUsedSize(static_cast<int32_t>(d));
        if (sourceWrap && s >= sourceLength) s = 0;
        if (d >= bsize) {
            if (!destWrap) break;
            d = 0;
        }
    }
    return static_cast<int32_t>(destWrap ? Mod(d, bsize) : d);
}

// Repeats a value over a range. A positive stride sets the distance between starts; otherwise
// values start at multiples of the alignment, counted from the start of the buffer. zeroGaps
// chooses whether the bytes between are cleared or kept.
void IBuffer::Fill(int32_t offset, int32_t size, int type, const RValue* value, int32_t stride, bool zeroGaps) {
    if (m_size <= 0 || type < eBuffer_U8 || type > eBuffer_Text) return;
    Encoded e = Encode(type, value, true);
    if (!e.ok) return;
    if (size < 0) size = m_size;
    if (m_type == eBuffer_Wrap) {
        offset = static_cast<int32_t>(Mod(offset, m_size));
    } else {
        if (offset < 0 || offset >= m_size) return;
        size = std::min(size, m_size - offset);
    }
    int32_t length = e.length;
    // A stride shorter than the value cuts it: a 32-bit value with stride 2 stores its two low
    // bytes each time.
    if (stride > 0) length = std::min(length, stride);
    const int64_t end = static_cast<int64_t>(offset) + size;
    const int64_t a = m_alignment;
    auto put = [&](int64_t at, uint8_t byte) { m_data[m_type == eBuffer_Wrap ? Mod(at, m_size) : at] = byte; };
    int64_t pos = offset;
    int64_t nextStart = offset;
    // With alignment 4, offset 1, size 8 and a one-byte value, the starts are 4 and 8, and bytes 1
    // to 3 and 5 to 7 are gaps.
    if (stride <= 0) nextStart = (static_cast<int64_t>(offset) + a - 1) / a * a;
    while (pos < end) {
        // The gap up to the next value's start (or the end).
        int64_t gapEnd = std::min(nextStart, end);
        if (zeroGaps)
            for (int64_t i = pos; i < gapEnd; ++i) put(i, 0);
        pos = gapEnd;
        if (pos >= end) break;
        // An empty text has length 0 and would never move pos forward without a stride, so it ends
        // the loop too.
        if (length <= 0 || pos + length > end) {
            // The tail that cannot hold a whole value is a gap too.
            if (zeroGaps)
                for (int64_t i = pos; i < end; ++i) put(i, 0);
            pos = end;
            break;
        }
        for (int32_t i = 0; i < length; ++i) put(pos + i, e.Data()[i]);
        int64_t written = pos + length;
        if (stride > 0)
            nextStart = pos + stride;
        else
            nextStart = (written + a - 1) / a * a;
        pos = written;
    }
    UpdateUsed(std::min<int64_t>(end, m_size));
}

// ---- surfaces ----

BufferSurfaceHooks g_bufferSurfaceHooks;

// Stores the pixels at the position row by row, so a grow buffer enlarges as needed and another
// keeps the rows that fit. The hook's block is freed here.
void IBuffer::GetSurface(int32_t surface) {
    if (g_bufferSurfaceHooks.readPixels == nullptr) return;
    int w = 0, h = 0, p = 0;
    uint8_t* pixels = g_bufferSurfaceHooks.readPixels(surface, &w, &h, &p);
    if (pixels == nullptr) return;
    const int32_t row = w * p;
    for (int y = 0; y < h; ++y) WriteU8Array(eBuffer_U8, pixels + static_cast<size_t>(y) * row, row);
    MemFree(pixels);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset) {
    if (offset < 0 || g_bufferSurfaceHooks.size == nullptr || g_bufferSurfaceHooks.writePixels == nullptr) return;
    int w = 0, h = 0, p = 0;
    if (!g_bufferSurfaceHooks.size(surface, &w, &h, &p)) return;
    // The hook gets a pointer without a length, so the bound is checked here, in 64 bits: 64 by 64
    // at 4 bytes from offset 16 needs 16400 bytes.
    if (static_cast<int64_t>(m_size) < offset + static_cast<int64_t>(w) * h * static_cast<int64_t>(p)) return;
    g_bufferSurfaceHooks.writePixels(surface, m_data + offset);
}

// ---- compression ----

uint8_t* IBuffer::Compress(int32_t offset, int32_t size, int32_t* outLength) {
    if (outLength) *outLength = 0;
    if (!UsedRange(m_usedSize, &offset, &size)) return nullptr;
    uLong bound = std::max<uLong>(compressBound(static_cast<uLong>(size)),
                                  static_cast<uLong>(size) + static_cast<uLong>(size) / 100 + 12);
    uint8_t* out = static_cast<uint8_t*>(MemAllocNoClear(bound));
    // compress reads length as the room in out and writes back the bytes produced, to which the
    // block is then trimmed. The caller must free the block.
    uLongf length = bound;
    if (compress(out, &length, m_data + offset, static_cast<uLong>(size)) != Z_OK || length > BUFFER_MAX_SIZE) {
        MemFree(out);
        return nullptr;
    }
    out = static_cast<uint8_t*>(MemReallocNoClear(out, length));
    if (outLength) *outLength = static_cast<int32_t>(length);
    return out;
}

uint8_t* IBuffer::Decompress(int32_t* outLength) {
    if (outLength) *outLength = 0;
    if (m_data == nullptr || m_usedSize <= 0) return nullptr;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    int rc = inflateInit(&zs);
    if (rc != Z_OK) {
        DebugConsole->Output("inflateInit failed with error:%d\n", rc);
        return nullptr;
    }
    // The output grows by this step: 1000 used bytes give 8192, and 10000 give 20000.
    const int64_t chunk = std::max<int64_t>(8192, 2 * static_cast<int64_t>(m_usedSize));
    int64_t capacity = std::min<int64_t>(chunk, BUFFER_MAX_SIZE);
    uint8_t* out = static_cast<uint8_t*>(MemAllocNoClear(static_cast<size_t>(capacity)));
    zs.next_in = m_data;
    zs.avail_in = static_cast<uInt>(m_usedSize);
    int64_t total = 0;
    for (;;) {
        // Set afresh each round, as the reallocation can move the block.
        zs.next_out = out + total;
        zs.avail_out = static_cast<uInt>(capacity - total);
        rc = inflate(&zs, Z_NO_FLUSH);
        total = capacity - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        // All input was given at once, so Z_OK means either that the output is full, handled here,
        // or that the input ended too soon.
        if (rc == Z_OK && zs.avail_out == 0) {
            // Output larger than a buffer can hold is refused, not allocated.
            if (capacity >= BUFFER_MAX_SIZE) {
                rc = Z_MEM_ERROR;
            } else {
                capacity = std::min<int64_t>(capacity + chunk, BUFFER_MAX_SIZE);
                out = static_cast<uint8_t*>(MemReallocNoClear(out, static_cast<size_t>(capacity)));
                continue;
            }
        }
        if (rc == Z_OK) rc = Z_BUF_ERROR;  // input ended before the stream did
        DebugConsole->Output("inflate failed with error:%d %s\n", rc, zs.msg ? zs.msg : "");
        inflateEnd(&zs);
        MemFree(out);
        return nullptr;
    }
    inflateEnd(&zs);
    if (outLength) *outLength = static_cast<int32_t>(total);
    return out;
}

// ---- fast buffers ----

int Buffer_Fast::Write(int type, const RValue* value) {
    if (type != eBuffer_U8) return BUFFER_BYTES_ONLY;
    if (m_position < 0 || m_position >= m_size) return BUFFER_NO_ROOM;
    m_data[m_position++] = static_cast<uint8_t>(ZVGI32(value, 0));
    if (m_usedSize < m_position) m_usedSize = m_position;
    return BUFFER_OK;
}

int Buffer_Fast::Read(int type, RValue* out) {
    SetNumber(out, 0.0);
    if (type != eBuffer_U8) return BUFFER_BYTES_ONLY;
    if (m_position < 0 || m_position >= m_size) return BUFFER_NO_ROOM;
    SetNumber(out, m_data[m_position++]);
    return BUFFER_OK;
}

// Unlike IBuffer::Peek this sets out in every case: another type or an offset outside the buffer
// gives 0.
void Buffer_Fast::Peek(int32_t offset, int type, RValue* out) {
    SetNumber(out, (type == eBuffer_U8 && offset >= 0 && offset < m_size) ? m_data[offset] : 0.0);
}

void Buffer_Fast::Poke(int32_t offset, int type, const RValue* value) {
    if (type != eBuffer_U8 || offset < 0 || offset >= m_size) return;
    m_data[offset] = static_cast<uint8_t>(ZVGI32(value, 0));
    // A poke past the used end takes in the bytes between: used size 2 and offset 9 give 10.
    if (m_usedSize < offset + 1) m_usedSize = offset + 1;
}
