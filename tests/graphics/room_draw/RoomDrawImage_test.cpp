// One frame of a 400 x 240 room drawn headless by the room draw and read back
// from the window's back buffer: a colour background at a known alpha over
// the room colour, a tilemap showing one asymmetric tile in all eight
// orientations, sprites on two overlapping layers, and a view whose port is
// offset inside the application surface, which is copied into a window of
// another aspect ratio with bars left and right. The room comes from
// tests/fixtures/room_draw.json; its texture pages are pointed at an atlas the
// test makes, so every expected pixel is worked out here from the atlas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/Draw_Room.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Present.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "script/Code_Function.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/Views.h"
#include "platform/Window.h"
#include "script/Error.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"
#include "shell/input/IO_Input.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RoomDrawImage_test {

using namespace gpu_test;

namespace {

// The window (and back buffer) is wider than the application surface's 5:3:
// the surface keeps its aspect ratio, drawn 1:1 between two bars.
constexpr int kWinW = 480, kWinH = 240;
constexpr int kRoomW = 400, kRoomH = 240;
constexpr int kBar = (kWinW - kRoomW * kWinH / kRoomH) / 2;  // 40
// The view's port is offset inside the surface; ports are scaled by their
// extent only, so the offset shifts the room and cuts off its far edges.
constexpr int kPortX = 16, kPortY = 8;

// Pixels of the atlas the data file's pages are pointed at: (0, 0) the
// 16 x 8 tileset image (tile 0 unused, tile 1 an asymmetric 8 x 8 pattern),
// (16, 0) the back sprite, (32, 0) the front sprite.
constexpr int kAtlasW = 48, kAtlasH = 16, kTile = 8;
const Rgba kBackSprite{0, 200, 0, 255}, kFrontSprite{250, 220, 0, 255};

Rgba TilePixel(int a, int b) {
    return Rgba{uint8_t(20 + 29 * a), uint8_t(10 + 31 * b), uint8_t(240 - 13 * a - 17 * b), 255};
}
Rgba AtlasPixel(int x, int y) {
    if (x < 2 * kTile && y < kTile) return x < kTile ? Rgba{0, 0, 0, 255} : TilePixel(x - kTile, y);
    if (x >= 16 && x < 32) return kBackSprite;
    if (x >= 32) return kFrontSprite;
    return Rgba{0, 0, 0, 255};
}

// The room as the fixture has it.
const Rgba kRoomColour{255, 0, 0, 255};  // 0x0000FF
const Rgba kFillBlend{0, 0, 255, 255};   // 0xFF0000 at alpha 0x80
constexpr double kFillAlpha = 128.0 / 255.0;
constexpr int kTilesX = 40, kTilesY = 100;
const uint32_t kCells[8] = {1, 0x10000001, 0x20000001, 0x30000001, 0x40000001, 0x50000001, 0x60000001, 0x70000001};
constexpr int kBackX = 200, kBackY = 120, kFrontX = 208, kFrontY = 128, kSpriteSide = 16;
const Rgba kWindow{0x60, 0x70, 0x80, 255};
const Rgba kBefore{0x11, 0x22, 0x33, 255};  // the back buffer before the frame

// Pixel (i, j) of a cell showing tile 1 mirrored, flipped and turned a
// quarter clockwise as its bits say.
Rgba CellPixel(uint32_t cell, int i, int j) {
    const int last = kTile - 1;
    int a = i, b = j;
    if (cell & TileData_Rotate) {
        a = j;
        b = last - i;
    }
    if (cell & TileData_Flip) b = last - b;
    if (cell & TileData_Mirror) a = last - a;
    return TilePixel(a, b);
}

// How the layer builtins have changed the room: the front layer's offset and
// whether the back layer shows.
struct LayerChange {
    int frontDx = 0, frontDy = 0;
    bool backVisible = true;
};

// The room at (x, y): the fill blended over the room colour, then the tiles,
// then the back and the front sprite.
Rgba RoomPixel(int x, int y, const LayerChange& change = LayerChange()) {
    const int fx = kFrontX + change.frontDx, fy = kFrontY + change.frontDy;
    if (x >= fx && x < fx + kSpriteSide && y >= fy && y < fy + kSpriteSide) return kFrontSprite;
    if (change.backVisible && x >= kBackX && x < kBackX + kSpriteSide && y >= kBackY && y < kBackY + kSpriteSide)
        return kBackSprite;
    if (x >= kTilesX && x < kTilesX + 8 * kTile && y >= kTilesY && y < kTilesY + kTile)
        return CellPixel(kCells[(x - kTilesX) / kTile], (x - kTilesX) % kTile, y - kTilesY);
    auto mix = [](int over, int under) { return uint8_t(over * kFillAlpha + under * (1.0 - kFillAlpha) + 0.5); };
    return Rgba{mix(kFillBlend.r, kRoomColour.r), mix(kFillBlend.g, kRoomColour.g), mix(kFillBlend.b, kRoomColour.b),
                255};
}

// The window at (x, y): the bars, then the surface 1:1 with the strip in
// front of the port in the window colour (the room clears before its views).
Rgba WindowPixel(int x, int y, const Rgba& bars, const LayerChange& change = LayerChange()) {
    if (x < kBar || x >= kWinW - kBar) return bars;
    const int sx = x - kBar, sy = y;
    if (sx < kPortX || sy < kPortY) return kWindow;
    return RoomPixel(sx - kPortX, sy - kPortY, change);
}

// A window of the test's own size whose display keeps the aspect ratio.
bool OpenKeepAspectDevice(std::string* why) {
    static const Device device = MakeWindowDevice(kWinW, kWinH, GR_DISPLAY_KEEP_ASPECT);
    *why = device.why;
    return device.open;
}

std::vector<uint8_t> FixtureGame() {
    const std::filesystem::path dir =
        std::filesystem::path(TW_TESTS_DIR) / "fixtures";
    std::ifstream in(dir / "room_draw.json");
    EXPECT_TRUE(in) << dir;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(twdata::WriteManifest(text.str(), &bytes, &error, dir.string() + "/")) << error;
    return bytes;
}

class RoomDrawImageTest : public WorldGameTest {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(OpenKeepAspectDevice(&why)) << "no offscreen GL device: " << why;
        ASSERT_TRUE(GR_GetKeepAspect());
        const std::vector<uint8_t> game = FixtureGame();
        ASSERT_FALSE(game.empty());
        LoadGame(game, FillUnusedCodeLinkage);
        if (HasFatalFailure()) return;
        Run_Start();
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        ASSERT_EQ(room->width, kRoomW);
        ASSERT_EQ(room->height, kRoomH);
        Error_SetSuppressed(true);
        atlas = PatternTexture(kAtlasW, kAtlasH, AtlasPixel);
        ASSERT_GE(atlas, 0);
        ASSERT_EQ(TexturePage_Count(), 3);
        for (int i = 0; i < 3; ++i) TexturePage_Get(i)->texture = int16_t(atlas);

