// Every object of zscript linked with the layers below it only: the link
// fails if the script layer needs a symbol of a layer above it. Run, with
// its hooks into the world unset, the builtin variable table holds no
// variable of the world, no room change is pending, and core's script hooks
// are the script layer's own.
#include "core/MemoryManager.h"
#include "core/ScriptHooks.h"
#include "script/Script_WorldHooks.h"
#include "script/Variable_BuiltIn.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zscript");
    MemoryManager::Init();
    const ScriptWorldHooks& hooks = g_scriptWorldHooks;
    alone.Check(hooks.addInstanceVariables == nullptr && hooks.addGlobalVariables == nullptr &&
                    hooks.freeVariableFlags == nullptr && hooks.newRoom == nullptr,
                "a world hook is filled in");
    alone.Check(ScriptWorld_NewRoom() == -1, "a room change is pending");
    alone.Check(g_coreScriptHooks.isCallable != nullptr && g_coreScriptHooks.throwValue != nullptr,
                "core's script hooks are not filled in");
    BuiltinVar_Init();
    alone.Check(BuiltinVar_Count() == 0, "the builtin variable table is not empty");
    alone.Check(BuiltinVar_Find("x") == -1, "x is a builtin variable");
    BuiltinVar_Reset();
    return alone.ExitCode();
}
