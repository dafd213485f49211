/*
 * Runs a game session without a network behind the Backend interface, in two variants. Both start
 * from Poll, which sends the running event; until then AddLocalInput refuses input. In each frame
 * the caller adds input, fetches it with SynchronizeInputs and ends with AdvanceFrame, which
 * clears the collected bits. SyncTestBackend also steps back inside AdvanceFrame, has the listener
 * simulate the frame again with the recorded inputs, and compares the results. m_rollingBack tells
 * the nested calls that they belong to this replay.
 */
#include "rollback/Rollback_Backends.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Upper bound for the byte counts copied into or out of GameInput::bits below.
constexpr int32_t kMaxInput = GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS;

void SendRunning(SessionListener* listener) {
    RollbackEvent e;
    e.code = ROLLBACK_EVENT_RUNNING;
    if (listener != nullptr) listener->OnEvent(&e);
}

void SendPrefs(SessionListener* listener, const uint8_t* bytes, uint32_t size, int32_t player) {
    RollbackEvent e;
    e.code = ROLLBACK_EVENT_PREFERENCES;
    e.u.prefs.player = player;
    e.u.prefs.size = size;
    // The size is not checked here; both callers have already refused anything above
    // kRollbackPrefsBytes.
    if (size > 0 && bytes != nullptr) std::memcpy(e.u.prefs.data, bytes, size);
    if (listener != nullptr) listener->OnEvent(&e);
}

// Stops in an attached debugger; nothing without one.
void BreakIntoDebugger() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return;
    char line[256];
    bool traced = false;
    // TracerPid is 0 when no process traces this one. SIGTRAP ends an untraced program by default,
    // so it is raised only after this check.
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "TracerPid:", 10) == 0) traced = std::atoi(line + 10) != 0;
    std::fclose(status);
    if (traced) std::raise(SIGTRAP);
}

}  // namespace

void Rollback_SendChatEvent(SessionListener* listener, const char* text, int32_t to) {
    RollbackEvent e;
    e.code = ROLLBACK_EVENT_CHAT;
    e.u.chat.from = 0;
    e.u.chat.to = to;
    // Cut so that the field stays zero-terminated.
    if (text != nullptr) std::strncpy(e.u.chat.text, text, kRollbackChatBytes - 1);
    if (listener != nullptr) listener->OnEvent(&e);
}

// ---- one local player ----

SinglePlayerBackend::SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePrefs)
    : m_listener(listener), m_manualStart(manualStart), m_usePrefs(usePrefs) {}

