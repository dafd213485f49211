// The vertex batcher on the offscreen device: exact pixels of clears and
// textured quads, what merges into one draw and what does not, fans turned
// into lists, the CPU memory and the ring of GPU buffers, and the built-in
// programs' alpha test, fog and lighting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/device/GR_Texture.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "platform/GpuDraw.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"

namespace VertexBuilder_test {

using namespace gpu_test;

namespace {

struct V16 {
    float x, y, z;
    uint32_t colour;
};
struct V24 {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct V36 {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(V16) == 16 && sizeof(V24) == 24 && sizeof(V36) == 36);

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

Rgba FromAbgr(uint32_t c) {
    return Rgba{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

// Draws into a W x H target with a pixel projection: x right, y down, row 0 at the top.
class BatchTest : public GpuTest {
protected:
    static constexpr int W = 64, H = 48;
    static constexpr uint32_t kClear = 0xFF302010;  // r 0x10, g 0x20, b 0x30

    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        target = MakeTarget(W, H, false);
        ASSERT_NE(target, nullptr);
        RenderStateManager::Reset();  // tests before this one left their states
        GR_ResetStates();
        RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_Lighting, 0);
        GR_SetTextureInterpolation(false);
        BindTarget(target);
        GR_D3D_SetViewport(0, 0, W, H);
        const float ortho[16] = {2.0f / W, 0, 0, 0, 0, -2.0f / H, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        GR_SetMatrices(kIdentity, kIdentity, ortho);
        GR_Clear(kClear, 1.0f, GR_CLEAR_COLOUR);
        // Room for a few thousand vertices, so that small batches merge.
        VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 4096);
        VertexBuilder_ReturnVerts(4096);
        VertexBuilder_Flush();
    }
    void TearDown() override {
        VertexBuilder_Flush();
        for (GRTexture* t : textures) GR_Texture_Free(t);
        if (target) FreeTarget(target);
    }

    // A texture of the pixels (RGBA8, rows top-down).
    GRTexture* MakeTexture(int w, int h, const std::vector<Rgba>& pixels) {
        GRTexture* t = GR_Texture_Create(w, h, 0, 0, eSurface_RGBA8);
        EXPECT_TRUE(Graphics::CopySurface(t, w, h, pixels.data(), w * h * 4, eSurface_RGBA8));
        textures.push_back(t);
        return t;
    }

    // A rectangle as a triangle list of 6 vertices.
    void Quad16(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f) {
        auto* v = static_cast<V16*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 6));
        ASSERT_NE(v, nullptr);
        v[0] = {x0, y0, z, colour};
        v[1] = {x1, y0, z, colour};
        v[2] = {x0, y1, z, colour};
        v[3] = {x1, y0, z, colour};
        v[4] = {x1, y1, z, colour};
        v[5] = {x0, y1, z, colour};
    }
    void Quad24(GRTexture* t, float x0, float y0, float x1, float y1, uint32_t colour = 0xFFFFFFFF) {
        auto* v = static_cast<V24*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, t, 24, 6));
        ASSERT_NE(v, nullptr);
        v[0] = {0, 0, colour, x0, y0, 0.5f};
        v[1] = {1, 0, colour, x1, y0, 0.5f};
        v[2] = {0, 1, colour, x0, y1, 0.5f};
        v[3] = {1, 0, colour, x1, y0, 0.5f};
        v[4] = {1, 1, colour, x1, y1, 0.5f};
        v[5] = {0, 1, colour, x0, y1, 0.5f};
    }
    Rgba At(int x, int y) {
        VertexBuilder_Flush();
        std::vector<Rgba> p = ReadTexture(target, x, y, 1, 1);
        return p.empty() ? Rgba{0, 0, 0, 0} : p[0];
    }

    GRTexture* target = nullptr;
    std::vector<GRTexture*> textures;
};

TEST_F(BatchTest, ClearFillsTheTargetWithTheExactColour) {
    GR_Clear(0x80C04020, 1.0f, GR_CLEAR_COLOUR);
    std::vector<Rgba> all = ReadTexture(target, 0, 0, W, H);
    ASSERT_EQ(all.size(), size_t(W * H));
    for (const Rgba& p : all) ASSERT_EQ(p, (Rgba{0x20, 0x40, 0xC0, 0x80}));
}

// A 4 x 4 texture with distinct pixels drawn 1:1 at an integer position comes
// back exactly, at exactly that place (a y flip or a half-pixel error shows).
TEST_F(BatchTest, TexturedQuadAtAnIntegerPositionReadsBackTheSourcePixels) {
    std::vector<Rgba> src(16);
    for (int i = 0; i < 16; ++i) src[i] = Rgba{uint8_t(i * 16 + 5), uint8_t(250 - i * 13), uint8_t(i * 7), 255};
    GRTexture* t = MakeTexture(4, 4, src);
    Quad24(t, 10, 20, 14, 24);
    VertexBuilder_Flush();
    std::vector<Rgba> got = ReadTexture(target, 10, 20, 4, 4);
    ASSERT_EQ(got.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], src[i]) << "pixel " << i % 4 << ", " << i / 4;
    // Nothing outside the rectangle.
    for (auto [x, y] : {std::pair{9, 20}, {14, 20}, {10, 19}, {10, 24}, {14, 24}})
        EXPECT_EQ(At(x, y), FromAbgr(kClear)) << x << ", " << y;
}

