// Game save and load: the whole running game (the game globals, the global
// variables, the cameras, every run-time room with its instances and the
// virtual keys) written into a buffer or a file of the save area, and read
// back. Saves happen at once; a load is queued and applied at the start of
// the next frame body. A load checks the whole stream before it changes
// anything: a short, damaged or foreign stream leaves the world as it was.
// Main thread only.
#pragma once
#include <cstdint>

class IBuffer;

// The stream's format marker (first value of the header and of the
// virtual-key section).
constexpr int32_t GAME_SAVE_MARKER = 852;

// The game globals of the stream's header, as read.
struct GameSaveHeader {
    int32_t gameId = 0;
    int32_t room = -1;
    int32_t newRoom = -1;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false;
    bool showScoreSet = false;
    char* captionScore = nullptr;  // memory-manager copies
    int32_t lives = 0;
    bool showLives = false;
    char* captionLives = nullptr;
    double health = 0.0;
    bool showHealth = false;
    char* captionHealth = nullptr;
    int32_t cursorSprite = -1;
    int32_t frameCounter = 0;
    bool drawEnabled = true;
    GameSaveHeader() = default;
    GameSaveHeader(const GameSaveHeader&) = delete;
    GameSaveHeader& operator=(const GameSaveHeader&) = delete;
    ~GameSaveHeader();
};

void Game_WriteHeader(IBuffer* buffer);
// False for a marker other than 852 or a short header; nothing is changed.
bool Game_ReadHeader(IBuffer* buffer, GameSaveHeader* out);

// Writes the whole stream at the buffer's position. A room with a physics
// world is written all the same; true when one was (the caller reports it).
bool Game_WriteStream(IBuffer* buffer);
// Reads a whole stream from the buffer's position and, only when every part
// of it reads, puts it in place. False, with the world unchanged, otherwise.
bool Game_LoadStream(IBuffer* buffer);

// game_save: the stream into a new buffer, written to the file in the save
// area. False when the file could not be written.
bool Game_SaveToFile(const char* name);
// game_save_buffer: the stream into the buffer at the index; false for none.
bool Game_SaveToBuffer(int32_t index);
// game_load: reads the file (save area first, then game folder) into a new
// buffer and queues it; false, with a warning, for a null name, a missing
// file or a file load already queued.
bool Game_QueueLoad(const char* name);
// game_load_buffer: queues the buffer at the index (it stays the caller's and
// is looked up again when the load runs); false, with a warning, while a file
// load is queued or when there is no such buffer.
bool Game_QueueLoadBuffer(int32_t index);
// Whether a load is queued.
bool Game_LoadIsQueued();
// Applies the queued load (frees a buffer read from a file); false when
// nothing was queued or the stream was refused.
bool Game_LoadQueued();
// Forgets a queued load (a new game).
void Game_ResetLoadQueue();
