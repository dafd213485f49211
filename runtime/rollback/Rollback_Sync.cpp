/*
 * Keeps a session's saved frames in a ring so that it can go back to one of them, with the input
 * records, checksum, log and assertion stop that go with it. Sync::Init sets the frame to 0
 * without saving, so SaveCurrentFrame has to run before frame 0 can be loaded; IncrementFrame then
 * advances and saves. A slot keeps the listener's buffers until it is reused or the ring is
 * destroyed. Broken preconditions end in Rollback_AssertStop, which does not return, so the code
 * after a check relies on it.
 */
#include "rollback/Rollback_Sync.h"

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// ---- input records ----

void GameInput::Init(const uint8_t* bytes, int32_t newSize) {
    if (newSize <= 0) Rollback_AssertStop("new_size", __FILE__, __LINE__);
    if (newSize > GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS)
        Rollback_AssertStop("new_size <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS", __FILE__, __LINE__);
    frame = -1;
    second = -1;
    size = newSize;
    std::memset(bits, 0, sizeof bits);
    // The checks above keep this copy inside bits; the caller must supply at least newSize
    // readable bytes.
    if (bytes != nullptr) std::memcpy(bits, bytes, static_cast<size_t>(newSize));
}

void InputQueue::Init(int32_t playerId, int32_t inputSize) {
    player = playerId;
    firstFrame = 1;
    for (int32_t& m : markers) m = -1;
    length = 0;
    for (GameInput& g : inputs) g.Init(nullptr, inputSize);
    prediction.Init(nullptr, inputSize);
}

// ---- the ring of saved frames ----

Sync::~Sync() {
    // Buffers go back through the listener, so it must outlive this object.
    for (SavedFrame& slot : m_saved) ReleaseSlot(slot);
    delete[] m_queues;
}

void Sync::ReleaseSlot(SavedFrame& slot) {
    if (m_listener != nullptr) {
        if (slot.state != nullptr) m_listener->Free(slot.state);
        if (slot.ids != nullptr) m_listener->Free(slot.ids);
    }
    // Cleared so that a later release cannot free them twice, and a save that delivers nothing
    // leaves a null state, which LoadFrame refuses.
    slot.state = nullptr;
    slot.ids = nullptr;
}

void Sync::Init(const SyncConfig& config) {
    m_config = config;
    m_listener = config.listener;
    m_frame = 0;
    m_maxPrediction = config.predictionFrames;
    delete[] m_queues;
    m_queues = nullptr;
    m_queueCount = 0;
    if (config.players > 0) {
        m_queues = new InputQueue[static_cast<size_t>(config.players)];
        m_queueCount = config.players;
        // With players configured, inputSize must be 1 to 30; the default 0 ends the process in
        // GameInput::Init.
        for (int32_t i = 0; i < config.players; ++i) m_queues[i].Init(i, config.inputSize);
    }
}

void Sync::IncrementFrame() {
    ++m_frame;
    SaveCurrentFrame();
}

void Sync::SaveCurrentFrame() {
    // Frame 25 goes to slot 3 (25 % 22) and replaces frame 3, which can then no longer be loaded.
    SavedFrame& slot = m_saved[m_frame % kSlots];
    ReleaseSlot(slot);
    slot.frame = m_frame;
    slot.size = 0;
    slot.idBytes = 0;
    if (m_listener != nullptr) m_listener->SaveState(&slot.state, &slot.size, &slot.ids, &slot.idBytes);
    slot.checksum = Rollback_Checksum(slot.state, slot.size);
    Rollback_Log("=== Saved frame info %d (size: %d  checksum: %08x).\n", slot.frame, slot.size, slot.checksum);
    m_lastSaved = m_frame;
}

void Sync::LoadFrame(int32_t frame) {
    // The second modulo keeps the index in range for negative frames: -1 gives slot 21. An unused
    // slot also has frame -1 and passes the frame check, but its null state stops the load.
    const SavedFrame& slot = m_saved[((frame % kSlots) + kSlots) % kSlots];
    if (slot.frame != frame) Rollback_AssertStop("state->frame == frame", __FILE__, __LINE__);
    Rollback_Log("=== Loading frame info %d (size: %d  checksum: %08x).\n", slot.frame, slot.size, slot.checksum);
    if (slot.state == nullptr || slot.size == 0) Rollback_AssertStop("state->state && state->state_size", __FILE__, __LINE__);
    if (m_listener != nullptr) m_listener->LoadState(slot.state, slot.size, slot.ids, slot.idBytes);
    // Counting resumes from the loaded frame, so the next IncrementFrame saves over the slot of
    // the frame after it.
    m_frame = slot.frame;
    m_lastSaved = slot.frame;
}

