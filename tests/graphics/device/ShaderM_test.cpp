// Native shader programs on the GL device: descriptions written by the data
// writer are read back field for field and refused when cut short; uniform
// writes follow the constant-buffer layout (and reach the GPU, read back as
// colour); names resolve with and without the compiler's prefixes; input
// layouts that cannot feed the vertex stage are reported once; stages that do
// not compile name the stage that failed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/Transforms.h"
#include "graphics/shader/Shader.h"
#include "platform/GpuDraw.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "support/ShaderFixture.h"

namespace ShaderM_test {

using namespace gpu_test;
using namespace shader_test;

namespace {

float FloatAt(const GRNativeShader* p, int uniform, size_t byte) {
    float f;
    std::memcpy(&f, p->uniforms[size_t(uniform)].data + byte, 4);
    return f;
}

// ---- descriptions (no device needed) ----

TEST(ShaderDescription, ReadsBackWhatTheWriterWrote) {
    twdata::ShaderDescription d;
    d.firstWord = 0x44584243;
    d.constantBuffers = {{.name = "A", .slot = 2, .size = 64}, {.name = "B", .slot = 5, .size = 16}};
    d.uniforms = {{.name = "u_one", .buffer = 1, .offset = 4, .size = 8, .type = 3, .columns = 2, .rows = 1,
                   .elements = 0},
                  {.name = "u_two", .buffer = 0, .offset = 32, .size = 28, .type = 5, .columns = 1, .rows = 1,
                   .elements = 3}};
    d.samplers = {{.name = "sampler__tex", .slot = 3}};
    d.inputs = {{.semantic = "TEXCOORD", .index = 1}, {.semantic = "color", .index = 0}};
    d.code = "void main() {}\n";
    const std::vector<uint8_t> bytes = twdata::ShaderDescriptionBytes(d);
    GRShaderDescription r;
    const char* why = nullptr;
    ASSERT_TRUE(ShaderM_ParseDescription(bytes.data(), bytes.size(), &r, &why)) << why;
    EXPECT_EQ(r.firstWord, 0x44584243u);
    ASSERT_EQ(r.constantBuffers.size(), 2u);
    EXPECT_EQ(r.constantBuffers[1].name, "B");
    EXPECT_EQ(r.constantBuffers[1].slot, 5u);
    EXPECT_EQ(r.constantBuffers[1].size, 16u);
    ASSERT_EQ(r.uniforms.size(), 2u);
    const GRShaderDescription::Uniform& u = r.uniforms[1];
    EXPECT_EQ(u.name, "u_two");
    EXPECT_EQ(std::vector<uint32_t>({u.buffer, u.offset, u.size, u.type, u.columns, u.rows, u.elements}),
              std::vector<uint32_t>({0, 32, 28, 5, 1, 1, 3}));
    EXPECT_EQ(r.uniforms[0].buffer, 1u);
    EXPECT_EQ(r.uniforms[0].columns, 2u);
    ASSERT_EQ(r.samplers.size(), 1u);
    EXPECT_EQ(r.samplers[0].name, "sampler__tex");
    EXPECT_EQ(r.samplers[0].slot, 3u);
    ASSERT_EQ(r.inputs.size(), 2u);
    EXPECT_EQ(r.inputs[0].index, 1u);
    EXPECT_EQ(VertexUsage_FromSemantic(r.inputs[1].semantic.c_str()), uint32_t(eUsage_Colour));
    EXPECT_EQ(r.code, d.code);
}

TEST(ShaderDescription, SemanticsByNameWithoutCase) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"POSITION", 1}, {"Color", 2},       {"normal", 3},    {"TEXCOORD", 4},   {"BlendWeight", 5},
        {"BLENDINDICES", 6}, {"PSIZE", 7},   {"TANGENT", 8},   {"BINORMAL", 9},   {"TESSFACTOR", 10},
        {"POSITIONT", 11}, {"FOG", 12},      {"SV_Anything", 4}, {"POSITION0", 4}};
    for (const auto& [name, usage] : cases) EXPECT_EQ(VertexUsage_FromSemantic(name), usage) << name;
}

