// Builtin variables: names such as x or room_speed whose values live in the
// runtime. Each is registered once at start-up with a getter and, when it can
// be written, a setter; its id is its position in the table. Instance-scoped
// variables are registered first; the id at which the global-scope ones begin
// is the instance-builtin mark. Main thread only.
#pragma once
#include <cstdint>

class CInstance;
class CRoom;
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
    // An instance-scoped variable that is a float field of the instance: the
    // getter reads the field as a number (whatever the index), and when
    // plainStore is set the setter stores a number into it converted to
    // single precision, with nothing else to do. The authoring layer does
    // those accesses inline (BuiltinVar_SetField). Null for every other.
    float CInstance::*field;
    bool plainStore;
    // A global-scope variable that is an int32 field of the current room
    // (room_width, room_height): the getter reads the field as a number, -1
    // while no room runs, whatever the self and the index. The authoring
    // layer reads it inline (BuiltinVar_AddRoomField). Null for every other.
    int32_t CRoom::*roomField;
};

// Registers the next builtin variable under a copy of name. When the table is
// full, "INTERNAL ERROR: Adding too many variables" is shown and nothing is
// registered; a null name or getter is ignored. The fourth argument is not used.
void BuiltinVar_Add(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int ignored = 0);
// BuiltinVar_Add for an instance-scoped variable that is the float field of
// the instance its getter reads (and, with plainStore, the setter's plain
// store into it): see BuiltinVariable::field. The registrar gives it only for
// variables whose getter and setter do exactly that.
void BuiltinVar_AddField(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter,
                         float CInstance::*field, bool plainStore);
// BuiltinVar_Add for a global-scope variable that is the int32 field of the
// current room its getter reads: see BuiltinVariable::roomField. The
// registrar gives it only for variables whose getter does exactly that.
void BuiltinVar_AddRoomField(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter,
                             int32_t CRoom::*field);
// Index of the named builtin variable, -1 when there is none. The name's hash
// selects the candidates and the texts must match.
int BuiltinVar_Find(const char* name);
// Name of a builtin variable; "<unknown built-in variable>" for an id below 0
// or at or past the count.
const char* BuiltinVar_GetName(int id);
// The table, its count and the instance-builtin mark, for the inline
// accessors below (main thread only; written only by this module).
extern BuiltinVariable g_BuiltinVariables[BUILTIN_VARIABLE_MAX];
extern int g_BuiltinVariableCount;
extern int g_BuiltinInstanceMark;
// Changes whenever the table gains an entry or is cleared, so that a caller
// may keep an id it looked up by name until then.
extern uint32_t g_BuiltinVarGeneration;

// The table entry of an id, or null outside 0 .. count - 1.
inline const BuiltinVariable* BuiltinVar_GetEntry(int id) {
    return static_cast<unsigned>(id) < static_cast<unsigned>(g_BuiltinVariableCount) ? &g_BuiltinVariables[id]
                                                                                      : nullptr;
}
// Number of registered builtin variables.
inline int BuiltinVar_Count() { return g_BuiltinVariableCount; }

// The instance-builtin mark: ids below it are instance-scoped, ids from it up
// to the count are global-scope. Set by BuiltinVar_Init after the
// instance-scoped variables; 0 until then.
inline int BuiltinVar_GetInstanceMark() { return g_BuiltinInstanceMark; }
// Ends the instance-scoped group: the mark becomes the current count.
void BuiltinVar_MarkInstanceScopeEnd();
// True for ids below the instance-builtin mark.
inline bool BuiltinVar_IsInstanceScoped(int id) { return id >= 0 && id < g_BuiltinInstanceMark; }

// Reads a builtin variable: out is set unset first; false for an id outside
// the table; otherwise the getter's result.
bool BuiltinVar_Get(CInstance* self, int id, int arrayIndex, RValue* out);
// Writes a builtin variable through its setter; false for an id outside the
// table or a variable without a setter.
bool BuiltinVar_Set(CInstance* self, int id, int arrayIndex, const RValue* value);

// Start-up: empties the table and the name map, registers the instance-scoped
// variables, sets the mark, then registers the global-scope variables.
void BuiltinVar_Init();
// The registrars BuiltinVar_Init runs (through g_scriptWorldHooks,
// script/Script_WorldHooks.h), in this order: the instance-scoped variables
// (world/BuiltinVars_Instance.cpp), then the global-scope ones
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
