#include "network/HTTP.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "network/NetLibraries.h"
#include "network/Network_Hooks.h"
#include "network/Socket.h"

namespace {

enum RequestKind { KIND_GET, KIND_POST, KIND_CUSTOM };

// A request and what its thread reports while it runs. The thread writes the
// live fields (read each frame by the per-frame hook on the main thread) and
// the body buffer (read only after the thread has been joined).
struct HTTP_REQ_CONTEXT_THREAD : HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT_THREAD(const char* url_, HttpProcessFn process_, HttpCleanupFn cleanup_, void* userData_,
                            RequestKind kind_)
        : HTTP_REQ_CONTEXT(url_, HTTP_BUFFER_SIZE, process_, cleanup_, userData_, false), kind(kind_) {}

    RequestKind kind;
    int32_t bodyLength = 0;
    std::string errorText;
    std::atomic<int32_t> liveState{HTTP_STATE_CREATED};
    std::atomic<int32_t> liveReceived{0};
    std::atomic<int32_t> liveContentLength{-1};
    std::atomic<int32_t> liveStatus{200};
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    // Thread side: the header lines of the response being read.
    std::vector<std::string> headerLines;
    bool headersApplied = false;
    CURL* curl = nullptr;
    // Thread side: the no-progress limit. The time a byte last moved either
    // way, the counts seen then, and whether the limit ended the request.
    int64_t lastProgressMs = 0;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    int32_t progressLimitMs = 0;
    bool stalled = false;
    // Custom requests.
    std::string method;
    std::string headers;
    bool noCookies = false;
};

struct ThreadEntry {
    std::thread thread;
    HTTP_REQ_CONTEXT_THREAD* context = nullptr;
};

ThreadEntry g_threads[HTTP_MAX_THREADS];
int g_threadCount = 0;
bool g_reportErrors = false;
std::once_flag g_curlInit;
bool g_curlReady = false;
// The HTTP library's functions, once CurlReady has opened it.
const NetCurlApi* g_curl = nullptr;

// Copies what the thread reported into the context (per-frame hook, main thread).
void SyncProgress(HTTP_REQ_CONTEXT* base) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_THREAD*>(base);
    if (c->state == HTTP_STATE_COMPLETE || (c->state >= HTTP_STATE_WAIT_POST && c->state <= HTTP_STATE_WAIT_CUSTOM))
        return;
    c->state = c->liveState.load();
    c->received = c->liveReceived.load();
    c->contentLength = c->liveContentLength.load();
    c->status = c->liveStatus.load();
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetError(HTTP_REQ_CONTEXT_THREAD* c, const char* label, const char* text) {
    if (!c->errorText.empty()) return;
    c->errorText = std::string(label) + ": " + text;
    c->failed = true;
}

// Grows the body buffer to hold at least need bytes, by halves.
bool Grow(HTTP_REQ_CONTEXT_THREAD* c, int64_t need) {
    if (need <= c->bufferSize) return true;
    if (need > HTTP_Settings().maxBodyBytes) return false;
    int64_t size = c->bufferSize > 0 ? c->bufferSize : HTTP_BUFFER_SIZE;
    while (size < need) size += size / 2;
    if (size > INT32_MAX - 1) size = INT32_MAX - 1;
    c->buffer = static_cast<uint8_t*>(MemReallocNoClear(c->buffer, static_cast<size_t>(size)));
    c->bufferSize = static_cast<int32_t>(size);
    return true;
}

