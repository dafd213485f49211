// Stand-in until the builtin-variable registry is built: a plain name table, no variables registered at start-up.
#include "script/Variable_BuiltIn.h"

#include "core/Hash.h"
#include "core/MemoryManager.h"

namespace {

struct BuiltinVariable {
    char* name;
    BuiltinVarGetter getter;
    BuiltinVarSetter setter;
    bool settable;
};

// Main thread only: registration happens at start-up.
BuiltinVariable g_builtins[BUILTIN_VARIABLE_MAX];
int g_builtinCount = 0;
// Name to index; keys point at the names of the table entries.
CHashMap<const char*, int>* g_builtinNames = nullptr;

}  // namespace

void BuiltinVar_Add(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter, int ignored) {
    (void)ignored;
    if (name == nullptr || g_builtinCount >= BUILTIN_VARIABLE_MAX) return;
    if (g_builtinNames == nullptr) g_builtinNames = new CHashMap<const char*, int>(128);
    BuiltinVariable& entry = g_builtins[g_builtinCount];
    entry.name = MemStrDup(name);
    entry.getter = getter;
    entry.setter = setter;
    entry.settable = setter != nullptr;
    g_builtinNames->Insert(entry.name, g_builtinCount);
    ++g_builtinCount;
}

int BuiltinVar_Find(const char* name) {
    if (name == nullptr || g_builtinNames == nullptr) return -1;
    const auto* found = g_builtinNames->Find(name);
    return found != nullptr ? found->v : -1;
}

const char* BuiltinVar_GetName(int id) {
    if (id < 0 || id >= g_builtinCount) return "<unknown built-in variable>";
    return g_builtins[id].name;
}

int BuiltinVar_Count() { return g_builtinCount; }

void BuiltinVar_Reset() {
    for (int i = 0; i < g_builtinCount; ++i) {
        MemFree(g_builtins[i].name);
        g_builtins[i] = BuiltinVariable{};
    }
    g_builtinCount = 0;
    delete g_builtinNames;
    g_builtinNames = nullptr;
}
