// Fills the buffer layer's surface hooks (data/buffer/IBuffer.h): a surface's
// size and its pixels read back from and written to its texture.
#include "data/buffer/IBuffer.h"

#include <cstdint>

#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureCopy.h"
#include "graphics/textures/TextureTable.h"

namespace {

// The surface's texture, size and bytes per pixel; null when it does not
// exist, has no texture or an empty size.
GRTexture* SurfaceTexture(int32_t surface, int* w, int* h, int* p) {
    if (!GR_Surface_Exists(surface)) return nullptr;
    *w = GR_Surface_GetWidth(surface);
    *h = GR_Surface_GetHeight(surface);
    GRTexture* texture = Texture_GetNative(GR_Surface_GetTexture(surface));
    if (texture == nullptr || *w <= 0 || *h <= 0) return nullptr;
    *p = Surface_FormatPixelSize(GR_Surface_GetFormat(surface));
    return texture;
}

bool Size(int32_t surface, int* w, int* h, int* p) { return SurfaceTexture(surface, w, h, p) != nullptr; }

uint8_t* ReadPixels(int32_t surface, int* w, int* h, int* p) {
    GRTexture* texture = SurfaceTexture(surface, w, h, p);
    if (texture == nullptr) return nullptr;
    return static_cast<uint8_t*>(GR_Texture_GetPixels(texture, 0, 0, *w, *h));
}

void WritePixels(int32_t surface, const uint8_t* pixels) {
    int w = 0, h = 0, p = 0;
    if (GRTexture* texture = SurfaceTexture(surface, &w, &h, &p)) GR_Texture_SetPixels(pixels, texture, 0, 0, w, h);
}

bool Install() {
    g_bufferSurfaceHooks.size = Size;
    g_bufferSurfaceHooks.readPixels = ReadPixels;
    g_bufferSurfaceHooks.writePixels = WritePixels;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_buffer_surface_hooks;
const bool tw_buffer_surface_hooks = Install();
}
