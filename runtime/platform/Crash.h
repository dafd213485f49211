// The operating system's side of crash reports: a handler for the signals of
// a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL) run on a stack of its own, a
// random UUID, a native backtrace and the list of loaded libraries written
// to a file descriptor, and the plain writes a crash report is made of.
#pragma once
#include <cstddef>
#include <cstdint>

// Called once on the crashing thread with the signal and the fault address;
// it never returns (it ends the process). Installing again replaces it; null
// puts the default handling back.
using CrashHandler = void (*)(int signal, const void* address);
void Crash_InstallSignalHandler(CrashHandler handler);
// A random UUID as 36 characters and a terminator ("xxxxxxxx-xxxx-...").
void Crash_NewUuid(char out[37]);
// Opens (creating or truncating) the file for writing: a descriptor, or -1
// with errno in *error.
int Crash_CreateFile(const char* path, int* error);
void Crash_MakeFolder(const char* path);
void Crash_Write(int fd, const char* text);
void Crash_Close(int fd);
// The native stack of the calling thread, one frame a line.
void Crash_WriteBacktrace(int fd);
// Every loaded library's path, one a line.
void Crash_WriteLoadedLibraries(int fd);
// The file's full path (realpath), or the name as given when it has none.
void Crash_FullPath(const char* path, char* out, size_t size);
// Whether a debugger traces the process, and a breakpoint trap for it.
bool Crash_DebuggerAttached();
void Crash_Breakpoint();
// Ends the process at once with the code.
[[noreturn]] void Crash_Exit(int code);
