// Bytecode from outside bytes: the data file's code, variable and function
// chunks loaded as the runner loads them (every body decoded and checked),
// then each code entry run in the interpreter with an instruction budget.
// Only the language-support builtins are registered, so that the code can
// throw, catch and call but reaches no file, window or process.
#include <cstdint>
#include <cstring>

#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/VariableNames.h"
#include "fuzz/FuzzSupport.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Exception.h"
#include "script/LanguageSupport.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "shell/GameData.h"
#include "shell/Runner.h"
#include "vm/VM_Exec.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Runner_InitSubsystems();
    Function_ClearRegistrars();
    Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 0, InitLanguageSupportFunctions);
    static DummyConsole quiet;
    DebugConsole = &quiet;
    NormalConsole = &quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    auto* image = static_cast<uint8_t*>(MemAllocNoClear(size));
    std::memcpy(image, data, size);
    GameData_SetImage(image, size);
    CompiledLinkage_Load(nullptr);
    if (Code_Load(image, size) && LoadGameData(image, size)) {
        for (int i = 0; i < Script_GetCount(); ++i)
            if (CScript* s = Script_GetByIndex(i)) s->Bind();
        for (int i = 0; i < Code_GetBytecodeEntryCount(); ++i) {
            if (!Code_UsesBytecode(i)) continue;
            CCode code(i, 0);
            RValue result;
            try {
                VM_ExecCodeBudget(&code, g_pGlobal, g_pGlobal, &result, 0, nullptr, 20000);
            } catch (const ZVTWLException&) {
                // A script error or throw that nothing caught: reported, not a fault.
            }
            Exception_ClearPending();
        }
    }
    Runner_Shutdown();
    Runner_FreeGlobals();
    Error_ClearAborting();
    return 0;
}
