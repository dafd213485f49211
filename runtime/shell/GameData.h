// The game data file: finding and reading it, the container ("FORM", size
// word, chunks), the pre-pass and the main pass over its chunks, the bytecode
// and reference patches, preparing the game and forgetting it all again.
//
// Every length, offset, count and text offset read from the file is checked
// against the image before it is used; a broken file fails the load with a
// message naming the chunk (GameData_GetLoadError).
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/io/GameDataReads.h"
#include "script/CompiledLinkage.h"

// The checked reads of the image and the load error (data/io/GameDataReads.h),
// and the tag as text ("GEN8").
void GameData_TagText(uint32_t tag, char out[5]);

// ---- locating and reading ----

// The compiled half's linkage function (null: an empty record).
void GameData_SetLinkageFunction(CompiledLinkageFunction fill);
// Finds and reads the data file. path: the data-file path ("-game" or the
// default), may be null or empty. False when no file could be found or read;
// the load error then holds "Unable to find game!!: %s", which the caller
// shows before ending the process with exit code 1.
bool RunnerLoadGame(const char* path);
// The chosen data-file path ("" before RunnerLoadGame).
const char* GameData_GetPath();
// The folder of the data-file path with its trailing separator, computed
// once (the text before the last "/", else the last backslash, else empty).
const char* Game_GetFolder();
// The working folder (the builtin `working_directory`); "" while unset.
const char* GameData_GetWorkingFolder();
// Forgets the working folder and the cached game folder (each pass of the
// restart loop sets them again).
void GameData_ResetWorkingFolder();
// The image read by RunnerLoadGame, and its size.
uint8_t* GameData_GetImage();
// True when the pointer lies inside the game's data: the loader's image or
// the bytes the main pass last read (a game loaded from the caller's bytes).
// Asked when a record is made, to decide whether it borrows from the data;
// a record keeps that answer, as the data may be gone when it is freed.
bool Wad_Contains(const void* p);
size_t GameData_GetImageSize();
// Takes an image that was read elsewhere (tests, restarts); the load state
// owns and frees it.
void GameData_SetImage(uint8_t* image, size_t size);

// ---- the two passes ----

// Pre-pass, before the window exists: strings, header, code table, variable
// names, extensions. False when the container or one of those chunks is broken.
bool Code_Load(uint8_t* image, size_t size);
// Main pass: every other chunk goes to its loader in file order. False when
// a chunk is unknown or broken, or there is no (well-formed) image.
bool LoadGameData(uint8_t* image, size_t size);
// The reference patches. The chunk is the payload at chunkOffset.
bool FUNC_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
bool VARI_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// The bytecode pass of the main pass: renumbers old-format opcodes in place.
bool CODE_Load(uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// The preparation steps before the first room. False (the load error holding
// the failure message) when a step fails.
bool PrepareGame();
// Forgets the load state and frees the image, the linkage record and the
// debug information.
void GameData_Free();

// Called with the global object once the main pass has made it.
using GlobalCreatedCallback = void (*)(ZVObjectBase* global);
void GameData_SetGlobalCreatedCallback(GlobalCreatedCallback callback);

// ---- load state read by other modules ----

int GameData_GetStringCount();
// Text of STRG entry index (its list entry points at the length word), or null.
const char* GameData_GetString(int index);
// Whether the file has a CODE chunk.
bool GameData_HasCodeChunk();
// The locals count of the variable chunk's header (version 15 and above).
int GameData_GetMaxLocals();
// The TPAG chunk (payload offset and length; 0 when absent).
size_t GameData_GetTPAGOffset();
size_t GameData_GetTPAGLength();
// The global-initialisation and game-end script ids.
int GameData_GetGlobalInitCount();
const int32_t* GameData_GetGlobalInitIds();
int GameData_GetGameEndCount();
const int32_t* GameData_GetGameEndIds();
// The feature names (texts in the image).
int GameData_GetFeatureCount();
const char* GameData_GetFeature(int index);

// Takes the bytes of a debug-information file (".zvdebug" beside the data
// file), which the load state then owns; a broken file is freed and dropped.
void GameData_TakeDebugInfo(uint8_t* image, size_t size);
// Per-code debug record of the debug-information file, or null.
const uint8_t* Code_GetDebugInfo(int codeIndex);
bool GameData_HasDebugInfo();
// The whole debug-information file as loaded, or null.
const uint8_t* GameData_GetDebugImage(size_t* size);
