// A shader filter on a room layer, drawn by the layer walk on the offscreen
// device: the invert filter of tests/fixtures/filter_shaders.json, described
// in the data file's "FEDS" chunk, attached to layer B between A (behind, a
// red colour fill) and C (in front, a blue band). Single-layer, only B's own
// pixels come out inverted; whole-target, everything drawn up to B (A and B)
// is inverted and C is not. The temporary surfaces the filter draws through
// go back to the pool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/effects/EffectInstance.h"
#include "graphics/effects/EffectsManager.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Layer_Draw.h"
#include "graphics/shader/FilterHost.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Camera.h"
#include "graphics/view/Views.h"
#include "script/Error.h"
#include "shell/GameData.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/PageSprite.h"
#include "support/SurfaceFixture.h"
#include "world/Event.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace LayerFilter_test {

using namespace gpu_test;

namespace {

constexpr int W = 64, H = 32;
constexpr int kBandTop = H - 8;  // C covers the rows from here down
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kMagenta{255, 0, 255, 255};  // inverted green
const Rgba kCyan{0, 255, 255, 255};     // inverted red

// The filter shaders' manifest with a room (A: a red colour fill) and the
// invert filter's description added.
std::string Manifest() {
    std::string s = ReadFixture("filter_shaders.json");
    const size_t brace = s.find('{');
    if (brace == std::string::npos) return s;
    const std::string extra =
        R"("rooms":[{"name":"rm_fx","width":)" + std::to_string(W) + R"(,"height":)" + std::to_string(H) +
        R"(,"layers":[{"name":"A","id":1,"kind":"background","depth":100,)"
        R"("background":{"sprite":-1,"colour":"0xFF0000FF"}}]}],)"
        R"("effects":[{"name":"fx_invert","info":{"name":"fx_invert","displayname":"Invert","type":"filter",)"
        R"("parameters":[]}}],)";
    return s.substr(0, brace + 1) + extra + s.substr(brace + 1);
}

class LayerFilterTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        Error_SetSuppressed(true);
        EffectsManager::ClearRegistry();
        GameData_Free();
        GameData_ClearLoadError();
        const std::vector<uint8_t> bytes = WriteManifestText(Manifest());
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(LoadGameBytes(bytes)) << GameData_GetLoadError();
        ASSERT_EQ(EffectsManager::GetInfo("fx_invert")->kind, EffectKind_Filter) << "from the chunk";
        room = Room_Find(0);
        ASSERT_NE(room, nullptr);
        Room_SetCurrent(room, 0);
        ASSERT_NE(Layer_FindById(room, 1), nullptr);

        ResetDrawing();
        savedType_ = g_currentEventType;
        savedNumber_ = g_currentEventNumber;
        g_currentEventType = EVENT_DRAW;
        g_currentEventNumber = 0;

        // B: a green block over the left half; C: a blue band at the bottom.
        const int green = SolidSprite(kGreen), blue = SolidSprite(kBlue);
        layerB = Layer_Create(room, 0, nullptr);
        layerC = Layer_Create(room, -100, nullptr);
        ASSERT_TRUE(layerB && layerC);
        AddSprite(layerB, green, 0.0f, 0.0f, float(W / 2) / 4.0f, float(H) / 4.0f);
        AddSprite(layerC, blue, 0.0f, float(kBandTop), float(W) / 4.0f, 8.0f / 4.0f);
        surface = GR_Surface_Create(W, H, -1, eSurface_RGBA8);
        ASSERT_GE(surface, 0);
    }
    void TearDown() override {
        VertexBuilder_Flush();
        g_currentEventType = savedType_;
        g_currentEventNumber = savedNumber_;
        EffectsManager::Shutdown();
        Room_SetCurrent(nullptr, -1);
        for (int s : sprites) Sprite_Delete(s);
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        GR_Surface_ResetForTest();
        Shader_Shutdown();
        Room_Init();
        GameData_Free();
        EffectsManager::ClearRegistry();
        ReleaseDrawing();
        g_GameDataFile.layerMode = false;
    }

    // A 4 x 4 sprite of one colour, origin at its top-left.
    int SolidSprite(Rgba colour) {
        const int texture = PatternTexture(4, 4, [colour](int, int) { return colour; });
        EXPECT_GE(texture, 0);
        const int index = PageSprite(entries, texture, 0, 0, 4, 4, 0, 0);
        if (index >= 0) sprites.push_back(index);
        return index;
    }
    void AddSprite(CLayer* layer, int sprite, float x, float y, float xscale, float yscale) {
        auto* e = static_cast<CLayerSpriteElement*>(LayerPool_TakeElement(LayerElement_Sprite));
        e->sprite = sprite;
        e->x = x;
        e->y = y;
        e->xscale = xscale;
        e->yscale = yscale;
        EXPECT_GE(Layer_AddElement(room, layer, e, false), 0);
    }
    // B's effect as the room data describes one: the filter's name and the
    // single-layer flag; attached as game start attaches it.
    EffectInstance* AttachInvert(bool singleLayer) {
        auto* params = new LayerEffectParams();
        params->typeName = MemStrDup("fx_invert");
        params->AllocateParams(0);
        params->affectsSingleLayerOnly = singleLayer;
        layerB->effectInfo = params;
        EffectsManager::InstantiateLayerEffect(room, layerB);
        return FX_GetEffectInstance(&layerB->effect);
    }
    std::vector<Rgba> DrawLayers() {
        EXPECT_TRUE(GR_Surface_PushTarget(0, surface));
        GR_Clear(0xFF000000u, 1.0f, GR_CLEAR_COLOUR);
        Room_DrawLayers(ViewBounds{0.0f, 0.0f, float(W), float(H)});
        VertexBuilder_Flush();
        EXPECT_TRUE(GR_Surface_PopTarget());
        return ReadTexture(Texture_GetNative(GR_Surface_GetTexture(surface)), 0, 0, W, H);
    }
    // Pixels that differ from expected in any channel.
    static int Mismatches(const std::vector<Rgba>& got, const std::function<Rgba(int, int)>& expected,
                          const char* what) {
        return CountMismatches(got, W, H, expected, what, 0, /*alpha=*/true);
    }

    CRoom* room = nullptr;
    CLayer* layerB = nullptr;
    CLayer* layerC = nullptr;
    int32_t surface = -1;
    std::vector<int> sprites;
    std::vector<std::unique_ptr<TexturePageEntry>> entries;
    int savedType_ = 0, savedNumber_ = 0;
};

