/*
 * Formats a raised error, records it as the latest one, then either sets the error-happened flag
 * while errors are suppressed or passes the text to Error_Report.
 */
#include "core/Error.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/ErrorReport.h"

namespace {
// Errors can be raised on job workers too, so the record is locked.
std::mutex g_errorLock;
char g_lastError[1024];
int g_errorCount = 0;
}  // namespace

void Error_Raise(const char* format, ...) {
    char text[1024];
    text[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    {
        // The lock ends before reporting, since report hooks may raise again and std::mutex cannot
        // be locked twice by one thread.
        std::lock_guard<std::mutex> lock(g_errorLock);
        std::snprintf(g_lastError, sizeof g_lastError, "%s", text);
        ++g_errorCount;
    }
    if (Error_IsSuppressed()) {
        Error_SetHappened(true);
        return;
    }
    Error_Report(text, true, false);
}

void Error_RaiseText(const char* text) { Error_Raise("%s", text ? text : ""); }

const char* Error_LastRaised() {
    // One copy per thread: the pointer stays valid, but the thread's next call overwrites its
    // text.
    static thread_local char copy[1024];
    std::lock_guard<std::mutex> lock(g_errorLock);
    std::snprintf(copy, sizeof copy, "%s", g_lastError);
    return copy;
}

int Error_RaisedCount() {
    std::lock_guard<std::mutex> lock(g_errorLock);
    return g_errorCount;
}
