/*
 * Connects the engine to a rollback back-end in both directions. RollbackSession passes the
 * engine's calls on to the back-end it holds, while the listener answers the back-end: it saves
 * and restores a frame as one block of bytes, packs and unpacks such blocks, and turns back-end
 * events into changes of g_rollback and a script event. SaveState, LoadState and
 * Rollback_PrintStateSummary share one byte layout and must change together. Events that end the
 * session only set flags, and Rollback_ResetSessionState does the clearing.
 */
#include "rollback/Rollback_Session.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Random.h"
#include "core/Timing.h"
#include "rollback/Rollback_Backends.h"
#include "rollback/Rollback_Diff.h"
#include "rollback/Rollback_Frame.h"
#include "rollback/Rollback_Hooks.h"
#include "rollback/Rollback_Inputs.h"
#include "rollback/Rollback_Managed.h"
#include "rollback/Rollback_State.h"

RollbackSessionState g_rollback;

namespace {

// A count, not a flag, so nested holds work: the lock ends when the last of them is lowered.
int g_guard = 0;
const char* g_guardReason = "No error";
// Gives Rollback_GetEventParams something to refer to when no parameters are stored.
RValue g_noParams;  // undefined

}  // namespace

// ---- the holder ----

int g_RollbackSessionCount = 0;

// The holder counts from its creation on, even before it has a back-end, so Rollback_SessionExists
// is already true while one is being set up.
RollbackSession::RollbackSession() { ++g_RollbackSessionCount; }
RollbackSession::~RollbackSession() { --g_RollbackSessionCount; }

// Expands to the whole return statement of a forwarding method. Without a back-end the answer is
// ROLLBACK_NO_BACKEND and the arguments, including output pointers, stay untouched.
#define TW_FORWARD(call) return m_backend != nullptr ? m_backend->call : ROLLBACK_NO_BACKEND
int32_t RollbackSession::AddPlayer(const RollbackPlayer& p, int32_t* h) { TW_FORWARD(AddPlayer(p, h)); }
int32_t RollbackSession::AddLocalInput(int32_t p, const uint8_t* b, int32_t n) { TW_FORWARD(AddLocalInput(p, b, n)); }
int32_t RollbackSession::SynchronizeInputs(uint8_t* o, int32_t n, int32_t* f) { TW_FORWARD(SynchronizeInputs(o, n, f)); }
int32_t RollbackSession::AdvanceFrame() { TW_FORWARD(AdvanceFrame()); }
int32_t RollbackSession::SetFrameDelay(int32_t f) { TW_FORWARD(SetFrameDelay(f)); }
int32_t RollbackSession::SetExtraLatency(int32_t a) { TW_FORWARD(SetExtraLatency(a)); }
int32_t RollbackSession::SetRandomInputs(uint8_t on) { TW_FORWARD(SetRandomInputs(on)); }
int32_t RollbackSession::SyncOnFrame(int32_t r) { TW_FORWARD(SyncOnFrame(r)); }
int32_t RollbackSession::StartGame() { TW_FORWARD(StartGame()); }
int32_t RollbackSession::SetPlayerPrefs(const uint8_t* b, uint32_t n) { TW_FORWARD(SetPlayerPrefs(b, n)); }
int32_t RollbackSession::SetPlayerPrefsFor(const uint8_t* b, uint32_t n, int32_t p) { TW_FORWARD(SetPlayerPrefsFor(b, n, p)); }
#undef TW_FORWARD

// Not the macro: ROLLBACK_NO_BACKEND is 1 and would pass for a confirmed frame, so -1 stands for
// none.
int32_t RollbackSession::GetConfirmedFrame() { return m_backend != nullptr ? m_backend->GetConfirmedFrame() : -1; }

// The statistics are fetched after the poll, whatever its result, so they reflect the work just
// done. m_statistics must offer the 64 bytes the back-end interface speaks of.
int32_t RollbackSession::Idle() {
    if (m_backend == nullptr) return ROLLBACK_NO_BACKEND;
    const int32_t result = m_backend->Poll();
    m_backend->GetStatistics(m_statistics);
    return result;
}

