#pragma once
#include <GL/gl.h>
#include "toolkit/ofColor.h"
#include "toolkit/ofImmediateOverlay.h"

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
// bound framebuffer; inside an immediate capture they wipe the overlay instead
// (ofImmediateWipe), and the colour is what the renderer's frame is cleared to.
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
// back as it was when the scope ends. A client-array draw is immediate
// drawing: inside a capture it lands in the overlay (ofImmediateDraw).
class ofClientArrayScope {
 public:
  ofClientArrayScope();
  ~ofClientArrayScope();
  ofClientArrayScope(const ofClientArrayScope&) = delete;
  ofClientArrayScope& operator=(const ofClientArrayScope&) = delete;

  // Where the draw lands: its 2D points (see ofImmediateDraw::covers).
  void covers(const GLfloat* points, int count) { target_.covers(points, count); }

 private:
  ofImmediateDraw target_;
};

// Draws count 2D points with their texture coordinates through the client
// arrays, the texture bound (and left bound) on target with texturing on for
// the draw; array and texturing state are put back afterwards.
void ofDrawTexturedArrays(GLenum target, GLuint texture, GLenum mode, const GLfloat* points,
                          const GLfloat* texCoords, int count);
