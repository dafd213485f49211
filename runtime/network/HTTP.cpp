#include "network/HTTP.h"

#include "core/Console.h"

namespace {
bool g_reportErrors = false;
}

void HTTP_SetReportErrors(bool report) { g_reportErrors = report; }

// Stand-in until networking is built: every request is refused.
bool HTTP_Get(const char* url, HttpProcessFn, HttpCleanupFn, void*) {
    DebugConsole->Output("HTTP_Get: networking is not available, cannot fetch %s\n", url != nullptr ? url : "");
    return false;
}

// Stand-in until HTTP requests exist: there are no request threads to collect.
void HTTP_ReapThreads() {}