const Sync::SavedFrame& Sync::GetLastSavedFrame() const {
    // Before the first save this gives slot 0, recognisable by its frame of -1.
    const int32_t frame = m_lastSaved < 0 ? 0 : m_lastSaved;
    return m_saved[frame % kSlots];
}

// ---- checksum ----

uint32_t Rollback_Checksum(const uint8_t* bytes, int32_t size) {
    // The sums are 32-bit and wrap; the folds shift them as signed numbers.
    auto fold = [](uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> 16) + (v & 0xFFFFu); };
    // With size 0 the bytes are never touched and the result is 0xFFFFFFFF. The bytes 01 00 make a
    // 0x10000 and b 0x1FFFF, folded to 1 and 0x10000, and give 0x00010001.
    uint32_t a = 0xFFFF, b = 0xFFFF;
    int32_t words = size > 0 ? size / 2 : 0;
    const uint8_t* p = bytes;
    while (words > 0) {
        const int32_t block = words < 360 ? words : 360;
        words -= block;
        for (int32_t i = 0; i < block; ++i, p += 2) {
            const auto word = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
            a += static_cast<uint32_t>(static_cast<int32_t>(word));
            b += a;
        }
        a = fold(a);
        b = fold(b);
    }
    if (size > 0 && (size & 1) != 0) {
        // The loop has left p on the odd last byte.
        a += *p;
        b += a;
    }
    return ((b & 0xFFFF0000u) + (b << 16)) | fold(a);
}

// ---- the log ----

namespace {

struct LogState {
    bool read = false;
    bool on = false;
    bool fileRead = false;
    FILE* file = nullptr;
    bool started = false;
    std::chrono::steady_clock::time_point start;
};
LogState g_log;
void (*g_assertBox)(const char*, const char*) = nullptr;

}  // namespace

bool Rollback_SwitchOn(const char* value) {
    if (value == nullptr) return false;
    if (strcasecmp(value, "true") == 0) return true;
    // Leading digits decide: "12abc" is on, while "0" and "yes" are off.
    return std::strtol(value, nullptr, 10) != 0;
}

void Rollback_LogReset() {
    if (g_log.file != nullptr) std::fclose(g_log.file);
    g_log = LogState();
}

void Rollback_Log(const char* format, ...) {
    if (!g_log.read) {
        g_log.read = true;
        g_log.on = Rollback_SwitchOn(std::getenv("ggpo_log"));
    }
    if (!g_log.on) return;
    if (!g_log.fileRead) {
        // Set before the attempt, so a failed open is not retried and output stays on standard
        // output.
        g_log.fileRead = true;
        if (Rollback_SwitchOn(std::getenv("ggpo_log_file")) && g_log.file == nullptr) {
            char name[64];
            std::snprintf(name, sizeof name, "log-%d.log", static_cast<int>(getpid()));
            g_log.file = std::fopen(name, "w");
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (!g_log.started) {
        g_log.started = true;
        g_log.start = now;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - g_log.start).count();
    FILE* out = g_log.file != nullptr ? g_log.file : stdout;
    std::fprintf(out, "%d.%03d : ", static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
}

void Rollback_SetAssertBox(void (*box)(const char* title, const char* text)) { g_assertBox = box; }

void Rollback_AssertStop(const char* condition, const char* file, int line) {
    char text[1024];
    std::snprintf(text, sizeof text, "Assertion: %s @ %s:%d (pid:%d)", condition, file, line, static_cast<int>(getpid()));
    // Passed through "%s" because a condition's text may itself contain a percent sign.
    Rollback_Log("%s\n\n\n\n", text);
    if (g_assertBox != nullptr)
        g_assertBox("GGPO Assertion Failed", text);
    else
        std::fprintf(stderr, "GGPO Assertion Failed: %s\n", text);
    // A failed internal check is a failure of the process, whatever the box said.
    std::exit(1);
}
