// The shader filter host on the offscreen device, with the filter shaders of
// tests/fixtures/filter_shaders.json: an invert filter over the whole target
// and over one layer (the other pixels untouched, clear layer pixels adding
// nothing), the host uniforms and every parameter kind written out as colour
// by a read-back shader, sampler options, missing sprites, the Draw-pass
// gate, the view carried into the layer's surface, state restored after each
// pass, and the native members called as script methods.
#include "graphics/shader/FilterHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/ErrorReport.h"
#include "core/Method.h"
#include "graphics/DrawState.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/device/Surface.h"
#include "graphics/effects/EffectsManager.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/TexturedQuad.h"
#include "graphics/view/Camera.h"
#include "graphics/view/Views.h"
#include "script/Error.h"
#include "shell/GameData.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"
#include "support/ShaderFixture.h"
#include "support/Values.h"
#include "world/Event.h"

namespace FilterHost_test {

using namespace gpu_test;

namespace {

GRTexture* NativeOf(int32_t id) { return Texture_GetNative(GR_Surface_GetTexture(id)); }

std::vector<Rgba> ReadSurface(int32_t id) {
    return ReadTexture(NativeOf(id), 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id));
}

// The surface is in the effect manager's pool and not in use.
bool PooledAndFree(int32_t id) {
    for (int32_t i = 0; i < EffectsManager::TempSurfaceCount(); ++i)
        if (const TempSurface* t = EffectsManager::GetTempSurface(i); t->surface == id)
            return !t->inUse && GR_Surface_Exists(id);
    return false;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Rgba Inverted(const Rgba& p) { return Rgba{uint8_t(255 - p.r), uint8_t(255 - p.g), uint8_t(255 - p.b), p.a}; }

// A channel written by a shader as value in 0..1: within one step of value x 255.
void ExpectChannel(int got, double value, const char* what) {
    EXPECT_NEAR(got, value * 255.0, 1.0) << what;
}

// Parameter table of the read-back shader's host (indices into kParams).
enum : int { kMode, kScale, kFlag, kFloats, kInts, kTex, kMissing, kParamCount };

class FilterHostTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        ResetSurfaceDrawing();
        savedType_ = g_currentEventType;
        savedNumber_ = g_currentEventNumber;
        g_currentEventType = EVENT_DRAW;
        g_currentEventNumber = 0;

        GameData_Free();
        GameData_ClearLoadError();
        const std::vector<uint8_t> bytes = WriteManifestText(ReadFixture("filter_shaders.json"));
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(LoadGameBytes(bytes)) << GameData_GetLoadError();
        invert_ = Shader_Get(Shader_FindByName("fx_invert_shader"));
        readBack_ = Shader_Get(Shader_FindByName("fx_readback_shader"));
        ASSERT_NE(invert_, nullptr);
        ASSERT_NE(readBack_, nullptr);
        ASSERT_FALSE(invert_->hasError) << invert_->errorText;
        ASSERT_FALSE(readBack_->hasError) << readBack_->errorText;

        const char* names[kParamCount] = {"u_mode", "u_scale", "u_flag", "u_floats", "u_ints", "u_tex", "u_missing"};
        const int32_t types[kParamCount] = {EffectParam_Int,   EffectParam_Float,   EffectParam_Bool, EffectParam_Float,
                                            EffectParam_Int,   EffectParam_Sampler, EffectParam_Float};
        for (int j = 0; j < kParamCount; ++j) {
            params_[j].name = const_cast<char*>(names[j]);
            params_[j].type = types[j];
            params_[j].elements = 1;
        }
        params_[kFloats].arraySize = 3;
        params_[kInts].arraySize = 3;
        info_.name = const_cast<char*>("fx_readback");
        info_.kind = 1;
        info_.paramCount = kParamCount;
        info_.params = params_;
    }

