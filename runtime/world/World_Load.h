// The world's chunk loaders and preparation steps as the game-data loader
// calls them. Objects and rooms are read by the object and room tables
// (Object_Main.h, Room_Main.h), paths by the path table (Path.h), timelines
// by the timeline table (Timeline.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "world/Object_Main.h"
#include "world/Room_Main.h"
#include "world/Timeline.h"

// The path table (world/Path.h): start-up, the path chunk, release.
void Path_Init();
bool Path_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void Path_FreeAll();
// The per-event object lists (and collision pairs) the frame loop walks.
bool Object_Prepare();
// Game-wide values reset before the first frame.
bool Game_Prepare();
