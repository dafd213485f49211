/*
 * Holds the table that gives builtins their ids, and resolves names to ids across scripts,
 * extensions and builtins. Function_AddRegistrar queues registrars in run order; InitTWLFunctions
 * then calls them family by family, and they fill the table through Function_Add, so the order of
 * registration fixes the ids. Name lookups use a hash index that catches up with the table at the
 * next search. Hooks supply the extension search and can replace the rule for which ids are
 * callable.
 */
#include "script/Code_Function.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "core/Console.h"
#include "core/Convert.h"
#include "core/MemoryManager.h"
#include "script/Error.h"
#include "script/Script_Main.h"

BuiltinFunctionTable g_BuiltinFunctionTable;
const char* g_FunctionRunningName = nullptr;

namespace {

FunctionIdTest g_idTest = nullptr;
BuiltinHandler g_methodBuiltin = nullptr;
ExtensionFindHook g_extensionFinder = nullptr;

// Indexed by FunctionFamily, so the order must match the enum. A label too few would leave a null
// at the end, which InitTWLFunctions would pass to a %s.
const char* const kFamilyLabels[FUNCTION_FAMILY_COUNT] = {
    "HighScore..", "Game..",     "Math..",    "Graphic..", "Action..", "File..",      "Resource..",
    "Interaction..", "3D..",     "Particle..", "Misc..",   "Time..",   "DS..",        "Sound..",
    "Physics..",   "Gamepad..", "Buffers..", "Networking..", "Shaders..", "Osprel..", "Multiplayer..",
};

struct RegistrarSlot {
    int family;
    int order;
    int sequence;  // keeps registrars of equal order in the order they were added
    FunctionRegistrar registrar;
};
RegistrarSlot* g_registrars = nullptr;
int g_registrarCount = 0;
int g_registrarCapacity = 0;
int g_registrarSequence = 0;

// The sequence is different for every slot, so two queued slots never tie and the run order is
// fully determined.
bool RegistrarBefore(const RegistrarSlot& a, const RegistrarSlot& b) {
    if (a.family != b.family) return a.family < b.family;
    if (a.order != b.order) return a.order < b.order;
    return a.sequence < b.sequence;
}

// Builtin id by name for the table's first `indexed` entries (a name added
// twice answers with its first entry, as a scan from the start does). The
// table only grows by Function_Add and is emptied by Function_FreeAll, so the
// index is topped up with the entries added since it last ran and rebuilt
// when the table shrank. Keys are copies: the table's block moves as it grows.
struct BuiltinIndex {
    std::unordered_map<std::string, int> ids;
    int indexed = 0;
};
BuiltinIndex g_builtinIndex;

const std::unordered_map<std::string, int>& BuiltinIds() {
    const BuiltinFunctionTable& table = g_BuiltinFunctionTable;
    BuiltinIndex& index = g_builtinIndex;
    if (table.count < index.indexed) {
        index.ids.clear();
        index.indexed = 0;
    }
    // With 500 names indexed and 520 in the table, only entries 500 to 519 are added here.
    for (; index.indexed < table.count; ++index.indexed)
        index.ids.try_emplace(table.entries[index.indexed].name, index.indexed);
    return index.ids;
}

bool DefaultIdTest(int id) {
    if (id >= 0 && id < g_BuiltinFunctionTable.count) return true;
    // Script_Exists gets the full id with its base, such as 100003 rather than 3.
    return id >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(id);
}

}  // namespace

void Function_Add(const char* name, BuiltinHandler handler, int argc, int ignored) {
    (void)ignored;
    if (name == nullptr || name[0] == '\0') {
        Error_Raise("Function_Add :: a builtin function needs a name");
        return;
    }
    // The name must fit the entry's field with its terminating zero.
    if (std::memchr(name, 0, FUNCTION_NAME_SIZE) == nullptr) {
        // No zero was found in the first 64 bytes, so the precision limits the printed name to 63
        // characters, the longest that would have fitted.
        Error_Raise("Function_Add :: function name %.*s... is longer than %d characters", FUNCTION_NAME_SIZE - 1, name,
                    FUNCTION_NAME_SIZE - 1);
        return;
    }
    BuiltinFunctionTable& table = g_BuiltinFunctionTable;
    // Growing can move the block, which makes earlier entry pointers stale. The table is updated
    // only once the new block exists, so a failure leaves its count and capacity as they were.
    if (table.count >= table.capacity) {
        const int capacity = table.capacity + FUNCTION_TABLE_GROWTH;
        void* grown = MemRealloc(table.entries, static_cast<size_t>(capacity) * sizeof(BuiltinFunction));
        if (grown == nullptr) {
            Error_Raise("Function_Add :: out of memory registering %s", name);
            return;
        }
        table.entries = static_cast<BuiltinFunction*>(grown);
        table.capacity = capacity;
    }
    BuiltinFunction& entry = table.entries[table.count];
    // The copy below leaves out the terminating zero, so this clearing is what ends the name.
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name, std::strlen(name));
    entry.handler = handler;
    entry.argc = argc;
    entry.reserved = -1;
    ++table.count;
}

// Script 7 comes back as 100007, extension function 7 as 500007 and builtin 7 as plain 7. The
// search stops at the first source that knows the name, so a script hides a builtin of the same
// name.
bool Function_Find(const char* name, int* id) {
    int found = -1;
    if (name != nullptr && name[0] != '\0') {
        const int script = Script_Find(name);
        if (script >= 0) {
            found = FUNCTION_ID_SCRIPT_BASE + script;
        } else {
            const int extension = g_extensionFinder != nullptr ? g_extensionFinder(name) : -1;
            if (extension >= 0) {
                found = FUNCTION_ID_EXTENSION_BASE + extension;
            } else {
                const auto& ids = BuiltinIds();
                const auto it = ids.find(name);
                if (it != ids.end()) found = it->second;
            }
        }
    }
    if (id != nullptr) *id = found;
    return found >= 0;
}

