// HTTP requests of scripts and of the runtime (sprite and file downloads).
// Stand-in until networking is built: no request can start.
#pragma once
#include <cstdint>

#include "network/Async_Events.h"

// Whether failed requests are reported to the debug console.
void HTTP_SetReportErrors(bool report);
// Starts a GET of url on a request thread. When it ends, the dispatcher calls
// process with the context (url, status, buffer, received bytes) on the main
// thread, then cleanup. False when the request cannot start: the caller keeps
// its user data (the cleanup is not called).
bool HTTP_Get(const char* url, HttpProcessFn process, HttpCleanupFn cleanup, void* userData);
// Collects the request threads that have ended (before each dispatch).
void HTTP_ReapThreads();