// Every field that points or counts past the description's bytes is refused.
TEST(ShaderDescription, RefusesListsNamesAndCodeOutsideItsBytes) {
    twdata::ShaderDescription d = PositionColourVertex(false);
    d.samplers = {{.name = "s", .slot = 0}};
    const std::vector<uint8_t> good = twdata::ShaderDescriptionBytes(d);
    const uint32_t size = uint32_t(good.size());
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"constant-buffer count", 4, 0x10000000},
        {"uniform list offset", 32, size - 8},
        {"sampler list offset", 36, size},
        {"input count", 20, 1000},
        {"code size", 24, size},
        {"code offset", 48, size + 4},
        {"a list given a count but no offset", 28, 0},
        {"a name offset", 52, size + 100},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, 4);
        GRShaderDescription r;
        const char* why = nullptr;
        EXPECT_FALSE(ShaderM_ParseDescription(bytes.data(), bytes.size(), &r, &why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
    }
    // A name without its terminator inside the bytes.
    std::vector<uint8_t> cut(good.begin(), good.end());
    GRShaderDescription r;
    EXPECT_FALSE(ShaderM_ParseDescription(cut.data(), 51, &r, nullptr));
    EXPECT_TRUE(ShaderM_ParseDescription(cut.data(), cut.size(), &r, nullptr));
}

// ---- programs on the device ----

class ShaderMTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        target = OpenPixelTarget(16, 16, 0xFF000000);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override {
        SelectNone();
        ShaderM_FreeAll();
        FreeTarget(target);
    }
    GRTexture* target = nullptr;
};

TEST_F(ShaderMTest, TintShaderDrawsItsColour) {
    LinkedShader s(PositionColourVertex(false), TintPixel());
    ASSERT_TRUE(s.linked) << s.shader.errorText;
    s.Select();
    const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    ASSERT_TRUE(Shader_SetUniformF(Shader_GetUniform(&s.shader, "u_tint"), 4, tint));
    BatchRect(2, 2, 10, 10, 0xFFFFFFFF);
    VertexBuilder_Flush();
    const Rgba inside = ReadTexture(target, 5, 5, 1, 1).at(0);
    EXPECT_NEAR(inside.r, 255, 1);
    EXPECT_NEAR(inside.g, 128, 1);
    EXPECT_NEAR(inside.b, 64, 1);
    // The pixel projection reached the program: nothing outside the rectangle.
    EXPECT_EQ(ReadTexture(target, 12, 12, 1, 1).at(0), (Rgba{0, 0, 0, 255}));
    // Back to the built-in shaders: the vertex colour as it is.
    SelectNone();
    BatchRect(2, 2, 10, 10, 0xFF00FF00);
    VertexBuilder_Flush();
    EXPECT_EQ(ReadTexture(target, 5, 5, 1, 1).at(0), (Rgba{0, 255, 0, 255}));
}

