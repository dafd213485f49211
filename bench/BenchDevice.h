// The headless device of the drawing benchmarks: a platform window of exactly
// the given size (the main window would be fitted to the offscreen driver's
// screen) with no vertical-blank waits and no pacing sleeps, so frames go as
// fast as they can. A missing device ends the program.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/Present.h"
#include "platform/Window.h"
#include "shell/GameOptions.h"
#include "world/MainLoop.h"

inline void Bench_OpenDevice(int width, int height) {
    std::string why;
    GR_DisplayFlags = 0;
    PlatformWindow* window = nullptr;
    if (PlatformWindow_VideoAvailable(&why)) window = PlatformWindow_Create(0, 0, width, height, 0, &why);
    if (window == nullptr || !GR_D3D_Init(window, width, height, 0)) {
        std::fprintf(stderr, "no GL device (set SDL_VIDEODRIVER=offscreen): %s\n", why.c_str());
        std::exit(1);
    }
    Run_Pacing().timingMethod = 0;
    GR_D3D_SetVSync(false);
}
