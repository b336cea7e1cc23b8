/*
 * Declares the script-side owner of a QuadGroup. Every public int method is callable from Lua,
 * reads its own arguments and returns its result count. className and methods are the static
 * tables the binding uses.
 */
#pragma once
#include <lua.hpp>

#include <vector>

#include "render/QuadGroup.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"

// The script's group of free-form quads. It keeps its sheet and every quad's
// sprite alive while it holds them.
class ObjectGroup {
 public:
  // The Lua state is unused; the group, sheet and sprite list all start empty.
  explicit ObjectGroup(lua_State*) {}

  int draw(lua_State* L);
  int setSheet(lua_State* L);
  int setCamera(lua_State* L);
  int setPosition(lua_State* L);
  int setColor(lua_State* L);
  int addCorners(lua_State* L);
  int addFromDef(lua_State* L);
  int storeTransform(lua_State* L);
  int scale(lua_State* L);
  int matrix(lua_State* L);
  int rotate(lua_State* L);
  int rotateAround(lua_State* L);
  int translate(lua_State* L);
  int resetTransform(lua_State* L);
  int setScrollFactor(lua_State* L);
  int getMaxX(lua_State* L);
  int getMaxY(lua_State* L);
  int getMinX(lua_State* L);
  int getMinY(lua_State* L);
  int explode(lua_State* L);
  int setCircle(lua_State* L);
  int getCount(lua_State* L);
  int setRepulsor(lua_State* L);
  int setRepulsorPower(lua_State* L);

  // Direct access to the quads for C++ callers, outside the script methods.
  QuadGroup& getGroup() { return group; }

  static const char className[];
  static const ScriptBinding<ObjectGroup>::MemberEntry methods[];

 private:
  QuadGroup group;
  ScriptRef<tavoSpriteSheet> sheet;
  std::vector<ScriptRef<tavoSprite>> sprites;  // one per quad, in quad order
};
