// Stand-in for the sound chunk loaders and audio start-up, which are not built yet; the WAV reader under audio/al is.
#pragma once
#include <cstddef>
#include <cstdint>

void Audio_Init();
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Audio_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool AudioGroup_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Audio_WAVs(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void Audio_Prepare();
