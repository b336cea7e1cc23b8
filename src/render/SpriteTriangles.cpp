/*
 * Turns a sprite batch layer's strip into index lists for GL_TRIANGLES: a fixed pattern for layers
 * of quads alone, and a scan that drops triangles with coinciding corners for strips that hold
 * meshes.
 */
#include "render/SpriteTriangles.h"

#include <cstring>

void quadTriangleIndices(uint32_t* out, int quads) {
  for (int q = 0; q < quads; ++q) {
    const uint32_t b = uint32_t(q) * 6;
    uint32_t* t = out + std::size_t(q) * 6;
    // Quad 1 gives 8, 7, 9 and 8, 9, 10; the duplicate corners at 6q and 6q+5 are never indexed.
    t[0] = b + 2, t[1] = b + 1, t[2] = b + 3;
    t[3] = b + 2, t[4] = b + 3, t[5] = b + 4;
  }
}

namespace {
// x, y and z: the bytes before the reserved field.
inline bool samePlace(const SpriteVertex& a, const SpriteVertex& b) { return std::memcmp(&a, &b, 6) == 0; }
}  // namespace

void stripTriangleIndices(const SpriteVertex* v, int count, std::vector<uint32_t>& out) {
  out.clear();
  for (int k = 0; k + 2 < count; ++k) {
    const SpriteVertex &a = v[k], &b = v[k + 1], &c = v[k + 2];
    if (samePlace(a, b) || samePlace(b, c) || samePlace(a, c)) continue;
    const uint32_t i = uint32_t(k);
    // Odd triangles swap their first two vertices, as a strip does, to keep one winding.
    if (k % 2 == 0)
      out.insert(out.end(), {i, i + 1, i + 2});
    else
      out.insert(out.end(), {i + 1, i, i + 2});
  }
}
