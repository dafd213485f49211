// Layer drawing on the offscreen device: a writer-made game (objects with and
// without a Draw event, begin and end scripts, a tileset with separators and
// animation frames) runs its room, the test adds layers and elements and draws
// them into a 400 x 240 surface, then compares every pixel with what it works
// out itself: colour fills at an alpha under any view, tiled and stretched
// backgrounds, tilemaps in all eight orientations with masks, frames and empty
// cells (uncropped and cropped tileset pages), single tiles of draw_tile,
// legacy tile elements, sprites of layers in depth order, instances through
// their Draw event or their sprite. The batch statistics show the
// tilemap reservations (visible cells only, at most 2730 quads, none for an
// empty map); a log shows the bracket of scripts around each layer.
#include "graphics/room/Layer_Draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_DrawSprite.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Camera.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/GpuFixture.h"
#include "support/PageSprite.h"
#include "support/SurfaceFixture.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace LayerDraw_test {

using namespace gpu_test;

namespace {

constexpr int W = 400, H = 240;  // the room and the surface drawn into
constexpr uint32_t kBlueClear = 0xFFFF0000u;  // 0xAABBGGRR
const Rgba kBlue{0, 0, 255, 255};
constexpr uint32_t kGreyClear = 0xFF202020u;
const Rgba kGrey{0x20, 0x20, 0x20, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kYellow{255, 255, 0, 255};
const Rgba kMagenta{255, 0, 255, 255};

// ---- the atlas: one texture holding every image the tests draw ----
// (0, 0) 8 x 8 red; (8, 0) 8 x 8 blue; (16, 0) a 4 x 3 pattern; (24, 0) the
// 12 x 12 tileset image: 2 x 2 cells of 6 pixels, a 1-pixel separator around
// each 4 x 4 tile; tile 0 dark, 1 a pattern, 2 green, 3 yellow.
constexpr int kAtlasW = 64, kAtlasH = 16;
constexpr int kPatternX = 16, kPatternW = 4, kPatternH = 3;
constexpr int kTilesetX = 24, kTileSize = 4, kCell = 6, kTilesetSide = 12;

Rgba PatternPixel(int x, int y) { return Rgba{uint8_t(30 + 50 * x), uint8_t(40 + 70 * y), uint8_t(200 - 20 * x - 7 * y), 255}; }

// Pixel (a, b) of tile n (0..3).
Rgba TilePixel(int n, int a, int b) {
    switch (n) {
        case 0: return Rgba{40, 40, 40, 255};
        case 1: return Rgba{uint8_t(10 + 60 * a), uint8_t(20 + 55 * b), uint8_t(90 + 11 * a + 37 * b), 255};
        case 2: return kGreen;
        default: return kYellow;
    }
}

Rgba TilesetPixel(int x, int y) {
    const int lx = x % kCell, ly = y % kCell;
    if (lx == 0 || ly == 0 || lx == kCell - 1 || ly == kCell - 1) return kMagenta;
    return TilePixel((y / kCell) * 2 + x / kCell, lx - 1, ly - 1);
}

Rgba AtlasPixel(int x, int y) {
    if (y < 8 && x < 8) return kRed;
    if (y < 8 && x < 16) return kBlue;
    if (x >= kPatternX && x < kPatternX + kPatternW && y < kPatternH) return PatternPixel(x - kPatternX, y);
    if (x >= kTilesetX && x < kTilesetX + kTilesetSide && y < kTilesetSide) return TilesetPixel(x - kTilesetX, y);
    return Rgba{0, 0, 0, 255};
}

// The tileset's animation: tile index t shows tile number kFrames[t][frame].
constexpr int kFrames[4][2] = {{0, 0}, {1, 3}, {2, 2}, {3, 3}};

// The pixel a cell value shows at (i, j) of its cell: the tile mirrored,
// flipped, then turned a quarter turn clockwise, as the bits ask; false for
// an empty cell.
bool CellPixel(uint32_t v, int frame, int i, int j, Rgba* out) {
    const uint32_t index = v & TileData_IndexMask;
    if (index == 0 || index > 3) return false;
    const int n = kFrames[index][frame];
    if (n == 0) return false;
    const int last = kTileSize - 1;
    int a = i, b = j;
    if (v & TileData_Rotate) {  // shown (i, j) comes from (j, last - i) of the unturned tile
        a = j;
        b = last - i;
    }
    if (v & TileData_Flip) b = last - b;
    if (v & TileData_Mirror) a = last - a;
    *out = TilePixel(n, a, b);
    return true;
}

// Pixels whose colour differs from expected(x, y) beyond the tolerance.
int Mismatches(const std::vector<Rgba>& got, const std::function<Rgba(int, int)>& expected, const std::string& what,
               int tolerance = 0) {
    return CountMismatches(got, W, H, expected, what, tolerance, /*alpha=*/false);
}

// ---- the game: compiled events and scripts that log what they see ----
struct Seen {
    std::string what;
    int32_t eventObject, eventType, eventNumber;
    bool selfIsScriptInstance, onLayer;
    int32_t selfLayer;
    CInstance* recorded;  // the instance being drawn
    float depth;          // the draw depth
};
std::vector<Seen> g_seen;

void Record(const std::string& what, CInstance* self) {
    g_seen.push_back({what, g_currentEventObject, g_currentEventType, g_currentEventNumber,
                      self != nullptr && self == Layer_GetScriptInstance(),
                      self != nullptr && (self->instanceFlags & INSTANCE_FLAG_ON_LAYER) != 0,
                      self != nullptr ? self->layer : -99, Draw_SkeletonInstance, GR_GetDrawDepth()});
}

void twl_Object_obj_painter_Draw_0(CInstance* self, CInstance*) { Record("draw " + std::to_string(self->id), self); }
RValue& twl_Script_scr_begin(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    Record("begin", self);
    return result;
}
RValue& twl_Script_scr_end(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    Record("end", self);
    return result;
}

enum Code { PAINTER_DRAW, SCR_BEGIN, SCR_END, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_painter_Draw_0),
    TW_TEST_CODE(twl_Script_scr_begin),
    TW_TEST_CODE(twl_Script_scr_end),
};
TestLinkage<CODE_COUNT> g_linkage;
int LayerDraw_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

enum Id { PAINTER = 100001, PLAIN };
constexpr int32_t kInstanceLayer = 10;
constexpr int kScriptBegin = 0, kScriptEnd = 1;

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    w.AddScript({.name = "scr_begin", .codeIndex = SCR_BEGIN});
    w.AddScript({.name = "scr_end", .codeIndex = SCR_END});
    twdata::Object painter;
    painter.name = "obj_painter";
    painter.events = {{.type = 8, .subtype = 0, .codeIndex = PAINTER_DRAW}};
    twdata::Object plain;
    plain.name = "obj_plain";
    twdata::AddObjects(w, {painter, plain});

