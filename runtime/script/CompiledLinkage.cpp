/*
 * Backs compiled scripts at run time: it keeps the record their code fills in, turns variable and
 * function names into ids, and carries out builtin calls, method values, with loops and small
 * value and text helpers. CompiledLinkage_Load comes first, then CompiledLinkage_ResolveVariables,
 * which hands out ids, then CompiledLinkage_ResolveNames, which works from those ids. Function
 * objects and script lookups are cached on demand until CompiledLinkage_ResetCaches. With loops
 * see instances through the table given to WithIterator_SetWorld; before that, selectors that need
 * the world find no target.
 */
#include "script/CompiledLinkage.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>

#include "core/Accessor.h"
#include "core/Method.h"
#include "core/Convert.h"
#include "core/GC.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/ValueSet.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "script/Script_Main.h"

// A null entry, or an index at or past the size, does not mean that there is no object:
// Script_GetFunctionObject must then be asked, and it fills the table.
ZVObjectBase** g_FunctionObjectByIndex = nullptr;
uint32_t g_FunctionObjectByIndexSize = 0;

namespace {

// Owned here: CompiledLinkage_Free releases the block, so pointers to the record end with the next
// load.
CompiledCodeLinkage* g_linkage = nullptr;
int g_globalCount = 0;
// Also the size passed to each method object and prototype created below.
int g_instanceVariableCount = 0;

// Function objects by script index, and script index (or -1) by compiled function.
CHashMap<int, ZVObjectBase*>* g_functionObjects = nullptr;
CHashMap<void*, int>* g_scriptByFunction = nullptr;

// Indices past this are answered by the map alone (the table stays small
// whatever code index a data file names).
constexpr uint32_t kFunctionObjectTableLimit = 1u << 16;

// Puts a found function object into the flat table, growing it to the index.
void RememberFunctionObject(int index, ZVObjectBase* object) {
    // Null is not stored, so a null entry keeps the meaning "ask the map".
    if (object == nullptr || index < 0 || static_cast<uint32_t>(index) >= kFunctionObjectTableLimit) return;
    const uint32_t at = static_cast<uint32_t>(index);
    if (at >= g_FunctionObjectByIndexSize) {
        // Doubles from 64 until the index fits: index 200 in an empty table gives 64, 128, 256.
        // The limit above is a power of two, so the size stops at 65536.
        uint32_t size = g_FunctionObjectByIndexSize == 0 ? 64 : g_FunctionObjectByIndexSize;
        while (size <= at) size *= 2;
        auto* grown = static_cast<ZVObjectBase**>(MemRealloc(g_FunctionObjectByIndex, sizeof(ZVObjectBase*) * size));
        if (grown == nullptr) return;  // the memory manager has reported it; the map still answers
        // Only the added tail is cleared; the entries before it were carried over by the
        // reallocation.
        std::memset(static_cast<void*>(grown + g_FunctionObjectByIndexSize), 0,
                    sizeof(ZVObjectBase*) * (size - g_FunctionObjectByIndexSize));
        g_FunctionObjectByIndex = grown;
        g_FunctionObjectByIndexSize = size;
    }
    g_FunctionObjectByIndex[at] = object;
}

// The pointer is kept, not a copy of the table, so the table must outlive its use by with loops.
const WithWorldAccess* g_world = nullptr;

// Why the second resolution pass failed; empty when it did not.
std::string g_resolveError;

using rv::SetUndefined;

// Every script object starts with the base layout, so a struct is handed to
// compiled code as its self unchanged.
using rv::AsInstance;

// VALUE_REF is not included, so Method_Call turns a reference away as no method.
bool IsNumberLike(uint32_t kind) {
    return kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// The script index whose compiled entry holds the function; -1 for none.
int ScriptIndexOfFunction(void* function) {
    // The scan over all scripts runs once per function address; later calls are answered by the
    // map.
    if (g_scriptByFunction == nullptr) g_scriptByFunction = new CHashMap<void*, int>(8);
    if (auto* e = g_scriptByFunction->Find(function)) return e->v;
    int found = -1;
    const int count = Script_GetCount();
    for (int i = 0; i < count; ++i) {
        CScript* script = Script_GetByIndex(i);
        if (script == nullptr || script->compiledEntry == nullptr) continue;
        if (script->compiledEntry->function == function) {
            found = i;
            break;
        }
    }
    // A miss is stored too, as -1. A function asked for before its script has a compiled entry
    // stays unknown until CompiledLinkage_ResetCaches.
    g_scriptByFunction->Insert(function, found);
    return found;
}

// The function object of a script, made on first demand.
ZVObjectBase* ScriptFunctionObject(CScript* script, bool named) {
    if (script->functionObject == nullptr) {
        script->functionObject = Method_CreatePrototype();
        // The name is set at creation alone: an object first made through
        // Script_GetFunctionObject, which passes named as false, keeps the class name from
        // Method_CreatePrototype.
        if (named && script->name != nullptr) script->functionObject->className = script->name;
    }
    return script->functionObject;
}

// Counted copies of call arguments, released on every exit.
class ArgumentCopies {
public:
    ArgumentCopies(int argc, RValue** args) : m_count(argc > 0 ? argc : 0) {
        if (m_count == 0) return;
        // Up to 8 arguments stay inside the object; a ninth moves them all to the heap. With none,
        // m_values stays null and the destructor has nothing to release.
        m_values = m_count <= kInline ? m_inline : static_cast<RValue*>(MemAlloc(sizeof(RValue) * m_count));
        // The storage is raw bytes in which no RValue was constructed, so every slot gets defined
        // contents before the copies are made.
        std::memset(static_cast<void*>(m_values), 0, sizeof(RValue) * m_count);
        builtin_call::FillArguments(m_values, m_count, args,
                                    [](RValue* value, const RValue* argument) { value->InitCopy(*argument); });
    }
    ~ArgumentCopies() {
        // Each copy gives up its reference before the block goes; as a destructor this also runs
        // when the callee throws.
        for (int i = 0; i < m_count; ++i) SetUndefined(&m_values[i]);
        if (m_values != m_inline) MemFree(m_values);
    }
    // A copied object would point into the source's inline storage and release the same references
    // twice.
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;

    RValue* Values() { return m_count > 0 ? m_values : nullptr; }
    int Count() const { return m_count; }

private:
    static constexpr int kInline = 8;
    int m_count;
    RValue* m_values = nullptr;
    alignas(RValue) unsigned char m_storage[sizeof(RValue) * kInline];
    RValue* const m_inline = reinterpret_cast<RValue*>(m_storage);
};

}  // namespace

// ---------------------------------------------------------------------------
// The record

CompiledCodeLinkage* CompiledLinkage_Load(CompiledLinkageFunction fill) {
    CompiledLinkage_Free();
    auto* linkage = static_cast<CompiledCodeLinkage*>(MemAlloc(sizeof(CompiledCodeLinkage)));
    // Whatever the fill function leaves alone reads as null or 0, which the resolution passes and
    // CompiledLinkage_GetEntry take as "no such table".
    std::memset(static_cast<void*>(linkage), 0, sizeof *linkage);
    if (fill != nullptr) fill(linkage);
    // Published after the fill, so CompiledLinkage_Get answers null while the fill function runs.
    g_linkage = linkage;
    return linkage;
}

CompiledCodeLinkage* CompiledLinkage_Get() { return g_linkage; }

void CompiledLinkage_Free() {
    MemFree(g_linkage);
    g_linkage = nullptr;
}

int CompiledLinkage_CodeCount() { return g_linkage != nullptr ? static_cast<int>(g_linkage->scriptEntryCount) : 0; }

CompiledScriptEntry* CompiledLinkage_GetEntry(int codeIndex) {
    // The sign is tested before the cast: -1 as unsigned would be a huge index, and the bounds
    // test alone would hide the reason for refusing it.
    if (g_linkage == nullptr || g_linkage->scripts == nullptr || codeIndex < 0 ||
        static_cast<uint32_t>(codeIndex) >= g_linkage->scriptEntryCount)
        return nullptr;
    return &g_linkage->scripts[codeIndex];
}

int CompiledLinkage_InstanceVariableCount() { return g_instanceVariableCount; }
int CompiledLinkage_GlobalCount() { return g_globalCount; }

// ---------------------------------------------------------------------------
// Load-time resolution

void CompiledLinkage_ResolveVariables(CompiledCodeLinkage* linkage) {
    if (linkage == nullptr) return;
    // Once the global object exists the counts stay as they are, since objects may already have
    // been sized by them. A count of 0 in the record also leaves the earlier value.
    if (g_pGlobal == nullptr) {
        if (linkage->globalCount >= 1) g_globalCount = static_cast<int>(linkage->globalCount);
        if (linkage->instanceVariableCount >= 1)
            g_instanceVariableCount = static_cast<int>(linkage->instanceVariableCount);
    }
    Variable_InitTables(g_globalCount, g_instanceVariableCount);
    if (linkage->variables != nullptr) {
        // A name may have several records (one per file that declares it).
        // Once a name is in the global name list, declaring it again would
        // answer with its slot position, which is no variable id: a later
        // record of the name would then reach another variable. Every
        // record of a name takes the id its first record was given.
        std::unordered_map<std::string, int> declared;
        // The list ends at a null pointer; there is no count to go by.
        for (CompiledNameRecord** p = linkage->variables; *p != nullptr; ++p) {
            CompiledNameRecord* record = *p;
            if (record->name == nullptr) {
                // CompiledLinkage_ResolveNames later reports this -1 as an unresolved record.
                record->id = -1;
                continue;
            }
            // The -1 is a placeholder until Variable_Declare answers. If two records are named
            // "hp" and the first gets 100007, the second finds the entry and takes 100007 without
            // declaring again.
            auto [it, first] = declared.try_emplace(record->name, -1);
            if (first) {
                it->second = Variable_Declare(record->name);
                Variable_AddGlobalName(record->name);
            }
            record->id = it->second;
        }
    }
    // From here on the tables exist and runtime errors are thrown.
    Exception_Install();
    Exception_SetTablesReady(true);
}

// Goes through every table even after a failure, but keeps the text of the first one. Only
// variable records can make the result false.
bool CompiledLinkage_ResolveNames(CompiledCodeLinkage* linkage) {
    g_resolveError.clear();
    if (linkage == nullptr) return true;
    if (linkage->variables != nullptr) {
        for (CompiledNameRecord** p = linkage->variables; *p != nullptr; ++p) {
            CompiledNameRecord* record = *p;
            if (record->id < 0) {
                // Not declared by the first pass: an id from the legacy list
                // would name another variable of this numbering.
            } else if (record->id < VARIABLE_ID_BASE) {
                // Ids below the variable range are replaced by the legacy list's answer, while an
                // id such as 100042 keeps its value and just has its name registered. A negative
                // answer here is caught by the test below.
                record->id = Variable_DeclareLegacy(record->name);
            } else {
                Variable_SetInstanceName(record->id, record->name);
                Variable_AddName(record->name, record->id);
            }
            // Compiled code reads the id at every use: an unresolved record
            // would alias whatever variable -1 reaches.
            if (record->id < 0 && g_resolveError.empty())
                g_resolveError = std::string("the variable name record \"") +
                                 (record->name != nullptr ? record->name : "") + "\" was never resolved";
        }
    }
    if (linkage->functions != nullptr) {
        for (CompiledNameRecord** p = linkage->functions; *p != nullptr; ++p) {
            int id = -1;
            // An unknown function does not fail the load: its -1 is reported by name if
            // Function_CallBuiltinByRecord is ever asked to call it.
            if (!Function_Find((*p)->name, &id)) id = -1;
            (*p)->id = id;
        }
    }
    if (linkage->scripts != nullptr) {
        for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i) {
            CompiledScriptEntry& entry = linkage->scripts[i];
            if (entry.record == nullptr) continue;
            int id = -1;
            // Unlike the function list above, a name that is not found leaves the record's id
            // untouched.
            if (Function_Find(entry.name, &id) && id > 0) entry.record->id = id;
        }
    }
    return g_resolveError.empty();
}

