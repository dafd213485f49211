#include "graphics/device/GR_Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Gpu.h"
#include "platform/GpuTexture.h"
#include "script/Error.h"
#include "shell/Window.h"

// The GL objects of one texture: a copy of the description they were made
// with, the sampled texture, the multisampled copy drawing goes to (when the
// device asks for multisampling), the framebuffer that draws into the colour
// and the texture's own depth buffer, the framebuffer a multisampled copy
// resolves into, and the depth-stencil texture.
struct GRTextureDevice {
    int width = 0;
    int height = 0;
    int levels = 0;
    uint32_t format = 0;
    int samples = 0;  // 0: single-sampled
    bool renderTarget = false;
    uint32_t texture = 0;
    uint32_t msaaTexture = 0;
    uint32_t framebuffer = 0;
    uint32_t resolveFramebuffer = 0;
    uint32_t depthTexture = 0;
    // A single-sampled target's depth-stencil texture is made when the first
    // draw that tests depth or stencil goes to it (or it is read): until then
    // no draw reads or writes depth, so the picture is the same. A clear made
    // meanwhile is kept and applied when the texture is made.
    bool depthPending = false;
    // The main render target drawn in the window from its creation makes its
    // texture and framebuffer when the picture first leaves the window: until
    // then nothing reads or draws them.
    bool objectsPending = false;
    bool depthCleared = false;
    float clearDepth = 0.0f;  // a new texture's values until a clear
    int clearStencil = 0;
    uint32_t state = 0;  // GR_TEXSTATE_*
    // Every texel of every level is RGBA8 with alpha 255 (never a render
    // target): a draw of it at alpha one needs no blending.
    bool opaque = false;
    // Of a single-level RGBA8 texture that is partly opaque: a bit for each
    // texel with alpha below 255, rows seeThroughWords words apart. Empty: no
    // region counts as opaque.
    std::vector<uint64_t> seeThrough;
    int seeThroughWords = 0;
    GpuTarget view;      // a render target's framebuffer as the platform layer knows it
};

namespace {
struct TargetLevel {
    GRTexture* colour[GR_RENDER_TARGET_SLOTS] = {};
    GRTexture* depth = nullptr;
};

GRTexture* g_list = nullptr;
GRTexture* g_bound[GR_TEXTURE_STAGES] = {};
TargetLevel g_levels[GR_RENDER_TARGET_LEVELS];
int g_level = 0;
GRTexture* g_white = nullptr;
GRTexture* g_main = nullptr;
// Set while GR_CreateMainRenderTarget makes the main target's objects: the
// texture and framebuffer may wait for the picture to leave the window.
bool g_mainObjectsMayWait = false;
// The main render target's current picture lives in the window's back buffer
// (drawn there directly, shown without a copy) rather than in its texture;
// its texture is brought up to date when something needs it as a texture.
bool g_mainOnWindow = false;
// Times the picture had to be taken back into the texture; past a few, the
// main render target stays a texture (the copies would cost more than they save).
int g_mainWindowLeaves = 0;
constexpr int kMainWindowLeaveLimit = 3;
int g_maxTextureSize = GR_TEXTURE_DIMENSION_LIMIT;
uint64_t g_bindCount = 0;

// The targets drawing goes to now: the framebuffer (a target's own one or the
// shared one for combinations) as the platform layer knows it.
GpuTarget g_applied;
bool g_appliedBound = false;
uint32_t g_sharedFramebuffer = 0;
uint32_t g_appliedTextures[GR_RENDER_TARGET_SLOTS + 1] = {};  // colour textures, then depth
// The applied target (drawn through its own framebuffer) whose depth-stencil
// texture is not made yet; null when none.
GRTexture* g_appliedPendingDepth = nullptr;

constexpr uint32_t kFailureCode = 0x80004005u;

bool HasDevice() { return Gpu_HasContext(); }

bool FormatToGpu(uint32_t format, GpuTexFormat* out) {
    switch (format) {
        case 1: case 2: *out = GpuTexFormat::BC1; return true;
        case 3: case 4: *out = GpuTexFormat::BC2; return true;
        case 5: *out = GpuTexFormat::BC3; return true;
        case 6: *out = GpuTexFormat::RGBA8; return true;
        case 9: *out = GpuTexFormat::R16F; return true;
        case 10: *out = GpuTexFormat::R32F; return true;
        case 11: *out = GpuTexFormat::RGBA4; return true;
        case 12: *out = GpuTexFormat::R8; return true;
        case 13: *out = GpuTexFormat::RG8; return true;
        case 14: *out = GpuTexFormat::RGBA16F; return true;
        case 15: *out = GpuTexFormat::RGBA32F; return true;
        default: return false;
    }
}

// Bytes between rows of an upload made from a texture's own pixels.
int UploadPixelBytes(uint32_t format) {
    switch (format) {
        case 15: return 16;
        case 14: return 8;
        case 6: case 10: return 4;
        case 9: case 11: case 13: return 2;
        default: return 1;
    }
}

void* AllocBlock(uint64_t size, int line, bool clear = false) { return MemoryManager::Alloc(size, __FILE__, line, clear); }
void FreeBlock(void* p) {
    if (p) MemoryManager::Free(p);
}

// Whether every pixel of a w x h RGBA8 image (rows pitch bytes apart) has alpha 255.
bool AllOpaque(const void* pixels, int w, int h, size_t pitch) {
    const auto* row = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < h; ++y, row += pitch) {
        uint8_t all = 0xFF;
        for (int x = 0; x < w; ++x) all &= row[static_cast<size_t>(x) * 4 + 3];
        if (all != 0xFF) return false;
    }
    return true;
}

// Finds, band by band, whether a w x h RGBA8 image is all opaque, and maps
// its texels that are not when it is partly so.
struct OpaqueMapper {
    int w = 0, h = 0, words = 0;
    std::vector<uint64_t> bits;  // h rows of words
    size_t count = 0;            // texels below 255

    OpaqueMapper(int width, int height)
        : w(std::max(width, 0)), h(std::max(height, 0)), words((w + 63) / 64), bits(static_cast<size_t>(words) * h, 0) {}
    // Rows y0 .. y0 + n - 1, pitch bytes apart.
    void Rows(const void* pixels, int y0, int n, size_t pitch) {
        const auto* row = static_cast<const uint8_t*>(pixels);
        for (int y = y0; y < y0 + n && y < h; ++y, row += pitch) {
            uint64_t* out = bits.data() + static_cast<size_t>(y) * words;
            for (int x = 0; x < w; ++x)
                if (row[static_cast<size_t>(x) * 4 + 3] != 0xFF) {
                    out[x / 64] |= uint64_t{1} << (x % 64);
                    ++count;
                }
        }
    }
    void Finish(GRTextureDevice* d) {
        d->seeThrough.clear();
        d->opaque = w > 0 && h > 0 && count == 0;
        if (count == 0 || count == static_cast<size_t>(w) * h) return;
        d->seeThrough = std::move(bits);
        d->seeThroughWords = words;
    }
};

