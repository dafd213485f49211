// A clean drawing state for tests that draw into surfaces on the offscreen
// device: no targets or surfaces left from earlier tests, plain pixel states,
// identity transforms over the whole window, the old room format, errors
// suppressed.
#pragma once

#include "graphics/DrawState.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/view/Views.h"
#include "script/Error.h"
#include "shell/GameOptions.h"
#include "support/GpuFixture.h"

namespace gpu_test {

inline void ResetSurfaceDrawing() {
    g_GameDataFile.layerMode = false;
    GR_Texture_ResetTargetsForTest();
    GR_Surface_ResetForTest();
    PlainPixelStates();
    DrawState_Reset();
    DrawRoom_CullSuspended = 0;
    DrawRoom_InGUI = false;
    GR_ResetTransforms();
    GR_SetViewport(0, 0, kWindowW, kWindowH);
    GR_SetViewArea(0.0f, 0.0f, float(kWindowW), float(kWindowH), 0.0f);
    Error_SetSuppressed(true);
}

}  // namespace gpu_test
