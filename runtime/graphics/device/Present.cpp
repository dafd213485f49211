#include "graphics/device/Present.h"

#include <algorithm>

#include "core/Console.h"
#include "core/Timing.h"
#include "graphics/Debug_OverlayDraw.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "platform/Gpu.h"
#include "platform/GpuDraw.h"
#include "script/Debug_Overlay.h"
#include "shell/Window.h"
#include "world/MainLoop.h"

namespace {
GR_FramePacing g_pacing;
GR_VBlankWaitHook g_vblankHook = nullptr;
GR_DisplayRateHook g_rateHook = nullptr;
GR_ClockHook g_clockHook = nullptr;
GR_PresentObserver g_presentObserver = nullptr;

int64_t Now() { return g_clockHook ? g_clockHook() : Timing_Time(); }
bool WaitForVBlank() { return g_vblankHook ? g_vblankHook() : GpuDraw_WaitForVBlank(); }
int DisplayRate(int* index) { return g_rateHook ? g_rateHook(index) : GpuDraw_DisplayRefreshRate(index); }

bool SleepTiming() { return Run_Pacing().timingMethod == 0; }

void SetVSyncUnreliable(bool on) {
    g_pacing.vsyncUnreliable = on;
    Run_Pacing().vsyncFallback = on;
}

// Sleeps until about the deadline: deferred work first, the rest precisely.
void PaceSleep(int64_t micros) {
    if (micros <= 0) return;
    if (g_clockHook) return;  // a test's clock: nothing to sleep on
    const int64_t left = Run_ReleasePooledObjects(micros);
    Timing_Sleep(left, true);
}

// Puts one vertical-blank wait into the ring; false when the waits have
// become erratic and the pacing fell back to sleeping.
bool RecordVBlankWait(int64_t sample, double refreshPeriod) {
    GR_FramePacing& p = g_pacing;
    // A wait counts as long only above 1.1 periods: compared as 10 x wait
    // against 11 x period so that exactly 1.1 periods never counts.
    auto isLong = [&](int64_t w) { return 10.0 * static_cast<double>(w) > 11.0 * refreshPeriod; };
    const int next = (p.writeIndex + 1) % GR_VSYNC_RING;
    if (next == p.readIndex) {
        if (isLong(p.waits[p.readIndex])) --p.longWaits;
        p.readIndex = (p.readIndex + 1) % GR_VSYNC_RING;
    }
    p.waits[p.writeIndex] = sample;
    p.writeIndex = next;
    if (isLong(sample)) ++p.longWaits;
    if (p.longWaits >= 10) {
        DebugConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
        SetVSyncUnreliable(true);
        GR_ClearVSyncStats();
        return false;
    }
    return true;
}

void TrackRefreshRate() {
    GR_FramePacing& p = g_pacing;
    int monitor = -1;
    const int f = DisplayRate(&monitor);
    if (monitor != p.monitor) {
        p.monitor = monitor;
        SetVSyncUnreliable(false);
        GR_ClearVSyncStats();
    }
    if (f > 0) {
        const float rate = static_cast<float>(f);
        const float hi = std::max(rate, p.refreshRate), lo = std::min(rate, p.refreshRate);
        if (!(lo > 0.0f) || hi / lo > 1.01f) p.refreshRate = rate;
    }
    // The platform reports no compositor rate (0); one that is known and not
    // the larger would win.
    if (p.compositorRate > 0.0f && !(p.compositorRate > p.refreshRate)) p.refreshRate = p.compositorRate;
    Run_Pacing().refreshRate = p.refreshRate;
}
}  // namespace

GR_FramePacing& GR_GetFramePacing() { return g_pacing; }

void GR_ClearVSyncStats() {
    std::fill(std::begin(g_pacing.waits), std::end(g_pacing.waits), 0);
    g_pacing.writeIndex = g_pacing.readIndex = 0;
    g_pacing.longWaits = 0;
}

void GR_SetVBlankWaitHook(GR_VBlankWaitHook hook) { g_vblankHook = hook; }
void GR_SetDisplayRateHook(GR_DisplayRateHook hook) { g_rateHook = hook; }
void GR_SetPacingClockHook(GR_ClockHook hook) { g_clockHook = hook; }
void GR_SetPresentObserver(GR_PresentObserver observer) { g_presentObserver = observer; }

