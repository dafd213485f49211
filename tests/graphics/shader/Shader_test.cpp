// The shader table from SHDR (written by the data writer from a manifest, and
// broken on purpose), the error texts of shaders that cannot be used, the
// selection state and what applying a shader uploads, and the text shader of
// signed-distance-field fonts found by its name.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/Transforms.h"
#include "graphics/shader/Shader.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/view/GpuStateBuiltins.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "shell/GameData.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/ShaderFixture.h"
#include "support/Values.h"
#include "world/Event.h"

namespace Shader_test {

using namespace gpu_test;
using namespace shader_test;

namespace {

// Kind 1: the vertex stage multiplies row vectors by the transposed matrices.
const char* const kManifest = R"({
  "general": {"version": 14, "generation": 2},
  "shaders": [
    {"name": "sh_tint", "kind": 1, "attributes": ["in_Position", "in_Colour"],
     "sources": ["// for another back end"],
     "vertex": {
       "glsl": "#version 450 core\nlayout(std140, binding = 0) uniform Matrices { mat4 tw_Matrices[5]; };\nlayout(location = 0) in vec3 in_Position;\nlayout(location = 1) in vec4 in_Colour;\nout vec4 v_colour;\nvoid main() { v_colour = in_Colour; gl_Position = vec4(in_Position, 1.0) * tw_Matrices[4]; }\n",
       "constant_buffers": [{"name": "Matrices", "slot": 0, "size": 320}],
       "uniforms": [{"name": "tw_Matrices", "buffer": 0, "offset": 0, "size": 320, "type": 5, "columns": 4, "rows": 4, "elements": 5}],
       "inputs": [{"semantic": "POSITION", "index": 0}, {"semantic": "COLOR", "index": 0}]},
     "pixel": {
       "glsl": "#version 450 core\nlayout(std140, binding = 8) uniform Tint { vec4 u_tint; };\nin vec4 v_colour;\nout vec4 frag;\nvoid main() { frag = v_colour * u_tint; }\n",
       "constant_buffers": [{"name": "Tint", "slot": 0, "size": 16}],
       "uniforms": [{"name": "u_tint", "buffer": 0, "offset": 0, "size": 16, "type": 5, "columns": 4, "rows": 1}]}},
    null,
    {"name": "sh_vertex_error", "vertex_error": "ERROR: 0:1: 'vec5' : no such type"},
    {"name": "sh_pixel_error", "pixel_error": "ERROR: 0:2: 'frag' : undeclared"},
    {"name": "sh_bad_pixel", "kind": 4,
     "vertex": {"glsl": "#version 450 core\nvoid main() { gl_Position = vec4(0.0); }\n"},
     "pixel": {"glsl": "this is not GLSL"}},
    {"name": "sh_unlinkable", "kind": 4,
     "vertex": {"glsl": "#version 450 core\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n"},
     "pixel": {"glsl": "#version 450 core\nin vec2 v;\nout vec4 frag;\nvoid main() { frag = vec4(v, 0.0, 1.0); }\n"}},
    {"name": "sh_nothing", "vertex": null, "pixel": null},
    {"name": "__zv_sdf_shader", "kind": 4,
     "vertex": {"glsl": "#version 450 core\nlayout(location = 0) in vec3 p;\nvoid main() { gl_Position = vec4(p, 1.0); }\n",
                "inputs": [{"semantic": "POSITION", "index": 0}]},
     "pixel": {"file": "sdf.frag", "samplers": [{"name": "sampler__tw_BaseTexture", "slot": 2}]}}
  ]
})";

const char* const kSdfPixel =
    "#version 450 core\nlayout(binding = 2) uniform sampler2D tw_BaseTexture;\nout vec4 frag;\n"
    "void main() { frag = texture(tw_BaseTexture, vec2(0.5)); }\n";

class ShaderLoadTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        GameData_Free();
        GameData_ClearLoadError();
        Error_SetSuppressed(true);
        saved_ = DebugConsole;
        DebugConsole = &log_;
    }
    void TearDown() override {
        DebugConsole = saved_;
        SelectNone();
        Shader_Shutdown();
        GameData_Free();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    bool LoadManifest() {
        const std::string dir = ::testing::TempDir();
        std::ofstream(dir + "sdf.frag") << kSdfPixel;
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(twdata::WriteManifest(kManifest, &bytes, &error, dir)) << error;
        return LoadGameBytes(bytes);
    }
    int Find(const char* name) { return Shader_FindByName(name); }

    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(ShaderLoadTest, TableFromTheDataFile) {
    ASSERT_TRUE(LoadManifest()) << GameData_GetLoadError();
    // The null entry takes no index.
    ASSERT_EQ(Shader_GetCount(), 7);
    EXPECT_EQ(Find("sh_tint"), 0);
    EXPECT_EQ(Find("sh_vertex_error"), 1);
    EXPECT_EQ(Find("__zv_sdf_shader"), 6);
    EXPECT_EQ(Find("SH_TINT"), -1);
    EXPECT_EQ(Find("sh_tin"), -1);
    EXPECT_EQ(Find(nullptr), -1);
    EXPECT_STREQ(Shader_GetName(2), "sh_pixel_error");
    EXPECT_STREQ(Shader_GetName(7), "<undefined>");
    EXPECT_STREQ(Shader_GetName(-1), "<undefined>");
    EXPECT_TRUE(Shader_Exists(6));
    EXPECT_FALSE(Shader_Exists(7));
    EXPECT_EQ(Shader_Get(7), nullptr);
    const CShader* tint = Shader_Get(0);
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->index, 0);
    EXPECT_EQ(tint->kind, 1);
    EXPECT_FALSE(tint->hasError) << tint->errorText;
    EXPECT_GE(tint->nativeIndex, 0);
    ASSERT_EQ(tint->attributeCount, 2);
    EXPECT_STREQ(tint->attributeNames[1], "in_Colour");
    EXPECT_STREQ(tint->sources[0], "// for another back end");
    EXPECT_EQ(tint->sources[1], nullptr);
    EXPECT_EQ(tint->matricesUniform, 0);
    EXPECT_EQ(tint->ambientUniform, -1);
    // The names point into the loaded file.
    EXPECT_TRUE(Wad_Contains(tint->name));
    // The GLSL read from a file by the writer.
    EXPECT_EQ(Shader_Get(6)->baseTextureSampler, 2);
}

// Only a vertex or only a pixel entry: its text is the error, with no
// "Invalid shader" line; a stage that does not compile names itself; a pair
// that does not link, or no entry at all, is an invalid shader.
TEST_F(ShaderLoadTest, ErrorTextsOfShadersThatCannotBeUsed) {
    ASSERT_TRUE(LoadManifest()) << GameData_GetLoadError();
    struct Case {
        const char* name;
        const char* text;
        int kind;
        bool invalidLine;
    };
    const Case cases[] = {
        {"sh_vertex_error", "ERROR: 0:1: 'vec5' : no such type", 0, false},
        {"sh_pixel_error", "ERROR: 0:2: 'frag' : undeclared", 1, false},
        {"sh_bad_pixel", "Pixel shader not compatible with this device", 1, false},
        {"sh_unlinkable", "Invalid shader", 0, true},
        {"sh_nothing", "Invalid shader", 0, true},
    };
    for (const Case& c : cases) {
        const CShader* s = Shader_Get(Find(c.name));
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_TRUE(s->hasError) << c.name;
        EXPECT_EQ(s->errorText, c.text) << c.name;
        EXPECT_EQ(s->errorKind, c.kind) << c.name;
        EXPECT_EQ(s->nativeIndex, -1) << c.name;
        const std::string line =
            std::string("Invalid shader (is it marked as incompatible type for this target?) \"") + c.name + "\":\n";
        EXPECT_EQ(log_.text.find(line) != std::string::npos, c.invalidLine) << c.name << "\n" << log_.text;
    }
}

// Draws the left half of a 16 x 16 target white through the selected tint
// shader set to (0, 1, 0.5, 1) and checks that colour comes back.
void DrawTintedLeftHalf(GRTexture* target) {
    const float tint[4] = {0.0f, 1.0f, 0.5f, 1.0f};
    ASSERT_TRUE(Shader_SetUniformF(Shader_GetUniform(Shader_Current(), "u_tint"), 4, tint));
    BatchRect(0, 0, 8, 16, 0xFFFFFFFF);
    VertexBuilder_Flush();
    const Rgba left = ReadTexture(target, 3, 8, 1, 1).at(0);
    EXPECT_EQ(left.r, 0);
    EXPECT_EQ(left.g, 255);
    EXPECT_NEAR(left.b, 128, 1);
}