// The response's headers are known: status, length and header map.
bool ApplyHeaders(HTTP_REQ_CONTEXT_THREAD* c) {
    if (c->headersApplied) return true;
    c->headersApplied = true;
    long code = 0;
    g_curl->easy_getinfo(c->curl, CURLINFO_RESPONSE_CODE, &code);
    c->liveStatus.store(static_cast<int32_t>(code));
    std::string text;
    for (const std::string& line : c->headerLines) text += line;
    HTTP_SetResponseHeaders(c, text.c_str());
    curl_off_t length = -1;
    g_curl->easy_getinfo(c->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A custom request of another method than GET or POST keeps its state
    // until its thread ends (no progress events).
    if (c->kind != KIND_CUSTOM || c->method == "GET" || c->method == "POST") c->liveState.store(HTTP_STATE_RECEIVING);
    if (length >= 0) {
        // The announced length sizes the buffer once, within the cap.
        if (length > HTTP_Settings().maxBodyBytes || !Grow(c, static_cast<int64_t>(length) + 1)) {
            SetError(c, "InternetReadFile", "the announced body is larger than the limit");
            return false;
        }
        c->liveContentLength.store(static_cast<int32_t>(length));
    }
    return true;
}

// Whether the header lines hold a Location header.
bool HasLocation(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.size() < 9) continue;
        std::string name = line.substr(0, 9);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name == "location:") return true;
    }
    return false;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_THREAD*>(user);
    const size_t n = size * count;
    c->lastProgressMs = NowMs();
    std::string line(data, n);
    // A new status line starts a new response (after a redirect or a 100):
    // only the final response's headers are kept.
    if (line.compare(0, 5, "HTTP/") == 0) c->headerLines.clear();
    const bool end = line == "\r\n" || line == "\n";
    c->headerLines.push_back(std::move(line));
    if (end && !c->headersApplied) {
        // The headers of the final response are complete: status, length and
        // the header map are known before the first body byte, and progress
        // events start. An interim answer (1xx) and a redirect that will be
        // followed (3xx with a Location) are not the final response.
        long code = 0;
        g_curl->easy_getinfo(c->curl, CURLINFO_RESPONSE_CODE, &code);
        const bool interim = code >= 100 && code < 200;
        const bool redirect = code >= 300 && code < 400 && HasLocation(c->headerLines);
        if (!interim && !redirect && !ApplyHeaders(c)) return 0;
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_THREAD*>(user);
    const size_t n = size * count;
    c->lastProgressMs = NowMs();
    if (!ApplyHeaders(c)) return 0;
    const int64_t received = c->liveReceived.load();
    if (received + static_cast<int64_t>(n) > c->bufferSize) {
        if (!Grow(c, received + static_cast<int64_t>(n))) {
            SetError(c, "InternetReadFile", "the body is larger than the limit");
            return 0;
        }
    }
    std::memcpy(c->buffer + received, data, n);
    c->liveReceived.store(static_cast<int32_t>(received + static_cast<int64_t>(n)));
    return n;
}

// Called by the library at least about once a second while a request runs:
// cancels it at shutdown, and ends a connected request that has moved no
// byte for the no-progress limit (the connect has a limit of its own).
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* c = static_cast<HTTP_REQ_CONTEXT_THREAD*>(user);
    if (c->cancel.load()) return 1;
    const int64_t now = NowMs();
    curl_off_t ready = 0;  // time to the start of the transfer; 0 while still connecting
    g_curl->easy_getinfo(c->curl, CURLINFO_PRETRANSFER_TIME_T, &ready);
    if (ready == 0 || downloaded != c->lastDown || uploaded != c->lastUp) {
        c->lastDown = downloaded;
        c->lastUp = uploaded;
        c->lastProgressMs = now;
        return 0;
    }
    if (c->progressLimitMs > 0 && now - c->lastProgressMs >= c->progressLimitMs) {
        c->stalled = true;
        return 1;
    }
    return 0;
}

