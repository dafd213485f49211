// The variable name tables: variable names to ids and back, and the global
// object. Value-level code (property access by name, the collector, text of
// values) needs them, so they live in core; the script layer loads them.
//
// Builtin variables have ids 0 to 9999 (their positions in the builtin-variable
// table, which the script layer installs with Variable_SetBuiltinTable); every
// other variable - instance, struct or global - has an id of 100000 or more,
// and id - 100000 indexes the instance-variable name table. A global's
// position in the global name list is its slot index. All tables belong to
// the main thread. They are created on first use, so names may be registered
// before the game data is loaded.
#pragma once

class ZVObjectBase;

// First id of the variables that are not builtin.
constexpr int VARIABLE_ID_BASE = 100000;
// Target selectors: numbers that name what a variable access addresses.
// 0 to 99999 are object indices, 100000 and above instance ids.
constexpr int VARIABLE_SELECTOR_SELF = -1;
constexpr int VARIABLE_SELECTOR_OTHER = -2;
constexpr int VARIABLE_SELECTOR_ALL = -3;
constexpr int VARIABLE_SELECTOR_NOONE = -4;
constexpr int VARIABLE_SELECTOR_GLOBAL = -5;
// First instance id; selectors below it (and from 0) are object indices.
constexpr int VARIABLE_FIRST_INSTANCE_ID = 100000;
// The array index that stands for the whole value.
constexpr int VARIABLE_ARRAY_INDEX_NONE = static_cast<int>(0x80000000u);
// Number of per-variable flag bytes made at start-up.
constexpr int VARIABLE_FLAG_COUNT = 10000;

// The struct that holds the global variables: null until the game-data loader
// creates it.
extern ZVObjectBase* g_pGlobal;

// Frees the global name list and the instance-variable name table (with their
// names), reallocates them with room for the given counts and starts a new,
// empty name-to-id map of 128 entries. The legacy name list is kept.
void Variable_InitTables(int globalCount, int instanceCount);
// Frees every name table, the legacy list included (Variable_FreeTables
// frees them with the script layer's slot cache).
void Variable_FreeNameTables();

// The id of a name while loading: its slot in the global name list when it is
// there; else its id in the name map when that is at least 0; else its builtin
// index; else a new variable at the end of the instance-variable name table.
int Variable_Declare(const char* name);
// Old-format names: the builtin index of a builtin variable, else 100000 + the
// name's position in the legacy name list (appended when absent).
int Variable_DeclareLegacy(const char* name);
// Run-time registration: the map's id, else the builtin index, else a new
// variable at the end of the instance-variable name table.
int Variable_GetOrAddId(const char* name);
// The map's id of a name, or -1. Nothing is registered.
int Variable_LookupId(const char* name);
int Variable_FindId(void* ignored, const char* name);
// The builtin index of a builtin variable; else for kinds 0, 1, 2 and 4 the
// map's id or -1; -1 for every other kind.
int Variable_FindIdOfKind(const char* name, int kind);
// The name of an id: below 100000 the builtin variable's name (for the global
// selector -5, an id inside the global name list names that global slot);
// from 100000 (with the old code format, the legacy list's entry first) the
// instance-variable name table's entry, else the name map's entry with that
// id; otherwise "<unknown variable>".
const char* Variable_GetName(int selector, int id);
// Registers a copy of the name under the id; a registered name takes the new id.
void Variable_AddName(const char* name, int id);

// Appends a copy of a global's name to the global name list and returns its
// slot index (the position of its first occurrence when it is already there).
int Variable_AddGlobalName(const char* name);
int Variable_GlobalCount();
// The name at a global slot, or null outside the list.
const char* Variable_GetGlobalName(int slot);
// Puts a copy of the name into the instance-variable name table at
// id - 100000 (the table grows to reach it). Ids below 100000 are ignored.
void Variable_SetInstanceName(int id, const char* name);
// Number of positions of the instance-variable name table in use.
int Variable_InstanceNameCount();
int Variable_LegacyNameCount();
// Number of names in the name-to-id map and its capacity.
int Variable_NameMapCount();
int Variable_NameMapCapacity();

// Which code-entry format the loaded game data uses; decides whether names of
// ids from 100000 come from the instance-variable table or the legacy list.
// New format until told otherwise.
void Variable_SetNewCodeFormat(bool newFormat);
bool Variable_IsNewCodeFormat();

// The builtin-variable table's name lookups, installed by the script layer
// when it is linked in: the builtin index of a name (-1 when none) and the
// name of an index. Unset, no name is builtin.
using VariableBuiltinFind = int (*)(const char* name);
using VariableBuiltinName = const char* (*)(int id);
void Variable_SetBuiltinTable(VariableBuiltinFind find, VariableBuiltinName name);
// The builtin index of a name through the installed table, or -1.
int Variable_FindBuiltin(const char* name);
