// Stand-in for the effect chunk loader; the effect module replaces it.
#pragma once
#include <cstddef>
#include <cstdint>

// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Effect_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
