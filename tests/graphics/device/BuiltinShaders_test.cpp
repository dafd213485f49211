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

using namespace gpu_test;

namespace {

TEST(BuiltinShaderSources, PassTheReferenceCompiler) {
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "glslangValidator missing";
    const std::string dir = ::testing::TempDir();
    for (int p = 0; p < eBuiltin_Count; ++p) {
        for (bool vertex : {true, false}) {
            const std::string path =
                dir + "builtin_" + BuiltinShader_Name(p) + (vertex ? ".vert" : ".frag");
            {
                std::ofstream out(path);
                out << (vertex ? BuiltinShader_VertexSource(p) : BuiltinShader_PixelSource(p));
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

class BuiltinShaderTest : public GpuTest {};

TEST_F(BuiltinShaderTest, EveryProgramLinksOnTheDevice) {
    for (int p = 0; p < eBuiltin_Count; ++p) {
        std::string log;
        const uint32_t program = Gpu_CreateProgram(BuiltinShader_VertexSource(p), BuiltinShader_PixelSource(p), &log);
        EXPECT_NE(program, 0u) << BuiltinShader_Name(p) << ": " << log;
        Gpu_DeleteProgram(program);
    }
    EXPECT_TRUE(VertexBuilder_CreateBuiltinShaders());
}

// A one-pixel point at (0, 0) moved by a world translation of (5, 3) and a
// view translation of (2, 1) lands at (7, 4) under a pixel projection.
TEST_F(BuiltinShaderTest, TranslationsMoveVertices) {
    GRTexture* target = MakeTarget(16, 16, false);
    ASSERT_NE(target, nullptr);
    GR_ResetStates();
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    BindTarget(target);
    GR_D3D_SetViewport(0, 0, 16, 16);
    GR_Clear(0xFF000000, 1.0f, GR_CLEAR_COLOUR);
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 3, 0, 1};
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 1, 0, 1};
    const float ortho[16] = {2.0f / 16, 0, 0, 0, 0, -2.0f / 16, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    GR_SetMatrices(world, view, ortho);
    struct V {
        float x, y, z;
        uint32_t c;
    };
    // A pixel-sized quad at (0, 0)-(1, 1) as two triangles.
    auto* v = static_cast<V*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 6));
    v[0] = {0, 0, 0.5f, 0xFFFFFFFF};
    v[1] = {1, 0, 0.5f, 0xFFFFFFFF};
    v[2] = {0, 1, 0.5f, 0xFFFFFFFF};
    v[3] = {1, 0, 0.5f, 0xFFFFFFFF};
    v[4] = {1, 1, 0.5f, 0xFFFFFFFF};
    v[5] = {0, 1, 0.5f, 0xFFFFFFFF};
    VertexBuilder_Flush();
    std::vector<Rgba> all = ReadTexture(target, 0, 0, 16, 16);
    ASSERT_EQ(all.size(), 256u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(all[y * 16 + x].r, (x == 7 && y == 4) ? 255 : 0) << x << ", " << y;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_SetMatrices(identity, identity, identity);
    FreeTarget(target);
}

}  // namespace
