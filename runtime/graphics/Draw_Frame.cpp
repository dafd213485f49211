// Stand-in: the frame is opened and closed but nothing is drawn or presented.
#include "graphics/Draw_Frame.h"

#include "core/Console.h"
#include "world/MainLoop.h"

namespace {
int g_frames = 0, g_presents = 0, g_roomDraws = 0;  // main thread only
}  // namespace

void Start_Frame() { ++g_frames; }
void End_Frame(bool present) {
    if (present) ++g_presents;
}
void RenderStateManager_ForceApply() {}
void Layers_Step() {}
void LayerEffects_Step() {}
void Layers_ApplyDepthChanges() {}
void TextureLoadManager_Update() {}
int Draw_FrameCount() { return g_frames; }
int Draw_PresentCount() { return g_presents; }
int Draw_RoomDrawCount() { return g_roomDraws; }
void Draw_CountRoomDraw() { ++g_roomDraws; }

void Graphics_InitDevice() {
    // No present here waits for a vertical blank, so vsync timing would leave
    // frames unpaced.
    Run_Pacing().vsyncFallback = true;
    DebugConsole->Output("Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
}
