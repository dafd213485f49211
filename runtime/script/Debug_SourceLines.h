// Source lines of bytecode: a code object's line table (pairs of bytecode
// offset and source position, in code points) mapped to line numbers, file
// names and line texts of its source, honouring "#line " markers.
#pragma once
#include <cstdint>

struct VMBuffer;

struct LineTableEntry {
    int32_t offset;    // bytecode offset
    int32_t position;  // code points from the start of the source text
};

// The entry for a bytecode offset (the last one at or before it), or null.
// The table is a buffer of 8-byte entries ordered by offset.
const LineTableEntry* Debug_FindLineEntry(const VMBuffer* table, int32_t offset);
// The line number of an entry in the source text (-1 when unknown); when
// fileName is given and a "#line " marker names a file, *fileName is a new
// copy the caller frees with MemFree (else null).
int32_t Debug_MapSourceLine(const LineTableEntry* entry, const char* text, char** fileName);
// The text of the entry's line (at most 255 bytes) in a static buffer valid
// until the next call, or "<unknown source line>".
const char* Debug_GetSourceLineText(const LineTableEntry* entry, const char* text);
// Forgets every cached line map (tests; the maps otherwise live for the run).
void Debug_ClearLineMaps();
