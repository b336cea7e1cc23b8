#include "toolkit/ofImmediateOverlay.h"

#include <GL/glext.h>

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
  ofImmediateOverlayStats stats;

  // Binds the overlay for drawing; false when there is none to bind.
  bool target();
  void makeTransparent();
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
  if (!used) {
    makeTransparent();
    used = true;
  }
  return true;
}

void Overlay::makeTransparent() {
  GLfloat clearColor[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  glClearColor(0.f, 0.f, 0.f, 1.f);  // nothing added, all of the picture shows
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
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

ofImmediateDraw::~ofImmediateDraw() {
  if (!active_) return;
  glBlendEquationSeparate(GLenum(blend_[4]), GLenum(blend_[5]));
  glBlendFuncSeparate(GLenum(blend_[0]), GLenum(blend_[1]), GLenum(blend_[2]), GLenum(blend_[3]));
  if (!blendOn_) glDisable(GL_BLEND);
}

bool ofImmediateWipe() {
  Overlay& o = overlay();
  if (o.captureDepth == 0 || o.compositing) return false;
  // Not drawn into yet this frame: it will be transparent when it is.
  if (o.used && o.target()) o.makeTransparent();
  return true;
}

void ofDrawImmediateOverlay() {
  Overlay& o = overlay();
  if (!o.used || o.captureDepth > 0) return;
  o.used = false;
  if (!o.fbo.isAllocated()) return;
  ++o.stats.composites;
  o.compositing = true;

  GLint framebuffer = 0, program = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  // Bound before the state is saved: the draw buffer saved with it belongs to the window.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
  glUseProgram(0);
  glViewport(0, 0, ofGetWidth(), ofGetHeight());
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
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
  glUseProgram(GLuint(program));
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  o.compositing = false;
}

void ofReleaseImmediateOverlay() {
  Overlay& o = overlay();
  o.fbo.clear();
  o.used = false;
  o.failed = false;
}

ofImmediateOverlayStats ofGetImmediateOverlayStats() {
  ofImmediateOverlayStats s = overlay().stats;
  s.framebuffer = overlay().fbo.getId();
  return s;
}

bool ofImmediateOverlayUsed() { return overlay().used; }
