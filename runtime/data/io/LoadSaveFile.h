// In-memory files: a script file is read whole into a grow buffer when it is
// opened, reads and writes work on the buffer, and a file opened for writing
// is written back whole (atomically, to the save area) when it is closed.
#pragma once
#include <cstdint>
#include <string>

class IBuffer;

struct LoadSaveFile {
    IBuffer* buffer = nullptr;  // grow buffer, alignment 1, the whole file
    bool textMode = false;      // mode had "t"
    std::string fileName;       // kept for modes that write
    bool writeBack = false;     // the close saves the buffer
};

// Mode letters anywhere in mode: "r" and "a" read the file (game folder
// first, then the save area), "w", "a" and "+" write back at close ("a"
// starts at the end); "t" skips a leading UTF-8 byte-order mark. Null when a
// read-only mode finds nothing, or a writing mode has no name.
LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode);
// Saves (when writing back) and frees everything. False when the save failed.
bool LoadSave_FClose(LoadSaveFile* file);
// The next byte, advancing; at the end the position still advances and the
// result is 0xFF.
int LoadSave_ReadByte(LoadSaveFile* file);
int32_t LoadSave_Read(LoadSaveFile* file, void* out, int32_t size, int32_t count);
int32_t LoadSave_Write(LoadSaveFile* file, const void* bytes, int32_t size, int32_t count);
// Writes text with every line feed not preceded by a carriage return turned
// into carriage return + line feed; the bytes written.
int32_t LoadSave_WriteText(LoadSaveFile* file, const char* text);
// Skips white space, then reads a decimal number (C syntax, "." point) and
// advances past it; 0 and no move when none is there.
double LoadSave_ReadReal(LoadSaveFile* file);
int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int origin);
int32_t LoadSave_Tell(LoadSaveFile* file);
bool LoadSave_Eof(LoadSaveFile* file);
bool LoadSave_Eoln(LoadSaveFile* file);

// printf of one number in the "C" locale, whatever LC_NUMERIC says.
std::string Format_NumberC(const char* format, double value);
