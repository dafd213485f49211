/*
 * Brings up, resizes and tears down the GL context and default framebuffer behind the main window,
 * with sizes, flags and requests held in one record, g_display. GR_D3D_Init calls
 * GR_D3D_CreateDisplay, which makes the context, the swap-chain record and the main render target
 * in that order, and then resets matrices, states and the white table entry. Later changes are
 * posted: setters store the wanted size or mode, GR_ServiceDisplayResetRequest counts the request
 * down, and GR_DisplayReset has GR_D3D_ApplyDisplayMode settle window, back buffer and render
 * target together. Readback goes through the main render target.
 */
#include "graphics/view/VertexBuffer.h"
#include "graphics/view/VertexFormat.h"
#include "graphics/device/GR_D3D.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Console.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/Debug_OverlayDraw.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Gpu.h"
#include "platform/Window.h"
#include "data/io/GameHeader.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"

namespace {
// The display record.
struct Display {
    PlatformWindow* window = nullptr;
    int flags = 0;       // the flags last given to the swap chain
    bool swapChain = false;
    int swapW = 0, swapH = 0;          // size given to the swap chain
    int backW = 0, backH = 0;          // size the device layer draws with
    int clientW = 0, clientH = 0;      // the window's client size
    // Set at the end of a successful GR_D3D_CreateDisplay and cleared by GR_D3D_Shutdown, so a
    // half-made display does not count as ready.
    bool ready = false;
    bool resizing = false;
    // What was asked for; swapChainFullscreen is what the window really granted. The two differ
    // while a switch is due or was refused.
    bool fullscreenRequested = false;
    bool swapChainFullscreen = false;
    uint8_t windowStyle = 0;           // 0 windowed, 1 full screen
    // A negative value means no request. GR_D3D_CreateSwapChain puts both back to -1.
    int requestedW = -1, requestedH = -1;
    int windowedW = 0, windowedH = 0;  // remembered windowed size
    int startupWindowedW = -1, startupWindowedH = -1;  // when the game started full screen
    int displayW = 0, displayH = 0;
    int aaLevel = 0;
    // The supported counts themselves, or-ed together: 2, 4 and 8 samples give 14.
    uint32_t aaMask = 0;
    bool interpolate = false;
    bool keepAspect = false;
    bool vsync = false;
    int resetRequest = 0;
    bool resized = false;
    // Good for one mode switch: GR_D3D_ApplyDisplayMode may set it itself and clears it when it
    // has placed the window.
    bool keepPosition = false;
};
Display g_display;
// Owns the text that GR_D3D_GetLastReport points into, so that pointer holds only until the next
// failure is reported.
std::string g_lastReport;
// The texture-table entry untextured drawing binds (a 1 x 1 white texture).
int g_whiteTextureId = -1;
TextureEntry* g_whiteTextureEntry = nullptr;

// The generic failure code, for device calls that give no code of their own.
constexpr uint32_t kFailureCode = 0x80004005u;

// Keeps the separator: "device/GR_D3D.cpp" gives "/GR_D3D.cpp". A path without one comes back
// whole, and null gives an empty string.
const char* FileTail(const char* path) {
    if (!path) return "";
    const char* tail = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') tail = p;
    return tail ? tail : path;
}

// A context that already exists is kept, so a repeated call succeeds without making a second one.
bool CreateDevice(PlatformWindow* window) {
    if (Gpu_HasContext()) return true;
    std::string why;
    if (!Gpu_CreateContext(window, &why)) {
        // The reason goes into the call text because the failure code is the generic one and says
        // nothing by itself.
        const std::string call = "SDL_GL_CreateContext (" + why + ")";
        GR_D3D_CheckHResult(kFailureCode, call.c_str(), __FILE__, __LINE__);
        return false;
    }
    DebugConsole->Output("OpenGL: Using device %s (%s)\n", Gpu_Renderer().c_str(), Gpu_Version().c_str());
    return true;
}

void ClearAll(float r, float g, float b, float a) {
    Gpu_Clear(GPU_CLEAR_COLOUR | GPU_CLEAR_DEPTH | GPU_CLEAR_STENCIL, r, g, b, a, 1.0f, 0);
}

// The window's client size as the window layer reports it now (SDL applies
// size changes at once, so the bookkeeping can follow without waiting for the
// resize event).
void SyncClientSize() {
    if (!g_display.window) return;
    int w = 0, h = 0;
    PlatformWindow_GetClientSize(g_display.window, &w, &h);
    // A window that reports no area leaves the last known size in place, so later sizes are not
    // worked out from zero.
    if (w > 0 && h > 0) GR_SetWindowClientSize(w, h);
}

void SetWindowClient(int w, int h) {
    if (!g_display.window) return;
    int cw = 0, ch = 0;
    PlatformWindow_GetClientSize(g_display.window, &cw, &ch);
    // The main render target's picture may live in the window's back buffer. It is moved into its
    // texture before a real size change, while the old contents can still be copied; an unchanged
    // size skips that copy.
    if (w > 0 && h > 0 && (w != cw || h != ch)) GR_MainTargetBeforeWindowResize();
    PlatformWindow_SetClientSize(g_display.window, w, h);
    SyncClientSize();
}
}  // namespace

