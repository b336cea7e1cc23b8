/*
 * Wraps an owned ShapeBatch for scripts: shapes and a colour are queued into it, and draw and
 * clear act on the whole batch. The batch is made once in the constructor from two optional sizes
 * and is never replaced. Every method can therefore use it until the destructor frees it.
 */
#include "render/tavoShapeBatch.h"

#include <cstdio>

#include "script/ScriptArgs.h"

const char tavoShapeBatch::className[] = "tavoShapeBatch";

const ScriptBinding<tavoShapeBatch>::MemberEntry tavoShapeBatch::methods[] = {
    {"addRect", &tavoShapeBatch::addRect},
    {"addCircle", &tavoShapeBatch::addCircle},
    {"draw", &tavoShapeBatch::draw},
    {"clear", &tavoShapeBatch::clear},
    {"setColor", &tavoShapeBatch::setColor},
    {nullptr, nullptr},
};

tavoShapeBatch::tavoShapeBatch(lua_State* L)
    : batch(std::make_unique<ShapeBatch>(optInt(L, 1, 1000), optInt(L, 2, 10))) {}

tavoShapeBatch::~tavoShapeBatch() {
  batch.reset();
  std::printf("deleted shape batch (%p)\n", static_cast<void*>(this));
  std::fflush(stdout);
}

int tavoShapeBatch::addRect(lua_State* L) {
  const float x = checkFloat(L, 2), y = checkFloat(L, 3), z = checkFloat(L, 4), w = checkFloat(L, 5),
              h = checkFloat(L, 6);
  // The trailing integer defaults to 0 when omitted. z is passed along with x and y.
  batch->addRect(x, y, z, w, h, optInt(L, 7, 0));
  return 0;
}

int tavoShapeBatch::addCircle(lua_State* L) {
  const float x = checkFloat(L, 2), y = checkFloat(L, 3), z = checkFloat(L, 4), size = checkFloat(L, 5);
  batch->addCircle(x, y, z, size, optInt(L, 6, 0));
  return 0;
}

int tavoShapeBatch::draw(lua_State*) {
  batch->draw();
  return 0;
}

int tavoShapeBatch::clear(lua_State*) {
  batch->clear();
  return 0;
}

int tavoShapeBatch::setColor(lua_State* L) {
  const int r = checkInt(L, 2), g = checkInt(L, 3), b = checkInt(L, 4);
  // Alpha defaults to 255 as in tavoGraphics::setColor, but this sets the batch's colour, not the
  // toolkit's.
  batch->setColor(r, g, b, optInt(L, 5, 255));
  return 0;
}
