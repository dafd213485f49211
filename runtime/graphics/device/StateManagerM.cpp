/*
 * Gathers render and sampler state into one block and turns it into GPU state as late as possible.
 * The setters only store a value and raise a bit in the dirty word; the flush before a draw turns
 * the raised parts into descriptors and uniform buffers, then clears their bits. Engine codes stay
 * raw in the block and are mapped to legal device codes during the flush. Code that changes the
 * block must therefore raise the matching bit and refresh the mirrors, or the GPU and the quick
 * getters fall behind it.
 */
#include "graphics/device/StateManagerM.h"

#include <cstring>

#include "graphics/device/Transforms.h"
#include "platform/Gpu.h"
#include "data/io/GameHeader.h"

namespace {
GR_StateBlock g_block{};
// One slot, not a stack: a second save overwrites the first, and a restore before any save brings
// back an all-zero block.
GR_StateBlock g_saved{};
uint32_t g_dirty = 0;
// The draws about to be issued have a source alpha of one everywhere.
bool g_opaqueSource = false;
// Lives outside the block, so saving and restoring states does not touch it.
bool g_textureBound[8] = {};

// Mirrors read on every draw.
bool g_depthTestMirror = false;
bool g_fogMirror = false;
bool g_lightingMirror = false;
uint32_t g_cullModeMirror = 0;

// Uniform buffers of the built-in shaders, made on first use.
uint32_t g_transformsBuffer = 0;      // vertex slot 0, 192 bytes
uint32_t g_vertexMaterialBuffer = 0;  // vertex slot 1, 16 bytes
uint32_t g_lightsBuffer = 0;          // vertex slot 2, 528 bytes
uint32_t g_pixelMaterialBuffer = 0;   // pixel slot 0, 32 bytes

// Every light starts with a zero colour and the vector (0, 1, 0, 1); only the ambient alpha is
// one.
GR_LightingBuffer MakeDefaultLights() {
    GR_LightingBuffer l{};
    l.ambient[3] = 1.0f;
    for (int i = 0; i < 8; ++i) {
        l.directional[i] = GR_LightSlot{{0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
        l.point[i] = GR_LightSlot{{0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    }
    return l;
}
GR_LightingBuffer g_lights = MakeDefaultLights();

// Reinterprets the bits and does not convert the number: 0x3F800000 becomes 1.0f. The memcpy
// avoids the undefined behaviour of a pointer cast.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Has to run after each change to the block; the mirrors are plain copies and do not update
// themselves.
void RefreshMirrors() {
    g_depthTestMirror = g_block.depthEnable != 0;
    g_fogMirror = g_block.fogEnable != 0;
    g_lightingMirror = g_block.lighting != 0;
    g_cullModeMirror = g_block.cullMode;
}

// Blend factors as the device takes them: codes 2..11, 14 and 15 stand,
// anything else is zero.
uint32_t ColourFactor(uint32_t code) {
    if ((code >= 2 && code <= 11) || code == 14 || code == 15) return code;
    return 1;
}

// An alpha factor cannot name a colour: each colour code becomes its alpha twin.
uint32_t AlphaFactor(uint32_t code) {
    // Applied to the raw code, in the way ColourFactor is: 3 becomes 5, 9 becomes 7, and an
    // unlisted 12 becomes 1, the zero factor.
    switch (code) {
        case 2: return 2;
        case 3:
        case 5: return 5;
        case 4:
        case 6: return 6;
        case 7:
        case 9: return 7;
        case 8:
        case 10: return 8;
        case 11:
        case 14:
        case 15: return code;
        default: return 1;
    }
}

// Values outside the range fall back to a fixed code, so a zeroed block still gives a legal
// descriptor: 0 becomes 8 here and 1 for a stencil operation.
uint32_t ComparisonCode(uint32_t code) { return (code >= 1 && code <= 7) ? code : 8; }
uint32_t StencilOpCode(uint32_t code) { return (code >= 2 && code <= 8) ? code : 1; }

// A buffer name of 0 means not made yet. The size is fixed by the first call, so each buffer must
// be passed with the same size every time.
void UploadConstants(uint32_t* buffer, int size, const void* data, int binding) {
    if (!*buffer) *buffer = Gpu_CreateUniformBuffer(size);
    Gpu_UpdateUniformBuffer(*buffer, data, size);
    Gpu_BindUniformBuffer(binding, *buffer);
}

// Whether the block's blending, with a source alpha of one, writes the source
// unchanged: one or source alpha takes the source as it is, zero or inverse
// source alpha drops the destination (the equation is always an add).
bool BlendKeepsOpaqueSource() {
    // The test looks at mapped factors, since those are what the device gets: a raw destBlend of 0
    // maps to 1 and counts as dropping the destination, and a raw srcBlendAlpha of 3 maps to 5 and
    // counts as keeping the source.
    const GR_StateBlock& b = g_block;
    const auto keepsSource = [](uint32_t f) { return f == 2 || f == 5; };
    const auto dropsDest = [](uint32_t f) { return f == 1 || f == 6; };
    return keepsSource(ColourFactor(b.srcBlend)) && dropsDest(ColourFactor(b.destBlend)) &&
           keepsSource(AlphaFactor(b.srcBlendAlpha)) && dropsDest(AlphaFactor(b.destBlendAlpha));
}

GpuSamplerDesc SamplerDesc(int stage) {
    GpuSamplerDesc d;
    // This mip filter value decides the whole filter word; the min and mag settings of the stage
    // are then ignored.
    if (g_block.mipFilter[stage] == 2) {
        d.filter = 0x55;
    } else {
        // Each filter adds its own bit only when its value is exactly 1: min 1, mag 1 and mip 0
        // give 0x14.
        d.filter = (g_block.minFilter[stage] == 1 ? 0x10u : 0u) | (g_block.magFilter[stage] == 1 ? 0x4u : 0u) |
                   (g_block.mipFilter[stage] == 1 ? 0x1u : 0u);
    }
    // Any address value other than zero clamps.
    d.clampU = g_block.addressU[stage] != 0;
    d.clampV = g_block.addressV[stage] != 0;
    d.mipBias = g_block.mipBias[stage];
    d.maxAnisotropy = g_block.maxAniso[stage];
    d.minLod = g_block.minMip[stage];
    d.maxLod = g_block.maxMip[stage];
    return d;
}
}  // namespace

void GR_D3D_SetRenderState(int id, uint32_t value) {
    // Switches are stored as exactly 0 or 1, whatever non-zero value came in, because some are
    // copied straight into the shader constants.
    const uint8_t on = value != 0 ? 1 : 0;
    switch (id) {
        case 1:
            g_block.depthEnable = on;
            // Files of the old format had no separate depth-write switch.
            if (!GameData_IsLayerMode()) g_block.depthWrite = on;
            g_dirty |= GR_DIRTY_DEPTH_STENCIL;
            break;
        case 2: g_block.fillMode = value; g_dirty |= GR_DIRTY_RASTER; break;
        case 4: g_block.depthWrite = on; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 5: g_block.alphaTestEnable = on; g_dirty |= GR_DIRTY_PIXEL_MATERIAL; break;
        case 6: g_block.srcBlend = value; g_dirty |= GR_DIRTY_BLEND; break;
        case 7: g_block.destBlend = value; g_dirty |= GR_DIRTY_BLEND; break;
        case 8: g_block.cullMode = value; g_dirty |= GR_DIRTY_RASTER; break;
        case 9: g_block.depthFunc = value; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 10: g_block.alphaRef = value; g_dirty |= GR_DIRTY_PIXEL_MATERIAL; break;
        case 12: g_block.blendEnable = on; g_dirty |= GR_DIRTY_BLEND; break;
        // The fog switch is part of both the vertex and the pixel constants, so both must be
        // uploaded again.
        case 13: g_block.fogEnable = on; g_dirty |= GR_DIRTY_PIXEL_MATERIAL | GR_DIRTY_VERTEX_MATERIAL; break;
        case 15: g_block.fogColour = value; g_dirty |= GR_DIRTY_PIXEL_MATERIAL; break;
        // Fog distances arrive as float bits inside the integer value.
        case 17: g_block.fogStart = AsFloat(value); g_dirty |= GR_DIRTY_VERTEX_MATERIAL; break;
        case 18: g_block.fogEnd = AsFloat(value); g_dirty |= GR_DIRTY_VERTEX_MATERIAL; break;
        case 21: g_block.lighting = on; g_dirty |= GR_DIRTY_VERTEX_MATERIAL; break;
        case 24: g_block.colourWriteMask = value; g_dirty |= GR_DIRTY_BLEND; break;
        case 25: g_block.stencilEnable = on; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 26: g_block.stencilFail = value; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 27: g_block.stencilDepthFail = value; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 28: g_block.stencilPass = value; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 29: g_block.stencilFunc = value; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 30: g_block.stencilRef = value; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 31: g_block.stencilReadMask = value; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 32: g_block.stencilWriteMask = value; g_dirty |= GR_DIRTY_DEPTH_STENCIL; break;
        case 34: g_block.srcBlendAlpha = value; g_dirty |= GR_DIRTY_BLEND; break;
        case 35: g_block.destBlendAlpha = value; g_dirty |= GR_DIRTY_BLEND; break;
        default: return;  // reserved, stored only by the render-state manager
    }
    RefreshMirrors();
}

void GR_D3D_SetSamplerState(int stage, int kind, uint32_t value) {
    // The block's sampler arrays have eight entries, so this check guards the writes below.
    if (stage < 0 || stage > 7) return;
    switch (kind) {
        case 0: g_block.magFilter[stage] = value; break;
        case 1: g_block.minFilter[stage] = value; break;
        case 2: g_block.addressU[stage] = value; break;
        case 3: g_block.addressV[stage] = value; break;
        case 4: g_block.mipFilter[stage] = value; break;
        case 5: g_block.minMip[stage] = AsFloat(value); break;
        case 6: g_block.maxMip[stage] = AsFloat(value); break;
        case 7: g_block.mipBias[stage] = AsFloat(value); break;
        case 8: g_block.maxAniso[stage] = value; break;
        default: return;  // mipmapping is read by textures, not the sampler
    }
    // An empty stage's sampler is built when a texture arrives there.
    if (g_textureBound[stage]) g_dirty |= GR_DIRTY_SAMPLER0 << stage;
}

// Touches only the states listed here. Fog, alpha test, stencil, depth write, depth function,
// colour mask and samplers keep their values, though their bits are raised as well.
void GR_D3D_ResetStates() {
    g_block.srcBlend = g_block.srcBlendAlpha = 2;
    g_block.destBlend = g_block.destBlendAlpha = 1;
    g_block.cullMode = 0;
    g_block.lighting = 1;
    g_block.blendEnable = 0;
    g_block.depthEnable = 1;
    g_block.fillMode = 3;
    g_dirty |= GR_DIRTY_ALL_STATES;
    RefreshMirrors();
}

void GR_D3D_SaveStates() { g_saved = g_block; }

void GR_D3D_RestoreStates() {
    g_block = g_saved;
    RefreshMirrors();
    // The device may hold anything by now, so the whole block is sent again. Transforms and lights
    // are not in this mask, as the block does not hold them.
    g_dirty |= GR_DIRTY_ALL_STATES;
}

GR_VertexMaterial GR_D3D_BuildVertexMaterial() {
    GR_VertexMaterial m{};
    m.lightingEnable = g_block.lighting;
    m.fogEnable = g_block.fogEnable;
    m.fogStart = g_block.fogStart;
    const float range = g_block.fogEnd - g_block.fogStart;
    // An empty or reversed range would divide by zero or turn negative, so it uses 1. Start 100
    // and end 300 give 1/200 = 0.005.
    m.rcpFogRange = range > 0.0f ? 1.0f / range : 1.0f;
    return m;
}

GR_PixelMaterial GR_D3D_BuildPixelMaterial() {
    // Zero initialisation also clears the padding, so all 32 uploaded bytes are defined.
    GR_PixelMaterial m{};
    m.fogEnable = g_block.fogEnable;
    // Red sits in the lowest byte: 0x0080FF gives red 1.0, green 128/255 (about 0.502) and blue 0.
    m.fogColour[0] = static_cast<float>(g_block.fogColour & 0xFF) * (1.0f / 255.0f);
    m.fogColour[1] = static_cast<float>((g_block.fogColour >> 8) & 0xFF) * (1.0f / 255.0f);
    m.fogColour[2] = static_cast<float>((g_block.fogColour >> 16) & 0xFF) * (1.0f / 255.0f);
    m.alphaTestEnable = g_block.alphaTestEnable;
    m.alphaRef = static_cast<float>(g_block.alphaRef) / 255.0f;
    return m;
}

// Hands out the live buffer. Writing through it raises no bit, so the writer must also mark
// GR_DIRTY_LIGHTS for the change to be uploaded.
GR_LightingBuffer& GR_D3D_LightingBuffer() { return g_lights; }

void GR_D3D_FlushStates(bool withConstants) {
    // Without a context the bits are kept, so changes made early are applied by the first flush
    // that has one.
    if (!g_dirty || !Gpu_HasContext()) return;
    if (withConstants) {
        if (g_dirty & GR_DIRTY_TRANSFORMS) {
            // world, world x view, world x view x projection: slots 2, 3 and 4.
            const float* slots = GR_GetMatrixSlots();
            // Three 4x4 float matrices of 64 bytes each make up the 192 bytes.
            UploadConstants(&g_transformsBuffer, 192, slots + 16 * eMatrix_World, 0);
        }
        if (g_dirty & GR_DIRTY_VERTEX_MATERIAL) {
            const GR_VertexMaterial m = GR_D3D_BuildVertexMaterial();
            UploadConstants(&g_vertexMaterialBuffer, sizeof m, &m, 1);
        }
        if (g_dirty & GR_DIRTY_LIGHTS) UploadConstants(&g_lightsBuffer, sizeof g_lights, &g_lights, 2);
        if (g_dirty & GR_DIRTY_PIXEL_MATERIAL) {
            const GR_PixelMaterial m = GR_D3D_BuildPixelMaterial();
            UploadConstants(&g_pixelMaterialBuffer, sizeof m, &m, GPU_PIXEL_UNIFORM_BASE + 0);
        }
    }
    if (g_dirty & GR_DIRTY_BLEND) {
        GpuBlendDesc d;
        // Blending that would write an opaque source unchanged is left off:
        // the same pixels without reading the destination.
        d.enable = g_block.blendEnable != 0 && !(g_opaqueSource && BlendKeepsOpaqueSource());
        d.srcColour = ColourFactor(g_block.srcBlend);
        d.destColour = ColourFactor(g_block.destBlend);
        d.srcAlpha = AlphaFactor(g_block.srcBlendAlpha);
        d.destAlpha = AlphaFactor(g_block.destBlendAlpha);
        // Only the four channel bits reach the device; higher bits of the stored mask are dropped.
        d.writeMask = g_block.colourWriteMask & 15;
        Gpu_ApplyBlend(d);
    }
    if (g_dirty & GR_DIRTY_DEPTH_STENCIL) {
        GpuDepthStencilDesc d;
        d.depthEnable = g_block.depthEnable != 0;
        d.depthWrite = g_block.depthWrite != 0;
        d.depthFunc = ComparisonCode(g_block.depthFunc);
        d.stencilEnable = g_block.stencilEnable != 0;
        d.stencilReadMask = static_cast<uint8_t>(g_block.stencilReadMask & 0xFF);
        d.stencilWriteMask = static_cast<uint8_t>(g_block.stencilWriteMask & 0xFF);
        d.front.failOp = StencilOpCode(g_block.stencilFail);
        d.front.depthFailOp = StencilOpCode(g_block.stencilDepthFail);
        d.front.passOp = StencilOpCode(g_block.stencilPass);
        d.front.func = ComparisonCode(g_block.stencilFunc);
        // The block has a single set of stencil operations, so both faces share it.
        d.back = d.front;
        Gpu_ApplyDepthStencil(d, g_block.stencilRef);
    }
    if (g_dirty & GR_DIRTY_RASTER) {
        GpuRasterDesc d;
        d.fill = (g_block.fillMode == 1 || g_block.fillMode == 2) ? GPU_FILL_WIREFRAME : GPU_FILL_SOLID;
        d.cull = g_block.cullMode == 1 ? GPU_CULL_FRONT : g_block.cullMode == 2 ? GPU_CULL_BACK : GPU_CULL_NONE;
        Gpu_ApplyRaster(d);
    }
    if (g_dirty & GR_DIRTY_SAMPLERS) {
        int highest = -1;
        for (int stage = 0; stage < 8; ++stage) {
            const uint32_t bit = GR_DIRTY_SAMPLER0 << stage;
            if (!(g_dirty & bit)) continue;
            // Cleared here, stage by stage, because the final mask below keeps no record of which
            // stages were handled.
            g_dirty &= ~bit;
            Gpu_SetSampler(stage, SamplerDesc(stage));
            highest = stage;
        }
        // Takes a count, not an index: with stages 1 and 3 dirty, highest is 3 and the count is 4.
        Gpu_BindSamplers(highest + 1);
    }
    // Without the built-in constants (a user shader drew), their bits stay for
    // the next draw with a built-in shader.
    g_dirty &= withConstants ? GR_DIRTY_SAMPLERS : GR_DIRTY_CONSTANTS;
}

// Zeroing each name makes UploadConstants create the buffer again. That happens only when its
// dirty bit is set at a flush with constants, and no bit is raised here.
void GR_D3D_ReleaseStates() {
    for (uint32_t* b : {&g_transformsBuffer, &g_vertexMaterialBuffer, &g_lightsBuffer, &g_pixelMaterialBuffer}) {
        Gpu_DeleteBuffer(*b);
        *b = 0;
    }
    Gpu_ReleaseStateObjects();
}

void GR_D3D_MarkDirty(uint32_t bits) { g_dirty |= bits; }
uint32_t GR_D3D_GetDirty() { return g_dirty; }

void GR_D3D_NoteTextureBound(int stage, bool bound) {
    if (stage < 0 || stage > 7) return;
    // Only the change from empty to bound raises the bit; swapping one texture for another keeps
    // the sampler already set.
    if (bound && !g_textureBound[stage]) g_dirty |= GR_DIRTY_SAMPLER0 << stage;
    g_textureBound[stage] = bound;
}

bool GR_D3D_IsTextureBound(int stage) { return stage >= 0 && stage <= 7 && g_textureBound[stage]; }

// The mirrors follow the block as soon as a state is set, before any flush has sent it to the
// device.
bool GR_D3D_GetDepthTestMirror() { return g_depthTestMirror; }
bool GR_D3D_GetFogMirror() { return g_fogMirror; }
bool GR_D3D_GetLightingMirror() { return g_lightingMirror; }
uint32_t GR_D3D_GetCullModeMirror() { return g_cullModeMirror; }

// A reference to the live block: later setter calls show through it, so copy it to keep a
// snapshot.
const GR_StateBlock& GR_D3D_GetStateBlock() { return g_block; }

bool GR_D3D_PixelStageTestsOrFogs() { return g_block.alphaTestEnable != 0 || g_block.fogEnable != 0; }

bool GR_D3D_OpaqueDrawWritesItsColour() {
    const GR_StateBlock& b = g_block;
    if ((b.colourWriteMask & 15) != 15 || b.alphaTestEnable || b.fogEnable || b.stencilEnable) return false;
    if (b.fillMode == 1 || b.fillMode == 2) return false;  // wireframe or points
    // Judged from the block alone; whether the opaque-source switch is on plays no part.
    return !b.blendEnable || BlendKeepsOpaqueSource();
}

void GR_D3D_SetOpaqueSource(bool on) {
    if (on == g_opaqueSource) return;
    g_opaqueSource = on;
    // With blending off in the block the device setting is off either way, so nothing needs
    // rebuilding. Enabling blending later raises the bit itself.
    if (g_block.blendEnable) g_dirty |= GR_DIRTY_BLEND;
}

bool GR_D3D_BlendKeepsOpaqueSource() { return BlendKeepsOpaqueSource(); }

bool GR_D3D_BlendAppliedOff() {
    // Must stay the exact opposite of the enable expression in GR_D3D_FlushStates, or callers will
    // misjudge what the device does.
    return !g_block.blendEnable || (g_opaqueSource && BlendKeepsOpaqueSource());
}
