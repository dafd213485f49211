/*
 * Turns the running game into one stream of values and back. Writing walks the live state in a
 * fixed order (header, global variables, cameras, rooms, virtual keys), and Parse reads the
 * sections in that same order into a ParsedGame, so a change to one side needs the matching change
 * on the other. Apply touches the world only after Parse has succeeded. The queueing functions
 * merely note a buffer index in g_queuedBuffer and its origin in g_queuedFromFile; Game_LoadQueued
 * takes both out again and runs the load.
 */
#include "shell/GameSave.h"

#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "data/buffer/SaveRecord.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/Camera.h"
#include "platform/Files.h"
#include "script/Code_Variable.h"
#include "script/Debug_NetworkInterface.h"
#include "shell/GameOptions.h"
#include "shell/Runner.h"
#include "shell/input/VirtualKeys.h"
#include "world/Collision.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

using namespace saverecord;

namespace {

// The queued load: a buffer index (-1: none), and whether it was read from a
// file (then it is freed after the load, and it blocks other loads).
int32_t g_queuedBuffer = -1;
bool g_queuedFromFile = false;

// A game-flow line of the debugger's console ("Save game", "Load game"):
// in the layer format, unless the data file asks for quiet output.
void DebugFlowLine(const char* text) {
    if (Run_GetGameSpeedMode() && g_GameDataFile.debuggerOff == 0) Debug_AddConsoleLine(2, "%s", text);
}

// A caption as the header stores it: empty when there is none.
void PutCaption(IBuffer* buffer, const RefString* caption) {
    // A missing caption and an empty one look the same in the stream, so a load cannot tell them
    // apart.
    buffer->WriteString(caption != nullptr && caption->text != nullptr ? caption->text : "");
}

// A caption read back: a new counted text (the old one released).
void SetCaption(RefString*& caption, char*& text) {
    if (caption != nullptr) caption->Release();
    caption = RefString::Adopt(text, static_cast<int32_t>(std::strlen(text)));
    // The header's destructor frees whatever pointer it still holds; clearing it here keeps the
    // adopted text from being freed a second time.
    text = nullptr;
}

// Everything a stream holds, read and checked before any of it is used.
struct ParsedGame {
    GameSaveHeader header;
    SavedGlobals globals;
    std::vector<CCamera*> cameras;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    std::vector<CRoom*> rooms;  // by index, null where none was present
    VirtualKey keys[VIRTUAL_KEY_COUNT] = {};

