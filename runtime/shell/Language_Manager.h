// The localised texts of the game data's "LANG" chunk: entry names and, per
// language, its name, its region and one text per entry. The tables point
// into the loaded data file and live until it is freed. No builtin reads
// them yet. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct LanguageRecord {
    const char* name = nullptr;
    const char* region = nullptr;
    std::vector<const char*> texts;  // one per entry, in entry order
};

struct LanguageTable {
    int32_t languageCount = 0;
    int32_t entryCount = 0;
    std::vector<const char*> entryNames;
    std::vector<LanguageRecord> languages;
    int32_t state = -1;  // -1 until a chunk with languages is loaded, 0 after
};

// Reads a "LANG" payload: u32 (not read), i32 languages L, i32 entries E, E
// entry-name texts, then per language its name, its region and E texts
// (every text a file offset, 0 for none). L or E of 0 or less leaves no
// tables and the state -1. A list or text outside the image fails the load
// (GameData_Fail) and leaves no tables; false then.
bool Language_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// No tables, state -1 (a new data file, the end of a game).
void Language_Reset();
const LanguageTable& Language_GetTable();
