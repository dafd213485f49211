/*
 * Supplies the GLSL text of the built-in shader programs, looked up by program index. The sources
 * are string literals joined at compile time from macros for the version line, the uniform blocks
 * and the shared functions, so callers get pointers to constant text that they must not free.
 * Vertex stages pass colour, fog factor and, when textured, texture coordinates on at locations 0,
 * 1 and 2, and the pixel stages read them by the same numbers. A change to a block or a location
 * therefore has to be made on both sides.
 */
#include "graphics/device/BuiltinShaders.h"

// Matrices arrive as rows (row vectors times matrix), so the blocks declare
// them row_major and multiply vector x matrix. The block layouts match the
// state cache's uploads byte for byte (std140). GL demands that a block name
// used by two stages has one layout and that members of unnamed blocks are
// unique across the program, so the pixel stage's material block has its own
// name and an instance name.

namespace {

// GLSL wants the version directive ahead of any other code, so this macro has to open each source;
// the newline ends the directive.
#define GLSL_HEADER "#version 450 core\n"

// Under std140 the matrices sit at byte offsets 0, 64 and 128 (192 bytes in all), and the four
// material scalars at 0, 4, 8 and 12. Reordering members moves these offsets.
#define VERTEX_BLOCKS                                                       \
    "layout(std140, binding = 0, row_major) uniform ModelViewProjectionConstantBuffer {\n" \
    "    mat4 worldmat;\n"                                                  \
    "    mat4 worldviewmat;\n"                                              \
    "    mat4 worldviewprojmat;\n"                                          \
    "};\n"                                                                  \
    "layout(std140, binding = 1) uniform MaterialConstantBuffer {\n"        \
    "    uint lightingenable;\n"                                            \
    "    uint fogenable;\n"                                                 \
    "    float fogstart;\n"                                                 \
    "    float rcpfogrange;\n"                                              \
    "};\n"

// Built from vec4s alone, so std140 adds no padding: ambient at 0, directional lights from 16 (8 x
// 32 bytes), point lights from 272, end at 528. The w of a point light's position is its range.
#define LIGHT_BLOCK                                                         \
    "struct DirLight { vec4 direction; vec4 colour; };\n"                   \
    "struct PointLight { vec4 position; vec4 colour; };\n"                  \
    "layout(std140, binding = 2) uniform LightingConstantBuffer {\n"        \
    "    vec4 ambientcol;\n"                                                \
    "    DirLight m_dirlights[8];\n"                                        \
    "    PointLight m_pointlights[8];\n"                                    \
    "};\n"

// Needs VERTEX_BLOCKS before it. The result is left unclamped so that it interpolates linearly
// across a triangle; Finish clamps it per pixel. With fogstart 100 and rcpfogrange 0.01, view
// depth 150 gives 0.5 and depth 50 gives -0.5, which ends as no fog.
#define FOG_FACTOR                                                          \
    "float FogFactor(vec3 pos) {\n"                                         \
    "    if (fogenable == 0u) return 0.0;\n"                                \
    "    return ((vec4(pos, 1.0) * worldviewmat).z - fogstart) * rcpfogrange;\n" \
    "}\n"

// The two pads fill the block to 32 bytes. Finish tests alpha before fog, and the reference value
// itself fails: with alpharef 0.5, alpha 0.5 is discarded. Fog blends rgb only, so alpha passes
// through; red 1.0 towards fog red 0.0 at factor 0.25 gives 0.75.
#define PIXEL_BLOCK                                                         \
    "layout(std140, binding = 8) uniform PixelMaterialConstantBuffer {\n"   \
    "    uint fogenable;\n"                                                 \
    "    float fogcol_r;\n"                                                 \
    "    float fogcol_g;\n"                                                 \
    "    float fogcol_b;\n"                                                 \
    "    uint alphatestenable;\n"                                           \
    "    float alpharef;\n"                                                 \
    "    float pad0;\n"                                                     \
    "    float pad1;\n"                                                     \
    "} ps;\n"                                                               \
    "vec4 Finish(vec4 c, float fog) {\n"                                    \
    "    if (ps.alphatestenable != 0u && c.a <= ps.alpharef) discard;\n"    \
    "    if (ps.fogenable != 0u) {\n"                                       \
    "        float f = clamp(fog, 0.0, 1.0);\n"                             \
    "        c.rgb = c.rgb + f * (vec3(ps.fogcol_r, ps.fogcol_g, ps.fogcol_b) - c.rgb);\n" \
    "    }\n"                                                               \
    "    return c;\n"                                                       \
    "}\n"

// The w of 1.0 lets the matrix's translation row take effect.
const char kVertex16[] = GLSL_HEADER VERTEX_BLOCKS FOG_FACTOR
    "layout(location = 0) in vec3 in_position;\n"
    "layout(location = 1) in vec4 in_colour;\n"
    "layout(location = 0) out vec4 v_colour;\n"
    "layout(location = 1) out float v_fog;\n"
    "void main() {\n"
    "    gl_Position = vec4(in_position, 1.0) * worldviewprojmat;\n"
    "    v_colour = in_colour;\n"
    "    v_fog = FogFactor(in_position);\n"
    "}\n";

// Untextured, so the alpha test sees the interpolated vertex alpha alone.
const char kPixel16[] = GLSL_HEADER PIXEL_BLOCK
    "layout(location = 0) in vec4 v_colour;\n"
    "layout(location = 1) in float v_fog;\n"
    "layout(location = 0) out vec4 o_colour;\n"
    "void main() { o_colour = Finish(v_colour, v_fog); }\n";

// The unlit textured vertex stage: transform, colour, fog factor and texture
// coordinates passed on.
#define TEXTURED_VERTEX_MAIN \
    "layout(location = 0) out vec4 v_colour;\n" \
    "layout(location = 1) out float v_fog;\n" \
    "layout(location = 2) out vec2 v_texcoord;\n" \
    "void main() {\n" \
    "    gl_Position = vec4(in_position, 1.0) * worldviewprojmat;\n" \
    "    v_colour = in_colour;\n" \
    "    v_fog = FogFactor(in_position);\n" \
    "    v_texcoord = in_texcoord;\n" \
    "}\n"

// Locations do not follow memory order: the 24-byte record starts with the texture coordinates,
// yet they are location 2 and position is location 0. Attributes must be bound by these numbers.
const char kVertex24[] = GLSL_HEADER VERTEX_BLOCKS FOG_FACTOR
    "layout(location = 0) in vec3 in_position;\n"
    "layout(location = 1) in vec4 in_colour;\n"
    "layout(location = 2) in vec2 in_texcoord;\n"
    TEXTURED_VERTEX_MAIN;

// Stride 36 unlit: the normal is declared (the layout feeds it) and ignored.
const char kVertex36[] = GLSL_HEADER VERTEX_BLOCKS FOG_FACTOR
    "layout(location = 0) in vec3 in_position;\n"
    "layout(location = 1) in vec4 in_colour;\n"
    "layout(location = 2) in vec2 in_texcoord;\n"
    "layout(location = 3) in vec3 in_normal;\n"
    TEXTURED_VERTEX_MAIN;

// Lighting is per vertex, in world space. Light directions point the way the light travels, hence
// -n: normal (0,0,-1) under direction (0,0,1) gets full light. Point lights do not fade with
// distance, they stop at their range, and dist > 0.0 avoids dividing by zero. Ambient is added
// after the vertex colour is multiplied in: sum 0.8, colour 0.5 and ambient 0.2 give 0.6, capped
// at 1.
const char kVertex36Lit[] = GLSL_HEADER VERTEX_BLOCKS LIGHT_BLOCK FOG_FACTOR
    "layout(location = 0) in vec3 in_position;\n"
    "layout(location = 1) in vec4 in_colour;\n"
    "layout(location = 2) in vec2 in_texcoord;\n"
    "layout(location = 3) in vec3 in_normal;\n"
    "layout(location = 0) out vec4 v_colour;\n"
    "layout(location = 1) out float v_fog;\n"
    "layout(location = 2) out vec2 v_texcoord;\n"
    "vec4 Light(vec4 colour) {\n"
    "    vec3 n = normalize(in_normal * mat3(worldmat));\n"
    "    vec3 p = (vec4(in_position, 1.0) * worldmat).xyz;\n"
    "    vec3 sum = vec3(0.0);\n"
    "    for (int i = 0; i < 8; ++i)\n"
    "        sum += max(0.0, dot(-n, m_dirlights[i].direction.xyz)) * m_dirlights[i].colour.rgb;\n"
    "    for (int i = 0; i < 8; ++i) {\n"
    "        vec3 d = p - m_pointlights[i].position.xyz;\n"
    "        float dist = length(d);\n"
    "        if (dist < m_pointlights[i].position.w && dist > 0.0)\n"
    "            sum += max(0.0, dot(-n, d / dist)) * m_pointlights[i].colour.rgb;\n"
    "    }\n"
    "    return vec4(min(sum * colour.rgb + ambientcol.rgb, vec3(1.0)), colour.a);\n"
    "}\n"
    "void main() {\n"
    "    gl_Position = vec4(in_position, 1.0) * worldviewprojmat;\n"
    "    v_colour = lightingenable != 0u ? Light(in_colour) : in_colour;\n"
    "    v_fog = FogFactor(in_position);\n"
    "    v_texcoord = in_texcoord;\n"
    "}\n";

// The pixel stages for draws with neither the alpha test nor fog (what 2D
// drawing uses): the colour as it comes, with no possible discard, which a
// software rasteriser shades in fewer steps. The vertex stages are shared.
const char kPixel16Plain[] = GLSL_HEADER
    "layout(location = 0) in vec4 v_colour;\n"
    "layout(location = 0) out vec4 o_colour;\n"
    "void main() { o_colour = v_colour; }\n";

// Leaves out location 1: a vertex output that the pixel stage does not read is allowed, so the fog
// factor is simply dropped.
const char kPixelTexturedPlain[] = GLSL_HEADER
    "layout(binding = 0) uniform sampler2D simpleTexture;\n"
    "layout(location = 0) in vec4 v_colour;\n"
    "layout(location = 2) in vec2 v_texcoord;\n"
    "layout(location = 0) out vec4 o_colour;\n"
    "void main() { o_colour = v_colour * texture(simpleTexture, v_texcoord); }\n";

// The alpha test works on the product of vertex and texel alpha: 0.5 x 0.5 is tested as 0.25.
const char kPixelTextured[] = GLSL_HEADER PIXEL_BLOCK
    "layout(binding = 0) uniform sampler2D simpleTexture;\n"
    "layout(location = 0) in vec4 v_colour;\n"
    "layout(location = 1) in float v_fog;\n"
    "layout(location = 2) in vec2 v_texcoord;\n"
    "layout(location = 0) out vec4 o_colour;\n"
    "void main() { o_colour = Finish(v_colour * texture(simpleTexture, v_texcoord), v_fog); }\n";

}  // namespace

