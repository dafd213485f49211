// Stand-in for the networking calls of a frame; the networking module replaces it.
#pragma once

// Socket events of one step.
void Network_Step();
// Collects finished HTTP request threads and dispatches their asynchronous events.
void HTTP_ProcessRequests();
