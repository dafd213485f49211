// GL textures and the framebuffers that draw into them: 2D textures of the
// device layer's pixel formats with a given number of levels, multisampled
// colour textures and their resolve, depth-24/stencil-8 textures, uploads of
// a level or a rectangle of it, binding to texture units, framebuffers with
// up to 4 colour attachments and a depth-stencil attachment, and readback.
//
// Row 0 of every texture is the top of its image: uploads and readbacks keep
// rows top-down, and the context's upper-left clip origin makes drawing into a
// framebuffer put row 0 at the top of the viewport.
//
// Every GL call made through this layer is counted (Gpu_CallCount). Main
// thread only; every function does nothing (or fails) without a context.
#pragma once
#include <cstdint>

// Pixel formats of sampled textures.
enum class GpuTexFormat : int {
    RGBA8 = 0,
    R16F,
    R32F,
    RGBA4,  // 16-bit pixels, blue in bits 0-3, green 4-7, red 8-11, alpha 12-15
    R8,
    RG8,
    RGBA16F,
    RGBA32F,
    BC1,  // 4 x 4 blocks of 8 bytes
    BC2,  // 4 x 4 blocks of 16 bytes
    BC3,  // 4 x 4 blocks of 16 bytes
};

// True when textures of the format can be made and sampled (the compressed
// formats need the S3TC extension).
bool GpuTexture_FormatAvailable(GpuTexFormat format);
bool GpuTexture_IsCompressed(GpuTexFormat format);
// Bytes one upload or readback pixel takes (0 for compressed formats).
int GpuTexture_PixelBytes(GpuTexFormat format);
// Bytes of a w x h rectangle of the format (blocks for compressed formats).
int64_t GpuTexture_ImageBytes(GpuTexFormat format, int w, int h);
// True when a multisampled colour texture of the format may have count samples.
bool GpuTexture_SupportsSamples(GpuTexFormat format, int count);

// A 2D texture with levels mip levels (level i is max(1, w >> i) x
// max(1, h >> i)); 0 when it cannot be made. Contents undefined.
uint32_t GpuTexture_Create(GpuTexFormat format, int w, int h, int levels);
// A single-level texture that is drawn into (a render target), as
// GpuTexture_Create makes it. On a software context an RGBA8 one is kept blue
// first in memory, the layout of the window's back buffer: llvmpipe draws
// plain 2D quads into that layout through its linear path, which builds no
// shader variant, where an RGBA-ordered target costs tens of milliseconds of
// compiling for each new combination of states. Texels read the same.
uint32_t GpuTexture_CreateTarget(GpuTexFormat format, int w, int h);
// A multisampled colour texture for drawing; 0 when it cannot be made.
uint32_t GpuTexture_CreateMultisample(GpuTexFormat format, int w, int h, int samples);
// A depth-24/stencil-8 texture, multisampled when samples > 0.
uint32_t GpuTexture_CreateDepthStencil(int w, int h, int samples);
void GpuTexture_Delete(uint32_t texture);

// Uploads a w x h rectangle at (x, y) of a level. rowPitch is the distance in
// bytes between source rows (0: tightly packed); compressed formats take whole
// blocks and ignore it. False on a rectangle outside the level or a GL error.
bool GpuTexture_Upload(uint32_t texture, GpuTexFormat format, int level, int x, int y, int w, int h,
                       const void* pixels, int rowPitch);
// Sets every texel of level 0 of an uncompressed texture to zero (the GL
// clears it in place: no pixel block is made or uploaded).
void GpuTexture_ClearToZero(uint32_t texture);
// Fills a single-sampled depth-stencil texture with one depth and stencil
// value (no mask or scissor applies).
void GpuTexture_ClearDepthStencil(uint32_t texture, float depth, int stencil);
// Reads a rectangle of a level as RGBA8 (4 bytes a pixel, rows top-down);
// single-channel formats read as (r, 0, 0, 255), float formats clamped.
bool GpuTexture_ReadRGBA8(uint32_t texture, int level, int x, int y, int w, int h, uint8_t* out);
// Reads a rectangle of a level in the format's own pixel layout (as uploaded).
bool GpuTexture_ReadRaw(uint32_t texture, GpuTexFormat format, int level, int x, int y, int w, int h, void* out,
                        int64_t outBytes);

// Binds the texture at texture unit 0..7; 0 unbinds.
void GpuTexture_Bind(int unit, uint32_t texture);
// Texture binds issued through this layer since start-up.
uint64_t GpuTexture_BindCount();

// A framebuffer drawing into up to 4 colour textures (0 entries are left
// empty; multisampled textures are attached as such) and an optional
// depth-stencil texture. 0 when incomplete or nothing is attached.
uint32_t GpuFramebuffer_Create(const uint32_t colour[4], uint32_t depthStencil);
// Re-attaches an existing framebuffer; false when it is incomplete.
bool GpuFramebuffer_Attach(uint32_t framebuffer, const uint32_t colour[4], uint32_t depthStencil);
void GpuFramebuffer_Delete(uint32_t framebuffer);
// Copies the colour (and when asked depth) of one framebuffer onto another
// of the same size: resolves a multisampled framebuffer into a plain one.
void GpuFramebuffer_Resolve(uint32_t from, uint32_t to, int w, int h);