    void TearDown() override {
        for (FilterHost* h : hosts_) h->Free(false);
        hosts_.clear();
        shader_test::SelectNone();
        for (int s : sprites_) Sprite_Delete(s);
        g_CameraManager.Clear();
        g_DefaultCameraId = -1;
        g_currentEventType = savedType_;
        g_currentEventNumber = savedNumber_;
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        EffectsManager::Shutdown();
        GR_Surface_ResetForTest();
        Shader_Shutdown();
        GameData_Free();
        Texture_Shutdown();
        GR_Texture_ResetTargetsForTest();
        g_GameDataFile.layerMode = false;
        RenderStateManager::Reset();
        GR_ResetStates();
    }

    FilterHost* MakeHost(CShader* shader, EffectInfo* info) {
        auto* h = new FilterHost(shader, info);
        hosts_.push_back(h);
        return h;
    }
    FilterHost* ReadBackHost(int mode) {
        FilterHost* h = MakeHost(readBack_, &info_);
        h->AddInt("u_mode", mode);
        return h;
    }
    static void SetArray(FilterHost* h, const char* name, std::initializer_list<double> values) {
        RefDynamicArrayOfRValue* a = Array_Create(int32_t(values.size()));
        int i = 0;
        for (double v : values) a->items[i++] = RValue(v);
        const RValue value = testvalues::ArrayOf(a);
        h->AddRValue(name, &value);
    }

    // A w x h surface holding pixel(x, y), drawn into it from a texture.
    template <typename PixelOf>
    int32_t PatternSurface(int w, int h, PixelOf pixel) {
        const int32_t id = GR_Surface_Create(w, h, -1, eSurface_RGBA8);
        EXPECT_GE(id, 0);
        const int texture = PatternTexture(w, h, pixel);
        EXPECT_GE(texture, 0);
        EXPECT_TRUE(GR_Surface_PushTarget(0, id));
        GR_Clear(0, 1.0f, GR_CLEAR_COLOUR);
        EXPECT_TRUE(GR_Texture_DrawSimple(texture, 0.0f, 0.0f));
        EXPECT_TRUE(GR_Surface_PopTarget());
        return id;
    }
    // Runs the whole-target pass of the host over a fresh w x h surface and
    // returns the pixel at (1, 1).
    Rgba WholeTargetPixel(FilterHost* h, int w, int h_) {
        const int32_t s = PatternSurface(w, h_, DistinctPixel);
        EXPECT_TRUE(GR_Surface_PushTarget(0, s));
        h->LayerEnd();
        EXPECT_TRUE(GR_Surface_PopTarget());
        const std::vector<Rgba> px = ReadTexture(NativeOf(s), 1, 1, 1, 1);
        return px.empty() ? Rgba{} : px[0];
    }
    // A sprite of one frame: a white pixel left of a black one.
    int TwoPixelSprite() {
        const int index = Sprite_AddEmpty();
        sprites_.push_back(index);
        CSprite* sprite = Sprite_Get(index);
        EXPECT_NE(sprite, nullptr);
        CBitmap32 frame(2, 1, 0xFFFFFF);
        frame.pixels[1] = 0xFF000000u;
        sprite->CreateFromBitmap(&frame, false, false, false, true, 0, 0, false);
        EXPECT_EQ(sprite->width, 2);
        EXPECT_EQ(sprite->height, 1);
        return index;
    }
    // Standard alpha blending, as the room draw leaves it for a layer.
    static void StandardBlending() {
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        RenderStateManager::SetRenderState(eRenderState_SrcBlend, eBlend_SrcAlpha);
        RenderStateManager::SetRenderState(eRenderState_DestBlend, eBlend_InvSrcAlpha);
        RenderStateManager::SetRenderState(eRenderState_SeparateAlphaBlendEnable, 0);
    }

    CShader* invert_ = nullptr;
    CShader* readBack_ = nullptr;
    EffectParamInfo params_[kParamCount];
    EffectInfo info_;
    std::vector<FilterHost*> hosts_;
    std::vector<int> sprites_;
    int savedType_ = -1;
    int savedNumber_ = 0;
};

