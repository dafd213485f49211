// Bindings of native-library functions: a (library, symbol, argument kinds,
// result kind) description becomes an entry in one process-wide table whose
// index is the binding's handle (external_define's result, the target of
// extension function ids). Libraries are ELF shared objects. Native code is
// never loaded from the save area: a name is looked for in the game folder,
// else taken as given, and a path that lies in the save area is refused.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct DLL_RFunction {
    std::string libraryPath;  // resolved path
    void* module = nullptr;   // null after external_free
    std::string symbol;
    void* function = nullptr;
    int32_t decoration = 0;   // 0 plain name, 2 builtin-signature (mangled) name
    int32_t argCount = 0;
    int32_t argKinds[16] = {};  // 0 real, non-zero text
    int32_t textResult = 0;
};

// The binding index, or -1 (the reason is logged).
int DLL_Define(const char* library, const char* symbol, int callType, int argCount, const int* argKinds,
               int textResult);
// The loaded library or null. resolved receives the resolved path. With
// reuse, the module of an earlier binding of the same path is returned.
void* DLL_LoadLibrary(const char* library, const char* symbolForMessages, bool reuse, std::string* resolved);
// The entry point or null; *decoration receives 0 (plain) or 2 (the mangled
// C++ name of the builtin signature). With argKinds, a miss is logged.
void* DLL_FindSymbol(void* module, const char* libraryPath, const char* symbol, int* decoration, int argCount,
                     const int* argKinds);
// Why the file cannot be a loadable library here ("" when nothing is wrong).
std::string DLL_Inspect(const char* path);
// The name of an ELF machine number ("Unknown" for others).
const char* DLL_MachineName(int machine);
// The binding, or null for an index outside the table or an empty slot.
DLL_RFunction* DLL_GetFunction(int index);
int DLL_GetFunctionCount();
// external_free: the first binding of that resolved path releases the
// library; every binding of it loses its module.
void DLL_Free(const char* libraryPath);
// The start-up hook: the first piece of the '|'-separated list that exists
// in the game folder is loaded and its symbol called with the argument text.
// 0, or -1 when nothing could be loaded or called.
int DLL_InitFromList(const char* list, const char* symbol, const char* argument);
int DLL_InitFromFile(const char* library, const char* symbol, const char* argument);
// Forgets every binding and releases every library (tests, restart).
void DLL_Reset();
// The mangled name of `void name(RValue&, CInstance*, CInstance*, int, RValue*)`.
std::string DLL_BuiltinSignatureName(const char* name);