    // The tileset's image and page are the test's own (set after loading).
    twdata::Background tileset;
    tileset.name = "ts_main";
    tileset.tileWidth = tileset.tileHeight = kTileSize;
    tileset.tileHorizontalSeparator = tileset.tileVerticalSeparator = 1;
    tileset.tileColumns = 2;
    tileset.frameCount = 2;
    tileset.tileCount = 4;
    for (const auto& frames : kFrames) tileset.tiles.insert(tileset.tiles.end(), {uint32_t(frames[0]), uint32_t(frames[1])});
    twdata::AddBackgrounds(w, {tileset}, twdata::Mark{});

    twdata::Room room;
    room.name = "rm_layers";
    room.width = W;
    room.height = H;
    room.speed = 60;
    room.recordVersion = 2;
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = PAINTER}, {.x = 30, .y = 40, .object = 1, .id = PLAIN}};
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = kInstanceLayer;
    instances.kind = 2;
    instances.depth = 0;
    instances.instances = {PAINTER, PLAIN};
    room.layers = {instances};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class LayerDrawTest : public WorldGameTest {
protected:
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        g_seen.clear();
        LoadGame(WriteGame(), LayerDraw_Link);
        if (HasFatalFailure()) return;
        Run_Start();
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        Error_SetSuppressed(true);
        ResetDrawing();
        Tilemap_SetGlobalMask(TileData_DefaultMask);
        Layer_ForceDrawDepth(false, 0.0f);

        atlas = PatternTexture(kAtlasW, kAtlasH, AtlasPixel);
        ASSERT_GE(atlas, 0);
        spriteRed = MakeSprite(0, 0, 8, 8, 2, 2);
        spriteBlue = MakeSprite(8, 0, 8, 8, 2, 2);
        spritePattern = MakeSprite(kPatternX, 0, kPatternW, kPatternH, 1, 1);
        tileset = Background_Get(0);
        ASSERT_NE(tileset, nullptr);
        ASSERT_EQ(tileset->GetFrameCount(), 2);
        tilesetPage = PageEntry(kTilesetX, 0, kTilesetSide, kTilesetSide, 0, 0, kTilesetSide, kTilesetSide,
                                kTilesetSide, kTilesetSide, atlas);
        tileset->page = &tilesetPage;
        tileset->width = tileset->height = kTilesetSide;

        surface = GR_Surface_Create(W, H, -1, eSurface_RGBA8);
        ASSERT_GE(surface, 0);
        // The game's own instances stay out of the pictures unless a test shows them.
        instanceLayer = Layer_FindById(room, kInstanceLayer);
        ASSERT_NE(instanceLayer, nullptr);
        instanceLayer->visible = false;
    }
    void TearDown() override {
        VertexBuilder_Flush();
        if (tileset != nullptr && Background_Get(0) == tileset) tileset->page = nullptr;
        Shader_SetPending(nullptr);
        Tilemap_SetGlobalMask(TileData_DefaultMask);
        Layer_ForceDrawDepth(false, 0.0f);
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        GR_Surface_ResetForTest();
        WorldGameTest::TearDown();
        Sprite_Shutdown();
        ReleaseDrawing();
    }

    // A one-frame sprite over a rectangle of the atlas.
    int MakeSprite(int x, int y, int w, int h, int ox, int oy) {
        return PageSprite(entries, atlas, x, y, w, h, ox, oy);
    }

    CLayer* AddLayer(int32_t depth) {
        CLayer* layer = Layer_Create(room, depth, nullptr);
        EXPECT_NE(layer, nullptr);
        return layer;
    }
    template <class T>
    T* Add(CLayer* layer, int32_t kind) {
        auto* e = static_cast<T*>(LayerPool_TakeElement(kind));
        EXPECT_GE(Layer_AddElement(room, layer, e, false), 0);
        return e;
    }
    CLayerSpriteElement* AddSprite(CLayer* layer, int sprite, float x, float y) {
        auto* e = Add<CLayerSpriteElement>(layer, LayerElement_Sprite);
        e->sprite = sprite;
        e->x = x;
        e->y = y;
        return e;
    }
    LayerBackground* AddBackground(CLayer* layer, int sprite) {
        auto* e = Add<CLayerBackgroundElement>(layer, LayerElement_Background);
        e->background = new LayerBackground();
        e->background->sprite = sprite;
        return e->background;
    }
    // A tilemap of the test tileset; the cells go with the element.
    CLayerTilemap* AddTilemap(CLayer* layer, int w, int h, const std::vector<uint32_t>& cells, float x = 0.0f,
                              float y = 0.0f) {
        auto* e = Add<CLayerTilemap>(layer, LayerElement_Tilemap);
        e->tileset = 0;
        e->width = w;
        e->height = h;
        e->x = x;
        e->y = y;
        Tilemap_TakeCells(e, static_cast<uint32_t*>(MemAlloc(cells.size() * sizeof(uint32_t))));
        std::memcpy(e->cells, cells.data(), cells.size() * sizeof(uint32_t));
        return e;
    }

    // Clears the surface, draws into it and reads it back.
    std::vector<Rgba> DrawInto(uint32_t clear, const std::function<void()>& draw) {
        EXPECT_TRUE(GR_Surface_PushTarget(0, surface));
        GR_Clear(clear, 1.0f, GR_CLEAR_COLOUR);
        draw();
        VertexBuilder_Flush();
        EXPECT_TRUE(GR_Surface_PopTarget());
        return ReadTexture(Texture_GetNative(GR_Surface_GetTexture(surface)), 0, 0, W, H);
    }
    std::vector<Rgba> DrawLayers(uint32_t clear = kGreyClear) {
        return DrawInto(clear, [] { Room_DrawLayers(kWhole); });
    }

    static constexpr ViewBounds kWhole{0.0f, 0.0f, float(W), float(H)};
    CRoom* room = nullptr;
    CLayer* instanceLayer = nullptr;
    int atlas = -1, spriteRed = -1, spriteBlue = -1, spritePattern = -1;
    CBackground* tileset = nullptr;
    TexturePageEntry tilesetPage{};
    std::vector<std::unique_ptr<TexturePageEntry>> entries;
    int32_t surface = -1;
};

