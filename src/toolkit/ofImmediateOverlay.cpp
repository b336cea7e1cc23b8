#include "toolkit/ofImmediateOverlay.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "toolkit/ofAppRunner.h"
#include "toolkit/ofFbo.h"
#include "toolkit/ofGraphics.h"
#include "toolkit/ofLog.h"

namespace {
struct Overlay {
  ofFbo fbo;
  int captureDepth = 0;
  bool used = false;         // drawn into since the last composite
  bool bound = false;        // bound during the open capture
  bool compositing = false;  // the composite's own draw is not immediate drawing
  bool failed = false;       // could not be made: drawing goes where it always went
  GLint savedFramebuffer = 0;
  GLint savedViewport[4] = {};
  int dirty[4] = {};         // window x0, y0, x1, y1 drawn into since the last composite
  ofImmediateOverlayStats stats;

  // Binds the overlay for drawing; false when there is none to bind.
  bool target();
  void addDirty(int x0, int y0, int x1, int y1);
  void addWholeWindow() { addDirty(0, 0, fbo.getWidth(), fbo.getHeight()); }
  // Makes the dirty rectangle transparent again, with the overlay bound.
  void clearDirty();
};

// Never destroyed: its GL objects cannot outlive the context, so they are
// freed at exit by ofReleaseImmediateOverlay.
Overlay& overlay() {
  static Overlay* o = new Overlay;
  return *o;
}

bool Overlay::target() {
  const int w = ofGetWidth(), h = ofGetHeight();
  if (!fbo.isAllocated() || fbo.getWidth() != w || fbo.getHeight() != h) {
    if (failed) return false;
    if (!fbo.allocate(w, h)) {
      failed = true;
      ofLogError("immediate drawing overlay could not be made; drawing goes to the screen");
      return false;
    }
    GLint current = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &current);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.getId());
    dirty[0] = dirty[1] = 0, dirty[2] = w, dirty[3] = h;
    clearDirty();  // new storage holds anything
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(current));
  }
  GLint current = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &current);
  if (GLuint(current) != fbo.getId()) {
    if (!bound) {
      savedFramebuffer = current;
      glGetIntegerv(GL_VIEWPORT, savedViewport);
      bound = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.getId());
    glViewport(0, 0, w, h);
  }
  used = true;
  return true;
}

void Overlay::addDirty(int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, fbo.getWidth()), y1 = std::min(y1, fbo.getHeight());
  if (x0 >= x1 || y0 >= y1) return;
  if (dirty[0] >= dirty[2] || dirty[1] >= dirty[3]) {
    dirty[0] = x0, dirty[1] = y0, dirty[2] = x1, dirty[3] = y1;
    return;
  }
  dirty[0] = std::min(dirty[0], x0), dirty[1] = std::min(dirty[1], y0);
  dirty[2] = std::max(dirty[2], x1), dirty[3] = std::max(dirty[3], y1);
}

void Overlay::clearDirty() {
  if (dirty[0] >= dirty[2] || dirty[1] >= dirty[3]) return;
  GLfloat clearColor[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
  GLint scissor[4];
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  glEnable(GL_SCISSOR_TEST);
  glScissor(dirty[0], dirty[1], dirty[2] - dirty[0], dirty[3] - dirty[1]);
  glClearColor(0.f, 0.f, 0.f, 1.f);  // nothing added, all of the picture shows
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
  if (!scissored) glDisable(GL_SCISSOR_TEST);
  dirty[0] = dirty[1] = dirty[2] = dirty[3] = 0;
  ++stats.clears;
}

// How much of what lies beneath a draw leaves: the colour's destination
// factor, as a factor of the source's alpha.
GLenum showThroughFactor(GLint dstRgb) {
  switch (dstRgb) {
    case GL_ZERO:
    case GL_ONE:
    case GL_SRC_ALPHA:
    case GL_ONE_MINUS_SRC_ALPHA:
    case GL_CONSTANT_ALPHA:
    case GL_ONE_MINUS_CONSTANT_ALPHA:
      return GLenum(dstRgb);
    case GL_SRC_COLOR:
      return GL_SRC_ALPHA;
    case GL_ONE_MINUS_SRC_COLOR:
      return GL_ONE_MINUS_SRC_ALPHA;
    case GL_CONSTANT_COLOR:
      return GL_CONSTANT_ALPHA;
    case GL_ONE_MINUS_CONSTANT_COLOR:
      return GL_ONE_MINUS_CONSTANT_ALPHA;
    default:
      return GL_ONE;  // factors of the destination: the picture is left showing
  }
}
}  // namespace

ofImmediateCapture::ofImmediateCapture() { ++overlay().captureDepth; }

ofImmediateCapture::~ofImmediateCapture() {
  Overlay& o = overlay();
  if (--o.captureDepth > 0 || !o.bound) return;
  o.bound = false;
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(o.savedFramebuffer));
  glViewport(o.savedViewport[0], o.savedViewport[1], o.savedViewport[2], o.savedViewport[3]);
}

ofImmediateDraw::ofImmediateDraw() {
  Overlay& o = overlay();
  if (o.captureDepth == 0 || o.compositing || !o.target()) return;
  active_ = true;
  blendOn_ = glIsEnabled(GL_BLEND);
  const GLenum names[6] = {GL_BLEND_SRC_RGB,   GL_BLEND_DST_RGB,        GL_BLEND_SRC_ALPHA,
                           GL_BLEND_DST_ALPHA, GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA};
  for (int i = 0; i < 6; ++i) glGetIntegerv(names[i], &blend_[i]);
  if (!blendOn_) {
    // Without blending the drawing replaces the picture: nothing shows through.
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ZERO, GL_ZERO);
  } else {
    glBlendEquationSeparate(GLenum(blend_[4]), GL_FUNC_ADD);
    glBlendFuncSeparate(GLenum(blend_[0]), GLenum(blend_[1]), GL_ZERO, showThroughFactor(blend_[1]));
  }
}