TEST_F(BatchTest, QuadsOfOneTextureMakeOneDrawAndABlendChangeSplitsThem) {
    GRTexture* t = MakeTexture(1, 1, {Rgba{200, 100, 50, 255}});
    struct Case {
        bool blendChange;
        int draws;
    };
    for (Case c : {Case{false, 1}, Case{true, 2}}) {
        GR_SetBlendMode(eBlendMode_Normal);
        VertexBuilder_Flush();
        GR_Clear(0xFF000000 | 0x102030, 1.0f, GR_CLEAR_COLOUR);
        const VertexBuilderStats before = VertexBuilder_GetStats();
        const uint64_t gpuDraws = GpuDraw_DrawCount();
        Quad24(t, 0, 0, 8, 8);
        if (c.blendChange) GR_SetBlendMode(eBlendMode_Add);
        Quad24(t, 8, 0, 16, 8);
        VertexBuilder_Flush();
        EXPECT_EQ(VertexBuilder_GetStats().drawCalls - before.drawCalls, uint64_t(c.draws)) << c.blendChange;
        EXPECT_EQ(GpuDraw_DrawCount() - gpuDraws, uint64_t(c.draws)) << c.blendChange;
        // Both quads landed; the second one added to the background after the change.
        EXPECT_EQ(At(2, 2), (Rgba{200, 100, 50, 255}));
        EXPECT_EQ(At(10, 2), c.blendChange ? (Rgba{200 + 0x30, 100 + 0x20, 50 + 0x10, 255}) : (Rgba{200, 100, 50, 255}));
    }
    GR_SetBlendMode(eBlendMode_Normal);
}

// Fans are drawn as lists of 3(n - 2) vertices: (0, 1, 2), (0, 2, 3), ...
TEST_F(BatchTest, FansBecomeTriangleListsAroundTheFirstVertex) {
    // A square as a 4-vertex fan: both triangles share vertex 0 at the top left.
    // Drawn as a strip, (1, 2, 3) would leave the lower left half empty.
    const VertexBuilderStats before = VertexBuilder_GetStats();
    auto* v = static_cast<V16*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLEFAN, nullptr, 16, 4));
    ASSERT_NE(v, nullptr);
    v[0] = {0, 0, 0.5f, 0xFF0000FF};
    v[1] = {16, 0, 0.5f, 0xFF0000FF};
    v[2] = {16, 16, 0.5f, 0xFF0000FF};
    v[3] = {0, 16, 0.5f, 0xFF0000FF};
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().verticesThisFrame - before.verticesThisFrame, 6);
    std::vector<Rgba> square = ReadTexture(target, 0, 0, 16, 16);
    ASSERT_EQ(square.size(), 256u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(square[i], (Rgba{255, 0, 0, 255})) << i % 16 << ", " << i / 16;

    // A hexagon-like fan of 6 around a centre: 12 vertices, and the area of
    // every triangle is filled (its centroid is coloured).
    const float pts[6][2] = {{40, 24}, {40, 4}, {58, 14}, {58, 34}, {40, 44}, {22, 34}};
    const VertexBuilderStats mid = VertexBuilder_GetStats();
    v = static_cast<V16*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLEFAN, nullptr, 16, 6));
    for (int i = 0; i < 6; ++i) v[i] = {pts[i][0], pts[i][1], 0.5f, 0xFF00FF00};
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_GetStats().verticesThisFrame - mid.verticesThisFrame, 12);
    for (int i = 1; i <= 4; ++i) {
        const int cx = int((pts[0][0] + pts[i][0] + pts[i + 1][0]) / 3);
        const int cy = int((pts[0][1] + pts[i][1] + pts[i + 1][1]) / 3);
        EXPECT_EQ(At(cx, cy), (Rgba{0, 255, 0, 255})) << "triangle 0, " << i << ", " << i + 1;
    }
    // Outside the last edge (5 back to 1) nothing is drawn: the fan is not closed.
    EXPECT_EQ(At(26, 14), FromAbgr(kClear));
}

