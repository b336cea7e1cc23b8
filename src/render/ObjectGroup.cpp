/*
 * Gives scripts a group of free-form quads. Each method reads its arguments from stack slot 2
 * onward, passes them to the held QuadGroup and returns how many values it pushed. The methods
 * table maps each script name to its member. The sheet reference is replaced on each setSheet.
 * addCorners appends one sprite reference in the same call that adds its quad, so the two lists
 * stay the same length.
 */
#include "render/ObjectGroup.h"

#include <new>

#include "render/tavoColor.h"
#include "script/ScriptArgs.h"

const char ObjectGroup::className[] = "ObjectGroup";

// Script name to member function; the closing null pair ends the table.
const ScriptBinding<ObjectGroup>::MemberEntry ObjectGroup::methods[] = {
    {"draw", &ObjectGroup::draw},
    {"setSheet", &ObjectGroup::setSheet},
    {"setCamera", &ObjectGroup::setCamera},
    {"setPosition", &ObjectGroup::setPosition},
    {"setColor", &ObjectGroup::setColor},
    {"addCorners", &ObjectGroup::addCorners},
    {"addFromDef", &ObjectGroup::addFromDef},
    {"storeTransform", &ObjectGroup::storeTransform},
    {"scale", &ObjectGroup::scale},
    {"matrix", &ObjectGroup::matrix},
    {"rotate", &ObjectGroup::rotate},
    {"rotateAround", &ObjectGroup::rotateAround},
    {"translate", &ObjectGroup::translate},
    {"resetTransform", &ObjectGroup::resetTransform},
    {"setScrollFactor", &ObjectGroup::setScrollFactor},
    {"getMaxX", &ObjectGroup::getMaxX},
    {"getMaxY", &ObjectGroup::getMaxY},
    {"getMinX", &ObjectGroup::getMinX},
    {"getMinY", &ObjectGroup::getMinY},
    {"explode", &ObjectGroup::explode},
    {"setCircle", &ObjectGroup::setCircle},
    {"getCount", &ObjectGroup::getCount},
    {"setRepulsor", &ObjectGroup::setRepulsor},
    {"setRepulsorPower", &ObjectGroup::setRepulsorPower},
    {nullptr, nullptr},
};

int ObjectGroup::draw(lua_State* L) {
  // Camera x, camera y and zoom are read from slots 2 to 4 and passed on unchanged.
  const float cx = checkFloat(L, 2), cy = checkFloat(L, 3), zoom = checkFloat(L, 4);
  // Before any setSheet there is no batch: nothing is drawn.
  group.draw(sheet ? &sheet->getBatch() : nullptr, cx, cy, zoom);
  return 0;
}

int ObjectGroup::setSheet(lua_State* L) {
  sheet.set(L, 2);  // lets go of the sheet held before
  return 0;
}

// Reads nothing and returns no results.
int ObjectGroup::setCamera(lua_State*) { return 0; }

int ObjectGroup::setPosition(lua_State* L) {
  const float x = checkFloat(L, 2), y = checkFloat(L, 3);
  group.setPosition(x, y);
  return 0;
}

int ObjectGroup::setColor(lua_State* L) {
  const float r = checkFloat(L, 2), g = checkFloat(L, 3), b = checkFloat(L, 4), a = checkFloat(L, 5);
  group.setColor(r, g, b, a);
  return 0;
}

