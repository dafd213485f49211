// Process entry of the runtime: the restart loop, the start-up and shutdown
// sequences, the main loop and the application globals.
#pragma once
#include <cstdint>
#include <string>

struct RefString;

// The application globals (one per process, main thread only).
struct AppGlobals {
    std::string commandLine;       // replaced by Runner_PrepareRestart
    std::string firstCommandLine;  // the process's own command line
    std::string dataFilePath;      // meaningful while hasDataFilePath
    bool hasDataFilePath = false;
    bool restart = false;
    // No data file, or an uncaught script error at start-up: the process
    // ends after this pass.
    bool fatal = false;
    bool quitReceived = false;
    int32_t exitCode = 0;
    // Scheduler resolution: set flag, period, the sleep margin saved when it
    // was set, and the device's period range.
    bool schedulerSet = false;
    uint32_t schedulerPeriod = 0;
    int32_t savedSleepMargin = 0;
    uint32_t timerMinPeriod = 1;
    uint32_t timerMaxPeriod = 1000000;
    // Files of the game folder named with "@" are unflattened once per process.
    bool unflattened = false;
};
extern AppGlobals g_App;

// The game globals that Game_InitGlobals resets.
struct GameGlobals {
    RefString* captionScore = nullptr;
    RefString* captionLives = nullptr;
    RefString* captionHealth = nullptr;
    bool debuggerPaused = false;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = true;
    bool showScoreSet = false;
    int32_t lives = -1;
    bool showLives = false;
    bool showHealth = false;
    double health = 100.0;
    int32_t viewCurrent = 0;
    int32_t cursorSprite = -1;
    int64_t frameCounter = 0;
    bool drawEventEnabled = true;
    int32_t gameId = 0;
    uint8_t headerBytes[16] = {};
    // Application surface: id 0xfeeedead means no surface.
    uint32_t appSurfaceId = 0xfeeedead;
    bool appSurfaceEnabled = true;
    int32_t appSurfaceWidth = -1, appSurfaceHeight = -1;
    int32_t appSurfaceOldWidth = -1, appSurfaceOldHeight = -1;
    bool appSurfaceDrawn = false;
    void* appSurface = nullptr;
};
extern GameGlobals g_Game;

// Runs the program with the process's arguments; returns the exit code.
int Runner_Main(int argc, char** argv);

// The data file being run; null while none is known.
const char* Runner_GetDataFilePath();
void Runner_SetDataFilePath(const char* path);

// The process exit code (game_end with an argument sets it).
void Runner_SetExitCode(int32_t code);
int32_t Runner_GetExitCode();

// Early initialisation before the data file is read.
void Runner_InitSubsystems();
// Adds the registrars of every builtin family, in their fixed order (the
// start-up does this once the header has been read), through the hook below.
void Runner_AddBuiltinRegistrars();
// What the runner asks of the builtin families: their registrars added, and
// at shutdown the script's open files saved and closed. The functions layer
// fills it in when it is linked in (functions/Function/Function_Registrars.cpp);
// unset, no family is added and there are no files to close.
struct RunnerHooks {
    void (*addBuiltinRegistrars)() = nullptr;
    void (*shutdownFiles)() = nullptr;
};
extern RunnerHooks g_runnerHooks;
// The start-up sequence up to the first room; a failure leaves the run flag
// clear so that the main loop does not run.
void Runner_Start();
// End of a run: input shutdown and the profiler dump.
// Fills the profiler's hooks and starts it with the "-profiledump" file and
// interval (not for a quiet game).
void Runner_StartProfiler();
void Runner_EndRun();
// Shuts every subsystem down in its fixed order.
void Runner_Shutdown();
// Sets the restart flag when "-exit" named another game, with a fresh
// command line "-game \"<file>\"".
void Runner_PrepareRestart();
// Last step of a pass: frees the pass's globals.
void Runner_FreeGlobals();
// Resets the game globals.
void Game_InitGlobals();

// The system timer resolution (ms); "Setting"/"Unsetting" lines go to the
// debug console. Get gives -1 when none is set.
void Scheduler_SetResolution(int32_t period);
int32_t Scheduler_GetResolution();
