#include "shell/Runner.h"
#include "shell/PlatformStubs.h"
#include "shell/Splash.h"
#include "shell/TestReplay.h"
#include "shell/wallpaper/Wallpaper.h"
#include "shell/input/Gesture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "audio/Audio_System.h"
#include "core/CRC32.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "particles/Particle_Main.h"
#include "script/LanguageSupport.h"
#include "core/Profiler.h"
#include "core/Property.h"
#include "core/Timing.h"
#include "data/DsTable.h"
#include "data/Function_DS.h"
#include "data/buffer/Buffer_Async.h"
#include "data/buffer/Buffer_Table.h"
#include "graphics/view/VertexBuffer.h"
#include "graphics/view/VertexFormat.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "graphics/room/Room_SequenceBuiltins.h"
#include "data/Json.h"
#include "shell/Highscore.h"
#include "shell/Debug_ShellHooks.h"
#include "script/Debug_NetworkInterface.h"
#include "audio/Video.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/shader/Shader.h"
#include "graphics/shader/ShaderBuiltins.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/Text.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/CameraBuiltins.h"
#include "graphics/view/GuiTransform.h"
#include "graphics/view/Matrix.h"
#include "graphics/view/Views.h"
#include "network/Async_Events.h"
#include "network/Network.h"
#include "network/Socket.h"
#include "platform/Files.h"
#include "platform/Thread.h"
#include "audio/VideoDecoder.h"
#include "platform/Window.h"
#include "script/Code_Class.h"
#include "script/CompiledLinkage.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "script/Script_Main.h"
#include "script/Variable_BuiltIn.h"
#include "shell/CommandLine.h"
#include "shell/CrashReport.h"
#include "shell/GameSave.h"
#include "shell/Dialog.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "shell/input/IO_Input.h"
#include "shell/Window.h"
#include "world/Event.h"
#include "world/MainLoop.h"
#include "world/TimeSource.h"
#include "world/Object_Main.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"
#include "world/Run_Main.h"
#include "world/World_Hooks.h"

AppGlobals g_App;
GameGlobals g_Game;

namespace {
constexpr int kVersionMajor = 1, kVersionMinor = 0, kVersionBuild = 0, kVersionRevision = 0;

void OutOfMemory(const char* text, int) { Error_Raise("%s", text); }

void ReleaseCaption(RefString*& caption) {
    if (caption) caption->Release();
    caption = nullptr;
}

// Runs one start-up, frame or shutdown step and the sequence goes on. A
// script exception escaping from it is reported as uncaught (its message and
// stack trace, or the game's unhandled-exception handler, whose result
// becomes the exit code); one the world reported already arrives as
// ExceptionGameEnd with its code. Either way the game stops running, ends
// through the normal shutdown without running more of its events, and no
// restart follows.
template <typename F>
void Guarded(F&& step) {
    try {
        step();
    } catch (const ZVTWLException& e) {
        Runner_SetExitCode(Exception_ReportUncaught(e.value));
        g_App.fatal = true;
        Run_SetRunning(false);
    } catch (const ExceptionGameEnd& end) {
        Runner_SetExitCode(end.exitCode);
        g_App.fatal = true;
        Run_SetRunning(false);
    } catch (const std::exception& e) {
        DebugConsole->Output("Unhandled exception during start-up or shutdown: %s\n", e.what());
    } catch (...) {
        DebugConsole->Output("Unhandled exception during start-up or shutdown\n");
    }
}

// Shows a start-up failure; the window layer's message box replaces this.
void ShowFatalMessage(const char* text) { std::fprintf(stderr, "%s\n", text && *text ? text : "Unknown error"); }

// A game that could not be loaded or prepared ends the process with a
// failure code instead of reporting success.
void FailStart(const char* what, const char* why) {
    if (why && *why)
        std::fprintf(stderr, "%s: %s\n", what, why);
    else
        std::fprintf(stderr, "%s\n", what);
    Runner_SetExitCode(1);
}

void Banner() {
    VerboseConsole->Output("###################################################\n");
    VerboseConsole->Output("# Zandorin runner  version %d.%d.%d.%d\n", kVersionMajor, kVersionMinor, kVersionBuild,
                           kVersionRevision);
    VerboseConsole->Output("###################################################\n");
}
}  // namespace

