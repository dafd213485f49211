/*
 * Implements the script functions that select shaders, look up uniform and sampler handles, write
 * uniforms and bind textures, and registers them by name. The uniform setters share one path:
 * arguments are read and checked, PrepareUniformWrite flushes the batch and applies a waiting
 * selection, and then one Shader_SetUniform call writes the values. The texture functions share
 * Shader_ResolveTextureHandle, which tries a number as a texture index and then as the address of
 * a known page entry. Several queries preset their result, so a script still gets a value when a
 * later check ends the call early.
 */
#include "graphics/shader/ShaderBuiltins.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "data/Buffer.h"
#include "data/buffer/Buffer_Table.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"

namespace {

// The shader of a handle argument, or null after raising "Illegal shader handle".
CShader* ShaderArg(const RValue* args, int i) {
    // Shader_Get also links the shader on its first use, so the handle lookups that follow work on
    // a linked shader. One that failed to link is still returned, with hasError set.
    CShader* s = Shader_Get(ZVGI32(args, i));
    if (s == nullptr) Error_Raise("Illegal shader handle");
    return s;
}

// What every uniform setter does before it writes: what was batched draws
// with the old values, and a selection not yet applied becomes current.
void PrepareUniformWrite() {
    VertexBuilder_Flush();
    // The setters take a handle but no shader, so the selected shader has to be current before
    // they run, or the value would go to the previous one.
    if (Shader_IsChanged()) Shader_Apply();
}

// The array of argument i, or null after raising "Illegal argument type".
RefDynamicArrayOfRValue* ArrayArg(const RValue* args, int i) {
    const RValue& v = args[i];
    // A null array pointer counts as a wrong type, so callers can read the length without testing
    // again.
    if (v.Kind() != VALUE_ARRAY || v.arr == nullptr) {
        Error_Raise("Illegal argument type");
        return nullptr;
    }
    return v.arr;
}

// ---- the page entries the runtime hands out as texture handles ----

bool InPages(const TexturePageEntry* p) {
    for (int i = 0; i < TexturePage_Count(); ++i)
        if (TexturePage_Get(i) == p) return true;
    return false;
}

bool InSprites(const TexturePageEntry* p) {
    for (int i = 0; i < Sprite_TableLength(); ++i) {
        const CSprite* s = Sprite_Get(i);
        // Empty table slots, sprites without a frame list and vector sprites are passed over
        // before frames is indexed.
        if (s == nullptr || s->frames == nullptr || s->type == SPRITE_VECTOR) continue;
        // The same frame count the sprite's own texture lookup trusts.
        const int n = s->type == SPRITE_SKELETON ? s->skeletonFrameCount
                                                 : s->num_subimages;
        for (int f = 0; f < n; ++f)
            if (s->frames[f] == p) return true;
    }
    return false;
}

bool InFontsAndBackgrounds(const TexturePageEntry* p) {
    // The font table may have holes: walk it until every live font was seen.
    const int fonts = Font_Count();
    // The loop has no bound on i, so it relies on Font_Count matching the fonts that Font_Get
    // returns. With fonts in slots 0, 2 and 5 the count is 3, and the walk ends after slot 5.
    for (int i = 0, seen = 0; seen < fonts; ++i) {
        const CFontTW* f = Font_Get(i);
        if (f == nullptr) continue;
        ++seen;
        if (f->page == p) return true;
    }
    for (int i = 0; i < Background_Count(); ++i) {
        const CBackground* b = Background_Get(i);
        if (b != nullptr && b->page == p) return true;
    }
    return false;
}

// Compares addresses without reading through p, so p may come from any number a script passes.
// Null is refused first, since an empty frame slot or a font without a page would otherwise match
// it.
bool IsKnownPageEntry(const TexturePageEntry* p) {
    return p != nullptr && (InPages(p) || InSprites(p) || InFontsAndBackgrounds(p));
}

bool Drawable(int texture) { return Texture_Prepare(texture, false, false, false, true); }

// ---- selection ----

void F_ShaderSet(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Shader_SetByIndex(ZVGI32(args, 0));
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const int32_t index = ZVGI32(args, 0);
    // Shader_GetName would answer "<undefined>" for a bad index; testing first gives the script an
    // error instead, and leaves that text for a shader that has no name.
    if (Shader_Get(index) == nullptr) {
        Error_Raise("Illegal shader index %d", index);
        return;
    }
    RValue_SetString(&result, Shader_GetName(index));
}

void F_ShaderReset(RValue&, CInstance*, CInstance*, int, RValue*) {
    VertexBuilder_Flush();
    Shader_SetPending(nullptr);
    // With no shader selected, the flush above still happens but nothing is applied.
    if (Shader_IsChanged()) Shader_Apply();
}

void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Reports the pending shader, not the one the device draws with, so a script sees its latest
    // selection even before it is applied.
    const CShader* s = Shader_GetPending();
    Builtin_SetNumber(result, s != nullptr ? s->index : -1);
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (argc < 2) return;
    const CShader* s = ShaderArg(args, 0);
    if (s == nullptr) return;
    // The lookup uses the shader given in the call, which need not be the selected one.
    Builtin_SetNumber(result, Shader_GetUniform(s, ZVGS(args, 1)));
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, -1.0);
    if (argc < 2) return;
    const CShader* s = ShaderArg(args, 0);
    if (s == nullptr) return;
    Builtin_SetNumber(result, Shader_GetSamplerIndex(s, ZVGS(args, 1)));
}