TEST_F(ShaderLoadTest, TintShaderFromTheDataFileReadsBackItsColour) {
    ASSERT_TRUE(LoadManifest()) << GameData_GetLoadError();
    GRTexture* target = OpenPixelTarget(16, 16, 0xFF000000);
    ASSERT_NE(target, nullptr);
    Shader_SetByIndex(Find("sh_tint"));
    ASSERT_EQ(Shader_Current(), Shader_Get(0));
    DrawTintedLeftHalf(target);
    EXPECT_EQ(ReadTexture(target, 12, 8, 1, 1).at(0), (Rgba{0, 0, 0, 255}));
    SelectNone();
    FreeTarget(target);
}

// Loading compiles nothing: each shader is compiled and linked by its first
// lookup, so one first used in a later frame draws as one used at once, and
// the console line of a pair that does not link comes with its first use.
TEST_F(ShaderLoadTest, ShadersCompileOnFirstUseAndALaterFirstUseDrawsTheSame) {
    ASSERT_TRUE(LoadManifest()) << GameData_GetLoadError();
    const int programs = ShaderM_GetCount();
    EXPECT_EQ(log_.text.find("Invalid shader"), std::string::npos) << log_.text;
    GRTexture* target = OpenPixelTarget(16, 16, 0xFF000000);
    ASSERT_NE(target, nullptr);
    // A frame without the game's shaders.
    BatchRect(0, 0, 16, 16, 0xFF0000FF);
    VertexBuilder_Flush();
    EXPECT_EQ(ReadTexture(target, 3, 8, 1, 1).at(0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ShaderM_GetCount(), programs);
    // The next frame selects the tint shader for the first time.
    Shader_SetByIndex(Find("sh_tint"));
    EXPECT_EQ(ShaderM_GetCount(), programs + 1);
    ASSERT_EQ(Shader_Current(), Shader_Get(0));
    EXPECT_FALSE(Shader_Current()->hasError) << Shader_Current()->errorText;
    DrawTintedLeftHalf(target);
    EXPECT_EQ(ReadTexture(target, 12, 8, 1, 1).at(0), (Rgba{255, 0, 0, 255}));
    // Looking it up again compiles nothing more.
    Shader_SetByIndex(-1);
    Shader_SetByIndex(Find("sh_tint"));
    EXPECT_EQ(ShaderM_GetCount(), programs + 1);
    SelectNone();
    FreeTarget(target);
    EXPECT_EQ(log_.text.find("Invalid shader"), std::string::npos) << log_.text;
    const CShader* unlinkable = Shader_Get(Find("sh_unlinkable"));
    ASSERT_NE(unlinkable, nullptr);
    EXPECT_EQ(unlinkable->errorText, "Invalid shader");
    EXPECT_NE(log_.text.find("\"sh_unlinkable\""), std::string::npos) << log_.text;
}

// Repeating a selection neither flushes nor applies; -1 with nothing
// selected does nothing; a bad handle raises its message and changes nothing.
TEST_F(ShaderLoadTest, SelectionOnlyAppliesChanges) {
    ASSERT_TRUE(LoadManifest()) << GameData_GetLoadError();
    GRTexture* target = OpenPixelTarget(16, 16, 0xFF000000);
    ASSERT_NE(target, nullptr);
    auto pending = [] { return VertexBuilder_GetStats().pendingVertices; };

    BatchRect(0, 0, 4, 4, 0xFFFFFFFF);
    Shader_SetByIndex(-1);
    EXPECT_EQ(pending(), 6);
    Shader_SetByIndex(0);
    EXPECT_EQ(pending(), 0);  // the batch drew with the old shader first
    EXPECT_EQ(Shader_Current(), Shader_Get(0));
    BatchRect(0, 0, 4, 4, 0xFFFFFFFF);
    Shader_SetByIndex(0);
    EXPECT_EQ(pending(), 6);

    const int raised = Error_RaisedCount();
    Shader_SetByIndex(Shader_GetCount());
    EXPECT_EQ(Error_RaisedCount(), raised + 1);
    EXPECT_STREQ(Error_LastRaised(), "Illegal shader handle");
    Shader_SetByIndex(-2);
    EXPECT_EQ(Error_RaisedCount(), raised + 2);
    EXPECT_EQ(Shader_Current(), Shader_Get(0));
    EXPECT_EQ(Shader_GetPending(), Shader_Get(0));
    EXPECT_EQ(pending(), 6);

    // A pending request is not current until applied.
    Shader_SetPending(nullptr);
    EXPECT_TRUE(Shader_IsChanged());
    EXPECT_EQ(Shader_Current(), Shader_Get(0));
    Shader_SetPending(Shader_Get(0));
    EXPECT_FALSE(Shader_IsChanged());
    Shader_SetByIndex(-1);
    EXPECT_EQ(Shader_Current(), nullptr);
    EXPECT_EQ(pending(), 0);
    FreeTarget(target);
}

// Selecting a shader that cannot be used raises its text, named after the
// shader and the failing stage; with errors suppressed it stays current.
TEST_F(ShaderLoadTest, ApplyingABrokenShaderRaisesItsText) {
    ASSERT_TRUE(LoadManifest()) << GameData_GetLoadError();
    const int raised = Error_RaisedCount();
    Shader_SetByIndex(Find("sh_pixel_error"));
    EXPECT_EQ(Error_RaisedCount(), raised + 1);
    EXPECT_STREQ(Error_LastRaised(), "ERROR: 0:2: 'frag' : undeclared");
    EXPECT_EQ(Shader_Current(), Shader_Get(Find("sh_pixel_error")));
    SelectNone();

    // Shown (not suppressed, headless, no script exceptions yet): the
    // report's header names the stage and the shader; the next error does not.
    Error_SetSuppressed(false);
    const bool headless = Error_GetHeadless();
    const bool tables = Exception_TablesReady();
    Error_SetHeadless(true);
    Exception_SetTablesReady(false);
    CaptureConsole shown, after;
    tagIConsole* savedNormal = NormalConsole;
    NormalConsole = &shown;
    Shader_ReportError(Shader_Get(Find("sh_pixel_error")));
    NormalConsole = &after;
    Error_Raise("after");
    NormalConsole = savedNormal;
    Error_ClearAborting();
    // Thrown as a script exception: the shader is no longer named afterwards either.
    const ErrorThrowHook hook = g_pfnErrorThrow;
    Exception_Install();
    Exception_SetTablesReady(true);
    bool thrown = false;
    try {
        Shader_ReportError(Shader_Get(Find("sh_vertex_error")));
    } catch (const ZVTWLException&) {
        thrown = true;
    }
    Exception_SetTablesReady(tables);
    g_pfnErrorThrow = hook;
    Error_SetHeadless(headless);
    Error_SetSuppressed(true);
    EXPECT_NE(shown.text.find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_pixel_error\n"),
              std::string::npos)
        << shown.text;
    EXPECT_EQ(after.text.find("ShaderName"), std::string::npos) << after.text;
    EXPECT_TRUE(thrown);
    EXPECT_EQ(g_pCurrentShaderName, nullptr);
}

// Applying uploads the built-in uniforms: the five matrices and the lighting
// switch, and the base texture stage follows the shader.
TEST_F(ShaderLoadTest, ApplyUploadsTheBuiltInUniforms) {
    twdata::ShaderDescription pixel;
    pixel.constantBuffers = {{.name = "Lights", .slot = 1, .size = 32}};
    pixel.uniforms = {{.name = "tw_LightingEnabled", .buffer = 0, .offset = 0, .size = 4, .type = 2},
                      {.name = "tw_AmbientColour", .buffer = 0, .offset = 16, .size = 16, .columns = 4}};
    pixel.code = PixelSource("layout(std140, binding = 9) uniform Lights { int on; vec4 ambient; };\n",
                             "frag = v_colour * float(on) + ambient;");
    LinkedShader s(PositionColourVertex(false), pixel);
    ASSERT_TRUE(s.linked) << s.shader.errorText;
    const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    GR_SetMatrix(eMatrix_World, world);
    RenderStateManager::SetRenderState(eRenderState_Lighting, 1);
    RenderStateManager::Apply();
    s.Select();
    const GRNativeShader* p = s.Native();
    EXPECT_EQ(std::memcmp(p->uniforms[0].data, GR_GetMatrixSlots(), 320), 0);
    int32_t on = 0;
    std::memcpy(&on, p->uniforms[size_t(s.shader.lightingUniform)].data, 4);
    EXPECT_EQ(on, 1);
    SelectNone();
    RenderStateManager::SetRenderState(eRenderState_Lighting, 0);
    RenderStateManager::Apply();
    s.Select();
    std::memcpy(&on, p->uniforms[size_t(s.shader.lightingUniform)].data, 4);
    EXPECT_EQ(on, 0);
    SelectNone();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_SetMatrix(eMatrix_World, identity);
}

// The light uniforms come from the script light table: the ambient colour's
// four bytes, each light's direction and position with range, and its colour
// times its enable factor (a light not switched on uploads no colour).
using testvalues::Num;

class ShaderLightsTest : public ShaderLoadTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        ShaderLoadTest::SetUp();
        if (HasFatalFailure()) return;
        Function_FreeAll();
        GpuState_RegisterFunctions();
    }
    void TearDown() override {
        GpuState_ResetLights();
        Function_FreeAll();
        ShaderLoadTest::TearDown();
    }
};