int32_t RollbackSession::CreateSinglePlayer(SessionListener* listener, bool manualStart, bool usePrefs) {
    // An earlier back-end is destroyed by this assignment, but only after the new one has been
    // constructed.
    m_backend = std::make_unique<SinglePlayerBackend>(listener, manualStart, usePrefs);
    return ROLLBACK_OK;
}

int32_t RollbackSession::CreateSyncTest(SessionListener* listener, const char* gameName, int32_t players,
                                        int32_t inputSize, bool manualStart, bool usePrefs) {
    m_backend = std::make_unique<SyncTestBackend>(listener, gameName, players, inputSize, manualStart, usePrefs);
    return ROLLBACK_OK;
}

// ---- session state ----

const RValue& Rollback_GetEventParams() {
    ZVObjectBase* roots = GC_GetObjectContainer();
    RValue* slot = roots != nullptr ? ZVObjectBase::FindSlotByName(roots, "@@rollback_event_param") : nullptr;
    return slot != nullptr ? *slot : g_noParams;
}

// Storing the parameters in the root object keeps their struct reachable for as long as scripts
// may ask for it. Without a root object the call does nothing.
void Rollback_SetEventParams(const RValue& params) {
    ZVObjectBase* roots = GC_GetObjectContainer();
    if (roots == nullptr) return;
    roots->AddRValue("@@rollback_event_param", &params);
    // The collector has to be told of a new reference from the root object to a struct, or it
    // could miss that struct.
    if (params.Kind() == VALUE_STRUCT) GC_WriteBarrier(roots, params.obj);
}

// Starts from a default state and copies over the settings that outlive a session. Whatever is not
// copied here is lost, such as players, frame and preferences, so a new setting that should
// survive needs its own line.
void Rollback_ResetSessionState() {
    RollbackSessionState kept;
    kept.inputFrameDelay = g_rollback.inputFrameDelay;
    kept.extraLatency = g_rollback.extraLatency;
    kept.playerObject = g_rollback.playerObject;
    kept.playerLayer = g_rollback.playerLayer;
    kept.showEvents = g_rollback.showEvents;
    kept.randomInputs = g_rollback.randomInputs;
    kept.manualStart = g_rollback.manualStart;
    kept.allowLateJoin = g_rollback.allowLateJoin;
    kept.timeSyncUntil = g_rollback.timeSyncUntil;
    // Also replaces the session pointer with an empty one, which lets go of the old session and
    // its back-end. This must therefore not run inside a call from that back-end.
    g_rollback = std::move(kept);
    Rollback_SetEventParams(RValue());
}

// Stores the pointer and not the text, so the reason must stay alive, as a string literal does.
// The latest reason replaces earlier ones and remains after the guard is lowered.
void Rollback_RaiseGuard(const char* reason) {
    ++g_guard;
    g_guardReason = reason;
}

void Rollback_LowerGuard() {
    // Stops at zero. If a surplus call took the count to -1, the next raise would only bring it to
    // 0 and lock nothing.
    if (g_guard > 0) --g_guard;
}

bool Rollback_ManagedObjectsLocked() { return g_guard > 0; }
const char* Rollback_StatusText() { return g_guardReason; }

void Rollback_SetPlayerStatus(int32_t player, const char* status) {
    // Looks up without inserting: IsReadyToStart takes an entry in playerInfo to mean that the
    // player's details are there, so a bare status must not create one.
    const auto found = g_rollback.playerInfo.find(player);
    if (found != g_rollback.playerInfo.end()) found->second.status = status;
}

// ---- the listener ----

