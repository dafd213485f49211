/*
 * Binds the functions of extension libraries to ids and routes script calls to them.
 * Extension_BindAll sizes the shared id tables from the packages, records a binding index for each
 * function and runs the libraries' initialisers. Extension_Call later turns an id into that index,
 * and DLL_Call converts script values to native arguments and the native return to a script value.
 * Extension_Initialize and Extension_Finalize run the functions named per file, as scripts or
 * through the same bindings. The binding pass must come first: until then g_maxId is -1 and no id
 * passes the range check.
 */
#include "shell/extensions/Extension_Call.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Convert.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "script/Script_Main.h"
#include "shell/CommandLine.h"
#include "shell/extensions/DLL_CallForms.h"
#include "shell/extensions/Extension_Interface.h"
#include "shell/extensions/Extension_Main.h"
#include "shell/extensions/Support_DLLM.h"
#include "world/Instance.h"

namespace {

// Parallel tables indexed by function id, each with g_maxId + 1 entries once the pass has run. A
// callKind of 0 marks a bound id and -1 an unbound one, so callers test it before they read
// binding. The function pointers are borrowed from the files' unique_ptr lists and last only as
// long as those records.
struct IdTables {
    std::vector<int32_t> binding;
    std::vector<int32_t> callKind;
    std::vector<CExtensionFunction*> function;
};
IdTables g_ids;
int g_maxId = -1;

bool IsHiddenPackage(const CExtensionPackage& p) { return p.internalName == "OsprelGames"; }

// The file is one of the package's script files ("twl" after the last '.').
bool IsScriptFile(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot + 1, 3, "twl") == 0;
}

// Tries the plain C name, then the C++ mangled one, and calls the first that binds. A library with
// neither name is left alone.
void RunInitialiser(const CExtensionFile& file) {
    static const char* const kNames[] = {"ZVExtensionInitialise", "_Z21ZVExtensionInitialisePK17ZVRunnerInterfacem"};
    for (const char* name : kNames) {
        const int index = DLL_Define(file.fileName.c_str(), name, 0, 0, nullptr, 0);
        if (index < 0) continue;
        const DLL_RFunction* b = DLL_GetFunction(index);
        if (b == nullptr || b->function == nullptr) return;
        // The table lives in this stack frame, so a library must copy the entries it wants to keep
        // before its initialiser returns.
        ZVRunnerInterface table;
        Extension_FillRunnerInterface(&table);
        reinterpret_cast<void (*)(const ZVRunnerInterface*, size_t)>(b->function)(&table, sizeof table);
        return;
    }
}

// Goes through packages and files in order and stops at the first name that is neither a script
// nor an extension function; the files after it are not run.
bool RunPerGame(bool initialise) {
    for (int p = 0; p < Extension_GetPackageCount(); ++p) {
        CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr) continue;
        for (const auto& file : package->files) {
            const std::string& name = initialise ? file->initName : file->finalName;
            if (name.empty()) continue;
            // A script is tried before a native function: for "start" the lookup is
            // twl_Script_start.
            const int script = Script_Find(("twl_Script_" + name).c_str());
            if (script >= 0) {
                CInstance temp(0.0f, 0.0f, 0, -1, false);
                RValue ignored;
                Script_Call(script, &temp, &temp, 0, &ignored, nullptr);
                RValue_Destroy(&ignored);
                continue;
            }
            const CExtensionFunction* f = package->FindFunction(name.c_str());
            if (f == nullptr) {
                Error_Raise(initialise ? "Could not locate initialization function %s"
                                       : "Could not locate finalization function %s",
                            name.c_str());
                return false;
            }
            // An unbound id is passed over without an error. As no arguments are given, DLL_Call
            // goes ahead only for a binding with argument count 0 or decoration 2.
            if (f->id >= 0 && f->id <= g_maxId && g_ids.callKind[static_cast<size_t>(f->id)] == 0) {
                CInstance temp(0.0f, 0.0f, 0, -1, false);
                RValue ignored;
                DLL_Call(&temp, &temp, g_ids.binding[static_cast<size_t>(f->id)], 0, nullptr, &ignored);
                RValue_Destroy(&ignored);
            }
        }
    }
    return true;
}

}  // namespace

void Extension_ResetIds() {
    g_ids = IdTables{};
    g_maxId = -1;
}

int Extension_GetMaxId() { return g_maxId; }

