/*
 * Binds a TrailRibbon to scripts: addPoint, update, modWidth, setVelocity and setColor change the
 * ribbon's ring of points, and draw builds the ribbon into a mesh with the held sprite and appends
 * it to the sheet's batch. The ribbon is created once, in the constructor, and the other methods
 * rely on it being there.
 */
#include "render/TrailObject.h"

#include <cstdio>

#include "script/ScriptAlloc.h"
#include "script/ScriptArgs.h"

const char TrailObject::className[] = "TrailObject";

const ScriptBinding<TrailObject>::MemberEntry TrailObject::methods[] = {
    {"draw", &TrailObject::draw},
    {"setVelocity", &TrailObject::setVelocity},
    {"setColor", &TrailObject::setColor},
    {"update", &TrailObject::update},
    {"modWidth", &TrailObject::modWidth},
    {"addPoint", &TrailObject::addPoint},
    {nullptr, nullptr},
};

TrailObject::TrailObject(lua_State* L) {
  // Everything is checked and allocated before anything is held.
  ScriptBinding<tavoSprite>::check(L, 1);
  ScriptBinding<tavoSpriteSheet>::check(L, 2);
  const int count = checkInt(L, 3);
  if (count < 1) argError(L, 3, "point count must be at least 1");  // addPoint and draw divide by it
  // TrailRibbon throws std::bad_alloc for counts above kMaxPoints as well as for failed storage;
  // tryAllocate reports either as false, which becomes a Lua error.
  if (!tryAllocate([&] { ribbon = std::make_unique<TrailRibbon>(count); }))
    luaL_error(L, "cannot allocate %d trail points", count);
  sprite.set(L, 1);
  sheet.set(L, 2);
}

TrailObject::~TrailObject() {
  std::printf("about to delete\n");
  std::fflush(stdout);
}

int TrailObject::draw(lua_State* L) {
  // Offsets default to 0 and scale to 1, so each point p lands at (p - offset) x scale.
  const float ox = float(optInt(L, 2, 0)), oy = float(optInt(L, 3, 0));
  const float scale = float(optNumber(L, 4, 1.0));
  ribbon->build(*sprite.get(), ox, oy, scale);
  sheet->getBatch().addMesh(ribbon->getMesh());
  return 0;
}

int TrailObject::setVelocity(lua_State* L) {
  const float vx = checkFloat(L, 2), vy = checkFloat(L, 3);
  ribbon->velocityX = vx;
  ribbon->velocityY = vy;
  return 0;
}

int TrailObject::setColor(lua_State* L) {
  const float r = checkFloat(L, 2), g = checkFloat(L, 3), b = checkFloat(L, 4);
  // Alpha is 255 unless argument 5 is given.
  ribbon->color.set(r, g, b, float(optNumber(L, 5, 255)));
  return 0;
}

int TrailObject::update(lua_State*) {
  ribbon->update();
  return 0;
}

int TrailObject::modWidth(lua_State* L) {
  ribbon->modWidth(checkFloat(L, 2));
  return 0;
}

int TrailObject::addPoint(lua_State* L) {
  const float x = checkFloat(L, 2), y = checkFloat(L, 3), width = checkFloat(L, 4);
  ribbon->addPoint(x, y, width);
  return 0;
}
