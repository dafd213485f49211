// The game's shaders: the table of CShader records read from the SHDR chunk,
// lookups by index and name, and the selection state (the pending shader a
// selection asks for, the current one the device draws with). Applying a
// selection flushes the batch, sets the base texture stage and uploads the
// built-in uniforms to the new shader. Main thread only.
//
// SHDR: u32 count, count u32 record offsets (0 skips the entry, which takes no
// index), every offset from the start of the file. A record in u32 words (n =
// attribute count): [0] name, [1] type (bit 31: an extended tail follows; the
// kind is the rest), [2]..[7] six source texts for other back ends (kept, not
// read), [8] vertex blob, [9] pixel blob, [10] n, [11]..[10+n] attribute
// names; extended tail: [11+n] version v; v >= 1: four (offset, size) pairs of
// extra blobs A-D; v >= 2: offset of extra blob E, a word not read, offset of
// extra blob F. The two blobs are shader descriptions (graphics/device/ShaderM)
// or, when only one is present, the NUL-terminated error text of that stage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CShader {
public:
    int32_t index = 0;
    const char* name = nullptr;  // in the data file
    int32_t kind = 0;            // the type word without bit 31
    const char* sources[6] = {};
    const uint8_t* vertexBlob = nullptr;
    const uint8_t* pixelBlob = nullptr;
    const uint8_t* extraBlobs[4] = {};  // A-D
    const uint8_t* extraBlobE = nullptr;
    const uint8_t* extraBlobF = nullptr;
    int32_t extraSizes[4] = {};
    // The bytes of the data file from each blob to its end: the most a blob can span.
    size_t vertexBlobSpan = 0;
    size_t pixelBlobSpan = 0;
    bool hasError = false;  // errorText holds why the shader cannot be used
    std::string errorText;
    uint8_t errorKind = 0;  // 0 the vertex stage failed, 1 the pixel stage
    int32_t attributeCount = 0;
    std::vector<const char*> attributeNames;
    int32_t nativeIndex = -1;
    // Read from the file but not yet compiled and linked: done by the first
    // lookup (Shader_Get), so a shader the game never uses costs no compile.
    bool linkPending = false;
    // Built-in handles: 0 when made, the slot or uniform index after linking, -1 when absent.
    int32_t baseTextureSampler = 0;
    int32_t matricesUniform = 0;
    int32_t lightDirectionUniform = 0;
    int32_t lightPosRangeUniform = 0;
    int32_t lightColourUniform = 0;
    int32_t ambientUniform = 0;
    int32_t lightingUniform = 0;
};

// Reads SHDR (payload at chunkOffset of the image), replacing the table. A
// record whose offsets or counts do not fit the file fails the load
// (GameData_Fail) and leaves the table empty. Each shader is compiled and
// linked by its first lookup (Shader_Get); one that cannot be linked keeps
// its index with its error text.
bool Shader_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Frees every record and the native programs; no shader is pending or current.
void Shader_Shutdown();

int Shader_GetCount();
// Index of the first shader whose name equals the text byte for byte; -1.
int Shader_FindByName(const char* name);
bool Shader_Exists(int index);
// The record, null outside the table; compiled and linked here the first time.
CShader* Shader_Get(int index);
// The name, "<undefined>" outside the table.
const char* Shader_GetName(int index);

// ---- selection ----

// Asks for the shader (null: none); applied by Shader_Apply.
void Shader_SetPending(CShader* shader);
// The selection of a compiled shader_set: -1 none; an index outside the
// table raises "Illegal shader handle" and changes nothing.
void Shader_SetByIndex(int index);
// Flushes the batch, makes the pending shader current, raises its error text
// when it has one, sets the base texture stage and uploads the built-in
// uniforms.
void Shader_Apply();
// What the device draws with (null: the built-in shaders).
CShader* Shader_Current();
CShader* Shader_GetPending();
// True while the pending shader differs from the current one and is not applied.
bool Shader_IsChanged();
