// Stand-in until the builtin-variable registry is built: a plain name table, no variables registered at start-up.
#pragma once

class CInstance;
struct RValue;

// A builtin variable's read and write handlers; the array index arrives
// unchanged (0x80000000 when the script gave none).
using BuiltinVarGetter = bool (*)(CInstance* self, int arrayIndex, RValue* out);
using BuiltinVarSetter = bool (*)(CInstance* self, int arrayIndex, const RValue* value);

// The most builtin variables the table holds.
constexpr int BUILTIN_VARIABLE_MAX = 500;

// Registers the next builtin variable under a copy of name. Ignored when the
// table is full or name is null. The fourth argument is not used.
void BuiltinVar_Add(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int ignored = 0);
// Index of the named builtin variable, -1 when there is none.
int BuiltinVar_Find(const char* name);
// Name of a builtin variable; "<unknown built-in variable>" for an id below 0
// or at or past the count.
const char* BuiltinVar_GetName(int id);
// Number of registered builtin variables.
int BuiltinVar_Count();
// Frees every name and empties the table.
void BuiltinVar_Reset();
