// Native textures: the device layer's record of one image (format, size, an
// optional CPU copy of its pixels, an optional undecoded source image) and
// the GL objects made from them on first use, which can be thrown away at any
// time and made again. Also the binding of textures to the 8 sampler stages,
// the render-target stack (9 levels of 4 colour targets and a depth target),
// the 16 x 16 white texture that stands for no texture, and the main render
// target every frame is drawn into. Main thread only.
#pragma once
#include <cstdint>

// Pixel formats of textures and surfaces.
enum SurfaceFormat : uint32_t {
    eSurface_BC1 = 1,  // compressed pages
    eSurface_BC1Alt = 2,
    eSurface_BC2 = 3,
    eSurface_BC2Alt = 4,
    eSurface_BC3 = 5,
    eSurface_RGBA8 = 6,  // "surface_rgba8unorm"
    eSurface_Unknown7 = 7,
    eSurface_Unknown8 = 8,
    eSurface_R16F = 9,      // "surface_r16float"
    eSurface_R32F = 10,     // "surface_r32float"
    eSurface_RGBA4 = 11,    // "surface_rgba4unorm": 16 bits, blue in bits 0-3 .. alpha in 12-15
    eSurface_R8 = 12,       // "surface_r8unorm"
    eSurface_RG8 = 13,      // "surface_rg8unorm"
    eSurface_RGBA16F = 14,  // "surface_rgba16float"
    eSurface_RGBA32F = 15,  // "surface_rgba32float"
};

// Bytes per pixel of a format as the pixel copies count them (1 for the
// compressed and unknown formats).
int Surface_FormatPixelSize(uint32_t format);

// Texture flags.
enum : uint32_t {
    GR_TEXTURE_NO_HALVING = 0x2,        // the decoder may not halve its source image
    GR_TEXTURE_MIPMAPS_WANTED = 0x10,   // mip mode 2 gives it mipmaps
    GR_TEXTURE_REGISTERED = 0x80,       // counted in its texture group's status
    GR_TEXTURE_KEEP = 0x100,            // kept when textures are flushed without force
    GR_TEXTURE_DEPTH = 0x200,           // a render target with its own depth buffer
};
// Creation flags of GR_Texture_Create.
enum : uint32_t {
    GR_CREATE_RENDER_TARGET = 0x2,
    GR_CREATE_DEPTH = 0x4,
    GR_CREATE_MIPMAPS = 0x20,
    GR_CREATE_KEEP = 0x40,
    GR_CREATE_ZEROED = 0x80,  // the pixel copy starts zeroed (left untouched until written)
};
// State bits of the GL objects of a texture.
enum : uint32_t {
    GR_TEXSTATE_MSAA_DIRTY = 1,  // the multisampled copy was drawn to and not yet resolved
    GR_TEXSTATE_MSAA = 2,        // has a multisampled copy
    GR_TEXSTATE_MAY_MIP = 4,     // rgba8 with pixel data: may have mipmaps
    GR_TEXSTATE_MIP_CHAIN = 8,   // has a mip chain
};

constexpr int GR_TEXTURE_STAGES = 8;
constexpr int GR_RENDER_TARGET_LEVELS = 9;
constexpr int GR_RENDER_TARGET_SLOTS = 4;
// The largest side SetupD3DTexture accepts.
constexpr int GR_TEXTURE_DIMENSION_LIMIT = 16384;

// The GL objects of a texture (owned by it; null while not made).
struct GRTextureDevice;

struct GRTexture {
    uint32_t format = eSurface_RGBA8;
    int width = 0;
    int height = 0;
    int mipLimit = 0;  // at least 1: at most mipLimit + 1 levels
    int textureId = -1;
    uint32_t flags = 0;
    GRTextureDevice* device = nullptr;
    // Bookkeeping words set at creation; this layer does not read them.
    int32_t bookWords[5] = {-1, -1, -1, -1, -1};
    float bookScales[3] = {-1.0f, -1.0f, -1.0f};
    int32_t bookWord5 = -1;
    uint8_t bookByte = 1;
    int32_t bookWord6 = -1;
    // Pixel memory (owned; width x height x pixel size) and the pointer uploads
    // use (the same block; null for render targets and source-only textures).
    uint8_t* pixels = nullptr;
    uint8_t* uploadPixels = nullptr;
    // The undecoded source image (usually inside the loaded game data) and its size.
    uint8_t* source = nullptr;
    int sourceSize = 0;
    // Set at creation: the source is a memory-manager block this record frees
    // with itself. Sources inside a game's data (whether the loader holds that
    // block or the caller gave it) or the built-in image table are borrowed.
    bool ownsSource = false;
    GRTexture* next = nullptr;

