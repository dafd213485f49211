/*
 * Keeps the table of surfaces, each an id with a size and an owned texture, and the stack of
 * render targets drawn into. Pushing a surface onto slot 0 saves the viewport, view, camera and
 * all four targets, then switches to the surface; popping compares the saved targets with the
 * current ones and undoes the switch. Creating, resizing and freeing work on the same table and
 * must first take a surface off the targets, since its texture goes away. Batched vertices are
 * flushed before a target or texture changes, so they still land where they were meant to. The
 * draw calls look up the record and pass its texture on.
 */
#include "graphics/device/Surface.h"

#include <algorithm>
#include <cstring>

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/TextureCopy.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/textures/TexturedQuad.h"
#include "graphics/view/Camera.h"
#include "graphics/view/Views.h"
#include "platform/Gpu.h"
#include "script/Error.h"
#include "data/io/GameHeader.h"

namespace {

constexpr int kBuckets = 128;
constexpr float kDegToRad = 0.017453292f;

// The targets array is what is bound now, and stack entries below depth hold what was bound before
// each push. The application surface's size is kept apart from its record, so it can still be
// asked for when the record is gone.
struct SurfaceState {
    CHash<GRSurface*>* table = nullptr;
    int32_t nextId = 0;
    int32_t appId = GR_NO_APP_SURFACE;
    int32_t appWidth = 0;
    int32_t appHeight = 0;
    int32_t targets[GR_SURFACE_TARGETS] = {-1, -1, -1, -1};
    SurfaceStackEntry stack[GR_SURFACE_STACK_SIZE] = {};
    int depth = 0;
};

SurfaceState g;

// Made on first use. GR_Surface_FreeAll empties the table but keeps the object.
CHash<GRSurface*>& Table() {
    if (g.table == nullptr) g.table = new CHash<GRSurface*>(kBuckets);
    return *g.table;
}

bool HasDevice() { return Gpu_HasContext(); }

// Camera mode: the layer format, where views are drawn through cameras.
bool CameraMode() { return GameData_IsLayerMode(); }

GRTexture* NativeOf(const GRSurface* s) { return s != nullptr ? Texture_GetNative(s->textureId) : nullptr; }

// Deletes the record only. Its texture must have been released before, since the record holds the
// id needed to free it.
void RemoveRecord(int32_t id) {
    GRSurface** found = Table().Find(id);
    if (found == nullptr) return;
    GRSurface* s = *found;
    Table().Delete(id);
    delete s;
}

// Looks at all four slots, not just the main target.
bool IsCurrentTarget(int32_t id) {
    for (int32_t t : g.targets)
        if (t == id) return true;
    return false;
}

// Sets the area as the view: in camera mode on the default camera (made
// active), or on the device when there is no such camera.
void SetSurfaceView(float w, float h) {
    if (CameraMode() && g_CameraManager.GetCamera(g_DefaultCameraId) != nullptr)
        GR_SetDefaultCameraView(0.0f, 0.0f, w, h, 0.0f);
    else
        GR_SetViewArea(0.0f, 0.0f, w, h, 0.0f);
}

// The view state the top entry saved, back on the device.
void RestoreView(const SurfaceStackEntry& e) {
    // The viewport is restored on every path; what follows differs only in who carries the view.
    GR_SetViewport(e.viewportX, e.viewportY, e.viewportWidth, e.viewportHeight);
    if (!CameraMode()) {
        GR_SetViewArea(e.viewX, e.viewY, e.viewWidth, e.viewHeight, e.viewAngle);
        return;
    }
    // An id of -1 means no camera was active at the push, and -2 that the camera has been
    // forgotten since. Neither can be looked up.
    CCamera* saved = e.cameraId != -1 && e.cameraId != -2 ? g_CameraManager.GetCamera(e.cameraId) : nullptr;
    // A camera other than the default becomes active again with its own matrices. The default
    // camera takes the path below, because SetSurfaceView overwrote its view area and that has to
    // be put back too.
    if (saved != nullptr && e.cameraId != g_DefaultCameraId) {
        g_CameraManager.SetActive(e.cameraId);
        saved->SetViewMat(e.viewMatrix);
        saved->SetProjMat(e.projectionMatrix);
        saved->Apply();
        return;
    }
    CCamera* active = g_CameraManager.GetActive();
    if (active == nullptr) {
        // Nothing to carry the view: the device takes the saved area.
        GR_SetViewArea(e.viewX, e.viewY, e.viewWidth, e.viewHeight, e.viewAngle);
        return;
    }
    // The area goes first and the saved matrices after it, so that matrices set by hand before the
    // push win over those derived from the area.
    Camera_SetViewArea(e.viewX, e.viewY, e.viewWidth, e.viewHeight, e.viewAngle, active);
    // Matrices exist only when a camera was active at the push; otherwise
    // the area just set built them.
    if (e.matricesSaved) {
        active->SetViewMat(e.viewMatrix);
        active->SetProjMat(e.projectionMatrix);
        active->Apply();
    }
}

}  // namespace