void RunRequest(HTTP_REQ_CONTEXT_THREAD* c) {
    // A server that goes away gives EPIPE on this thread, never SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    CURL* curl = g_curl->easy_init();
    CURLU* url = g_curl->url();
    curl_slist* headerList = nullptr;
    c->curl = curl;
    c->progressLimitMs = HTTP_Settings().progressTimeoutMs.load();
    c->lastProgressMs = NowMs();
    if (curl == nullptr || url == nullptr || c->url == nullptr ||
        g_curl->url_set(url, CURLUPART_URL, c->url, 0) != CURLUE_OK) {
        SetError(c, "InternetCanonicalizeUrl", "The URL is invalid.");
    } else {
        // A plain http URL on port 443 is opened with TLS.
        char* scheme = nullptr;
        char* port = nullptr;
        g_curl->url_get(url, CURLUPART_SCHEME, &scheme, 0);
        g_curl->url_get(url, CURLUPART_PORT, &port, 0);
        if (scheme != nullptr && port != nullptr && std::strcmp(scheme, "http") == 0 && std::strcmp(port, "443") == 0)
            g_curl->url_set(url, CURLUPART_SCHEME, "https", 0);
        g_curl->free(scheme);
        g_curl->free(port);
        g_curl->easy_setopt(curl, CURLOPT_CURLU, url);
        g_curl->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        g_curl->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        g_curl->easy_setopt(curl, CURLOPT_USERAGENT, "Tarnwick HTTP");
        g_curl->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        g_curl->easy_setopt(curl, CURLOPT_MAXREDIRS, HTTP_Settings().maxRedirects);
        g_curl->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        g_curl->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                            static_cast<long>(std::max<int32_t>(HTTP_Settings().connectTimeoutMs.load(), 0)));
        // A proxy's answer to CONNECT is not the response's headers.
        g_curl->easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        g_curl->easy_setopt(curl, CURLOPT_BUFFERSIZE, 32768L);
        g_curl->easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
        g_curl->easy_setopt(curl, CURLOPT_HEADERDATA, c);
        g_curl->easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
        g_curl->easy_setopt(curl, CURLOPT_WRITEDATA, c);
        g_curl->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        g_curl->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        g_curl->easy_setopt(curl, CURLOPT_XFERINFODATA, c);
        const std::string& caFile = HTTP_Settings().caFile;
        if (!caFile.empty()) g_curl->easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        // No cookie engine is switched on, so no request sends stored cookies
        // (the no-cookies flag of custom requests holds for every request).
        if (c->kind == KIND_POST) {
            headerList = g_curl->slist_append(headerList, "Content-Type: application/x-www-form-urlencoded");
            g_curl->easy_setopt(curl, CURLOPT_POST, 1L);
            g_curl->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c->bodyLength));
            g_curl->easy_setopt(curl, CURLOPT_POSTFIELDS, c->buffer);
            c->liveState.store(HTTP_STATE_OPENED);
        } else if (c->kind == KIND_CUSTOM) {
            size_t at = 0;
            while (at < c->headers.size()) {
                size_t end = c->headers.find_first_of("\r\n", at);
                if (end == std::string::npos) end = c->headers.size();
                if (end > at) headerList = g_curl->slist_append(headerList, c->headers.substr(at, end - at).c_str());
                at = end + 1;
            }
            if (c->method == "GET" && c->bodyLength == 0) {
                g_curl->easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            } else {
                if (c->bodyLength > 0 || c->method == "POST") {
                    g_curl->easy_setopt(curl, CURLOPT_POST, 1L);
                    g_curl->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c->bodyLength));
                    g_curl->easy_setopt(curl, CURLOPT_POSTFIELDS, c->buffer);
                }
                g_curl->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, c->method.c_str());
            }
            if (c->method == "POST")
                c->liveState.store(HTTP_STATE_OPENED_POST);
            else if (c->method == "GET")
                c->liveState.store(HTTP_STATE_OPENED);
        } else {
            g_curl->easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            c->liveState.store(HTTP_STATE_OPENED);
        }
        if (headerList != nullptr) g_curl->easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
        // What was sent as the body is not the response: the body starts empty.
        const CURLcode result = g_curl->easy_perform(curl);
        if (result == CURLE_OK) {
            ApplyHeaders(c);
        } else if (c->errorText.empty()) {
            const char* label = "HttpSendRequest";
            curl_off_t ready = 0;
            g_curl->easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &ready);
            if (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
                result == CURLE_COULDNT_RESOLVE_PROXY || (result == CURLE_OPERATION_TIMEDOUT && ready == 0))
                label = "InternetConnect";
            else if (c->headersApplied)
                label = "InternetReadFile";
            if (c->stalled) {
                const std::string text = "The operation timed out (no byte moved for " +
                                         std::to_string(c->progressLimitMs) + " ms)";
                SetError(c, label, text.c_str());
            } else if (result == CURLE_OPERATION_TIMEDOUT) {
                SetError(c, label, "The operation timed out");
            } else {
                SetError(c, label, g_curl->easy_strerror(result));
            }
        } else {
            c->failed = true;
        }
        if (!c->headersApplied) c->liveStatus.store(0);
    }
    if (c->failed && !c->headersApplied) c->liveStatus.store(0);
    g_curl->slist_free_all(headerList);
    g_curl->url_cleanup(url);
    g_curl->easy_cleanup(curl);
    c->curl = nullptr;
    c->done.store(true);
}