// A float array of three elements set from 12 bytes: one 16-byte register
// per element, in the CPU copy and as the program reads it.
TEST_F(ShaderMTest, FloatArrayElementsLandSixteenBytesApart) {
    twdata::ShaderDescription pixel;
    pixel.constantBuffers = {{.name = "Values", .slot = 0, .size = 48}};
    pixel.uniforms = {{.name = "u_values", .buffer = 0, .offset = 0, .size = 36, .type = 5, .columns = 1, .rows = 1,
                       .elements = 3}};
    pixel.code = PixelSource("layout(std140, binding = 8) uniform Values { float u_values[3]; };\n",
                             "frag = vec4(u_values[0], u_values[1], u_values[2], 1.0);");
    LinkedShader s(PositionColourVertex(false), pixel);
    ASSERT_TRUE(s.linked) << s.shader.errorText;
    s.Select();
    const int u = Shader_GetUniform(&s.shader, "u_values");
    ASSERT_GE(u, 0);
    const float values[3] = {0.2f, 0.4f, 0.6f};
    ASSERT_TRUE(Shader_SetUniformFArray(u, 3, values));
    GRNativeShader* p = s.Native();
    EXPECT_FLOAT_EQ(FloatAt(p, u, 0), 0.2f);
    EXPECT_FLOAT_EQ(FloatAt(p, u, 16), 0.4f);
    EXPECT_FLOAT_EQ(FloatAt(p, u, 32), 0.6f);
    EXPECT_FLOAT_EQ(FloatAt(p, u, 4), 0.0f);
    BatchRect(0, 0, 16, 16, 0xFFFFFFFF);
    VertexBuilder_Flush();
    const Rgba c = ReadTexture(target, 8, 8, 1, 1).at(0);
    EXPECT_NEAR(c.r, 51, 1);
    EXPECT_NEAR(c.g, 102, 1);
    EXPECT_NEAR(c.b, 153, 1);
    // A later write reaches the GPU too: the buffer is uploaded again.
    const float next[3] = {1.0f, 0.0f, 0.0f};
    ASSERT_TRUE(Shader_SetUniformFArray(u, 3, next));
    BatchRect(0, 0, 16, 16, 0xFFFFFFFF);
    VertexBuilder_Flush();
    EXPECT_EQ(ReadTexture(target, 8, 8, 1, 1).at(0), (Rgba{255, 0, 0, 255}));
}

// Too little and too much data are refused with their messages and change
// nothing; a trailing part element stops at the uniform's last byte instead
// of running into the next uniform.
TEST_F(ShaderMTest, ArrayWritesThatDoNotFitAreRefused) {
    twdata::ShaderDescription pixel;
    pixel.constantBuffers = {{.name = "Values", .slot = 0, .size = 96}};
    pixel.uniforms = {
        {.name = "u_pairs", .buffer = 0, .offset = 0, .size = 24, .type = 5, .columns = 2, .rows = 1, .elements = 2},
        {.name = "u_two", .buffer = 0, .offset = 32, .size = 20, .type = 5, .columns = 1, .rows = 1, .elements = 2},
        {.name = "u_after", .buffer = 0, .offset = 64, .size = 4, .type = 5, .columns = 1, .rows = 1, .elements = 0}};
    pixel.code = PixelSource("layout(std140, binding = 8) uniform Values { vec4 pad[6]; };\n", "frag = pad[0];");
    LinkedShader s(PositionColourVertex(false), pixel);
    ASSERT_TRUE(s.linked) << s.shader.errorText;
    s.Select();
    GRNativeShader* p = s.Native();
    const int pairs = Shader_GetUniform(&s.shader, "u_pairs");
    const int two = Shader_GetUniform(&s.shader, "u_two");
    const int after = Shader_GetUniform(&s.shader, "u_after");
    const float marker[1] = {7.0f};
    ASSERT_TRUE(Shader_SetUniformFArray(after, 1, marker));

    CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    const float data[6] = {1.5f, 2.5f, 0.1f, 4, 5, 6};
    GRConstantBuffer& values = p->constantBuffers[size_t(p->uniforms[size_t(pairs)].buffer)];
    values.dirty = 0;
    ShaderM_SetUniformData(p, pairs, data, 4);   // less than one two-component element
    ShaderM_SetUniformData(p, pairs, data, 24);  // three elements, room for two
    DebugConsole = saved;
    EXPECT_NE(console.text.find("Trying to set too little data for shader uniform u_pairs...\n"), std::string::npos)
        << console.text;
    EXPECT_NE(console.text.find("Trying to set too much data for shader uniform u_pairs...\n"), std::string::npos)
        << console.text;
    EXPECT_FLOAT_EQ(FloatAt(p, pairs, 0), 0.0f);
    EXPECT_EQ(values.dirty, 0);

    // Two elements fit; the 2-byte remainder would go to byte 32 of a
    // 20-byte uniform, which is the next uniform's first byte.
    ShaderM_SetUniformData(p, two, data, 10);
    EXPECT_FLOAT_EQ(FloatAt(p, two, 0), 1.5f);
    EXPECT_FLOAT_EQ(FloatAt(p, two, 16), 2.5f);
    EXPECT_FLOAT_EQ(FloatAt(p, after, 0), 7.0f);
    EXPECT_EQ(values.dirty, 1);
}

