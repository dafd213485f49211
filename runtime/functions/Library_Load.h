// Stand-in for the language and tag chunk loaders; the script function library replaces it.
#pragma once
#include <cstddef>
#include <cstdint>

// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Language_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Tags_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