TEST_F(BatchTest, StripsAndFansNeverMergeButListsDo) {
    struct Case {
        int primitive;
        int perReservation;
        int draws;
    };
    for (Case c : {Case{PRIMITIVE_TRIANGLESTRIP, 4, 3}, Case{PRIMITIVE_LINESTRIP, 3, 3},
                   Case{PRIMITIVE_TRIANGLEFAN, 4, 3}, Case{PRIMITIVE_TRIANGLELIST, 3, 1},
                   Case{PRIMITIVE_LINELIST, 2, 1}, Case{PRIMITIVE_POINTLIST, 1, 1}}) {
        VertexBuilder_Flush();
        const uint64_t draws = VertexBuilder_GetStats().drawCalls;
        for (int r = 0; r < 3; ++r) {
            auto* v = static_cast<V16*>(VertexBuilder_AllocVerts(c.primitive, nullptr, 16, c.perReservation));
            ASSERT_NE(v, nullptr);
            for (int i = 0; i < c.perReservation; ++i) v[i] = {float(r * 8 + i), float(i * 3), 0.5f, 0xFFFFFFFF};
        }
        VertexBuilder_Flush();
        EXPECT_EQ(VertexBuilder_GetStats().drawCalls - draws, uint64_t(c.draws)) << "primitive " << c.primitive;
    }
}

// A reservation that does not fit flushes the batch; the memory then grows to
// hold the old count plus the new one, rounded up to a power of two.
TEST_F(BatchTest, AReservationThatDoesNotFitFlushesAndTheMemoryGrows) {
    VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 3);
    VertexBuilderStats s = VertexBuilder_GetStats();
    ASSERT_GT(s.capacity, 3);
    const int fill = s.capacity - s.pendingVertices;
    VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, fill);
    s = VertexBuilder_GetStats();
    ASSERT_EQ(s.pendingVertices, s.capacity);
    const int full = s.pendingVertices;
    const int bytes = s.cpuBytes;
    const uint64_t draws = s.drawCalls;
    ASSERT_LE(full + 9, 16384);

    VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 9);
    s = VertexBuilder_GetStats();
    EXPECT_EQ(s.drawCalls, draws + 1);  // the full batch went out first
    EXPECT_EQ(s.pendingVertices, 9);
    int expect = 1;
    while (expect < 16 * (full + 9)) expect <<= 1;
    EXPECT_EQ(s.cpuBytes, expect);
    EXPECT_GT(s.cpuBytes, bytes);
    EXPECT_EQ(s.capacity, s.cpuBytes / 16);

    // Above 16384 vertices together the old batch is not counted: the memory
    // only has to hold the new reservation.
    VertexBuilder_Flush();
    VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 16000);
    const int big = VertexBuilder_GetStats().cpuBytes;
    EXPECT_EQ(big, 262144);
    VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 1000);
    EXPECT_EQ(VertexBuilder_GetStats().cpuBytes, big);
    EXPECT_EQ(VertexBuilder_GetStats().pendingVertices, 1000);
    VertexBuilder_ReturnVerts(1000);
    EXPECT_EQ(VertexBuilder_GetStats().pendingVertices, 0);
}

// The capacity is counted in vertices of the current layout: after a switch
// to a longer stride the batch must not write past its memory.
TEST_F(BatchTest, SwitchingToALongerStrideKeepsTheBatchInsideItsMemory) {
    VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 1000);
    VertexBuilder_Flush();
    const int bytes = VertexBuilder_GetStats().cpuBytes;
    for (int i = 0; i < 3 * bytes / 36; ++i) {
        auto* v = static_cast<V36*>(VertexBuilder_AllocVerts(PRIMITIVE_POINTLIST, nullptr, 36, 1));
        ASSERT_NE(v, nullptr);
        *v = V36{1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0};
        const VertexBuilderStats s = VertexBuilder_GetStats();
        ASSERT_LE(int64_t(s.pendingVertices) * 36, s.cpuBytes) << "after " << i + 1;
        ASSERT_LE(int64_t(s.capacity) * 36, s.cpuBytes);
    }
}

// Ring buffers are recycled from offset 0 only in a later frame than their last use.
TEST_F(BatchTest, RingBuffersAreReusedOnlyInALaterFrame) {
    auto batch = [] {
        auto* v = static_cast<uint8_t*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 15999));
        std::memset(v, 0, 16 * 15999);  // degenerate triangles
        VertexBuilder_Flush();
    };
    VertexBuilder_EndFrame();
    const int start = VertexBuilder_GetStats().ringBuffers;
    for (int i = 0; i < 6; ++i) batch();  // two batches fit one 0x90000-byte buffer
    const int grown = VertexBuilder_GetStats().ringBuffers;
    EXPECT_GE(grown, 3);
    EXPECT_GE(grown, start);
    VertexBuilder_EndFrame();
    for (int i = 0; i < 6; ++i) batch();
    EXPECT_EQ(VertexBuilder_GetStats().ringBuffers, grown);
    EXPECT_GE(VertexBuilder_GetStats().largestRingSearch, 1);
}

