// HTTP and HTTPS requests of scripts and of the runtime (sprite and file
// downloads). Each request runs on a thread of its own through libcurl, at
// most 8 at once; further requests wait in the request list and get a thread
// when one ends. Results reach scripts as asynchronous events: progress
// events while the body arrives, then one final event built by the caller's
// process hook on the main thread after the thread has ended.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "network/Async_Events.h"

constexpr int HTTP_MAX_THREADS = 8;
constexpr int32_t HTTP_BUFFER_SIZE = 131072;

struct HttpSettings {
    // Largest body a request keeps; a larger announced or received body fails the request.
    int64_t maxBodyBytes = int64_t{1} << 30;
    // Redirects followed at most.
    long maxRedirects = 10;
    // A CA file for certificate checks; empty: the system's CAs.
    std::string caFile;
    // How long the connect (name lookup, TCP and TLS handshakes) may take;
    // 0: the HTTP library's own limit (300 s).
    std::atomic<int32_t> connectTimeoutMs{30000};
    // How long a connected request may move no byte either way (a server
    // that accepts and then answers nothing, or stops in the middle of the
    // body); 0: no limit. Checked about once a second; a slow server that
    // keeps sending is never cut off. A request ended by either limit fails.
    std::atomic<int32_t> progressTimeoutMs{30000};
};
HttpSettings& HTTP_Settings();

// The http-used flag: once set, a failed request logs "HttpError:%s\n".
void HTTP_SetReportErrors(bool report);
// Starts a GET of url. When its thread has ended, the dispatcher calls process
// with the context (url, status, buffer, received, header map) on the main
// thread, then cleanup. Returns the context's id, or -1 when no request was
// made (the caller keeps its user data).
int32_t HTTP_Get(const char* url, HttpProcessFn process, HttpCleanupFn cleanup, void* userData);
// A form POST of the body text.
int32_t HTTP_Post(const char* url, const char* body, HttpProcessFn process, HttpCleanupFn cleanup, void* userData);
// Any method with CR LF separated header lines; bodySize below 0: the body
// is a text and its length is taken; null body: none.
int32_t HTTP_Request(const char* url, const char* method, const char* headers, const uint8_t* body,
                     HttpProcessFn process, HttpCleanupFn cleanup, void* userData, int64_t bodySize, bool noCookies);
// Collects the request threads that have ended and gives waiting requests a
// thread (first in each dispatch).
void HTTP_ReapThreads();
// Cancels the running requests and joins their threads (shutdown).
void HTTP_Shutdown();
// Threads running now (tests).
int HTTP_RunningThreads();
// Adds the header lines of text to the context's header map (the first value
// of a repeated name stays; lines without ": " are skipped).
void HTTP_SetResponseHeaders(HTTP_REQ_CONTEXT* context, const char* text);
