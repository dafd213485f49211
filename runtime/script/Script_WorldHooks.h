// What the script layer asks of the world layer above it: the builtin
// variables it registers, the per-variable flag bytes it keeps, and the
// pending room change. The world fills them in when it is linked in
// (world/Script_WorldHooks.cpp). Unset (the script layer on its own), each
// gives the answer of a game with no world, as the comments say. Main thread
// only.
#pragma once

struct ScriptWorldHooks {
    // The registrars BuiltinVar_Init runs: the instance-scoped variables,
    // then (after the mark) the global-scope ones. Unset: none registered.
    void (*addInstanceVariables)() = nullptr;
    void (*addGlobalVariables)() = nullptr;
    // Frees the per-variable flag bytes (BuiltinVar_Reset). Unset: nothing.
    void (*freeVariableFlags)() = nullptr;
    // The pending room change (-1 none, -100 the game ends). Unset: -1.
    int (*newRoom)() = nullptr;
};

extern ScriptWorldHooks g_scriptWorldHooks;

inline int ScriptWorld_NewRoom() { return g_scriptWorldHooks.newRoom != nullptr ? g_scriptWorldHooks.newRoom() : -1; }