// ---- records ----

int32_t GR_Surface_Create(int width, int height, int32_t id, uint32_t format) {
    // With id -1 a new record is made; any other id must already exist and gets a new texture in
    // its old record.
    CHash<GRSurface*>& table = Table();
    GRSurface* s = nullptr;
    if (id == -1) {
        // The search starts at the id after the last one given out and skips those in use: with
        // nextId 5 and surface 5 alive, the result is 6 and nextId becomes 7. Freed ids are thus
        // not reused at once.
        int32_t candidate = g.nextId;
        while (candidate < 0 || table.Find(candidate) != nullptr) candidate = candidate < 0 ? 0 : candidate + 1;
        id = candidate;
        g.nextId = id == INT32_MAX ? 0 : id + 1;
        s = new GRSurface;
        s->id = id;
        // Inserted before the texture exists; the failure path below takes it out again.
        table.Insert(id, s);
    } else {
        GRSurface** found = table.Find(id);
        if (found == nullptr) return -1;
        s = *found;
        // A texture still held is let go first, so it cannot be lost.
        if (s->textureId >= 0) GR_Surface_ReleaseTexture(id);
    }
    // An empty surface cannot be a render target.
    int texture = width > 0 && height > 0 ? Texture_CreateBlank(width, height, true, 0, format) : -1;
    GRTexture* native = Texture_GetNative(texture);
    if (native != nullptr && HasDevice()) {
        // Made now, so a surface that cannot exist on the device is refused at once.
        GR_D3D_PrepareTexture(native, false, -1, nullptr, 0, 0);
        if (GR_Texture_DeviceLevels(native) == 0) {
            // The native pointer is cleared along with the id, since it belonged to the texture
            // just freed.
            Texture_Free(texture);
            texture = -1;
            native = nullptr;
        }
    }
    if (texture < 0 || native == nullptr) {
        // The application surface reports 1 by 1 after a failure, not the -1 of an unknown
        // surface, so sizes derived from it stay positive.
        if (id == g.appId) g.appWidth = g.appHeight = 1;
        // Also reached when an existing id is refilled: a failed resize therefore removes the
        // surface altogether.
        RemoveRecord(id);
        return -1;
    }
    s->textureId = texture;
    s->width = width;
    s->height = height;
    if (id == g.appId) {
        g.appWidth = width;
        g.appHeight = height;
    }
    return id;
}

void GR_Surface_Free(int32_t id, bool force) {
    // The application surface goes only when forced; an ordinary request is ignored without an
    // error.
    if (id == g.appId && !force) return;
    if (Table().Find(id) == nullptr) return;
    // A texture that is, or will again be, a render target cannot go.
    if (!force && GR_Surface_IsInStack(id)) {
        Error_RaiseText(
            "Surface in use via surface_set_target(). It can not be freed until it has been removed from the "
            "surface stack.");
        return;
    }
    // Batched vertices may still use this texture, so they are drawn before it is freed.
    VertexBuilder_Flush();
    // Must come before RemoveRecord: the release finds the texture through the record.
    GR_Surface_ReleaseTexture(id);
    RemoveRecord(id);
    if (id == g.appId) g.appId = GR_NO_APP_SURFACE;
}