// The text belongs to the stored string, so the pointer is good until the next
// CompiledLinkage_ResolveNames.
const char* CompiledLinkage_ResolveError() { return g_resolveError.c_str(); }

// ---------------------------------------------------------------------------
// Builtin calls

namespace {

RValue* CallBuiltinEntry(const BuiltinFunction* entry, CInstance* self, CInstance* other, RValue* result, int argc,
                         RValue** args) {
    // A negative count is treated as no arguments, which keeps the allocation size below from
    // going wrong.
    if (argc < 0) argc = 0;
    constexpr int kInline = 16;
    alignas(RValue) unsigned char inlineStorage[sizeof(RValue) * kInline];
    RValue* const inlineValues = reinterpret_cast<RValue*>(inlineStorage);
    RValue* values = inlineValues;
    // Up to 16 arguments use the stack block; 17 or more need the heap.
    if (argc > kInline) values = static_cast<RValue*>(MemAllocNoClear(sizeof(RValue) * argc));
    builtin_call::CopyArguments(values, argc, args);
    // A destructor rather than a call after Invoke, because a builtin may raise an error by
    // throwing. It frees the block and leaves the values in it alone.
    struct Release {
        RValue* values;
        RValue* inlineValues;
        ~Release() {
            if (values != inlineValues) MemFree(values);
        }
    } release{values, inlineValues};
    return builtin_call::Invoke(entry, self, other, result, argc, values);
}

}  // namespace

