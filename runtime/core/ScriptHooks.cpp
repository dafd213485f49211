/*
 * Forwards questions about scripts and callables to the function pointers in g_coreScriptHooks,
 * and gives a default answer where a pointer is null. Each wrapper tests its own pointer at every
 * call, so hooks can be set one by one in any order. Only the callable test and the throw have
 * fallbacks that look into the value itself.
 */
#include "core/ScriptHooks.h"

#include "core/Error.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"

CoreScriptHooks g_coreScriptHooks;

bool ScriptHooks_ExceptionDispatching() {
    return g_coreScriptHooks.exceptionDispatching != nullptr && g_coreScriptHooks.exceptionDispatching();
}

const char* ScriptHooks_ScriptNameOfFunction(const void* compiled) {
    return g_coreScriptHooks.scriptNameOfFunction != nullptr ? g_coreScriptHooks.scriptNameOfFunction(compiled)
                                                             : nullptr;
}

BuiltinHandler ScriptHooks_MethodBuiltin() {
    return g_coreScriptHooks.methodBuiltin != nullptr ? g_coreScriptHooks.methodBuiltin() : nullptr;
}

const char* ScriptHooks_RunningBuiltinName() {
    return g_coreScriptHooks.runningBuiltinName != nullptr ? g_coreScriptHooks.runningBuiltinName() : "<unknown>";
}

bool ScriptHooks_IsCallable(const RValue* value) {
    if (g_coreScriptHooks.isCallable != nullptr) return g_coreScriptHooks.isCallable(value);
    // Without the hook a number is not callable, and a null value or a struct with a null object
    // answers false.
    return value != nullptr && value->Kind() == VALUE_STRUCT && value->obj != nullptr &&
           value->obj->objectKind == OBJECT_KIND_METHOD;
}

void ScriptHooks_Throw(const RValue& value) {
    if (g_coreScriptHooks.throwValue != nullptr) {
        g_coreScriptHooks.throwValue(value);
        return;
    }
    // message stays null when the name has no id, the value holds no object or the variable is not
    // found; the error text is then empty, as it is for a message that is not a string.
    const RValue* message = nullptr;
    const int id = Variable_LookupId("message");
    if (value.Kind() == VALUE_STRUCT && value.obj != nullptr && id >= 0) message = value.obj->FindVariable(id);
    // The text is passed through %s so that a percent sign in it is not read as a format.
    Error_Raise("%s", message != nullptr && message->Kind() == VALUE_STRING ? message->AsString() : "");
}

CCode* ScriptHooks_CodeOfScript(CScript* script) {
    return g_coreScriptHooks.codeOfScript != nullptr ? g_coreScriptHooks.codeOfScript(script) : nullptr;
}

const char* ScriptHooks_NameOfScript(const CScript* script) {
    return g_coreScriptHooks.nameOfScript != nullptr ? g_coreScriptHooks.nameOfScript(script) : nullptr;
}

uint32_t ScriptHooks_CodeFlags(const CCode* code) {
    return g_coreScriptHooks.codeFlags != nullptr ? g_coreScriptHooks.codeFlags(code) : 0;
}

ZVObjectBase** ScriptHooks_MethodPrototypeSlot(CCode* code) {
    return g_coreScriptHooks.methodPrototypeSlot != nullptr ? g_coreScriptHooks.methodPrototypeSlot(code) : nullptr;
}
