// Fills the script layer's hooks into the world (script/Script_WorldHooks.h):
// the builtin variables of instances and of the game, the per-variable flag
// bytes (world/Variable_Access.cpp) and the pending room change.
#include "script/Script_WorldHooks.h"

#include "script/Code_Variable.h"
#include "script/Variable_BuiltIn.h"
#include "world/Room_Main.h"

namespace {

bool Install() {
    g_scriptWorldHooks.addInstanceVariables = BuiltinVar_AddInstanceVariables;
    g_scriptWorldHooks.addGlobalVariables = BuiltinVar_AddGlobalVariables;
    g_scriptWorldHooks.freeVariableFlags = Variable_FreeFlags;
    g_scriptWorldHooks.newRoom = Run_GetNewRoom;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_script_world_hooks;
const bool tw_script_world_hooks = Install();
}