// The entry pointer leads into the table's own block, so it must not be kept across a Function_Add
// that grows the table or a Function_FreeAll. Callers should preset their outputs, since an
// unknown id is not reported.
void Function_GetInfo(int id, BuiltinFunction** entry, BuiltinHandler* handler, int* argc) {
    if (id < 0 || id >= g_BuiltinFunctionTable.count) return;
    BuiltinFunction* e = &g_BuiltinFunctionTable.entries[id];
    if (entry != nullptr) *entry = e;
    if (handler != nullptr) *handler = e->handler;
    if (argc != nullptr) *argc = e->argc;
}

void Function_Replace(const char* name, BuiltinHandler handler) {
    if (name == nullptr) return;
    for (int i = 0; i < g_BuiltinFunctionTable.count; ++i) {
        if (std::strcmp(g_BuiltinFunctionTable.entries[i].name, name) == 0) {
            // The id and argument count stay as registered, so the new handler has to suit the old
            // count.
            g_BuiltinFunctionTable.entries[i].handler = handler;
            return;
        }
    }
}

void Function_FreeAll() {
    MemFree(g_BuiltinFunctionTable.entries);
    g_BuiltinFunctionTable.entries = nullptr;
    g_BuiltinFunctionTable.count = 0;
    g_BuiltinFunctionTable.capacity = 0;
    // Cleared here because BuiltinIds notices only a smaller count: a table refilled to its old
    // size or beyond before the next lookup would otherwise keep the old ids.
    g_builtinIndex.ids.clear();
    g_builtinIndex.indexed = 0;
}

int Function_GetCount() { return g_BuiltinFunctionTable.count; }

const char* Function_GetFamilyLabel(int family) {
    if (family < 0 || family >= FUNCTION_FAMILY_COUNT) return nullptr;
    return kFamilyLabels[family];
}

bool Function_AddRegistrar(int family, int order, FunctionRegistrar registrar) {
    if (family < 0 || family >= FUNCTION_FAMILY_COUNT || registrar == nullptr) return false;
    for (int i = 0; i < g_registrarCount; ++i) {
        // The order is not compared, so adding a registrar again with another order leaves it at
        // its first position.
        if (g_registrars[i].family == family && g_registrars[i].registrar == registrar) return true;
    }
    if (g_registrarCount >= g_registrarCapacity) {
        const int capacity = g_registrarCapacity + 32;
        void* grown = MemRealloc(g_registrars, static_cast<size_t>(capacity) * sizeof(RegistrarSlot));
        if (grown == nullptr) return false;
        g_registrars = static_cast<RegistrarSlot*>(grown);
        g_registrarCapacity = capacity;
    }
    // Insertion keeps the list in run order.
    const RegistrarSlot slot{family, order, g_registrarSequence++, registrar};
    int at = g_registrarCount;
    // With orders 0 and 2 queued in a family, a new 1 shifts the 2 up and lands between them. The
    // new slot has the highest sequence, so it stops behind slots of equal order.
    while (at > 0 && RegistrarBefore(slot, g_registrars[at - 1])) {
        g_registrars[at] = g_registrars[at - 1];
        --at;
    }
    g_registrars[at] = slot;
    ++g_registrarCount;
    return true;
}

void Function_ClearRegistrars() {
    MemFree(g_registrars);
    g_registrars = nullptr;
    g_registrarCount = 0;
    g_registrarCapacity = 0;
    g_registrarSequence = 0;
}

void InitTWLFunctions() {
    // One cursor serves all families because the list is sorted by family first; a family without
    // registrars still prints its label. Function_Add does not reject duplicates, so running this
    // twice without Function_FreeAll between would append the builtins again.
    int next = 0;
    for (int family = 0; family < FUNCTION_FAMILY_COUNT; ++family) {
        VerboseConsole->Output("%s", kFamilyLabels[family]);
        while (next < g_registrarCount && g_registrars[next].family == family) g_registrars[next++].registrar();
    }
    VerboseConsole->Output("Fini\n");
}

void Function_SetExtensionFinder(ExtensionFindHook hook) { g_extensionFinder = hook; }

// Only the pointer is stored, so the text must stay valid for as long as it is the running name.
void Function_SetRunning(const char* name) { g_FunctionRunningName = name; }

const char* Function_GetRunningName() { return g_FunctionRunningName != nullptr ? g_FunctionRunningName : "<unknown>"; }

void Function_SetIdTest(FunctionIdTest test) { g_idTest = test; }

void Function_SetMethodBuiltin(BuiltinHandler handler) { g_methodBuiltin = handler; }

BuiltinHandler Function_GetMethodBuiltin() { return g_methodBuiltin; }

bool Function_IsCallable(const RValue* value) {
    if (value == nullptr) return false;
    switch (value->Kind()) {
    case VALUE_STRUCT: return value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_METHOD;
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        const int32_t id = RValue_ToInt32(value);
        // Negative ids are refused before either test, so an installed test never sees one.
        if (id < 0) return false;
        return g_idTest != nullptr ? g_idTest(id) : DefaultIdTest(id);
    }
    default: return false;
    }
}

void Builtin_SetString(RValue& result, const char* text) {
    // The old value is released before the copy is made, so text must not point into the string
    // that result holds.
    RValue_Destroy(&result);
    RValue_InitString(&result, text);
    result.flags = 0;
}
