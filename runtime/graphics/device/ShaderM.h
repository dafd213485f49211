// Native shader programs: a game shader's vertex and pixel descriptions (the
// reflection lists and the GLSL 4.50 source of each stage) turned into a GL
// program with a CPU copy and a uniform buffer per constant buffer, the
// samplers and uniforms by name, the vertex inputs the vertex stage reads and
// a cache of input layouts per vertex layout selector.
//
// Description layout (u32 little-endian words; offsets from the start of the
// description, 0 absent; names NUL-terminated at such offsets):
//   0 first word (kept), 4 constant-buffer count, 8 uniform count,
//   12 sampler count, 16 count of a fourth list (not read), 20 vertex-input
//   count, 24 code size in bytes, 28 constant-buffer list (20-byte entries
//   {name, register slot, 2 unused words, size}), 32 uniform list (32-byte
//   entries {name, constant-buffer index in this stage, byte offset, size,
//   type code, columns, rows, array count (0 no array)}), 36 sampler list
//   (12-byte entries {name, register slot, unused}), 40 fourth list (not
//   read), 44 vertex-input list (20-byte entries {semantic name, semantic
//   index, 3 unused words}), 48 code offset.
//
// GL mapping: constant buffers are std140 uniform blocks; the vertex stage's
// slot n is binding n and the pixel stage's slot n binding
// GPU_PIXEL_UNIFORM_BASE + n (slots 0..7); samplers use binding = the sampler
// slot; vertex input i of the list is attribute location i.
//
// Uniform writes change only the CPU copy and mark the buffer dirty; the
// upload happens when the batcher draws with the program. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CShader;

// Vertex input usages.
enum VertexUsage : uint32_t {
    eUsage_Position = 1,
    eUsage_Colour = 2,
    eUsage_Normal = 3,
    eUsage_TexCoord = 4,
    eUsage_BlendWeight = 5,
    eUsage_BlendIndices = 6,
    eUsage_PSize = 7,
    eUsage_Tangent = 8,
    eUsage_Binormal = 9,
    eUsage_TessFactor = 10,
    eUsage_PositionT = 11,
    eUsage_Fog = 12,
};
// The usage of a semantic name, compared without case; any other name is TEXCOORD.
uint32_t VertexUsage_FromSemantic(const char* name);

// One stage's description, parsed (names and code copied).
struct GRShaderDescription {
    struct ConstantBuffer {
        std::string name;
        uint32_t slot = 0;
        uint32_t size = 0;
    };
    struct Uniform {
        std::string name;
        uint32_t buffer = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t type = 0;
        uint32_t columns = 0;
        uint32_t rows = 0;
        uint32_t elements = 0;
    };
    struct Sampler {
        std::string name;
        uint32_t slot = 0;
    };
    struct Input {
        std::string semantic;
        uint32_t index = 0;
    };
    uint32_t firstWord = 0;
    std::vector<ConstantBuffer> constantBuffers;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::string code;  // GLSL 4.50 source
};

// Reads a description from the size bytes at data. False, with the reason in
// *why, when the header, a list, a name or the code lies outside them.
bool ShaderM_ParseDescription(const uint8_t* data, size_t size, GRShaderDescription* out, const char** why);

struct GRConstantBuffer {
    uint32_t slot = 0xFFFFFFFFu;  // register slot of its stage
    uint32_t size = 0;
    uint32_t stage = 0;           // 0 vertex, 1 pixel
    std::vector<uint8_t> data;    // CPU copy, size bytes
    uint32_t buffer = 0;          // GL uniform buffer
    uint8_t dirty = 1;
};

struct GRSamplerRecord {
    std::string name;
    uint32_t slot = 0xFFFFFFFFu;
    uint32_t stage = 0;
};

struct GRUniformRecord {
    std::string name;
    uint8_t* data = nullptr;  // into its constant buffer's CPU copy
    int32_t buffer = -1;      // constant-buffer record (pixel-stage ones after the vertex stage's)
    uint32_t offset = 0;
    uint32_t size = 4;
    uint32_t type = 5;  // 5: float
    uint32_t columns = 1;
    uint32_t rows = 1;
    uint32_t elements = 1;  // 0: not an array
};

struct GRVertexInput {
    uint32_t usage = 0;
    uint32_t index = 0;
};