void Extension_BindAll() {
    Extension_ResetIds();
    int largest = 0;
    for (int p = 0; p < Extension_GetPackageCount(); ++p) {
        const CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr || IsHiddenPackage(*package)) continue;
        for (const auto& file : package->files)
            for (const auto& f : file->functions)
                if (f->id > largest) largest = f->id;
    }
    // The largest id must be known before the tables are sized: 7 gives 8 entries, and no
    // functions at all gives one entry that stays unbound.
    g_maxId = largest;
    const size_t n = static_cast<size_t>(largest) + 1;
    g_ids.binding.assign(n, -1);
    g_ids.callKind.assign(n, -1);
    g_ids.function.assign(n, nullptr);
    Function_SetExtensionFinder(&Extension_FindFunctionId);
    for (int p = 0; p < Extension_GetPackageCount(); ++p) {
        CExtensionPackage* package = Extension_GetPackage(p);
        if (package == nullptr || IsHiddenPackage(*package)) continue;
        for (const auto& file : package->files) {
            if (IsScriptFile(file->fileName)) continue;
            for (const auto& f : file->functions) {
                f->package = package;
                if (f->id < 0) continue;
                const size_t id = static_cast<size_t>(f->id);
                // When two functions share an id, the later one replaces the earlier.
                g_ids.function[id] = f.get();
                int kinds[16];
                for (int l = 0; l < 16; ++l) kinds[l] = f->GetArgType(l) == 1 ? 1 : 0;
                const int index = DLL_Define(file->fileName.c_str(), f->externalName.c_str(), f->callKind,
                                             f->argCount, kinds, f->returnType == 1 ? 1 : 0);
                g_ids.binding[id] = index;
                g_ids.callKind[id] = 0;
            }
            RunInitialiser(*file);
        }
    }
}

void DLL_Call(CInstance* self, CInstance* other, int index, int argc, RValue* args, RValue* result) {
    // Set first, so that the early returns below leave the real 0.
    Builtin_SetNumber(*result, 0.0);
    const DLL_RFunction* b = DLL_GetFunction(index);
    if (b == nullptr || b->module == nullptr || b->function == nullptr) return;
    if (b->decoration == 2) {
        // Decoration 2 takes the script values as they are, so neither the count check nor the
        // limit of 16 applies.
        reinterpret_cast<BuiltinHandler>(b->function)(*result, self, other, argc, args);
        return;
    }
    if (argc != b->argCount || argc > 16) return;
    // Both arrays are indexed by argument position, and an argument fills at most one of them. A
    // string passed where a real is expected leaves that real at 0.0. Texts are borrowed from
    // args, not copied.
    double reals[16] = {};
    const char* texts[16] = {};
    for (int i = 0; i < argc; ++i) {
        const RValue& a = args[i];
        switch (a.Kind()) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            reals[i] = RValue_ToReal(&a);
            break;
        case VALUE_PTR:
            texts[i] = static_cast<const char*>(a.ptr);
            break;
        case VALUE_STRING:
            texts[i] = a.str != nullptr ? a.str->text : nullptr;
            break;
        default:
            break;
        }
    }
    // "-ext": libraries are loaded and initialised, but their functions are not called.
    if (g_CommandLine.extCallsOff) return;
    double real = 0.0;
    const char* text = nullptr;
    const bool textResult = b->textResult != 0;
    if (argc <= 4) {
        // Bit i is set when argument i is text: kinds text, real, text give binary 101, which is
        // 5.
        unsigned mask = 0;
        for (int i = 0; i < argc; ++i)
            if (b->argKinds[i] != 0) mask |= 1u << i;
        dll_forms::Mixed(textResult, argc, mask)(b->function, reals, texts, &real, &text);
    } else {
        // Above four arguments the form is picked by result type and count alone; argKinds is not
        // consulted.
        dll_forms::Reals(textResult, argc)(b->function, reals, texts, &real, &text);
    }
    if (!textResult) {
        Builtin_SetNumber(*result, real);
        return;
    }
    // A null text reads as the empty string.
    RValue_Destroy(result);
    RValue_InitString(result, text != nullptr ? text : "");
}

bool Extension_Call(CInstance* self, CInstance* other, int id, int argc, RValue* args, RValue* result) {
    if (id < 0 || id > g_maxId || g_ids.callKind[static_cast<size_t>(id)] != 0) return false;
    DLL_Call(self, other, g_ids.binding[static_cast<size_t>(id)], argc, args, result);
    return true;
}

// Script id 500003 becomes id 3; anything below 500000 turns negative and is refused.
bool Extension_CallById(CInstance* self, CInstance* other, int scriptId, int argc, RValue* args, RValue* result) {
    return Extension_Call(self, other, scriptId - 500000, argc, args, result);
}

bool Extension_Initialize() { return RunPerGame(true); }
bool Extension_Finalize() { return RunPerGame(false); }