void MapOpaqueTexels(GRTextureDevice* d, const void* pixels, int w, int h, size_t pitch) {
    OpaqueMapper mapper(w, h);
    mapper.Rows(pixels, 0, h, pitch);
    mapper.Finish(d);
}

// After an upload of part of level 0: opaque pixels keep what is known (a
// region known opaque stays so); others leave nothing known opaque.
void NoteUpload(GRTextureDevice* d, const void* pixels, int w, int h, size_t pitch) {
    if ((!d->opaque && d->seeThrough.empty()) || (d->format == eSurface_RGBA8 && pitch >= static_cast<size_t>(w) * 4 &&
                                                 AllOpaque(pixels, w, h, pitch)))
        return;
    d->opaque = false;
    d->seeThrough.clear();
}

// Next mip level (w x h) from the previous one (pw x ph) of RGBA8 pixels:
// pairs along a side of 1, else 2 x 2 blocks; each channel averaged, rounded down.
void HalveRGBA8(const uint8_t* src, int pw, int ph, uint8_t* dst, int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* d = dst + (static_cast<size_t>(y) * w + x) * 4;
            if (pw == 1 || ph == 1) {
                // Two neighbours along the longer side.
                const int ax = pw == 1 ? 0 : 2 * x, ay = pw == 1 ? 2 * y : 0;
                const int bx = pw == 1 ? 0 : 2 * x + 1, by = pw == 1 ? 2 * y + 1 : 0;
                const uint8_t* a = src + (static_cast<size_t>(ay) * pw + ax) * 4;
                const uint8_t* b = src + (static_cast<size_t>(by) * pw + bx) * 4;
                for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>((a[c] + b[c]) / 2);
            } else {
                const uint8_t* a = src + (static_cast<size_t>(2 * y) * pw + 2 * x) * 4;
                const uint8_t* b = a + 4;
                const uint8_t* c0 = a + static_cast<size_t>(pw) * 4;
                const uint8_t* c1 = c0 + 4;
                for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>((a[c] + b[c] + c0[c] + c1[c]) / 4);
            }
        }
    }
}

void DeleteObjects(GRTextureDevice* d) {
    GpuFramebuffer_Delete(d->framebuffer);
    GpuFramebuffer_Delete(d->resolveFramebuffer);
    GpuTexture_Delete(d->texture);
    GpuTexture_Delete(d->depthTexture);
    GpuTexture_Delete(d->msaaTexture);
}

void RegisterWithGroup(GRTexture* t) {
    if (t->flags & GR_TEXTURE_REGISTERED) return;
    t->flags |= GR_TEXTURE_REGISTERED;
    if (Texture_GetDebugLevel() != 0) Texture_LogUnpack(t);
    if (t->textureId >= 0) Texture_UpdateGroupStatus(t->textureId);
}

bool MainWillUseWindow(int w, int h, int samples);
void DepthStencilHook(int which, float depth, int stencil);

// Rows of a PNG source decoded per band when it goes to the device.
constexpr int kUploadBandRows = 32;

// Whether a PNG source can go to the device band by band, decoded straight
// into uploads with no block of the whole image: an RGBA8 texture of one
// level (no chain is made from it), of the size the PNG has, that the
// texture scale does not halve. The reader is left open after the header;
// *broken is set when the header itself does not read (the whole decode
// would fail the same way, with the same messages).
bool StreamsPng(const GRTexture* t, int mipMode, PngRowReader* reader, bool* broken) {
    if (t->format != eSurface_RGBA8 || t->sourceSize < 8 || t->source[0] != 0x89 || t->source[1] != 'P' ||
        t->source[2] != 'N' || t->source[3] != 'G')
        return false;
    if (mipMode == 1 || (mipMode == 2 && (t->flags & GR_TEXTURE_MIPMAPS_WANTED))) return false;
    if ((t->flags & GR_TEXTURE_NO_HALVING) == 0 && Image_GetTextureScale() >= 2) return false;
    const bool opened = reader->Open(t->source, t->sourceSize);
    *broken = !opened && reader->Width() == 0;
    return opened && reader->Width() == t->width && reader->Height() == t->height;
}

// Decodes the PNG band by band into level 0 of the texture; false when the
// image breaks part way (the rows before are uploaded already).
bool UploadPngBands(PngRowReader* reader, uint32_t texture, GpuTexFormat format, OpaqueMapper* mapper) {
    const int w = reader->Width(), h = reader->Height();
    const int band = std::min(h, kUploadBandRows);
    auto* rows = static_cast<uint8_t*>(AllocBlock(static_cast<uint64_t>(w) * band * 4, __LINE__));
    bool ok = rows != nullptr;
    for (int y = 0; ok && y < h; y += band) {
        const int n = std::min(band, h - y);
        ok = reader->Read(rows, n);
        if (ok) {
            GpuTexture_Upload(texture, format, 0, 0, y, w, n, rows, w * 4);
            mapper->Rows(rows, y, n, static_cast<size_t>(w) * 4);
        }
    }
    FreeBlock(rows);
    return ok;
}

