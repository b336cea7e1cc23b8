#pragma once
#include <lua.hpp>

// The script classes, in their registration order. The host registers the core
// list before the boot script; the application registers the rest after the
// host's set-up.
void registerCoreClasses(lua_State* L);
void registerAppClasses(lua_State* L);
