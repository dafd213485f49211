/*
 * Keeps a byte buffer with one cursor, position, that reading and writing share, and inflates zlib
 * data from one such stream into another. Writers call Reserve first, which grows an owned buffer
 * or refuses, then store at position and advance it. Fixed-size reads go through ReadFixed and
 * decode the lowest byte first. ZDecompressStream takes a length from its source, gives ZInflate
 * an input stream and a growing output, and returns the output rewound to 0. Code that wants to
 * read back what it just wrote must seek to the start first.
 */
#include "core/Stream.h"

#include <cstring>
#include <limits>
#include <zlib.h>

#include "core/Console.h"
#include "core/MemoryManager.h"

namespace {

constexpr int64_t kInflateChunk = 16384;
constexpr int64_t kMaxSize = std::numeric_limits<int64_t>::max();

// Stores the lowest byte first whatever the host's byte order: 0x01020304 in 4 bytes becomes 04 03
// 02 01. bytes may be at most 8, since a shift by 64 or more is undefined.
void StoreLE(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t LoadLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    // Each byte is widened to 64 bits before the shift; shifting a plain int by 32 or more would
    // be undefined.
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// zlib calls ZAlloc and ZFree for its own working state, so the two must stay on the same memory
// manager.
voidpf ZAlloc(voidpf, uInt count, uInt size) {
    return MemCalloc(static_cast<size_t>(count), static_cast<size_t>(size));
}

void ZFree(voidpf, voidpf p) { MemFree(p); }

}  // namespace

CStream::CStream(int64_t size) : external(0), capacity(0), position(0), buffer(nullptr) {
    if (size > 0) {
        buffer = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size)));
        // After a failed allocation capacity stays 0, so the stream acts as an empty one; callers
        // detect the failure by the null buffer.
        if (buffer) capacity = size;
    }
}

CStream::CStream(void* memory, int64_t size)
    : external(1), capacity(memory && size > 0 ? size : 0), position(0),
      buffer(static_cast<uint8_t*>(memory)) {}

CStream::~CStream() {
    if (!external) {
        MemFree(buffer);
        buffer = nullptr;
        capacity = 0;
    }
}

int64_t CStream::Remaining() const {
    // A seek may leave position past the end, where the subtraction below would give a negative
    // count.
    if (position < 0 || position >= capacity) return 0;
    return capacity - position;
}

bool CStream::Reserve(int64_t n) {
    if (n <= 0) return true;
    // Tested as a subtraction because position + n could overflow. A negative position would
    // address memory before the buffer.
    if (position < 0 || n > kMaxSize - position) return false;
    const int64_t needed = position + n;
    if (needed <= capacity) return true;
    if (external) return false;
    // With capacity 16 and position 16, 4 more bytes give needed 20 and a new size of 32. With
    // position 100, needed is 104, which beats 32 and is used as it is.
    const int64_t doubled = capacity > kMaxSize / 2 ? kMaxSize : capacity * 2;
    const int64_t newSize = doubled > needed ? doubled : needed;
    if (static_cast<uint64_t>(newSize) > std::numeric_limits<size_t>::max()) return false;
    auto* grown = static_cast<uint8_t*>(MemRealloc(buffer, static_cast<size_t>(newSize)));
    if (!grown) return false;
    // The new tail is cleared so that bytes skipped by a seek read as zero.
    std::memset(grown + capacity, 0, static_cast<size_t>(newSize - capacity));
    buffer = grown;
    capacity = newSize;
    return true;
}

int64_t CStream::Write(const void* bytes, int64_t n) {
    if (n <= 0 || !bytes) return 0;
    // A block is written whole or not at all: a wrapped stream with 3 bytes left takes nothing of
    // a 4-byte block.
    if (!Reserve(n)) return 0;
    std::memcpy(buffer + position, bytes, static_cast<size_t>(n));
    position += n;
    return n;
}

void CStream::WriteInteger(int32_t value) {
    if (!Reserve(4)) return;
    StoreLE(buffer + position, static_cast<uint32_t>(value), 4);
    position += 4;
}

void CStream::WriteInt64(int64_t value) {
    if (!Reserve(8)) return;
    StoreLE(buffer + position, static_cast<uint64_t>(value), 8);
    position += 8;
}