namespace {

class TWSessionListener : public SessionListener {
public:
    // At exit this object goes before the session state defined above it: a
    // session still open then ends first, while its saved frames can still be
    // handed back here.
    ~TWSessionListener() override { g_rollback.session.reset(); }
    // Writes, in this order, the frame, the room, the managed instances, the last synchronised
    // inputs and the random state. The two blocks handed out come from Allocate and have to go
    // back through Free.
    bool SaveState(uint8_t** state, int32_t* size, int32_t** ids, int32_t* idBytes) override {
        RollbackWriteBuffer buf;
        buf.bytes.reserve(128);
        buf.U64(g_rollback.frame);
        buf.I32(g_rollbackHooks.currentRoom != nullptr ? g_rollbackHooks.currentRoom() : -1);
        std::vector<int32_t> list;
        int32_t count = 0;
        Rollback_WriteManagedInstances(buf, &list, idBytes, &count);
        // These become the previous inputs of the next frame, so without them a replay could see
        // other presses and releases than the first run.
        const std::vector<uint8_t>& inputs = Rollback_GetLastSyncedInputs();
        buf.Raw(inputs.data(), inputs.size());
        RandomState random;
        Random_SaveState(&random);
        buf.Raw(&random, sizeof random);
        *size = static_cast<int32_t>(buf.bytes.size());
        *state = Allocate(static_cast<uint32_t>(*size));
        std::memcpy(*state, buf.bytes.data(), buf.bytes.size());
        *ids = reinterpret_cast<int32_t*>(Allocate(static_cast<uint32_t>(*idBytes)));
        std::memcpy(*ids, list.data(), static_cast<size_t>(*idBytes));
        return true;
    }

    // Reads what SaveState wrote, in the same order. The result is true even for empty or short
    // data, so it does not tell the caller whether anything was restored.
    bool LoadState(const uint8_t* bytes, int32_t size, const int32_t* ids, int32_t) override {
        if (bytes == nullptr || size <= 0) return true;
        RollbackReadBuffer buf(bytes, static_cast<size_t>(size));
        uint64_t frame = 0;
        int32_t room = -1;
        // Both header values are read before anything is changed, so a block too short for them
        // leaves the game as it was.
        if (!buf.U64(&frame) || !buf.I32(&room)) return true;
        g_rollback.frame = frame;
        if (g_rollbackHooks.setFrameNumber != nullptr) g_rollbackHooks.setFrameNumber(static_cast<int64_t>(frame));
        // Without an id list the managed instances are deleted and the saved room is entered
        // before the instances are read. With a list the saved room number is read but not used.
        if (ids == nullptr) {
            const int32_t current = g_rollbackHooks.currentRoom != nullptr ? g_rollbackHooks.currentRoom() : -1;
            if (room != current && g_rollbackHooks.switchRoom != nullptr) g_rollbackHooks.switchRoom(room);
            if (g_rollbackHooks.deleteManaged != nullptr) g_rollbackHooks.deleteManaged();
        }
        Rollback_ReadManagedInstances(buf, ids, frame);
        std::vector<uint8_t>& inputs = Rollback_GetLastSyncedInputs();
        // The length is taken from the present buffer, not from the data. Player count and input
        // size must therefore match those at the time of saving, or the random state after it is
        // read from the wrong place.
        if (!inputs.empty()) buf.Raw(inputs.data(), inputs.size());
        RandomState random;
        if (buf.Raw(&random, sizeof random)) Random_LoadState(&random);
        return true;
    }

    // compressBound gives the worst-case size, so compress cannot run out of room. n goes in as
    // the capacity and comes out as the bytes used; only those are copied to the block handed out.
    bool CompressState(const uint8_t* bytes, uint32_t size, uint8_t** out, uint32_t* outSize) override {
        uLongf n = compressBound(size);
        std::vector<uint8_t> packed(n);
        if (compress(packed.data(), &n, bytes, size) != Z_OK || n == 0) return false;
        *out = Allocate(static_cast<uint32_t>(n));
        std::memcpy(*out, packed.data(), n);
        *outSize = static_cast<uint32_t>(n);
        return true;
    }

