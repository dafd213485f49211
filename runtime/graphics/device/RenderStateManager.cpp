/*
 * Keeps two copies of the pipeline settings, wanted and applied, with one dirty bit per setting to
 * say what still has to be handed on. Setters touch only the wanted copy and its bit; Apply walks
 * the set bits, passes those values to the GR_D3D setters and records them as applied. PushStates
 * saves the wanted copy and the bound textures, and PopStates feeds saved states back through the
 * same set rule, so a restored value that is already applied needs no device call. The free
 * functions at the end express blend mode, lighting and filtering as such states.
 */
#include "graphics/device/RenderStateManager.h"

#include <cstring>

#include "core/Console.h"
#include "data/Buffer.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/VertexBuilder.h"

namespace {

// States are stored as raw 32-bit words, so a float setting holds the bit pattern of the float,
// not a converted integer.
constexpr uint32_t kFloatOne = 0x3F800000u;      // 1.0f
constexpr uint32_t kFloatSixteen = 0x41800000u;  // 16.0f

// The position in the table is the render-state id, so entries must stay in step with
// RenderStateId. Reset skips entry 0, which only DefaultRenderState reads.
constexpr uint32_t kRenderDefaults[RENDER_STATE_COUNT] = {
    0,           // 0 reserved (a reset keeps its applied value)
    0,           // 1 depth test
    3,           // 2 fill mode: solid
    2,           // 3 reserved
    1,           // 4 depth write
    0,           // 5 alpha test
    5,           // 6 source blend: source alpha
    6,           // 7 destination blend: inverse source alpha
    0,           // 8 cull mode: none
    4,           // 9 depth comparison: less or equal
    0,           // 10 alpha reference
    5,           // 11 alpha comparison
    1,           // 12 blending
    0,           // 13 fog
    0,           // 14 reserved
    0,           // 15 fog colour
    1,           // 16 reserved
    0,           // 17 fog start 0.0f
    kFloatOne,   // 18 fog end 1.0f
    0,           // 19 reserved
    0,           // 20 reserved
    0,           // 21 lighting
    0,           // 22 reserved
    3,           // 23 reserved
    15,          // 24 colour write mask
    0,           // 25 stencil test
    1,           // 26 stencil fail: keep
    1,           // 27 stencil depth fail: keep
    1,           // 28 stencil pass: keep
    8,           // 29 stencil comparison: always
    0,           // 30 stencil reference
    0xFFFFFFFFu, // 31 stencil read mask
    0xFFFFFFFFu, // 32 stencil write mask
    0,           // 33 separate alpha blending
    5,           // 34 source alpha blend
    6,           // 35 destination alpha blend
};

// One row serves all stages: slot j takes entry j % 10, so slot 26 (stage 2, kind 6) starts at
// 16.0f.
constexpr uint32_t kSamplerDefaults[SAMPLER_KIND_COUNT] = {
    1,              // 0 mag filter linear
    1,              // 1 min filter linear
    1,              // 2 address u clamp
    1,              // 3 address v clamp
    1,              // 4 mip filter linear
    0,              // 5 lowest mip 0.0f
    kFloatSixteen,  // 6 highest mip 16.0f
    0,              // 7 mip bias 0.0f
    16,             // 8 max anisotropy
    2,              // 9 mipmapping for textures made with mipmaps
};

// 36 render bits give 0xFFFFFFFFF. The 80 sampler slots fill one 64-bit word and the low 16 bits
// of a second, 0xFFFF. The full word is written as ~0 because shifting a 64-bit value by 64 is
// undefined.
constexpr uint64_t kAllRenderBits = (uint64_t{1} << RENDER_STATE_COUNT) - 1;
constexpr uint64_t kAllSamplerBitsLow = ~uint64_t{0};
constexpr uint64_t kAllSamplerBitsHigh = (uint64_t{1} << (SAMPLER_STATE_COUNT - 64)) - 1;

// Outside Reset and ForceApply, which mark everything, a dirty bit means that the wanted value
// differs from the applied one. Texture pointers are borrowed: nothing here frees them, and
// ForgetTexture clears those of a freed texture.
struct Manager {
    uint64_t renderDirty;
    uint64_t samplerDirty[2];
    uint32_t appliedRender[RENDER_STATE_COUNT];
    uint32_t appliedSampler[SAMPLER_STATE_COUNT];
    GRTexture* textures[SAMPLER_STAGE_COUNT];
    uint32_t wantedRender[RENDER_STATE_COUNT];
    uint32_t wantedSampler[SAMPLER_STATE_COUNT];
    uint64_t anyDirty;
    GPUStateSnapshot stack[GPU_STATE_STACK_SIZE];
    // Index of the entry the next push writes, 0 to 31; the saved entries lie below it.
    int depth;
};
Manager g;  // main thread only
int g_baseTextureStage = 0;

// Must run after a change to either mask. Bit 0 is shared between render state 0 and "some sampler
// is pending": blending (id 12) plus a sampler change gives 0x1001. Use the separate masks to tell
// the two apart.
void RecomputeAnyDirty() {
    g.anyDirty = g.renderDirty | ((g.samplerDirty[0] | g.samplerDirty[1]) != 0 ? 1u : 0u);
}

// The set rule on one sampler slot j = stage * 10 + kind.
void SetSamplerSlot(int j, uint32_t value) {
    // An unchanged value leaves the dirty bit alone, so a slot marked by Reset stays pending when
    // its default is set again.
    if (g.wantedSampler[j] == value) return;
    // Slot 65 (stage 6, kind 5) is bit 1 of word 1: 65 & 63 = 1 and 65 >> 6 = 1.
    const uint64_t bit = uint64_t{1} << (j & 63);
    uint64_t& word = g.samplerDirty[j >> 6];
    // Compared with the applied value, not the previous wanted one: going from 1 to 0 and back to
    // 1 before an Apply clears the bit again, and no call is made.
    if (value != g.appliedSampler[j])
        word |= bit;
    else
        word &= ~bit;
    g.wantedSampler[j] = value;
    RecomputeAnyDirty();
}

void ApplySamplerWord(int w) {
    uint64_t bits = g.samplerDirty[w];
    while (bits != 0) {
        // The lowest set bit gives the slot, and the slot gives stage and kind: bit 1 of word 1 is
        // slot 65, so 65 / 10 = stage 6 and 65 % 10 = kind 5. The loop condition keeps zero away
        // from __builtin_ctzll, whose result is undefined for it.
        const int j = w * 64 + __builtin_ctzll(bits);
        bits &= bits - 1;
        GR_D3D_SetSamplerState(j / SAMPLER_KIND_COUNT, j % SAMPLER_KIND_COUNT, g.wantedSampler[j]);
        g.appliedSampler[j] = g.wantedSampler[j];
    }
    g.samplerDirty[w] = 0;
}

// Every value at its default from the start of the program.
struct ResetAtStart {
    // Runs during static initialisation. Reset only writes the record and makes no device call, so
    // no device is needed yet.
    ResetAtStart() { RenderStateManager::Reset(); }
} g_resetAtStart;

}  // namespace

