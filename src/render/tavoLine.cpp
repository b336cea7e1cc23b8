/*
 * Draws a thick, square-capped line as one eight-vertex triangle strip textured from a script's
 * image. drawLine rebuilds the strip in the object's arrays from four coordinates. It then passes
 * the strip, with the fixed texture coordinates, to the toolkit, so every call draws at once.
 */
#include "render/tavoLine.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "script/ScriptArgs.h"
#include "toolkit/ofGraphics.h"

const char tavoLine::className[] = "tavoLine";

const ScriptBinding<tavoLine>::MemberEntry tavoLine::methods[] = {
    {"drawLine", &tavoLine::drawLine},
    {nullptr, nullptr},
};

tavoLine::tavoLine(lua_State* L) {
  image.set(L, 1);
  // Defaults to 4, so a line is 8 units thick unless the second argument says otherwise.
  halfWidth = static_cast<float>(optInt(L, 2, 4));
}

tavoLine::~tavoLine() {
  std::printf("deleted line (%p)\n", static_cast<void*>(this));
  std::fflush(stdout);
}

void tavoLine::buildStrip(float x1, float y1, float x2, float y2) {
  ends[0] = x1;
  ends[1] = y1;
  ends[2] = x2;
  ends[3] = y2;
  const float dx = x2 - x1, dy = y2 - y1;
  const float len = std::sqrt(dx * dx + dy * dy);
  // A zero-length line gives ux = uy = 0, so all eight vertices fall on one point and nothing
  // visible is drawn.
  const float ux = len > 0.f ? dx / len : 0.f;
  const float uy = len > 0.f ? dy / len : 0.f;
  const float a = halfWidth * uy, b = halfWidth * ux;
  // D runs along the line, Q across it.
  const float Dx = b, Dy = a, Qx = -a, Qy = b;
  const float v[16] = {
      x1 - Dx - Qx, y1 - Dy - Qy, x1 - Dx + Qx, y1 - Dy + Qy,  // start cap
      x1 - Qx,      y1 - Qy,      x1 + Qx,      y1 + Qy,       // body
      x2 - Qx,      y2 - Qy,      x2 + Qx,      y2 + Qy,       //
      x2 + Dx - Qx, y2 + Dy - Qy, x2 + Dx + Qx, y2 + Dy + Qy,  // end cap
  };
  for (int i = 0; i < 16; ++i) stripVertices[i] = v[i];
}

int tavoLine::drawLine(lua_State* L) {
  const float x1 = checkFloat(L, 2);
  const float y1 = checkFloat(L, 3);
  const float x2 = checkFloat(L, 4);
  const float y2 = checkFloat(L, 5);
  buildStrip(x1, y1, x2, y2);

  ofTexture& tex = image->getTextureReference();
  ofDrawTexturedArrays(GL_TEXTURE_2D, tex.getTextureId(), GL_TRIANGLE_STRIP, stripVertices, texCoords, 8);
  tex.unbind();
  return 0;
}