// ---- backgrounds ----

TEST_F(LayerDrawTest, AColourFillBlendsItsColourAtItsAlphaOverTheWholeViewport) {
    struct Case {
        uint32_t colour;  // 0xBBGGRR
        float alpha;
        Rgba expected;
        int tolerance;
    };
    // Red at 50% over blue: alpha byte 127. Alphas outside 0..1 are held to it.
    // An opaque fill keeps every channel value exactly, odd and middle ones too.
    const Case cases[] = {{0x0000FF, 0.5f, Rgba{127, 0, 128, 255}, 1},
                          {0x0000FF, 2.0f, kRed, 0},
                          {0x0000FF, -1.0f, kBlue, 0},
                          {0x3C807F, 1.0f, Rgba{0x7F, 0x80, 0x3C, 255}, 0},
                          {0xFE01C9, 1.0f, Rgba{0xC9, 0x01, 0xFE, 255}, 0}};
    CLayer* layer = AddLayer(100);
    LayerBackground* fill = AddBackground(layer, -1);
    for (const Case& c : cases) {
        fill->blend = c.colour;
        fill->alpha = c.alpha;
        float world[16], view[16], projection[16];
        const std::vector<Rgba> got = DrawInto(kBlueClear, [&] {
            RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
            // A turned and zoomed view: the fill still covers everything.
            GR_SetViewArea(100.0f, 50.0f, 200.0f, 120.0f, 30.0f);
            GR_GetMatrix(eMatrix_World, world);
            GR_GetMatrix(eMatrix_View, view);
            GR_GetMatrix(eMatrix_Projection, projection);
            Room_DrawLayers(ViewBounds{60.0f, 10.0f, 340.0f, 210.0f});
            // The view's matrices come back after the fill.
            float after[16];
            GR_GetMatrix(eMatrix_World, after);
            EXPECT_EQ(0, std::memcmp(world, after, sizeof after));
            GR_GetMatrix(eMatrix_View, after);
            EXPECT_EQ(0, std::memcmp(view, after, sizeof after));
            GR_GetMatrix(eMatrix_Projection, after);
            EXPECT_EQ(0, std::memcmp(projection, after, sizeof after));
        });
        EXPECT_EQ(Mismatches(got, [&](int, int) { return c.expected; }, "alpha " + std::to_string(c.alpha),
                             c.tolerance),
                  0);
    }
    // An invisible background draws nothing.
    fill->alpha = 1.0f;
    fill->visible = false;
    EXPECT_EQ(Mismatches(DrawLayers(kBlueClear), [](int, int) { return kBlue; }, "invisible"), 0);
}

// A fill that may become a clear must give exactly the pixels of the
// full-viewport quad it stands for; the quad is drawn here the way the fill
// draws it, under the same states.
TEST_F(LayerDrawTest, AColourFillGivesThePixelsOfItsQuadUnderEveryState) {
    struct Case {
        const char* name;
        float alpha;
        std::function<void()> states;
        bool clears;  // whether the fill may go without a draw
    };
    const auto set = [](int id, uint32_t v) { RenderStateManager::SetRenderState(id, v); };
    const Case cases[] = {
        {"blending at source alpha", 1.0f,
         [&] {
             set(eRenderState_AlphaBlendEnable, 1);
             set(eRenderState_SrcBlend, 5);
             set(eRenderState_DestBlend, 6);
         },
         true},
        {"no blending", 1.0f, [&] { set(eRenderState_AlphaBlendEnable, 0); }, true},
        {"additive blending", 1.0f,
         [&] {
             set(eRenderState_AlphaBlendEnable, 1);
             set(eRenderState_SrcBlend, 5);
             set(eRenderState_DestBlend, 2);
         },
         false},
        {"destination alpha kept", 1.0f,
         [&] {
             set(eRenderState_AlphaBlendEnable, 1);
             set(eRenderState_SrcBlendAlpha, 1);
             set(eRenderState_DestBlendAlpha, 2);
         },
         false},
        {"half alpha", 0.5f, [&] { set(eRenderState_AlphaBlendEnable, 1); }, false},
        {"red and green written only", 1.0f, [&] { set(eRenderState_ColorWriteEnable, 3); }, false},
        {"alpha test refusing everything", 1.0f,
         [&] {
             set(eRenderState_AlphaTestEnable, 1);
             set(eRenderState_AlphaRef, 255);
         },
         false},
        {"wireframe", 1.0f, [&] { set(eRenderState_FillMode, 2); }, false},
        {"viewport inside the target", 1.0f, [&] { GR_SetViewport(10, 20, 100, 60); }, false},
        {"viewport past the target", 1.0f, [&] { GR_SetViewport(-10, -20, W + 30, H + 40); }, true},
    };
    constexpr uint32_t kColour = 0x3C807F;
    CLayer* layer = AddLayer(100);
    LayerBackground* fill = AddBackground(layer, -1);
    fill->blend = kColour;
    for (const Case& c : cases) {
        fill->alpha = c.alpha;
        const uint32_t abgr = kColour | uint32_t(std::clamp(int(c.alpha * 255.0f), 0, 255)) << 24;
        // Blue at half alpha underneath, so that a kept destination alpha shows.
        constexpr uint32_t kUnder = 0x80FF0000;
        const std::vector<Rgba> want = DrawInto(kUnder, [&] {
            RenderStateManager::PushStates();
            c.states();
            GR_SavedMatrices saved;
            saved.SaveAndSetIdentity();
            RenderStateManager::SetRenderState(eRenderState_CullMode, 0);
            RenderStateManager::SetRenderState(eRenderState_FogEnable, 0);
            struct V {
                float x, y, z;
                uint32_t c;
            };
            if (auto* v = static_cast<V*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4))) {
                v[0] = {-1, -1, 1, abgr};
                v[1] = {-1, 1, 1, abgr};
                v[2] = {1, -1, 1, abgr};
                v[3] = {1, 1, 1, abgr};
            }
            VertexBuilder_Flush();
            saved.Restore();
            RenderStateManager::PopStates(false);
        });
        uint64_t draws = 0;
        const std::vector<Rgba> got = DrawInto(kUnder, [&] {
            RenderStateManager::PushStates();
            c.states();
            VertexBuilder_Flush();
            const uint64_t before = VertexBuilder_GetStats().drawCalls;
            Room_DrawLayers(kWhole);
            VertexBuilder_Flush();
            draws = VertexBuilder_GetStats().drawCalls - before;
            RenderStateManager::PopStates(false);
        });
        EXPECT_EQ(CountMismatches(got, W, H, [&](int x, int y) { return want[size_t(y) * W + size_t(x)]; }, c.name,
                                  0, /*alpha=*/true),
                  0);
        EXPECT_EQ(draws == 0, c.clears) << c.name;
    }
}