void RenderStateManager::SetRenderState(int id, uint32_t value) {
    // The unsigned cast turns a negative id into a huge number, so one comparison rejects both
    // ends of the range.
    if (static_cast<unsigned>(id) >= RENDER_STATE_COUNT) return;
    if (g.wantedRender[id] == value) return;
    // The shift has to be 64 bits wide, as ids go up to 35.
    const uint64_t bit = uint64_t{1} << id;
    if (value != g.appliedRender[id])
        g.renderDirty |= bit;
    else
        g.renderDirty &= ~bit;
    g.wantedRender[id] = value;
    RecomputeAnyDirty();
}

void RenderStateManager::SetSamplerState(int stage, int kind, uint32_t value) {
    // Kind needs its own check: stage 0 with kind 12 would otherwise land on slot 12, which is
    // stage 1, kind 2.
    if (static_cast<unsigned>(stage) >= SAMPLER_STAGE_COUNT || static_cast<unsigned>(kind) >= SAMPLER_KIND_COUNT)
        return;
    SetSamplerSlot(stage * SAMPLER_KIND_COUNT + kind, value);
}

// Returns the wanted value, which may still be waiting for Apply; GetAppliedRenderState gives the
// one last handed over.
uint32_t RenderStateManager::GetRenderState(int id) {
    return static_cast<unsigned>(id) < RENDER_STATE_COUNT ? g.wantedRender[id] : 0;
}

uint32_t RenderStateManager::GetSamplerState(int stage, int kind) {
    if (static_cast<unsigned>(stage) >= SAMPLER_STAGE_COUNT || static_cast<unsigned>(kind) >= SAMPLER_KIND_COUNT)
        return 0;
    return g.wantedSampler[stage * SAMPLER_KIND_COUNT + kind];
}

uint32_t RenderStateManager::GetAppliedRenderState(int id) {
    return static_cast<unsigned>(id) < RENDER_STATE_COUNT ? g.appliedRender[id] : 0;
}

uint32_t RenderStateManager::GetAppliedSamplerState(int stage, int kind) {
    if (static_cast<unsigned>(stage) >= SAMPLER_STAGE_COUNT || static_cast<unsigned>(kind) >= SAMPLER_KIND_COUNT)
        return 0;
    return g.appliedSampler[stage * SAMPLER_KIND_COUNT + kind];
}

