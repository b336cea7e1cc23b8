#pragma once
#include <lua.hpp>

#include <memory>

#include "render/ParticleEmitter.h"
#include "render/tavoSprite.h"
#include "render/tavoSpriteSheet.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"

// The script's particle emitter: particles of one sprite, drawn through one
// sprite sheet, both kept alive while the system lives.
class ParticleSystem {
 public:
  // (sprite, sheet, capacity). A capacity the array cannot hold raises the
  // argument error.
  explicit ParticleSystem(lua_State* L);

  int update(lua_State* L);
  int draw(lua_State* L);
  int start(lua_State* L);
  int stop(lua_State* L);
  int add(lua_State* L);
  int setEmissionRate(lua_State* L);
  int setLifetime(lua_State* L);
  int setParticleLife(lua_State* L);
  int setPosition(lua_State* L);
  int setDirection(lua_State* L);
  int setSpread(lua_State* L);
  int setRelativeDirection(lua_State* L);
  int setSpeed(lua_State* L);
  int setGravity(lua_State* L);
  int setSpin(lua_State* L);
  int setSize(lua_State* L);
  int setRotation(lua_State* L);
  int setTangentialAcceleration(lua_State* L);
  int setStartColor(lua_State* L);
  int setEndColor(lua_State* L);

  ParticleEmitter& getEmitter() { return *emitter; }

  static const char className[];
  static const ScriptBinding<ParticleSystem>::MemberEntry methods[];

 private:
  std::unique_ptr<ParticleEmitter> emitter;
  ScriptRef<tavoSprite> sprite;
  ScriptRef<tavoSpriteSheet> sheet;
};

// Multiplies particle drawing: 2.0 when the window is wider than 768 pixels.
extern float particleDrawScale;