// Makes the GL objects of a texture from its pixels, a given image, its
// decoded source image, or nothing (a render target).
void SetupD3DTexture(GRTexture* t, int mipMode, const void* givenPixels, int givenW, int givenH) {
    const void* data = nullptr;
    void* decoded = nullptr;
    int w = t->width, h = t->height;
    uint32_t format = t->format;
    bool renderTarget = false;
    PngRowReader reader;
    bool streamed = false, broken = false;
    if (!t->source) {
        data = t->uploadPixels;
        renderTarget = data == nullptr;
    } else if (givenPixels) {
        data = givenPixels;
        w = givenW;
        h = givenH;
    } else if (StreamsPng(t, mipMode, &reader, &broken)) {
        // Decoded once the texture exists; it takes the image as uploaded data.
        streamed = true;
    } else if (broken) {
        // Not decoded: the texture starts transparent black, as for any
        // source that does not decode.
    } else {
        int dw = 0, dh = 0;
        uint32_t df = format;
        decoded = Image_DecodeSource(t->source, t->sourceSize, (t->flags & GR_TEXTURE_NO_HALVING) == 0, &dw, &dh,
                                     &df);
        if (decoded) {
            data = decoded;
            w = dw;
            h = dh;
            format = df;
        }
    }
    if (w >= GR_TEXTURE_DIMENSION_LIMIT + 1 || h >= GR_TEXTURE_DIMENSION_LIMIT + 1) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n",
                      w, h, GR_TEXTURE_DIMENSION_LIMIT);
        Window_MessageBox(text);
        FreeBlock(decoded);
        return;
    }
    GpuTexFormat gpuFormat = GpuTexFormat::RGBA8;
    const bool known = FormatToGpu(format, &gpuFormat);
    auto* d = new GRTextureDevice;
    if (format == eSurface_RGBA8 && (data || streamed)) d->state |= GR_TEXSTATE_MAY_MIP;

    int levels = 1;
    if ((d->state & GR_TEXSTATE_MAY_MIP) &&
        (mipMode == 1 || (mipMode == 2 && (t->flags & GR_TEXTURE_MIPMAPS_WANTED)))) {
        int halvings = 0;
        for (int side = std::max(w, h); side > 1; side /= 2) ++halvings;
        levels = 1 + halvings;
        if (t->mipLimit >= 1) levels = std::min(levels, t->mipLimit + 1);
    }
    d->width = w;
    d->height = h;
    d->levels = levels;
    d->format = format;
    d->renderTarget = renderTarget;

    const int samples = renderTarget ? GR_D3D_GetAALevel() : 0;
    if (renderTarget && samples > 0 && known && GpuTexture_SupportsSamples(gpuFormat, samples)) {
        d->samples = samples;
        d->msaaTexture = GpuTexture_CreateMultisample(gpuFormat, w, h, samples);
        if (d->msaaTexture) d->state |= GR_TEXSTATE_MSAA;
    }

    if (g_mainObjectsMayWait && t == g_main && renderTarget && known && samples == 0 && w > 0 && h > 0 &&
        MainWillUseWindow(w, h, samples)) {
        d->objectsPending = true;
        d->depthPending = (t->flags & GR_TEXTURE_DEPTH) != 0;
        if (d->depthPending) Gpu_SetDepthStencilHook(DepthStencilHook);
        d->view.width = w;
        d->view.height = h;
        t->device = d;
        RegisterWithGroup(t);
        return;
    }
    if (known && w > 0 && h > 0)
        d->texture = renderTarget && levels == 1 ? GpuTexture_CreateTarget(gpuFormat, w, h)
                                                 : GpuTexture_Create(gpuFormat, w, h, levels);
    if (!d->texture) {
        GR_D3D_CheckHResult(kFailureCode, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        DeleteObjects(d);
        delete d;
        FreeBlock(decoded);
        return;
    }
    OpaqueMapper streamedMap(streamed ? w : 0, streamed ? h : 0);
    if (streamed && !UploadPngBands(&reader, d->texture, gpuFormat, &streamedMap)) {
        // A PNG that breaks part way counts as one that did not decode: the
        // texture starts transparent black.
        streamed = false;
        d->state &= ~GR_TEXSTATE_MAY_MIP;
        GpuTexture_ClearToZero(d->texture);
    }
    if (streamed) {
        // Uploaded band by band above (one level: no chain is made).
        streamedMap.Finish(d);
    } else if (data) {
        GpuTexture_Upload(d->texture, gpuFormat, 0, 0, 0, w, h, data, w * UploadPixelBytes(format));
        // Mip levels average opaque texels into opaque texels; a region of
        // level 0 is known opaque only without them.
        if (!renderTarget && format == eSurface_RGBA8) {
            MapOpaqueTexels(d, data, w, h, static_cast<size_t>(w) * 4);
            if (levels > 1) d->seeThrough.clear();
        }
        if (levels > 1) {
            // Each level from the previous one, in two scratch blocks.
            const size_t scratch = static_cast<size_t>(std::max(w / 2, 1)) * std::max(h / 2, 1) * 4;
            auto* a = static_cast<uint8_t*>(AllocBlock(scratch, __LINE__));
            auto* b = static_cast<uint8_t*>(AllocBlock(scratch, __LINE__));
            const uint8_t* prev = static_cast<const uint8_t*>(data);
            int pw = w, ph = h;
            for (int level = 1; level < levels && (pw > 1 || ph > 1); ++level) {
                const int lw = std::max(pw / 2, 1), lh = std::max(ph / 2, 1);
                uint8_t* out = prev == a ? b : a;
                HalveRGBA8(prev, pw, ph, out, lw, lh);
                GpuTexture_Upload(d->texture, gpuFormat, level, 0, 0, lw, lh, out, lw * 4);
                prev = out;
                pw = lw;
                ph = lh;
            }
            FreeBlock(a);
            FreeBlock(b);
            d->state |= GR_TEXSTATE_MIP_CHAIN;
        }
    } else if (!GpuTexture_IsCompressed(gpuFormat) && !(t == g_main && MainWillUseWindow(w, h, samples))) {
        // Textures made without data start transparent black. (The main render
        // target drawn in the window starts there; its texture is written
        // whole before it is ever read.)
        GpuTexture_ClearToZero(d->texture);
    }
    if (renderTarget) {
        const uint32_t colourName = d->msaaTexture ? d->msaaTexture : d->texture;
        // The main render target drawn in the window keeps its depth there;
        // its texture needs one only when the picture leaves the window.
        const bool lazyDepth = t != g_main || MainWillUseWindow(w, h, samples);
        if ((t->flags & GR_TEXTURE_DEPTH) && lazyDepth && !d->msaaTexture) {
            d->depthPending = true;
            Gpu_SetDepthStencilHook(DepthStencilHook);
        } else if (t->flags & GR_TEXTURE_DEPTH) {
            d->depthTexture = GpuTexture_CreateDepthStencil(w, h, d->msaaTexture ? d->samples : 0);
            if (!d->depthTexture)
                GR_D3D_CheckHResult(kFailureCode, "GR_D3D_Device->CreateDepthStencilView", __FILE__, __LINE__);
        }
        const uint32_t colour[4] = {colourName, 0, 0, 0};
        d->framebuffer = GpuFramebuffer_Create(colour, d->depthTexture);
        if (!d->framebuffer)
            GR_D3D_CheckHResult(kFailureCode, "GR_D3D_Device->CreateRenderTargetView", __FILE__, __LINE__);
        if (d->msaaTexture) {
            const uint32_t plain[4] = {d->texture, 0, 0, 0};
            d->resolveFramebuffer = GpuFramebuffer_Create(plain, 0);
        }
        d->view.framebuffer = d->framebuffer;
        d->view.colour = d->texture;
        d->view.depthStencil = d->depthTexture;
        d->view.width = w;
        d->view.height = h;
    }
    t->device = d;
    FreeBlock(decoded);
    RegisterWithGroup(t);
}

