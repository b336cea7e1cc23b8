#pragma once
#include <lua.hpp>

#include <memory>
#include <vector>

#include "render/SpaceBackgrounds.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"

// Stars scattered over a band somewhat wider than the screen, moving with
// their own parallax rates, added to layer 1 of a sheet. Keeps its sheet and
// every star sprite alive.
class OrvStarField {
 public:
  // (sheet, star count), both required. A count that cannot be allocated
  // raises a script error.
  explicit OrvStarField(lua_State* L);

  int draw(lua_State* L);
  int addStarSprite(lua_State* L);
  int fillStarField(lua_State* L);
  int setScale(lua_State* L);
  int setRot(lua_State* L);
  int setPosition(lua_State* L);
  int setRate(lua_State* L);
  int setScreens(lua_State* L);

  std::unique_ptr<StarField> field;
  ScriptRef<tavoSpriteSheet> sheet;
  std::vector<ScriptRef<tavoSprite>> starSprites;

  static const char className[];
  static const ScriptBinding<OrvStarField>::MemberEntry methods[];

 private:
  // min, and max or min again: for the four range setters.
  void readRange(lua_State* L, float& min, float& max);
};
