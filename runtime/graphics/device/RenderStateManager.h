// The render-state manager: the engine-side record of every pipeline setting
// drawing code may change (36 render states, 10 sampler states for each of 8
// texture stages, the texture of each stage) and the 32-entry GPU state stack.
// Callers change the wanted value; nothing reaches the device until Apply
// hands the changed values to the state cache. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

struct GRTexture;
class IBuffer;

constexpr int RENDER_STATE_COUNT = 36;
constexpr int SAMPLER_STAGE_COUNT = 8;
constexpr int SAMPLER_KIND_COUNT = 10;
constexpr int SAMPLER_STATE_COUNT = SAMPLER_STAGE_COUNT * SAMPLER_KIND_COUNT;
constexpr int GPU_STATE_STACK_SIZE = 32;

// Render-state ids. Ids without a name are reserved, or not readable by key.
enum RenderStateId : int {
    eRenderState_Reserved0 = 0,
    eRenderState_ZEnable = 1,
    eRenderState_FillMode = 2,
    eRenderState_Reserved3 = 3,
    eRenderState_ZWriteEnable = 4,
    eRenderState_AlphaTestEnable = 5,
    eRenderState_SrcBlend = 6,
    eRenderState_DestBlend = 7,
    eRenderState_CullMode = 8,
    eRenderState_ZFunc = 9,
    eRenderState_AlphaRef = 10,
    eRenderState_AlphaFunc = 11,
    eRenderState_AlphaBlendEnable = 12,
    eRenderState_FogEnable = 13,
    eRenderState_FogColor = 15,
    eRenderState_FogStart = 17,
    eRenderState_FogEnd = 18,
    eRenderState_Lighting = 21,
    eRenderState_ColorWriteEnable = 24,
    eRenderState_StencilEnable = 25,
    eRenderState_StencilFail = 26,
    eRenderState_StencilZFail = 27,
    eRenderState_StencilPass = 28,
    eRenderState_StencilFunc = 29,
    eRenderState_StencilRef = 30,
    eRenderState_StencilMask = 31,
    eRenderState_StencilWriteMask = 32,
    eRenderState_SeparateAlphaBlendEnable = 33,
    eRenderState_SrcBlendAlpha = 34,
    eRenderState_DestBlendAlpha = 35,
};

// Sampler-state kinds of one stage.
enum SamplerStateKind : int {
    eSamplerState_MagFilter = 0,
    eSamplerState_MinFilter = 1,
    eSamplerState_AddressU = 2,
    eSamplerState_AddressV = 3,
    eSamplerState_MipFilter = 4,
    eSamplerState_MinMip = 5,   // f32 bits
    eSamplerState_MaxMip = 6,   // f32 bits
    eSamplerState_MipBias = 7,  // f32 bits
    eSamplerState_MaxAniso = 8,
    eSamplerState_MipEnable = 9,  // 0 off, 1 on, 2 only textures made with mipmaps
};

// Blend factor codes.
enum BlendFactor : uint32_t {
    eBlend_Zero = 1,
    eBlend_One = 2,
    eBlend_SrcColour = 3,
    eBlend_InvSrcColour = 4,
    eBlend_SrcAlpha = 5,
    eBlend_InvSrcAlpha = 6,
    eBlend_DestAlpha = 7,
    eBlend_InvDestAlpha = 8,
    eBlend_DestColour = 9,
    eBlend_InvDestColour = 10,
    eBlend_SrcAlphaSat = 11,
    eBlend_BlendFactor = 14,
    eBlend_InvBlendFactor = 15,
};

// Modes of GR_SetBlendMode.
enum BlendMode : int { eBlendMode_Normal = 0, eBlendMode_Add = 1, eBlendMode_Max = 2, eBlendMode_Subtract = 3 };

// One GPU state stack entry.
struct GPUStateSnapshot {
    uint32_t renderStates[RENDER_STATE_COUNT];
    uint32_t samplerStates[SAMPLER_STATE_COUNT];
    GRTexture* textures[SAMPLER_STAGE_COUNT];
};

class RenderStateManager {
public:
    // id 0..35, which the caller guarantees. A value equal to the wanted one
    // changes nothing; else the dirty bit follows "differs from the applied
    // value" and the value becomes the wanted one.
    static void SetRenderState(int id, uint32_t value);
    // The same rule on bit stage * 10 + kind; ignored when stage > 7 or kind > 9.
    static void SetSamplerState(int stage, int kind, uint32_t value);
    // Wanted values; 0 for ids or stages/kinds out of range.
    static uint32_t GetRenderState(int id);
    static uint32_t GetSamplerState(int stage, int kind);
    // Applied values (what the device layer was last given); 0 out of range.
    static uint32_t GetAppliedRenderState(int id);
    static uint32_t GetAppliedSamplerState(int stage, int kind);
    // Records the texture of stages 0..7 (others ignored); no device call.
    static void SetTexture(int stage, GRTexture* texture);
    static GRTexture* GetTexture(int stage);
    // Removes a freed texture from the bound slots and from every stack entry
    // below the current depth; null is ignored.
    static void ForgetTexture(GRTexture* texture);
    // Hands every dirty render state (in id order), then every dirty sampler
    // state (in stage * 10 + kind order), to the state cache; nothing is dirty after.
    static void Apply();
    // Marks everything dirty, then applies: all 36 + 80 values are handed over.
    static void ForceApply();
    // Every value back to its default (id 0's wanted value back to its applied
    // one), all dirty, no textures. The stack is untouched.
    static void Reset();
    // Saves the wanted states and textures at the current depth; the depth
    // stays 31 once full ("GPU state stack has run out of space").
    static void PushStates();
    // Restores the entry below (entry 0 when empty, with a message) through
    // the set rule; with restoreTextures the batch is flushed and the saved
    // textures are bound again.
    static void PopStates(bool restoreTextures);
    // Render state id of the entry the last push wrote; 0 with an empty stack
    // (with a message) or an id above 35.
    static uint32_t PeekPrevState(int id);
    // Appends the wanted values of ids 1..35 as 4-byte little-endian words;
    // returns 35.
    static int WriteStates(IBuffer* buffer);
    static int WriteStates(std::vector<uint8_t>* bytes);

    // Pending-change masks: the any-dirty word is the render mask with bit 0
    // also set when a sampler state is pending; zero exactly when nothing is.
    static uint64_t AnyDirty();
    static uint64_t RenderDirtyMask();
    static uint64_t SamplerDirtyMask(int word);  // word 0 (bits 0..63) or 1 (64..79)
    static int StackDepth();
    // The stack entry at index 0..31 (tests, the debugger); null out of range.
    static const GPUStateSnapshot* StackEntry(int index);
    // Default value of a render state / sampler kind (0 out of range).
    static uint32_t DefaultRenderState(int id);
    static uint32_t DefaultSamplerState(int kind);
};

// srcblend/srcblendalpha and destblend/destblendalpha from the mode:
// 1 add, 2 max, 3 subtract, anything else normal.
void GR_SetBlendMode(int mode);
// Render state 21 := the low byte of on.
void GR_SetLighting(int on);
// Mag and min filter of all 8 stages := 1 (on) or 0 (off).
void GR_SetTextureInterpolation(bool on);
// With a device: the device states reset, blending on, no texture at stage 0,
// interpolation from the display flags, the batch flushed, every state re-sent.
void GR_ResetStates();
// The stage into which the batcher binds its texture (0 after GR_ResetStates).
int GR_GetBaseTextureStage();
void GR_SetBaseTextureStage(int stage);
