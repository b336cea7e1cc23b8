#include "toolkit/ofImmediateDrawing.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "toolkit/ofAppRunner.h"
#include "toolkit/ofGraphics.h"

namespace {
// Everything a recorded draw takes from GL besides its arrays.
struct DrawState {
  GLint blend = GL_FALSE;
  GLint blendFunc[4] = {};  // source and destination factors, colour then alpha
  GLint equation[2] = {};   // colour, alpha
  GLfloat color[4] = {};    // the current colour; unused with a colour array
  GLfloat modelview[16] = {};
  GLfloat projection[16] = {};
  GLenum textureTarget = GL_TEXTURE_2D;
  GLuint texture = 0;  // 0: texturing off

  bool operator==(const DrawState& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
// Compared as bytes: no padding.
static_assert(sizeof(DrawState) == 45 * 4);

// Consecutive vertices of the arenas drawn in one state; triangles unless a
// draw's primitive could not be turned into them.
struct Command {
  int state = 0;
  GLenum mode = GL_TRIANGLES;
  bool texCoords = false, colors = false;
  std::size_t first = 0, firstTexCoord = 0, firstColor = 0;  // vertex indices into each arena
  int count = 0;
};

struct Recording {
  int captureDepth = 0;
  std::vector<DrawState> states;
  std::vector<Command> commands;
  std::vector<GLfloat> points;     // x, y, z per vertex
  std::vector<GLfloat> texCoords;  // s, t per vertex of textured commands
  std::vector<GLubyte> colors;     // RGBA per vertex of commands with colours
  std::vector<GLuint> textures;    // drawn from by the commands
  std::vector<GLuint> doomed;      // released meanwhile: deleted after the replay
  ofImmediateDrawingStats stats;

  void drop() {
    states.clear();
    commands.clear();
    points.clear();
    texCoords.clear();
    colors.clear();
    textures.clear();
  }
  void deleteDoomed() {
    if (doomed.empty()) return;
    glDeleteTextures(GLsizei(doomed.size()), doomed.data());
    doomed.clear();
  }
};

// Never destroyed: the textures it keeps are deleted by ofReleaseImmediateDrawing.
Recording& recording() {
  static Recording* r = new Recording;
  return *r;
}

// How many vertices triangles() visits.
int vertexCount(GLenum mode, int count) {
  switch (mode) {
    case GL_TRIANGLES:
      return count - count % 3;
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
      return count >= 3 ? 3 * (count - 2) : 0;
    default:
      return count;
  }
}

// The indices of the draw's vertices, as separate triangles when the
// primitive is made of them; calls visit(index) for each.
template <typename Visit>
GLenum triangles(GLenum mode, int count, Visit&& visit) {
  switch (mode) {
    case GL_TRIANGLES:
      for (int i = 0; i + 2 < count; i += 3) visit(i), visit(i + 1), visit(i + 2);
      return GL_TRIANGLES;
    case GL_TRIANGLE_STRIP:
      for (int i = 0; i + 2 < count; ++i) {
        // Every other triangle of a strip turns the other way.
        if (i % 2 == 0) {
          visit(i), visit(i + 1), visit(i + 2);
        } else {
          visit(i + 1), visit(i), visit(i + 2);
        }
      }
      return GL_TRIANGLES;
    case GL_TRIANGLE_FAN:
      for (int i = 1; i + 1 < count; ++i) visit(0), visit(i), visit(i + 1);
      return GL_TRIANGLES;
    default:
      for (int i = 0; i < count; ++i) visit(i);
      return mode;
  }
}

void readState(const ofClientArrays& d, DrawState& s) {
  if (d.blend) {
    s.blend = GL_TRUE;
    s.blendFunc[0] = GLint(d.blend->srcRgb), s.blendFunc[1] = GLint(d.blend->dstRgb);
    s.blendFunc[2] = GLint(d.blend->srcAlpha), s.blendFunc[3] = GLint(d.blend->dstAlpha);
  } else {
    s.blend = GLint(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendFunc[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blendFunc[1]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendFunc[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendFunc[3]);
  }
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.equation[0]);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.equation[1]);
  if (d.colors) {
    // The colour array gives every vertex its own.
  } else if (d.color) {
    const GLfloat c[4] = {GLfloat(d.color->r) / 255.f, GLfloat(d.color->g) / 255.f, GLfloat(d.color->b) / 255.f,
                          GLfloat(d.color->a) / 255.f};
    std::memcpy(s.color, c, sizeof c);
  } else {
    glGetFloatv(GL_CURRENT_COLOR, s.color);
  }
  glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
  glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
  if (d.texture && d.texCoords) {
    s.textureTarget = d.textureTarget;
    s.texture = d.texture;
  }
}

// Sets what differs between the state in force (or none yet) and the next.
void applyState(const DrawState* was, const DrawState& s, bool colorArray) {
  if (!was || was->blend != s.blend) {
    if (s.blend) {
      glEnable(GL_BLEND);
    } else {
      glDisable(GL_BLEND);
    }
  }
  if (!was || std::memcmp(was->blendFunc, s.blendFunc, sizeof s.blendFunc) != 0)
    glBlendFuncSeparate(GLenum(s.blendFunc[0]), GLenum(s.blendFunc[1]), GLenum(s.blendFunc[2]),
                        GLenum(s.blendFunc[3]));
  if (!was || std::memcmp(was->equation, s.equation, sizeof s.equation) != 0)
    glBlendEquationSeparate(GLenum(s.equation[0]), GLenum(s.equation[1]));
  if (!was || std::memcmp(was->projection, s.projection, sizeof s.projection) != 0) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(s.projection);
  }
  if (!was || std::memcmp(was->modelview, s.modelview, sizeof s.modelview) != 0) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(s.modelview);
  }
  const GLenum wasTarget = was && was->texture ? was->textureTarget : 0;
  const GLenum target = s.texture ? s.textureTarget : 0;
  if (wasTarget != target) {
    if (wasTarget) glDisable(wasTarget);
    if (target) glEnable(target);
  }
  if (target && (!was || was->texture != s.texture)) glBindTexture(target, s.texture);
  // A draw with a colour array leaves GL's current colour undefined, so it
  // is set again for every draw without one.
  if (!colorArray) glColor4fv(s.color);
}
// Switches a client array on or off when it is not so already.
void switchArray(GLenum array, bool wanted, bool& on) {
  if (wanted == on) return;
  on = wanted;
  if (on) {
    glEnableClientState(array);
  } else {
    glDisableClientState(array);
  }
}
}  // namespace