// Frees the texture but keeps the record, with textureId -1 and its size unchanged, so the caller
// can refill or remove it. Entries pushed above the surface are popped along the way.
GRSurface* GR_Surface_ReleaseTexture(int32_t id) {
    GRSurface* s = GR_Surface_Get(id);
    if (s == nullptr) return nullptr;
    // Pop until the surface is no target any more; a slot 1-3 target set
    // without a stack entry is taken off directly.
    while (IsCurrentTarget(id) && g.depth > 0)
        if (!GR_Surface_PopTarget()) break;
    // Runs before Texture_Free, so that no slot is still bound to the texture when it goes.
    for (int slot = 0; slot < GR_SURFACE_TARGETS; ++slot)
        if (g.targets[slot] == id) {
            g.targets[slot] = -1;
            GR_SetRenderTarget(slot, nullptr);
        }
    if (s->textureId >= 0) Texture_Free(s->textureId);
    s->textureId = -1;
    return s;
}

void GR_Surface_FreeAll() {
    // A pop can fail, for example without a device, and leaves the depth as it was; the break
    // prevents an endless loop and the depth is then forced to zero.
    while (g.depth > 0)
        if (!GR_Surface_PopTarget()) break;
    g.depth = 0;
    CHash<GRSurface*>& table = Table();
    // Two passes: GR_Surface_ReleaseTexture looks records up by key, so every record stays alive
    // until all textures are gone. It does not alter the table, which keeps this walk valid.
    for (int b = 0; b < table.BucketCount(); ++b)
        for (auto* node = table.BucketHead(b); node != nullptr; node = node->next) GR_Surface_ReleaseTexture(node->key);
    for (int b = 0; b < table.BucketCount(); ++b)
        for (auto* node = table.BucketHead(b); node != nullptr; node = node->next) delete node->value;
    // The entries point at deleted records by now and must go before anything searches the table.
    table.Clear();
    for (int32_t& t : g.targets) t = -1;
    g.appId = GR_NO_APP_SURFACE;
}

bool GR_Surface_Resize(int32_t id, int width, int height) {
    // Checked before anything is released, so a refused resize leaves the surface as it was.
    if (GR_Surface_IsInStack(id)) {
        Error_RaiseText(
            "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
            "surface stack.");
        return false;
    }
    VertexBuilder_Flush();
    GRSurface* s = GR_Surface_ReleaseTexture(id);
    if (s == nullptr) return false;
    s->textureId = -1;
    s->width = s->height = 0;
    if (id == g.appId) g.appWidth = g.appHeight = 1;
    // Passing the id on refills the same record, so scripts keep their handle. The new texture is
    // eSurface_RGBA8 and the old contents are not copied.
    return GR_Surface_Create(width, height, id, eSurface_RGBA8) != -1;
}

// Saved targets count as well as current ones, because a pop will bind them again. After pushing A
// and then B, A is only in the saved entry, yet still in use.
bool GR_Surface_IsInStack(int32_t id) {
    for (int i = 0; i < g.depth; ++i)
        for (int32_t t : g.stack[i].targets)
            if (t == id) return true;
    return IsCurrentTarget(id);
}

// Reads the table pointer directly, so that counting does not create the table.
int32_t GR_Surface_Count() { return g.table != nullptr ? g.table->Count() : 0; }

