/*
 * Copies numbers out of the game data image and checks text references in it, and keeps one load
 * error for the process. The read functions only report false for a range outside the image;
 * recording a reason is a separate call, GameData_Fail. All the error functions work on the single
 * object behind E().
 */
#include "data/io/GameDataReads.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Console.h"

namespace {

// The first failure's message and whether the load failed.
struct LoadError {
    std::string message;
    bool failed = false;
};

// Built at first use and not deleted here, so it is usable from static constructors and from code
// that runs at exit.
LoadError& E() {
    static LoadError* error = new LoadError();
    return *error;
}

}  // namespace

// ---------------------------------------------------------------------------
// Checked reads

bool GameData_ReadU32(const uint8_t* image, size_t imageSize, size_t offset, uint32_t* out) {
    // Testing offset against imageSize first keeps the subtraction from wrapping. With a 10-byte
    // image, offset 6 leaves 4 bytes and passes, offset 7 leaves 3 and fails.
    if (image == nullptr || offset > imageSize || imageSize - offset < 4) return false;
    // memcpy, because the offset need not be aligned for a direct 32-bit load.
    std::memcpy(out, image + offset, 4);
    return true;
}

bool GameData_ReadI32(const uint8_t* image, size_t imageSize, size_t offset, int32_t* out) {
    if (image == nullptr || offset > imageSize || imageSize - offset < 4) return false;
    std::memcpy(out, image + offset, 4);
    return true;
}

bool GameData_ReadU64(const uint8_t* image, size_t imageSize, size_t offset, uint64_t* out) {
    if (image == nullptr || offset > imageSize || imageSize - offset < 8) return false;
    std::memcpy(out, image + offset, 8);
    return true;
}

bool GameData_ReadText(const uint8_t* image, size_t imageSize, uint32_t offset, const char** out) {
    *out = nullptr;
    if (offset == 0) return true;
    if (image == nullptr || offset < 4 || offset >= imageSize) return false;
    // The search stops at the image's end, so a caller can treat the result as a C string. That
    // result points into the image and is valid only while the image is.
    if (std::memchr(image + offset, 0, imageSize - offset) == nullptr) return false;
    *out = reinterpret_cast<const char*>(image + offset);
    return true;
}

// ---------------------------------------------------------------------------
// Load errors

void GameData_Fail(const char* chunk, const char* format, ...) {
    LoadError& s = E();
    s.failed = true;
    // A later failure still counts as failed but neither replaces the message nor prints again.
    if (!s.message.empty()) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters plus the NUL.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s.message = std::string(chunk != nullptr ? chunk : "?") + ": " + text;
    NormalConsole->Output("Failed to load the game data: %s\n", s.message.c_str());
}

bool GameData_HasFailed() { return E().failed; }
const char* GameData_GetLoadError() { return E().message.c_str(); }

void GameData_ClearLoadError() {
    E().message.clear();
    E().failed = false;
}

void GameData_SetLoadError(const char* message) {
    E().message = message != nullptr ? message : "";
    E().failed = true;
}
