#pragma once
#include <lua.hpp>

#include <vector>

// The script classes, in their registration order. The host registers the core
// list before the boot script; the application registers the rest after the
// host's set-up.
void registerCoreClasses(lua_State* L);
void registerAppClasses(lua_State* L);

// The class names of each list, in registration order (a class registered
// twice appears twice).
const std::vector<const char*>& coreClassNames();
const std::vector<const char*>& appClassNames();
