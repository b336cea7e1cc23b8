#pragma once
#include <lua.hpp>

// Every state the engine creates records its main thread in its registry, so a
// value kept from inside a coroutine (which may be suspended or collected by
// the time it is used) is used through the main thread instead.
void rememberMainThread(lua_State* L);
// The recorded main thread of L's state; L itself when none was recorded.
lua_State* mainThread(lua_State* L);