// A whole-target filter draws the target through the shader and copies the
// result back: every pixel inverted, and the draw state of the caller (stacks,
// matrices, shader, depth) as it was. During Draw Begin and Draw End, and
// outside the Draw event, the filter does nothing.
TEST_F(FilterHostTest, WholeTargetInvertReplacesEveryPixelOnlyInTheMainDrawPass) {
    struct Case {
        int type, number;
        bool filtered;
    };
    const Case cases[] = {{EVENT_DRAW, 0, true}, {EVENT_DRAW, 72, false}, {EVENT_DRAW, 73, false}, {3, 0, false}};
    for (const Case& c : cases) {
        FilterHost* host = MakeHost(invert_, nullptr);
        const int32_t s = PatternSurface(8, 4, DistinctPixel);
        ASSERT_TRUE(GR_Surface_PushTarget(0, s));
        const float world[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
        GR_SetMatrix(eMatrix_World, world);
        GR_SetDrawDepth(7.0f);
        float view[16], projection[16];
        GR_GetMatrix(eMatrix_View, view);
        GR_GetMatrix(eMatrix_Projection, projection);
        const int statesDepth = RenderStateManager::StackDepth();
        const int surfacesDepth = GR_Surface_GetStackDepth();
        g_currentEventType = c.type;
        g_currentEventNumber = c.number;
        host->LayerBegin();
        EXPECT_EQ(host->tempSurface, -1);
        host->LayerEnd();
        g_currentEventType = EVENT_DRAW;
        g_currentEventNumber = 0;

        EXPECT_EQ(RenderStateManager::StackDepth(), statesDepth);
        EXPECT_EQ(GR_Surface_GetStackDepth(), surfacesDepth);
        EXPECT_EQ(GR_Surface_GetTarget(), s);
        EXPECT_EQ(Shader_Current(), nullptr);
        EXPECT_EQ(GR_GetDrawDepth(), 7.0f);
        float got[16];
        GR_GetMatrix(eMatrix_World, got);
        EXPECT_EQ(0, std::memcmp(got, world, sizeof got));
        GR_GetMatrix(eMatrix_View, got);
        EXPECT_EQ(0, std::memcmp(got, view, sizeof got));
        GR_GetMatrix(eMatrix_Projection, got);
        EXPECT_EQ(0, std::memcmp(got, projection, sizeof got));
        GR_SetMatrix(eMatrix_World, kIdentity);
        // The temporary copy is the next surface made; it goes back to the pool, free.
        if (c.filtered)
            EXPECT_TRUE(PooledAndFree(s + 1));
        else
            EXPECT_FALSE(GR_Surface_Exists(s + 1));
        ASSERT_TRUE(GR_Surface_PopTarget());

        const std::vector<Rgba> px = ReadSurface(s);
        ASSERT_EQ(px.size(), 32u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                const Rgba before = DistinctPixel(x, y);
                EXPECT_EQ(px[size_t(y) * 8 + x], c.filtered ? Inverted(before) : before)
                    << "event " << c.type << "/" << c.number << " at (" << x << ", " << y << ")";
            }
        GR_Surface_Free(s, true);
    }
}

// A single-layer filter: the layer goes into a cleared surface of the
// target's size and reaches the target only through the shader, composited as
// premultiplied colour: the layer's opaque pixels arrive inverted, its clear
// pixel and everything outside it leave the layer behind untouched.
TEST_F(FilterHostTest, SingleLayerInvertChangesOnlyTheLayersPixels) {
    const int32_t target = PatternSurface(8, 4, DistinctPixel);
    // Layer B: 3 x 2 pixels at (2, 1); its pixel (1, 0) is clear.
    auto layerPixel = [](int x, int y) {
        if (x == 1 && y == 0) return Rgba{200, 50, 10, 0};
        return Rgba{uint8_t(40 + 60 * x), uint8_t(200 - 70 * y), 90, 255};
    };
    const int layer = PatternTexture(3, 2, layerPixel);
    ASSERT_GE(layer, 0);

    FilterHost* host = MakeHost(invert_, nullptr);
    host->AddInt("twAffectsSingleLayerOnly", 1);
    ASSERT_TRUE(GR_Surface_PushTarget(0, target));
    StandardBlending();
    const int statesDepth = RenderStateManager::StackDepth();
    const int surfacesDepth = GR_Surface_GetStackDepth();

    host->LayerBegin();
    ASSERT_GE(host->tempSurface, 0);
    EXPECT_EQ(GR_Surface_GetTarget(), host->tempSurface);
    EXPECT_EQ(GR_Surface_GetWidth(host->tempSurface), 8);
    EXPECT_EQ(GR_Surface_GetHeight(host->tempSurface), 4);
    EXPECT_EQ(RenderStateManager::StackDepth(), statesDepth + 1);
    // The layer's alpha accumulates onto the clear surface.
    EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_SeparateAlphaBlendEnable), 1u);
    EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_SrcBlendAlpha), uint32_t(eBlend_InvDestAlpha));
    EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_DestBlendAlpha), uint32_t(eBlend_One));
    const int32_t layerSurface = host->tempSurface;
    ASSERT_TRUE(GR_Texture_DrawSimple(layer, 2.0f, 1.0f));
    host->LayerEnd();

    EXPECT_EQ(host->tempSurface, -1);
    EXPECT_TRUE(PooledAndFree(layerSurface));
    EXPECT_EQ(GR_Surface_GetTarget(), target);
    EXPECT_EQ(RenderStateManager::StackDepth(), statesDepth);
    EXPECT_EQ(GR_Surface_GetStackDepth(), surfacesDepth);
    EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_SeparateAlphaBlendEnable), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_AlphaBlendEnable), 1u);
    ASSERT_TRUE(GR_Surface_PopTarget());

    const std::vector<Rgba> px = ReadSurface(target);
    ASSERT_EQ(px.size(), 32u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inLayer = x >= 2 && x < 5 && y >= 1 && y < 3;
            const Rgba behind = DistinctPixel(x, y);
            Rgba want = behind;
            if (inLayer && layerPixel(x - 2, y - 1).a == 255) want = Inverted(layerPixel(x - 2, y - 1));
            EXPECT_EQ(px[size_t(y) * 8 + x], want) << "at (" << x << ", " << y << ")";
        }
}