void Runner_StartProfiler() {
    g_profilerHooks.builtinName = [](int index) -> const char* {
        return index >= 0 && index < g_BuiltinFunctionTable.count ? g_BuiltinFunctionTable.entries[index].name
                                                                   : nullptr;
    };
    g_profilerHooks.codeNames = [](std::vector<std::string>& out) {
        for (int i = 0; i < Code_GetTableCount(); ++i) {
            const CCode* code = Code_GetByIndex(i);
            if (code == nullptr || code->name == nullptr) continue;
            if (code->codeIndex >= out.size()) out.resize(code->codeIndex + 1);
            out[code->codeIndex] = code->name;
        }
    };
    // The save area may not exist yet when the dump is written.
    g_profilerHooks.mapToSaveArea = [](char* out, size_t size, const char* name) {
        return File_MapToSaveArea(out, size, name) == 0 && File_CreateParentDirectory(out);
    };
    g_profilerHooks.dataFilePath = GameData_GetPath;
    g_profilerHooks.gameSpeedMode = Run_GetGameSpeedMode;
    // A quiet game runs no profiler.
    if (g_GameDataFile.debuggerOff != 0) return;
    const bool dump = !g_CommandLine.profileDumpFile.empty();
    g_Profiler.Init(dump ? g_CommandLine.profileDumpFile.c_str() : nullptr, dump ? g_CommandLine.profileDumpInterval : 0);
}

// ---- application globals ----

const char* Runner_GetDataFilePath() { return g_App.hasDataFilePath ? g_App.dataFilePath.c_str() : nullptr; }

void Runner_SetDataFilePath(const char* path) {
    g_App.hasDataFilePath = path != nullptr;
    g_App.dataFilePath = path ? path : "";
}

void Runner_SetExitCode(int32_t code) { g_App.exitCode = code; }
int32_t Runner_GetExitCode() { return g_App.exitCode; }

void Game_InitGlobals() {
    ReleaseCaption(g_Game.captionScore);
    ReleaseCaption(g_Game.captionLives);
    ReleaseCaption(g_Game.captionHealth);
    g_Game = GameGlobals();
    g_Game.captionScore = new RefString("Score: '");
    g_Game.captionLives = new RefString("Lives: ");
    g_Game.captionHealth = new RefString("Health: ");
    Run_SetRunning(false);
    g_App.quitReceived = false;
    // The end of the previous game (its new-room code among others) must not
    // end this one before its first room.
    Run_ResetState();
    Run_ResetCommands();
    // The draw colour, alpha, depth and switches start over with each game.
    DrawState_Reset();
}

// ---- scheduler resolution ----

void Scheduler_SetResolution(int32_t period) {
    if (g_App.schedulerSet) {
        DebugConsole->Output("Unsetting previous scheduler resolution of %d\n", static_cast<int>(g_App.schedulerPeriod));
        g_App.schedulerSet = false;
        Timing_SetSleepMargin(g_App.savedSleepMargin);
    }
    if (period <= 0) return;
    uint32_t p = static_cast<uint32_t>(period);
    if (p < g_App.timerMinPeriod) p = g_App.timerMinPeriod;
    if (p > g_App.timerMaxPeriod) p = g_App.timerMaxPeriod;
    // Sleeps wake within about a millisecond on this platform: the period
    // only bounds the sleep margin.
    g_App.schedulerPeriod = p;
    g_App.schedulerSet = true;
    DebugConsole->Output("Setting scheduler resolution to %d\n", static_cast<int>(p));
    g_App.savedSleepMargin = Timing_GetSleepMargin();
    uint32_t margin = static_cast<uint32_t>(g_App.savedSleepMargin);
    if (p < margin) Timing_SetSleepMargin(static_cast<int32_t>(p));
}

int32_t Scheduler_GetResolution() { return g_App.schedulerSet ? static_cast<int32_t>(g_App.schedulerPeriod) : -1; }

// ---- start-up ----

RunnerHooks g_runnerHooks;

void Runner_AddBuiltinRegistrars() {
    if (g_runnerHooks.addBuiltinRegistrars != nullptr) g_runnerHooks.addBuiltinRegistrars();
}

