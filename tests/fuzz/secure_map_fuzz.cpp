// Machine-bound map texts from outside through the loader: any bytes either
// give -1 or a new map, without harm. A map that loads saves a text that
// loads again, and from then on saving and loading keeps the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/GC.h"
#include "data/DsSecure.h"
#include "data/DsShared.h"
#include "fuzz/FuzzSupport.h"

// The machine the seeds were written on (tests/fuzz/fuzz_seeds.cpp).
constexpr const char* kFuzzMachine = "fuzz machine";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    DsSecure_SetMachineId(kFuzzMachine);
    return 0;
}

namespace {
int32_t Load(const std::string& text) {
    return DsSecure_LoadText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const int32_t first = DsSecure_LoadText(data, size);
    if (first < 0) return 0;
    const int32_t second = Load(DsSecure_SaveText(first));
    if (second < 0) {
        std::fprintf(stderr, "secure map: a saved map does not load\n");
        std::abort();
    }
    const std::string written = DsSecure_SaveText(second);
    const int32_t third = Load(written);
    if (third < 0 || DsSecure_SaveText(third) != written) {
        std::fprintf(stderr, "secure map: save, load, save differs\n");
        std::abort();
    }
    for (int32_t map : {first, second, third}) DS_DestroyMapAt(map);
    GC_CollectAll();
    return 0;
}
