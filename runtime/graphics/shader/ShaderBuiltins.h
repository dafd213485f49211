// The shader builtins: selecting and resetting the game's shaders, their
// names and compile state, uniform and sampler lookups, the uniform setters
// (each flushes the batch and applies a pending selection first, so a value
// set right after shader_set reaches the shader that draws next), binding a
// texture to a sampler stage and the texel-size queries. A bad shader handle
// raises its message and changes nothing. Main thread only.
//
// Texture handles (texture_set_stage, texture_get_texel_width/height): a
// texture-table index that can be drawn now; -1 or any other number below the
// table length is no texture; anything else must be a texture-page entry the
// runtime handed out (a data-file page record, a sprite frame, a font or
// background page). A value that is none of these is refused without being
// read, so a forged number can never be followed as a pointer.
#pragma once
#include <cstdint>

// Registrar: the eighteen shader builtins.
void InitShaderFunctions();

// What a texture handle names.
struct ShaderTextureHandle {
    enum Kind : int {
        None,         // -1, or a number that names no drawable texture: the stage is unbound
        Texture,      // a texture-table index that can be drawn now
        PageNotReady, // a page entry whose texture cannot be drawn now: the stage stays as it was
        Unknown,      // no texture and no page entry the runtime knows: refused
    };
    Kind kind = None;
    int texture = -1;  // the table index for Texture
};
// Resolves a handle read as a 64-bit number or pointer (may start a texture load).
ShaderTextureHandle Shader_ResolveTextureHandle(int64_t handle);
