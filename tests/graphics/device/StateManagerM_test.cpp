// The device-side state cache on the offscreen device: which parts a state
// dirties, that a flush issues GL calls only for dirty parts, and what the
// built GL state does to pixels (blend codes, addressing, depth, stencil,
// culling, fill, the uniform buffers of the built-in shaders).
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/device/Transforms.h"
#include "support/GpuFixture.h"

namespace StateManagerM_test {

using namespace gpu_test;

namespace {

// Float-valued states travel as uint32_t, so fog distances and mip bias go in as raw bits. The
// memcpy keeps the bit pattern: a cast to uint32_t would turn 0.5f into 0, and reading through a
// cast pointer would be undefined behaviour.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// State passes through two layers. RenderStateManager holds pending values, Apply hands them to
// the GR_D3D block, which marks dirty bits, and GR_D3D_FlushStates turns the dirty parts into GL
// calls. Both layers are global, so each test depends on the fixture to start with no dirty bit
// set.
class StateCacheTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so this check keeps the
        // state calls below from running without a device. TearDown still runs after an early
        // return, with m_targets empty.
        if (HasFatalFailure()) return;
        // With layerMode false, setting ZEnable also changes depth write, which would disturb the
        // depth cases. OldFormatDepthTestAlsoTurnsDepthWriteOn switches it itself.
        g_GameDataFile.layerMode = true;
        for (int stage = 0; stage < 8; ++stage) GR_D3D_NoteTextureBound(stage, false);
        RenderStateManager::Reset();
        GR_ResetStates();
        // Resetting leaves parts dirty. Flushing them here lets tests assert a dirty mask of 0 on
        // entry and count only their own GL calls.
        FlushAll();
    }
    // Undoes what a test may have left in global state: program, textures, bound-stage notes and
    // both state layers. Tests may therefore stop at a failed ASSERT without cleaning up these
    // things themselves.
    void TearDown() override {
        for (GRTexture* t : m_targets) gpu_test::FreeTarget(t);
        Gpu_UseProgram(0);
        for (int stage = 0; stage < 8; ++stage) {
            Gpu_BindTexture(stage, 0);
            GR_D3D_NoteTextureBound(stage, false);
        }
        g_GameDataFile.layerMode = false;
        RenderStateManager::Reset();
        GR_ResetStates();
    }
    // Hands pending states to the cache and builds the GL state, as a draw with
    // a built-in shader does.
    static void FlushAll() {
        // Apply has to come first, because the flush sees only values that have reached the GR_D3D
        // block. Passing true also uploads the built-in shaders' constants; with false their dirty
        // bit would stay set.
        RenderStateManager::Apply();
        GR_D3D_FlushStates(true);
    }
    // The GL calls one flush of the pending states costs.
    static uint64_t CallsOfFlush() {
        // The counter is a running total, so the cost of a flush is the difference between two
        // readings.
        const uint64_t before = Gpu_CallCount();
        FlushAll();
        return Gpu_CallCount() - before;
    }
    // Creates a target, makes it the one later draws go to, and leaves it to TearDown to free. The
    // check is an EXPECT because gtest's ASSERT macros need a function returning void, so callers
    // must test the result for null themselves.
    GRTexture* Target(int w, int h, bool depth) {
        GRTexture* t = gpu_test::MakeTarget(w, h, depth);
        EXPECT_NE(t, nullptr);
        if (t) m_targets.push_back(t);
        UseTarget(t);
        return t;
    }
    // Owns the targets until TearDown. A target made directly with MakeTarget has to be pushed
    // here by hand.
    std::vector<GRTexture*> m_targets;
};

// ---- dirty bits and GL calls ----

