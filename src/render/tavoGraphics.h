#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"

// Scripts' handle on the toolkit's immediate drawing state and calls: the
// matrix stack, colour, blending, rectangles, circles, clearing, screen size,
// time and noise. It holds nothing; any instance serves. Everything draws at
// once into whatever framebuffer is bound.
class tavoGraphics {
 public:
  explicit tavoGraphics(lua_State*) {}

  int push(lua_State* L);
  int pop(lua_State* L);
  int rotate(lua_State* L);
  int translate(lua_State* L);
  int scale(lua_State* L);
  int setColor(lua_State* L);
  int setBackground(lua_State* L);
  int setFrameRate(lua_State* L);
  int drawRect(lua_State* L);
  int drawCircle(lua_State* L);
  int clear(lua_State* L);
  int getWidth(lua_State* L);
  int getHeight(lua_State* L);
  int getMillis(lua_State* L);
  int enableAlpha(lua_State* L);
  int setBlendMode(lua_State* L);
  int noise(lua_State* L);
  int openURL(lua_State* L);
  int eraseMode(lua_State* L);

  static const char className[];
  static const ScriptBinding<tavoGraphics>::MemberEntry methods[];
};
