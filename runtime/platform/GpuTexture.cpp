/*
 * Creates, fills, clears, reads back and binds GL textures, and builds the framebuffers that
 * render into them. Info maps each pixel format to its GL enums and sizes, and creation, upload,
 * readback and size calculations all rely on that one table. Creation reads the GL error before
 * and after its calls and deletes the texture if one occurred, so callers get a usable name or 0.
 * Uploads and reads first check the rectangle against the size GL reports for the level. Textures
 * carry no record of their format here, so callers must pass the one used at creation.
 */
#include "platform/GpuTexture.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

#include "platform/Gpu.h"
#include "platform/HeapPages.h"

namespace {
uint64_t g_binds = 0;
// The answer is kept for the life of the process once a context has been asked.
int g_s3tc = -1;  // -1 not asked yet

// Every GL call goes through this, so it is counted with the rest of the layer.
#define GLC(call) (Gpu_AddCalls(1), (call))

// Exactly one of the two byte counts is non-zero in the table's rows; a zero pixelBytes is what
// marks a format as compressed throughout this code.
struct FormatInfo {
    GLenum internal;
    GLenum format;  // upload / raw readback layout
    GLenum type;
    int pixelBytes;  // 0: compressed
    int blockBytes;  // compressed: bytes of a 4 x 4 block
};

FormatInfo Info(GpuTexFormat f) {
    switch (f) {
        case GpuTexFormat::RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0};
        case GpuTexFormat::R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 0};
        case GpuTexFormat::R32F: return {GL_R32F, GL_RED, GL_FLOAT, 4, 0};
        // Blue in the low bits up to alpha in the high bits is GL's reversed BGRA packing.
        case GpuTexFormat::RGBA4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0};
        case GpuTexFormat::R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0};
        case GpuTexFormat::RG8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 0};
        case GpuTexFormat::RGBA16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 0};
        case GpuTexFormat::RGBA32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 0};
        case GpuTexFormat::BC1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8};
        case GpuTexFormat::BC2: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16};
        case GpuTexFormat::BC3: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16};
    }
    // A value outside the enum is treated as RGBA8.
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0};
}

bool HasS3tc() {
    if (g_s3tc >= 0) return g_s3tc != 0;
    // Returns without storing an answer, so a query made before the context exists does not fix
    // the result at false.
    if (!Gpu_HasContext()) return false;
    GLint n = 0;
    GLC(glGetIntegerv(GL_NUM_EXTENSIONS, &n));
    g_s3tc = 0;
    for (GLint i = 0; i < n; ++i) {
        // Core profiles have no single extension string, so the names are fetched one by one and
        // compared whole.
        const auto* name = reinterpret_cast<const char*>(GLC(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))));
        if (name && std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0) {
            g_s3tc = 1;
            break;
        }
    }
    return g_s3tc != 0;
}

// The level's size; false when the texture has no such level.
bool LevelExtent(uint32_t texture, int level, int* w, int* h) {
    // GL reports a width and height of 0 for a level that has no storage, which is how a missing
    // level is recognised.
    GLint tw = 0, th = 0;
    GLC(glGetTextureLevelParameteriv(texture, level, GL_TEXTURE_WIDTH, &tw));
    GLC(glGetTextureLevelParameteriv(texture, level, GL_TEXTURE_HEIGHT, &th));
    *w = tw;
    *h = th;
    return tw > 0 && th > 0;
}

bool Inside(uint32_t texture, int level, int x, int y, int w, int h) {
    int tw = 0, th = 0;
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || level < 0) return false;
    if (!LevelExtent(texture, level, &tw, &th)) return false;
    // The sums are made in 64 bits, because x + w could overflow an int and then pass the
    // comparison.
    return static_cast<int64_t>(x) + w <= tw && static_cast<int64_t>(y) + h <= th;
}

