#include "script/Error.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/Console.h"

namespace {
// Errors can be raised on job workers too, so the record is locked.
std::mutex g_errorLock;
char g_lastError[1024];
int g_errorCount = 0;
}  // namespace

// Stand-in until script exceptions exist: the error is printed on the normal console.
void Error_Raise(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> lock(g_errorLock);
        std::snprintf(g_lastError, sizeof g_lastError, "%s", text);
        ++g_errorCount;
    }
    NormalConsole->Output("ERROR!!! :: %s\n", text);
}

const char* Error_LastRaised() {
    static thread_local char copy[1024];
    std::lock_guard<std::mutex> lock(g_errorLock);
    std::snprintf(copy, sizeof copy, "%s", g_lastError);
    return copy;
}

int Error_RaisedCount() {
    std::lock_guard<std::mutex> lock(g_errorLock);
    return g_errorCount;
}