// ---- uniforms ----

// Values 1 .. argc-1 (at most four are read; missing ones are 0).
template <typename T, typename Convert>
int ComponentArgs(int argc, const RValue* args, T out[4], Convert convert) {
    // The handle is argument 0, so argc 3 gives count 2 and out = {a, b, 0, 0}, while argc 7 is
    // cut to count 4. With the handle alone the count is 0, and the setter is still called.
    const int count = std::clamp(argc - 1, 0, 4);
    for (int i = 0; i < 4; ++i) out[i] = i < count ? convert(ZVGR(args, i + 1)) : T(0);
    return count;
}

void F_ShaderSetUniformI(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const int32_t handle = ZVGI32(args, 0);
    int32_t values[4];
    const int count = ComponentArgs(argc, args, values, [](double d) { return Real_TruncInt32(d); });
    PrepareUniformWrite();
    Shader_SetUniformI(handle, count, values);
}

void F_ShaderSetUniformF(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const int32_t handle = ZVGI32(args, 0);
    float values[4];
    const int count = ComponentArgs(argc, args, values, [](double d) { return static_cast<float>(d); });
    PrepareUniformWrite();
    Shader_SetUniformF(handle, count, values);
}

// The array argument of the array setters: an array with at least `least`
// elements, or null after raising the message.
RefDynamicArrayOfRValue* CheckedArray(const RValue* args, int least) {
    RefDynamicArrayOfRValue* a = ArrayArg(args, 1);
    if (a == nullptr) return nullptr;
    // The float and integer setters ask for at least 1 element, which refuses an empty array; the
    // matrix setter asks for 16.
    if (a->length < least || a->items == nullptr) {
        Error_Raise("Illegal array count");
        return nullptr;
    }
    return a;
}

void F_ShaderSetUniformFArray(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const int32_t handle = ZVGI32(args, 0);
    RefDynamicArrayOfRValue* a = CheckedArray(args, 1);
    if (a == nullptr) return;
    // The elements are script values, not packed floats, so they are converted into a contiguous
    // copy that the setter can read.
    std::vector<float> values(static_cast<size_t>(a->length));
    for (int32_t i = 0; i < a->length; ++i) values[size_t(i)] = ZVGF(a->items, i);
    PrepareUniformWrite();
    Shader_SetUniformFArray(handle, a->length, values.data());
}

