#pragma once
// A fresh Lua state with the standard libraries, and helpers to run chunks in
// it and read back their results or their error text.
#include <lua.hpp>

#include <string>

#include "LuaChunk.h"
#include "script/MainThread.h"

namespace tavotest {

class LuaTestState {
 public:
  LuaTestState() : L(luaL_newstate()) {
    luaL_openlibs(L);
    rememberMainThread(L);
  }
  ~LuaTestState() { lua_close(L); }
  LuaTestState(const LuaTestState&) = delete;
  LuaTestState& operator=(const LuaTestState&) = delete;

  // Runs the chunk (named "t", so errors read "t:1: ..."); returns "" when it
  // ran, else the error text. Results are discarded.
  std::string run(const std::string& code) { return runChunk(L, code); }

  // Runs the chunk and returns its first result converted by tostring, or
  // "error: <text>" when it fails.
  std::string eval(const std::string& code) {
    const std::string err = runChunk(L, code, 1);
    if (!err.empty()) return "error: " + err;
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    std::string out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return out;
  }

  void collect() {
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }

  lua_State* const L;
};

}  // namespace tavotest
