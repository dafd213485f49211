// The text form of the data structures: a byte stream of little-endian fields
// (one header number per kind, the last digit its version, then the body)
// rendered as upper-case hexadecimal. Writers produce version 3; readers take
// versions 1 to 3, the legacy element form and, for maps, the older colon form.
//
// A text that ends early reads on: a number field past the end reads as 0 and
// a string field past it has no text (one that runs past it is cut there), so
// the container holds what that gives. Texts come from save files that users
// can edit, so every reader checks each count, size, position and nesting
// before it touches the container: a negative count, a broken queue, nesting
// too deep, or more values past the end than DS_TEXT_MAX_MISSING_VALUES are
// refused (false) and the container is left as it was (the map reader still
// clears first).
#pragma once
#include <cstdint>

class CStream;
struct RValue;

// Value reading modes: 0 version 3, 1 legacy elements (every value becomes
// the text of its string field), 2 version 1, 3 version 2.
enum DsTextMode : int {
    DS_TEXT_MODE_CURRENT = 0,
    DS_TEXT_MODE_LEGACY = 1,
    DS_TEXT_MODE_V1 = 2,
    DS_TEXT_MODE_V2 = 3,
};

// Arrays nested deeper than this are refused by the readers and written as
// undefined by the writer, so that no text can exhaust the native stack.
constexpr int DS_TEXT_MAX_DEPTH = 1000;

// The most values one read may take from past the end of a text (each reads
// as real 0, or in the legacy form as a string without text): a count beyond
// the text's own bytes by more than this is refused as forged.
constexpr int64_t DS_TEXT_MAX_MISSING_VALUES = 1 << 16;

// Writes one value: its kind (low 24 bits of the kind word) and its payload.
// Kinds without a text form write the kind only and print a debug-console
// line. An array that contains itself, or that lies deeper than
// DS_TEXT_MAX_DEPTH, is written as undefined with a debug-console line.
void WriteValue(CStream* stream, const RValue* value);

// Reads one value at the stream's position in the given mode, replacing
// *value; fields past the end of the stream read as 0 or without text. False
// for a negative or forged count or nesting too deep: *value is then
// undefined and the stream's position is left where it was.
bool ReadValue(CStream* stream, int mode, RValue* value);

// The string field of the colon form of maps: the characters up to ':', ','
// or the end, two upper-case hexadecimal digits per byte, decoded into a new
// MemAlloc'd zero-terminated text; *cursor moves past the field. Null, with
// the cursor left alone, for an odd number of digits or a character that is
// not an upper-case hexadecimal digit.
char* DS_ReadHexText(const char** cursor);
