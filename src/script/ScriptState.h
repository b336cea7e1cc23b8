#pragma once
#include <lua.hpp>

// A new Lua state for scripts (the main state). In LeakSanitizer builds its
// memory comes from malloc and every block of it counts as live for the leak
// checker, which then sees the native objects that script boxes point to
// (LuaJIT's own allocator maps memory the checker does not scan, and LuaJIT
// holds some of its blocks through pointers the checker does not recognise;
// the main state is never closed), so only native objects nothing points to
// are reported. Elsewhere it is
// luaL_newstate. Null when no state can be made.
lua_State* newScriptState();
