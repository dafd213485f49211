// Stand-in until the frame loop is built: only its game-running flag.
#include "world/Run_Main.h"

namespace {
bool g_running = false;  // main thread only
}  // namespace

void Run_SetRunning(bool running) { g_running = running; }
bool Run_IsRunning() { return g_running; }
