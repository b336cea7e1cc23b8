#pragma once
#include <lua.hpp>

#include <memory>

#include "physics/TavoBox2d.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"
#include "toolkit/ofxBox2d.h"

// A rectangular body in a TavoBox2d world, which it keeps alive. It can carry
// one table of script data, handed to the world's contact callbacks. Removal
// always goes through the world's queue, so nothing a script does (destroy,
// or the collector running inside a contact callback) reaches Box2D while the
// world steps.
class TavoBox2dRect {
 public:
  // (world, x, y, half-width, half-height, density, bounce, friction, sensor)
  explicit TavoBox2dRect(lua_State* L);
  // Queues the body for removal unless destroy already did; never calls Box2D.
  ~TavoBox2dRect();
  TavoBox2dRect(const TavoBox2dRect&) = delete;
  TavoBox2dRect& operator=(const TavoBox2dRect&) = delete;

  int setPosition(lua_State* L);
  int getPosition(lua_State* L);
  int setSensor(lua_State* L);
  int setData(lua_State* L);
  int getData(lua_State* L);
  int destroy(lua_State* L);

  std::shared_ptr<ofxBox2dRect> shape;  // shared with the world's removal queue
  bool destroyed = false;
  int dataRef = LUA_NOREF;
  bool hasData = false;
  lua_State* L = nullptr;
  ScriptRef<TavoBox2d> world;

  static const char className[];
  static const ScriptBinding<TavoBox2dRect>::MemberEntry methods[];
};
