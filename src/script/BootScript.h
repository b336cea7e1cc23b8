#pragma once
#include <lua.hpp>

// The built-in Lua text that creates the tavo table in every state.
extern const char* const kBootScript;

// Runs it (luaL_loadstring, then lua_pcall); on failure logs "Tavo Bootload failed"
// and the Lua message. Returns whether it ran.
bool runBootScript(lua_State* L);
