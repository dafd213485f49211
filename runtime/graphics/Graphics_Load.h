// Stand-in for the graphics chunk loaders and resets; the SDF-shader lookup, shader, effect and layer modules replace it.
#pragma once
#include <cstddef>
#include <cstdint>

void Font_FindSDFShader();
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Shader_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Effect_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void Layer_ResetTables();
