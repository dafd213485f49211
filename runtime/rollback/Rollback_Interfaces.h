// Where the engine side of rollback and its back-ends meet: the back-end
// interface the engine calls, the listener interface a back-end calls back,
// the result codes and the event record a back-end hands to the listener.
#pragma once
#include <cstdint>

// Results of the back-end operations.
enum RollbackResult : int32_t {
    ROLLBACK_OK = 0,
    ROLLBACK_NO_BACKEND = 1,  // the holder's answer without a back-end
    ROLLBACK_INVALID_PLAYER = 3,
    ROLLBACK_UNSUPPORTED = 5,
    ROLLBACK_NOT_RUNNING = 6,
    ROLLBACK_NOT_ALLOWED = 11,
    ROLLBACK_PREFS_TOO_LARGE = 14,
};

// Event codes.
enum RollbackEventCode : int32_t {
    ROLLBACK_EVENT_CONNECTED = 1000,
    ROLLBACK_EVENT_SYNCHRONIZING = 1001,
    ROLLBACK_EVENT_SYNCHRONIZED = 1002,
    ROLLBACK_EVENT_RUNNING = 1003,
    ROLLBACK_EVENT_DISCONNECTED = 1004,
    ROLLBACK_EVENT_TIMESYNC = 1005,
    ROLLBACK_EVENT_INTERRUPTED = 1006,
    ROLLBACK_EVENT_RESUMED = 1007,
    ROLLBACK_EVENT_GAME_FULL = 1008,
    ROLLBACK_EVENT_PLAYER_NUMBER = 1009,
    ROLLBACK_EVENT_VERSION_UNSUPPORTED = 1010,
    ROLLBACK_EVENT_PROTOCOL_UNSUPPORTED = 1011,
    ROLLBACK_EVENT_GAME_ENDED = 1012,
    ROLLBACK_EVENT_CHAT = 1013,
    ROLLBACK_EVENT_PREFERENCES = 1014,
    ROLLBACK_EVENT_LATENCY_TOO_HIGH = 1015,
    ROLLBACK_EVENT_PLAYER_JOINED = 1016,
};

constexpr int kRollbackChatBytes = 128;
constexpr uint32_t kRollbackPrefsBytes = 800;

// One event: the code, then the fields of that code.
struct RollbackEvent {
    int32_t code = 0;
    union {
        struct { int32_t player; } connected, synchronized, disconnected, resumed, joined;
        struct { int32_t player, count, total; } synchronizing;
        struct { int32_t framesAhead; } timesync;
        struct { int32_t player, timeout; } interrupted;
        struct { int32_t player, count, lateJoinFrame; } playerNumber;
        struct { uint8_t version; char text[128]; } protocol;
        struct { char text[128]; } ended;
        struct { int32_t from, to; char text[kRollbackChatBytes]; } chat;
        struct { int32_t player; uint32_t size; uint8_t data[kRollbackPrefsBytes]; } prefs;
    } u = {};
};

// A player as the back-end is told of it: kind, and its number from 1.
struct RollbackPlayer {
    int32_t kind = 0;
    int32_t number = 1;
};

// The back-end, called by the engine. The base answers of the operations a
// back-end need not provide are those of this class.
class Backend {
public:
    virtual ~Backend() = default;
    virtual int32_t Poll() { return ROLLBACK_OK; }
    virtual int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) = 0;
    virtual int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t count) = 0;
    virtual int32_t SynchronizeInputs(uint8_t* out, int32_t count, int32_t* disconnectFlags) = 0;
    virtual int32_t AdvanceFrame() { return ROLLBACK_OK; }
    virtual int32_t SetFrameDelay(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetRandomInputs(uint8_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SyncOnFrame(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t StartGame() { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SendChat(const char*, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetPlayerPrefsFor(const uint8_t*, uint32_t, int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetPlayerPrefs(const uint8_t*, uint32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetExtraLatency(int32_t) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t GetConfirmedFrame() { return -1; }
    virtual void GetStatistics(uint8_t* /*area of 64 bytes*/) {}
};

// The engine, called by a back-end.
class SessionListener {
public:
    virtual bool SaveState(uint8_t** state, int32_t* size, int32_t** ids, int32_t* idBytes) = 0;
    virtual bool CompressState(const uint8_t* bytes, uint32_t size, uint8_t** out, uint32_t* outSize) = 0;
    virtual bool LoadState(const uint8_t* bytes, int32_t size, const int32_t* ids, int32_t idBytes = 0) = 0;
    virtual bool DecompressState(const uint8_t* bytes, uint32_t size, uint8_t** out, uint32_t* outSize) = 0;
    virtual bool LogState(const char* title, const uint8_t* bytes, uint64_t size) = 0;
    virtual bool CompareStates(const uint8_t* a, uint32_t sizeA, const uint8_t* b, int32_t sizeB) = 0;
    virtual uint8_t* Allocate(uint32_t size) = 0;
    virtual void Free(void* block) = 0;
    virtual bool AdvanceFrame() = 0;
    virtual bool OnEvent(const RollbackEvent* event) = 0;
    virtual bool IsReadyToStart() = 0;
    virtual ~SessionListener() = default;
};
