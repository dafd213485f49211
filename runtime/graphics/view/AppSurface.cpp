#include "graphics/view/AppSurface.h"

#include <algorithm>
#include <cstdint>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"
#include "graphics/textures/TextureTable.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

AppSurfaceState g_state;  // main thread only

// The surface table still knows the id as the application surface and it
// has its texture (freeing every surface, as a display reset does, loses it).
bool IsLive(int32_t id) {
    return id >= 0 && GR_Surface_GetApplicationSurface() == id && GR_Surface_Exists(id) &&
           GR_Surface_GetTexture(id) >= 0;
}

// The first surface's size (the header's window size, unless the game
// changed it before the first frame) becomes the window's default size, which
// the back buffer is sized against at every room start. A surface made again
// after a loss (a display reset frees every surface) leaves it: by then the
// surface may have been resized (o_view's 1200 x 720 of a 400 x 240 window),
// and taking that size would make every later room whose ports match the
// header "differ" from the default and shrink the back buffer below the
// window. The default stays the header's window size.
void RecordDefaultSize() {
    if (g_state.defaultRecorded) return;
    g_state.defaultRecorded = true;
    Window_SetDefaultSize(g_state.width, g_state.height);
}

// Makes the surface at the current size. A surface that cannot be made
// leaves no id: the frame then draws straight to the back buffer.
void Make() {
    int32_t id = GR_Surface_Create(g_state.width, g_state.height, -1, eSurface_RGBA8);
    if (id < 0) {
        g_state.id = APP_SURFACE_NONE;
        return;
    }
    g_state.id = id;
    GR_Surface_SetApplicationSurface(id);
    RecordDefaultSize();
}

// Make followed at once by a resize to width x height (the window's default
// size is still the current size), without making the surface at the
// current size first: it would be dropped straight away. False when a
// surface of that size cannot be made.
bool MakeResized(int32_t width, int32_t height) {
    int32_t id = GR_Surface_Create(width, height, -1, eSurface_RGBA8);
    if (id < 0) return false;
    g_state.id = id;
    GR_Surface_SetApplicationSurface(id);
    RecordDefaultSize();
    g_state.width = width;
    g_state.height = height;
    return true;
}

void Free() {
    // An id the table no longer holds as the application surface may name a
    // script's surface by now: it is left alone.
    if (g_state.id >= 0 && GR_Surface_GetApplicationSurface() == g_state.id) GR_Surface_Free(g_state.id, true);
    g_state.id = APP_SURFACE_NONE;
}

// The render states the copy switches off.
constexpr int kCopyStatesOff[] = {eRenderState_CullMode,      eRenderState_ZEnable,         eRenderState_Lighting,
                                  eRenderState_FogEnable,     eRenderState_AlphaBlendEnable, eRenderState_AlphaTestEnable,
                                  eRenderState_StencilEnable};

}  // namespace

const AppSurfaceState& AppSurface_GetState() { return g_state; }

bool AppSurface_IsActive() { return g_state.active && IsLive(g_state.id); }

int32_t AppSurface_GetId() { return g_state.id; }

void AppSurface_SetSize(int32_t width, int32_t height) {
    g_state.width = width;
    g_state.height = height;
}

void AppSurface_SetEnabled(bool enabled) {
    if (g_state.enabled) {
        g_state.savedWidth = g_state.width;
        g_state.savedHeight = g_state.height;
    }
    g_state.enabled = enabled;
}

void AppSurface_SetDrawEnabled(bool drawn) { g_state.drawn = drawn; }

void AppSurface_RequestResize(int32_t width, int32_t height) {
    g_state.resizePending = true;
    g_state.resizeWidth = width;
    g_state.resizeHeight = height;
}

void AppSurface_BeginFrame() {
    if (g_state.enabled) {
        // Back from a disabled frame: the size it had when it was turned off.
        if (!g_state.active && g_state.savedWidth > 0 && g_state.savedHeight > 0) {
            g_state.width = g_state.savedWidth;
            g_state.height = g_state.savedHeight;
        }
        if (!IsLive(g_state.id)) {
            Free();  // a record left without its texture goes with it
            if (g_state.resizePending && g_state.resizeWidth > 0 && g_state.resizeHeight > 0) {
                // A failure here is the failed resize of a surface just made:
                // it is made again at the size it had.
                g_state.resizePending = false;
                if (!MakeResized(g_state.resizeWidth, g_state.resizeHeight)) Make();
            } else {
                Make();
            }
        }
        if (g_state.resizePending) {
            g_state.resizePending = false;
            if (g_state.id != APP_SURFACE_NONE &&
                GR_Surface_Resize(g_state.id, g_state.resizeWidth, g_state.resizeHeight)) {
                g_state.width = g_state.resizeWidth;
                g_state.height = g_state.resizeHeight;
            } else if (!IsLive(g_state.id)) {
                // A size the device refuses loses the surface: it is made
                // again at the size it had.
                Free();
                Make();
            }
        }
    } else {
        GR_GetBackbufferSize(&g_state.width, &g_state.height);
        Free();
    }
    g_state.active = g_state.enabled;
}

void AppSurface_Reset() {
    Free();
    g_state = AppSurfaceState();
}

void GR_DrawApplicationSurface(int32_t surfaceId, int x, int y, int w, int h, bool keepAspect, bool /*filter*/,
                               bool resetStates) {
    VertexBuilder_Flush();
    if (Texture_GetNative(GR_Surface_GetTexture(surfaceId)) == nullptr) return;
    const float sw = static_cast<float>(GR_Surface_GetWidth(surfaceId));
    const float sh = static_cast<float>(GR_Surface_GetHeight(surfaceId));
    if (sw <= 0.0f || sh <= 0.0f) return;
    CShader* savedShader = Shader_GetPending();

    if (resetStates) {
        for (int id : kCopyStatesOff) GR_D3D_SetRenderState(id, 0);
        Shader_SetPending(nullptr);
        Shader_Apply();
    }

    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    float left = 0.0f, top = 0.0f, right = fw, bottom = fh;
    if (keepAspect) {
        const float r = sw / sh;
        const float t = fw / r;
        if (fh > t) {
            // Relatively taller: bars above and below.
            const float drawn = sh / sw * fw;
            top = (fh - drawn) * 0.5f;
            bottom = top + drawn;
        } else if (t > fh) {
            // Relatively wider: bars left and right.
            const float drawn = r * fh;
            left = (fw - drawn) * 0.5f;
            right = left + drawn;
        }
    }
    GR_Surface_DrawStretched(surfaceId, static_cast<float>(x) + left, static_cast<float>(y) + top, right - left,
                             bottom - top, 0xFFFFFFu, 1.0f);
    VertexBuilder_Flush();

    if (resetStates) {
        RenderStateManager::ForceApply();
        Shader_SetPending(savedShader);
        Shader_Apply();
    }
}

void GR_SizeBackbufferToRoom() {
    const CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    // 64-bit sums: ports from a damaged file cannot overflow.
    int64_t w = room->width, h = room->height;
    if (room->viewsEnabled) {
        w = h = 8;
        for (const RoomView& v : room->views) {
            if (!v.visible) continue;
            w = std::max(w, int64_t{v.portX} + v.portW);
            h = std::max(h, int64_t{v.portY} + v.portH);
        }
    }
    const int cw = static_cast<int>(std::min<int64_t>(w, GR_GetWindowWidth()));
    const int ch = static_cast<int>(std::min<int64_t>(h, GR_GetWindowHeight()));
    if (cw != GR_Window_GetDefaultWidth() || ch != GR_Window_GetDefaultHeight()) GR_ResizeBackbuffer(cw, ch);
}
