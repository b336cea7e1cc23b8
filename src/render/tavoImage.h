#pragma once
#include <lua.hpp>

#include "script/ScriptBinding.h"
#include "toolkit/ofImage.h"

// A toolkit image that scripts load from the data folder and draw where they
// say, at its own size or stretched.
class tavoImage : public ofImage_<unsigned char> {
 public:
  explicit tavoImage(lua_State*);
  ~tavoImage() override;

  int load(lua_State* L);
  int draw(lua_State* L);
  int drawScale(lua_State* L);
  int width(lua_State* L);
  int height(lua_State* L);

  static const char className[];
  static const ScriptBinding<tavoImage>::MemberEntry methods[];
};
