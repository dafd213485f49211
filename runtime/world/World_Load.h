// Stand-in for the room, object, path and timeline loaders and preparation steps; the world model replaces it.
#pragma once
#include <cstddef>
#include <cstdint>

void Path_Init();
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Path_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void Path_FreeAll();
void TimeLine_Init();
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool TimeLine_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void TimeLine_FreeAll();
bool TimeLine_Prepare();
void Object_Init();
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Object_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
bool Object_Prepare();
void Room_Init();
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool Room_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
bool Game_Prepare();