RValue* Function_CallBuiltinById(CInstance* self, CInstance* other, RValue* result, int argc, int builtinId,
                                 RValue** args) {
    const BuiltinFunction* entry = builtin_call::Entry(builtinId);
    // Cleared before the error is raised: with errors suppressed Error_Raise returns, and the
    // caller then reads undefined rather than an old value.
    SetUndefined(result);
    if (entry == nullptr) {
        Error_Raise("unable to call unknown function with index %d", builtinId);
        return result;
    }
    return CallBuiltinEntry(entry, self, other, result, argc, args);
}

RValue* Function_CallBuiltinByRecord(CInstance* self, CInstance* other, RValue* result, int argc,
                                     const CompiledNameRecord* record, RValue** args) {
    // The entry is looked up afresh from the record's id on each call, so the record must have
    // been through CompiledLinkage_ResolveNames.
    const BuiltinFunction* entry = record != nullptr ? builtin_call::Entry(record->id) : nullptr;
    SetUndefined(result);
    if (entry == nullptr) {
        // A record that never resolved: name it rather than index the table.
        Error_Raise("unable to call unknown function %s", record != nullptr && record->name ? record->name : "");
        return result;
    }
    return CallBuiltinEntry(entry, self, other, result, argc, args);
}

// ---------------------------------------------------------------------------
// Method values

