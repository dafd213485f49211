// The frame bracket, frame pacing and present: each main-loop iteration opens a
// frame, draws into the main render target and closes it; the close copies the
// main render target to the window with one full-screen quad and presents,
// pacing the frame by sleeping (and by vertical-blank waits where the platform
// has them). The timing method (sleep-only pacing) is the main loop's
// (Run_Pacing().timingMethod == 0); the vsync-unreliable flag and the refresh
// rate found here are mirrored into the main loop's pacing record. Main
// thread only.
#pragma once
#include <cstdint>

// False without a device; else opens the frame (GR_D3D_BeginScene).
bool Start_Frame();
// False without a device; else closes the frame and presents (present) or
// only paces it.
bool End_Frame(bool present);
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
// Shows the frame; true.
bool GR_D3D_Present();
// Paces the frame; true when no vertical blank was waited for here.
bool GR_D3D_WaitForVSync();
// Copies the main render target to the back buffer.
void GR_D3D_BlitToBackBuffer();

constexpr int GR_VSYNC_RING = 60;

struct GR_FramePacing {
    float refreshRate = 60.0f;        // Hz
    float compositorRate = 0.0f;      // Hz, 0: the platform reports none
    int targetFrameRate = 60;         // set by the main loop
    int vsyncsPerFrame = 0;           // 0: no vertical-blank wait
    bool vsyncUnreliable = false;
    int64_t lastWake = -1;            // µs
    int64_t previousWake = -1;        // µs
    int64_t carriedError = 0;         // µs
    int64_t waits[GR_VSYNC_RING] = {};
    int writeIndex = 0;
    int readIndex = 0;
    int longWaits = 0;                // samples above 1.1 refresh periods
    int64_t lastVBlankWait = 0;       // µs
    int64_t presentTime = 0;          // µs spent in End_Frame's present
    uint64_t framesPaced = 0;
    int monitor = -1;                 // display index last seen
    bool firstPresent = true;         // the next present shows the window
    int frameOpen = 0;
    int lastSwapInterval = -1;        // interval of the last present
    uint64_t presents = 0;            // presents made
};
GR_FramePacing& GR_GetFramePacing();
// Clears the vertical-blank wait statistics.
void GR_ClearVSyncStats();

// The platform's vertical-blank wait: returns false when unavailable (this
// platform has none); tests install a fake that returns true after "waiting".
using GR_VBlankWaitHook = bool (*)();
void GR_SetVBlankWaitHook(GR_VBlankWaitHook hook);  // null: the platform's
// The display's refresh rate source (Hz, 0 unknown) and display index; tests
// install fakes. Null restores the platform's.
using GR_DisplayRateHook = int (*)(int* displayIndex);
void GR_SetDisplayRateHook(GR_DisplayRateHook hook);
// The microsecond clock the pacing reads; null restores the real clock.
using GR_ClockHook = int64_t (*)();
void GR_SetPacingClockHook(GR_ClockHook hook);
// Called by each present with the window's back buffer holding the picture
// about to be shown (after the copy of the main render target, before the
// swap), bound for reading; tests read what the window shows there. Null:
// none.
using GR_PresentObserver = void (*)();
void GR_SetPresentObserver(GR_PresentObserver observer);
// Resets the pacing record to its start state (tests, restart).
void GR_ResetFramePacing();
// Called when the window is destroyed for a restart: the next present shows it.
void GR_SetFirstPresent();
