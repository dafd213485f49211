// Checked reads of the game data image and the load error, for every chunk
// loader of every layer. The container, the passes over the chunks and the
// rest of the load state are the shell's (shell/GameData.h).
//
// Every length, offset, count and text offset read from the file is checked
// against the image before it is used; a broken file fails the load with a
// message naming the chunk (GameData_GetLoadError).
#pragma once
#include <cstddef>
#include <cstdint>

// ---- checked reads of the image (for every chunk loader) ----
// The u32 / i32 / u64 at offset; false when it does not lie inside the image.
bool GameData_ReadU32(const uint8_t* image, size_t imageSize, size_t offset, uint32_t* out);
bool GameData_ReadI32(const uint8_t* image, size_t imageSize, size_t offset, int32_t* out);
bool GameData_ReadU64(const uint8_t* image, size_t imageSize, size_t offset, uint64_t* out);
// A text reference (file offset of the first character). Offset 0 gives
// *out = null and true. Otherwise the offset must leave room for the length
// word before it and the text must end with a NUL inside the image.
bool GameData_ReadText(const uint8_t* image, size_t imageSize, uint32_t offset, const char** out);
constexpr uint32_t GameData_Tag(const char (&t)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

// ---- load errors ----
// Records why the load failed ("<TAG>: <reason>"); the first one is kept and
// written to the output console. Loaders call it for a broken chunk.
void GameData_Fail(const char* chunk, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool GameData_HasFailed();
// The first failure's message ("" when none).
const char* GameData_GetLoadError();
void GameData_ClearLoadError();
// Sets the load error to the message, replacing any earlier one, and marks
// the load failed (the data file cannot be found or read, a step fails).
void GameData_SetLoadError(const char* message);
