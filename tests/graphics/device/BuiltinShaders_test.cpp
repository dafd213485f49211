// The built-in programs: every source passes the reference GLSL compiler and
// links on the device, and the transforms reach the vertices the way the
// state cache uploads them (row vectors times row-major matrices).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "graphics/device/BuiltinShaders.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "support/GpuFixture.h"

namespace BuiltinShaders_test {

using namespace gpu_test;

namespace {

TEST(BuiltinShaderSources, PassTheReferenceCompiler) {
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator missing";
    const std::string dir = ::testing::TempDir();
    for (int p = 0; p < eBuiltin_Count; ++p) {
        for (int stage = 0; stage < 3; ++stage) {
            // The vertex stage, the full pixel stage and the plain one.
            const bool vertex = stage == 0;
            const std::string path = dir + "builtin_" + BuiltinShader_Name(p) + (stage == 2 ? "_plain" : "") +
                                     (vertex ? ".vert" : ".frag");
            {
                std::ofstream out(path);
                out << (vertex       ? BuiltinShader_VertexSource(p)
                        : stage == 1 ? BuiltinShader_PixelSource(p)
                                     : BuiltinShader_PixelSourcePlain(p));
            }
            const std::string log = path + ".log";
            const int rc = std::system(("glslangValidator \"" + path + "\" > \"" + log + "\" 2>&1").c_str());
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(rc, 0) << path << "\n" << text;
            std::remove(path.c_str());
            std::remove(log.c_str());
        }
    }
}

class BuiltinShaderTest : public GpuTest {
protected:
    // A size x size target cleared to black, bound and drawn through a pixel
    // projection after the given world and view matrices.
    GRTexture* StartPixelTarget(int size, const float* world, const float* view) {
        GRTexture* target = MakeTarget(size, size, false);
        if (target == nullptr) return nullptr;
        GR_ResetStates();
        RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
        BindTarget(target);
        GR_D3D_SetViewport(0, 0, size, size);
        GR_Clear(0xFF000000, 1.0f, GR_CLEAR_COLOUR);
        const float s = static_cast<float>(size);
        const float ortho[16] = {2.0f / s, 0, 0, 0, 0, -2.0f / s, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        GR_SetMatrices(world, view, ortho);
        return target;
    }
    // Queues the untextured rectangle (x0, y0)-(x1, y1) at depth 0.5 as two
    // triangles; false when the batch gives no memory.
    static bool QueueRect(float x0, float y0, float x1, float y1, uint32_t colour) {
        struct Plain {
            float x, y, z;
            uint32_t c;
        };
        auto* v = static_cast<Plain*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 6));
        if (v == nullptr) return false;
        const float px[6] = {x0, x1, x0, x1, x1, x0}, py[6] = {y0, y0, y1, y0, y1, y1};
        for (int i = 0; i < 6; ++i) v[i] = {px[i], py[i], 0.5f, colour};
        return true;
    }
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(BuiltinShaderTest, EveryProgramLinksOnTheDevice) {
    for (int p = 0; p < eBuiltin_Count; ++p) {
        for (bool plain : {false, true}) {
            std::string log;
            const uint32_t program = Gpu_CreateProgram(
                BuiltinShader_VertexSource(p), plain ? BuiltinShader_PixelSourcePlain(p) : BuiltinShader_PixelSource(p),
                &log);
            EXPECT_NE(program, 0u) << BuiltinShader_Name(p) << (plain ? " plain" : "") << ": " << log;
            Gpu_DeleteProgram(program);
        }
    }
    EXPECT_TRUE(VertexBuilder_CreateBuiltinShaders());
}

// The built-in programs are compiled by their first draw, not with the
// device: a frame of untextured draws makes only the stride-16 program, and a
// textured draw in a later frame makes its own and samples the texture.
TEST_F(BuiltinShaderTest, ProgramsAreMadeByTheirFirstDraw) {
    ASSERT_TRUE(VertexBuilder_CreateBuiltinShaders());
    for (int p = 0; p < eBuiltin_Count; ++p) EXPECT_FALSE(VertexBuilder_BuiltinProgramMade(p)) << p;
    GRTexture* target = StartPixelTarget(8, kIdentity, kIdentity);
    ASSERT_NE(target, nullptr);
    // Frame 1: the left half blue, untextured.
    ASSERT_TRUE(QueueRect(0, 0, 4, 8, 0xFFFF0000));
    VertexBuilder_Flush();
    EXPECT_TRUE(VertexBuilder_BuiltinProgramMade(eBuiltin_Stride16));
    EXPECT_FALSE(VertexBuilder_BuiltinProgramMade(eBuiltin_Stride24));
    VertexBuilder_EndFrame();
    // Frame 2: the right half from a green 1 x 1 texture.
    GRTexture* green = GR_Texture_Create(1, 1, 0, 0, eSurface_RGBA8);
    ASSERT_NE(green, nullptr);
    const uint8_t pixel[4] = {0, 255, 0, 255};
    ASSERT_TRUE(Graphics::CopySurface(green, 1, 1, pixel, 4, eSurface_RGBA8));
    struct Textured {
        float u, v;
        uint32_t c;
        float x, y, z;
    };
    auto* t = static_cast<Textured*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, green, 24, 6));
    ASSERT_NE(t, nullptr);
    const float px[6] = {0, 4, 0, 4, 4, 0}, py[6] = {0, 0, 8, 0, 8, 8};
    for (int i = 0; i < 6; ++i) t[i] = {px[i] / 4, py[i] / 8, 0xFFFFFFFF, px[i] + 4, py[i], 0.5f};
    VertexBuilder_Flush();
    EXPECT_TRUE(VertexBuilder_BuiltinProgramMade(eBuiltin_Stride24));
    EXPECT_FALSE(VertexBuilder_BuiltinProgramMade(eBuiltin_Stride36));
    const std::vector<Rgba> all = ReadTexture(target, 0, 0, 8, 8);
    ASSERT_EQ(all.size(), 64u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            EXPECT_EQ(all[y * 8 + x].b, x < 4 ? 255 : 0);
            EXPECT_EQ(all[y * 8 + x].g, x < 4 ? 0 : 255);
        }
    VertexBuilder_EndFrame();
    GR_Texture_Free(green);
    FreeTarget(target);
}

