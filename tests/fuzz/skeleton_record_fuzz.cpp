// The skeleton payload of a data-file sprite record from outside bytes, read by
// the data-file constructor that unscrambles the two texts: the first two
// words are the JSON and atlas lengths (reduced modulo what follows), then a
// page count byte, the page records and the texts. A payload either loads or
// leaves nothing loaded; the bytes given are never written. Seeds: the
// skeleton fixture scrambled by the writer (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "skeleton/SkeletonAnimation_Class.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9 || size > (1u << 20)) return 0;
    uint32_t jsonLength = 0, atlasLength = 0;
    std::memcpy(&jsonLength, data, 4);
    std::memcpy(&atlasLength, data + 4, 4);
    const int pageCount = data[8] % 4;
    const size_t records = size_t(pageCount) * 12;
    if (size < 9 + records) return 0;
    const size_t textBytes = size - 9 - records;
    jsonLength = textBytes > 0 ? uint32_t(jsonLength % (textBytes + 1)) : 0;
    atlasLength = uint32_t(atlasLength % (textBytes - jsonLength + 1));
    // An exactly sized copy, so reads past the texts are caught.
    std::vector<uint8_t> block(data + 9, data + size);
    const std::vector<uint8_t> before = block;
    void* items[4] = {};
    CSkeletonSprite sprite(block.data() + records, int(jsonLength), int(atlasLength), pageCount, block.data(), items,
                           pageCount);
    if (block != before) {
        std::fprintf(stderr, "record: the data file's bytes were changed\n");
        std::abort();
    }
    if (sprite.IsLoaded()) {
        volatile int sink = sprite.GetAtlasPageCount() + sprite.GetAtlasPageTexture(3);
        (void)sink;
        CSkeletonInstance state(&sprite);
        state.Pose(3, 1, 2, 1, -1, 30, nullptr, nullptr);
    }
    return 0;
}