// The ring starts with a buffer smaller than a batch can be and adds
// full-size ones: batches of every size, in fresh and in reused buffers, land
// where they were drawn. Each batch is a quad of its own colour and place,
// padded with degenerate triangles to its vertex count.
TEST_F(BatchTest, BatchesOfAnySizeLandWhicheverRingBufferTheyGoTo) {
    // Made again: a ring of no buffers, so the next buffer made is the first.
    ASSERT_TRUE(VertexBuilder_CreateBuiltinShaders());
    const int limit = VertexBuilder_MaxBatchBytes() / 16 / 3 * 3;
    const int sizes[] = {6, 4200, 6, limit, 6, 30, 4098, limit - 3, 6};
    for (int frame = 0; frame < 2; ++frame) {
        GR_Clear(kClear, 1.0f, GR_CLEAR_COLOUR);
        for (int i = 0; i < int(std::size(sizes)); ++i) {
            const uint32_t colour = 0xFF000000u | uint32_t(40 + i * 20) << (8 * (i % 3)) | uint32_t(frame * 90 + 5);
            auto* v = static_cast<V16*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, sizes[i]));
            ASSERT_NE(v, nullptr) << i;
            const float x0 = float(i * 6), x1 = x0 + 5;
            v[0] = {x0, 2, 0.5f, colour};
            v[1] = {x1, 2, 0.5f, colour};
            v[2] = {x0, 7, 0.5f, colour};
            v[3] = {x1, 2, 0.5f, colour};
            v[4] = {x1, 7, 0.5f, colour};
            v[5] = {x0, 7, 0.5f, colour};
            for (int k = 6; k < sizes[i]; ++k) v[k] = {0, 0, 0.5f, colour};
            VertexBuilder_Flush();
        }
        for (int i = 0; i < int(std::size(sizes)); ++i) {
            const uint32_t colour = 0xFF000000u | uint32_t(40 + i * 20) << (8 * (i % 3)) | uint32_t(frame * 90 + 5);
            EXPECT_EQ(At(i * 6 + 2, 4), FromAbgr(colour)) << "frame " << frame << ", batch " << i;
        }
        VertexBuilder_EndFrame();
    }
}

TEST_F(BatchTest, AlphaTestDiscardsAtAndBelowTheReference) {
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_AlphaTestEnable, 1);
    RenderStateManager::SetRenderState(eRenderState_AlphaRef, 128);
    Quad16(0, 0, 4, 4, 0x7F0000FF);   // 127: below
    Quad16(4, 0, 8, 4, 0x800000FF);   // 128: equal, discarded
    Quad16(8, 0, 12, 4, 0x810000FF);  // 129: kept
    EXPECT_EQ(At(1, 1), FromAbgr(kClear));
    EXPECT_EQ(At(5, 1), FromAbgr(kClear));
    EXPECT_EQ(At(9, 1), (Rgba{255, 0, 0, 0x81}));
    // The textured program tests the product of vertex and texture alpha.
    GRTexture* t = MakeTexture(1, 1, {Rgba{255, 255, 255, 128}});
    Quad24(t, 12, 0, 16, 4, 0xFF00FF00);
    EXPECT_EQ(At(13, 1), FromAbgr(kClear));
    RenderStateManager::SetRenderState(eRenderState_AlphaRef, 127);
    Quad24(t, 12, 0, 16, 4, 0xFF00FF00);
    EXPECT_EQ(At(13, 1), (Rgba{0, 255, 0, 128}));
    RenderStateManager::SetRenderState(eRenderState_AlphaTestEnable, 0);
    Quad16(4, 0, 8, 4, 0x800000FF);
    EXPECT_EQ(At(5, 1), (Rgba{255, 0, 0, 0x80}));
}

// Fog blends towards the fog colour by (z - start) / (end - start), clamped.
TEST_F(BatchTest, FogReachesTheFogColourAtTheFarEnd) {
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_FogEnable, 1);
    RenderStateManager::SetRenderState(eRenderState_FogColor, 0x40C020);  // r 0x20, g 0xC0, b 0x40
    RenderStateManager::SetRenderState(eRenderState_FogStart, FloatBits(0.0f));
    RenderStateManager::SetRenderState(eRenderState_FogEnd, FloatBits(0.5f));
    Quad16(0, 0, 4, 4, 0xFFFFFFFF, 0.75f);  // beyond the end: all fog
    Quad16(4, 0, 8, 4, 0xFFFFFFFF, 0.5f);   // at the end
    Quad16(8, 0, 12, 4, 0xFF0000FF, 0.25f);  // half way
    Quad16(12, 0, 16, 4, 0xFF0000FF, 0.0f);  // at the start: untouched
    EXPECT_EQ(At(1, 1), (Rgba{0x20, 0xC0, 0x40, 255}));
    EXPECT_EQ(At(5, 1), (Rgba{0x20, 0xC0, 0x40, 255}));
    const Rgba half = At(9, 1);
    EXPECT_NEAR(half.r, (255 + 0x20) / 2, 1);
    EXPECT_NEAR(half.g, 0xC0 / 2, 1);
    EXPECT_NEAR(half.b, 0x40 / 2, 1);
    EXPECT_EQ(half.a, 255);
    EXPECT_EQ(At(13, 1), (Rgba{255, 0, 0, 255}));
    RenderStateManager::SetRenderState(eRenderState_FogEnable, 0);
    Quad16(0, 0, 4, 4, 0xFFFFFFFF, 0.75f);
    EXPECT_EQ(At(1, 1), (Rgba{255, 255, 255, 255}));
}