TEST_F(StateCacheTest, EachRenderStateDirtiesItsPartAndReservedIdsNothing) {
    // Pairs an id with the exact mask it must raise, so an extra bit fails as well as a missing
    // one. Id 13 feeds both material parts; the ids paired with 0, including the out-of-range 36
    // and -1, must be ignored.
    struct Case {
        int id;
        uint32_t bits;
    } cases[] = {
        {1, GR_DIRTY_DEPTH_STENCIL},  {2, GR_DIRTY_RASTER},          {4, GR_DIRTY_DEPTH_STENCIL},
        {5, GR_DIRTY_PIXEL_MATERIAL}, {6, GR_DIRTY_BLEND},           {7, GR_DIRTY_BLEND},
        {8, GR_DIRTY_RASTER},         {9, GR_DIRTY_DEPTH_STENCIL},   {10, GR_DIRTY_PIXEL_MATERIAL},
        {12, GR_DIRTY_BLEND},         {13, GR_DIRTY_PIXEL_MATERIAL | GR_DIRTY_VERTEX_MATERIAL},
        {15, GR_DIRTY_PIXEL_MATERIAL}, {17, GR_DIRTY_VERTEX_MATERIAL}, {18, GR_DIRTY_VERTEX_MATERIAL},
        {21, GR_DIRTY_VERTEX_MATERIAL}, {24, GR_DIRTY_BLEND},        {25, GR_DIRTY_DEPTH_STENCIL},
        {26, GR_DIRTY_DEPTH_STENCIL}, {27, GR_DIRTY_DEPTH_STENCIL},  {28, GR_DIRTY_DEPTH_STENCIL},
        {29, GR_DIRTY_DEPTH_STENCIL}, {30, GR_DIRTY_DEPTH_STENCIL},  {31, GR_DIRTY_DEPTH_STENCIL},
        {32, GR_DIRTY_DEPTH_STENCIL}, {34, GR_DIRTY_BLEND},          {35, GR_DIRTY_BLEND},
        {0, 0}, {3, 0}, {11, 0}, {14, 0}, {16, 0}, {19, 0}, {20, 0}, {22, 0}, {23, 0}, {33, 0}, {36, 0}, {-1, 0},
    };
    for (const Case& c : cases) {
        // Dirty bits accumulate, so a leftover from one id would spoil the result of each id after
        // it. The flush at the end of the loop body clears them for the next round.
        ASSERT_EQ(GR_D3D_GetDirty(), 0u);
        // Goes straight to the device side, past RenderStateManager, which would hold the value
        // back until Apply and drop it if it matched the one already applied.
        GR_D3D_SetRenderState(c.id, 1);
        EXPECT_EQ(GR_D3D_GetDirty(), c.bits) << "id " << c.id;
        GR_D3D_FlushStates(true);
    }
}

TEST_F(StateCacheTest, FlushWithNothingDirtyIssuesNoGlCall) {
    ASSERT_EQ(GR_D3D_GetDirty(), 0u);
    EXPECT_EQ(CallsOfFlush(), 0u);
    // Setting the values already applied goes nowhere.
    RenderStateManager::SetRenderState(eRenderState_SrcBlend, RenderStateManager::GetRenderState(eRenderState_SrcBlend));
    RenderStateManager::SetSamplerState(0, eSamplerState_MagFilter,
                                        RenderStateManager::GetSamplerState(0, eSamplerState_MagFilter));
    EXPECT_EQ(CallsOfFlush(), 0u);
    // A change taken back before the flush leaves nothing either.
    const uint32_t applied = RenderStateManager::GetRenderState(eRenderState_DestBlend);
    RenderStateManager::SetRenderState(eRenderState_DestBlend, eBlend_One);
    RenderStateManager::SetRenderState(eRenderState_DestBlend, applied);
    // Two writes took place, yet nothing is pending: dirtiness has to follow from comparing with
    // the applied value, not from the mere fact of a write.
    EXPECT_EQ(RenderStateManager::AnyDirty(), 0u);
    EXPECT_EQ(CallsOfFlush(), 0u);
    EXPECT_EQ(GR_D3D_GetDirty(), 0u);
}

TEST_F(StateCacheTest, FlushRebuildsOnlyTheDirtyParts) {
    // Without a texture noted on stage 0 its sampler would not be built, and the sampler case
    // below would cost no GL calls.
    GR_D3D_NoteTextureBound(0, true);
    FlushAll();
    // Forces a full rebuild to get a baseline count for the single-part flushes.
    GR_D3D_MarkDirty(GR_DIRTY_ALL_STATES | GR_DIRTY_CONSTANTS);
    const uint64_t everything = CallsOfFlush();
    ASSERT_GT(everything, 0u);
    // Each value has to differ from the one applied at that moment; an equal one would be dropped
    // before the flush and fail the check for more than zero calls.
    struct Case {
        const char* what;
        int id;  // render state, or -1 for the sampler of stage 0
        uint32_t value;
    } cases[] = {
        {"blend", eRenderState_SrcBlend, eBlend_One},
        {"depth", eRenderState_ZFunc, 8},
        {"raster", eRenderState_CullMode, 1},
        {"pixel material", eRenderState_AlphaRef, 9},
        {"sampler", -1, 0},
    };
    for (const Case& c : cases) {
        if (c.id >= 0)
            RenderStateManager::SetRenderState(c.id, c.value);
        else
            RenderStateManager::SetSamplerState(0, eSamplerState_AddressU, c.value);
        const uint64_t one = CallsOfFlush();
        EXPECT_GT(one, 0u) << c.what;
        // The limit is relative, so the test does not depend on exact GL call counts. If a full
        // rebuild cost 30 calls, one part could cost at most 14.
        EXPECT_LT(one * 2, everything) << c.what;
        EXPECT_EQ(GR_D3D_GetDirty(), 0u) << c.what;
        // A second flush costs nothing, which shows that the first one cleared the dirty bit as
        // well as building the part.
        EXPECT_EQ(CallsOfFlush(), 0u) << c.what;
    }
}

