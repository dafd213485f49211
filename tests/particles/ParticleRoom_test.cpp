// Particle systems of the data file in a running game, drawn by the room draw
// and read back from the window's back buffer: a room's particle-system
// element bursts its square once and keeps it still; a persistent system a
// Create event makes on the layer "Effects" moves two pixels a frame and,
// after a room change, goes on moving on the next room's "Effects" layer,
// while the room's own system is gone. Shape 2 (the square) drawn at size
// 0.5 covers a 32 x 32 quad whose outer pixel ring is transparent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/Random.h"
#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/view/AppSurface.h"
#include "particles/Particle_Main.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace ParticleRoom_test {

using namespace gpu_test;

namespace {

constexpr int W = kWindowW, H = kWindowH;  // the rooms fill the window
const Rgba kRoomColour{0x40, 0x50, 0x60, 255};
const Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};
constexpr int kStillX = 40, kStillY = 40;     // the room's own burst
constexpr int kMoverX = 60, kMoverY = 50;     // the persistent system's start
constexpr int kMoverSpeed = 2;

// The object whose Create event makes the persistent system.
void twl_Object_obj_maker_Create_0(CInstance*, CInstance*) {
    CLayer* layer = Layer_FindByName(Room_GetCurrent(), "Effects");
    ASSERT_NE(layer, nullptr);
    EXPECT_GE(ParticleSystem_CreateFromAsset(1, layer->id, true, -1), 0);
}
const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_obj_maker_Create_0)};
TestLinkage<1> g_linkage;
int ParticleRoom_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

twdata::ParticleEmitterAsset Square(int x, int y, uint32_t colour, float speed) {
    twdata::ParticleEmitterAsset e;
    e.mode = 1;  // a burst at instantiation
    e.number = 1;
    e.x = float(x), e.y = float(y), e.width = 0, e.height = 0;
    e.shape = 2;  // the square
    e.colours[0] = e.colours[1] = e.colours[2] = colour;
    e.lifeMin = e.lifeMax = 1000;
    e.size[0] = e.size[1] = 0.5f;
    e.speed[0] = e.speed[1] = speed;
    return e;
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    twdata::Object maker;
    maker.name = "obj_maker";
    maker.events = {{.type = 0, .subtype = 0, .codeIndex = 0}};
    twdata::AddObjects(w, {maker});
    twdata::AddParticleEmitters(w, {Square(kStillX, kStillY, 0xFF0000FFu, 0), Square(kMoverX, kMoverY, 0xFFFF0000u, kMoverSpeed)});
    twdata::ParticleSystemAsset still, mover;
    still.name = "ps_still";
    still.emitters = {0};
    mover.name = "ps_mover";
    mover.emitters = {1};
    twdata::AddParticleSystems(w, {still, mover});
    auto room = [](const char* name, int effectsDepth, bool withSystem) {
        twdata::Room r;
        r.name = name;
        r.width = W;
        r.height = H;
        r.colour = uint32_t(kRoomColour.b) << 16 | uint32_t(kRoomColour.g) << 8 | kRoomColour.r;
        r.recordVersion = 2;
        twdata::RoomLayer effects;
        effects.name = "Effects";
        effects.id = 1;
        effects.kind = 3;
        effects.depth = effectsDepth;
        if (withSystem) {
            twdata::RoomLayerParticles p;
            p.name = "still";
            p.system = 0;
            effects.particles = {p};
        }
        twdata::RoomLayer things;
        things.name = "Things";
        things.id = 2;
        things.kind = 2;
        things.depth = 200;
        r.layers = {effects, things};
        return r;
    };
    twdata::Room first = room("rm_first", 100, true);
    first.layers[1].instances = {100001};
    first.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001}};
    twdata::AddRooms(w, {first, room("rm_second", 50, false)});
    return BuildGameFile(w);
}

class ParticleRoomTest : public WorldGameTest {
protected:
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        Random_SetSeed(2024);
        // The shapes are the built-in images the runner sets up.
        BuiltinImage_UseDefaultTable();
        LoadGame(WriteGame(), ParticleRoom_Link);
        if (HasFatalFailure()) return;
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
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
        while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
        AppSurface_Reset();
        GR_Surface_ResetForTest();
        WorldGameTest::TearDown();
        ReleaseDrawing();
    }
    // One frame of the room draw into the window's back buffer, read back.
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
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) Run_Frame();
    }
    // The room colour with 30 x 30 squares (the 32 x 32 quads' opaque inside)
    // centred at the particles.
    static Rgba Expected(int x, int y, bool still, int moverX) {
        auto inside = [&](int cx, int cy) { return x >= cx - 15 && x < cx + 15 && y >= cy - 15 && y < cy + 15; };
        if (inside(moverX, kMoverY)) return kBlue;  // drawn later: its layer is the same, its system newer
        if (still && inside(kStillX, kStillY)) return kRed;
        return kRoomColour;
    }
};

TEST_F(ParticleRoomTest, ARoomSystemStaysAndAPersistentOneMovesOnIntoTheNextRoom) {
    CRoom* room = Room_GetCurrent();
    CLayer* effects = Layer_FindByName(room, "Effects");
    ASSERT_NE(effects, nullptr);
    ASSERT_NE(effects->elements.head, nullptr);
    int systems = 0;
    for (CLayerElement* e = effects->elements.head; e != nullptr; e = e->next)
        if (e->kind == LayerElement_ParticleSystem) ++systems;
    EXPECT_EQ(systems, 2) << "the room's element and the one the Create event made";

    Frames(5);
    std::vector<Rgba> got = DrawFrame();
    int x = kMoverX + 5 * kMoverSpeed;
    EXPECT_EQ(CountMismatches(got, W, H, [&](int px, int py) { return Expected(px, py, true, x); }, "first room", 0,
                              false),
              0);

    ASSERT_TRUE(SwitchRoom(1) || Room_GetCurrentIndex() == 1);
    ASSERT_EQ(Room_GetCurrentIndex(), 1);
    int32_t maxIndex = 0, slots = 0;
    EXPECT_EQ(Particles_CountSystems(&maxIndex, &slots), 1) << "the room's own system ended with its room";
    CLayer* next = Layer_FindByName(Room_GetCurrent(), "Effects");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->depth, 50);
    ASSERT_NE(next->elements.head, nullptr) << "the persistent system is on the same-named layer";

    Frames(3);
    got = DrawFrame();
    x += 3 * kMoverSpeed;
    EXPECT_EQ(CountMismatches(got, W, H, [&](int px, int py) { return Expected(px, py, false, x); }, "second room", 0,
                              false),
              0);
}

}  // namespace

}  // namespace ParticleRoom_test
