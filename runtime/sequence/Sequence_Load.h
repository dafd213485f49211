// Stand-in for the animation-curve and sequence loaders; the sequence subsystem replaces it.
#pragma once
#include <cstddef>
#include <cstdint>

// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool AnimCurve_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Sequence_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
bool Sequence_Prepare();
