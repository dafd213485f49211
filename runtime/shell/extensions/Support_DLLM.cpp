/*
 * Loads native libraries, finds functions in them and keeps the results in a table whose slot
 * numbers serve as handles. DLL_Define drives the usual path: DLL_LoadLibrary resolves the name
 * and opens or reuses a module, DLL_FindSymbol finds the entry point, and the binding is stored
 * with its argument description. DLL_InitFromList and DLL_InitFromFile take the same two steps but
 * call the function at once and store no binding. DLL_Free releases a library while its slots
 * stay, so other handles keep their meaning; DLL_Reset empties the table and ends the life of
 * handles and binding pointers alike.
 */
#include "shell/extensions/Support_DLLM.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Console.h"
#include "platform/Files.h"
#include "platform/Library.h"
#include "shell/extensions/Extension_Interface.h"

namespace {

std::vector<std::unique_ptr<DLL_RFunction>> g_bindings;  // grows by 5 slots
// Slots below this number have been handed out; the vector may be longer, with null entries above
// it. Freeing a library does not lower it, so handles are not reused before DLL_Reset.
int g_used = 0;
// Path and result of the latest DLL_Inspect call, so that repeated failures of one library do not
// open and read its file again.
std::string g_inspectedPath;
std::string g_inspectedText;

using RegisterCallbacksFn = void (*)(void*, void*, void*, void*);

// Searches from the newest binding down, so after a library was freed and loaded again under a new
// binding, the one with the live module is met first.
const DLL_RFunction* LastBindingOf(const std::string& path) {
    for (int i = g_used - 1; i >= 0; --i) {
        const DLL_RFunction* b = g_bindings[static_cast<size_t>(i)].get();
        if (b != nullptr && b->libraryPath == path) return b;
    }
    return nullptr;
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// Native code never comes from the save area.
bool InSaveArea(const std::string& path) {
    // Both sides are made full paths first, so a relative spelling of a file is compared on the
    // same terms as the save folder.
    const std::string full = File_GetFullPath(path.c_str());
    const std::string save = File_GetFullPath(File_GetSavePrePend());
    return !full.empty() && !save.empty() && File_IsInsideFolder(full.c_str(), save.c_str());
}

// Falls back to the name as given when the game folder has no such file, which lets a bare system
// library name reach Library_Open.
std::string Resolve(const char* library) {
    const std::string inGame = File_MapRead(library);
    if (!inGame.empty() && File_Exists(inGame.c_str())) return inGame;
    return library;
}

}  // namespace

std::string DLL_BuiltinSignatureName(const char* name) {
    // Follows the Itanium C++ name mangling: the length and name, then RValue&, CInstance*, S2_
    // for a repeat of that pointer, int, and PS_ for RValue*. The name "foo" gives
    // "_Z3fooR6RValueP9CInstanceS2_iPS_".
    return "_Z" + std::to_string(std::strlen(name)) + name + "R6RValueP9CInstanceS2_iPS_";
}

const char* DLL_MachineName(int machine) {
    switch (machine) {
    case 2: return "SPARC";
    case 3: return "x86/I386";
    case 8: return "MIPS";
    case 20: return "POWERPC";
    case 21: return "POWERPC64";
    case 22: return "S390";
    case 40: return "ARM";
    case 42: return "SH";
    case 43: return "SPARCV9";
    case 50: return "IA64";
    case 62: return "x64/AMD64";
    case 183: return "ARM64";
    case 243: return "RISCV";
    case 258: return "LOONGARCH";
    default: return "Unknown";
    }
}

// Returns the first reason that applies, so the order of the tests decides the message. A bare
// library name is looked up here in the working folder, so a failed system library usually reports
// that the file doesn't exist.
std::string DLL_Inspect(const char* path) {
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0) return "File doesn't exist.";
    if (S_ISDIR(st.st_mode)) return "Path points to a directory, not a file.";
    FILE* file = File_OpenUtf8(path, "rb");
    if (file == nullptr) return "Couldn't open the file for inspection.";
    // Closes the file on each of the returns below.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    if (st.st_size == 0) return "The file is empty.";
    if (st.st_size <= 64) return "The file is too small to be a valid DLL.";
    // Twenty bytes reach just past the machine number, which sits at offsets 18 and 19.
    uint8_t head[20] = {};
    if (std::fread(head, 1, sizeof head, file) != sizeof head) return "Couldn't check the PE signature for the file.";
    // Assembled byte by byte, so the value does not depend on the byte order of the host: 7f 45 4c
    // 46, the ELF signature, becomes 0x464c457f.
    const uint32_t magic = static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                           static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24;
    if (magic != 0x464c457fu) {
        std::string text = "The file is not a valid DLL (expected a 0x464c457f signature, got 0x" + Hex(magic, 8) + ").";
        // The Mach-O signatures as they come out of the same little-endian read: 32-bit, 64-bit,
        // and the universal header, whose bytes ca fe ba be turn into 0xbebafeca.
        if (magic == 0xfeedfaceu || magic == 0xfeedfacfu || magic == 0xbebafecau)
            text += " Looks like a Mac binary (DyLib).";
        return text;
    }
    // e_machine follows the identification bytes and e_type; its byte order
    // is the one the identification names (1 little-endian).
    const int machine = head[5] == 2 ? (head[18] << 8 | head[19]) : (head[19] << 8 | head[18]);
    const int own = Library_OwnMachine();
    if (machine == own) return "";
    // Changes the wording alone; any machine other than the game's own is reported as a mismatch.
    const bool known = machine == 3 || machine == 50 || machine == 62 || machine == 183;
    return std::string(known ? "Machine type" : "Possible machine type") + " mismatch - DLL is type " +
           std::to_string(machine) + " (" + DLL_MachineName(machine) + "), game is type " + std::to_string(own) +
           " (" + DLL_MachineName(own) + ").";
}

