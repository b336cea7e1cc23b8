#pragma once
#include <lua.hpp>

#include <cstdint>

#include "script/ScriptBinding.h"

// One sprite image inside a sheet's texture and how it animates. The logical
// frame (width x height) may be larger than the stored image (texWidth x
// texHeight at texX, texY), which sits at spriteX, spriteY inside the frame.
// Drawing code reads it; SpriteBatch's animation step writes frame,
// nextFrameTime and loops.
class tavoSprite {
 public:
  int32_t index = 0;
  int32_t frame = 0;
  int32_t totalFrames = 0;
  float width = 0;
  float height = 0;
  float texY = 0;
  float texX = 0;
  float texWidth = 0;
  float texHeight = 0;
  float spriteX = 0;
  float spriteY = 0;
  uint32_t frameDuration = 0;
  uint32_t nextFrameTime = 0;
  int32_t loops = 0;
  int32_t endFrame = 0;
  int32_t frameSkip = 0;

  tavoSprite() = default;
  explicit tavoSprite(lua_State*) {}

  int setTotalFrames(lua_State* L);
  int setFrameDuration(lua_State* L);
  int setIndex(lua_State* L);
  int setWidth(lua_State* L);
  int setHeight(lua_State* L);
  int getWidth(lua_State* L);
  int getHeight(lua_State* L);
  int setLoops(lua_State* L);
  int setFrameSkip(lua_State* L);
  int setTexX(lua_State* L);
  int setTexY(lua_State* L);
  int getTexX(lua_State* L);
  int getTexY(lua_State* L);
  int setSpriteX(lua_State* L);
  int setSpriteY(lua_State* L);
  int getSpriteX(lua_State* L);
  int getSpriteY(lua_State* L);
  int setTexWidth(lua_State* L);
  int setTexHeight(lua_State* L);
  int getTexWidth(lua_State* L);
  int getTexHeight(lua_State* L);

  static const char className[];
  static const ScriptBinding<tavoSprite>::MemberEntry methods[];
};
