// The script table: loading it from the data file's script chunk, lookups by
// index, id and name, preparing the scripts (binding them to their compiled
// functions and running the global-initialisation code) and calling a script
// with arguments.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/Script_Class.h"

class CInstance;
class CCode;
struct RValue;

// Script ids share the function-id space: id = SCRIPT_ID_BASE + index.
constexpr int SCRIPT_ID_BASE = 100000;

// The values a script is called with.
struct ArgumentArray {
    RValue* values;
    int32_t count;
};

// The current argument array and argument count: set around every script call
// and read by the argument variables and builtins. Main thread only.
extern RValue* g_pCurrentArguments;
extern int g_CurrentArgumentCount;

// Loads the script table from the script chunk: a u32 count, then that many
// u32 file offsets of 8-byte records (0 = an empty slot), each record a u32
// file offset of the name text and the u32 code index. file/fileSize is the
// whole data file in memory; the chunk lies at chunkOffset, chunkSize bytes.
// Every offset and count is checked against the image; a bad record fails the
// load (false, nothing loaded, the reason in Script_GetLoadError). The
// scripts' names point into the image, which stays loaded while they are used.
bool Script_LoadChunk(const uint8_t* file, size_t fileSize, size_t chunkOffset, size_t chunkSize);
// Why the last Script_LoadChunk failed ("" after a success).
const char* Script_GetLoadError();

// The code indices of the global-initialisation scripts, in run order (a copy
// is kept).
void Script_SetGlobalInitList(const int32_t* codeIndices, int count);

// Binds every script and runs the global-initialisation code; false (after
// raising "COMPILATION ERROR in Script: %s\n%s") when a script cannot be bound.
bool Script_Prepare();
// Empties the script table (before a script chunk is loaded).
void Script_Init();
// Empties the script table and deletes the global-initialisation code objects.
void Script_Free();

CScript* Script_GetByIndex(int index);
int Script_GetCount();
// The owned copy of a script's name; null outside the table or for an empty slot.
const char* Script_GetName(int index);
// An id of 100000 or more counts as index id - 100000.
bool Script_Exists(int indexOrId);
// The highest index whose name is exactly fullName; -1.
int Script_Find(const char* fullName);
// 100000 + the highest index named "twl_Script_" + name or name itself; -1.
int Script_FindByShortName(const char* name);
// The name without a leading "twl_Script_"; "<undefined>" for no script.
const char* Script_GetShortName(int indexOrId);
CScript* Script_FindByFunction(const void* compiledFunction);
// Always null with compiled scripts (they have no code objects).
CScript* Script_FindByCodeIndex(int codeIndex);
// Global-initialisation code objects made by Script_Prepare.
int Script_GetGlobalInitCount();
CCode* Script_GetGlobalInitCode(int j);

// Runs a script with argc arguments from args (null: none). False, with the
// result untouched, for a missing script.
bool Script_Call(int indexOrId, CInstance* self, CInstance* other, int argc, RValue* result, ArgumentArray* args);
