// The state a game load starts from in tests and the harness, and the
// teardown after a game.
#pragma once
#include "core/GC.h"
#include "core/Timing.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Clock.h"
#include "shell/GameData.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"
#include "world/Run_Main.h"
#include "world/Object_Main.h"
#include "world/Timeline.h"

// Frames run on the given fake clock, paced by sleeping on it: each frame
// moves it by the frame's period (1000000 / the room speed, in whole
// microseconds) and nothing else does (its reads do not move it; other
// threads wait on the real clock). The frame loop is stopped, no room change
// or command is pending and no game is loaded.
inline void World_ResetForLoad(ManualClock* clock) {
    clock->DriveFromThisThread();
    Clock_SetSource(clock);
    clock->SetStepPerRead(0);
    Timing_SetSleepMargin(0);
    Run_Pacing() = FramePacing{};
    Run_Pacing().timingMethod = 0;
    Run_SetRunning(false);
    Run_SetNewRoom(-1);
    Run_ResetCommands();
    GameData_Free();
    GameData_ClearLoadError();
}

// After a game has ended: frees the world, the data file, the sprite and
// texture tables, stops the collector's thread and puts the real clock back.
inline void World_FreeAfterGame() {
    Run_SetRunning(false);
    Run_SetNewRoom(-1);
    Run_SetGameSpeedMode(false);
    TimeLine_FreeAll();
    Room_Init();
    Object_Init();
    // Textures may keep their pixels inside the image: they go before it does.
    Texture_Shutdown();
    GameData_Free();
    // The collector's thread sleeps on the installed clock: it stops first.
    GC_StopThread();
    Clock_SetSource(nullptr);
    Timing_SetSleepMargin(10);
    // The sprite and texture tables outlive the data file: freed here.
    Sprite_Shutdown();
    Texture_Shutdown();
}