// The surface size and texel size, the time since the first step in both
// stages, the camera offset and the premultiply flag, written out as colour.
TEST_F(FilterHostTest, HostUniformsReachTheShader) {
    FilterHost* host = ReadBackHost(0);
    Rgba p = WholeTargetPixel(host, 64, 32);
    ExpectChannel(p.r, 64 / 1000.0, "width / 1000");
    ExpectChannel(p.g, 32 / 1000.0, "height / 1000");
    ExpectChannel(p.b, 8.0 / 64, "texel width x 8");
    ExpectChannel(p.a, 8.0 / 32, "texel height x 8");

    p = WholeTargetPixel(host, 40, 20);
    ExpectChannel(p.r, 40 / 1000.0, "width / 1000");
    ExpectChannel(p.g, 20 / 1000.0, "height / 1000");
    ExpectChannel(p.b, 8.0 / 40, "texel width x 8");
    ExpectChannel(p.a, 8.0 / 20, "texel height x 8");

    // Time: 0 until the first step; then seconds since it, in both stages.
    host->AddInt("u_mode", 1);
    p = WholeTargetPixel(host, 16, 16);
    EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
    host->Step(3'000'000);
    EXPECT_EQ(host->startTime, 3'000'000);
    EXPECT_EQ(host->elapsed, 0);
    host->Step(3'500'000);
    EXPECT_EQ(host->elapsed, 500'000);
    // The active camera's view position is the offset: a view's camera,
    // applied after the application surface was set.
    g_GameDataFile.layerMode = true;
    CCameraManager_Clear();
    CCamera* camera = g_CameraManager.Create();
    const int32_t s = PatternSurface(16, 16, DistinctPixel);
    ASSERT_TRUE(GR_Surface_PushTarget(0, s));
    Camera_SetViewArea(50.0f, 25.0f, 16.0f, 16.0f, 0.0f, camera);
    g_CameraManager.SetActive(camera->GetId());
    host->LayerEnd();
    ASSERT_TRUE(GR_Surface_PopTarget());
    p = ReadTexture(NativeOf(s), 1, 1, 1, 1).at(0);
    ExpectChannel(p.r, 0.5, "tw_pTime");
    ExpectChannel(p.g, 0.5, "tw_vTime");
    ExpectChannel(p.b, 0.5, "camera x / 100");
    ExpectChannel(p.a, 0.25, "camera y / 100");
}

// tw_pPreMultiplyAlpha is 1 in the single-layer way and 0 in the whole-target
// way; float and bool scalars arrive as numbers.
TEST_F(FilterHostTest, PremultiplyFlagAndScalarParameters) {
    for (bool single : {false, true}) {
        FilterHost* host = ReadBackHost(2);
        host->AddReal("u_scale", 0.75);
        host->AddBool("u_flag", 1);
        host->AddInt("twAffectsSingleLayerOnly", single ? 1 : 0);
        const int32_t s = PatternSurface(8, 8, DistinctPixel);
        ASSERT_TRUE(GR_Surface_PushTarget(0, s));
        StandardBlending();
        host->LayerBegin();
        EXPECT_EQ(host->tempSurface >= 0, single);
        host->LayerEnd();
        ASSERT_TRUE(GR_Surface_PopTarget());
        const Rgba p = ReadTexture(NativeOf(s), 3, 3, 1, 1).at(0);
        ExpectChannel(p.r, 0.75, "u_scale");
        ExpectChannel(p.g, 0.25, "u_flag / 4");
        EXPECT_EQ(p.b, single ? 255 : 0) << "tw_pPreMultiplyAlpha";
        EXPECT_EQ(p.a, 255);
    }
}

// Array members upload every element: floats as floats, ints and bools as
// ints.
TEST_F(FilterHostTest, ArrayParametersUploadEveryElement) {
    FilterHost* host = ReadBackHost(3);
    SetArray(host, "u_floats", {0.2, 0.4, 0.6});
    SetArray(host, "u_ints", {10, 20, 30});
    Rgba p = WholeTargetPixel(host, 8, 8);
    ExpectChannel(p.r, 0.2, "u_floats[0]");
    ExpectChannel(p.g, 0.4, "u_floats[1]");
    ExpectChannel(p.b, 0.6, "u_floats[2]");
    host->AddInt("u_mode", 4);
    p = WholeTargetPixel(host, 8, 8);
    EXPECT_EQ(p, (Rgba{10, 20, 30, 255}));

    params_[kInts].type = EffectParam_Bool;
    FilterHost* bools = ReadBackHost(4);
    SetArray(bools, "u_ints", {1, 0, 7});
    p = WholeTargetPixel(bools, 8, 8);
    EXPECT_EQ(p, (Rgba{1, 0, 7, 255}));
}

// Handles: a uniform per scalar or array parameter, a sampler slot plus the
// "Dimensions" and "TexelSize" uniforms for a sampler, -1 where the shader
// lacks a name; without a shader or parameters no arrays at all.
TEST_F(FilterHostTest, ParametersBindByName) {
    FilterHost* host = MakeHost(readBack_, &info_);
    ASSERT_NE(host->paramHandles, nullptr);
    const char* uniforms[] = {"u_mode", "u_scale", "u_flag", "u_floats", "u_ints"};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(host->paramHandles[j], Shader_GetUniform(readBack_, uniforms[j])) << uniforms[j];
        EXPECT_GE(host->paramHandles[j], 0) << uniforms[j];
        EXPECT_EQ(host->paramDimensionHandles[j], -1) << uniforms[j];
        EXPECT_EQ(host->paramTexelSizeHandles[j], -1) << uniforms[j];
    }
    EXPECT_EQ(host->paramHandles[kTex], 1);
    EXPECT_EQ(host->paramDimensionHandles[kTex], Shader_GetUniform(readBack_, "u_texDimensions"));
    EXPECT_EQ(host->paramTexelSizeHandles[kTex], Shader_GetUniform(readBack_, "u_texTexelSize"));
    EXPECT_GE(host->paramDimensionHandles[kTex], 0);
    EXPECT_GE(host->paramTexelSizeHandles[kTex], 0);
    EXPECT_EQ(host->paramHandles[kMissing], -1);
    EXPECT_EQ(host->paramDimensionHandles[kMissing], -1);

    EXPECT_EQ(host->surfaceDimensionsUniform, Shader_GetUniform(readBack_, "tw_pSurfaceDimensions"));
    EXPECT_GE(host->surfaceDimensionsUniform, 0);
    EXPECT_GE(host->vTimeUniform, 0);
    EXPECT_GE(host->pTimeUniform, 0);
    EXPECT_GE(host->preMultiplyAlphaUniform, 0);
    FilterHost* invert = MakeHost(invert_, &info_);
    EXPECT_EQ(invert->surfaceDimensionsUniform, -1);
    EXPECT_EQ(invert->camOffsetUniform, -1);
    EXPECT_EQ(invert->paramHandles[kMode], -1);
    EXPECT_GE(invert->preMultiplyAlphaUniform, 0);

    FilterHost* bare = MakeHost(nullptr, &info_);
    EXPECT_EQ(bare->paramHandles, nullptr);
    EXPECT_EQ(bare->vTimeUniform, -1);
    EXPECT_EQ(bare->preMultiplyAlphaUniform, -1);
    EffectInfo empty;
    FilterHost* none = MakeHost(readBack_, &empty);
    EXPECT_EQ(none->paramHandles, nullptr);
    EXPECT_EQ(none->paramDimensionHandles, nullptr);
    EXPECT_EQ(none->paramTexelSizeHandles, nullptr);
}

