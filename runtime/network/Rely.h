// Reliable datagrams: UDP sockets switched to RELY send each datagram with a
// 12-byte header (CRC-32, type, sequence number). The receiver drops damaged
// datagrams and duplicates and acknowledges what it accepted once a second;
// the sender resends every datagram every three seconds until an
// acknowledgement names it. Delivery order is not restored. Everything runs
// on the main thread under "SocketMutex"; the clock is Clock_NowMicros, so
// tests drive the timers with a manual clock.
#pragma once
#include <cstdint>

constexpr int RELY_HEADER_SIZE = 12;
constexpr int RELY_RING_SIZE = 255;
// Peers kept at most; past it the one idle longest is dropped.
constexpr int RELY_MAX_PEERS = 256;

struct RelySettings {
    float ackInterval = 1.0f;     // seconds
    float resendInterval = 3.0f;  // seconds
};
RelySettings& Rely_Settings();

// Sends a data datagram on the socket slot to host:port and queues it for
// resending. The script's result: a negative send result unchanged, -4 for
// 12 bytes or fewer sent, else the payload bytes.
int Rely_Send(int slot, const char* host, int port, const uint8_t* payload, int32_t length);
// Checks an incoming datagram: true with the payload's offset when it is to
// be delivered.
bool Rely_Unwrap(int slot, uint8_t* datagram, int32_t length, const char* address, int port, int32_t* payloadOffset);
// The acknowledgement and resend timers (once a frame).
void Rely_Timers();
// Forgets every peer and pending datagram of a slot (its socket is gone).
void Rely_ForgetSlot(int slot);
// Forgets everything (shutdown, tests).
void Rely_Reset();
// How many datagrams wait for their acknowledgement, and how many peers are known (tests).
int Rely_PendingCount();
int Rely_PeerCount();
