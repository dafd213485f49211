// The demo game of tests/fixtures/room_demo.json, written by the manifest
// writer and loaded the way the runner loads it: a 400 x 240 room of the
// layer format with a colour background, a tilemap of the atlas's tileset,
// sprites on two asset layers and instances on an instance layer, shown
// through one view whose port (and the window) is three times its size.
// The test checks that the file says what the demo is meant to show; the
// pixels of the full room draw are checked by the room draw's own tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Camera.h"
#include "shell/GameOptions.h"
#include "support/RoomDemoFile.h"
#include "support/TestLinkage.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RoomDemo_test {

namespace {

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

constexpr uint32_t M = TileData_Mirror, F = TileData_Flip, R = TileData_Rotate;

class RoomDemo : public RoomDemoTest {
protected:
    // Loaded as the runner loads it: the game's image is a block of its own
    // (its textures read their pixels from it), on the fake clock.
    void SetUp() override {
        LoadRoomDemo();
        if (HasFatalFailure()) return;
    }
    // The atlas's texture keeps its pixels inside the image: it goes before
    // the image does.
    void TearDown() override {
        Texture_Shutdown();
        WorldGameTest::TearDown();
        Sprite_Shutdown();
    }

    // The elements of a layer, head to tail.
    static std::vector<CLayerElement*> Elements(const CLayer* layer) {
        std::vector<CLayerElement*> out;
        for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next) out.push_back(e);
        return out;
    }

};

}  // namespace

TEST_F(RoomDemo, TheHeaderAsksForTheLayerFormatAndA1200By720Window) {
    EXPECT_TRUE(GameData_IsLayerMode());
    EXPECT_GE(g_GameDataFile.formatGeneration, 2u);
    EXPECT_EQ(g_GameDataFile.windowWidth, 1200u);
    EXPECT_EQ(g_GameDataFile.windowHeight, 720u);
    ASSERT_NE(Room_GetCurrentName(), nullptr);
    EXPECT_STREQ(Room_GetCurrentName(), "rm_demo");
    EXPECT_EQ(room->width, 400);
    EXPECT_EQ(room->height, 240);
}

TEST_F(RoomDemo, OneViewShowsTheWholeRoomAtThreeTimesItsSizeFillingTheWindow) {
    ASSERT_TRUE(room->viewsEnabled);
    const RoomView& v = room->views[0];
    ASSERT_TRUE(v.visible);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.w, float(room->width));
    EXPECT_EQ(v.h, float(room->height));
    EXPECT_EQ(v.portX, 0);
    EXPECT_EQ(v.portY, 0);
    EXPECT_EQ(v.portW, 3 * room->width);
    EXPECT_EQ(v.portH, 3 * room->height);
    EXPECT_EQ(uint32_t(v.portW), g_GameDataFile.windowWidth);
    EXPECT_EQ(uint32_t(v.portH), g_GameDataFile.windowHeight);
    for (int i = 1; i < ROOM_VIEW_COUNT; ++i) EXPECT_FALSE(room->views[i].visible) << "view " << i;
    // In the layer format the view is drawn through its camera.
    CCamera* camera = g_CameraManager.GetCamera(v.cameraId);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetViewX(), 0.0f);
    EXPECT_EQ(camera->GetViewY(), 0.0f);
    EXPECT_EQ(camera->GetViewWidth(), 400.0f);
    EXPECT_EQ(camera->GetViewHeight(), 240.0f);
}