TEST_F(StateCacheTest, SamplerOfAnEmptyStageWaitsForATexture) {
    ASSERT_FALSE(GR_D3D_IsTextureBound(3));
    RenderStateManager::SetSamplerState(3, eSamplerState_AddressU, 0);
    RenderStateManager::SetSamplerState(3, eSamplerState_MaxAniso, 4);
    // Apply and flush are called separately here so that the dirty mask can be read between them;
    // FlushAll would already have cleared it.
    RenderStateManager::Apply();
    // The two values have reached the block, but stage 3 is empty, so no sampler bit is raised and
    // the flush below has nothing to do.
    EXPECT_EQ(GR_D3D_GetDirty(), 0u);
    const uint64_t before = Gpu_CallCount();
    GR_D3D_FlushStates(true);
    EXPECT_EQ(Gpu_CallCount(), before);

    // The texture arrives: the stage's sampler is built at the next flush.
    GR_D3D_NoteTextureBound(3, true);
    // Sampler bits are consecutive, one per stage, so stage 3 is the first sampler bit shifted
    // left by three.
    EXPECT_EQ(GR_D3D_GetDirty(), GR_DIRTY_SAMPLER0 << 3);
    EXPECT_GT(CallsOfFlush(), 0u);
    // Binding while a texture is there already changes nothing.
    GR_D3D_NoteTextureBound(3, true);
    EXPECT_EQ(GR_D3D_GetDirty(), 0u);
    // With a texture bound, a sampler change dirties its stage alone.
    RenderStateManager::SetSamplerState(3, eSamplerState_MipBias, FloatBits(0.5f));
    RenderStateManager::Apply();
    EXPECT_EQ(GR_D3D_GetDirty(), GR_DIRTY_SAMPLER0 << 3);
    // Mipmapping is read by textures, not by the sampler.
    GR_D3D_FlushStates(true);
    // The flush just before clears the mip bias change, so any bit seen after this call could come
    // only from MipEnable.
    GR_D3D_SetSamplerState(3, eSamplerState_MipEnable, 0);
    EXPECT_EQ(GR_D3D_GetDirty(), 0u);
    GR_D3D_NoteTextureBound(3, false);
}

TEST_F(StateCacheTest, DrawWithAUserShaderLeavesTheBuiltInConstantsDirty) {
    GR_D3D_MarkDirty(GR_DIRTY_ALL_STATES | GR_DIRTY_CONSTANTS);
    // False stands for a draw with a user shader: the state parts are built, but the constants of
    // the built-in shaders are neither uploaded nor marked as done.
    GR_D3D_FlushStates(false);
    EXPECT_EQ(GR_D3D_GetDirty(), GR_DIRTY_CONSTANTS);
    // A second user-shader draw has nothing to rebuild.
    const uint64_t before = Gpu_CallCount();
    GR_D3D_FlushStates(false);
    EXPECT_EQ(Gpu_CallCount(), before);
    EXPECT_EQ(GR_D3D_GetDirty(), GR_DIRTY_CONSTANTS);
    // The next built-in draw uploads them.
    GR_D3D_FlushStates(true);
    // The flush in between added no calls, so the earlier reading still serves as the baseline for
    // this one.
    EXPECT_GT(Gpu_CallCount(), before);
    EXPECT_EQ(GR_D3D_GetDirty(), 0u);
}

TEST_F(StateCacheTest, ResetSaveAndRestoreKeepBlockMirrorsAndDirtyBits) {
    GR_D3D_ResetStates();
    // This is a reference to the live block, not a snapshot, so the last check of the test reads
    // the restored cull mode through it.
    const GR_StateBlock& b = GR_D3D_GetStateBlock();
    EXPECT_EQ(b.srcBlend, 2u);
    EXPECT_EQ(b.srcBlendAlpha, 2u);
    EXPECT_EQ(b.destBlend, 1u);
    EXPECT_EQ(b.destBlendAlpha, 1u);
    EXPECT_EQ(b.blendEnable, 0);
    EXPECT_EQ(b.depthEnable, 1);
    EXPECT_EQ(b.lighting, 1);
    EXPECT_EQ(b.fillMode, 3u);
    // Masked, because the reset may also raise bits outside the state parts. The check after the
    // restore is exact instead.
    EXPECT_EQ(GR_D3D_GetDirty() & GR_DIRTY_ALL_STATES, GR_DIRTY_ALL_STATES);
    EXPECT_TRUE(GR_D3D_GetDepthTestMirror());
    EXPECT_TRUE(GR_D3D_GetLightingMirror());
    GR_D3D_FlushStates(true);

    GR_D3D_SetRenderState(eRenderState_FogEnable, 1);
    GR_D3D_SetRenderState(eRenderState_CullMode, 2);
    // Fog and cull mode were changed before the save, while depth test and lighting still have
    // their reset values. All four are flipped afterwards, so the restore has to bring back
    // untouched states as well as changed ones.
    GR_D3D_SaveStates();
    GR_D3D_SetRenderState(eRenderState_FogEnable, 0);
    GR_D3D_SetRenderState(eRenderState_CullMode, 1);
    GR_D3D_SetRenderState(eRenderState_ZEnable, 0);
    GR_D3D_SetRenderState(eRenderState_Lighting, 0);
    EXPECT_FALSE(GR_D3D_GetFogMirror());
    EXPECT_EQ(GR_D3D_GetCullModeMirror(), 1u);
    EXPECT_FALSE(GR_D3D_GetDepthTestMirror());
    EXPECT_FALSE(GR_D3D_GetLightingMirror());
    // Clears the bits raised by the four changes, so the mask checked next comes from the restore
    // alone.
    GR_D3D_FlushStates(true);
    GR_D3D_RestoreStates();
    // A restore marks every state part for rebuilding, whether or not its value changed, but
    // leaves the constants bit alone.
    EXPECT_EQ(GR_D3D_GetDirty(), GR_DIRTY_ALL_STATES);
    EXPECT_TRUE(GR_D3D_GetFogMirror());
    EXPECT_EQ(GR_D3D_GetCullModeMirror(), 2u);
    EXPECT_TRUE(GR_D3D_GetDepthTestMirror());
    EXPECT_TRUE(GR_D3D_GetLightingMirror());
    EXPECT_EQ(b.cullMode, 2u);
}

