// Fills in what core reaches of the script layer through hooks: the builtin
// variables for the name tables, the exception state and throwing, the
// builtin table and the scripts. The runtime library's link interface names
// this file's marker, so every program that links the library has the hooks
// set before main.
#include "core/ScriptHooks.h"
#include "core/VariableNames.h"
#include "script/Code_Function.h"
#include "script/Exception.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "script/Variable_BuiltIn.h"

namespace {

const char* ScriptNameOfFunction(const void* compiled) {
    CScript* script = Script_FindByFunction(compiled);
    return script != nullptr ? script->name : nullptr;
}

bool Install() {
    Variable_SetBuiltinTable(BuiltinVar_Find, BuiltinVar_GetName);
    g_coreScriptHooks.exceptionDispatching = Exception_IsDispatching;
    g_coreScriptHooks.scriptNameOfFunction = ScriptNameOfFunction;
    g_coreScriptHooks.methodBuiltin = Function_GetMethodBuiltin;
    g_coreScriptHooks.runningBuiltinName = Function_GetRunningName;
    g_coreScriptHooks.isCallable = Function_IsCallable;
    g_coreScriptHooks.throwValue = JS_Throw;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_script_core_hooks;
const bool tw_script_core_hooks = Install();
}