int32_t SinglePlayerBackend::Poll() {
    // Starts by itself only when neither a manual start nor preferences were asked for; otherwise
    // StartGame has to set m_startAllowed, and the event follows on the next Poll.
    if (!m_running && ((!m_manualStart && !m_usePrefs) || m_startAllowed)) {
        SendRunning(m_listener);
        // Set after the event, so input added from inside the handler is still refused.
        m_running = true;
    }
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle) {
    if (player.number != 1) return ROLLBACK_INVALID_PLAYER;
    if (handle != nullptr) *handle = 0;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::AddLocalInput(int32_t, const uint8_t* bytes, int32_t count) {
    if (!m_running) return ROLLBACK_NOT_RUNNING;
    if (count < 0 || count > kMaxInput || (count > 0 && bytes == nullptr)) return ROLLBACK_NOT_ALLOWED;
    // Several calls in one frame add up: 0x01 and then 0x04 give 0x05.
    for (int32_t i = 0; i < count; ++i) m_input.bits[i] |= bytes[i];
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::SynchronizeInputs(uint8_t* out, int32_t count, int32_t* disconnectFlags) {
    if (count < 0 || count > kMaxInput) return ROLLBACK_NOT_ALLOWED;
    if (count > 0) std::memcpy(out, m_input.bits, static_cast<size_t>(count));
    if (disconnectFlags != nullptr) *disconnectFlags = 0;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::AdvanceFrame() {
    // The count starts at -1, so the first completed frame is 0.
    ++m_frame;
    std::memset(m_input.bits, 0, sizeof m_input.bits);
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::StartGame() {
    // With preferences in use, SetPlayerPrefs must have succeeded first.
    if (m_usePrefs && !m_prefsSent) return ROLLBACK_NOT_ALLOWED;
    m_startAllowed = true;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::SendChat(const char* text, int32_t to) {
    Rollback_SendChatEvent(m_listener, text, to);
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::SetPlayerPrefs(const uint8_t* bytes, uint32_t size) {
    if (!m_usePrefs || m_running) return ROLLBACK_NOT_ALLOWED;
    if (size > kRollbackPrefsBytes) return ROLLBACK_PREFS_TOO_LARGE;
    SendPrefs(m_listener, bytes, size, 0);
    m_prefsSent = true;
    return ROLLBACK_OK;
}

// ---- the sync test ----

SyncTestBackend::SyncTestBackend(SessionListener* listener, const char*, int32_t players, int32_t inputSize,
                                 bool manualStart, bool usePrefs)
    : m_listener(listener),
      m_players(players > 0 ? players : 0),
      m_inputSize(inputSize < 0 ? 0 : (inputSize > kMaxInput ? kMaxInput : inputSize)),
      m_manualStart(manualStart),
      m_usePrefs(usePrefs),
      m_current(static_cast<size_t>(m_players)),
      m_last(static_cast<size_t>(m_players)) {
    // m_current and m_last take their length from m_players, which the class declares before them,
    // so it is already set and not negative at that point. Keep that member order.
    SyncConfig config;
    config.listener = listener;
    config.predictionFrames = 8;
    config.players = 0;
    config.inputSize = m_inputSize;
    m_sync.Init(config);
    // SynchronizeInputs copies this list to m_last during a replay and then indexes it by player,
    // so it needs one entry for each.
    m_saved.inputs.resize(static_cast<size_t>(m_players));
}

SyncTestBackend::~SyncTestBackend() = default;

int32_t SyncTestBackend::Poll() {
    if (!m_running && ((!m_manualStart && !m_usePrefs) || m_startAllowed)) {
        SendRunning(m_listener);
        m_running = true;
    }
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle) {
    if (player.number < 1 || player.number > m_players) return ROLLBACK_INVALID_PLAYER;
    // Player numbers count from 1, handles from 0: player 2 gets handle 1.
    if (handle != nullptr) *handle = player.number - 1;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t count) {
    if (!m_running) return ROLLBACK_NOT_RUNNING;
    if (handle < 0 || handle >= m_players) return ROLLBACK_INVALID_PLAYER;
    if (count < 0 || count > kMaxInput || (count > 0 && bytes == nullptr)) return ROLLBACK_NOT_ALLOWED;
    for (int32_t i = 0; i < count; ++i) m_current[static_cast<size_t>(handle)].bits[i] |= bytes[i];
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SynchronizeInputs(uint8_t* out, int32_t count, int32_t* disconnectFlags) {
    // Two players with 4 bytes each need a count of at least 8; a larger count is accepted, but
    // only those 8 bytes are written.
    if (count < m_players * m_inputSize) return ROLLBACK_NOT_ALLOWED;
    if (!m_rollingBack) {
        // No AdvanceFrame comes before frame 0, so its starting state is saved here.
        if (m_sync.GetFrameCount() == 0) m_sync.SaveCurrentFrame();
        // Player 0 keeps its own input; the others get new random bytes in place of what
        // AddLocalInput collected. The replay skips this, since it must see the same bytes again.
        if (m_randomInputs && m_players > 1)
            for (int32_t p = 1; p < m_players; ++p)
                for (int32_t i = 0; i < m_inputSize; ++i)
                    m_current[static_cast<size_t>(p)].bits[i] = static_cast<uint8_t>(std::rand() & 0xFF);
        // Kept apart because AdvanceFrame clears m_current before it records the inputs.
        m_last = m_current;
    } else {
        m_last = m_saved.inputs;
    }
    for (int32_t p = 0; p < m_players; ++p)
        std::memcpy(out + p * m_inputSize, m_last[static_cast<size_t>(p)].bits, static_cast<size_t>(m_inputSize));
    if (disconnectFlags != nullptr) *disconnectFlags = 0;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::AdvanceFrame() {
    const int32_t f0 = m_sync.GetFrameCount();
    m_sync.IncrementFrame();
    for (GameInput& g : m_current) std::memset(g.bits, 0, sizeof g.bits);
    // The nested call made by the replay ends here; going on would overwrite m_saved and start
    // another replay.
    if (m_rollingBack) return ROLLBACK_OK;

    const int32_t f1 = m_sync.GetFrameCount();
    const Sync::SavedFrame& last = m_sync.GetLastSavedFrame();
    m_saved.frame = f1;
    m_saved.inputs = m_last;
    // Copied by value, because the replay works on m_sync again before the two results are
    // compared.
    m_saved.state.assign(last.state, last.state + (last.state != nullptr ? last.size : 0));
    m_saved.checksum = last.checksum;

    // These steps are accepted without a replay. With m_syncFrame at -1 this is the step from 0 to
    // 1; after SyncOnFrame at frame 10 it is the steps from 10 and 11, and the next replay starts
    // from 12.
    if (f0 == m_syncFrame || f0 == m_syncFrame + 1) {
        m_lastVerified = f1;
        return ROLLBACK_OK;
    }
    if (f1 <= m_lastVerified) return ROLLBACK_OK;

    // With m_lastVerified 1 and f1 2, state 1 is loaded and the listener's AdvanceFrame has to
    // bring the count back to 2.
    m_sync.LoadFrame(m_lastVerified);
    m_rollingBack = true;
    if (m_listener != nullptr) m_listener->AdvanceFrame();

    if (m_sync.GetFrameCount() != m_saved.frame) {
        ++m_mismatches;
        std::cerr << "Frame number " << m_sync.GetFrameCount() << " does not match saved frame number "
                  << m_saved.frame << std::endl;
        BreakIntoDebugger();
    }
    const Sync::SavedFrame& again = m_sync.GetLastSavedFrame();
    if (again.checksum != m_saved.checksum) {
        ++m_mismatches;
        if (m_listener != nullptr) {
            m_listener->LogState("state-original.log", m_saved.state.data(), m_saved.state.size());
            m_listener->LogState("state-rollback.log", again.state, static_cast<uint64_t>(again.size));
            m_listener->CompareStates(m_saved.state.data(), static_cast<uint32_t>(m_saved.state.size()), again.state,
                                      again.size);
        }
        std::cerr << "Checksum for frame " << f1 << " does not match saved (" << again.checksum
                  << " != " << m_saved.checksum << ")" << std::endl;
        BreakIntoDebugger();
    }
    // The next replay starts from this frame, after a mismatch too.
    m_lastVerified = f1;
    m_rollingBack = false;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SetRandomInputs(uint8_t on) {
    m_randomInputs = on != 0;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SyncOnFrame(int32_t) {
    // The argument is ignored; the current frame count is what marks the steps AdvanceFrame
    // accepts unchecked.
    m_syncFrame = m_sync.GetFrameCount();
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::StartGame() {
    if (m_usePrefs && !m_prefsSent) return ROLLBACK_NOT_ALLOWED;
    m_startAllowed = true;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SendChat(const char* text, int32_t to) {
    Rollback_SendChatEvent(m_listener, text, to);
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SetPlayerPrefsFor(const uint8_t* bytes, uint32_t size, int32_t player) {
    if (!m_usePrefs || m_running) return ROLLBACK_NOT_ALLOWED;
    if (size > kRollbackPrefsBytes) return ROLLBACK_PREFS_TOO_LARGE;
    SendPrefs(m_listener, bytes, size, player);
    // One accepted call is enough for StartGame, whichever player it was for.
    m_prefsSent = true;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::GetConfirmedFrame() {
    // Outside a replay the current frame is still open, so a count of 5 gives 4; during a replay
    // it gives 5.
    const int32_t frame = m_sync.GetFrameCount() - (m_rollingBack ? 0 : 1);
    return frame < 0 ? 0 : frame;
}