// ---- what the built state does ----

// Source (1, 0, 0, 0.6) drawn over a blue, opaque target.
TEST_F(StateCacheTest, BlendCodesOutsideTheTableActAsZeroAndColourCodesTurnToAlpha) {
    // Expected bytes are source x factor + target x factor, worked out separately for colour and
    // alpha. In the normal mode red is 1 x 0.6 = 153, blue 1 x 0.4 = 102, and alpha 0.6 x 0.6 + 1
    // x 0.4 = 0.76, or 194. With source colour as the alpha factor, alpha is 0.6 x 0.6 = 0.36, or
    // 92.
    struct Case {
        uint32_t enable, src, dest, srcAlpha, destAlpha;
        Rgba expected;
    } cases[] = {
        {1, 12, 2, 2, 1, {0, 0, 255, 153}},     // 12 is zero
        {1, 2, 13, 13, 2, {255, 0, 0, 255}},    // 13 is zero, as a colour and as an alpha factor
        {1, 2, 0, 99, 2, {255, 0, 0, 255}},     // so is anything else outside the table
        {1, 2, 1, 3, 1, {255, 0, 0, 92}},       // source colour as alpha factor: source alpha
        {1, 2, 1, 9, 10, {255, 0, 0, 153}},     // destination colour / its inverse: destination alpha / inverse
        {1, 5, 6, 5, 6, {153, 0, 102, 194}},    // the normal mode
        {0, 12, 12, 12, 12, {255, 0, 0, 153}},  // blending off writes the source
    };
    GRTexture* rt = Target(4, 4, false);
    ASSERT_NE(rt, nullptr);
    Gpu_UseProgram(ColourProgram());
    for (const Case& c : cases) {
        // Each case blends over the target, so the blue has to be laid down again or it would mix
        // with the previous result.
        Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 1, 1, 1.0f, 0);
        RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, c.enable);
        RenderStateManager::SetRenderState(eRenderState_SrcBlend, c.src);
        RenderStateManager::SetRenderState(eRenderState_DestBlend, c.dest);
        RenderStateManager::SetRenderState(eRenderState_SrcBlendAlpha, c.srcAlpha);
        RenderStateManager::SetRenderState(eRenderState_DestBlendAlpha, c.destAlpha);
        FlushAll();
        Draw(Quad(-1, -1, 1, 1, 0.5f, 1, 0, 0, 0.6f));
        const Rgba got = PixelAt(GR_Texture_GetGpuTarget(rt), 1, 1);
        // One step of tolerance covers rounding to 8 bits: 0.36 x 255 is 91.8.
        EXPECT_NEAR(got.r, c.expected.r, 1) << c.src << "/" << c.dest << "/" << c.srcAlpha << "/" << c.destAlpha;
        EXPECT_NEAR(got.g, c.expected.g, 1) << c.src << "/" << c.dest;
        EXPECT_NEAR(got.b, c.expected.b, 1) << c.src << "/" << c.dest << "/" << c.srcAlpha << "/" << c.destAlpha;
        EXPECT_NEAR(got.a, c.expected.a, 1) << c.src << "/" << c.dest << "/" << c.srcAlpha << "/" << c.destAlpha;
    }
}

