#pragma once
// What a script method that can fail returns: true, or false and the reason.
#include <lua.hpp>

#include <string>

inline int pushOutcome(lua_State* L, bool ok, const std::string& error) {
  lua_pushboolean(L, ok);
  if (ok) return 1;
  lua_pushlstring(L, error.data(), error.size());
  return 2;
}
