// Stand-in for the socket calls of a frame; the networking module replaces it.
#pragma once

// Socket events of one step.
void Network_Step();