TEST_F(LayerDrawTest, ATiledBackgroundRepeatsFromTheLayerPositionWhateverTheSpriteOrigin) {
    CLayer* layer = AddLayer(100);
    layer->x = 5.0f;
    layer->y = 4.0f;
    LayerBackground* b = AddBackground(layer, spritePattern);
    b->htiled = b->vtiled = true;
    const std::vector<Rgba> got = DrawLayers();
    EXPECT_EQ(Mismatches(got,
                         [](int x, int y) {
                             const int px = ((x - 5) % kPatternW + kPatternW) % kPatternW;
                             const int py = ((y - 4) % kPatternH + kPatternH) % kPatternH;
                             return PatternPixel(px, py);
                         },
                         "tiled"),
              0);
    // The origin was only set aside for the draw.
    EXPECT_EQ(Sprite_Get(spritePattern)->xoffset, 1);
    EXPECT_EQ(Sprite_Get(spritePattern)->yoffset, 1);

    // Tiled across only: one row of copies at the layer's y.
    b->vtiled = false;
    EXPECT_EQ(Mismatches(DrawLayers(),
                         [](int x, int y) {
                             if (y < 4 || y >= 4 + kPatternH) return kGrey;
                             return PatternPixel(((x - 5) % kPatternW + kPatternW) % kPatternW, y - 4);
                         },
                         "across"),
              0);
}

TEST_F(LayerDrawTest, AStretchedBackgroundCoversTheRoomExactlyOnce) {
    CLayer* layer = AddLayer(100);
    LayerBackground* b = AddBackground(layer, spritePattern);
    b->stretch = true;
    b->htiled = b->vtiled = true;
    // 400 x 240 from a 4 x 3 image: each image pixel becomes 100 x 80.
    EXPECT_EQ(Mismatches(DrawLayers(), [](int x, int y) { return PatternPixel(x / 100, y / 80); }, "stretched"), 0);
}

TEST_F(LayerDrawTest, ABackgroundSpriteWithNineSliceDrawingRaisesAndKeepsItsOrigin) {
    CLayer* layer = AddLayer(100);
    AddBackground(layer, spritePattern);
    auto* slices = new CNineSliceData();
    slices->enabled = true;
    Sprite_Get(spritePattern)->SetNineSlice(slices);
    // Suppressed, the background's message and then the tiled draw's refusal are raised.
    const int before = Error_RaisedCount();
    DrawLayers();
    EXPECT_EQ(Error_RaisedCount(), before + 2);
    // Not suppressed, the background's message ends the draw; the origin is back all the same.
    Error_SetSuppressed(false);
    ASSERT_TRUE(GR_Surface_PushTarget(0, surface));
    bool thrown = false;
    try {
        Room_DrawLayers(kWhole);
    } catch (...) {
        thrown = true;
    }
    Error_SetSuppressed(true);
    VertexBuilder_Flush();
    EXPECT_TRUE(GR_Surface_PopTarget());
    EXPECT_TRUE(thrown);
    EXPECT_STREQ(Error_LastRaised(), "Background can't draw sprites that have nine-slice drawing enabled\n");
    EXPECT_EQ(Sprite_Get(spritePattern)->xoffset, 1);
    EXPECT_EQ(Sprite_Get(spritePattern)->yoffset, 1);
    // Switched off, the sprite draws as a background again without a message.
    slices->enabled = false;
    const int after = Error_RaisedCount();
    EXPECT_EQ(DrawLayers()[0], PatternPixel(0, 0));
    EXPECT_EQ(Error_RaisedCount(), after);
}

// ---- tilemaps ----

// Row 0: tile index 1 in the eight combinations of mirror, flip and rotate,
// then an empty cell and index 2; row 1: index 3, an empty cell, index 1
// with every bit and index 1 plain.
std::vector<uint32_t> OrientationCells() {
    std::vector<uint32_t> cells;
    for (uint32_t bits = 0; bits < 8; ++bits)
        cells.push_back(1u | ((bits & 1) ? TileData_Mirror : 0) | ((bits & 2) ? TileData_Flip : 0) |
                        ((bits & 4) ? TileData_Rotate : 0));
    cells.push_back(0u);
    cells.push_back(2u);
    const uint32_t all = TileData_Mirror | TileData_Flip | TileData_Rotate;
    std::vector<uint32_t> row1 = {3u, 0u, 1u | all, 1u, 0u | all, 2u, 3u, 1u | TileData_Mirror, 0u, 1u};
    cells.insert(cells.end(), row1.begin(), row1.end());
    return cells;
}

// What a w x h map of cells at (X, Y) shows at (x, y) under the mask and frame.
std::function<Rgba(int, int)> MapPicture(const std::vector<uint32_t>& cells, int w, int h, int X, int Y,
                                          uint32_t mask, int frame) {
    return [=](int x, int y) {
        const int cx = (x - X) / kTileSize, cy = (y - Y) / kTileSize;
        if (x < X || y < Y || cx >= w || cy >= h) return kGrey;
        Rgba p;
        if (!CellPixel(cells[size_t(cy) * w + cx] & mask, frame, (x - X) % kTileSize, (y - Y) % kTileSize, &p))
            return kGrey;
        return p;
    };
}