// Input layouts made for one program, by vertex layout selector (a layout of
// 0 is a combination that failed and is not tried again).
struct GRInputLayoutCache {
    struct Entry {
        uint32_t selector;
        uint32_t layout;
    };
    std::vector<Entry> entries;
    int lastHit = -1;
};

struct GRNativeShader {
    uint32_t vertexShader = 0;
    uint32_t pixelShader = 0;
    uint32_t program = 0;  // the linked pair
    // The pixel stage reads gl_FragCoord, whose rows count from the bottom of
    // the window when the window is drawn directly.
    bool readsFragCoord = false;
    GRShaderDescription vertex, pixel;
    std::vector<GRConstantBuffer> constantBuffers;  // vertex stage's first
    int vertexBufferCount = 0;
    std::vector<GRSamplerRecord> samplers;  // vertex stage's first
    std::vector<GRUniformRecord> uniforms;  // vertex stage's first
    std::vector<GRVertexInput> inputs;
    GRInputLayoutCache layouts;
};

// Results of ShaderM_CreateProgram below 0.
enum : int {
    SHADERM_VERTEX_FAILED = -1,
    SHADERM_PIXEL_FAILED = -2,
    SHADERM_LINK_FAILED = -3,  // both stages compiled but the pair does not link
};
// Makes a program from a vertex and a pixel description (each with the bytes
// available to it); the index of the new program in the table, or a result
// above. A stage whose GLSL does not compile fails it (the GL log goes to the
// debug console). Nothing is kept on failure.
int ShaderM_CreateProgram(const uint8_t* vertex, size_t vertexSize, const uint8_t* pixel, size_t pixelSize);
int ShaderM_GetCount();
// The program at index, null outside the table.
GRNativeShader* ShaderM_Get(int index);

// Writes bytes of data to uniform u of the program (the constant-buffer
// layout: array elements of fewer than 4 components one 16-byte register
// each; 4 x 4 float matrices stored transposed while a type-1 shader is
// current). Writes that do not fit are refused with a console line.
void ShaderM_SetUniformData(GRNativeShader* program, int uniform, const void* data, int bytes);
// Uploads the dirty constant buffers and binds every one at its stage's binding.
void ShaderM_BindConstantBuffers(GRNativeShader* program);
// The program's input layout for the vertex layout selector (0: none).
uint32_t ShaderM_GetInputLayout(GRNativeShader* program, uint32_t selector);
// An input layout over the inputs for the selector, through the cache. The
// selectors 16, 24 and 36 are the batcher's built-in layouts. A layout that
// cannot give every input writes the mismatch line to the debug console; the
// failure is cached with the rest.
uint32_t GR_MakeInputLayout(uint32_t selector, GRInputLayoutCache* cache, const GRVertexInput* inputs, int count,
                            const void* code, size_t codeSize);

// Deletes every program's GL objects and empties its sampler, uniform and
// input lists and layout cache; the descriptions and constant-buffer CPU
// copies stay. ShaderM_RecreateAll makes them again.
void ShaderM_ReleaseAll();
void ShaderM_RecreateAll();
// Frees every program (a new game's shaders start a new table).
void ShaderM_FreeAll();

// ---- the game shader's side ----

// Makes the shader's native program from its two blobs, or sets its error
// text and kind; the seven built-in handles are looked up. False when the
// shader cannot be used.
bool Shader_Link(CShader* shader);
// Register slot of the first sampler named name or "sampler__" + name; -1.
int Shader_GetSamplerIndex(const CShader* shader, const char* name);
// Index of the first uniform named name or "_" + name; -1.
int Shader_GetUniform(const CShader* shader, const char* name);
// Uniform writes to the current shader: false when the handle is below 0 or
// not below its uniform count, or there is no current shader with a program.
bool Shader_SetUniformI(int uniform, int count, const int32_t values[4]);
bool Shader_SetUniformF(int uniform, int count, const float values[4]);
bool Shader_SetUniformFArray(int uniform, int count, const float* values);
bool Shader_SetUniformMatrix(int uniform, int count, const float* matrices);
// Raises the shader's error text as a script error, named after the shader
// and its failing stage; nothing without an error text.
void Shader_ReportError(const CShader* shader);
