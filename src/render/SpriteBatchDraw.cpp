#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "render/SpriteBatch.h"
#include "render/SpriteTriangles.h"
#include "toolkit/ofShader.h"
#include "toolkit/ofTexture.h"

void SpriteBatch::bindQuadIndices(int quads) {
  if (!quadIndexBuffer) glGenBuffers(1, &quadIndexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndexBuffer);
  if (quads <= quadIndexQuads) return;
  // Grown in steps, never past the layer's room: built a few times at most.
  int size = std::max(quads, 1024);
  if (size < INT_MAX / 2) size = std::max(size, quadIndexQuads * 2);
  size = std::min(size, spritesPerLayer);
  std::vector<uint32_t> indices(std::size_t(size) * 6);
  quadTriangleIndices(indices.data(), size);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  quadIndexQuads = size;
}

void SpriteBatch::releaseIndexBuffer() {
  if (quadIndexBuffer) glDeleteBuffers(1, &quadIndexBuffer);
  quadIndexBuffer = 0;
  quadIndexQuads = 0;
}

void SpriteBatch::drawLayers(ofShader& shader) {
  // Without a texture only mesh vertices can be stored; there is nothing to
  // sample, so nothing is drawn.
  if (!texture || !vertices) return;

  // A sampler takes a texture unit, not a texture name: the one texture goes on unit 0.
  shader.setUniformTexture("Texture", *texture, 0);

  const GLuint program = shader.getProgram();
  const GLint position = glGetAttribLocation(program, "position");
  const GLint color = glGetAttribLocation(program, "color");
  const GLint texCoord = glGetAttribLocation(program, "TexCoordIn");
  constexpr GLsizei stride = sizeof(SpriteVertex);
  // Vertices come from client memory; the indices of quads from their buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  for (int i = 0; i < layerCount; ++i) {
    const int count = vertexCounts[i];
    if (count < 3) continue;  // no triangle in the strip
    // Each layer's vertices from its own first vertex: one index list serves all.
    const SpriteVertex* base = getLayerVertices(i);
    if (position >= 0) glVertexAttribPointer(GLuint(position), 3, GL_SHORT, GL_FALSE, stride, &base->x);
    if (color >= 0) glVertexAttribPointer(GLuint(color), 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, &base->r);
    if (texCoord >= 0) glVertexAttribPointer(GLuint(texCoord), 2, GL_FLOAT, GL_TRUE, stride, &base->u);
    if (i == 0 && meshInLayerZero) {
      stripTriangleIndices(base, count, stripIndices);
      if (stripIndices.empty()) continue;
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      glDrawRangeElements(GL_TRIANGLES, 0, GLuint(count - 1), GLsizei(stripIndices.size()), GL_UNSIGNED_INT,
                          stripIndices.data());
    } else {
      const int quads = count / 6;
      bindQuadIndices(quads);
      glDrawRangeElements(GL_TRIANGLES, 0, GLuint(count - 1), GLsizei(quads) * 6, GL_UNSIGNED_INT, nullptr);
    }
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}
