// The state a game load starts from in tests and the harness: frames run on
// the given fake clock, paced by sleeping on it; the frame loop is stopped,
// no room change or command is pending and no game is loaded.
#pragma once
#include "core/Timing.h"
#include "platform/Clock.h"
#include "shell/GameData.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"
#include "world/Run_Main.h"

inline void World_ResetForLoad(ManualClock* clock) {
    Clock_SetSource(clock);
    clock->SetStepPerRead(1);
    Timing_SetSleepMargin(0);
    Run_Pacing() = FramePacing{};
    Run_Pacing().timingMethod = 0;
    Run_SetRunning(false);
    Run_SetNewRoom(-1);
    Run_ResetCommands();
    GameData_Free();
    GameData_ClearLoadError();
}
