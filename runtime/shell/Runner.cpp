#include "shell/Runner.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CRC32.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/Property.h"
#include "core/Timing.h"
#include "platform/Thread.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "script/Exception.h"

namespace {
void OutOfMemory(const char* text, int) { Error_Raise("%s", text); }

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    buf[n] = '\0';
    std::string path(buf);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Shows a start-up failure; the window layer's message box replaces this.
void ShowFatalMessage(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}
}  // namespace

void Runner_InitSubsystems() {
    Thread_MarkMainThread();
    Timing_Init();
    CRC32_BuildTable();
    MemoryManager::SetErrorHandler(OutOfMemory);
    MemoryManager::Init();
    JobManager_Startup();
    RefString_InitReleaseLock();
    Error_ClearAborting();
    Property_InstallDefaultHooks();
    Exception_Install();
    // Every builtin is registered before any name is resolved.
    Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 0, InitLanguageSupportFunctions);
    InitTWLFunctions();
}

void Runner_Shutdown() {
    GC_StopThread();
    JobManager_Shutdown();
}

const char* Runner_FindGameFile(int argc, char** argv, char* out, int outSize) {
    std::string path;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-game") == 0) path = argv[i + 1];
    }
    if (path.empty()) {
        std::string beside = ExecutableFolder() + "data.win";
        if (FileExists(beside)) path = beside;
    }
    std::snprintf(out, static_cast<size_t>(outSize), "%s", path.c_str());
    return out;
}

int Runner_Main(int argc, char** argv) {
    Runner_InitSubsystems();
    char path[PATH_MAX + 1];
    Runner_FindGameFile(argc, argv, path, sizeof path);
    int exitCode = 1;
    if (path[0] == '\0' || !FileExists(path)) {
        char text[PATH_MAX + 64];
        std::snprintf(text, sizeof text, "Unable to find game!!: %s", path[0] ? path : "data.win");
        ShowFatalMessage(text);
    } else {
        // Reading the data file's chunks comes with the game data loader.
        NormalConsole->Output("RunnerLoadGame: %s\n", path);
        ShowFatalMessage("This build cannot load game data files yet.");
    }
    Runner_Shutdown();
    return exitCode;
}
