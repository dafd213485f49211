// The "SEQN" chunk from outside bytes. The first word's low 31 bits pick the
// chunk payload's offset (modulo the data size plus 8, so offsets past the
// end occur); the payload runs to the end of the data, copied to a block of
// exactly its size. With the top bit set, two curves stand in the curve
// table first, so that keys naming curves 0 and 1 load. Loaded sequences are
// walked the way evaluation and events use them, then released (the
// collector is off, so leaks show). Seeds: writer-made chunks (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/GC.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SequenceWalk.h"
#include "sequence/Sequence_Load.h"

namespace {

void TableCurves() {
    for (int i = 0; i < 2; ++i) {
        CAnimCurve* c = AnimCurveManager::CreateCurve();
        auto* ch = new CAnimCurveChannel();
        ch->type = i;
        ch->iterations = 4;
        CCurvePoint* points[2] = {new CCurvePoint(), new CCurvePoint()};
        points[1]->posx = 1.0f;
        points[1]->value = 5.0f;
        ch->SetPoints(points, 2);
        c->SetChannels(&ch, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    GC_SetActive(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    if (in.flag) TableCurves();
    if (Sequence_LoadChunk(in.image.data(), in.image.size(), in.offset, in.length)) {
        for (int32_t i = 0; i < SequenceManager::SequenceSlots(); ++i)
            fuzz::WalkSequence(SequenceManager::GetSequence(i));
        Sequence_PrepareAll();
    } else if (Sequence_LoadError()[0] == '\0') {
        std::fprintf(stderr, "sequence chunk: refused without a reason\n");
        std::abort();
    }
    SequenceManager_Shutdown();
    if (SequenceManager::SequenceCount() != 0 || AnimCurveManager::Count() != 0) {
        std::fprintf(stderr, "sequence chunk: the tables kept entries after the release\n");
        std::abort();
    }
    return 0;
}