void* DLL_LoadLibrary(const char* library, const char* symbolForMessages, bool reuse, std::string* resolvedOut) {
    const std::string resolved = Resolve(library);
    // Written before the load is tried, so the caller has the path even when the result is null.
    if (resolvedOut != nullptr) *resolvedOut = resolved.substr(0, 1023);
    // Sharing the earlier module means one open per path, which matches the single Library_Close
    // that DLL_Free makes for all bindings of that path.
    if (reuse) {
        const DLL_RFunction* earlier = LastBindingOf(resolved);
        if (earlier != nullptr && earlier->module != nullptr) return earlier->module;
    }
    if (InSaveArea(resolved)) {
        NormalConsole->Output("LoadLibraryW(\"%s\") for function \"%s\" refused: native code is not loaded from the save area\n",
                              resolved.c_str(), symbolForMessages);
        return nullptr;
    }
    // dlopen takes a name without a folder as a system library name; one with a
    // folder (or "./") as a path.
    const size_t slash = resolved.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? std::string(library) : resolved.substr(slash + 1);
    std::string error;
    void* module = Library_Open(resolved.c_str(), &error);
    // Taken right after the failed open, because the further tries below may overwrite errno.
    const int code = module == nullptr ? errno : 0;
    if (module == nullptr && base.find('.') != std::string::npos) {
        // Cuts at the first dot, so "foo.dll" leads to foo.so, libfoo.so, foo_x64.so and so on,
        // and "my.ext.dll" is tried as "my". A name without a dot gets no further tries.
        const std::string stem = base.substr(0, base.find('.'));
        static const char* const kForms[] = {"%s.so",     "lib%s.so",     "%s_x64.so",     "lib%s_x64.so",
                                             "%s_arm.so", "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so"};
        for (const char* form : kForms) {
            char name[1024];
            std::snprintf(name, sizeof name, form, stem.c_str());
            // A name without a folder is looked for in the game folder first, as the name itself was.
            const std::string candidate = folder.empty() ? Resolve(name) : folder + name;
            // Tested again here because a candidate is a different path from the one checked
            // above.
            if (InSaveArea(candidate)) continue;
            // Errors of the further tries are dropped, so the log shows why the name that was
            // asked for failed.
            std::string ignored;
            module = Library_Open(candidate.c_str(), &ignored);
            if (module != nullptr) break;
        }
    }
    // A module opened under another form is still known to the caller by the first resolved path,
    // so a later request for the same name can reuse it.
    if (module != nullptr) return module;
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    if (resolved != g_inspectedPath) {
        g_inspectedPath = resolved;
        g_inspectedText = DLL_Inspect(resolved.c_str());
    }
    NormalConsole->Output("LoadLibraryW(\"%s\") for function \"%s\" failed with error code %d (\"%s\")%s%s\n",
                          resolved.c_str(), symbolForMessages, code, error.empty() ? "?" : error.c_str(),
                          g_inspectedText.empty() ? "" : ". ", g_inspectedText.c_str());
    return nullptr;
}

