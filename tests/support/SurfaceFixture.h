// A clean drawing state for tests that draw into surfaces on the offscreen
// device, and the device put back after them.
#pragma once

#include <functional>
#include <vector>

#include "graphics/DrawState.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Views.h"
#include "script/Error.h"
#include "shell/GameOptions.h"
#include "support/GpuFixture.h"

namespace gpu_test {

// No targets or surfaces left from earlier tests, plain pixel states, no
// culling suspended and no GUI pass, identity transforms over the whole
// window. The room format stays as the loaded game set it.
inline void ResetDrawing() {
    GR_Texture_ResetTargetsForTest();
    GR_Surface_ResetForTest();
    PlainPixelStates();
    DrawState_Reset();
    DrawRoom_CullSuspended = 0;
    DrawRoom_InGUI = false;
    GR_ResetTransforms();
    GR_SetViewport(0, 0, kWindowW, kWindowH);
    GR_SetViewArea(0.0f, 0.0f, float(kWindowW), float(kWindowH), 0.0f);
}

// The clean drawing state without a game: the old room format, errors
// suppressed.
inline void ResetSurfaceDrawing() {
    g_GameDataFile.layerMode = false;
    ResetDrawing();
    Error_SetSuppressed(true);
}

// After a drawing test, once its surfaces are gone: every texture freed, no
// targets, default render and draw states, identity transforms.
inline void ReleaseDrawing() {
    Texture_Shutdown();
    GR_Texture_ResetTargetsForTest();
    RenderStateManager::Reset();
    GR_ResetStates();
    DrawState_Reset();
    GR_ResetTransforms();
}

// A test drawing into surfaces without a game: the clean state before it,
// the device put back after it.
class SurfaceDrawingTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        ResetSurfaceDrawing();
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        GR_Surface_ResetForTest();
        ReleaseDrawing();
    }
};

// Runs the draw into the surface cleared to the colour and reads it back.
inline std::vector<Rgba> DrawIntoSurface(int surface, uint32_t clear, const std::function<void()>& draw) {
    EXPECT_TRUE(GR_Surface_PushTarget(0, surface));
    GR_Clear(clear, 1.0f, GR_CLEAR_COLOUR);
    draw();
    VertexBuilder_Flush();
    EXPECT_TRUE(GR_Surface_PopTarget());
    return ReadTexture(Texture_GetNative(GR_Surface_GetTexture(surface)), 0, 0, GR_Surface_GetWidth(surface),
                       GR_Surface_GetHeight(surface));
}

}  // namespace gpu_test
