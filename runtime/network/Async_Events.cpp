/*
 * Keeps one linked list of request contexts and turns the completed ones into script events.
 * Posting wraps a map index, a subtype and an optional buffer index in a record and links an
 * already complete context at the tail, while HTTP requests join at the head and complete when
 * their thread has ended. HandleAsyncEvents then unlinks each active complete context, lets its
 * process hook name the map and subtype, dispatches, runs the cleanup hook and deletes it. Maps,
 * buffers and async_load are reached through g_networkHooks, where a null hook is skipped.
 */
#include "network/Async_Events.h"

#include <cstring>

#include "core/MemoryManager.h"
#include "network/HTTP.h"
#include "network/Network_Hooks.h"
#include "platform/Thread.h"

NetworkHooks g_networkHooks;

namespace {

// The hooks with their unset answers (network/Network_Hooks.h).
void LockMaps() {
    if (g_networkHooks.lockMaps != nullptr) g_networkHooks.lockMaps();
}
void UnlockMaps() {
    if (g_networkHooks.unlockMaps != nullptr) g_networkHooks.unlockMaps();
}
void DestroyMapAt(int32_t index) {
    if (g_networkHooks.destroyMapAt != nullptr) g_networkHooks.destroyMapAt(index);
}
void DestroyMap(int32_t index) {
    if (g_networkHooks.destroyMap != nullptr) g_networkHooks.destroyMap(index);
}
void DeleteBuffer(int32_t index) {
    if (g_networkHooks.deleteBuffer != nullptr) g_networkHooks.deleteBuffer(index);
}
void SetAsyncLoad(int32_t map) {
    if (g_networkHooks.setAsyncLoad != nullptr) g_networkHooks.setAsyncLoad(map);
}
int32_t GetAsyncLoad() {
    return g_networkHooks.getAsyncLoad != nullptr ? g_networkHooks.getAsyncLoad() : -1;
}
void DispatchAsync(int subtype) {
    if (g_networkHooks.dispatchAsync != nullptr) g_networkHooks.dispatchAsync(subtype);
}

// The lock of the request list and the id counter. Made on first use by the
// first thread that asks (a function-local static is made exactly once) and
// kept for the life of the process, so no poster can meet it destroyed.
Mutex& HttpMutex() {
    static Mutex* mutex = new Mutex("HttpMutex");
    return *mutex;
}

// Both are guarded by HttpMutex. Posted events and HTTP requests draw ids from the same counter.
HTTP_REQ_CONTEXT* g_requestHead = nullptr;
int32_t g_nextRequestId = 0;

// Holds HttpMutex then DsMutex; leaves DsMutex first.
struct BothLocks {
    BothLocks() {
        HttpMutex_Lock();
        // A thread taking these two locks in the opposite order could deadlock with this one.
        LockMaps();
    }
    ~BothLocks() {
        UnlockMaps();
        HttpMutex_Unlock();
    }
    BothLocks(const BothLocks&) = delete;
    BothLocks& operator=(const BothLocks&) = delete;
};

// Unlinks the context when it is in the list (HttpMutex held). True when found.
bool Unlink(HTTP_REQ_CONTEXT* context) {
    // Walks the links rather than the contexts, so removing the head needs no special case. The
    // argument is only compared until it is found, so a pointer that is not in the list is not
    // dereferenced.
    for (HTTP_REQ_CONTEXT** link = &g_requestHead; *link != nullptr; link = &(*link)->next) {
        if (*link == context) {
            *link = context->next;
            context->next = nullptr;
            return true;
        }
    }
    return false;
}

// The download progress event of a context in state 3.
void RaiseProgressEvent(const HTTP_REQ_CONTEXT* context) {
    const NetworkMapPair pairs[] = {
        {"id", static_cast<double>(context->id), nullptr},
        {"status", 1.0, nullptr},
        {"url", 0.0, context->url != nullptr ? context->url : ""},
        {"contentLength", static_cast<double>(context->contentLength), nullptr},
        {"sizeDownloaded", static_cast<double>(context->received), nullptr},
    };
    const int32_t map = g_networkHooks.mapFromPairs != nullptr
                            ? g_networkHooks.mapFromPairs(pairs, static_cast<int>(sizeof pairs / sizeof pairs[0]))
                            : -1;
    SetAsyncLoad(map);
    DispatchAsync(62);
    // The map goes only after the handlers have read it, and async_load is then reset so it does
    // not keep a dead index.
    DestroyMapAt(map);
    SetAsyncLoad(-1);
}

// Fires and deletes a completed context that has been unlinked.
void Complete(HTTP_REQ_CONTEXT* context) {
    int32_t asyncLoad = -1;
    SetAsyncLoad(-1);
    if (context->process != nullptr) {
        const int32_t subtype = context->process(context, context->userData, &asyncLoad);
        SetAsyncLoad(asyncLoad);
        // A result below 60 skips the dispatch, but a map the hook named is still destroyed below.
        if (subtype >= 60) DispatchAsync(subtype);
        // The handler may have pointed async_load elsewhere; the map it names now is the one destroyed.
        asyncLoad = GetAsyncLoad();
    }
    if (asyncLoad >= 0) DestroyMapAt(asyncLoad);
    SetAsyncLoad(-1);
    // The cleanup hook reads the context and its userData, so it runs before the delete.
    if (context->cleanup != nullptr) context->cleanup(context);
    delete context;
}

HTTP_REQ_CONTEXT* PostEvent(int32_t mapIndex, int32_t bufferIndex, int32_t subtype) {
    AsyncEvent* record = static_cast<AsyncEvent*>(MemAlloc(sizeof(AsyncEvent)));
    record->mapIndex = mapIndex;
    record->subtype = subtype;
    record->bufferIndex = bufferIndex;
    // Held around the constructor, which locks the re-entrant mutex again. Without this outer hold
    // the context would be visible in the list before its state is set.
    HttpMutex_Lock();
    HTTP_REQ_CONTEXT* context =
        new HTTP_REQ_CONTEXT(nullptr, 0, AsyncEvent_Process, AsyncEvent_Cleanup, record, true);
    // Complete before a dispatcher on the main thread can see it.
    context->state = HTTP_STATE_COMPLETE;
    HttpMutex_Unlock();
    // Once the lock is released the main thread may dispatch and delete the context, so a poster
    // on another thread cannot count on the pointer staying valid.
    return context;
}

}  // namespace

