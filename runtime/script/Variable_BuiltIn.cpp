// Builtin variables: the table, its name map and the getter and setter calls.
#include "script/Variable_BuiltIn.h"

#include <string>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "script/Code_Variable.h"
#include "script/Script_WorldHooks.h"

ScriptWorldHooks g_scriptWorldHooks;

namespace {

// The map of the asynchronous event being dispatched (-1 when none): set by
// the dispatchers of the layers above, cleared with the data structures.
int32_t g_asyncLoad = -1;

}  // namespace

void BuiltinVar_SetAsyncLoad(int32_t mapId) { g_asyncLoad = mapId; }
int32_t BuiltinVar_GetAsyncLoad() { return g_asyncLoad; }

// Main thread only: registration happens at start-up.
BuiltinVariable g_BuiltinVariables[BUILTIN_VARIABLE_MAX];
int g_BuiltinVariableCount = 0;
int g_BuiltinInstanceMark = 0;
uint32_t g_BuiltinVarGeneration = 0;

namespace {

constexpr int kNameMapInitialCapacity = 128;
constexpr const char* kTooManyVariables = "INTERNAL ERROR: Adding too many variables";

// Name to index; keys point at the names of the table entries. The string
// key policy compares the texts once the hashes agree, so a name that only
// shares a hash with a builtin never resolves to it.
CHashMap<const char*, int>* g_builtinNames = nullptr;

// The working directory and whether this pass of the restart loop set it.
std::string g_workingDirectory;
bool g_workingDirectorySet = false;
constexpr const char* kHashLine = "#########################################################################\n";

void ClearTable() {
    for (int i = 0; i < g_BuiltinVariableCount; ++i) MemFree(g_BuiltinVariables[i].name);
    for (BuiltinVariable& entry : g_BuiltinVariables) entry = BuiltinVariable{};
    g_BuiltinVariableCount = 0;
    g_BuiltinInstanceMark = 0;
    delete g_builtinNames;
    g_builtinNames = nullptr;
    ++g_BuiltinVarGeneration;
}

}  // namespace

void BuiltinVar_Add(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int ignored) {
    (void)ignored;
    if (name == nullptr || getter == nullptr) return;
    if (g_BuiltinVariableCount >= BUILTIN_VARIABLE_MAX) {
        // The shell's message box is not part of this layer; the text goes to the runner log.
        NormalConsole->Output("%s\n", kTooManyVariables);
        return;
    }
    if (g_builtinNames == nullptr) g_builtinNames = new CHashMap<const char*, int>(kNameMapInitialCapacity);
    char* copy = MemStrDup(name);
    if (copy == nullptr) return;
    BuiltinVariable& entry = g_BuiltinVariables[g_BuiltinVariableCount];
    entry.name = copy;
    entry.getter = getter;
    entry.setter = setter;
    entry.settable = setter != nullptr;
    entry.field = nullptr;
    entry.plainStore = false;
    entry.roomField = nullptr;
    g_builtinNames->Insert(entry.name, g_BuiltinVariableCount);
    ++g_BuiltinVariableCount;
    ++g_BuiltinVarGeneration;
}

int BuiltinVar_Find(const char* name) {
    if (name == nullptr || g_builtinNames == nullptr) return -1;
    const auto* found = g_builtinNames->Find(name);
    return found != nullptr ? found->v : -1;
}

const char* BuiltinVar_GetName(int id) {
    if (id < 0 || id >= g_BuiltinVariableCount) return "<unknown built-in variable>";
    return g_BuiltinVariables[id].name;
}

void BuiltinVar_MarkInstanceScopeEnd() { g_BuiltinInstanceMark = g_BuiltinVariableCount; }

void BuiltinVar_AddField(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter,
                         float CInstance::*field, bool plainStore) {
    const int before = g_BuiltinVariableCount;
    BuiltinVar_Add(name, getter, setter);
    if (g_BuiltinVariableCount == before) return;  // not registered
    BuiltinVariable& entry = g_BuiltinVariables[before];
    entry.field = field;
    entry.plainStore = field != nullptr && plainStore && setter != nullptr;
}

void BuiltinVar_AddRoomField(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter,
                             int32_t CRoom::*field) {
    const int before = g_BuiltinVariableCount;
    BuiltinVar_Add(name, getter, setter);
    if (g_BuiltinVariableCount == before) return;  // not registered
    g_BuiltinVariables[before].roomField = field;
}

bool BuiltinVar_Get(CInstance* self, int id, int arrayIndex, RValue* out) {
    RValue_Destroy(out);
    out->bits = 0;
    out->kind = VALUE_UNSET;
    // Ids past the count have no getter: they are refused like ids outside
    // the builtin range.
    const BuiltinVariable* entry = BuiltinVar_GetEntry(id);
    if (entry == nullptr || entry->getter == nullptr) return false;
    return entry->getter(self, arrayIndex, out);
}

bool BuiltinVar_Set(CInstance* self, int id, int arrayIndex, const RValue* value) {
    const BuiltinVariable* entry = BuiltinVar_GetEntry(id);
    if (entry == nullptr || entry->setter == nullptr) return false;
    return entry->setter(self, arrayIndex, value);
}

void BuiltinVar_Init() {
    ClearTable();
    g_builtinNames = new CHashMap<const char*, int>(kNameMapInitialCapacity);
    if (g_scriptWorldHooks.addInstanceVariables != nullptr) g_scriptWorldHooks.addInstanceVariables();
    BuiltinVar_MarkInstanceScopeEnd();
    if (g_scriptWorldHooks.addGlobalVariables != nullptr) g_scriptWorldHooks.addGlobalVariables();
}

void BuiltinVar_Reset() {
    ClearTable();
    if (g_scriptWorldHooks.freeVariableFlags != nullptr) g_scriptWorldHooks.freeVariableFlags();
}

void BuiltinVar_InitProgramDirectory(const char* dataFilePath) {
    if (g_workingDirectorySet) return;
    g_workingDirectorySet = true;
    const std::string path = dataFilePath != nullptr ? dataFilePath : "";
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    g_workingDirectory = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    VerboseConsole->Output("%s", kHashLine);
    VerboseConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_workingDirectory.c_str());
    VerboseConsole->Output("%s", kHashLine);
}

void BuiltinVar_ResetProgramDirectory() {
    g_workingDirectory.clear();
    g_workingDirectorySet = false;
}

const char* BuiltinVar_GetWorkingDirectory() { return g_workingDirectory.c_str(); }