TEST_F(ShaderLightsTest, ApplyUploadsTheScriptLightTable) {
    twdata::ShaderDescription pixel;
    pixel.constantBuffers = {{.name = "Lights", .slot = 1, .size = 400}};
    pixel.uniforms = {{.name = "tw_AmbientColour", .buffer = 0, .offset = 0, .size = 16, .columns = 4},
                      {.name = "tw_Lights_Direction", .buffer = 0, .offset = 16, .size = 128, .columns = 4, .elements = 8},
                      {.name = "tw_Lights_PosRange", .buffer = 0, .offset = 144, .size = 128, .columns = 4, .elements = 8},
                      {.name = "tw_Lights_Colour", .buffer = 0, .offset = 272, .size = 128, .columns = 4, .elements = 8}};
    pixel.code = PixelSource(
        "layout(std140, binding = 9) uniform Lights { vec4 ambient; vec4 dir[8]; vec4 posRange[8]; vec4 col[8]; };\n",
        "frag = v_colour * ambient + dir[0] + posRange[1] + col[2];");
    LinkedShader s(PositionColourVertex(false), pixel);
    ASSERT_TRUE(s.linked) << s.shader.errorText;
    const GRNativeShader* p = s.Native();
    auto uniform = [&](int index, int floats) {
        std::vector<float> out(static_cast<size_t>(floats));
        std::memcpy(out.data(), p->uniforms[size_t(index)].data, 4 * size_t(floats));
        return out;
    };
    auto light = [](const std::vector<float>& all, int i) {
        return std::vector<float>(all.begin() + 4 * i, all.begin() + 4 * i + 4);
    };
    using V = std::vector<float>;

    s.Select();
    EXPECT_EQ(uniform(s.shader.ambientUniform, 4), (V{0, 0, 0, 0})) << "no light defined";
    EXPECT_EQ(uniform(s.shader.lightColourUniform, 32), V(32, 0.0f));
    SelectNone();

    Call("draw_light_define_ambient", {Num(0x80FF3300)});
    Call("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(2), Num(0x0000FF)});
    Call("draw_light_define_point", {Num(1), Num(10), Num(20), Num(30), Num(40), Num(0x00FF00)});
    Call("draw_light_enable", {Num(1), Num(1)});
    s.Select();
    const V ambient = uniform(s.shader.ambientUniform, 4);
    EXPECT_FLOAT_EQ(ambient[0], 0.0f);
    EXPECT_FLOAT_EQ(ambient[1], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(ambient[2], 1.0f);
    EXPECT_FLOAT_EQ(ambient[3], 0x80 / 255.0f);
    const V directions = uniform(s.shader.lightDirectionUniform, 32);
    const V posRanges = uniform(s.shader.lightPosRangeUniform, 32);
    const V colours = uniform(s.shader.lightColourUniform, 32);
    // The script table keeps the vector towards the light: the normalised direction negated.
    EXPECT_EQ(light(directions, 0), (V{-0.0f, -0.0f, -1.0f, 1.0f}));
    EXPECT_EQ(light(posRanges, 0), (V{0, 0, 0, 0}));
    EXPECT_EQ(light(colours, 0), (V{0, 0, 0, 0})) << "light 0 is not switched on";
    EXPECT_EQ(light(directions, 1), (V{0, 0, 0, 0}));
    EXPECT_EQ(light(posRanges, 1), (V{10, 20, 30, 40}));
    const V green = light(colours, 1);
    EXPECT_FLOAT_EQ(green[0], 0.0f);
    EXPECT_NEAR(green[1], 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(green[2], 0.0f);
    EXPECT_FLOAT_EQ(green[3], 1.0f);
    SelectNone();

    Call("draw_light_enable", {Num(1), Num(0)});
    Call("draw_light_enable", {Num(0), Num(1)});
    s.Select();
    const V switched = uniform(s.shader.lightColourUniform, 32);
    EXPECT_EQ(light(switched, 1), (V{0, 0, 0, 0})) << "switched off again";
    EXPECT_NEAR(light(switched, 0)[0], 1.0f, 1e-6) << "switched on";
    SelectNone();
}

// A clear of part of the target draws with the built-in shaders and leaves
// the user shader selected as it was.
TEST_F(ShaderLoadTest, PartialClearKeepsTheSelection) {
    ASSERT_TRUE(LoadManifest()) << GameData_GetLoadError();
    GRTexture* target = OpenPixelTarget(16, 16, 0xFF000000);
    ASSERT_NE(target, nullptr);
    Shader_SetByIndex(0);
    const float black[4] = {0, 0, 0, 1};
    Shader_SetUniformF(Shader_GetUniform(Shader_Current(), "u_tint"), 4, black);
    GR_D3D_SetViewport(0, 0, 8, 8);
    GR_Clear(0xFF0000FF, 1.0f, GR_CLEAR_COLOUR);
    GR_D3D_SetViewport(0, 0, 16, 16);
    EXPECT_EQ(ReadTexture(target, 2, 2, 1, 1).at(0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadTexture(target, 12, 12, 1, 1).at(0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(Shader_Current(), Shader_Get(0));
    EXPECT_EQ(Shader_GetPending(), Shader_Get(0));
    EXPECT_FALSE(Shader_IsChanged());
    SelectNone();
    FreeTarget(target);
}

// The distance-field text shader is the data file's "__zv_sdf_shader": it is
// applied for such text with linear filtering on its base stage, and undone after.
TEST_F(ShaderLoadTest, DistanceFieldTextUsesItsShaderByName) {
    ASSERT_TRUE(LoadManifest()) << GameData_GetLoadError();
    CShader* sdf = Shader_Get(Find("__zv_sdf_shader"));
    ASSERT_NE(sdf, nullptr);
    ASSERT_FALSE(sdf->hasError) << sdf->errorText;
    RenderStateManager::SetSamplerState(2, eSamplerState_MagFilter, 0);
    RenderStateManager::SetSamplerState(2, eSamplerState_MinFilter, 0);
    Font_ApplySDFShader(nullptr);
    EXPECT_EQ(Shader_Current(), sdf);
    EXPECT_EQ(GR_GetBaseTextureStage(), 2);
    EXPECT_EQ(RenderStateManager::GetSamplerState(2, eSamplerState_MagFilter), 1u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(2, eSamplerState_MinFilter), 1u);
    Font_RestoreShader();
    EXPECT_EQ(Shader_Current(), nullptr);
    EXPECT_EQ(RenderStateManager::GetSamplerState(2, eSamplerState_MagFilter), 0u);
    // With a shader of the game's own set, text draws with that one.
    Shader_SetByIndex(0);
    Font_ApplySDFShader(nullptr);
    EXPECT_EQ(Shader_Current(), Shader_Get(0));
    Font_RestoreShader();
    EXPECT_EQ(Shader_Current(), Shader_Get(0));
}

// The writer names the manifest key that is wrong.
TEST(ShaderManifest, ErrorsNameTheKey) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"shaders": [{"name": "a"}]})", "shaders[0].vertex"},
        {R"({"shaders": [{"name": "a", "vertex": null, "pixel": 3}]})", "shaders[0].pixel"},
        {R"({"shaders": [{"name": "a", "vertex_error": 5}]})", "shaders[0].vertex_error"},
        {R"({"shaders": [{"name": "a", "pixel_error": "x", "sources": ["1", "2", "3", "4", "5", "6", "7"]}]})",
         "shaders[0].sources"},
        {R"({"shaders": [{"name": "a", "vertex": {"file": "no-such-file.vert"}, "pixel": null}]})",
         "shaders[0].vertex.file"},
        {R"({"shaders": [{"name": "a", "vertex": {"uniforms": [{"offset": "x"}]}, "pixel": null}]})",
         "shaders[0].vertex.uniforms[0].offset"},
    };
    for (const auto& [manifest, key] : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(twdata::WriteManifest(manifest, &bytes, &error)) << manifest;
        EXPECT_EQ(error.rfind(key, 0), 0u) << manifest << ": " << error;
    }
}

// ---- broken chunks ----

struct BrokenCase {
    const char* name;
    const char* field;  // "chunk": at is from the payload start; "record": from record 0;
                        // "vertex": from the vertex description
    uint32_t at;
    uint32_t value;
    const char* says;
};

class BrokenShaderTest : public ShaderLoadTest, public ::testing::WithParamInterface<BrokenCase> {};

constexpr uint32_t kFar = 0x7FFFFFF0u;

TEST_P(BrokenShaderTest, FailsTheLoadWithAMessage) {
    const BrokenCase& c = GetParam();
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    w.SetGeneral(g);
    twdata::Shader ok;
    ok.name = "sh_ok";
    ok.vertex = PositionColourVertex(false);
    ok.pixel = TintPixel();
    ok.attributes = {"in_Position"};
    twdata::Shader tail = ok;
    tail.name = "sh_tail";
    tail.tailVersion = 2;
    const twdata::ShaderMarks marks = twdata::AddShaders(w, {ok, tail});
    std::vector<uint8_t> bytes = BuildGameFile(w);
    const std::string field = c.field;
    bool put = false;
    if (field == "chunk") put = twdata::PutU32InChunk(bytes, "SHDR", c.at, c.value);
    else if (field == "record") put = twdata::PutU32(bytes, w.MarkOffset(marks.records[0]) + c.at, c.value);
    else if (field == "tail") put = twdata::PutU32(bytes, w.MarkOffset(marks.records[1]) + c.at, c.value);
    else if (field == "vertex") put = twdata::PutU32(bytes, w.MarkOffset(marks.vertex[0]) + c.at, c.value);
    ASSERT_TRUE(put) << c.name;
    EXPECT_FALSE(LoadGameBytes(bytes)) << c.name;
    const std::string error = GameData_GetLoadError();
    EXPECT_NE(error.find("SHDR"), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(Shader_GetCount(), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Records, BrokenShaderTest,
    ::testing::Values(BrokenCase{"count", "chunk", 0, 1000, "do not fit"},
                      BrokenCase{"count_wraps", "chunk", 0, 0x40000001u, "do not fit"},
                      BrokenCase{"record", "chunk", 4, kFar, "runs past the end"},
                      BrokenCase{"name", "record", 0, kFar, "name"},
                      BrokenCase{"source_text", "record", 12, kFar, "source text"},
                      BrokenCase{"vertex_blob", "record", 32, kFar, "blob"},
                      BrokenCase{"attribute_count", "record", 40, 0x40000000u, "attribute count"},
                      BrokenCase{"attribute_name", "record", 44, kFar, "attribute name"},
                      BrokenCase{"extra_blob", "tail", 52, kFar, "extra blob"},
                      BrokenCase{"uniform_count", "vertex", 8, 0x10000000u, "vertex description"},
                      BrokenCase{"code_offset", "vertex", 48, kFar, "vertex description"},
                      BrokenCase{"input_name", "vertex", 44, kFar, "vertex description"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace Shader_test
