// The shader builtins called by name as a script calls them, on shaders
// loaded from a writer-made data file: the compile state of shaders that
// cannot be used, selection that repeats the current shader (no flush at
// all), resets, bad handles and indices, every uniform setter read back by
// drawing the uniform as colour, the flush before a uniform write, argument
// errors that change nothing, texture stages and texel sizes by texture
// index and by page entry, and the game's three shaders (tint, after-image,
// red flash) compiled from the fixtures and drawn at exact pixels.
#include "graphics/shader/ShaderBuiltins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "data/Buffer.h"
#include "data/buffer/Buffer_Table.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/textures/TexturedQuad.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/GameData.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/ShaderFixture.h"
#include "support/Values.h"

namespace ShaderBuiltins_test {

using namespace gpu_test;
using namespace shader_test;
using testvalues::Num;
using testvalues::Ptr;
using testvalues::Str;
using testvalues::Undef;

namespace {

// The pixel stage of shader 0: one uniform, chosen by u_mode, written out as
// the colour (u_ints as bytes; the fourth column of a matrix).
const char* const kReadBackPixel =
    "#version 450 core\n"
    "layout(std140, binding = 8) uniform Values {\n"
    "    vec4 u_colour;\n"      // 0
    "    ivec4 u_ints;\n"       // 16
    "    float u_values[4];\n"  // 32, one register each
    "    mat4 u_mat;\n"         // 96
    "    mat4 u_mats[2];\n"     // 160
    "    int u_mode;\n"         // 288
    "};\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "    if (u_mode == 1) frag = vec4(u_ints) / 255.0;\n"
    "    else if (u_mode == 2) frag = vec4(u_values[0], u_values[1], u_values[2], u_values[3]);\n"
    "    else if (u_mode == 3) frag = u_mat[3];\n"
    "    else if (u_mode == 4) frag = u_mats[1][3];\n"
    "    else frag = u_colour;\n"
    "}\n";

twdata::ShaderDescription ReadBackPixel() {
    twdata::ShaderDescription d;
    d.constantBuffers = {{.name = "Values", .slot = 0, .size = 304}};
    d.uniforms = {
        {.name = "u_colour", .buffer = 0, .offset = 0, .size = 16, .columns = 4},
        {.name = "u_ints", .buffer = 0, .offset = 16, .size = 16, .type = 2, .columns = 4},
        {.name = "u_values", .buffer = 0, .offset = 32, .size = 52, .columns = 1, .elements = 4},
        {.name = "u_mat", .buffer = 0, .offset = 96, .size = 64, .columns = 4, .rows = 4},
        {.name = "u_mats", .buffer = 0, .offset = 160, .size = 128, .columns = 4, .rows = 4, .elements = 2},
        {.name = "u_mode", .buffer = 0, .offset = 288, .size = 4, .type = 2},
    };
    d.samplers = {{.name = "sampler__u_extra", .slot = 3}};
    d.code = kReadBackPixel;
    return d;
}

// The shaders of the test file, in table order (the empty entry takes no index).
enum : int { kReadBack = 0, kVertexOnly, kPixelOnly, kUnlinkable, kNoEntries, kShaderCount };

std::vector<twdata::Shader> TestShaders() {
    twdata::Shader readBack;
    readBack.name = "sh_read_back";
    readBack.kind = 4;
    readBack.vertex = PositionColourVertex(false);
    readBack.pixel = ReadBackPixel();
    twdata::Shader empty;
    empty.empty = true;
    twdata::Shader vertexOnly;
    vertexOnly.name = "sh_vertex_only";
    vertexOnly.vertexEntry = twdata::ShaderEntry::Text;
    vertexOnly.vertexText = "ERROR: 0:3: 'in_Position' : redefinition";
    vertexOnly.pixelEntry = twdata::ShaderEntry::None;
    twdata::Shader pixelOnly;
    pixelOnly.name = "sh_pixel_only";
    pixelOnly.vertexEntry = twdata::ShaderEntry::None;
    pixelOnly.pixelEntry = twdata::ShaderEntry::Text;
    pixelOnly.pixelText = "ERROR: 0:7: 'frag' : undeclared identifier";
    twdata::Shader unlinkable;
    unlinkable.name = "sh_unlinkable";
    unlinkable.kind = 4;
    unlinkable.vertex.code = "#version 450 core\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n";
    unlinkable.pixel.code = "#version 450 core\nin vec2 v;\nout vec4 frag;\nvoid main() { frag = vec4(v, 0.0, 1.0); }\n";
    twdata::Shader none;
    none.name = "sh_no_entries";
    none.vertexEntry = twdata::ShaderEntry::None;
    none.pixelEntry = twdata::ShaderEntry::None;
    return {readBack, empty, vertexOnly, pixelOnly, unlinkable, none};
}

// A buffer of the buffer table holding these f32 values, read at `seek`.
int g_bufferIndex = -1;
void NewTableBuffer(std::initializer_list<double> values, int seek) {
    g_bufferIndex = Buffer_New(0, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(g_bufferIndex);
    ASSERT_NE(buffer, nullptr);
    for (double v : values) {
        RValue value(v);
        ASSERT_TRUE(buffer->WriteChecked(eBuffer_F32, &value));
    }
    buffer->Seek(eBuffer_SeekStart, seek);
}

class ShaderBuiltinsTest : public GpuTest, public BuiltinCalls {
public:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitShaderFunctions();
        GameData_Free();
        GameData_ClearLoadError();
        Error_SetSuppressed(true);
        saved_ = DebugConsole;
        DebugConsole = &log_;
        target_ = OpenPixelTarget(16, 16, 0xFF000000);
        ASSERT_NE(target_, nullptr);
    }
    void TearDown() override {
        SelectNone();
        if (g_bufferIndex >= 0) Buffer_Delete(g_bufferIndex);
        g_bufferIndex = -1;
        Shader_Shutdown();
        GameData_Free();
        if (target_ != nullptr) FreeTarget(target_);
        DebugConsole = saved_;
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }

    void LoadTestShaders() {
        twdata::Writer w;
        twdata::General g;
        g.version = 14;
        w.SetGeneral(g);
        twdata::AddShaders(w, TestShaders());
        ASSERT_TRUE(LoadGameBytes(BuildGameFile(w))) << GameData_GetLoadError();
        ASSERT_EQ(Shader_GetCount(), kShaderCount);
    }

    int Uniform(const char* name) {
        return static_cast<int>(Call("shader_get_uniform", {Num(kReadBack), Str(name)}).real);
    }
    // The bytes of a uniform of shader 0 as the program's constant buffer holds them.
    std::vector<uint8_t> UniformBytes(const char* name) {
        const GRNativeShader* p = ShaderM_Get(Shader_Get(kReadBack)->nativeIndex);
        const int u = Shader_GetUniform(Shader_Get(kReadBack), name);
        if (p == nullptr || u < 0) return {};
        const GRUniformRecord& r = p->uniforms[size_t(u)];
        return std::vector<uint8_t>(r.data, r.data + r.size);
    }
    // Fills the target with the shader's colour and reads its middle.
    Rgba DrawAndRead() {
        BatchRect(0, 0, 16, 16, 0xFFFFFFFF);
        VertexBuilder_Flush();
        return ReadTexture(target_, 8, 8, 1, 1).at(0);
    }
    static int Pending() { return VertexBuilder_GetStats().pendingVertices; }
    static uint64_t Draws() { return VertexBuilder_GetStats().drawCalls; }

    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
    GRTexture* target_ = nullptr;
};

TEST_F(ShaderBuiltinsTest, RegisteredInOrderWithTheirArgumentCounts) {
    const std::pair<const char*, int> expected[] = {
        {"shader_set", 1},
        {"shader_get_name", 1},
        {"shader_reset", 1},
        {"shader_current", 0},
        {"shader_get_uniform", 2},
        {"shader_get_sampler_index", 2},
        {"shader_set_uniform_i", -1},
        {"shader_set_uniform_i_array", 2},
        {"shader_set_uniform_f", -1},
        {"shader_set_uniform_f_array", 2},
        {"shader_set_uniform_f_buffer", 4},
        {"shader_set_uniform_matrix", 1},
        {"shader_set_uniform_matrix_array", 2},
        {"shader_is_compiled", 1},
        {"shaders_are_supported", 0},
        {"texture_set_stage", 2},
        {"texture_get_texel_width", 1},
        {"texture_get_texel_height", 1},
    };
    ASSERT_EQ(Function_GetCount(), int(std::size(expected)));
    for (int i = 0; i < Function_GetCount(); ++i) {
        const BuiltinFunction& f = g_BuiltinFunctionTable.entries[i];
        EXPECT_STREQ(f.name, expected[i].first) << i;
        EXPECT_EQ(f.argc, expected[i].second) << f.name;
    }
    EXPECT_EQ(Call("shaders_are_supported").real, 1.0);
}

// A lone vertex or pixel entry is that stage's error text (no "Invalid
// shader" line); a pair that does not link and a record without entries are
// "Invalid shader". Each keeps its index and name; selecting one raises its
// text. Handles outside the table raise their messages.
TEST_F(ShaderBuiltinsTest, CompileStateAndNamesOfTheLoadedTable) {
    LoadTestShaders();
    struct Case {
        int index;
        const char* name;
        double compiled;
        const char* raisedWhenSet;
        bool invalidLine;
    };
    const Case cases[] = {
        {kReadBack, "sh_read_back", 1, "", false},
        {kVertexOnly, "sh_vertex_only", 0, "ERROR: 0:3: 'in_Position' : redefinition", false},
        {kPixelOnly, "sh_pixel_only", 0, "ERROR: 0:7: 'frag' : undeclared identifier", false},
        {kUnlinkable, "sh_unlinkable", 0, "Invalid shader", true},
        {kNoEntries, "sh_no_entries", 0, "Invalid shader", true},
    };
    for (const Case& c : cases) {
        const RValue compiled = Call("shader_is_compiled", {Num(c.index)});
        EXPECT_EQ(RaisedError(), "") << c.name;
        EXPECT_EQ(compiled.Kind(), uint32_t(VALUE_NUMBER)) << c.name;
        EXPECT_EQ(compiled.real, c.compiled) << c.name;
        const RValue name = Call("shader_get_name", {Num(c.index)});
        ASSERT_EQ(name.Kind(), uint32_t(VALUE_STRING)) << c.name;
        EXPECT_STREQ(name.AsString(), c.name);
        const std::string line =
            std::string("Invalid shader (is it marked as incompatible type for this target?) \"") + c.name + "\":\n";
        EXPECT_EQ(log_.text.find(line) != std::string::npos, c.invalidLine) << c.name << "\n" << log_.text;
        Call("shader_set", {Num(c.index)});
        EXPECT_EQ(RaisedError(), c.raisedWhenSet) << c.name;
        EXPECT_EQ(Call("shader_current").real, c.index) << c.name;
        Call("shader_reset");
        // No program: no uniform or sampler can be found in it.
        if (c.compiled == 0) {
            EXPECT_EQ(Call("shader_get_uniform", {Num(c.index), Str("u_colour")}).real, -1) << c.name;
            EXPECT_EQ(Call("shader_get_sampler_index", {Num(c.index), Str("u_extra")}).real, -1) << c.name;
        }
    }
    // Lookups on a compiled shader, with the prefixed names the compiler gives.
    EXPECT_EQ(Call("shader_get_uniform", {Num(kReadBack), Str("u_mode")}).real, 6);  // after tw_Matrices of the vertex stage
    EXPECT_EQ(Call("shader_get_uniform", {Num(kReadBack), Str("u_nothing")}).real, -1);
    EXPECT_EQ(Call("shader_get_sampler_index", {Num(kReadBack), Str("u_extra")}).real, 3);
    EXPECT_EQ(Call("shader_get_sampler_index", {Num(kReadBack), Str("sampler__u_extra")}).real, 3);

    // Outside the table.
    for (double bad : {double(kShaderCount), -1.0, 1e6}) {
        const RValue name = Call("shader_get_name", {Num(bad)});
        EXPECT_EQ(RaisedError(), "Illegal shader index " + std::to_string(int(bad)));
        EXPECT_EQ(name.Kind(), uint32_t(VALUE_UNDEFINED));
        const RValue compiled = Call("shader_is_compiled", {Num(bad)});
        EXPECT_EQ(RaisedError(), "Illegal shader handle");
        EXPECT_EQ(compiled.real, 0);
        const RValue uniform = Call("shader_get_uniform", {Num(bad), Str("u_mode")});
        EXPECT_EQ(RaisedError(), "Illegal shader handle");
        EXPECT_EQ(uniform.real, -1);
        const RValue sampler = Call("shader_get_sampler_index", {Num(bad), Str("u_extra")});
        EXPECT_EQ(RaisedError(), "Illegal shader handle");
        EXPECT_EQ(sampler.real, -1);
    }
}

// shader_set of the shader that is pending and current does nothing, not
// even a flush; a change flushes what was batched first. -1 with nothing
// selected does nothing. A bad handle changes nothing. shader_reset always
// flushes; shader_current after it is -1.
TEST_F(ShaderBuiltinsTest, SelectionFlushesOnlyForAChange) {
    LoadTestShaders();
    EXPECT_EQ(Call("shader_current").real, -1);

    BatchRect(0, 0, 4, 4, 0xFFFFFFFF);
    uint64_t draws = Draws();
    Call("shader_set", {Num(-1)});
    EXPECT_EQ(Pending(), 6);
    EXPECT_EQ(Draws(), draws);

    Call("shader_set", {Num(kReadBack)});
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(Draws(), draws + 1);
    EXPECT_EQ(Shader_Current(), Shader_Get(kReadBack));
    EXPECT_EQ(Call("shader_current").real, kReadBack);

    BatchRect(0, 0, 4, 4, 0xFFFFFFFF);
    draws = Draws();
    for (int i = 0; i < 3; ++i) Call("shader_set", {Num(kReadBack)});
    EXPECT_EQ(Pending(), 6);
    EXPECT_EQ(Draws(), draws);

    Call("shader_set", {Num(kShaderCount)});
    EXPECT_EQ(RaisedError(), "Illegal shader handle");
    Call("shader_set", {Num(-2)});
    EXPECT_EQ(RaisedError(), "Illegal shader handle");
    EXPECT_EQ(Pending(), 6);
    EXPECT_EQ(Shader_Current(), Shader_Get(kReadBack));
    EXPECT_EQ(Call("shader_current").real, kReadBack);

    Call("shader_reset");
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(Shader_Current(), nullptr);
    EXPECT_EQ(Call("shader_current").real, -1);
    // With nothing selected a reset still draws what was batched.
    BatchRect(0, 0, 4, 4, 0xFFFFFFFF);
    Call("shader_reset");
    EXPECT_EQ(Pending(), 0);

    // shader_current reports what was asked for, before it is applied.
    Shader_SetPending(Shader_Get(kReadBack));
    EXPECT_EQ(Call("shader_current").real, kReadBack);
    EXPECT_EQ(Shader_Current(), nullptr);
    // shader_set of that pending shader applies it (the change is still open).
    Call("shader_set", {Num(kReadBack)});
    EXPECT_EQ(Shader_Current(), Shader_Get(kReadBack));
    EXPECT_FALSE(Shader_IsChanged());
}

// Every setter, with the shader drawing the uniform it wrote as colour.
TEST_F(ShaderBuiltinsTest, UniformSettersReachTheProgram) {
    LoadTestShaders();
    NewTableBuffer({9.0, 0.2, 0.4, 0.6, 1.0}, 8);

    struct Case {
        const char* what;
        int mode;
        std::function<void(ShaderBuiltinsTest&)> set;
        Rgba expected;
    };
    const Case cases[] = {
        {"f, four values", 0,
         [](ShaderBuiltinsTest& t) {
             t.Call("shader_set_uniform_f", {Num(t.Uniform("u_colour")), Num(0.2), Num(0.4), Num(0.6), Num(1.0)});
         },
         {51, 102, 153, 255}},
        {"f, one value sets one component", 0,
         [](ShaderBuiltinsTest& t) {
             const int u = t.Uniform("u_colour");
             t.Call("shader_set_uniform_f", {Num(u), Num(1), Num(1), Num(1), Num(1)});
             t.Call("shader_set_uniform_f", {Num(u), Num(0.2)});
             t.Call("shader_set_uniform_f", {Num(u)});  // no component at all
         },
         {51, 255, 255, 255}},
        {"i, four values", 1,
         [](ShaderBuiltinsTest& t) {
             t.Call("shader_set_uniform_i", {Num(t.Uniform("u_ints")), Num(51.9), Num(102), Num(153), Num(255)});
         },
         {51, 102, 153, 255}},
        {"i array", 1,
         [](ShaderBuiltinsTest& t) {
             t.Call("shader_set_uniform_i_array", {Num(t.Uniform("u_ints")), ArrayValue({10, 20, 30, 255})});
         },
         {10, 20, 30, 255}},
        {"f array, one register per element", 2,
         [](ShaderBuiltinsTest& t) {
             t.Call("shader_set_uniform_f_array", {Num(t.Uniform("u_values")), ArrayValue({0.2, 0.4, 0.6, 1.0})});
         },
         {51, 102, 153, 255}},
        {"f buffer, read at its offset", 2,
         [](ShaderBuiltinsTest& t) {
             t.Call("shader_set_uniform_f_buffer", {Num(t.Uniform("u_values")), Num(g_bufferIndex), Num(4), Num(4)});
         },
         {51, 102, 153, 255}},
        {"matrix: the world matrix", 3,
         [](ShaderBuiltinsTest& t) {
             const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.6f, 0.4f, 0.2f, 1};
             const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             GR_SetMatrix(eMatrix_World, world);
             t.Call("shader_set_uniform_matrix", {Num(t.Uniform("u_mat"))});
             GR_SetMatrix(eMatrix_World, identity);
         },
         {153, 102, 51, 255}},
        {"matrix array: whole matrices, trailing elements left out", 4,
         [](ShaderBuiltinsTest& t) {
             std::vector<double> m(35, 0.0);
             m[16 + 12] = 0.2, m[16 + 13] = 0.6, m[16 + 14] = 0.4, m[16 + 15] = 1.0;
             m[32] = m[33] = m[34] = 0.8;
             t.Call("shader_set_uniform_matrix_array", {Num(t.Uniform("u_mats")), ArrayValue(m)});
         },
         {51, 153, 102, 255}},
    };
    for (const Case& c : cases) {
        Call("shader_set", {Num(kReadBack)});
        Call("shader_set_uniform_i", {Num(Uniform("u_mode")), Num(c.mode)});
        c.set(*this);
        EXPECT_EQ(RaisedError(), "") << c.what;
        EXPECT_EQ(DrawAndRead(), c.expected) << c.what;
        Call("shader_reset");
    }
    // Reading the buffer does not move it.
    EXPECT_EQ(Buffer_Get(g_bufferIndex)->Tell(), 8);
}

// A uniform setter first draws what was batched (with the old value), and
// applies a selection that engine code made but did not apply yet.
TEST_F(ShaderBuiltinsTest, UniformSetterFlushesAndAppliesFirst) {
    LoadTestShaders();
    Call("shader_set", {Num(kReadBack)});
    const int u = Uniform("u_colour");
    Call("shader_set_uniform_f", {Num(u), Num(1), Num(0), Num(0), Num(1)});
    BatchRect(0, 0, 8, 16, 0xFFFFFFFF);
    Call("shader_set_uniform_f", {Num(u), Num(0), Num(1), Num(0), Num(1)});
    BatchRect(8, 0, 16, 16, 0xFFFFFFFF);
    VertexBuilder_Flush();
    EXPECT_EQ(ReadTexture(target_, 3, 8, 1, 1).at(0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadTexture(target_, 12, 8, 1, 1).at(0), (Rgba{0, 255, 0, 255}));

    Call("shader_reset");
    Shader_SetPending(Shader_Get(kReadBack));
    ASSERT_EQ(Shader_Current(), nullptr);
    Call("shader_set_uniform_f", {Num(u), Num(0), Num(0), Num(1), Num(1)});
    EXPECT_EQ(Shader_Current(), Shader_Get(kReadBack));
    EXPECT_EQ(DrawAndRead(), (Rgba{0, 0, 255, 255}));
}

// Wrong arguments raise their message and change nothing: no flush, no
// uniform written.
TEST_F(ShaderBuiltinsTest, UniformArgumentErrorsChangeNothing) {
    LoadTestShaders();
    NewTableBuffer({0.5, 0.5, 0.5, 0.5}, 0);
    // An index the table no longer holds.
    const int deleted = Buffer_New(16, eBuffer_Grow, 1);
    Buffer_Delete(deleted);
    const int b = g_bufferIndex;
    auto index = [](int i) { return "Illegal Buffer Index " + std::to_string(i); };
    Call("shader_set", {Num(kReadBack)});
    const double values = Uniform("u_values"), mats = Uniform("u_mats"), ints = Uniform("u_ints");
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        std::string message;
    };
    const Case cases[] = {
        {"shader_set_uniform_f_array", {Num(values), Num(1)}, "Illegal argument type"},
        {"shader_set_uniform_f_array", {Num(values), ArrayValue({})}, "Illegal array count"},
        {"shader_set_uniform_i_array", {Num(ints), Str("1")}, "Illegal argument type"},
        {"shader_set_uniform_i_array", {Num(ints), ArrayValue({})}, "Illegal array count"},
        {"shader_set_uniform_matrix_array", {Num(mats), Undef()}, "Illegal argument type"},
        {"shader_set_uniform_matrix_array", {Num(mats), ArrayValue(std::vector<double>(15, 1.0))},
         "Illegal array count"},
        {"shader_set_uniform_f_buffer", {Num(values), Num(deleted), Num(0), Num(4)}, index(deleted)},
        {"shader_set_uniform_f_buffer", {Num(values), Num(b + 7), Num(0), Num(4)}, index(b + 7)},
        {"shader_set_uniform_f_buffer", {Num(values), Num(-1), Num(0), Num(4)}, index(-1)},
        {"shader_set_uniform_f_buffer", {Num(values), Num(b), Num(-4), Num(1)}, "Illegal Buffer Offset -4"},
        {"shader_set_uniform_f_buffer", {Num(values), Num(b), Num(0), Num(5)},
         "Illegal Buffer Count 5. Trying to read outside of the buffer."},
        {"shader_set_uniform_f_buffer", {Num(values), Num(b), Num(4), Num(4)},
         "Illegal Buffer Count 4. Trying to read outside of the buffer."},
        {"shader_set_uniform_f_buffer", {Num(values), Num(b), Num(0), Num(0)},
         "Illegal Buffer Count 0. Trying to read outside of the buffer."},
        {"shader_set_uniform_f_buffer", {Num(values), Num(b), Num(8), Num(1073741823)},
         "Illegal Buffer Count 1073741823. Trying to read outside of the buffer."},
    };
    const std::vector<uint8_t> before = UniformBytes("u_values"), beforeMats = UniformBytes("u_mats"),
                               beforeInts = UniformBytes("u_ints");
    for (const Case& c : cases) {
        BatchRect(0, 0, 4, 4, 0xFFFFFFFF);
        CallArgs(c.builtin, c.args);
        EXPECT_EQ(RaisedError(), c.message) << c.builtin;
        EXPECT_EQ(Pending(), 6) << c.builtin << ": " << c.message;
        EXPECT_EQ(UniformBytes("u_values"), before) << c.builtin;
        EXPECT_EQ(UniformBytes("u_mats"), beforeMats) << c.builtin;
        EXPECT_EQ(UniformBytes("u_ints"), beforeInts) << c.builtin;
        VertexBuilder_Flush();
    }
    // The whole 16 bytes are accepted.
    Call("shader_set_uniform_f_buffer", {Num(values), Num(b), Num(0), Num(4)});
    EXPECT_EQ(RaisedError(), "");
    float first = 0;
    std::memcpy(&first, UniformBytes("u_values").data(), 4);
    EXPECT_EQ(first, 0.5f);
}

// A stage gets the texture of a texture index or of a page entry the runtime
// handed out; -1 (or an index that names nothing) unbinds it; a page entry
// whose texture cannot be drawn, a forged pointer and a large number leave
// it as it was (never read as a pointer). Texel sizes follow the same rules.
TEST_F(ShaderBuiltinsTest, TextureStagesAndTexelSizes) {
    const int texture = PatternTexture(4, 8, DistinctPixel);
    ASSERT_GE(texture, 0);
    GRTexture* native = Texture_GetEntry(texture)->texture;
    ASSERT_NE(native, nullptr);

    EXPECT_EQ(Call("texture_get_texel_width", {Num(texture)}).real, 0.25);
    EXPECT_EQ(Call("texture_get_texel_height", {Num(texture)}).real, 0.125);
    EXPECT_EQ(Call("texture_get_texel_width", {Num(-1)}).real, 1);
    EXPECT_EQ(Call("texture_get_texel_height", {Num(-1)}).real, 1);

    BatchRect(0, 0, 4, 4, 0xFFFFFFFF);
    Call("texture_set_stage", {Num(1), Num(texture)});
    EXPECT_EQ(Pending(), 0);  // what was batched drew first
    EXPECT_EQ(GR_GetBoundTexture(1), native);
    Call("texture_set_stage", {Num(1), Num(-1)});
    EXPECT_EQ(GR_GetBoundTexture(1), nullptr);

    // A sprite frame's page entry, as sprite queries hand it out.
    const int sprite = Sprite_AddEmpty();
    ASSERT_GE(sprite, 0);
    std::vector<uint32_t> pixels(2 * 4, 0xFF00FF00u);
    ASSERT_TRUE(Sprite_Get(sprite)->LoadFromPixels(pixels.data(), 2, 4, 1, false, false, false, 0, 0, false));
    TexturePageEntry* frame = Sprite_Get(sprite)->frames[0];
    ASSERT_NE(frame, nullptr);
    const TextureEntry* frameTexture = Texture_GetEntry(frame->texture);
    ASSERT_NE(frameTexture, nullptr);
    Call("texture_set_stage", {Num(2), Ptr(frame)});
    EXPECT_EQ(GR_GetBoundTexture(2), frameTexture->texture);
    EXPECT_EQ(Call("texture_get_texel_width", {Ptr(frame)}).real, double(frameTexture->recipWidth));
    EXPECT_EQ(Call("texture_get_texel_height", {Ptr(frame)}).real, double(frameTexture->recipHeight));

    // Stage 2 keeps the sprite's texture for each of these.
    TexturePageEntry forged = *frame;
    forged.texture = static_cast<int16_t>(texture);
    const int16_t own = frame->texture;
    frame->texture = static_cast<int16_t>(Texture_Count() + 5);  // a texture that cannot be drawn
    const RValue kept[] = {Ptr(frame), Ptr(&forged), Num(4e9), Num(5e9)};
    for (const RValue& handle : kept) {
        Call("texture_set_stage", {Num(2), handle});
        EXPECT_EQ(GR_GetBoundTexture(2), frameTexture->texture) << handle.Kind();
        EXPECT_EQ(Call("texture_get_texel_width", {handle}).real, 1) << handle.Kind();
    }
    frame->texture = own;
    // A slot of the table that holds no texture any more: the stage is unbound.
    Texture_Free(texture);
    Call("texture_set_stage", {Num(2), Num(texture)});
    EXPECT_EQ(GR_GetBoundTexture(2), nullptr);
    EXPECT_EQ(Call("texture_get_texel_width", {Num(texture)}).real, 1);
    Sprite_Delete(sprite);
}

// ---- the game's shaders ----

// One texel of the test image: its colour before any shader.
struct Texel {
    uint8_t r, g, b, a;
};
// A 2 x 2 image, one colour per quadrant (the last one half transparent).
const Texel kImage[2][2] = {{{200, 100, 50, 255}, {50, 150, 250, 255}}, {{100, 200, 25, 255}, {255, 0, 125, 102}}};

uint8_t Scaled(uint8_t v, double k) { return static_cast<uint8_t>(std::lround(v * k)); }

// What each shader makes of a texel drawn white at the draw alpha.
Rgba Tint(const Texel& t, double alpha) {
    return {t.r, Scaled(t.g, 0.6), Scaled(t.b, 0.4), Scaled(t.a, alpha)};
}
Rgba AfterImage(const Texel& t, double alpha) { return {102, 153, 255, Scaled(t.a, alpha)}; }
Rgba RedFlash(const Texel& t, double alpha) {
    return {255, Scaled(t.g, 0.2), Scaled(t.b, 0.2), Scaled(t.a, alpha)};
}

// The three shaders of the game's data, from the fixture manifest and its
// GLSL files, compiled on this device; each drawn through shader_set on a
// white quad and on an image with four colours, scaled by 4 from (4, 4), at
// alpha 1 and 0.2 (blending off: what the shader writes is read back).
TEST_F(ShaderBuiltinsTest, GameShadersCompileAndDrawTheirLook) {
    const std::vector<uint8_t> bytes = WriteManifestText(ReadFixture("game_shaders.json"));
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(LoadGameBytes(bytes)) << GameData_GetLoadError();
    ASSERT_EQ(Shader_GetCount(), 3);

    const int white = PatternTexture(2, 2, WhitePixel);
    const int image = PatternTexture(2, 2, [](int x, int y) {
        const Texel& t = kImage[y][x];
        return Rgba{t.r, t.g, t.b, t.a};
    });
    ASSERT_GE(white, 0);
    ASSERT_GE(image, 0);

    struct Case {
        int index;
        const char* name;
        Rgba (*look)(const Texel&, double);
    };
    const Case cases[] = {{0, "sh_tint", Tint}, {1, "sh_afterimage", AfterImage}, {2, "sh_red_flash", RedFlash}};
    const Rgba clear{0, 0, 0, 255};
    for (const Case& c : cases) {
        const CShader* s = Shader_Get(c.index);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, c.name);
        EXPECT_EQ(Call("shader_is_compiled", {Num(c.index)}).real, 1) << c.name << ": " << s->errorText << "\n"
                                                                       << log_.text;
        for (double alpha : {1.0, 0.2}) {
            for (int texture : {white, image}) {
                UsePixelTarget(target_, 16, 16, 0xFF000000);
                Call("shader_set", {Num(c.index)});
                ASSERT_EQ(RaisedError(), "") << c.name;
                ASSERT_TRUE(GR_Texture_Draw(texture, 0, 0, 4, 4, 4, 4, 0, 0xFFFFFF, float(alpha)));
                Call("shader_reset");
                const std::vector<Rgba> got = ReadTexture(target_, 0, 0, 16, 16);
                ASSERT_EQ(got.size(), 256u);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
                        const Texel t = texture == white ? Texel{255, 255, 255, 255}
                                                         : kImage[inside ? (y - 4) / 4 : 0][inside ? (x - 4) / 4 : 0];
                        const Rgba want = inside ? c.look(t, alpha) : clear;
                        EXPECT_EQ(got[size_t(y) * 16 + x], want)
                            << c.name << (texture == white ? " white" : " image") << " alpha " << alpha << " at ("
                            << x << ", " << y << ")";
                    }
            }
        }
    }
    Texture_Free(white);
    Texture_Free(image);
}

}  // namespace

}  // namespace ShaderBuiltins_test