void HttpMutex_Lock() { HttpMutex().Lock(); }
void HttpMutex_Unlock() { HttpMutex().Unlock(); }

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url_, int32_t bufferSize_, HttpProcessFn process_,
                                   HttpCleanupFn cleanup_, void* userData_, bool append) {
    BothLocks locks;
    if (bufferSize_ > 0) {
        buffer = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(bufferSize_)));
        std::memset(buffer, 0xFF, static_cast<size_t>(bufferSize_));
    }
    // A negative size is stored as 0, in step with the null buffer.
    bufferSize = bufferSize_ > 0 ? bufferSize_ : 0;
    userData = userData_;
    if (url_ != nullptr) {
        const size_t n = std::strlen(url_) + 1;
        url = static_cast<char*>(MemAlloc(n));
        std::memcpy(url, url_, n);
    }
    process = process_;
    cleanup = cleanup_;
    // Appending keeps posted events in posting order. Prepending puts newer requests first: ids 4,
    // 5 and 6 give the list 6, 5, 4. An empty list takes the head branch either way.
    if (append && g_requestHead != nullptr) {
        HTTP_REQ_CONTEXT* tail = g_requestHead;
        while (tail->next != nullptr) tail = tail->next;
        tail->next = this;
    } else {
        next = g_requestHead;
        g_requestHead = this;
    }
    id = g_nextRequestId++;
    headerMap = g_networkHooks.newMap != nullptr ? g_networkHooks.newMap() : -1;
}

// Does not run the cleanup hook; Complete and Async_FreeAll call it before they delete.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    HttpMutex_Lock();
    MemFree(buffer);
    buffer = nullptr;
    MemFree(url);
    url = nullptr;
    if (headerMap != -1) {
        DestroyMapAt(headerMap);
        headerMap = -1;
    }
    HttpMutex_Unlock();
}

void HTTP_RemoveRequest(HTTP_REQ_CONTEXT* context) {
    if (context == nullptr) return;
    HttpMutex_Lock();
    const bool found = Unlink(context);
    HttpMutex_Unlock();
    // Deleted outside the lock: once unlinked, no walk of the list can reach it, and the
    // destructor takes HttpMutex itself.
    if (found) delete context;
}

int32_t HTTP_PeekNextRequestId() {
    HttpMutex_Lock();
    // Only a snapshot: another thread may take this id as soon as the lock is released.
    const int32_t id = g_nextRequestId;
    HttpMutex_Unlock();
    return id;
}

HTTP_REQ_CONTEXT* Async_PostMapEvent(int32_t mapIndex, int32_t subtype) { return PostEvent(mapIndex, -1, subtype); }

HTTP_REQ_CONTEXT* Async_PostMapBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t subtype) {
    return PostEvent(mapIndex, bufferIndex, subtype);
}

