// Helpers for tests and benchmarks that run the game's own compiled code on
// the harness with part of it taken out, and that call code on an instance.
//
//     int Linkage(CompiledCodeLinkage* linkage) {
//         GameLinkage_Fill(linkage);
//         GameCode_KeepObjects(linkage, {"twl_Object_o_player_", "twl_Object_o_boy_"});
//         linkage->scripts[zandorin::code::twl_Object_o_input_Create_0].function = ...;
//         return 0;
//     }
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "script/CompiledLinkage.h"
#include "twl/Twl.h"
#include "twl/TwlHelpers.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"

// Whether a code entry's name starts with the prefix (a nameless one never does).
inline bool GameCode_NameStartsWith(const char* name, const char* prefix) {
    return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Empties every room's creation code and every object event except those
// whose names start with one of the kept prefixes ("twl_Object_o_boy_" keeps
// o_boy's events, "twl_Object_o_player_Collision_" only o_player's collision
// events); with none kept every object event goes. Scripts stay as they are.
inline void GameCode_KeepObjects(CompiledCodeLinkage* linkage, std::initializer_list<const char*> kept = {}) {
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i) {
        CompiledScriptEntry& e = linkage->scripts[i];
        if (GameCode_NameStartsWith(e.name, "twl_RoomCC_")) e.function = nullptr;
        if (!GameCode_NameStartsWith(e.name, "twl_Object_")) continue;
        bool keep = false;
        for (const char* k : kept) keep = keep || GameCode_NameStartsWith(e.name, k);
        if (!keep) e.function = nullptr;
    }
}

// Empties every room's creation code and the events whose names start with
// one of the emptied prefixes ("twl_Object_o_stage_"); the rest stays.
inline void GameCode_EmptyObjects(CompiledCodeLinkage* linkage, std::initializer_list<const char*> emptied) {
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i) {
        CompiledScriptEntry& e = linkage->scripts[i];
        bool empty = GameCode_NameStartsWith(e.name, "twl_RoomCC_");
        for (const char* k : emptied) empty = empty || GameCode_NameStartsWith(e.name, k);
        if (empty) e.function = nullptr;
    }
}

// The events of the object and of its ancestors that the loaded table names
// (twl_Object_<object>_<event>_...) but that have no code in the game
// (written(position) false, GameLinkage_Written for the game): a test that
// places such an object would see it do nothing. Events a fixture emptied or
// replaced on purpose have code in the game and are not listed.
inline std::vector<std::string> GameCode_Unwritten(int object, bool (*written)(int position)) {
    static const char* const kEvents[] = {"Create",   "Destroy", "Alarm",      "Step",    "Collision",
                                          "Keyboard", "Mouse",   "Other",      "Draw",    "KeyPress",
                                          "KeyRelease", "CleanUp", "PreCreate"};
    std::vector<std::string> out;
    const CompiledCodeLinkage* linkage = CompiledLinkage_Get();
    if (linkage == nullptr || linkage->scripts == nullptr) return out;
    for (const CObjectDef* o = Object_Get(object); o != nullptr && o->name != nullptr; o = o->parent) {
        const std::string prefix = std::string("twl_Object_") + o->name + "_";
        for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i) {
            const char* name = linkage->scripts[i].name;
            if (!GameCode_NameStartsWith(name, prefix.c_str()) || written(static_cast<int>(i))) continue;
            const char* rest = name + prefix.size();
            for (const char* e : kEvents) {
                const size_t n = std::strlen(e);
                if (std::strncmp(rest, e, n) == 0 && rest[n] == '_') {
                    out.emplace_back(name);
                    break;
                }
            }
        }
    }
    return out;
}

// Runs body as a compiled function of self would (a stack-trace frame of that
// name, self and other as given), so that the game's calls inside act on it:
// the body of a stand-in event or method.
template <class Body>
void GameCode_Run(const char* frameName, CInstance* self, CInstance* other, Body&& body) {
    TwlFrame frame(frameName, self);
    twl::Code code(frame, self, other);
    body();
}

// Runs body on the instance of that id as its own compiled function would
// (self and other the instance). False, running nothing, when there is no
// such instance.
inline bool GameCode_RunOn(int id, const std::function<void()>& body, const char* frameName = "test") {
    CInstance* self = Instance_FindById(id);
    if (self == nullptr) return false;
    GameCode_Run(frameName, self, self, body);
    return true;
}

// Puts a stand-in event function at the table position (a zandorin::code index).
inline void GameCode_SetEvent(CompiledCodeLinkage* linkage, int index, void (*event)(CInstance*, CInstance*)) {
    linkage->scripts[index].function = reinterpret_cast<void*>(event);
}

// A stand-in method's number argument i; fallback when it is missing or undefined.
inline double GameCode_ArgNumber(int argc, RValue** args, int i, double fallback) {
    if (i >= argc || args[i] == nullptr || args[i]->Kind() == VALUE_UNDEFINED) return fallback;
    return args[i]->AsReal();
}
