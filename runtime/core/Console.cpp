#include "core/Console.h"

#include <cstdio>

int TConsole::OutputV(const char* format, va_list args) {
    if (!format) return 0;
    int n = std::vfprintf(stdout, format, args);
    std::fflush(stdout);
    return n;
}

int TConsole::Output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = OutputV(format, args);
    va_end(args);
    return n;
}

namespace {
TConsole g_debugConsole(true);
TConsole g_normalConsole(false);
DummyConsole g_verboseConsole;
}  // namespace

tagIConsole* DebugConsole = &g_debugConsole;
tagIConsole* NormalConsole = &g_normalConsole;
tagIConsole* VerboseConsole = &g_verboseConsole;

void DebugConsole_Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_debugConsole.OutputV(format, args);
    va_end(args);
}
