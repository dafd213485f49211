// Physics particles drawn with a sprite into the window: three particles
// with a 2 x 2 white sprite land on the pixels computed here, in their own
// colours, read back from the window's back buffer; and the demo room of
// every particle kind side by side after a second of simulation (set
// TW_PHYSICS_DEMO_PNG to a file name to keep the picture, written into the
// save area).
#include "physics/PhysicsGame.h"

#include <cstdlib>
#include <cstring>

#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "physics/PhysicsParticles.h"
#include "platform/Files.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"

namespace PhysicsParticleImage_test {

using namespace physics_test;
using namespace gpu_test;

namespace {

// Draws physics particles as sprites on the GL device and compares the pixels read back with
// colours worked out here. SetUp opens the device, starts the physics game and clears a pixel
// target; a test then creates particles, draws them by category and reads the result. Drawing is
// batched, so VertexBuilder_Flush has to run before pixels are read, which Present does for the
// window. The first two tests never step the world, so their particles are drawn exactly where
// they were made, while the demo room simulates a second and checks regions instead of single
// pixels.
constexpr int W = kWindowW, H = kWindowH;
// Opaque black, the same as the Rgba{0, 0, 0, 255} the tests expect wherever no sprite lands, so
// the two have to change together.
constexpr uint32_t kClear = 0xFF000000u;

class PhysicsParticleImageTest : public PhysicsGame {
protected:
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        PhysicsGame::SetUp();
        // A fatal failure inside the base SetUp returns only from that function, so without this
        // check the drawing set-up would go on with a half-made game.
        if (HasFatalFailure()) return;
        Call("physics_world_gravity", nullptr, {0, 0});
        GR_Texture_ResetTargetsForTest();
        GR_ResizeBackbuffer(W, H);
        DrawState_Reset();
        GR_ResetTransforms();
        // Comes last, after the back buffer has its size and the state and transforms are reset,
        // so that drawing starts from a known state on a cleared target.
        UsePixelTarget(GR_GetMainRenderTarget(), W, H, kClear);
    }
    void TearDown() override {
        // Vertices still queued are drawn before the state and transforms they were queued under
        // are reset.
        VertexBuilder_Flush();
        DrawState_Reset();
        GR_ResetTransforms();
        RenderStateManager::Reset();
        PhysicsGame::TearDown();
        // The device was opened before the physics game, so drawing is released after the game is
        // torn down.
        ReleaseDrawing();
    }
    // A sprite of frames size x size, frame f all of colour(f), origin (xo, yo).
    static int Sprite(int frames, Rgba (*colour)(int), int xo, int yo, int size = 2) {
        // The frames lie side by side in one strip. With 4 frames of size 2 the strip is 8 wide,
        // and pixel (1, 1) of frame 3 is at 1 * 8 + 3 * 2 + 1 = 15, the last of 16.
        std::vector<uint32_t> strip(static_cast<size_t>(size * frames * size));
        for (int y = 0; y < size; ++y)
            for (int f = 0; f < frames; ++f)
                for (int x = 0; x < size; ++x) {
                    const Rgba c = colour(f);
                    std::memcpy(&strip[size_t(y) * size * frames + size_t(f) * size + x], &c, 4);
                }
        const int index = Sprite_AddEmpty();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns int.
        EXPECT_TRUE(Sprite_Get(index)->LoadFromPixels(strip.data(), size * frames, size, frames, false, false, false,
                                                      xo, yo, true));
        return index;
    }
    std::vector<Rgba> Present() {
        VertexBuilder_Flush();
        return ReadTexture(GR_GetMainRenderTarget(), 0, 0, W, H);
    }
};

TEST_F(PhysicsParticleImageTest, ThreeParticlesLandOnTheirPixels) {
    // The origin differs in x and y, so swapped or ignored origins would move the sprite off the
    // expected pixels. White lets each particle's own colour through unchanged.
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
        // The particle at (10, 20) covers x 9 to 10 and y 20 to 21. Its 0x0000FF has the red in
        // the low byte, hence {255, 0, 0, 255}.
        for (const P& p : particles)
            if (x >= p.x - 1 && x <= p.x && y >= p.y && y <= p.y + 1) return p.expect;
        return Rgba{0, 0, 0, 255};
    };
    // The whole window is compared, background included, so a stray pixel fails the test as surely
    // as a missing one.
    EXPECT_EQ(CountMismatches(got, W, H, expected, "particles", 0, false), 0);
}

