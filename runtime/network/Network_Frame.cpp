// Stand-in: no sockets and no HTTP requests.
#include "network/Network_Frame.h"

#include "network/Async_Events.h"

void Network_Step() {}
// The asynchronous events of the frame are dropped here until they are dispatched to instances.
void HTTP_ProcessRequests() { Async_DropEvents(); }