// Makes the main render target's texture and framebuffer when they wait
// (left as they are made: the picture is copied in whole before any read).
void MakeMainObjects(GRTexture* t) {
    GRTextureDevice* d = t->device;
    if (!d || !d->objectsPending) return;
    d->objectsPending = false;
    d->texture = GpuTexture_CreateTarget(GpuTexFormat::RGBA8, d->width, d->height);
    if (!d->texture) {
        GR_D3D_CheckHResult(kFailureCode, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
        return;
    }
    const uint32_t colour[4] = {d->texture, 0, 0, 0};
    d->framebuffer = GpuFramebuffer_Create(colour, d->depthTexture);
    if (!d->framebuffer)
        GR_D3D_CheckHResult(kFailureCode, "GR_D3D_Device->CreateRenderTargetView", __FILE__, __LINE__);
    d->view.framebuffer = d->framebuffer;
    d->view.colour = d->texture;
    d->view.depthStencil = d->depthTexture;
}

// Makes a render target's pending depth-stencil texture, with the clear kept
// for it, and attaches it to the target's framebuffer.
void MakePendingDepth(GRTexture* t) {
    GRTextureDevice* d = t->device;
    if (!d || !d->depthPending) return;
    d->depthPending = false;
    d->depthTexture = GpuTexture_CreateDepthStencil(d->width, d->height, 0);
    if (!d->depthTexture) {
        GR_D3D_CheckHResult(kFailureCode, "GR_D3D_Device->CreateDepthStencilView", __FILE__, __LINE__);
    } else {
        if (d->depthCleared) GpuTexture_ClearDepthStencil(d->depthTexture, d->clearDepth, d->clearStencil);
        const uint32_t colour[4] = {d->texture, 0, 0, 0};
        if (!d->framebuffer || !GpuFramebuffer_Attach(d->framebuffer, colour, d->depthTexture))
            GR_D3D_CheckHResult(kFailureCode, "GR_D3D_Device->CreateRenderTargetView", __FILE__, __LINE__);
    }
    d->view.depthStencil = d->depthTexture;
    if (g_appliedPendingDepth == t) {
        // The framebuffer is the applied one: GL sees the attachment at once.
        g_appliedPendingDepth = nullptr;
        if (g_appliedBound && g_applied.framebuffer == d->framebuffer) {
            g_applied.depthStencil = d->depthTexture;
            g_appliedTextures[GR_RENDER_TARGET_SLOTS] = d->depthTexture;
        }
    }
}

// The platform layer's call before a depth or stencil clear (which: its
// GPU_CLEAR_* bits) or a draw testing either (which 0) goes to the bound
// target: a clear of a pending depth texture is kept for when it is made; a
// draw makes it.
void DepthStencilHook(int which, float depth, int stencil) {
    GRTexture* t = g_appliedPendingDepth;
    if (!t || !g_appliedBound || Gpu_BoundTarget() != &g_applied) return;
    if (which == 0) {
        MakePendingDepth(t);
        return;
    }
    GRTextureDevice* d = t->device;
    d->depthCleared = true;
    if (which & GPU_CLEAR_DEPTH) d->clearDepth = depth;
    if (which & GPU_CLEAR_STENCIL) d->clearStencil = stencil;
}

// Whether frames are drawn over the whole of a main render target of this
// size: the back buffer's drawing size (GR_GetBackbufferSize) is the
// target's. A room whose ports are smaller than the window draws into a part
// of it (GR_SizeBackbufferToRoom), which the present stretches over the
// window from the texture: the window cannot hold that picture itself.
bool MainDrawnWhole(int w, int h) {
    int bw = 0, bh = 0;
    GR_GetBackbufferSize(&bw, &bh);
    return bw == w && bh == h;
}

// Whether a main render target of this size and sample count will be drawn
// in the window from its creation (GR_CreateMainRenderTarget).
bool MainWillUseWindow(int w, int h, int samples) {
    if (samples > 0) return false;
    int dw = 0, dh = 0;
    Gpu_DrawableSize(&dw, &dh);
    return dw == w && dh == h && MainDrawnWhole(w, h) && Gpu_WindowKeepsContent();
}

// The window target the main render target is drawn through while its
// picture lives in the back buffer.
GpuTarget WindowTarget(const GRTextureDevice* d) {
    GpuTarget w;
    w.window = true;
    w.width = d->width;
    w.height = d->height;
    return w;
}

// Takes the main render target's picture (colour, depth, stencil) from the
// back buffer into its texture; the texture is the target from then on.
void MainLeaveWindow() {
    if (!g_mainOnWindow) return;
    g_mainOnWindow = false;
    ++g_mainWindowLeaves;
    if (g_main) MakeMainObjects(g_main);
    if (g_main && g_main->device && g_main->device->framebuffer) {
        MakePendingDepth(g_main);
        Gpu_CopyDefaultToTarget(&g_main->device->view);
    }
}

// MainLeaveWindow for a caller outside the target stack: pending draws go
// first, and a bound window target is replaced by the texture's framebuffer.
void MainLeaveWindowFlushed() {
    if (!g_mainOnWindow) return;
    VertexBuilder_Flush();
    MainLeaveWindow();
    if (g_appliedBound && g_applied.window) GR_ApplyRenderTargets();
}

void ResolveNow(GRTexture* t) {
    GRTextureDevice* d = t->device;
    if (!d || (d->state & (GR_TEXSTATE_MSAA_DIRTY | GR_TEXSTATE_MSAA)) != (GR_TEXSTATE_MSAA_DIRTY | GR_TEXSTATE_MSAA))
        return;
    GpuFramebuffer_Resolve(d->framebuffer, d->resolveFramebuffer, d->width, d->height);
    d->state &= ~GR_TEXSTATE_MSAA_DIRTY;
}

bool IsColourTargetUpToCurrent(const GRTexture* t) {
    for (int level = 0; level <= g_level; ++level)
        for (GRTexture* c : g_levels[level].colour)
            if (c == t) return true;
    return false;
}

void RemoveFromTargets(const GRTexture* t) {
    for (int level = 0; level <= g_level; ++level) {
        for (GRTexture*& c : g_levels[level].colour)
            if (c == t) c = nullptr;
        if (g_levels[level].depth == t) g_levels[level].depth = nullptr;
    }
}

void BindWhite(int stage) {
    if (g_white && !g_white->device) SetupD3DTexture(g_white, -1, nullptr, 0, 0);
    GpuTexture_Bind(stage, g_white && g_white->device ? g_white->device->texture : 0);
    GR_D3D_NoteTextureBound(stage, false);
    ++g_bindCount;
}

bool AppliedUses(const GRTextureDevice* d) {
    if (!g_appliedBound) return false;
    if (d->framebuffer && g_applied.framebuffer == d->framebuffer) return true;
    for (uint32_t name : g_appliedTextures)
        if (name && (name == d->texture || name == d->msaaTexture || name == d->depthTexture)) return true;
    return false;
}
}  // namespace

int Surface_FormatPixelSize(uint32_t format) {
    switch (format) {
        case 6: case 10: return 4;
        case 9: case 11: case 13: return 2;
        case 14: return 8;
        case 15: return 16;
        default: return 1;
    }
}

GRTexture::GRTexture(int w, int h, int mip) : width(w), height(h), mipLimit(mip), next(g_list) { g_list = this; }

GRTexture* GR_Texture_ListHead() { return g_list; }

GRTexture* GR_Texture_Create(int width, int height, int mipLimit, uint32_t creationFlags, uint32_t format) {
    if (width <= 0 || height <= 0) {
        auto* t = new GRTexture(0, 0, mipLimit);
        t->format = format;
        return t;
    }
    const bool target = (creationFlags & GR_CREATE_RENDER_TARGET) != 0;
    if (target) {
        mipLimit = 0;
    } else {
        width = std::min(width, g_maxTextureSize);
        height = std::min(height, g_maxTextureSize);
    }
    auto* t = new GRTexture(width, height, mipLimit);
    t->format = format;
    if (!target) {
        const uint64_t bytes = static_cast<uint64_t>(width) * height * Surface_FormatPixelSize(format);
        t->pixels = static_cast<uint8_t*>(AllocBlock(bytes, __LINE__, (creationFlags & GR_CREATE_ZEROED) != 0));
        t->uploadPixels = t->pixels;
    } else if (creationFlags & GR_CREATE_DEPTH) {
        t->flags |= GR_TEXTURE_DEPTH;
    }
    if (creationFlags & GR_CREATE_MIPMAPS) t->flags |= GR_TEXTURE_MIPMAPS_WANTED;
    if (creationFlags & GR_CREATE_KEEP) t->flags |= GR_TEXTURE_KEEP;
    return t;
}

