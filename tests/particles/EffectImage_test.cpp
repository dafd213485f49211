// Effects of every kind in a running game, drawn by the room draw and read
// back from the window's back buffer at exact pixels: each kind is made with
// effect_create_above and effect_create_below at the window's centre, in
// green over a black room, with the random seed fixed, over a red block
// drawn by an instance on a layer between the two effect systems; after five
// particle steps (rain and snow twelve) at 30 frames a second (e = 1):
// - no pixel outside the region the kind can reach (from its sizes, scales,
//   speeds, gravity and spread) differs from the room or the block;
// - every pixel is the block's red, black or a mix of green into them: no
//   blue, and no red outside the block;
// - above, the effect shows over the block; below, the block hides it whole;
// - the same seed draws the same picture again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/Random.h"
#include "core/Timing.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Particles.h"
#include "functions/Function/Function_Shapes.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/view/AppSurface.h"
#include "particles/Particle_Main.h"
#include "support/BuiltinCalls.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"
#include "support/WorldGame.h"
#include "world/Room_Main.h"

namespace EffectImage_test {

using namespace gpu_test;

namespace {

constexpr int W = kWindowW, H = kWindowH;
constexpr int kCx = W / 2, kCy = H / 2;  // the effects' point
constexpr int kBlock = 8;                  // the block's side, its top-left at the point
// Particle steps before the picture: rain and snow start above the room and
// take longer to come in.
int Steps(int kind) { return kind >= 10 ? 12 : 5; }
// Size: small, but large rain and snow (more drops and flakes).
int SizeOf(int kind) { return kind >= 10 ? 2 : 0; }
const Rgba kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255};

// The colour channels alone: blending leaves the back buffer's alpha as it may.
bool SameColour(const Rgba& a, const Rgba& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The block: a red rectangle the instance draws in its Draw event, its
// top-left at the point.
void twl_Object_o_block_Draw_0(CInstance*, CInstance*) {
    const int32_t red = 0x0000FF;
    Draw_RectangleColour(kCx, kCy, kCx + kBlock - 1, kCy + kBlock - 1, red, red, red, red, false);
}
const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_o_block_Draw_0)};
TestLinkage<1> g_linkage;
int EffectImage_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object o;
    o.name = "o_block";
    o.events = {{.type = 8, .subtype = 0, .codeIndex = 0}};
    twdata::AddObjects(w, {o});
    twdata::Room room;
    room.name = "r_effects";
    room.width = W;
    room.height = H;
    room.colour = 0;  // black
    room.recordVersion = 2;
    // The block's layer lies between the systems: in front of the one
    // below (depth 50), behind the one above (-15000).
    twdata::RoomLayer things = MakeLayer("Things", 1, 2, 0);
    things.instances = {100001};
    room.layers = {things};
    room.instances = {{.x = kCx, .y = kCy, .object = 0, .id = 100001}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

// How far from the point a kind's effect can draw after its steps
// at e = 1, from its settings: each particle's quad spans 32 x size x scale
// either side of it (times the square root of 2 when it turns), and moves by
// its speed and gravity; smoke spreads by d, rain and snow start anywhere
// across the room above its top.
struct Reach {
    float left, right, up, down;
};
Reach ReachOf(int kind) {
    const float k = static_cast<float>(Steps(kind));
    auto quad = [](float size, float xscale, float yscale, bool turns) {
        const float f = turns ? 1.4143f : 1.0f;
        return std::pair<float, float>{32 * size * xscale * f, 32 * size * yscale * f};
    };
    auto around = [](std::pair<float, float> q, float moved) {
        return Reach{q.first + moved, q.first + moved, q.second + moved, q.second + moved};
    };
    switch (kind) {
        case 0: {  // size 0.1 growing by 0.05 (the smoke, black, by 0.1), speed 2 slowing
            return around(quad(0.1f + 0.1f * k, 1, 1, true), 2 * k);
        }
        case 1: return around(quad(0.15f * k, 1, 1, false), 0);
        case 2: return around(quad(0.2f * k, 1, 0.5f, false), 0);
        case 3: {  // up to 0.2, speed up to 3, gravity 0.1 down a step
            const float fall = 0.1f * k * (k + 1) / 2;
            Reach r = around(quad(0.2f, 1, 1, false), 3 * k);
            r.down += fall;
            return r;
        }
        case 4: return around(quad(0.4f, 1, 1, false), 5);
        case 5: {  // and up by 4 a step
            Reach r = around(quad(0.4f, 1, 1, false), 5);
            r.up += 4 * k;
            return r;
        }
        case 6:
        case 7:
        case 8: return around(quad(0.4f, 1, 1, true), 0);
        case 9: return around(quad(2, 1, 0.5f, false), 0);
        case 10:  // from 10 to 30 above the top, 7 a step
        case 11: {  // up to 3 a step
            const float speed = kind == 10 ? 7.0f : 3.0f;
            const float size = kind == 10 ? 0.3f : 0.25f;
            const float q = 32 * size * 1.4143f;
            return Reach{1e6f, 1e6f, 1e6f, -10 + speed * k + q - kCy};
        }
        default: return Reach{0, 0, 0, 0};
    }
}

class EffectImageTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        BuiltinImage_UseDefaultTable();
        LoadGame(WriteGame(), EffectImage_Link);
        if (HasFatalFailure()) return;
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
        savedFps = g_GameSpeedClock.GetFPS();
        g_GameSpeedClock.SetFPS(30);  // e = 1
        Function_FreeAll();
        Particles_RegisterFunctions();
        GR_Texture_ResetTargetsForTest();
        GR_Surface_ResetForTest();
        AppSurface_Reset();
        AppSurface_SetSize(W, H);
        GR_ResizeBackbuffer(W, H);
        PlainPixelStates();
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        DrawState_Reset();
        GR_ResetTransforms();
    }
    void TearDown() override {
        Function_FreeAll();
        g_GameSpeedClock.SetFPS(savedFps);
        while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
        AppSurface_Reset();
        GR_Surface_ResetForTest();
        WorldGameTest::TearDown();
        ReleaseDrawing();
    }
    // The room draw into the window's back buffer, read back.
    static std::vector<Rgba> DrawFrame() {
        GR_D3D_BeginScene();
        GR_SetViewport(0, 0, W, H);
        GR_Clear(0xFF000000u, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        DrawRoom();
        VertexBuilder_Flush();
        std::vector<Rgba> pixels = ReadTexture(GR_GetMainRenderTarget(), 0, 0, W, H);
        GR_D3D_EndScene();
        return pixels;
    }
    // The kind made at the point in green with the seed, stepped, and drawn.
    std::vector<Rgba> Effect(bool below, int kind, uint32_t seed) {
        Call("effect_clear");
        Random_SetSeed(seed);
        Call(below ? "effect_create_below" : "effect_create_above", {Num(kind), Num(kCx), Num(kCy), Num(SizeOf(kind)),
                                                                               Num(0x00FF00)});
        EXPECT_EQ(RaisedError(), "");
        for (int s = 0; s < Steps(kind); ++s) {
            ParticleSystem_Update(Effect_System(true));
            ParticleSystem_Update(Effect_System(false));
        }
        return DrawFrame();
    }
    static bool InBlock(int x, int y) { return x >= kCx && x < kCx + kBlock && y >= kCy && y < kCy + kBlock; }
    static RValue Num(double v) { return RValue(v); }

    double savedFps = 0;
};

