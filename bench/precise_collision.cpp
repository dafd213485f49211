// Precise sprite-against-sprite tests of two 64 x 64 masks, in float mode
// (the default) and integer mode (the integer-bounding-box option): unrotated
// at scale 1, scaled, rotated, and the no-hit worst case where the boxes
// overlap fully but no pixel is solid in both (two complementary
// checkerboards), so every pixel of the overlap is visited. Reported per test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/MemoryManager.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/textures/Bitmap.h"

namespace {

constexpr int kSize = 64;

// A 64 x 64 run-time sprite whose pixel (x, y) is opaque where solid(x, y), with its box and masks.
template <class F>
std::unique_ptr<CSprite> MakeSprite(F solid) {
    auto s = std::make_unique<CSprite>();
    s->width = s->height = kSize;
    s->num_subimages = 1;
    s->bitmapCount = 1;
    s->bitmaps = static_cast<CBitmap32**>(MemAlloc(sizeof(CBitmap32*)));
    auto* b = new CBitmap32(kSize, kSize, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) b->pixels[y * kSize + x] = solid(x, y) ? 0xFFFFFFFFu : 0x00FFFFFFu;
    s->bitmaps[0] = b;
    s->CalcBoundingBox();
    s->BuildMasks();
    return s;
}

struct Pose {
    float x, y, xscale, yscale, angle;
};

// The instance box: the frame's box at the pose's scale, rotated about the
// origin when there is an angle (its axis-aligned extent).
SpriteRect Box(const CSprite& s, const Pose& p) {
    const SpriteRect r = s.ComputeBoundingBox(p.xscale, p.yscale);
    if (p.angle == 0.0f) return SpriteRect{p.x + r.left, p.y + r.top, p.x + r.right, p.y + r.bottom};
    const float t = -p.angle * 3.1415927f / 180.0f, c = std::cos(t), sn = std::sin(t);
    SpriteRect out{1e9f, 1e9f, -1e9f, -1e9f};
    for (float cx : {r.left, r.right})
        for (float cy : {r.top, r.bottom}) {
            const float wx = p.x + cx * c + cy * sn, wy = p.y - cx * sn + cy * c;
            out.left = std::fmin(out.left, wx);
            out.right = std::fmax(out.right, wx);
            out.top = std::fmin(out.top, wy);
            out.bottom = std::fmax(out.bottom, wy);
        }
    return out;
}

enum Case { kUnrotated, kScaled, kRotated, kNoHit };

void Run(benchmark::State& state, Case c, bool integer) {
    static const bool ready = (MemoryManager::Init(), true);
    (void)ready;
    auto disc = [](int x, int y) { return (x - 31.5f) * (x - 31.5f) + (y - 31.5f) * (y - 31.5f) < 30.0f * 30.0f; };
    std::unique_ptr<CSprite> a, b;
    Pose pa{0, 0, 1, 1, 0}, pb{40, 10, 1, 1, 0};
    if (c == kNoHit) {
        a = MakeSprite([](int x, int y) { return ((x + y) & 1) == 0; });
        b = MakeSprite([](int x, int y) { return ((x + y) & 1) == 1; });
        pb = Pose{0, 0, 1, 1, 0};
    } else {
        a = MakeSprite(disc);
        b = MakeSprite(disc);
        if (c == kScaled) pa = Pose{0, 0, 1.5f, 0.75f, 0}, pb = Pose{50, 4, 0.5f, 1.25f, 0};
        if (c == kRotated) pa.angle = 30.0f, pb.angle = -15.0f;
    }
    const SpriteRect ba = Box(*a, pa), bb = Box(*b, pb);
    bool hit = false;
    for (auto _ : state) {
        hit = integer ? a->PreciseCollisionSprite(0, ba, pa.x, pa.y, pa.xscale, pa.yscale, pa.angle, b.get(), 0, bb,
                                                  pb.x, pb.y, pb.xscale, pb.yscale, pb.angle)
                      : a->PreciseCollisionSpriteFloat(0, ba, pa.x, pa.y, pa.xscale, pa.yscale, pa.angle, b.get(), 0,
                                                       bb, pb.x, pb.y, pb.xscale, pb.yscale, pb.angle);
        benchmark::DoNotOptimize(hit);
    }
    if (hit != (c != kNoHit)) state.SkipWithError("unexpected collision result");
    state.SetLabel(hit ? "hit" : "no hit");
}

}  // namespace

BENCHMARK_CAPTURE(Run, float_unrotated, kUnrotated, false);
BENCHMARK_CAPTURE(Run, float_scaled, kScaled, false);
BENCHMARK_CAPTURE(Run, float_rotated, kRotated, false);
BENCHMARK_CAPTURE(Run, float_no_hit, kNoHit, false);
BENCHMARK_CAPTURE(Run, integer_unrotated, kUnrotated, true);
BENCHMARK_CAPTURE(Run, integer_scaled, kScaled, true);
BENCHMARK_CAPTURE(Run, integer_rotated, kRotated, true);
BENCHMARK_CAPTURE(Run, integer_no_hit, kNoHit, true);
