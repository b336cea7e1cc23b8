#pragma once
// A fresh Lua state with the standard libraries, and helpers to run chunks in
// it and read back their results or their error text.
#include <lua.hpp>

#include <string>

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
  std::string run(const std::string& code) {
    const int top = lua_gettop(L);
    std::string err;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=t") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      const char* msg = lua_tostring(L, -1);
      err = msg ? msg : "(no message)";
      if (err.empty()) err = "(empty error)";
    }
    lua_settop(L, top);
    return err;
  }

  // Runs the chunk and returns its first result converted by tostring, or
  // "error: <text>" when it fails.
  std::string eval(const std::string& code) {
    const int top = lua_gettop(L);
    std::string out;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=t") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
      const char* msg = lua_tostring(L, -1);
      out = std::string("error: ") + (msg ? msg : "");
    } else {
      lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
      lua_insert(L, -2);
      lua_call(L, 1, 1);
      out = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return out;
  }

  void collect() {
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }

  lua_State* const L;
};

}  // namespace tavotest