// Sets all four colour slots and the depth-stencil slot, so attachments from an earlier call are
// replaced or, where the new name is 0, detached. Draw buffer i always maps to attachment i, which
// keeps shader output numbers stable when there are gaps. For colours {0, 7, 0, 9} the draw list
// is none, 1, none, 3 and the read buffer is attachment 1.
void Attach(uint32_t framebuffer, const uint32_t colour[4], uint32_t depthStencil) {
    GLenum buffers[4];
    int first = -1, last = -1;
    for (int i = 0; i < 4; ++i) {
        GLC(glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0 + i, colour[i], 0));
        buffers[i] = colour[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (colour[i]) {
            if (first < 0) first = i;
            last = i;
        }
    }
    GLC(glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, depthStencil, 0));
    // With no colour attachment both draw and read buffers are set to none, as for a depth-only
    // framebuffer.
    if (last >= 0)
        GLC(glNamedFramebufferDrawBuffers(framebuffer, last + 1, buffers));
    else
        GLC(glNamedFramebufferDrawBuffer(framebuffer, GL_NONE));
    GLC(glNamedFramebufferReadBuffer(framebuffer, first >= 0 ? GL_COLOR_ATTACHMENT0 + first : GL_NONE));
}

// A software context allocates a texture's storage in the heap and writes it
// whole when the texture is made: the pages are made present in one go first.
// Its rows and columns are padded to its 4 x 4 tiles; a mip chain adds a third.
void PrepareStorage(const FormatInfo& f, int w, int h, int levels) {
    constexpr int64_t kSmallest = int64_t(1) << 20;  // below this the pages are few
    constexpr int64_t kSlack = int64_t(64) << 10;    // the allocator's headers and the driver's small blocks
    if (!Gpu_IsSoftware() || w <= 0 || h <= 0) return;
    // Sizes are rounded up to whole tiles: 1024 x 1024 RGBA8 gives 256 x 256 = 65536 tiles of 64
    // bytes, 4 MiB. A mip chain makes that about 5.33 MiB, and the slack is added on top.
    const int64_t tiles = ((static_cast<int64_t>(w) + 3) / 4) * ((static_cast<int64_t>(h) + 3) / 4);
    // Stops huge sizes before the multiplication below, which could overflow 64 bits. Each tile
    // takes at least 8 bytes, so nothing that would fit the limit is lost.
    if (tiles > static_cast<int64_t>(HEAP_PAGES_LIMIT)) return;
    const int64_t levelBytes = tiles * (f.pixelBytes ? 16 * f.pixelBytes : f.blockBytes);
    const int64_t bytes = (levels > 1 ? levelBytes + levelBytes / 3 : levelBytes) + kSlack;
    // The lower bound looks at the base level alone: 512 x 512 RGBA8 is exactly 1 MiB and
    // qualifies. At 2048 x 2048 the level is 16 MiB, and the slack takes it over the limit, so
    // nothing is prepared.
    if (levelBytes >= kSmallest && bytes <= static_cast<int64_t>(HEAP_PAGES_LIMIT))
        HeapPages_Prepare(static_cast<size_t>(bytes));
}
}  // namespace

bool GpuTexture_FormatAvailable(GpuTexFormat format) {
    if (!Gpu_HasContext()) return false;
    if (GpuTexture_IsCompressed(format)) return HasS3tc();
    return true;
}

bool GpuTexture_IsCompressed(GpuTexFormat format) { return Info(format).pixelBytes == 0; }

int GpuTexture_PixelBytes(GpuTexFormat format) { return Info(format).pixelBytes; }

int64_t GpuTexture_ImageBytes(GpuTexFormat format, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    const FormatInfo f = Info(format);
    if (f.pixelBytes) return static_cast<int64_t>(w) * h * f.pixelBytes;
    // Partial blocks count as whole ones: a 5 x 5 BC1 image takes 2 x 2 blocks of 8 bytes, 32
    // bytes in all.
    return static_cast<int64_t>((w + 3) / 4) * ((h + 3) / 4) * f.blockBytes;
}

