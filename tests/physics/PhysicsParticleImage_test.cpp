// Physics particles drawn with a sprite into the window: three particles
// with a 2 x 2 white sprite land on the pixels computed here, in their own
// colours, read back from the window's back buffer.
#include "physics/PhysicsGame.h"

#include <cstring>

#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"

namespace PhysicsParticleImage_test {

using namespace physics_test;
using namespace gpu_test;

namespace {

constexpr int W = kWindowW, H = kWindowH;
constexpr uint32_t kClear = 0xFF000000u;

class PhysicsParticleImageTest : public PhysicsGame {
protected:
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        PhysicsGame::SetUp();
        if (HasFatalFailure()) return;
        Call("physics_world_gravity", nullptr, {0, 0});
        GR_Texture_ResetTargetsForTest();
        GR_ResizeBackbuffer(W, H);
        DrawState_Reset();
        GR_ResetTransforms();
        UsePixelTarget(GR_GetMainRenderTarget(), W, H, kClear);
    }
    void TearDown() override {
        VertexBuilder_Flush();
        DrawState_Reset();
        GR_ResetTransforms();
        RenderStateManager::Reset();
        PhysicsGame::TearDown();
        ReleaseDrawing();
    }
    // A sprite of frames 2 x 2 frames, frame f all of colour(f), origin (xo, yo).
    static int Sprite(int frames, Rgba (*colour)(int), int xo, int yo) {
        std::vector<uint32_t> strip(static_cast<size_t>(2 * frames * 2));
        for (int y = 0; y < 2; ++y)
            for (int f = 0; f < frames; ++f)
                for (int x = 0; x < 2; ++x) {
                    const Rgba c = colour(f);
                    std::memcpy(&strip[size_t(y) * 2 * frames + size_t(f) * 2 + x], &c, 4);
                }
        const int index = Sprite_AddEmpty();
        EXPECT_TRUE(Sprite_Get(index)->LoadFromPixels(strip.data(), 2 * frames, 2, frames, false, false, false, xo, yo,
                                                      true));
        return index;
    }
    std::vector<Rgba> Present() {
        VertexBuilder_Flush();
        return ReadTexture(GR_GetMainRenderTarget(), 0, 0, W, H);
    }
};

TEST_F(PhysicsParticleImageTest, ThreeParticlesLandOnTheirPixels) {
    const int white = Sprite(1, [](int) { return Rgba{255, 255, 255, 255}; }, 1, 0);
    struct P {
        int x, y;
        uint32_t colour;  // 0xBBGGRR
        Rgba expect;
    } particles[] = {{10, 20, 0x0000FF, {255, 0, 0, 255}}, {41, 7, 0x00FF00, {0, 255, 0, 255}},
                     {100, 60, 0xFF8000, {0, 128, 255, 255}}};
    for (const P& p : particles)
        Call("physics_particle_create", nullptr, {0, double(p.x), double(p.y), 0, 0, double(p.colour), 1, 0});
    Call("physics_particle_draw", nullptr, {1, 0, double(white), 0});
    ASSERT_EQ(errors, 0) << error;
    const std::vector<Rgba> got = Present();
    // Origin (1, 0): each covers x - 1 .. x and y .. y + 1.
    auto expected = [&](int x, int y) {
        for (const P& p : particles)
            if (x >= p.x - 1 && x <= p.x && y >= p.y && y <= p.y + 1) return p.expect;
        return Rgba{0, 0, 0, 255};
    };
    EXPECT_EQ(CountMismatches(got, W, H, expected, "particles", 0, false), 0);
}

TEST_F(PhysicsParticleImageTest, SubImageMinusOneOfFourFramesDrawsTheLast) {
    const int four = Sprite(4, [](int f) {
        const Rgba c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
        return c[f];
    }, 0, 0);
    Call("physics_particle_create", nullptr, {0, 30, 30, 0, 0, 0xFFFFFF, 1, 0});
    Call("physics_particle_draw", nullptr, {1, 0, double(four), -1});
    const std::vector<Rgba> got = Present();
    auto expected = [](int x, int y) {
        return (x == 30 || x == 31) && (y == 30 || y == 31) ? Rgba{255, 255, 0, 255} : Rgba{0, 0, 0, 255};
    };
    EXPECT_EQ(CountMismatches(got, W, H, expected, "frame 3", 0, false), 0);
}

}  // namespace

}  // namespace PhysicsParticleImage_test