GRTexture* GR_Texture_CreateFromPixels(const void* pixels, int length, int width, int height, ImageInfo* info,
                                       uint32_t format) {
    if (info) {
        info->width = std::min(width, g_maxTextureSize);
        info->height = std::min(height, g_maxTextureSize);
        info->bitsPerPixel = Surface_FormatPixelSize(format) * 8;
        info->format = format;
    }
    GRTexture* t = GR_Texture_Create(width, height, 0, 0, format);
    Graphics::CopySurface(t, width, height, pixels, length, format);
    return t;
}

bool Graphics::CopySurface(GRTexture* t, int width, int height, const void* pixels, int length, uint32_t format) {
    if (!t || !t->pixels || t->height == 0 || width <= 0 || height <= 0 || !pixels) return false;
    if (format != t->format) {
        DebugConsole->Output("Graphics::CopySurface - source buffer does not match format of destination texture\n");
        return false;
    }
    const int ps = Surface_FormatPixelSize(format);
    const int rows = std::min(t->height, height);
    const int cols = std::min(t->width, width);
    if (length < 0 || static_cast<int64_t>(length) < static_cast<int64_t>(rows) * width * ps) {
        DebugConsole->Output(
            "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
        return false;
    }
    const auto* src = static_cast<const uint8_t*>(pixels);
    const size_t srcPitch = static_cast<size_t>(width) * ps;
    const size_t dstPitch = static_cast<size_t>(t->width) * ps;
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = t->pixels + dstPitch * y;
        std::memcpy(row, src + srcPitch * y, static_cast<size_t>(cols) * ps);
        // A narrower source: its last pixel is repeated into the next column.
        if (cols < t->width) std::memcpy(row + static_cast<size_t>(cols) * ps, row + static_cast<size_t>(cols - 1) * ps, ps);
    }
    // A shorter source: its last row is repeated into the next row (with the corner).
    if (rows < t->height) {
        const size_t bytes = static_cast<size_t>(std::min(cols + 1, t->width)) * ps;
        std::memcpy(t->pixels + dstPitch * rows, t->pixels + dstPitch * (rows - 1), bytes);
    }
    if (t->device && t->device->texture) {
        GpuTexFormat f;
        if (FormatToGpu(format, &f)) {
            GpuTexture_Upload(t->device->texture, f, 0, 0, 0, t->width, t->height, t->pixels,
                              t->width * UploadPixelBytes(format));
            // Level 0 only: the other levels keep the old image.
            GRTextureDevice* d = t->device;
            const size_t pitch = static_cast<size_t>(t->width) * 4;
            if (d->renderTarget || format != eSurface_RGBA8 || d->width != t->width || d->height != t->height) {
                d->opaque = false;
                d->seeThrough.clear();
            } else if (d->levels > 1) {
                d->opaque = d->opaque && AllOpaque(t->pixels, t->width, t->height, pitch);
            } else {
                MapOpaqueTexels(d, t->pixels, t->width, t->height, pitch);
            }
        }
    }
    return true;
}

bool GR_Texture_SetPixelsRect(GRTexture* t, int x, int y, int width, int height) {
    if (!t || !t->pixels) return false;
    if (!t->device || !t->device->texture) return true;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + width, t->width);
    const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + height, t->height);
    if (x1 <= x0 || y1 <= y0) return true;
    GpuTexFormat f;
    if (!FormatToGpu(t->format, &f)) return true;
    const int ps = UploadPixelBytes(t->format);
    const uint8_t* start = t->pixels + (static_cast<size_t>(y0) * t->width + x0) * Surface_FormatPixelSize(t->format);
    GpuTexture_Upload(t->device->texture, f, 0, x0, y0, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), start,
                      t->width * ps);
    NoteUpload(t->device, start, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0),
               static_cast<size_t>(t->width) * static_cast<size_t>(ps));
    return true;
}

void GR_D3D_PrepareTexture(GRTexture* t, bool resolve, int mipMode, const void* pixels, int width, int height) {
    if (!t || !HasDevice()) return;
    if (t->device) {
        const uint32_t s = t->device->state;
        bool remake = false;
        switch (mipMode) {
            case 0: remake = (s & GR_TEXSTATE_MIP_CHAIN) != 0; break;
            case 1: remake = (s & GR_TEXSTATE_MAY_MIP) && !(s & GR_TEXSTATE_MIP_CHAIN); break;
            case 2: remake = ((t->flags & GR_TEXTURE_MIPMAPS_WANTED) != 0) != ((s & GR_TEXSTATE_MIP_CHAIN) != 0); break;
            default: break;
        }
        if (remake) GR_D3D_ReleaseTexture(t);
    }
    if (!t->device) SetupD3DTexture(t, mipMode, pixels, width, height);
    if (resolve && t->device) ResolveNow(t);
    if (resolve && t == g_main) MainLeaveWindowFlushed();
}

void GR_Texture_Prepare(GRTexture* t) {
    GR_D3D_PrepareTexture(t, true, static_cast<int>(RenderStateManager::GetAppliedSamplerState(0, eSamplerState_MipEnable)),
                          nullptr, 0, 0);
}

void GR_Texture_PrepareWithPixels(GRTexture* t, const void* pixels, int width, int height) {
    GR_D3D_PrepareTexture(t, true, static_cast<int>(RenderStateManager::GetAppliedSamplerState(0, eSamplerState_MipEnable)),
                          pixels, width, height);
}

void GR_D3D_ReleaseTexture(GRTexture* t) {
    if (!t || !t->device) return;
    if (t == g_main) g_mainOnWindow = false;  // the picture goes with the objects
    if (t->flags & GR_TEXTURE_REGISTERED) {
        t->flags &= ~GR_TEXTURE_REGISTERED;
        if (Texture_GetDebugLevel() != 0) Texture_LogFlush(t);
        if (t->textureId >= 0) Texture_UpdateGroupStatus(t->textureId);
    }
    GRTextureDevice* d = t->device;
    const bool reapply = AppliedUses(d);
    if (g_appliedPendingDepth == t) g_appliedPendingDepth = nullptr;
    // Deleting a GL texture unbinds it from every unit: those stages are empty now.
    for (int stage = 0; stage < GR_TEXTURE_STAGES; ++stage)
        if (g_bound[stage] == t) {
            g_bound[stage] = nullptr;
            GR_D3D_NoteTextureBound(stage, false);
        }
    t->device = nullptr;
    DeleteObjects(d);
    delete d;
    // GL falls back to the window when the bound framebuffer goes: bind what the stack says now.
    if (reapply) GR_ApplyRenderTargets();
}

