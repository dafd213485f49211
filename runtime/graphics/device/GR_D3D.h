// The display device: the GL context behind the main window (in place of a
// Direct3D device and swap chain), the default framebuffer as the back buffer,
// the display mode (windowed or full screen), the display-reset request the
// window code and the main loop share, the main render target every frame is
// drawn into, and the one reporter of device failures. Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct PlatformWindow;
struct GRTexture;
struct TextureEntry;

// Display flags (GR_D3D_Init's flags, GR_DisplayFlags).
enum : int {
    GR_DISPLAY_FULLSCREEN = 1 << 0,
    GR_DISPLAY_VSYNC = 1 << 1,
    GR_DISPLAY_INTERPOLATE = 1 << 3,
    GR_DISPLAY_KEEP_ASPECT = 1 << 4,
    GR_DISPLAY_SHOW_ONCE = 1 << 14,
};

// Clamps the size to the window's client size, keeps it as the back-buffer
// size and creates the display; then resets transforms, render states and
// device states, clears to black and sets the viewport and view area to the
// back buffer, empties the texture table and makes its white entry. False
// when no device could be made.
bool GR_D3D_Init(PlatformWindow* window, int width, int height, int flags);
// The folder where the built-in programs are kept linked between runs ("" none:
// each run compiles them).
void GR_D3D_SetProgramCacheFolder(const std::string& folder);
// Context, default framebuffer, maximum texture size, white texture, main
// render target, built-in shaders and state objects; false when no device
// could be made (the failure is reported).
bool GR_D3D_CreateDisplay(PlatformWindow* window, int width, int height, int flags);
// Records window, flags and back-buffer size; on a resize writes "Resizing
// swap chain...\n" and applies the full-screen request through the window.
void GR_D3D_CreateSwapChain(PlatformWindow* window, int width, int height, int flags);
// Frees the main render target, the white texture, the state objects and the
// batcher's objects, releases the GL objects of every other texture (made
// again on use), then the context.
void GR_D3D_Shutdown();
// Frees the white texture-table entry, then GR_D3D_Shutdown.
void GR_Shutdown();
// The texture-table entry of the 1 x 1 white texture untextured drawing binds
// (made by GR_D3D_Init; -1 and null before).
int GR_GetWhiteTextureId();
TextureEntry* GR_GetWhiteTextureEntry();
// True while a device exists and is not being torn down.
bool GR_D3D_IsReady();

// Reports a failed device call: nothing for code 0. The text is "Win32
// function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s" with the
// file from its last separator on; it goes to the message box (headless: the
// debug console). Returns true when a failure was reported.
bool GR_D3D_CheckHResult(uint32_t code, const char* call, const char* file, int line);
// Checks the GL error state after a call: reports the first pending error.
#define GR_D3D_CHECK_GL(call) GR_D3D_CheckGLError(call, __FILE__, __LINE__)
bool GR_D3D_CheckGLError(const char* call, const char* file, int line);
// The text of the last failure reported ("" when none yet).
const char* GR_D3D_GetLastReport();

// ---- sizes ----
// The window's client size (the window code sets it at creation and resize).
int GR_GetWindowWidth();
int GR_GetWindowHeight();
void GR_SetWindowClientSize(int w, int h);
// The size the device layer draws with (clamped to the client size by GR_ResizeBackbuffer).
void GR_GetBackbufferSize(int* w, int* h);
void GR_SetBackbufferSize(int w, int h);
// The size last given to the swap chain (the default framebuffer).
void GR_GetSwapChainSize(int* w, int* h);
// Display size: the desktop size of the first display; the monitor size while full screen.
int GR_GetDisplayWidth();
int GR_GetDisplayHeight();
void GR_GetMonitorSize(int* w, int* h);

// ---- display reset and window size requests ----
// 0 none; above 1 the main loop applies the requested size and counts down;
// 1 the main loop runs GR_DisplayReset.
int GR_GetDisplayResetRequest();
void GR_SetDisplayResetRequest(int n);
// The client size asked for (-1, -1 when none).
void GR_SetRequestedClientSize(int w, int h);
void GR_GetRequestedClientSize(int* w, int* h);
void GR_SetResized(bool resized);
bool GR_IsResized();
// True while the swap chain's buffers are being resized (size events are ignored then).
bool GR_IsResizingSwapChain();
void GR_SetFullscreenRequested(bool on);
// The remembered windowed client size, restored when full screen ends.
void GR_SetWindowedSize(int w, int h);
void GR_GetWindowedSize(int* w, int* h);
bool GR_IsFullscreenRequested();
bool GR_IsSwapChainFullscreen();
// The keep-position flag shared with the window code: the next mode switch
// leaves the window where it is.
void GR_SetKeepWindowPosition(bool keep);
bool GR_GetKeepWindowPosition();
// Frees the surfaces, applies the display mode, clears to black and re-sends
// the render states (layer-based files) or resets the device states.
bool GR_DisplayReset();
// Windowed with a requested size: resizes the window's client area to it
// (top-left kept) and the back buffer with it.
void GR_ApplyWindowSize();
// The main loop's step before each frame: a request above 1 applies the
// requested window size and counts down; 1 runs the display reset (with a
// device) and clears the request.
void GR_ServiceDisplayResetRequest();
// Switches between windowed and full screen as requested.
void GR_D3D_ApplyDisplayMode();

// ---- display flags ----
bool GR_GetDisplayInterpolation();  // flags bit 3
bool GR_GetKeepAspect();            // flags bit 4
int GR_GetDisplayFlags();
// Multisample count (0, 2, 4, 8 or 16) for render targets made from now on:
// kept only when it has a bit in common with the supported mask, else 0.
void GR_D3D_SetAALevel(int count);
int GR_D3D_GetAALevel();
uint32_t GR_D3D_GetAAMask();
void GR_D3D_SetVSync(bool on);
bool GR_D3D_GetVSync();
// True when the magnification filter wanted at stage 0 is linear.
bool GR_GetTextureInterpolation();

// Whether a surface format (6 rgba8unorm, 9 r16float, 10 r32float,
// 11 rgba4unorm, 12 r8unorm, 13 rg8unorm, 14 rgba16float, 15 rgba32float) can
// be a sampled, blended render target. Without a device: the fixed answer (6,
// 9, 10, 12, 13, 14, 15 yes, every other no).
bool GR_D3D_GetFormatSupport(int format);

// ---- main render target and readback ----
GRTexture* GR_D3D_GetMainRenderTarget();
// Clears the bound target (all of it) to the colour, depth 1.0 and stencil 0.
void GR_D3D_Clear(float r, float g, float b, float a);
// Pixels of a rectangle of the main render target: x, y and *w, *h in, the
// rectangle clipped to the target out; *format 6 (rgba8unorm). The block
// (4 bytes a pixel, rows top-down, red first) is the caller's to free with
// free(); null when nothing lies inside.
uint8_t* GR_ReadPixels(int x, int y, int* w, int* h, int* format);
// The pixel at (x, y) of the main render target as a script colour with alpha
// (0xAABBGGRR read unsigned); false and 0 when it cannot be read.
bool GR_GetPixel(int x, int y, double* value);

// Test hook: forgets the display record's sizes, flags and requests (no device may exist).
void GR_D3D_ResetForTest();
