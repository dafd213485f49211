// What value-level code in core asks of the script layer above it: the
// script layer fills these in when it is linked in (script/CoreHooks.cpp),
// the way the world and the shell fill in the error report's hooks. Unset
// (core on its own), each has the answer of a game with no builtins and no
// scripts, as the comments say.
#pragma once

#include <cstdint>

#include "core/ObjectBase.h"

class CCode;
struct CScript;

struct CoreScriptHooks {
    // Whether a thrown value is being handed to a bytecode try handler.
    // Unset: false.
    bool (*exceptionDispatching)() = nullptr;
    // The name of the script whose compiled function this is, or null.
    // Unset: null.
    const char* (*scriptNameOfFunction)(const void* compiled) = nullptr;
    // The builtin `method`, which makes a method value of a function index.
    // Unset: null.
    BuiltinHandler (*methodBuiltin)() = nullptr;
    // The name of the builtin running now, for argument errors.
    // Unset: "<unknown>".
    const char* (*runningBuiltinName)() = nullptr;
    // Whether a value can be called: a function object, or a number naming a
    // builtin or a script. Unset: function objects only.
    bool (*isCallable)(const RValue* value) = nullptr;
    // Throws the value as a script exception. Unset: the error value's
    // "message" is raised as a runtime error.
    void (*throwValue)(const RValue& value) = nullptr;
    // The code record and the name of a script (a bytecode function
    // object's). Unset: null, null.
    CCode* (*codeOfScript)(CScript* script) = nullptr;
    const char* (*nameOfScript)(const CScript* script) = nullptr;
    // A code record's flags (CODE_FLAG_* of core/Method.h). Unset: 0.
    uint32_t (*codeFlags)(const CCode* code) = nullptr;
    // Where a code record keeps its method prototype (made on first demand).
    // Unset: null (no prototype).
    ZVObjectBase** (*methodPrototypeSlot)(CCode* code) = nullptr;
};
extern CoreScriptHooks g_coreScriptHooks;

// The hooks with their unset answers.
bool ScriptHooks_ExceptionDispatching();
const char* ScriptHooks_ScriptNameOfFunction(const void* compiled);
BuiltinHandler ScriptHooks_MethodBuiltin();
const char* ScriptHooks_RunningBuiltinName();
bool ScriptHooks_IsCallable(const RValue* value);
void ScriptHooks_Throw(const RValue& value);
CCode* ScriptHooks_CodeOfScript(CScript* script);
const char* ScriptHooks_NameOfScript(const CScript* script);
uint32_t ScriptHooks_CodeFlags(const CCode* code);
ZVObjectBase** ScriptHooks_MethodPrototypeSlot(CCode* code);
