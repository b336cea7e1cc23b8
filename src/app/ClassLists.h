#pragma once
#include <lua.hpp>

#include <vector>

#include "script/ClassRegistry.h"

// The script classes, in their registration order. The host registers the core
// list, which the application hands to its set-up, before the boot script; the
// application registers the rest after the host's set-up.
ClassList coreClasses();

void registerCoreClasses(lua_State* L);
void registerAppClasses(lua_State* L);

// The class names of each list, in registration order (a class registered
// twice appears twice).
const std::vector<const char*>& coreClassNames();
const std::vector<const char*>& appClassNames();