RValue* Method_Call(CInstance* self, CInstance* other, RValue* result, int argc, RValue* callable, RValue** args) {
    // A number is first turned into a temporary method, so numbers and method values share the
    // checks and the call below. Compiled methods are called directly; the rest go through
    // JS_CallObject.
    if (argc < 0) argc = 0;
    RValue temporary;  // an unbound method made for a function id
    const uint32_t kind = callable != nullptr ? callable->Kind() : VALUE_UNDEFINED;
    if (IsNumberLike(kind)) {
        const int32_t id = RValue_ToInt32(callable);
        bool valid = false;
        // Builtin ids are tried before script ids. A script id is its index plus SCRIPT_ID_BASE,
        // so SCRIPT_ID_BASE + 3 reaches script 3.
        if (const BuiltinFunction* entry = builtin_call::Entry(id)) {
            Method_CreateEmpty(&temporary);
            static_cast<CScriptRef*>(temporary.obj)->native = entry->handler;
            valid = true;
        } else if (id >= SCRIPT_ID_BASE && Script_Exists(id)) {
            CScript* script = Script_GetByIndex(id - SCRIPT_ID_BASE);
            if (script != nullptr && script->compiledEntry != nullptr && script->compiledEntry->function != nullptr) {
                // Method_Create sets the compiled function, which selects the direct call below;
                // the other branch sets the script and leaves the call to JS_CallObject.
                Method_Create(&temporary, script->compiledEntry->function, nullptr);
            } else {
                Method_CreateEmpty(&temporary);
                static_cast<CScriptRef*>(temporary.obj)->script = script;
            }
            valid = true;
        }
        if (!valid) {
            Error_Raise("attempting to call invalid function with script index %d", id);
            Error_Raise("argument is not a method, unable to call");
            return result;
        }
        // The temporary lives until the function returns, so the method it holds stays referenced
        // throughout the call.
        callable = &temporary;
    } else if (kind != VALUE_STRUCT) {
        Error_Raise("argument is not a method, unable to call");
        return result;
    }
    if (callable->obj == nullptr || callable->obj->objectKind != OBJECT_KIND_METHOD) {
        Error_Raise("argument is not a method, unable to call");
        return result;
    }
    auto* method = static_cast<CScriptRef*>(callable->obj);
    // Reached once the callable is known to be a method; the failure returns above leave result as
    // the caller had it.
    SetUndefined(result);

    if (method->compiled != nullptr) {
        // A bound self replaces the caller's self, while other is passed on unchanged.
        if (method->boundSelf.Kind() == VALUE_STRUCT && method->boundSelf.obj != nullptr)
            self = AsInstance(method->boundSelf.obj);
        // Compiled code takes the argument pointers as they are, without copies, so it works on
        // the caller's own values.
        method->compiled(self, other, *result, argc, args);
        return result;
    }

    // Bytecode or native: the callee gets a contiguous array of counted copies.
    ArgumentCopies copies(argc, args);
    JS_CallObject(reinterpret_cast<ZVObjectBase*>(self), reinterpret_cast<ZVObjectBase*>(other), result, method,
                  copies.Count(), copies.Values());
    return result;
}

