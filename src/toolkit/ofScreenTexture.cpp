/*
 * Draws a textured quad through fixed-function GL. It first saves the bound program, blend state,
 * current colour and texture environment mode. It then sets its own values, draws, and restores
 * each saved value.
 */
#include "toolkit/ofScreenTexture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "toolkit/ofGraphics.h"

void ofDrawScreenTexture(const ofTexture& texture, float x, float y, float w, float h, bool opaque) {
  if (!texture.isAllocated()) return;
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  const GLboolean blending = glIsEnabled(GL_BLEND);
  GLint blend[4] = {};
  glGetIntegerv(GL_BLEND_SRC_RGB, &blend[0]);
  glGetIntegerv(GL_BLEND_DST_RGB, &blend[1]);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend[2]);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &blend[3]);
  GLfloat color[4] = {};
  glGetFloatv(GL_CURRENT_COLOR, color);
  GLint envMode = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);

  glUseProgram(0);
  if (opaque) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    // A source factor of one expects colour that is already multiplied by alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  glColor4f(1, 1, 1, 1);
  // A white colour and replace mode let the texel colour reach the screen unchanged.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  const GLfloat points[] = {x, y, x + w, y, x, y + h, x + w, y + h};
  // Texture coordinate (0, 0) lands on the corner at (x, y), the top left.
  const GLfloat coords[] = {0, 0, 1, 0, 0, 1, 1, 1};
  ofDrawTexturedArrays(GL_TEXTURE_2D, texture.getTextureId(), GL_TRIANGLE_STRIP, points, coords, 4);
  glBindTexture(GL_TEXTURE_2D, 0);

  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
  glColor4fv(color);
  glBlendFuncSeparate(GLenum(blend[0]), GLenum(blend[1]), GLenum(blend[2]), GLenum(blend[3]));
  if (blending)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
  glUseProgram(GLuint(program));
}
