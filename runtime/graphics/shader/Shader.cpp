/*
 * Turns the shader chunk of a loaded image into a table of CShader records and tracks which one
 * drawing uses. Loading checks all records into a private list before numbering and publishing
 * them; compiling waits until Shader_Get first hands a record out. Selection has two steps:
 * Shader_SetPending notes the request and whether it differs from the current shader, and
 * Shader_Apply flushes, switches and uploads the built-in uniforms. Records keep pointers into the
 * image, so it must stay in memory as long as the table does.
 */
#include "graphics/shader/Shader.h"

#include <cstring>

#include "core/Console.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/GpuStateBuiltins.h"
#include "script/Error.h"
#include "data/io/GameDataReads.h"

namespace {

std::vector<CShader*> g_shaders;  // dense, in file order
CShader* g_pending = nullptr;
CShader* g_current = nullptr;
// Holds pending != current, so selecting another shader and then going back before applying leaves
// nothing to apply.
bool g_changed = false;

constexpr size_t kRecordWords = 11;

// Copies the bytes because a file offset need not be a multiple of 4; callers check the range
// first.
uint32_t U32(const uint8_t* p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

void FreeTable() {
    for (CShader* s : g_shaders) delete s;
    g_shaders.clear();
    // The selection pointed into the table.
    g_pending = g_current = nullptr;
    g_changed = false;
}

// Words [first, first + count) of the record at `at` lie inside the file.
bool WordsFit(size_t imageSize, size_t at, uint64_t words) { return at <= imageSize && (imageSize - at) / 4 >= words; }

// A blob offset (0: none) that lies inside the file; its span reaches the end.
bool ReadBlob(const uint8_t* image, size_t imageSize, uint32_t offset, const uint8_t** blob, size_t* span) {
    *blob = nullptr;
    *span = 0;
    // Offset 0 succeeds with a null blob, so false is left to mean a bad offset.
    if (offset == 0) return true;
    if (offset >= imageSize) return false;
    *blob = image + offset;
    *span = imageSize - offset;
    return true;
}

// Reads and checks the record at `at` into s (no linking). False with the reason.
bool ReadRecord(const uint8_t* image, size_t imageSize, size_t at, CShader* s, const char** why) {
    // The fixed words must fit before any is read, including the attribute count that the second
    // size check relies on.
    if (!WordsFit(imageSize, at, kRecordWords)) {
        *why = "the record runs past the end of the file";
        return false;
    }
    if (!GameData_ReadText(image, imageSize, U32(image, at), &s->name)) {
        *why = "its name lies outside the file";
        return false;
    }
    const uint32_t type = U32(image, at + 4);
    // For example, type 0x80000001 gives kind 1 with an extended tail.
    s->kind = static_cast<int32_t>(type & 0x7FFFFFFFu);
    for (int i = 0; i < 6; ++i) {
        if (!GameData_ReadText(image, imageSize, U32(image, at + 8 + 4 * size_t(i)), &s->sources[i])) {
            *why = "a source text lies outside the file";
            return false;
        }
    }
    if (!ReadBlob(image, imageSize, U32(image, at + 32), &s->vertexBlob, &s->vertexBlobSpan) ||
        !ReadBlob(image, imageSize, U32(image, at + 36), &s->pixelBlob, &s->pixelBlobSpan)) {
        *why = "a blob lies outside the file";
        return false;
    }
    const uint32_t n = U32(image, at + 40);
    const bool extended = (type & 0x80000000u) != 0;
    // Checked before the name list is allocated, and summed in 64 bits so that a huge n cannot
    // wrap. With n = 3 and a tail, 11 + 3 + 1 = 15 words must fit, the last being the version.
    if (!WordsFit(imageSize, at, kRecordWords + uint64_t(n) + (extended ? 1 : 0))) {
        *why = "its attribute count runs past the end of the file";
        return false;
    }
    s->attributeCount = static_cast<int32_t>(n);
    s->attributeNames.assign(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        if (!GameData_ReadText(image, imageSize, U32(image, at + 44 + 4 * size_t(i)), &s->attributeNames[i])) {
            *why = "an attribute name lies outside the file";
            return false;
        }
    }
    if (extended) {
        const size_t tail = at + 4 * (kRecordWords + size_t(n));
        const int32_t version = static_cast<int32_t>(U32(image, tail));
        if (version >= 1) {
            // Version 1 has the version word and four pairs, 1 + 8 = 9 words; version 2 adds three
            // more.
            if (!WordsFit(imageSize, tail, version >= 2 ? 12 : 9)) {
                *why = "its extended tail runs past the end of the file";
                return false;
            }
            for (int i = 0; i < 4; ++i) {
                const uint32_t offset = U32(image, tail + 4 + 8 * size_t(i));
                const int32_t size = static_cast<int32_t>(U32(image, tail + 8 + 8 * size_t(i)));
                // The offset is bounded before the subtraction, which could otherwise wrap. With
                // offset 0 the size is ignored.
                if (offset != 0 && (size < 0 || offset > imageSize || imageSize - offset < uint32_t(size))) {
                    *why = "an extra blob lies outside the file";
                    return false;
                }
                s->extraBlobs[i] = offset != 0 ? image + offset : nullptr;
                s->extraSizes[i] = offset != 0 ? size : 0;
            }
            if (version >= 2) {
                size_t span = 0;
                if (!ReadBlob(image, imageSize, U32(image, tail + 36), &s->extraBlobE, &span) ||
                    !ReadBlob(image, imageSize, U32(image, tail + 44), &s->extraBlobF, &span)) {
                    *why = "an extra blob lies outside the file";
                    return false;
                }
            }
        }
    }
    // One blob alone is an error text; two are descriptions.
    if ((s->vertexBlob == nullptr) != (s->pixelBlob == nullptr)) {
        const uint8_t* text = s->vertexBlob ? s->vertexBlob : s->pixelBlob;
        const size_t span = s->vertexBlob ? s->vertexBlobSpan : s->pixelBlobSpan;
        if (std::memchr(text, 0, span) == nullptr) {
            *why = "its error text does not end inside the file";
            return false;
        }
    } else if (s->vertexBlob != nullptr) {
        // Parsed only as a check, and the result is dropped. A record with neither blob skips both
        // branches and is accepted.
        GRShaderDescription d;
        const char* reason = nullptr;
        if (!ShaderM_ParseDescription(s->vertexBlob, s->vertexBlobSpan, &d, &reason)) {
            *why = "its vertex description does not fit the file";
            return false;
        }
        if (!ShaderM_ParseDescription(s->pixelBlob, s->pixelBlobSpan, &d, &reason)) {
            *why = "its pixel description does not fit the file";
            return false;
        }
    }
    return true;
}

// Compiles and links a shader read from the file (once).
void Link(CShader* s) {
    // Cleared first, so a shader that fails to link is not tried again by each later lookup.
    s->linkPending = false;
    // The generic text is used only when linking failed without setting an error of its own.
    if (!Shader_Link(s) && !s->hasError) {
        DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                             s->name != nullptr ? s->name : "");
        s->errorText = "Invalid shader";
        s->hasError = true;
    }
}

}  // namespace

