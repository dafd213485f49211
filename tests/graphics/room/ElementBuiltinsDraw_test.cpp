// Layer elements changed through the element builtins, drawn on the
// offscreen device and compared pixel for pixel with what the test works
// out: a tiled background whose blend, tiling and visibility the builtins
// set and whose layer the layer builtins move, and a sprite element moved,
// scaled and re-coloured by the builtins on a moved layer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/Surface.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Layer_Draw.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "graphics/sprites/SpriteTable.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/GpuFixture.h"
#include "support/PageSprite.h"
#include "support/SurfaceFixture.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace ElementBuiltinsDraw_test {

using namespace gpu_test;
using testvalues::Num;
using testvalues::Str;

namespace {

constexpr int W = 400, H = 240;  // the room and the surface drawn into
constexpr uint32_t kGreyClear = 0xFF202020u;
const Rgba kGrey{0x20, 0x20, 0x20, 255};
const Rgba kRed{255, 0, 0, 255};

// The atlas: (0, 0) 8 x 8 red; (8, 0) a 4 x 3 pattern of distinct colours.
constexpr int kPatternX = 8, kPatternW = 4, kPatternH = 3;
Rgba PatternPixel(int x, int y) {
    return Rgba{uint8_t(30 + 50 * x), uint8_t(40 + 70 * y), uint8_t(200 - 20 * x - 7 * y), 255};
}
Rgba AtlasPixel(int x, int y) {
    if (x < 8 && y < 8) return kRed;
    if (x >= kPatternX && x < kPatternX + kPatternW && y < kPatternH) return PatternPixel(x - kPatternX, y);
    return Rgba{0, 0, 0, 255};
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object thing;
    thing.name = "obj_thing";
    twdata::AddObjects(w, {thing});
    twdata::Room room;
    room.name = "rm_elements";
    room.width = W;
    room.height = H;
    room.recordVersion = 2;
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 10;
    instances.kind = 2;
    room.layers = {instances};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class ElementBuiltinsDrawTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        LoadGame(WriteGame(), FillUnusedCodeLinkage);
        if (HasFatalFailure()) return;
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
        Function_FreeAll();
        InitLayerFunctions();
        Error_SetSuppressed(true);
        ResetDrawing();
        atlas = PatternTexture(16, 8, AtlasPixel);
        ASSERT_GE(atlas, 0);
        spriteRed = PageSprite(entries, atlas, 0, 0, 8, 8, 2, 2);
        spritePattern = PageSprite(entries, atlas, kPatternX, 0, kPatternW, kPatternH, 1, 1);
        surface = GR_Surface_Create(W, H, -1, eSurface_RGBA8);
        ASSERT_GE(surface, 0);
    }
    void TearDown() override {
        VertexBuilder_Flush();
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        GR_Surface_ResetForTest();
        WorldGameTest::TearDown();
        Sprite_Shutdown();
        ReleaseDrawing();
    }
    std::vector<Rgba> DrawLayers() {
        return DrawIntoSurface(surface, kGreyClear,
                               [] { Room_DrawLayers(ViewBounds{0.0f, 0.0f, float(W), float(H)}); });
    }
    int Mismatches(const std::vector<Rgba>& got, const std::function<Rgba(int, int)>& expected,
                   const std::string& what) {
        return CountMismatches(got, W, H, expected, what, 0, /*alpha=*/false);
    }
    double Make(const char* builtin, std::vector<RValue> args) {
        const RValue r = CallArgs(builtin, args);
        EXPECT_EQ(RaisedError(), "") << builtin;
        EXPECT_GE(r.real, 0.0) << builtin;
        return r.real;
    }

    int atlas = -1, spriteRed = -1, spritePattern = -1;
    std::vector<std::unique_ptr<TexturePageEntry>> entries;
    int32_t surface = -1;
};

// The pattern repeated from (ox, oy), its channels kept where the blend
// colour (0xBBGGRR) has them.
Rgba TiledPattern(int x, int y, int ox, int oy, uint32_t blend) {
    Rgba p = PatternPixel(((x - ox) % kPatternW + kPatternW) % kPatternW,
                          ((y - oy) % kPatternH + kPatternH) % kPatternH);
    if ((blend & 0xFF) == 0) p.r = 0;
    if ((blend & 0xFF00) == 0) p.g = 0;
    if ((blend & 0xFF0000) == 0) p.b = 0;
    return p;
}

