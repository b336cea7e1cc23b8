#pragma once
#include <cmath>

#include "toolkit/ofVectorMath.h"

// A rotation as (x, y, z, w); (0, 0, 0, 1) turns nothing.
class ofQuaternion {
 public:
  float x = 0, y = 0, z = 0, w = 1;

  ofQuaternion() = default;
  ofQuaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  // A turn of angle degrees about axis (normalised here); a positive angle
  // about +z turns +x toward +y. An axis of (almost) no length gives the
  // identity, as does the angle 0.
  void makeRotate(float angle, const ofVec3f& axis) {
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (length < 1e-7f) {
      *this = ofQuaternion();
      return;
    }
    const float half = float(angle * (3.14159265358979323846 / 180.0)) * 0.5f;
    const float s = std::sin(half) / length;
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(half);
  }

  bool operator==(const ofQuaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};