bool Shader_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    FreeTable();
    if (image == nullptr || chunkOffset > imageSize || length > imageSize - chunkOffset || length < 4) {
        GameData_Fail("SHDR", "the chunk is too short for its count");
        return false;
    }
    const uint32_t count = U32(image, chunkOffset);
    // Dividing avoids an overflow in 4 * count. A length of 19 leaves 15 bytes, room for 3
    // offsets, so a count of 4 is refused.
    if (count > (length - 4) / 4) {
        GameData_Fail("SHDR", "%u records do not fit in the chunk's %zu bytes", count, length);
        return false;
    }
    // Every record is checked before any is made, so a broken file leaves no half-made table.
    std::vector<CShader*> made;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = U32(image, chunkOffset + 4 + 4 * size_t(i));
        // Offsets 100, 0, 200 make shaders 0 and 1, so i in the message below is the file
        // position, not the index.
        if (at == 0) continue;
        auto* s = new CShader();
        const char* why = nullptr;
        if (!ReadRecord(image, imageSize, at, s, &why)) {
            GameData_Fail("SHDR", "shader %u at %u: %s", i, at, why);
            // This record is not in the list yet, so it is deleted separately.
            delete s;
            for (CShader* m : made) delete m;
            return false;
        }
        made.push_back(s);
    }
    for (CShader* s : made) {
        // Taken before the push, which keeps each index equal to the record's position in the
        // table.
        s->index = static_cast<int32_t>(g_shaders.size());
        s->linkPending = true;
        g_shaders.push_back(s);
    }
    return true;
}

