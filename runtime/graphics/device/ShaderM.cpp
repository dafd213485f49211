/*
 * Turns the two stage descriptions of a game shader into a linked GPU program and serves its
 * uniforms, samplers and input layouts afterwards. Shader_Link passes both blobs to
 * ShaderM_CreateProgram, which parses them, records the constant buffers, compiles and links, and
 * only then builds the lookup lists. The uniform setters go through the current shader to
 * ShaderM_SetUniformData, which writes the CPU copy that ShaderM_BindConstantBuffers later
 * uploads. The parsed descriptions stay with each program, so ShaderM_RecreateAll can rebuild the
 * device objects under the same indices after ShaderM_ReleaseAll.
 */
#include "graphics/view/VertexFormat.h"
#include "graphics/device/ShaderM.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/Console.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"
#include "platform/Gpu.h"
#include "platform/GpuDraw.h"
#include "script/Error.h"
#include "world/Event.h"

namespace {

// Owns the programs. A position here is what CShader::nativeIndex stores, so entries are not
// removed one by one: indices hold until ShaderM_FreeAll empties the table.
std::vector<GRNativeShader*> g_programs;  // by native index, main thread only

// Uniform-buffer bindings exist for slots 0..7 of each stage.
constexpr uint32_t kSlotsPerStage = GPU_PIXEL_UNIFORM_BASE;
// The largest constant buffer a stage may declare (4096 registers of 16 bytes).
constexpr uint32_t kMaxBufferBytes = 65536;

// Copies the word because it may sit at an unaligned offset. The caller must have checked that at
// + 4 lies within the data.
uint32_t U32(const uint8_t* p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

// count entries of entry bytes at offset lie inside size bytes (offset 0 is
// allowed only for an empty list).
bool ListFits(uint32_t count, uint32_t offset, uint32_t entry, size_t size) {
    if (count == 0) return true;
    if (offset == 0 || offset > size) return false;
    // Divides instead of multiplying, so a huge count cannot overflow. With size 100, offset 52
    // and 20-byte entries, 48 / 20 leaves room for 2, and a count of 3 is refused.
    return (size - offset) / entry >= count;
}

// A NUL-terminated name at offset (0: empty) inside size bytes.
bool ReadName(const uint8_t* data, size_t size, uint32_t offset, std::string* out) {
    out->clear();
    if (offset == 0) return true;
    if (offset >= size) return false;
    // The search stops at the end of the data, so a name whose terminator is missing fails instead
    // of being read past the end.
    const void* nul = std::memchr(data + offset, 0, size - offset);
    if (nul == nullptr) return false;
    out->assign(reinterpret_cast<const char*>(data + offset), static_cast<const uint8_t*>(nul) - (data + offset));
    return true;
}

// Slots are checked to be below GPU_PIXEL_UNIFORM_BASE when the records are made, so the bindings
// of the two stages cannot overlap.
uint32_t BindingOf(const GRConstantBuffer& cb) {
    return cb.stage == 0 ? cb.slot : GPU_PIXEL_UNIFORM_BASE + cb.slot;
}

// The constant-buffer records of one stage, with zeroed CPU copies. False
// when a slot has no binding or a buffer is larger than a stage may hold.
bool AddBufferRecords(GRNativeShader* p, const GRShaderDescription& d, uint32_t stage) {
    // Appends to the program's list, so the vertex stage must be added before the pixel stage. On
    // failure the records added so far stay behind, and the caller throws the whole program away.
    for (const GRShaderDescription::ConstantBuffer& c : d.constantBuffers) {
        if (c.slot >= kSlotsPerStage || c.size > kMaxBufferBytes) {
            DebugConsole->Output("Constant buffer %s: slot %u or size %u is beyond what this device binds\n",
                                 c.name.c_str(), c.slot, c.size);
            return false;
        }
        GRConstantBuffer b;
        b.slot = c.slot;
        b.size = c.size;
        b.stage = stage;
        // Uniform records later point into this storage, so it must not be resized once
        // MakeBuffersAndLists has run.
        b.data.assign(c.size, 0);
        p->constantBuffers.push_back(std::move(b));
    }
    return true;
}

// Takes a program back to what its descriptions and CPU copies can rebuild. It also serves
// half-made programs, and zeroing the handles keeps a second call from deleting the same object
// twice.
void DeleteDeviceObjects(GRNativeShader* p) {
    Gpu_DeleteProgram(p->program);
    Gpu_DeleteShader(p->vertexShader);
    Gpu_DeleteShader(p->pixelShader);
    p->program = p->vertexShader = p->pixelShader = 0;
    for (GRConstantBuffer& b : p->constantBuffers) {
        Gpu_DeleteBuffer(b.buffer);
        b.buffer = 0;
    }
    // The layout cache is emptied with its handles, as a later lookup would otherwise return a
    // deleted layout.
    for (const GRInputLayoutCache::Entry& e : p->layouts.entries) GpuDraw_DeleteLayout(e.layout);
    p->layouts.entries.clear();
    p->layouts.lastHit = -1;
    // MakeBuffersAndLists appends to these lists, so leaving them filled would double their
    // entries on recreation. While they are empty, uniform handles fail the range check in
    // SetOnCurrent.
    p->samplers.clear();
    p->uniforms.clear();
    p->inputs.clear();
}

// Compiles and links the two stages: 0, or the failure result.
int MakeProgram(GRNativeShader* p) {
    // Without a device (a headless run) no stage can be made.
    if (!Gpu_HasContext()) return SHADERM_VERTEX_FAILED;
    std::string log;
    p->vertexShader = Gpu_CompileShader(0, p->vertex.code.c_str(), &log);
    if (!p->vertexShader) {
        DebugConsole->Output("Vertex shader failed to compile:\n%s\n", log.c_str());
        return SHADERM_VERTEX_FAILED;
    }
    p->pixelShader = Gpu_CompileShader(1, p->pixel.code.c_str(), &log);
    if (!p->pixelShader) {
        DebugConsole->Output("Pixel shader failed to compile:\n%s\n", log.c_str());
        return SHADERM_PIXEL_FAILED;
    }
    // A plain text search: a mention of the name in a GLSL comment counts as well.
    p->readsFragCoord = p->pixel.code.find("gl_FragCoord") != std::string::npos;
    p->program = Gpu_LinkProgram(p->vertexShader, p->pixelShader, &log);
    if (!p->program) {
        DebugConsole->Output("Vertex and pixel shader failed to link:\n%s\n", log.c_str());
        return SHADERM_LINK_FAILED;
    }
    return 0;
}

// GL buffers for the constant buffers (marked dirty), then the sampler,
// uniform and vertex-input records.
void MakeBuffersAndLists(GRNativeShader* p) {
    for (GRConstantBuffer& b : p->constantBuffers) {
        // A new GPU buffer does not hold the CPU copy yet. Marking it dirty makes the first bind
        // upload it, which also brings back earlier uniform values after ShaderM_RecreateAll.
        b.dirty = 1;
        // An empty buffer gets no GPU object; its handle stays 0 and ShaderM_BindConstantBuffers
        // skips it.
        if (b.size == 0) continue;
        b.buffer = Gpu_CreateUniformBuffer(static_cast<int>(b.size));
        if (!b.buffer) GR_D3D_CheckHResult(0x80004005u, "GR_D3D_Device->CreateBuffer", "ShaderM", __LINE__);
    }
    for (uint32_t stage = 0; stage < 2; ++stage) {
        const GRShaderDescription& d = stage == 0 ? p->vertex : p->pixel;
        for (const GRShaderDescription::Sampler& s : d.samplers) p->samplers.push_back({s.name, s.slot, stage});
    }
    for (uint32_t stage = 0; stage < 2; ++stage) {
        const GRShaderDescription& d = stage == 0 ? p->vertex : p->pixel;
        // A uniform names its buffer by position within its own stage, while the records of both
        // stages share one list. With 2 vertex buffers and 1 pixel buffer, buffer 0 of a pixel
        // uniform is record 2.
        const int base = stage == 0 ? 0 : p->vertexBufferCount;
        const int stageBuffers = stage == 0 ? p->vertexBufferCount
                                            : static_cast<int>(p->constantBuffers.size()) - p->vertexBufferCount;
        for (const GRShaderDescription::Uniform& u : d.uniforms) {
            // A uniform outside its stage's buffers, or reaching past the end
            // of its buffer, could only write where it must not: dropped.
            if (u.buffer >= static_cast<uint32_t>(stageBuffers)) continue;
            GRConstantBuffer& b = p->constantBuffers[static_cast<size_t>(base) + u.buffer];
            // The offset is tested first so that the subtraction cannot wrap. In a 64-byte buffer,
            // a 32-byte uniform at offset 48 has only 16 bytes left and is dropped.
            if (u.offset > b.size || u.size > b.size - u.offset) continue;
            GRUniformRecord r;
            r.name = u.name;
            r.buffer = base + static_cast<int32_t>(u.buffer);
            r.data = b.data.data() + u.offset;
            r.offset = u.offset;
            r.size = u.size;
            r.type = u.type;
            r.columns = u.columns;
            r.rows = u.rows;
            r.elements = u.elements;
            // A uniform handle is a position in this list, after dropping, and not the position in
            // the description. Rebuilding from the same descriptions gives the same order, so
            // handles looked up earlier still fit after ShaderM_RecreateAll.
            p->uniforms.push_back(std::move(r));
        }
    }
    // The order of the list must be kept, because GR_MakeInputLayout uses the position of an input
    // as its attribute location.
    for (const GRShaderDescription::Input& in : p->vertex.inputs)
        p->inputs.push_back({VertexUsage_FromSemantic(in.semantic.c_str()), in.index});
}

// Compares prefix plus wanted name without building a string: "sampler__tw_BaseTexture" matches
// the prefix "sampler__" and the name "tw_BaseTexture".
bool NameIs(const std::string& name, const char* prefix, const char* wanted) {
    const size_t n = std::strlen(prefix);
    return name.size() >= n && name.compare(0, n, prefix) == 0 && name.compare(n, std::string::npos, wanted) == 0;
}

// Takes the first match, and vertex-stage uniforms come first, so a name that both stages declare
// gives the vertex stage's record.
int FindUniform(const GRNativeShader* p, const char* name) {
    for (size_t i = 0; i < p->uniforms.size(); ++i) {
        const std::string& u = p->uniforms[i].name;
        if (u == name || NameIs(u, "_", name)) return static_cast<int>(i);
    }
    return -1;
}

// Gives the register slot from the record, not a position in the list, unlike FindUniform.
int FindSampler(const GRNativeShader* p, const char* name) {
    for (const GRSamplerRecord& s : p->samplers)
        if (s.name == name || NameIs(s.name, "sampler__", name)) return static_cast<int>(s.slot);
    return -1;
}

// Null when no shader is current, and also when the current one failed to link, since its index of
// -1 lies outside the table.
GRNativeShader* CurrentProgram() {
    const CShader* s = Shader_Current();
    return s != nullptr ? ShaderM_Get(s->nativeIndex) : nullptr;
}

bool SetOnCurrent(int uniform, const void* data, int64_t bytes) {
    GRNativeShader* p = CurrentProgram();
    if (uniform < 0 || p == nullptr || uniform >= static_cast<int>(p->uniforms.size())) return false;
    // The byte count arrives in 64 bits so that the callers' multiplications cannot overflow
    // before this check. 33554432 matrices of 64 bytes make 2147483648, one more than an int
    // holds, and are refused.
    if (bytes < 0 || bytes > 0x7FFFFFFF) return false;
    // A true result means the handle and byte count were accepted. ShaderM_SetUniformData may
    // still refuse data that does not suit the uniform, and reports that on the console only.
    ShaderM_SetUniformData(p, uniform, data, static_cast<int>(bytes));
    return true;
}

}  // namespace

uint32_t VertexUsage_FromSemantic(const char* name) {
    // The order must follow the VertexUsage enum, since the result is the position plus 1: "COLOR"
    // at position 1 gives 2, eUsage_Colour.
    static const char* const kNames[] = {"POSITION", "COLOR",    "NORMAL",     "TEXCOORD", "BLENDWEIGHT", "BLENDINDICES",
                                         "PSIZE",    "TANGENT",  "BINORMAL",   "TESSFACTOR", "POSITIONT", "FOG"};
    if (name != nullptr)
        for (uint32_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
            if (strcasecmp(name, kNames[i]) == 0) return i + 1;
    return eUsage_TexCoord;
}

bool ShaderM_ParseDescription(const uint8_t* data, size_t size, GRShaderDescription* out, const char** why) {
    const char* unused = nullptr;
    if (why == nullptr) why = &unused;
    *out = GRShaderDescription();
    if (data == nullptr || size < 52) {
        *why = "the description header does not fit";
        return false;
    }
    const uint32_t buffers = U32(data, 4), uniforms = U32(data, 8), samplers = U32(data, 12);
    const uint32_t inputs = U32(data, 20), codeSize = U32(data, 24);
    const uint32_t buffersAt = U32(data, 28), uniformsAt = U32(data, 32), samplersAt = U32(data, 36);
    const uint32_t inputsAt = U32(data, 44), codeAt = U32(data, 48);
    out->firstWord = U32(data, 0);
    // The lists are checked before the vectors below are sized from their counts, so a corrupt
    // count fails here instead of asking for a huge allocation.
    if (!ListFits(buffers, buffersAt, 20, size) || !ListFits(uniforms, uniformsAt, 32, size) ||
        !ListFits(samplers, samplersAt, 12, size) || !ListFits(inputs, inputsAt, 20, size)) {
        *why = "a list of the description lies outside the file";
        return false;
    }
    // Comparing against the bytes left after codeAt avoids adding two file values, a sum that
    // could wrap around and pass.
    if (codeSize > 0 && (codeAt == 0 || codeAt > size || size - codeAt < codeSize)) {
        *why = "the description's code lies outside the file";
        return false;
    }
    *why = "a name in the description lies outside the file";
    // From here on only a name can fail, so the reason is set in advance and each early return
    // leaves it in place. It is cleared once the parse succeeds.
    out->constantBuffers.resize(buffers);
    for (uint32_t i = 0; i < buffers; ++i) {
        const size_t at = buffersAt + size_t(i) * 20;
        GRShaderDescription::ConstantBuffer& c = out->constantBuffers[i];
        if (!ReadName(data, size, U32(data, at), &c.name)) return false;
        c.slot = U32(data, at + 4);
        c.size = U32(data, at + 16);
    }
    out->uniforms.resize(uniforms);
    for (uint32_t i = 0; i < uniforms; ++i) {
        const size_t at = uniformsAt + size_t(i) * 32;
        GRShaderDescription::Uniform& u = out->uniforms[i];
        if (!ReadName(data, size, U32(data, at), &u.name)) return false;
        u.buffer = U32(data, at + 4);
        u.offset = U32(data, at + 8);
        u.size = U32(data, at + 12);
        u.type = U32(data, at + 16);
        u.columns = U32(data, at + 20);
        u.rows = U32(data, at + 24);
        u.elements = U32(data, at + 28);
    }
    out->samplers.resize(samplers);
    for (uint32_t i = 0; i < samplers; ++i) {
        const size_t at = samplersAt + size_t(i) * 12;
        if (!ReadName(data, size, U32(data, at), &out->samplers[i].name)) return false;
        out->samplers[i].slot = U32(data, at + 4);
    }
    out->inputs.resize(inputs);
    for (uint32_t i = 0; i < inputs; ++i) {
        const size_t at = inputsAt + size_t(i) * 20;
        if (!ReadName(data, size, U32(data, at), &out->inputs[i].semantic)) return false;
        out->inputs[i].index = U32(data, at + 4);
    }
    if (codeSize > 0) {
        const char* code = reinterpret_cast<const char*>(data + codeAt);
        // The code ends at the first NUL or at codeSize, whichever comes first, so it needs no
        // terminator in the data.
        out->code.assign(code, strnlen(code, codeSize));
    }
    *why = nullptr;
    return true;
}

// Steps run in order and the first failure sets the result, so a broken vertex stage is reported
// even when the pixel stage is broken too. The program enters the table only when complete, so a
// failure uses up no index.
int ShaderM_CreateProgram(const uint8_t* vertex, size_t vertexSize, const uint8_t* pixel, size_t pixelSize) {
    auto* p = new GRNativeShader();
    const char* why = nullptr;
    int result = 0;
    if (!ShaderM_ParseDescription(vertex, vertexSize, &p->vertex, &why)) {
        DebugConsole->Output("Vertex shader description: %s\n", why);
        result = SHADERM_VERTEX_FAILED;
    } else if (!ShaderM_ParseDescription(pixel, pixelSize, &p->pixel, &why)) {
        DebugConsole->Output("Pixel shader description: %s\n", why);
        result = SHADERM_PIXEL_FAILED;
    } else if (!AddBufferRecords(p, p->vertex, 0)) {
        result = SHADERM_VERTEX_FAILED;
    } else {
        // Must be taken between the two AddBufferRecords calls: it marks where the pixel stage's
        // records begin, and MakeBuffersAndLists splits the list there.
        p->vertexBufferCount = static_cast<int>(p->constantBuffers.size());
        if (!AddBufferRecords(p, p->pixel, 1)) result = SHADERM_PIXEL_FAILED;
    }
    if (result == 0) result = MakeProgram(p);
    if (result != 0) {
        // Linking can fail after one or both stages have compiled, so whatever was made is deleted
        // before the record that holds the handles.
        DeleteDeviceObjects(p);
        delete p;
        return result;
    }
    MakeBuffersAndLists(p);
    g_programs.push_back(p);
    return static_cast<int>(g_programs.size()) - 1;
}

// Counts programs that ShaderM_RecreateAll could not rebuild too, as they keep their place in the
// table.
int ShaderM_GetCount() { return static_cast<int>(g_programs.size()); }

GRNativeShader* ShaderM_Get(int index) {
    return index >= 0 && index < static_cast<int>(g_programs.size()) ? g_programs[static_cast<size_t>(index)] : nullptr;
}

void ShaderM_SetUniformData(GRNativeShader* p, int uniform, const void* data, int bytes) {
    if (p == nullptr || uniform < 0 || uniform >= static_cast<int>(p->uniforms.size()) || bytes < 0) return;
    if (data == nullptr && bytes > 0) return;
    GRUniformRecord& u = p->uniforms[static_cast<size_t>(uniform)];
    // A uniform in an empty buffer can have a null data pointer, so that is checked before
    // writing.
    if (u.data == nullptr || u.buffer < 0 || u.buffer >= static_cast<int>(p->constantBuffers.size())) return;
    GRConstantBuffer& b = p->constantBuffers[static_cast<size_t>(u.buffer)];
    const auto* src = static_cast<const uint8_t*>(data);
    if (u.columns != 4 && u.columns != 0 && u.elements != 0 && u.rows == 1) {
        // Each element of a narrow array starts a new 16-byte register.
        const uint64_t e = uint64_t(u.columns) * 4;
        const uint64_t k = uint64_t(bytes) / e;
        if (k == 0) {
            DebugConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        // The last element fills only its own e bytes, not a full register. Three two-float
        // elements (e = 8) need 3 * 16 + 8 - 16 = 40 bytes; a fourth would need 56, so a 40-byte
        // uniform refuses the whole write.
        if (uint64_t(u.size) < k * 16 + e - 16) {
            DebugConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        // Packed source elements are spread out: with e = 8, element 1 moves from source byte 8 to
        // byte 16 of the uniform. The padding between them is left as it was.
        for (uint64_t i = 0; i < k; ++i) std::memcpy(u.data + 16 * i, src + e * i, e);
        // A trailing part element goes to the next register, as far as the
        // uniform reaches: never into the bytes of the next one.
        const uint64_t rest = uint64_t(bytes) - k * e;
        // With e = 8, a 56-byte uniform and 28 bytes of data, k is 3 and 4 bytes remain; they go
        // to offset 48, where 8 bytes are free.
        if (rest > 0 && k * 16 < u.size) std::memcpy(u.data + 16 * k, src + k * e, std::min(rest, u.size - k * 16));
    } else if (u.columns == 4 && u.rows == 4 && u.type == 5 && Shader_Current() != nullptr &&
               Shader_Current()->kind == 1) {
        // Whole matrices only, and only those inside the uniform.
        const uint32_t matrices = std::min<uint32_t>(static_cast<uint32_t>(bytes) / 64, u.size / 64);
        for (uint32_t m = 0; m < matrices; ++m) {
            // Rows and columns are swapped through local arrays, so in[4] ends up in out[1]. The
            // source needs no float alignment, as it is only read by memcpy.
            float in[16], out[16];
            std::memcpy(in, src + 64 * m, 64);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out[r * 4 + c] = in[c * 4 + r];
            std::memcpy(u.data + 64 * m, out, 64);
        }
    } else {
        // Data beyond the uniform's size is cut off without a console line, and a shorter write
        // leaves the remaining bytes as they were.
        if (bytes > 0) std::memcpy(u.data, src, std::min<uint32_t>(static_cast<uint32_t>(bytes), u.size));
    }
    // The refusals above return before this point, so they cause no upload.
    b.dirty = 1;
}

void ShaderM_BindConstantBuffers(GRNativeShader* p) {
    if (p == nullptr) return;
    for (GRConstantBuffer& b : p->constantBuffers) {
        if (!b.buffer) continue;
        if (b.dirty) {
            Gpu_UpdateUniformBuffer(b.buffer, b.data.data(), static_cast<int>(b.size));
            b.dirty = 0;
        }
        // Binds even when nothing was uploaded, because programs share the same binding numbers
        // and another one may have put its own buffers there since.
        Gpu_BindUniformBuffer(static_cast<int>(BindingOf(b)), b.buffer);
    }
}

// The cache belongs to the program, because attribute locations follow that program's own input
// list and a layout does not carry over to another program.
uint32_t ShaderM_GetInputLayout(GRNativeShader* p, uint32_t selector) {
    if (p == nullptr) return 0;
    return GR_MakeInputLayout(selector, &p->layouts, p->inputs.data(), static_cast<int>(p->inputs.size()),
                              p->vertex.code.c_str(), p->vertex.code.size());
}

uint32_t GR_MakeInputLayout(uint32_t selector, GRInputLayoutCache* cache, const GRVertexInput* inputs, int count,
                            const void* code, size_t codeSize) {
    (void)codeSize;
    if (cache == nullptr || inputs == nullptr || code == nullptr) return 0;
    // The last hit is tried first, which saves the search when successive draws use the same
    // vertex layout. The range check covers the -1 of an empty cache.
    const int hit = cache->lastHit;
    if (hit >= 0 && hit < static_cast<int>(cache->entries.size()) && cache->entries[static_cast<size_t>(hit)].selector == selector)
        return cache->entries[static_cast<size_t>(hit)].layout;
    for (size_t i = 0; i < cache->entries.size(); ++i) {
        if (cache->entries[i].selector == selector) {
            cache->lastHit = static_cast<int>(i);
            return cache->entries[i].layout;
        }
    }
    std::vector<GpuVertexElement> elements;
    for (int i = 0; i < count; ++i) {
        const uint32_t usage = inputs[i].usage;
        // Prototypes for the built-in layouts. Each uses i as its attribute location, and add
        // fills in the real offset on its own copy.
        const GpuVertexElement position{i, 3, GPU_ATTRIB_FLOAT, false, false, 0};
        const GpuVertexElement colour{i, 4, GPU_ATTRIB_UBYTE, true, false, 0};
        const GpuVertexElement texcoord{i, 2, GPU_ATTRIB_FLOAT, false, false, 0};
        const GpuVertexElement normal{i, 3, GPU_ATTRIB_FLOAT, false, false, 0};
        auto add = [&elements](GpuVertexElement e, int offset) {
            e.offset = offset;
            elements.push_back(e);
        };
        if (selector & VERTEX_FORMAT_ID_BIT) {
            // The input's usage and index name the index-th element of that usage.
            const VertexFormat* format = VertexFormat_Find(static_cast<int32_t>(selector));
            uint32_t seen = 0;
            for (const VertexFormatElement* e = format != nullptr ? format->elements.data() : nullptr;
                 e != nullptr && e != format->elements.data() + format->elements.size(); ++e) {
                // seen goes up only on elements whose usage matches, because the second test is
                // skipped for the others. For index 1, the first texture coordinate compares 0
                // with 1 and is passed over, and the second one is taken.
                if (static_cast<uint32_t>(e->usage) != usage || seen++ != inputs[i].index) continue;
                // Starts out as a colour: four unsigned bytes scaled to 0..1. VERTEX_TYPE_UBYTE4
                // keeps the bytes as integers, and other types become floats, so a 12-byte type
                // gives 3 components.
                GpuVertexElement g{i, 4, GPU_ATTRIB_UBYTE, true, false, e->offset};
                if (e->type == VERTEX_TYPE_UBYTE4) {
                    g.normalized = false;
                    g.integer = true;
                } else if (e->type != VERTEX_TYPE_COLOUR) {
                    g.type = GPU_ATTRIB_FLOAT;
                    g.normalized = false;
                    g.components = VertexFormat_TypeSize(e->type) / 4;
                }
                elements.push_back(g);
                break;
            }
            // An input without a match, or an unknown format, adds no element. The count check
            // below then notices the gap.
            continue;
        }
        // For the built-in layouts the selector equals the bytes of one vertex: 16 is a position
        // (12) and a colour (4), 24 puts a texture coordinate (8) in front of colour and position,
        // and 36 is position, normal, colour and texture coordinate.
        switch (selector) {
            case 16:
                if (usage == eUsage_Position) add(position, 0);
                else if (usage == eUsage_Colour) add(colour, 12);
                break;
            case 24:
                if (usage == eUsage_TexCoord) add(texcoord, 0);
                else if (usage == eUsage_Colour) add(colour, 8);
                else if (usage == eUsage_Position) add(position, 12);
                break;
            case 36:
                if (usage == eUsage_Position) add(position, 0);
                else if (usage == eUsage_Normal) add(normal, 12);
                else if (usage == eUsage_Colour) add(colour, 24);
                else if (usage == eUsage_TexCoord) add(texcoord, 28);
                break;
            default: break;
        }
    }
    // Each input adds at most one element, so equal counts mean that all inputs were matched. A
    // shader with position, colour and texture coordinate under selector 16 gets 2 of 3 and fails.
    // With no element at all the result is 0 without a console line.
    uint32_t layout = 0;
    if (!elements.empty()) {
        // Every input the vertex stage reads must come from the vertex data.
        if (static_cast<int>(elements.size()) == count)
            layout = GpuDraw_CreateLayout(elements.data(), static_cast<int>(elements.size()));
        if (!layout)
            DebugConsole->Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    }
    // Failures are stored as well, so the mismatch line appears once per selector, not on each
    // draw, until the cache is emptied.
    cache->entries.push_back({selector, layout});
    cache->lastHit = static_cast<int>(cache->entries.size()) - 1;
    return layout;
}

// The programs stay in the table, so the indices that shaders hold remain valid for
// ShaderM_RecreateAll.
void ShaderM_ReleaseAll() {
    for (GRNativeShader* p : g_programs) DeleteDeviceObjects(p);
}

void ShaderM_RecreateAll() {
    for (GRNativeShader* p : g_programs) {
        // Clearing first makes this work whether or not ShaderM_ReleaseAll ran before.
        DeleteDeviceObjects(p);
        if (MakeProgram(p) != 0) {
            // MakeProgram may have compiled one stage before failing. The emptied program keeps
            // its place so that the indices after it do not shift, and its uniform writes are
            // refused.
            DeleteDeviceObjects(p);
            continue;
        }
        MakeBuffersAndLists(p);
    }
}

void ShaderM_FreeAll() {
    // Device objects go first, while the records holding their handles still exist. Indices from
    // before this call must not be used again, as a new table hands out the same numbers.
    ShaderM_ReleaseAll();
    for (GRNativeShader* p : g_programs) delete p;
    g_programs.clear();
}

// ---- the game shader's side ----

bool Shader_Link(CShader* s) {
    if (s == nullptr) return false;
    // Set before anything can fail, so a shader that does not link has no program and lookups on
    // it return -1.
    s->nativeIndex = -1;
    const bool vertex = s->vertexBlob != nullptr, pixel = s->pixelBlob != nullptr;
    if (vertex != pixel) {
        // A lone entry is the compile error of that stage.
        const uint8_t* blob = vertex ? s->vertexBlob : s->pixelBlob;
        const size_t span = vertex ? s->vertexBlobSpan : s->pixelBlobSpan;
        // The length is limited to the blob's span, so the error text need not be NUL-terminated.
        s->errorText.assign(reinterpret_cast<const char*>(blob), strnlen(reinterpret_cast<const char*>(blob), span));
        s->hasError = true;
        s->errorKind = vertex ? 0 : 1;
        return false;
    }
    // With neither blob there is nothing to link and no error text to show.
    if (!vertex) return false;
    const int index = ShaderM_CreateProgram(s->vertexBlob, s->vertexBlobSpan, s->pixelBlob, s->pixelBlobSpan);
    // These results cover more than compile errors: a malformed description or a constant buffer
    // beyond the limits gives them too, and without a device MakeProgram reports the vertex stage.
    if (index == SHADERM_VERTEX_FAILED || index == SHADERM_PIXEL_FAILED) {
        const bool v = index == SHADERM_VERTEX_FAILED;
        s->errorText = v ? "Vertex shader not compatible with this device" : "Pixel shader not compatible with this device";
        s->hasError = true;
        s->errorKind = v ? 0 : 1;
        return false;
    }
    // A pair that does not link leaves no error text of its own.
    if (index < 0) return false;
    s->nativeIndex = index;
    const GRNativeShader* p = ShaderM_Get(index);
    // This handle is a register slot, while the ones below are positions in the uniform list. A
    // name the shader does not declare gives -1, which the setters refuse.
    s->baseTextureSampler = FindSampler(p, "tw_BaseTexture");
    s->matricesUniform = FindUniform(p, "tw_Matrices");
    s->lightDirectionUniform = FindUniform(p, "tw_Lights_Direction");
    s->lightPosRangeUniform = FindUniform(p, "tw_Lights_PosRange");
    s->lightColourUniform = FindUniform(p, "tw_Lights_Colour");
    s->ambientUniform = FindUniform(p, "tw_AmbientColour");
    s->lightingUniform = FindUniform(p, "tw_LightingEnabled");
    return true;
}

int Shader_GetSamplerIndex(const CShader* s, const char* name) {
    if (s == nullptr || name == nullptr) return -1;
    const GRNativeShader* p = ShaderM_Get(s->nativeIndex);
    return p != nullptr ? FindSampler(p, name) : -1;
}

int Shader_GetUniform(const CShader* s, const char* name) {
    if (s == nullptr || name == nullptr) return -1;
    const GRNativeShader* p = ShaderM_Get(s->nativeIndex);
    return p != nullptr ? FindUniform(p, name) : -1;
}

bool Shader_SetUniformI(int uniform, int count, const int32_t values[4]) {
    // values holds four entries, so a larger count must not reach the copy. The integers are
    // stored bit for bit, with no conversion to float.
    count = std::clamp(count, 0, 4);
    return SetOnCurrent(uniform, values, int64_t(count) * 4);
}

bool Shader_SetUniformF(int uniform, int count, const float values[4]) {
    count = std::clamp(count, 0, 4);
    return SetOnCurrent(uniform, values, int64_t(count) * 4);
}

bool Shader_SetUniformFArray(int uniform, int count, const float* values) {
    // count is in floats, not array elements: three two-float elements need a count of 6, which
    // makes 24 bytes. A negative count becomes 0.
    return SetOnCurrent(uniform, values, int64_t(std::max(count, 0)) * 4);
}

bool Shader_SetUniformMatrix(int uniform, int count, const float* matrices) {
    // One matrix is 16 floats, 64 bytes. Any transposing happens in ShaderM_SetUniformData.
    return SetOnCurrent(uniform, matrices, int64_t(std::max(count, 0)) * 64);
}

void Shader_ReportError(const CShader* s) {
    if (s == nullptr || !s->hasError) return;
    // The report names the shader and its stage; what the next error shows
    // is restored afterwards, also when the error is thrown.
    struct Origin {
        // The initialisers copy the globals when saved is constructed, so saved has to be declared
        // before the assignments below. Its destructor puts them back on a normal return and
        // during unwinding alike.
        const char* name = g_pCurrentShaderName;
        bool fragment = g_currentShaderIsFragment;
        int type = g_currentEventType;
        ~Origin() {
            g_pCurrentShaderName = name;
            g_currentShaderIsFragment = fragment;
            g_currentEventType = type;
        }
    } saved;
    g_pCurrentShaderName = s->name != nullptr ? s->name : "";
    // errorKind is 0 for the vertex stage and 1 for the pixel stage, as Shader_Link sets it.
    g_currentShaderIsFragment = s->errorKind == 1;
    g_currentEventType = -1;
    Error_RaiseText(s->errorText.c_str());
}
