/*
 * Implements the toolkit's fixed-function GL drawing: blend modes recorded in a file-wide ofStyle,
 * the viewport and screen projection, clears, matrix-stack wrappers, colour and simple shapes.
 * Every shape becomes an ofClientArrays description handed to ofDrawClientArrays. That function
 * either records the draw for an immediate capture or draws it at once. When it draws, it changes
 * only the GL state the description asks for and restores texturing, blending and client arrays,
 * the last through ofClientArrayScope.
 */
#include "toolkit/ofGraphics.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <cmath>

#include "toolkit/ofAppRunner.h"
#include "toolkit/ofImmediateDrawing.h"

namespace {
ofStyle& style() {
  // A function-local static, so the style exists before any GL call and ofGetStyle reads the same
  // object that is written here.
  static ofStyle s;
  return s;
}

constexpr int kCircleResolution = 22;
}  // namespace

const ofStyle& ofGetStyle() { return style(); }

void ofEnableAlphaBlending() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ofEnableBlendMode(ofBlendMode blendMode) {
  switch (blendMode) {
    case OF_BLENDMODE_DISABLED:
      glDisable(GL_BLEND);
      // Subtract is the one mode with its own equation; switching blending
      // off puts back the one everything else assumes.
      glBlendEquation(GL_FUNC_ADD);
      break;
    case OF_BLENDMODE_ALPHA:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case OF_BLENDMODE_ADD:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case OF_BLENDMODE_SUBTRACT:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case OF_BLENDMODE_MULTIPLY:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case OF_BLENDMODE_SCREEN:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
      break;
    default:
      // An unknown mode leaves both GL and the stored style untouched.
      return;
  }
  style().blendingMode = blendMode;
}

void ofViewport(float x, float y, float width, float height, bool invertY) {
  // GL's origin is the bottom left; the toolkit's is the top left.
  if (invertY) y = float(ofGetHeight()) - (y + height);
  glViewport(int(x), int(y), int(width), int(height));
}

