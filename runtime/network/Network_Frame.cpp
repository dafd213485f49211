// Stand-in: no sockets and no HTTP requests.
#include "network/Network_Frame.h"

void Network_Step() {}
void HTTP_ProcessRequests() {}
