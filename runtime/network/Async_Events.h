// Asynchronous request contexts and the events they carry to scripts.
//
// Every result of background or deferred work (an image loaded from a URL, a
// gamepad found, an HTTP download, ...) reaches scripts as an asynchronous
// Other event (subtypes 60-80) that runs on the main thread while async_load
// holds the index of a ds_map with the result. One global list of request
// contexts carries all of them; the list and the id counter are guarded by
// "HttpMutex", the ds_map table by "DsMutex", always taken in that order.
#pragma once
#include <cstdint>
#include <vector>

struct HTTP_REQ_CONTEXT;

// Builds the event's map, writes its index through mapOut and returns the
// event subtype; a result below 60 fires no event.
using HttpProcessFn = int32_t (*)(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
// Frees what the user data holds; may be null.
using HttpCleanupFn = void (*)(HTTP_REQ_CONTEXT* context);
// Called every frame while the context is active; may be null.
using HttpPerFrameFn = void (*)(HTTP_REQ_CONTEXT* context);

// States of a context.
enum HttpRequestState : int32_t {
    HTTP_STATE_CREATED = 1,       // created, or a waiting request just given a thread
    HTTP_STATE_RECEIVING = 3,     // headers read, body being received (progress events)
    HTTP_STATE_OPENED = 5,        // GET, form POST or custom "GET" opened
    HTTP_STATE_OPENED_POST = 6,   // custom "POST" opened
    HTTP_STATE_COMPLETE = 7,      // the dispatcher fires the final event and deletes the context
    HTTP_STATE_WAIT_POST = 8,     // waiting for a request thread
    HTTP_STATE_WAIT_GET = 9,
    HTTP_STATE_WAIT_CUSTOM = 10,
};

// One asynchronous request. Deleted through its virtual destructor by the
// main thread only, after it has been unlinked.
struct HTTP_REQ_CONTEXT {
    // Takes HttpMutex then DsMutex; buffer of bufferSize bytes filled with
    // 0xFF (null for 0); linked at the tail when append is true and the list
    // is not empty, else at the head; takes the next id; makes an empty
    // header ds_map.
    HTTP_REQ_CONTEXT(const char* url, int32_t bufferSize, HttpProcessFn process, HttpCleanupFn cleanup,
                     void* userData, bool append);
    // Frees the buffer, the URL copy and the header map. Does not unlink.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t* buffer = nullptr;
    void* userData = nullptr;
    char* url = nullptr;
    HttpProcessFn process = nullptr;
    HttpCleanupFn cleanup = nullptr;
    HttpPerFrameFn perFrame = nullptr;
    uint8_t active = 1;
    int32_t state = HTTP_STATE_CREATED;
    int32_t id = 0;
    int32_t status = 200;
    int32_t headerMap = -1;
    int32_t reserved = 0;
    int32_t bufferSize = 0;
    int32_t received = 0;
    int32_t contentLength = -1;
    // The request failed (an error, a time limit, a body cut short): its
    // final event reports "status" -1, whatever arrived.
    bool failed = false;
};

// The user data of a posted event, owned by its context until the cleanup.
struct AsyncEvent {
    int32_t mapIndex;
    int32_t subtype;
    int32_t bufferIndex;  // -1 for none
};

// Enters and leaves "HttpMutex" (re-entrant; made on first use, thread-safely).
void HttpMutex_Lock();
void HttpMutex_Unlock();

// Unlinks the context when it is in the list and deletes it; a context not in
// the list is left alone.
void HTTP_RemoveRequest(HTTP_REQ_CONTEXT* context);
// The waiting request (state 8, 9 or 10) nearest the tail of the list, or null.
HTTP_REQ_CONTEXT* HTTP_FindWaitingRequest();
// The state of the context with the id, or -1 when none has it (tests).
int32_t Async_RequestState(int32_t id);
// The context in the list with the id, or null. The caller holds HttpMutex
// while it uses the context.
HTTP_REQ_CONTEXT* Async_FindRequest(int32_t id);
// The id the next context will take.
int32_t HTTP_PeekNextRequestId();

// Posts an event of that subtype carrying the map (built and filled by the
// caller; the event owns it from now on). Any thread. Returns the context.
HTTP_REQ_CONTEXT* Async_PostMapEvent(int32_t mapIndex, int32_t subtype);
// The same, and the buffer is deleted after the event.
HTTP_REQ_CONTEXT* Async_PostMapBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t subtype);

// The hooks of a posted event.
int32_t AsyncEvent_Process(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
void AsyncEvent_Cleanup(HTTP_REQ_CONTEXT* context);

// The frame's dispatch of the list: walks it, raises the download progress
// events and fires, then deletes, every completed context.
void HandleAsyncEvents();

// Shutdown: running request threads are cancelled and joined, then every
// context is unlinked, its cleanup hook run and deleted.
void Async_FreeAll();

// A posted event still waiting for dispatch.
struct AsyncPendingEvent {
    int32_t subtype;
    int32_t mapIndex;
    int32_t bufferIndex;
};
// The posted events still waiting, in list order (tests read them).
std::vector<AsyncPendingEvent> Async_PendingEvents();