void Method_Create(RValue* result, void* compiledFunction, ZVObjectBase* boundSelf) {
    auto* method = new CScriptRef(static_cast<uint32_t>(g_instanceVariableCount), VALUE_UNSET);
    RValue_Destroy(result);
    result->obj = method;
    result->flags = 0;
    result->kind = VALUE_STRUCT;
    // ScriptFunctionObject below may create another object, so the new method is protected until
    // this function returns.
    GCProtectScope protect(method);

    if (boundSelf != nullptr) {
        method->boundSelf.obj = boundSelf;
        method->boundSelf.flags = 0;
        method->boundSelf.kind = VALUE_STRUCT;
        // Each object reference stored in the method is reported to the collector right after the
        // store.
        GC_WriteBarrier(method, boundSelf);
    }
    method->compiled = reinterpret_cast<CompiledScriptFunction>(compiledFunction);

    // A null function or one that belongs to no script still gives a method, just without a
    // prototype or the constructor flag.
    const int index = compiledFunction != nullptr ? ScriptIndexOfFunction(compiledFunction) : -1;
    if (CScript* script = index >= 0 ? Script_GetByIndex(index) : nullptr) {
        if ((static_cast<uint32_t>(script->codeIndex) & CODE_INDEX_STATICS_BIT) != 0)
            method->flags |= OBJECT_FLAG_CONSTRUCTOR;
        // The script makes this object once, so all methods over one script share the same
        // prototype.
        method->instancePrototype = ScriptFunctionObject(script, true);
        GC_WriteBarrier(method, method->instancePrototype);
    }
}

// Method_Create in a form that hands result back, for use inside an expression.
RValue* RValue_InitMethod(RValue* result, void* compiledFunction, ZVObjectBase* boundSelf) {
    Method_Create(result, compiledFunction, boundSelf);
    return result;
}

// Makes a method that has nothing to run yet: Method_Call sets its native handler or script
// afterwards.
void Method_CreateEmpty(RValue* result) {
    auto* method = new CScriptRef(static_cast<uint32_t>(g_instanceVariableCount), VALUE_UNSET);
    RValue_Destroy(result);
    result->obj = method;
    result->flags = 0;
    result->kind = VALUE_STRUCT;
}

ZVObjectBase* Method_CreatePrototype() {
    ZVObjectBase* object = ZVObjectBase::Alloc(static_cast<uint32_t>(g_instanceVariableCount), VALUE_UNSET,
                                               OBJECT_KIND_STRUCT, false);
    object->className = "[[Method]]";
    object->flags |= OBJECT_FLAG_EXTENSIBLE;
    object->prototype = JS_GetObjectPrototype();
    GC_WriteBarrier(object, object->prototype);
    // The hooks are copied at creation, so g_DefaultPropertyHooks must be filled in before the
    // first prototype is made.
    object->getOwnProperty = g_DefaultPropertyHooks.getOwnProperty;
    object->deleteProperty = g_DefaultPropertyHooks.deleteProperty;
    object->defineOwnProperty = g_DefaultPropertyHooks.defineOwnProperty;
    // Scripts, code records and the caches here hold the object by plain pointer, so it is made a
    // root to keep it from being collected.
    GC_AddRoot(object);
    return object;
}

ZVObjectBase* Script_GetFunctionObject(int functionId) {
    if (functionId < SCRIPT_ID_BASE) return nullptr;
    const int index = functionId - SCRIPT_ID_BASE;
    if (g_functionObjects == nullptr) g_functionObjects = new CHashMap<int, ZVObjectBase*>(8);
    // A stored null is an answer as well: the index was searched before and nothing was found.
    if (auto* e = g_functionObjects->Find(index)) return e->v;

    ZVObjectBase* found = nullptr;
    if (CScript* script = Script_GetByIndex(index)) {
        found = ScriptFunctionObject(script, false);
    } else {
        // An index without a script may still belong to a code entry, which then owns the function
        // object.
        for (CCode* code = Code_GetListHead(); code != nullptr; code = code->next) {
            if (static_cast<int>(code->codeIndex) == index) {
                if (code->functionObject == nullptr) code->functionObject = Method_CreatePrototype();
                found = code->functionObject;
                break;
            }
        }
    }
    g_functionObjects->Insert(index, found);
    RememberFunctionObject(index, found);
    return found;
}

