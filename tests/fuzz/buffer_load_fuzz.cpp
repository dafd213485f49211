// Files from outside read into buffers: the input is saved to the save area,
// loaded with buffer_load's loader, and then read as every value type from
// every position, peeked at every offset, and loaded in part into a fixed, a
// wrap and a fast buffer whose size and alignment come from the input.
#include <cstdint>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>

#include "data/Buffer.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Files.h"

namespace {
void ReadEverything(IBuffer* b) {
    RValue v;
    for (int type = 0; type <= 14; ++type) {
        b->Seek(eBuffer_SeekStart, 0);
        for (int guard = 0; guard < 256 && b->Read(type, &v) == 0; ++guard) {
        }
    }
    for (int32_t offset = -1; offset <= b->Size() && offset < 128; ++offset)
        for (int type = 1; type <= 13; ++type) b->Peek(offset, type, &v);
    RValue_Destroy(&v);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    File_SetGameName("FuzzGame");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // A plain write: the loader is under test here, not the atomic writer.
    static const std::string path = File_MapWrite("fuzz.bin");
    static bool made = File_CreateParentDirectory(path.c_str());
    FILE* f = made ? std::fopen(path.c_str(), "wb") : nullptr;
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    Buffer_Standard grow;
    if (!grow.Load("fuzz.bin", 0, -1, 0)) std::abort();
    if (grow.UsedSize() != static_cast<int32_t>(size) || (size && std::memcmp(grow.Data(), data, size) != 0))
        std::abort();
    ReadEverything(&grow);
    const int32_t extra = size ? data[0] : 7;
    const int32_t alignment = size > 1 ? data[1] : 1;
    Buffer_Standard fixed(extra % 64, eBuffer_Fixed, alignment);
    fixed.Load("fuzz.bin", extra % 5, extra % 13 - 3, extra % 7);
    ReadEverything(&fixed);
    Buffer_Standard wrap(extra % 17, eBuffer_Wrap, alignment);
    wrap.Load("fuzz.bin", extra % 3, -1, extra % 11 - 2);
    ReadEverything(&wrap);
    wrap.Seek(eBuffer_SeekRelative, -extra);
    ReadEverything(&wrap);
    Buffer_Fast fast(extra % 9, eBuffer_Fast, 1);
    fast.Load("fuzz.bin", 0, -1, 0);
    ReadEverything(&fast);
    return 0;
}
