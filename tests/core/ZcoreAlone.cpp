// Every object of zcore linked into one program (whole archive): the link
// fails if core needs any symbol of the layers above it. Run, it checks that
// core on its own has the answers of a game with no script layer: no hook is
// filled in, no name is a builtin variable, only function objects are
// callable. Exit code 0 when all hold.
#include <cstdio>

#include "core/ScriptHooks.h"
#include "core/VariableNames.h"

int main() {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "zcore alone: %s\n", what);
            ++failures;
        }
    };
    check(g_coreScriptHooks.exceptionDispatching == nullptr && g_coreScriptHooks.scriptNameOfFunction == nullptr &&
              g_coreScriptHooks.methodBuiltin == nullptr && g_coreScriptHooks.runningBuiltinName == nullptr &&
              g_coreScriptHooks.isCallable == nullptr && g_coreScriptHooks.throwValue == nullptr,
          "a script hook is filled in");
    check(Variable_FindBuiltin("x") == -1, "a name is a builtin variable");
    const int id = Variable_GetOrAddId("zcore_alone");
    check(id >= VARIABLE_ID_BASE && Variable_LookupId("zcore_alone") == id, "a new name did not get an id");
    RValue number;
    number.InitReal(1.0);
    check(!ScriptHooks_IsCallable(&number), "a number is callable");
    check(!ScriptHooks_ExceptionDispatching(), "an exception is dispatching");
    Variable_FreeNameTables();
    return failures == 0 ? 0 : 1;
}