// A type-1 shader stores 4 x 4 matrices transposed, any other type as given;
// setting a matrix updates a current shader's tw_Matrices at once.
TEST_F(ShaderMTest, TypeOneShadersStoreMatricesTransposed) {
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i);
    for (int kind : {1, 4}) {
        LinkedShader s(PositionColourVertex(kind == 1), TintPixel(), kind);
        ASSERT_TRUE(s.linked) << s.shader.errorText;
        s.Select();
        ASSERT_GE(s.shader.matricesUniform, 0);
        ASSERT_TRUE(Shader_SetUniformMatrix(s.shader.matricesUniform, 1, m));
        const GRNativeShader* p = s.Native();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(FloatAt(p, s.shader.matricesUniform, size_t(4 * (r * 4 + c))), kind == 1 ? m[c * 4 + r] : m[r * 4 + c])
                    << "kind " << kind << " (" << r << ", " << c << ")";
        // The world matrix set now arrives as slot 2 of the five.
        const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 0, 1};
        GR_SetMatrix(eMatrix_World, world);
        const float stored = FloatAt(p, s.shader.matricesUniform, 2 * 64 + (kind == 1 ? 4 * 3 : 4 * 12));
        EXPECT_EQ(stored, 3.0f) << "kind " << kind;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GR_SetMatrix(eMatrix_World, identity);
        SelectNone();
    }
}

// Matrix writes of a type-1 shader stop at the uniform's end: the bytes of
// the uniform after it keep their value.
TEST_F(ShaderMTest, MatrixWritesStayInsideTheUniform) {
    twdata::ShaderDescription pixel = TintPixel();
    pixel.constantBuffers = {{.name = "Tint", .slot = 0, .size = 96}};
    pixel.uniforms = {{.name = "u_tint", .buffer = 0, .offset = 80, .size = 16, .columns = 4},
                      {.name = "u_matrix", .buffer = 0, .offset = 0, .size = 64, .columns = 4, .rows = 4},
                      {.name = "u_after", .buffer = 0, .offset = 64, .size = 4}};
    pixel.code = PixelSource("layout(std140, binding = 8) uniform Tint { mat4 u_matrix; float u_after; vec4 u_tint; };\n",
                             "frag = v_colour * u_tint * u_matrix[0][0] * u_after;");
    LinkedShader s(PositionColourVertex(true), pixel, 1);
    ASSERT_TRUE(s.linked) << s.shader.errorText;
    s.Select();
    const float marker[1] = {7.0f};
    ASSERT_TRUE(Shader_SetUniformFArray(Shader_GetUniform(&s.shader, "u_after"), 1, marker));
    float two[32];
    for (int i = 0; i < 32; ++i) two[i] = float(i + 1);
    const int m = Shader_GetUniform(&s.shader, "u_matrix");
    ASSERT_TRUE(Shader_SetUniformMatrix(m, 2, two));
    EXPECT_FLOAT_EQ(FloatAt(s.Native(), m, 4), 5.0f);  // transposed: (0, 1) from (1, 0)
    EXPECT_FLOAT_EQ(FloatAt(s.Native(), Shader_GetUniform(&s.shader, "u_after"), 0), 7.0f);
}

// Both shader orders draw the same picture: the row-vector stage of a type-1
// shader with transposed matrices and the column-vector stage of another.
TEST_F(ShaderMTest, BothMatrixConventionsPlaceTheRectangle) {
    for (int kind : {1, 4}) {
        UsePixelTarget(target, 16, 16, 0xFF000000);
        LinkedShader s(PositionColourVertex(kind == 1), TintPixel(), kind);
        ASSERT_TRUE(s.linked);
        s.Select();
        const float white[4] = {1, 1, 1, 1};
        Shader_SetUniformF(Shader_GetUniform(&s.shader, "u_tint"), 4, white);
        BatchRect(4, 0, 8, 16, 0xFF0000FF);
        VertexBuilder_Flush();
        EXPECT_EQ(ReadTexture(target, 5, 3, 1, 1).at(0), (Rgba{255, 0, 0, 255})) << "kind " << kind;
        EXPECT_EQ(ReadTexture(target, 9, 3, 1, 1).at(0), (Rgba{0, 0, 0, 255})) << "kind " << kind;
        SelectNone();
    }
}