bool InB(int x, int) { return x < W / 2; }
bool InC(int, int y) { return y >= kBandTop; }

TEST_F(LayerFilterTest, WithoutAnEffectTheLayersDrawAsTheyAre) {
    const std::vector<Rgba> got = DrawLayers();
    EXPECT_EQ(Mismatches(got,
                         [](int x, int y) { return InC(x, y) ? kBlue : InB(x, y) ? kGreen : kRed; }, "plain"),
              0);
}

TEST_F(LayerFilterTest, ASingleLayerFilterChangesOnlyItsLayer) {
    EffectInstance* e = AttachInvert(true);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->effectObject, nullptr);
    EXPECT_EQ(e->effectObject->objectKind, OBJECT_KIND_FILTER_HOST);
    EXPECT_EQ(e->GetMember("twAffectsSingleLayerOnly")->i32, 1);
    ASSERT_EQ(room->effectLayerCount, 1);
    EXPECT_EQ(room->effectLayerIds[0], layerB->id);
    const std::vector<Rgba> got = DrawLayers();
    EXPECT_EQ(Mismatches(got,
                         [](int x, int y) { return InC(x, y) ? kBlue : InB(x, y) ? kMagenta : kRed; },
                         "single-layer"),
              0);
    // The layer's surface went back to the pool, free for the next frame.
    ASSERT_EQ(EffectsManager::TempSurfaceCount(), 1);
    const TempSurface* t = EffectsManager::GetTempSurface(0);
    EXPECT_FALSE(t->inUse);
    EXPECT_EQ(t->width, W);
    EXPECT_EQ(t->height, H);
    const int32_t pooled = t->surface;
    DrawLayers();
    ASSERT_EQ(EffectsManager::TempSurfaceCount(), 1) << "the second frame reuses the surface";
    EXPECT_EQ(EffectsManager::GetTempSurface(0)->surface, pooled);
}

TEST_F(LayerFilterTest, AWholeTargetFilterChangesEverythingDrawnUpToItsLayer) {
    EffectInstance* e = AttachInvert(false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetMember("twAffectsSingleLayerOnly")->i32, 0);
    const std::vector<Rgba> got = DrawLayers();
    EXPECT_EQ(Mismatches(got,
                         [](int x, int y) { return InC(x, y) ? kBlue : InB(x, y) ? kMagenta : kCyan; },
                         "whole-target"),
              0);
    ASSERT_EQ(EffectsManager::TempSurfaceCount(), 1);
    EXPECT_FALSE(EffectsManager::GetTempSurface(0)->inUse);
}

TEST_F(LayerFilterTest, ADisabledOrHiddenEffectLayerIsNotFiltered) {
    ASSERT_NE(AttachInvert(false), nullptr);
    layerB->effectEnabled = false;
    std::vector<Rgba> got = DrawLayers();
    EXPECT_EQ(Mismatches(got,
                         [](int x, int y) { return InC(x, y) ? kBlue : InB(x, y) ? kGreen : kRed; }, "disabled"),
              0);
    // The step applies the request; the next frame filters again.
    layerB->effectEnabledRequested = true;
    EffectsManager::Step(room);
    EXPECT_TRUE(layerB->effectEnabled);
    got = DrawLayers();
    EXPECT_EQ(Mismatches(got,
                         [](int x, int y) { return InC(x, y) ? kBlue : InB(x, y) ? kMagenta : kCyan; }, "enabled"),
              0);
}

}  // namespace

}  // namespace LayerFilter_test