std::vector<int32_t> GR_Surface_Ids() {
    std::vector<int32_t> ids;
    if (g.table == nullptr) return ids;
    for (int b = 0; b < g.table->BucketCount(); ++b)
        for (auto* node = g.table->BucketHead(b); node != nullptr; node = node->next) ids.push_back(node->key);
    // Bucket order depends on the hash, so the ids are sorted to give callers a stable order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool GR_Surface_Exists(int32_t id) { return Table().Find(id) != nullptr; }

// The record stays owned by the table; the pointer is good only until the surface is removed.
GRSurface* GR_Surface_Get(int32_t id) {
    GRSurface** found = Table().Find(id);
    return found != nullptr ? *found : nullptr;
}

int32_t GR_Surface_GetTexture(int32_t id) {
    const GRSurface* s = GR_Surface_Get(id);
    return s != nullptr ? s->textureId : -1;
}

int32_t GR_Surface_GetWidth(int32_t id) {
    // The application surface answers from the cached size even when it has no record; any other
    // unknown id gives -1.
    if (id == g.appId) return g.appWidth;
    const GRSurface* s = GR_Surface_Get(id);
    return s != nullptr ? s->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id) {
    if (id == g.appId) return g.appHeight;
    const GRSurface* s = GR_Surface_Get(id);
    return s != nullptr ? s->height : -1;
}

uint32_t GR_Surface_GetFormat(int32_t id) {
    const GRTexture* native = NativeOf(GR_Surface_Get(id));
    return native != nullptr ? native->format : 0;
}

// Accepts exactly the numbers that GR_Surface_FormatName can name; 7 and 8 are refused. Keep the
// two in step when adding a format.
bool GR_Surface_IsFormatValid(uint32_t format) { return format == 6 || (format >= 9 && format <= 15); }

const char* GR_Surface_FormatName(uint32_t format) {
    switch (format) {
        case 6: return "surface_rgba8unorm";
        case 9: return "surface_r16float";
        case 10: return "surface_r32float";
        case 11: return "surface_rgba4unorm";
        case 12: return "surface_r8unorm";
        case 13: return "surface_rg8unorm";
        case 14: return "surface_rgba16float";
        case 15: return "surface_rgba32float";
        default: return "surface_unknown";
    }
}

int32_t GR_Surface_GetTarget() { return g.targets[0]; }

int32_t GR_Surface_GetTargetExt(int slot) {
    return slot >= 0 && slot < GR_SURFACE_TARGETS ? g.targets[slot] : -1;
}

void GR_Surface_SetApplicationSurface(int32_t id) {
    // The id is taken even if no such surface exists; the cached size then keeps its earlier
    // values.
    g.appId = id;
    if (const GRSurface* s = GR_Surface_Get(id)) {
        g.appWidth = s->width;
        g.appHeight = s->height;
    }
}

int32_t GR_Surface_GetApplicationSurface() { return g.appId; }

// ---- the stack ----

bool GR_Surface_PushTarget(int slot, int32_t id) {
    if (slot < 0 || slot >= GR_SURFACE_TARGETS) return false;
    // Pushing the surface that is already bound needs no device work, so it is allowed without a
    // device.
    const bool changes = id != g.targets[slot];
    if (changes) {
        if (!HasDevice()) return false;
        // Whatever is batched was meant for the old target and view, so it is drawn before either
        // changes.
        VertexBuilder_Flush();
    }
    GRSurface* s = GR_Surface_Get(id);
    if (s == nullptr) {
        Error_RaiseText("Trying to set a surface target that does not exist.");
        return false;
    }
    GRTexture* native = NativeOf(s);
    if (native == nullptr) return false;
    if (g.depth >= GR_SURFACE_STACK_SIZE) {
        Error_RaiseText("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Slots 1 to 3 get no stack entry of their own. They are saved by the next push on slot 0, and
    // the pop of the entry below them puts back what was bound before.
    if (slot != 0) {
        if (!changes) return true;
        g.targets[slot] = id;
        return GR_SetRenderTarget(slot, native);
    }

    // Filled before anything is switched, since it has to describe the state the matching pop
    // returns to.
    SurfaceStackEntry& e = g.stack[g.depth];
    GR_GetViewport(&e.viewportX, &e.viewportY, &e.viewportWidth, &e.viewportHeight);
    CCamera* camera = CameraMode() ? g_CameraManager.GetActive() : nullptr;
    e.matricesSaved = camera != nullptr;
    // An active camera is the source of the view, and its matrices are kept because they may
    // differ from what the area alone would build. Without one the device's own area is saved.
    if (camera != nullptr) {
        e.viewX = camera->GetViewX();
        e.viewY = camera->GetViewY();
        e.viewWidth = camera->GetViewWidth();
        e.viewHeight = camera->GetViewHeight();
        e.viewAngle = camera->GetViewAngle();
        camera->GetViewMat(e.viewMatrix);
        camera->GetProjMat(e.projectionMatrix);
        e.cameraId = camera->GetId();
    } else {
        const ViewArea area = GR_GetViewArea();
        e.viewX = area.x;
        e.viewY = area.y;
        e.viewWidth = area.width;
        e.viewHeight = area.height;
        e.viewAngle = area.angle;
        e.cameraId = -1;
    }
    e.cullSuspended = DrawRoom_CullSuspended;
    std::copy(std::begin(g.targets), std::end(g.targets), e.targets);
    ++g.depth;
    // The entry is kept even though nothing changes, so that each push still has its pop.
    if (!changes) return true;

    // The device saves its targets before slot 0 is replaced; otherwise the matching
    // GR_PopRenderTargets would bring back the new one.
    if (!GR_PushRenderTargets()) {
        Error_RaiseText("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (!GR_SetRenderTarget(0, native)) return false;
    // Drawing starts out covering the whole surface, with one view unit per pixel and no rotation.
    GR_SetViewport(0, 0, s->width, s->height);
    SetSurfaceView(static_cast<float>(s->width), static_cast<float>(s->height));
    g.targets[0] = id;
    return true;
}

bool GR_Surface_PopTarget() {
    if (g.depth < 1) {
        Error_RaiseText("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    // Stays readable after the depth is lowered, because nothing below pushes a new entry over it.
    const SurfaceStackEntry& e = g.stack[g.depth - 1];
    bool changed = false;
    // All four slots are compared, so a target added on slot 1 after the push also counts as a
    // change.
    for (int i = 0; i < GR_SURFACE_TARGETS; ++i)
        if (e.targets[i] != g.targets[i]) changed = true;
    if (changed) {
        if (!HasDevice()) return false;
        VertexBuilder_Flush();
        if (!GR_PopRenderTargets()) return false;
    }
    // Lowered only after the device has switched back; a failure above leaves the entry in place.
    --g.depth;
    std::copy(std::begin(e.targets), std::end(e.targets), g.targets);
    DrawRoom_CullSuspended = e.cullSuspended;
    // Once the last surface is popped while the GUI is drawn, the full-window view applies and not
    // the view saved at the push.
    if (g.depth == 0 && DrawRoom_InGUI) {
        GR_SetFullWindowView();
        return true;
    }
    // Without a target change the matching push left the view alone, so there is nothing to put
    // back.
    if (changed) RestoreView(e);
    return true;
}

// To be called when a camera goes away. The mark -2 makes RestoreView use the active camera, and a
// later camera given the same id is not mistaken for the saved one.
void GR_Surface_ForgetCamera(int32_t cameraId) {
    for (SurfaceStackEntry& e : g.stack)
        if (e.cameraId == cameraId) e.cameraId = -2;
}

int GR_Surface_GetStackDepth() { return g.depth; }

const SurfaceStackEntry* GR_Surface_GetStackEntry(int index) {
    // Entry 0 is the oldest. The pointer refers to the live slot, which a later push overwrites.
    return index >= 0 && index < g.depth ? &g.stack[index] : nullptr;
}

// ---- screenshots ----

TBitmap* GR_Surface_Screenshot_Part(int32_t id, int x, int y, int width, int height) {
    if (!HasDevice()) return nullptr;
    // Draws still in the batch belong in the picture, so they are sent before the pixels are read.
    VertexBuilder_Flush();
    GRSurface* s = GR_Surface_Get(id);
    if (s == nullptr || s->textureId < 0) return nullptr;
    GRTexture* native = NativeOf(s);
    if (native == nullptr) return nullptr;
    // The copy below assumes four bytes per pixel, so other formats are refused.
    if (native->format != eSurface_RGBA8) {
        DebugConsole->Output("GR_Surface_Screenshot_Part - can't add surface with format %s, must be %s\n",
                             GR_Surface_FormatName(native->format), "surface_rgba8unorm");
        return nullptr;
    }
    // An empty or impossibly large rectangle has no bitmap.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > 0x7FFFFFFF / 4 - 64) return nullptr;
    const int sw = GR_Surface_GetWidth(id), sh = GR_Surface_GetHeight(id);
    // Summed in 64 bits, because x + width could overflow an int for a large x. A rectangle that
    // sticks out is only logged and still gives a bitmap.
    const bool outside = x < 0 || y < 0 || static_cast<int64_t>(x) + width > sw || static_cast<int64_t>(y) + height > sh;
    if (outside)
        DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                             y, width, height);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // The read zero-fills what lies outside the texture; a rectangle wholly
    // outside reads nothing and stays zero.
    auto* block = static_cast<uint8_t*>(GR_Texture_GetPixels(native, x, y, width, height));
    if (block == nullptr) {
        // No pixels for a rectangle inside the surface is a real failure; for one outside, a
        // zeroed block stands in.
        if (!outside) return nullptr;
        block = static_cast<uint8_t*>(MemAlloc(rowBytes * static_cast<size_t>(height)));
        if (block == nullptr) return nullptr;
        std::memset(block, 0, rowBytes * static_cast<size_t>(height));
    }
    TBitmap* bitmap = TBitmap_Create();
    bitmap->SetPixelFormat(BitmapFormat_32Bit);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    void* row0 = nullptr;
    int stride = 0;
    auto* out = static_cast<uint8_t*>(bitmap->Lock(0, &row0, &stride));
    // Copied row by row because the bitmap's stride need not equal width times 4.
    if (out != nullptr)
        for (int r = 0; r < height; ++r)
            std::memcpy(out + static_cast<size_t>(r) * stride, block + rowBytes * r, rowBytes);
    bitmap->Unlock();
    // Freed before the check on out, so both outcomes release the block. On success the caller
    // owns the bitmap.
    MemFree(block);
    if (out == nullptr) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// ---- drawing ----

bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha) {
    const GRSurface* s = GR_Surface_Get(id);
    if (s == nullptr) return false;
    // Angles come in as degrees and go on as radians: 90 becomes about 1.5708.
    return GR_Texture_Draw(s->textureId, 0.0f, 0.0f, x, y, xscale, yscale, angle * kDegToRad, colour, alpha);
}

bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour,
                              float alpha) {
    const GRSurface* s = GR_Surface_Get(id);
    if (s == nullptr || width <= 0.0f || height <= 0.0f) return false;
    const int sw = GR_Surface_GetWidth(id), sh = GR_Surface_GetHeight(id);
    if (sw <= 0 || sh <= 0) return false;
    // The wanted size is turned into a scale: 200 wide on a surface 100 wide gives 2. The checks
    // above keep the divisors positive.
    return GR_Texture_Draw(s->textureId, 0.0f, 0.0f, x, y, width / static_cast<float>(sw),
                           height / static_cast<float>(sh), 0.0f, colour, alpha);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha) {
    const GRSurface* s = GR_Surface_Get(id);
    // A missing surface raises a script error here, where the other draw calls just return false.
    if (s == nullptr) {
        Error_RaiseText("Trying to use non-existing surface.");
        return false;
    }
    return GR_Texture_DrawPart(s->textureId, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
}

bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha) {
    const GRSurface* s = GR_Surface_Get(id);
    if (s == nullptr) return false;
    // The four corner colours go on in the order given; only the angle is converted to radians.
    return GR_Texture_DrawGeneral(s->textureId, left, top, width, height, x, y, xscale, yscale, angle * kDegToRad,
                                  c1, c2, c3, c4, alpha);
}

bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                          float regionLeft, float regionTop, float regionWidth, float regionHeight, uint32_t colour,
                          float alpha) {
    const GRSurface* s = GR_Surface_Get(id);
    if (s == nullptr) return false;
    return GR_Texture_DrawTiled(s->textureId, 0.0f, 0.0f, x, y, xscale, yscale, tileX, tileY, regionLeft, regionTop,
                                regionWidth, regionHeight, colour, alpha);
}

bool GR_Surface_DrawSimple(int32_t id, float x, float y) {
    const GRSurface* s = GR_Surface_Get(id);
    if (s == nullptr) return false;
    return GR_Texture_DrawSimple(s->textureId, x, y);
}

// FreeAll keeps the id counter and the cached application size, so both are reset here to make the
// next surface 0 again.
void GR_Surface_ResetForTest() {
    GR_Surface_FreeAll();
    g.nextId = 0;
    g.appWidth = g.appHeight = 0;
}