// Lit stride-36 vertices: colour x sum of lights facing the normal + ambient,
// clamped to 1; alpha kept. Unlit, the vertex colour stands.
TEST_F(BatchTest, LightingAddsLightsFacingTheNormalAndAmbientClamped) {
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    const GR_LightingBuffer saved = GR_D3D_LightingBuffer();
    auto quad36 = [](float x0, float y0) {
        auto* v = static_cast<V36*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, nullptr, 36, 4));
        const uint32_t c = 0x80326496;  // r 150, g 100, b 50, a 128
        v[0] = {x0, y0, 0.5f, 0, 0, -1, c, 0, 0};
        v[1] = {x0 + 4, y0, 0.5f, 0, 0, -1, c, 0, 0};
        v[2] = {x0, y0 + 4, 0.5f, 0, 0, -1, c, 0, 0};
        v[3] = {x0 + 4, y0 + 4, 0.5f, 0, 0, -1, c, 0, 0};
    };
    struct Case {
        const char* what;
        GR_LightSlot dir0, dir1, point0;
        float ambient;
        float r, g, b;  // expected, 0..255
    };
    const GR_LightSlot none{{0, 1, 0, 1}, {0, 0, 0, 0}};
    const GR_LightSlot facing{{0, 0, 1, 0}, {0.5f, 0.25f, 1.0f, 1}};
    const GR_LightSlot away{{0, 0, -1, 0}, {1, 1, 1, 1}};
    const GR_LightSlot strong{{0, 0, 1, 0}, {4, 4, 4, 1}};
    // Point lights far in front of the quad (towards -z); range decides.
    const GR_LightSlot nearPoint{{32, 24, -1000, 2000}, {0.5f, 0.5f, 0.5f, 1}};
    const GR_LightSlot farPoint{{32, 24, -1000, 500}, {0.5f, 0.5f, 0.5f, 1}};
    const Case cases[] = {
        {"facing", facing, none, none, 0.1f, 150 * 0.5f + 25.5f, 100 * 0.25f + 25.5f, 50 + 25.5f},
        {"facing away", away, none, none, 0.1f, 25.5f, 25.5f, 25.5f},
        {"clamped", strong, facing, none, 0.2f, 255, 255, 255},
        {"point in range", none, none, nearPoint, 0.0f, 75, 50, 25},
        {"point out of range", none, none, farPoint, 0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GR_LightingBuffer& l = GR_D3D_LightingBuffer();
        l = saved;
        l.ambient[0] = l.ambient[1] = l.ambient[2] = c.ambient;
        l.directional[0] = c.dir0;
        l.directional[1] = c.dir1;
        l.point[0] = c.point0;
        GR_D3D_MarkDirty(GR_DIRTY_LIGHTS);
        RenderStateManager::SetRenderState(eRenderState_Lighting, 1);
        quad36(20, 20);
        const Rgba p = At(22, 22);
        EXPECT_NEAR(p.r, c.r, 1.0) << c.what;
        EXPECT_NEAR(p.g, c.g, 1.0) << c.what;
        EXPECT_NEAR(p.b, c.b, 1.0) << c.what;
        EXPECT_EQ(p.a, 128) << c.what;
    }
    // A vertex exactly at a point light's position has no direction to it:
    // that light adds nothing (and leaves no undefined value behind).
    {
        GR_LightingBuffer& l = GR_D3D_LightingBuffer();
        l = saved;
        l.ambient[0] = l.ambient[1] = l.ambient[2] = 0.2f;
        l.point[0] = GR_LightSlot{{30.5f, 10.5f, 0.5f, 10}, {1, 1, 1, 1}};
        GR_D3D_MarkDirty(GR_DIRTY_LIGHTS);
        auto* v = static_cast<V36*>(VertexBuilder_AllocVerts(PRIMITIVE_POINTLIST, nullptr, 36, 1));
        *v = V36{30.5f, 10.5f, 0.5f, 0, 0, -1, 0x80326496, 0, 0};
        EXPECT_EQ(At(30, 10), (Rgba{51, 51, 51, 128}));
    }
    RenderStateManager::SetRenderState(eRenderState_Lighting, 0);
    quad36(20, 20);
    EXPECT_EQ(At(22, 22), (Rgba{150, 100, 50, 128}));
    GR_D3D_LightingBuffer() = saved;
    GR_D3D_MarkDirty(GR_DIRTY_LIGHTS);
}