// Textures have no dirty bit and Apply does not send them. This record feeds GetTexture and
// PushStates.
void RenderStateManager::SetTexture(int stage, GRTexture* texture) {
    if (static_cast<unsigned>(stage) < SAMPLER_STAGE_COUNT) g.textures[stage] = texture;
}

GRTexture* RenderStateManager::GetTexture(int stage) {
    return static_cast<unsigned>(stage) < SAMPLER_STAGE_COUNT ? g.textures[stage] : nullptr;
}

void RenderStateManager::ForgetTexture(GRTexture* texture) {
    if (texture == nullptr) return;
    for (GRTexture*& bound : g.textures)
        if (bound == texture) bound = nullptr;
    // Saved entries are cleaned too, or a later PopStates(true) would bind the freed texture
    // again.
    for (int e = 0; e < g.depth; ++e)
        for (GRTexture*& saved : g.stack[e].textures)
            if (saved == texture) saved = nullptr;
}

void RenderStateManager::Apply() {
    uint64_t bits = g.renderDirty;
    while (bits != 0) {
        const int id = __builtin_ctzll(bits);
        // Clears the lowest set bit, so ids go out in ascending order: 0x1040 yields 6, then 12.
        bits &= bits - 1;
        GR_D3D_SetRenderState(id, g.wantedRender[id]);
        g.appliedRender[id] = g.wantedRender[id];
    }
    g.renderDirty = 0;
    if ((g.samplerDirty[0] | g.samplerDirty[1]) != 0) {
        ApplySamplerWord(0);
        ApplySamplerWord(1);
    }
    g.anyDirty = 0;
}

// Sends values even where the record says they are applied already, for use when the device's own
// states may have changed behind it, as after GR_D3D_ResetStates.
void RenderStateManager::ForceApply() {
    g.renderDirty = kAllRenderBits;
    g.samplerDirty[0] = kAllSamplerBitsLow;
    g.samplerDirty[1] = kAllSamplerBitsHigh;
    Apply();
}

void RenderStateManager::Reset() {
    // The bits are set directly because wanted and applied become equal below, and the set rule
    // would see nothing to send.
    g.renderDirty = kAllRenderBits;
    g.samplerDirty[0] = kAllSamplerBitsLow;
    g.samplerDirty[1] = kAllSamplerBitsHigh;
    for (int id = 1; id < RENDER_STATE_COUNT; ++id) g.appliedRender[id] = g.wantedRender[id] = kRenderDefaults[id];
    // State 0 has no default applied here; a pending change to it is dropped by returning to the
    // applied value.
    g.wantedRender[0] = g.appliedRender[0];
    for (int j = 0; j < SAMPLER_STATE_COUNT; ++j)
        g.appliedSampler[j] = g.wantedSampler[j] = kSamplerDefaults[j % SAMPLER_KIND_COUNT];
    for (GRTexture*& bound : g.textures) bound = nullptr;
    RecomputeAnyDirty();
}

void RenderStateManager::PushStates() {
    GPUStateSnapshot& entry = g.stack[g.depth];
    std::memcpy(entry.renderStates, g.wantedRender, sizeof entry.renderStates);
    std::memcpy(entry.samplerStates, g.wantedSampler, sizeof entry.samplerStates);
    std::memcpy(entry.textures, g.textures, sizeof entry.textures);
    // The depth stops at 31 so that the next push still indexes inside the array. From empty, 31
    // pushes each advance it; the 32nd writes entry 31, prints the message and leaves the depth
    // alone.
    if (g.depth > GPU_STATE_STACK_SIZE - 2)
        DebugConsole->Output("GPU state stack has run out of space\n");
    else
        ++g.depth;
}

void RenderStateManager::PopStates(bool restoreTextures) {
    if (g.depth < 1) {
        DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
        g.depth = 0;
    } else {
        --g.depth;
    }
    const GPUStateSnapshot& entry = g.stack[g.depth];
    // Only the wanted values change here; the device sees the restored states at the next Apply.
    for (int id = 0; id < RENDER_STATE_COUNT; ++id) SetRenderState(id, entry.renderStates[id]);
    for (int j = 0; j < SAMPLER_STATE_COUNT; ++j) SetSamplerSlot(j, entry.samplerStates[j]);
    if (restoreTextures) {
        VertexBuilder_Flush();
        // A local copy, so the loop does not read the shared stack while GR_SetTexture runs.
        GRTexture* saved[SAMPLER_STAGE_COUNT];
        std::memcpy(saved, entry.textures, sizeof saved);
        for (int stage = 0; stage < SAMPLER_STAGE_COUNT; ++stage) GR_SetTexture(stage, saved[stage]);
    }
}

