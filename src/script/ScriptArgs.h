#pragma once
// Script arguments read as numbers, with the toolkit's truncation.
#include <lua.hpp>

#include "toolkit/ofColor.h"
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

// Optional colour: red, green, blue and alpha from narg on, each channel 255
// unless its argument is a number.
inline ofColor optColor(lua_State* L, int narg) {
  ofColor c;
  c.r = colorChannel(optNumber(L, narg, 255));
  c.g = colorChannel(optNumber(L, narg + 1, 255));
  c.b = colorChannel(optNumber(L, narg + 2, 255));
  c.a = colorChannel(optNumber(L, narg + 3, 255));
  return c;
}
