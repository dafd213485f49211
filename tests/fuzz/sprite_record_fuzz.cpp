// One sprite record from outside bytes. The first word picks the record's
// offset (low 31 bits, modulo the data size plus 8, so offsets past the end
// occur) and the layer format (top bit); the other bytes are the data file,
// copied to a block of exactly their size. A record that loads is then used
// the way drawing and collisions use it. Seeds: writer-made records
// (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/textures/TextureTable.h"
#include "shell/GameData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    std::vector<uint8_t>& image = in.image;
    const size_t offset = in.offset;
    const bool layer = in.flag;
    GameData_ClearLoadError();
    CSprite s;
    if (!s.LoadFromChunk(image.data(), image.size(), offset, layer)) {
        if (s.frames != nullptr || s.num_subimages != 0 || s.fileMasks != nullptr || !GameData_HasFailed()) {
            std::fprintf(stderr, "sprite record: a refused record left data behind or set no load error\n");
            std::abort();
        }
        return 0;
    }
    volatile int sink = 0;
    const int frames = s.num_subimages < 64 ? s.num_subimages : 64;
    for (int f = -1; f <= frames; ++f) {
        const intptr_t t = s.GetTexture(f);
        if (s.frames != nullptr && t != -1 && t != 0) {
            const auto* e = reinterpret_cast<const TexturePageEntry*>(t);
            sink = sink + e->x + e->y + e->w + e->h + e->texture;
        }
        const SpriteRect b = s.GetFrameBounds(f);
        volatile float right = b.right;
        (void)right;
        const uint8_t* mask = s.GetMask(f);
        if (mask != nullptr) {
            const int w = s.width < 256 ? s.width : 256, h = s.height < 256 ? s.height : 256;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) sink = sink + s.MaskBitSet(x, y, mask);
        }
    }
    const SpriteRect box = s.ComputeBoundingBox(1.0f, 1.0f);
    const SpriteRect flipped = s.ComputeBoundingBox(-2.0f, 0.5f);
    volatile float edges = box.right + flipped.left;
    (void)edges;
    const SpriteRect area{-4.0f, -4.0f, 20.0f, 20.0f};
    for (float angle : {0.0f, 30.0f}) {
        sink = sink + s.PreciseCollisionPoint(0, 0, 0, 1.0f, 1.0f, angle, 3, 3);
        sink = sink + s.PreciseCollisionRectangle(0, area, 0, 0, 2.0f, 1.0f, angle, SpriteRect{0, 0, 12, 12});
        sink = sink + s.PreciseCollisionLine(0, area, 0, 0, 1.0f, 1.0f, angle, -2.0f, -1.0f, 15.0f, 9.0f);
        sink = sink + s.PreciseCollisionSpriteFloat(0, area, 0, 0, 1.0f, 1.0f, angle, &s, 1, area, 2, 2, -1.0f, 1.0f, 0);
        sink = sink + s.PreciseCollisionSprite(0, area, 0, 0, 1.0f, 1.0f, angle, &s, 1, area, 2, 2, 1.0f, 1.0f, 0);
    }
    (void)sink;
    return 0;
}