    // A record with the defaults above, linked at the head of the global list.
    GRTexture(int width, int height, int mipLimit);
    GRTexture(const GRTexture&) = delete;
    GRTexture& operator=(const GRTexture&) = delete;
};

// Newest first.
GRTexture* GR_Texture_ListHead();

// width or height 0: an empty record of the format. Otherwise a render target
// (creation flag 0x2; mip limit 0, no pixel memory, 0x4 gives it depth) or a
// plain texture clamped to the maximum texture size with uncleared pixel memory.
GRTexture* GR_Texture_Create(int width, int height, int mipLimit, uint32_t creationFlags, uint32_t format);
struct ImageInfo;
// A plain texture of width x height (clamped) filled from the pixels; *info
// gets the clamped size, bits per pixel and the format.
GRTexture* GR_Texture_CreateFromPixels(const void* pixels, int length, int width, int height, ImageInfo* info,
                                       uint32_t format);
namespace Graphics {
// Copies a width x height image into the texture's pixel memory (edge pixels
// repeated into a larger texture) and uploads it when the GL objects exist.
bool CopySurface(GRTexture* texture, int width, int height, const void* pixels, int length, uint32_t format);
}  // namespace Graphics
// Uploads a rectangle of the pixel memory (clipped); false without pixel memory.
bool GR_Texture_SetPixelsRect(GRTexture* texture, int x, int y, int width, int height);

// Makes the GL objects when missing or when the mip mode asks for another
// chain (-1 never remakes; 0 remakes one with a chain; 1 remakes one that may
// have mips but has none; 2 follows flag 0x10); with resolve, resolves a drawn
// multisampled copy. pixels (or null) stand in for a source image's decode.
void GR_D3D_PrepareTexture(GRTexture* texture, bool resolve, int mipMode, const void* pixels, int width, int height);
// GR_D3D_PrepareTexture with resolve and stage 0's wanted mip mode.
void GR_Texture_Prepare(GRTexture* texture);
void GR_Texture_PrepareWithPixels(GRTexture* texture, const void* pixels, int width, int height);
// Releases the GL objects (the group's status follows when it was registered).
void GR_D3D_ReleaseTexture(GRTexture* texture);
// The batch and every render-target slot forget it, then its GL objects go.
void GR_Texture_Evict(GRTexture* texture);
// Frees the record (refused with a script error while it is a target).
void GR_Texture_Free(GRTexture* texture);
// GL state bits of the texture (GR_TEXSTATE_*), 0 without objects.
uint32_t GR_Texture_DeviceState(const GRTexture* texture);
// Whether every texel its GL objects hold is RGBA8 with alpha 255 (false
// without objects and for render targets): found when the texture is made
// from pixels, kept while later uploads are opaque too.
bool GR_Texture_IsOpaque(const GRTexture* t);
// Whether every texel a sampler may read for texture coordinates inside
// (u0, v0)-(u1, v1) has alpha 255: always for an opaque texture; for a
// single-level RGBA8 texture from its map of texels below 255 (the texels
// around the rectangle, which a linear filter reads, count too). False
// outside 0..1. pointInside: the draw samples texel centres with a point
// filter at positions at least 0.002 texels inside the rectangle, so only the
// texels it covers count.
bool GR_Texture_RegionOpaque(const GRTexture* t, float u0, float v0, float u1, float v1, bool pointInside = false);
// Mip levels of its GL texture (0 without objects).
int GR_Texture_DeviceLevels(const GRTexture* texture);
struct GpuTarget;
// A render target's own framebuffer (its colour and depth) for the platform
// layer's target calls; null without GL objects or for a plain texture. A
// multisampled target's framebuffer is the multisampled one.
const GpuTarget* GR_Texture_GetGpuTarget(GRTexture* texture);