void GR_ResetFramePacing() {
    g_pacing = GR_FramePacing{};
    Run_Pacing().vsyncFallback = false;
}

void GR_SetFirstPresent() { g_pacing.firstPresent = true; }

// ---- frame bracket ----

bool Start_Frame() {
    Draw_CountFrame();
    if (!GR_D3D_IsReady()) return false;
    GR_D3D_BeginScene();
    return true;
}

bool End_Frame(bool present) {
    if (present) Draw_CountPresent();
    if (!GR_D3D_IsReady()) return false;
    GR_D3D_EndScene();
    if (present) {
        const int64_t start = Now();
        GR_D3D_Present();
        g_pacing.presentTime = Now() - start - g_pacing.lastVBlankWait;
    } else {
        GR_D3D_WaitForVSync();
        g_pacing.presentTime = 0;
    }
    return true;
}

void GR_D3D_BeginScene() {
    if (g_pacing.frameOpen || !GR_D3D_IsReady()) return;
    GR_MainTargetCheckWindow();
    GR_RefreshBoundTextures();
    GR_SetRenderTarget(0, GR_GetMainRenderTarget());
    g_pacing.frameOpen = 1;
    DebugOverlay_StartFrameTiming();
}

void GR_D3D_EndScene() {
    if (!g_pacing.frameOpen) return;
    DebugOverlay_Draw();
    if (GR_D3D_IsReady()) {
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
    }
    g_pacing.frameOpen = 0;
}

// ---- pacing ----