    ParsedGame() = default;
    ParsedGame(const ParsedGame&) = delete;
    ParsedGame& operator=(const ParsedGame&) = delete;
    // Whatever the two vectors still hold at the end of the load is deleted here. A stream refused
    // halfway thus gives back the cameras and rooms already built, and installing them has to
    // empty the slots it takes over.
    ~ParsedGame() {
        for (CCamera* c : cameras) delete c;
        for (CRoom* r : rooms) {
            if (r == nullptr) continue;
            r->DiscardInstances();
            delete r;
        }
    }
};

// Reads the room count and the two id counters, then a presence flag for each room index, followed
// by the room's record when the flag is set. With a count of 3 and the flags 1, 0, 1 the vector
// becomes room, null, room, so a position in it is always the room's index.
bool ParseRooms(IBuffer* buffer, ParsedGame* game) {
    Reader in{buffer};
    const int32_t count = in.Count(4);
    game->lastInstanceId = in.S32();
    game->lastTileId = in.S32();
    // Rooms beyond this game's room table belong to another game.
    if (!in.ok || count > Room_GetCount()) return false;
    game->rooms.assign(static_cast<size_t>(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t present = in.S32();
        if (!in.ok) return false;
        if (present == 0) continue;
        auto* room = new CRoom();
        // Stored before it is read, so that a record that breaks off leaves the room to
        // ParsedGame's destructor.
        game->rooms[static_cast<size_t>(i)] = room;
        if (!room->Deserialise(buffer, false)) return false;
    }
    return true;
}

// The chain follows the order of the sections in the stream: a reader starts where the one before
// it stopped, and the first failure skips the rest.
bool Parse(IBuffer* buffer, ParsedGame* game) {
    return Game_ReadHeader(buffer, &game->header) && Variable_ReadGlobals(buffer, &game->globals) &&
           CCameraManager::ReadSaved(buffer, &game->cameras) && ParseRooms(buffer, game) &&
           VirtualKey_ReadSaved(buffer, game->keys);
}

// Reports no failure and has no way back, so it may only run on a game that Parse has read
// completely.
void Apply(ParsedGame* game) {
    GameSaveHeader& h = game->header;
    g_Game.gameId = h.gameId;
    // The new-room code is separate from h.room, the index of the room that was current, which
    // goes to Room_ReplaceRunRooms below.
    Run_SetNewRoom(h.newRoom);
    g_Game.transitionKind = h.transitionKind;
    g_Game.score = h.score;
    g_Game.showScore = h.showScore;
    g_Game.showScoreSet = h.showScoreSet;
    SetCaption(g_Game.captionScore, h.captionScore);
    g_Game.lives = h.lives;
    g_Game.showLives = h.showLives;
    SetCaption(g_Game.captionLives, h.captionLives);
    g_Game.health = h.health;
    g_Game.showHealth = h.showHealth;
    SetCaption(g_Game.captionHealth, h.captionHealth);
    g_Game.cursorSprite = h.cursorSprite;
    Run_SetFrameCounter(h.frameCounter);
    Run_SetDrawEnabled(h.drawEnabled);

    Variable_ApplyGlobals(&game->globals);
    g_CameraManager.InstallSaved(&game->cameras);

    // The id counters return to their saved values together with the rooms, so numbering carries
    // on from the saved game and not from the one being replaced.
    Room_SetLastInstanceId(game->lastInstanceId);
    Room_SetLastTileId(game->lastTileId);
    Room_ReplaceRunRooms(game->rooms, h.room);
    // Only the current room's instances are entered into the world here; when there is no current
    // room, this and the sizing of the back buffer are skipped.
    if (CRoom* current = Room_GetCurrent()) {
        current->EnterInstancesIntoWorld();
        GR_SizeBackbufferToRoom();
    }
    g_CameraManager.RefreshViewSlots();
    // Comes after the instances have entered the world, since a tree built earlier would be
    // missing them.
    Collision_RebuildTree(true);
    VirtualKey_InstallSaved(game->keys);
}

}  // namespace

// Captions that Apply handed over are null by now, so only the texts of a header that was not
// applied are freed.
GameSaveHeader::~GameSaveHeader() {
    MemFree(captionScore);
    MemFree(captionLives);
    MemFree(captionHealth);
}

// The values carry no names or tags in the stream: their order and kinds must match
// Game_ReadHeader line for line.
void Game_WriteHeader(IBuffer* buffer) {
    PutS32(buffer, GAME_SAVE_MARKER);
    PutS32(buffer, g_Game.gameId);
    PutS32(buffer, Room_GetCurrentIndex());
    PutS32(buffer, Run_GetNewRoom());
    PutS32(buffer, g_Game.transitionKind);
    PutS32(buffer, g_Game.score);
    PutBool(buffer, g_Game.showScore);
    PutBool(buffer, g_Game.showScoreSet);
    PutCaption(buffer, g_Game.captionScore);
    PutS32(buffer, g_Game.lives);
    PutBool(buffer, g_Game.showLives);
    PutCaption(buffer, g_Game.captionLives);
    PutF64(buffer, g_Game.health);
    PutBool(buffer, g_Game.showHealth);
    PutCaption(buffer, g_Game.captionHealth);
    PutS32(buffer, g_Game.cursorSprite);
    PutS32(buffer, Run_GetFrameCounter());
    PutBool(buffer, Run_GetDrawEnabled());
}

// A wrong marker ends the reading at once, while the fields after it are checked together by the
// last line. A short stream can therefore leave h partly filled, and its destructor frees the
// captions read so far.
bool Game_ReadHeader(IBuffer* buffer, GameSaveHeader* h) {
    Reader in{buffer};
    if (in.S32() != GAME_SAVE_MARKER || !in.ok) return false;
    h->gameId = in.S32();
    h->room = in.S32();
    h->newRoom = in.S32();
    h->transitionKind = in.S32();
    h->score = in.S32();
    h->showScore = in.Bool();
    h->showScoreSet = in.Bool();
    h->captionScore = in.String();
    h->lives = in.S32();
    h->showLives = in.Bool();
    h->captionLives = in.String();
    h->health = in.F64();
    h->showHealth = in.Bool();
    h->captionHealth = in.String();
    h->cursorSprite = in.S32();
    h->frameCounter = in.S32();
    h->drawEnabled = in.Bool();
    return in.ok;
}

bool Game_WriteStream(IBuffer* buffer) {
    Game_WriteHeader(buffer);
    Variable_SaveGlobals(buffer);
    g_CameraManager.Save(buffer);
    const int32_t count = Room_GetCount();
    PutS32(buffer, count);
    PutS32(buffer, lastInstanceId);
    PutS32(buffer, Room_GetLastTileId());
    bool physics = false;
    for (int32_t i = 0; i < count; ++i) {
        // The current index takes the live room from Room_GetCurrent, the others what the run-room
        // table holds. A null room still writes its flag, which keeps the indices aligned for
        // ParseRooms.
        CRoom* room = i == Room_GetCurrentIndex() ? Room_GetCurrent() : Room_GetRunRoom(i);
        PutBool(buffer, room != nullptr);
        if (room == nullptr) continue;
        room->WriteSaveRecord(buffer);
        physics = physics || room->physicsWorldEnabled;
    }
    VirtualKey_Save(buffer);
    return physics;
}

bool Game_LoadStream(IBuffer* buffer) {
    if (buffer == nullptr) return false;
    // Owns everything read until it is installed, so both ways out of this function clean up
    // through its destructor.
    ParsedGame game;
    if (!Parse(buffer, &game)) {
        DebugConsole->Output("WARNING: Game load failed, the saved game does not fit this game\n");
        return false;
    }
    Apply(&game);
    return true;
}

bool Game_SaveToFile(const char* name) {
    if (name == nullptr) return false;
    IBuffer buffer(0x20000, eBuffer_Grow, 1);
    const bool physics = Game_WriteStream(&buffer);
    DebugFlowLine("Save game");
    // Only the used bytes are written, not all the memory the growing buffer holds.
    const bool written = File_SaveToSaveArea(name, buffer.Data(), static_cast<size_t>(buffer.UsedSize()));
    // Reported once the file is written: the save itself goes ahead.
    if (physics) Error_Raise("ERROR: game_save unavailable for rooms using physics");
    return written;
}

// The stream goes in at the buffer's current position, whereas a queued load reads from position
// 0, so a save meant to be loaded that way has to begin there.
bool Game_SaveToBuffer(int32_t index) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return false;
    const bool physics = Game_WriteStream(buffer);
    DebugFlowLine("Save game");
    if (physics) Error_Raise("ERROR: game_save unavailable for rooms using physics");
    return true;
}

