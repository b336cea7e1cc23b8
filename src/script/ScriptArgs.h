#pragma once
// Script arguments read as numbers, with the toolkit's truncation.
#include <lua.hpp>

#include "toolkit/ofTruncate.h"

// Required integer argument.
inline int checkInt(lua_State* L, int narg) { return truncToInt(luaL_checknumber(L, narg)); }

// Required number argument, as a float.
inline float checkFloat(lua_State* L, int narg) { return float(luaL_checknumber(L, narg)); }

// Optional number: used only when the argument is a number or a numeric string
// (what lua_isnumber accepts; one call reads and tests it).
inline double optNumber(lua_State* L, int narg, double def) {
  int isnum = 0;
  const double v = lua_tonumberx(L, narg, &isnum);
  return isnum ? v : def;
}
inline int optInt(lua_State* L, int narg, int def) {
  int isnum = 0;
  const double v = lua_tonumberx(L, narg, &isnum);
  return isnum ? truncToInt(v) : def;
}

