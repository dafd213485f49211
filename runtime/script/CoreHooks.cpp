// Fills in what core reaches of the script layer through hooks: the builtin
// variables for the name tables, the exception state and throwing, the
// builtin table, the scripts and their code records. The script library's
// link interface names this file's marker, so every program that links the
// library has the hooks set before main.
#include "core/ScriptHooks.h"
#include "core/VariableNames.h"
#include "script/Code_Class.h"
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

CCode* CodeOfScript(CScript* script) { return script->GetCode(); }
const char* NameOfScript(const CScript* script) { return script->name; }
uint32_t CodeFlags(const CCode* code) { return code->codeFlags; }
ZVObjectBase** MethodPrototypeSlot(CCode* code) { return &code->functionObject; }

bool Install() {
    Variable_SetBuiltinTable(BuiltinVar_Find, BuiltinVar_GetName);
    g_coreScriptHooks.exceptionDispatching = Exception_IsDispatching;
    g_coreScriptHooks.scriptNameOfFunction = ScriptNameOfFunction;
    g_coreScriptHooks.methodBuiltin = Function_GetMethodBuiltin;
    g_coreScriptHooks.runningBuiltinName = Function_GetRunningName;
    g_coreScriptHooks.isCallable = Function_IsCallable;
    g_coreScriptHooks.throwValue = JS_Throw;
    g_coreScriptHooks.codeOfScript = CodeOfScript;
    g_coreScriptHooks.nameOfScript = NameOfScript;
    g_coreScriptHooks.codeFlags = CodeFlags;
    g_coreScriptHooks.methodPrototypeSlot = MethodPrototypeSlot;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_script_core_hooks;
const bool tw_script_core_hooks = Install();
}