int32_t AsyncEvent_Process(HTTP_REQ_CONTEXT*, void* userData, int32_t* mapOut) {
    const AsyncEvent* record = static_cast<const AsyncEvent*>(userData);
    *mapOut = record->mapIndex;
    return record->subtype;
}

void AsyncEvent_Cleanup(HTTP_REQ_CONTEXT* context) {
    AsyncEvent* record = static_cast<AsyncEvent*>(context->userData);
    if (record == nullptr) return;
    // After a dispatch the map is already gone and its slot free: nothing is destroyed twice.
    DestroyMap(record->mapIndex);
    // Index 0 is a real buffer; only negative values mean none. Deleting here, after the dispatch,
    // lets the handlers still read it.
    if (record->bufferIndex >= 0) DeleteBuffer(record->bufferIndex);
    MemFree(record);
    context->userData = nullptr;
}

HTTP_REQ_CONTEXT* HTTP_FindWaitingRequest() {
    HttpMutex_Lock();
    HTTP_REQ_CONTEXT* found = nullptr;
    // No early exit, so the last match wins. Since requests are prepended, that is the oldest:
    // with 6, 5, 4 all waiting, 4 is returned.
    for (HTTP_REQ_CONTEXT* c = g_requestHead; c != nullptr; c = c->next)
        if (c->state >= HTTP_STATE_WAIT_POST && c->state <= HTTP_STATE_WAIT_CUSTOM) found = c;
    HttpMutex_Unlock();
    return found;
}

int32_t Async_RequestState(int32_t id) {
    HttpMutex_Lock();
    // Also the answer for a request already dispatched, since its context is deleted then.
    int32_t state = -1;
    for (const HTTP_REQ_CONTEXT* c = g_requestHead; c != nullptr; c = c->next)
        if (c->id == id) state = c->state;
    HttpMutex_Unlock();
    return state;
}

HTTP_REQ_CONTEXT* Async_FindRequest(int32_t id) {
    HttpMutex_Lock();
    HTTP_REQ_CONTEXT* found = nullptr;
    for (HTTP_REQ_CONTEXT* c = g_requestHead; c != nullptr && found == nullptr; c = c->next)
        if (c->id == id) found = c;
    HttpMutex_Unlock();
    return found;
}

void HandleAsyncEvents() {
    // Marks requests whose threads have finished as complete, so their final events fire in this
    // same call.
    HTTP_ReapThreads();
    BothLocks locks;
restart:
    for (HTTP_REQ_CONTEXT* context = g_requestHead; context != nullptr; context = context->next) {
        if (context->active == 0) continue;
        // Runs before the state is tested, because the hook may update it: HTTP requests copy
        // their thread's live state here.
        if (context->perFrame != nullptr) context->perFrame(context);
        if (context->state == HTTP_STATE_RECEIVING) {
            if (context->process != nullptr) RaiseProgressEvent(context);
        } else if (context->state == HTTP_STATE_COMPLETE) {
            Unlink(context);
            Complete(context);
            // The context is deleted and handlers may have changed the list, so the walk starts
            // over. Contexts nearer the head are visited again, so a per-frame hook must bear
            // several calls in one frame. An event posted by a handler is fired in this same call.
            goto restart;
        }
    }
}

void Async_FreeAll() {
    // Request threads write into their contexts: they stop before the list goes.
    HTTP_Shutdown();
    // Taken only after the threads are joined: a request thread locks the maps to store its
    // response headers, and a join made while holding that lock could wait forever.
    BothLocks locks;
    while (g_requestHead != nullptr) {
        HTTP_REQ_CONTEXT* context = g_requestHead;
        g_requestHead = context->next;
        context->next = nullptr;
        // No process hook runs here, so no event fires; for a posted event this cleanup is what
        // destroys the undelivered map and buffer.
        if (context->cleanup != nullptr) context->cleanup(context);
        delete context;
    }
}

std::vector<AsyncPendingEvent> Async_PendingEvents() {
    std::vector<AsyncPendingEvent> out;
    HttpMutex_Lock();
    for (const HTTP_REQ_CONTEXT* c = g_requestHead; c != nullptr; c = c->next) {
        // The process hook tells posted events apart from HTTP requests in the shared list.
        if (c->process != AsyncEvent_Process || c->userData == nullptr) continue;
        const AsyncEvent* record = static_cast<const AsyncEvent*>(c->userData);
        out.push_back({record->subtype, record->mapIndex, record->bufferIndex});
    }
    HttpMutex_Unlock();
    return out;
}
