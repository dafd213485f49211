/*
 * Creates, binds, reads back and frees render targets, and owns the main one in g_main. Other
 * targets belong to whoever called GR_RenderTarget_Create and go back through
 * GR_RenderTarget_Free. g_bound remembers the last target bound here, so freeing and recreating
 * can keep the binding in step.
 */
#include "graphics/device/RenderTarget.h"

#include <algorithm>
#include <new>

#include "graphics/device/GR_D3D.h"

namespace {
GR_RenderTarget* g_main = nullptr;
GR_RenderTarget* g_bound = nullptr;
}  // namespace

GR_RenderTarget* GR_RenderTarget_Create(int width, int height, bool depth) {
    if (width <= 0 || height <= 0) return nullptr;
    GpuTarget t;
    if (!Gpu_CreateTarget(width, height, depth, &t)) {
        GR_D3D_CheckGLError("GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        return nullptr;
    }
    auto* rt = new (std::nothrow) GR_RenderTarget;
    if (!rt) {
        // The device objects have no owner yet at this point, so they must be destroyed here or
        // they would leak.
        Gpu_DestroyTarget(&t);
        return nullptr;
    }
    rt->target = t;
    rt->width = width;
    rt->height = height;
    rt->depth = depth;
    return rt;
}

void GR_RenderTarget_Free(GR_RenderTarget* target) {
    if (!target) return;
    // Drawing falls back to the back buffer before the target's device objects go, so g_bound does
    // not dangle.
    if (g_bound == target) GR_RenderTarget_Bind(nullptr);
    if (g_main == target) g_main = nullptr;
    Gpu_DestroyTarget(&target->target);
    delete target;
}

void GR_RenderTarget_Bind(GR_RenderTarget* target) {
    g_bound = target;
    Gpu_BindTarget(target ? &target->target : nullptr);
}

GR_RenderTarget* GR_RenderTarget_Bound() { return g_bound; }

bool GR_RenderTarget_ReadPixels(GR_RenderTarget* target, int x, int y, int w, int h, uint8_t* out) {
    if (!target) return false;
    return Gpu_ReadPixels(&target->target, x, y, w, h, out);
}

bool GR_CreateMainRenderTarget() {
    if (g_main) return true;
    const int w = std::max(GR_GetWindowWidth(), 1);
    const int h = std::max(GR_GetWindowHeight(), 1);
    g_main = GR_RenderTarget_Create(w, h, true);
    return g_main != nullptr;
}

bool GR_RecreateMainRenderTarget() {
    // Must be read before the free, which resets both g_bound and g_main.
    const bool wasBound = g_main && g_bound == g_main;
    GR_RenderTarget_Free(g_main);
    g_main = nullptr;
    const bool ok = GR_CreateMainRenderTarget();
    if (ok && wasBound) GR_RenderTarget_Bind(g_main);
    return ok;
}

GR_RenderTarget* GR_GetMainRenderTarget() { return g_main; }

void GR_FreeDeviceTextures() {
    GR_RenderTarget_Free(g_main);
    g_main = nullptr;
}

// Stand-in until native textures exist: untextured drawing binds no texture.
int GR_GetWhiteTextureId() { return -1; }
