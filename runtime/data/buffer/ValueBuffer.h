// The binary form of a script value in a buffer (saved games, buffer saves):
// the u32 kind word, then by kind: number and bool an f64; string its text
// with a terminating zero; array an s32 length and each element in this form;
// ptr, int64 and ref a u64; int32 an s32; every other kind nothing.
#pragma once
#include "core/Code_Main.h"

class IBuffer;

// Deepest nesting of arrays that is written and read back.
constexpr int VALUE_BUFFER_MAX_DEPTH = 256;

// Writes the value. An array value holding no array is written as an empty
// array. False when an array holds itself (directly or through other arrays)
// or arrays nest deeper than VALUE_BUFFER_MAX_DEPTH: an array met again inside
// itself, and an array beyond that depth, is written as undefined, so the
// write ends and the buffer still reads back.
bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer);
// Reads a value into fresh storage (its old content is not released; its
// flags are kept). False when the data is cut short, an array length exceeds
// what the bytes left can hold, or arrays nest too deep; the value is then
// still a valid value (partly read arrays keep what was read) that the caller
// releases as it fails its load.
bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer);