    // The plain size is not known beforehand, so output is collected in chunks: 40000 bytes arrive
    // as 16384, 16384 and 7232. The output arguments are set only on success.
    bool DecompressState(const uint8_t* bytes, uint32_t size, uint8_t** out, uint32_t* outSize) override {
        z_stream z = {};
        if (inflateInit(&z) != Z_OK) return false;
        std::vector<uint8_t> plain;
        uint8_t chunk[16384];
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = size;
        int rc = Z_OK;
        while (rc == Z_OK) {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            rc = inflate(&z, Z_NO_FLUSH);
            plain.insert(plain.end(), chunk, chunk + (sizeof chunk - z.avail_out));
            // Input is used up and the chunk was not filled, so the stream is cut short and no
            // more can come. With a full chunk the loop goes on, as inflate may still hold output.
            if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
        }
        inflateEnd(&z);
        // Only Z_STREAM_END means that the stream is complete and its checksum matched.
        if (rc != Z_STREAM_END || plain.empty()) return false;
        *out = Allocate(static_cast<uint32_t>(plain.size()));
        std::memcpy(*out, plain.data(), plain.size());
        *outSize = static_cast<uint32_t>(plain.size());
        return true;
    }

    // Prints the readable summary and then the raw bytes, 32 to a line, so two dumps can be
    // compared row by row. Answers false in every case.
    bool LogState(const char*, const uint8_t* bytes, uint64_t size) override {
        DebugConsole->Output("--------------------------\n");
        Rollback_PrintStateSummary(bytes, static_cast<int32_t>(size));
        DebugConsole->Output("\n");
        for (uint64_t i = 0; i < size; ++i) {
            DebugConsole->Output("%02x ", bytes[i]);
            if ((i + 1) % 32 == 0) DebugConsole->Output("\n");
        }
        DebugConsole->Output("\n--------------------------\n");
        return false;
    }

    // The diff report of a frame whose replay gave another state.
    bool CompareStates(const uint8_t* base, uint32_t baseSize, const uint8_t* rollback, int32_t rollbackSize) override {
        StateDiff diff;
        diff.Compare(base, baseSize, rollback, rollbackSize);
        return true;
    }

    // Asks for at least one byte, so an empty id list still gets a block of its own. The array
    // form of new has to pair with the delete[] in Free.
    uint8_t* Allocate(uint32_t size) override { return new uint8_t[size > 0 ? size : 1]; }
    void Free(void* block) override { delete[] static_cast<uint8_t*>(block); }

    bool AdvanceFrame() override;
    bool OnEvent(const RollbackEvent* e) override;

    // Each entry in players needs details in playerInfo and an avatar sprite the hook calls
    // usable. With no players the answer is true; with players but no hook it is false.
    bool IsReadyToStart() override {
        if (g_rollback.running) return true;
        for (const auto& [player, instance] : g_rollback.players) {
            const auto info = g_rollback.playerInfo.find(player);
            if (info == g_rollback.playerInfo.end()) return false;
            if (g_rollbackHooks.avatarUsable == nullptr || !g_rollbackHooks.avatarUsable(info->second.avatarSprite))
                return false;
        }
        return true;
    }
};

TWSessionListener g_listener;

}  // namespace

bool TWSessionListener::AdvanceFrame() { return Rollback_Advance(); }

