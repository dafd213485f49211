// Vector data blocks from outside (sprite records and vector sprite files):
// any bytes are read or refused without harm, and what is read holds only
// what the block had room for.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "graphics/sprites/VectorSprite.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    VectorSpriteData parsed;
    int32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> masks;
    std::string why;
    if (!VectorData_Parse(data, size, &parsed, &width, &height, &masks, &why)) return 0;
    // Every element read took at least a word of the block.
    size_t words = 0;
    for (const auto& item : parsed.items)
        for (const VectorSubshape& s : item->subshapes)
            for (const VectorMesh& m : s.meshes)
                words += m.vertices.size() + m.triangles.size() + m.lineVertices.size() + m.lineTriangles.size();
    if (words * 4 > size) std::abort();
    for (const auto& mask : masks)
        if (mask.size() != (size_t(width) + 7) / 8 * size_t(height)) std::abort();
    return 0;
}