// RenderStateManager::SetTexture then GR_BindTextureStage without force.
void GR_SetTexture(int stage, GRTexture* texture);
void GR_BindTextureStage(int stage, GRTexture* texture, bool force);
// The texture bound on the device at a stage (null: the white texture or none).
GRTexture* GR_GetBoundTexture(int stage);
// Every stage forgets its texture and gets the white texture; at frame start.
void GR_RefreshBoundTextures();
// (The base texture stage the batcher binds into is kept by RenderStateManager.h.)
uint64_t GR_GetTextureBindCount();

// ---- render-target stack ----
// False at level 8; else the next level starts as a copy of the current one.
bool GR_PushRenderTargets();
// Flushes, goes down one level (not below 0) and applies the targets.
bool GR_PopRenderTargets();
// Flushes; slot 0..3 (slot 0 also sets the depth target); applies. False for a slot above 3.
bool GR_SetRenderTarget(int slot, GRTexture* texture);
// Sends drawing to the current level's targets (the back buffer when none).
void GR_ApplyRenderTargets();
GRTexture* GR_GetRenderTarget(int slot);
GRTexture* GR_GetDepthTarget();
int GR_GetRenderTargetLevel();
// Size of the targets drawing goes to (the back buffer's when none).
void GR_GetRenderTargetSize(int* w, int* h);

// min(the context's limit, 16384).
void GR_SetMaxTextureSize();
int GR_GetMaxTextureSize();

// ---- white texture, main render target ----
void GR_CreateWhiteTexture();
GRTexture* GR_GetWhiteTexture();
bool GR_CreateMainRenderTarget();
bool GR_RecreateMainRenderTarget();
GRTexture* GR_GetMainRenderTarget();
// The main render target's picture may live in the window's back buffer: the
// frame is drawn there directly and presented without a copy. That is so
// when the target is single-sampled, the back buffer's size, and the back
// buffer keeps its content across swaps; anything that needs the target as a
// texture (sampling, raw reads and uploads, other target combinations) first
// takes the picture back into the texture, and after a few such returns the
// target stays a texture. Reads of the picture are served from the window.
bool GR_MainTargetOnWindow();
bool GR_MainTargetMayUseWindow();
// After the present's copy of the target to the back buffer: the target is
// drawn in the back buffer from now on, when it may be.
void GR_MainTargetToWindow();
// At the start of a frame: a back buffer whose size changed, a drawing size
// (GR_GetBackbufferSize) that is not the target's, or a window that no longer
// keeps its content gives the picture back to the texture.
void GR_MainTargetCheckWindow();
// Inside a draw (no flush): a main render target on the window takes its
// picture into the texture, which the draw goes to.
void GR_MainTargetNeedsTexture();
// Before the window's size changes: a main render target on the window takes
// its picture into the texture while the back buffer still holds it (pending
// draws go first); what the frame draws after the change goes to the texture.
void GR_MainTargetBeforeWindowResize();
void GR_FreeDeviceTextures();
void GR_RecreateDeviceTextures();
// Releases the GL objects of every texture (the context is going away); they
// are made again on next use.
void GR_Texture_ReleaseAll();

// Level 0 of a rectangle of the texture as RGBA8, rows top-down (a render
// target is resolved first); false outside the texture or without objects.
bool GR_Texture_ReadPixels(GRTexture* texture, int x, int y, int w, int h, uint8_t* rgbaOut);
// The same for another mip level.
bool GR_Texture_ReadLevel(GRTexture* texture, int level, int x, int y, int w, int h, uint8_t* rgbaOut);
// A rectangle of level 0 in the texture's own pixel layout.
bool GR_Texture_ReadRaw(GRTexture* texture, int x, int y, int w, int h, void* out, int64_t outBytes);
// Writes a rectangle of level 0 from pixels in the texture's own layout,
// rowPitch bytes apart; false without GL objects or outside the texture.
bool GR_Texture_UploadRaw(GRTexture* texture, int x, int y, int w, int h, const void* pixels, int rowPitch);

// Test hook: the render-target stack back to level 0 with no targets.
void GR_Texture_ResetTargetsForTest();
