// The contract between the game's compiled scripts and the runtime: the
// linkage record the compiled half fills at start-up (its name records and
// the table of compiled functions), the two passes that resolve the names to
// the runtime's ids, and the entry points compiled code calls for builtins,
// method values, function objects and `with` iteration.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Code_Main.h"
#include "core/ObjectBase.h"
#include "core/Profiler.h"
#include "script/Code_Function.h"
#include "script/StackTrace.h"

class CInstance;

// A name that compiled code uses, with the id the loader resolves for it.
// Compiled code reads the id at every use.
struct CompiledNameRecord {
    const char* name;
    int32_t id;
};
static_assert(sizeof(CompiledNameRecord) == 16, "a name record is 16 bytes");

// An object event or a room's creation code.
using CompiledEventFunction = void (*)(CInstance* self, CInstance* other);

// One compiled function, at its code index in the compiled-script table.
// Scripts, methods, constructors and global scripts have the signature of
// CompiledScriptFunction; events and room creation code CompiledEventFunction.
struct CompiledScriptEntry {
    const char* name;
    void* function;
    CompiledNameRecord* record;  // the entry's own record, or null
};
static_assert(sizeof(CompiledScriptEntry) == 24, "a compiled-script entry is 24 bytes");

// The record the compiled half's linkage function fills.
struct CompiledCodeLinkage {
    const uint8_t* embeddedData;     // game data linked into the program, or null
    uint32_t embeddedSize;           // read only when embeddedData is set
    uint32_t globalCount;            // slot count of the global object
    uint32_t instanceVariableCount;  // initial size of the instance-variable name table
    uint32_t scriptEntryCount;       // entries of scripts; also the number of code indices
    CompiledNameRecord** variables;  // null-terminated
    CompiledNameRecord** functions;  // null-terminated
    CompiledScriptEntry* scripts;    // in code-index order
    StackTraceFrame** traceHead;     // address of the head of the stack-trace chain
};
static_assert(sizeof(CompiledCodeLinkage) == 56, "the linkage record is 56 bytes");

// Fills the record; returns false (0).
using CompiledLinkageFunction = int (*)(CompiledCodeLinkage* linkage);

// ---- the record for the run ----

// Allocates the record, has fill fill it and keeps it for the whole run
// (replacing and freeing an earlier one). Null fill gives an empty record.
CompiledCodeLinkage* CompiledLinkage_Load(CompiledLinkageFunction fill);
// The kept record, or null before loading.
CompiledCodeLinkage* CompiledLinkage_Get();
// Frees the kept record (shutdown, tests).
void CompiledLinkage_Free();
// The number of code indices (the record's script-entry count; 0 without one).
int CompiledLinkage_CodeCount();
// The compiled-script entry of a code index; null outside the table.
CompiledScriptEntry* CompiledLinkage_GetEntry(int codeIndex);
// The instance-variable count taken by the first resolution pass: the slot
// count of new structs and method values.
int CompiledLinkage_InstanceVariableCount();
int CompiledLinkage_GlobalCount();

// ---- load-time resolution ----

// First pass, before the variable chunk is used: takes the counts (when they
// are at least 1 and no global object exists yet), resets the variable
// tables, declares every variable record in order and appends its name to the
// global name list. From here on runtime errors are thrown as script
// exceptions (the variable tables exist).
void CompiledLinkage_ResolveVariables(CompiledCodeLinkage* linkage);
// Second pass, at the end of loading: builtin-variable records again by name
// in the legacy list, other variable records into the name tables, function
// records through Function_Find (-1 when nothing has the name) and script
// entries' records to their script ids. False when a variable record is still
// unresolved (-1), which must fail the load: CompiledLinkage_ResolveError
// then names it.
bool CompiledLinkage_ResolveNames(CompiledCodeLinkage* linkage);
const char* CompiledLinkage_ResolveError();

// ---- values and text ----

// Releases v, then makes it a string over a new counted copy of text (null
// text gives an empty string).
void RValue_SetString(RValue* v, const char* text);
// Releases v and makes it a string sharing s (a second counted reference);
// null s gives undefined.
void RValue_SetStringRecord(RValue* v, const RefString* s);
// A new memory-manager copy; null stays null.
char* String_Dup(const char* s);
// A new memory-manager string a + b; a copy of the other when one is null;
// null when both are.
char* String_Concat(const char* a, const char* b);
// The shared empty text.
const char* String_Empty();
// Position of the first NUL within n bytes, else n (0 for null or n < 0).
int String_LengthBounded(const char* s, int n);
// v in the radix (2 to 36, lower-case digits) into buf; a minus sign only in
// radix 10, other radixes show the two's-complement bits. An invalid radix
// gives "". Returns buf, which needs room for 34 characters.
char* Util_Itoa(int v, char* buf, int radix);
// Reads one bytecode operand of a data type from src into dst (whose old
// content is not released) and returns the position after it: 0 double, 1
// float, 2 int32, 3 int64 (numbers), 4 int32 as a bool, 5 a whole value
// copied bitwise, 6 a string record (dst takes a reference), 9 undefined
// (nothing read). Any other type leaves dst and the position unchanged.
const void* VM_ReadTypedOperand(RValue* dst, int dataType, const void* src);