// Fills a parameter struct for the event and updates g_rollback. A case that breaks goes on to the
// script event at the end; one that returns handles the event without telling scripts, as running
// and time sync do.
bool TWSessionListener::OnEvent(const RollbackEvent* e) {
    RValue params;
    ZVObjectBase* p = JS_CreateObject(&params);
    const int32_t code = e->code;
    auto forPlayer = [&](int32_t player) { p->AddInt("player_id", player); };
    // Only marks the end. The event arrives from inside a back-end call, so dropping the session
    // here would destroy the object whose method is still running.
    auto endSession = [] {
        g_rollback.resetRequested = true;
        g_rollback.running = false;
    };
    switch (code) {
    case ROLLBACK_EVENT_CONNECTED:
        DebugConsole->Output("Connected to player %d.\n", e->u.connected.player);
        forPlayer(e->u.connected.player);
        // -1 means that the player is known but has no instance yet; the disconnect case checks
        // for it before destroying anything.
        g_rollback.players[e->u.connected.player] = -1;
        break;
    case ROLLBACK_EVENT_SYNCHRONIZING: {
        const auto& s = e->u.synchronizing;
        // Logs the first step only, while scripts get the event for each one. A total of 5 prints
        // 100 / 5 = 20%.
        if (s.count == 1)
            DebugConsole->Output("Synchronizing with player %d, progress: %d%%\n", s.player,
                                 s.total != 0 ? 100 / s.total : 0);
        forPlayer(s.player);
        p->AddInt("count", s.count);
        p->AddInt("total", s.total);
        break;
    }
    case ROLLBACK_EVENT_SYNCHRONIZED:
        DebugConsole->Output("Synchronized with player %d.\n", e->u.synchronized.player);
        forPlayer(e->u.synchronized.player);
        break;
    case ROLLBACK_EVENT_RUNNING:
        DebugConsole->Output("Game is running! You are player %u.\n", static_cast<unsigned>(g_rollback.localPlayer));
        if (!g_rollback.lateJoin) g_rollback.players[g_rollback.localPlayer] = -1;
        if (g_rollback.type == ROLLBACK_SESSION_SYNCTEST)
            for (int32_t i = 0; i < g_rollback.playerCount; ++i) g_rollback.players[i] = -1;
        // These session types get their buffers here; the player number event does the same for a
        // session that receives one.
        if (g_rollback.type == ROLLBACK_SESSION_SINGLE || g_rollback.type == ROLLBACK_SESSION_SYNCTEST)
            Rollback_InitInputBuffers(g_rollback.playerCount);
        g_rollback.running = true;
        if (g_rollbackHooks.setFrameNumber != nullptr) g_rollbackHooks.setFrameNumber(static_cast<int64_t>(g_rollback.frame));
        // A common seed gives all machines the same random sequence from the start. A late joiner
        // skips it, since seeding now would undo a random state that LoadState has restored.
        if (!g_rollback.lateJoin) {
            Random_SetSeed(0);
            if (g_rollbackHooks.resetImageIndex != nullptr) g_rollbackHooks.resetImageIndex();
        }
        return true;  // scripts see the start through the start event
    case ROLLBACK_EVENT_DISCONNECTED: {
        const int32_t player = e->u.disconnected.player;
        DebugConsole->Output("Disconnected from player %u.\n", static_cast<unsigned>(player));
        forPlayer(player);
        const auto found = g_rollback.players.find(player);
        if (found != g_rollback.players.end()) {
            if (found->second != -1 && g_rollbackHooks.destroyInstance != nullptr)
                g_rollbackHooks.destroyInstance(found->second);
            // Removing the entry also stops IsReadyToStart from waiting for this player. The
            // details in playerInfo stay, so the status can still be set below.
            g_rollback.players.erase(found);
        }
        Rollback_SetPlayerStatus(player, "DISCONNECTED");
        break;
    }
    case ROLLBACK_EVENT_TIMESYNC: {
        const double fps = g_GameSpeedClock.GetFPS();
        // Turns a lead in frames into microseconds: 3 frames at 60 frames per second are 50000. A
        // speed of zero or less falls back to 60 to avoid a division by zero.
        g_rollback.timeSyncUntil =
            Timing_Time() + static_cast<int64_t>(e->u.timesync.framesAhead * 1000000.0 / (fps > 0 ? fps : 60.0));
        return true;
    }
    case ROLLBACK_EVENT_INTERRUPTED:
        DebugConsole->Output("Connection to player %u interrupted, timeout: %d\n",
                             static_cast<unsigned>(e->u.interrupted.player), e->u.interrupted.timeout);
        forPlayer(e->u.interrupted.player);
        p->AddInt("timeout", e->u.interrupted.timeout);
        Rollback_SetPlayerStatus(e->u.interrupted.player, "INTERRUPTED");
        break;
    case ROLLBACK_EVENT_RESUMED:
        DebugConsole->Output("Connection to player %u resumed.\n", static_cast<unsigned>(e->u.resumed.player));
        forPlayer(e->u.resumed.player);
        Rollback_SetPlayerStatus(e->u.resumed.player, "RESUMED");
        break;
    case ROLLBACK_EVENT_GAME_FULL:
        DebugConsole->Output("Game is full!\n");
        endSession();
        break;
    case ROLLBACK_EVENT_PLAYER_NUMBER: {
        const auto& n = e->u.playerNumber;
        DebugConsole->Output("Server says you are player %d of total %d players.\n", n.player, n.count);
        forPlayer(n.player);
        p->AddInt("num_players", n.count);
        Random_SetSeed(0);
        g_rollback.frame = 0;
        // A negative frame means a normal start from frame 0. Any other value marks a late join
        // and sets the frame to continue from.
        if (n.lateJoinFrame >= 0) {
            g_rollback.frame = static_cast<uint64_t>(n.lateJoinFrame);
            g_rollback.lateJoin = true;
        }
        g_rollback.localPlayer = n.player;
        g_rollback.playerCount = n.count;
        g_rollback.connected = true;
        if (g_rollback.session != nullptr) {
            // The delay, latency and preferences may have been chosen earlier, so the back-end is
            // given them now.
            g_rollback.session->SetFrameDelay(g_rollback.inputFrameDelay);
            g_rollback.session->SetExtraLatency(g_rollback.extraLatency);
            if (g_rollback.usePrefs && g_rollback.localPrefs.set != 0)
                g_rollback.session->SetPlayerPrefs(g_rollback.localPrefs.data, g_rollback.localPrefs.size);
        }
        // The input definition must be in place by now, because the buffers are sized from it.
        Rollback_InitInputBuffers(n.count);
        break;
    }
    case ROLLBACK_EVENT_VERSION_UNSUPPORTED:
        DebugConsole->Output("Client version unsupported\n");
        endSession();
        break;
    case ROLLBACK_EVENT_PROTOCOL_UNSUPPORTED:
        // The precision limits the read to 127 of the 128 bytes, so text without a terminator does
        // not run past the field.
        DebugConsole->Output("Unsupported protocol version. Error: %.*s\n", 127, e->u.protocol.text);
        endSession();
        break;
    case ROLLBACK_EVENT_GAME_ENDED:
        DebugConsole->Output("The game has ended. Error: %.*s\n", 127, e->u.ended.text);
        if (g_rollbackHooks.leaveSessionMode != nullptr) g_rollbackHooks.leaveSessionMode();
        endSession();
        break;
    case ROLLBACK_EVENT_CHAT: {
        const auto& c = e->u.chat;
        // One byte longer than the message field, so a message that fills all 128 bytes still gets
        // its terminator.
        char text[kRollbackChatBytes + 1];
        std::memcpy(text, c.text, kRollbackChatBytes);
        text[kRollbackChatBytes] = '\0';
        if (c.to == -1)
            DebugConsole->Output("Received chat message from player %d to everyone: \"%s\".\n", c.from, text);
        else
            DebugConsole->Output("Received chat message from player %d to %d: \"%s\".\n", c.from, c.to, text);
        p->AddString("message", text);
        p->AddInt("from", c.from);
        p->AddInt("to", c.to);
        break;
    }
    case ROLLBACK_EVENT_PREFERENCES: {
        const auto& pr = e->u.prefs;
        DebugConsole->Output("Preferences set for player %d.\n", pr.player);
        PrefsRecord& record = g_rollback.receivedPrefs[pr.player];
        // The size comes with the event, so it is cut to the 800 bytes of the field before it
        // controls the copy below.
        record.size = pr.size > kRollbackPrefsBytes ? kRollbackPrefsBytes : pr.size;
        record.set = 1;
        std::memcpy(record.data, pr.data, record.size);
        RValue value;
        Rollback_DeserializePrefs(record, &value);
        p->AddRValue("preferences", &value);
        forPlayer(pr.player);
        break;
    }
    case ROLLBACK_EVENT_LATENCY_TOO_HIGH:
        DebugConsole->Output("Latency too high, not allowed to join game.\n");
        endSession();
        break;
    case ROLLBACK_EVENT_PLAYER_JOINED:
        DebugConsole->Output("Player %d joined the game.\n", e->u.joined.player);
        Rollback_CreatePlayerObjectOnLayer(e->u.joined.player);
        break;
    // Unknown codes are ignored and reach no script.
    default: return true;
    }
    // Code and parameters have to be stored before performOther runs, since the scripts it starts
    // read them from there.
    g_rollback.eventCode = code;
    Rollback_SetEventParams(params);
    if (g_rollbackHooks.performOther != nullptr) g_rollbackHooks.performOther(78);
    return true;
}

