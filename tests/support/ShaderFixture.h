// Shader descriptions for tests, made by the data-file writer: a position and
// colour vertex stage with the five built-in matrices, pixel stages that
// tint or write uniforms out as colour, a CShader linked from such a pair,
// and the selection reset between tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"

namespace shader_test {

// tw_Matrices in the vertex stage's constant buffer 0 (five 4 x 4 matrices).
inline twdata::ShaderUniform MatricesUniform() {
    return {.name = "tw_Matrices", .buffer = 0, .offset = 0, .size = 320, .type = 5, .columns = 4, .rows = 4,
            .elements = 5};
}

// Position and colour in; the colour passed on. rowVectors: the stage
// multiplies the position as a row vector (what a type-1 shader's transposed
// matrices need), else as a column vector.
inline twdata::ShaderDescription PositionColourVertex(bool rowVectors, const std::string& matricesName = "tw_Matrices") {
    twdata::ShaderDescription d;
    d.constantBuffers = {{.name = "Matrices", .slot = 0, .size = 320}};
    twdata::ShaderUniform m = MatricesUniform();
    m.name = matricesName;
    d.uniforms = {m};
    d.inputs = {{.semantic = "POSITION", .index = 0}, {.semantic = "COLOR", .index = 0}};
    d.code = std::string("#version 450 core\n"
                         "layout(std140, binding = 0) uniform Matrices { mat4 m[5]; };\n"
                         "layout(location = 0) in vec3 in_Position;\n"
                         "layout(location = 1) in vec4 in_Colour;\n"
                         "out vec4 v_colour;\n"
                         "void main() {\n"
                         "    v_colour = in_Colour;\n") +
             (rowVectors ? "    gl_Position = vec4(in_Position, 1.0) * m[4];\n"
                         : "    gl_Position = m[4] * vec4(in_Position, 1.0);\n") +
             "}\n";
    return d;
}

// The vertex colour times a vec4 uniform "u_tint" (pixel constant buffer 0).
inline twdata::ShaderDescription TintPixel() {
    twdata::ShaderDescription d;
    d.constantBuffers = {{.name = "Tint", .slot = 0, .size = 16}};
    d.uniforms = {{.name = "u_tint", .buffer = 0, .offset = 0, .size = 16, .type = 5, .columns = 4, .rows = 1}};
    d.code =
        "#version 450 core\n"
        "layout(std140, binding = 8) uniform Tint { vec4 u_tint; };\n"
        "in vec4 v_colour;\n"
        "out vec4 frag;\n"
        "void main() { frag = v_colour * u_tint; }\n";
    return d;
}

// A pixel stage whose body is given, with the colour input declared.
inline std::string PixelSource(const std::string& declarations, const std::string& body) {
    return "#version 450 core\n" + declarations + "in vec4 v_colour;\nout vec4 frag;\nvoid main() { " + body + " }\n";
}

// A shader linked from two descriptions' bytes (kept alive with it).
struct LinkedShader {
    std::vector<uint8_t> vertexBytes, pixelBytes;
    CShader shader;
    bool linked = false;

    LinkedShader(const twdata::ShaderDescription& vertex, const twdata::ShaderDescription& pixel, int kind = 4,
                 const char* name = "sh_test") {
        vertexBytes = twdata::ShaderDescriptionBytes(vertex);
        pixelBytes = twdata::ShaderDescriptionBytes(pixel);
        shader.name = name;
        shader.kind = kind;
        shader.vertexBlob = vertexBytes.data();
        shader.vertexBlobSpan = vertexBytes.size();
        shader.pixelBlob = pixelBytes.data();
        shader.pixelBlobSpan = pixelBytes.size();
        linked = Shader_Link(&shader);
    }
    GRNativeShader* Native() { return ShaderM_Get(shader.nativeIndex); }
    // Makes it the current shader.
    void Select() {
        Shader_SetPending(&shader);
        Shader_Apply();
    }
};

// No shader pending or current.
inline void SelectNone() {
    Shader_SetPending(nullptr);
    Shader_Apply();
}

// A rectangle (x0, y0)-(x1, y1) of two stride-16 triangles in the colour (0xAABBGGRR).
inline void BatchRect(float x0, float y0, float x1, float y1, uint32_t colour) {
    struct V {
        float x, y, z;
        uint32_t c;
    };
    auto* v = static_cast<V*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 16, 6));
    if (v == nullptr) return;
    v[0] = {x0, y0, 0, colour};
    v[1] = {x1, y0, 0, colour};
    v[2] = {x0, y1, 0, colour};
    v[3] = {x1, y0, 0, colour};
    v[4] = {x1, y1, 0, colour};
    v[5] = {x0, y1, 0, colour};
}

}  // namespace shader_test
