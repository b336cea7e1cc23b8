#pragma once
#include <lua.hpp>

// XML files and strings into Lua tables.
int LuaXML_ParseFile(lua_State* L);
int LuaXML_ParseString(lua_State* L);
