#pragma once
#include <GL/gl.h>
#include "toolkit/ofColor.h"

enum ofBlendMode {
  OF_BLENDMODE_DISABLED = 0,
  OF_BLENDMODE_ALPHA = 1,
  OF_BLENDMODE_ADD = 2,
  OF_BLENDMODE_SUBTRACT = 3,
  OF_BLENDMODE_MULTIPLY = 4,
  OF_BLENDMODE_SCREEN = 5,
};

// The drawing state the toolkit keeps beside GL's own.
struct ofStyle {
  ofColor color{255, 255, 255, 255};
  ofBlendMode blendingMode = OF_BLENDMODE_DISABLED;
};
const ofStyle& ofGetStyle();

void ofEnableAlphaBlending();
// 0 switches blending off; 1 to 5 switch it on with that mode's factors and
// equation. Other values change nothing.
void ofEnableBlendMode(ofBlendMode blendMode);

void ofViewport(float x, float y, float width, float height, bool invertY = true);
// Projection and model-view for drawing in window pixels: origin top left, y
// down, the plane z = 0 one pixel per unit (a 60 degree perspective, so
// rotations about x and y look three-dimensional).
void ofSetupScreen();

// Both set the clear colour (0-255 channels) and clear colour and depth of the
// bound framebuffer; inside an immediate capture they drop the frame's
// immediate drawing so far instead (ofImmediateWipe), and the colour is what
// the renderer's frame is cleared to.
void ofBackground(int r, int g, int b, int a = 255);
void ofClear(float r, float g, float b, float a = 0);

// The model-view matrix stack.
void ofPushMatrix();
void ofPopMatrix();
void ofTranslate(float x, float y, float z = 0);
void ofScale(float xAmnt, float yAmnt, float zAmnt = 1);
void ofRotate(float degrees, float vecX, float vecY, float vecZ);

// The colour of the shapes that follow (and the tint of images); each channel
// keeps the low 8 bits of its value.
void ofSetColor(int r, int g, int b, int a = 255);

// Filled shapes in the current colour.
void ofRect(float x, float y, float w, float h);
void ofCircle(float x, float y, float radius);

// For a draw through the fixed-function client arrays: saves the client
// vertex-array state and switches every array off, generic attribute arrays
// included (an enabled generic array 0 would stand in for glVertexPointer in a
// compatibility context), with no array buffer bound so pointers are client
// memory. The draw enables the arrays whose pointers it sets; everything is put
// back as it was when the scope ends.
class ofClientArrayScope {
 public:
  ofClientArrayScope();
  ~ofClientArrayScope();
  ofClientArrayScope(const ofClientArrayScope&) = delete;
  ofClientArrayScope& operator=(const ofClientArrayScope&) = delete;
};

// Blending factors for one draw (glBlendFuncSeparate's four).
struct ofBlendFunc {
  GLenum srcRgb, dstRgb, srcAlpha, dstAlpha;
};

// One immediate draw through the fixed-function client arrays.
struct ofClientArrays {
  GLenum mode = GL_TRIANGLES;
  int count = 0;                       // points
  int dimensions = 2;                  // coordinates per point: x, y (z 0) or x, y, z
  const GLfloat* points = nullptr;
  const GLfloat* texCoords = nullptr;  // s, t per point, for the texture
  const GLubyte* colors = nullptr;     // RGBA per point; without, the colour below or GL's current one
  GLenum textureTarget = GL_TEXTURE_2D;
  GLuint texture = 0;                  // sampled (modulated by the colour) when there are texture coordinates
  const ofColor* color = nullptr;      // made GL's current colour for the draw, and left so
  const ofBlendFunc* blend = nullptr;  // blending on with these factors for this draw only
};

// Draws through the client arrays in the GL state in force; inside an
// immediate capture the draw is recorded for the frame's replay instead
// (ofRecordImmediateDraw) and GL is left untouched. A texture drawn at once
// stays bound on its target; texturing and the array state are put back.
void ofDrawClientArrays(const ofClientArrays& draw);

// Count 2D points with their texture coordinates, the texture sampled
// (ofDrawClientArrays).
void ofDrawTexturedArrays(GLenum target, GLuint texture, GLenum mode, const GLfloat* points,
                          const GLfloat* texCoords, int count);