void Runner_InitSubsystems() {
    Guarded([] {
        Thread_MarkMainThread();
        // A test may run the program on a clock that moves by frames only.
        if (!TestReplay_InstallSteppedClock()) Timing_Init();
        CRC32_BuildTable();
        MemoryManager::SetErrorHandler(OutOfMemory);
        MemoryManager::Init();
        File_InitTempFolder();
        GR_Views_Reset();
        AppSurface_Reset();
        GR_ResetGUISettings();
        Game_InitGlobals();
        Highscore_Reset();
        BuiltinVar_Init();
        JobManager_Startup();
        TextureLoadManager_Init();
        RefString_InitReleaseLock();
        Error_ClearAborting();
        // An earlier pass's unhandled-exception handler left errors suppressed.
        Error_SetSuppressed(false);
        Property_InstallDefaultHooks();
        World_InstallHooks();
        Particles_Init();
        Run_ClearPendingLists();
        GR_ResetFramePacing();
        Exception_Install();
        // The families are registered when the header has been read (some
        // depend on its format), before any name is resolved.
        Runner_AddBuiltinRegistrars();
        Video_SetBackendFactory(Video_MakeFFmpegBackend);
        Window_ProcessMessages();
    });
}

void Runner_Start() {
    Guarded([] {
        Thread_MarkMainThread();
        VerboseConsole->Output("Create Error Form\n");
        JobManager_Startup();
        MemoryManager::Init();
        Banner();

        if (!RunnerLoadGame(Runner_GetDataFilePath())) {
            // No data file: the process ends with exit code 1.
            ShowFatalMessage(GameData_GetLoadError());
            Runner_SetExitCode(1);
            g_App.fatal = true;
            return;
        }
        Runner_SetDataFilePath(GameData_GetPath());
        File_SetGameFolder(Game_GetFolder());
        std::time_t started = std::time(nullptr);

        VerboseConsole->Output("Get Resolution\n");
        bool loaded = Code_Load(GameData_GetImage(), GameData_GetImageSize());
        std::string prePassError = loaded ? std::string() : std::string(GameData_GetLoadError());
        if (g_GameDataFile.gameName) File_SetGameName(g_GameDataFile.gameName);
        // Header flag 0x2000 puts the save area in the roaming folder.
        File_SetRoaming((GR_DisplayFlags & 0x2000u) != 0);
        // A save killed mid-write leaves its copy beside the file it would
        // have replaced (the file itself is whole): the copies go now.
        File_RemoveStaleWriteCopies(File_GetSavePrePend());
        // The built-in programs, once linked, are kept for the next start.
        GR_D3D_SetProgramCacheFolder(File_GetCacheFolder() + "programs/");
        // A headless run draws nothing and needs no display; a file the
        // pre-pass refused gets no window either.
        bool windowed = loaded && !g_CommandLine.headless;
        if (windowed) {
            std::string why;
            if (!PlatformWindow_VideoAvailable(&why)) {
                FailStart("No display available", why.c_str());
                g_App.fatal = true;
                return;
            }
        }
        VerboseConsole->Output("Create Window\n");
        if (windowed && !Window_Create(static_cast<int>(g_GameDataFile.windowWidth),
                                       static_cast<int>(g_GameDataFile.windowHeight))) {
            FailStart("Failed to create mainwindow", nullptr);
            g_App.fatal = true;
            return;
        }
        VerboseConsole->Output("Init Graphics\n");
        if (windowed) {
            VerboseConsole->Output("GR_D3D_Init()\n");
            if (!GR_D3D_Init(Window_Get(), static_cast<int>(g_GameDataFile.windowWidth),
                             static_cast<int>(g_GameDataFile.windowHeight), static_cast<int>(GR_DisplayFlags))) {
                // No device: the game cannot be shown, which is a failure.
                FailStart("Failed to initialise the graphics device", nullptr);
                g_App.fatal = true;
                return;
            }
            VerboseConsole->Output("Background_InitTextures()\n");
            Background_InitTextures();
            VerboseConsole->Output("Sprite_InitTextures()\n");
            Sprite_InitTextures();
        }
        BuiltinImage_UseDefaultTable();
        VerboseConsole->Output("IO Init\n");
        IO_Init();
        VerboseConsole->Output("Process Messages\n");
        Window_ProcessMessages();
        VerboseConsole->Output("Splash!\n");
        if (windowed) Splash_Show(g_CommandLine.headless);
        VerboseConsole->Output("Start Frame\n");
        VerboseConsole->Output("Part Create Textures\n");
        VerboseConsole->Output("Debug Init Remote Interface\n");
        Debug_InitRemoteInterface();
        // The interpreter (linked above the runtime) installed its hooks when
        // the program started.
        VerboseConsole->Output("VM Init\n");
        if (g_CommandLine.wallpaper) {
            VerboseConsole->Output("Wallpaper Network\n");
            Wallpaper_SetMode(true);
            Wallpaper_StartNetwork();
        }
        Network_Settings().debugDump = g_CommandLine.networkDebug;
        VerboseConsole->Output("Create Load Form\n");
        VerboseConsole->Output("Do The Work\n");
        std::srand(static_cast<unsigned>(started));
        CRC32_BuildTable();

        VerboseConsole->Output("LoadGameData()\n");
        // A file the pre-pass refused is not walked again.
        if (!loaded || !LoadGameData(GameData_GetImage(), GameData_GetImageSize())) {
            DebugConsole->Output("Failed to load the game\n");
            FailStart("Failed to load the game", loaded ? GameData_GetLoadError() : prePassError.c_str());
            return;
        }
        // Options bit 28 switches the file sandbox off.
        File_SetSandboxOff((g_GameOptions.bits & (1u << 28)) != 0);
        NormalConsole->Output("Variable_Global_Init()\n");
        Variable_InitFlags();
        NormalConsole->Output("PrepareGame()\n");
        if (!PrepareGame()) {
            FailStart("Failed to prepare the game", GameData_GetLoadError());
            return;
        }
        NormalConsole->Output("Run_Start\n");
        Runner_StartProfiler();
        Run_Start();
        Audio_PostSystemStatus();
    });
}