// A sampler parameter binds frame 0 of the sprite it names: wrap or clamp by
// the repeat option, linear or point by the filter option, the sprite's size
// and texel size in the two uniforms; the stage's states come back afterwards.
TEST_F(FilterHostTest, SamplerParametersFollowTheirOptions) {
    const int sprite = TwoPixelSprite();
    struct Case {
        bool repeat, filter;
        double u;
        double red;  // 0..1
    };
    const Case cases[] = {
        {false, false, 1.25, 0.0},  // clamped to the black pixel
        {true, false, 1.25, 1.0},   // wrapped to the white one
        {false, false, 0.45, 1.0},  // point: the white pixel
        {false, true, 0.45, 0.6},   // linear: 60 % white
        {true, true, 1.25, 1.0},    // wrapped onto the white pixel's centre
    };
    for (const Case& c : cases) {
        params_[kTex].repeat = c.repeat;
        params_[kTex].filter = c.filter;
        FilterHost* host = ReadBackHost(5);
        host->AddInt("u_tex", sprite);
        SetArray(host, "u_floats", {c.u, 0.5, 0.0});
        const uint32_t addressBefore = RenderStateManager::GetSamplerState(1, eSamplerState_AddressU);
        const uint32_t filterBefore = RenderStateManager::GetSamplerState(1, eSamplerState_MagFilter);
        const Rgba p = WholeTargetPixel(host, 8, 8);
        ExpectChannel(p.r, c.red, c.repeat ? (c.filter ? "repeat|filter" : "repeat") : (c.filter ? "filter" : "none"));
        EXPECT_EQ(RenderStateManager::GetSamplerState(1, eSamplerState_AddressU), addressBefore);
        EXPECT_EQ(RenderStateManager::GetSamplerState(1, eSamplerState_MagFilter), filterBefore);
    }
    FilterHost* host = ReadBackHost(6);
    host->AddInt("u_tex", sprite);
    const Rgba p = WholeTargetPixel(host, 8, 8);
    ExpectChannel(p.r, 0.2, "width / 10");
    ExpectChannel(p.g, 0.1, "height / 10");
    ExpectChannel(p.b, 0.5, "1 / width");
    ExpectChannel(p.a, 1.0, "1 / height");
}

