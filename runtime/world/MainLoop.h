// Stand-in for the world model's game start, frame loop and game end; the room and frame-loop modules replace it.
#pragma once

// Sets the run flag when it is clear and starts the game and its first room.
void Run_Start();
// One iteration of the game; with no rooms to run it ends the game.
void MainLoop_Iterate();
// The end of the game: game-end events and resets.
void EndGame();
// How many times each ran (read by tests).
int MainLoop_StartCount();
int MainLoop_IterateCount();
int MainLoop_EndGameCount();
