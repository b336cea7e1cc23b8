#pragma once
#include <lua.hpp>

#include "render/tavoImage.h"
#include "script/ScriptBinding.h"
#include "script/ScriptRef.h"

// A thick line with square caps, textured with an image: the left half of the
// picture over the start cap, its middle column along the body, its right half
// over the end cap. The line keeps its image's script object alive.
class tavoLine {
 public:
  explicit tavoLine(lua_State* L);
  ~tavoLine();

  int drawLine(lua_State* L);

  // Fills stripVertices and ends for a line from (x1, y1) to (x2, y2).
  void buildStrip(float x1, float y1, float x2, float y2);

  float halfWidth = 4.f;
  ScriptRef<tavoImage> image;
  // (u, v) per strip vertex.
  float texCoords[16] = {0.f, 1.f, 0.f, 0.f, 0.5f, 1.f, 0.5f, 0.f, 0.5f, 1.f, 0.5f, 0.f, 1.f, 1.f, 1.f, 0.f};
  float stripVertices[16] = {};
  float ends[4] = {};

  static const char className[];
  static const ScriptBinding<tavoLine>::MemberEntry methods[];
};