void Shader_Shutdown() {
    FreeTable();
    ShaderM_FreeAll();
}

int Shader_GetCount() { return static_cast<int>(g_shaders.size()); }

// Walks the table directly instead of calling Shader_Get, so a search by name compiles nothing.
int Shader_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (const CShader* s : g_shaders)
        if (s->name != nullptr && std::strcmp(s->name, name) == 0) return s->index;
    return -1;
}

// Links the shader if that is still due; one that failed to link still exists.
bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }

CShader* Shader_Get(int index) {
    if (index < 0 || index >= static_cast<int>(g_shaders.size())) return nullptr;
    CShader* s = g_shaders[static_cast<size_t>(index)];
    if (s->linkPending) Link(s);
    return s;
}

const char* Shader_GetName(int index) {
    const CShader* s = Shader_Get(index);
    return s != nullptr && s->name != nullptr ? s->name : "<undefined>";
}

// ---- selection ----

void Shader_SetPending(CShader* shader) {
    if (shader == g_pending) return;
    g_pending = shader;
    g_changed = shader != g_current;
}

void Shader_SetByIndex(int index) {
    if (index == -1) {
        Shader_SetPending(nullptr);
    } else if (Shader_Get(index) == nullptr) {
        Error_Raise("Illegal shader handle");
        return;
    } else {
        Shader_SetPending(Shader_Get(index));
    }
    // Selecting the shader that is already current leaves the flag false and so costs no flush.
    if (g_changed) Shader_Apply();
}

void Shader_Apply() {
    // What was batched draws with the shader it was batched under.
    VertexBuilder_Flush();
    g_current = g_pending;
    g_changed = false;
    // The switch is already recorded here, so selecting the same shader again does not raise its
    // error again.
    if (g_current != nullptr && g_current->hasError) Shader_ReportError(g_current);
    CShader* s = g_current;
    if (s == nullptr) {
        GR_SetBaseTextureStage(0);
        return;
    }
    GR_SetBaseTextureStage(s->baseTextureSampler);
    Shader_SetUniformMatrix(s->matricesUniform, eMatrix_SlotCount, GR_GetMatrixSlots());
    GpuLightInputs l;
    GpuState_GetLightInputs(&l);
    // The lowest byte is the first component: 0x000080FF gives 1.0, about 0.502, 0 and 0.
    const float ambient[4] = {float(l.ambient & 0xFF) / 255.0f, float((l.ambient >> 8) & 0xFF) / 255.0f,
                              float((l.ambient >> 16) & 0xFF) / 255.0f, float((l.ambient >> 24) & 0xFF) / 255.0f};
    Shader_SetUniformF(s->ambientUniform, 4, ambient);
    Shader_SetUniformFArray(s->lightDirectionUniform, 32, &l.direction[0][0]);
    // A light whose enabled value is 0 is sent as four zeros, so its colour adds nothing.
    float colours[8][4];
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) colours[i][c] = l.colour[i][c] * l.enabled[i];
    Shader_SetUniformFArray(s->lightColourUniform, 32, &colours[0][0]);
    Shader_SetUniformFArray(s->lightPosRangeUniform, 32, &l.posRange[0][0]);
    const int32_t lighting[4] = {GR_D3D_GetLightingMirror() ? 1 : 0, 0, 0, 0};
    Shader_SetUniformI(s->lightingUniform, 1, lighting);
}

CShader* Shader_Current() { return g_current; }
CShader* Shader_GetPending() { return g_pending; }
bool Shader_IsChanged() { return g_changed; }