// Slot 2 is the sprite, slots 3 to 10 the eight corner values, slot 11 the colour and slot 12 the
// flag, where nil or a missing value reads as false.
int ObjectGroup::addCorners(lua_State* L) {
  // The sprite first, the colour last: a bad argument leaves no quad.
  const tavoSprite* sprite = ScriptBinding<tavoSprite>::check(L, 2);
  float corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = checkFloat(L, 3 + i);
  const ofColor colour = *ScriptBinding<tavoColor>::check(L, 11);
  const bool flag = lua_toboolean(L, 12) != 0;

  // Room for the quad and its sprite's reference first, so both go in or neither.
  bool room = true;
  try {
    // Growth doubles plus one: an empty list reserves 1, and a full list of 3 reserves 7, so
    // appends stay amortised.
    if (sprites.size() == sprites.capacity()) sprites.reserve(sprites.size() * 2 + 1);
    group.reserve(sprites.capacity());
  } catch (const std::bad_alloc&) {
    room = false;
  }
  // The error is raised only after the handler has ended, so the Lua error never leaves from
  // inside a catch block.
  if (!room) return luaL_error(L, "not enough memory");
  // Capacity was reserved above, so this append cannot reallocate.
  sprites.emplace_back();
  sprites.back().set(L, 2);
  // The quad goes in after its sprite reference, keeping sprites[i] the reference for quad i.
  group.addCorners(sprite, corners, colour, flag);
  return 0;
}

int ObjectGroup::addFromDef(lua_State*) { return 0; }

int ObjectGroup::storeTransform(lua_State*) {
  group.storeTransform();
  return 0;
}

int ObjectGroup::scale(lua_State* L) {
  const float sx = checkFloat(L, 2), sy = checkFloat(L, 3);
  group.scale(sx, sy);
  return 0;
}

int ObjectGroup::matrix(lua_State* L) {
  float m[6];
  // Slots 2 to 7 become the six matrix values in order.
  for (int i = 0; i < 6; ++i) m[i] = checkFloat(L, 2 + i);
  group.matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
  return 0;
}

int ObjectGroup::rotate(lua_State* L) {
  group.rotate(checkFloat(L, 2));
  return 0;
}

int ObjectGroup::rotateAround(lua_State* L) {
  const float angle = checkFloat(L, 2), px = checkFloat(L, 3), py = checkFloat(L, 4);
  group.rotateAround(angle, px, py);
  return 0;
}

int ObjectGroup::translate(lua_State* L) {
  const float dx = checkFloat(L, 2), dy = checkFloat(L, 3);
  group.translate(dx, dy);
  return 0;
}

int ObjectGroup::resetTransform(lua_State*) {
  group.resetTransform();
  return 0;
}

int ObjectGroup::setScrollFactor(lua_State* L) {
  const float x = checkFloat(L, 2), y = checkFloat(L, 3);
  group.setScrollFactor(x, y);
  return 0;
}

// Each bounds getter pushes one number and returns 1, the count of results the script receives.
int ObjectGroup::getMaxX(lua_State* L) {
  lua_pushnumber(L, group.getMaxX());
  return 1;
}

int ObjectGroup::getMaxY(lua_State* L) {
  lua_pushnumber(L, group.getMaxY());
  return 1;
}

int ObjectGroup::getMinX(lua_State* L) {
  lua_pushnumber(L, group.getMinX());
  return 1;
}

int ObjectGroup::getMinY(lua_State* L) {
  lua_pushnumber(L, group.getMinY());
  return 1;
}

int ObjectGroup::explode(lua_State*) {
  // The quads' velocities and spins would never be read: only the mark is kept.
  group.exploding = true;
  return 0;
}

int ObjectGroup::setCircle(lua_State* L) {
  ScriptBinding<tavoSprite>::check(L, 2);  // nothing reads it, so nothing keeps it
  return 0;
}

int ObjectGroup::getCount(lua_State* L) {
  // The count is converted to double because lua_pushnumber takes a Lua number.
  lua_pushnumber(L, double(group.getCount()));
  return 1;
}

int ObjectGroup::setRepulsor(lua_State* L) {
  const float x = checkFloat(L, 2), y = checkFloat(L, 3);
  // The repulsor point and its power are plain fields of the group, written directly with no other
  // effect here.
  group.repulsor[0] = x;
  group.repulsor[1] = y;
  return 0;
}

int ObjectGroup::setRepulsorPower(lua_State* L) {
  group.repulsorPower = checkFloat(L, 2);
  return 0;
}