// Names as the compiler gives them: "_" before uniforms, "sampler__" before
// samplers; the base texture and the six built-in uniforms are found either way.
TEST_F(ShaderMTest, PrefixedNamesResolve) {
    twdata::ShaderDescription vertex = PositionColourVertex(false, "_tw_Matrices");
    twdata::ShaderDescription pixel;
    pixel.constantBuffers = {{.name = "Lights", .slot = 0, .size = 448}};
    pixel.uniforms = {
        {.name = "_tw_Lights_Direction", .buffer = 0, .offset = 0, .size = 128, .columns = 4, .elements = 8},
        {.name = "tw_Lights_PosRange", .buffer = 0, .offset = 128, .size = 128, .columns = 4, .elements = 8},
        {.name = "_tw_Lights_Colour", .buffer = 0, .offset = 256, .size = 128, .columns = 4, .elements = 8},
        {.name = "tw_AmbientColour", .buffer = 0, .offset = 384, .size = 16, .columns = 4},
        {.name = "_tw_LightingEnabled", .buffer = 0, .offset = 400, .size = 4, .type = 2},
        {.name = "u_plain", .buffer = 0, .offset = 416, .size = 4}};
    pixel.samplers = {{.name = "sampler__u_mask", .slot = 1}, {.name = "sampler__tw_BaseTexture", .slot = 3}};
    pixel.code = PixelSource("layout(binding = 3) uniform sampler2D tw_BaseTexture;\n"
                             "layout(binding = 1) uniform sampler2D u_mask;\n",
                             "frag = texture(tw_BaseTexture, vec2(0.5)) * texture(u_mask, vec2(0.5));");
    LinkedShader s(vertex, pixel);
    ASSERT_TRUE(s.linked) << s.shader.errorText;
    const CShader& c = s.shader;
    EXPECT_EQ(c.baseTextureSampler, 3);
    EXPECT_EQ(c.matricesUniform, 0);
    EXPECT_EQ(c.lightDirectionUniform, 1);
    EXPECT_EQ(c.lightPosRangeUniform, 2);
    EXPECT_EQ(c.lightColourUniform, 3);
    EXPECT_EQ(c.ambientUniform, 4);
    EXPECT_EQ(c.lightingUniform, 5);
    EXPECT_EQ(Shader_GetUniform(&c, "u_plain"), 6);
    EXPECT_EQ(Shader_GetUniform(&c, "_tw_Matrices"), 0);
    EXPECT_EQ(Shader_GetUniform(&c, "tw_matrices"), -1);
    EXPECT_EQ(Shader_GetUniform(&c, "plain"), -1);
    EXPECT_EQ(Shader_GetSamplerIndex(&c, "u_mask"), 1);
    EXPECT_EQ(Shader_GetSamplerIndex(&c, "sampler__u_mask"), 1);
    EXPECT_EQ(Shader_GetSamplerIndex(&c, "mask"), -1);
    EXPECT_EQ(Shader_GetSamplerIndex(&c, nullptr), -1);
    // Selecting it moves the batch's texture to the base-texture stage.
    s.Select();
    EXPECT_EQ(GR_GetBaseTextureStage(), 3);
    SelectNone();
    EXPECT_EQ(GR_GetBaseTextureStage(), 0);

    // A shader without the built-ins has every handle at -1.
    LinkedShader plain(PositionColourVertex(false, "m"), TintPixel());
    ASSERT_TRUE(plain.linked);
    EXPECT_EQ(plain.shader.baseTextureSampler, -1);
    EXPECT_EQ(plain.shader.matricesUniform, -1);
    EXPECT_EQ(plain.shader.lightingUniform, -1);
}

