#include "world/MainLoop.h"

#include "core/Console.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace {
int g_starts = 0, g_iterations = 0, g_ends = 0;  // main thread only
}  // namespace

void Run_Start() {
    ++g_starts;
    if (!Run_IsRunning()) Run_SetRunning(true);
    // No room data is loaded yet: the first room is only announced.
    NormalConsole->Output("Entering main loop.\n");
}

void MainLoop_Iterate() {
    ++g_iterations;
    // Without rooms there is nothing to step: the game ends after this frame.
    Run_SetRunning(false);
}

void EndGame() {
    ++g_ends;
    Room_SetCurrentName(nullptr);
}

int MainLoop_StartCount() { return g_starts; }
int MainLoop_IterateCount() { return g_iterations; }
int MainLoop_EndGameCount() { return g_ends; }