TEST_F(StateCacheTest, AnyNonZeroAddressingClamps) {
    // A 2 x 2 texture: top row red, bottom row green; left column of the
    // second texture red, right column blue.
    GRTexture* rows = Target(2, 2, false);
    // Made without Target, which would redirect the drawing: rows has to stay current until its
    // two colours are drawn.
    GRTexture* columns = gpu_test::MakeTarget(2, 2, false);
    ASSERT_TRUE(rows && columns);
    m_targets.push_back(columns);
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    FlushAll();
    Gpu_UseProgram(ColourProgram());
    Gpu_Clear(GPU_CLEAR_COLOUR, 0, 1, 0, 1, 1.0f, 0);
    Draw(Quad(-1, 0, 1, 1, 0.5f, 1, 0, 0, 1));
    UseTarget(columns);
    Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 1, 1, 1.0f, 0);
    Draw(Quad(-1, -1, 0, 1, 0.5f, 1, 0, 0, 1));

    const uint32_t sampling = SampleProgram();
    ASSERT_NE(sampling, 0u);
    // A third target receives the result, so neither texture is sampled while it is being drawn
    // to.
    GRTexture* out = Target(2, 2, false);
    ASSERT_NE(out, nullptr);
    Gpu_UseProgram(sampling);
    // The stage has to count as bound before the flushes below, or the addressing changes would
    // never reach a GL sampler.
    GR_D3D_NoteTextureBound(0, true);
    for (int kind : {eSamplerState_MagFilter, eSamplerState_MinFilter, eSamplerState_MipFilter})
        RenderStateManager::SetSamplerState(0, kind, 0);

    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    // A coordinate of 1.25 wraps to 0.25, the centre of the first texel of two, which is red in
    // both textures. Clamped, it stays at the far edge and gives the second texel, green in rows
    // and blue in columns. Only address code 0 wraps.
    struct Case {
        uint32_t address;
        Rgba vertical, horizontal;  // v = 1.25 on the rows, u = 1.25 on the columns
    } cases[] = {{0, red, red}, {1, green, blue}, {2, green, blue}, {3, green, blue}, {0xFFFFFFFFu, green, blue}};
    for (const Case& c : cases) {
        RenderStateManager::SetSamplerState(0, eSamplerState_AddressU, c.address);
        RenderStateManager::SetSamplerState(0, eSamplerState_AddressV, c.address);
        FlushAll();
        Gpu_BindTexture(0, GR_Texture_GetGpuTarget(rows)->colour);
        // The sampling program takes the quad's first two colour values as u and v. They are the
        // same at all corners, so the whole quad samples a single point.
        Draw(Quad(-1, -1, 1, 1, 0.5f, 0.25f, 1.25f, 0, 0));
        EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(out), 0, 0), c.vertical) << "addressing " << c.address;
        Gpu_BindTexture(0, GR_Texture_GetGpuTarget(columns)->colour);
        Draw(Quad(-1, -1, 1, 1, 0.5f, 1.25f, 0.25f, 0, 0));
        EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(out), 0, 0), c.horizontal) << "addressing " << c.address;
    }
    GR_D3D_NoteTextureBound(0, false);
    Gpu_UseProgram(0);
}

TEST_F(StateCacheTest, DepthTestOffWritesNoDepthEvenWithDepthWriteOn) {
    GRTexture* rt = Target(8, 8, true);
    ASSERT_NE(rt, nullptr);
    Gpu_UseProgram(ColourProgram());
    float depth = 0;
    // The colour tells apart two ways of leaving depth at 1.0: the quad was drawn without writing
    // depth, or it was rejected. With func 5 the test 0.25 > 1.0 fails and the pixel stays black.
    struct Case {
        uint32_t test, write, func;
        float z;
        float expectedDepth;
        Rgba expectedColour;
    } cases[] = {
        {0, 1, 8, 0.25f, 1.0f, {255, 255, 255, 255}},  // drawn, no depth written
        {1, 1, 8, 0.25f, 0.25f, {255, 255, 255, 255}},
        {1, 0, 8, 0.25f, 1.0f, {255, 255, 255, 255}},  // depth write off
        {1, 1, 5, 0.25f, 1.0f, {0, 0, 0, 255}},        // greater fails against 1.0
        {1, 1, 0, 0.25f, 0.25f, {255, 255, 255, 255}}, // unknown comparison: always
    };
    for (const Case& c : cases) {
        Gpu_Clear(GPU_CLEAR_COLOUR | GPU_CLEAR_DEPTH, 0, 0, 0, 1, 1.0f, 0);
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_ZEnable, c.test);
        RenderStateManager::SetRenderState(eRenderState_ZWriteEnable, c.write);
        RenderStateManager::SetRenderState(eRenderState_ZFunc, c.func);
        FlushAll();
        Draw(Quad(-1, -1, 1, 1, c.z, 1, 1, 1, 1));
        ASSERT_TRUE(Gpu_ReadDepth(GR_Texture_GetGpuTarget(rt), 3, 3, 1, 1, &depth));
        EXPECT_NEAR(depth, c.expectedDepth, 1e-5f) << c.test << "/" << c.write << "/" << c.func;
        EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(rt), 3, 3), c.expectedColour) << c.test << "/" << c.write << "/" << c.func;
    }
}