// A sampler parameter naming no sprite, or a vector sprite, leaves the stage
// with what it held and sets neither size uniform.
TEST_F(FilterHostTest, ASamplerWithoutABitmapSpriteLeavesTheStage) {
    const int red = PatternTexture(2, 2, [](int, int) { return Rgba{255, 0, 0, 255}; });
    ASSERT_GE(red, 0);
    const int vectorSprite = TwoPixelSprite();
    Sprite_Get(vectorSprite)->type = SPRITE_VECTOR;
    for (int named : {9999, -1, vectorSprite}) {
        FilterHost* host = ReadBackHost(6);
        host->AddInt("u_tex", named);
        Rgba p = WholeTargetPixel(host, 8, 8);
        EXPECT_EQ(p, (Rgba{0, 0, 0, 0})) << "sprite " << named;
        ASSERT_TRUE(Texture_Prepare(red, false, false, false, true));
        GR_SetTexture(1, Texture_GetNative(red));
        host->AddInt("u_mode", 5);
        SetArray(host, "u_floats", {0.5, 0.5, 0.0});
        p = WholeTargetPixel(host, 8, 8);
        EXPECT_EQ(p, (Rgba{255, 0, 0, 255})) << "sprite " << named;
    }
    Sprite_Get(vectorSprite)->type = SPRITE_BITMAP;
}

