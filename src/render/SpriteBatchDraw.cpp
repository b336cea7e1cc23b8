#include <GL/gl.h>
#include <GL/glext.h>

#include "render/SpriteBatch.h"
#include "toolkit/ofShader.h"
#include "toolkit/ofTexture.h"

namespace {
void pointAttribute(GLuint program, const char* name, GLint size, GLenum type, GLboolean normalized,
                    const void* pointer) {
  const GLint location = glGetAttribLocation(program, name);
  if (location < 0) return;  // the shader does not read it
  glVertexAttribPointer(GLuint(location), size, type, normalized, GLint(sizeof(SpriteVertex)), pointer);
}
}  // namespace

void SpriteBatch::drawLayers(ofShader& shader) {
  // Without a texture only mesh vertices can be stored; there is nothing to
  // sample, so nothing is drawn.
  if (!texture || !vertices) return;

  // The sampler takes a texture unit, not a texture name: one texture, unit 0.
  shader.setUniformTexture("Texture", *texture, 0);

  const GLuint program = shader.getProgram();
  const SpriteVertex* base = vertices.get();
  pointAttribute(program, "position", 3, GL_SHORT, GL_FALSE, &base->x);
  pointAttribute(program, "color", 4, GL_UNSIGNED_BYTE, GL_TRUE, &base->r);
  pointAttribute(program, "TexCoordIn", 2, GL_FLOAT, GL_TRUE, &base->u);

  for (int i = 0; i < layerCount; ++i)
    if (vertexCounts[i] >= 1) glDrawArrays(GL_TRIANGLE_STRIP, i * spritesPerLayer * 6, vertexCounts[i]);
}
