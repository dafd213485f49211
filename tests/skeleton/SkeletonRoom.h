// The fixture of the skeleton tests that load a game, start its room and read
// its draw back from the window: the drawing state made plain for a window of
// kWindowW x kWindowH, the game, DS and skeleton builtins registered, calls of
// them with an instance as self, and one frame of the room draw.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/Convert.h"
#include "core/ErrorReport.h"
#include "core/Timing.h"
#include "data/DsShared.h"
#include "data/Function_DS.h"
#include "functions/Function/Function_Game.h"
#include "functions/Function/Function_Skeleton.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/AppSurface.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"
#include "support/WorldGame.h"
#include "world/Instance.h"

namespace skeleton_test {

class SkeletonRoomTest : public WorldGameTest {
protected:
    // Once the game is loaded and its room started: the game's clock at 30
    // frames a second, the window's drawing state plain, the builtins
    // registered and their errors suppressed.
    static void PrepareRoomDraw() {
        g_GameSpeedClock.SetFPS(30);
        GR_Texture_ResetTargetsForTest();
        GR_Surface_ResetForTest();
        AppSurface_Reset();
        AppSurface_SetSize(gpu_test::kWindowW, gpu_test::kWindowH);
        GR_ResizeBackbuffer(gpu_test::kWindowW, gpu_test::kWindowH);
        gpu_test::PlainPixelStates();
        RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
        DrawState_Reset();
        GR_ResetTransforms();
        Skeleton_ResetDrawState();
        Function_FreeAll();
        InitGameFunctions();
        InitDSFunctions();
        InitSkeletonFunctions();
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        DS_FreeAll();
        Function_FreeAll();
        Draw_SetSkeletonBlendModes(false);
        while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
        AppSurface_Reset();
        GR_Surface_ResetForTest();
        WorldGameTest::TearDown();
        gpu_test::ReleaseDrawing();
    }
    // Calls the builtin with self (and other) as the given instance.
    static RValue CallAs(CInstance* self, const char* name, std::vector<RValue> args = {}) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        std::vector<RValue*> pointers;
        for (RValue& a : args) pointers.push_back(&a);
        RValue result;
        if (id >= 0)
            Function_CallBuiltin(self, self, &result, int(args.size()), id, pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    static double Num(CInstance* self, const char* name, std::vector<RValue> args = {}) {
        RValue v = CallAs(self, name, std::move(args));
        return RValue_ToReal(&v);
    }
    static std::string Text(CInstance* self, const char* name, std::vector<RValue> args = {}) {
        RValue v = CallAs(self, name, std::move(args));
        return v.AsString();
    }
    static RValue S(const char* text) {
        RValue v;
        RValue_InitString(&v, text);
        return v;
    }
    static RValue N(double d) { return RValue(d); }
    // One frame of the room draw, read back from the window's back buffer.
    static std::vector<gpu_test::Rgba> DrawFrame() {
        GR_D3D_BeginScene();
        GR_SetViewport(0, 0, gpu_test::kWindowW, gpu_test::kWindowH);
        GR_Clear(0xFF000000u, 1.0f, GR_CLEAR_COLOUR);
        VertexBuilder_Flush();
        DrawRoom();
        VertexBuilder_Flush();
        std::vector<gpu_test::Rgba> pixels =
            gpu_test::ReadTexture(GR_GetMainRenderTarget(), 0, 0, gpu_test::kWindowW, gpu_test::kWindowH);
        GR_D3D_EndScene();
        return pixels;
    }
};

}  // namespace skeleton_test
