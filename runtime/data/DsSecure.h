// Machine-bound map files: a map's JSON text, base64-encoded, behind an
// 80-character key derived from the machine identifier. The key only binds
// the file to the machine that wrote it; the text itself is not encrypted.
//
// Layout of the text (file or buffer): 80 lower-case hexadecimal characters of
// the machine key, then the standard base64 of the JSON text together with
// its terminating zero byte, and nothing after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int DS_SECURE_KEY_LENGTH = 80;

// The machine key as a new memory-manager text of 80 characters and a zero;
// the caller frees it.
char* DsSecure_MachineKey();
// The 80 characters of header equal the machine key.
bool DsSecure_CheckHeader(const char* header);
// Replaces the machine identifier the key is made from (tests); null goes
// back to the machine's own (platform OS_GetMachineGuid).
void DsSecure_SetMachineId(const char* id);

// The whole text for the map at the index: key and base64 of its JSON text
// ("{ }" when the index names no map).
std::string DsSecure_SaveText(int32_t mapIndex);
// A new map from a whole text, or -1 when the key is not this machine's or
// the body does not decode and parse as a JSON object.
int32_t DsSecure_LoadText(const uint8_t* bytes, size_t size);