// ---- reporting ----

bool GR_D3D_CheckHResult(uint32_t code, const char* call, const char* file, int line) {
    // Zero means success, so callers can pass a result straight in and test the return value for
    // failure.
    if (code == 0) return false;
    char text[1024];
    // snprintf cuts an overlong call text at the end of the buffer and still terminates it.
    std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s", code,
                  call ? call : "", line, FileTail(file));
    // Stored before the message box goes up, so the text can already be read while the box is
    // handled.
    g_lastReport = text;
    Window_MessageBox(text);
    return true;
}

const char* GR_D3D_GetLastReport() { return g_lastReport.c_str(); }

bool GR_D3D_CheckGLError(const char* call, const char* file, int line) {
    return GR_D3D_CheckHResult(Gpu_GetError(), call, file, line);
}

// ---- device and display ----

void GR_D3D_SetProgramCacheFolder(const std::string& folder) { Gpu_SetProgramCacheFolder(folder); }

bool GR_D3D_Init(PlatformWindow* window, int width, int height, int flags) {
    g_display.window = window;
    SyncClientSize();
    // The clamp relies on the SyncClientSize call just above. A 1920 x 1080 request for a window
    // with a 1280 x 720 client area becomes 1280 x 720.
    width = std::min(width, GR_GetWindowWidth());
    height = std::min(height, GR_GetWindowHeight());
    g_display.backW = width;
    g_display.backH = height;
    const bool ok = GR_D3D_CreateDisplay(window, width, height, flags);
    if (!ok) return false;
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_SetMatrix(eMatrix_World, kIdentity);
    Texture_FreeTable();
    RenderStateManager::Reset();
    GR_ResetStates();
    // With no target in slot 0 the default framebuffer is bound, so this clear reaches the window
    // itself before the main render target takes over.
    GR_SetRenderTarget(0, nullptr);
    ClearAll(0, 0, 0, 1);
    // Drawing goes to the main render target from the start.
    if (GRTexture* main = GR_GetMainRenderTarget()) {
        GR_SetRenderTarget(0, main);
        ClearAll(0, 0, 0, 1);
    }
    // Uses the record and not width and height: a full-screen start has replaced the back-buffer
    // size with the monitor's in GR_D3D_CreateDisplay.
    GR_SetViewport(0, 0, g_display.backW, g_display.backH);
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(g_display.backW), static_cast<float>(g_display.backH), 0.0f);
    // The id is kept across re-inits unless the table no longer holds it.
    const TextureEntry* white = g_whiteTextureId >= 0 ? Texture_GetEntry(g_whiteTextureId) : nullptr;
    if (!white || !white->inUse) {
        static const uint32_t kWhite = 0xFFFFFFFFu;
        g_whiteTextureId = Texture_CreateFromMemory(1, 1, &kWhite, sizeof kWhite);
        // The entry is looked up once and kept beside its id, so both must be changed together.
        g_whiteTextureEntry = g_whiteTextureId >= 0 ? Texture_Get(g_whiteTextureId) : nullptr;
    }
    DebugOverlay_Reset();
    return true;
}

