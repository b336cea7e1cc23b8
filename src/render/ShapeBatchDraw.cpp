#include <GL/gl.h>

#include "render/ShapeBatch.h"
#include "toolkit/ofGraphics.h"

void ShapeBatch::draw() {
  // Each layer is one draw of its triangles with their own colours; an empty
  // layer touches no GL state at all.
  for (int l = 0; l < layers; ++l) {
    if (counts[l] <= 0) continue;
    glLineWidth(float(lineWidths[l]));
    const std::size_t first = 3 * std::size_t(l) * std::size_t(objectsPerLayer);
    ofClientArrays d;
    d.mode = GL_TRIANGLES;
    d.count = 3 * counts[l];
    d.dimensions = 3;
    d.points = vertices.get() + 3 * first;
    d.colors = colours.get() + 4 * first;
    ofDrawClientArrays(d);
  }
}
