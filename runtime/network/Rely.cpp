/*
 * Adds numbering, a CRC check, acknowledgement and resending on top of plain UDP sends. Rely_Send
 * builds a datagram, sends it and appends it to g_pending; for incoming bytes, Rely_Unwrap checks
 * the CRC, notes the number in the peer's ring and tells the caller whether there is a payload to
 * deliver. Rely_Timers sends the collected numbers back and resends what is still pending, while
 * an incoming acknowledgement removes the records it names. The two lists and the counter are
 * globals with no lock of their own, so callers must not run these functions concurrently.
 */
#include "network/Rely.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "core/CRC32.h"
#include "core/Console.h"
#include "network/Network.h"
#include "platform/Clock.h"

namespace {

struct RelyPeer {
    std::string address;
    int port = 0;
    int slot = 0;
    // Holds the latest 255 numbers and keeps them after acknowledgement, so late duplicates are
    // still recognised. The entries from acknowledged up to write still await acknowledgement;
    // equal indices mean none do, so at most 254 may wait.
    uint32_t received[RELY_RING_SIZE] = {};
    int ringCount = 0;       // entries filled so far (the ring starts empty)
    uint8_t acknowledged = 0;
    uint8_t write = 0;
    int64_t lastAck = 0;
    int64_t lastHeard = 0;
    // Numbers received again whose acknowledgement may have been lost.
    std::vector<uint32_t> reAck;
};

struct RelyPending {
    uint32_t sequence = 0;
    int64_t lastSend = 0;
    std::vector<uint8_t> datagram;
    std::string address;
    int port = 0;
    int slot = 0;
};

std::list<RelyPeer> g_peers;
std::list<RelyPending> g_pending;
// Shared by data and acknowledgement datagrams to all peers, which lets a number alone find its
// record in g_pending.
uint32_t g_sequence = 1;

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Leaves out the first four bytes because they hold the CRC itself; both directions compute it
// over the same range.
uint32_t Crc(const uint8_t* datagram, int32_t length) {
    CRC32_BuildTable();
    return CRC32_Calc(datagram + 4, length - 4);
}

// Layout: CRC at byte 0, type at 4, three zero bytes, sequence at 8, payload from 12. The CRC is
// written last because it covers everything behind it.
std::vector<uint8_t> Build(uint8_t type, uint32_t sequence, const uint8_t* payload, int32_t length) {
    std::vector<uint8_t> d(static_cast<size_t>(RELY_HEADER_SIZE + length), 0);
    d[4] = type;
    WriteU32(d.data() + 8, sequence);
    if (length > 0) std::memcpy(d.data() + RELY_HEADER_SIZE, payload, static_cast<size_t>(length));
    WriteU32(d.data(), Crc(d.data(), static_cast<int32_t>(d.size())));
    return d;
}

int SendRaw(int slot, const std::string& address, int port, const std::vector<uint8_t>& datagram) {
    const double r = Network_SendUDP(slot, address.c_str(), port, datagram.data(),
                                     static_cast<int>(datagram.size()), false);
    return static_cast<int>(r);
}

// The clock counts microseconds; exactly the given number of seconds does not yet count as
// elapsed.
bool Elapsed(int64_t since, float seconds) {
    return static_cast<double>(Clock_NowMicros() - since) / 1000000.0 > static_cast<double>(seconds);
}

void SendAck(RelyPeer& peer) {
    // Adding the ring size keeps the difference positive after a wrap: write 3 and acknowledged
    // 250 give (3 - 250 + 255) % 255 = 8, the entries 250 to 254 and 0 to 2.
    const int count = (peer.write - peer.acknowledged + RELY_RING_SIZE) % RELY_RING_SIZE;
    if (count == 0 && peer.reAck.empty()) return;
    std::vector<uint8_t> list;
    for (int i = 0; i < count; ++i) {
        uint8_t word[4];
        WriteU32(word, peer.received[(peer.acknowledged + i) % RELY_RING_SIZE]);
        list.insert(list.end(), word, word + 4);
    }
    for (uint32_t n : peer.reAck) {
        uint8_t word[4];
        WriteU32(word, n);
        list.insert(list.end(), word, word + 4);
    }
    peer.reAck.clear();
    const uint32_t sequence = g_sequence++;
    std::vector<uint8_t> datagram = Build(2, sequence, list.data(), static_cast<int32_t>(list.size()));
    SendRaw(peer.slot, peer.address, peer.port, datagram);
    // The acknowledgement carries a number of its own and waits in g_pending like data, so it is
    // resent until the peer names it.
    RelyPending pending;
    pending.sequence = sequence;
    pending.lastSend = Clock_NowMicros();
    pending.datagram = std::move(datagram);
    pending.address = peer.address;
    pending.port = peer.port;
    pending.slot = peer.slot;
    g_pending.push_back(std::move(pending));
    peer.acknowledged = peer.write;
    peer.lastAck = Clock_NowMicros();
}

// True when the number is new; a duplicate is noted for acknowledging again.
bool MarkReceived(int slot, const char* address, int port, uint32_t sequence) {
    const int64_t now = Clock_NowMicros();
    RelyPeer* peer = nullptr;
    for (RelyPeer& p : g_peers)
        if (p.port == port && p.slot == slot && p.address == address) peer = &p;
    if (peer == nullptr) {
        if (static_cast<int>(g_peers.size()) >= RELY_MAX_PEERS) {
            // Bounded: the peer heard from longest ago makes room.
            auto oldest = g_peers.begin();
            for (auto i = g_peers.begin(); i != g_peers.end(); ++i)
                if (i->lastHeard < oldest->lastHeard) oldest = i;
            g_peers.erase(oldest);
        }
        g_peers.emplace_back();
        peer = &g_peers.back();
        peer->address = address;
        peer->port = port;
        peer->slot = slot;
        peer->lastAck = now;
    } else {
        // Stops at ringCount because unfilled entries are zero and would otherwise match a
        // sequence of 0.
        for (int i = 0; i < peer->ringCount; ++i) {
            if (peer->received[i] == sequence) {
                DebugConsole->Output("Already received packet %d from %s:%d\n", static_cast<int>(sequence), address,
                                     port);
                // Its acknowledgement may have been lost: name it again.
                if (peer->reAck.size() < RELY_RING_SIZE) peer->reAck.push_back(sequence);
                peer->lastHeard = now;
                return false;
            }
        }
    }
    peer->lastHeard = now;
    peer->received[peer->write] = sequence;
    peer->write = static_cast<uint8_t>((peer->write + 1) % RELY_RING_SIZE);
    if (peer->ringCount < RELY_RING_SIZE) ++peer->ringCount;
    // Acknowledge before the ring wraps onto entries not yet acknowledged.
    if ((peer->write - peer->acknowledged + RELY_RING_SIZE) % RELY_RING_SIZE >= RELY_RING_SIZE - 1) SendAck(*peer);
    return true;
}

}  // namespace

