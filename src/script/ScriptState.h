#pragma once
#include <lua.hpp>

// A new Lua state for scripts (the main state and the workers' states). In
// LeakSanitizer builds its memory comes from malloc and every block of it
// counts as live for the leak checker, which then sees the native objects
// that script boxes point to (LuaJIT's own allocator maps memory the checker
// does not scan, and LuaJIT holds some of its blocks through pointers the
// checker does not recognise; the game never closes its main state, nor a
// worker still running when it ends), so only native objects nothing points
// to are reported. Elsewhere it is luaL_newstate. Null when no state can be
// made.
lua_State* newScriptState();