// Uniforms that name a buffer the stage does not have, or reach past the end
// of theirs, are dropped; writes through the handles of the rest are checked.
TEST_F(ShaderMTest, UniformsOutsideTheirBufferAreDropped) {
    twdata::ShaderDescription pixel = TintPixel();
    pixel.uniforms.push_back({.name = "u_no_buffer", .buffer = 1, .offset = 0, .size = 4});
    pixel.uniforms.push_back({.name = "u_too_long", .buffer = 0, .offset = 12, .size = 8});
    LinkedShader s(PositionColourVertex(false), pixel);
    ASSERT_TRUE(s.linked);
    EXPECT_EQ(Shader_GetUniform(&s.shader, "u_no_buffer"), -1);
    EXPECT_EQ(Shader_GetUniform(&s.shader, "u_too_long"), -1);
    ASSERT_EQ(s.Native()->uniforms.size(), 2u);
    // Pixel-stage uniforms count their buffer after the vertex stage's.
    EXPECT_EQ(s.Native()->uniforms[1].buffer, 1);
    EXPECT_EQ(s.Native()->constantBuffers[1].stage, 1u);
    // With no current shader, or a handle out of range, nothing is written.
    const float v[4] = {1, 1, 1, 1};
    EXPECT_FALSE(Shader_SetUniformF(1, 4, v));
    s.Select();
    EXPECT_FALSE(Shader_SetUniformF(2, 4, v));
    EXPECT_FALSE(Shader_SetUniformF(-1, 4, v));
    EXPECT_TRUE(Shader_SetUniformF(1, 4, v));
}

// A vertex stage that needs texture coordinates cannot draw stride-16
// vertices: the layout message comes once, the draw is dropped every time.
TEST_F(ShaderMTest, InputLayoutMismatchIsReportedOnce) {
    twdata::ShaderDescription vertex = PositionColourVertex(false);
    vertex.inputs.push_back({.semantic = "TEXCOORD", .index = 0});
    vertex.code = "#version 450 core\n"
                  "layout(std140, binding = 0) uniform Matrices { mat4 m[5]; };\n"
                  "layout(location = 0) in vec3 in_Position;\n"
                  "layout(location = 1) in vec4 in_Colour;\n"
                  "layout(location = 2) in vec2 in_UV;\n"
                  "out vec4 v_colour;\n"
                  "void main() { v_colour = in_Colour + vec4(in_UV, 0.0, 0.0); gl_Position = m[4] * vec4(in_Position, 1.0); }\n";
    LinkedShader s(vertex, TintPixel());
    ASSERT_TRUE(s.linked) << s.shader.errorText;
    s.Select();
    CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &console;
    const uint64_t draws = GpuDraw_DrawCount();
    for (int i = 0; i < 2; ++i) {
        BatchRect(0, 0, 16, 16, 0xFFFFFFFF);
        VertexBuilder_Flush();
    }
    DebugConsole = saved;
    EXPECT_EQ(GpuDraw_DrawCount(), draws);
    const std::string layout =
        "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n";
    const size_t first = console.text.find(layout);
    ASSERT_NE(first, std::string::npos) << console.text;
    EXPECT_EQ(console.text.find(layout, first + 1), std::string::npos) << console.text;
    size_t failed = 0;
    for (size_t at = console.text.find("Draw failed due to invalid input layout\n"); at != std::string::npos;
         at = console.text.find("Draw failed due to invalid input layout\n", at + 1))
        ++failed;
    EXPECT_EQ(failed, 2u);
    // Stride 24 carries all three: that layout works.
    GRNativeShader* p = s.Native();
    EXPECT_NE(ShaderM_GetInputLayout(p, 24), 0u);
    EXPECT_EQ(ShaderM_GetInputLayout(p, 16), 0u);
}

