// The recent past of a rollback session: the ring of the last 22 saved
// frames with their checksums, the fixed-size input records, the rollback
// layer's diagnostic log (switched on by "ggpo_log" and "ggpo_log_file") and
// its assertion stop. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "rollback/Rollback_Interfaces.h"

constexpr int GAMEINPUT_MAX_BYTES = 30;
constexpr int GAMEINPUT_MAX_PLAYERS = 1;

// One player's or all players' input of one frame; only the bytes are used.
struct GameInput {
    int32_t frame = -1;
    int32_t second = -1;
    int32_t size = 0;
    uint8_t bits[GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS] = {};
    // size must be 1 to 30 (else the assertion stop); bytes may be null.
    void Init(const uint8_t* bytes, int32_t newSize);
};

// A player's queue of inputs; configured, never read here.
struct InputQueue {
    int32_t player = -1;
    uint8_t firstFrame = 1;
    int32_t markers[7] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t length = 0;
    GameInput inputs[128];
    GameInput prediction;
    void Init(int32_t playerId = -1, int32_t inputSize = 4);
};

struct SyncConfig {
    SessionListener* listener = nullptr;
    int32_t predictionFrames = 8;
    int32_t players = 0;
    int32_t inputSize = 0;
};

class Sync {
public:
    static constexpr int kSlots = 22;
    struct SavedFrame {
        uint8_t* state = nullptr;
        int32_t size = 0;
        int32_t* ids = nullptr;
        int32_t idBytes = 0;
        int32_t frame = -1;
        uint32_t checksum = 0;
    };

    Sync() = default;
    virtual ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void Init(const SyncConfig& config);
    // The next frame, saved.
    void IncrementFrame();
    // Saves the current frame into its slot (frame modulo 22), releasing
    // what the slot held.
    void SaveCurrentFrame();
    // Loads a frame still in the ring; any other is the assertion stop.
    void LoadFrame(int32_t frame);
    const SavedFrame& GetLastSavedFrame() const;
    const SavedFrame& Slot(int i) const { return m_saved[i]; }
    int32_t GetFrameCount() const { return m_frame; }

private:
    void ReleaseSlot(SavedFrame& slot);

    SessionListener* m_listener = nullptr;
    SavedFrame m_saved[kSlots];
    int32_t m_lastSaved = -1;
    SyncConfig m_config;
    int32_t m_frame = 0;
    int32_t m_maxPrediction = 0;
    InputQueue* m_queues = nullptr;
    int32_t m_queueCount = 0;
};

// The rollback checksum: a Fletcher-32 sum over signed little-endian 16-bit
// words (folded every 360 words; an odd last byte added unsigned).
uint32_t Rollback_Checksum(const uint8_t* bytes, int32_t size);

// printf-style diagnostic output, when the "ggpo_log" switch is on: each
// line prefixed with the seconds and milliseconds since the first, to
// standard output or, with "ggpo_log_file", to "log-<pid>.log".
void Rollback_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Forgets the switches and the start time, closing a log file (tests).
void Rollback_LogReset();
// Whether an environment switch is on: it exists and reads as a non-zero
// decimal integer, or as "true" in any case.
bool Rollback_SwitchOn(const char* value);

// The assertion stop: logs "Assertion: <condition> @ <file>:<line> (pid:<pid>)",
// shows it in the "GGPO Assertion Failed" box (standard error without a
// display) and ends the process with a failure code.
[[noreturn]] void Rollback_AssertStop(const char* condition, const char* file, int line);
// The box the assertion stop shows; unset: standard error.
void Rollback_SetAssertBox(void (*box)(const char* title, const char* text));
