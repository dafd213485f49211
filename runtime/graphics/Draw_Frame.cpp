// The layer and layer-effect steps of a frame, depth changes, and the frame counters tests read.
#include "graphics/Draw_Frame.h"

#include "graphics/device/GR_D3D.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/Views.h"

#include "graphics/effects/EffectsManager.h"
#include "graphics/room/Layer.h"
#include "world/Instance_Lists.h"
#include "world/Room_Main.h"
#include "data/io/GameHeader.h"
#include "world/Room_Class.h"

namespace {
int g_frames = 0, g_presents = 0, g_roomDraws = 0;  // main thread only
}  // namespace

void Layers_Step() {
    if (!GameData_IsLayerMode()) return;
    if (CRoom* room = Room_GetCurrent()) room->StepLayers();
}
void LayerEffects_Step() { EffectsManager::Step(nullptr); }
// Instances whose depth was set follow it to the layer the depth asks for.
void Layers_ApplyDepthChanges() {
    if (DepthChangeList.count == 0) return;  // most passes: nothing was queued
    CRoom* room = Room_GetCurrent();
    for (int i = 0; i < DepthChangeList.count; ++i) Layer_UpdateInstanceDepth(room, DepthChangeList.items[i]);
    CInstanceList_Clear(&DepthChangeList);
}
int Draw_FrameCount() { return g_frames; }
int Draw_PresentCount() { return g_presents; }
int Draw_RoomDrawCount() { return g_roomDraws; }
void Draw_CountRoomDraw() { ++g_roomDraws; }
void Draw_CountFrame() { ++g_frames; }
void Draw_CountPresent() { ++g_presents; }

void Draw_Clear(uint32_t colour) {
    VertexBuilder_Flush();
    GR_Clear(colour, 1.0f, GR_CLEAR_COLOUR | GR_CLEAR_DEPTH);
}

void Draw_ClearAlpha(int32_t colour, float alpha) {
    Draw_Clear(Colour_AlphaToByte(alpha) << 24 | static_cast<uint32_t>(colour));
}
