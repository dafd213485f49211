// Stand-in until sockets exist: a step has no socket events.
#include "network/Network_Frame.h"

void Network_Step() {}
