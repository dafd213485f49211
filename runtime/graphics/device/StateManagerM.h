// The device-side state cache: the state block holding the render and sampler
// states that reached the device layer, a saved copy of it, a dirty word, and
// the GL state built from the block (blend, depth-stencil, rasterizer, eight
// samplers, and the four uniform buffers of the built-in shaders). GL state is
// rebuilt only for the parts whose dirty bit is set, and only when a draw is
// about to be issued. Main thread only.
#pragma once
#include <cstdint>

// Dirty word bits.
enum : uint32_t {
    GR_DIRTY_TRANSFORMS = 0x1,
    GR_DIRTY_BLEND = 0x2,
    GR_DIRTY_DEPTH_STENCIL = 0x4,
    GR_DIRTY_RASTER = 0x8,
    GR_DIRTY_SAMPLER0 = 0x10,  // << stage
    GR_DIRTY_SAMPLERS = 0xFF0,
    GR_DIRTY_PIXEL_MATERIAL = 0x1000,
    GR_DIRTY_VERTEX_MATERIAL = 0x2000,
    GR_DIRTY_LIGHTS = 0x4000,
    GR_DIRTY_ALL_STATES = 0x3FFE,
    GR_DIRTY_CONSTANTS = 0x7001,
};

// The values that reached the device layer.
struct GR_StateBlock {
    uint32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha;  // engine blend codes
    uint32_t colourWriteMask;
    uint8_t blendEnable;
    uint8_t depthEnable;
    uint32_t depthFunc;
    uint8_t depthWrite;
    uint8_t lighting;
    uint32_t cullMode;
    uint32_t fillMode;
    uint32_t magFilter[8], minFilter[8], mipFilter[8], addressU[8], addressV[8];
    float minMip[8], maxMip[8], mipBias[8];
    uint32_t maxAniso[8];
    uint8_t alphaTestEnable;
    uint32_t alphaRef;
    uint8_t fogEnable;
    uint32_t fogColour;  // 0xBBGGRR
    float fogStart, fogEnd;
    uint8_t stencilEnable;
    uint32_t stencilRef, stencilReadMask, stencilWriteMask, stencilFunc;
    uint32_t stencilFail, stencilDepthFail, stencilPass;
};

// Stores one render state in the block and sets its dirty bit; reserved ids
// and ids above 35 are ignored. With a data file of format version 1 or
// below, the depth test also sets depth write.
void GR_D3D_SetRenderState(int id, uint32_t value);
// Stage 0..7, kind 0..8 (kinds 5, 6, 7 hold f32 bits; kind 9 is ignored).
// The stage's sampler is marked dirty only while a texture is bound there.
void GR_D3D_SetSamplerState(int stage, int kind, uint32_t value);
// Factors one/zero, no culling, lighting on, blending off, depth test on,
// solid fill; every state part dirty.
void GR_D3D_ResetStates();
void GR_D3D_SaveStates();
// Back to the saved block; the mirrors follow and every state part is dirty.
void GR_D3D_RestoreStates();
// Builds the GL state of the dirty parts; withConstants (the built-in shaders)
// also fills and binds their uniform buffers. Without them the uniform-buffer
// bits stay set for the next draw with a built-in shader.
void GR_D3D_FlushStates(bool withConstants);
// Deletes every GL object of the cache; they are made again on use.
void GR_D3D_ReleaseStates();
void GR_D3D_MarkDirty(uint32_t bits);
uint32_t GR_D3D_GetDirty();
// The device learns whether a texture is bound at a stage: binding into an
// empty stage marks its sampler dirty.
void GR_D3D_NoteTextureBound(int stage, bool bound);
bool GR_D3D_IsTextureBound(int stage);

// The four mirrors.
bool GR_D3D_GetDepthTestMirror();
bool GR_D3D_GetFogMirror();
bool GR_D3D_GetLightingMirror();
uint32_t GR_D3D_GetCullModeMirror();

const GR_StateBlock& GR_D3D_GetStateBlock();
// Whether a solid draw of an opaque colour (alpha one) with the block's
// states writes that colour unchanged to every channel of each pixel it
// covers: all channels written, no alpha test, fog or stencil test, filled
// polygons, and no blending or one that keeps the source and drops the
// destination at alpha one. The depth test is the caller's to judge.
bool GR_D3D_OpaqueDrawWritesItsColour();
// The draws issued next have a source alpha of exactly one at every pixel
// (an opaque texture and opaque vertex colours on a built-in program): a
// blend that would write that source unchanged is turned off on the device,
// which then does not read the destination. The block keeps its values.
void GR_D3D_SetOpaqueSource(bool on);
// Whether the block's blending (on or off) writes a source of alpha one unchanged.
bool GR_D3D_BlendKeepsOpaqueSource();
// Whether the device's blending is off for the next draw (the block's, or
// turned off for an opaque source).
bool GR_D3D_BlendAppliedOff();
// Whether the pixel stage must apply the alpha test or fog (either enabled).
bool GR_D3D_PixelStageTestsOrFogs();

// Uniform-buffer contents of the built-in shaders, byte for byte as uploaded.
// GLSL declares them as std140 blocks; the pixel material's fog colour must
// be three float members there (a vec3 would be aligned to byte 16).
struct GR_VertexMaterial {
    uint32_t lightingEnable;
    uint32_t fogEnable;
    float fogStart;
    float rcpFogRange;
};
struct GR_PixelMaterial {
    uint32_t fogEnable;
    float fogColour[3];
    uint32_t alphaTestEnable;
    float alphaRef;
    uint32_t pad[2];
};
struct GR_LightSlot {
    float a[4];       // direction, or position with the range in w
    float colour[4];
};
struct GR_LightingBuffer {
    float ambient[4];
    GR_LightSlot directional[8];
    GR_LightSlot point[8];
};
static_assert(sizeof(GR_VertexMaterial) == 16);
static_assert(sizeof(GR_PixelMaterial) == 32);
static_assert(sizeof(GR_LightingBuffer) == 528);
// The values the next flush uploads (built from the block and the transforms).
GR_VertexMaterial GR_D3D_BuildVertexMaterial();
GR_PixelMaterial GR_D3D_BuildPixelMaterial();
// The lighting buffer (the lights write it; the slots' defaults until then).
GR_LightingBuffer& GR_D3D_LightingBuffer();