RelySettings& Rely_Settings() {
    static RelySettings settings;
    return settings;
}

int Rely_Send(int slot, const char* host, int port, const uint8_t* payload, int32_t length) {
    const uint32_t sequence = g_sequence++;
    std::vector<uint8_t> datagram = Build(1, sequence, payload, length);
    const int sent = SendRaw(slot, host, port, datagram);
    RelyPending pending;
    pending.sequence = sequence;
    pending.lastSend = Clock_NowMicros();
    pending.datagram = std::move(datagram);
    pending.address = host != nullptr ? host : "";
    pending.port = port;
    pending.slot = slot;
    // Queued before the send result is looked at, so a datagram whose first send failed is still
    // tried again by Rely_Timers.
    g_pending.push_back(std::move(pending));
    if (sent < 0) return sent;
    if (sent <= RELY_HEADER_SIZE) return -4;
    return sent - RELY_HEADER_SIZE;
}

bool Rely_Unwrap(int slot, uint8_t* datagram, int32_t length, const char* address, int port, int32_t* offset) {
    if (length < 8) {
        DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return false;
    }
    if (ReadU32(datagram) != Crc(datagram, length)) {
        DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return false;
    }
    const uint8_t type = datagram[4];
    // Type 0 has no sequence number: its payload starts at byte 8 and it is neither tracked nor
    // acknowledged.
    if (type == 0) {
        *offset = 8;
        return true;
    }
    if ((type == 1 || type == 2) && length < RELY_HEADER_SIZE) {
        DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return false;
    }
    if (type == 1) {
        if (!MarkReceived(slot, address, port, ReadU32(datagram + 8))) return false;
        *offset = RELY_HEADER_SIZE;
        return true;
    }
    if (type == 2) {
        if (!MarkReceived(slot, address, port, ReadU32(datagram + 8))) return false;
        // The header takes three words, so a 20-byte datagram names 20 / 4 - 3 = 2 numbers.
        // Numbers with no pending record are passed over.
        const int count = length / 4 - 3;
        for (int i = 0; i < count; ++i) {
            const uint32_t n = ReadU32(datagram + RELY_HEADER_SIZE + 4 * i);
            for (auto p = g_pending.begin(); p != g_pending.end(); ++p) {
                if (p->sequence == n) {
                    g_pending.erase(p);
                    break;
                }
            }
        }
        return false;
    }
    DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
    return false;
}

void Rely_Timers() {
    const RelySettings& settings = Rely_Settings();
    // SendAck leaves lastAck alone when it has nothing to send, so the first datagram after a
    // quiet spell is acknowledged on the next call instead of a full interval later.
    for (RelyPeer& peer : g_peers)
        if (Elapsed(peer.lastAck, settings.ackInterval)) SendAck(peer);
    // Resends the due ones from the head; each goes to the tail.
    size_t budget = g_pending.size();
    // Records are appended with the current time, which keeps the longest-waiting one at the head,
    // and the loop can stop at the first that is not due. The budget limits a call to one attempt
    // per record, even with a zero interval.
    while (budget-- > 0 && !g_pending.empty() && Elapsed(g_pending.front().lastSend, settings.resendInterval)) {
        RelyPending record = std::move(g_pending.front());
        g_pending.pop_front();
        // A negative send result ends the retries: the record has already left the list and is not
        // put back.
        if (SendRaw(record.slot, record.address, record.port, record.datagram) < 0) continue;
        record.lastSend = Clock_NowMicros();
        g_pending.push_back(std::move(record));
    }
}

void Rely_ForgetSlot(int slot) {
    g_pending.remove_if([slot](const RelyPending& p) { return p.slot == slot; });
    g_peers.remove_if([slot](const RelyPeer& p) { return p.slot == slot; });
}

// g_sequence keeps counting, so later datagrams do not repeat numbers a peer may still hold in its
// ring.
void Rely_Reset() {
    g_pending.clear();
    g_peers.clear();
}

int Rely_PendingCount() { return static_cast<int>(g_pending.size()); }
int Rely_PeerCount() { return static_cast<int>(g_peers.size()); }
