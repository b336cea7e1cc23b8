#pragma once
// The triangles a sprite batch layer's strip draws, listed as indices for
// GL_TRIANGLES, without the degenerate triangles that join quads. The strip's
// own vertex order is kept (odd triangles k take vertices k+1, k, k+2), and
// triangles follow in strip order, so the picture is the strip's.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/SpriteVertex.h"

// Quads stored as six vertices P0 P0 P1 P2 P3 P3 from vertex 0: the two
// triangles of quad q are (6q+2, 6q+1, 6q+3) and (6q+2, 6q+3, 6q+4). Writes
// 6 x quads indices.
void quadTriangleIndices(uint32_t* out, int quads);

// Any strip of count vertices (quads with meshes among them): every triangle
// of the strip except those with two vertices at the same position, which
// cover no pixel. Replaces the contents of out.
void stripTriangleIndices(const SpriteVertex* vertices, int count, std::vector<uint32_t>& out);
