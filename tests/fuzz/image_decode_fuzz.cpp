// Image blobs from outside: every size reader, the record made from a blob,
// and (when the header promises a block of bounded size) the blob dispatch
// and each decoder. Seeds are the images of tools/imagewriter.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Thread.h"
#include "support/ImageFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Thread_MarkMainThread();
    MemoryManager::Init();
    // libjpeg's fatal errors are raised as runtime errors on the main thread:
    // suppressed, they only set the error flag.
    Error_SetSuppressed(true);
    static DummyConsole quiet;
    DebugConsole = &quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ImageFuzz_RunOne(data, size)) {
        std::fprintf(stderr, "image decode: a decoder returned pixels without a size or a size without pixels\n");
        std::abort();
    }
    return 0;
}