SessionListener* Rollback_GetListener() { return &g_listener; }

// Packs a value with the same writer type that serves saved states. More than 800 bytes gives
// false and leaves the record reset, with no data from before.
bool Rollback_SerializePrefs(const RValue& value, PrefsRecord* record) {
    RollbackWriteBuffer buf;
    RollbackStateWriter writer;
    writer.WriteValue(buf, nullptr, value);
    *record = PrefsRecord();
    if (buf.bytes.size() > kRollbackPrefsBytes) return false;
    record->size = static_cast<uint32_t>(buf.bytes.size());
    record->set = 1;
    std::memcpy(record->data, buf.bytes.data(), buf.bytes.size());
    return true;
}

void Rollback_DeserializePrefs(const PrefsRecord& record, RValue* out) {
    RollbackStateReader reader;
    RollbackReadBuffer buf(record.data, record.size > kRollbackPrefsBytes ? kRollbackPrefsBytes : record.size);
    // Unreadable data gives an undefined value, not a half-read one.
    if (!reader.ReadValue(buf, nullptr, nullptr, out)) *out = RValue();
}

// Walks the block in the order SaveState wrote it: frame, room, instances, inputs, random state.
// The instances are read into a list of their own and deleted at the end, after their fields have
// been printed.
void Rollback_PrintStateSummary(const uint8_t* bytes, int32_t size) {
    RollbackReadBuffer buf(bytes, size > 0 ? static_cast<size_t>(size) : 0);
    uint64_t frame = 0;
    int32_t room = -1;
    buf.U64(&frame);
    buf.I32(&room);
    DebugConsole->Output("** state summary **\n");
    DebugConsole->Output("current frame: %d, current room: %d\n", static_cast<int>(frame), room);
    DebugConsole->Output("size: %d bytes\n\n", size);
    std::vector<ZVObjectBase*> instances;
    Rollback_ReadInstancesDetached(buf, &instances);
    DebugConsole->Output("number of instances: %d\n", static_cast<int>(instances.size()));
    for (ZVObjectBase* instance : instances) {
        RollbackInstanceFields f;
        if (g_rollbackHooks.getFields != nullptr) g_rollbackHooks.getFields(instance, &f);
        const char* name = g_rollbackHooks.objectName != nullptr ? g_rollbackHooks.objectName(f.objectIndex) : nullptr;
        DebugConsole->Output("- %s, x: %4f, y: %4f\n", name != nullptr ? name : "<undefined>", f.motion[0], f.motion[1]);
    }
    DebugConsole->Output("\n");
    DebugConsole->Output("\ninput data:\n");
    // The block does not store the length of its input part, so it is taken from the present
    // buffer. The random state below prints correctly only if that size is the same as when the
    // block was saved.
    const size_t n = Rollback_GetLastSyncedInputs().size();
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = 0;
        if (buf.U8(&b)) DebugConsole->Output("%02x ", b);
    }
    DebugConsole->Output("\n");
    // Zeroed first, so the prints below never show uninitialised memory.
    RandomState random = {};
    buf.Raw(&random, sizeof random);
    DebugConsole->Output("random state:\n");
    DebugConsole->Output("seed: %d\n", static_cast<int>(random.seed));
    DebugConsole->Output("index: %d\n", static_cast<int>(random.index));
    DebugConsole->Output("state: ");
    for (uint32_t w : random.state) DebugConsole->Output("%04x ", w);
    DebugConsole->Output("\n");
    for (ZVObjectBase* instance : instances)
        if (g_rollbackHooks.deleteDetached != nullptr) g_rollbackHooks.deleteDetached(instance);
}
