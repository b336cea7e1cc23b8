#pragma once
#include <lua.hpp>

#include "render/SpaceBackgrounds.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"

// A strip of one sprite's tiles sliding with the camera, added to layer 1 of
// a sheet. Keeps its sheet and sprite alive while it draws with them.
class OrvSpace {
 public:
  // (sheet), required.
  explicit OrvSpace(lua_State* L);

  int draw(lua_State* L);
  int setColor(lua_State* L);
  int setOffset(lua_State* L);
  int setSpaceSprite(lua_State* L);
  int setGridSize(lua_State* L);
  int setSpeed(lua_State* L);
  int setLoopY(lua_State* L);

  SpaceStrip strip;
  ScriptRef<tavoSpriteSheet> sheet;
  ScriptRef<tavoSprite> spaceSprite;

  static const char className[];
  static const ScriptBinding<OrvSpace>::MemberEntry methods[];
};