// Without a surface bound the whole-target filter is skipped; a single-layer
// filter then takes the back buffer's size.
TEST_F(FilterHostTest, WithoutASurfaceTheBackBufferSizesTheLayerAndWholeTargetIsSkipped) {
    ASSERT_EQ(GR_Surface_GetTarget(), -1);
    FilterHost* whole = MakeHost(invert_, nullptr);
    const int statesDepth = RenderStateManager::StackDepth();
    whole->LayerEnd();
    EXPECT_EQ(RenderStateManager::StackDepth(), statesDepth);
    const int32_t probe = GR_Surface_Create(4, 4, -1, eSurface_RGBA8);
    EXPECT_EQ(probe, 0) << "the skipped filter made a surface";

    FilterHost* single = MakeHost(invert_, nullptr);
    single->AddInt("twAffectsSingleLayerOnly", 1);
    single->LayerBegin();
    ASSERT_GE(single->tempSurface, 0);
    int w = 0, h = 0;
    GR_GetBackbufferSize(&w, &h);
    EXPECT_EQ(GR_Surface_GetWidth(single->tempSurface), w);
    EXPECT_EQ(GR_Surface_GetHeight(single->tempSurface), h);
    single->LayerEnd();
    EXPECT_EQ(single->tempSurface, -1);
    EXPECT_EQ(GR_Surface_GetTarget(), -1);
    EXPECT_EQ(RenderStateManager::StackDepth(), statesDepth);

    // Only a true flag makes a layer single: 0 and a missing member do not.
    FilterHost* off = MakeHost(invert_, nullptr);
    off->AddInt("twAffectsSingleLayerOnly", 0);
    off->LayerBegin();
    EXPECT_EQ(off->tempSurface, -1);
    EXPECT_EQ(GR_Surface_GetStackDepth(), 0);
}

// With layer cameras the layer is drawn into its surface through the view in
// force before the push; the pop brings the view's camera back.
TEST_F(FilterHostTest, TheLayerSurfaceKeepsTheViewInForce) {
    g_GameDataFile.layerMode = true;
    CCameraManager_Clear();
    CCamera* camera = g_CameraManager.Create();
    const int32_t target = PatternSurface(32, 16, DistinctPixel);
    ASSERT_TRUE(GR_Surface_PushTarget(0, target));
    // The view's camera, applied after the target was set, as a view does.
    Camera_SetViewArea(5.0f, 6.0f, 80.0f, 40.0f, 0.0f, camera);
    g_CameraManager.SetActive(camera->GetId());
    float view[16];
    camera->GetViewMat(view);

    FilterHost* host = MakeHost(invert_, nullptr);
    host->AddInt("twAffectsSingleLayerOnly", 1);
    host->LayerBegin();
    ASSERT_GE(host->tempSurface, 0);
    const ViewArea a = GR_GetViewArea();
    EXPECT_FLOAT_EQ(a.x, 5.0f);
    EXPECT_FLOAT_EQ(a.y, 6.0f);
    EXPECT_FLOAT_EQ(a.width, 80.0f);
    EXPECT_FLOAT_EQ(a.height, 40.0f);
    float device[16];
    GR_GetMatrix(eMatrix_View, device);
    EXPECT_EQ(0, std::memcmp(device, view, sizeof view));
    host->LayerEnd();
    EXPECT_EQ(g_CameraManager.GetActive(), camera);
    ASSERT_TRUE(GR_Surface_PopTarget());
}