        GR_Texture_ResetTargetsForTest();
        GR_Surface_ResetForTest();
        AppSurface_Reset();
        AppSurface_SetSize(kRoomW, kRoomH);
        GR_ResizeBackbuffer(kWinW, kWinH);
        PlainPixelStates();
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        DrawState_Reset();
        GR_ResetTransforms();
        GR_Window_SetColour(uint32_t(kWindow.b) << 16 | uint32_t(kWindow.g) << 8 | kWindow.r);
    }
    void TearDown() override {
        while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
        AppSurface_Reset();
        GR_Surface_ResetForTest();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
        Sprite_Shutdown();
        ReleaseDrawing();
    }

    // The back buffer filled with kBefore, one frame drawn inside the frame
    // bracket (which sends drawing to the main render target), read back.
    std::vector<Rgba> DrawFrame() {
        GR_D3D_BeginScene();
        GR_SetViewport(0, 0, kWinW, kWinH);
        GR_Clear(0xFF000000u | uint32_t(kBefore.b) << 16 | uint32_t(kBefore.g) << 8 | kBefore.r, 1.0f,
                 GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        DrawRoom();
        VertexBuilder_Flush();
        std::vector<Rgba> pixels = ReadTexture(GR_GetMainRenderTarget(), 0, 0, kWinW, kWinH);
        GR_D3D_EndScene();
        return pixels;
    }

    // Pixels that differ from expected (the fill's blend within one step).
    static int Mismatches(const std::vector<Rgba>& got, const std::function<Rgba(int, int)>& expected,
                          const std::string& what) {
        return CountMismatches(got, kWinW, kWinH, expected, what, 1, /*alpha=*/false);
    }

    CRoom* room = nullptr;
    int atlas = -1;
};

TEST_F(RoomDrawImageTest, TheRoomShowsThroughItsOffsetPortBetweenBarsOfTheWindowColour) {
    ASSERT_TRUE(room->clearDisplay);
    // Spot checks of the expectation itself before it is compared: the first
    // cell shows the tile as it is, the mirrored one its right column first,
    // the turned one its bottom row first; the front sprite covers the back
    // one where they overlap.
    EXPECT_EQ(WindowPixel(kBar + kPortX + kTilesX, kPortY + kTilesY, kWindow), TilePixel(0, 0));
    EXPECT_EQ(WindowPixel(kBar + kPortX + kTilesX + kTile, kPortY + kTilesY, kWindow), TilePixel(7, 0));
    EXPECT_EQ(WindowPixel(kBar + kPortX + kTilesX + 4 * kTile, kPortY + kTilesY, kWindow), TilePixel(0, 7));
    EXPECT_EQ(WindowPixel(kBar + kPortX + kFrontX, kPortY + kFrontY, kWindow), kFrontSprite);
    EXPECT_EQ(WindowPixel(kBar - 1, 0, kWindow), kWindow);
    const Rgba fill = RoomPixel(0, 0);
    EXPECT_TRUE(NearPixel(fill, Rgba{127, 0, 128, 255}, 1)) << fill;

    const std::vector<Rgba> got = DrawFrame();
    EXPECT_EQ(Mismatches(got, [](int x, int y) { return WindowPixel(x, y, kWindow); }, "clears the display"), 0);
    EXPECT_EQ(Error_RaisedCount() > 0 ? std::string(Error_LastRaised()) : std::string(), std::string());
}

TEST_F(RoomDrawImageTest, ARoomThatKeepsTheDisplayLeavesTheBarsAsTheyWere) {
    room->clearDisplay = false;
    const std::vector<Rgba> got = DrawFrame();
    EXPECT_EQ(Mismatches(got, [](int x, int y) { return WindowPixel(x, y, kBefore); }, "keeps the display"), 0);
}

// The cursor sprite is drawn last, in window pixels at the mouse, over the
// bars and the room alike; -1 draws none.
TEST_F(RoomDrawImageTest, TheCursorSpriteIsDrawnAtTheMouseOverEverything) {
    const int spriteFront = 1;
    constexpr int kMouseX = 30, kMouseY = 100;  // across the left bar's edge
    IO_State().windowX[0] = kMouseX;
    IO_State().windowY[0] = kMouseY;
    Draw_SetCursorSprite(spriteFront);
    ASSERT_EQ(Draw_GetCursorSprite(), spriteFront);
    const std::vector<Rgba> got = DrawFrame();
    EXPECT_EQ(Mismatches(got,
                         [](int x, int y) {
                             if (x >= kMouseX && x < kMouseX + kSpriteSide && y >= kMouseY && y < kMouseY + kSpriteSide)
                                 return kFrontSprite;
                             return WindowPixel(x, y, kWindow);
                         },
                         "cursor"),
              0);
    Draw_SetCursorSprite(-1);
    EXPECT_EQ(Mismatches(DrawFrame(), [](int x, int y) { return WindowPixel(x, y, kWindow); }, "no cursor"), 0);
}

// The layer builtins move and hide layers of the running room: the next
// frame shows the front sprite moved by exactly its layer's new offset (the
// layer found by name in any letter case, then by id) and no back sprite.
TEST_F(RoomDrawImageTest, LayerOffsetsMoveALayerByWholePixelsAndHiddenLayersAreNotDrawn) {
    using testvalues::Num;
    using testvalues::Str;
    Function_FreeAll();
    InitLayerFunctions();
    BuiltinCalls calls;
    constexpr int kFrontLayerId = 4;
    const LayerChange change{-30, 7, false};
    calls.Call("layer_x", {Str("FRONT"), Num(change.frontDx)});
    calls.Call("layer_y", {Num(kFrontLayerId), Num(change.frontDy)});
    calls.Call("layer_set_visible", {Str("back"), Num(0)});
    EXPECT_EQ(calls.Call("layer_get_x", {Num(kFrontLayerId)}).real, change.frontDx);
    EXPECT_EQ(calls.Call("layer_get_y", {Str("Front")}).real, change.frontDy);
    EXPECT_EQ(calls.Call("layer_get_visible", {Str("Back")}).real, 0.0);
    // The expectation itself: the moved sprite's corner, and the back sprite's gone.
    EXPECT_EQ(WindowPixel(kBar + kPortX + kFrontX - 30, kPortY + kFrontY + 7, kWindow, change), kFrontSprite);
    EXPECT_NE(WindowPixel(kBar + kPortX + kBackX + 1, kPortY + kBackY + 1, kWindow, change), kBackSprite);
    const std::vector<Rgba> got = DrawFrame();
    EXPECT_EQ(Mismatches(got, [&](int x, int y) { return WindowPixel(x, y, kWindow, change); }, "moved layer"), 0);
    Function_FreeAll();
}

// Tile elements made by the builtins on the running room's front layer are
// drawn with the room: each shows its region of the sprite's first frame at
// its position, scaled from its corner; a hidden one draws nothing.
TEST_F(RoomDrawImageTest, TileElementsShowTheirSpriteRegionWhereTheBuiltinsPutThem) {
    using testvalues::Num;
    using testvalues::Str;
    Function_FreeAll();
    InitLayerFunctions();
    BuiltinCalls calls;
    constexpr int kTileSprite = 2;  // spr_tiles: the tileset image as a sprite
    auto create = [&](int x, int y, int left, int top, int w, int h) {
        const RValue id = calls.Call("layer_tile_create", {Str("Front"), Num(x), Num(y), Num(kTileSprite), Num(left),
                                                           Num(top), Num(w), Num(h)});
        EXPECT_GE(id.real, 0.0);
        return id.real;
    };
    // The patterned tile whole at (300, 20); its 4 x 3 part from (4, 5) of
    // the tile at (300, 50), doubled across and tripled down; a hidden one.
    create(300, 20, kTile, 0, kTile, kTile);
    const double part = create(300, 50, kTile + 4, 5, 4, 3);
    calls.Call("layer_tile_xscale", {Num(part), Num(2)});
    calls.Call("layer_tile_yscale", {Num(part), Num(3)});
    const double hidden = create(340, 20, kTile, 0, kTile, kTile);
    calls.Call("layer_tile_visible", {Num(hidden), Num(0)});
    auto room = [](int x, int y) {
        if (x >= 300 && x < 300 + kTile && y >= 20 && y < 20 + kTile) return TilePixel(x - 300, y - 20);
        if (x >= 300 && x < 308 && y >= 50 && y < 59) return TilePixel(4 + (x - 300) / 2, 5 + (y - 50) / 3);
        return RoomPixel(x, y);
    };
    // The expectation itself: the part's corner is the tile's pixel (4, 5).
    EXPECT_EQ(room(300, 50), TilePixel(4, 5));
    EXPECT_EQ(room(307, 58), TilePixel(7, 7));
    const std::vector<Rgba> got = DrawFrame();
    EXPECT_EQ(Mismatches(got,
                         [&](int x, int y) {
                             if (x < kBar || x >= kWinW - kBar) return kWindow;
                             const int sx = x - kBar;
                             if (sx < kPortX || y < kPortY) return kWindow;
                             return room(sx - kPortX, y - kPortY);
                         },
                         "tiles"),
              0);
    Function_FreeAll();
}

}  // namespace

}  // namespace RoomDrawImage_test