bool GR_D3D_CreateDisplay(PlatformWindow* window, int width, int height, int flags) {
    if (flags & GR_DISPLAY_FULLSCREEN) {
        // The windowed size is put aside before the monitor size overwrites it.
        // GR_D3D_ApplyDisplayMode turns it into a size request the first time full screen is left.
        g_display.startupWindowedW = width;
        g_display.startupWindowedH = height;
        GR_GetMonitorSize(&width, &height);
        g_display.backW = width;
        g_display.backH = height;
    }
    g_display.windowedW = width;
    g_display.windowedH = height;
    g_display.fullscreenRequested = (flags & GR_DISPLAY_FULLSCREEN) != 0;
    g_display.swapChainFullscreen = false;
    g_display.windowStyle = g_display.fullscreenRequested ? 1 : 0;
    g_display.aaLevel = 0;
    g_display.vsync = (flags & GR_DISPLAY_VSYNC) != 0;

    // A device that cannot be made ends start-up here rather than failing later.
    if (!CreateDevice(window)) {
        g_display.ready = false;
        return false;
    }
    GR_D3D_CreateSwapChain(window, width, height, flags);
    // Needs the context, and must come before any texture is made, since GR_Texture_Create clamps
    // ordinary textures to this limit.
    GR_SetMaxTextureSize();
    GR_CreateWhiteTexture();
    if (!GR_CreateMainRenderTarget()) {
        // The context and white texture exist by now, so a failure here has to undo them; the
        // caller then sees the same state as when no device was made.
        GR_D3D_Shutdown();
        return false;
    }
    VertexBuilder_CreateBuiltinShaders();
    GR_D3D_MarkDirty(GR_DIRTY_ALL_STATES | GR_DIRTY_CONSTANTS);
    g_display.ready = true;

    g_display.interpolate = (flags & GR_DISPLAY_INTERPOLATE) != 0;
    g_display.keepAspect = (flags & GR_DISPLAY_KEEP_ASPECT) != 0;

    // Bit n of each mask stands for n samples. A count must work for both colour and depth, as a
    // multisampled target may need both: colour bits 2, 4 and 8 with depth bits 2 and 4 leave
    // aaMask at 2 | 4 = 6.
    const uint32_t colour = Gpu_SampleCountMask(false), depth = Gpu_SampleCountMask(true);
    g_display.aaMask = 0;
    for (int count : {2, 4, 8, 16})
        if ((colour & depth) & (1u << count)) g_display.aaMask |= static_cast<uint32_t>(count);
    return true;
}