// False only when 8 threads run. A thread that cannot be made completes the
// request as failed, so that its id still gets its final event.
bool StartThread(HTTP_REQ_CONTEXT_THREAD* c) {
    if (g_threadCount >= HTTP_MAX_THREADS) return false;
    c->state = HTTP_STATE_CREATED;
    try {
        g_threads[g_threadCount].thread = std::thread(RunRequest, c);
        g_threads[g_threadCount].context = c;
        ++g_threadCount;
    } catch (const std::exception& e) {
        DebugConsole->Output("Create Http Thread: %s\n", e.what());
        c->status = 0;
        c->failed = true;
        c->state = HTTP_STATE_COMPLETE;
    }
    return true;
}

bool CurlReady() {
    std::call_once(g_curlInit, [] {
        g_curl = NetLibraries_Curl();
        g_curlReady = g_curl != nullptr && g_curl->global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!g_curlReady) DebugConsole->Output("InternetOpen: the HTTP library could not start\n");
    });
    return g_curlReady;
}

int32_t Start(HTTP_REQ_CONTEXT_THREAD* c, int32_t waitState) {
    const int32_t id = c->id;
    c->perFrame = SyncProgress;
    HttpMutex_Lock();
    if (!StartThread(c)) c->state = waitState;
    HttpMutex_Unlock();
    return id;
}

// Copies a body into the context's buffer, replaced by one of the body's
// exact size when it is larger than the default.
void CopyBody(HTTP_REQ_CONTEXT_THREAD* c, const uint8_t* body, int64_t length) {
    if (length <= 0 || body == nullptr) return;
    if (length > c->bufferSize) {
        MemFree(c->buffer);
        c->buffer = static_cast<uint8_t*>(MemAllocNoClear(static_cast<size_t>(length)));
        c->bufferSize = static_cast<int32_t>(length);
    }
    std::memcpy(c->buffer, body, static_cast<size_t>(length));
    c->bodyLength = static_cast<int32_t>(length);
}

}  // namespace

HttpSettings& HTTP_Settings() {
    static HttpSettings settings;
    return settings;
}

void HTTP_SetReportErrors(bool report) { g_reportErrors = report; }

int32_t HTTP_Get(const char* url, HttpProcessFn process, HttpCleanupFn cleanup, void* userData) {
    if (!CurlReady()) return -1;
    auto* c = new HTTP_REQ_CONTEXT_THREAD(url, process, cleanup, userData, KIND_GET);
    return Start(c, HTTP_STATE_WAIT_GET);
}