void ofImmediateDraw::covers(const GLfloat* points, int count) {
  if (!active_ || !bounded_) return;
  GLfloat mv[16], pr[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  glGetFloatv(GL_PROJECTION_MATRIX, pr);
  const float w = float(ofGetWidth()), h = float(ofGetHeight());
  for (int i = 0; i < count; ++i) {
    const float x = points[2 * i], y = points[2 * i + 1];
    float eye[4], clip[4];
    for (int r = 0; r < 4; ++r) eye[r] = mv[r] * x + mv[4 + r] * y + mv[12 + r];
    for (int r = 0; r < 4; ++r) clip[r] = pr[r] * eye[0] + pr[4 + r] * eye[1] + pr[8 + r] * eye[2] + pr[12 + r] * eye[3];
    // Behind the eye, or nowhere at all: the whole window, to be sure.
    if (!(clip[3] > 1e-6f) || !std::isfinite(clip[0]) || !std::isfinite(clip[1])) {
      bounded_ = false;
      return;
    }
    const float wx = (clip[0] / clip[3] * 0.5f + 0.5f) * w;
    const float wy = (clip[1] / clip[3] * 0.5f + 0.5f) * h;
    if (!any_) {
      box_[0] = box_[2] = wx, box_[1] = box_[3] = wy;
      any_ = true;
    } else {
      box_[0] = std::min(box_[0], wx), box_[1] = std::min(box_[1], wy);
      box_[2] = std::max(box_[2], wx), box_[3] = std::max(box_[3], wy);
    }
  }
}

ofImmediateDraw::~ofImmediateDraw() {
  if (!active_) return;
  glBlendEquationSeparate(GLenum(blend_[4]), GLenum(blend_[5]));
  glBlendFuncSeparate(GLenum(blend_[0]), GLenum(blend_[1]), GLenum(blend_[2]), GLenum(blend_[3]));
  if (!blendOn_) glDisable(GL_BLEND);
  Overlay& o = overlay();
  if (!bounded_ || !any_) {
    o.addWholeWindow();
  } else {
    // A pixel of margin: rasterisation rounds, the box must hold every pixel.
    const auto clampInt = [](float v) { return int(std::clamp(v, -1e6f, 1e6f)); };
    o.addDirty(clampInt(std::floor(box_[0])) - 1, clampInt(std::floor(box_[1])) - 1,
               clampInt(std::ceil(box_[2])) + 1, clampInt(std::ceil(box_[3])) + 1);
  }
}

bool ofImmediateWipe() {
  Overlay& o = overlay();
  if (o.captureDepth == 0 || o.compositing) return false;
  // Not drawn into this frame: it is transparent already.
  if (o.used && o.target()) o.clearDirty();
  return true;
}

void ofDrawImmediateOverlay() {
  Overlay& o = overlay();
  if (!o.used || o.captureDepth > 0) return;
  o.used = false;
  if (!o.fbo.isAllocated()) return;
  const int* d = o.dirty;
  if (d[0] >= d[2] || d[1] >= d[3]) return;  // wiped, or drawn off the window
  ++o.stats.composites;
  o.stats.lastComposite[0] = d[0], o.stats.lastComposite[1] = d[1];
  o.stats.lastComposite[2] = d[2] - d[0], o.stats.lastComposite[3] = d[3] - d[1];
  o.compositing = true;

  GLint framebuffer = 0, program = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  // Bound before the state is saved: the draw buffer saved with it belongs to the window.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT |
               GL_SCISSOR_BIT);
  glUseProgram(0);
  glViewport(0, 0, ofGetWidth(), ofGetHeight());
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_SCISSOR_TEST);
  glScissor(d[0], d[1], d[2] - d[0], d[3] - d[1]);
  glActiveTexture(GL_TEXTURE0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // picture x (what shows through) + what was drawn
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE, GL_SRC_ALPHA, GL_ZERO, GL_ONE);
  const GLfloat corners[8] = {-1.f, -1.f, 1.f, -1.f, 1.f, 1.f, -1.f, 1.f};
  const GLfloat texCoords[8] = {0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f, 1.f};
  ofDrawTexturedArrays(GL_TEXTURE_2D, o.fbo.getTexture().getTextureId(), GL_TRIANGLE_FAN, corners, texCoords, 4);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();

  // Transparent again for the next frame, where it was drawn.
  glBindFramebuffer(GL_FRAMEBUFFER, o.fbo.getId());
  o.clearDirty();
  glUseProgram(GLuint(program));
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  o.compositing = false;
}

void ofReleaseImmediateOverlay() {
  Overlay& o = overlay();
  o.fbo.clear();
  o.used = false;
  o.failed = false;
  o.dirty[0] = o.dirty[1] = o.dirty[2] = o.dirty[3] = 0;
}

ofImmediateOverlayStats ofGetImmediateOverlayStats() {
  ofImmediateOverlayStats s = overlay().stats;
  s.framebuffer = overlay().fbo.getId();
  return s;
}

bool ofImmediateOverlayUsed() { return overlay().used; }