// Tries the plain name before the mangled one. The decoration is written on a hit and left alone
// on a miss; a null argKinds, as DLL_InitFromFile passes, keeps a miss out of the log.
void* DLL_FindSymbol(void* module, const char* libraryPath, const char* symbol, int* decoration, int argCount,
                     const int* argKinds) {
    if (void* f = Library_Symbol(module, symbol)) {
        *decoration = 0;
        return f;
    }
    const std::string mangled = DLL_BuiltinSignatureName(symbol);
    if (mangled.size() < 512) {
        if (void* f = Library_Symbol(module, mangled.c_str())) {
            *decoration = 2;
            return f;
        }
    }
    if (argKinds != nullptr) {
        std::string kinds;
        for (int i = 0; i < argCount; ++i) {
            if (i > 0) kinds += ", ";
            kinds += std::to_string(argKinds[i]);
        }
        NormalConsole->Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", symbol,
                              libraryPath, kinds.c_str());
    }
    return nullptr;
}

int DLL_Define(const char* library, const char* symbol, int, int argCount, const int* argKinds, int textResult) {
    if (library == nullptr || symbol == nullptr) return -1;
    // The limit is the size of argKinds in the binding, which the copy loop below fills.
    if (argCount >= 17) {
        DebugConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", symbol,
                             argCount);
        return -1;
    }
    if (argCount < 0) argCount = 0;
    // Five or more arguments are accepted when they are all of kind 0: five kinds 0, 0, 0, 1, 0
    // are refused, while the same count of zeros passes.
    if (argCount > 4 && argKinds != nullptr) {
        for (int i = 0; i < argCount; ++i) {
            if (argKinds[i] != 0) {
                DebugConsole->Output(
                    "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                    symbol);
                return -1;
            }
        }
    }
    std::string resolved;
    void* module = DLL_LoadLibrary(library, symbol, true, &resolved);
    if (module == nullptr) return -1;
    int index = -1;
    // Defining the same symbol of the same path again gives back the existing handle, and the
    // argument and result description below is overwritten for its earlier users too.
    for (int i = g_used - 1; i >= 0; --i) {
        const DLL_RFunction* b = g_bindings[static_cast<size_t>(i)].get();
        if (b != nullptr && b->libraryPath == resolved && b->symbol == symbol) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // Built outside the table, so a symbol that is not found leaves the slots and g_used
        // unchanged.
        auto binding = std::make_unique<DLL_RFunction>();
        binding->libraryPath = resolved;
        binding->module = module;
        binding->symbol = symbol;
        binding->function =
            DLL_FindSymbol(module, resolved.c_str(), symbol, &binding->decoration, argCount, argKinds);
        if (binding->function == nullptr) return -1;
        if (static_cast<size_t>(g_used) >= g_bindings.size()) g_bindings.resize(g_bindings.size() + 5);
        index = g_used++;
        g_bindings[static_cast<size_t>(index)] = std::move(binding);
    }
    DLL_RFunction* b = g_bindings[static_cast<size_t>(index)].get();
    b->argCount = argCount;
    // Positions past argCount are set to 0, so a new definition with fewer arguments leaves no
    // kinds from the old one.
    for (int i = 0; i < 16; ++i) b->argKinds[i] = i < argCount && argKinds != nullptr ? argKinds[i] : 0;
    b->textResult = textResult;
    // Matches the text anywhere in the symbol, and the library's function is called during the
    // definition, again on a repeated one. The four entries are passed by value, so the local
    // table need not outlive the call.
    if (std::strstr(symbol, "RegisterCallbacks") != nullptr && b->function != nullptr) {
        // The services of runner-interface entries 45, 47, 48 and 49.
        ZVRunnerInterface table;
        Extension_FillRunnerInterface(&table);
        reinterpret_cast<RegisterCallbacksFn>(b->function)(table.entries[45], table.entries[47], table.entries[48],
                                                           table.entries[49]);
    }
    return index;
}