bool GpuTexture_SupportsSamples(GpuTexFormat format, int count) {
    // A count of 1 is refused as well, since it is not multisampling.
    if (!Gpu_HasContext() || count <= 1 || GpuTexture_IsCompressed(format)) return false;
    const GLenum internal = Info(format).internal;
    GLint n = 0;
    GLC(glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_NUM_SAMPLE_COUNTS, 1, &n));
    if (n <= 0) return false;
    GLint counts[32] = {};
    // GL writes no more values than the given size, so the clamp to 32 keeps it within the array.
    GLC(glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internal, GL_SAMPLES, std::min(n, 32), counts));
    for (int i = 0; i < std::min(n, 32); ++i)
        if (counts[i] == count) return true;
    return false;
}

uint32_t GpuTexture_Create(GpuTexFormat format, int w, int h, int levels) {
    if (!GpuTexture_FormatAvailable(format) || w <= 0 || h <= 0 || levels <= 0) return 0;
    const int maxSize = Gpu_MaxTextureSize();
    if (maxSize > 0 && (w > maxSize || h > maxSize)) return 0;
    // Must come before the GL calls, as the storage they allocate is what the prepared pages are
    // for.
    PrepareStorage(Info(format), w, h, levels);
    GLuint t = 0;
    // Takes up an error left by earlier calls, so that the check after creation concerns this
    // texture.
    Gpu_GetError();
    GLC(glCreateTextures(GL_TEXTURE_2D, 1, &t));
    GLC(glTextureStorage2D(t, levels, Info(format).internal, w, h));
    // Limits sampling to the levels that exist.
    GLC(glTextureParameteri(t, GL_TEXTURE_MAX_LEVEL, levels - 1));
    if (Gpu_GetError() != 0) {
        GLC(glDeleteTextures(1, &t));
        return 0;
    }
    return t;
}

uint32_t GpuTexture_CreateTarget(GpuTexFormat format, int w, int h) {
    // Only RGBA8 on a software context needs the special path; the rest use the ordinary one with
    // a single level.
    if (format != GpuTexFormat::RGBA8 || !Gpu_IsSoftware()) return GpuTexture_Create(format, w, h, 1);
    const int maxSize = Gpu_MaxTextureSize();
    if (w <= 0 || h <= 0 || (maxSize > 0 && (w > maxSize || h > maxSize))) return 0;
    PrepareStorage(Info(format), w, h, 1);
    // Storage made with glTextureStorage2D takes the driver's default layout
    // for RGBA8; glTexImage2D with BGRA data picks the matching layout.
    GLuint t = 0;
    GLint bound = 0;
    Gpu_GetError();
    GLC(glCreateTextures(GL_TEXTURE_2D, 1, &t));
    // glTexImage2D works on the bound texture, unlike the calls elsewhere here, so the current
    // binding is remembered and put back before the error check. Failure therefore leaves the
    // caller's binding intact too.
    GLC(glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound));
    GLC(glBindTexture(GL_TEXTURE_2D, t));
    GLC(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr));
    GLC(glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound)));
    // This storage is mutable, and GL would by default expect a full mip chain under a mipmapping
    // filter. A maximum level of 0 makes the single level complete.
    GLC(glTextureParameteri(t, GL_TEXTURE_MAX_LEVEL, 0));
    if (Gpu_GetError() != 0) {
        GLC(glDeleteTextures(1, &t));
        return 0;
    }
    return t;
}

uint32_t GpuTexture_CreateMultisample(GpuTexFormat format, int w, int h, int samples) {
    if (!Gpu_HasContext() || w <= 0 || h <= 0 || samples <= 1 || GpuTexture_IsCompressed(format)) return 0;
    GLuint t = 0;
    Gpu_GetError();
    GLC(glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &t));
    // Fixed sample locations are asked for here and in the depth-stencil textures; attachments of
    // one framebuffer must agree on this to be complete. A sample count the format cannot have
    // raises a GL error and so returns 0.
    GLC(glTextureStorage2DMultisample(t, samples, Info(format).internal, w, h, GL_TRUE));
    if (Gpu_GetError() != 0) {
        GLC(glDeleteTextures(1, &t));
        return 0;
    }
    return t;
}

