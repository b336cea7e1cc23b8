#pragma once
// The readers of script arguments, and the argument errors they raise. In a
// script method the object is slot 1 and its arguments start at slot 2; in a
// constructor they start at slot 1.
#include <lua.hpp>

#include <cstddef>

#include "toolkit/ofColor.h"
#include "toolkit/ofTruncate.h"

namespace scriptargs_detail {
// The binding's closures carry one of these as upvalue 2; upvalue 1 then
// names the running function (a method's member entry, a class's name).
inline char methodMark;
inline char constructorMark;
}  // namespace scriptargs_detail

// Raises "bad argument #N to 'NAME' (msg)" for slot narg of the running
// function. In a script method N does not count the object and NAME is the
// method's name however it was called; an error in the object itself reads
// "calling 'NAME' on bad self (msg)". In a constructor N counts its own
// arguments and NAME is the class. Any other function gets the library's text.
[[noreturn]] void argError(lua_State* L, int narg, const char* msg);
// argError with "EXPECTED expected, got TYPE" ("no value" when missing).
[[noreturn]] void typeError(lua_State* L, int narg, const char* expected);

// Required number: a number or a numeric string.
inline double checkNumber(lua_State* L, int narg) {
  int isnum = 0;
  const double v = lua_tonumberx(L, narg, &isnum);
  if (!isnum) typeError(L, narg, "number");
  return v;
}

// Required integer argument.
inline int checkInt(lua_State* L, int narg) { return truncToInt(checkNumber(L, narg)); }

// Required number argument, as a float.
inline float checkFloat(lua_State* L, int narg) { return float(checkNumber(L, narg)); }

// Required string: a string, or a number (turned into a string in its slot).
// len, when given, receives the length (zero bytes included).
inline const char* checkString(lua_State* L, int narg, std::size_t* len = nullptr) {
  const char* s = lua_tolstring(L, narg, len);
  if (!s) typeError(L, narg, "string");
  return s;
}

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
