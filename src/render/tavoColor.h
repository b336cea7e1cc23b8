#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"
#include "toolkit/ofColor.h"

// The script colour: a toolkit colour of four bytes that other classes take
// as an argument by its class name.
class tavoColor : public ofColor {
 public:
  // (r, g, b[, a]) as set takes them.
  explicit tavoColor(lua_State* L);

  // r, g, b required, a 255 unless argument 4 is a number; each channel keeps
  // the low 8 bits of its value truncated toward zero.
  int set(lua_State* L);
  // red, green, blue, alpha.
  int get(lua_State* L);

  static const char className[];
  static const ScriptBinding<tavoColor>::MemberEntry methods[];

 private:
  // Reads (r, g, b[, a]) from slot first on.
  void read(lua_State* L, int first);
};

static_assert(sizeof(tavoColor) == sizeof(ofColor), "a tavoColor is exactly a toolkit colour");