ofImmediateCapture::ofImmediateCapture() { ++recording().captureDepth; }
ofImmediateCapture::~ofImmediateCapture() { --recording().captureDepth; }

bool ofImmediateRecording() { return recording().captureDepth > 0; }

void ofRecordImmediateDraw(const ofClientArrays& d) {
  Recording& r = recording();
  const int count = vertexCount(d.mode, d.count);
  if (count <= 0 || !d.points) return;
  ++r.stats.recorded;

  DrawState s;
  readState(d, s);
  if (r.states.empty() || !(r.states.back() == s)) r.states.push_back(s);
  const int state = int(r.states.size()) - 1;
  if (s.texture && (r.textures.empty() || r.textures.back() != s.texture) &&
      std::find(r.textures.begin(), r.textures.end(), s.texture) == r.textures.end())
    r.textures.push_back(s.texture);

  const bool textured = s.texture != 0, colored = d.colors != nullptr;
  const std::size_t first = r.points.size() / 3, firstTex = r.texCoords.size() / 2, firstColor = r.colors.size() / 4;
  r.points.resize(r.points.size() + 3 * std::size_t(count));
  if (textured) r.texCoords.resize(r.texCoords.size() + 2 * std::size_t(count));
  if (colored) r.colors.resize(r.colors.size() + 4 * std::size_t(count));
  GLfloat* point = r.points.data() + 3 * first;
  GLfloat* texCoord = textured ? r.texCoords.data() + 2 * firstTex : nullptr;
  GLubyte* color = colored ? r.colors.data() + 4 * firstColor : nullptr;
  const GLenum mode = triangles(d.mode, d.count, [&](int i) {
    const GLfloat* p = d.points + std::size_t(i) * std::size_t(d.dimensions);
    point[0] = p[0], point[1] = p[1], point[2] = d.dimensions == 3 ? p[2] : 0.f;
    point += 3;
    if (texCoord) {
      std::memcpy(texCoord, d.texCoords + 2 * i, 2 * sizeof(GLfloat));
      texCoord += 2;
    }
    if (color) {
      std::memcpy(color, d.colors + 4 * i, 4);
      color += 4;
    }
  });

  // Triangles in the state of the draw before them continue its draw call.
  if (!r.commands.empty()) {
    Command& last = r.commands.back();
    if (last.state == state && last.mode == GL_TRIANGLES && mode == GL_TRIANGLES && last.texCoords == textured &&
        last.colors == colored) {
      last.count += count;
      return;
    }
  }
  r.commands.push_back({state, mode, textured, colored, first, firstTex, firstColor, count});
}