constexpr int kMapW = 10, kMapH = 2;

TEST_F(LayerDrawTest, TilemapCellsShowEveryOrientationFrameAndMask) {
    const std::vector<uint32_t> cells = OrientationCells();
    struct Case {
        const char* name;
        uint32_t elementMask, globalMask;
        float frame;
    };
    const Case cases[] = {
        {"plain", TileData_DefaultMask, TileData_DefaultMask, 0.0f},
        // Frame 1 (truncated): tile index 1 shows tile 3.
        {"frame 1", TileData_DefaultMask, TileData_DefaultMask, 1.7f},
        // The element's mask drops the flip and the low index bit (3 -> 2, 1 -> 0).
        {"element mask", TileData_DefaultMask & ~TileData_Flip & ~1u, TileData_DefaultMask, 0.0f},
        // The global mask drops rotation from every cell.
        {"global mask", TileData_DefaultMask, TileData_DefaultMask & ~TileData_Rotate, 0.0f},
    };
    CLayer* layer = AddLayer(100);
    layer->x = 4.0f;
    layer->y = 1.0f;
    CLayerTilemap* map = AddTilemap(layer, kMapW, kMapH, cells, 2.0f, 3.0f);
    for (const Case& c : cases) {
        map->mask = c.elementMask;
        Tilemap_SetGlobalMask(c.globalMask);
        map->frame = c.frame;
        // At the element's position plus the layer's: (6, 4).
        EXPECT_EQ(Mismatches(DrawLayers(), MapPicture(cells, kMapW, kMapH, 6, 4, c.elementMask & c.globalMask,
                                                      int(c.frame)),
                             c.name),
                  0);
    }
}

TEST_F(LayerDrawTest, ACroppedTilesetPageDrawsTileByTileWithTheSamePixels) {
    // The same image with its first column and row trimmed off the page.
    tilesetPage = PageEntry(kTilesetX + 1, 1, kTilesetSide - 1, kTilesetSide - 1, 1, 1, kTilesetSide - 1,
                            kTilesetSide - 1, kTilesetSide, kTilesetSide, atlas);
    const std::vector<uint32_t> cells = OrientationCells();
    CLayer* layer = AddLayer(100);
    AddTilemap(layer, kMapW, kMapH, cells, 8.0f, 12.0f);
    EXPECT_EQ(Mismatches(DrawLayers(), MapPicture(cells, kMapW, kMapH, 8, 12, TileData_DefaultMask, 0), "cropped"),
              0);
    // draw_tile through the same path, in the draw colour.
    const ViewBounds bounds = kWhole;
    const uint32_t cell = 1u | TileData_Mirror | TileData_Rotate;
    const std::vector<Rgba> got = DrawInto(kGreyClear, [&] {
        Draw_SetColour(0x00FF00);
        Room_DrawTile(&bounds, tileset, cell, 0, 30.0f, 20.0f, 0.0f);
    });
    EXPECT_EQ(Mismatches(got,
                         [&](int x, int y) {
                             if (x < 30 || y < 20 || x >= 34 || y >= 24) return kGrey;
                             Rgba p;
                             CellPixel(cell, 0, x - 30, y - 20, &p);
                             return Rgba{0, p.g, 0, 255};
                         },
                         "cropped draw_tile"),
              0);
}

TEST_F(LayerDrawTest, ATilemapScrolledToMidCellDrawsThePartialCell) {
    CLayer* layer = AddLayer(100);
    layer->x = -2.0f;
    layer->y = -3.0f;
    AddTilemap(layer, 2, 2, {1u, 2u, 3u, 1u | TileData_Mirror});
    EXPECT_EQ(Mismatches(DrawLayers(),
                         [](int x, int y) {
                             const uint32_t cells[4] = {1u, 2u, 3u, 1u | TileData_Mirror};
                             const int mx = x + 2, my = y + 3;
                             if (mx >= 8 || my >= 8) return kGrey;
                             Rgba p;
                             if (!CellPixel(cells[(my / 4) * 2 + mx / 4], 0, mx % 4, my % 4, &p)) return kGrey;
                             return p;
                         },
                         "scrolled"),
              0);
}

// Tilemaps drawn straight into the batch, counted before the flush.
class TilemapBatchTest : public LayerDrawTest {
protected:
    struct Count {
        uint64_t reservations;
        int vertices;
    };
    Count DrawCounted(CLayer* layer, CLayerTilemap* map, const ViewBounds& bounds) {
        Count count{};
        DrawInto(kGreyClear, [&] {
            VertexBuilder_Flush();
            const VertexBuilderStats before = VertexBuilder_GetStats();
            Room_DrawTilemap(bounds, layer, map, 0.0f, 0.0f, 0.0f);
            const VertexBuilderStats after = VertexBuilder_GetStats();
            count.reservations = after.reservations - before.reservations;
            count.vertices = after.verticesThisFrame - before.verticesThisFrame + after.pendingVertices;
        });
        return count;
    }
};

TEST_F(TilemapBatchTest, OnlyCellsInsideTheBoundsAreWrittenInOneReservation) {
    constexpr int kSide = 20;
    std::vector<uint32_t> cells(kSide * kSide, 2u);
    // Two empty cells inside the visible block, one outside it.
    cells[3 * kSide + 4] = 0;
    cells[5 * kSide + 7] = 0;
    cells[15 * kSide + 15] = 0;
    CLayer* layer = AddLayer(100);
    CLayerTilemap* map = AddTilemap(layer, kSide, kSide, cells);
    // Columns 2..7 (10 / 4 and (30 + 4) / 4) and rows 1..6 (6 / 4 and (24 + 4) / 4): 36 cells, 34 tiles.
    const Count c = DrawCounted(layer, map, ViewBounds{10.0f, 6.0f, 30.0f, 24.0f});
    EXPECT_EQ(c.reservations, 1u);
    EXPECT_EQ(c.vertices, 34 * 4);
    // Bounds wholly left of the map: nothing is visited or reserved.
    const Count none = DrawCounted(layer, map, ViewBounds{-100.0f, 0.0f, -20.0f, 40.0f});
    EXPECT_EQ(none.reservations, 0u);
    EXPECT_EQ(none.vertices, 0);
}

