// Shared pieces of the fuzz targets: outside bytes into a value buffer, the
// headless environment, and a small game loaded the way the runner loads it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "datawriter/DataWriter.h"
#include "script/CompiledLinkage.h"
#include "shell/GameData.h"
#include "shell/Runner.h"
#include "support/TestLinkage.h"

namespace fuzz {

// A buffer holding exactly the given bytes, positioned at the start.
inline void Fill(IBuffer* buffer, const uint8_t* data, size_t size) {
    buffer->WriteBytes(data, 1, static_cast<int32_t>(size));
    buffer->Seek(eBuffer_SeekStart, 0);
    if (buffer->UsedSize() != static_cast<int32_t>(size) || (size != 0 && std::memcmp(buffer->Data(), data, size) != 0)) {
        std::fprintf(stderr, "fuzz: the buffer does not hold the input bytes\n");
        std::abort();
    }
}

// No window, no audio device, and a save area of the target's own.
inline void Headless() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    static std::string home;
    if (home.empty()) {
        char folder[] = "/tmp/zfuzz_XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        home = folder;
    }
    setenv("XDG_DATA_HOME", home.c_str(), 1);
}

// Headless, the memory manager started and the consoles silenced: the set-up
// of the targets that feed single asset records to their loaders.
inline void QuietRecordTarget() {
    Headless();
    MemoryManager::Init();
    static DummyConsole quiet;
    DebugConsole = &quiet;
    NormalConsole = &quiet;
}

// Stops the target on a broken promise: the text on stderr, then abort.
[[noreturn]] inline void Fail(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}
// The same with the target's name in front ("<target>: <why>").
[[noreturn]] inline void Fail(const char* target, const char* why) {
    std::fprintf(stderr, "%s: %s\n", target, why);
    std::abort();
}

// One asset record or chunk from outside bytes: the first word picks the
// record's (or the chunk payload's) offset (low 31 bits, modulo the data size
// plus 8, so offsets past the end occur) and a layout flag (top bit); the
// other bytes are the data file, copied to a block of exactly their size. A
// chunk's payload runs from the offset to the end of the data (length, 0 for
// an offset past the end). False when the input is too short or too long to
// use.
struct RecordInput {
    std::vector<uint8_t> image;
    size_t offset = 0;
    size_t length = 0;
    bool flag = false;
};
inline bool PickRecord(const uint8_t* data, size_t size, RecordInput* out) {
    if (size < 4 || size > (1u << 20)) return false;
    uint32_t word = 0;
    std::memcpy(&word, data, 4);
    out->image.assign(data + 4, data + size);
    out->flag = (word >> 31) != 0;
    out->offset = (word & 0x7FFFFFFFu) % (out->image.size() + 8);
    out->length = out->offset <= out->image.size() ? out->image.size() - out->offset : 0;
    return true;
}

// The game the record and save targets load: objects with a parent chain
// (and an empty slot), a physics object, a room with an instance, and three
// globals named by the compiled half's linkage.
inline const char kGame[] = R"({
  "general": {"game_name": "FuzzGame", "version": 14, "room_order": [0], "last_instance_id": 100010},
  "options": {},
  "objects": [
    {"name": "obj_base", "persistent": true},
    {"name": "obj_child", "parent": 0, "solid": true, "depth": -5},
    null,
    {"name": "obj_body", "physics": true, "points": [[0, 0], [8, 0], [8, 8]]}
  ],
  "rooms": [{"name": "rm_only", "instances": [{"x": 8, "y": 8, "object": 1, "id": 100001}]}]
})";
inline CompiledNameRecord g_score{"score", -1};
inline CompiledNameRecord g_player{"player", -1};
inline CompiledNameRecord g_levels{"levels", -1};
inline CompiledNameRecord* g_variables[] = {&g_score, &g_player, &g_levels, nullptr};
inline CompiledNameRecord* g_noNames[] = {nullptr};

inline int Link(CompiledCodeLinkage* linkage) {
    return FillLinkageTables(linkage, g_variables, g_noNames, nullptr, 0, 3, 1);
}

// Frees the loaded game as the end of a pass does.
inline void FreeGame() {
    Runner_Shutdown();
    Runner_FreeGlobals();
}

// Loads the game as the runner's start-up does before the first room.
// Aborts when it does not load: the target would otherwise test nothing.
inline void LoadGame() {
    Headless();
    Runner_InitSubsystems();
    static std::vector<uint8_t> bytes;
    std::string error;
    if (!twdata::WriteManifest(kGame, &bytes, &error)) {
        std::fprintf(stderr, "fuzz: manifest: %s\n", error.c_str());
        std::abort();
    }
    CompiledLinkage_Load(Link);
    if (!Code_Load(bytes.data(), bytes.size()) || !LoadGameData(bytes.data(), bytes.size()) || !PrepareGame()) {
        std::fprintf(stderr, "fuzz: the game does not load: %s\n", GameData_GetLoadError());
        std::abort();
    }
}

}  // namespace fuzz
