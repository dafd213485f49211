// Every object of znetwork linked with core only: the link fails if the
// networking layer needs a symbol of the runtime library above it. Run with
// its hooks unset, the asynchronous event list still carries, dispatches and
// frees its events, and the socket table hands out and frees slots.
#include "network/Async_Events.h"
#include "network/Network.h"
#include "network/Network_Hooks.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("znetwork");
    alone.Check(g_networkHooks.newMap == nullptr && g_networkHooks.dispatchAsync == nullptr,
                "a networking hook is filled in");
    Async_PostMapEvent(5, 62);
    Async_PostMapBufferEvent(6, 2, 70);
    const std::vector<AsyncPendingEvent> pending = Async_PendingEvents();
    alone.Check(pending.size() == 2 && pending[0].subtype == 62 && pending[0].mapIndex == 5 &&
                    pending[1].bufferIndex == 2,
                "the posted events are not waiting in order");
    HandleAsyncEvents();
    alone.Check(Async_PendingEvents().empty(), "a completed event was not dispatched");
    HTTP_REQ_CONTEXT* request = new HTTP_REQ_CONTEXT("http://127.0.0.1/", 4, nullptr, nullptr, nullptr, false);
    alone.Check(request->headerMap == -1 && request->buffer != nullptr && request->buffer[3] == 0xFF,
                "a request without data structures is not as made");
    alone.Check(Network_CreateSocket(0) == 0 && Network_CreateSocket(1) == 1, "sockets were not given slots 0 and 1");
    Network_Destroy(0);
    alone.Check(Network_CreateSocket(0) == 0, "the freed slot was not reused");
    Network_Shutdown();
    alone.Check(Socket_Entry(1) != nullptr && !Socket_Entry(1)->inUse, "shutdown left a slot in use");
    Async_FreeAll();
    return alone.ExitCode();
}