TEST_F(StateCacheTest, OldFormatDepthTestAlsoTurnsDepthWriteOn) {
    GRTexture* rt = Target(8, 8, true);
    ASSERT_NE(rt, nullptr);
    Gpu_UseProgram(ColourProgram());
    for (bool layerMode : {false, true}) {
        g_GameDataFile.layerMode = layerMode;
        // Both rounds start from depth write and depth test off, already flushed, so turning the
        // test on below is a real change and the only possible cause of depth write coming on.
        RenderStateManager::SetRenderState(eRenderState_ZWriteEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
        FlushAll();
        RenderStateManager::SetRenderState(eRenderState_ZFunc, 8);
        RenderStateManager::SetRenderState(eRenderState_ZEnable, 1);
        FlushAll();
        EXPECT_EQ(GR_D3D_GetStateBlock().depthWrite, layerMode ? 0 : 1) << layerMode;
        // The first round leaves 0.5 in the buffer and the second expects 1.0, so this clear has
        // to work even though depth write is off in the second round.
        Gpu_Clear(GPU_CLEAR_DEPTH, 0, 0, 0, 1, 1.0f, 0);
        Draw(Quad(-1, -1, 1, 1, 0.5f, 1, 1, 1, 1));
        float depth = 0;
        ASSERT_TRUE(Gpu_ReadDepth(GR_Texture_GetGpuTarget(rt), 4, 4, 1, 1, &depth));
        EXPECT_NEAR(depth, layerMode ? 1.0f : 0.5f, 1e-5f) << layerMode;
        // Turning the test off in the old format turns writes off with it.
        RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
        FlushAll();
        EXPECT_EQ(GR_D3D_GetStateBlock().depthWrite, 0) << layerMode;
    }
}

TEST_F(StateCacheTest, StencilUsesTheLowByteOfReferenceAndMasks) {
    GRTexture* rt = Target(4, 4, true);
    ASSERT_NE(rt, nullptr);
    Gpu_UseProgram(ColourProgram());
    // Only the low byte counts: reference 0x137 becomes 0x37 and mask 0xFFFFFF0F becomes 0x0F, so
    // replacing the cleared 0 stores 0x37 & 0x0F = 0x07.
    struct Case {
        uint32_t func, passOp, ref, writeMask;
        uint8_t expected;
    } cases[] = {
        {8, 3, 0x37, 0xFFFFFFFFu, 0x37},
        {8, 3, 0x137, 0xFFFFFF0Fu, 0x07},
        {8, 4, 0, 0xFFFFFFFFu, 0x01},   // increment
        {1, 3, 0x37, 0xFFFFFFFFu, 0x00},  // never passes
        {8, 0, 0x37, 0xFFFFFFFFu, 0x00},  // unknown operation: keep
    };
    for (const Case& c : cases) {
        Gpu_Clear(GPU_CLEAR_STENCIL | GPU_CLEAR_DEPTH, 0, 0, 0, 1, 1.0f, 0);
        // With the depth test off no fragment can fail on depth, so the pass operation alone
        // decides what is stored once the stencil test passes.
        RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_StencilEnable, 1);
        RenderStateManager::SetRenderState(eRenderState_StencilFunc, c.func);
        RenderStateManager::SetRenderState(eRenderState_StencilPass, c.passOp);
        RenderStateManager::SetRenderState(eRenderState_StencilRef, c.ref);
        RenderStateManager::SetRenderState(eRenderState_StencilWriteMask, c.writeMask);
        FlushAll();
        Draw(Quad(-1, -1, 1, 1, 0.5f, 1, 1, 1, 1));
        // 0xEE is not among the expected values, so a read that left the variable untouched would
        // show up.
        uint8_t stencil = 0xEE;
        ASSERT_TRUE(Gpu_ReadStencil(GR_Texture_GetGpuTarget(rt), 1, 1, 1, 1, &stencil));
        EXPECT_EQ(stencil, c.expected) << c.func << "/" << c.passOp << "/" << c.ref;
    }
}