DLL_RFunction* DLL_GetFunction(int index) {
    // Bounded by the vector, not by g_used: an index in the spare part passes the test and gives
    // the null stored there.
    if (index < 0 || static_cast<size_t>(index) >= g_bindings.size()) return nullptr;
    return g_bindings[static_cast<size_t>(index)].get();
}

int DLL_GetFunctionCount() { return g_used; }

// Compares with the stored resolved path, so the name first given to DLL_Define may not match. The
// function address stays in the binding; the null module is what marks it as released.
void DLL_Free(const char* libraryPath) {
    if (libraryPath == nullptr) return;
    bool released = false;
    for (int i = 0; i < g_used; ++i) {
        DLL_RFunction* b = g_bindings[static_cast<size_t>(i)].get();
        if (b == nullptr || b->module == nullptr || b->libraryPath != libraryPath) continue;
        if (!released) Library_Close(b->module);
        released = true;
        b->module = nullptr;
    }
}

// Opens the library without looking for an earlier binding and records nothing, so DLL_Free and
// DLL_Reset do not see this module.
int DLL_InitFromFile(const char* library, const char* symbol, const char* argument) {
    void* module = DLL_LoadLibrary(library, symbol, false, nullptr);
    if (module == nullptr) return -1;
    int decoration = 0;
    void* f = DLL_FindSymbol(module, library, symbol, &decoration, 1, nullptr);
    if (f == nullptr) return -1;
    reinterpret_cast<void (*)(const char*)>(f)(argument != nullptr ? argument : "");
    return 0;
}

int DLL_InitFromList(const char* list, const char* symbol, const char* argument) {
    const std::string all = list != nullptr ? list : "";
    size_t start = 0;
    // With "a.dll|b.so" the pieces start at 0 and 6; the last one ends at 10, start becomes 11 and
    // the loop stops. An empty list yields one empty piece, which is skipped.
    while (start <= all.size()) {
        size_t end = all.find('|', start);
        if (end == std::string::npos) end = all.size();
        const std::string piece = all.substr(start, end - start);
        // The first file that exists decides the result: if loading or calling it fails, later
        // pieces are not tried.
        if (!piece.empty() && File_ExistsInBundle(piece.c_str())) return DLL_InitFromFile(piece.c_str(), symbol, argument);
        start = end + 1;
    }
    DebugConsole->Output("Failed to initialized extension, tried files: %s.\n", all.c_str());
    return -1;
}

void DLL_Reset() {
    std::vector<void*> closed;
    for (int i = 0; i < g_used; ++i) {
        DLL_RFunction* b = g_bindings[static_cast<size_t>(i)].get();
        if (b == nullptr || b->module == nullptr) continue;
        bool seen = false;
        // Several bindings can share one module, so closed handles are remembered and each is
        // closed once.
        for (void* m : closed) seen = seen || m == b->module;
        if (!seen) {
            Library_Close(b->module);
            closed.push_back(b->module);
        }
    }
    g_bindings.clear();
    g_used = 0;
    g_inspectedPath.clear();
    g_inspectedText.clear();
}