bool ofImmediateWipe() {
  Recording& r = recording();
  if (r.captureDepth == 0) return false;
  if (!r.commands.empty()) ++r.stats.wipes;
  r.drop();
  return true;
}

void ofReplayImmediateDrawing() {
  Recording& r = recording();
  if (r.captureDepth > 0) return;
  if (r.commands.empty()) {
    r.deleteDoomed();
    return;
  }
  ++r.stats.replays;

  GLint framebuffer = 0, program = 0, activeTexture = 0, boundTexture = 0, envMode = 0, matrixMode = 0;
  GLfloat modelview[16], projection[16];
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  // Bound before the state is saved: the draw buffer saved with it belongs to the window.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_CURRENT_BIT);
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  if (envMode != GL_MODULATE) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glViewport(0, 0, ofGetWidth(), ofGetHeight());
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  {
    ofClientArrayScope arrays;
    glEnableClientState(GL_VERTEX_ARRAY);
    const DrawState* in = nullptr;
    bool texCoordsOn = false, colorsOn = false;
    for (const Command& c : r.commands) {
      const DrawState& s = r.states[std::size_t(c.state)];
      applyState(in, s, c.colors);
      in = &s;
      switchArray(GL_TEXTURE_COORD_ARRAY, c.texCoords, texCoordsOn);
      switchArray(GL_COLOR_ARRAY, c.colors, colorsOn);
      glVertexPointer(3, GL_FLOAT, 0, r.points.data() + 3 * c.first);
      if (c.texCoords) glTexCoordPointer(2, GL_FLOAT, 0, r.texCoords.data() + 2 * c.firstTexCoord);
      if (c.colors) glColorPointer(4, GL_UNSIGNED_BYTE, 0, r.colors.data() + 4 * c.firstColor);
      glDrawArrays(c.mode, 0, c.count);
      ++r.stats.drawCalls;
    }
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
  if (envMode != GL_MODULATE) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelview);
  glMatrixMode(GLenum(matrixMode));
  glPopAttrib();
  glActiveTexture(GLenum(activeTexture));
  glUseProgram(GLuint(program));
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));

  r.drop();
  r.deleteDoomed();
}

void ofReleaseImmediateDrawing() {
  Recording& r = recording();
  r.drop();
  r.deleteDoomed();
}

bool ofImmediateDrawsFrom(GLuint texture) {
  const Recording& r = recording();
  return std::find(r.textures.begin(), r.textures.end(), texture) != r.textures.end();
}

bool ofImmediateDeferTextureDeletion(GLuint texture) {
  if (!ofImmediateDrawsFrom(texture)) return false;
  recording().doomed.push_back(texture);
  return true;
}

ofImmediateDrawingStats ofGetImmediateDrawingStats() { return recording().stats; }

bool ofImmediateDrawingPending() { return !recording().commands.empty(); }
