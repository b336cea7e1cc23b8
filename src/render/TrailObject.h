#pragma once
#include <lua.hpp>

#include <memory>

#include "render/TrailRibbon.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"

// A ribbon through the last N points a script added, added to layer 0 of a
// sheet as a mesh. Keeps its sheet and sprite alive.
class TrailObject {
 public:
  // (sprite, sheet, point count), all required; the count must be at least 1.
  explicit TrailObject(lua_State* L);
  // Prints "about to delete".
  ~TrailObject();

  int draw(lua_State* L);
  int setVelocity(lua_State* L);
  int setColor(lua_State* L);
  int update(lua_State* L);
  int modWidth(lua_State* L);
  int addPoint(lua_State* L);

  std::unique_ptr<TrailRibbon> ribbon;
  ScriptRef<tavoSpriteSheet> sheet;
  ScriptRef<tavoSprite> sprite;

  static const char className[];
  static const ScriptBinding<TrailObject>::MemberEntry methods[];
};