bool GR_D3D_WaitForVSync() {
    GR_FramePacing& p = g_pacing;
    const int64_t previous = p.lastWake;
    const int64_t now = Now();
    if (p.lastWake == -1) p.lastWake = now;
    const int rate = std::max(1, p.targetFrameRate);
    const double frame = 1000000.0 / rate;
    const double refresh = 1000000.0 / (p.refreshRate > 0.0f ? p.refreshRate : 60.0f);
    const int64_t T = static_cast<int64_t>(frame);
    const int64_t R = static_cast<int64_t>(refresh);
    bool result;
    if (GR_GetDisplayResetRequest() == 1) {
        result = false;
    } else if (p.vsyncsPerFrame <= 0) {
        result = true;
    } else if (now - p.lastWake - p.carriedError >= T) {
        ++p.framesPaced;
        result = true;
    } else {
        const int64_t wait = std::clamp<int64_t>(T - 1500 - (now - p.lastWake) + p.carriedError, 0, 1000000);
        PaceSleep(wait);
        const int64_t start = Now();
        if (!WaitForVBlank()) {
            // No vertical-blank wait on this output: pace by sleeping from now on.
            DebugConsole->Output(
                "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
            SetVSyncUnreliable(true);
            ++p.framesPaced;
            GR_ClearVSyncStats();
        } else {
            RecordVBlankWait(Now() - start, refresh);
            ++p.framesPaced;
        }
        result = false;
    }
    p.lastWake = Now();
    p.previousWake = previous;
    if (previous != -1)
        p.carriedError = std::clamp<int64_t>(previous + p.carriedError + T - p.lastWake, -R, R);
    return result;
}

bool GR_D3D_Present() {
    GR_FramePacing& p = g_pacing;
    if (p.firstPresent) {
        p.firstPresent = false;
        if (Window_Get()) Window_BringToFront();
    }
    GR_D3D_BlitToBackBuffer();
    p.lastVBlankWait = 0;
    if (GR_GetDisplayResetRequest() != 1) {
        int interval;
        if (SleepTiming() || p.vsyncUnreliable) {
            interval = GR_D3D_GetVSync() ? 1 : 0;
        } else {
            const int64_t start = Now();
            const bool noWait = GR_D3D_WaitForVSync();
            p.lastVBlankWait = Now() - start;
            interval = !noWait ? 1 : (p.vsyncsPerFrame > 0 ? 1 : 0);
        }
        if (interval != p.lastSwapInterval) {
            Gpu_SetSwapInterval(interval);
            p.lastSwapInterval = interval;
        }
        if (g_presentObserver) {
            VertexBuilder_Flush();
            g_presentObserver();
        }
        Gpu_Swap();
        ++p.presents;
    }
    // GL reports no lost device at the swap; a lost context shows at the next call.
    TrackRefreshRate();
    return true;
}

void GR_D3D_BlitToBackBuffer() {
    GRTexture* main = GR_GetMainRenderTarget();
    if (!main || !GR_D3D_IsReady()) return;
    // The window's back buffer, as large as the window is now: a swap chain's
    // buffers are presented stretched over the client area, which is what
    // the default framebuffer is.
    int bw = 0, bh = 0;
    Gpu_DrawableSize(&bw, &bh);
    if (bw <= 0 || bh <= 0) GR_GetSwapChainSize(&bw, &bh);
    // The part of the target the frame was drawn in: the back buffer's
    // drawing size (GR_GetBackbufferSize), which GR_SizeBackbufferToRoom
    // makes smaller than the window for a room whose ports are. That part is
    // what is shown, over the whole window: nothing of the target beyond it
    // (pixels of earlier frames) is.
    int dw = 0, dh = 0;
    GR_GetBackbufferSize(&dw, &dh);
    dw = std::clamp(dw, 1, std::max(main->width, 1));
    dh = std::clamp(dh, 1, std::max(main->height, 1));
    const bool whole = dw == main->width && dh == main->height;
    // A main render target drawn in the back buffer is there already: the
    // copy would be of the picture onto itself. One that is not the window's
    // picture as a whole (the window or the drawing size changed during the
    // frame) goes back to its texture and is copied from there.
    if (GR_MainTargetOnWindow()) {
        if (whole && main->width == bw && main->height == bh) {
            VertexBuilder_Flush();
            GR_D3D_SetRenderState(eRenderState_AlphaBlendEnable, 1);
            return;
        }
        VertexBuilder_Flush();
        GR_MainTargetNeedsTexture();
    }
    // A single-sampled target of the back buffer's size drawn whole is copied
    // pixel for pixel by the GL's own blit, which costs a fraction of a shaded
    // quad on software rasterisers; the result and the states afterwards are
    // the same. From then on the target is drawn in the back buffer when it
    // may be.
    const GpuTarget* view = GR_Texture_GetGpuTarget(main);
    if (view && whole && !(GR_Texture_DeviceState(main) & GR_TEXSTATE_MSAA) && view->width == bw &&
        view->height == bh) {
        VertexBuilder_Flush();
        Gpu_CopyToDefault(view, bw, bh);
        GR_MainTargetToWindow();
        GR_D3D_SetRenderState(eRenderState_AlphaBlendEnable, 1);
        return;
    }
    const bool pushed = GR_PushRenderTargets();
    for (int i = 0; i < GR_RENDER_TARGET_SLOTS; ++i) GR_SetRenderTarget(i, nullptr);
    GR_SavedMatrices matrices;
    matrices.SaveAndSetIdentity();
    GR_D3D_SetRenderState(eRenderState_AlphaBlendEnable, 0);
    GR_D3D_SaveStates();
    GR_D3D_SetRenderState(eRenderState_ColorWriteEnable, 15);
    GR_D3D_SetRenderState(eRenderState_AlphaTestEnable, 0);
    GR_D3D_SetRenderState(eRenderState_CullMode, 0);  // no culling
    GR_D3D_SetRenderState(eRenderState_ZEnable, 0);
    GR_D3D_SetViewport(0, 0, bw, bh);
    struct V {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    // The drawn part of the target, (0, 0) to (u1, v1), over the whole back
    // buffer. The window system shows the back buffer bottom-up, so the copy
    // takes the target's top row (v = 0) to clip y = -1.
    const float u1 = static_cast<float>(dw) / static_cast<float>(std::max(main->width, 1));
    const float v1 = static_cast<float>(dh) / static_cast<float>(std::max(main->height, 1));
    if (auto* q = static_cast<V*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, main, 24, 4))) {
        q[0] = {0, 0, 0xFFFFFFFFu, -1, -1, 0};
        q[1] = {0, v1, 0xFFFFFFFFu, -1, 1, 0};
        q[2] = {u1, 0, 0xFFFFFFFFu, 1, -1, 0};
        q[3] = {u1, v1, 0xFFFFFFFFu, 1, 1, 0};
    }
    VertexBuilder_Flush();
    matrices.Restore();
    GR_D3D_RestoreStates();
    GR_D3D_SetRenderState(eRenderState_AlphaBlendEnable, 1);
    GR_D3D_SetViewport(0, 0, bw, bh);
    if (pushed) GR_PopRenderTargets();
}
