// The sequence block of a sprite record from outside bytes: the first word's
// low 31 bits pick the sequence record's offset (modulo the data size plus
// 8, so offsets past the end occur); the other bytes are the data file,
// copied to a block of exactly their size. A record that loads is walked; the
// sequence is then destroyed with everything it owns (the collector is off,
// so leaks show). Seeds: the sequence blocks of writer-made sprite records
// (fuzz_seeds).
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
    auto* q = new CSequence();
    if (Sequence_ReadRecord(q, in.image.data(), in.image.size(), in.offset)) {
        fuzz::WalkSequence(q);
    } else if (Sequence_LoadError()[0] == '\0') {
        std::fprintf(stderr, "sprite sequence: refused without a reason\n");
        std::abort();
    }
    SequenceObject_Destroy(q);
    SequenceManager_Shutdown();
    return 0;
}
