// Crash handling: with "-minidump", "-fullminidump" or "-headless" on the
// command line, a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL) prints the script
// call stack, writes a text crash report "<uuid>.dmp" (the script call stack
// and a native backtrace; the full form also lists the loaded libraries)
// into the "-minidumpdir" folder or the save area, reports the script error
// "Exception happened code=%08x address=%p" and ends the process with 1.
// Without a switch crashes keep the system's default handling.
#pragma once
#include <string>

struct CrashSwitches {
    bool filter = false;  // the crash filter is installed
    bool full = false;    // the full report ("-fullminidump", unless "-headless")
    std::string folder;   // "-minidumpdir", empty for the save area
};

// The switches a command line gives.
CrashSwitches Crash_SwitchesFrom(bool minidump, bool fullMinidump, bool headless, const std::string& folder);
// Installs the crash filter when the switches ask for it, else the default
// handling. Each pass of the restart loop calls it.
void Runner_InstallCrashFilter(const CrashSwitches& switches);
// The filter itself (installed for the crash signals): never returns.
[[noreturn]] void Runner_UnhandledExceptionFilter(int signal, const void* address);
// Writes the report; the path of the file written, empty when it could not be made.
std::string CreateMiniDump(int signal, const void* address);
// The report's file name: folder, a '/' unless it already ends in '/' or
// '\\', the UUID text and ".dmp".
std::string MiniDump_FilePath(const std::string& folder, const char* uuid);