// A clear of part of the target draws a quad over the viewport and leaves the
// matrices and states as they were, even with alpha test, culling and
// blending on that would have hidden the quad.
TEST_F(BatchTest, PartialViewportClearDrawsOnlyTheViewportAndRestoresEverything) {
    RenderStateManager::SetRenderState(eRenderState_AlphaTestEnable, 1);
    RenderStateManager::SetRenderState(eRenderState_AlphaRef, 0);
    RenderStateManager::SetRenderState(eRenderState_CullMode, 2);
    RenderStateManager::SetRenderState(eRenderState_SrcBlend, eBlend_Zero);
    RenderStateManager::SetRenderState(eRenderState_DestBlend, eBlend_One);
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 2, 0, 1};
    GR_SetMatrix(eMatrix_World, world);
    GR_D3D_SetViewport(8, 4, 16, 12);
    VertexBuilder_Flush();
    float before[eMatrix_SlotCount][16];
    for (int i = 0; i < eMatrix_SlotCount; ++i) GR_GetMatrix(i, before[i]);
    const GR_StateBlock states = GR_D3D_GetStateBlock();
    const uint64_t wanted = RenderStateManager::GetRenderState(eRenderState_CullMode);

    GR_Clear(0x0000FF00, 0.5f, GR_CLEAR_COLOUR);  // alpha 0: the alpha test would discard it

    for (int i = 0; i < eMatrix_SlotCount; ++i) {
        float after[16];
        GR_GetMatrix(i, after);
        EXPECT_EQ(std::memcmp(after, before[i], sizeof after), 0) << "matrix " << i;
    }
    EXPECT_EQ(std::memcmp(&GR_D3D_GetStateBlock(), &states, sizeof states), 0);
    EXPECT_EQ(RenderStateManager::GetRenderState(eRenderState_CullMode), wanted);
    const ViewportRect vp = GR_GetDeviceViewport();
    EXPECT_EQ(vp.x, 8);
    EXPECT_EQ(vp.width, 16);
    GR_D3D_SetViewport(0, 0, W, H);
    const Rgba green{0, 255, 0, 0};
    for (auto [x, y] : {std::pair{8, 4}, {23, 4}, {8, 15}, {23, 15}, {15, 9}}) EXPECT_EQ(At(x, y), green) << x << ", " << y;
    for (auto [x, y] : {std::pair{7, 4}, {24, 4}, {8, 3}, {8, 16}, {0, 0}}) EXPECT_EQ(At(x, y), FromAbgr(kClear)) << x << ", " << y;
    // The quad writes the colour's bytes exactly, odd and middle values too.
    for (uint32_t colour : {0x7F3C807Fu, 0x01FE01C9u, 0xFF808080u}) {
        GR_D3D_SetViewport(8, 4, 16, 12);
        GR_Clear(colour, 0.5f, GR_CLEAR_COLOUR);
        GR_D3D_SetViewport(0, 0, W, H);
        EXPECT_EQ(At(15, 9), FromAbgr(colour)) << std::hex << colour;
        EXPECT_EQ(At(0, 0), FromAbgr(kClear)) << std::hex << colour;
    }
}

