#include "toolkit/ofGraphics.h"

#include <GL/gl.h>

#include "toolkit/ofAppRunner.h"

void ofEnableAlphaBlending() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ofDisableAlphaBlending() { glDisable(GL_BLEND); }

void ofViewport(float x, float y, float width, float height, bool invertY) {
  // GL's origin is the bottom left; the toolkit's is the top left.
  if (invertY) y = float(ofGetHeight()) - (y + height);
  glViewport(int(x), int(y), int(width), int(height));
}

void ofBackground(int r, int g, int b, int a) {
  glClearColor(float(r) / 255.f, float(g) / 255.f, float(b) / 255.f, float(a) / 255.f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