TEST_F(TilemapBatchTest, ReservationsHoldAtMost2730QuadsAndAnEmptyMapReservesNothing) {
    struct Case {
        int w, h;
        uint32_t value;
        uint64_t reservations;
        int quads;
    };
    const Case cases[] = {
        {60, 50, 2u, 2, 3000},     // 2730 + 270
        {65, 42, 2u, 1, 2730},     // exactly one full reservation
        {91, 60, 2u, 2, 5460},     // 2730 + 2730
        {2731, 1, 2u, 2, 2731},    // 2730 + 1
        {60, 50, 0u, 0, 0},        // every cell empty
        {60, 50, TileData_Mirror, 0, 0},  // flags without a tile index
    };
    for (const Case& c : cases) {
        CLayer* layer = AddLayer(100);
        CLayerTilemap* map = AddTilemap(layer, c.w, c.h, std::vector<uint32_t>(size_t(c.w) * c.h, c.value));
        const Count got = DrawCounted(layer, map, ViewBounds{0.0f, 0.0f, 4.0f * c.w - 1.0f, 4.0f * c.h - 1.0f});
        EXPECT_EQ(got.reservations, c.reservations) << c.w << " x " << c.h << " of " << c.value;
        EXPECT_EQ(got.vertices, c.quads * 4) << c.w << " x " << c.h << " of " << c.value;
        Layer_Delete(room, layer->id);
    }
}

TEST_F(LayerDrawTest, DrawTileUsesTheDrawColourAndWrapsTheFrame) {
    const ViewBounds bounds = kWhole;
    struct Case {
        const char* name;
        uint32_t cell;
        int frame;
        Rgba (*pixel)(int, int);
    };
    // Frame 3 of 2 is frame 1 (tile 3, yellow), -1 is frame 1 too; the draw colour red keeps red only.
    const Case cases[] = {
        {"frame 3", 1u, 3, [](int, int) { return kRed; }},
        {"frame -1", 1u, -1, [](int, int) { return kRed; }},
        {"frame 2", 1u | TileData_Flip, 2,
         [](int a, int b) {
             Rgba p;
             CellPixel(1u | TileData_Flip, 0, a, b, &p);
             return Rgba{p.r, 0, 0, 255};
         }},
    };
    for (const Case& c : cases) {
        const std::vector<Rgba> got = DrawInto(kGreyClear, [&] {
            Draw_SetColour(0x0000FF);
            Room_DrawTile(&bounds, tileset, c.cell, c.frame, 20.0f, 10.0f, 0.0f);
            // An empty cell, no tileset or no bounds draw nothing.
            Room_DrawTile(&bounds, tileset, TileData_Rotate, 0, 40.0f, 10.0f, 0.0f);
            Room_DrawTile(&bounds, nullptr, 1u, 0, 40.0f, 10.0f, 0.0f);
            Room_DrawTile(nullptr, tileset, 1u, 0, 40.0f, 10.0f, 0.0f);
        });
        EXPECT_EQ(Mismatches(got,
                             [&](int x, int y) {
                                 if (x < 20 || y < 10 || x >= 24 || y >= 14) return kGrey;
                                 return c.pixel(x - 20, y - 10);
                             },
                             c.name),
                  0);
    }
}

// draw_tilemap and draw_tile as scripts call them: the tilemap at the given
// point whatever its own position and layer offset, under the global mask
// (mirror cleared here, while tilemap_get still reads the stored bit), and
// single tiles in every orientation; a tile index at the tile count draws
// nothing.
TEST_F(LayerDrawTest, TheDrawTilemapAndDrawTileBuiltinsDrawAtTheGivenPoint) {
    Function_FreeAll();
    InitLayerFunctions();
    auto call = [](const char* name, std::vector<double> numbers) {
        int fn = -1;
        EXPECT_TRUE(Function_Find(name, &fn)) << name;
        std::vector<RValue> args(numbers.size());
        std::vector<RValue*> pointers;
        for (size_t i = 0; i < numbers.size(); ++i) {
            args[i].real = numbers[i];
            args[i].flags = 0;
            args[i].kind = VALUE_NUMBER;
            pointers.push_back(&args[i]);
        }
        RValue result;
        Function_CallBuiltin(nullptr, nullptr, &result, int(args.size()), fn, pointers.data());
        return result.real;
    };
    const std::vector<uint32_t> cells = OrientationCells();
    CLayer* layer = AddLayer(100);
    layer->x = 4.0f;
    layer->y = 1.0f;
    layer->visible = false;  // drawn only through draw_tilemap
    CLayerTilemap* map = AddTilemap(layer, kMapW, kMapH, cells, 2.0f, 3.0f);
    const uint32_t noMirror = TileData_DefaultMask & ~TileData_Mirror;
    Tilemap_SetGlobalMask(noMirror);
    GR_SetViewArea(0.0f, 0.0f, float(W), float(H), 0.0f);
    std::vector<Rgba> got = DrawInto(kGreyClear, [&] { call("draw_tilemap", {double(map->id), 50.0, 60.0}); });
    EXPECT_EQ(Mismatches(got, MapPicture(cells, kMapW, kMapH, 50, 60, noMirror, 0), "draw_tilemap"), 0);
    EXPECT_EQ(call("tilemap_get", {double(map->id), 0.0, 1.0 }), double(cells[kMapW]));
    EXPECT_EQ(call("tilemap_get", {double(map->id), 7.0, 1.0}), double(1u | TileData_Mirror));
    Tilemap_SetGlobalMask(TileData_DefaultMask);

    // Eight tiles side by side, one per orientation, then an index too large.
    got = DrawInto(kGreyClear, [&] {
        Draw_SetColour(0xFFFFFF);
        for (uint32_t bits = 0; bits < 8; ++bits) call("draw_tile", {0.0, double(cells[bits]), 0.0, 10.0 + 8 * bits, 30.0});
        call("draw_tile", {0.0, 4.0, 0.0, 100.0, 30.0});
    });
    EXPECT_EQ(Mismatches(got,
                         [&](int x, int y) {
                             if (y < 30 || y >= 34 || x < 10 || x >= 74 || (x - 10) % 8 >= 4) return kGrey;
                             Rgba p;
                             if (!CellPixel(cells[size_t(x - 10) / 8], 0, (x - 10) % 8, y - 30, &p)) return kGrey;
                             return p;
                         },
                         "draw_tile"),
              0);
    Function_FreeAll();
}

