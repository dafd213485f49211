// Values read from a buffer: any bytes read without harm, and a value that
// reads back writes the same bytes again after a second read (write, read,
// write gives two equal writes).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "data/buffer/ValueBuffer.h"
#include "data/Buffer.h"
#include "fuzz/FuzzSupport.h"

namespace {

[[noreturn]] void Fail(const char* what, const IBuffer& once, const IBuffer& twice) {
    std::fprintf(stderr, "value buffer: %s (writes of %d and %d bytes)\n", what, once.UsedSize(), twice.UsedSize());
    std::abort();
}

void RoundTrip(const uint8_t* data, size_t size) {
    IBuffer input;
    fuzz::Fill(&input, data, size);
    RValue first;
    if (!RValue_ReadFromBuffer(&first, &input)) return;
    IBuffer once, twice;
    RValue_WriteToBuffer(&first, &once);
    once.Seek(eBuffer_SeekStart, 0);
    RValue second;
    if (!RValue_ReadFromBuffer(&second, &once)) Fail("a value's own write does not read back", once, twice);
    if (once.BytesLeft() != 0) Fail("reading a value's own write leaves bytes over", once, twice);
    RValue_WriteToBuffer(&second, &twice);
    if (twice.UsedSize() != once.UsedSize() || std::memcmp(twice.Data(), once.Data(), static_cast<size_t>(once.UsedSize())) != 0)
        Fail("write, read, write: the two writes differ", once, twice);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Runner_InitSubsystems();
    Error_SetSuppressed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    RoundTrip(data, size);
    // Arrays read are the collector's to free.
    GC_CollectAll();
    return 0;
}
