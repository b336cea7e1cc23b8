/*
 * Gives scripts setters and getters over a sprite's public fields. Three small helpers either read
 * argument slot 2 into a field or push a field as a number. Setters return no values and getters
 * one. frame, nextFrameTime and endFrame cannot be reached from scripts here. totalFrames, index,
 * loops, frameSkip and frameDuration can be set but not read back.
 */
#include "render/tavoSprite.h"

#include "script/ScriptArgs.h"

namespace {
// Slot 2 because slot 1 is the sprite itself. Returns 0, the count of values pushed.
int setFloat(lua_State* L, float& field) {
  field = checkFloat(L, 2);
  return 0;
}

// Stores checkInt's result in a 32-bit field. Returns 0 like setFloat.
int setInt(lua_State* L, int32_t& field) {
  field = checkInt(L, 2);
  return 0;
}

// The float is widened to a Lua number and counted as one return value.
int push(lua_State* L, float value) {
  lua_pushnumber(L, value);
  return 1;
}
}  // namespace

const char tavoSprite::className[] = "tavoSprite";

const ScriptBinding<tavoSprite>::MemberEntry tavoSprite::methods[] = {
    {"setTotalFrames", &tavoSprite::setTotalFrames},
    {"setFrameDuration", &tavoSprite::setFrameDuration},
    {"setIndex", &tavoSprite::setIndex},
    {"setWidth", &tavoSprite::setWidth},
    {"setHeight", &tavoSprite::setHeight},
    {"getWidth", &tavoSprite::getWidth},
    {"getHeight", &tavoSprite::getHeight},
    {"setLoops", &tavoSprite::setLoops},
    {"setFrameSkip", &tavoSprite::setFrameSkip},
    {"setTexX", &tavoSprite::setTexX},
    {"setTexY", &tavoSprite::setTexY},
    {"getTexX", &tavoSprite::getTexX},
    {"getTexY", &tavoSprite::getTexY},
    {"setSpriteX", &tavoSprite::setSpriteX},
    {"setSpriteY", &tavoSprite::setSpriteY},
    {"getSpriteX", &tavoSprite::getSpriteX},
    {"getSpriteY", &tavoSprite::getSpriteY},
    {"setTexWidth", &tavoSprite::setTexWidth},
    {"setTexHeight", &tavoSprite::setTexHeight},
    {"getTexWidth", &tavoSprite::getTexWidth},
    {"getTexHeight", &tavoSprite::getTexHeight},
    {nullptr, nullptr},
};

int tavoSprite::setTotalFrames(lua_State* L) { return setInt(L, totalFrames); }
int tavoSprite::setFrameDuration(lua_State* L) {
  // Truncated to an unsigned 32-bit count, the same treatment the sheet's update gives the batch
  // clock.
  frameDuration = truncToUint32(checkNumber(L, 2));
  return 0;
}
int tavoSprite::setIndex(lua_State* L) { return setInt(L, index); }
int tavoSprite::setWidth(lua_State* L) { return setFloat(L, width); }
int tavoSprite::setHeight(lua_State* L) { return setFloat(L, height); }
// Width and height are the logical frame, which may be larger than the stored texWidth and
// texHeight.
int tavoSprite::getWidth(lua_State* L) { return push(L, width); }
int tavoSprite::getHeight(lua_State* L) { return push(L, height); }
int tavoSprite::setLoops(lua_State* L) { return setInt(L, loops); }
int tavoSprite::setFrameSkip(lua_State* L) { return setInt(L, frameSkip); }
int tavoSprite::setTexX(lua_State* L) { return setFloat(L, texX); }
int tavoSprite::setTexY(lua_State* L) { return setFloat(L, texY); }
int tavoSprite::getTexX(lua_State* L) { return push(L, texX); }
int tavoSprite::getTexY(lua_State* L) { return push(L, texY); }
// spriteX and spriteY place the stored image inside the logical frame.
int tavoSprite::setSpriteX(lua_State* L) { return setFloat(L, spriteX); }
int tavoSprite::setSpriteY(lua_State* L) { return setFloat(L, spriteY); }
int tavoSprite::getSpriteX(lua_State* L) { return push(L, spriteX); }
int tavoSprite::getSpriteY(lua_State* L) { return push(L, spriteY); }
int tavoSprite::setTexWidth(lua_State* L) { return setFloat(L, texWidth); }
int tavoSprite::setTexHeight(lua_State* L) { return setFloat(L, texHeight); }
int tavoSprite::getTexWidth(lua_State* L) { return push(L, texWidth); }
int tavoSprite::getTexHeight(lua_State* L) { return push(L, texHeight); }