void F_ShaderSetUniformIArray(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const int32_t handle = ZVGI32(args, 0);
    RefDynamicArrayOfRValue* a = CheckedArray(args, 1);
    if (a == nullptr) return;
    // The integers' bits go through the float array setter unchanged.
    std::vector<float> values(static_cast<size_t>(a->length));
    for (int32_t i = 0; i < a->length; ++i) {
        const int32_t v = ZVGI32(a->items, i);
        // Copying keeps the bit pattern: the integer 1 stays 0x00000001, where a conversion to
        // float would store 0x3F800000.
        std::memcpy(&values[size_t(i)], &v, 4);
    }
    PrepareUniformWrite();
    Shader_SetUniformFArray(handle, a->length, values.data());
}

void F_ShaderSetUniformFBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 4) return;
    const int32_t handle = ZVGI32(args, 0);
    const int32_t index = ZVGI32(args, 1);
    const int32_t offset = ZVGI32(args, 2);
    const int32_t count = ZVGI32(args, 3);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return;
    }
    // Needs its own test, because a negative offset could pass the sum below: -8 with count 4 ends
    // at byte 8.
    if (offset < 0) {
        Error_Raise("Illegal Buffer Offset %d", offset);
        return;
    }
    // The offset is in bytes and the count in floats: offset 8 with count 3 needs 20 bytes. The
    // sum is made in 64 bits, since 4 * 0x40000000 would wrap to 0 in 32.
    if (count <= 0 || int64_t(offset) + 4 * int64_t(count) > int64_t(buffer->Size())) {
        Error_Raise("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
        return;
    }
    PrepareUniformWrite();
    // Little-endian f32 values read in place; the buffer's position stays.
    std::vector<float> values(static_cast<size_t>(count));
    // The byte offset need not be a multiple of 4, so the values are copied rather than read
    // through a float pointer.
    std::memcpy(values.data(), buffer->Data() + offset, 4 * size_t(count));
    Shader_SetUniformFArray(handle, count, values.data());
}

void F_ShaderSetUniformMatrix(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const int32_t handle = ZVGI32(args, 0);
    PrepareUniformWrite();
    float world[16];
    // The script passes no matrix; the value written is the world matrix in force at the time of
    // the call.
    GR_GetMatrix(eMatrix_World, world);
    Shader_SetUniformMatrix(handle, 1, world);
}

void F_ShaderSetUniformMatrixArray(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const int32_t handle = ZVGI32(args, 0);
    RefDynamicArrayOfRValue* a = CheckedArray(args, 16);
    if (a == nullptr) return;
    // Whole matrices only; trailing elements are left out.
    const int32_t matrices = a->length / 16;
    std::vector<float> values(static_cast<size_t>(matrices) * 16);
    for (size_t i = 0; i < values.size(); ++i) values[i] = ZVGF(a->items, static_cast<int>(i));
    PrepareUniformWrite();
    Shader_SetUniformMatrix(handle, matrices, values.data());
}

// ---- state queries ----

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetNumber(result, 0.0);
    if (argc < 1) return;
    const CShader* s = ShaderArg(args, 0);
    if (s == nullptr) return;
    // ShaderArg has linked the shader by now, so hasError reflects a finished attempt even when
    // this is the shader's first use.
    Builtin_SetNumber(result, s->hasError ? 0.0 : 1.0);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int, RValue*) { Builtin_SetNumber(result, 1.0); }

// ---- textures ----

void F_TextureSetStage(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const int32_t stage = ZVGI32(args, 0);
    // Read as 64 bits, because the handle may be the address of a page entry rather than a small
    // index.
    const int64_t handle = ZVGNumOrPtr(args, 1);
    // Quads already batched must draw with the texture bound before this call.
    VertexBuilder_Flush();
    const ShaderTextureHandle t = Shader_ResolveTextureHandle(handle);
    switch (t.kind) {
        case ShaderTextureHandle::Texture: {
            const TextureEntry* e = Texture_GetEntry(t.texture);
            GR_SetTexture(stage, e != nullptr ? e->texture : nullptr);
            break;
        }
        case ShaderTextureHandle::None: GR_SetTexture(stage, nullptr); break;
        // These two leave the stage's texture as it was, whereas None unbinds it.
        case ShaderTextureHandle::PageNotReady:
        case ShaderTextureHandle::Unknown: break;
    }
}

