// A Lua 5.4 state for a benchmark's baseline: the standard libraries and the
// benchmark's own chunk loaded; a chunk that does not load ends the program.
#pragma once
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

inline lua_State* Bench_NewLua(const char* chunk) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, chunk) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    return L;
}