uint32_t GpuTexture_CreateDepthStencil(int w, int h, int samples) {
    if (!Gpu_HasContext() || w <= 0 || h <= 0) return 0;
    GLuint t = 0;
    Gpu_GetError();
    if (samples > 1) {
        GLC(glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &t));
        GLC(glTextureStorage2DMultisample(t, samples, GL_DEPTH24_STENCIL8, w, h, GL_TRUE));
    } else {
        // The depth-stencil format is not in the table of GpuTexFormat, so its row is written out
        // here: 24 + 8 bits make 4 bytes a pixel.
        PrepareStorage(FormatInfo{GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0}, w, h, 1);
        GLC(glCreateTextures(GL_TEXTURE_2D, 1, &t));
        GLC(glTextureStorage2D(t, 1, GL_DEPTH24_STENCIL8, w, h));
    }
    if (Gpu_GetError() != 0) {
        GLC(glDeleteTextures(1, &t));
        return 0;
    }
    return t;
}

void GpuTexture_Delete(uint32_t texture) {
    if (!Gpu_HasContext() || !texture) return;
    GLC(glDeleteTextures(1, &texture));
}

void GpuTexture_ClearToZero(uint32_t texture) {
    if (!Gpu_HasContext() || !texture) return;
    // Colour formats that are not integer accept any colour format and type;
    // no data means zero.
    GLC(glClearTexImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
}

void GpuTexture_ClearDepthStencil(uint32_t texture, float depth, int stencil) {
    if (!Gpu_HasContext() || !texture) return;
    // Depth as a float, then the stencil in the low byte of the next word.
    struct {
        float depth;
        uint32_t stencil;
    } value{std::clamp(depth, 0.0f, 1.0f), static_cast<uint32_t>(stencil) & 0xFFu};
    GLC(glClearTexImage(texture, 0, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, &value));
}

bool GpuTexture_Upload(uint32_t texture, GpuTexFormat format, int level, int x, int y, int w, int h,
                       const void* pixels, int rowPitch) {
    if (!Gpu_HasContext() || !texture || !pixels) return false;
    if (!Inside(texture, level, x, y, w, h)) return false;
    const FormatInfo f = Info(format);
    Gpu_GetError();
    if (!f.pixelBytes) {
        // Compressed data is passed as whole blocks with its exact size; rowPitch plays no part
        // here.
        const int64_t bytes = GpuTexture_ImageBytes(format, w, h);
        GLC(glCompressedTextureSubImage2D(texture, level, x, y, w, h, f.internal, static_cast<GLsizei>(bytes),
                                          pixels));
    } else {
        // GL wants the row length in pixels, so a pitch of 1024 bytes for RGBA8 becomes 256. A
        // result of 0 means rows are w pixels long, which is also used when the two are equal.
        const int rowPixels = rowPitch > 0 ? rowPitch / f.pixelBytes : 0;
        GLC(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
        GLC(glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels == w ? 0 : rowPixels));
        GLC(glTextureSubImage2D(texture, level, x, y, w, h, f.format, f.type, pixels));
        // Unpack state is global to the context: a row length left behind would skew later uploads
        // that expect tight rows.
        GLC(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
    }
    return Gpu_GetError() == 0;
}

// Mesa's software rasteriser can hand out a texture's pixels through
// glGetTextureSubImage before the draws still queued into it have landed (a
// read right after a frame then sees the frame before). Reads are sync points
// anyway: wait for every queued draw first.
static void WaitForRendering() { glFinish(); }

bool GpuTexture_ReadRGBA8(uint32_t texture, int level, int x, int y, int w, int h, uint8_t* out) {
    if (!Gpu_HasContext() || !texture || !out || !Inside(texture, level, x, y, w, h)) return false;
    Gpu_GetError();
    WaitForRendering();
    GLC(glPixelStorei(GL_PACK_ALIGNMENT, 1));
    GLC(glGetTextureSubImage(texture, level, x, y, 0, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                             static_cast<GLsizei>(static_cast<int64_t>(w) * h * 4), out));
    return Gpu_GetError() == 0;
}

bool GpuTexture_ReadRaw(uint32_t texture, GpuTexFormat format, int level, int x, int y, int w, int h, void* out,
                        int64_t outBytes) {
    if (!Gpu_HasContext() || !texture || !out || GpuTexture_IsCompressed(format)) return false;
    if (!Inside(texture, level, x, y, w, h)) return false;
    const FormatInfo f = Info(format);
    const int64_t bytes = static_cast<int64_t>(w) * h * f.pixelBytes;
    // A buffer that is too small fails before anything is written to it.
    if (outBytes < bytes) return false;
    Gpu_GetError();
    WaitForRendering();
    // With GL's default alignment of 4, a row of 5 R8 pixels would be padded to 8 bytes and the
    // tight size computed above would not hold.
    GLC(glPixelStorei(GL_PACK_ALIGNMENT, 1));
    GLC(glGetTextureSubImage(texture, level, x, y, 0, w, h, 1, f.format, f.type, static_cast<GLsizei>(bytes), out));
    return Gpu_GetError() == 0;
}

void GpuTexture_Bind(int unit, uint32_t texture) {
    if (!Gpu_HasContext() || unit < 0 || unit >= GPU_SAMPLER_STAGES) return;
    // Counts requests, including unbinding with 0 and repeats of the texture already bound.
    ++g_binds;
    GLC(glBindTextureUnit(static_cast<GLuint>(unit), texture));
}

uint64_t GpuTexture_BindCount() { return g_binds; }

uint32_t GpuFramebuffer_Create(const uint32_t colour[4], uint32_t depthStencil) {
    if (!Gpu_HasContext()) return 0;
    GLuint fb = 0;
    GLC(glCreateFramebuffers(1, &fb));
    // Attaching also checks completeness, so the new framebuffer is deleted when it has no
    // attachments or an unusable combination.
    if (!GpuFramebuffer_Attach(fb, colour, depthStencil)) {
        GLC(glDeleteFramebuffers(1, &fb));
        return 0;
    }
    return fb;
}

bool GpuFramebuffer_Attach(uint32_t framebuffer, const uint32_t colour[4], uint32_t depthStencil) {
    if (!Gpu_HasContext() || !framebuffer) return false;
    bool any = depthStencil != 0;
    for (int i = 0; i < 4; ++i) any = any || colour[i] != 0;
    // Returns before touching the framebuffer, so its earlier attachments stay. An incomplete
    // result further down leaves the new ones in place instead.
    if (!any) return false;
    Attach(framebuffer, colour, depthStencil);
    const GLenum status = GLC(glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER));
    return status == GL_FRAMEBUFFER_COMPLETE;
}

void GpuFramebuffer_Delete(uint32_t framebuffer) {
    if (!Gpu_HasContext() || !framebuffer) return;
    GLC(glDeleteFramebuffers(1, &framebuffer));
}

void GpuFramebuffer_Resolve(uint32_t from, uint32_t to, int w, int h) {
    if (!Gpu_HasContext() || !from || !to || w <= 0 || h <= 0) return;
    // Blits obey the scissor; a resolve covers the whole image.
    GLboolean scissor = GLC(glIsEnabled(GL_SCISSOR_TEST));
    if (scissor) GLC(glDisable(GL_SCISSOR_TEST));
    // Reads the source's read buffer, which Attach sets to its first colour attachment. Both
    // rectangles are equal because a multisample blit cannot scale.
    GLC(glBlitNamedFramebuffer(from, to, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST));
    if (scissor) GLC(glEnable(GL_SCISSOR_TEST));
}
