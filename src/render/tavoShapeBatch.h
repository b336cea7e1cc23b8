#pragma once
#include <lua.hpp>

#include <memory>

#include "render/ShapeBatch.h"
#include "script/ScriptBinding.h"

// The script's shape batch: rectangles and circles in layers, drawn at once
// when the script calls draw.
class tavoShapeBatch {
 public:
  // (objects per layer = 1000, layers = 10), both optional.
  explicit tavoShapeBatch(lua_State* L);
  // Frees the batch, then prints "deleted shape batch (%p)".
  ~tavoShapeBatch();
  tavoShapeBatch(const tavoShapeBatch&) = delete;
  tavoShapeBatch& operator=(const tavoShapeBatch&) = delete;

  int addRect(lua_State* L);
  int addCircle(lua_State* L);
  int draw(lua_State* L);
  int clear(lua_State* L);
  int setColor(lua_State* L);

  ShapeBatch& getBatch() { return *batch; }

  static const char className[];
  static const ScriptBinding<tavoShapeBatch>::MemberEntry methods[];

 private:
  std::unique_ptr<ShapeBatch> batch;
};
