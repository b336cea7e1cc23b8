#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"
#include "toolkit/ofTrueTypeFont.h"

// A TrueType font that scripts load from the data folder, draw text with at
// once (optionally wrapped into a column) and measure text with. It is the
// toolkit's font and nothing more; text is immediate drawing, in the current
// colour, not a sprite sheet's.
class tavoFont : public ofTrueTypeFont {
 public:
  explicit tavoFont(lua_State*) {}

  int load(lua_State* L);
  int draw(lua_State* L);
  int getHeightWrap(lua_State* L);
  int getWidth(lua_State* L);
  int getHeight(lua_State* L);

  static const char className[];
  static const ScriptBinding<tavoFont>::MemberEntry methods[];
};
