// Compressed streams from outside: any bytes inflate or fail without harm;
// what inflates compresses and inflates back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "fuzz/FuzzSupport.h"

// Round-trips the input through the buffer's decompressor and compressor: inflate, compress,
// inflate again, then compare with the first result. Input that doesn't inflate ends the run early
// and counts as a pass.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Buffer_Standard packed;
    fuzz::Fill(&packed, data, size);
    int32_t length = 0;
    uint8_t* plain = packed.Decompress(&length);
    if (plain == nullptr) return 0;
    Buffer_Standard b(plain, length, eBuffer_Grow, 1, true);
    b.RaiseUsedSize(length);
    int32_t packedLength = 0;
    uint8_t* again = b.Compress(0, -1, &packedLength);
    // Null is accepted only for an empty result; any byte that inflated must compress again.
    if (length > 0 && again == nullptr) std::abort();
    if (again != nullptr) {
        Buffer_Standard c(again, packedLength, eBuffer_Grow, 1, true);
        c.RaiseUsedSize(packedLength);
        int32_t backLength = 0;
        uint8_t* back = c.Decompress(&backLength);
        // The lengths are compared first, so memcmp never reads past the end of back.
        if (back == nullptr || backLength != length || std::memcmp(back, plain, static_cast<size_t>(length)) != 0)
            std::abort();
        // No buffer was built over back, so it is freed by hand.
        MemFree(back);
    }
    return 0;
}