// Empties the lookups, not the objects: scripts and code records keep their function objects, and
// the next request finds them again. The map pointers go back to null so that they are created
// anew on demand.
void CompiledLinkage_ResetCaches() {
    delete g_functionObjects;
    g_functionObjects = nullptr;
    delete g_scriptByFunction;
    g_scriptByFunction = nullptr;
    MemFree(g_FunctionObjectByIndex);
    g_FunctionObjectByIndex = nullptr;
    g_FunctionObjectByIndexSize = 0;
}

// ---------------------------------------------------------------------------
// `with`

namespace {

// Targets collected for a with block, in visiting order reversed. An
// instance is a target once: while collecting, each target stands on the
// with-list, whose link tells in constant time that it was already taken.
struct Collected {
    CInstance** items = nullptr;
    int count = 0;
    int capacity = 0;

    ~Collected() {
        // Runs when BeginSelector returns, before the with body starts, so a nested with can
        // collect the same instances again.
        for (int i = 0; i < count; ++i) g_world->releaseFromWith(items[i]);
        MemFree(items);
    }
    void Add(CInstance* instance) {
        // True means already taken. Such an instance must not be stored again, or the destructor
        // would release it twice.
        if (g_world->takeForWith(instance)) return;
        if (count == capacity) {
            capacity = capacity == 0 ? 16 : capacity * 2;
            items = static_cast<CInstance**>(MemRealloc(items, sizeof(CInstance*) * capacity));
        }
        items[count++] = instance;
    }
};

void CollectActive(CInstance* instance, void* context) {
    if (instance == nullptr) return;
    if ((g_world->instanceFlags(instance) & WITH_INSTANCE_INACTIVE_FLAGS) != 0) return;
    static_cast<Collected*>(context)->Add(instance);
}

// Fills the iterator's list: null, then the targets but the last; the last
// becomes self. Returns the count.
int StartList(WithIterator* it, CInstance** self, CInstance** other, const Collected& targets) {
    if (targets.count <= 0) return 0;
    // For targets A, B, C the list is null, A, B with the cursor one past B, and self is C.
    // WithIterator_Next steps back before reading, so it gives B, then A, then stops at the null.
    it->list = static_cast<CInstance**>(MemAlloc(sizeof(CInstance*) * targets.count));
    it->list[0] = nullptr;
    for (int i = 0; i + 1 < targets.count; ++i) it->list[i + 1] = targets.items[i];
    it->cursor = it->list + targets.count;
    *other = it->savedSelf;
    *self = targets.items[targets.count - 1];
    return targets.count;
}

// A one-entry list (just the null entry): the body runs once.
void StartSingle(WithIterator* it) {
    it->list = static_cast<CInstance**>(MemAlloc(sizeof(CInstance*)));
    // The first WithIterator_Next steps back onto this null and ends the loop.
    it->list[0] = nullptr;
    it->cursor = it->list + 1;
}

bool WorldReady() {
    // Covers the flag reader that every instance path uses; the other entries are tested where
    // they are needed.
    return g_world != nullptr && g_world->instanceFlags != nullptr;
}

int BeginSelector(WithIterator* it, CInstance** self, CInstance** other, int selector) {
    switch (selector) {
    case -1:
    case -6:
        // Self stays as it is and other becomes the same instance, so both name the caller's self
        // inside the body.
        StartSingle(it);
        *other = it->savedSelf;
        return 1;
    case -2:
        // Self and other trade places; the saved pair is read, so the order of the two assignments
        // does not matter.
        StartSingle(it);
        *self = it->savedOther;
        *other = it->savedSelf;
        return 1;
    case -3: {
        if (!WorldReady() || g_world->forEachRoomInstance == nullptr) return 0;
        Collected targets;
        // A false answer ends the with without targets, and the destructor of targets still
        // releases what was taken.
        if (!g_world->forEachRoomInstance(CollectActive, &targets)) return 0;
        return StartList(it, self, other, targets);
    }
    case -4:
    case -5:
    case -7:
        // Kept apart from 0, which means that the selector found nothing. Self and other are
        // untouched in both cases.
        return -1;
    default:
        break;
    }
    if (selector < 0) return 0;
    // Values from 0 up to this bound are object indices, and from the bound on instance ids.
    if (selector < VARIABLE_FIRST_INSTANCE_ID) {
        if (!WorldReady() || g_world->objectExists == nullptr || g_world->forEachObjectInstance == nullptr ||
            !g_world->objectExists(selector))
            return 0;
        Collected targets;
        g_world->forEachObjectInstance(selector, CollectActive, &targets);
        return StartList(it, self, other, targets);
    }
    if (!WorldReady() || g_world->findInstance == nullptr) return 0;
    CInstance* instance = g_world->findInstance(selector);
    if (instance == nullptr || (g_world->instanceFlags(instance) & WITH_INSTANCE_INACTIVE_FLAGS) != 0) return 0;
    StartSingle(it);
    *other = it->savedSelf;
    *self = instance;
    return 1;
}

}  // namespace