// The object: kind 21, its class and prototype names, and the seven native
// members, called as script methods.
TEST_F(FilterHostTest, NativeMembersAnswerTheEffectCalls) {
    FilterHost* host = MakeHost(invert_, nullptr);
    EXPECT_EQ(host->objectKind, int32_t(OBJECT_KIND_FILTER_HOST));
    EXPECT_STREQ(host->className, "FilterHost");
    ASSERT_NE(host->prototype, nullptr);
    EXPECT_STREQ(host->prototype->className, "FilterHostPrototype");
    EXPECT_EQ(host->tempSurface, -1);
    EXPECT_EQ(host->startTime, -1);
    EXPECT_EQ(host->elapsed, 0);
    EXPECT_EQ(FilterHost_FromSelf(reinterpret_cast<CInstance*>(host)), host);

    const std::pair<const char*, double> members[] = {{"cleanup", 0},   {"step", 0},     {"layer_begin", 1},
                                                      {"layer_end", 1}, {"room_start", 0}, {"room_end", 0},
                                                      {"@@Dispose@@", 0}};
    for (const auto& [name, length] : members) {
        ASSERT_TRUE(host->HasOwnVariable(name)) << name;
        const RValue* v = ZVObjectBase::FindSlotByName(host, name);
        ASSERT_NE(v, nullptr) << name;
        ASSERT_EQ(v->Kind(), uint32_t(VALUE_STRUCT)) << name;
        ASSERT_NE(v->obj, nullptr) << name;
        EXPECT_EQ(v->obj->objectKind, int32_t(OBJECT_KIND_METHOD)) << name;
        const RValue* len = ZVObjectBase::FindSlotByName(v->obj, "length");
        ASSERT_NE(len, nullptr) << name;
        EXPECT_EQ(len->AsReal(), length) << name;
    }
    auto call = [&](const char* name) {
        RValue result;
        RValue arg(3.0);
        EXPECT_EQ(JS_CallSelf(host, &result, ZVObjectBase::FindSlotByName(host, name), 1, &arg), JS_CALL_DONE)
            << name;
    };

    call("step");
    EXPECT_GE(host->startTime, 0);
    EXPECT_EQ(host->elapsed, 0);
    call("step");
    EXPECT_GE(host->elapsed, 0);

    const int32_t s = PatternSurface(8, 4, DistinctPixel);
    ASSERT_TRUE(GR_Surface_PushTarget(0, s));
    host->AddInt("twAffectsSingleLayerOnly", 1);
    call("layer_begin");
    ASSERT_GE(host->tempSurface, 0);
    EXPECT_EQ(GR_Surface_GetTarget(), host->tempSurface);
    call("layer_end");
    EXPECT_EQ(host->tempSurface, -1);
    EXPECT_EQ(GR_Surface_GetTarget(), s);
    ASSERT_TRUE(GR_Surface_PopTarget());

    // "cleanup" and "@@Dispose@@" forget the surface; "room_end" frees it.
    for (const char* name : {"cleanup", "@@Dispose@@"}) {
        host->tempSurface = s;
        call(name);
        EXPECT_EQ(host->tempSurface, -1) << name;
        EXPECT_TRUE(GR_Surface_Exists(s)) << name;
    }
    call("room_start");
    EXPECT_TRUE(GR_Surface_Exists(s));
    host->tempSurface = s;
    call("room_end");
    EXPECT_EQ(host->tempSurface, -1);
    EXPECT_FALSE(GR_Surface_Exists(s));
}

}  // namespace

}  // namespace FilterHost_test