void Runner_EndRun() {
    IO_Shutdown();
    g_Profiler.DumpOnExit();
}

// ---- shutdown ----

void Runner_Shutdown() {
    // The debugger's breakpoints go back into the code before it is freed.
    Debug_CloseServer();
    g_Profiler.Shutdown();
    Guarded([] { Highscore_Save(); });
    Guarded([] { Gesture_Shutdown(); });
    // A clip still playing stops its decoding thread.
    Guarded([] { Video_Reset(); });
    Guarded([] { Function_FreeAll(); });
    Guarded([] { Code_FreeTable(); });
    Guarded([] {
        Script_Free();
        // The cached function objects belong to the scripts just freed.
        CompiledLinkage_ResetCaches();
    });
    Guarded([] { BuiltinVar_Reset(); });
    // Time sources hold their callbacks and arguments as collector roots; a
    // queued load holds a buffer.
    Guarded([] {
        TimeSource_ResetAll();
        Game_ResetLoadQueue();
    });
    // Sockets and servers close; running HTTP requests are cancelled and
    // their threads joined before the request list is freed.
    Guarded([] { Network_Shutdown(); });
    // Asynchronous saves still queued for the job workers are written now.
    Guarded([] { BufferAsync_Flush(); });
    // Waiting asynchronous events own their maps: they go before the tables.
    Guarded([] { Async_FreeAll(); });
    Guarded([] { DS_FreeAll(); });
    // Open binary files and written text files and a changed ini are saved.
    Guarded([] {
        if (g_runnerHooks.shutdownFiles != nullptr) g_runnerHooks.shutdownFiles();
    });
    Guarded([] { Buffer_DeleteAll(); });
    Guarded([] { VertexBuffer_DeleteAll(); });
    Guarded([] { VertexFormat_DeleteAll(); });
    // The world's tables are freed before the data they point into.
    Guarded([] {
        Run_FreePersistentCarry();
        Room_FreeAll();
        Object_FreeAll();
    });
    Guarded([] { Sprite_Shutdown(); });
    Guarded([] { Font_Shutdown(); });
    Guarded([] { Shader_Shutdown(); });
    Guarded([] { GR_Text_Shutdown(); });
    Guarded([] { Background_Shutdown(); });
    Guarded([] { Texture_Shutdown(); });
    // Audio stops before the data file goes: its sounds play from the image.
    Guarded([] { Audio_Quit(); });
    Guarded([] { GameData_Free(); });
    Guarded([] { GR_Shutdown(); });
    Guarded([] { Window_Destroy(); });
    Guarded([] {
        GC_StopThread();
        // The game's unhandled-exception handler is one of the roots freed
        // now: the next game (a restart) starts without it.
        Exception_SetUnhandledHandler(nullptr, nullptr);
        GC_ReleaseRoots();
        GC_CollectAll();
        GC_Reset();
        // Pools made ahead and never needed go back to the C heap.
        MemoryManager::ReleaseReadyPools();
    });
    Guarded([] { JobManager_Shutdown(); });
}