void WithIterator_SetWorld(const WithWorldAccess* access) { g_world = access; }

int WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, const RValue* target) {
    // The iterator is set up before the target is examined, so WithIterator_End can follow
    // whatever the result. An old list is overwritten, not freed, so a reused iterator must have
    // been ended first.
    it->savedSelf = *self;
    it->savedOther = *other;
    it->list = nullptr;
    it->cursor = nullptr;
    const uint32_t kind = target != nullptr ? target->Kind() : VALUE_UNDEFINED;
    switch (kind) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_REF:
        return BeginSelector(it, self, other, RValue_ToInt32(target));
    case VALUE_STRUCT:
        if (target->obj == nullptr) return 0;
        StartSingle(it);
        *self = AsInstance(target->obj);
        *other = it->savedSelf;
        return 1;
    case VALUE_UNDEFINED:
        return -1;
    default:
        // With errors suppressed the report returns: the body must not run
        // with a non-object as self.
        Error_Raise("invalid with reference");
        return 0;
    }
}

bool WithIterator_Next(WithIterator* it, CInstance** self) {
    // After the loop has ended the cursor equals the list start, so a further call answers false
    // instead of stepping in front of the block.
    if (it->list == nullptr || it->cursor == nullptr || it->cursor == it->list) return false;
    --it->cursor;
    if (*it->cursor == nullptr) return false;
    *self = *it->cursor;
    return true;
}

void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other) {
    WithIterator_Free(it);
    *self = it->savedSelf;
    *other = it->savedOther;
}

void WithIterator_Free(WithIterator* it) {
    // Leaves self and other alone, unlike WithIterator_End. With the pointers nulled, a later
    // WithIterator_Next simply answers false.
    MemFree(it->list);
    it->list = nullptr;
    it->cursor = nullptr;
}

// ---------------------------------------------------------------------------
// The helper layer's state

uintptr_t g_CompiledStackBase = 0;
size_t g_CompiledStackLimit = COMPILED_STACK_LIMIT_DEFAULT;

void CompiledLinkage_SetStackLimit(size_t bytes) { g_CompiledStackLimit = bytes; }

// Does not return to its caller: either Error_Raise throws or the throw at the end does.
void CompiledLinkage_StackOverflow(const char* name) {
    if (name == nullptr) name = "";
    Error_Raise("Stack overflow detected - %s", name);
    // The report returned instead of throwing: stop the recursion anyway.
    char message[1024];
    // Longer names are cut so that the text and its terminator fit the buffer.
    std::snprintf(message, sizeof message, "Stack overflow detected - %s", name);
    RValue value;
    Exception_CreateStruct(&value, message, message, name, -1, nullptr, 0);
    throw ZVTWLException(value);
}


// ---------------------------------------------------------------------------
// Values and text

void RValue_SetString(RValue* v, const char* text) {
    // The old contents go first, so text must not point into the string that v holds.
    SetUndefined(v);
    RValue_InitString(v, text);
}

void RValue_SetStringRecord(RValue* v, const RefString* s) {
    auto* record = const_cast<RefString*>(s);
    if (record != nullptr) record->AddRef();  // before the release: v may hold s
    SetUndefined(v);
    // A null record leaves v undefined rather than an empty string.
    if (record == nullptr) return;
    v->str = record;
    v->kind = VALUE_STRING;
}

