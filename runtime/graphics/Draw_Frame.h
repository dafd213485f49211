// The room-drawing entry points the frame loop calls: the room draw, the layer and layer-effect steps, depth changes and the frame counters.
#pragma once

#include "graphics/device/Present.h"

// Draws one frame of the current room with its draw events (Draw_Room.cpp);
// the frame loop calls it only while the draw event is enabled.
void DrawRoom();
// The current view while the room is drawn (view_current).
int Draw_GetCurrentView();
// Layer element animation and layer effects of one step.
void Layers_Step();
void LayerEffects_Step();
// Places instances whose depth changed on the layer the depth asks for.
void Layers_ApplyDepthChanges();
// Counters read by tests.
int Draw_FrameCount();
int Draw_PresentCount();
int Draw_RoomDrawCount();
void Draw_CountRoomDraw();
// Counted by the frame bracket.
void Draw_CountFrame();
void Draw_CountPresent();

#include <cstdint>

// Flushes the batch and clears colour, depth (1.0) and stencil (0) of the
// bound targets to the packed colour 0xAABBGGRR.
void Draw_Clear(uint32_t colour);
// The same with the alpha byte of alpha (clamped to 0..1) over colour.
void Draw_ClearAlpha(int32_t colour, float alpha);
