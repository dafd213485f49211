// The builtin-function registry: every function the runtime offers to scripts,
// registered by name at start-up in a fixed order of families. A builtin's id
// is its position in the table; scripts (100000 + index) and extension
// functions (500000 + index) share the id space above it.
#pragma once
#include <cstdint>

#include "core/ObjectBase.h"

class CInstance;

// Longest name a table entry holds, including its terminating zero.
constexpr int FUNCTION_NAME_SIZE = 64;
// The table grows by this many entries at a time.
constexpr int FUNCTION_TABLE_GROWTH = 500;
constexpr int FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int FUNCTION_ID_EXTENSION_BASE = 500000;

struct BuiltinFunction {
    char name[FUNCTION_NAME_SIZE];  // as scripts write it, zero-terminated
    BuiltinHandler handler;
    int32_t argc;      // -1: any number
    int32_t reserved;  // always -1
};
static_assert(sizeof(BuiltinFunction) == 80, "a table entry is 80 bytes");

struct BuiltinFunctionTable {
    BuiltinFunction* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
// The table. Main thread only; entries are never removed while the game runs.
extern BuiltinFunctionTable g_BuiltinFunctionTable;

// Appends an entry (the fourth argument is not used). A null or empty name, or
// one that does not fit the entry's name field, is refused with an error and
// nothing is added.
void Function_Add(const char* name, BuiltinHandler handler, int argc, int ignored);
// The function id of a name: a script first (the highest index with the full
// name), then an extension function, then the first builtin with exactly the
// name. id = -1 and false when nothing has it (or the name is null or empty).
bool Function_Find(const char* name, int* id);
// The entry, handler and argument count of a builtin id; outputs untouched for
// an id outside the table. Any output may be null.
void Function_GetInfo(int id, BuiltinFunction** entry, BuiltinHandler* handler, int* argc);
// Replaces the handler of the first entry with exactly this name; nothing when absent.
void Function_Replace(const char* name, BuiltinHandler handler);
// Frees the table: count and capacity 0 (a restart registers again).
void Function_FreeAll();
int Function_GetCount();

// ---- registration families ----

// The families of builtins, registered in this order by InitTWLFunctions.
enum FunctionFamily : int {
    FUNCTION_FAMILY_HIGHSCORE = 0,
    FUNCTION_FAMILY_GAME,
    FUNCTION_FAMILY_MATH,
    FUNCTION_FAMILY_GRAPHIC,
    FUNCTION_FAMILY_ACTION,
    FUNCTION_FAMILY_FILE,
    FUNCTION_FAMILY_RESOURCE,
    FUNCTION_FAMILY_INTERACTION,
    FUNCTION_FAMILY_3D,
    FUNCTION_FAMILY_PARTICLE,
    FUNCTION_FAMILY_MISC,
    FUNCTION_FAMILY_TIME,
    FUNCTION_FAMILY_DS,
    FUNCTION_FAMILY_SOUND,
    FUNCTION_FAMILY_PHYSICS,
    FUNCTION_FAMILY_GAMEPAD,
    FUNCTION_FAMILY_BUFFERS,
    FUNCTION_FAMILY_NETWORKING,
    FUNCTION_FAMILY_SHADERS,
    FUNCTION_FAMILY_OSPREL,
    FUNCTION_FAMILY_MULTIPLAYER,
    FUNCTION_FAMILY_COUNT
};
// The progress label a family writes to the verbose console ("Game.." ...).
const char* Function_GetFamilyLabel(int family);

// A registrar adds its builtins with Function_Add in its own fixed order.
// A builtin's number result: the value it held is released first.
inline void Builtin_SetNumber(RValue& result, double value) {
    RValue_Destroy(&result);
    result.InitReal(value);
    result.flags = 0;
}
// A builtin's string result, a copy of text (null gives a string without text).
void Builtin_SetString(RValue& result, const char* text);
// Defines a builtin handler whose parameters it may leave unused.
#define TW_BUILTIN(name)                                                                                          \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)
// Builtins read only the arguments they were given: a short call leaves the
// result as the caller set it.
inline bool Builtin_HasArgs(int argc, int needed) { return argc >= needed; }

using FunctionRegistrar = void (*)();
// Places a registrar in its family's slot. Within a family registrars run by
// ascending order (equal orders in the order they were added), e.g. in the
// "Osprel.." family: platform builtins 0, platform stubs 1, layer builtins 2;
// in "Buffers..": buffers 0, vertex buffers 1. Adding the same registrar to
// the same family again changes nothing. False for an unknown family or a
// null registrar.
bool Function_AddRegistrar(int family, int order, FunctionRegistrar registrar);
// Forgets every registrar (tests).
void Function_ClearRegistrars();
// Registers every family: each family's label on the verbose console, then its
// registrars; "Fini\n" after the last.
void InitTWLFunctions();

// The index of an extension function of a name, or -1. Installed by the
// extension loader; without it no name is an extension function.
using ExtensionFindHook = int (*)(const char* name);
void Function_SetExtensionFinder(ExtensionFindHook hook);

// Calls by id (Function_CallBuiltin) are made by the compiled-code entry
// points, which set the running builtin around each handler.

// ---- the running builtin ----

// The running builtin (the name of the table entry being called), named in
// argument-error messages; a null name names none.
void Function_SetRunning(const char* name);
// The running builtin's name, "<unknown>" when none.
const char* Function_GetRunningName();

// The running builtin's name as set, null for none; inline so that every
// builtin call sets and restores it without a call.
extern const char* g_FunctionRunningName;

// Keeps the running builtin's name for a scope and restores the previous one.
class FunctionRunningScope {
public:
    explicit FunctionRunningScope(const char* name) : m_name(g_FunctionRunningName) { g_FunctionRunningName = name; }
    ~FunctionRunningScope() { g_FunctionRunningName = m_name; }
    FunctionRunningScope(const FunctionRunningScope&) = delete;
    FunctionRunningScope& operator=(const FunctionRunningScope&) = delete;

private:
    const char* m_name;
};

// ---- function ids as values ----

// Whether a number-like function id names a callable: by default a builtin of
// the table or a loaded script. A test installed here replaces that rule.
using FunctionIdTest = bool (*)(int id);
void Function_SetIdTest(FunctionIdTest test);
// Handler of the builtin `method`, installed by its registrar; null until then.
void Function_SetMethodBuiltin(BuiltinHandler handler);
BuiltinHandler Function_GetMethodBuiltin();

// True for a struct holding a function object (object kind 3), and for a
// number, int32, int64 or bool whose int32 value is a function id.
bool Function_IsCallable(const RValue* value);
