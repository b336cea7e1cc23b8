/*
 * Binds a TriangleGrid to scripts: buildGrid appends triangles, resetMatrix, translate, rotate and
 * scale compose its transform, and addParticle fills the particle ring. draw advances the
 * particles, builds the mesh and appends it to the sheet's batch.
 */
#include "render/TriangleObjectGroup.h"

#include "script/ScriptAlloc.h"
#include "script/ScriptArgs.h"

const char TriangleObjectGroup::className[] = "TriangleObjectGroup";

const ScriptBinding<TriangleObjectGroup>::MemberEntry TriangleObjectGroup::methods[] = {
    {"buildGrid", &TriangleObjectGroup::buildGrid},
    {"resetMatrix", &TriangleObjectGroup::resetMatrix},
    {"translate", &TriangleObjectGroup::translate},
    {"rotate", &TriangleObjectGroup::rotate},
    {"scale", &TriangleObjectGroup::scale},
    {"draw", &TriangleObjectGroup::draw},
    {"addParticle", &TriangleObjectGroup::addParticle},
    {"setSheet", &TriangleObjectGroup::setSheet},
    {nullptr, nullptr},
};

// Only the sprite is taken here; until setSheet, draw does nothing.
TriangleObjectGroup::TriangleObjectGroup(lua_State* L) { sprite.set(L, 1); }

int TriangleObjectGroup::buildGrid(lua_State* L) {
  const float size = checkFloat(L, 2), gap = checkFloat(L, 3);
  // TriangleGrid::buildGrid throws std::bad_alloc, leaving the grid unchanged, when the total
  // would pass kMaxTriangles or room cannot be reserved; tryAllocate reports that as false, which
  // becomes a Lua error.
  if (!tryAllocate([&] { grid.buildGrid(size, gap); }))
    luaL_error(L, "cannot allocate %d more triangles", TriangleGrid::kTrianglesPerGrid);
  return 0;
}

int TriangleObjectGroup::resetMatrix(lua_State*) {
  grid.resetMatrix();
  return 0;
}

int TriangleObjectGroup::translate(lua_State* L) {
  const float x = checkFloat(L, 2), y = checkFloat(L, 3), z = checkFloat(L, 4);
  grid.translate(x, y, z);
  return 0;
}

int TriangleObjectGroup::rotate(lua_State* L) {
  const float angle = checkFloat(L, 2), x = checkFloat(L, 3), y = checkFloat(L, 4), z = checkFloat(L, 5);
  grid.rotate(angle, x, y, z);
  return 0;
}

int TriangleObjectGroup::scale(lua_State* L) {
  const float x = checkFloat(L, 2), y = checkFloat(L, 3), z = checkFloat(L, 4);
  grid.scale(x, y, z);
  return 0;
}

int TriangleObjectGroup::draw(lua_State* L) {
  const float fade = checkFloat(L, 2);
  if (!sheet) return 0;  // nothing moves either
  // step must come before build, because build resets every triangle to transparent black at its
  // base size; in the other order the mesh would show only that reset state.
  grid.step(fade);
  grid.build(*sprite.get());
  sheet->getBatch().addMesh(grid.getMesh());
  return 0;
}

int TriangleObjectGroup::addParticle(lua_State* L) {
  const int life = checkInt(L, 2);
  const float x = checkFloat(L, 3), y = checkFloat(L, 4), vx = checkFloat(L, 5), vy = checkFloat(L, 6),
              push = checkFloat(L, 7), glow = checkFloat(L, 8);
  grid.addParticle(life, x, y, vx, vy, push, glow);
  return 0;
}

int TriangleObjectGroup::setSheet(lua_State* L) {
  sheet.set(L, 2);
  return 0;
}