void GR_D3D_CreateSwapChain(PlatformWindow* window, int width, int height, int flags) {
    g_display.window = window;
    g_display.flags = flags;
    g_display.swapW = g_display.backW = width;
    g_display.swapH = g_display.backH = height;
    // The first call after start-up or GR_D3D_Shutdown takes the other branch, which also records
    // the desktop size and sets the swap interval.
    if (g_display.swapChain) {
        DebugConsole->Output("Resizing swap chain...\n");
        // Raised around the style changes so that size events they cause can be told from the
        // user's own and ignored.
        g_display.resizing = true;
        // The default framebuffer follows the window; only full screen needs asking for.
        if (window) {
            const int style = PlatformWindow_GetStyle(window);
            if (g_display.fullscreenRequested) {
                PlatformWindow_SetStyle(window, style | PLATFORM_WINDOW_FULLSCREEN);
                // The style is read back because the window system may refuse. The request then
                // stays on with swapChainFullscreen false, so the next GR_D3D_ApplyDisplayMode
                // does not take the window for full screen already and tries again.
                g_display.swapChainFullscreen = (PlatformWindow_GetStyle(window) & PLATFORM_WINDOW_FULLSCREEN) != 0;
                if (!g_display.swapChainFullscreen)
                    DebugConsole->Output(
                        "Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
            } else {
                if (style & PLATFORM_WINDOW_FULLSCREEN)
                    PlatformWindow_SetStyle(window, style & ~PLATFORM_WINDOW_FULLSCREEN);
                g_display.swapChainFullscreen = false;
            }
        }
        g_display.resizing = false;
    } else {
        PlatformWindow_ScreenSize(&g_display.displayW, &g_display.displayH);
        if (window && g_display.fullscreenRequested) {
            PlatformWindow_SetStyle(window, PlatformWindow_GetStyle(window) | PLATFORM_WINDOW_FULLSCREEN);
            g_display.swapChainFullscreen = (PlatformWindow_GetStyle(window) & PLATFORM_WINDOW_FULLSCREEN) != 0;
            if (!g_display.swapChainFullscreen)
                DebugConsole->Output(
                    "Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
        }
        Gpu_SetSwapInterval(g_display.vsync ? 1 : 0);
        g_display.swapChain = true;
    }
    // The back buffer alone is bound for its clear; the stack's targets come back after.
    Gpu_BindTarget(nullptr);
    // The clear covers the size the framebuffer has now, which can differ from the width and
    // height just recorded.
    int dw = 0, dh = 0;
    Gpu_DrawableSize(&dw, &dh);
    Gpu_SetViewport(0, 0, dw, dh);
    Gpu_SetScissor(0, 0, dw, dh);
    ClearAll(0, 0, 0, 1);
    GR_ApplyRenderTargets();
    // The request counts as served here, so a caller that still needs it after this call must have
    // copied it first.
    g_display.requestedW = g_display.requestedH = -1;
}

// Everything that owns GL objects lets go of them while the context is still there; the context
// goes last. Clearing swapChain makes the next GR_D3D_CreateSwapChain start afresh.
void GR_D3D_Shutdown() {
    if (Gpu_HasContext()) GR_Surface_FreeAll();
    GR_FreeDeviceTextures();
    GR_D3D_ReleaseStates();
    VertexBuilder_Release();
    // Script vertex buffers stay frozen without GPU data; format layouts are made again on use.
    VertexBuffer_ReleaseAllFrozen();
    VertexFormat_ReleaseLayouts();
    ShaderM_ReleaseAll();
    // Textures outlive the context: their GL objects go with it and are made again on use.
    GR_Texture_ReleaseAll();
    Gpu_BindTarget(nullptr);
    Gpu_DestroyContext();
    g_display.swapChain = false;
    g_display.ready = false;
}

void GR_Shutdown() {
    // The table entry is freed first, while the device that holds its texture still exists.
    // Resetting the id makes a later GR_D3D_Init create a new entry.
    if (g_whiteTextureId >= 0) Texture_Free(g_whiteTextureId);
    g_whiteTextureId = -1;
    g_whiteTextureEntry = nullptr;
    GR_Surface_FreeAll();
    GR_D3D_Shutdown();
}

int GR_GetWhiteTextureId() { return g_whiteTextureId; }
TextureEntry* GR_GetWhiteTextureEntry() { return g_whiteTextureEntry; }

bool GR_D3D_IsReady() { return g_display.ready; }

// ---- sizes ----

int GR_GetWindowWidth() { return g_display.clientW; }
int GR_GetWindowHeight() { return g_display.clientH; }
// GR_CreateMainRenderTarget takes its size from here, so this must be current before the target is
// made again.
void GR_SetWindowClientSize(int w, int h) {
    g_display.clientW = w;
    g_display.clientH = h;
}
void GR_GetBackbufferSize(int* w, int* h) {
    if (w) *w = g_display.backW;
    if (h) *h = g_display.backH;
}
// Changes the record only; the main render target keeps its own size. While the two differ,
// GR_MainTargetMayUseWindow refuses to have the target drawn in the window's back buffer.
void GR_SetBackbufferSize(int w, int h) {
    g_display.backW = w;
    g_display.backH = h;
}
void GR_GetSwapChainSize(int* w, int* h) {
    if (w) *w = g_display.swapW;
    if (h) *h = g_display.swapH;
}
int GR_GetDisplayWidth() { return g_display.displayW; }
int GR_GetDisplayHeight() { return g_display.displayH; }
void GR_GetMonitorSize(int* w, int* h) { PlatformWindow_ScreenSize(w, h); }

// ---- display reset and window size requests ----

int GR_GetDisplayResetRequest() { return g_display.resetRequest; }
void GR_SetDisplayResetRequest(int n) { g_display.resetRequest = n; }
void GR_SetRequestedClientSize(int w, int h) {
    g_display.requestedW = w;
    g_display.requestedH = h;
}
void GR_GetRequestedClientSize(int* w, int* h) {
    if (w) *w = g_display.requestedW;
    if (h) *h = g_display.requestedH;
}
void GR_SetResized(bool resized) { g_display.resized = resized; }
bool GR_IsResized() { return g_display.resized; }
bool GR_IsResizingSwapChain() { return g_display.resizing; }
void GR_SetFullscreenRequested(bool on) { g_display.fullscreenRequested = on; }
void GR_SetWindowedSize(int w, int h) {
    g_display.windowedW = w;
    g_display.windowedH = h;
}
void GR_GetWindowedSize(int* w, int* h) {
    if (w) *w = g_display.windowedW;
    if (h) *h = g_display.windowedH;
}
bool GR_IsFullscreenRequested() { return g_display.fullscreenRequested; }
bool GR_IsSwapChainFullscreen() { return g_display.swapChainFullscreen; }
void GR_SetKeepWindowPosition(bool keep) { g_display.keepPosition = keep; }
bool GR_GetKeepWindowPosition() { return g_display.keepPosition; }

bool GR_DisplayReset() {
    // Surfaces go before the mode switch, so the main render target is made again without any of
    // them still on the device.
    GR_Surface_FreeAll();
    GR_D3D_ApplyDisplayMode();
    ClearAll(0, 0, 0, 1);
    // The new target and the clears leave device state that the next draw cannot rely on, so it is
    // sent again in whichever way suits the game.
    if (GameData_IsLayerMode())
        RenderStateManager::ForceApply();
    else
        GR_ResetStates();
    return true;
}

void GR_ApplyWindowSize() {
    // Full screen keeps the monitor's size, so a requested size waits for the display reset
    // itself.
    if (g_display.windowStyle != 0 || g_display.swapChainFullscreen) return;
    if (g_display.requestedW < 0 || g_display.requestedH < 0) return;
    const int w = g_display.requestedW, h = g_display.requestedH;
    // The window goes first because GR_ResizeBackbuffer clamps to the client size: growing the
    // back buffer before the window would cut it to the old size.
    SetWindowClient(w, h);
    GR_ResizeBackbuffer(w, h);
}

void GR_ServiceDisplayResetRequest() {
    // One step per call. A request of 3 applies the window size on two calls, going to 2 and then
    // 1, and the third call runs the reset and leaves 0.
    const int request = g_display.resetRequest;
    if (request > 1) {
        GR_ApplyWindowSize();
        g_display.resetRequest = request - 1;
    } else if (request == 1) {
        // Without a device there is nothing to reset.
        if (g_display.ready) GR_DisplayReset();
        g_display.resetRequest = 0;
    }
}

// Works in three stages: choose the size from the request or the current back buffer, switch the
// window and swap chain, then read back the size the window really got and rebuild the main render
// target from it.
void GR_D3D_ApplyDisplayMode() {
    Display& d = g_display;
    // Full screen wanted and already granted: the size and position stay, and a requested size is
    // left out of account.
    const bool alreadyFull = d.fullscreenRequested && d.swapChainFullscreen;
    bool leaving = false;
    if (!d.fullscreenRequested && d.startupWindowedW != -1) {
        // An explicit size request wins over the size remembered from start-up.
        if (d.requestedW < 0) {
            d.requestedW = d.startupWindowedW;
            d.requestedH = d.startupWindowedH;
        }
        // Used once; later switches go by windowedW and windowedH.
        d.startupWindowedW = d.startupWindowedH = -1;
        leaving = true;
    }
    // Copied now because GR_D3D_CreateSwapChain resets the request, and the steps after that call
    // still depend on whether there was one.
    const bool hasRequest = d.requestedW >= 0 && d.requestedH >= 0;
    const int targetW = (hasRequest && !alreadyFull) ? d.requestedW : d.backW;
    const int targetH = (hasRequest && !alreadyFull) ? d.requestedH : d.backH;
    // Without a request the target is the back-buffer size itself, so the window is not moved.
    // Leaving full screen that way gets its windowed size back after the swap-chain step.
    if ((targetW == d.backW && targetH == d.backH) || alreadyFull) d.keepPosition = true;

    int monW = 0, monH = 0;
    GR_GetMonitorSize(&monW, &monH);
    if (!d.fullscreenRequested) {
        const bool wasFull = d.swapChainFullscreen || leaving;
        if (wasFull) {
            d.windowStyle = 0;
            if (!hasRequest && !d.keepPosition) SetWindowClient(d.windowedW, d.windowedH);
        }
        int w = d.windowedW, h = d.windowedH;
        if (hasRequest) {
            // The request becomes both the drawing size and the remembered windowed size, so a
            // later return from full screen comes back to it.
            d.backW = w = d.requestedW;
            d.backH = h = d.requestedH;
            d.windowedW = w;
            d.windowedH = h;
        }
        if (!d.keepPosition) {
            d.backW = w;
            d.backH = h;
            SetWindowClient(w, h);
        }
        // Leaves full screen when the window is in it.
        GR_D3D_CreateSwapChain(d.window, d.backW, d.backH, d.flags);
        // Out of full screen the window takes its windowed size again: a
        // window system without a window manager leaves it as large as the
        // display.
        if (wasFull && !hasRequest) SetWindowClient(d.windowedW, d.windowedH);
        if (!d.keepPosition && d.window) {
            DebugConsole->Output("Resizing window...");
            // Centres the window: a 1280 x 720 back buffer on a 1920 x 1080 monitor goes to (320,
            // 180).
            PlatformWindow_SetPosition(d.window, (monW - d.backW) / 2, (monH - d.backH) / 2);
        }
        GR_Window_KeepOnMonitor();
    } else {
        if (!alreadyFull) {
            d.windowStyle = 1;
            d.backW = d.displayW = monW;
            d.backH = d.displayH = monH;
            GR_SetWindowClientSize(monW, monH);
        }
        if (hasRequest && !alreadyFull) {
            // A size asked for while going full screen does not change the screen; it is kept for
            // the return to a window.
            d.windowedW = d.requestedW;
            d.windowedH = d.requestedH;
        }
        if (!d.keepPosition) DebugConsole->Output("Resizing fullscreen window...");
        GR_D3D_CreateSwapChain(d.window, d.backW, d.backH, d.flags);
        SyncClientSize();
    }
    d.keepPosition = false;
    // The back buffer is the size the window really has: the window system
    // may not give the size asked for, or give it later (a size event then
    // asks for another reset).
    if (d.window) {
        int w = 0, h = 0;
        PlatformWindow_GetClientSize(d.window, &w, &h);
        if (w > 0 && h > 0) {
            // Client and back-buffer size must both be set before the main render target is made
            // again: it takes the client size, and can be drawn directly in the window only when
            // the back-buffer size matches.
            GR_SetWindowClientSize(w, h);
            d.backW = w;
            d.backH = h;
        }
    }
    GR_RecreateMainRenderTarget();
    GR_ResizeBackbuffer(d.backW, d.backH);
    ClearAll(0, 0, 0, 1);
    if (!alreadyFull) d.requestedW = d.requestedH = -1;
}

// ---- display flags ----

bool GR_GetDisplayInterpolation() { return g_display.interpolate; }
bool GR_GetKeepAspect() { return g_display.keepAspect; }
int GR_GetDisplayFlags() { return g_display.flags; }

void GR_D3D_SetAALevel(int count) {
    // With a mask of 14, asking for 8 stores 8 and asking for 16 stores 0. SetupD3DTexture reads
    // the value when it makes a render target, so existing ones keep their count.
    g_display.aaLevel = (count != 0 && (static_cast<uint32_t>(count) & g_display.aaMask)) ? count : 0;
}
int GR_D3D_GetAALevel() { return g_display.aaLevel; }
uint32_t GR_D3D_GetAAMask() { return g_display.aaMask; }
void GR_D3D_SetVSync(bool on) { g_display.vsync = on; }
bool GR_D3D_GetVSync() { return g_display.vsync; }
bool GR_GetTextureInterpolation() { return RenderStateManager::GetSamplerState(0, eSamplerState_MagFilter) == 1; }

bool GR_D3D_GetFormatSupport(int format) {
    // Answers without asking the GPU layer, so the question can be put before GR_D3D_CreateDisplay
    // has finished.
    if (!g_display.ready) {
        switch (format) {
            case 6: case 9: case 10: case 12: case 13: case 14: case 15: return true;
            default: return false;
        }
    }
    switch (format) {
        case 6: return Gpu_FormatSupport(GpuFormat::RGBA8);
        case 9: return Gpu_FormatSupport(GpuFormat::R16F);
        case 10: return Gpu_FormatSupport(GpuFormat::R32F);
        case 11: return Gpu_FormatSupport(GpuFormat::RGBA4);
        case 12: return Gpu_FormatSupport(GpuFormat::R8);
        case 13: return Gpu_FormatSupport(GpuFormat::RG8);
        case 14: return Gpu_FormatSupport(GpuFormat::RGBA16F);
        case 15: return Gpu_FormatSupport(GpuFormat::RGBA32F);
        default: return false;
    }
}

// ---- main render target and readback ----

GRTexture* GR_D3D_GetMainRenderTarget() { return GR_GetMainRenderTarget(); }

void GR_D3D_Clear(float r, float g, float b, float a) { ClearAll(r, g, b, a); }

uint8_t* GR_ReadPixels(int x, int y, int* w, int* h, int* format) {
    // Batched draws have not reached the target yet; without the flush the pixels would miss them.
    VertexBuilder_Flush();
    if (format) *format = 6;
    GRTexture* main = GR_GetMainRenderTarget();
    if (!main || !w || !h) return nullptr;
    // Clip the rectangle to the target.
    int64_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Added in 64 bits so that a large x plus *w cannot overflow. With x = -10 and *w = 50 on a
    // target 100 wide, x0 is 0 and x1 is 40, which leaves 40 columns.
    int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + *w, main->width);
    int64_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + *h, main->height);
    if (x1 <= x0 || y1 <= y0) {
        *w = *h = 0;
        // Nothing inside the target: the sizes are zeroed here, while a failed allocation or read
        // leaves them as the caller gave them.
        return nullptr;
    }
    const int cw = static_cast<int>(x1 - x0), ch = static_cast<int>(y1 - y0);
    // The first factor is widened so the whole product is computed as size_t and not as int.
    auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cw) * ch * 4));
    if (!pixels) return nullptr;
    if (!GR_Texture_ReadPixels(main, static_cast<int>(x0), static_cast<int>(y0), cw, ch, pixels)) {
        std::free(pixels);
        return nullptr;
    }
    *w = cw;
    *h = ch;
    return pixels;
}

bool GR_GetPixel(int x, int y, double* value) {
    int w = 1, h = 1, format = 0;
    uint8_t* p = GR_ReadPixels(x, y, &w, &h, &format);
    // A pixel outside the target is clipped away and arrives here as null, which free accepts.
    if (!p || w != 1 || h != 1) {
        std::free(p);
        if (value) *value = 0.0;
        return false;
    }
    // Red lands in the lowest byte: red 0x10, green 0x20, blue 0x30, alpha 0xFF give 0xFF302010.
    // The bytes are widened to unsigned first, so a high alpha does not turn the value negative,
    // and a double holds all 32 bits exactly.
    const uint32_t colour = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    std::free(p);
    if (value) *value = static_cast<double>(colour);
    return true;
}

void GR_D3D_ResetForTest() {
    // Frees nothing: a context, swap chain or table entry still alive would simply be forgotten.
    g_display = Display();
    g_whiteTextureId = -1;
    g_whiteTextureEntry = nullptr;
}
