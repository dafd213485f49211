// The engine side of a rollback session: the holder through which scripts
// and the frame loop call the back-end, the process-wide session state, the
// managed-object guard, and the listener through which the back-end saves,
// loads and logs the game state and reports its events. Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/Code_Main.h"
#include "core/Random.h"
#include "rollback/Rollback_Interfaces.h"

enum RollbackSessionType : int32_t {
    ROLLBACK_SESSION_SINGLE = 0,
    ROLLBACK_SESSION_SYNCTEST = 1,
    ROLLBACK_SESSION_MULTIPLAYER = 2,
    ROLLBACK_SESSION_NONE = 3,
};

// The holder of the back-end. Without one, every operation answers 1 and
// the confirmed frame is -1.
class RollbackSession {
public:
    RollbackSession();
    ~RollbackSession();
    RollbackSession(const RollbackSession&) = delete;
    RollbackSession& operator=(const RollbackSession&) = delete;
    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle);
    int32_t AddLocalInput(int32_t player, const uint8_t* bytes, int32_t count);
    int32_t SynchronizeInputs(uint8_t* out, int32_t count, int32_t* disconnectFlags);
    int32_t AdvanceFrame();
    int32_t SetFrameDelay(int32_t frames);
    int32_t SetExtraLatency(int32_t amount);
    int32_t SetRandomInputs(uint8_t on);
    int32_t SyncOnFrame(int32_t reason);
    int32_t StartGame();
    int32_t SetPlayerPrefs(const uint8_t* bytes, uint32_t size);
    int32_t SetPlayerPrefsFor(const uint8_t* bytes, uint32_t size, int32_t player);
    int32_t GetConfirmedFrame();
    // The back-end's poll, then its statistics; the poll's result.
    int32_t Idle();
    // A new back-end replaces (and deletes) the one held; 0.
    int32_t CreateSinglePlayer(SessionListener* listener, bool manualStart, bool usePrefs);
    int32_t CreateSyncTest(SessionListener* listener, const char* gameName, int32_t players, int32_t inputSize,
                           bool manualStart, bool usePrefs);
    Backend* GetBackend() const { return m_backend.get(); }

private:
    std::unique_ptr<Backend> m_backend;
    uint8_t m_statistics[64] = {};
};

struct PlayerInfo {
    int32_t id = 0;
    std::string name;
    std::string avatarUrl;
    int32_t avatarSprite = -1;
    std::string status;
    bool guest = false;
    std::string userId;
};

struct PrefsRecord {
    uint32_t size = 0;
    uint8_t set = 0;
    uint8_t data[kRollbackPrefsBytes] = {};
};

struct RollbackSessionState {
    std::unique_ptr<RollbackSession> session;
    int32_t type = ROLLBACK_SESSION_NONE;
    bool created = false;
    bool startEventSent = false;
    bool playersPending = true;
    bool resetRequested = false;
    bool connected = false;
    bool running = false;
    bool lateJoin = false;
    int32_t playerCount = 0;
    int32_t localPlayer = -1;
    int32_t inputFrameDelay = -1;
    int32_t extraLatency = 0;
    int32_t playerObject = -1;
    std::string playerLayer;
    bool showEvents = true;
    bool randomInputs = true;
    bool manualStart = false;
    bool allowLateJoin = false;
    bool usePrefs = false;
    PrefsRecord localPrefs;
    uint64_t frame = 0;
    int64_t eventCode = 0;
    int64_t timeSyncUntil = 0;  // microseconds
    // The simulation's random generator state while the frame loop has the
    // rest of the program's loaded (seeded with 0 when the game starts).
    RandomState simRandom = {};
    std::map<int32_t, int32_t> players;  // player -> instance id (-1: none yet)
    std::map<int32_t, PlayerInfo> playerInfo;
    std::map<int32_t, PrefsRecord> receivedPrefs;
};
extern RollbackSessionState g_rollback;

// The parameters of the last event given to scripts (undefined at first):
// kept as a member of the collector's root container.
const RValue& Rollback_GetEventParams();
void Rollback_SetEventParams(const RValue& params);

// Back to the initial state, keeping the settings a reset keeps (frame
// delay, extra latency, player object and layer, show events, random
// inputs, manual start, late join, the time-sync wait).
void Rollback_ResetSessionState();

// The managed-object guard: while raised, managed instances may not be
// made, destroyed or changed; the reason ends the error texts.
void Rollback_RaiseGuard(const char* reason);
void Rollback_LowerGuard();
bool Rollback_ManagedObjectsLocked();
const char* Rollback_StatusText();

// A preference value as one value record of the state format; false, with
// the record unset, when its encoding does not fit the record's 800 bytes.
bool Rollback_SerializePrefs(const RValue& value, PrefsRecord* record);
// The value of a record (undefined when it cannot be read).
void Rollback_DeserializePrefs(const PrefsRecord& record, RValue* out);

// The listener the back-ends call (one for the life of the process).
SessionListener* Rollback_GetListener();
// Sets the player's status text when the player has a record.
void Rollback_SetPlayerStatus(int32_t player, const char* status);
// The state summary printed by LogState.
void Rollback_PrintStateSummary(const uint8_t* bytes, int32_t size);