TEST_F(RoomDemo, TheLayersComeInDepthOrderWithTheElementsTheFileGivesThem) {
    struct Expected {
        const char* name;
        int32_t id, depth, kind, count;  // the kind and count of its elements
    };
    const Expected expected[] = {
        {"Front", 5, 0, LayerElement_Sprite, 3},     {"Instances", 4, 100, LayerElement_Instance, 4},
        {"Tiles", 3, 200, LayerElement_Tilemap, 1},  {"Clouds", 2, 300, LayerElement_Sprite, 3},
        {"Sky", 1, 400, LayerElement_Background, 1},
    };
    std::vector<CLayer*> layers;
    for (CLayer* l = room->layerHead; l != nullptr; l = l->next) layers.push_back(l);
    ASSERT_EQ(layers.size(), std::size(expected));
    for (size_t i = 0; i < layers.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        ASSERT_NE(layers[i]->name, nullptr);
        EXPECT_STREQ(layers[i]->name, e.name);
        EXPECT_EQ(layers[i]->id, e.id);
        EXPECT_EQ(layers[i]->depth, e.depth);
        EXPECT_TRUE(layers[i]->visible);
        const std::vector<CLayerElement*> elements = Elements(layers[i]);
        EXPECT_EQ(int(elements.size()), e.count);
        for (const CLayerElement* el : elements) EXPECT_EQ(el->kind, e.kind);
    }

    // The sky: a colour fill (no sprite), sky blue at full alpha.
    CLayer* sky = Layer_FindByName(room, "Sky");
    ASSERT_NE(sky, nullptr);
    ASSERT_FALSE(Elements(sky).empty());
    const LayerBackground* b = static_cast<CLayerBackgroundElement*>(Elements(sky)[0])->background;
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->visible);
    EXPECT_EQ(b->sprite, -1);
    EXPECT_EQ(b->blend, 0xEBCE87u);  // 0xBBGGRR of (135, 206, 235)
    EXPECT_FLOAT_EQ(b->alpha, 1.0f);

    // The tilemap: 25 x 15 cells of 16 px cover the room exactly; the ground
    // rows, and the arrow tile in all eight orientations on row 4.
    CLayer* tiles = Layer_FindByName(room, "Tiles");
    ASSERT_NE(tiles, nullptr);
    ASSERT_FALSE(Elements(tiles).empty());
    const auto* map = static_cast<CLayerTilemap*>(Elements(tiles)[0]);
    ASSERT_EQ(map->width, 25);
    ASSERT_EQ(map->height, 15);
    ASSERT_NE(map->cells, nullptr);
    const CBackground* tileset = Background_Get(map->tileset);
    ASSERT_NE(tileset, nullptr);
    EXPECT_EQ(tileset->GetTileWidth() * map->width, room->width);
    EXPECT_EQ(tileset->GetTileHeight() * map->height, room->height);
    EXPECT_EQ(tileset->GetTileColumns(), 4);
    EXPECT_EQ(tileset->GetTileCount(), 4);
    const uint32_t arrows[8] = {3, 3 | M, 3 | F, 3 | M | F, 3 | R, 3 | R | M, 3 | R | F, 3 | R | M | F};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Tilemap_GetMaskedCell(map, 15 + i, 4), arrows[i]) << "arrow " << i;
    for (int x = 0; x < map->width; ++x) {
        EXPECT_EQ(Tilemap_GetMaskedCell(map, x, 12), 2u) << "grass at " << x;
        EXPECT_EQ(Tilemap_GetMaskedCell(map, x, 14), 1u) << "dirt at " << x;
        EXPECT_EQ(Tilemap_GetMaskedCell(map, x, 0), 0u) << "sky at " << x;
    }

    // Sprites on the two asset layers; one of the front layer is see-through.
    CLayer* front = Layer_FindByName(room, "Front");
    ASSERT_NE(front, nullptr);
    int translucent = 0;
    for (CLayerElement* el : Elements(front)) {
        const auto* s = static_cast<CLayerSpriteElement*>(el);
        EXPECT_GE(s->sprite, 0);
        if (s->alpha < 1.0f) ++translucent;
    }
    EXPECT_EQ(translucent, 1);

    // The instances: the hero and three coins, each on the instance layer.
    CLayer* instances = Layer_FindByName(room, "Instances");
    ASSERT_NE(instances, nullptr);
    std::set<int32_t> ids;
    for (CLayerElement* el : Elements(instances)) {
        const auto* ie = static_cast<CLayerInstanceElement*>(el);
        ids.insert(ie->instanceId);
        EXPECT_NE(ie->instance, nullptr) << ie->instanceId;
    }
    EXPECT_EQ(ids, (std::set<int32_t>{100001, 100002, 100003, 100004}));
    EXPECT_EQ(room->active.count, 4);
}

TEST_F(RoomDemo, TheAtlasIsAPngThatHoldsEveryTexturePage) {
    // The TXTR record's blob, read from the file as written.
    const twdata::ChunkSpan txtr = twdata::FindChunk(bytes, "TXTR");
    ASSERT_TRUE(txtr.found);
    ASSERT_EQ(U32At(bytes, txtr.payloadPos), 1u);
    const uint32_t record = U32At(bytes, txtr.payloadPos + 4);
    const uint32_t size = U32At(bytes, record + 8), at = U32At(bytes, record + 24);
    ASSERT_GT(size, 0u);
    ASSERT_LE(size_t(at) + size, bytes.size());
    int w = 0, h = 0;
    void* pixels = nullptr;
    ASSERT_TRUE(ReadPNG(bytes.data() + at, int(size), &w, &h, &pixels));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // Tile 0 of the tileset is the empty tile; tile 3 is opaque.
    const auto* rgba = static_cast<const uint8_t*>(pixels);
    EXPECT_EQ(rgba[(8 * 64 + 8) * 4 + 3], 0);
    EXPECT_EQ(rgba[(8 * 64 + 56) * 4 + 3], 255);
    MemFree(pixels);
    const CBackground* tileset = Background_Get(0);
    ASSERT_NE(tileset, nullptr);
    ASSERT_NE(tileset->page, nullptr);
    EXPECT_EQ(tileset->page->w, 64);
    EXPECT_EQ(tileset->page->h, 16);
    EXPECT_LE(tileset->page->x + tileset->page->w, w);
    EXPECT_LE(tileset->page->y + tileset->page->h, h);
}

}  // namespace RoomDemo_test
