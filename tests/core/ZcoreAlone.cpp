// Every object of zcore linked into one program (whole archive): the link
// fails if core needs any symbol of the layers above it. Run, it checks that
// core on its own has the answers of a game with no script layer: no hook is
// filled in, no name is a builtin variable, only function objects are
// callable. Exit code 0 when all hold.
#include "core/ScriptHooks.h"
#include "core/VariableNames.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zcore");
    const CoreScriptHooks& hooks = g_coreScriptHooks;
    alone.Check(hooks.exceptionDispatching == nullptr && hooks.scriptNameOfFunction == nullptr &&
                    hooks.methodBuiltin == nullptr && hooks.runningBuiltinName == nullptr &&
                    hooks.isCallable == nullptr && hooks.throwValue == nullptr,
                "a script hook is filled in");
    alone.Check(Variable_FindBuiltin("x") == -1, "a name is a builtin variable");
    const int id = Variable_GetOrAddId("zcore_alone");
    alone.Check(id >= VARIABLE_ID_BASE && Variable_LookupId("zcore_alone") == id, "a new name did not get an id");
    RValue number;
    number.InitReal(1.0);
    alone.Check(!ScriptHooks_IsCallable(&number), "a number is callable");
    alone.Check(!ScriptHooks_ExceptionDispatching(), "an exception is dispatching");
    Variable_FreeNameTables();
    return alone.ExitCode();
}
