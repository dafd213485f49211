// The application surface: the off-screen target the room is drawn into each
// frame and then copied, letterboxed, into the back buffer. Its state is set
// by scripts during a frame and takes effect at the next room draw. Main
// thread only.
#pragma once
#include <cstdint>

// Surface id meaning "no application surface" (also the value scripts see).
constexpr int32_t APP_SURFACE_NONE = static_cast<int32_t>(0xFEEEDEADu);

struct AppSurfaceState {
    bool enabled = true;  // wanted (application_surface_enable)
    bool active = true;   // as used by the current frame
    bool drawn = true;    // copied to the back buffer at the end of the frame
    int32_t id = APP_SURFACE_NONE;
    int32_t width = -1, height = -1;
    int32_t savedWidth = -1, savedHeight = -1;  // restored when it becomes active again
    bool resizePending = false;
    int32_t resizeWidth = 0, resizeHeight = 0;
    // The first surface of the run has been made and its size recorded as
    // the window's default size; one made again after a loss leaves it.
    bool defaultRecorded = false;
};

const AppSurfaceState& AppSurface_GetState();
// Active for this frame and made: the frame draws through it.
bool AppSurface_IsActive();
int32_t AppSurface_GetId();
// The size it gets when next made (the game header sets the window size).
void AppSurface_SetSize(int32_t width, int32_t height);
// application_surface_enable: while enabled, turning it off saves the size.
void AppSurface_SetEnabled(bool enabled);
// application_surface_draw_enable.
void AppSurface_SetDrawEnabled(bool drawn);
// surface_resize on the application surface: applied by the next room draw.
void AppSurface_RequestResize(int32_t width, int32_t height);
// The start of a room draw: makes, keeps, resizes or frees the surface and
// makes "active" follow "enabled".
void AppSurface_BeginFrame();
// Back to the start-up state, freeing the surface (tests, restart).
void AppSurface_Reset();

// Copies a surface into the back-buffer rectangle (x, y, w, h), keeping its
// aspect ratio with bars when asked; with resetStates the copy draws with
// blending, depth, stencil and the shader off and restores them afterwards.
void GR_DrawApplicationSurface(int32_t surfaceId, int x, int y, int w, int h, bool keepAspect, bool filter,
                               bool resetStates);
// At room start and game load: sizes the back buffer to the visible views'
// ports (or the room) within the window.
void GR_SizeBackbufferToRoom();