TEST_F(PhysicsParticleImageTest, SubImageMinusOneOfFourFramesDrawsTheLast) {
    // Each frame has a colour of its own, so the pixels tell which one was drawn. -1 counts back
    // from the end: frame 3 of 4, the yellow one.
    const int four = Sprite(4, [](int f) {
        const Rgba c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
        return c[f];
    }, 0, 0);
    Call("physics_particle_create", nullptr, {0, 30, 30, 0, 0, 0xFFFFFF, 1, 0});
    Call("physics_particle_draw", nullptr, {1, 0, double(four), -1});
    const std::vector<Rgba> got = Present();
    auto expected = [](int x, int y) {
        // With origin (0, 0) the sprite starts on the particle itself and covers 30 to 31 both
        // ways.
        return (x == 30 || x == 31) && (y == 30 || y == 31) ? Rgba{255, 255, 0, 255} : Rgba{0, 0, 0, 255};
    };
    EXPECT_EQ(CountMismatches(got, W, H, expected, "frame 3", 0, false), 0);
}

// The demo room: each kind of particle in a cell of its own on one floor,
// after a second under gravity, drawn in the kind's colour (colour mixing in
// the particles' own): every kind shows up in its cell, the wall particles
// where they were made, and the colour-mixing cell holds blended colours.
TEST_F(PhysicsParticleImageTest, TheDemoRoomDrawsEveryKindSideBySide) {
    // Wider than the window: drawn into a render target of its own.
    constexpr int DW = 640, DH = 160, CELL = 48;
    GRTexture* target = OpenPixelTarget(DW, DH, kClear);
    ASSERT_NE(target, nullptr);
    // SetUp turned gravity off for the still tests; here the particles have to fall.
    Call("physics_world_gravity", nullptr, {0, 10});
    // A negative colour marks the kind that is made as two groups, drawn in its particles' own
    // colours and checked for blending instead of one exact colour.
    struct Kind {
        const char* name;
        uint32_t flags, groupFlags;
        int colour;  // 0xBBGGRR
    } kinds[] = {
        {"water", 0, 0, 0xFF8000},
        {"wall", PARTICLE_WALL, 0, 0x808080},
        {"spring", PARTICLE_SPRING, 0, 0x00FFFF},
        {"elastic", PARTICLE_ELASTIC, 0, 0x00FF00},
        {"viscous", PARTICLE_VISCOUS, 0, 0x008080},
        {"powder", PARTICLE_POWDER, 0, 0x4080C0},
        {"tensile", PARTICLE_TENSILE, 0, 0xFFFF00},
        {"colour mixing", PARTICLE_COLOUR_MIXING, 0, -1},
        {"barrier", PARTICLE_BARRIER | PARTICLE_WALL, 0, 0xFF00FF},
        {"static pressure", PARTICLE_STATIC_PRESSURE, 0, 0xC00000},
        {"repulsive", PARTICLE_REPULSIVE, 0, 0x0000C0},
        {"solid group", 0, PARTICLE_GROUP_SOLID, 0xFFFFFF},
        {"rigid group", 0, PARTICLE_GROUP_RIGID, 0x80FF80},
    };
    // The 13 cells of 48 pixels after a margin of 8 end at 632, inside the 640 of DW. A fourteenth
    // would end at 680, so DW has to grow with the table.
    const int count = sizeof kinds / sizeof kinds[0];
    // A floor at y 150 and low walls between the cells.
    auto wall = [&](float x, float y, float hw, float hh) {
        CInstance* i = Make(OBJ_GHOST, x, y);
        const double f = Call("physics_fixture_create", nullptr, {});
        Call("physics_fixture_set_box_shape", nullptr, {f, hw, hh});
        Call("physics_fixture_bind", i, {f, double(i->id)});
    };
    // Sizes are half extents: centre 155 and half height 5 put the top of the floor at 150.
    wall(DW / 2, 155, DW / 2, 5);
    // One wall more than there are cells, to close the last one. Each is 2 pixels wide and reaches
    // from y 100 to 150, which leaves 46 pixels inside a cell.
    for (int k = 0; k <= count; ++k) wall(CELL * k + 8, 125, 1, 25);
    auto group = [&](uint32_t flags, uint32_t groupFlags, double x, double y, double hw, double hh, int colour,
                     int category, double angle = 0) {
        // The shape has to be given between begin and end. The category goes in last and is what
        // later lets each kind be drawn alone.
        Call("physics_particle_group_begin", nullptr,
             {double(flags), double(groupFlags), x, y, angle, 0, 0, 0, double(colour), 1, 1, double(category)});
        Call("physics_particle_group_box", nullptr, {hw, hh, 0});
        Call("physics_particle_group_end", nullptr, {});
    };
    for (int k = 0; k < count; ++k) {
        const double x = CELL * k + 8 + CELL / 2;
        if (kinds[k].colour < 0) {
            // Red and blue start 1 pixel apart, the left box ending at x - 0.5 and the right one
            // beginning at x + 0.5, so they mix once they fall and spread.
            group(kinds[k].flags, 0, x - 8, 110, 7.5, 15, 0x0000FF, k + 1);
            group(kinds[k].flags, 0, x + 8, 110, 7.5, 15, 0xFF0000, k + 1);
        } else {
            // Wall particles are made from y 45 to 75 and the others around y 100, so the height
            // tells later who fell. The solid and rigid boxes are tilted by 20 degrees and then
            // reach about 19 pixels to each side, still within the 23 of half a cell.
            group(kinds[k].flags, kinds[k].groupFlags, x, kinds[k].flags & PARTICLE_WALL ? 60 : 100, 15, 15,
                  kinds[k].colour, k + 1, kinds[k].groupFlags != 0 ? 20 : 0);
        }
    }
    ASSERT_EQ(errors, 0) << error;
    for (int f = 0; f < 60; ++f) World()->Step(60, false);
    // The origin is in the middle of the 4 by 4 dot, so it is centred on its particle, and white
    // takes on the colour it is drawn with.
    const int dot = Sprite(1, [](int) { return Rgba{255, 255, 255, 255}; }, 2, 2, 4);
    for (int k = 0; k < count; ++k) {
        if (kinds[k].colour < 0)
            Call("physics_particle_draw", nullptr, {double(0xFFFFFFFFu), double(k + 1), double(dot), 0});
        else
            Call("physics_particle_draw_ext", nullptr,
                 {double(0xFFFFFFFFu), double(k + 1), double(dot), 0, 1, 1, 0, double(kinds[k].colour), 1});
    }
    ASSERT_EQ(errors, 0) << error;
    VertexBuilder_Flush();
    const std::vector<Rgba> got = ReadTexture(target, 0, 0, DW, DH);
    // The loops below index got by DW and DH, so a short read has to stop the test here.
    ASSERT_EQ(got.size(), size_t(DW) * DH);
    if (const char* name = std::getenv("TW_PHYSICS_DEMO_PNG")) {
        std::vector<uint32_t> pixels(got.size());
        std::memcpy(pixels.data(), got.data(), got.size() * 4);
        EXPECT_EQ(write_png_file(name, pixels.data(), DW, DH), 1);
        std::printf("the demo room: %s%s\n", File_GetSavePrePend(), name);
    }
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(kinds[k].name);
        int mine = 0, blended = 0, high = 0;
        for (int y = 0; y < DH; ++y)
            for (int x = CELL * k + 8; x < CELL * (k + 1) + 8; ++x) {
                const Rgba p = got[size_t(y) * DW + x];
                const int c = kinds[k].colour;
                // The colour is split from the low byte up: 0x4080C0 gives red 192, green 128,
                // blue 64. The match is exact, so a pixel blended with anything else does not
                // count.
                if (c >= 0 && p == Rgba{uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF), 255}) {
                    ++mine;
                    // The line at y 90 lies between the wall particles, made no lower than 75, and
                    // the floor at 150 where the rest should be by now.
                    high += y < 90 ? 1 : 0;
                }
                // Pure red has no blue and pure blue has no red, so a pixel with more than 40 of
                // both can only come from mixing.
                if (c < 0 && p.r > 40 && p.b > 40 && p.a == 255) ++blended;
            }
        if (kinds[k].colour < 0) {
            EXPECT_GT(blended, 16) << "red and blue met and blended";
        } else {
            // One dot covers 16 pixels, so more than 16 means that at least two particles show up
            // in the cell.
            EXPECT_GT(mine, 16);
            if ((kinds[k].flags & PARTICLE_WALL) != 0)
                EXPECT_EQ(high, mine) << "wall particles stay where they were made";
            else
                EXPECT_EQ(high, 0) << "it fell to the floor";
        }
    }
}

}  // namespace

}  // namespace PhysicsParticleImage_test
