/*
 * Plain 2D and 3D float vectors, zero-initialised; a point built from two values has z 0.
 */
#pragma once

class ofVec2f {
 public:
  float x = 0, y = 0;
  ofVec2f() = default;
  ofVec2f(float x_, float y_) : x(x_), y(y_) {}
};

class ofVec3f {
 public:
  float x = 0, y = 0, z = 0;
  ofVec3f() = default;
  ofVec3f(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
};

using ofPoint = ofVec3f;
