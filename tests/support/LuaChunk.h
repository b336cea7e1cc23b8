#pragma once
// Runs Lua chunks for tests: the error text when one fails, or its results,
// or the number an expression gives.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>

namespace tavotest {

// As a chunk name: the code names itself, as with luaL_dostring, so errors
// read '[string "..."]:1: ...'. The default "=t" makes them read "t:1: ...".
inline constexpr const char* kCodeAsName = nullptr;

// Runs code as a chunk called name. Returns "" when it ran, with its first
// `results` results pushed (LUA_MULTRET: all of them); else its error text
// (never empty), with the stack as it was.
inline std::string runChunk(lua_State* L, const std::string& code, int results = 0, const char* name = "=t") {
  const int top = lua_gettop(L);
  if (luaL_loadbuffer(L, code.data(), code.size(), name ? name : code.c_str()) == 0 &&
      lua_pcall(L, 0, results, 0) == 0)
    return "";
  const char* msg = lua_tostring(L, -1);
  std::string err = msg ? msg : "(no message)";
  if (err.empty()) err = "(empty error)";
  lua_settop(L, top);
  return err;
}

// The value of a Lua expression as a number, NaN when it is not one. When
// the expression fails, the test fails with the error text and this is NaN.
inline double chunkNumber(lua_State* L, const std::string& expr) {
  // Not "return expr": a tail call would hide the caller from error messages.
  const std::string err = runChunk(L, "local value = " + expr + "\nreturn value", 1);
  if (!err.empty()) {
    ADD_FAILURE() << expr << ": " << err;
    return std::nan("");
  }
  const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : std::nan("");
  lua_pop(L, 1);
  return v;
}

}  // namespace tavotest
