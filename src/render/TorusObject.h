#pragma once
#include <lua.hpp>

#include "render/TorusArc.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"

// A ring or an arc of a ring textured with one sprite, added to layer 0 of a
// sheet as a mesh. Keeps its sheet and sprite alive.
class TorusObject {
 public:
  // (sprite), required.
  explicit TorusObject(lua_State* L);

  int draw(lua_State* L);
  int setSheet(lua_State* L);
  int setSprite(lua_State* L);
  int setInnerSize(lua_State* L);
  int setOuterSize(lua_State* L);
  int setPosition(lua_State* L);
  int setResolution(lua_State* L);
  int setArc(lua_State* L);
  int setColor(lua_State* L);

  TorusArc arc;
  ScriptRef<tavoSpriteSheet> sheet;
  ScriptRef<tavoSprite> sprite;

  static const char className[];
  static const ScriptBinding<TorusObject>::MemberEntry methods[];
};
