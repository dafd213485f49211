// Typed little-endian writes and checked reads for the records of a game
// save: every value goes through the buffer's typed accesses; a reader keeps
// going after a failed read (answering 0) and remembers that one failed.
#pragma once
#include <cstdint>

#include "core/MemoryManager.h"
#include "data/buffer/IBuffer.h"

namespace saverecord {

inline void Put(IBuffer* b, int type, double v) {
    RValue r;
    r.InitReal(v);
    b->WriteChecked(type, &r);
}
inline void PutS16(IBuffer* b, int16_t v) { Put(b, eBuffer_S16, v); }
inline void PutS32(IBuffer* b, int32_t v) { Put(b, eBuffer_S32, v); }
inline void PutU32(IBuffer* b, uint32_t v) { Put(b, eBuffer_U32, v); }
inline void PutF32(IBuffer* b, float v) { Put(b, eBuffer_F32, v); }
inline void PutF64(IBuffer* b, double v) { Put(b, eBuffer_F64, v); }
inline void PutBool(IBuffer* b, bool v) { PutS32(b, v ? 1 : 0); }

struct Reader {
    IBuffer* b;
    bool ok = true;
    double Number(int type) {
        RValue r;
        if (!ok || !b->ReadChecked(type, &r)) {
            ok = false;
            return 0.0;
        }
        return r.AsReal();
    }
    int16_t S16() { return static_cast<int16_t>(Number(eBuffer_S16)); }
    int32_t S32() { return static_cast<int32_t>(Number(eBuffer_S32)); }
    uint32_t U32() { return static_cast<uint32_t>(Number(eBuffer_U32)); }
    float F32() { return static_cast<float>(Number(eBuffer_F32)); }
    double F64() { return Number(eBuffer_F64); }
    bool Bool() { return S32() != 0; }
    // A new memory-manager copy of a string, or null (and not ok).
    char* String() {
        if (!ok) return nullptr;
        char* s = b->ReadStringChecked();
        if (s == nullptr) ok = false;
        return s;
    }
    // A count that at least minBytes per item of the bytes left can hold.
    int32_t Count(int32_t minBytes) {
        const int32_t n = S32();
        if (!ok) return 0;
        if (n < 0 || static_cast<int64_t>(n) * minBytes > b->BytesLeft()) {
            ok = false;
            return 0;
        }
        return n;
    }
};

}  // namespace saverecord
