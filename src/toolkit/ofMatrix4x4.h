#pragma once
#include "toolkit/ofQuaternion.h"

// A 4 x 4 float matrix for row vectors: a point maps as v' = v x M, so row 3
// holds the translation and M = A x B applies A first.
class ofMatrix4x4 {
 public:
  ofMatrix4x4() { makeIdentityMatrix(); }

  void makeIdentityMatrix() {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.f : 0.f;
  }

  float& operator()(int row, int col) { return m[row][col]; }
  float operator()(int row, int col) const { return m[row][col]; }
  float* getRow(int row) { return m[row]; }
  const float* getRow(int row) const { return m[row]; }

  // The upper 3 x 3 becomes the rotation of q (normalised); the rest stays.
  void setRotate(const ofQuaternion& q) {
    const double len2 = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    if (!(len2 > 0.0)) {
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = 0.f;
      return;
    }
    const double k = 2.0 / len2;
    const double xx = q.x * q.x * k, yy = q.y * q.y * k, zz = q.z * q.z * k;
    const double xy = q.x * q.y * k, xz = q.x * q.z * k, yz = q.y * q.z * k;
    const double wx = q.w * q.x * k, wy = q.w * q.y * k, wz = q.w * q.z * k;
    // The transpose of the column-vector rotation, for row vectors.
    m[0][0] = float(1.0 - (yy + zz));
    m[0][1] = float(xy + wz);
    m[0][2] = float(xz - wy);
    m[1][0] = float(xy - wz);
    m[1][1] = float(1.0 - (xx + zz));
    m[1][2] = float(yz + wx);
    m[2][0] = float(xz + wy);
    m[2][1] = float(yz - wx);
    m[2][2] = float(1.0 - (xx + yy));
  }

  // This = other x this: other is applied first.
  void preMult(const ofMatrix4x4& other) { *this = product(other, *this); }

  static ofMatrix4x4 product(const ofMatrix4x4& a, const ofMatrix4x4& b) {
    ofMatrix4x4 out;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
  }

  bool operator==(const ofMatrix4x4& o) const {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (m[r][c] != o.m[r][c]) return false;
    return true;
  }

 private:
  float m[4][4];
};
