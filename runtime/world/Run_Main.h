// Stand-in until the frame loop is built: only its game-running flag.
#pragma once

// Whether the game is running (set once the first room starts, cleared at game end).
void Run_SetRunning(bool running);
bool Run_IsRunning();