void TexelSize(RValue& result, int argc, RValue* args, bool width) {
    // Stays the answer when the argument is missing or the handle leads to no texture; no error is
    // raised.
    Builtin_SetNumber(result, 1.0);
    if (argc < 1) return;
    const ShaderTextureHandle t = Shader_ResolveTextureHandle(ZVGNumOrPtr(args, 0));
    if (t.kind != ShaderTextureHandle::Texture) return;
    const TextureEntry* e = Texture_GetEntry(t.texture);
    if (e == nullptr) return;
    Builtin_SetNumber(result, width ? e->recipWidth : e->recipHeight);
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TexelSize(result, argc, args, true);
}

void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    TexelSize(result, argc, args, false);
}

}  // namespace

ShaderTextureHandle Shader_ResolveTextureHandle(int64_t handle) {
    ShaderTextureHandle r;
    // An index fits in the low 32 bits, and -1 stays -1 after the cut.
    const int32_t low = static_cast<int32_t>(static_cast<uint64_t>(handle) & 0xFFFFFFFFu);
    if (Drawable(low)) {
        r.kind = ShaderTextureHandle::Texture;
        r.texture = low;
        return r;
    }
    // Stops numbers in the index range whose texture could not be prepared, leaving r at its
    // defaults. With 10 textures, 7 ends here while 5000 goes on to the address test. The unsigned
    // compare makes other negative handles large, so they go on as well.
    if (handle == -1 || static_cast<uint64_t>(handle) < static_cast<uint64_t>(Texture_Count())) return r;
    const auto* page = reinterpret_cast<const TexturePageEntry*>(static_cast<intptr_t>(handle));
    // Has to come before page->texture is read: the number is followed as a pointer only once it
    // equals an entry the runtime holds.
    if (!IsKnownPageEntry(page)) {
        r.kind = ShaderTextureHandle::Unknown;
        return r;
    }
    if (!Drawable(page->texture)) {
        r.kind = ShaderTextureHandle::PageNotReady;
        return r;
    }
    r.kind = ShaderTextureHandle::Texture;
    r.texture = page->texture;
    return r;
}

void InitShaderFunctions() {
    Function_Add("shader_set", F_ShaderSet, 1, 0);
    Function_Add("shader_get_name", F_ShaderGetName, 1, 0);
    Function_Add("shader_reset", F_ShaderReset, 1, 0);
    Function_Add("shader_current", F_ShaderCurrent, 0, 0);
    Function_Add("shader_get_uniform", F_ShaderGetUniform, 2, 0);
    Function_Add("shader_get_sampler_index", F_ShaderGetSamplerIndex, 2, 0);
    // Registered with -1 because the number of components varies; the function works out the count
    // from argc.
    Function_Add("shader_set_uniform_i", F_ShaderSetUniformI, -1, 0);
    Function_Add("shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2, 0);
    Function_Add("shader_set_uniform_f", F_ShaderSetUniformF, -1, 0);
    Function_Add("shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2, 0);
    Function_Add("shader_set_uniform_f_buffer", F_ShaderSetUniformFBuffer, 4, 0);
    Function_Add("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1, 0);
    Function_Add("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2, 0);
    Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1, 0);
    Function_Add("shaders_are_supported", F_ShadersAreSupported, 0, 0);
    Function_Add("texture_set_stage", F_TextureSetStage, 2, 0);
    Function_Add("texture_get_texel_width", F_TextureGetTexelWidth, 1, 0);
    Function_Add("texture_get_texel_height", F_TextureGetTexelHeight, 1, 0);
}
