// Moving pixels between native textures and memory: a rectangle of one
// texture drawn into the current render target, a rectangle read back to
// memory and a rectangle of memory written into a texture. Pixel blocks are
// rows without padding in the texture's own format. Main thread only.
#pragma once
#include <cstdint>

struct GRTexture;

// Draws the source rectangle unscaled and white at (x, y) into the current
// render target, which the caller has made the destination; the transforms
// and the viewport are as before afterwards.
void GR_Texture_CopyRegion(GRTexture* destination, int x, int y, GRTexture* source, int sourceX, int sourceY,
                           int width, int height);
// A new block (free it with MemFree) of width x height pixels; what lies
// outside the texture is 0. Null when nothing of the rectangle lies inside
// or the texture cannot be read.
void* GR_Texture_GetPixels(GRTexture* texture, int x, int y, int width, int height);
void* GR_Texture_ReadRect(GRTexture* texture, int x, int y, int width, int height);
// Writes width x height pixels into the rectangle; what lies outside the
// texture is skipped. A texture with pixel memory keeps it in step.
void GR_Texture_SetPixels(const void* pixels, GRTexture* texture, int x, int y, int width, int height);