int32_t HTTP_Post(const char* url, const char* body, HttpProcessFn process, HttpCleanupFn cleanup, void* userData) {
    if (!CurlReady()) return -1;
    auto* c = new HTTP_REQ_CONTEXT_THREAD(url, process, cleanup, userData, KIND_POST);
    if (body != nullptr) CopyBody(c, reinterpret_cast<const uint8_t*>(body), static_cast<int64_t>(std::strlen(body)));
    return Start(c, HTTP_STATE_WAIT_POST);
}

int32_t HTTP_Request(const char* url, const char* method, const char* headers, const uint8_t* body,
                     HttpProcessFn process, HttpCleanupFn cleanup, void* userData, int64_t bodySize,
                     bool noCookies) {
    if (!CurlReady()) return -1;
    auto* c = new HTTP_REQ_CONTEXT_THREAD(url, process, cleanup, userData, KIND_CUSTOM);
    if (body != nullptr) {
        const int64_t length = bodySize < 0 ? static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(body)))
                                            : bodySize;
        CopyBody(c, body, length);
    }
    c->method = method != nullptr ? method : "GET";
    c->headers = headers != nullptr ? headers : "";
    c->noCookies = noCookies;
    return Start(c, HTTP_STATE_WAIT_CUSTOM);
}

void HTTP_ReapThreads() {
    HttpMutex_Lock();
    for (int i = 0; i < g_threadCount;) {
        ThreadEntry& entry = g_threads[i];
        HTTP_REQ_CONTEXT_THREAD* c = entry.context;
        if (!c->done.load()) {
            ++i;
            continue;
        }
        entry.thread.join();
        c->received = c->liveReceived.load();
        c->contentLength = c->liveContentLength.load();
        c->status = c->liveStatus.load();
        if (!c->errorText.empty() && g_reportErrors) DebugConsole->Output("HttpError:%s\n", c->errorText.c_str());
        c->state = HTTP_STATE_COMPLETE;
        --g_threadCount;
        if (i != g_threadCount) {
            entry.thread = std::move(g_threads[g_threadCount].thread);
            entry.context = g_threads[g_threadCount].context;
        }
        g_threads[g_threadCount].context = nullptr;
    }
    // Every free thread goes to the request that has waited longest.
    while (g_threadCount < HTTP_MAX_THREADS) {
        auto* waiting = static_cast<HTTP_REQ_CONTEXT_THREAD*>(HTTP_FindWaitingRequest());
        if (waiting == nullptr) break;
        StartThread(waiting);
    }
    HttpMutex_Unlock();
}

void HTTP_Shutdown() {
    HttpMutex_Lock();
    for (int i = 0; i < g_threadCount; ++i) g_threads[i].context->cancel.store(true);
    for (int i = 0; i < g_threadCount; ++i) {
        g_threads[i].thread.join();
        g_threads[i].context->state = HTTP_STATE_COMPLETE;
        g_threads[i].context = nullptr;
    }
    g_threadCount = 0;
    HttpMutex_Unlock();
}

int HTTP_RunningThreads() {
    HttpMutex_Lock();
    const int n = g_threadCount;
    HttpMutex_Unlock();
    return n;
}

void HTTP_SetResponseHeaders(HTTP_REQ_CONTEXT* context, const char* text) {
    if (text == nullptr || g_networkHooks.mapAddTextIfAbsent == nullptr) return;
    if (g_networkHooks.lockMaps != nullptr) g_networkHooks.lockMaps();
    const char* p = text;
    while (*p != '\0') {
        const char* end = p;
        while (*end != '\0' && *end != '\r' && *end != '\n') ++end;
        const std::string line(p, static_cast<size_t>(end - p));
        const size_t sep = line.find(": ");
        if (sep != std::string::npos)
            g_networkHooks.mapAddTextIfAbsent(context->headerMap, line.substr(0, sep).c_str(),
                                              line.substr(sep + 2).c_str());
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
    }
    if (g_networkHooks.unlockMaps != nullptr) g_networkHooks.unlockMaps();
}
