// Stand-in for the extension chunk reader and binding; the extension modules replace it.
#pragma once
#include <cstddef>
#include <cstdint>

// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Extension_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
bool Extension_BindAll();
