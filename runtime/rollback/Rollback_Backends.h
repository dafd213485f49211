// The two rollback back-ends: one local player with no peers, and the sync
// test, which keeps every player local, feeds random inputs to the others
// and simulates every frame a second time from the state of the frame
// before, comparing frame number and checksum. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "rollback/Rollback_Interfaces.h"
#include "rollback/Rollback_Sync.h"

class SinglePlayerBackend : public Backend {
public:
    SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePrefs);
    int32_t Poll() override;
    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    // Input above 30 bytes is refused (not allowed), as before the start.
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t count) override;
    int32_t SynchronizeInputs(uint8_t* out, int32_t count, int32_t* disconnectFlags) override;
    int32_t AdvanceFrame() override;
    int32_t SyncOnFrame(int32_t) override { return ROLLBACK_OK; }
    int32_t StartGame() override;
    int32_t SendChat(const char* text, int32_t to) override;
    int32_t SetPlayerPrefs(const uint8_t* bytes, uint32_t size) override;
    int32_t GetConfirmedFrame() override { return m_frame; }

private:
    SessionListener* m_listener;
    bool m_running = false;
    int32_t m_frame = -1;
    GameInput m_input;
    bool m_manualStart, m_usePrefs;
    bool m_prefsSent = false, m_startAllowed = false;
};

class SyncTestBackend : public Backend {
public:
    // inputSize: bytes per player, at most 30 (larger is cut to 30).
    SyncTestBackend(SessionListener* listener, const char* gameName, int32_t players, int32_t inputSize,
                    bool manualStart, bool usePrefs);
    ~SyncTestBackend() override;
    int32_t Poll() override;
    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t count) override;
    // Fills players x input size bytes; count must hold them.
    int32_t SynchronizeInputs(uint8_t* out, int32_t count, int32_t* disconnectFlags) override;
    int32_t AdvanceFrame() override;
    int32_t SetRandomInputs(uint8_t on) override;
    int32_t SyncOnFrame(int32_t) override;
    int32_t StartGame() override;
    int32_t SendChat(const char* text, int32_t to) override;
    int32_t SetPlayerPrefsFor(const uint8_t* bytes, uint32_t size, int32_t player) override;
    int32_t SetPlayerPrefs(const uint8_t* bytes, uint32_t size) override { return SetPlayerPrefsFor(bytes, size, 0); }
    int32_t GetConfirmedFrame() override;

    // Mismatches found so far (each also reported on standard error).
    int32_t Mismatches() const { return m_mismatches; }
    const Sync& GetSync() const { return m_sync; }

private:
    SessionListener* m_listener;
    Sync m_sync;
    int32_t m_players, m_inputSize;
    int32_t m_lastVerified = 0;
    int32_t m_syncFrame = -1;
    bool m_rollingBack = false, m_running = false, m_randomInputs = true;
    bool m_manualStart, m_usePrefs;
    bool m_startAllowed = false, m_prefsSent = false;
    std::vector<GameInput> m_current, m_last;
    struct Saved {
        int32_t frame = 0;
        uint32_t checksum = 0;
        std::vector<uint8_t> state;
        std::vector<GameInput> inputs;
    } m_saved;
    int32_t m_mismatches = 0;
};

// Sends event 1013 (chat from 0 to the recipient) to the listener.
void Rollback_SendChatEvent(SessionListener* listener, const char* text, int32_t to);