void CStream::WriteReal(double value) {
    uint64_t bits;
    // Copies the bit pattern so that StoreLE can order its bytes; a cast would convert the number
    // to an integer.
    std::memcpy(&bits, &value, sizeof bits);
    if (!Reserve(8)) return;
    StoreLE(buffer + position, bits, 8);
    position += 8;
}

void CStream::WriteString(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // Texts that do not fit the 32-bit length field are not written at all.
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
    WriteInteger(static_cast<int32_t>(length));
    if (length > 0) Write(text, static_cast<int64_t>(length));
}

int64_t CStream::ReadBytes(void* destination, int64_t n) {
    if (!destination || n <= 0) return 0;
    const int64_t remaining = Remaining();
    const int64_t count = n < remaining ? n : remaining;
    if (count > 0) {
        std::memcpy(destination, buffer + position, static_cast<size_t>(count));
        position += count;
    }
    return count;
}

bool CStream::ReadFixed(void* out, int64_t size) {
    if (position >= capacity) return false;  // at or past the end: position stays
    // With capacity 10 and position 8, a 4-byte read fails and moves position to 10, so the next
    // read stops at the test above.
    if (Remaining() < size) {
        // A short tail (or a position before the start) holds no whole value.
        position = capacity;
        return false;
    }
    std::memcpy(out, buffer + position, static_cast<size_t>(size));
    position += size;
    return true;
}

int32_t CStream::ReadInteger() {
    uint8_t raw[4];
    if (!ReadFixed(raw, 4)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(LoadLE(raw, 4)));
}

int64_t CStream::ReadInt64() {
    uint8_t raw[8];
    if (!ReadFixed(raw, 8)) return 0;
    return static_cast<int64_t>(LoadLE(raw, 8));
}

double CStream::ReadReal() {
    uint8_t raw[8];
    if (!ReadFixed(raw, 8)) return 0.0;
    const uint64_t bits = LoadLE(raw, 8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

char* CStream::ReadString() {
    uint8_t raw[4];
    if (!ReadFixed(raw, 4)) return nullptr;
    const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(LoadLE(raw, 4)));
    if (length <= 0) return nullptr;
    // The declared length is only trusted as far as the bytes that are present.
    const int64_t remaining = Remaining();
    // A length of 10 with 3 bytes left gives 3. With no bytes left count is 0 and the result is an
    // empty text, not null.
    const int64_t count = length < remaining ? length : remaining;
    char* text = static_cast<char*>(MemAlloc(static_cast<size_t>(count) + 1));
    if (!text) return nullptr;
    if (count > 0) {
        std::memcpy(text, buffer + position, static_cast<size_t>(count));
        position += count;
    }
    text[count] = '\0';
    return text;
}

int64_t CStream::Seek(int64_t offset, int origin) {
    int64_t base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = position; break;
        case 2: base = capacity; break;
        default: return position;
    }
    int64_t target;
    // An overflowing sum is held at the limit it ran past. A target beyond capacity is kept: reads
    // there give nothing, and the next write must grow the buffer that far or fail.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : kMaxSize;
    position = target < 0 ? 0 : target;
    return position;
}

void CStream::SetFromHexString(const char* text) {
    if (!text || !*text) return;
    // Counting stops at the first pair that is not two hex digits, so "4A6Fx" gives 2 and a last
    // odd digit is dropped. The second character is looked at only after the first proved to be a
    // digit, which keeps the scan inside the terminator.
    size_t pairs = 0;
    while (text[2 * pairs] && HexDigit(text[2 * pairs]) >= 0 && HexDigit(text[2 * pairs + 1]) >= 0) ++pairs;
    uint8_t* bytes = nullptr;
    if (pairs > 0) {
        // The new bytes are complete before the old buffer is freed, so a failed allocation leaves
        // the stream unchanged.
        bytes = static_cast<uint8_t*>(MemAllocNoClear(pairs));
        if (!bytes) return;
        for (size_t i = 0; i < pairs; ++i)
            bytes[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    }
    if (!external) MemFree(buffer);
    // The new block is the stream's own, even if it wrapped borrowed memory until now.
    external = 0;
    buffer = bytes;
    capacity = static_cast<int64_t>(pairs);
    position = 0;
}

char* CStream::ToHexString() {
    // position serves as the length here, so a stream just filled by SetFromHexString gives null
    // until it is moved forward.
    if (position <= 0) return nullptr;
    // Only bytes that exist are converted, even after a seek past the end.
    const int64_t count = position < capacity ? position : capacity;
    if (count <= 0) return nullptr;
    char* text = static_cast<char*>(MemAllocNoClear(static_cast<size_t>(count) * 2 + 1));
    if (!text) return nullptr;
    static const char kDigits[] = "0123456789ABCDEF";
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[buffer[i] >> 4];
        text[2 * i + 1] = kDigits[buffer[i] & 15];
    }
    text[2 * count] = '\0';
    return text;
}

