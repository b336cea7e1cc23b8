/*
 * Exposes a TorusArc to scripts: each bound method reads its arguments from slot 2 on and writes
 * them into arc, sheet or sprite. Only draw produces output, by having the arc build its mesh from
 * the held sprite and appending that mesh to the sheet's batch.
 */
#include "render/TorusObject.h"

#include "script/ScriptAlloc.h"
#include "script/ScriptArgs.h"

const char TorusObject::className[] = "TorusObject";

const ScriptBinding<TorusObject>::MemberEntry TorusObject::methods[] = {
    {"draw", &TorusObject::draw},
    {"setSheet", &TorusObject::setSheet},
    {"setSprite", &TorusObject::setSprite},
    {"setInnerSize", &TorusObject::setInnerSize},
    {"setOuterSize", &TorusObject::setOuterSize},
    {"setPosition", &TorusObject::setPosition},
    {"setResolution", &TorusObject::setResolution},
    {"setArc", &TorusObject::setArc},
    {"setColor", &TorusObject::setColor},
    {nullptr, nullptr},
};

// The sprite comes from argument 1; no sheet is held until setSheet, so draws before then add
// nothing.
TorusObject::TorusObject(lua_State* L) { sprite.set(L, 1); }

int TorusObject::draw(lua_State*) {
  if (sheet && arc.build(*sprite.get())) sheet->getBatch().addMesh(arc.getMesh());
  return 0;
}

int TorusObject::setSheet(lua_State* L) {
  sheet.set(L, 2);
  return 0;
}

int TorusObject::setSprite(lua_State* L) {
  sprite.set(L, 2);
  return 0;
}

int TorusObject::setInnerSize(lua_State* L) {
  arc.innerSize = checkFloat(L, 2);
  return 0;
}

int TorusObject::setOuterSize(lua_State* L) {
  arc.outerSize = checkFloat(L, 2);
  return 0;
}

int TorusObject::setPosition(lua_State* L) {
  const float x = checkFloat(L, 2);
  const float y = checkFloat(L, 3);
  arc.x = x;
  arc.y = y;
  return 0;
}

int TorusObject::setResolution(lua_State* L) {
  const int n = checkInt(L, 2);
  // tryAllocate reports an allocation failure inside setResolution as false; luaL_error then
  // raises a Lua error and does not return.
  if (!tryAllocate([&] { arc.setResolution(n); })) luaL_error(L, "cannot allocate a torus of resolution %d", n);
  return 0;
}

int TorusObject::setArc(lua_State* L) {
  const float start = checkFloat(L, 2);
  const float end = checkFloat(L, 3);
  arc.setArc(start, end);
  return 0;
}

int TorusObject::setColor(lua_State* L) {
  const float r = checkFloat(L, 2), g = checkFloat(L, 3), b = checkFloat(L, 4), a = checkFloat(L, 5);
  arc.color.set(r, g, b, a);
  return 0;
}
