// Stand-in for room drawing and layers until the room-rendering module is built: layer steps do nothing; the frame counters are kept here.
#include "graphics/Draw_Frame.h"

namespace {
int g_frames = 0, g_presents = 0, g_roomDraws = 0;  // main thread only
}  // namespace

void Layers_Step() {}
void LayerEffects_Step() {}
void Layers_ApplyDepthChanges() {}
int Draw_FrameCount() { return g_frames; }
int Draw_PresentCount() { return g_presents; }
int Draw_RoomDrawCount() { return g_roomDraws; }
void Draw_CountRoomDraw() { ++g_roomDraws; }
void Draw_CountFrame() { ++g_frames; }
void Draw_CountPresent() { ++g_presents; }