uint32_t RenderStateManager::PeekPrevState(int id) {
    if (g.depth < 1) {
        DebugConsole->Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    if (static_cast<unsigned>(id) >= RENDER_STATE_COUNT) return 0;
    return g.stack[g.depth - 1].renderStates[id];
}

int RenderStateManager::WriteStates(IBuffer* buffer) {
    if (buffer == nullptr) return 0;
    RValue word;
    for (int id = 1; id < RENDER_STATE_COUNT; ++id) {
        // A double holds every 32-bit unsigned value exactly, so full masks such as 0xFFFFFFFF
        // survive the conversion.
        word.InitReal(static_cast<double>(g.wantedRender[id]));
        buffer->WriteChecked(eBuffer_U32, &word);
    }
    return RENDER_STATE_COUNT - 1;
}

int RenderStateManager::WriteStates(std::vector<uint8_t>* bytes) {
    if (bytes == nullptr) return 0;
    for (int id = 1; id < RENDER_STATE_COUNT; ++id) {
        const uint32_t v = g.wantedRender[id];
        // Lowest byte first whatever the host's byte order: 0x3F800000 is appended as 00 00 80 3F.
        // The return value counts words, not bytes.
        for (int b = 0; b < 4; ++b) bytes->push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    return RENDER_STATE_COUNT - 1;
}

uint64_t RenderStateManager::AnyDirty() { return g.anyDirty; }
uint64_t RenderStateManager::RenderDirtyMask() { return g.renderDirty; }
uint64_t RenderStateManager::SamplerDirtyMask(int word) { return (word == 0 || word == 1) ? g.samplerDirty[word] : 0; }
int RenderStateManager::StackDepth() { return g.depth; }

// The index is not checked against the depth, so an entry at or above it shows leftovers of
// earlier pushes, or zeros if never written.
const GPUStateSnapshot* RenderStateManager::StackEntry(int index) {
    return static_cast<unsigned>(index) < GPU_STATE_STACK_SIZE ? &g.stack[index] : nullptr;
}

uint32_t RenderStateManager::DefaultRenderState(int id) {
    return static_cast<unsigned>(id) < RENDER_STATE_COUNT ? kRenderDefaults[id] : 0;
}

uint32_t RenderStateManager::DefaultSamplerState(int kind) {
    return static_cast<unsigned>(kind) < SAMPLER_KIND_COUNT ? kSamplerDefaults[kind] : 0;
}

// Colour and alpha get the same factors; blending itself (12) and separate alpha (33) are not
// switched here. Subtract drops the source term and scales the destination by one minus the source
// colour: 0.25 drawn over 0.8 leaves 0.8 * 0.75 = 0.6.
void GR_SetBlendMode(int mode) {
    uint32_t src = eBlend_SrcAlpha, dest = eBlend_InvSrcAlpha;
    switch (mode) {
    case eBlendMode_Add: dest = eBlend_One; break;
    case eBlendMode_Max: dest = eBlend_InvSrcColour; break;
    case eBlendMode_Subtract:
        src = eBlend_Zero;
        dest = eBlend_InvSrcColour;
        break;
    default: break;
    }
    RenderStateManager::SetRenderState(eRenderState_SrcBlend, src);
    RenderStateManager::SetRenderState(eRenderState_SrcBlendAlpha, src);
    RenderStateManager::SetRenderState(eRenderState_DestBlend, dest);
    RenderStateManager::SetRenderState(eRenderState_DestBlendAlpha, dest);
}

// Only the low byte counts, so 256 turns lighting off and -1 stores 255.
void GR_SetLighting(int on) { RenderStateManager::SetRenderState(eRenderState_Lighting, static_cast<uint32_t>(on) & 0xFFu); }

// The mip filter keeps its own setting.
void GR_SetTextureInterpolation(bool on) {
    const uint32_t filter = on ? 1u : 0u;
    for (int stage = 0; stage < SAMPLER_STAGE_COUNT; ++stage) {
        RenderStateManager::SetSamplerState(stage, eSamplerState_MagFilter, filter);
        RenderStateManager::SetSamplerState(stage, eSamplerState_MinFilter, filter);
    }
}

// Without a device nothing changes, not even the base stage. ForceApply comes last so that the
// blending and filter values set just before it go out with the rest.
void GR_ResetStates() {
    if (!GR_D3D_IsReady()) return;
    g_baseTextureStage = 0;
    GR_D3D_ResetStates();
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
    GR_SetTexture(0, nullptr);
    GR_SetTextureInterpolation(GR_GetDisplayInterpolation());
    VertexBuilder_Flush();
    RenderStateManager::ForceApply();
}

int GR_GetBaseTextureStage() { return g_baseTextureStage; }

// A stage out of range keeps the previous one.
void GR_SetBaseTextureStage(int stage) {
    if (static_cast<unsigned>(stage) < SAMPLER_STAGE_COUNT) g_baseTextureStage = stage;
}
