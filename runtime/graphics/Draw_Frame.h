// Stand-in for room drawing and layers that the frame loop calls; the room-rendering module replaces it.
#pragma once

#include "graphics/device/Present.h"

// Draws the room: nothing reaches the screen yet, but the draw events run in
// the room draw's order (Draw_Room.cpp).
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
