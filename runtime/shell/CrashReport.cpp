/*
 * Turns a fatal signal into a script stack on standard output, a text report file and a script
 * error, then ends the process with 1. The switches stored at installation are all the state the
 * handler has when the signal comes, so they must be set before the handler is installed. The
 * report is built by opening a file under a fresh UUID and writing each section through the crash
 * layer's descriptor calls.
 */
#include "shell/CrashReport.h"

#include <cstdio>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/StackTrace.h"
#include "core/VMErrorSource.h"
#include "platform/Crash.h"
#include "platform/Files.h"

namespace {

CrashSwitches g_switches;

// The script call stack, innermost first, one frame a line.
void WriteScriptStack(int fd) {
    char line[512];
    for (StackTraceFrame* f = g_pStackTraceHead; f != nullptr; f = f->prev) {
        std::snprintf(line, sizeof line, "%s (line %d)\n", f->name != nullptr ? f->name : "<unknown>", f->line);
        Crash_Write(fd, line);
    }
}

}  // namespace

// Headless alone is enough to install the filter, yet it also rules out the full form:
// fullMinidump and headless together give filter true and full false.
CrashSwitches Crash_SwitchesFrom(bool minidump, bool fullMinidump, bool headless, const std::string& folder) {
    CrashSwitches s;
    s.filter = minidump || fullMinidump || headless;
    s.full = fullMinidump && !headless;
    s.folder = folder;
    return s;
}

void Runner_InstallCrashFilter(const CrashSwitches& switches) {
    g_switches = switches;
    Crash_InstallSignalHandler(switches.filter ? Runner_UnhandledExceptionFilter : nullptr);
}

std::string MiniDump_FilePath(const std::string& folder, const char* uuid) {
    std::string path = folder;
    // Folder "out" with UUID text "ab" gives "out/ab.dmp", and "out/" gives the same path.
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    return path + uuid + ".dmp";
}

std::string CreateMiniDump(int signal, const void* address) {
    // The text form of a UUID is 36 characters, plus the terminator.
    char uuid[37];
    Crash_NewUuid(uuid);
    DebugConsole->Output("CreateMiniDump called...\n");
    DebugConsole->Output("minidump - %s\n", uuid);
    std::string folder = g_switches.folder;
    // The save area stands in when no folder was given; the folder is created before the file is
    // opened in it.
    if (folder.empty()) folder = File_GetSavePrePend();
    if (!folder.empty()) Crash_MakeFolder(folder.c_str());
    const std::string file = MiniDump_FilePath(folder, uuid);
    int error = 0;
    const int fd = Crash_CreateFile(file.c_str(), &error);
    // Without a file there is nothing to close, and the empty path tells the caller so.
    if (fd < 0) {
        DebugConsole->Output("CreateFile %s failed. Error: %u \n", file.c_str(), static_cast<unsigned>(error));
        return std::string();
    }
    char line[256];
    std::snprintf(line, sizeof line, "Crash report %s\nSignal %d at address %p\n", uuid, signal, address);
    Crash_Write(fd, line);
    Crash_Write(fd, "\nScript call stack:\n");
    WriteScriptStack(fd);
    Crash_Write(fd, "\nNative backtrace:\n");
    Crash_WriteBacktrace(fd);
    if (g_switches.full) {
        Crash_Write(fd, "\nLoaded libraries:\n");
        Crash_WriteLoadedLibraries(fd);
    }
    Crash_Close(fd);
    DebugConsole->Output("Minidump created.\n");
    char full[4096];
    Crash_FullPath(file.c_str(), full, sizeof full);
    DebugConsole->Output("Minidump filepath is %s.\n", full);
    return file;
}

void Runner_UnhandledExceptionFilter(int signal, const void* address) {
    std::printf("\n");
    std::printf("Exception detected during headless!\n");
    std::printf("TWL stack frame is!\n");
    for (StackTraceFrame* f = g_pStackTraceHead; f != nullptr; f = f->prev)
        std::printf("%s (line %d)\n", f->name != nullptr ? f->name : "<unknown>", f->line);
    if (g_pVMErrorSource != nullptr && g_pVMErrorSource->codeName != nullptr)
        std::printf("Failing function is\n%s\n", g_pVMErrorSource->codeName);
    std::fflush(stdout);
    if (g_switches.filter) CreateMiniDump(signal, address);
    char message[128];
    std::snprintf(message, sizeof message, "Exception happened code=%08x address=%p", static_cast<unsigned>(signal),
                  address);
    // Reported, never thrown: nothing may unwind through a signal handler.
    Error_Report(message, true, true);
    // Both streams are flushed here so that buffered text is out before the process ends.
    std::fflush(stdout);
    std::fflush(stderr);
    Crash_Exit(1);
}
