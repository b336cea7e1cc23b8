#pragma once
// A hexagonal field of small triangles with one 4 x 4 transform and a ring of
// 100 particles that light up and push away the triangles near them, free of
// Lua and GL. A triangle shows only in frames in which particles feed it.
#include <vector>

#include "toolkit/ofColor.h"
#include "toolkit/ofMatrix4x4.h"
#include "toolkit/ofMesh.h"

class tavoSprite;

struct toTriangle {
  float x, y;     // centre
  float size;     // base distance from centre to corner
  float angle;    // direction of the first corner, degrees
  ofColor color;  // of its vertices
  float radius;   // current distance from centre to corner
};

struct toParticle {
  float x = 0.f, y = 0.f;
  float vx = 0.f, vy = 0.f;
  int life = 0;  // draws left; live while at least 1
  float glow = 0.f;
  float push = 0.f;
};

class TriangleGrid {
 public:
  static constexpr int kParticles = 100;
  static constexpr int kTrianglesPerGrid = 8 * 8 * 6;
  static constexpr int kVerticesPerTriangle = 5;
  // The most triangles whose vertices a layer count can hold.
  static constexpr int kMaxTriangles = 0x7fffffff / kVerticesPerTriangle;

  // Appends 8 x 8 hexagons of six triangles each (size a, gap b). Throws
  // std::bad_alloc, changing nothing, when the triangles would pass
  // kMaxTriangles or cannot be allocated.
  void buildGrid(float size, float gap);

  void resetMatrix() { matrix.makeIdentityMatrix(); }
  // Each puts the new transform in front of the existing one: a point is
  // mapped by the newest operation first.
  void translate(float x, float y, float z);
  void rotate(float degrees, float x, float y, float z);
  void scale(float x, float y, float z);

  // Writes the next ring slot.
  void addParticle(int life, float x, float y, float vx, float vy, float push, float glow);

  // Every live particle moves, then raises the alpha and radius of the
  // triangles near it; fade scales the alpha.
  void step(float fade);
  // All triangles into the mesh through the matrix, then every triangle back
  // to transparent black at its base size.
  void build(const tavoSprite& sprite);

  const std::vector<toTriangle>& getTriangles() const { return triangles; }
  std::vector<toTriangle>& getTriangles() { return triangles; }
  const toParticle& getParticle(int slot) const { return particles[slot]; }
  int getParticleIndex() const { return particleIndex; }
  const ofMatrix4x4& getMatrix() const { return matrix; }
  const ofMesh& getMesh() const { return mesh; }

 private:
  ofMatrix4x4 matrix;
  std::vector<toTriangle> triangles;
  toParticle particles[kParticles];
  int particleIndex = 0;
  ofMesh mesh;
};
