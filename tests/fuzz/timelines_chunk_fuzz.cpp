// The "TMLN" chunk from outside bytes. The first word's low 31 bits pick the
// chunk payload's offset (modulo the data size plus 8, so offsets past the
// end occur); the payload runs to the end of the data, copied to a block of
// exactly its size. A loaded table's timelines must answer their moments
// (each with its event) and names; a refused chunk must leave no timelines,
// and one refused for its contents a reason. Seeds: writer-made chunks
// (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "shell/GameData.h"
#include "world/Timeline.h"

namespace {

volatile size_t g_sink = 0;

[[noreturn]] void Fail(const char* why) { fuzz::Fail("timeline chunk", why); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    GameData_ClearLoadError();
    if (!TimeLine_Load(in.image.data(), in.image.size(), in.offset, in.length)) {
        if (TimeLine_CountExisting() != 0) Fail("a refused chunk left timelines");
        if (in.length >= 4 && !GameData_HasFailed()) Fail("refused without a reason");
        GameData_ClearLoadError();
        return 0;
    }
    for (int i = 0; i < TimeLine_Count(); ++i) {
        CTimeLine* t = TimeLine_Find(i);
        if (t == nullptr) continue;
        const char* name = TimeLine_GetName(i);
        if (name == nullptr) Fail("a loaded timeline has no name");
        g_sink = g_sink + std::strlen(name);
        for (int m = 0; m < t->GetMomentCount(); ++m) {
            const TimeLineMoment* moment = t->GetMomentEvent(m);
            if (moment == nullptr || moment->event == nullptr) Fail("a loaded moment has no event");
            g_sink = g_sink + static_cast<size_t>(t->GetMomentTime(m));
        }
    }
    TimeLine_Init();
    return 0;
}
