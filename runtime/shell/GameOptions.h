// The readers of the general header (GEN8) and the options (OPTN) of the game
// data file, and their reset and release. What they read, and the questions
// every layer asks of it, are in data/io/GameHeader.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/io/GameHeader.h"

// The header's start-up fields (pre-pass). With "-inawindow" display flag
// bit 0 is cleared whenever the flags are read. The payload lies at payloadOffset
// of the image, length bytes. False (with the load error set) when a field
// lies outside the chunk or a text offset outside the image.
bool GEN8_ReadStartup(const uint8_t* image, size_t imageSize, size_t payloadOffset, size_t length);
// The main-pass reader: ids, window size and flags again, the room order and
// the frames per second.
bool GEN8_Read(const uint8_t* image, size_t imageSize, size_t payloadOffset, size_t length);

// The option defaults; constants forgotten; the error reporter shows errors.
void Option_Reset();
// The options chunk, in either layout. False when it is refused (a current
// layout whose version word is not 2: the defaults stay) or broken (the load
// error is set then, see GameData_HasFailed).
bool Option_Load(const uint8_t* image, size_t imageSize, size_t payloadOffset, size_t length);
// Frees the kept constants and the header's texts (shutdown).
void Option_Free();