// An unknown program gives null, so check the result before compiling it.
const char* BuiltinShader_VertexSource(int program) {
    switch (program) {
        case eBuiltin_Stride16: return kVertex16;
        case eBuiltin_Stride24: return kVertex24;
        case eBuiltin_Stride36: return kVertex36;
        case eBuiltin_Stride36Lit: return kVertex36Lit;
        default: return nullptr;
    }
}

// The textured programs share one source because lighting is already folded into v_colour by the
// vertex stage.
const char* BuiltinShader_PixelSource(int program) {
    switch (program) {
        case eBuiltin_Stride16: return kPixel16;
        case eBuiltin_Stride24:
        case eBuiltin_Stride36:
        case eBuiltin_Stride36Lit: return kPixelTextured;
        default: return nullptr;
    }
}

// Groups the programs as BuiltinShader_PixelSource does, so either result fits the same vertex
// stage. With alpha test and fog both off, Finish returns its input unchanged and the two variants
// give the same colour.
const char* BuiltinShader_PixelSourcePlain(int program) {
    switch (program) {
        case eBuiltin_Stride16: return kPixel16Plain;
        case eBuiltin_Stride24:
        case eBuiltin_Stride36:
        case eBuiltin_Stride36Lit: return kPixelTexturedPlain;
        default: return nullptr;
    }
}

// Unlike the source lookups, an unknown program gives an empty string, which can be printed
// without a null check.
const char* BuiltinShader_Name(int program) {
    switch (program) {
        case eBuiltin_Stride16: return "stride16";
        case eBuiltin_Stride24: return "stride24";
        case eBuiltin_Stride36: return "stride36";
        case eBuiltin_Stride36Lit: return "stride36lit";
        default: return "";
    }
}