// ---- calls ----

// Calls builtin builtinId: arguments copied bitwise to the stack (a null
// argument pointer passes undefined), result released and set undefined, the
// running builtin set around the call. An id outside the table raises an
// error and leaves result undefined.
//
// Both calls are inline for a known id and up to BUILTIN_INLINE_ARGS
// arguments: the table read, the copies and the running name are a few
// instructions at the call site, with no call but the handler's. Everything
// else (an unknown id, more arguments) goes to the out-of-line forms, which
// behave alike.
RValue* Function_CallBuiltinById(CInstance* self, CInstance* other, RValue* result, int argc, int builtinId,
                                 RValue** args);
// The same through a function record; an id that never resolved raises an
// error naming the function.
RValue* Function_CallBuiltinByRecord(CInstance* self, CInstance* other, RValue* result, int argc,
                                     const CompiledNameRecord* record, RValue** args);

constexpr int BUILTIN_INLINE_ARGS = 8;

namespace builtin_call {
// The table entry of id when it has a handler, else null (an id outside the
// table too). Read from the table directly: this is on every builtin call.
inline const BuiltinFunction* Entry(int id) {
    if (id < 0 || id >= g_BuiltinFunctionTable.count) return nullptr;
    const BuiltinFunction* entry = &g_BuiltinFunctionTable.entries[id];
    return entry->handler != nullptr ? entry : nullptr;
}
// Entry(id) when the call also fits the inline form, else null.
inline const BuiltinFunction* InlineEntry(int id, int argc) {
    return argc <= BUILTIN_INLINE_ARGS ? Entry(id) : nullptr;
}
// Fills argc (at least 0) values from the argument list: each argument
// through copy(value, argument); a null argument list or argument passes
// undefined.
template <class Copy>
inline void FillArguments(RValue* values, int argc, RValue** args, Copy copy) {
    for (int i = 0; i < argc; ++i) {
        if (args != nullptr && args[i] != nullptr) {
            copy(&values[i], args[i]);
        } else {
            values[i].bits = 0;
            values[i].flags = 0;
            values[i].kind = VALUE_UNDEFINED;
        }
    }
}
// Copies the arguments bitwise into values: the handler borrows the caller's values.
inline void CopyArguments(RValue* values, int argc, RValue** args) {
    FillArguments(values, argc, args, [](RValue* value, const RValue* argument) { RValue_CopyBits(value, argument); });
}
// Runs entry's handler over the copied values with the running builtin set.
inline RValue* Invoke(const BuiltinFunction* entry, CInstance* self, CInstance* other, RValue* result, int argc,
                      RValue* values) {
    FunctionRunningScope running(entry->name);
    if (g_ProfilerActive)
        g_Profiler.Begin(PROFILE_BUILTIN, static_cast<uint32_t>(entry - g_BuiltinFunctionTable.entries));
    ProfileScope profiled;
    entry->handler(*result, self, other, argc, argc > 0 ? values : nullptr);
    return result;
}
// The inline call of a found entry (argc at most BUILTIN_INLINE_ARGS).
inline RValue* Call(const BuiltinFunction* entry, CInstance* self, CInstance* other, RValue* result, int argc,
                    RValue** args) {
    RValue_Destroy(result);
    result->bits = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    if (argc < 0) argc = 0;
    alignas(RValue) unsigned char storage[sizeof(RValue) * BUILTIN_INLINE_ARGS];
    RValue* const values = reinterpret_cast<RValue*>(storage);
    CopyArguments(values, argc, args);
    return Invoke(entry, self, other, result, argc, values);
}
}  // namespace builtin_call

inline RValue* Function_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argc, int builtinId,
                                    RValue** args) {
    if (const BuiltinFunction* entry = builtin_call::InlineEntry(builtinId, argc))
        return builtin_call::Call(entry, self, other, result, argc, args);
    return Function_CallBuiltinById(self, other, result, argc, builtinId, args);
}
inline RValue* Function_CallBuiltinRecord(CInstance* self, CInstance* other, RValue* result, int argc,
                                          const CompiledNameRecord* record, RValue** args) {
    if (record != nullptr)
        if (const BuiltinFunction* entry = builtin_call::InlineEntry(record->id, argc))
            return builtin_call::Call(entry, self, other, result, argc, args);
    return Function_CallBuiltinByRecord(self, other, result, argc, record, args);
}

