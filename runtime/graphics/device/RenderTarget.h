// Render targets as far as the display needs them today: a colour texture
// with an optional depth-stencil buffer that drawing can be sent to, cleared
// and read back, and the main render target every frame is drawn into. Native
// textures in general (uploads, mipmaps, the render-target stack) build on it.
#pragma once
#include <cstdint>

#include "platform/Gpu.h"

struct GR_RenderTarget {
    GpuTarget target;
    int width = 0;
    int height = 0;
    bool depth = false;
};

// A width x height target (null when the size is not positive or the device
// refuses it).
GR_RenderTarget* GR_RenderTarget_Create(int width, int height, bool depth);
void GR_RenderTarget_Free(GR_RenderTarget* target);
// Sends drawing to the target; null: the back buffer.
void GR_RenderTarget_Bind(GR_RenderTarget* target);
GR_RenderTarget* GR_RenderTarget_Bound();
// RGBA8 pixels of a rectangle, rows top-down; false when it does not lie inside.
bool GR_RenderTarget_ReadPixels(GR_RenderTarget* target, int x, int y, int w, int h, uint8_t* out);

// The main render target: the window's client size (at least 1 x 1), with depth.
bool GR_CreateMainRenderTarget();
bool GR_RecreateMainRenderTarget();
GR_RenderTarget* GR_GetMainRenderTarget();
// Frees the main render target and the white texture.
void GR_FreeDeviceTextures();
// Stand-in until native textures exist: the white texture id stays -1.
int GR_GetWhiteTextureId();
