#include "physics/TavoBox2dRect.h"

#include <cstdint>
#include <cstdio>

#include "script/MainThread.h"
#include "script/ScriptArgs.h"

const char TavoBox2dRect::className[] = "TavoBox2dRect";

const ScriptBinding<TavoBox2dRect>::MemberEntry TavoBox2dRect::methods[] = {
    {"setPosition", &TavoBox2dRect::setPosition},
    {"getPosition", &TavoBox2dRect::getPosition},
    {"setSensor", &TavoBox2dRect::setSensor},
    {"setData", &TavoBox2dRect::setData},
    {"getData", &TavoBox2dRect::getData},
    {"destroy", &TavoBox2dRect::destroy},
    {nullptr, nullptr},
};

TavoBox2dRect::TavoBox2dRect(lua_State* state) {
  // Every argument is checked before anything is made.
  TavoBox2d* w = ScriptBinding<TavoBox2d>::check(state, 1);
  const int x = checkInt(state, 2);
  const int y = checkInt(state, 3);
  const int hw = checkInt(state, 4);
  const int hh = checkInt(state, 5);
  const float density = checkFloat(state, 6);
  const float bounce = checkFloat(state, 7);
  const float friction = checkFloat(state, 8);
  const bool sensor = lua_toboolean(state, 9);
  // Box2D aborts on a body made during a step, and on a dynamic box without area.
  if (w->isStepping()) luaL_error(state, "TavoBox2dRect: the world is stepping; create bodies outside its callbacks");
  if (density != 0.0f && hw <= 0) argError(state, 4, "a dynamic body needs a half-width of at least 1");
  if (density != 0.0f && hh <= 0) argError(state, 5, "a dynamic body needs a half-height of at least 1");

  shape = std::make_shared<ofxBox2dRect>();
  shape->fixture.isSensor = sensor;
  shape->setPhysics(density, bounce, friction);
  shape->setup(w->box2d.getWorld(), float(x), float(y), float(hw), float(hh));
  world.set(state, 1);
}

TavoBox2dRect::~TavoBox2dRect() {
  // The collector can run inside a step, where Box2D refuses removals: the
  // world removes the body at its next update, with the data reference.
  if (!destroyed) world->queueRemoval(shape, hasData ? dataRef : LUA_NOREF, L);
}

int TavoBox2dRect::setPosition(lua_State* state) {
  const float x = checkFloat(state, 2);
  const float y = checkFloat(state, 3);
  if (destroyed || !shape->body) return 0;
  b2Body* body = shape->body;
  // Box2D ignores a move during a step (and asserts on it): leave the position.
  if (!world->isStepping()) body->SetTransform(b2Vec2(x / OFX_BOX2D_SCALE, y / OFX_BOX2D_SCALE), 0.0f);
  if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  body->SetAwake(true);
  return 0;
}

int TavoBox2dRect::getPosition(lua_State* state) {
  if (destroyed || !shape->body) return 0;
  const ofVec2f p = shape->getPosition();
  lua_pushnumber(state, p.x);
  lua_pushnumber(state, p.y);
  return 2;
}

int TavoBox2dRect::setSensor(lua_State* state) {
  if (destroyed) return 0;
  shape->fixture.isSensor = lua_toboolean(state, 2);  // the existing fixture keeps its setting
  return 0;
}

int TavoBox2dRect::setData(lua_State* state) {
  if (destroyed || hasData || !lua_istable(state, 2)) return 0;
  lua_pushvalue(state, 2);
  dataRef = luaL_ref(state, LUA_REGISTRYINDEX);
  hasData = true;
  L = mainThread(state);
  std::printf("data ref store: %d\n", dataRef);
  std::fflush(stdout);
  if (shape->body) shape->body->GetUserData().pointer = static_cast<uintptr_t>(dataRef);
  return 0;
}

int TavoBox2dRect::getData(lua_State* state) {
  if (!hasData) return 0;
  std::printf("data ref get: %d\n", dataRef);
  std::fflush(stdout);
  lua_rawgeti(state, LUA_REGISTRYINDEX, dataRef);
  return 1;
}

int TavoBox2dRect::destroy(lua_State*) {
  // The Box2D body keeps the reference until the world removes it.
  world->queueRemoval(shape, hasData ? dataRef : LUA_NOREF, L);
  destroyed = true;
  hasData = false;
  dataRef = LUA_NOREF;
  return 0;
}