// Calls a method value or a function id (a bound self replaces self).
RValue* Method_Call(CInstance* self, CInstance* other, RValue* result, int argc, RValue* callable, RValue** args);

// Makes result a method value over a compiled function, bound to boundSelf
// when given; finds the script the function belongs to for its function
// object and statics flag.
void Method_Create(RValue* result, void* compiledFunction, ZVObjectBase* boundSelf);
// Method_Create returning result.
RValue* RValue_InitMethod(RValue* result, void* compiledFunction, ZVObjectBase* boundSelf);
// A method value with no function and no bound self.
void Method_CreateEmpty(RValue* result);
// A new extensible struct of class "[[Method]]" with the Object prototype and
// the runtime's property hooks, made a GC root: a script's function object.
ZVObjectBase* Method_CreatePrototype();
// The function object of a script id (100000 + index): the script's, else
// that of the first code object with that code index; null below 100000 or
// when nothing has the index. Cached for the run.
ZVObjectBase* Script_GetFunctionObject(int functionId);
// Forgets both caches. Freeing the script table does it (a restart, shutdown).
void CompiledLinkage_ResetCaches();

// The function objects found so far, by index (id - 100000), null where none
// was found yet: a script's prologue reads it to see in two loads that its
// function object exists and only calls Script_GetFunctionObject when not.
// Emptied with the caches.
extern ZVObjectBase** g_FunctionObjectByIndex;
extern uint32_t g_FunctionObjectByIndexSize;
// Makes the function object of a script id exist (Script_GetFunctionObject),
// reading the table first.
inline void Script_EnsureFunctionObject(int functionId) {
    const uint32_t index = static_cast<uint32_t>(functionId) - 100000u;
    if (index < g_FunctionObjectByIndexSize && g_FunctionObjectByIndex[index] != nullptr) return;
    Script_GetFunctionObject(functionId);
}

// ---- `with` ----

struct WithIterator {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** list;    // null entry first, then the targets; null when nothing was collected
    CInstance** cursor;  // moves down from one past the last target
};
static_assert(sizeof(WithIterator) == 32, "a with iterator is 32 bytes");

// Number of targets (> 0 runs the body), 0 for none, -1 for a target that
// names nothing to iterate. Sets self (and other) for the first target.
int WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, const RValue* target);
// The next target into self; false when done.
bool WithIterator_Next(WithIterator* it, CInstance** self);
// Frees the list and puts self and other back.
void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other);
// Frees the list and clears it (an exception leaves the block).
void WithIterator_Free(WithIterator* it);

// How `with` reaches rooms, objects and instances. The world model installs
// these hooks; without them, selectors that name instances find none.
struct WithWorldAccess {
    // Calls visit for each instance of the current room's list in order;
    // false when there is no room.
    bool (*forEachRoomInstance)(void (*visit)(CInstance* instance, void* context), void* context);
    // Whether an object definition with the index exists.
    bool (*objectExists)(int objectIndex);
    // Calls visit for each instance of the object's own instance list, then
    // of the pending and activation change lists whose object or an ancestor
    // is the object, in that order.
    void (*forEachObjectInstance)(int objectIndex, void (*visit)(CInstance* instance, void* context), void* context);
    // The instance with an id, or null.
    CInstance* (*findInstance)(int id);
    // The instance's flags (0x100003: removed, deactivated or destroy-pending).
    uint32_t (*instanceFlags)(const CInstance* instance);
    // Puts the instance on the with-list, where it stands while a with block
    // collects its targets; true when it stood there already (taken once).
    bool (*takeForWith)(CInstance* instance);
    // Takes the instance off the with-list.
    void (*releaseFromWith)(CInstance* instance);
};
void WithIterator_SetWorld(const WithWorldAccess* access);

// Instances that take part in no query: marked for removal, deactivated or
// destroy-pending.
constexpr uint32_t WITH_INSTANCE_INACTIVE_FLAGS = 0x100003u;

// Recursion in script code runs on the native stack. The prologue measures
// how far the stack has grown since the outermost compiled function and
// raises "Stack overflow detected - %s" with the function's name before it
// would run out. The outermost compiled function is the one that finds the
// stack-trace chain empty: only compiled functions push frames on it.

// Stack address of the outermost compiled function's guard.
extern uintptr_t g_CompiledStackBase;
// How far below the base compiled code may go (bytes).
extern size_t g_CompiledStackLimit;
constexpr size_t COMPILED_STACK_LIMIT_DEFAULT = 4u * 1024u * 1024u;
void CompiledLinkage_SetStackLimit(size_t bytes);
// Raises the stack-overflow error for the function; throws even when the
// error reporter returns (errors suppressed, or before the variable tables
// exist), so that the recursion always stops.
[[noreturn]] void CompiledLinkage_StackOverflow(const char* name);
