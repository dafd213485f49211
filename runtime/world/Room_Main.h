// The room table (templates loaded from the data file, their names and the
// room order), the run-time rooms and the pending room change.
#pragma once
#include <vector>
#include <atomic>
#include <cstddef>
#include <cstdint>

class CRoom;
class CInstance;

// New-room code: -1 no change, -100 end the game, -200 restart, -300 load,
// -400 quit, 0 or more a room index. Acted on at the end of the frame.
void Run_SetNewRoom(int code);
// Read by every event dispatch: inline.
extern std::atomic<int> g_RunNewRoom;
inline int Run_GetNewRoom() { return g_RunNewRoom.load(); }

// The current room's name; "<undefined>" when there is no room.
const char* Room_GetCurrentName();
void Room_SetCurrentName(const char* name);

// ---- room table ----
void Room_Init();
// Reads the ROOM chunk (payload at chunkOffset of the image); the templates
// of an earlier read are freed first. Broken data fails the load with a
// message; it never reads outside the image.
bool Room_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Reads the room order from a general header (payload of length bytes).
bool Room_LoadOrder(const uint8_t* header, size_t length);
void Room_SetOrder(const int32_t* order, int count);
void Room_FreeAll();
int Room_GetCount();
int Room_CountExisting();
CRoom* Room_Find(int index);
bool Room_Exists(int index);
const char* Room_GetName(int index);
int Room_FindByName(const char* name);
int Room_First();
int Room_Last();
int Room_Next(int index);
int Room_Previous(int index);
int Room_Add();
bool Room_Assign(int index, int source);
int Room_Duplicate(int index);
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
int32_t Room_GetLastTileId();

// ---- run-time rooms ----
CRoom* Room_GetCurrent();
void Room_SetCurrent(CRoom* room, int index);
int Room_GetCurrentIndex();
// The index of a run-time room (the current one or a kept one), -1 for none.
int Room_FindRunIndex(const CRoom* room);
// The kept record of a persistent room, null when there is none.
CRoom* Room_GetRunRoom(int index);
// Keeps (or with null forgets, deleting the old record) the room's record.
void Room_SetRunRoom(int index, CRoom* room);
// Empties the room's slot without deleting its record; returns the record.
CRoom* Room_TakeRunRoom(int index);
// A fresh running copy of the template with its instances made in order;
// null when the room does not exist.
CRoom* Room_MakeRunCopy(int index);
void Room_DeleteRunRooms();
// A game load: every run-time room (the current one, kept ones and carried
// persistent instances) goes, its instances without events, and rooms[i]
// (null: none) becomes room i's run-time room; rooms[currentIndex] is
// current (none when it is null or outside). The rooms are taken over.
void Room_ReplaceRunRooms(std::vector<CRoom*>& rooms, int currentIndex);
// Hooks for the instance walkers: whether a room runs and its list heads.
bool Room_HasCurrent();
CInstance* Room_ActiveHead();
CInstance* Room_DeactivatedHead();
// The persistent carry: active instances with the persistent flag leave the
// room they are in (kept alive) and their ids are noted so that the next
// room's template does not make them again; placing puts them into the new
// room (one whose id is already there is freed without events).
int Room_CarryPersistent(CRoom* from);
void Room_PlaceCarried(CRoom* to);
int Room_CarriedCount();
// Shutdown: destroys the instances still carried and empties the carry.
void Run_FreePersistentCarry();
