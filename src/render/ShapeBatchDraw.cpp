#include <GL/gl.h>

#include "render/ShapeBatch.h"
#include "toolkit/ofGraphics.h"

void ShapeBatch::draw() {
  // An empty batch draws nothing, so it touches no GL state at all.
  bool any = false;
  for (int l = 0; l < layers; ++l) any = any || counts[l] > 0;
  if (!any) return;

  // The scope switches off every other array (a generic array 0 would stand in
  // for the vertex pointer) and puts the caller's array state back afterwards.
  ofClientArrayScope arrays;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, vertices.get());
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.get());
  for (int l = 0; l < layers; ++l) {
    if (counts[l] <= 0) continue;
    glLineWidth(float(lineWidths[l]));
    glDrawArrays(GL_TRIANGLES, 3 * l * objectsPerLayer, 3 * counts[l]);
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}