TEST_F(ElementBuiltinsDrawTest, ABackgroundTakesItsBlendTilingAndLayerOffsetFromTheBuiltins) {
    const double back = Make("layer_create", {Num(100), Str("Back")});
    const double bg = Make("layer_background_create", {Str("back"), Num(spritePattern)});
    // Created: one untiled copy at the layer's position, white blend.
    EXPECT_EQ(Mismatches(DrawLayers(),
                         [](int x, int y) {
                             return x < kPatternW && y < kPatternH ? PatternPixel(x, y) : kGrey;
                         },
                         "created"),
              0);
    Call("layer_background_htiled", {Num(bg), Num(1)});
    Call("layer_background_vtiled", {Num(bg), Num(1)});
    Call("layer_background_blend", {Num(bg), Num(0x00FFFF)});  // red and green, no blue
    Call("layer_x", {Num(back), Num(5)});
    Call("layer_y", {Num(back), Num(-7)});
    EXPECT_EQ(Mismatches(DrawLayers(), [](int x, int y) { return TiledPattern(x, y, 5, -7, 0x00FFFF); },
                         "tiled, blended, moved"),
              0);
    // Across only: a single row at the layer's y (now 2), blue and red kept.
    Call("layer_background_vtiled", {Num(bg), Num(0)});
    Call("layer_background_blend", {Num(bg), Num(0xFF00FF)});
    Call("layer_y", {Num(back), Num(2)});
    EXPECT_EQ(Mismatches(DrawLayers(),
                         [](int x, int y) {
                             return y >= 2 && y < 2 + kPatternH ? TiledPattern(x, y, 5, 2, 0xFF00FF) : kGrey;
                         },
                         "across"),
              0);
    Call("layer_background_visible", {Num(bg), Num(0)});
    EXPECT_EQ(Mismatches(DrawLayers(), [](int, int) { return kGrey; }, "hidden"), 0);
}

TEST_F(ElementBuiltinsDrawTest, ASpriteElementMovedScaledAndRecolouredByTheBuiltinsDrawsWhereTheyPutIt) {
    Make("layer_create", {Num(100), Str("Back")});
    const double bg = Make("layer_background_create", {Str("Back"), Num(spritePattern)});
    Call("layer_background_htiled", {Num(bg), Num(1)});
    Call("layer_background_vtiled", {Num(bg), Num(1)});
    const double front = Make("layer_create", {Num(50), Str("Front")});
    const double spr = Make("layer_sprite_create", {Num(front), Num(20), Num(30), Num(spriteRed)});
    // The 8 x 8 frame with its origin (2, 2) at (x, y), scaled about the origin.
    auto picture = [](int sx, int sy, int xscale, Rgba colour) {
        return [=](int x, int y) {
            const int left = sx - 2 * xscale, top = sy - 2;
            if (x >= left && x < left + 8 * xscale && y >= top && y < top + 8) return colour;
            return TiledPattern(x, y, 0, 0, 0xFFFFFF);
        };
    };
    EXPECT_EQ(Mismatches(DrawLayers(), picture(20, 30, 1, kRed), "created"), 0);
    Call("layer_sprite_x", {Num(spr), Num(60)});
    Call("layer_sprite_y", {Num(spr), Num(70)});
    EXPECT_EQ(Mismatches(DrawLayers(), picture(60, 70, 1, kRed), "moved"), 0);
    // The layer's offset adds to the element's position; the scale widens it
    // about its origin; the blend tints it (red with red and blue kept).
    Call("layer_x", {Num(front), Num(3)});
    Call("layer_sprite_xscale", {Num(spr), Num(2)});
    EXPECT_EQ(Mismatches(DrawLayers(), picture(63, 70, 2, kRed), "layer offset, scaled"), 0);
    Call("layer_sprite_blend", {Num(spr), Num(0xFFFF00)});  // no red: black
    EXPECT_EQ(Mismatches(DrawLayers(), picture(63, 70, 2, Rgba{0, 0, 0, 255}), "blended"), 0);
    // Destroyed, it is gone from the picture.
    Call("layer_sprite_destroy", {Num(spr)});
    EXPECT_EQ(Mismatches(DrawLayers(), [](int x, int y) { return TiledPattern(x, y, 0, 0, 0xFFFFFF); }, "destroyed"),
              0);
}

}  // namespace

}  // namespace ElementBuiltinsDraw_test