char* String_Dup(const char* s) { return s != nullptr ? MemStrDup(s) : nullptr; }

char* String_Concat(const char* a, const char* b) {
    if (a == nullptr && b == nullptr) return nullptr;
    // The result is a new block even when one side is null, so the caller owns it in the same way
    // in each case. Two nulls give null.
    if (a == nullptr) return MemStrDup(b);
    if (b == nullptr) return MemStrDup(a);
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    auto* out = static_cast<char*>(MemAllocNoClear(la + lb + 1));
    std::memcpy(out, a, la);
    // The extra byte brings b's terminator along: "ab" and "cde" take 2 + 3 + 1 = 6 bytes.
    std::memcpy(out + la, b, lb + 1);
    return out;
}

// A literal, so the result must not be freed or written to.
const char* String_Empty() { return ""; }

int String_LengthBounded(const char* s, int n) {
    if (s == nullptr || n <= 0) return 0;
    // Looks at no more than n bytes, so the text need not be terminated: "abc" gives 2 for n = 2
    // and 3 for n = 10.
    const void* nul = std::memchr(s, 0, static_cast<size_t>(n));
    return nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - s) : n;
}

char* Util_Itoa(int v, char* buf, int radix) {
    if (buf == nullptr) return nullptr;
    // An unsupported radix leaves this empty string as the result.
    buf[0] = '\0';
    if (radix < 2 || radix > 36) return buf;
    // Only radix 10 shows a sign; in others the bit pattern is written, so -1 in radix 16 gives
    // "ffffffff".
    const bool negative = radix == 10 && v < 0;
    // Widened so that the lowest int has a magnitude.
    uint32_t magnitude = negative ? static_cast<uint32_t>(-(static_cast<int64_t>(v))) : static_cast<uint32_t>(v);
    // Radix 2 is the longest case with 32 digits, for which buf needs 33 bytes with the
    // terminator.
    char digits[34];
    int n = 0;
    // Tests at the end so that 0 still yields one digit. Digits come lowest first and are copied
    // out backwards: 123 is collected as 3, 2, 1.
    do {
        const uint32_t d = magnitude % static_cast<uint32_t>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    char* out = buf;
    if (negative) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
    return buf;
}

namespace {
// An operand stored as a T, read as a double of the given kind.
template <class T>
const uint8_t* ReadNumberOperand(RValue* dst, const uint8_t* p, uint32_t kind) {
    T v;
    // Copied bytewise because an operand in the stream need not be aligned for T.
    std::memcpy(&v, p, sizeof v);
    dst->real = static_cast<double>(v);
    dst->kind = kind;
    return p + sizeof v;
}
}  // namespace

// Returns the position after the operand, so a caller can read one after another. Old contents of
// dst are overwritten without release, so dst must hold no reference.
const void* VM_ReadTypedOperand(RValue* dst, int dataType, const void* src) {
    const auto* p = static_cast<const uint8_t*>(src);
    switch (dataType) {
    case 0:
        return ReadNumberOperand<double>(dst, p, VALUE_NUMBER);
    case 1:
        return ReadNumberOperand<float>(dst, p, VALUE_NUMBER);
    case 2:
        return ReadNumberOperand<int32_t>(dst, p, VALUE_NUMBER);
    case 3:
        // Becomes a double, not VALUE_INT64, so integers beyond 2^53 are rounded: 9007199254740993
        // reads as 9007199254740992.
        return ReadNumberOperand<int64_t>(dst, p, VALUE_NUMBER);
    case 4:
        // Stored as four bytes but held as a double, so a stored 1 becomes 1.0 of kind bool.
        return ReadNumberOperand<int32_t>(dst, p, VALUE_BOOL);
    case 5:
        // Copied bit for bit with no reference added, unlike the string case below.
        std::memcpy(static_cast<void*>(dst), p, sizeof(RValue));
        return p + sizeof(RValue);
    case 6: {
        RefString* record;
        std::memcpy(&record, p, sizeof record);
        // dst becomes a holder of its own, so the string gets one more reference.
        if (record != nullptr) record->AddRef();
        dst->str = record;
        dst->kind = VALUE_STRING;
        return p + sizeof record;
    }
    case 9:
        dst->bits = 0;
        dst->kind = VALUE_UNDEFINED;
        // This type has no bytes in the stream, so the position does not move.
        return p;
    default:
        // An unknown type leaves dst untouched and the position where it was.
        return p;
    }
}