int CStream::ZInflate(CStream* destination) {
    if (!destination) return Z_STREAM_ERROR;
    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    zs.opaque = Z_NULL;
    int ret = inflateInit(&zs);
    if (ret != Z_OK) return ret;

    uint8_t out[kInflateChunk];
    do {
        const int64_t remaining = Remaining();
        // Feeding at most one chunk at a time also keeps the count within zlib's 32-bit uInt.
        const int64_t take = remaining < kInflateChunk ? remaining : kInflateChunk;
        if (take == 0) {
            ret = Z_DATA_ERROR;  // input ended before the compressed stream did
            break;
        }
        zs.next_in = buffer + position;
        zs.avail_in = static_cast<uInt>(take);
        // A full output chunk may mean that zlib holds more, so it is called again with the same
        // input until a chunk comes out partly empty. If nothing was left, that extra call gives
        // Z_BUF_ERROR, which the outer loop accepts.
        do {
            zs.next_out = out;
            zs.avail_out = static_cast<uInt>(kInflateChunk);
            ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
            if (ret == Z_STREAM_ERROR || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) break;
            const int64_t produced = kInflateChunk - static_cast<int64_t>(zs.avail_out);
            if (produced > 0 && destination->Write(out, produced) != produced) {
                ret = Z_ERRNO;
                break;
            }
        } while (zs.avail_out == 0 && ret != Z_STREAM_END);
        // Input that zlib did not use is not counted, so position ends right after the compressed
        // stream even when other data follows it.
        position += take - static_cast<int64_t>(zs.avail_in);
        if (ret != Z_OK && ret != Z_BUF_ERROR) break;
    } while (ret != Z_STREAM_END);

    inflateEnd(&zs);
    return ret == Z_STREAM_END ? Z_OK : ret;
}

CStream* ZDecompressStream(CStream* source) {
    if (!source) return nullptr;
    // The result is also 0 when source already stands at its end, which then selects the
    // whole-buffer case below.
    const int32_t length = source->ReadInteger();
    DebugConsole->Output("ZDecompressStream %d\n", length);

    CStream* input = nullptr;
    if (length > 0) {
        const int64_t remaining =
            source->position >= 0 && source->position < source->capacity ? source->capacity - source->position : 0;
        if (length > remaining) return nullptr;  // declared length runs past the end
        // This input only borrows the source's bytes, so deleting it later frees none of them. The
        // source moves past the block even if inflating fails.
        input = new CStream(source->buffer + source->position, length);
        source->position += length;
    } else if (length == 0) {
        input = new CStream(source->capacity);
        if (source->capacity > 0) {
            if (!input->buffer) {
                delete input;
                return nullptr;
            }
            std::memcpy(input->buffer, source->buffer, static_cast<size_t>(source->capacity));
        }
        source->position = source->capacity;
    } else {
        return nullptr;  // a negative length is corrupt data
    }

    auto* output = new CStream(0);
    const int ret = input->ZInflate(output);
    delete input;
    if (ret != Z_OK) {
        delete output;
        return nullptr;
    }
    DebugConsole->Output("Done ZDecompressStream\n");
    // The buffer grew by doubling; trim it so capacity is exactly the data.
    if (output->position < output->capacity) {
        if (output->position == 0) {
            MemFree(output->buffer);
            output->buffer = nullptr;
            output->capacity = 0;
        } else if (auto* exact = static_cast<uint8_t*>(
                       MemRealloc(output->buffer, static_cast<size_t>(output->position)))) {
            output->buffer = exact;
            output->capacity = output->position;
        }
    }
    output->position = 0;
    return output;
}
