// Builtin variables: names such as x or room_speed whose values live in the
// runtime. Each is registered once at start-up with a getter and, when it can
// be written, a setter; its id is its position in the table. Instance-scoped
// variables are registered first; the id at which the global-scope ones begin
// is the instance-builtin mark. Main thread only.
#pragma once
#include <cstdint>

class CInstance;
struct RValue;

// A builtin variable's read and write handlers; the array index arrives
// unchanged (0x80000000 when the script gave none).
using BuiltinVarGetter = bool (*)(CInstance* self, int arrayIndex, RValue* out);
using BuiltinVarSetter = bool (*)(CInstance* self, int arrayIndex, const RValue* value);

// The most builtin variables the table holds.
constexpr int BUILTIN_VARIABLE_MAX = 500;
// Builtin variable ids are below this.
constexpr int BUILTIN_VARIABLE_ID_LIMIT = 10000;

// One entry of the table.
struct BuiltinVariable {
    char* name;  // memory-manager copy
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;  // null for read-only variables
    bool settable;            // a setter was given
};

// Registers the next builtin variable under a copy of name. When the table is
// full, "INTERNAL ERROR: Adding too many variables" is shown and nothing is
// registered; a null name or getter is ignored. The fourth argument is not used.
void BuiltinVar_Add(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int ignored = 0);
// Index of the named builtin variable, -1 when there is none. The name's hash
// selects the candidates and the texts must match.
int BuiltinVar_Find(const char* name);
// Name of a builtin variable; "<unknown built-in variable>" for an id below 0
// or at or past the count.
const char* BuiltinVar_GetName(int id);
// The table entry of an id, or null outside 0 .. count - 1.
const BuiltinVariable* BuiltinVar_GetEntry(int id);
// Number of registered builtin variables.
int BuiltinVar_Count();

// The instance-builtin mark: ids below it are instance-scoped, ids from it up
// to the count are global-scope. Set by BuiltinVar_Init after the
// instance-scoped variables; 0 until then.
int BuiltinVar_GetInstanceMark();
// Ends the instance-scoped group: the mark becomes the current count.
void BuiltinVar_MarkInstanceScopeEnd();
// True for ids below the instance-builtin mark.
bool BuiltinVar_IsInstanceScoped(int id);

// Reads a builtin variable: out is set unset first; false for an id outside
// the table; otherwise the getter's result.
bool BuiltinVar_Get(CInstance* self, int id, int arrayIndex, RValue* out);
// Writes a builtin variable through its setter; false for an id outside the
// table or a variable without a setter.
bool BuiltinVar_Set(CInstance* self, int id, int arrayIndex, const RValue* value);

// Start-up: empties the table and the name map, registers the instance-scoped
// variables, sets the mark, then registers the global-scope variables.
void BuiltinVar_Init();
// The registrars BuiltinVar_Init runs, in this order: the instance-scoped
// variables (world/BuiltinVars_Instance.cpp), then the global-scope ones
// (world/BuiltinVars_Global.cpp), then those of the platform, rollback and
// live-wallpaper builtins.
void BuiltinVar_AddInstanceVariables();
void BuiltinVar_AddGlobalVariables();
// The getter of `instance_id`: the id of the i-th instance of the current
// room's instance list, -4 without a room or outside 0 .. count - 1 (also
// behind the builtin instance_id_get).
bool GV_InstanceId(CInstance* self, int arrayIndex, RValue* out);
// Shutdown: frees every name, empties the table and frees the per-variable
// flag bytes.
void BuiltinVar_Reset();

// ---- the working directory (`working_directory`) ----
// Sets the working directory from the game data file's path once: the path up
// to and including its last '/' (else its last '\\'); a path without a
// separator, or none, gives "". Logs it between two lines of 73 '#' to the
// verbose console. Later calls do nothing until BuiltinVar_ResetProgramDirectory.
void BuiltinVar_InitProgramDirectory(const char* dataFilePath);
// Forgets the working directory, so that the next pass of the restart loop
// (possibly with another data file) sets it again.
void BuiltinVar_ResetProgramDirectory();
// The working directory; "" while unset.
const char* BuiltinVar_GetWorkingDirectory();

// ---- the data maps of the event being dispatched (`async_load`, `event_data`) ----
// Set by the dispatchers around the event; -1 when there is none.
void BuiltinVar_SetAsyncLoad(int32_t mapId);
int32_t BuiltinVar_GetAsyncLoad();
void BuiltinVar_SetEventData(int32_t mapId);
int32_t BuiltinVar_GetEventData();
