// The "PATH" chunk from outside bytes. The first word's low 31 bits pick the
// chunk payload's offset (modulo the data size plus 8, so offsets past the
// end occur); the payload runs to the end of the data, copied to a block of
// exactly its size. Every loaded path must keep its precision within 0..8
// (the smoothing recurses that deep), have computed points that all lie on
// finite or propagated coordinates, and answer positions along itself; a
// refused chunk must leave no paths. Seeds: writer-made chunks (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "world/Path.h"
#include "world/World_Load.h"

namespace {

volatile float g_sink = 0.0f;

[[noreturn]] void Fail(const char* why) { fuzz::Fail("path chunk", why); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    if (!Path_Load(in.image.data(), in.image.size(), in.offset, in.length)) {
        if (Path_GetCount() != 0) Fail("a refused chunk left paths");
        return 0;
    }
    for (int i = 0; i < Path_GetCount(); ++i) {
        const CPath* path = Path_Get(i);
        if (path == nullptr) continue;
        if (path->GetPrecision() < 0 || path->GetPrecision() > 8) Fail("a precision outside 0..8 was kept");
        // A curve emits at most 2^8 points, and each control point starts one.
        const size_t limit = (size_t(path->GetNumPoints()) + 2) * 257;
        if (path->Computed().size() > limit) Fail("more computed points than the precision allows");
        if (Path_GetName(i) == nullptr) Fail("a loaded path has no name");
        g_sink = g_sink + static_cast<float>(std::strlen(Path_GetName(i)));
        for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
            float x = 0, y = 0, speed = 0;
            path->GetPosition(t, &x, &y, &speed);
            g_sink = g_sink + x + y + speed;
        }
        g_sink = g_sink + path->GetLength();
    }
    Path_FreeAll();
    return 0;
}