TEST_F(EffectImageTest, EveryKindAboveAndBelowStaysInItsReachInItsColourAndDepth) {
    const std::vector<Rgba> empty = DrawFrame();
    ASSERT_EQ(CountMismatches(empty, W, H, [](int x, int y) { return InBlock(x, y) ? kRed : kBlack; }, "no effect", 0,
                              false),
              0);
    for (int kind = 0; kind < 12; ++kind) {
        const Reach r = ReachOf(kind);
        for (bool below : {false, true}) {
            const std::string what = std::string(below ? "below" : "above") + " kind " + std::to_string(kind);
            const std::vector<Rgba> got = Effect(below, kind, 1000 + kind);
            int lit = 0, litOnBlock = 0, outside = 0, wrongColour = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const Rgba p = got[size_t(y) * W + x];
                    const Rgba base = InBlock(x, y) ? kRed : kBlack;
                    // Green mixes into the room or the block; nothing else appears.
                    if (p.b != 0 || (!InBlock(x, y) && p.r != 0)) ++wrongColour;
                    if (SameColour(p, base)) continue;
                    ++lit;
                    if (InBlock(x, y)) ++litOnBlock;
                    const float dx = x + 0.5f - kCx, dy = y + 0.5f - kCy;
                    if (dx < -r.left - 1 || dx > r.right + 1 || dy < -r.up - 1 || dy > r.down + 1) ++outside;
                }
            EXPECT_EQ(wrongColour, 0) << what;
            EXPECT_EQ(outside, 0) << what << ": drawn beyond its reach";
            EXPECT_GT(lit, 0) << what << ": nothing drawn";
            if (below) {
                EXPECT_EQ(litOnBlock, 0) << what << ": the block hides the effect below it";
            } else if (kind == 0 || kind == 3 || kind == 4 || (kind >= 6 && kind <= 9)) {
                // Those that cover the point: the ring and the ellipse are
                // hollow, rising smoke has left it, rain and snow fall elsewhere.
                EXPECT_GT(litOnBlock, 0) << what << ": the effect shows over the block";
            }
            // The same seed: the same picture.
            EXPECT_EQ(CountMismatches(Effect(below, kind, 1000 + kind), W, H,
                                      [&](int x, int y) { return got[size_t(y) * W + x]; }, what.c_str(), 0, false),
                      0)
                << what;
        }
    }
}

