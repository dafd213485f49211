// Stand-in for the frame bracket, room drawing and layers that the frame loop calls; the graphics and room-rendering modules replace it.
#pragma once

// Sets up frame pacing: without vertical-blank waits the frame loop paces by
// sleeping.
void Graphics_InitDevice();
// Frame begin/end: a frame is drawn into the main render target; End_Frame
// copies it to the window and swaps only when asked to present. Both are
// false without a device (the counters below still count).
bool Start_Frame();
bool End_Frame(bool present);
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
// Advances pending texture loads.
void TextureLoadManager_Update();
// Counters read by tests.
int Draw_FrameCount();
int Draw_PresentCount();
int Draw_RoomDrawCount();
void Draw_CountRoomDraw();
