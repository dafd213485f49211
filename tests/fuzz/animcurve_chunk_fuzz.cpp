// The "ACRV" chunk from outside bytes. The first word's low 31 bits pick the
// chunk payload's offset (modulo the data size plus 8, so offsets past the
// end occur); the payload runs to the end of the data, copied to a block of
// exactly its size. Loaded curves are evaluated; every curve object is freed
// by the table's release (the collector is off), so leaks show. Seeds:
// writer-made chunks (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/GC.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SequenceWalk.h"
#include "sequence/Sequence_Load.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    GC_SetActive(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    if (AnimCurve_LoadChunk(in.image.data(), in.image.size(), in.offset, in.length)) {
        for (int32_t i = 0; i < AnimCurveManager::Slots(); ++i) fuzz::WalkCurve(AnimCurveManager::GetCurve(i));
    } else if (AnimCurve_LoadError()[0] == '\0') {
        std::fprintf(stderr, "curve chunk: refused without a reason\n");
        std::abort();
    }
    AnimCurveManager::Clear();
    return 0;
}