// ---- sprites, instances and the order of layers ----

TEST_F(LayerDrawTest, SpritesOfDeeperLayersAreDrawnFirstAndEqualDepthsNewestFirst) {
    // Red at depth 100 under blue at depth 50 (created in the other order).
    CLayer* front = AddLayer(50);
    CLayer* back = AddLayer(100);
    back->x = 10.0f;
    AddSprite(back, spriteRed, 2.0f, 12.0f);   // covers (10, 10) - (18, 18) with origin (2, 2)
    AddSprite(front, spriteBlue, 16.0f, 16.0f);  // covers (14, 14) - (22, 22)
    // Two layers of one depth: the older one is drawn last, on top.
    CLayer* older = AddLayer(20);
    CLayer* newer = AddLayer(20);
    AddSprite(older, spriteRed, 52.0f, 12.0f);   // (50, 10) - (58, 18)
    AddSprite(newer, spriteBlue, 56.0f, 16.0f);  // (54, 14) - (62, 22)
    auto in = [](int x, int y, int l, int t) { return x >= l && y >= t && x < l + 8 && y < t + 8; };
    EXPECT_EQ(Mismatches(DrawLayers(),
                         [&](int x, int y) {
                             if (in(x, y, 14, 14)) return kBlue;
                             if (in(x, y, 10, 10)) return kRed;
                             if (in(x, y, 50, 10)) return kRed;
                             if (in(x, y, 54, 14)) return kBlue;
                             return kGrey;
                         },
                         "overlap"),
              0);
    // An invisible layer draws nothing.
    front->visible = false;
    EXPECT_EQ(DrawLayers()[size_t(15) * W + 15], kRed);
}

TEST_F(LayerDrawTest, AnInstanceWithoutADrawEventDrawsItsSpriteAndOneWithADrawEventRunsIt) {
    CInstance* plain = Instance_FindById(PLAIN);
    CInstance* painter = Instance_FindById(PAINTER);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(painter, nullptr);
    plain->SetSprite(spriteRed);
    // The painter's Draw event draws nothing: its sprite must not appear.
    painter->SetSprite(spriteBlue);
    painter->x = 60.0f;
    painter->y = 40.0f;
    instanceLayer->visible = true;
    instanceLayer->depth = 0;
    const std::vector<Rgba> got = DrawLayers();
    EXPECT_EQ(Mismatches(got,
                         [](int x, int y) {
                             // (30, 40) less the origin (2, 2).
                             return x >= 28 && y >= 38 && x < 36 && y < 46 ? kRed : kGrey;
                         },
                         "instances"),
              0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].what, "draw " + std::to_string(PAINTER));
    EXPECT_EQ(g_seen[0].recorded, painter) << "the instance being drawn is recorded during its Draw event";
    EXPECT_EQ(Draw_SkeletonInstance, nullptr) << "and cleared afterwards";
    EXPECT_EQ(g_seen[0].depth, 0.0f);

    // Invisible, destroy-pending or left to a sequence: not drawn, no event.
    struct Case {
        const char* name;
        uint32_t set, clear;
    };
    const Case hidden[] = {{"invisible", 0, INSTANCE_FLAG_VISIBLE},
                           {"destroy pending", INSTANCE_FLAG_DESTROY_PENDING, 0},
                           {"left to a sequence", 0x800000u, 0}};
    for (const Case& c : hidden) {
        g_seen.clear();
        const uint32_t plainFlags = plain->instanceFlags, painterFlags = painter->instanceFlags;
        for (CInstance* i : {plain, painter}) i->instanceFlags = (i->instanceFlags | c.set) & ~c.clear;
        EXPECT_EQ(Mismatches(DrawLayers(), [](int, int) { return kGrey; }, c.name), 0);
        EXPECT_TRUE(g_seen.empty()) << c.name;
        plain->instanceFlags = plainFlags;
        painter->instanceFlags = painterFlags;
    }

    // A forced depth replaces the layer's depth.
    g_seen.clear();
    Layer_ForceDrawDepth(true, -300.0f);
    DrawLayers();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].depth, -300.0f);
}

TEST_F(LayerDrawTest, ALegacyTileDrawsItsPartWhenItTouchesTheBounds) {
    CLayer* layer = AddLayer(100);
    layer->x = 10.0f;
    layer->y = 5.0f;
    auto addTile = [&](float x, float y, bool visible) {
        auto* t = Add<CLayerTileElement>(layer, LayerElement_Tile);
        t->visible = visible;
        t->sprite = spritePattern;
        t->left = 1;
        t->top = 1;
        t->width = 2;
        t->height = 2;
        t->x = x;
        t->y = y;
        t->xscale = 3.0f;
        t->yscale = 2.0f;
        return t;
    };
    addTile(50.0f, 60.0f, true);    // (60, 65) - (66, 69): inside the bounds
    addTile(150.0f, 60.0f, true);   // (160, 65): right of the bounds, culled
    addTile(70.0f, 60.0f, false);   // invisible
    const std::vector<Rgba> got =
        DrawInto(kGreyClear, [] { Room_DrawLayers(ViewBounds{0.0f, 0.0f, 120.0f, float(H)}); });
    EXPECT_EQ(Mismatches(got,
                         [](int x, int y) {
                             if (x < 60 || y < 65 || x >= 66 || y >= 69) return kGrey;
                             return PatternPixel(1 + (x - 60) / 3, 1 + (y - 65) / 2);
                         },
                         "tiles"),
              0);
}

// ---- the layer bracket ----