// A target's depth-stencil buffer is made by the first draw that tests depth
// or stencil: clears of depth and of stencil made before it, alone or one
// after the other, are what that draw tests against, and untested draws in
// between write neither.
TEST_F(StateCacheTest, ClearsBeforeTheFirstTestedDrawAreWhatItTestsAgainst) {
    constexpr Rgba kDrawn{255, 255, 255, 255}, kKept{0, 0, 0, 255};
    // The tested quad lies at 0.5. Against a cleared 0.75 it passes and stores 0.5; against 0.25
    // it fails and 0.25 stays. Reference 4 against a cleared 5 fails the stencil test, so depth
    // stays at 0.75 too. In the last case depth is neither cleared nor tested and has to read 0.0.
    struct Case {
        const char* name;
        bool clearDepth, clearStencil, untestedDraw;
        float depth;
        int stencil;
        uint32_t zEnable, zFunc, stencilEnable, stencilRef;
        Rgba expectedColour;
        float expectedDepth;
        uint8_t expectedStencil;
    } cases[] = {
        {"less than the cleared depth", true, false, false, 0.75f, 0, 1, 2, 0, 0, kDrawn, 0.5f, 0},
        {"not less than the cleared depth", true, false, false, 0.25f, 0, 1, 2, 0, 0, kKept, 0.25f, 0},
        {"untested draw first writes no depth", true, false, true, 0.75f, 0, 1, 2, 0, 0, kDrawn, 0.5f, 0},
        {"stencil then depth cleared apart", true, true, false, 0.75f, 5, 1, 2, 1, 5, kDrawn, 0.5f, 5},
        {"stencil reference not the cleared one", true, true, false, 0.75f, 5, 1, 2, 1, 4, kKept, 0.75f, 5},
        {"stencil alone, depth as made", false, true, false, 0.0f, 7, 0, 8, 1, 7, kDrawn, 0.0f, 7},
    };
    Gpu_UseProgram(ColourProgram());
    for (const Case& c : cases) {
        // A fresh target is needed each round, because the depth-stencil buffer is made only once
        // per target and later draws would miss the case under test.
        GRTexture* rt = Target(8, 8, true);
        ASSERT_NE(rt, nullptr);
        Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 0, 1, 1.0f, 0);
        // The flag selects what is cleared, so the 1.0 passed here must not become the depth, just
        // as the stencil 0 of the depth clear below must not replace this value.
        if (c.clearStencil) Gpu_Clear(GPU_CLEAR_STENCIL, 0, 0, 0, 1, 1.0f, c.stencil);
        if (c.clearDepth) Gpu_Clear(GPU_CLEAR_DEPTH, 0, 0, 0, 1, c.depth, 0);
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
        if (c.untestedDraw) {
            RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
            RenderStateManager::SetRenderState(eRenderState_ZWriteEnable, 1);
            // With colour writes off this quad leaves the pixel black, so white can come only from
            // the tested draw. The mask goes back to 15 afterwards for the same reason.
            RenderStateManager::SetRenderState(eRenderState_ColorWriteEnable, 0);
            FlushAll();
            Draw(Quad(-1, -1, 1, 1, 0.9f, 1, 1, 1, 1));
            RenderStateManager::SetRenderState(eRenderState_ColorWriteEnable, 15);
        }
        RenderStateManager::SetRenderState(eRenderState_ZEnable, c.zEnable);
        RenderStateManager::SetRenderState(eRenderState_ZWriteEnable, 1);
        RenderStateManager::SetRenderState(eRenderState_ZFunc, c.zFunc);
        RenderStateManager::SetRenderState(eRenderState_StencilEnable, c.stencilEnable);
        RenderStateManager::SetRenderState(eRenderState_StencilFunc, 3);  // equal
        RenderStateManager::SetRenderState(eRenderState_StencilPass, 1);  // keep
        RenderStateManager::SetRenderState(eRenderState_StencilRef, c.stencilRef);
        FlushAll();
        Draw(Quad(-1, -1, 1, 1, 0.5f, 1, 1, 1, 1));
        EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(rt), 3, 3), c.expectedColour) << c.name;
        float depth = -1.0f;
        uint8_t stencil = 0xEE;
        ASSERT_TRUE(Gpu_ReadDepth(GR_Texture_GetGpuTarget(rt), 3, 3, 1, 1, &depth)) << c.name;
        ASSERT_TRUE(Gpu_ReadStencil(GR_Texture_GetGpuTarget(rt), 3, 3, 1, 1, &stencil)) << c.name;
        EXPECT_NEAR(depth, c.expectedDepth, 1e-5f) << c.name;
        EXPECT_EQ(stencil, c.expectedStencil) << c.name;
        // Stencil testing left on would turn the next round's untested draw into a tested one, and
        // the buffer would be made too early.
        RenderStateManager::SetRenderState(eRenderState_StencilEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
        FlushAll();
    }
}

// Left: a triangle drawn clockwise on screen; right: counter-clockwise.
TEST_F(StateCacheTest, CullModesRemoveClockwiseOrCounterClockwiseFacesAndFillModesOutline) {
    GRTexture* rt = Target(32, 16, false);
    ASSERT_NE(rt, nullptr);
    Gpu_UseProgram(ColourProgram());
    // The triangles mirror each other across the middle of the target and fill the upper outer
    // part of each half. Strictly, each covers the area next to its first corner, 16 pixels wide
    // and 16 high, cut off by the diagonal.
    const std::vector<Vertex> tris = {
        {-1, 1, 0.5f, 1, 1, 1, 1},  {0, 1, 0.5f, 1, 1, 1, 1},  {-1, -1, 0.5f, 1, 1, 1, 1},  // clockwise
        {0, 1, 0.5f, 1, 1, 1, 1},   {0, -1, 0.5f, 1, 1, 1, 1}, {1, 1, 0.5f, 1, 1, 1, 1},    // counter-clockwise
    };
    const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
    // Cull 1 removes the clockwise triangle on the left and cull 2 the other one, while a code
    // outside the table, here 7, culls nothing.
    struct Case {
        uint32_t cull, fill;
        Rgba left, right;
    } cases[] = {
        {0, 3, white, white}, {1, 3, black, white}, {2, 3, white, black}, {7, 3, white, white},
        {0, 2, black, black}, {0, 1, black, black},  // outlines leave the inside empty
    };
    for (const Case& c : cases) {
        Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 0, 1, 1.0f, 0);
        RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_CullMode, c.cull);
        RenderStateManager::SetRenderState(eRenderState_FillMode, c.fill);
        FlushAll();
        Draw(tris);
        // Pixel 3, 3 is well inside the left triangle: 3.5 / 16 is about 0.22 along each side, and
        // the sum of 0.44 is below the 1 of the diagonal. It is also clear of the edges, so an
        // outline does not touch it. Pixel 19, 3 is the same spot in the right half.
        EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(rt), 3, 3), c.left) << "cull " << c.cull << " fill " << c.fill;
        EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(rt), 19, 3), c.right) << "cull " << c.cull << " fill " << c.fill;
    }
}