bool Game_QueueLoad(const char* name) {
    if (name == nullptr) {
        DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    size_t size = 0;
    uint8_t* bytes = File_LoadForReading(name, &size);
    // A file above BUFFER_MAX_SIZE ends in the same warning as a missing one. The limit is checked
    // before the size is narrowed to int32_t below.
    if (bytes == nullptr || size > static_cast<size_t>(BUFFER_MAX_SIZE)) {
        MemFree(bytes);
        DebugConsole->Output("WARNING: Game load failed, %s not found\n", name);
        return false;
    }
    // Only a queued file blocks this load. A script's buffer that is waiting is simply replaced in
    // the queue and stays with its owner.
    if (g_queuedBuffer >= 0 && g_queuedFromFile) {
        MemFree(bytes);
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    const int32_t index = Buffer_NewFromMemory(bytes, static_cast<int32_t>(size), true, eBuffer_Grow, 1);
    if (index < 0) return false;
    // From here the queue owns the buffer: g_queuedFromFile makes Game_LoadQueued or
    // Game_ResetLoadQueue delete it.
    g_queuedBuffer = index;
    g_queuedFromFile = true;
    DebugFlowLine("Load game");
    return true;
}

// The index is kept, not the pointer. A later call replaces an earlier one: with buffer 3 waiting,
// queueing 5 leaves only 5 to be loaded.
bool Game_QueueLoadBuffer(int32_t index) {
    if (g_queuedBuffer >= 0 && g_queuedFromFile) {
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(index) == nullptr) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    g_queuedBuffer = index;
    g_queuedFromFile = false;
    DebugFlowLine("Load game");
    return true;
}

bool Game_LoadIsQueued() { return g_queuedBuffer >= 0; }

bool Game_LoadQueued() {
    if (g_queuedBuffer < 0) return false;
    const int32_t index = g_queuedBuffer;
    const bool fromFile = g_queuedFromFile;
    // The queue is emptied before anything can fail, so a refused load is not tried again.
    g_queuedBuffer = -1;
    g_queuedFromFile = false;
    // A script's buffer may have been deleted since it was queued.
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    // Writing leaves the position behind the data, so it goes back to the first byte, where the
    // marker is expected.
    if (buffer->UsedSize() > 0) buffer->Seek(eBuffer_SeekStart, 0);
    const bool loaded = Game_LoadStream(buffer);
    if (fromFile) Buffer_Delete(index);
    return loaded;
}

void Game_ResetLoadQueue() {
    // A script's buffer is only forgotten, not deleted, because it still belongs to the caller.
    if (g_queuedBuffer >= 0 && g_queuedFromFile) Buffer_Delete(g_queuedBuffer);
    g_queuedBuffer = -1;
    g_queuedFromFile = false;
}