TEST_F(LayerDrawTest, BeginAndEndScriptsBracketEachVisibleLayerOnTheLayerScriptInstance) {
    instanceLayer->visible = true;
    instanceLayer->depth = 0;
    instanceLayer->SetBeginScript(RValue(double(kScriptBegin)));
    instanceLayer->SetEndScript(RValue(double(kScriptEnd)));
    CLayer* front = AddLayer(-10);
    front->SetBeginScript(RValue(double(kScriptBegin)));
    front->SetEndScript(RValue(-1.0));  // no end script
    CLayer* hidden = AddLayer(-20);
    hidden->SetBeginScript(RValue(double(kScriptBegin)));
    hidden->SetEndScript(RValue(double(kScriptEnd)));
    hidden->visible = false;

    g_currentEventObject = 5;
    g_currentEventType = 3;
    g_currentEventNumber = 1;
    DrawLayers();
    const std::vector<std::string> expected = {"begin", "draw " + std::to_string(PAINTER), "end", "begin"};
    std::vector<std::string> order;
    for (const Seen& s : g_seen) order.push_back(s.what);
    EXPECT_EQ(order, expected);
    ASSERT_EQ(g_seen.size(), expected.size());
    const int32_t layerOf[4] = {kInstanceLayer, -1, kInstanceLayer, front->id};
    for (size_t i = 0; i < g_seen.size(); ++i) {
        if (i == 1) continue;  // the Draw event runs under its own event values
        const Seen& s = g_seen[i];
        EXPECT_EQ(s.eventObject, layerOf[i]) << i;
        EXPECT_EQ(s.eventType, EVENT_DRAW) << i;
        EXPECT_EQ(s.eventNumber, 0) << i;
        EXPECT_TRUE(s.selfIsScriptInstance) << i;
        EXPECT_TRUE(s.onLayer) << i;
        EXPECT_EQ(s.selfLayer, layerOf[i]) << i;
    }
    // The event values come back, and the script instance leaves the layer.
    EXPECT_EQ(g_currentEventObject, 5);
    EXPECT_EQ(g_currentEventType, 3);
    EXPECT_EQ(g_currentEventNumber, 1);
    ASSERT_NE(Layer_GetScriptInstance(), nullptr);
    EXPECT_EQ(Layer_GetScriptInstance()->instanceFlags & INSTANCE_FLAG_ON_LAYER, 0u);
    EXPECT_EQ(Layer_GetScriptInstance()->layer, -1);
}

CInstance* g_methodSelf = nullptr;
void MethodScript(RValue&, CInstance* self, CInstance*, int, RValue*) {
    g_methodSelf = self;
    Record("method", self);
}

TEST_F(LayerDrawTest, AMethodScriptRunsOnTheCameraScriptInstance) {
    CInstance* cameraScriptInstance = g_CameraManager.GetScriptInstance();
    ASSERT_NE(cameraScriptInstance, nullptr);
    CLayer* layer = AddLayer(-5);
    RValue method;
    method.obj = JS_CreateNativeFunction(MethodScript, 0, false);
    method.flags = 0;
    method.kind = VALUE_STRUCT;
    layer->SetEndScript(method);
    g_methodSelf = nullptr;
    DrawLayers();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].what, "method");
    EXPECT_EQ(g_methodSelf, cameraScriptInstance);
    EXPECT_EQ(g_seen[0].eventObject, layer->id);
    EXPECT_EQ(g_seen[0].eventType, EVENT_DRAW);
    EXPECT_EQ(g_seen[0].eventNumber, 0);
}

TEST_F(LayerDrawTest, ADeactivatedInstanceEndsTheLayersElementsButNotItsEndScript) {
    CInstance* plain = Instance_FindById(PLAIN);
    CInstance* painter = Instance_FindById(PAINTER);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(painter, nullptr);
    plain->SetSprite(spriteRed);
    instanceLayer->visible = true;
    instanceLayer->SetBeginScript(RValue(double(kScriptBegin)));
    instanceLayer->SetEndScript(RValue(double(kScriptEnd)));
    // A sprite after the instances, then the first instance element marked deactivated.
    AddSprite(instanceLayer, spriteBlue, 102.0f, 102.0f);
    CLayerElement* first = instanceLayer->elements.head;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->kind, LayerElement_Instance);
    CInstance* stopper = static_cast<CLayerInstanceElement*>(first)->instance;
    ASSERT_NE(stopper, nullptr);
    stopper->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    const std::vector<Rgba> got = DrawLayers();
    stopper->instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
    EXPECT_EQ(Mismatches(got, [](int, int) { return kGrey; }, "stopped"), 0) << "nothing after the deactivated instance";
    std::vector<std::string> order;
    for (const Seen& s : g_seen) order.push_back(s.what);
    EXPECT_EQ(order, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(LayerDrawTest, ALayerShaderThatNamesNoShaderRaisesEachTimeAndTheLayerStillDraws) {
    CLayer* layer = AddLayer(100);
    layer->shader = 7;
    AddSprite(layer, spriteRed, 12.0f, 12.0f);
    for (int pass = 1; pass <= 2; ++pass) {
        const int before = Error_RaisedCount();
        const std::vector<Rgba> got = DrawLayers();
        EXPECT_EQ(Error_RaisedCount(), before + 1) << "pass " << pass;
        EXPECT_STREQ(Error_LastRaised(), "Illegal shader handle");
        EXPECT_EQ(got[size_t(12) * W + 12], kRed);
        EXPECT_EQ(Shader_Current(), nullptr);
    }
    // -1 selects nothing and raises nothing.
    layer->shader = -1;
    const int before = Error_RaisedCount();
    DrawLayers();
    EXPECT_EQ(Error_RaisedCount(), before);
}

TEST_F(LayerDrawTest, NothingIsDrawnWithoutACurrentRoom) {
    CLayer* layer = AddLayer(100);
    AddSprite(layer, spriteRed, 12.0f, 12.0f);
    const int index = Room_GetCurrentIndex();
    Room_SetCurrent(nullptr, -1);
    const std::vector<Rgba> got = DrawLayers();
    Room_SetCurrent(room, index);
    EXPECT_EQ(Mismatches(got, [](int, int) { return kGrey; }, "no room"), 0);
}

}  // namespace

}  // namespace LayerDraw_test