void ofSetupScreen() {
  const double w = ofGetWidth(), h = ofGetHeight();
  const double fov = 60.0;
  // The eye stands where the screen plane fills the field of view exactly.
  const double dist = (h / 2.0) / std::tan(fov * M_PI / 360.0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fov, w / h, dist / 10.0, dist * 10.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(w / 2.0, h / 2.0, dist, w / 2.0, h / 2.0, 0.0, 0.0, 1.0, 0.0);
  // y grows downwards from the top edge.
  glScalef(1.f, -1.f, 1.f);
  // These apply to a vertex in reverse order, so y becomes h - y and toolkit y 0 lands on the top
  // edge at GL y h.
  glTranslatef(0.f, -float(h), 0.f);
}

void ofBackground(int r, int g, int b, int a) {
  glClearColor(float(r) / 255.f, float(g) / 255.f, float(b) / 255.f, float(a) / 255.f);
  if (!ofImmediateWipe()) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ofClear(float r, float g, float b, float a) {
  // Unlike ofBackground, the channels are floats, but they are still on the 0-255 scale.
  glClearColor(r / 255.f, g / 255.f, b / 255.f, a / 255.f);
  if (!ofImmediateWipe()) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ofPushMatrix() { glPushMatrix(); }
void ofPopMatrix() { glPopMatrix(); }
void ofTranslate(float x, float y, float z) { glTranslatef(x, y, z); }
void ofScale(float xAmnt, float yAmnt, float zAmnt) { glScalef(xAmnt, yAmnt, zAmnt); }
void ofRotate(float degrees, float vecX, float vecY, float vecZ) { glRotatef(degrees, vecX, vecY, vecZ); }

void ofSetColor(int r, int g, int b, int a) {
  ofColor& c = style().color;
  c.set(float(r), float(g), float(b), float(a));
  glColor4ub(c.r, c.g, c.b, c.a);
}

void ofRect(float x, float y, float w, float h) {
  // The corners go in order round the rectangle, so the fan's two triangles cover it.
  const GLfloat points[] = {x, y, x + w, y, x + w, y + h, x, y + h};
  ofClientArrays d;
  d.mode = GL_TRIANGLE_FAN;
  d.count = 4;
  d.points = points;
  ofDrawClientArrays(d);
}

void ofCircle(float x, float y, float radius) {
  // A fan over points on the circle, the first repeated to close it.
  static GLfloat unit[kCircleResolution * 2];
  static bool unitReady = false;
  // The unit circle is computed on the first call only; each later call just scales and offsets
  // it.
  if (!unitReady) {
    for (int i = 0; i < kCircleResolution; ++i) {
      const double a = 2.0 * M_PI * double(i) / kCircleResolution;
      unit[2 * i] = GLfloat(std::cos(a));
      unit[2 * i + 1] = GLfloat(std::sin(a));
    }
    unitReady = true;
  }
  GLfloat points[kCircleResolution * 2];
  for (int i = 0; i < kCircleResolution; ++i) {
    // Point i lies at angle 2πi/22 from the +x axis, so i = 0 is (x + radius, y).
    points[2 * i] = x + unit[2 * i] * radius;
    points[2 * i + 1] = y + unit[2 * i + 1] * radius;
  }
  ofClientArrays d;
  d.mode = GL_TRIANGLE_FAN;
  d.count = kCircleResolution;
  d.points = points;
  ofDrawClientArrays(d);
}

ofClientArrayScope::ofClientArrayScope() {
  static GLint generic = 0;
  // The attribute count is queried on the first construction and cached for later scopes.
  if (!generic) glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &generic);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  for (GLint i = 0; i < generic; ++i) glDisableVertexAttribArray(GLuint(i));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
  glDisableClientState(GL_FOG_COORD_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
  glDisableClientState(GL_EDGE_FLAG_ARRAY);
  glClientActiveTexture(GL_TEXTURE0);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

ofClientArrayScope::~ofClientArrayScope() { glPopClientAttrib(); }

void ofDrawClientArrays(const ofClientArrays& d) {
  // Recording returns before any GL state is read or changed.
  if (ofImmediateRecording()) {
    ofRecordImmediateDraw(d);
    return;
  }
  GLboolean blending = GL_FALSE;
  // Blend enable and factors are saved only when this draw overrides them, so they can be restored
  // afterwards; the blend equation is not touched.
  GLint blendFunc[4] = {};
  if (d.blend) {
    blending = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendFunc[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendFunc[1]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendFunc[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blendFunc[3]);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(d.blend->srcRgb, d.blend->dstRgb, d.blend->srcAlpha, d.blend->dstAlpha);
  }
  if (d.color) glColor4ub(d.color->r, d.color->g, d.color->b, d.color->a);
  const bool textured = d.texCoords != nullptr;
  // Fixed-function drawing samples the bound texture only with texturing on.
  const GLboolean wasTexturing = textured ? glIsEnabled(d.textureTarget) : GL_FALSE;
  if (textured) {
    glEnable(d.textureTarget);
    glBindTexture(d.textureTarget, d.texture);
  }
  {
    // The scope closes before texturing and blending are restored, so the client arrays are put
    // back first.
    ofClientArrayScope arrays;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(d.dimensions, GL_FLOAT, 0, d.points);
    if (textured) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, 0, d.texCoords);
    }
    if (d.colors) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_UNSIGNED_BYTE, 0, d.colors);
    }
    glDrawArrays(d.mode, 0, d.count);
  }
  // Texturing is switched off only if this draw switched it on; the texture binding stays as set.
  if (textured && !wasTexturing) glDisable(d.textureTarget);
  if (d.blend) {
    glBlendFuncSeparate(GLenum(blendFunc[0]), GLenum(blendFunc[1]), GLenum(blendFunc[2]), GLenum(blendFunc[3]));
    if (!blending) glDisable(GL_BLEND);
  }
}

void ofDrawTexturedArrays(GLenum target, GLuint texture, GLenum mode, const GLfloat* points,
                          const GLfloat* texCoords, int count) {
  // Uses the defaults: two coordinates per point, no per-point colours, and no colour or blend
  // override.
  ofClientArrays d;
  d.mode = mode;
  d.count = count;
  d.points = points;
  d.texCoords = texCoords;
  d.textureTarget = target;
  d.texture = texture;
  ofDrawClientArrays(d);
}