// Lone entries carry the stage's error text; stages whose GLSL does not
// compile say which stage; a pair that does not link leaves no text.
TEST_F(ShaderMTest, LinkFailuresNameTheirStage) {
    const std::string errorText = "ERROR: 0:3: 'vec5' : no such type";
    {
        CShader s;
        s.vertexBlob = reinterpret_cast<const uint8_t*>(errorText.c_str());
        s.vertexBlobSpan = errorText.size() + 1;
        EXPECT_FALSE(Shader_Link(&s));
        EXPECT_TRUE(s.hasError);
        EXPECT_EQ(s.errorText, errorText);
        EXPECT_EQ(s.errorKind, 0);
        EXPECT_EQ(s.nativeIndex, -1);
    }
    {
        CShader s;
        s.pixelBlob = reinterpret_cast<const uint8_t*>(errorText.c_str());
        s.pixelBlobSpan = errorText.size() + 1;
        EXPECT_FALSE(Shader_Link(&s));
        EXPECT_EQ(s.errorText, errorText);
        EXPECT_EQ(s.errorKind, 1);
    }
    {
        CShader s;
        EXPECT_FALSE(Shader_Link(&s));
        EXPECT_FALSE(s.hasError);
    }
    twdata::ShaderDescription badVertex = PositionColourVertex(false);
    badVertex.code = "#version 450 core\nvoid main() { vec5 v; }\n";
    twdata::ShaderDescription badPixel = TintPixel();
    badPixel.code = PixelSource("", "frag = undefined_thing;");
    // The pixel stage reads a vec3 the vertex stage writes as a vec4.
    twdata::ShaderDescription mismatched = TintPixel();
    mismatched.code = "#version 450 core\nin vec3 v_colour;\nout vec4 frag;\nvoid main() { frag = vec4(v_colour, 1.0); }\n";
    struct Case {
        twdata::ShaderDescription vertex, pixel;
        const char* text;
        int kind;
    };
    const Case cases[] = {
        {badVertex, TintPixel(), "Vertex shader not compatible with this device", 0},
        {PositionColourVertex(false), badPixel, "Pixel shader not compatible with this device", 1},
        {badVertex, badPixel, "Vertex shader not compatible with this device", 0},
        {PositionColourVertex(false), mismatched, nullptr, 0},
    };
    for (const Case& c : cases) {
        CaptureConsole console;
        tagIConsole* saved = DebugConsole;
        DebugConsole = &console;
        const int programs = ShaderM_GetCount();
        LinkedShader s(c.vertex, c.pixel);
        DebugConsole = saved;
        EXPECT_FALSE(s.linked);
        EXPECT_EQ(s.shader.nativeIndex, -1);
        EXPECT_EQ(ShaderM_GetCount(), programs);
        if (c.text != nullptr) {
            EXPECT_TRUE(s.shader.hasError);
            EXPECT_EQ(s.shader.errorText, c.text);
            EXPECT_EQ(s.shader.errorKind, c.kind) << c.text;
        } else {
            EXPECT_FALSE(s.shader.hasError) << s.shader.errorText;
        }
        // The GL log went to the debug console.
        EXPECT_NE(console.text.find(c.text ? "failed to compile" : "failed to link"), std::string::npos) << console.text;
    }
}

// Without a context's objects the programs keep their CPU side; made again
// they draw as before with the values set before.
TEST_F(ShaderMTest, ReleaseAndRecreateKeepTheUniformValues) {
    LinkedShader s(PositionColourVertex(false), TintPixel());
    ASSERT_TRUE(s.linked);
    s.Select();
    const float tint[4] = {0, 0, 1, 1};
    Shader_SetUniformF(Shader_GetUniform(&s.shader, "u_tint"), 4, tint);
    ShaderM_ReleaseAll();
    EXPECT_EQ(s.Native()->program, 0u);
    EXPECT_TRUE(s.Native()->uniforms.empty());
    ShaderM_RecreateAll();
    ASSERT_NE(s.Native()->program, 0u);
    ASSERT_EQ(s.Native()->uniforms.size(), 2u);
    BatchRect(0, 0, 16, 16, 0xFFFFFFFF);
    VertexBuilder_Flush();
    EXPECT_EQ(ReadTexture(target, 8, 8, 1, 1).at(0), (Rgba{0, 0, 255, 255}));
}

}  // namespace

}  // namespace ShaderM_test