void Runner_PrepareRestart() {
    // Without a data file the process ends: no next game runs.
    if (g_App.fatal) g_CommandLine.exitGame.clear();
    if (g_CommandLine.exitGame.empty()) return;
    g_App.commandLine = "-game \"" + g_CommandLine.exitGame + "\"";
    g_App.restart = true;
    g_CommandLine.exitGame.clear();
    File_ResetSaveArea();
    Error_ClearAborting();
}

void Runner_FreeGlobals() {
    ReleaseCaption(g_Game.captionScore);
    ReleaseCaption(g_Game.captionLives);
    ReleaseCaption(g_Game.captionHealth);
    Runner_SetDataFilePath(nullptr);
    GameData_ResetWorkingFolder();
    File_SetGameFolder(nullptr);
    g_Game.gameId = 0;
    std::memset(g_Game.headerBytes, 0, sizeof g_Game.headerBytes);
    g_Game.appSurfaceId = 0xfeeedead;
    g_Game.appSurfaceEnabled = true;
    g_Game.appSurfaceWidth = g_Game.appSurfaceHeight = -1;
    g_Game.appSurfaceOldWidth = g_Game.appSurfaceOldHeight = -1;
    g_Game.appSurfaceDrawn = false;
    g_Game.appSurface = nullptr;
    GC_SetGlobalObject(nullptr);
    g_pGlobal = nullptr;
    GC_CollectAll();
}

// ---- process entry ----

int Runner_Main(int argc, char** argv) {
    Thread_MarkMainThread();
    // A script error that nothing catches comes back here to end the game
    // through the shutdown below instead of ending the process.
    ExceptionEndScope endScope;
    g_App.exitCode = 0;
    g_App.commandLine = CommandLine_Join(argc, argv);
    g_App.firstCommandLine = g_App.commandLine;

    do {
        g_App.restart = false;
        g_App.fatal = false;
        Runner_SetDataFilePath(nullptr);
        std::string beside = File_FolderOf(File_GetExecutablePath()) + "data.win";
        if (File_CanRead(beside.c_str())) Runner_SetDataFilePath(beside.c_str());

        CommandLine_Parse(g_App.commandLine.c_str());
        Runner_InstallCrashFilter(Crash_SwitchesFrom(g_CommandLine.minidump, g_CommandLine.fullMinidump,
                                                     g_CommandLine.headless, g_CommandLine.minidumpDir));

        const char* path = Runner_GetDataFilePath();
        if (path && *path) {
            std::string full = File_GetFullPath(path);
            Runner_SetDataFilePath(full.c_str());
            // Flattened "a@b.png" names are unflattened in the game folder
            // only, once per process.
            if (!g_App.unflattened) {
                g_App.unflattened = true;
                File_UnflattenNames(File_FolderOf(full.c_str()).c_str());
            }
        }

        Runner_InitSubsystems();
        Scheduler_SetResolution(static_cast<int32_t>(g_App.timerMinPeriod));
        Runner_Start();

        if (!g_CommandLine.headless) {
            while (Run_IsRunning()) {
                IO_CopyPointerSlotsToPrevious();
                Guarded([] { MainLoop_Iterate(); });
                TestReplay_AfterFrame();
                Window_ProcessMessages();
                if (Window_QuitPosted()) {
                    Window_ClearQuit();
                    Run_SetRunning(false);
                    g_App.quitReceived = true;
                }
            }
        }
        if (g_App.fatal) {
            // After an uncaught script error no game event runs any more: the
            // game ends as any other (its room and instances go before the
            // tables they point into) with its events suppressed.
            Event_SetSuppressed(true);
            Guarded([] { EndGame(); });
            Event_SetSuppressed(false);
        } else if (!Run_IsRunning()) {
            Guarded([] { EndGame(); });
        }

        TestReplay_Close();
        Runner_EndRun();
        Window_PostQuit();
        Runner_Shutdown();
        Window_ClearQuit();
        Runner_PrepareRestart();
        Runner_FreeGlobals();
    } while (g_App.restart);

    if (g_App.schedulerSet) {
        DebugConsole->Output("Unsetting previous scheduler resolution of %d\n", static_cast<int>(g_App.schedulerPeriod));
        g_App.schedulerSet = false;
        Timing_SetSleepMargin(g_App.savedSleepMargin);
    }
    PlatformWindow_ShutdownVideo();
    return g_App.exitCode;
}
