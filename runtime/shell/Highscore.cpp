/*
 * Keeps ten names with scores in memory and stores them in a small binary file. The file is
 * "HISC", the total size, then for each place the name's length, the name padded to a multiple of
 * four bytes and the score, with all numbers little-endian. Highscore_Add sets the changed flag,
 * without which Highscore_Save writes nothing, and loading clears it. Loading does not sort: the
 * places keep the order of the file.
 */
#include "shell/Highscore.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/MemoryManager.h"
#include "platform/Files.h"

namespace {

constexpr const char* kFileName = "hiscore.dat";
constexpr const char* kDefaultName = "<nobody>";
constexpr uint32_t kMaxNameLength = 256;
constexpr uint8_t kPadding = 0xF0;

struct Entry {
    std::string name;
    int32_t value = 0;
};

Entry g_table[HIGHSCORE_PLACES] = {{kDefaultName, 0}, {kDefaultName, 0}, {kDefaultName, 0}, {kDefaultName, 0},
                                   {kDefaultName, 0}, {kDefaultName, 0}, {kDefaultName, 0}, {kDefaultName, 0},
                                   {kDefaultName, 0}, {kDefaultName, 0}};
bool g_changed = false;

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

void Highscore_Reset() {
    for (Entry& e : g_table) {
        e.name = kDefaultName;
        e.value = 0;
    }
}

void Highscore_Load() {
    size_t size = 0;
    uint8_t* data = File_LoadFromSaveArea(kFileName, &size);
    g_changed = false;
    if (data == nullptr) return;
    // The size field at byte 4 may only be read once eight bytes are known to be there, hence the
    // order of the tests.
    if (size >= 8 && std::memcmp(data, "HISC", 4) == 0 && size >= ReadU32(data + 4)) {
        // Every read stays inside the file: an entry cut off by its end stops
        // the reading, and it and the places after it keep their contents.
        size_t at = 8;
        for (Entry& e : g_table) {
            if (size - at < 4) break;
            const uint32_t length = ReadU32(data + at);
            if (length > kMaxNameLength) break;
            // Rounds up to a multiple of four: a name of 5 bytes takes 8, and its whole entry 4 +
            // 8 + 4 = 16.
            const size_t padded = (length + 3u) & ~3u;
            // The test above left at least four bytes, so this subtraction cannot wrap.
            if (size - at - 4 < padded + 4) break;
            e.name.assign(reinterpret_cast<const char*>(data + at + 4), length);
            e.value = static_cast<int32_t>(ReadU32(data + at + 4 + padded));
            at += 4 + padded + 4;
        }
    }
    MemFree(data);
}

void Highscore_Save() {
    if (!g_changed) return;
    g_changed = false;
    char path[4096];
    if (File_MapToSaveArea(path, sizeof(path), kFileName) != 0 || path[0] == '\0') return;
    File_CreateParentDirectory(path);
    std::string out = "HISC";
    // Holds the place of the total size, which is filled in below once all entries are appended.
    PutU32(out, 0);
    for (const Entry& e : g_table) {
        const uint32_t length = static_cast<uint32_t>(e.name.size());
        PutU32(out, length);
        out += e.name;
        out.append(((length + 3u) & ~3u) - length, static_cast<char>(kPadding));
        PutU32(out, static_cast<uint32_t>(e.value));
    }
    const uint32_t total = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
    FILE* f = File_OpenUtf8(path, "wb");
    if (f == nullptr) return;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

void Highscore_Add(const char* name, int32_t value) {
    // With the scores 50, 30, 30, 10 a new 30 lands at index 3. A score equal to the tenth is not
    // entered, so a 0 never gets into a freshly reset table.
    int place = 0;
    while (place < HIGHSCORE_PLACES && g_table[place].value >= value) ++place;
    if (place == HIGHSCORE_PLACES) return;
    // Runs from the bottom up so that an entry is copied before it is overwritten; the tenth drops
    // out.
    for (int i = HIGHSCORE_PLACES - 1; i > place; --i) g_table[i] = g_table[i - 1];
    g_table[place].name = name != nullptr ? name : "";
    g_table[place].value = value;
    g_changed = true;
}

// The pointer leads into the table's own string, so it should be used before the table changes
// again.
const char* Highscore_GetName(int place) {
    if (place < 1 || place > HIGHSCORE_PLACES) return "";
    return g_table[place - 1].name.c_str();
}

int32_t Highscore_GetValue(int place) {
    if (place < 1 || place > HIGHSCORE_PLACES) return 0;
    return g_table[place - 1].value;
}

bool Highscore_Changed() { return g_changed; }
