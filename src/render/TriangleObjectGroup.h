#pragma once
#include <lua.hpp>

#include "render/TriangleGrid.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"

// A hexagonal field of triangles lit by a ring of particles, added to layer 0
// of a sheet as a mesh. Keeps its sheet and sprite alive.
class TriangleObjectGroup {
 public:
  // (sprite), required.
  explicit TriangleObjectGroup(lua_State* L);

  int buildGrid(lua_State* L);
  int resetMatrix(lua_State* L);
  int translate(lua_State* L);
  int rotate(lua_State* L);
  int scale(lua_State* L);
  int draw(lua_State* L);
  int addParticle(lua_State* L);
  int setSheet(lua_State* L);

  TriangleGrid grid;
  ScriptRef<tavoSpriteSheet> sheet;
  ScriptRef<tavoSprite> sprite;

  static const char className[];
  static const ScriptBinding<TriangleObjectGroup>::MemberEntry methods[];
};
