// Process entry of the runtime: start-up, locating the game data file, shutdown.
#pragma once

// Runs the program with the process's arguments; returns the exit code.
int Runner_Main(int argc, char** argv);

// Brings up the core services in start-up order (clock, CRC table, memory
// manager with its out-of-memory handler, job manager, string-release lock).
void Runner_InitSubsystems();
void Runner_Shutdown();

// The data file to run: the path after "-game", else "data.win" beside the
// executable. Returns an empty text when neither is given nor found.
const char* Runner_FindGameFile(int argc, char** argv, char* out, int outSize);