// The uniform buffers of the built-in shaders at their binding points, in
// the byte layout the shaders declare (the fog colour as three scalars at
// byte 4 of the pixel material).
TEST_F(StateCacheTest, BuiltInUniformBuffersCarryTransformsAndMaterials) {
    std::string log;
    // The program declares the blocks itself and writes their values out as colour, so one pixel
    // shows what was uploaded. The fog range is scaled by 10 to give a readable byte, and the fog
    // colour is three scalars because std140 would move a vec3 to byte 16.
    const uint32_t program = Gpu_CreateProgram(
        "#version 450 core\n"
        "layout(std140, row_major, binding = 0) uniform ModelViewProjectionConstantBuffer {\n"
        "  mat4 worldmat; mat4 worldviewmat; mat4 worldviewprojmat; } mvp;\n"
        "layout(std140, binding = 1) uniform VertexMaterial {\n"
        "  uint lightingenable; uint fogenable; float fogstart; float rcpfogrange; } vm;\n"
        "layout(location = 0) in vec3 pos;\n"
        "out float range;\n"
        "void main() { range = vm.rcpfogrange; gl_Position = vec4(pos, 1.0) * mvp.worldviewprojmat; }\n",
        "#version 450 core\n"
        "layout(std140, binding = 8) uniform PixelMaterial {\n"
        "  uint fogenable; float fogcol_r, fogcol_g, fogcol_b; uint alphatestenable; float alpharef; } pm;\n"
        "in float range;\n"
        "out vec4 frag;\n"
        "void main() { frag = vec4(pm.fogcol_r, pm.fogcol_g, range * 10.0, pm.alpharef); }\n",
        &log);
    ASSERT_NE(program, 0u) << log;
    GRTexture* rt = Target(32, 16, false);
    ASSERT_NE(rt, nullptr);
    Gpu_UseProgram(program);
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Vectors are rows multiplied from the left, so the translation sits in the last row, and the
    // 1 there moves x from -1..0 to 0..1. Transposed on upload, it would not shift the quad.
    static const float shiftRight[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    GR_SetMatrices(shiftRight, identity, identity);
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    // The low byte is red: 0x3366CC has to come out as red 0xCC and green 0x66. Blending is off,
    // so the alpha reference 51 reaches the target unchanged as 51 / 255.
    RenderStateManager::SetRenderState(eRenderState_FogColor, 0x3366CC);
    RenderStateManager::SetRenderState(eRenderState_AlphaRef, 51);
    RenderStateManager::SetRenderState(eRenderState_FogStart, FloatBits(10.0f));
    RenderStateManager::SetRenderState(eRenderState_FogEnd, FloatBits(30.0f));
    FlushAll();
    Gpu_Clear(GPU_CLEAR_COLOUR, 0, 0, 0, 0, 1.0f, 0);
    Draw(Quad(-1, -1, 0, 1, 0.5f, 1, 1, 1, 1));  // the left half, moved right by the world matrix
    const Rgba right = PixelAt(GR_Texture_GetGpuTarget(rt), 24, 8);
    EXPECT_EQ(right.r, 0xCC);
    EXPECT_EQ(right.g, 0x66);
    EXPECT_NEAR(right.b, 128, 1);  // 1 / (30 - 10) x 10
    EXPECT_EQ(right.a, 51);
    // The left half keeps the cleared value, which shows that the quad was moved and not just
    // stretched.
    EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(rt), 8, 8), (Rgba{0, 0, 0, 0}));

    // Without a fog range the reciprocal is 1.
    RenderStateManager::SetRenderState(eRenderState_FogEnd, FloatBits(10.0f));
    FlushAll();
    Draw(Quad(-1, -1, 0, 1, 0.5f, 1, 1, 1, 1));
    EXPECT_EQ(PixelAt(GR_Texture_GetGpuTarget(rt), 24, 8).b, 255);
    // GL puts off deleting a program that is still in use, so it is released first.
    Gpu_UseProgram(0);
    Gpu_DeleteProgram(program);
    // The matrices are global and TearDown makes no matrix call of its own, so the shift is taken
    // back here.
    GR_SetMatrices(identity, identity, identity);
}

}  // namespace

}  // namespace StateManagerM_test
