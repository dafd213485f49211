// Surfaces: render-target textures scripts draw into and draw with, named by
// an integer id, and the surface stack that saves the drawing state when a
// surface becomes a render target and restores it when it is reset. The
// application surface is an ordinary surface whose id (and size) is also
// remembered here. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class TBitmap;

// The application surface's id while there is none.
constexpr int32_t GR_NO_APP_SURFACE = static_cast<int32_t>(0xFEEEDEADu);
constexpr int GR_SURFACE_TARGETS = 4;
constexpr int GR_SURFACE_STACK_SIZE = 17;

struct GRSurface {
    int32_t id = -1;
    int32_t textureId = -1;  // texture-table index, -1 while it has none
    int32_t width = 0;
    int32_t height = 0;
};

// One saved drawing state of the surface stack.
struct SurfaceStackEntry {
    int32_t viewportX, viewportY, viewportWidth, viewportHeight;
    float viewX, viewY, viewWidth, viewHeight, viewAngle;
    float viewMatrix[16];        // kept only when a camera was active in camera mode
    float projectionMatrix[16];
    bool matricesSaved;          // whether the two matrices above were taken from a camera
    int32_t cameraId;            // -1 none, -2 after that camera was destroyed
    uint8_t cullSuspended;
    int32_t targets[GR_SURFACE_TARGETS];
};

// ---- records ----
// A render target of width x height in the format. id -1 takes a new id (the
// first free one from the counter on); another id reuses its record (none:
// -1). On failure the record goes and the result is -1.
int32_t GR_Surface_Create(int width, int height, int32_t id, uint32_t format);
// The application surface is freed only with force. Without force a surface
// in the stack or a current target is refused with a script error.
void GR_Surface_Free(int32_t id, bool force);
// Frees the surface's texture, first taking it off the render targets; the
// record (kept) or null.
GRSurface* GR_Surface_ReleaseTexture(int32_t id);
// Every surface goes and the application surface is forgotten. The stack is
// emptied first so that no freed texture stays a render target.
void GR_Surface_FreeAll();
// Refused with a script error while the surface is saved in the stack or is
// a current target. A resized surface is always rgba8unorm.
bool GR_Surface_Resize(int32_t id, int width, int height);
bool GR_Surface_IsInStack(int32_t id);
// The number of surfaces in the table.
int32_t GR_Surface_Count();
// The ids of every surface, ascending.
std::vector<int32_t> GR_Surface_Ids();
bool GR_Surface_Exists(int32_t id);
GRSurface* GR_Surface_Get(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);
// The cached size for the application surface; -1 when absent.
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
// Its native texture's format; 0 when absent.
uint32_t GR_Surface_GetFormat(int32_t id);
// Formats 6 and 9 to 15.
bool GR_Surface_IsFormatValid(uint32_t format);
// "surface_rgba8unorm" ... ; "surface_unknown" for any other value.
const char* GR_Surface_FormatName(uint32_t format);
// The surface in target slot 0 / in a slot (-1 none or for a slot above 3).
int32_t GR_Surface_GetTarget();
int32_t GR_Surface_GetTargetExt(int slot);

// The application surface's id (GR_NO_APP_SURFACE for none); setting a live
// surface caches its size.
void GR_Surface_SetApplicationSurface(int32_t id);
int32_t GR_Surface_GetApplicationSurface();

// ---- the stack ----
// surface_set_target(_ext): false (with a script error for misuse) when the
// surface cannot become the slot's target.
bool GR_Surface_PushTarget(int slot, int32_t id);
// surface_reset_target.
bool GR_Surface_PopTarget();
// Every stack entry that saved this camera gets -2.
void GR_Surface_ForgetCamera(int32_t cameraId);
int GR_Surface_GetStackDepth();
// Entry 0 (the oldest) .. depth - 1; null outside.
const SurfaceStackEntry* GR_Surface_GetStackEntry(int index);

// A bitmap (32-bit pixels, rows top-down) of a rectangle of an rgba8unorm
// surface; parts outside the surface are zero. Null when it cannot be read.
TBitmap* GR_Surface_Screenshot_Part(int32_t id, int x, int y, int width, int height);

// ---- drawing (angles in degrees; an absent surface draws nothing) ----
bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha);
bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour,
                              float alpha);
// An absent surface raises "Trying to use non-existing surface.".
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha);
bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
// colour 0xRRGGBB, as the textured-quad tiling takes it.
bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                          float regionLeft, float regionTop, float regionWidth, float regionHeight, uint32_t colour,
                          float alpha);
// Unscaled, white, the draw alpha.
bool GR_Surface_DrawSimple(int32_t id, float x, float y);

// Test hook: every surface and the stack gone, the id counter back to 0.
void GR_Surface_ResetForTest();
