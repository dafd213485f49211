// Stand-in for the frame bracket, pacing and present until they are built: a frame is drawn into the main render target and presented by copying it to the window.
#include "graphics/Draw_Frame.h"

#include "core/Console.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/RenderTarget.h"
#include "graphics/device/VertexBuilder.h"
#include "platform/Gpu.h"
#include "shell/Window.h"
#include "world/MainLoop.h"

namespace {
int g_frames = 0, g_presents = 0, g_roomDraws = 0;  // main thread only
bool g_frameOpen = false;
PlatformWindow* g_shownWindow = nullptr;  // the window the first present showed
}  // namespace

bool Start_Frame() {
    ++g_frames;
    if (!GR_D3D_IsReady()) return false;
    if (g_frameOpen) return true;
    if (GR_RenderTarget* main = GR_GetMainRenderTarget()) GR_RenderTarget_Bind(main);
    g_frameOpen = true;
    return true;
}

bool End_Frame(bool present) {
    if (present) ++g_presents;
    if (!GR_D3D_IsReady()) return false;
    if (g_frameOpen) {
        VertexBuilder_Flush();
        g_frameOpen = false;
    }
    if (!present) return true;
    // The window was made hidden; the first present shows it.
    if (Window_Get() && Window_Get() != g_shownWindow) {
        g_shownWindow = Window_Get();
        Window_BringToFront();
    }
    int w = 0, h = 0;
    Gpu_DrawableSize(&w, &h);
    if (GR_RenderTarget* main = GR_GetMainRenderTarget()) Gpu_CopyToDefault(&main->target, w, h);
    Gpu_Swap();
    return true;
}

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
