// The render-state manager: the set rule and its dirty masks, what Apply hands
// to the state cache (only changed states, in id order), Reset and its id-0
// rule, the sampler ranges, the 32-entry GPU state stack with its messages,
// textures forgotten from the stack, the blend modes, and the reset with a
// device (which issues no GL call for states that did not change).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "data/Buffer.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/VertexBuilder.h"
#include "platform/Gpu.h"
#include "shell/GameOptions.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "support/Values.h"

namespace RenderStateManager_test {

namespace {

using RSM = RenderStateManager;

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Distinct stand-in texture addresses: the manager only stores and compares them.
// A 1 x 1 white texture record, one per n.
GRTexture* FakeTexture(int n) {
    static GRTexture* made[8] = {};
    if (!made[n]) {
        made[n] = GR_Texture_Create(1, 1, 0, 0, eSurface_RGBA8);
        std::memset(made[n]->pixels, 0xFF, 4);
    }
    return made[n];
}

class RenderStates : public ::testing::Test {
protected:
    void SetUp() override {
        savedConsole = DebugConsole;
        DebugConsole = &console;
        Clean();
        console.text.clear();
    }
    void TearDown() override {
        Clean();
        g_GameDataFile.layerMode = false;
        DebugConsole = savedConsole;
    }
    // Empty stack, defaults applied, nothing pending.
    static void Clean() {
        while (RSM::StackDepth() > 0) RSM::PopStates(false);
        RSM::Reset();
        RSM::Apply();
        for (int stage = 0; stage < SAMPLER_STAGE_COUNT; ++stage) GR_SetTexture(stage, nullptr);
    }