// A clear of colour and depth with a viewport that is the target, reaches
// past it or falls short of it, on a target with depth and stencil: colour
// and the far plane's depth where the viewport covers the target, the
// stencil cleared only by a viewport that is the target. Fog and a stencil
// test act on what a viewport past the target clears as on a quad.
TEST_F(BatchTest, ClearWithAViewportPastTheTargetWritesWhatAQuadOverItWould) {
    struct Case {
        const char* name;
        int x, y, w, h;
        bool fog, stencilNever;
    };
    const Case cases[] = {
        {"the target", 0, 0, W, H, false, false},
        {"past every side", -5, -7, W + 10, H + 20, false, false},
        {"past the far sides", 0, 0, W + 40, H + 30, false, false},
        {"short of the right side", -5, 0, W, H, false, false},
        {"past every side, fog", -5, -7, W + 10, H + 20, true, false},
        {"past every side, failing stencil test", -5, -7, W + 10, H + 20, false, true},
    };
    const Rgba old{10, 20, 30, 40};
    const uint32_t colour = 0xC0804020;  // r 0x20, g 0x40, b 0x80, a 0xC0
    for (const Case& c : cases) {
        GRTexture* dt = MakeTarget(W, H, true);
        ASSERT_NE(dt, nullptr);
        BindTarget(dt);
        GR_D3D_SetViewport(0, 0, W, H);
        Gpu_Clear(GPU_CLEAR_COLOUR | GPU_CLEAR_DEPTH | GPU_CLEAR_STENCIL, old.r / 255.0f, old.g / 255.0f,
                  old.b / 255.0f, old.a / 255.0f, 0.25f, 7);
        RenderStateManager::SetRenderState(eRenderState_FogEnable, c.fog ? 1 : 0);
        RenderStateManager::SetRenderState(eRenderState_FogColor, 0x40C020);  // r 0x20, g 0xC0, b 0x40
        RenderStateManager::SetRenderState(eRenderState_FogStart, FloatBits(0.0f));
        RenderStateManager::SetRenderState(eRenderState_FogEnd, FloatBits(0.5f));
        RenderStateManager::SetRenderState(eRenderState_StencilEnable, c.stencilNever ? 1 : 0);
        RenderStateManager::SetRenderState(eRenderState_StencilFunc, 1);  // never
        GR_D3D_SetViewport(c.x, c.y, c.w, c.h);
        GR_Clear(colour, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
        VertexBuilder_Flush();
        RenderStateManager::SetRenderState(eRenderState_FogEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_StencilEnable, 0);
        GR_D3D_SetViewport(0, 0, W, H);

        const std::vector<Rgba> pixels = ReadTexture(dt, 0, 0, W, H);
        std::vector<float> depth(W * H, -1.0f);
        std::vector<uint8_t> stencil(W * H, 0xFF);
        ASSERT_EQ(pixels.size(), size_t(W * H)) << c.name;
        ASSERT_TRUE(Gpu_ReadDepth(GR_Texture_GetGpuTarget(dt), 0, 0, W, H, depth.data())) << c.name;
        ASSERT_TRUE(Gpu_ReadStencil(GR_Texture_GetGpuTarget(dt), 0, 0, W, H, stencil.data())) << c.name;
        const Rgba cleared = c.fog ? Rgba{0x20, 0xC0, 0x40, 0xC0} : FromAbgr(colour);
        const bool whole = c.x == 0 && c.y == 0 && c.w == W && c.h == H;
        int failures = 0;
        for (int y = 0; y < H && failures < 4; ++y)
            for (int x = 0; x < W && failures < 4; ++x) {
                const size_t i = size_t(y) * W + x;
                const bool in = !c.stencilNever && x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                const Rgba wantColour = in ? cleared : old;
                const float wantDepth = in ? 1.0f : 0.25f;
                const int wantStencil = whole ? 0 : 7;
                if (pixels[i] == wantColour && std::fabs(depth[i] - wantDepth) < 1e-5f && stencil[i] == wantStencil)
                    continue;
                ++failures;
                ADD_FAILURE() << c.name << " at " << x << ", " << y << ": colour "
                              << testing::PrintToString(pixels[i]) << " (" << testing::PrintToString(wantColour)
                              << "), depth " << depth[i] << " (" << wantDepth << "), stencil " << int(stencil[i])
                              << " (" << wantStencil << ")";
            }
        BindTarget(target);
        FreeTarget(dt);
    }
}

// Quads are 4 vertices each, drawn through one shared index buffer as the
// triangles (0, 1, 2) and (2, 3, 0): whole squares are filled (a wrong
// index pattern leaves a half empty), quads merge as lists do and break
// where a list would (a blend change, another primitive), a batch draws at
// most 16384 quads, and more than that (one reservation or many) go out in
// draws of 16384 that each land where they belong.
TEST_F(BatchTest, QuadsAreFourIndexedVerticesAndMergeAsListsDo) {
    // Quad k of a run: a 2 x 2 square at column k % 32, row k / 32 (row 3 up
    // for quads past the first 96), in the colour of its number.
    auto colourOf = [](int k) { return 0xFF000000u | uint32_t(40 + k % 200) | uint32_t(k * 7 % 256) << 8; };
    auto writeQuad = [&](V16* v, int k) {
        const float x = float((k % 32) * 2), y = float((k / 32 % 24) * 2);
        const uint32_t c = colourOf(k);
        v[0] = {x, y, 0.5f, c};
        v[1] = {x + 2, y, 0.5f, c};
        v[2] = {x + 2, y + 2, 0.5f, c};
        v[3] = {x, y + 2, 0.5f, c};
    };
    struct Case {
        const char* what;
        int reservations, quadsEach;
        bool blendChange, listBetween;
        int draws;
    };
    const Case cases[] = {
        {"three quads", 3, 1, false, false, 1},
        {"a blend change between", 2, 1, true, false, 2},
        {"a triangle list between", 2, 1, false, true, 3},
        {"20000 quads one by one", 20000, 1, false, false, 2},
        {"one reservation of 40000", 1, 40000, false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GR_SetBlendMode(eBlendMode_Normal);
        GR_Clear(kClear, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        const VertexBuilderStats before = VertexBuilder_GetStats();
        const uint64_t gpuDraws = GpuDraw_DrawCount();
        int k = 0;
        for (int r = 0; r < c.reservations; ++r) {
            if (r > 0 && c.blendChange) GR_SetBlendMode(eBlendMode_Add);
            if (r > 0 && c.listBetween) Quad16(60, 40, 62, 42, 0xFF00FF00);
            auto* v = static_cast<V16*>(VertexBuilder_AllocQuads(nullptr, 16, c.quadsEach));
            ASSERT_NE(v, nullptr);
            for (int q = 0; q < c.quadsEach; ++q, ++k) writeQuad(v + 4 * q, k);
        }
        VertexBuilder_Flush();
        const VertexBuilderStats after = VertexBuilder_GetStats();
        EXPECT_EQ(after.drawCalls - before.drawCalls, uint64_t(c.draws));
        EXPECT_EQ(GpuDraw_DrawCount() - gpuDraws, uint64_t(c.draws));
        EXPECT_EQ(after.verticesThisFrame - before.verticesThisFrame, 4 * k + (c.listBetween ? 6 : 0));
        // The last quad drawn at each place is on top; every pixel of it is its colour.
        const int shown = std::min(k, 32 * 24);
        for (int place = 0; place < shown; place += shown > 3 ? 37 : 1) {
            int last = place;
            while (last + 32 * 24 < k) last += 32 * 24;
            Rgba want = FromAbgr(colourOf(last));
            if (c.blendChange && last > 0) {
                // After the change the quad is added to the background.
                want.r = uint8_t(std::min(255, want.r + FromAbgr(kClear).r));
                want.g = uint8_t(std::min(255, want.g + FromAbgr(kClear).g));
                want.b = uint8_t(std::min(255, want.b + FromAbgr(kClear).b));
            }
            const std::vector<Rgba> square = ReadTexture(target, (place % 32) * 2, place / 32 * 2, 2, 2);
            ASSERT_EQ(square.size(), 4u);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(square[i], want) << "quad " << last << ", pixel " << i;
        }
        if (c.listBetween) {
            EXPECT_EQ(At(60, 40), (Rgba{0, 255, 0, 255}));
        }
    }
    GR_SetBlendMode(eBlendMode_Normal);
}

TEST_F(BatchTest, SmallQueriesOfTheBatcher) {
    EXPECT_EQ(VertexBuilder_MaxBatchBytes(), 0x90000);
    EXPECT_TRUE(VertexBuilder_FormatHasColourAndPosition(6));
    EXPECT_TRUE(VertexBuilder_FormatHasColourAndPosition(0x1F));
    EXPECT_FALSE(VertexBuilder_FormatHasColourAndPosition(2));
    EXPECT_FALSE(VertexBuilder_FormatHasColourAndPosition(4));
    for (int p = 1; p <= 5; ++p) EXPECT_TRUE(VertexBuilder_CanBatchPrimitive(p));
    EXPECT_FALSE(VertexBuilder_CanBatchPrimitive(PRIMITIVE_TRIANGLEFAN));
}

// A frozen buffer is drawn through the same programs; an unknown vertex
// format is reported and counted as stride 1.
TEST_F(BatchTest, BufferRecordsDrawAndUnknownFormatsAreReported) {
    VertexBuilderBuffer buffer;
    ASSERT_TRUE(buffer.Create(16, 6, 0));
    EXPECT_EQ(buffer.size, 96);
    const V16 quad[6] = {{30, 30, 0.5f, 0xFFFF0000}, {34, 30, 0.5f, 0xFFFF0000}, {30, 34, 0.5f, 0xFFFF0000},
                         {34, 30, 0.5f, 0xFFFF0000}, {34, 34, 0.5f, 0xFFFF0000}, {30, 34, 0.5f, 0xFFFF0000}};
    buffer.Update(quad, 1000);  // clipped to the buffer's size
    const uint64_t draws = VertexBuilder_GetStats().drawCalls;
    VertexBuilder_DrawBuffer(PRIMITIVE_TRIANGLELIST, 6, 0, 16, nullptr, &buffer);
    EXPECT_EQ(VertexBuilder_GetStats().drawCalls, draws + 1);
    EXPECT_EQ(At(31, 31), (Rgba{0, 0, 255, 255}));
    buffer.Release();
    EXPECT_EQ(buffer.buffer, 0u);

    CaptureConsole capture;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &capture;
    VertexBuilderBuffer unknown;
    EXPECT_TRUE(unknown.Create(VERTEX_FORMAT_ID_BIT | 5, 10, 2));
    DebugConsole = saved;
    EXPECT_EQ(unknown.stride, 1);
    EXPECT_EQ(unknown.size, 10);
    EXPECT_NE(capture.text.find("Invalid vertex format: 0x1000005\n"), std::string::npos) << capture.text;
    unknown.Release();
}

}  // namespace

}  // namespace VertexBuilder_test