void GR_Texture_Evict(GRTexture* t) {
    if (!t) return;
    VertexBuilder_ForgetTexture(t);
    RemoveFromTargets(t);
    GR_D3D_ReleaseTexture(t);
}

void GR_Texture_Free(GRTexture* t) {
    if (!t) return;
    RenderStateManager::ForgetTexture(t);
    VertexBuilder_ForgetTexture(t);
    if (t != g_main && IsColourTargetUpToCurrent(t)) {
        Error_RaiseText("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return;
    }
    RemoveFromTargets(t);
    for (int stage = 0; stage < GR_TEXTURE_STAGES; ++stage)
        if (g_bound[stage] == t) {
            RenderStateManager::SetTexture(stage, nullptr);
            GR_BindTextureStage(stage, nullptr, true);
        }
    GR_D3D_ReleaseTexture(t);
    if (t->ownsSource) FreeBlock(t->source);
    t->source = nullptr;
    t->ownsSource = false;
    FreeBlock(t->pixels);
    t->pixels = t->uploadPixels = nullptr;
    for (GRTexture** p = &g_list; *p; p = &(*p)->next)
        if (*p == t) {
            *p = t->next;
            break;
        }
    if (g_main == t) g_main = nullptr, g_mainOnWindow = false;
    if (g_white == t) g_white = nullptr;
    delete t;
}

const GpuTarget* GR_Texture_GetGpuTarget(GRTexture* t) {
    if (t && t == g_main) MainLeaveWindowFlushed();
    if (t && t->device && t->device->depthPending) MakePendingDepth(t);
    return t && t->device && t->device->framebuffer ? &t->device->view : nullptr;
}

bool GR_MainTargetOnWindow() { return g_mainOnWindow; }

bool GR_MainTargetMayUseWindow() {
    if (!HasDevice() || !g_main || !g_main->device || g_mainWindowLeaves >= kMainWindowLeaveLimit) return false;
    const GRTextureDevice* d = g_main->device;
    if (!d->renderTarget || (!d->framebuffer && !d->objectsPending) || (!d->depthTexture && !d->depthPending) ||
        (d->state & GR_TEXSTATE_MSAA))
        return false;
    int w = 0, h = 0;
    Gpu_DrawableSize(&w, &h);
    return w == d->width && h == d->height && MainDrawnWhole(d->width, d->height) && Gpu_WindowKeepsContent();
}

void GR_MainTargetToWindow() {
    if (g_mainOnWindow || !GR_MainTargetMayUseWindow()) return;
    // The colour is in the back buffer already (the present's copy); depth
    // and stencil follow, and the target is drawn there from now on.
    MakePendingDepth(g_main);
    Gpu_CopyDepthToDefault(&g_main->device->view);
    g_mainOnWindow = true;
    if (g_appliedBound && !g_applied.window && g_applied.framebuffer == g_main->device->framebuffer)
        GR_ApplyRenderTargets();
}

void GR_MainTargetNeedsTexture() {
    if (!g_mainOnWindow) return;
    MainLeaveWindow();
    if (g_appliedBound && g_applied.window) GR_ApplyRenderTargets();
}

void GR_MainTargetBeforeWindowResize() { MainLeaveWindowFlushed(); }

void GR_MainTargetCheckWindow() {
    if (!g_mainOnWindow) return;
    int w = 0, h = 0;
    Gpu_DrawableSize(&w, &h);
    if (!g_main || !g_main->device || w != g_main->device->width || h != g_main->device->height ||
        !MainDrawnWhole(w, h) || !Gpu_WindowKeepsContent())
        MainLeaveWindowFlushed();
}

uint32_t GR_Texture_DeviceState(const GRTexture* t) { return t && t->device ? t->device->state : 0; }
bool GR_Texture_IsOpaque(const GRTexture* t) { return t && t->device && t->device->opaque; }

bool GR_Texture_RegionOpaque(const GRTexture* t, float u0, float v0, float u1, float v1, bool pointInside) {
    if (!t || !t->device) return false;
    const GRTextureDevice* d = t->device;
    if (d->opaque) return true;
    if (d->seeThrough.empty()) return false;
    // Inside the texture (false for NaN too): a wrapping sampler reads nothing else.
    if (!(u0 >= 0.0f && v0 >= 0.0f && u1 <= 1.0f && v1 <= 1.0f && u0 <= u1 && v0 <= v1)) return false;
    // The texels a point or linear sampler may read there, one more on each
    // side; a point sampler whose samples stay a little inside reads only
    // the texels the rectangle covers.
    const float inset = pointInside ? 1e-3f : 0.0f;
    const int more = pointInside ? 0 : 1;
    const auto first = [&](float c, int size) {
        return std::clamp(static_cast<int>(std::floor(c * size + inset)) - more, 0, size - 1);
    };
    const auto last = [&](float c, int size) {
        return std::clamp(static_cast<int>(std::ceil(c * size - inset)) - 1 + more, 0, size - 1);
    };
    const int x0 = first(u0, d->width), x1 = last(u1, d->width);
    const int y0 = first(v0, d->height), y1 = last(v1, d->height);
    const int w0 = x0 / 64, w1 = x1 / 64;
    const uint64_t firstMask = ~uint64_t{0} << (x0 % 64);
    const uint64_t lastMask = ~uint64_t{0} >> (63 - x1 % 64);
    for (int y = y0; y <= y1; ++y) {
        const uint64_t* row = d->seeThrough.data() + static_cast<size_t>(y) * d->seeThroughWords;
        for (int i = w0; i <= w1; ++i) {
            uint64_t m = ~uint64_t{0};
            if (i == w0) m &= firstMask;
            if (i == w1) m &= lastMask;
            if (row[i] & m) return false;
        }
    }
    return true;
}
int GR_Texture_DeviceLevels(const GRTexture* t) { return t && t->device ? t->device->levels : 0; }

// ---- stage bindings ----

void GR_SetTexture(int stage, GRTexture* texture) {
    RenderStateManager::SetTexture(stage, texture);
    GR_BindTextureStage(stage, texture, false);
}

void GR_BindTextureStage(int stage, GRTexture* t, bool force) {
    if (stage < 0 || stage >= GR_TEXTURE_STAGES) return;
    if (!force) {
        if (g_bound[stage] == t) return;
        if (t && g_level > 0) {
            const TargetLevel& level = g_levels[g_level];
            if (level.depth == t) {
                DebugConsole->Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (GRTexture* c : level.colour)
                if (c == t) {
                    DebugConsole->Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
        }
    }
    if (!HasDevice()) return;
    if (!t) {
        g_bound[stage] = nullptr;
        BindWhite(stage);
        return;
    }
    g_bound[stage] = t;
    const int mipMode = static_cast<int>(RenderStateManager::GetAppliedSamplerState(stage, eSamplerState_MipEnable));
    GR_D3D_PrepareTexture(t, true, mipMode, nullptr, 0, 0);
    if (t->device && t->device->texture) {
        GpuTexture_Bind(stage, t->device->texture);
        GR_D3D_NoteTextureBound(stage, true);
        ++g_bindCount;
    } else {
        g_bound[stage] = nullptr;
        BindWhite(stage);
    }
}

GRTexture* GR_GetBoundTexture(int stage) {
    return stage >= 0 && stage < GR_TEXTURE_STAGES ? g_bound[stage] : nullptr;
}

void GR_RefreshBoundTextures() {
    for (int stage = 0; stage < GR_TEXTURE_STAGES; ++stage) {
        g_bound[stage] = nullptr;
        if (HasDevice()) BindWhite(stage);
    }
}

uint64_t GR_GetTextureBindCount() { return g_bindCount; }

// ---- render-target stack ----

bool GR_PushRenderTargets() {
    if (g_level >= GR_RENDER_TARGET_LEVELS - 1) return false;
    g_levels[g_level + 1] = g_levels[g_level];
    ++g_level;
    return true;
}

bool GR_PopRenderTargets() {
    VertexBuilder_Flush();
    if (g_level > 0) --g_level;
    GR_ApplyRenderTargets();
    return true;
}

bool GR_SetRenderTarget(int slot, GRTexture* texture) {
    VertexBuilder_Flush();
    if (slot < 0 || slot >= GR_RENDER_TARGET_SLOTS) return false;
    g_levels[g_level].colour[slot] = texture;
    if (slot == 0) g_levels[g_level].depth = texture;
    GR_ApplyRenderTargets();
    return true;
}

void GR_ApplyRenderTargets() {
    if (!HasDevice()) return;
    TargetLevel& level = g_levels[g_level];
    // The back buffer can only stand in for the main render target drawn on
    // its own with its own depth: any other combination takes the texture.
    if (g_mainOnWindow) {
        bool uses = level.depth == g_main, alone = level.colour[0] == g_main && level.depth == g_main;
        for (int i = 0; i < GR_RENDER_TARGET_SLOTS; ++i) {
            uses = uses || level.colour[i] == g_main;
            if (i > 0 && level.colour[i]) alone = false;
        }
        if (uses && !alone) MainLeaveWindow();
    }
    uint32_t colour[GR_RENDER_TARGET_SLOTS] = {};
    GRTexture* first = nullptr;
    int views = 0;
    for (int i = 0; i < GR_RENDER_TARGET_SLOTS; ++i) {
        GRTexture* t = level.colour[i];
        if (!t) continue;
        if (!t->device) SetupD3DTexture(t, -1, nullptr, 0, 0);
        GRTextureDevice* d = t->device;
        // (The main render target in the window may have no objects yet.)
        if (!d || !d->renderTarget || (!d->framebuffer && !d->objectsPending)) continue;
        if (d->state & GR_TEXSTATE_MSAA) d->state |= GR_TEXSTATE_MSAA_DIRTY;
        colour[i] = d->msaaTexture ? d->msaaTexture : d->texture;
        if (!first) first = t;
        ++views;
        for (int stage = 0; stage < GR_TEXTURE_STAGES; ++stage)
            if (g_bound[stage] == t) GR_BindTextureStage(stage, nullptr, true);
    }
    uint32_t depth = 0;
    GRTexture* depthTarget = level.depth;
    // Only a target drawn alone with its own depth keeps its depth texture
    // pending; a depth buffer shared with other targets is made now.
    const bool alone = views == 1 && level.colour[0] == first && depthTarget == first;
    g_appliedPendingDepth = nullptr;
    if (depthTarget) {
        if (!depthTarget->device) SetupD3DTexture(depthTarget, -1, nullptr, 0, 0);
        if (depthTarget->device && depthTarget->device->depthPending && !alone) MakePendingDepth(depthTarget);
        if (depthTarget->device) depth = depthTarget->device->depthTexture;
    }
    if (views == 0 && depth == 0) {
        g_appliedBound = false;
        std::fill(std::begin(g_appliedTextures), std::end(g_appliedTextures), 0u);
        Gpu_BindTarget(nullptr);
        return;
    }
    GpuTarget target;
    const GRTexture* sized = first ? first : depthTarget;
    target.width = sized->device->width;
    target.height = sized->device->height;
    target.colour = first ? first->device->texture : 0;
    target.depthStencil = depth;
    // One target with its own depth buffer (or none) draws through its own
    // framebuffer; any other combination through the shared one.
    const bool own = views == 1 && level.colour[0] == first && (depthTarget == first || depth == 0) &&
                     (depth == 0 || depth == first->device->depthTexture) &&
                     (depth != 0 || first->device->depthTexture == 0);
    if (own && first == g_main && g_mainOnWindow) {
        target = WindowTarget(first->device);
    } else if (own) {
        target.framebuffer = first->device->framebuffer;
        if (alone && first->device->depthPending) g_appliedPendingDepth = first;
    } else {
        if (!g_sharedFramebuffer) {
            g_sharedFramebuffer = GpuFramebuffer_Create(colour, depth);
            if (!g_sharedFramebuffer)
                GR_D3D_CheckHResult(kFailureCode, "GR_D3D_Device->CreateRenderTargetView", __FILE__, __LINE__);
        } else if (!GpuFramebuffer_Attach(g_sharedFramebuffer, colour, depth)) {
            GR_D3D_CheckHResult(kFailureCode, "OMSetRenderTargets", __FILE__, __LINE__);
        }
        target.framebuffer = g_sharedFramebuffer;
    }
    for (int i = 0; i < GR_RENDER_TARGET_SLOTS; ++i) g_appliedTextures[i] = colour[i];
    g_appliedTextures[GR_RENDER_TARGET_SLOTS] = depth;
    g_applied = target;
    g_appliedBound = true;
    Gpu_BindTarget(&g_applied);
}

GRTexture* GR_GetRenderTarget(int slot) {
    return slot >= 0 && slot < GR_RENDER_TARGET_SLOTS ? g_levels[g_level].colour[slot] : nullptr;
}
GRTexture* GR_GetDepthTarget() { return g_levels[g_level].depth; }
int GR_GetRenderTargetLevel() { return g_level; }

void GR_GetRenderTargetSize(int* w, int* h) {
    int tw = 0, th = 0;
    if (g_appliedBound) {
        tw = g_applied.width;
        th = g_applied.height;
    } else {
        GR_GetSwapChainSize(&tw, &th);
    }
    if (w) *w = tw;
    if (h) *h = th;
}

void GR_SetMaxTextureSize() {
    const int limit = Gpu_MaxTextureSize();
    g_maxTextureSize = limit > 0 ? std::min(limit, GR_TEXTURE_DIMENSION_LIMIT) : GR_TEXTURE_DIMENSION_LIMIT;
}
int GR_GetMaxTextureSize() { return g_maxTextureSize; }

// ---- white texture, main render target ----

void GR_CreateWhiteTexture() {
    if (g_white) return;
    GRTexture* t = GR_Texture_Create(16, 16, 1, 0, eSurface_RGBA8);
    uint8_t white[16 * 16 * 4];
    std::memset(white, 0xFF, sizeof white);
    Graphics::CopySurface(t, 16, 16, white, sizeof white, eSurface_RGBA8);
    g_white = t;
}

GRTexture* GR_GetWhiteTexture() { return g_white; }

bool GR_CreateMainRenderTarget() {
    if (g_main) return true;
    g_mainOnWindow = false;
    g_mainWindowLeaves = 0;
    const int w = std::max(GR_GetWindowWidth(), 1);
    const int h = std::max(GR_GetWindowHeight(), 1);
    GRTexture* t = GR_Texture_Create(w, h, 0, GR_CREATE_RENDER_TARGET | GR_CREATE_DEPTH | GR_CREATE_KEEP,
                                     eSurface_RGBA8);
    g_main = t;
    g_mainObjectsMayWait = true;
    GR_D3D_PrepareTexture(t, true, -1, nullptr, 0, 0);
    g_mainObjectsMayWait = false;
    if (!t->device) {
        GR_Texture_Free(t);
        g_main = nullptr;
        return false;
    }
    // Drawn in the back buffer from the start when it may be: the back buffer
    // starts as the texture does, transparent black.
    if (GR_MainTargetMayUseWindow()) {
        const GpuTarget* bound = Gpu_BoundTarget();
        Gpu_BindTarget(nullptr);
        Gpu_Clear(GPU_CLEAR_COLOUR | GPU_CLEAR_DEPTH | GPU_CLEAR_STENCIL, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
        Gpu_BindTarget(bound);
        g_mainOnWindow = true;
    } else if (MainWillUseWindow(t->device->width, t->device->height, t->device->samples)) {
        MakeMainObjects(t);
        if (!t->device->texture) {
            GR_Texture_Free(t);
            g_main = nullptr;
            return false;
        }
        GpuTexture_ClearToZero(t->device->texture);  // left unclear for the window it cannot use
        MakePendingDepth(t);
    }
    return true;
}

bool GR_RecreateMainRenderTarget() {
    GRTexture* old = g_main;
    bool slots[GR_RENDER_TARGET_LEVELS][GR_RENDER_TARGET_SLOTS] = {};
    bool depths[GR_RENDER_TARGET_LEVELS] = {};
    for (int level = 0; level < GR_RENDER_TARGET_LEVELS; ++level) {
        for (int i = 0; i < GR_RENDER_TARGET_SLOTS; ++i) slots[level][i] = old && g_levels[level].colour[i] == old;
        depths[level] = old && g_levels[level].depth == old;
    }
    if (old) GR_Texture_Free(old);
    g_main = nullptr;
    const bool ok = GR_CreateMainRenderTarget();
    // Where the old target was drawn to, the new one is.
    bool used = false;
    for (int level = 0; level < GR_RENDER_TARGET_LEVELS; ++level) {
        for (int i = 0; i < GR_RENDER_TARGET_SLOTS; ++i)
            if (slots[level][i]) g_levels[level].colour[i] = g_main, used = true;
        if (depths[level]) g_levels[level].depth = g_main, used = true;
    }
    if (used) GR_ApplyRenderTargets();
    return ok;
}

GRTexture* GR_GetMainRenderTarget() { return g_main; }

void GR_FreeDeviceTextures() {
    if (g_main) GR_Texture_Free(g_main);
    if (g_white) GR_Texture_Free(g_white);
    g_main = g_white = nullptr;
    if (g_sharedFramebuffer) {
        if (g_appliedBound && g_applied.framebuffer == g_sharedFramebuffer) {
            g_appliedBound = false;
            Gpu_BindTarget(nullptr);
        }
        GpuFramebuffer_Delete(g_sharedFramebuffer);
    }
    g_sharedFramebuffer = 0;
}

void GR_Texture_ReleaseAll() {
    g_mainOnWindow = false;
    // Nothing is drawn to while the objects go, so nothing is made again here.
    if (g_appliedBound) Gpu_BindTarget(nullptr);
    g_appliedBound = false;
    std::fill(std::begin(g_appliedTextures), std::end(g_appliedTextures), 0u);
    for (GRTexture* t = g_list; t; t = t->next) GR_D3D_ReleaseTexture(t);
    for (GRTexture*& t : g_bound) t = nullptr;
    if (g_sharedFramebuffer) GpuFramebuffer_Delete(g_sharedFramebuffer);
    g_sharedFramebuffer = 0;
}

void GR_RecreateDeviceTextures() {
    GR_FreeDeviceTextures();
    GR_CreateWhiteTexture();
    GR_CreateMainRenderTarget();
}

// ---- readback ----

bool GR_Texture_ReadLevel(GRTexture* t, int level, int x, int y, int w, int h, uint8_t* rgbaOut) {
    if (!t || !rgbaOut || !HasDevice()) return false;
    if (!t->device) return false;
    if (t == g_main && g_mainOnWindow && level == 0) {
        // Read where the picture is: the back buffer, turned top-down.
        VertexBuilder_Flush();
        const GpuTarget window = WindowTarget(t->device);
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || static_cast<int64_t>(x) + w > t->device->width ||
            static_cast<int64_t>(y) + h > t->device->height)
            return false;
        return Gpu_ReadPixels(&window, x, y, w, h, rgbaOut);
    }
    if (t == g_main) MainLeaveWindowFlushed();
    ResolveNow(t);
    return GpuTexture_ReadRGBA8(t->device->texture, level, x, y, w, h, rgbaOut);
}

bool GR_Texture_ReadPixels(GRTexture* t, int x, int y, int w, int h, uint8_t* rgbaOut) {
    return GR_Texture_ReadLevel(t, 0, x, y, w, h, rgbaOut);
}

bool GR_Texture_ReadRaw(GRTexture* t, int x, int y, int w, int h, void* out, int64_t outBytes) {
    if (!t || !t->device || !HasDevice()) return false;
    GpuTexFormat f;
    if (!FormatToGpu(t->device->format, &f)) return false;
    if (t == g_main) MainLeaveWindowFlushed();
    ResolveNow(t);
    return GpuTexture_ReadRaw(t->device->texture, f, 0, x, y, w, h, out, outBytes);
}

bool GR_Texture_UploadRaw(GRTexture* t, int x, int y, int w, int h, const void* pixels, int rowPitch) {
    if (!t || !t->device || !pixels || !HasDevice()) return false;
    GpuTexFormat f;
    if (!FormatToGpu(t->device->format, &f)) return false;
    if (t == g_main) MainLeaveWindowFlushed();
    const bool uploaded = GpuTexture_Upload(t->device->texture, f, 0, x, y, w, h, pixels, rowPitch);
    // Whatever was written (or tried) must be opaque for what is known opaque to stay so.
    if (w <= 0 || h <= 0 || rowPitch < 0) {
        t->device->opaque = false;
        t->device->seeThrough.clear();
    } else {
        NoteUpload(t->device, pixels, w, h, static_cast<size_t>(rowPitch));
    }
    return uploaded;
}

void GR_Texture_ResetTargetsForTest() {
    for (TargetLevel& level : g_levels) level = TargetLevel();
    g_level = 0;
    GR_ApplyRenderTargets();
}