    CaptureConsole console;
    tagIConsole* savedConsole = nullptr;
};

TEST_F(RenderStates, ChangingAStateAndBackBeforeAFlushLeavesNothingPending) {
    ASSERT_EQ(RSM::AnyDirty(), 0u);
    RSM::SetRenderState(eRenderState_SrcBlend, eBlend_One);
    EXPECT_EQ(RSM::AnyDirty(), uint64_t{1} << eRenderState_SrcBlend);
    RSM::SetRenderState(eRenderState_SrcBlend, eBlend_Zero);  // another value: still pending
    EXPECT_EQ(RSM::AnyDirty(), uint64_t{1} << eRenderState_SrcBlend);
    RSM::SetRenderState(eRenderState_SrcBlend, eBlend_SrcAlpha);  // the applied value again
    EXPECT_EQ(RSM::AnyDirty(), 0u);
    EXPECT_EQ(RSM::RenderDirtyMask(), 0u);

    RSM::SetSamplerState(3, eSamplerState_AddressU, 0);
    EXPECT_EQ(RSM::SamplerDirtyMask(0), uint64_t{1} << 32);
    EXPECT_EQ(RSM::AnyDirty(), 1u);  // bit 0 stands for any sampler
    RSM::SetSamplerState(3, eSamplerState_AddressU, 1);
    EXPECT_EQ(RSM::SamplerDirtyMask(0), 0u);
    EXPECT_EQ(RSM::AnyDirty(), 0u);

    // A flush now hands nothing to the state cache: a value put into the
    // block behind the manager's back survives it.
    GR_D3D_SetRenderState(eRenderState_SrcBlend, eBlend_DestColour);
    VertexBuilder_Flush();
    EXPECT_EQ(GR_D3D_GetStateBlock().srcBlend, uint32_t{eBlend_DestColour});
}

TEST_F(RenderStates, ApplyHandsOnlyChangedStatesInIdOrder) {
    GR_D3D_SetRenderState(eRenderState_FogColor, 0x123456);  // behind the manager's back
    RSM::SetRenderState(eRenderState_DestBlend, eBlend_InvSrcColour);
    RSM::SetSamplerState(7, eSamplerState_MaxMip, FloatBits(4.0f));
    EXPECT_EQ(RSM::SamplerDirtyMask(1), uint64_t{1} << (7 * 10 + 6 - 64));
    RSM::Apply();
    const GR_StateBlock& b = GR_D3D_GetStateBlock();
    EXPECT_EQ(b.destBlend, uint32_t{eBlend_InvSrcColour});
    EXPECT_EQ(b.maxMip[7], 4.0f);
    EXPECT_EQ(b.fogColour, 0x123456u);  // not changed, so not re-sent
    EXPECT_EQ(RSM::AnyDirty(), 0u);
    EXPECT_EQ(RSM::GetAppliedSamplerState(7, eSamplerState_MaxMip), FloatBits(4.0f));

    // In the older file format the depth test also switches depth writes, so
    // depth write (id 4) must reach the cache after depth test (id 1).
    g_GameDataFile.layerMode = false;
    RSM::SetRenderState(eRenderState_ZWriteEnable, 0);
    RSM::SetRenderState(eRenderState_ZEnable, 1);
    RSM::Apply();
    EXPECT_EQ(b.depthEnable, 1);
    EXPECT_EQ(b.depthWrite, 0);

    // ForceApply re-sends everything, the untouched fog colour included.
    RSM::ForceApply();
    EXPECT_EQ(b.fogColour, 0u);
    EXPECT_EQ(b.depthWrite, 0);
    EXPECT_EQ(RSM::AnyDirty(), 0u);
}

TEST_F(RenderStates, SamplerStatesOutsideTheStagesAndKindsAreIgnored) {
    const int bad[][2] = {{8, 0}, {-1, 0}, {0, 10}, {0, -1}, {100, 3}};
    for (const auto& sk : bad) {
        RSM::SetSamplerState(sk[0], sk[1], 7);
        EXPECT_EQ(RSM::GetSamplerState(sk[0], sk[1]), 0u) << sk[0] << "," << sk[1];
        EXPECT_EQ(RSM::GetAppliedSamplerState(sk[0], sk[1]), 0u);
    }
    EXPECT_EQ(RSM::AnyDirty(), 0u);
    EXPECT_EQ(RSM::GetRenderState(36), 0u);
    EXPECT_EQ(RSM::GetRenderState(-1), 0u);
    // The last slot (stage 7, kind 9) is bit 79.
    RSM::SetSamplerState(7, eSamplerState_MipEnable, 0);
    EXPECT_EQ(RSM::SamplerDirtyMask(1), uint64_t{1} << 15);
    EXPECT_EQ(RSM::GetSamplerState(7, eSamplerState_MipEnable), 0u);
}

TEST_F(RenderStates, ResetRestoresDefaultsButKeepsIdZeroAndTheStack) {
    RSM::SetRenderState(0, 7);
    RSM::Apply();                // id 0 applied as 7
    RSM::SetRenderState(0, 9);   // and wanted as 9
    RSM::SetRenderState(eRenderState_CullMode, 2);
    RSM::SetSamplerState(4, eSamplerState_MagFilter, 0);
    RSM::SetTexture(2, FakeTexture(1));
    RSM::PushStates();
    RSM::Reset();
    EXPECT_EQ(RSM::GetRenderState(0), 7u);
    EXPECT_EQ(RSM::GetAppliedRenderState(0), 7u);
    EXPECT_EQ(RSM::GetRenderState(eRenderState_CullMode), 0u);
    EXPECT_EQ(RSM::GetRenderState(eRenderState_FogEnd), FloatBits(1.0f));
    EXPECT_EQ(RSM::GetRenderState(eRenderState_StencilMask), 0xFFFFFFFFu);
    EXPECT_EQ(RSM::GetSamplerState(4, eSamplerState_MagFilter), 1u);
    EXPECT_EQ(RSM::GetSamplerState(5, eSamplerState_MaxMip), FloatBits(16.0f));
    EXPECT_EQ(RSM::GetTexture(2), nullptr);
    EXPECT_EQ(RSM::StackDepth(), 1);
    // Everything is pending again.
    EXPECT_EQ(RSM::RenderDirtyMask(), (uint64_t{1} << 36) - 1);
    EXPECT_EQ(RSM::SamplerDirtyMask(0), ~uint64_t{0});
    EXPECT_EQ(RSM::SamplerDirtyMask(1), (uint64_t{1} << 16) - 1);
    EXPECT_EQ(RSM::AnyDirty(), (uint64_t{1} << 36) - 1);
    RSM::SetRenderState(0, 0);
    RSM::Apply();
}

TEST_F(RenderStates, TheThirtySecondPushReportsAFullStackAndKeepsDepth31) {
    for (int k = 1; k <= 32; ++k) {
        RSM::SetRenderState(eRenderState_AlphaRef, static_cast<uint32_t>(k));
        RSM::PushStates();
        if (k < 32) {
            ASSERT_EQ(console.text, "") << "push " << k;
        }
    }
    EXPECT_EQ(console.text, "GPU state stack has run out of space\n");
    EXPECT_EQ(RSM::StackDepth(), 31);
    // The 32nd snapshot went into entry 31, which no pop reads: the next pop
    // restores the snapshot of the 31st push.
    EXPECT_EQ(RSM::StackEntry(31)->renderStates[eRenderState_AlphaRef], 32u);
    RSM::SetRenderState(eRenderState_AlphaRef, 99);
    RSM::PopStates(false);
    EXPECT_EQ(RSM::StackDepth(), 30);
    EXPECT_EQ(RSM::GetRenderState(eRenderState_AlphaRef), 31u);
}

TEST_F(RenderStates, PopRestoresThroughTheSetRuleAndStopsAtTheBottom) {
    RSM::SetRenderState(eRenderState_CullMode, 1);
    RSM::SetSamplerState(2, eSamplerState_AddressV, 0);
    RSM::Apply();
    RSM::PushStates();
    RSM::SetRenderState(eRenderState_CullMode, 2);
    RSM::SetSamplerState(2, eSamplerState_AddressV, 1);
    RSM::PopStates(false);
    EXPECT_EQ(RSM::GetRenderState(eRenderState_CullMode), 1u);
    EXPECT_EQ(RSM::GetSamplerState(2, eSamplerState_AddressV), 0u);
    // Back at the applied values: nothing left to send.
    EXPECT_EQ(RSM::AnyDirty(), 0u);
    EXPECT_EQ(console.text, "");

    // Below the bottom: the message, depth 0, entry 0 restored again.
    RSM::SetRenderState(eRenderState_CullMode, 2);
    RSM::PopStates(false);
    EXPECT_EQ(console.text, "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(RSM::StackDepth(), 0);
    EXPECT_EQ(RSM::GetRenderState(eRenderState_CullMode), 1u);
}

TEST_F(RenderStates, PeekPrevStateReadsTheLatestPushNotTheWantedValue) {
    EXPECT_EQ(RSM::PeekPrevState(eRenderState_SrcBlend), 0u);
    EXPECT_EQ(console.text, "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
    console.text.clear();

    RSM::SetRenderState(eRenderState_SrcBlend, eBlend_One);
    RSM::PushStates();
    RSM::SetRenderState(eRenderState_SrcBlend, eBlend_DestAlpha);
    RSM::PushStates();
    RSM::SetRenderState(eRenderState_SrcBlend, eBlend_Zero);
    EXPECT_EQ(RSM::PeekPrevState(eRenderState_SrcBlend), uint32_t{eBlend_DestAlpha});
    EXPECT_EQ(RSM::PeekPrevState(36), 0u);
    RSM::PopStates(false);
    EXPECT_EQ(RSM::PeekPrevState(eRenderState_SrcBlend), uint32_t{eBlend_One});
    EXPECT_EQ(console.text, "");
}

TEST_F(RenderStates, AForgottenTextureIsClearedFromTheStackSoAPopBindsNothing) {
    GRTexture* a = FakeTexture(1);
    GRTexture* b = FakeTexture(2);
    GR_SetTexture(0, a);
    GR_SetTexture(1, b);
    RSM::PushStates();
    RSM::PushStates();
    RSM::ForgetTexture(nullptr);
    EXPECT_EQ(RSM::StackEntry(0)->textures[0], a);
    RSM::ForgetTexture(a);
    EXPECT_EQ(RSM::GetTexture(0), nullptr);
    EXPECT_EQ(RSM::GetTexture(1), b);
    EXPECT_EQ(RSM::StackEntry(0)->textures[0], nullptr);
    EXPECT_EQ(RSM::StackEntry(1)->textures[0], nullptr);
    EXPECT_EQ(RSM::StackEntry(1)->textures[1], b);

    GR_SetTexture(0, b);
    GR_SetTexture(1, nullptr);
    RSM::PopStates(true);
    EXPECT_EQ(RSM::GetTexture(0), nullptr);
    EXPECT_EQ(RSM::GetTexture(1), b);
    // Without a device the binds stop at the render-state manager.
    EXPECT_FALSE(GR_D3D_IsTextureBound(0));
    EXPECT_FALSE(GR_D3D_IsTextureBound(1));
    // Without the restore flag the bound textures stay as they are.
    RSM::PopStates(false);
    EXPECT_EQ(RSM::GetTexture(1), b);
}

TEST_F(RenderStates, BlendModesSetColourAndAlphaFactorsAlike) {
    struct Case {
        int mode;
        uint32_t src, dest;
    };
    const Case cases[] = {
        {1, eBlend_SrcAlpha, eBlend_One},          {2, eBlend_SrcAlpha, eBlend_InvSrcColour},
        {3, eBlend_Zero, eBlend_InvSrcColour},     {0, eBlend_SrcAlpha, eBlend_InvSrcAlpha},
        {3, eBlend_Zero, eBlend_InvSrcColour},     {7, eBlend_SrcAlpha, eBlend_InvSrcAlpha},
        {-1, eBlend_SrcAlpha, eBlend_InvSrcAlpha},
    };
    for (const Case& c : cases) {
        GR_SetBlendMode(c.mode);
        EXPECT_EQ(RSM::GetRenderState(eRenderState_SrcBlend), c.src) << c.mode;
        EXPECT_EQ(RSM::GetRenderState(eRenderState_SrcBlendAlpha), c.src) << c.mode;
        EXPECT_EQ(RSM::GetRenderState(eRenderState_DestBlend), c.dest) << c.mode;
        EXPECT_EQ(RSM::GetRenderState(eRenderState_DestBlendAlpha), c.dest) << c.mode;
    }
    // Normal is the default: nothing pending after the last one.
    EXPECT_EQ(RSM::AnyDirty(), 0u);
}

TEST_F(RenderStates, LightingTakesTheLowByteAndInterpolationAllStages) {
    GR_SetLighting(0x100);
    EXPECT_EQ(RSM::GetRenderState(eRenderState_Lighting), 0u);
    GR_SetLighting(0x301);
    EXPECT_EQ(RSM::GetRenderState(eRenderState_Lighting), 1u);

    GR_SetTextureInterpolation(false);
    for (int stage = 0; stage < SAMPLER_STAGE_COUNT; ++stage) {
        EXPECT_EQ(RSM::GetSamplerState(stage, eSamplerState_MagFilter), 0u) << stage;
        EXPECT_EQ(RSM::GetSamplerState(stage, eSamplerState_MinFilter), 0u) << stage;
        EXPECT_EQ(RSM::GetSamplerState(stage, eSamplerState_MipFilter), 1u) << stage;
    }
    GR_SetTextureInterpolation(true);
    EXPECT_EQ(RSM::SamplerDirtyMask(0) | RSM::SamplerDirtyMask(1), 0u);
}

TEST_F(RenderStates, WriteStatesGivesIdsOneTo35AsLittleEndianWords) {
    RSM::SetRenderState(eRenderState_FogColor, 0xA1B2C3);
    RSM::SetRenderState(eRenderState_DestBlendAlpha, eBlend_InvDestColour);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(RSM::WriteStates(&bytes), 35);
    ASSERT_EQ(bytes.size(), 35u * 4);
    auto word = [&bytes](int id) {
        const size_t at = static_cast<size_t>(id - 1) * 4;
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(word(1), 0u);
    EXPECT_EQ(word(eRenderState_FillMode), 3u);
    EXPECT_EQ(word(eRenderState_FogColor), 0xA1B2C3u);
    EXPECT_EQ(word(eRenderState_FogEnd), FloatBits(1.0f));
    EXPECT_EQ(word(eRenderState_StencilWriteMask), 0xFFFFFFFFu);
    EXPECT_EQ(word(35), uint32_t{eBlend_InvDestColour});

    IBuffer buffer;
    ASSERT_EQ(RSM::WriteStates(&buffer), 35);
    ASSERT_EQ(buffer.UsedSize(), 35 * 4);
    EXPECT_EQ(std::memcmp(buffer.Data(), bytes.data(), bytes.size()), 0);
}

// ---- with a device ----

class RenderStatesOnDevice : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        while (RSM::StackDepth() > 0) RSM::PopStates(false);
    }
    void TearDown() override {
        RSM::Reset();
        GR_ResetStates();
    }
};

TEST_F(RenderStatesOnDevice, ResetStatesLeavesNothingPendingWithBlendingOnAndNoTexture) {
    RSM::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    RSM::SetRenderState(eRenderState_FillMode, 2);
    GR_SetTexture(0, FakeTexture(3));
    GR_SetBaseTextureStage(4);
    GR_SetTextureInterpolation(!GR_GetDisplayInterpolation());
    GR_ResetStates();
    EXPECT_EQ(RSM::AnyDirty(), 0u);
    EXPECT_EQ(GR_GetBaseTextureStage(), 0);
    EXPECT_EQ(RSM::GetTexture(0), nullptr);
    EXPECT_FALSE(GR_D3D_IsTextureBound(0));
    const GR_StateBlock& b = GR_D3D_GetStateBlock();
    EXPECT_EQ(b.blendEnable, 1);
    EXPECT_EQ(b.fillMode, 2u);  // the manager's value re-sent over the device reset's solid fill
    EXPECT_EQ(b.magFilter[5], GR_GetDisplayInterpolation() ? 1u : 0u);
    // The re-send reached the cache: lighting follows the manager (off), not
    // the device reset (on).
    EXPECT_FALSE(GR_D3D_GetLightingMirror());
}

TEST_F(RenderStatesOnDevice, StatesThatEndUnchangedCostNoGlCallAtTheNextDraw) {
    GR_D3D_FlushStates(true);
    GR_D3D_FlushStates(false);
    // Set and set back, and states the device does not use.
    RSM::SetRenderState(eRenderState_SrcBlend, eBlend_One);
    RSM::SetRenderState(eRenderState_SrcBlend, RSM::GetAppliedRenderState(eRenderState_SrcBlend));
    RSM::SetRenderState(eRenderState_AlphaFunc, 2);
    RSM::SetRenderState(eRenderState_SeparateAlphaBlendEnable, 1);
    RSM::SetRenderState(eRenderState_Reserved3, 77);
    RSM::SetSamplerState(1, eSamplerState_MipEnable, 0);
    const uint64_t before = Gpu_CallCount();
    VertexBuilder_Flush();
    GR_D3D_FlushStates(false);
    EXPECT_EQ(Gpu_CallCount(), before);

    // A real change costs calls.
    RSM::SetRenderState(eRenderState_SrcBlend, eBlend_One);
    VertexBuilder_Flush();
    GR_D3D_FlushStates(false);
    EXPECT_GT(Gpu_CallCount(), before);
}

}  // namespace

}  // namespace RenderStateManager_test