TEST_F(EffectImageTest, ARingGrowsAroundAnEmptyCentreAndAnEllipseIsHalfAsTall) {
    // Kind 1 small grows by 0.15 a step: after five steps its quad spans
    // 32 x 0.75 = 24 either side of the point; the ring's middle stays clear.
    std::vector<Rgba> ring = Effect(false, 1, 7);
    auto litRows = [](const std::vector<Rgba>& px, int* top, int* bottom, int* left, int* right) {
        *top = H, *bottom = -1, *left = W, *right = -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Rgba p = px[size_t(y) * W + x];
                const Rgba base = InBlock(x, y) ? kRed : kBlack;
                if (SameColour(p, base)) continue;
                *top = std::min(*top, y), *bottom = std::max(*bottom, y);
                *left = std::min(*left, x), *right = std::max(*right, x);
            }
    };
    int top, bottom, left, right;
    litRows(ring, &top, &bottom, &left, &right);
    EXPECT_GE(left, kCx - 24);
    EXPECT_LE(right, kCx + 24);
    EXPECT_GE(top, kCy - 24);
    EXPECT_LE(bottom, kCy + 24);
    EXPECT_GT(right - left, 24) << "a ring of 48 pixels across";
    EXPECT_TRUE(SameColour(ring[size_t(kCy - 2) * W + (kCx - 2)], kBlack)) << "the ring's middle is clear";
    const int ringHeight = bottom - top, ringWidth = right - left;
    // Kind 2 small grows by 0.2 a step with y scale 0.5: 32 across either side, 16 up and down.
    std::vector<Rgba> ellipse = Effect(false, 2, 7);
    litRows(ellipse, &top, &bottom, &left, &right);
    EXPECT_GE(top, kCy - 16);
    EXPECT_LE(bottom, kCy + 16);
    EXPECT_GT(right - left, ringWidth) << "wider than the ring";
    EXPECT_LT(bottom - top, ringHeight) << "flatter than the ring";
}

}  // namespace

}  // namespace EffectImage_test