// Draws with neither the alpha test nor fog use the plain form of the
// program and draw the same pixels; switching either on makes the full form,
// whose test and blend then apply. Each case draws a quad of colour 0x80 red
// with alpha 0x40 over black, without blending.
TEST_F(BuiltinShaderTest, PlainFormOnlyWithoutAlphaTestAndFog) {
    struct Case {
        const char* name;
        bool alphaTest;
        bool fog;
        uint8_t red;  // what the pixel reads back
    };
    const Case cases[] = {
        {"neither", false, false, 0x80},
        {"alpha test at 0x40 discards", true, false, 0x00},
        {"fog at the far end gives the fog colour", false, true, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(VertexBuilder_CreateBuiltinShaders());
        GRTexture* target = StartPixelTarget(4, kIdentity, kIdentity);
        ASSERT_NE(target, nullptr);
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_AlphaTestEnable, c.alphaTest ? 1 : 0);
        RenderStateManager::SetRenderState(eRenderState_AlphaRef, 0x40);
        RenderStateManager::SetRenderState(eRenderState_FogEnable, c.fog ? 1 : 0);
        RenderStateManager::SetRenderState(eRenderState_FogColor, 0x000020);
        RenderStateManager::SetRenderState(eRenderState_FogStart, 0);  // 0.0f
        RenderStateManager::SetRenderState(eRenderState_FogEnd, 0x3F000000);  // 0.5f: z 0.5 is the far end
        VertexBuilder_Flush();
        ASSERT_TRUE(QueueRect(0, 0, 4, 4, 0x40000080));
        VertexBuilder_Flush();
        const bool plain = !c.alphaTest && !c.fog;
        EXPECT_EQ(VertexBuilder_BuiltinProgramFormMade(eBuiltin_Stride16, true), plain);
        EXPECT_EQ(VertexBuilder_BuiltinProgramFormMade(eBuiltin_Stride16, false), !plain);
        const std::vector<Rgba> all = ReadTexture(target, 0, 0, 4, 4);
        ASSERT_EQ(all.size(), 16u);
        for (const Rgba& p : all) EXPECT_EQ(p.r, c.red);
        RenderStateManager::SetRenderState(eRenderState_AlphaTestEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_FogEnable, 0);
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
        FreeTarget(target);
    }
}

// A one-pixel point at (0, 0) moved by a world translation of (5, 3) and a
// view translation of (2, 1) lands at (7, 4) under a pixel projection.
TEST_F(BuiltinShaderTest, TranslationsMoveVertices) {
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 3, 0, 1};
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 1, 0, 1};
    GRTexture* target = StartPixelTarget(16, world, view);
    ASSERT_NE(target, nullptr);
    // A pixel-sized quad at (0, 0)-(1, 1).
    ASSERT_TRUE(QueueRect(0, 0, 1, 1, 0xFFFFFFFF));
    VertexBuilder_Flush();
    std::vector<Rgba> all = ReadTexture(target, 0, 0, 16, 16);
    ASSERT_EQ(all.size(), 256u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(all[y * 16 + x].r, (x == 7 && y == 4) ? 255 : 0) << x << ", " << y;
    GR_SetMatrices(kIdentity, kIdentity, kIdentity);
    FreeTarget(target);
}

}  // namespace

}  // namespace BuiltinShaders_test
