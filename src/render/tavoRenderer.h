#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"

class RenderCore;

// The scripts' handle on the one renderer: the sheet list and the post-pass
// shader. Owns nothing.
class tavoRenderer {
 public:
  explicit tavoRenderer(lua_State* L);

  int setSpriteSheet(lua_State* L);
  int removeSheet(lua_State* L);
  int addAtStart(lua_State* L);
  // true when the new post-pass is in use; false and GL's log when it did not
  // build, and the previous one stays.
  int loadFboPixelShader(lua_State* L);

  RenderCore* core;

  static const char className[];
  static const ScriptBinding<tavoRenderer>::MemberEntry methods[];
};
