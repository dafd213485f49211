// HTTP requests of scripts and of the runtime (sprite and file downloads).
// Stand-in until networking is built: no request can start.
#pragma once
#include <cstdint>

// One finished request as its completion sees it.
struct HttpRequestContext {
    const char* url = nullptr;
    int32_t status = 0;             // the response status
    const uint8_t* body = nullptr;  // the response body
    int32_t bodySize = 0;
    void* userData = nullptr;       // handed to HTTP_Get
};

// Runs on the main thread when the request ends; the result is the
// asynchronous event code, *mapId the map it posted (-1 for none).
using HttpCompletion = int (*)(HttpRequestContext* request, void* userData, int* mapId);
// Frees the request's user data once the request is done with.
using HttpCleanup = void (*)(HttpRequestContext* request);

// Whether failed requests are reported to the debug console.
void HTTP_SetReportErrors(bool report);
// Starts a GET of url. False when the request cannot start: the caller keeps
// its user data (the clean-up is not called).
bool HTTP_Get(const char* url, HttpCompletion completion, HttpCleanup cleanup, void* userData);
